// Canonical texts of console values: integers, floats and packed colours (ColorToString in Color.h).
// Each replaces the string's text. Pure functions over the caller's string; any thread.
#pragma once
#include "Core/Base/Types.h"

class String;

// Decimal text.
void IntToString(String& out, i32 value);
// Fixed notation with at most 7 significant digits, no exponent, no trailing zeros ("0.1", "0.5",
// "100", "-2.25"); magnitudes above 9999999 are written as 9999999 with their sign (infinities
// included); NaN is written "nan"; a value that rounds to zero is written "0".
void FloatToString(String& out, f32 value);
