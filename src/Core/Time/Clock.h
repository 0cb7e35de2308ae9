// Wall clock, process clocks and calendar conversions.
//
// Unix times are UTC milliseconds since 1970-01-01. `DateTime` is a count of 100-ns ticks since
// 0001-01-01 00:00 in the proleptic Gregorian calendar, holding local or UTC time by use. The UTC
// conversions are pure arithmetic; the local ones go through the C library's time-zone rules.
//
// Threads: all functions may be called from any thread. The process clocks are atomics: the main loop
// refreshes `UnixClockMs` and `CurrentTimeSeconds` once per frame (`RefreshProcessClocks`), the client
// services write `ServerTimeMs`; everyone else only reads them.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

// Current UTC wall-clock time in milliseconds since 1970-01-01; cannot fail.
i64 GetUnixTimeMs();

// Unix ms, set at start-up and kept current by the main loop.
extern std::atomic<i64> UnixClockMs;
// Unix ms when the program started (callers that want 32 bits truncate).
extern std::atomic<i64> ProgramStartTimeMs;
// Unix ms of the server: the system clock at start-up, replaced by the server's time once known.
extern std::atomic<i64> ServerTimeMs;
// Whole seconds of `ServerTimeMs`, refreshed each frame; expiry times are compared with it.
extern std::atomic<i64> CurrentTimeSeconds;

// Main loop, once per frame: UnixClockMs from the system clock, CurrentTimeSeconds from ServerTimeMs.
void RefreshProcessClocks();

struct BrokenDownTime {
  i32 year = 0;
  i32 month = 0;      // 1-12
  i32 day = 0;        // 1-31
  i32 dayOfWeek = 0;  // 0-6, 0 Sunday
  i32 hour = 0;
  i32 minute = 0;
  i32 second = 0;
  i32 millisecond = 0;

  // The parts read as local time (daylight rule of the zone applied) → Unix ms.
  static i64 LocalToUnixMs(const BrokenDownTime& parts);
  // The parts read as UTC → Unix ms. The day of week is not read.
  static i64 UtcToUnixMs(const BrokenDownTime& parts);
};

// First and last Unix ms that the calendar conversions accept (1601-01-01 to 30827-12-31, the range of
// the 100-ns file time they go through).
constexpr i64 kMinCalendarUnixMs = -11644473600000ll;
constexpr i64 kMaxCalendarUnixMs = 910670515200000ll - 1;

// Converts through the 100-ns file time (ms * 10000 + 116444736000000000) to UTC parts. A time outside
// the accepted range gives false and zeroed parts.
bool UnixMsToUtcTime(i64 ms, BrokenDownTime* out);
// As UnixMsToUtcTime, in the local time zone.
bool UnixMsToLocalTime(i64 ms, BrokenDownTime* out);

struct DateTime {
  i64 ticks = 0;

  static constexpr i64 kTicksPerMs = 10000;
  static constexpr i64 kTicksPerDay = 864000000000ll;
  // 1970-01-01 in ticks.
  static constexpr i64 kUnixEpochTicks = 621355968000000000ll;

  // Months outside 1-12 carry into the year; the other parts are taken as they are.
  static i64 FromParts(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second, i32 millisecond);
  static BrokenDownTime ToBrokenDownTime(i64 ticks);
  static i64 ToUnixMs(i64 ticks);
  static i64 FromUnixMs(i64 ms);

  // The current local time.
  static DateTime LocalNow();
  // Unix ms converted to local time (an out-of-range time gives 0).
  static DateTime FromUnixMsLocal(i64 ms);
};

// The calendar fields of a DateTime, as some callers name the conversion.
inline BrokenDownTime TimeToCalendar(i64 ticks) { return DateTime::ToBrokenDownTime(ticks); }
