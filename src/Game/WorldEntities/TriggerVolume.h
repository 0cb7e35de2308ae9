// `TriggerVolume`: an area path stretched into a vertical prism, from `bottom` below its lowest point to
// `surface` above its highest. It raises no events itself: it gives the physics world one static sensor
// per triangle of the area (the engine reports their overlaps to the entity's trigger slots) and answers
// whether a point is inside and which way is out, for the volumes built on it and for the car AI.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/GameEntity/PathObject.h"

struct RigidObject;

class TriggerVolume : public PathObject {
 public:
  static ClassDescriptor s_class;

  ~TriggerVolume() override;

  // An area is made when the definition's "path_type" is "area" (any case).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // "surface" and "bottom" (exact names): a value not above 0 is 0; heights, bounds and sensors are rebuilt.
  bool SetAttribute(StringView name, StringView text) override;
  void InitPhysics() override;
  void ReleasePhysics() override;
  void OnTransformChanged(bool moved, const Transform& transform) override;
  void UpdatePoints(bool recreatePhysics) override;

  // Inside the heights, the world box of the local bounds (edges inside) and, by non-zero winding in
  // the x-z plane, the outline.
  bool IsPointInside(const Vec3& p) const;

  struct Boundary {
    Vec3 direction;
    f32 distance = 0.0f;  // 0 when the position is outside
  };
  // Towards the nearest face from `position`; the direction is filled in even outside.
  Boundary GetNearestBoundary(const Vec3& position) const;
  // From the entity's main body; a zero result for a null entity or one without a body.
  Boundary GetNearestBoundary(const EngineEntity* entity) const;

  f32 Surface() const { return m_surface; }
  f32 Bottom() const { return m_bottom; }
  f32 BottomHeight() const { return m_bottomHeight; }
  f32 TopHeight() const { return m_topHeight; }
  const Vector<RigidObject*>& Sensors() const { return m_sensors; }

  static constexpr u32 kSensorGroup = 4;

 protected:
  // A number attribute of this entity; text that is no finite number gives 0 with an ERROR.
  f32 ParseFiniteAttribute(StringView name, StringView text) const;

 private:
  void ComputeHeights();
  void DestroySensors();

  f32 m_surface = 0.0f;
  f32 m_bottom = 0.0f;
  bool m_physicsRequested = false;
  f32 m_bottomHeight = 0.0f;
  f32 m_topHeight = 0.0f;
  Vector<RigidObject*> m_sensors;  // owned: made by InitPhysics, destroyed by ReleasePhysics
};
