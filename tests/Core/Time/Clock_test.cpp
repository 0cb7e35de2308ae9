#include "Core/Time/Clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace Core_Time_Clock_test {
namespace {

struct KnownDate {
  i32 y, mo, d, dow, h, mi, s, ms;
  i64 unixMs;
};

// Independently computed: leap days, the century rules, 1601, the 32-bit rollover and the far end.
const KnownDate kDates[] = {
    {1970, 1, 1, 4, 0, 0, 0, 0, 0},
    {1969, 12, 31, 3, 23, 59, 59, 999, -1},
    {2000, 2, 29, 2, 12, 34, 56, 789, 951827696789},
    {1900, 3, 1, 4, 0, 0, 0, 0, -2203891200000},
    {1601, 1, 1, 1, 0, 0, 0, 0, -11644473600000},
    {2038, 1, 19, 2, 3, 14, 8, 0, 2147483648000},
    {2100, 2, 28, 0, 23, 59, 59, 0, 4107542399000},
    {2024, 2, 29, 4, 0, 0, 0, 0, 1709164800000},
    {9999, 12, 31, 5, 23, 59, 59, 999, 253402300799999},
    {30827, 12, 31, 5, 23, 59, 59, 999, kMaxCalendarUnixMs},
};

std::string Text(const BrokenDownTime& t) {
  char b[96];
  snprintf(b, sizeof(b), "%d-%d-%d dow%d %d:%d:%d.%d", t.year, t.month, t.day, t.dayOfWeek, t.hour, t.minute, t.second,
           t.millisecond);
  return b;
}

TEST(Calendar, UtcConversionsOfKnownDates) {
  for (const KnownDate& k : kDates) {
    BrokenDownTime expect{k.y, k.mo, k.d, k.dow, k.h, k.mi, k.s, k.ms};
    BrokenDownTime got;
    ASSERT_TRUE(UnixMsToUtcTime(k.unixMs, &got)) << k.y;
    EXPECT_EQ(Text(got), Text(expect));
    EXPECT_EQ(BrokenDownTime::UtcToUnixMs(expect), k.unixMs) << Text(expect);
  }
}

TEST(Calendar, OutsideTheFileTimeRangeIsRefused) {
  BrokenDownTime t;
  EXPECT_FALSE(UnixMsToUtcTime(kMinCalendarUnixMs - 1, &t));
  EXPECT_EQ(t.year, 0);
  EXPECT_FALSE(UnixMsToUtcTime(kMaxCalendarUnixMs + 1, &t));
  EXPECT_FALSE(UnixMsToLocalTime(kMaxCalendarUnixMs + 1, &t));
  EXPECT_TRUE(UnixMsToUtcTime(kMinCalendarUnixMs, &t));
}

TEST(DateTime, FromPartsFormulaAndRoundTrips) {
  // 2000-03-01: 730179 days after 0001-01-01 (January, and February with its leap day).
  EXPECT_EQ(DateTime::FromParts(2000, 3, 1, 0, 0, 0, 0), 730179ll * DateTime::kTicksPerDay);
  EXPECT_EQ(DateTime::FromParts(1, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(DateTime::FromParts(1970, 1, 1, 0, 0, 0, 0), DateTime::kUnixEpochTicks);
  EXPECT_EQ(DateTime::ToBrokenDownTime(0).dayOfWeek, 1);  // 0001-01-01 was a Monday
  // A month past December carries into the year instead of reading past the month table.
  EXPECT_EQ(DateTime::FromParts(2023, 13, 1, 0, 0, 0, 0), DateTime::FromParts(2024, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(DateTime::FromParts(2024, 0, 1, 0, 0, 0, 0), DateTime::FromParts(2023, 12, 1, 0, 0, 0, 0));

  for (const KnownDate& k : kDates) {
    if (k.y > 29000) continue;  // beyond the reach of 100-ns ticks from year 1
    const i64 ticks = DateTime::FromParts(k.y, k.mo, k.d, k.h, k.mi, k.s, k.ms);
    BrokenDownTime b = DateTime::ToBrokenDownTime(ticks);
    EXPECT_EQ(Text(b), Text(BrokenDownTime{k.y, k.mo, k.d, k.dow, k.h, k.mi, k.s, k.ms}));
    EXPECT_EQ(Text(TimeToCalendar(ticks)), Text(b));
    EXPECT_EQ(DateTime::ToUnixMs(ticks), k.unixMs);
    EXPECT_EQ(DateTime::FromUnixMs(k.unixMs), ticks);
  }
  // Every day of a leap-year span round-trips and the weekday advances by one each day.
  i64 t = DateTime::FromParts(1999, 12, 25, 6, 7, 8, 9);
  i32 dow = DateTime::ToBrokenDownTime(t).dayOfWeek;
  for (int i = 0; i < 800; ++i, t += DateTime::kTicksPerDay) {
    BrokenDownTime b = DateTime::ToBrokenDownTime(t);
    ASSERT_EQ(DateTime::FromParts(b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond), t);
    ASSERT_EQ(b.dayOfWeek, (dow + i) % 7);
  }
}

// Sets a zone with a daylight rule (no zone files needed) for one test.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool m_had = false;
  std::string m_old;
};

TEST_F(LocalZone, LocalConversionsApplyTheDaylightRule) {
  BrokenDownTime t;
  // 2024-01-15 17:00:00.250 UTC is 12:00 EST (UTC-5); 2024-07-15 16:00 UTC is 12:00 EDT (UTC-4).
  const i64 winter = BrokenDownTime::UtcToUnixMs({2024, 1, 15, 0, 17, 0, 0, 250});
  const i64 summer = BrokenDownTime::UtcToUnixMs({2024, 7, 15, 0, 16, 0, 0, 0});
  ASSERT_TRUE(UnixMsToLocalTime(winter, &t));
  EXPECT_EQ(Text(t), Text({2024, 1, 15, 1, 12, 0, 0, 250}));
  EXPECT_EQ(BrokenDownTime::LocalToUnixMs(t), winter);
  ASSERT_TRUE(UnixMsToLocalTime(summer, &t));
  EXPECT_EQ(Text(t), Text({2024, 7, 15, 1, 12, 0, 0, 0}));
  EXPECT_EQ(BrokenDownTime::LocalToUnixMs(t), summer);
  // Before 1970: the milliseconds of a negative time are still 0-999.
  ASSERT_TRUE(UnixMsToLocalTime(-1, &t));
  EXPECT_EQ(Text(t), Text({1969, 12, 31, 3, 18, 59, 59, 999}));

  const DateTime local = DateTime::FromUnixMsLocal(summer);
  EXPECT_EQ(local.ticks, DateTime::FromParts(2024, 7, 15, 12, 0, 0, 0));
}

TEST(Clock, WallAndProcessClocks) {
  const i64 before = GetUnixTimeMs();
  EXPECT_GT(before, 1600000000000ll);  // after 2020: UTC milliseconds, not seconds or ticks
  EXPECT_LE(ProgramStartTimeMs.load(), before);
  ServerTimeMs = 1234567890123ll;
  RefreshProcessClocks();
  EXPECT_EQ(CurrentTimeSeconds.load(), 1234567890ll);
  EXPECT_GE(UnixClockMs.load(), before);
  // Local now and UTC now differ by the zone offset only: within a day.
  const i64 localNowMs = DateTime::ToUnixMs(DateTime::LocalNow().ticks);
  EXPECT_LT(std::llabs(localNowMs - GetUnixTimeMs()), 26ll * 3600 * 1000);
}

}  // namespace
}  // namespace Core_Time_Clock_test
