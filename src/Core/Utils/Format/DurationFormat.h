// Display text of time spans and points in time in the 24 numbered layouts, and the language's
// decimal separator in number texts.
//
// Unit names, month names and date templates are localisation keys looked up in the language given
// (falling back to language 0, then to the key itself). Thread: the string tables and the current
// language belong to the main thread, so these run there.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"

// Layouts, by number. 1-19 read ms as a duration, 20-24 as Unix milliseconds.
enum DurationFormat : u32 {
  DURATION_MIN_SEC_CENTI = 1,  // M:ss.cc
  DURATION_HOURS_MIN_SEC = 2,  // HH:mm:ss (total hours)
  DURATION_HMS_OR_MS = 3,      // as 2 when there are hours, else as 4
  DURATION_MIN_SEC = 4,        // MM:ss (total minutes)
  DURATION_SHORT_HMS = 5,
  DURATION_SHORT_DHM = 6,
  DURATION_SHORT_DHM_NONZERO = 7,
  DURATION_SHORT_DHMS = 8,
  DURATION_SHORT_TWO_UNITS = 9,
  DURATION_SHORT_TWO_UNITS_ALWAYS = 10,
  DURATION_SHORT_LARGEST = 11,
  DURATION_FULL_LARGEST = 12,
  DURATION_FULL_TWO_UNITS = 13,
  DURATION_FULL_TWO_UNITS_ALWAYS = 14,
  DURATION_FULL_DHM = 15,
  DURATION_FULL_DHM_ALWAYS = 16,
  DURATION_FULL_HOURS = 17,
  DURATION_FULL_MINUTES = 18,
  DURATION_HOURS_MIN = 19,  // HH:mm
  DURATION_DATETIME_UTC = 20,
  DURATION_DATETIME_LOCAL = 21,
  DURATION_DATE_LOCAL = 22,
  DURATION_DATE_NUMERIC_UTC = 23,
  DURATION_DATE_NUMERIC_TIME_UTC = 24,
};

// Clears out and writes the text of ms in the layout `kind`; a kind outside 1-24 leaves it empty.
// Kinds 22-24 give the empty text for a time the calendar conversion refuses. Returns out.
StaticString512_t& FormatDuration(StaticString512_t& out, i64 ms, u32 kind, u32 language);

// Replaces every "." by the language's `format_decimal_dot` text unless that text is exactly ".".
// The fixed-string form cuts at 512 characters; the engine-string form uses the current language.
void LocalizeDecimalDot(StaticString512_t& text, u32 language);
void LocalizeDecimalDot(String& text);
