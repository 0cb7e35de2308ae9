// Compact duration text ("1w 3d 12h") over any bytes.
//
// Input: the text. Invariants: a valid result is a count of ticks of at least zero and leaves the
// text used up; an invalid one never claims more than the text; the text written for a valid count
// holds only counts and the four units, stays below 512 bytes, and reads back as the same count cut to
// whole minutes; a negative count writes the empty text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Utils/DurationText/CompactDuration.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // A copy of exactly the input's size, so that a read past it is caught.
  std::vector<char> bytes(data, data + size);
  StringView text(bytes.data(), static_cast<u32>(bytes.size()));
  const CompactDurationResult r = ParseCompactDuration(text);
  Require(text.ptr >= bytes.data() && text.ptr + text.len == bytes.data() + bytes.size());
  if (!r.valid) return 0;
  Require(r.ticks >= 0 && text.len == 0);

  StaticString512_t out;
  FormatCompactDuration(out, r.ticks);
  Require(out.Length() < 512);
  for (u32 i = 0; i < out.Length(); ++i) {
    const char c = out.c_str()[i];
    Require((c >= '0' && c <= '9') || c == 'w' || c == 'd' || c == 'h' || c == 'm');
  }
  StringView back = out.View();
  const CompactDurationResult again = ParseCompactDuration(back);
  const i64 minute = CompactDurationUnits[3].ticks;
  Require(again.valid && again.ticks == r.ticks - r.ticks % minute);

  StaticString512_t negative("x");
  FormatCompactDuration(negative, -1 - r.ticks);
  Require(negative.Empty());
  return 0;
}
