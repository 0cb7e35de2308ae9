/*
 * Checks the lexer on its own, before any directives or macros come into play. Most tests feed a
 * text from memory through one helper that reads to the end and returns copies of the tokens; the
 * others use the lexer directly to look at its line counter, pushback and file buffer. Reading
 * ends the same way at the end of the text and after an error, so the error field is what tells
 * the two apart.
 */
#include "Core/TextData/Lexan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/FileSystem/TempDir.h"
#include "Core/FileSystem/FileSystem.h"

namespace Core_TextData_Lexan_test {
namespace {

// An owned copy of a token, usable after the lexer is gone. newLines is the number of line ends
// passed since the token before it.
struct Tok {
  std::string text;
  u32 kind;
  u16 line;
  u16 newLines;
};

// Reads tokens until the lexer stops. If the lexer refuses the text, the list is empty and *failed
// is left as it was.
std::vector<Tok> LexAll(const std::string& text, u32 options = 0, bool* failed = nullptr) {
  Lexan lx;
  std::vector<Tok> out;
  if (!lx.InitFromMemory(text.data(), static_cast<u32>(text.size()), "mem.txt", options)) return out;
  ParserToken t;
  while (lx.ReadToken(&t)) out.push_back({std::string(t.start, t.end), t.kind, t.line, t.newLines});
  if (failed) *failed = lx.error != 0;
  return out;
}

// Each row must give exactly one token. A string token leaves out its quotes but keeps its escapes
// as written, so a\"b still has the backslash; a number's kind combines TOKEN_NUMBER with its
// form.
TEST(LexanTest, TokenKindsAndNumberForms) {
  struct Case {
    const char* text;
    u32 options;
    const char* token;
    u32 kind;
  } cases[] = {
      {"name_1", 0, "name_1", TOKEN_NAME},
      {"_x9", 0, "_x9", TOKEN_NAME},
      {"\"a b\"", 0, "a b", TOKEN_STRING},
      {"'q'", 0, "q", TOKEN_STRING},
      {"\"a\\\"b\"", 0, "a\\\"b", TOKEN_STRING},  // the escape keeps the quote inside
      {"42", 0, "42", TOKEN_NUMBER | TOKEN_DECIMAL},
      {"0", 0, "0", TOKEN_NUMBER | TOKEN_DECIMAL},
      {"0x1fA", 0, "0x1fA", TOKEN_NUMBER | TOKEN_HEX},
      {"017", 0, "017", TOKEN_NUMBER | TOKEN_OCTAL},
      {"1.5", 0, "1.5", TOKEN_NUMBER | TOKEN_FLOAT},
      {".5", 0, ".5", TOKEN_NUMBER | TOKEN_FLOAT},
      {"2e-3", 0, "2e-3", TOKEN_NUMBER | TOKEN_FLOAT},
      {"3f", 0, "3f", TOKEN_NUMBER | TOKEN_FLOAT},
      {"1.2.3", Lexan::kDottedIntegers, "1.2.3", TOKEN_DOTTED_INTEGER},
      {"a/b.h", Lexan::kExtendedNames, "a/b.h", TOKEN_NAME},
      {"~x-y:z", Lexan::kExtendedNames, "~x-y:z", TOKEN_NAME},
      {">>=", 0, ">>=", TOKEN_PUNCTUATION},
      {"&&", 0, "&&", TOKEN_PUNCTUATION},
      {"$", 0, "$", TOKEN_PUNCTUATION},
  };
  for (const Case& c : cases) {
    auto toks = LexAll(c.text, c.options);
    ASSERT_EQ(toks.size(), 1u) << c.text;
    EXPECT_EQ(toks[0].text, c.token) << c.text;
    EXPECT_EQ(toks[0].kind, c.kind) << c.text;
  }
  // Without the extended-name option a path is several tokens.
  auto toks = LexAll("a/b.h");
  // The five tokens are "a", "/", "b", "." and "h".
  ASSERT_EQ(toks.size(), 5u);
  EXPECT_EQ(toks[1].text, "/");
  EXPECT_EQ(toks[3].text, ".");
  // Longest punctuator wins, then the rest.
  toks = LexAll("<<=<=!");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[0].text, "<<=");
  EXPECT_EQ(toks[1].text, "<=");
  EXPECT_EQ(toks[2].text, "!");
}

TEST(LexanTest, ErrorsAreLoggedWithNameAndLineAndStopTheText) {
  struct Case {
    const char* text;
    u32 options;
    const char* message;
    u32 level;
  } cases[] = {
      {"0x", 0, "mem.txt(1)Parser: incomplete hex number or invalid char", LOG_ERROR},
      {"\n09", 0, "mem.txt(2)Parser: illegal digit for octal", LOG_ERROR},
      {"1e", 0, "expected exponent value", LOG_ERROR},
      {"1e+q", 0, "expected exponent value, not q", LOG_ERROR},
      {"1.2.3", 0, "invalid doted integer token", LOG_ERROR},
      {".1.2", Lexan::kDottedIntegers, "invalid number", LOG_ERROR},
      {"\"abc\ndef\"", 0, "new line in string", LOG_ERROR},
      {"@", 0, "invalid punctuation '@'", LOG_ERROR},
      {"a /* never closed", 0, "incomplete comments", LOG_WARNING},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row, so a message from an earlier row cannot satisfy this one.
    LogCapture log;
    bool failed = false;
    auto toks = LexAll(c.text, c.options, &failed);
    EXPECT_TRUE(log.Has(c.level, c.message)) << c.text;
    // A comment that is never closed only warns and leaves the error field at zero.
    EXPECT_EQ(failed, c.level == LOG_ERROR) << c.text;
  }
}

TEST(LexanTest, LinesCommentsAndJoinedLines) {
  auto toks = LexAll("a // c1\n/* c2\n c3 */ b \\\n c\r\n\n d");
  ASSERT_EQ(toks.size(), 4u);
  EXPECT_EQ(toks[0].line, 1);
  EXPECT_EQ(toks[0].newLines, 0);
  EXPECT_EQ(toks[1].text, "b");
  EXPECT_EQ(toks[1].line, 3);
  EXPECT_EQ(toks[1].newLines, 2);
  // A backslash before the line end joins the lines: same line for the reader, real line in messages.
  EXPECT_EQ(toks[2].text, "c");
  EXPECT_EQ(toks[2].newLines, 0);
  EXPECT_EQ(toks[2].line, 4);
  EXPECT_EQ(toks[3].line, 6);
  EXPECT_EQ(toks[3].newLines, 2);
}

TEST(LexanTest, ByteOrderMarkOnlyWhenLongerThanThree) {
  auto toks = LexAll("\xEF\xBB\xBFname");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].text, "name");
  LogCapture log;
  toks = LexAll("\xEF\xBB\xBF");
  EXPECT_TRUE(toks.empty());
  EXPECT_TRUE(log.Has(LOG_ERROR, "invalid punctuation"));  // three bytes are kept as text
}

TEST(LexanTest, PushbackRestoresTheLineAndHoldsOneToken) {
  Lexan lx;
  const char* text = "a\n\nb c";
  ASSERT_TRUE(lx.InitFromMemory(text, 6, "x", 0));
  ParserToken a, b, again;
  ASSERT_TRUE(lx.ReadToken(&a));
  ASSERT_TRUE(lx.ReadToken(&b));
  EXPECT_EQ(lx.line, 3);
  lx.Pushback(b);
  EXPECT_EQ(lx.line, 1);
  ASSERT_TRUE(lx.ReadToken(&again));
  EXPECT_EQ(again.Text(), StringView("b"));
  EXPECT_EQ(lx.line, 3);
  lx.Pushback(again);
  // The single slot is still full, so a second token stops the process instead of replacing the
  // first.
  EXPECT_DEATH(lx.Pushback(again), "");
}

// A number is read either as an integer or as a float, never both: "123" is refused by ParseFloat
// and "1.25" by ParseUInt. 4294967297 is 2^32 + 1 and wraps to 1, and "017" is octal, 8 + 7 = 15.
TEST(LexanTest, NumberValues) {
  struct Case {
    const char* text;
    bool isUInt;
    u32 uvalue;
    bool isFloat;
    f32 fvalue;
  } cases[] = {
      {"123", true, 123, false, 0},    {"0x1F", true, 31, false, 0},
      {"017", true, 15, false, 0},     {"4294967297", true, 1, false, 0},  // wraps
      {"1.25", false, 0, true, 1.25f}, {"2.5e2", false, 0, true, 250.0f},
      {"5E-1", false, 0, true, 0.5f},  {"7f", false, 0, true, 7.0f},
  };
  for (const Case& c : cases) {
    Lexan lx;
    ASSERT_TRUE(lx.InitFromMemory(c.text, static_cast<u32>(strlen(c.text)), "x", 0));
    ParserToken t;
    ASSERT_TRUE(lx.ReadToken(&t)) << c.text;
    u32 u = 99;
    // Preset to 99 to show that a refused ParseFloat still stores 0.
    f32 f = 99;
    EXPECT_EQ(t.ParseUInt(&u), c.isUInt) << c.text;
    EXPECT_EQ(t.ParseFloat(&f), c.isFloat) << c.text;
    if (c.isUInt) {
      EXPECT_EQ(u, c.uvalue) << c.text;
    }
    if (c.isFloat) {
      EXPECT_FLOAT_EQ(f, c.fvalue) << c.text;
    } else {
      EXPECT_EQ(f, 0.0f) << c.text;
    }
  }
}

TEST(LexanTest, OpenFileReadsThroughTheFileSystem) {
  TempDir dir;
  dir.Put("data/t.txt", "x 1");
  dir.Put("data/empty.txt", "");
  // The lexer finds "t.txt" by its name inside the mounted directory, so the mount has to come
  // first.
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "data")));
  Lexan lx;
  ASSERT_TRUE(lx.OpenFile("t.txt", 0));
  EXPECT_NE(lx.fileBuffer, nullptr);
  EXPECT_STREQ(lx.name.c_str(), "t.txt");
  ParserToken t;
  ASSERT_TRUE(lx.ReadToken(&t));
  EXPECT_EQ(t.Text(), StringView("x"));
  // An empty file is refused just like a missing one.
  EXPECT_FALSE(lx.OpenFile("empty.txt", 0));
  EXPECT_FALSE(lx.OpenFile("missing.txt", 0));
  // The buffer of the earlier successful open is no longer held after the failed ones.
  EXPECT_EQ(lx.fileBuffer, nullptr);
  // Mounts belong to the whole process and would otherwise be seen by later tests.
  FileSystem::UnmountAll();
}

}  // namespace
}  // namespace Core_TextData_Lexan_test
