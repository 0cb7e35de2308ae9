#include "Game/GameEntity/DebrisContacts.h"

#include <algorithm>

DebrisVehicles DebrisVehiclesFor(i32 shellsQuality, i32 debrisQuality) {
  const i32 q = std::max(shellsQuality, debrisQuality);
  if (q < 1) return DebrisVehicles::None;
  return q == 1 ? DebrisVehicles::LocalPlayer : DebrisVehicles::All;
}

DebrisResponse ResolveDebrisContact(const DebrisContact& c, f32 minRestitution) {
  DebrisResponse r;
  const Vec3 relative = c.carPointVelocity - c.debrisPointVelocity;
  const f32 vn = Dot(relative, c.normal);
  if (!(vn < 0.0f)) return r;  // separating, or a value that is not a number
  r.approaching = true;
  const f32 e = std::max(c.restitution * c.materialFactor, minRestitution);
  const f32 inverseMasses = c.carInverseMass + c.debrisInverseMass;
  if (c.debrisInverseMass != 0.0f && inverseMasses > 0.0f) r.impulse = c.normal * (vn * e / inverseMasses);
  if (c.distance < 0.0f) r.correction = c.normal * c.distance;
  r.soundStrength = std::min(std::max(relative.Length() * 0.03f, 0.0f), 0.99f);
  return r;
}

bool TakeDebrisSoundTurn(f64& nextImpactTime, f64 now) {
  const bool play = now >= nextImpactTime;
  nextImpactTime = now + kDebrisQuietSeconds;
  return play;
}
