/*
 * Solves the lead in two passes: 100 m off, receding at 10 m/s, speed 100 gives 1 s, then 1.1 s.
 */
#include "Game/Projectile/ProjectileLead.h"

#include <cmath>

f32 ProjectileLeadTime(const Vec3& point, const Vec3& from, const Vec3& velocity, f32 speed) {
  if (!(speed > 0.0f) || !std::isfinite(speed)) return 0.0f;
  f32 t = (point - from).Length() / speed;
  const Vec3 led = point + velocity * t;
  t = (led - from).Length() / speed;
  return std::isfinite(t) ? t : 0.0f;
}
