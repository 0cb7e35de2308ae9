/*
 * Reads numbers from text views, checking the view's length before looking at a character, since a
 * view need not end in NUL. The integer functions run one of three digit loops (wrapping,
 * saturating or based) and then narrow or clamp the result. For floating point, Scan first finds
 * where the number ends and Convert passes only that range to std::from_chars. ScanDouble uses the
 * same Scan, so it agrees with ParseDouble about the extent.
 */
#include "Core/Text/Parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <cstring>

namespace {

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

u32 SkipSpace(StringView t, u32 i) {
  while (i < t.len && IsSpace(t.ptr[i])) ++i;
  return i;
}

// Accumulates in u64 because unsigned overflow wraps by definition, while signed overflow is
// undefined. ParseInt then keeps the low 32 bits, so "4294967297" gives 1.
u64 ParseSigned(StringView t) {
  u32 i = SkipSpace(t, 0);
  bool negative = false;
  if (i < t.len && (t.ptr[i] == '+' || t.ptr[i] == '-')) negative = t.ptr[i++] == '-';
  u64 v = 0;
  while (i < t.len && IsDigit(t.ptr[i])) v = v * 10 + u64(t.ptr[i++] - '0');
  return negative ? 0 - v : v;
}

// ParseSigned's grammar, saturating at the 64-bit range instead of wrapping.
i64 ParseSignedSaturated(StringView t) {
  u32 i = SkipSpace(t, 0);
  bool negative = false;
  if (i < t.len && (t.ptr[i] == '+' || t.ptr[i] == '-')) negative = t.ptr[i++] == '-';
  constexpr u64 kLimit = u64(1) << 63;  // the magnitude of the most negative value
  u64 v = 0;
  for (; i < t.len && IsDigit(t.ptr[i]); ++i) {
    const u64 d = u64(t.ptr[i] - '0');
    // The test holds exactly when v * 10 + d would pass 2^63. Once v is kLimit it holds for each
    // further digit too, so the value stays there.
    v = v > (kLimit - d) / 10 ? kLimit : v * 10 + d;
  }
  // 2^63 does not fit in i64 and cannot be negated there, so that magnitude is mapped to INT64_MIN
  // directly.
  if (negative) return v >= kLimit ? INT64_MIN : -static_cast<i64>(v);
  return v >= kLimit ? INT64_MAX : static_cast<i64>(v);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than either base, so the caller's loop stops at this character.
  return 99;
}

u64 ParseBased(StringView t) {
  u32 i = SkipSpace(t, 0);
  int base = 10;
  if (i < t.len && t.ptr[i] == '0') {
    if (i + 1 < t.len && (t.ptr[i + 1] == 'x' || t.ptr[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else {
      // The leading zero alone selects octal: "010" gives 8, and "08" gives 0 because 8 is not an
      // octal digit.
      base = 8;
      ++i;
    }
  }
  u64 v = 0;
  for (; i < t.len; ++i) {
    int d = DigitValue(t.ptr[i]);
    if (d >= base) break;
    v = v * u64(base) + u64(d);
  }
  return v;
}

// Extent of the number: [start, end) with the sign at start when present.
struct Extent {
  u32 start, end;
};
// The point and the exponent are tried with a second index and taken only if they belong to a
// number. "5." includes its point, "1e+" ends after the 1, and "." alone gives an empty extent.
Extent Scan(StringView t) {
  u32 i = SkipSpace(t, 0);
  const u32 start = i;
  if (i < t.len && (t.ptr[i] == '+' || t.ptr[i] == '-')) ++i;
  u32 digits = 0;
  while (i < t.len && IsDigit(t.ptr[i])) ++i, ++digits;
  if (i < t.len && t.ptr[i] == '.') {
    u32 j = i + 1;
    u32 frac = 0;
    while (j < t.len && IsDigit(t.ptr[j])) ++j, ++frac;
    if (digits + frac > 0) {
      i = j;
      digits += frac;
    }
  }
  if (digits == 0) return {start, start};
  if (i < t.len && (t.ptr[i] == 'e' || t.ptr[i] == 'E')) {
    u32 j = i + 1;
    if (j < t.len && (t.ptr[j] == '+' || t.ptr[j] == '-')) ++j;
    u32 e = j;
    while (j < t.len && IsDigit(t.ptr[j])) ++j;
    if (j > e) i = j;
  }
  return {start, i};
}

template <class F>
F Convert(StringView t) {
  Extent x = Scan(t);
  if (x.end == x.start) return F(0);
  const char* p = t.ptr + x.start;
  const char* end = t.ptr + x.end;
  bool negative = false;
  // std::from_chars does not accept a leading '+', so the sign is removed here and applied to the
  // result at the end.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  F v = 0;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the decimal exponent of the leading non-zero digit tells which.
    const char* mantEnd = p;
    while (mantEnd < end && (IsDigit(*mantEnd) || *mantEnd == '.')) ++mantEnd;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(mantEnd - p)));
    const char* intEnd = dot ? dot : mantEnd;
    const char* nz = p;
    while (nz < mantEnd && (*nz == '0' || *nz == '.')) ++nz;
    // Counts the integer digits from the first non-zero one, or minus the places up to and
    // including it after the point. "1e400" gives 1 + 400 = 401 and becomes infinity; "0.001e-400"
    // gives -3 - 400 = -403 and becomes 0.
    i64 exp10 = nz < intEnd ? i64(intEnd - nz) : -i64(nz - intEnd);
    if (mantEnd < end) {
      const char* s = mantEnd + 1;
      bool eneg = false;
      if (*s == '+' || *s == '-') eneg = *s++ == '-';
      i64 e = 0;
      for (; s < end; ++s)
        if (e < 100000000) e = e * 10 + (*s - '0');
      exp10 += eneg ? -e : e;
    }
    v = exp10 > 0 ? std::numeric_limits<F>::infinity() : F(0);
  }
  return negative ? -v : v;
}

}  // namespace

i32 ParseInt(StringView text) { return static_cast<i32>(static_cast<u32>(ParseSigned(text))); }
i64 ParseInt64(StringView text) { return static_cast<i64>(ParseSigned(text)); }
i32 ParseIntClamped(StringView text, i32 lo, i32 hi) {
  // Clamping happens in 64 bits before narrowing; narrowed first, "4294967297" would turn into 1
  // and pass as in range.
  const i64 v = ParseSignedSaturated(text);
  return static_cast<i32>(std::min(std::max(v, i64(lo)), i64(hi)));
}
u32 ParseUnsigned(StringView text) { return static_cast<u32>(ParseBased(text)); }
u64 ParseUint64(StringView text) { return ParseBased(text); }
f64 ParseDouble(StringView text) { return Convert<f64>(text); }
f32 StrToFloat(const char* text) { return text ? Convert<f32>(StringView(text)) : 0.0f; }
u32 ScanDouble(StringView text) {
  Extent x = Scan(text);
  return x.end == x.start ? 0 : x.end;
}

bool IsPlainNumberText(StringView text) {
  u32 i = 0, digits = 0, dots = 0;
  if (i < text.len && (text.ptr[i] == '+' || text.ptr[i] == '-')) ++i;
  for (; i < text.len; ++i) {
    const char c = text.ptr[i];
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.' && dots == 0)
      ++dots;
    else
      return false;
  }
  return digits > 0;
}
