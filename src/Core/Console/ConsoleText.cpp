#include "Core/Console/ConsoleText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Text/Parse.h"

namespace ConsoleText {

namespace {
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

namespace {
// 'A'..'Z' lowered in each byte of a word; other bytes (non-ASCII included) unchanged. The additions
// work on 7-bit values, so no carry crosses into the next byte.
inline u64 LowerWord(u64 x) {
  constexpr u64 kOnes = 0x0101010101010101ull;
  const u64 low7 = x & (0x7F * kOnes);
  const u64 atLeastA = low7 + (0x80 - 'A') * kOnes;
  const u64 aboveZ = low7 + (0x7F - 'Z') * kOnes;
  const u64 upper = ~x & (atLeastA ^ aboveZ) & (0x80 * kOnes);
  return x | (upper >> 2);
}
inline u64 LoadWord(const char* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace

bool EqualsNoCase(const char* a, const char* b, u32 length) {
  u32 i = 0;
  for (; i + 8 <= length; i += 8)
    if (LowerWord(LoadWord(a + i)) != LowerWord(LoadWord(b + i))) return false;
  for (; i < length; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

u32 ParsePackedColor(StringView text) {
  const u32 len = text.len < 512 ? text.len : 512;
  u32 parts[4] = {0, 0, 0, 0};
  u32 words = 0;
  u32 i = 0;
  while (i < len && words < 32) {
    while (i < len && text.ptr[i] == ' ') ++i;
    if (i == len) break;
    const u32 start = i;
    while (i < len && text.ptr[i] != ' ') ++i;
    if (words < 4) parts[words] = static_cast<u32>(::ParseInt(StringView(text.ptr + start, i - start))) & 0xFFu;
    ++words;
  }
  return parts[3] << 24 | parts[0] << 16 | parts[1] << 8 | parts[2];
}

u32 IntToString(char* out, i32 value) { return static_cast<u32>(std::snprintf(out, kNumberTextMax, "%d", value)); }

u32 FloatToString(char* out, f32 value) {
  const f64 v = value;
  if (std::isnan(v)) return static_cast<u32>(std::snprintf(out, kNumberTextMax, "nan"));
  if (v > 9999999.0) return static_cast<u32>(std::snprintf(out, kNumberTextMax, "9999999"));
  if (v < -9999999.0) return static_cast<u32>(std::snprintf(out, kNumberTextMax, "-9999999"));
  const f64 a = std::fabs(v);
  // Decimals so that the text carries 7 significant digits: fewer for large integer parts, more for
  // the leading zeros of small fractions.
  int decimals;
  if (a == 0.0) {
    decimals = 0;
  } else if (a >= 1.0) {
    int intDigits = 1;
    for (f64 t = a; t >= 10.0; t /= 10.0) ++intDigits;
    decimals = 7 - intDigits;
  } else {
    int zeros = 0;
    for (f64 t = a; t < 0.1; t *= 10.0) ++zeros;
    decimals = 7 + zeros;
  }
  if (decimals < 0) decimals = 0;
  if (decimals > 60) decimals = 60;
  int n = std::snprintf(out, kNumberTextMax, "%.*f", decimals, v);
  if (n < 0) n = 0;
  if (std::memchr(out, '.', static_cast<size_t>(n))) {
    while (n > 0 && out[n - 1] == '0') --n;
    if (n > 0 && out[n - 1] == '.') --n;
  }
  out[n] = 0;
  // A tiny negative value rounds to "-0": write it as the plain zero.
  if (std::strcmp(out, "-0") == 0) {
    out[0] = '0';
    out[1] = 0;
    n = 1;
  }
  return static_cast<u32>(n);
}

u32 ColorToString(char* out, u32 packed) {
  return static_cast<u32>(std::snprintf(out, kNumberTextMax, "%u %u %u %u", (packed >> 16) & 0xFFu, (packed >> 8) & 0xFFu,
                                        packed & 0xFFu, (packed >> 24) & 0xFFu));
}

}  // namespace ConsoleText
