// The velocity motor of a flying body (`SpaceShip`): along three directions fixed in the body it asks
// the contact solver for a target linear velocity and a target angular velocity, each with a force or
// torque cap. It is a typed constraint between the body and the physics library's fixed body, solved
// with every other constraint of the world.
//
// Records come from the "Physics/SpaceShip" pool and are freed late: `Destroy` takes the motor out of
// the world and queues it; the frame's maintenance frees the queue. A new motor has all caps 0 and
// does nothing until they are set. Setters and Destroy run on the main thread outside the step; the
// solver calls getInfo1/getInfo2 inside it. Setters refuse non-finite values (gameplay computes them)
// with an error and keep what they held.
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Core/Base/Types.h"

struct RigidObject;

// A constraint type beyond the library's own.
constexpr int kSpaceShipConstraintType = 13;

ATTRIBUTE_ALIGNED16(class) SpaceShip final : public btTypedConstraint {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();
  // `directionA`, `directionB`, `axis`: in the body's frame.
  SpaceShip(RigidObject * owner, const btVector3& directionA, const btVector3& directionB, const btVector3& axis);

  // Clears the owner's ship flags, takes the motor out of the owner's world (traps when there is none)
  // and queues the record.
  void Destroy();
  void SetAngularOnly(bool angularOnly) { m_angularOnly = angularOnly ? 1u : 0u; }
  void SetMaxForce(f32 a, f32 b, f32 c);
  void SetTargetLinearVelocity(f32 a, f32 b, f32 c);
  // The body's angular velocity about the world directions of A, B and the axis.
  void GetAngularRates(f32 & a, f32 & b, f32 & c) const;
  void GetWorldDirections(btVector3 & a, btVector3 & b, btVector3 & axis) const;
  void SetMaxTorque(f32 a, f32 b, f32 c);
  void SetTargetAngularVelocity(f32 a, f32 b, f32 c);
  // Angular-only motors: adds the accelerations about the three directions for one fixed step of the
  // owner's world; the part of the angular velocity outside the directions' span is dropped.
  void AddAngularAcceleration(f32 a, f32 b, f32 c);

  RigidObject* Owner() const { return m_owner; }
  bool AngularOnly() const { return m_angularOnly != 0; }

  // ---- the library's side ----
  void getInfo1(btConstraintInfo1 * info) override;
  void getInfo2(btConstraintInfo2 * info) override;
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

 private:
  btVector3 World(const btVector3& local) const;

  RigidObject* m_owner = nullptr;
  btVector3 m_directionA{0, 0, 0};
  btVector3 m_directionB{0, 0, 0};
  btVector3 m_axis{0, 0, 0};
  u32 m_angularOnly = 0;
  f32 m_maxForce[3] = {};
  f32 m_targetLinear[3] = {};
  f32 m_maxTorque[3] = {};
  f32 m_targetAngular[3] = {};
};

namespace Physics {
// A motor for `owner`'s body, from the pool (not yet in a world: the caller adds it with the world's
// addConstraint). Null when the object has no body.
SpaceShip* NewSpaceShip(RigidObject* owner, const btVector3& directionA, const btVector3& directionB,
                        const btVector3& axis);
// Motors queued by Destroy and not yet freed.
u32 QueuedSpaceShips();
// Room for `more` motors beside those alive: the module's deletion list and the pool's pages, so that
// they take no block when they come (past it, the pool grows as before).
void KeepSpaceShipRoom(u32 more);
}  // namespace Physics
