// ISO 8601 text of any bytes: the reader must never read past its input, and whatever it accepts at or
// after the epoch must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/DateTimeText/IsoDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const StringView text(reinterpret_cast<const char*>(data), static_cast<u32>(size));
  i64 ms = 0;
  if (!ParseIsoDateTime(text, ms)) return 0;
  if (ms < 0) return 0;
  StaticString32_t out;
  FormatIsoDateTime(out, ms, true);
  if (out.Empty()) __builtin_trap();  // everything the reader makes lies in the calendar's range
  i64 back = -1;
  if (!ParseIsoDateTime(out.View(), back) || back != ms) __builtin_trap();
  return 0;
}
