// Number and text conversions of the console: the parsers console variables and commands read their
// arguments with, and the canonical texts variables print.
//
// Pure functions over caller-supplied text; any thread. Kept in their own namespace so that the shared
// text module can take these names over later without a clash.
#pragma once
#include "Core/Base/StringView.h"

namespace ConsoleText {

// ASCII comparison of equal-length texts without regard to case.
bool EqualsNoCase(const char* a, const char* b, u32 length);

// Leading white space (tab, LF, VT, FF, CR, blank), one optional sign, decimal digits to the first other
// character; no digits give 0; overflow wraps.
i32 ParseInt(StringView text);
// Leading white space; decimal, "0x"/"0X" hexadecimal, or octal after a leading "0"; stops at the first
// character that is not a digit of the base; 0 when nothing is read. Wraps at 32 bits.
u32 ParseUnsigned(StringView text);
// Leading white space, optional sign, digits, optional fraction, optional exponent with sign; stops at
// the first misfit; 0 when nothing is read.
f64 ParseDouble(StringView text);
// The same grammar over a NUL-terminated text (null gives 0).
f32 StrToFloat(const char* text);

// Splits at blanks (at most the first 512 characters, 32 words) and reads the first four words as
// integers, keeping their low 8 bits, as red, green, blue, alpha; missing words give 0.
// Result alpha << 24 | red << 16 | green << 8 | blue.
u32 ParsePackedColor(StringView text);

// The texts below are written NUL-terminated into `out` (at least kNumberTextMax bytes); the result is
// their length.
constexpr u32 kNumberTextMax = 96;
u32 IntToString(char* out, i32 value);
// Fixed notation with at most 7 significant digits, no exponent, no trailing zeros; magnitudes above
// 9999999 are written as 9999999 with their sign.
u32 FloatToString(char* out, f32 value);
// "r g b a" from 0xAARRGGBB.
u32 ColorToString(char* out, u32 packed);

}  // namespace ConsoleText
