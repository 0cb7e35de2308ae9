/*
 * Keeps the process clocks and converts between Unix milliseconds, 100-ns ticks and calendar
 * parts. UTC conversions meet in a day number counted from 0001-01-01: MsFromParts builds it from
 * the parts, and PartsFromDays takes it apart through CivilFromUnixDays. Local conversions leave
 * the zone offset to mktime and localtime_r. Conversions from Unix time to parts check the
 * calendar range first and report failure with zeroed parts.
 */
#include "Core/Time/Clock.h"

#include <time.h>

namespace {

constexpr i64 kMsPerDay = 86400000;
// Days from 0001-01-01 to 1970-01-01.
constexpr i64 kUnixEpochDays = 719162;

// Rounds towards minus infinity, where plain division rounds towards zero. For -1 ms in seconds
// this gives -1 with a FloorMod of 999, so times before an epoch keep a non-negative remainder.
constexpr i64 FloorDiv(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr i64 FloorMod(i64 a, i64 b) { return a - FloorDiv(a, b) * b; }

constexpr bool IsLeap(i64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr i32 kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Days since 1970-01-01 → civil date (proleptic Gregorian, any sign).
void CivilFromUnixDays(i64 z, i64* y, i32* m, i32* d) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so it does
  // not shift the months before it. An era is 400 years, or 146097 days.
  z += 719468;
  const i64 era = FloorDiv(z, 146097);
  const i64 doe = z - era * 146097;
  const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For 1970-01-01, era is 4, doe 135080, yoe 369 and doy 306, so mp
  // is 10: January 1 of year 369 + 1600 + 1, the last 1 because January and February belong to the
  // next civil year.
  const i64 mp = (5 * doy + 2) / 153;
  *d = static_cast<i32>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<i32>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

bool InCalendarRange(i64 ms) { return ms >= kMinCalendarUnixMs && ms <= kMaxCalendarUnixMs; }

void FromTm(const tm& t, i32 ms, BrokenDownTime* out) {
  out->year = t.tm_year + 1900;
  out->month = t.tm_mon + 1;
  out->day = t.tm_mday;
  out->dayOfWeek = t.tm_wday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->millisecond = ms;
}

}  // namespace

i64 GetUnixTimeMs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<i64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The order of these four definitions matters: they are initialised top to bottom, and the later
// three copy this one reading, so all start from the same instant.
std::atomic<i64> UnixClockMs{GetUnixTimeMs()};
std::atomic<i64> ProgramStartTimeMs{UnixClockMs.load()};
std::atomic<i64> ServerTimeMs{UnixClockMs.load()};
std::atomic<i64> CurrentTimeSeconds{UnixClockMs.load() / 1000};

void RefreshProcessClocks() {
  UnixClockMs.store(GetUnixTimeMs(), std::memory_order_relaxed);
  // ServerTimeMs is not advanced here, so the seconds stand still until its writer stores a new
  // value.
  CurrentTimeSeconds.store(ServerTimeMs.load(std::memory_order_relaxed) / 1000, std::memory_order_relaxed);
}

namespace {

// Milliseconds since 0001-01-01 of the parts. Unsigned arithmetic: absurd parts wrap instead of
// overflowing.
u64 MsFromParts(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second, i32 millisecond) {
  i64 y = year;
  i64 m0 = static_cast<i64>(month) - 1;  // 0-based; out-of-range months carry into the year
  // Month 14 of 2023 becomes February 2024, and month 0 becomes December of the year before.
  y += FloorDiv(m0, 12);
  m0 = FloorMod(m0, 12);
  const i64 py = y - 1;
  // Counts the days of the whole years before y. For 1970, 365 * 1969 + 492 - 19 + 4 gives 719162,
  // which equals kUnixEpochDays.
  i64 days = 365 * py + FloorDiv(py, 4) - FloorDiv(py, 100) + FloorDiv(py, 400) + kDaysBeforeMonth[m0];
  if (m0 >= 2 && IsLeap(y)) ++days;
  days += static_cast<i64>(day) - 1;
  // Widening to i64 first extends the sign, so an hour of -1 still subtracts one hour in the
  // wrapping unsigned sum.
  return (((u64(days) * 24 + u64(i64(hour))) * 60 + u64(i64(minute))) * 60 + u64(i64(second))) * 1000 +
         u64(i64(millisecond));
}

}  // namespace

i64 DateTime::FromParts(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second, i32 millisecond) {
  return static_cast<i64>(MsFromParts(year, month, day, hour, minute, second, millisecond) * u64(kTicksPerMs));
}

namespace {

// Days since 0001-01-01 and milliseconds of that day → parts.
BrokenDownTime PartsFromDays(i64 days, i64 msOfDay) {
  BrokenDownTime out;
  i64 y;
  CivilFromUnixDays(days - kUnixEpochDays, &y, &out.month, &out.day);
  out.year = static_cast<i32>(y);
  // Day 0 was a Monday, hence the 1 added. For 1970-01-01, 719163 mod 7 is 4, a Thursday.
  out.dayOfWeek = static_cast<i32>(FloorMod(days + 1, 7));
  out.hour = static_cast<i32>(msOfDay / 3600000);
  msOfDay %= 3600000;
  out.minute = static_cast<i32>(msOfDay / 60000);
  msOfDay %= 60000;
  out.second = static_cast<i32>(msOfDay / 1000);
  out.millisecond = static_cast<i32>(msOfDay % 1000);
  return out;
}

}  // namespace

BrokenDownTime DateTime::ToBrokenDownTime(i64 ticks) {
  return PartsFromDays(FloorDiv(ticks, kTicksPerDay), FloorDiv(FloorMod(ticks, kTicksPerDay), kTicksPerMs));
}

i64 DateTime::ToUnixMs(i64 ticks) { return FloorDiv(ticks - kUnixEpochTicks, kTicksPerMs); }
i64 DateTime::FromUnixMs(i64 ms) { return ms * kTicksPerMs + kUnixEpochTicks; }

i64 BrokenDownTime::UtcToUnixMs(const BrokenDownTime& p) {
  // In milliseconds: 100-ns ticks from year 1 would overflow before the calendar range ends.
  return static_cast<i64>(MsFromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond)) -
         kUnixEpochDays * kMsPerDay;
}

i64 BrokenDownTime::LocalToUnixMs(const BrokenDownTime& p) {
  tm t{};
  t.tm_year = p.year - 1900;
  t.tm_mon = p.month - 1;
  t.tm_mday = p.day;
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  t.tm_sec = p.second;
  t.tm_isdst = -1;  // let the zone's daylight rule decide
  const time_t seconds = mktime(&t);
  return static_cast<i64>(seconds) * 1000 + p.millisecond;
}

bool UnixMsToUtcTime(i64 ms, BrokenDownTime* out) {
  if (!InCalendarRange(ms)) {
    *out = BrokenDownTime{};
    return false;
  }
  // The range is that of the 100-ns file time from 1601; the parts are computed in milliseconds, since
  // 100-ns ticks from year 1 would not reach its end (they overflow in 29228).
  *out = PartsFromDays(FloorDiv(ms, kMsPerDay) + kUnixEpochDays, FloorMod(ms, kMsPerDay));
  return true;
}

bool UnixMsToLocalTime(i64 ms, BrokenDownTime* out) {
  tm t{};
  // Floored to match the FloorMod below: -1 ms is second -1 plus 999 ms.
  const time_t seconds = static_cast<time_t>(FloorDiv(ms, 1000));
  if (!InCalendarRange(ms) || !localtime_r(&seconds, &t)) {
    *out = BrokenDownTime{};
    return false;
  }
  FromTm(t, static_cast<i32>(FloorMod(ms, 1000)), out);
  return true;
}

DateTime DateTime::LocalNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  // The ticks hold local wall time, so passing them to ToUnixMs would leave the zone offset in the
  // result.
  return DateTime{FromParts(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                            static_cast<i32>(ts.tv_nsec / 1000000))};
}

DateTime DateTime::FromUnixMsLocal(i64 ms) {
  BrokenDownTime p;
  if (!UnixMsToLocalTime(ms, &p)) return DateTime{};
  return DateTime{FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond)};
}
