#include "Core/Utils/DateTimeText/IsoDateTime.h"

#include "Core/Containers/Vector.h"
#include "Core/Text/Parse.h"
#include "Core/Text/TextUtil.h"
#include "Core/Time/Clock.h"

namespace {

constexpr i64 kLastAcceptedSecond = 32535215999ll;  // 3000-12-31T23:59:59Z

i64 FloorDiv(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the first day of a month of the proleptic Gregorian calendar.
i64 DaysFromCivil(i64 y, i64 m) {
  y -= m <= 2;
  const i64 era = FloorDiv(y, 400);
  const i64 yoe = y - era * 400;
  const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The shared tokenizer's limits: the first 512 characters, at most 32 tokens, runs of separators as one.
u32 Split(StringView text, const char* separators, Vector<StringView>& out) {
  out.Clear();
  return SplitString(text.Sub(0, 512), CharSet(separators), kSplitQuotes | kSplitSkipEmpty, out, 32);
}

}  // namespace

i64 UtcCalendarToUnixSeconds(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second) {
  // Months carry into years; days, hours, minutes and seconds carry through the linear count.
  i64 m0 = static_cast<i64>(month) - 1;
  const i64 y = static_cast<i64>(year) + FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  const i64 days = DaysFromCivil(y, m0 + 1) + (static_cast<i64>(day) - 1);
  const i64 seconds = days * 86400 + static_cast<i64>(hour) * 3600 + static_cast<i64>(minute) * 60 + second;
  if (seconds < 0 || seconds > kLastAcceptedSecond) return -1;
  return seconds;
}

bool ParseIsoDateTime(StringView text, i64& out) {
  Vector<StringView> parts;
  if (Split(text, "TZ", parts) < 2) return false;
  const StringView dateText = parts[0];
  const StringView timeText = parts[1];

  Vector<StringView> date;
  if (Split(dateText, "-", date) != 3) return false;
  Vector<StringView> time;
  const u32 timeParts = Split(timeText, ":", time);
  if (timeParts != 2 && timeParts != 3) return false;

  const i32 year = ParseInt(date[0]);
  const i32 month = ParseInt(date[1]);
  const i32 day = ParseInt(date[2]);
  const i32 hour = ParseInt(time[0]);
  const i32 minute = ParseInt(time[1]);
  const i32 second = timeParts == 3 ? ParseInt(time[2]) : 0;  // read up to the "."

  i32 milliseconds = 0;
  const StringView last = time[timeParts - 1];
  for (u32 i = 0; i < last.len; ++i) {
    if (last.ptr[i] == '.') {
      if (last.len - i - 1 == 3) milliseconds = ParseInt(last.Sub(i + 1));
      break;
    }
  }
  out = UtcCalendarToUnixSeconds(year, month, day, hour, minute, second) * 1000 + milliseconds;
  return true;
}

const char* FormatIsoDateTime(StaticString32_t& out, i64 timeMs, bool withMilliseconds) {
  out.Clear();
  BrokenDownTime t;
  if (!UnixMsToUtcTime(timeMs, &t)) return out.c_str();
  StaticString8_t fraction;
  // The calendar conversion floors, so the millisecond part is always 0..999.
  if (withMilliseconds) fraction.Format(".%03d", t.millisecond);
  out.Format("%04d-%02d-%02dT%02d:%02d:%02d%sZ", t.year, t.month, t.day, t.hour, t.minute, t.second, fraction.c_str());
  return out.c_str();
}
