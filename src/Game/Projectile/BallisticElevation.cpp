#include "Game/Projectile/BallisticElevation.h"

#include <cmath>

#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/ProjectileParams.h"

f32 BallisticElevation(const Vec3& offset, f32 speed, f32 gravityFactor, bool* found) {
  if (found) *found = false;
  if (!(speed > 0.0f) || !std::isfinite(speed) || !std::isfinite(gravityFactor) || !Vec3(offset.x, offset.y, offset.z, 0.0f).IsValid()) return 0.0f;
  const f32 h = std::sqrt(offset.x * offset.x + offset.z * offset.z);
  if (!(gravityFactor > 0.0f) || h < 1e-4f) {  // no fall, or straight up or down: aim at the point itself
    if (found) *found = true;
    return 0.0f;
  }
  ProjectileParams p;
  p.is_ballistic = true;
  p.projectile_speed = speed;
  p.gravity_multiplyer = gravityFactor;
  bool reachable = false;
  const f32 above = SolveBallisticElevation(BallisticAimSettings{}, p, nullptr, offset, 1.0f, &reachable);
  if (!reachable) return 0.0f;
  if (found) *found = true;
  return above - offset.y;
}
