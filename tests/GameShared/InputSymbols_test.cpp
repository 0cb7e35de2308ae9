// Forbidden input symbols, UTF-8 damage and script classes.
#include "GameShared/InputSymbols.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/FileSystem/TempDir.h"

namespace GameShared_InputSymbols_test {
namespace {

// The added symbols are shared by the whole program. Clearing them after each test, even a failed
// one, keeps them from changing the results of the next.
class InputSymbolsTest : public ::testing::Test {
 protected:
  void TearDown() override { InvalidInputSymbolSet::Clear(); }
};

TEST_F(InputSymbolsTest, CheckTexts) {
  struct Case {
    const char* what;
    std::string text;
    InputSymbolsResult expected;
  };
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // without the break, the letter B after 81 would become part of the escape.
  const Case cases[] = {
      {"empty", "", INPUT_SYMBOLS_OK},
      {"plain", "Rover 42", INPUT_SYMBOLS_OK},
      {"combining accent",
       "A\xCC\x81"
       "B",
       INPUT_SYMBOLS_FORBIDDEN},
      {"zero-width space", "a\xE2\x80\x8B", INPUT_SYMBOLS_FORBIDDEN},
      {"bad continuation", "\xC3\x28", INPUT_SYMBOLS_BAD_UTF8},
      {"lone continuation", "\x80", INPUT_SYMBOLS_BAD_UTF8},
      // A sequence cut off at the end is damage too, not a clean text.
      {"cut-off three-byte sequence", "ok\xE4\xB8", INPUT_SYMBOLS_BAD_UTF8},
      {"overlong", "\xC0\xAF", INPUT_SYMBOLS_BAD_UTF8},
      {"surrogate", "\xED\xA0\x80", INPUT_SYMBOLS_BAD_UTF8},
      {"real replacement character", "\xEF\xBF\xBD", INPUT_SYMBOLS_OK},
      {"first fault wins: symbol", "\xCC\x81\x80", INPUT_SYMBOLS_FORBIDDEN},
      {"first fault wins: damage", "\x80\xCC\x81", INPUT_SYMBOLS_BAD_UTF8},
      {"no-break space before the UI",
       "a\xC2\xA0"
       "b",
       INPUT_SYMBOLS_OK},
      {"CJK", "\xE4\xB8\xAD", INPUT_SYMBOLS_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckInputSymbols(c.text.c_str()), c.expected) << c.what;
}

TEST_F(InputSymbolsTest, TheUiAddsItsSymbols) {
  // Both symbols are allowed at first, so the checks after Fill() show its effect.
  EXPECT_FALSE(IsInvalidInputSymbol(0x00A0));
  EXPECT_FALSE(IsInvalidInputSymbol(0x263A));
  // Fill() does more than add the symbols of its text: the no-break space and the tab are not in
  // it, yet both are forbidden from then on.
  InvalidInputSymbolSet::Fill("INVALID_INPUT_SYMBOLS",
                              "\xE2\x98\xBA"
                              "x");  // U+263A and "x"
  EXPECT_TRUE(IsInvalidInputSymbol(0x00A0));
  EXPECT_TRUE(IsInvalidInputSymbol(0x0009));
  EXPECT_TRUE(IsInvalidInputSymbol(0x263A));
  EXPECT_TRUE(IsInvalidInputSymbol('x'));
  EXPECT_EQ(CheckInputSymbols("a\xC2\xA0"
                              "b"),
            INPUT_SYMBOLS_FORBIDDEN);
  EXPECT_TRUE(IsInvalidInputSymbol(0x200B));  // a fixed block
  InvalidInputSymbolSet::Clear();
  EXPECT_FALSE(IsInvalidInputSymbol(0x00A0));

  LogCapture log;
  // The byte FF never occurs in UTF-8. Symbols before the damage are kept and those after it are
  // dropped, so `y` is forbidden and `z` is not.
  InvalidInputSymbolSet::Fill("INVALID_INPUT_SYMBOLS", "y\xFFz");
  EXPECT_TRUE(log.Has(LOG_ERROR, "INVALID_INPUT_SYMBOLS is not a valid Utf8 string"));
  EXPECT_TRUE(IsInvalidInputSymbol('y'));
  EXPECT_FALSE(IsInvalidInputSymbol('z'));
}

TEST(SymbolScript, Classes) {
  struct Case {
    u32 cp;
    SymbolScript expected;
  };
  // Only plain letters are shown to count as Latin: U+00E9, an accented e, falls under other.
  // Full-width letters such as U+FF21 and the ideographic space U+3000 go with CJK. U+0E80 and
  // U+9FC0 probe the far ends of the Thai and CJK ranges and already lie outside them.
  const Case cases[] = {{'a', SS_LATIN},    {'Z', SS_LATIN},  {'5', SS_DIGIT},   {'_', SS_OTHER},
                        {0x00E9, SS_OTHER}, {0x4E2D, SS_CJK}, {0x0E01, SS_THAI}, {0xFF21, SS_CJK},
                        {0x9FC0, SS_OTHER}, {0x3000, SS_CJK}, {0xFE4F, SS_CJK},  {0x0E80, SS_OTHER}};
  for (const Case& c : cases) EXPECT_EQ(GetSymbolScript(c.cp), c.expected) << std::hex << c.cp;
}

}  // namespace
}  // namespace GameShared_InputSymbols_test
