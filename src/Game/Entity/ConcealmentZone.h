// `ConcealmentZone`: a temporary sphere or box volume that other code spawns. It holds a static body
// in collision group 13, may sink towards the ground at its descent speed down to `m_minHeight`,
// shows its "work_effect" at its place, and removes itself when its time to live runs out. The
// zone's scale gives its size (its bounds are the unit box). Main thread only.
#pragma once
#include <limits>

#include "Game/Entity/BaseEntity.h"

class ConcealmentZone : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kCollisionGroup = 13;

  ConcealmentZone();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // A static sphere or box of the bounds in group 13.
  void InitPhysics() override;
  void Think() override;
  // Marks the zone dead, removes it and stops and releases its work effect.
  void Remove() override;
  void OnTransformChanged(bool moved, const Transform& transform) override;

  bool m_isSphere = false;
  f64 m_removeTime = 0.0;  // game time, seconds; 0 = never
  // Lowest height the zone sinks to; its creator sets it from the ground below plus the offset.
  f32 m_minHeight = std::numeric_limits<f32>::lowest();
  f32 m_descentSpeed = 0.0f;   // units per second
  f32 m_descentOffset = 0.0f;  // height above the ground where the zone stops
  EntityHandle m_workEffect = kNoEntityHandle;
};
