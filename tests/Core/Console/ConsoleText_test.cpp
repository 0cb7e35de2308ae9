#include "Core/Console/ConsoleText.h"
#include "Core/Text/Parse.h"

#include <gtest/gtest.h>

#include <string>

namespace Core_Console_ConsoleText_test {
namespace {

using namespace ConsoleText;

// The console reads its numbers with the shared parsers: the forms its variables and commands rely on.
TEST(ConsoleText, NumberParsers) {
  struct IntCase {
    const char* text;
    i32 value;
  } ints[] = {{"42", 42}, {"  -17x", -17}, {"\t\n+8", 8}, {"", 0}, {"-", 0}, {"x1", 0}, {"4294967297", 1}, {"--1", 0}};
  for (const IntCase& c : ints) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  // Only the view's bytes are read.
  EXPECT_EQ(ParseInt(StringView("12345", 2)), 12);

  struct UnsignedCase {
    const char* text;
    u32 value;
  } unsigneds[] = {{"10", 10}, {"0x1F", 31}, {"0XfF", 255}, {"017", 15}, {"09", 0}, {"0x", 0}, {" 7z", 7}, {"-3", 0}};
  for (const UnsignedCase& c : unsigneds) EXPECT_EQ(ParseUnsigned(c.text), c.value) << c.text;

  struct DoubleCase {
    const char* text;
    f64 value;
  } doubles[] = {{"1.5", 1.5}, {" -2e2", -200.0}, {".25", 0.25}, {"3.", 3.0}, {"1e", 1.0},      {"1e+", 1.0},
                 {"inf", 0.0}, {"nan", 0.0},      {"0x10", 0.0}, {"", 0.0},   {"+.5e-1x", 0.05}};
  for (const DoubleCase& c : doubles) EXPECT_DOUBLE_EQ(ParseDouble(c.text), c.value) << c.text;
  EXPECT_DOUBLE_EQ(ParseDouble(StringView("2.75", 3)), 2.7);
  EXPECT_EQ(StrToFloat(nullptr), 0.0f);
  EXPECT_EQ(StrToFloat("0.1"), 0.1f);
}

TEST(ConsoleText, EqualsNoCaseFoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"cl_maxFps", "CL_MAXFPS", true},
               {"MainView.RenderScale.Long", "mainview.renderscale.LONG", true},
               {"@[`{", "`{@[", false},  // neighbours of the letter ranges are not folded
               {"Zz", "zZ", true},
               {"\xC0\xC1", "\xE0\xE1", false},  // bytes above 127 compare as they are
               {"abcdefghX", "abcdefghY", false},
               {"", "", true}};
  for (const Case& c : cases) {
    const u32 n = static_cast<u32>(std::string(c.a).size());
    ASSERT_EQ(n, std::string(c.b).size());
    EXPECT_EQ(EqualsNoCase(c.a, c.b, n), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace Core_Console_ConsoleText_test
