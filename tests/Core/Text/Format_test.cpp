/*
 * Checks the number-to-text helpers against tables of values and exact expected strings. They
 * cover sizes with decimal or binary units, signed numbers with SI prefixes, memory sizes in
 * words, and grouped thousands. Several write into a caller's fixed buffer and return its text, so
 * those buffers are sometimes filled beforehand to show that old content is replaced.
 */
#include "Core/Text/Format.h"

#include <gtest/gtest.h>

#include <string>

namespace Core_Text_Format_test {
// Decimals shrink as the scaled value grows: 1.50K, 2.5K, 10K. The unit is chosen before rounding,
// so 999999 becomes 999.999 and prints as 1000K, not 1.00M.
TEST(FormatSize, Table) {
  struct Case {
    u64 value;
    bool bytes;
    const char* text;
  } cases[] = {
      {0, false, "0"},
      {999, false, "999"},
      {1000, false, "1000"},  // not above the divisor
      {1001, false, "1.00K"},
      {1500, false, "1.50K"},
      {2500, false, "2.5K"},
      {10000, false, "10K"},
      {999999, false, "1000K"},
      {1024, true, "1024b"},
      {1536, true, "1.50Kb"},
      {5u * 1024 * 1024, true, "5.0Mb"},
      {12345678901ull, false, "12G"},
      {~0ull, false, "18E"},
      {~0ull, true, "16Eb"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FormatSize(c.value, c.bytes).c_str(), c.text) << c.value;
}

// Below the smallest prefix the value stays in p, so 1e-15 gives 0.001p. The sign doesn't affect
// the choice of unit.
TEST(FormatNumber, Table) {
  struct Case {
    f64 value;
    const char* text;
  } cases[] = {
      {0.0, "0"},        {0.5, "0.500"},   {1.5, "1.50"},      {5.25, "5.2"},      {42.0, "42"},   {1000.0, "1000"},
      {1500.0, "1.50K"}, {0.01, "10m"},    {0.02, "0.020"},    {0.000005, "5.0u"}, {3e-9, "3.0n"}, {1.5e-12, "1.50p"},
      {1e-15, "0.001p"}, {-0.5, "-0.500"}, {-2500.0, "-2.5K"}, {-0.004, "-4.0m"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatNumber(c.value).c_str(), c.text) << c.value;
    StaticString32_t scratch("junk");
    EXPECT_STREQ(FormatSiNumber(scratch, c.value), c.text) << c.value;
  }
}

// Whole units are cut, not rounded: 1048575 bytes are just under 1024 kB and print as 1023 kB. A
// decimal appears from MB upwards: 104858 / 1048576 is just over 0.1, giving 1.1 MB.
TEST(FormatMemorySize, Table) {
  struct Case {
    u64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 kB"},
      {1536, "1 kB"},
      {1048575, "1023 kB"},
      {1048576, "1 MB"},
      {1048576 + 104858, "1.1 MB"},
      {1048576 + 50000, "1 MB"},  // fraction below 0.1
      {49ull * 1048576 + 524288, "49.5 MB"},
      {50ull * 1048576 + 524288, "50 MB"},  // no decimal from 50 MB
      {1073741824ull, "1 GB"},
      {1073741824ull * 3 / 2, "1.5 GB"},
      {1073741824ull * 100 + 1073741824ull / 20, "100 GB"},
  };
  for (const Case& c : cases) {
    StaticString32_t buf;
    EXPECT_STREQ(FormatMemorySize(buf, c.bytes), c.text) << c.bytes;
  }
}

TEST(FormatThousands, Groups) {
  struct Case {
    u32 value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {999, "999"},
               {1000, "1,000"},
               {123456, "123,456"},
               {1234567, "1,234,567"},
               {4294967295u, "4,294,967,295"}};
  for (const Case& c : cases) {
    StaticString32_t buf("old text");
    EXPECT_STREQ(FormatThousands(buf, c.value), c.text);
  }
}
}  // namespace Core_Text_Format_test
