/*
 * Checks parsing and formatting of short durations such as 1w2d3h4m, held as 64-bit tick counts.
 * The parser adds up count and unit pairs in any order and rejects unknown units and sums that do
 * not fit. The formatter writes the largest units first and leaves out those that are zero, so
 * whole minutes survive a round trip.
 */
#include "Core/Utils/DurationText/CompactDuration.h"

#include <gtest/gtest.h>

#include <string>

namespace Core_Utils_DurationText_CompactDuration_test {
namespace {

// A minute of 600,000,000 ticks makes one tick 100 nanoseconds.
constexpr i64 kMin = 600000000ll, kHour = 60 * kMin, kDay = 24 * kHour, kWeek = 7 * kDay;

// The parser advances the view it is given, so what remains in it shows how much text was used.
CompactDurationResult Parse(const std::string& s) {
  StringView v(s.data(), static_cast<u32>(s.size()));
  CompactDurationResult r = ParseCompactDuration(v);
  if (r.valid) {
    EXPECT_EQ(v.len, 0u) << s;  // a valid parse uses the whole text
  }
  return r;
}

TEST(CompactDuration, ParsesValidTexts) {
  struct Case {
    const char* text;
    i64 ticks;
  } cases[] = {
      {"1w2d3h4m", kWeek + 2 * kDay + 3 * kHour + 4 * kMin},
      {"1w 2d 3h 4m", kWeek + 2 * kDay + 3 * kHour + 4 * kMin},
      {"90m", 54000000000ll},
      {"  2 h  ", 2 * kHour},
      {"\t3d\n", 3 * kDay},
      {"", 0},
      {"0m", 0},
      {"2h2h", 4 * kHour},  // units may repeat and add up
      {"1m1w", kWeek + kMin},
      {"16777216m", 16777216ll * kMin},
      {"h", 0},  // a missing count reads as 0
  };
  for (const Case& c : cases) {
    CompactDurationResult r = Parse(c.text);
    EXPECT_TRUE(r.valid) << c.text;
    EXPECT_EQ(r.ticks, c.ticks) << c.text;
  }
  // Counts go through single precision: above 2^24 they round to a float.
  EXPECT_EQ(Parse("16777217m").ticks, 16777216ll * kMin);
}

TEST(CompactDuration, RejectsInvalidTexts) {
  // The last two overflow: a week is 6.048e12 ticks, so 1600000w exceeds the 64-bit limit of about
  // 9.22e18, while 1500000w fits until the second term is added.
  for (const char* text : {"5", "5s", "5 x", "1.5h", "2H", "2 hours", "3min", "-5h", "2h x", "2h3",
                           "99999999999999999999w", "1600000w", "1500000w1000000w"})
    EXPECT_FALSE(Parse(text).valid) << text;
}

TEST(CompactDuration, Formats) {
  StaticString512_t out;
  EXPECT_STREQ(FormatCompactDuration(out, 54000000000ll).c_str(), "1h30m");
  EXPECT_STREQ(FormatCompactDuration(out, kWeek + 2 * kDay + 3 * kHour + 4 * kMin).c_str(), "1w2d3h4m");
  EXPECT_STREQ(FormatCompactDuration(out, 2 * kWeek + 5 * kMin).c_str(), "2w5m");
  EXPECT_STREQ(FormatCompactDuration(out, 0).c_str(), "");
  EXPECT_STREQ(FormatCompactDuration(out, -kHour).c_str(), "");
  // Anything below a minute is dropped, not rounded up.
  EXPECT_STREQ(FormatCompactDuration(out, 59 * 10000000ll).c_str(), "");
  EXPECT_STREQ(FormatCompactDuration(out, kHour + 59 * 10000000ll).c_str(), "1h");
  // The settings write minutes as minutes x 600,000,000 ticks.
  EXPECT_STREQ(FormatCompactDuration(out, 10080 * kMin).c_str(), "1w");
}

TEST(CompactDuration, RoundTripsWholeMinutes) {
  StaticString512_t out;
  // Values on either side of the hour, day and week boundaries, where the formatter switches
  // units.
  for (i64 minutes : {1ll, 59ll, 60ll, 61ll, 1439ll, 1440ll, 10079ll, 10081ll, 123456ll, 9999999ll}) {
    FormatCompactDuration(out, minutes * kMin);
    CompactDurationResult r = Parse(out.c_str());
    EXPECT_TRUE(r.valid) << out.c_str();
    EXPECT_EQ(r.ticks, minutes * kMin) << out.c_str();
  }
}

}  // namespace
}  // namespace Core_Utils_DurationText_CompactDuration_test
