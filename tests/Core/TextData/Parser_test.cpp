/*
 * Checks the parser that sits on the lexer and adds macros, conditionals, includes and console
 * variables. Most tests turn a text into one string of space-separated tokens and compare that,
 * then look at the failure flag and the captured log; the rest call the typed reads and skips
 * directly. Variables come from a small table installed as the lookup before each test, and after
 * each test the parser pools must be empty again. The file tests add a temporary directory mounted
 * as the data source.
 */
#include "Core/TextData/Parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console/ConsoleTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/TextData/ParserPools.h"
#include "Core/TextData/ParserVariables.h"

namespace Core_TextData_Parser_test {
namespace {

// Real console variables for the one test that uses the default lookup; the other tests never read
// them.
CVar t_parserWidth("Test.Parser.Width", CVAR_INT, "640");
CVar t_parserName("Test.Parser.Name", CVAR_STRING, "plain");

// Console variables as the tests see them.
struct TestVar {
  const char* name;
  const char* value;
  u32 type;
};
// The values are literals that live as long as the program, so the lookup can hand out pointers to
// them.
const TestVar kVars[] = {
    {"r_width", "1280", ParserVariable::kInt},
    {"r_gamma", "2.2", ParserVariable::kFloat},
    {"ui_skin", "dark", ParserVariable::kString},
    {"neg", "-7", ParserVariable::kInt},
};

// Finds a variable by its whole name without regard to case. The lengths are compared first, so
// "r_wid" does not match "r_width" and strncasecmp stays inside the view, which need not be
// terminated.
bool TestLookup(StringView name, ParserVariable* out) {
  for (const TestVar& v : kVars) {
    if (name.len == std::strlen(v.name) && strncasecmp(name.ptr, v.name, name.len) == 0) {
      out->text = v.value;
      out->length = static_cast<u32>(std::strlen(v.value));
      out->type = v.type;
      return true;
    }
  }
  return false;
}

// Installs the table lookup for each test and checks afterwards that nothing taken from the parser
// pools is still in use. Parsers are locals of the tests, so they are already destroyed when that
// check runs.
struct ParserTest : testing::Test {
  void SetUp() override { SetParserVariableLookup(&TestLookup); }
  void TearDown() override {
    // Null puts the default lookup, the real console variables, back in place.
    SetParserVariableLookup(nullptr);
    for (u32 p = 0; p < ParserPools::kPoolCount; ++p) {
      EXPECT_EQ(ParserPools::LiveCount(static_cast<ParserPools::Pool>(p)), 0u)
          << ParserPools::PoolName(static_cast<ParserPools::Pool>(p));
    }
  }

  // Every token's text, space-separated, and whether the parse failed.
  std::string Tokens(const std::string& text, u32 options = 0) {
    // The copy is kept in the fixture so that it outlives the local parser reading from it.
    m_text = text;
    Parser parser;
    std::string out;
    if (!parser.BeginParse(m_text.data(), static_cast<u32>(m_text.size()), "test.txt", options)) return "<none>";
    ParserToken t;
    while (parser.ReadToken(&t)) {
      if (!out.empty()) out += ' ';
      out.append(t.start, t.end);
    }
    // Taken before Close, while the parse is still current.
    m_failed = parser.Failed();
    parser.Close();
    return out;
  }

  std::string m_text;
  // The outcome of the latest parse that started through a token helper.
  bool m_failed = false;
};

TEST_F(ParserTest, PlainTextAndByteOrderMark) {
  EXPECT_EQ(Tokens("a { 1 \"s\" }"), "a { 1 s }");
  EXPECT_EQ(Tokens("\xEF\xBB\xBFname"), "name");
  Parser p;
  // An empty text and a null pointer with a length are both refused at the start.
  EXPECT_FALSE(p.BeginParse("", 0, "x", 0));
  EXPECT_FALSE(p.BeginParse(nullptr, 5, "x", 0));
}

// "A" is replaced by "1". Leaving the expansion counts as a line end, so "+" reports one new line
// although it stands on the same line as "A" in the text.
TEST_F(ParserTest, MacroValueBeginsALineAndTheNextTokenCountsAsNewLine) {
  const std::string text = "#define A 1\nA + 2";
  Parser p;
  ASSERT_TRUE(p.BeginParse(text.data(), static_cast<u32>(text.size()), "m.txt", 0));
  ParserToken t;
  ASSERT_TRUE(p.ReadToken(&t));
  EXPECT_EQ(t.Text(), StringView("1"));
  // The refused read leaves "+" in place for the ReadToken that follows.
  EXPECT_FALSE(p.ReadTokenOnLine(&t));  // "+" follows the end of the expansion
  ASSERT_TRUE(p.ReadToken(&t));
  EXPECT_EQ(t.Text(), StringView("+"));
  EXPECT_EQ(t.newLines, 1);
  ASSERT_TRUE(p.ReadTokenOnLine(&t));
  EXPECT_EQ(t.Text(), StringView("2"));
  EXPECT_FALSE(p.ReadToken(&t));
  EXPECT_FALSE(p.Failed());
}

// Arguments are split only at commas outside nested parentheses: SUM(f(1, 2), "q") has two
// arguments, the first being f(1, 2). An empty pair of parentheses supplies one empty argument,
// and ## joins its neighbours into one token.
TEST_F(ParserTest, MacrosWithArguments) {
  EXPECT_EQ(Tokens("#define CAT(a, b) a ## b\nCAT(x, y)"), "xy");
  EXPECT_EQ(Tokens("#define F(a) a\n[F()]"), "[ ]");
  EXPECT_EQ(Tokens("#define SUM(a,b) (a + b)\nSUM(f(1, 2), \"q\")"), "( f ( 1 , 2 ) + q )");
  EXPECT_EQ(Tokens("#define S(x) x\nS(\"quoted\")"), "quoted");
  // A later definition hides the earlier; quoted strings equal to a macro name are replaced too.
  EXPECT_EQ(Tokens("#define V 1\n#define V 2\nV \"V\""), "2 2");
  // Macros inside a body expand when the expansion is read.
  EXPECT_EQ(Tokens("#define ONE 1\n#define TWO ONE ONE\nTWO"), "1 1");
  // A body ends at the line end; the next line is ordinary text.
  EXPECT_EQ(Tokens("#define E\nE x"), "x");
  {
    LogCapture log;
    // The call has two arguments for one parameter, so the parse stops before "tail" is read.
    EXPECT_EQ(Tokens("#define F(a) a\nF(1, 2) tail"), "");
    EXPECT_TRUE(log.Has(LOG_ERROR,
                        "test.txt(2)Parser: Number of arguments not equal to macro definition 'F', "
                        "expected 1, but has 2"));
    EXPECT_TRUE(m_failed);
  }
  {
    LogCapture log;
    EXPECT_EQ(Tokens("#define F(a) a\nF x"), "");
    EXPECT_TRUE(log.Has(LOG_ERROR, "Expected '(' while macro expansion"));
  }
  {
    LogCapture log;
    EXPECT_EQ(Tokens("#define F(a) a\nF(1, (2"), "");
    EXPECT_TRUE(m_failed);
    // The list that never closes is reported once, with no follow-up messages.
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

// The argument row names 17 parameters, a to q, one more than allowed.
TEST_F(ParserTest, DefineErrorsAndLimits) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"#define\nx", "#define - expected a define name, found 'newline'"},
      {"#define F(\nx", "#define - expected argument name, found 'newline'"},
      {"#define F(a\nx", "#define - expected ',' or ')' while arguments enumerating, found 'newline'"},
      {"#define F(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q) 1", "more than 16 arguments"},
      {"#define A234567890123456789012345678901234567890123456789012345678901234 1", "longer than 63"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // The tokens do not matter here, only the failure and its message.
    Tokens(c.text);
    EXPECT_TRUE(m_failed) << c.text;
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << c.text;
  }
  // A body of more than 8,188 bytes is refused.
  std::string big = "#define BIG";
  // 3000 times " ab" makes 9000 bytes, past the limit of 8188.
  for (int i = 0; i < 3000; ++i) big += " ab";
  LogCapture log;
  Tokens(big);
  EXPECT_TRUE(log.Has(LOG_ERROR, "body of 'BIG' is longer than 8188 bytes"));
}

// Covers a macro naming itself, two naming each other, and one that passes its argument on to
// itself. Which limit stops them is left open: the parse has to fail and log something.
TEST_F(ParserTest, RecursiveMacrosEndInAnErrorNotACrash) {
  for (const char* text : {"#define A A\nA", "#define A B\n#define B A\nA", "#define F(x) F(x)\nF(1)"}) {
    LogCapture log;
    Tokens(text);
    EXPECT_TRUE(m_failed) << text;
    EXPECT_FALSE(log.lines.empty()) << text;
  }
}

// Equality goes by how the operands are written, so 1 == 1.0 is false and names can be compared,
// while > and <= need numbers. As a condition by itself 0.5 is false and 1.5 true, and a plain
// name is false. A parenthesis left open at the line end is accepted; one too many is an error.
TEST_F(ParserTest, ConditionExpressions) {
  struct Case {
    const char* condition;
    bool expected;
  } cases[] = {
      {"1", true},
      {"0", false},
      {"0.5", false},
      {"1.5", true},
      {"0x10", true},
      {"1 == 1.0", false},
      {"1 == 1", true},
      {"a != b", true},
      {"2 > 1.5", true},
      {"2 <= 1", false},
      {"0 || 1 && 0", false},
      {"1 && 0 || 1", true},
      {"(0 || 1) && 1", true},
      {"abc", false},
      {"(1", true},
  };
  for (const Case& c : cases) {
    // Exactly one branch supplies a word, and "end" shows that reading goes on normally after
    // #endif.
    const std::string text = std::string("#if ") + c.condition + "\nyes\n#else\nno\n#endif\nend";
    EXPECT_EQ(Tokens(text), c.expected ? "yes end" : "no end") << c.condition;
    EXPECT_FALSE(m_failed) << c.condition;
  }
  struct ErrorCase {
    const char* text;
    const char* message;
  } errors[] = {
      {"#if abc > 1\n#endif", "Expect numeral operands in #if directive"},
      {"#if (1))\n#endif", "Redundant ')' in #if directive"},
      {"#if", "expected value in #if directive"},
      {"#endif", "test.txt(1)Parser: invalid directive #endif"},
      {"#else", "invalid directive #else"},
  };
  for (const ErrorCase& e : errors) {
    LogCapture log;
    Tokens(e.text);
    EXPECT_TRUE(m_failed) << e.text;
    EXPECT_TRUE(log.Has(LOG_ERROR, e.message)) << e.text;
  }
}

// Once a branch has been taken the others of its group are skipped, even if their condition holds:
// "j" is read and "k" is not. Inside a skipped branch nested conditionals are only matched up, so
// "g" stays out despite its "#if 1".
TEST_F(ParserTest, ConditionalNestingAndBranches) {
  const char* text =
      "#define ON\n"
      "#ifdef ON\n a\n #ifndef ON\n  b\n #elif 1\n  c\n #else\n  d\n #endif\n"
      "#elif 1\n e\n"
      "#else\n f\n"
      "#endif\n"
      "#if 0\n #if 1\n  g\n #endif\n h\n#elif 0\n i\n#elif 1\n j\n#elif 1\n k\n#endif\n"
      "#ifdef 0\n l\n#endif\n"
      "#ifndef MISSING\n m\n#endif\n";
  // "a" comes from the outer #ifdef, "c" from the inner #elif, "j" from the second group and "m"
  // from the name that is not defined.
  EXPECT_EQ(Tokens(text), "a c j m");
  EXPECT_FALSE(m_failed);

  // Thirty-two open levels are accepted; the thirty-third is refused.
  std::string deep;
  for (int i = 0; i < 32; ++i) deep += "#if 1\n";
  deep += "x\n";
  for (int i = 0; i < 32; ++i) deep += "#endif\n";
  EXPECT_EQ(Tokens(deep), "x");
  EXPECT_FALSE(m_failed);
  LogCapture log;
  // Wrapping the accepted text in one more level makes 33.
  Tokens("#if 1\n" + deep + "#endif\n");
  EXPECT_TRUE(m_failed);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Achieve maximum depth of #if-endif directives(32)"));
}

TEST_F(ParserTest, UnterminatedConditionalBlocks) {
  {
    LogCapture log;
    // The parser is looking for the matching #endif when the text runs out, so "b" is never
    // delivered and the parse fails.
    EXPECT_EQ(Tokens("a\n#if 0\nb\n"), "a");
    EXPECT_TRUE(log.Has(LOG_ERROR, "unexpected end of file while #ifdef-#endif expansion"));
  }
  {
    // An active level left open at the end is not reported.
    LogCapture log;
    EXPECT_EQ(Tokens("#if 1\nb\n"), "b");
    EXPECT_FALSE(m_failed);
    EXPECT_TRUE(log.lines.empty());
  }
}

TEST_F(ParserTest, DirectivesThatDoNothingOrWarn) {
  EXPECT_EQ(Tokens("#pragma once\nx"), "once x");
  EXPECT_EQ(Tokens("#line 5\nx"), "5 x");
  EXPECT_EQ(Tokens("# # x"), "x");
  LogCapture log;
  EXPECT_EQ(Tokens("#warning hi\nx"), "hi x");
  EXPECT_TRUE(log.Has(LOG_WARNING, "unsupported directive 'warning'"));
  EXPECT_FALSE(m_failed);
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"#\nx", "found '#' without name"},
      {"# 5", "invalid token '5'"},
      {"#ifdef\nx", "expected a name"},
  };
  // Unlike the directives above, these stop the parse: a "#" with no name, a number where the name
  // belongs, and #ifdef without one.
  for (const Case& c : cases) {
    LogCapture l;
    Tokens(c.text);
    EXPECT_TRUE(m_failed) << c.text;
    EXPECT_TRUE(l.Has(LOG_ERROR, c.message)) << c.text;
  }
}

// The token's kind follows the type the lookup reports: "1280" arrives as a decimal number, "2.2"
// as a float and "dark" as a string, although it was never quoted.
TEST_F(ParserTest, ConsoleVariableSubstitution) {
  const std::string text = "w $r_width g $R_GAMMA s $ui_skin";
  Parser p;
  ASSERT_TRUE(p.BeginParse(text.data(), static_cast<u32>(text.size()), "v.txt", 0));
  ParserToken t;
  const struct {
    const char* text;
    u32 kind;
  } expected[] = {{"w", TOKEN_NAME}, {"1280", TOKEN_NUMBER | TOKEN_DECIMAL},
                  {"g", TOKEN_NAME}, {"2.2", TOKEN_NUMBER | TOKEN_FLOAT},
                  {"s", TOKEN_NAME}, {"dark", TOKEN_STRING}};
  for (auto& e : expected) {
    ASSERT_TRUE(p.ReadToken(&t));
    EXPECT_EQ(std::string(t.start, t.end), e.text);
    EXPECT_EQ(t.kind, e.kind) << e.text;
    // Compares addresses, not characters: this is the token that points straight at the table's
    // text for r_width.
    if (t.start == kVars[0].value) {
      EXPECT_NE(t.newLines, 0);  // a value always begins a line
    }
  }
  EXPECT_FALSE(p.ReadToken(&t));

  // Typed reads take the value; a negative one keeps its sign.
  const std::string nums = "$r_width $neg -$neg";
  // The same parser can begin another text without being closed first.
  ASSERT_TRUE(p.BeginParse(nums.data(), static_cast<u32>(nums.size()), "v.txt", 0));
  i32 v = 0;
  ASSERT_TRUE(p.ReadInt(&v));
  EXPECT_EQ(v, 1280);
  ASSERT_TRUE(p.ReadInt(&v));
  EXPECT_EQ(v, -7);
  // The minus in the text and the one in the value -7 cancel out, giving 7.
  ASSERT_TRUE(p.ReadInt(&v));
  EXPECT_EQ(v, 7);
  p.Close();

  // A "$" that ends its line is an ordinary token; the next line's token follows once.
  EXPECT_EQ(Tokens("a $\nb c"), "a $ b c");
  // Inside a macro body the "$" stays joined to its name and is substituted when expanded.
  EXPECT_EQ(Tokens("#define W $r_width\nW"), "1280");
}

// With no lookup installed, names go to the console, which therefore has to exist first.
TEST_F(ParserTest, ValuesComeFromTheConsoleVariablesByDefault) {
  EnsureConsole();
  SetParserVariableLookup(nullptr);
  // Undoes the SetInt below in case the test runs more than once in a process.
  t_parserWidth.ResetToDefault();
  // Dotted names are one name token with the extended-name option.
  EXPECT_EQ(Tokens("$test.parser.WIDTH $Test.Parser.Name", Parser::kExtendedNames), "640 plain");
  ASSERT_TRUE(t_parserWidth.SetInt(800));
  // The new value shows up at once, so it is looked up during the parse.
  EXPECT_EQ(Tokens("$Test.Parser.Width", Parser::kExtendedNames), "800");
  LogCapture log;
  Tokens("$r_width");
  // r_width exists only in the test table, so this error shows that the table is no longer asked.
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cant find cvar 'r_width' in $..."));
}

// An unknown name ends the parse where it stands, so "b" is not read.
TEST_F(ParserTest, UnknownConsoleVariable) {
  {
    LogCapture log;
    EXPECT_EQ(Tokens("a\n$nope b"), "a");
    EXPECT_TRUE(m_failed);
    EXPECT_TRUE(log.Has(LOG_ERROR, "test.txt(2)Parser: Cant find cvar 'nope' in $..."));
  }
  {
    // Also inside a skipped region, where the end-of-file message follows; names cut at 32.
    LogCapture log;
    // The name has 36 characters: 26 letters and 6 digits make up the 32 that are kept.
    Tokens("#if 0\n$abcdefghijklmnopqrstuvwxyz0123456789\n#endif\n");
    EXPECT_TRUE(log.Has(LOG_ERROR, "Cant find cvar 'abcdefghijklmnopqrstuvwxyz012345' in $..."));
    EXPECT_TRUE(log.Has(LOG_ERROR, "unexpected end of file while #ifdef-#endif expansion"));
  }
}

TEST_F(ParserTest, TypedReads) {
  const std::string text = "12 -3 + 4 0x10 -017 2.9 -2.9 x 1.5 -2 0x8 ( 1 2.5 -3 ) [ 1 2 3 ]";
  Parser p;
  ASSERT_TRUE(p.BeginParse(text.data(), static_cast<u32>(text.size()), "n.txt", 0));
  // Hex and octal forms are converted, 0x10 to 16 and -017 to -15. A sign may stand apart from its
  // number, and fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  const i32 ints[] = {12, -3, 4, 16, -15, 2, -2};
  for (i32 expected : ints) {
    i32 v = 0;
    ASSERT_TRUE(p.ReadInt(&v));
    EXPECT_EQ(v, expected);
  }
  i32 v = 0;
  // The read fails but still moves past "x", so the next read starts at 1.5.
  EXPECT_FALSE(p.ReadInt(&v));  // "x" is consumed
  f32 f = 0;
  ASSERT_TRUE(p.ReadFloat(&f));
  EXPECT_FLOAT_EQ(f, 1.5f);
  // Integer tokens are accepted as floats too, in decimal and in hex.
  ASSERT_TRUE(p.ReadFloat(&f));
  EXPECT_FLOAT_EQ(f, -2.0f);
  ASSERT_TRUE(p.ReadFloat(&f));
  EXPECT_FLOAT_EQ(f, 8.0f);
  f32 vec[3] = {};
  ASSERT_TRUE(p.ReadVec3(vec));
  EXPECT_FLOAT_EQ(vec[0], 1.0f);
  EXPECT_FLOAT_EQ(vec[1], 2.5f);
  EXPECT_FLOAT_EQ(vec[2], -3.0f);
  EXPECT_FALSE(p.ReadVec3(vec));  // "[": wrong bracket, no message
  EXPECT_FALSE(p.Failed());
  LogCapture log;
  // The closing parenthesis is missing. Running out of text is an error, unlike the wrong opening
  // bracket above, which is simply refused.
  const std::string end = "( 1 2 3";
  ASSERT_TRUE(p.BeginParse(end.data(), static_cast<u32>(end.size()), "n.txt", 0));
  EXPECT_FALSE(p.ReadVec3(vec));
  EXPECT_TRUE(log.Has(LOG_ERROR, "n.txt(1)Parser: failed read expected token"));
}

// Walks through one text with the three SkipBlock modes, reading a token after each step to show
// where the parser stopped. The order matters, since every call starts where the last one ended.
TEST_F(ParserTest, SkippingBlocksLinesAndTokens) {
  const std::string text = "a { b { c } } d\ne f { g } h i { j } k } l m n";
  Parser p;
  ASSERT_TRUE(p.BeginParse(text.data(), static_cast<u32>(text.size()), "s.txt", 0));
  ParserToken t;
  auto next = [&]() {
    EXPECT_TRUE(p.ReadToken(&t));
    return std::string(t.start, t.end);
  };
  EXPECT_EQ(next(), "a");
  ASSERT_TRUE(p.SkipBlock(0));  // the whole braced value
  EXPECT_EQ(next(), "d");
  // Succeeds with nothing to skip and leaves "e" on the next line unread.
  ASSERT_TRUE(p.SkipRestOfLine());  // nothing after "d" on its line
  EXPECT_EQ(next(), "e");
  ASSERT_TRUE(p.SkipBlock(1));  // up to and including "{ g }"
  EXPECT_EQ(next(), "h");
  // The inner pair around "j" is counted, so the skip ends at the second "}" and not the first.
  ASSERT_TRUE(p.SkipBlock(2));  // to the "}" that closes the block we are in
  EXPECT_EQ(next(), "l");
  ASSERT_TRUE(p.SkipTokens(1));
  EXPECT_EQ(next(), "n");
  // "n" was the last token, so there is nothing left to skip or to peek at.
  EXPECT_FALSE(p.SkipTokens(1));
  ASSERT_TRUE(p.PeekToken(&t) == false);
}

TEST_F(ParserTest, ClientErrorsCarryTheFileAndLine) {
  const std::string text = "\n\nbad";
  Parser p;
  ASSERT_TRUE(p.BeginParse(text.data(), static_cast<u32>(text.size()), "client.txt", 0));
  ParserToken t;
  ASSERT_TRUE(p.ReadToken(&t));
  LogCapture log;
  p.Warning("Unknown activity name '%s'", "bad");
  EXPECT_FALSE(p.Failed());
  p.Error("Expected '{'");
  EXPECT_TRUE(p.Failed());
  EXPECT_FALSE(p.ReadToken(&t));
  EXPECT_TRUE(log.Has(LOG_WARNING, "client.txt(3)Parser: Unknown activity name 'bad'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "client.txt(3)Parser: Expected '{'"));
  p.Close();
  LogCapture quiet;
  // This parser has no text and so no file or line to name; the error is dropped without a
  // message.
  Parser idle;
  idle.Error("nothing current");
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(ParserTest, HostileNestingEndsInAnError) {
  // Thousands of open parentheses, nested #if words and macro names in a row have to end in a
  // reported failure before the nesting can use up the stack.
  for (const std::string& text : {std::string("#if ") + std::string(5000, '('),
                                  std::string("#if #if #if #if ") +
                                      [] {
                                        std::string s;
                                        for (int i = 0; i < 2000; ++i) s += "#if ";
                                        return s;
                                      }(),
                                  std::string("#define F(a) a\n") +
                                      [] {
                                        std::string s;
                                        for (int i = 0; i < 2000; ++i) s += "F ";
                                        return s + "(1)";
                                      }()}) {
    LogCapture log;
    Tokens(text);
    EXPECT_TRUE(m_failed);
  }
}

// Adds a temporary directory whose "data" part is mounted, so files put there are found by names
// relative to it.
struct ParserFileTest : ParserTest {
  void SetUp() override {
    ParserTest::SetUp();
    // Putting a file there creates the directory, which must exist when it is mounted.
    dir.Put("data/.keep", "");
    ASSERT_TRUE(FileSystem::Mount(SV(dir / "data")));
  }
  void TearDown() override {
    FileSystem::UnmountAll();
    ParserTest::TearDown();
  }
  // The counterpart of Tokens for a file. The include root is set before the file is opened. There
  // is no Close here: the parser's destructor has to give everything back, which the pool check in
  // TearDown confirms.
  std::string FileTokens(const std::string& path, u32 options = 0, const char* root = "") {
    Parser p;
    p.includeRoot = root;
    if (!p.BeginParseFile(SV(path), options)) return "<none>";
    std::string out;
    ParserToken t;
    while (p.ReadToken(&t)) {
      if (!out.empty()) out += ' ';
      out.append(t.start, t.end);
    }
    m_failed = p.Failed();
    return out;
  }
  TempDir dir;
};

// A quoted name is looked up from the directory of the file that includes it: mid.txt in "sub"
// finds "leaf.txt" there, and x/y.txt reaches c.h through "..". A name in angle brackets is
// appended to the include root, so the root "inc/" changes the result from "from_ab" to
// "from_root".
TEST_F(ParserFileTest, IncludeChainsAndRelativeNames) {
  dir.Put("data/top.txt", "a\n#include \"sub/mid.txt\"\nz");
  dir.Put("data/sub/mid.txt", "b\n#include \"leaf.txt\"\nc");
  dir.Put("data/sub/leaf.txt", "#define LEAF 1\nleaf");
  dir.Put("data/x/y.txt", "#include \"../c.h\"\n");
  dir.Put("data/c.h", "from_c");
  dir.Put("data/a/b.h", "from_ab");
  dir.Put("data/inc/a/b.h", "from_root");
  dir.Put("data/angle.txt", "#include <a/b.h>\n");
  EXPECT_EQ(FileTokens("top.txt"), "a b leaf c z");
  EXPECT_FALSE(m_failed);
  EXPECT_EQ(FileTokens("x/y.txt"), "from_c");
  // The extended-name option makes "a/b.h" a single name token between the brackets.
  EXPECT_EQ(FileTokens("angle.txt", Parser::kExtendedNames), "from_ab");
  EXPECT_EQ(FileTokens("angle.txt", Parser::kExtendedNames, "inc/"), "from_root");
  // Macros and open levels are shared with the included file.
  dir.Put("data/opens.txt", "#if 1\n#include \"def.h\"\nV\n#endif");
  dir.Put("data/def.h", "#define V 5\n");
  EXPECT_EQ(FileTokens("opens.txt"), "5");
  EXPECT_FALSE(m_failed);
  EXPECT_EQ(FileTokens("missing.txt"), "<none>");
}

TEST_F(ParserFileTest, IncludeErrors) {
  dir.Put("data/inc/err.txt", "ok\n\n$unknown_var");
  dir.Put("data/uses.txt", "#include \"inc/err.txt\"\nafter");
  dir.Put("data/secret.txt", "secret");
  struct Case {
    const char* file;
    const char* text;
    u32 options;
    const char* message;
  } cases[] = {
      {"m1.txt", "x\n#include \"nowhere.h\"", 0, "m1.txt(2)Parser: '#include' - file 'nowhere.h' not found"},
      {"m2.txt", "#include", 0, "#include - expected a filename, found 'newline'"},
      {"m3.txt", "#include \"c.h\" extra\nz", 0, "#include - unexpected token - expect new line"},
      {"m4.txt", "#include <a/b.h", Parser::kExtendedNames, "'#include' - missing '>'"},
      {"m5.txt", "#include <>", 0, "'#include' - no name between '<>'"},
      {"m6.txt", "#include 5", 0, "'#include' - invalid token"},
      {"m7.txt", "#include \"c.h\"", Parser::kNoInclude, "Usage of #include directive is not allowed"},
      {"m8.txt", "#include \"../../outside.txt\"", 0, "'#include' - file '../../outside.txt' not found"},
      {"uses.txt", nullptr, 0, "inc/err.txt(3)Parser: Cant find cvar 'unknown_var' in $..."},
  };
  // Lies beside the mounted directory, not in it; the includes by disk path below aim at this
  // file.
  dir.Put("outside.txt", "outside");
  for (const Case& c : cases) {
    // uses.txt was written above, so its row has no text.
    if (c.text) dir.Put(std::string("data/") + c.file, c.text);
    LogCapture log;
    FileTokens(c.file, c.options);
    EXPECT_TRUE(m_failed) << c.file;
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << c.file;
  }
  // Names never start at the disk root: one leading separator is dropped.
  dir.Put("data/rooted.txt", "#include \"" + (dir / "outside.txt") + "\"\n");
  {
    LogCapture log;
    EXPECT_EQ(FileTokens("rooted.txt"), "");
    // substr(1) takes off the leading separator, leaving a name that is searched in the mounts and
    // not found.
    EXPECT_TRUE(log.Has(LOG_ERROR, "'#include' - file '" + (dir / "outside.txt").substr(1) + "' not found"));
  }
  // A path on disk (through an absolute include root or an including file opened by its disk path) is
  // refused unless it lies in a mount.
  dir.Put("data/angle2.txt", "#include <outside.txt>\n");
  dir.Put("data/angle3.txt", "#include <secret.txt>\n");
  dir.Put("data/quoted.txt", "#include \"secret.txt\"\n");
  {
    LogCapture log;
    EXPECT_EQ(FileTokens("angle2.txt", Parser::kExtendedNames, (dir.path() + "/").c_str()), "");
    EXPECT_TRUE(log.Has(LOG_ERROR, "'#include' - file '" + (dir / "outside.txt") + "' is outside the data sources"));
  }
  // The root is again an absolute path, but this one leads into the mounted directory, so the file
  // is read.
  EXPECT_EQ(FileTokens("angle3.txt", Parser::kExtendedNames, (dir / "data/").c_str()), "secret");
  // The opened file is given by its disk path, and the name it includes becomes a disk path as
  // well, inside the mount.
  EXPECT_EQ(FileTokens(dir / "data/quoted.txt"), "secret");
}

TEST_F(ParserFileTest, IncludeCycles) {
  // Unguarded: stopped at the include depth limit.
  dir.Put("data/a.txt", "a\n#include \"b.txt\"\n");
  dir.Put("data/b.txt", "b\n#include \"a.txt\"\n");
  LogCapture log;
  // The two files open each other in turn until the limit of 32 is reached.
  FileTokens("a.txt");
  EXPECT_TRUE(m_failed);
  EXPECT_TRUE(log.Has(LOG_ERROR, "more than 32 files open at once"));
  // Guarded: each file's text once.
  dir.Put("data/g1.txt", "#ifndef G1\n#define G1\ng1\n#include \"g2.txt\"\n#endif\n");
  dir.Put("data/g2.txt", "#ifndef G2\n#define G2\ng2\n#include \"g1.txt\"\n#endif\n");
  // G1 is defined before g2.txt is included, so when g2.txt includes g1.txt again its #ifndef
  // skips the whole text, and the chain ends there.
  EXPECT_EQ(FileTokens("g1.txt"), "g1 g2");
  EXPECT_FALSE(m_failed);
}

}  // namespace
}  // namespace Core_TextData_Parser_test
