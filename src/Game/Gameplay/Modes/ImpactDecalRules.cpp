/*
 * Decides from an entity's class, a car part's aim state and the hit normal whether an impact may
 * leave a decal, and finds the bone the decal follows.
 */
#include "Game/Gameplay/Modes/ImpactDecalRules.h"

#include <cmath>

#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/SceneCollisionEntity.h"

bool CanPlaceImpactDecal(const EngineEntity* entity, const Vec3& n) {
  if (!entity) return false;
  if (!entity->IsA(CarPart::s_class)) return entity->IsA(Car::s_class) || entity->IsA(SceneCollisionEntity::s_class);
  const CarPart& part = static_cast<const CarPart&>(*entity);
  const i32 state = part.GetUiAimType();
  if (state == 10) return true;
  if (state == 3 || state == 4) return false;
  if (state != 2) return true;
  const Quat& r = part.GetTransform().rotation;
  // The rotated Y and minus Z axes are perpendicular, so their cross product is the part's side
  // axis, and fabs accepts either side. With a unit normal, 20 degrees off the axis gives about
  // 0.94 and passes, while 30 degrees gives about 0.87 and fails.
  const Vec3 side = Cross(r.Rotate(Vec3(0.0f, 1.0f, 0.0f)), r.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  return std::fabs(Dot(n, side)) >= kImpactDecalSideDot;
}

i32 FindImpactDecalBone(EngineEntity& entity, const Vec3& point) {
  // The snapping gets a copy, so the caller's hit point is not moved.
  Vec3 at = point;
  i32 bone = 0;
  Rope::SnapToBone(&entity, at, bone);
  return bone;
}
