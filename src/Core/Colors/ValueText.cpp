#include "Core/Colors/ValueText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Text/String.h"

void IntToString(String& out, i32 value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%d", value);
  out.AssignN(buf, static_cast<u32>(n));
}

void FloatToString(String& out, f32 value) {
  const f64 v = value;
  if (std::isnan(v)) {
    out.Assign("nan");
    return;
  }
  if (v > 9999999.0) {
    out.Assign("9999999");
    return;
  }
  if (v < -9999999.0) {
    out.Assign("-9999999");
    return;
  }
  // Decimals for 7 significant digits: fewer for a long integer part, more for the leading zeros of
  // a small fraction. The smallest float (about 1.4e-45) needs 51.
  const f64 a = std::fabs(v);
  int decimals = 0;
  if (a >= 1.0) {
    int intDigits = 1;
    for (f64 t = a; t >= 10.0; t /= 10.0) ++intDigits;
    decimals = 7 - intDigits;
  } else if (a > 0.0) {
    decimals = 7 - 1 - static_cast<int>(std::floor(std::log10(a)));
  }
  if (decimals < 0) decimals = 0;
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n < 0) n = 0;
  if (std::memchr(buf, '.', static_cast<size_t>(n))) {
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n > 0 && buf[n - 1] == '.') --n;
  }
  buf[n] = 0;
  if (std::strcmp(buf, "-0") == 0) {
    out.Assign("0");
    return;
  }
  out.AssignN(buf, static_cast<u32>(n));
}
