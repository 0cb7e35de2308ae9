/*
 * Checks how conditions compare against values held in a Dict. JSON text is parsed into a Dict, an
 * evaluator built over it is handed to a parsed expression, and the outcome shows both how a name
 * is found and how its kind compares with the literal. One test skips the name lookup and matches
 * single values directly. The last one drives the console command with a JSON object in place of
 * name=value arguments.
 */
#include "Core/Utils/BoolExpr/DictTerminalEvaluator.h"

#include <gtest/gtest.h>

#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Utils/BoolExpr/BooleanExpressionTest.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Core_Utils_BoolExpr_DictTerminalEvaluator_test {
namespace {

// A parse failure is reported with the JSON text but still returns the Dict, so the checks that
// follow it run and may fail too.
Dict FromJson(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

bool Eval(const char* text, const Dict& values) {
  BooleanExpression e;
  EXPECT_TRUE(e.Parse(StringView(text))) << text;
  // The evaluator is a temporary that lasts until Evaluate returns, and the caller's Dict stays
  // alive throughout.
  return e.Evaluate(DictTerminalEvaluator(values));
}

TEST(DictTerminalEvaluator, ComparesDictValuesByTheirKind) {
  const Dict d = FromJson(R"({"score": "55", "n": 7, "f": 2.5, "flag": true, "name": "factory", "none": null,
                              "list": [1], "obj": {"x": 1}, "dec": "1.5"})");
  // For booleans and lists, == and != are not opposites: "flag == 1" and "flag != 1" are both
  // false, so "!(flag == 1)" is not the same as "flag != 1". Comparing with null is the exception,
  // where a present value is simply not null. Floats meet quoted text in three decimals, so 2.5
  // equals '2.500', and 2.5 > 2 shows that an integer literal does not truncate the value.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"score > 50", true},
      {"score > 55.5", false},
      {"score == '55'", true},
      {"score <= '60'", false},
      {"n == 7", true},
      {"n >= 7.5", false},
      {"n == '7'", true},
      {"n != \"7\"", false},
      {"f == 2.5", true},
      {"f > 2", true},
      {"f == '2.500'", true},
      {"dec < 2", true},
      {"flag == 1", false},
      {"flag != 1", false},
      {"flag == 'true'", false},
      {"flag != null", true},
      {"name == 'factory'", true},
      {"name != 'hangar'", true},
      {"none == null", true},
      {"none != null", false},
      {"none == 0", false},
      {"list == 1", false},
      {"obj == null", false},
      {"obj != null", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text, d), c.expected) << c.text;
}

TEST(DictTerminalEvaluator, MissingValuesAndPaths) {
  const Dict empty;
  EXPECT_TRUE(Eval("missing == null", empty));
  EXPECT_FALSE(Eval("missing != null", empty));
  EXPECT_FALSE(Eval("missing > 1", empty));

  // The name a.b exists twice, as a literal key holding 9 and as a path leading to 3. arr is an
  // object with a key named "0", so its row shows that a path part may be a digit and says nothing
  // about lists.
  const Dict d = FromJson(R"({"a": {"b": 3, "c": {"d": "deep"}}, "a.b": 9, "s": "x", "arr": {"0": 1}})");
  EXPECT_TRUE(Eval("a.b == 9", d));  // the whole key before the path
  EXPECT_TRUE(Eval("a.c.d == 'deep'", d));
  EXPECT_TRUE(Eval("a.z == null", d));
  EXPECT_TRUE(Eval("s.x == null", d));  // a part that is not an object ends the walk
  EXPECT_FALSE(Eval("s.x != null", d));
  EXPECT_TRUE(Eval("a.c.d.e == null", d));
  EXPECT_TRUE(Eval("arr.0 == 1", d));

  // Without the literal key the same name a.b falls through to the path and finds 3.
  const Dict nested = FromJson(R"({"a": {"b": 3}})");
  EXPECT_TRUE(Eval("a.b == 3", nested));
  EXPECT_TRUE(Eval("(a.b == 4 || a.b > 2) && !(a.b == 5)", nested));
}

// The condition is filled in by hand and its identifier left unset, since Matches receives the
// value itself and has nothing to look up. The string "12" is accepted against the integer literal
// 10, while a boolean and an empty DictValue do not match.
TEST(DictTerminalEvaluator, MatchesTakesDictValues) {
  TerminalCondition c;
  c.op = kCmpGreater;
  c.valueKind = kValueInteger;
  c.value = StringView("10");
  EXPECT_TRUE(c.Matches(DictValue::FromInt(11)));
  EXPECT_FALSE(c.Matches(DictValue::FromFloat(9.5f)));
  EXPECT_TRUE(c.Matches(DictValue::FromString(StringView("12"))));
  EXPECT_FALSE(c.Matches(DictValue::FromBool(true)));
  EXPECT_FALSE(c.Matches(DictValue()));
}

TEST(BooleanExpressionTestCommand, JsonObjectValues) {
  {
    TestLog log;
    // A single value argument that starts with a brace is read as JSON, and its nested objects are
    // reached by dotted names.
    StringView args[] = {"BooleanExpressionParser.Test", "match.mode == 'pvp' && players >= 10",
                         R"({"match": {"mode": "pvp"}, "players": 12})"};
    BooleanExpressionParser::RunTestCommand(args, 3);
    EXPECT_TRUE(log.Has(LOG_INFO, "using values: "));
    // A JSON number is listed without quotes, whereas a value from a name=value argument is text
    // and is listed in them.
    EXPECT_TRUE(log.Has(LOG_INFO, "players = 12"));
    // The two leading spaces are the indentation of a member one object down.
    EXPECT_TRUE(log.Has(LOG_INFO, "  mode = \"pvp\""));
    EXPECT_TRUE(log.Has(LOG_INFO, "expression evaluates to 'true' (in ~"));
  }
  {
    // A broken object is reported and not evaluated.
    TestLog log;
    StringView args[] = {"BooleanExpressionParser.Test", "a == 1", R"({"a": 1,)"};
    BooleanExpressionParser::RunTestCommand(args, 3);
    EXPECT_TRUE(log.Has(LOG_ERROR, "values are not a JSON object"));
    EXPECT_FALSE(log.Has(LOG_INFO, "expression evaluates to"));
  }
  {
    // With more than one value argument the brace is an ordinary name=value text.
    TestLog log;
    StringView args[] = {"BooleanExpressionParser.Test", "a == 1", "{x=2", "a=1"};
    BooleanExpressionParser::RunTestCommand(args, 4);
    EXPECT_TRUE(log.Has(LOG_INFO, "{x = \"2\""));
    EXPECT_TRUE(log.Has(LOG_INFO, "expression evaluates to 'true'"));
  }
  {
    // A later name replaces an earlier one.
    TestLog log;
    // Were the first value kept, a would be 1 and the result false.
    StringView args[] = {"BooleanExpressionParser.Test", "a == 2", "a=1", "a=2"};
    BooleanExpressionParser::RunTestCommand(args, 4);
    EXPECT_TRUE(log.Has(LOG_INFO, "expression evaluates to 'true'"));
  }
}

}  // namespace
}  // namespace Core_Utils_BoolExpr_DictTerminalEvaluator_test
