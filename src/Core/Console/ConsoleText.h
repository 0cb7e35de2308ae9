// Text conversions of the console that the shared text module does not offer: the colour parser, the
// canonical texts variables print, and the name comparison of variables and commands. Numbers are read
// with the shared parsers of "Core/Text/Parse.h".
//
// Pure functions over caller-supplied text; any thread. Kept in their own namespace so that the shared
// text module can take these names over later without a clash.
#pragma once
#include "Core/Base/StringView.h"

namespace ConsoleText {

// ASCII comparison of equal-length texts without regard to case.
bool EqualsNoCase(const char* a, const char* b, u32 length);

// Splits at blanks (at most the first 512 characters, 32 words) and reads the first four words as
// integers (ParseInt), keeping their low 8 bits, as red, green, blue, alpha; missing words give 0.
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
