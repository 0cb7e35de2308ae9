#include "Core/Utils/DurationText/CompactDuration.h"

#include <cstring>

#include "Core/Text/Parse.h"

const CompactDurationUnit CompactDurationUnits[4] = {
    {"w", 6048000000000ll},
    {"d", 864000000000ll},
    {"h", 36000000000ll},
    {"m", 600000000ll},
};

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

CompactDurationResult ParseCompactDuration(StringView& text) {
  CompactDurationResult result;
  while (text.len > 0) {
    // Number field: digits and bytes 1..32.
    u32 n = 0;
    while (n < text.len) {
      const u8 c = static_cast<u8>(text.ptr[n]);
      if (!(IsDigit(static_cast<char>(c)) || (c >= 1 && c <= 32))) break;
      ++n;
    }
    // Counts go through single precision as the settings always read them (exact to 2^24).
    const f32 countF = static_cast<f32>(ParseDouble(StringView(text.ptr, n)));
    // Unit field: up to the next digit, trimmed.
    u32 u = n;
    while (u < text.len && !IsDigit(text.ptr[u])) ++u;
    u32 ub = n, ue = u;
    while (ub < ue && IsSpace(text.ptr[ub])) ++ub;
    while (ue > ub && IsSpace(text.ptr[ue - 1])) --ue;
    const StringView unit(text.ptr + ub, ue - ub);
    text = StringView(text.ptr + u, text.len - u);

    const CompactDurationUnit* match = nullptr;
    for (const CompactDurationUnit& cu : CompactDurationUnits)
      if (unit == StringView(cu.text)) match = &cu;
    // A count beyond 64 bits, or a total that overflows, cannot be a duration either.
    if (!match || !(countF < 9.2233720e18f)) {
      result.valid = false;
      return result;
    }
    const i64 count = static_cast<i64>(countF);
    i64 add = 0;
    if (__builtin_mul_overflow(count, match->ticks, &add) || __builtin_add_overflow(result.ticks, add, &result.ticks)) {
      result.valid = false;
      return result;
    }
  }
  return result;
}

StaticString512_t& FormatCompactDuration(StaticString512_t& out, i64 ticks) {
  out.Clear();
  if (ticks < 0) return out;
  for (const CompactDurationUnit& cu : CompactDurationUnits) {
    const i64 q = ticks / cu.ticks;
    if (q != 0) out.AppendFormat("%s%lld%s", "", static_cast<long long>(q), cu.text);
    ticks %= cu.ticks;
  }
  return out;
}
