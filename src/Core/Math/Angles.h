// Angle helpers in degrees and radians: wrapping into one turn and interpolating along the shorter
// way round. Pure functions, single precision, any thread.
#pragma once
#include "Core/Base/Types.h"

inline constexpr f32 kPi = 3.14159265358979323846f;
inline constexpr f32 kDegToRad = kPi / 180.0f;
inline constexpr f32 kRadToDeg = 180.0f / kPi;

constexpr f32 DegToRad(f32 degrees) { return degrees * kDegToRad; }
constexpr f32 RadToDeg(f32 radians) { return radians * kRadToDeg; }

// x - 360 above 180, x + 360 below -180, else x: one correction, for values within a turn and a half.
constexpr f32 WrapAngleDegrees(f32 x) { return x > 180.0f ? x - 360.0f : x < -180.0f ? x + 360.0f : x; }

// a for t <= 0, b for t >= 1; else a + t x (b - a) with the difference first wrapped into
// [-180, 180] and the result wrapped again.
constexpr f32 LerpAngleDegrees(f32 a, f32 b, f32 t) {
  if (t <= 0.0f) return a;
  if (t >= 1.0f) return b;
  return WrapAngleDegrees(a + t * WrapAngleDegrees(b - a));
}

// Whole turns subtracted (or added) into [0, 360); a value already in range comes back unchanged.
// Non-finite input comes back as it is.
f32 AngleNormalize360(f32 degrees);
