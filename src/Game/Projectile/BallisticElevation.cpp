#include "Game/Projectile/BallisticElevation.h"

#include <cmath>

f32 BallisticElevation(const Vec3& offset, f32 speed, f32 gravityFactor, bool* found) {
  if (found) *found = false;
  const f32 g = 9.81f * gravityFactor;
  if (!(speed > 0.0f) || !std::isfinite(speed) || !std::isfinite(g) || !std::isfinite(offset.x) ||
      !std::isfinite(offset.y) || !std::isfinite(offset.z))
    return 0.0f;
  const f32 h = std::sqrt(offset.x * offset.x + offset.z * offset.z);
  if (g <= 0.0f || h < 1e-4f) {  // no fall, or straight up or down: aim at the point itself
    if (found) *found = true;
    return 0.0f;
  }
  const f32 v2 = speed * speed;
  const f32 disc = v2 * v2 - g * (g * h * h + 2.0f * offset.y * v2);
  if (!(disc >= 0.0f)) return 0.0f;
  // tan of the low launch angle; the aim point sits h * tan above the muzzle.
  const f32 tanTheta = (v2 - std::sqrt(disc)) / (g * h);
  if (found) *found = true;
  return h * tanTheta - offset.y;
}
