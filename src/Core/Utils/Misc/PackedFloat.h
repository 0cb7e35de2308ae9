// Float conversions for the renderer: 16-bit halves and the packed R11G11B10 unsigned-float format.
// `FloatToHalf` truncates and never gives zero for a non-zero normal float nor infinity for a finite
// one; `HalfToFloat` is exact; `PackFloat3R11G11B10` rounds to nearest even. Pure functions.
#pragma once
#include "Core/Base/Types.h"

u16 FloatToHalf(f32 value);
f32 HalfToFloat(u16 half);
// x in bits 0-10 and y in bits 11-21 (5 exponent, 6 mantissa bits), z in bits 22-31 (5 and 5).
u32 PackFloat3R11G11B10(f32 x, f32 y, f32 z);
