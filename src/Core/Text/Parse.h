// Number parsing from text views, in the forgiving style of the C library: leading white space
// (tab, line feed, vertical tab, form feed, carriage return, space) is skipped, reading stops at
// the first character that does not fit, and text without a number gives 0. Integers wrap on
// overflow without a check. Locale-independent. Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

// Optional '+' or '-', then decimal digits.
i32 ParseInt(StringView text);
i64 ParseInt64(StringView text);
inline i32 TextToInt(StringView text) { return ParseInt(text); }
// The same grammar without the wrap: a number outside [lo, hi] gives the nearer bound (an empty range
// gives hi). For values whose range is known, where a wrapped number would be the opposite extreme.
i32 ParseIntClamped(StringView text, i32 lo, i32 hi);

// No sign; "0x"/"0X" then hexadecimal, a leading "0" then octal, else decimal.
u32 ParseUnsigned(StringView text);
u64 ParseUint64(StringView text);

// Optional sign, digits, optional "." and fraction, optional exponent "e"/"E" with optional sign
// (an exponent without digits is not taken). Correctly rounded; out of range gives +-inf or 0.
f64 ParseDouble(StringView text);
// The same grammar over NUL-terminated text (null gives 0), rounded straight to float.
f32 StrToFloat(const char* text);

// The whole text is a plain decimal number: an optional sign, then digits with at most one '.', at
// least one digit (no white space, no exponent). For command arguments that may be a number or a name.
bool IsPlainNumberText(StringView text);

// How many characters ParseDouble would read (0 when the text does not begin with a number);
// white space skipped in front counts.
u32 ScanDouble(StringView text);
