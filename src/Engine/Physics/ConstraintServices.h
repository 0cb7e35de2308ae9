// Constraints that gameplay code puts into a world: a cone twist whose frame is given once in world
// space, and two one-row constraints of a single body against the fixed world, the soft wall (lets the
// body approach along −n no faster than k × s and only ever pushes along +n) and the magnet (pulls along
// d with at most m per step). Main thread, while the world is not stepping.
//
// The owner may rewrite a one-row constraint's two data vectors at any time; the solver reads them at
// every step. Their values come from gameplay: a value that is not finite is refused with an ERROR.
// The owner destroys the constraint before the body (the soft-wall volumes do so on removal).
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Engine/Physics/PhysicsObject.h"

class SpaceShip;

class OneRowConstraint : public btTypedConstraint {
 public:
  // Out of its world, then freed.
  ~OneRowConstraint() override;
  static void* operator new(size_t size);
  static void operator delete(void* block);

  PhysicsWorld* World() const { return m_world; }
  const Vec3& First() const { return m_first; }
  const Vec3& Second() const { return m_second; }
  // False, with an ERROR and the old values kept, when a value is not finite.
  bool SetData(const Vec3& first, const Vec3& second);

  void getInfo1(btConstraintInfo1* info) override;
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

 protected:
  OneRowConstraint(btRigidBody& body, PhysicsWorld* world, const Vec3& first, const Vec3& second);
  // The rows must hold finite numbers only (a broken invariant otherwise).
  void CheckRow(const btConstraintInfo2* info) const;

  PhysicsWorld* m_world;
  Vec3 m_first;
  Vec3 m_second;
};

// First vector: the direction n (unit or zero); second: (approach speed s, intensity k).
class SoftWallConstraint final : public OneRowConstraint {
 public:
  SoftWallConstraint(btRigidBody& body, PhysicsWorld* world, const Vec3& first, const Vec3& second)
      : OneRowConstraint(body, world, first, second) {}
  void getInfo2(btConstraintInfo2* info) override;
};

// First vector: (maximum impulse m, error e); second: the pull direction d.
class MagnetConstraint final : public OneRowConstraint {
 public:
  MagnetConstraint(btRigidBody& body, PhysicsWorld* world, const Vec3& first, const Vec3& second)
      : OneRowConstraint(body, world, first, second) {}
  void getInfo2(btConstraintInfo2* info) override;
};

struct OneRowConstraintData {
  Vec3 first;
  Vec3 second;
};

namespace Physics {
// `frame` in world space; each present object's frame is it re-expressed in that object's frame, a
// missing one takes it as it stands. The spans go to CreateConeTwist unchanged.
Joint* CreateConeTwistAtFrame(RigidObject* a, RigidObject* b, const Pose& frame, f32 twistSpan, f32 swingSpan2,
                              f32 swingSpan1);
// `object` has a body and is in a world; the constraint is added to that world at once (collisions
// between the linked bodies stay on). Null, with an ERROR, for data that is not finite.
SoftWallConstraint* CreateSoftWallConstraint(RigidObject* object, const OneRowConstraintData& data);
MagnetConstraint* CreateMagnetConstraint(RigidObject* object, const OneRowConstraintData& data);
// Destroys the slot's constraint, if any, and clears the slot.
void DestroyOwnedConstraint(OneRowConstraint*& slot);
// The velocity motor of a flying body: `object` has a body and is in a world; the directions are in the
// object's frame. Marks the object as a ship, stops its damping and its sleeping, and adds the motor to
// the object's world. A body thinner than 0.6 along `axis` is logged but still gets its motor. Null,
// with an ERROR, for a direction that is not finite.
SpaceShip* CreateSpaceShip(RigidObject* object, const Vec3& directionA, const Vec3& directionB, const Vec3& axis);
// Every value of the filled rows is finite; a broken invariant (trap) otherwise.
void CheckConstraintRows(const btTypedConstraint* constraint, const btTypedConstraint::btConstraintInfo2* info,
                         int rows);
}  // namespace Physics
