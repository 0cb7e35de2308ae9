#include "Core/Math/Angles.h"

#include <cmath>

f32 AngleNormalize360(f32 degrees) {
  if (degrees >= 0.0f && degrees < 360.0f) return degrees;
  if (!std::isfinite(degrees)) return degrees;
  f32 r = std::fmod(degrees, 360.0f);  // exact: fmod never rounds
  if (r < 0.0f) r += 360.0f;
  // A tiny negative remainder plus 360 rounds up to 360 itself.
  return r >= 360.0f ? 0.0f : r;
}
