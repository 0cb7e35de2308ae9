/*
 * Turns numbers into short display text held in fixed 32-character strings. FormatSiNumber deals
 * with sign, zero, non-finite and small values itself and hands magnitudes above 1000 to
 * FormatSize; FormatNumber is the same with a string of its own. The functions that take a buffer
 * replace its old text and return a pointer into it, so the result lasts only until that buffer is
 * next written or goes away.
 */
#include "Core/Text/Format.h"

#include <cmath>

StaticString32_t FormatSize(u64 value, bool bytes) {
  static const char* const kUnits[8] = {"K", "M", "G", "T", "P", "E", "Z", "Y"};
  const f64 divisor = bytes ? 1024.0 : 1000.0;
  f64 v = static_cast<f64>(value);
  int divisions = 0;
  // The comparison is strict: 1024 with bytes set prints "1024b", and 1025 becomes "1.00Kb".
  while (v > divisor && divisions < 8) {
    v /= divisor;
    ++divisions;
  }
  const int decimals = (divisions == 0 || v >= 10.0) ? 0 : (v >= 2.0 ? 1 : 2);
  StaticString32_t out;
  out.Format("%.*f%s%s", decimals, v, divisions ? kUnits[divisions - 1] : "", bytes ? "b" : "");
  return out;
}

const char* FormatSiNumber(StaticString32_t& scratch, f64 value) {
  static const char* const kSmall[4] = {"m", "u", "n", "p"};
  scratch.Clear();
  if (value == 0.0) {
    scratch.Assign("0", 1);
    return scratch.c_str();
  }
  if (!std::isfinite(value)) {
    scratch.Format("%f", value);
    return scratch.c_str();
  }
  // The scaling rules are for magnitudes; the sign is written in front.
  f64 v = value;
  if (v < 0) {
    scratch.Append('-');
    v = -v;
  }
  if (v > 1000.0) {
    // Converting a double of 2^64 or more to u64 is undefined, so such values are capped first.
    // The fraction is dropped: 1000.5 prints "1000".
    const u64 whole = v >= 18446744073709551615.0 ? ~u64(0) : static_cast<u64>(v);
    scratch.Append(FormatSize(whole, false).View());
    return scratch.c_str();
  }
  int scale = 0;
  if (v <= 0.01) {
    while (scale < 4 && v < 1.0) {
      v *= 1000.0;
      ++scale;
    }
  }
  const int decimals = v < 1.0 ? 3 : (v < 2.0 ? 2 : (v < 10.0 ? 1 : 0));
  scratch.AppendFormat("%.*f%s", decimals, v, scale ? kSmall[scale - 1] : "");
  return scratch.c_str();
}

StaticString32_t FormatNumber(f64 value) {
  StaticString32_t out;
  FormatSiNumber(out, value);
  return out;
}

const char* FormatMemorySize(StaticString32_t& buffer, u64 bytes) {
  const f64 g = static_cast<f64>(bytes) / 1073741824.0;
  if (g >= 1.0) {
    if (g - std::floor(g) >= 0.1)
      buffer.Format("%.1f GB", g);
    else
      buffer.Format("%lld GB", static_cast<long long>(g));
    return buffer.c_str();
  }
  const f64 m = static_cast<f64>(bytes) / 1048576.0;
  if (m >= 1.0) {
    if (m < 50.0 && m - std::floor(m) >= 0.1)
      buffer.Format("%.1f MB", m);
    else
      buffer.Format("%d MB", static_cast<int>(m));
    return buffer.c_str();
  }
  if (bytes / 1024 >= 1)
    buffer.Format("%d kB", static_cast<int>(bytes / 1024));
  else
    buffer.Format("%d bytes", static_cast<int>(bytes));
  return buffer.c_str();
}

const char* FormatThousands(StaticString32_t& buffer, u32 value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  buffer.Clear();
  for (int i = n - 1; i >= 0; --i) {
    buffer.Append(digits[i]);
    // i is the number of digits still to come, so 1234567 gets its commas at i = 6 and i = 3.
    if (i > 0 && i % 3 == 0) buffer.Append(',');
  }
  return buffer.c_str();
}
