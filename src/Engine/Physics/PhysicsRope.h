// One soft-body rope between two anchors: a chain of equally spaced nodes of mass 1 whose first node
// is anchored to the source body and whose last node to the target body or, without one, to the
// library's fixed body at a world point. The rope keeps three positions per node (display, previous,
// current), the anchors' first distance L0 and how much of it is coiled in; the coil step before each
// world step shortens every link to the same share of its first rest length.
//
// Main thread, outside a world step. The rope owns its physics object; `Destroy` takes it out of the
// world and queues it like any other object.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

struct RigidObject;
class PhysicsWorld;

namespace Physics {

struct RopeDesc {
  RigidObject* source = nullptr;  // required, a dynamic or static body
  RigidObject* target = nullptr;  // null: the far end holds a world point
  Vec3 sourceAnchor;              // world
  Vec3 targetAnchor;              // world
  u32 nodeCount = 0;              // at least 2
  f32 totalMass = 1.0f;
  u32 group = 17;
  u32 layerMask = 0xFFFFFFFFu;
  void* owner = nullptr;
};

class Rope {
 public:
  // Null, with an ERROR, for fewer than 2 nodes, anchors that are not finite, a source without a body,
  // a mass that is not finite and positive or a world that is missing.
  static Rope* Create(PhysicsWorld* world, const RopeDesc& desc);
  Rope(const Rope&) = delete;
  Rope& operator=(const Rope&) = delete;

  // ---- operations, in slot order ----
  // Removes the rope from its world and frees it (the pointer is gone afterwards).
  void Destroy();
  // display = x·current + (1 − x)·previous for every node.
  void Interpolate(f32 x);
  // After the world step: previous := current, current := node position.
  void StoreNodePositions();
  // Before the world step: coils in by the coil speed unless the rope is over-stretched.
  void CoilStep(f32 dt);
  const Vec3& NodeDisplayPosition(u32 i) const { return m_display[i]; }
  u32 NodeCount() const { return m_display.Size(); }
  void SetParameters(f32 coilSpeed, f32 minAbsoluteLength, f32 maxRelativeStretch, f32 maxAbsoluteStretch);
  // max(L0 − coiled, 0).
  f32 RestLength() const;
  // Distance between the two anchored nodes.
  f32 EndDistance() const;
  // Moves both anchors to new world points (the bodies stay).
  void SetAnchorPoints(const Vec3& source, const Vec3& target);
  // 0 the source's body, 1 the target's; null for the fixed body.
  RigidObject* AnchoredBody(u32 end) const { return end == 0 ? m_source : m_target; }
  Vec3 AverageNodeVelocity() const;
  // Current node positions (simulation), for checks.
  Vec3 NodePosition(u32 i) const;
  f32 InitialLength() const { return m_initialLength; }
  f32 Coiled() const { return m_coiled; }
  RigidObject* Object() const { return m_object; }

 private:
  Rope() = default;
  ~Rope() = default;
  RigidObject* m_object = nullptr;
  RigidObject* m_source = nullptr;
  RigidObject* m_target = nullptr;
  Vector<Vec3> m_display;
  Vector<Vec3> m_previous;
  Vector<Vec3> m_current;
  Vector<f32> m_initialRest;  // per link
  f32 m_initialLength = 0.0f;  // L0
  f32 m_coiled = 0.0f;
  f32 m_linkScale = 1.0f;  // k of the last coil step
  f32 m_coilSpeed = 0.0f;
  f32 m_minAbsoluteLength = 0.0f;
  f32 m_maxRelativeStretch = 1.0f;
  f32 m_maxAbsoluteStretch = 0.0f;
};

}  // namespace Physics
