/*
 * Turns a world point into a local placement: the centre's offset and the facing rotation are both
 * taken back through the entity's rotation.
 */
#include "Game/Projectile/SpellEffectTransform.h"

#include <algorithm>
#include <cmath>

#include "Engine/Entity/EngineEntity.h"

Quat FacingRotation(const Vec3& d) {
  const Vec3 f(0.0f, 0.0f, -1.0f);
  // Rounding can push the dot product just past 1, where acos would give NaN.
  const f32 c = std::clamp(f.x * d.x + f.y * d.y + f.z * d.z, -1.0f, 1.0f);
  Vec3 axis(f.y * d.z - f.z * d.y, f.z * d.x - f.x * d.z, f.x * d.y - f.y * d.x);
  const f32 len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  // The cross product vanishes for equal and opposite directions alike, so the cosine's sign
  // chooses between no turn and a half turn about Y.
  if (len < 1e-6f) return c > 0.0f ? Quat::Identity() : Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f);
  return Quat::FromAxisAngle(axis * (1.0f / len), std::acos(c));
}

Transform SpellEffectTransform(const EngineEntity& entity, const Vec3& point, bool useDefault) {
  const Transform& world = entity.GetTransform();
  const Vec3 centre = entity.GetCenter();
  const Vec3 d = point - centre;
  Transform local;
  local.position = world.rotation.InverseRotate(centre - world.position);
  const bool near = std::fabs(d.x) <= 0.001f && std::fabs(d.y) <= 0.001f && std::fabs(d.z) <= 0.001f;
  const f32 len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!useDefault && !near && std::isfinite(len) && len > 1e-6f)
    local.rotation = world.rotation.Conjugate() * FacingRotation(d * (1.0f / len));
  return local;
}
