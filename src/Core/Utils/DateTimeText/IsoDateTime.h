// ISO 8601 UTC date-time text as the web profile writes it ("2024-03-05T17:04:09.123Z") to and from
// milliseconds since 1970-01-01T00:00:00Z. The reader is forgiving: fields that are not numbers read
// as 0, out-of-range fields carry over (month 13 is January of the next year), and only a wrong number
// of parts fails. Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/StaticString.h"

// On success writes the time to out; on failure leaves out untouched. A date outside 1970-01-01 to
// 3000-12-31T23:59:59 gives -1 second (-1000 plus the milliseconds), as the calendar conversion
// reports such dates.
bool ParseIsoDateTime(StringView text, i64& out);
// "%04d-%02d-%02dT%02d:%02d:%02d[.%03d]Z" of the UTC calendar. Negative times are written on the
// calendar as well (-1 is 1969-12-31T23:59:59.999Z); a time outside the calendar range (before 1601 or
// after 30827) gives the empty text. Returns out's text.
const char* FormatIsoDateTime(StaticString32_t& out, i64 timeMs, bool withMilliseconds);

// The normalising UTC calendar conversion behind the reader: seconds since 1970, or -1 outside the
// accepted range.
i64 UtcCalendarToUnixSeconds(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second);
