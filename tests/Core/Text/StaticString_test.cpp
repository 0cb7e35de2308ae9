/*
 * Checks the fixed-capacity string: assigning, appending, replacing and formatting. Text that
 * doesn't fit is cut at the capacity instead of growing the storage, and a source may lie inside
 * the string itself.
 */
#include "Core/Text/StaticString.h"

#include <gtest/gtest.h>

namespace Core_Text_StaticString_test {
TEST(StaticString, AssignClampsAndAllowsSourcesInside) {
  StaticString32_t s;
  // The capacity of 32 excludes the terminator, so 40 characters are cut to 32 and index 32 holds
  // the zero.
  s.Assign("0123456789012345678901234567890123456789", 40);
  EXPECT_EQ(s.Length(), 32u);
  EXPECT_EQ(s.c_str()[32], 0);
  // A source inside the string is limited to the characters that remain there.
  s.Assign("abcdef", 6);
  // Two characters into "abcdef" leaves four, so the requested 32 is reduced to 4.
  s.Assign(s.c_str() + 2, 32);
  EXPECT_STREQ(s.c_str(), "cdef");
  s.Assign(s.c_str(), 0);
  EXPECT_TRUE(s.Empty());
  StaticString256_t big("x");
  big.Append(big.c_str(), 100);  // only the one character there
  EXPECT_STREQ(big.c_str(), "xx");
}

TEST(StaticString, ReplaceAll) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    u32 max;
    const char* result;
    u32 count;
  } cases[] = {
      {"$count$ of $count$", "$count$", "3", 0xFFFFFFFFu, "3 of 3", 2},
      {"aaa", "a", "aa", 0xFFFFFFFFu, "aaaaaa", 3},  // inserted text is not rescanned
      {"aaaa", "aa", "b", 0xFFFFFFFFu, "bb", 2},     // non-overlapping, left to right
      {"a-a-a", "a", "b", 2, "b-b-a", 2},
      {"abc", "", "x", 0xFFFFFFFFu, "abc", 0},
      {"", "a", "x", 0xFFFFFFFFu, "", 0},
      {"abc", "b", "", 0xFFFFFFFFu, "ac", 1},
  };
  for (const Case& c : cases) {
    StaticString64_t s(c.text);
    EXPECT_EQ(s.ReplaceAll(c.from, c.to, c.max), c.count) << c.text;
    EXPECT_STREQ(s.c_str(), c.result) << c.text;
  }
  StaticString8_t cut("abcd");
  // The full result would be a, nine digits, c and d: 12 characters, of which the first 8 are
  // kept.
  cut.ReplaceAll("b", "123456789");
  EXPECT_STREQ(cut.c_str(), "a1234567");  // cut at the capacity
  EXPECT_EQ(cut.Length(), 8u);
}

TEST(StaticString, FormatCheckedAndEquals) {
  StaticString256_t s;
  EXPECT_STREQ(StaticString256_t::FormatChecked(&s, "%s=%d", "n", 5), "n=5");
  EXPECT_TRUE(s.Equals("n=5"));
  EXPECT_FALSE(s.Equals("n=6"));
  EXPECT_DEATH(StaticString256_t::FormatChecked(nullptr, "%d", 1), "");
}
}  // namespace Core_Text_StaticString_test
