// The running gear's ray probe: a ray callback of the physics library that keeps every hit (fraction,
// object, surface material, world normal, world point) and filters candidates by the vehicle's rules
// (never its own body, the world's pair rule, the probe's group mask and second mask, no object that
// takes no contacts). One per vehicle, reused every tick: Reset clears the lists without freeing them.
//
// Threads: the vehicle's pre-update thread; it only reads the physics world.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/Physics/PhysicsQueries.h"

class btCollisionObject;
struct Material;

// The running gear's probe filter: never the probing body itself, the world's pair rule between the
// two, the object's filter word against `secondMask`, no object that takes no contacts (on either side)
// and the object's group bits against `groupMask`.
bool VehicleProbeAccepts(const btCollisionObject* own, const btCollisionObject* object, u32 groupMask, u32 secondMask);

class VehicleRayCallback : public QueryRayCallback {
 public:
  explicit VehicleRayCallback(const btCollisionObject* own);

  // A new probe: clears the hit lists and sets the ray and the masks.
  void Reset(const btVector3& from, const btVector3& to, u32 groupMask, u32 secondMask);
  void SetOwn(const btCollisionObject* own) { m_own = own; }

  bool needsCollision(btBroadphaseProxy* proxy) const override;
  // Tests the object itself (after the candidate filter): the terrain through its own ray test, any
  // other shape through the library's single-object test.
  void TestObject(const btCollisionObject* object);
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;
  // Whether `object` may be probed: the same rules as needsCollision.
  bool Accepts(const btCollisionObject* object) const;

  u32 HitCount() const { return m_fractions.Size(); }
  f32 Fraction(u32 i) const { return m_fractions[i]; }
  const btCollisionObject* Object(u32 i) const { return m_objects[i]; }
  const Material* HitMaterialAt(u32 i) const { return m_materials[i]; }
  const btVector3& Normal(u32 i) const { return m_normals[i]; }
  const btVector3& Point(u32 i) const { return m_points[i]; }

 private:
  void AddHit(const btCollisionWorld::LocalRayResult& result, const btVector3& worldNormal);

  const btCollisionObject* m_own;
  u32 m_groupMask = 0;
  u32 m_secondMask = 0;
  btVector3 m_from{0, 0, 0};
  btVector3 m_to{0, 0, 0};
  Vector<f32> m_fractions{VehicleInternal::LineAllocator()};
  Vector<const btCollisionObject*> m_objects{VehicleInternal::LineAllocator()};
  Vector<const Material*> m_materials{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_normals{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_points{VehicleInternal::LineAllocator()};
};
