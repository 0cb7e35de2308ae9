/*
 * Checks the text parsers: wrapping and clamped integers, unsigned numbers with base prefixes,
 * floating-point numbers, and a test for plain number text. The parsers read the longest valid
 * start of the text, ignore what follows, and give 0 when nothing valid is found.
 * IsPlainNumberText is stricter and judges the whole text. Inputs are views with a length, so some
 * cases cut a longer text short.
 */
#include "Core/Text/Parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Core_Text_Parse_test {
// One sign is accepted and a digit must follow it directly, so "--5" and "- 5" give 0. Overflow
// keeps the low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(ParseInt, Table) {
  struct Case {
    const char* text;
    i32 value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  \t\n\v\f\r-17x", -17},
      {"+8", 8},
      {"--5", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"007", 7},
      {"12 34", 12},
      {"0x1F", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", -2147483647 - 1},  // wraps
      {"4294967297", 1},                // wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(TextToInt(c.text), c.value);
  }
  // The view's length bounds the read; no terminator needed.
  EXPECT_EQ(ParseInt(StringView("12345", 3)), 123);
}

// 18446744073709551617 is 2^64 + 1, so the low 64 bits leave 1.
TEST(ParseInt64, Table) {
  struct Case {
    const char* text;
    i64 value;
  } cases[] = {
      {"9223372036854775807", 9223372036854775807ll},
      {"-9223372036854775808", std::numeric_limits<i64>::min()},
      {"  -12abc", -12},
      {"18446744073709551617", 1},  // wraps
      {"x1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;
}

// The parsed number is held to the range, so empty text counts as 0 and becomes 5 in the range 5
// to 9. Digits beyond 64 bits must saturate rather than wrap before the comparison. In the last
// case the lower limit applies first and the upper one last: 3 becomes 5, then 2.
TEST(ParseIntClamped, SameGrammarHeldToTheRange) {
  constexpr i32 kMin = std::numeric_limits<i32>::min(), kMax = std::numeric_limits<i32>::max();
  struct Case {
    const char* text;
    i32 lo, hi, value;
  } cases[] = {
      {"42", kMin, kMax, 42},
      {"  -17x", kMin, kMax, -17},
      {"", 5, 9, 5},
      {"abc", -3, 3, 0},
      {"2147483648", kMin, kMax, kMax},
      {"-2147483649", kMin, kMax, kMin},
      {"4294967297", kMin, kMax, kMax},            // ParseInt gives 1
      {"18446744073709551617", kMin, kMax, kMax},  // past 64 bits too
      {"-99999999999999999999999999999", kMin, kMax, kMin},
      {"9223372036854775808", 0, 255, 255},
      {"-9223372036854775808", 0, 255, 0},
      {"-5", 0, 255, 0},
      {"300", 0, 255, 255},
      {"3", 5, 2, 2},  // an empty range gives its top
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntClamped(c.text, c.lo, c.hi), c.value) << c.text;
}

// A leading 0x selects hexadecimal and a leading 0 octal, so "017" is 8 + 7 = 15, while "08" stops
// before the 8 and gives 0. Unlike ParseInt, no sign is accepted, not even a plus.
TEST(ParseUnsigned, BasesAndStops) {
  struct Case {
    const char* text;
    u32 value;
  } cases[] = {
      {"", 0},
      {"123", 123},
      {" 0x1f", 31},
      {"0XFFffFFff", 0xFFFFFFFFu},
      {"0x", 0},
      {"0xg", 0},
      {"017", 15},
      {"08", 0},
      {"0", 0},
      {"-5", 0},
      {"+5", 0},
      {"12a", 12},
      {"4294967296", 0},  // wraps
      {"0x100000001", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUnsigned(c.text), c.value) << c.text;
  EXPECT_EQ(ParseUint64("0xFFFFFFFFFFFFFFFF"), ~0ull);
  // The octal digits are a 1 and 21 sevens, which is 2^64 - 1, the largest value that fits.
  EXPECT_EQ(ParseUint64("  01777777777777777777777"), ~0ull);
  EXPECT_EQ(ParseUint64("18446744073709551615"), ~0ull);
  EXPECT_EQ(ParseUint64("4294967296"), 4294967296ull);
}

// An exponent counts only when digits follow it, so "1e+" reads one character and yields 1. When
// no number is found the read count is 0, which tells "x" apart from a real zero.
TEST(ParseDouble, Grammar) {
  struct Case {
    const char* text;
    f64 value;
    u32 read;  // characters taken, white space included
  } cases[] = {
      {"", 0, 0},          {"x", 0, 0},      {".", 0, 0},           {"-", 0, 0},       {"1", 1, 1},
      {"  -2.5", -2.5, 6}, {"+.5", 0.5, 3},  {"3.", 3, 2},          {"1e3", 1000, 3},  {"1E-2", 0.01, 4},
      {"1e", 1, 1},        {"1e+", 1, 1},    {"2.5e+2xyz", 250, 6}, {"1.2.3", 1.2, 3}, {"0.1", 0.1, 3},
      {"e5", 0, 0},        {"12abc", 12, 2}, {"-0", -0.0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDouble(c.text), c.value) << c.text;
    EXPECT_EQ(ScanDouble(c.text), c.read) << c.text;
  }
  // Correct rounding and range ends.
  EXPECT_EQ(ParseDouble("0.1"), 0.1);
  EXPECT_EQ(ParseDouble("123456789012345678901234567890"), 1.2345678901234568e29);
  EXPECT_EQ(ParseDouble("1e400"), std::numeric_limits<f64>::infinity());
  EXPECT_EQ(ParseDouble("-1e400"), -std::numeric_limits<f64>::infinity());
  EXPECT_EQ(ParseDouble("1e-400"), 0.0);
  EXPECT_EQ(ParseDouble("0.0000001e-400"), 0.0);
  // 400 nines are close to 1e400, past the largest double of about 1.8e308, so a long digit string
  // overflows to infinity even without an exponent.
  const std::string nines(400, '9');
  EXPECT_EQ(ParseDouble(StringView(nines.data(), 400)), std::numeric_limits<f64>::infinity());
  // The table can't show the sign, because -0.0 == 0.0 is true.
  EXPECT_TRUE(std::signbit(ParseDouble("-0")));
}

TEST(StrToFloat, SameGrammarRoundedToFloat) {
  EXPECT_EQ(StrToFloat("0.1"), 0.1f);
  // 16777217 is 2^24 + 1, which a float can't hold; the tie rounds to the even neighbour,
  // 16777216.
  EXPECT_EQ(StrToFloat(" 16777217"), 16777216.0f);
  EXPECT_EQ(StrToFloat("-3.5e1m"), -35.0f);
  EXPECT_EQ(StrToFloat("abc"), 0.0f);
  EXPECT_EQ(StrToFloat(""), 0.0f);
  EXPECT_EQ(StrToFloat(nullptr), 0.0f);
  EXPECT_EQ(StrToFloat("1e39"), std::numeric_limits<f32>::infinity());
}

// At least one digit is required, on either side of the dot. White space, exponents and
// hexadecimal prefixes are refused, although ParseDouble takes leading spaces and exponents.
TEST(IsPlainNumberText, WholeTextSignDigitsAndOneDot) {
  struct Case {
    const char* text;
    bool number;
  } cases[] = {
      {"", false},  {"+", false},     {"-.", false}, {"7", true},       {"-2", true},    {"+.5", true},
      {"3.", true}, {"1.2.3", false}, {"1e3", false}, {" 4", false},    {"4 ", false},   {"--1", false},
      {"0x1", false}, {"window", false}, {"12", true}, {"-0.25", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainNumberText(StringView(c.text)), c.number) << '"' << c.text << '"';
  EXPECT_TRUE(IsPlainNumberText(StringView("12x", 2))) << "the view's length bounds it";
}
}  // namespace Core_Text_Parse_test
