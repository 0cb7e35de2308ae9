/*
 * Parses flags and white-space-separated number lists from NUL-terminated text, formats
 * short-lived strings, and logs a comparison of clock conversions. Both list parsers take one
 * token at a time, store one value for it and go on behind it, so a malformed token still fills a
 * slot and later values keep their positions. FormatTemp hands out a shared set of buffers in
 * turn; PrintPlatformTime uses it to pass 64-bit values to the log as text.
 */
#include "Core/Text/TextTime.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Text/Parse.h"
#include "Core/Time/Clock.h"

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative. 0 is left out so
// that the skipping loops stop at the terminator.
inline bool IsListSpace(char c) {
  const u8 b = static_cast<u8>(c);
  return b >= 1 && b <= 32;
}

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only text is folded, so word must be given in lower case. The final test rejects longer text,
// such as "yesterday" against "yes".
bool EqualsNoCase(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if (LowerAscii(*text) != *word) return false;
  return *text == 0;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The token that starts at p: up to the next whitespace or the end.
const char* TokenEnd(const char* p) {
  while (*p && !IsListSpace(*p)) ++p;
  return p;
}

const char* SkipSpace(const char* p) {
  while (IsListSpace(*p)) ++p;
  return p;
}

char g_tempBuffers[kFormatTempBuffers][kFormatTempChars + 1];
std::atomic<u32> g_tempCounter{0};

}  // namespace

bool ParseBool(const char* text) {
  if (!text) return false;
  return EqualsNoCase(text, "1") || EqualsNoCase(text, "true") || EqualsNoCase(text, "yes");
}

u32 ParseFloatList(const char* text, f32* out, u32 maxCount) {
  if (!text || !out) return 0;
  u32 stored = 0;
  const char* p = SkipSpace(text);
  while (stored < maxCount && *p) {
    // The token's end is found before parsing, so "2abc" stores 2 and is passed over whole, while
    // "x" stores 0.
    const char* end = TokenEnd(p);
    // The shared parser reads exactly this grammar and stops where the token stops fitting it.
    out[stored++] = static_cast<f32>(ParseDouble(StringView(p, static_cast<u32>(end - p))));
    p = SkipSpace(end);
  }
  return stored;
}

u32 ParseHexList(const char* text, u32* out, u32 maxCount) {
  if (!text || !out) return 0;
  u32 stored = 0;
  const char* p = SkipSpace(text);
  while (stored < maxCount && *p) {
    const char* q = p;
    // The prefix is skipped only when a hexadecimal digit follows; "0xg" therefore reads as 0. The
    // tests run left to right, so no character behind the terminator is read.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && HexValue(q[2]) >= 0) q += 2;
    u64 v = 0;
    for (int d; (d = HexValue(*q)) >= 0; ++q) {
      // v is at most 2^32 here, so multiplying by 16 cannot overflow 64 bits however many digits
      // follow.
      v = v * 16 + static_cast<u64>(d);
      if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturated; keeps reading the digits
    }
    out[stored++] = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v);
    // Drops whatever is left of the token: "12zz 5" stores 0x12 and then 5.
    p = SkipSpace(TokenEnd(q));
  }
  return stored;
}

// Accepts "-.5" and "5."; refuses "-", "1.2.3", "1e5" and text with spaces.
bool IsDecimalNumber(const char* text) {
  if (!text) return false;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  u32 digits = 0, points = 0;
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
    } else if (*p == '.') {
      if (++points > 1) return false;
    } else {
      return false;
    }
  }
  return digits > 0;
}

const char* FormatTemp(const char* format, ...) {
  // The atomic step gives concurrent callers different counter values; relaxed order is enough
  // because only the number matters. A result is overwritten once kFormatTempBuffers further calls
  // have been made, by whichever threads.
  const u32 n = g_tempCounter.fetch_add(1, std::memory_order_relaxed);
  char* buffer = g_tempBuffers[n % kFormatTempBuffers];
  CORE_DEBUG_CHECK(format != nullptr);
  if (!format) {
    buffer[0] = 0;
    return buffer;
  }
  va_list args;
  va_start(args, format);
  // Longer text is cut to kFormatTempChars characters, as the size passed includes the terminator.
  const int written = std::vsnprintf(buffer, kFormatTempChars + 1, format, args);
  va_end(args);
  if (written < 0) buffer[0] = 0;
  return buffer;
}

void PrintPlatformTime() {
  const i64 now = GetUnixTimeMs();
  CORE_LOG(LOG_INFO, "time: %s ms", FormatTemp("%lld", static_cast<long long>(now)));

  BrokenDownTime utc;
  UnixMsToUtcTime(now, &utc);
  CORE_LOG(LOG_INFO, "TimeToUtcDateTime: %d/%d/%d %d:%d:%d", utc.year, utc.month, utc.day, utc.hour, utc.minute,
           utc.second);
  const i64 utcBack = BrokenDownTime::UtcToUnixMs(utc);
  // Both FormatTemp results must stay alive until the log call has run, so the set needs at least
  // two buffers.
  CORE_LOG(LOG_INFO, "utc-->back: %s ms, delta = %s", FormatTemp("%lld", static_cast<long long>(utcBack)),
           FormatTemp("%lld", static_cast<long long>(utcBack - now)));

  // The system's own reading and conversion, beside ours.
  timespec ts;
  // A new clock reading taken after now, so it may already show a later second.
  clock_gettime(CLOCK_REALTIME, &ts);
  tm sys{};
  gmtime_r(&ts.tv_sec, &sys);
  // struct tm counts years from 1900 and months from 0.
  CORE_LOG(LOG_INFO, "GetUtcDateTime: %d/%d/%d %d:%d:%d", sys.tm_year + 1900, sys.tm_mon + 1, sys.tm_mday, sys.tm_hour,
           sys.tm_min, sys.tm_sec);

  BrokenDownTime local;
  UnixMsToLocalTime(now, &local);
  CORE_LOG(LOG_INFO, "TimeToLocalDateTime: %d/%d/%d %d:%d:%d", local.year, local.month, local.day, local.hour,
           local.minute, local.second);
  const i64 localBack = BrokenDownTime::LocalToUnixMs(local);
  CORE_LOG(LOG_INFO, "local-->back: %s ms, delta = %s", FormatTemp("%lld", static_cast<long long>(localBack)),
           FormatTemp("%lld", static_cast<long long>(localBack - now)));

  // Reads the clock once more instead of converting now, so this line can also differ slightly
  // from the local time above.
  const BrokenDownTime l = DateTime::ToBrokenDownTime(DateTime::LocalNow().ticks);
  CORE_LOG(LOG_INFO, "GetLocalDateTime: %d/%d/%d %d:%d:%d", l.year, l.month, l.day, l.hour, l.minute, l.second);
}
