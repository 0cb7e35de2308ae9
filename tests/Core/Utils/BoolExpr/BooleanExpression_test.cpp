/*
 * Checks the boolean expression parser from text to result. Parse turns text into a flat node
 * array or a list of error messages, ToText writes the nodes back in one canonical form, and
 * evaluation walks them with either a callback or a named-value lookup. The lookup used here is a
 * small map that can nest, filled through chained setters before an expression is evaluated
 * against it. Nesting depth, very long chains and the exact wording and order of errors are pinned
 * as well. The last part runs the console command and reads its log output.
 */
#include "Core/Utils/BoolExpr/BooleanExpression.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Core/Text/String.h"

namespace Core_Utils_BoolExpr_BooleanExpression_test {
namespace {

// A small stand-in for a Dict: named values, objects nested.
class Values final : public TerminalValueLookup {
 public:
  Values& Str(const std::string& k, const std::string& v) {
    // Each text gets its own heap allocation because the stored StringView points into it. Holding
    // the strings directly in the vector could move short ones when it grows and leave earlier
    // views dangling.
    m_texts.push_back(std::make_unique<std::string>(v));
    TerminalValue tv;
    tv.kind = kLookupString;
    tv.text = StringView(m_texts.back()->data(), static_cast<u32>(v.size()));
    // Setting a name again replaces the value in the map, but the earlier text stays in m_texts
    // until the whole object goes away.
    m_map[k] = tv;
    return *this;
  }
  Values& Int(const std::string& k, i64 v) {
    TerminalValue tv;
    tv.kind = kLookupInt;
    tv.integer = v;
    m_map[k] = tv;
    return *this;
  }
  Values& Float(const std::string& k, f64 v) {
    TerminalValue tv;
    tv.kind = kLookupFloat;
    tv.number = v;
    m_map[k] = tv;
    return *this;
  }
  Values& Bool(const std::string& k, bool v) {
    TerminalValue tv;
    tv.kind = kLookupBool;
    tv.boolean = v;
    m_map[k] = tv;
    return *this;
  }
  Values& Null(const std::string& k) {
    // A default-constructed TerminalValue serves as null; DictMatching expects it to equal the
    // null literal and not to equal 0.
    m_map[k] = TerminalValue{};
    return *this;
  }
  // Only the pointer is kept, so the nested Values must outlive every evaluation made through this
  // one.
  Values& Object(const std::string& k, const Values* o) {
    TerminalValue tv;
    tv.kind = kLookupObject;
    tv.object = o;
    m_map[k] = tv;
    return *this;
  }
  // Looks up the key exactly as given and leaves out untouched when it is absent. A dotted name is
  // not split here: "a.d.c" simply fails, and the evaluator has to reach it by asking for the
  // objects one part at a time.
  bool Find(StringView key, TerminalValue& out) const override {
    auto it = m_map.find(std::string(key.sv()));
    if (it == m_map.end()) return false;
    out = it->second;
    return true;
  }

 private:
  std::map<std::string, TerminalValue> m_map;
  std::vector<std::unique_ptr<std::string>> m_texts;
};

std::string Canonical(const BooleanExpression& e) {
  String s;
  e.ToText(s);
  return std::string(s.c_str());
}

// A failed parse is recorded but does not stop the evaluation, which then gives false. Without the
// check on Parse, a mistyped condition would go unnoticed in every row that expects false.
bool Eval(const std::string& text, const Values& v) {
  BooleanExpression e;
  EXPECT_TRUE(e.Parse(StringView(text.data(), static_cast<u32>(text.size())))) << text;
  return e.EvaluateWith(v);
}

TEST(BooleanExpression, EmptyTextParsesToNothingAndIsFalse) {
  // The callback answers true to everything, so the false result can only come from the empty node
  // array.
  for (const char* text : {"", "   ", " \t\r\n "}) {
    BooleanExpression e;
    EXPECT_TRUE(e.Parse(text));
    EXPECT_TRUE(e.nodes.Empty());
    EXPECT_FALSE(e.Evaluate([](const TerminalCondition&) { return true; }));
  }
}

TEST(BooleanExpression, NodeShapes) {
  BooleanExpression e;
  ASSERT_TRUE(e.Parse("a == 1"));
  ASSERT_EQ(e.nodes.Size(), 1u);
  EXPECT_EQ(e.nodes[0].type, kExprTerminal);
  EXPECT_EQ(e.nodes[0].terminal.identifier, StringView("a"));
  EXPECT_EQ(e.nodes[0].terminal.value, StringView("1"));
  EXPECT_EQ(e.nodes[0].terminal.valueKind, kValueInteger);
  EXPECT_EQ(e.nodes[0].terminal.op, kCmpEqual);

  // The same object is parsed into repeatedly. Each Parse replaces the earlier nodes, which is why
  // the count is 1 here and not 2. Redundant parentheses leave no node behind.
  ASSERT_TRUE(e.Parse("  (a == 1)  "));
  EXPECT_EQ(e.nodes.Size(), 1u);

  ASSERT_TRUE(e.Parse("!(a == 1)"));
  ASSERT_EQ(e.nodes.Size(), 2u);
  EXPECT_EQ(e.nodes[0].type, kExprNot);
  EXPECT_EQ(e.nodes[1].type, kExprTerminal);

  // An or-chain of three terms takes six nodes, a link node before each terminal. Links are
  // relative offsets: node 0 plus 2 reaches node 2, node 2 plus 2 reaches node 4, and the 0 in
  // node 4 ends the chain.
  ASSERT_TRUE(e.Parse("a <= -1.5 or b != 'x y' || c >= null"));
  ASSERT_EQ(e.nodes.Size(), 6u);
  EXPECT_EQ(e.nodes[0].type, kExprOrGroup);
  EXPECT_EQ(e.nodes[0].link, 2);
  EXPECT_EQ(e.nodes[1].terminal.op, kCmpLessEqual);
  EXPECT_EQ(e.nodes[1].terminal.value, StringView("-1.5"));
  EXPECT_EQ(e.nodes[1].terminal.valueKind, kValueFloat);
  EXPECT_EQ(e.nodes[2].type, kExprOrGroupTail);
  EXPECT_EQ(e.nodes[2].link, 2);
  // The value is the text between the quotes; valueKind alone records that it was quoted.
  EXPECT_EQ(e.nodes[3].terminal.value, StringView("x y"));
  EXPECT_EQ(e.nodes[3].terminal.valueKind, kValueString);
  EXPECT_EQ(e.nodes[4].link, 0);
  EXPECT_EQ(e.nodes[5].terminal.valueKind, kValueNull);
  EXPECT_EQ(e.nodes[5].terminal.op, kCmpGreaterEqual);
}

// Canonical text spells the operators as words, uses double quotes, puts one pair of parentheses
// around each chain and drops groups of one. It also makes precedence visible: "a==1||b==2&&c==3"
// comes back as "(a == 1 or (b == 2 and c == 3))", since and binds tighter than or.
TEST(BooleanExpression, CanonicalText) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"(map == \"factory\" || map == \"hangar\") && score > 50",
       "((map == \"factory\" or map == \"hangar\") and score > 50)"},
      {"a == 'q' and b < +2", "(a == \"q\" and b < +2)"},
      {"a==1&&b==2||c==3", "((a == 1 and b == 2) or c == 3)"},
      {"a==1||b==2&&c==3", "(a == 1 or (b == 2 and c == 3))"},
      {"!( a > 1 ) and true", "(!a > 1 and true)"},
      {"!(a == 1 or false)", "!(a == 1 or false)"},
      {"x.y_z != null", "x.y_z != null"},
      {"((((a == 1))))", "a == 1"},
      {"a == 1 or b == 2 or c == 3 or d == 4", "(a == 1 or b == 2 or c == 3 or d == 4)"},
      {"a==1 orb==2", "(a == 1 or b == 2)"},  // keywords match without a word boundary
  };
  for (const Case& c : cases) {
    BooleanExpression e;
    ASSERT_TRUE(e.Parse(c.text)) << c.text;
    EXPECT_EQ(Canonical(e), c.canonical) << c.text;
    // The canonical text parses to the same canonical text, except where a Not stands before a lone
    // terminal (its parentheses are not written).
    const std::string again = Canonical(e);
    // Just the "!( a > 1 ) and true" row produces this piece of text. Its "!a > 1" would not parse
    // again, because '!' must be followed by '('.
    if (again.find("!a >") != std::string::npos) continue;
    BooleanExpression e2;
    ASSERT_TRUE(e2.Parse(StringView(again.data(), static_cast<u32>(again.size()))));
    EXPECT_EQ(Canonical(e2), again);
  }
}

// Positions are zero-based offsets into the text after trimming. In "  (a == 1" the two leading
// spaces are not counted, so the parenthesis is at 0 and the missing one is expected at 7, the
// trimmed length.
TEST(BooleanExpression, ErrorsWithPositions) {
  struct Case {
    const char* text;
    const char* firstError;
    const char* otherError;  // also present, or null
  } cases[] = {
      {"!a == 1", "Expected '(' at symbol 1", "Parsing terminated at symbol 1"},
      {"a == 1 b == 2", "Unexpected leftovers: b == 2", nullptr},
      {"a = 1", "Expected CmpOp at symbol 2", nullptr},
      {"x == 'abc", "Unmatched quotes at 5", nullptr},
      {"1 == 1", "Expected Identifier at symbol 0", "Expected TerminalCondition at symbol 0"},
      {"a == ", "Expected Value at symbol 4", nullptr},  // positions count in the trimmed text
      {"a == -", "Expected Value at symbol 5", nullptr},
      {"  (a == 1", "Expected ')' at symbol 7 matching '(' at 0", "Parsing terminated at symbol 7"},
      {"a == 1 and", "Expected Identifier at symbol 10", "Expected TerminalCondition at symbol 10"},
      {"a == 1 or (b == 2", "Expected ')' at symbol 17 matching '(' at 10", nullptr},
  };
  for (const Case& c : cases) {
    BooleanExpression e;
    EXPECT_FALSE(e.Parse(c.text)) << c.text;
    EXPECT_TRUE(e.nodes.Empty()) << c.text;
    ASSERT_FALSE(e.errors.Empty()) << c.text;
    // The first message must match exactly, while otherError may be part of any message in the
    // list.
    EXPECT_STREQ(e.errors[0].c_str(), c.firstError) << c.text;
    if (c.otherError) {
      bool found = false;
      for (const auto& err : e.errors) found |= std::string(err.c_str()).find(c.otherError) != std::string::npos;
      EXPECT_TRUE(found) << c.text << " lacks " << c.otherError;
    }
    // After a failure no nodes remain, so evaluation is false even with a callback that accepts
    // everything.
    EXPECT_FALSE(e.Evaluate([](const TerminalCondition&) { return true; }));
  }
  // Group-level messages appear only while the list is empty; operand-level ones always.
  BooleanExpression e;
  // Messages run from the innermost failure outwards. The text has 16 characters, so the value is
  // missing at 16, its condition began at 12 and the group at the parenthesis at 11. The stopping
  // point comes last.
  EXPECT_FALSE(e.Parse("a == 1 and (b =="));
  ASSERT_EQ(e.errors.Size(), 4u);
  EXPECT_STREQ(e.errors[0].c_str(), "Expected Value at symbol 16");
  EXPECT_STREQ(e.errors[1].c_str(), "Expected TerminalCondition at symbol 12");
  EXPECT_STREQ(e.errors[2].c_str(), "Expected OrGroup at symbol 11");
  EXPECT_STREQ(e.errors[3].c_str(), "Parsing terminated at symbol 16");
}

TEST(BooleanExpression, LongLeftoversAreClamped) {
  std::string text = "a == 1 " + std::string(2000, 'x');
  BooleanExpression e;
  EXPECT_FALSE(e.Parse(StringView(text.data(), static_cast<u32>(text.size()))));
  // The limit covers the whole message, prefix included: 22 characters of "Unexpected leftovers: "
  // plus 2000 leftovers would be 2022, and 512 are kept.
  EXPECT_EQ(e.errors[0].Length(), 512u);
}

TEST(BooleanExpression, DictMatching) {
  Values v;
  v.Str("score", "55").Str("map", "factory").Int("kills", 7).Float("ratio", 1.25).Bool("won", true).Null("none");
  // The dotted key "a.b" competes with the path through object a, whose own b is 3. Expecting
  // 'dotted' for a.b proves which one is tried first.
  v.Str("pi", "3.5").Str("a.b", "dotted");
  Values inner;
  inner.Int("b", 3).Str("name", "x");
  Values deeper;
  deeper.Int("c", 9);
  inner.Object("d", &deeper);
  v.Object("a", &inner);

  struct Case {
    const char* text;
    bool expect;
  } cases[] = {
      {"score > 50", true},
      {"score > 55.5", false},  // float comparison
      {"score == '55'", true},
      {"score <= '60'", false},  // a string literal with an ordering operator
      {"score != '56'", true},
      {"(map == \"factory\" || map == \"hangar\") && score > 50", true},
      {"map == 'hangar' or kills >= 8", false},
      {"kills == '7'", true},
      {"kills == 7.0", true},
      {"kills > 6.5", true},
      {"ratio == '1.250'", true},  // floats as text with "%5.3f"
      {"ratio > 1", true},
      {"ratio < 1.3", true},
      {"pi > 3", true},     // a string with a "." compares as float
      {"won == 1", false},  // booleans never match
      {"won != 1", false},
      {"won != null", true},
      {"none == null", true},
      {"none == 0", false},
      {"missing == null", true},
      {"missing != null", false},
      {"missing > 1", false},
      {"a.b == 'dotted'", true},  // the whole key first
      {"a.name == 'x'", true},
      {"a.d.c == 9", true},
      {"a.d.c.e == null", true},
      {"a.nope == 1", false},
      {"a == 1", false},  // objects never match
      {"!(a.b == 'dotted') or kills < 0", false},
      {"true and !(false)", true},
  };
  // Some rows tell a float comparison from a truncated one: 1.25 > 1 and 3.5 > 3 hold, whereas cut
  // to integers 1 > 1 and 3 > 3 would not. The path a.d.c.e goes on past the integer 9, finds no
  // object there and counts as missing, hence equal to null.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text, v), c.expect) << c.text;
}

TEST(BooleanExpression, LiteralsSkipTheEvaluatorAndShortCircuit) {
  int calls = 0;
  // Answers by identifier alone, ignoring operator and value: x is true and other names are false.
  // The counter shows how many terminals were really asked.
  auto counting = [&calls](const TerminalCondition& c) {
    ++calls;
    return c.identifier == StringView("x");
  };
  BooleanExpression e;
  ASSERT_TRUE(e.Parse("true"));
  EXPECT_TRUE(e.Evaluate(counting));
  ASSERT_TRUE(e.Parse("false"));
  EXPECT_FALSE(e.Evaluate(counting));
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(e.Parse("true && x == 1"));
  EXPECT_TRUE(e.Evaluate(counting));
  EXPECT_EQ(calls, 1);
  calls = 0;
  // The first operand settles an or when true, and an and when false, so y and z are not asked
  // here and x and z are not asked below.
  ASSERT_TRUE(e.Parse("x == 1 or y == 1 or z == 1"));
  EXPECT_TRUE(e.Evaluate(counting));
  EXPECT_EQ(calls, 1);
  calls = 0;
  ASSERT_TRUE(e.Parse("y == 1 and x == 1 and z == 1"));
  EXPECT_FALSE(e.Evaluate(counting));
  EXPECT_EQ(calls, 1);
}

TEST(BooleanExpression, ManyNodesGrowTheArray) {
  std::string text = "v0 == 0";
  // Odd indexes join with and, even ones with or, giving 50 pairs such as (v0 and v1) or (v2 and
  // v3). With every value equal to its index the first pair already holds; with an empty lookup
  // all names are missing and no pair does.
  for (int i = 1; i < 100; ++i) text += (i % 2 ? " and v" : " or v") + std::to_string(i) + " == " + std::to_string(i);
  BooleanExpression e;
  ASSERT_TRUE(e.Parse(StringView(text.data(), static_cast<u32>(text.size()))));
  Values v;
  for (int i = 0; i < 100; ++i) v.Int("v" + std::to_string(i), i);
  EXPECT_TRUE(e.EvaluateWith(v));
  Values wrong;
  EXPECT_FALSE(e.EvaluateWith(wrong));
}

std::string Repeat(const std::string& piece, u32 times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (u32 i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BooleanExpression, NestingIsBoundedWithOneMessage) {
  // The limit has to be even for the "!(" round below: that many negations of a true condition
  // must cancel out. An odd limit would make the evaluation false and fail the check.
  const u32 limit = BooleanExpressionParser::kMaxNestingDepth;
  Values v;
  v.Int("a", 1);
  // At the limit a nested condition still parses, with and without negations.
  for (const std::string& open : {std::string("("), std::string("!(")}) {
    const std::string text = Repeat(open, limit) + "a == 1" + Repeat(")", limit);
    BooleanExpression e;
    ASSERT_TRUE(e.Parse(StringView(text.data(), static_cast<u32>(text.size())))) << open;
    EXPECT_TRUE(e.EvaluateWith(v));  // an even number of negations
  }
  // The position is that of the parenthesis itself. "a == 1 and " is 11 characters and each "!("
  // is 2, so after limit pairs the next '!' is at 11 + 2 * limit and its '(' one further. "(a == 1
  // or " is also 11 characters, so there the refused one is at 11 * limit.
  struct Case {
    std::string text;
    u32 position;  // of the first parenthesis past the limit
  } cases[] = {
      {Repeat("(", limit + 1) + "a == 1" + Repeat(")", limit + 1), limit},
      {Repeat("(", 40000), limit},
      {"a == 1 and " + Repeat("!(", 30000), 11 + 2 * limit + 1},
      {Repeat("(a == 1 or ", 50000), 11 * limit},
  };
  for (const Case& c : cases) {
    // The texts run to 550000 characters, so a failure names just the first 24.
    SCOPED_TRACE(c.text.substr(0, 24));
    BooleanExpression e;
    EXPECT_FALSE(e.Parse(StringView(c.text.data(), static_cast<u32>(c.text.size()))));
    EXPECT_TRUE(e.nodes.Empty());
    // The refusal, where the parse stopped and the rest of the text; no message per open level.
    ASSERT_EQ(e.errors.Size(), 3u);
    EXPECT_EQ(std::string(e.errors[0].c_str()), "Parentheses nested deeper than " + std::to_string(limit) +
                                                    " levels at symbol " + std::to_string(c.position));
    EXPECT_EQ(std::string(e.errors[1].c_str()), "Parsing terminated at symbol " + std::to_string(c.position));
    // Searching backwards from index 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(std::string(e.errors[2].c_str()).rfind("Unexpected leftovers: ", 0), 0u);
  }
}

TEST(BooleanExpression, LongChainsParseAndEvaluate) {
  // Chains are not nesting: any length parses, evaluates and prunes.
  const u32 terms = 100000;
  Values v;
  v.Int("a", 1);
  // Each term costs a link node and a terminal, 200000 in all, and a negation adds a third node.
  // Parentheses around a single term add none once pruned. In the first three rows the last term
  // decides, so evaluation must follow the links to the very end; in the fourth the first term is
  // already true.
  struct Case {
    std::string text;
    bool value;
    u32 nodes;  // after pruning
  } cases[] = {
      {Repeat("a == 1 and ", terms - 1) + "a == 1", true, 2 * terms},
      {Repeat("a == 2 || ", terms - 1) + "a == 1", true, 2 * terms},
      {Repeat("(a == 1) && ", terms - 1) + "(a == 2)", false, 2 * terms},
      {Repeat("!(a == 2) or ", terms - 1) + "!(a == 1)", true, 3 * terms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 24));
    BooleanExpression e;
    ASSERT_TRUE(e.Parse(StringView(c.text.data(), static_cast<u32>(c.text.size()))));
    EXPECT_EQ(e.nodes.Size(), c.nodes);
    EXPECT_EQ(e.EvaluateWith(v), c.value);
  }
  // Pruning keeps the links of a chain whose members were wrapped in groups of one.
  BooleanExpression e;
  ASSERT_TRUE(e.Parse("((a == 1)) and (b == 2 or (c == 3)) and !((d == 4))"));
  EXPECT_EQ(Canonical(e), "(a == 1 and (b == 2 or c == 3) and !d == 4)");
  Values w;
  // b is left out, so the inner or depends on c == 3, and d = 5 makes the negated term true.
  w.Int("a", 1).Int("c", 3).Int("d", 5);
  EXPECT_TRUE(e.EvaluateWith(w));
  // Replaces d in the map, which turns the negated last term false and with it the whole chain.
  w.Int("d", 4);
  EXPECT_FALSE(e.EvaluateWith(w));
}

}  // namespace
}  // namespace Core_Utils_BoolExpr_BooleanExpression_test

#include "Core/Utils/BoolExpr/BooleanExpressionTest.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Core_Utils_BoolExpr_BooleanExpression_test {
namespace {

// The first argument is the command's own name, so a count of 1 means no expression was given and
// brings up the usage text. Each block has its own log, so output of one run cannot satisfy the
// checks of another.
TEST(BooleanExpressionTestCommand, UsageParseErrorsAndEvaluation) {
  {
    TestLog log;
    StringView args[] = {"BooleanExpressionParser.Test"};
    BooleanExpressionParser::RunTestCommand(args, 1);
    EXPECT_TRUE(
        log.Has(LOG_CONSOLE, "BooleanExpressionParser.Test 'expression' [identifier1=value1 identifier2=value2 ...]"));
    EXPECT_TRUE(
        log.Has(LOG_CONSOLE, "e.g. '(map == \"factory\" || map == \"hangar\") && score > 50' map=factory score=55"));
  }
  {
    TestLog log;
    StringView args[] = {"BooleanExpressionParser.Test", "a = 1"};
    BooleanExpressionParser::RunTestCommand(args, 2);
    EXPECT_TRUE(log.Has(LOG_ERROR, "Expected CmpOp at symbol 2"));
    // A parse error ends the command before it prints the canonical expression or any result.
    EXPECT_FALSE(log.Has(LOG_INFO, "Expression"));
  }
  {
    TestLog log;
    // The spaces around name, equals sign and value are expected to be stripped, and an argument
    // without an equals sign must not stop the evaluation.
    StringView args[] = {"BooleanExpressionParser.Test", "(map == \"factory\" || map == \"hangar\") && score > 50",
                         "map=factory", " score = 55 ", "ignored"};
    BooleanExpressionParser::RunTestCommand(args, 5);
    // The line is checked in two pieces because the measured time between them differs from run to
    // run.
    EXPECT_TRUE(log.Has(LOG_INFO, "Expression (parsed in ~"));
    EXPECT_TRUE(log.Has(LOG_INFO, "s): ((map == \"factory\" or map == \"hangar\") and score > 50)"));
    EXPECT_TRUE(log.Has(LOG_INFO, "using values: "));
    EXPECT_TRUE(log.Has(LOG_INFO, "score = \"55\""));
    EXPECT_TRUE(log.Has(LOG_INFO, "expression evaluates to 'true' (in ~"));
  }
  {
    TestLog log;
    StringView args[] = {"BooleanExpressionParser.Test", "score > 60", "score=55"};
    BooleanExpressionParser::RunTestCommand(args, 3);
    EXPECT_TRUE(log.Has(LOG_INFO, "expression evaluates to 'false'"));
  }
}

}  // namespace
}  // namespace Core_Utils_BoolExpr_BooleanExpression_test
