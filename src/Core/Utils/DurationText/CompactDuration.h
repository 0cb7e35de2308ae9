// Compact duration text such as "2d" or "1w 3d 12h": weeks, days, hours and minutes (case-sensitive,
// no seconds) to and from signed 64-bit counts of 100-ns ticks. Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/StaticString.h"

struct CompactDurationUnit {
  const char* text;
  i64 ticks;
};
// In formatting order.
extern const CompactDurationUnit CompactDurationUnits[4];

struct CompactDurationResult {
  i64 ticks = 0;
  bool valid = true;  // when false the tick value must not be used
};

// Reads number-unit pairs until the text is used up (the view is advanced while it is read). An empty
// text is 0 and valid; a missing or unknown unit makes the whole text invalid, and so does a total
// that does not fit in 64 bits.
CompactDurationResult ParseCompactDuration(StringView& text);
// Writes the non-zero units without separators ("1h30m"); a remainder below a minute is dropped and a
// negative count gives the empty text. Returns out.
StaticString512_t& FormatCompactDuration(StaticString512_t& out, i64 ticks);
