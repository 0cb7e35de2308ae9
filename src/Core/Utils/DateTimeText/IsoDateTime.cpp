#include "Core/Utils/DateTimeText/IsoDateTime.h"

#include "Core/Text/Parse.h"
#include "Core/Text/Tokenizer.h"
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

// Runs of separators count as one; the tokenizer reads at most 512 characters and 32 tokens.
u32 Split(Tokenizer& tokens, StringView text, const char* separators) {
  return tokens.Split(text, CharSet(separators), kSplitQuotes | kSplitSkipEmpty);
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
  Tokenizer parts;
  if (Split(parts, text, "TZ") < 2) return false;
  Tokenizer date;
  if (Split(date, parts.Text(0), "-") != 3) return false;
  Tokenizer time;
  const u32 timeParts = Split(time, parts.Text(1), ":");
  if (timeParts != 2 && timeParts != 3) return false;

  const i32 year = ParseInt(date.Text(0));
  const i32 month = ParseInt(date.Text(1));
  const i32 day = ParseInt(date.Text(2));
  const i32 hour = ParseInt(time.Text(0));
  const i32 minute = ParseInt(time.Text(1));
  const i32 second = timeParts == 3 ? ParseInt(time.Text(2)) : 0;  // read up to the "."

  i32 milliseconds = 0;
  const StringView last = time.Text(timeParts - 1);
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
