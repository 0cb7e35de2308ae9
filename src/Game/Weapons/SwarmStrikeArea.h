// The swarm strike's target area: one aimed ground point spread into a grid of ground points, one per
// missile of a salvo. A member of its launcher, which binds it at spawn, traces the aimed point while
// the player aims and asks for the points when a shot starts. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class Car;
class Weapon;

struct SwarmAimResult {
  bool valid = false;
  Vec3 point, direction, normal;
};

struct SwarmStrikeArea {
  static constexpr u32 kMaxTraces = 64;
  SwarmAimResult aim;
  bool swarmStrike = false;
  Weapon* owner = nullptr;
  Vec3 storedDirection;
  bool restartFromAimPoint = false;
  i32 pointCounter = 0;
  Vector<Vec4> points;
  bool fixedCount = false;
  i32 perShotCount = 1, burstSize = 1;
  f32 areaScale = 1.0f;
  f32 marginWidth = 1.0f, marginHeight = 1.0f, areaRadius = 5.0f;
  f32 effectiveMarginWidth = 1.0f, effectiveMarginHeight = 1.0f, effectiveAreaRadius = 5.0f;
  f32 aimOpacity = 1.0f, aimMinDistance = 0.0f, aimMaxDistance = 0.0f;
  Vec3 groupCentre;

  // The salvo: (8 with a fixed count, else the per-shot count) x the burst size.
  i32 SalvoSize() const { return (fixedCount ? 8 : perShotCount) * burstSize; }
  // The launcher is charging (or holds a charged shot).
  bool IsAiming() const;
  // The aimed ground point: straight down at the aim target, or along the stored local direction
  // while the car holds its aim; a steep hit drops to the ground in front of the wall.
  SwarmAimResult TraceAimPoint(bool restart, const Car& car, const Vec3& aimTarget);
  bool IsWithinDistance(const Vec3& point) const;
  // The grid of ground points around the aim, those within the radius appended to `list`.
  void GeneratePoints(const SwarmAimResult& aim, Vector<Vec4>& list) const;
  // The centre of the car's functional weapons of the owner's kind, in the car's frame.
  void UpdateGroupCentre(const Car& car);
  // Effective spacing and radius: the definition values times the area scale and the sum of the
  // owner's item upgrade tables' "swarm_target_area_mul" (percent rule); nothing changes while the
  // owner's item names no definition.
  void ApplyAreaMultiplier();
  void ApplyAreaMultiplier(f32 upgradeSum);
};
