/*
 * Creates constraints for a physics world and fills and checks the solver row of the one-row
 * kinds. Creation refuses data that is not finite, then allocates and adds the constraint to the
 * object's world. Bullet then asks getInfo1 for the row count and getInfo2 for the row at each
 * solve, so vectors changed through SetData count from the next step. Destroying a one-row
 * constraint removes it from the world, which must still exist.
 */
#include "Engine/Physics/ConstraintServices.h"

#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/VelocityMotor.h"

namespace {

constexpr btTypedConstraintType kOneRowType = static_cast<btTypedConstraintType>(13);

bool Finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool FiniteData(const Vec3& first, const Vec3& second, const char* who) {
  if (Finite3(first) && Finite3(second)) return true;
  CORE_LOG(LOG_ERROR, "%s: data (%g, %g, %g) (%g, %g, %g) is not finite; refused", who, first.x, first.y, first.z,
           second.x, second.y, second.z);
  return false;
}

// Zero angular parts make the row push the body without turning it. Nothing is written for the
// second body, which is Bullet's fixed one.
void LinearRow(btTypedConstraint::btConstraintInfo2* info, const Vec3& axis) {
  info->m_J1linearAxis[0] = axis.x;
  info->m_J1linearAxis[1] = axis.y;
  info->m_J1linearAxis[2] = axis.z;
  for (int i = 0; i < 3; ++i) info->m_J1angularAxis[i] = 0.0f;
}

template <typename T>
T* CreateOneRow(RigidObject* object, const OneRowConstraintData& data, const char* who) {
  CORE_CHECK(object && object->body && object->world);
  if (!FiniteData(data.first, data.second, who)) return nullptr;
  T* c = new T(*object->body, object->world, data.first, data.second);
  if (!c) return nullptr;
  object->world->Dynamics()->addConstraint(c, false);
  return c;
}

Vec3 Rotate(const btMatrix3x3& basisInverse, const Vec3& v) {
  const btVector3 r = basisInverse * btVector3(v.x, v.y, v.z);
  return Vec3(r.x(), r.y(), r.z());
}

}  // namespace

OneRowConstraint::OneRowConstraint(btRigidBody& body, PhysicsWorld* world, const Vec3& first, const Vec3& second)
    : btTypedConstraint(kOneRowType, body, btTypedConstraint::getFixedBody()),
      m_world(world),
      m_first(first),
      m_second(second) {}

// The world keeps a bare pointer to the constraint, so it has to be taken out before its memory is
// freed.
OneRowConstraint::~OneRowConstraint() {
  if (m_world) m_world->Dynamics()->removeConstraint(this);
}

void* OneRowConstraint::operator new(size_t size) { return GlobalHeap::AllocSmall(size); }
void OneRowConstraint::operator delete(void* block) { GlobalHeap::FreeSmall(block); }

bool OneRowConstraint::SetData(const Vec3& first, const Vec3& second) {
  if (!FiniteData(first, second, "OneRowConstraint::SetData")) return false;
  // Both vectors were checked before either is written, so a refusal leaves no half-changed pair.
  m_first = first;
  m_second = second;
  return true;
}

void OneRowConstraint::getInfo1(btConstraintInfo1* info) {
  info->m_numConstraintRows = 1;
  info->nub = 0;
}

void OneRowConstraint::CheckRow(const btConstraintInfo2* info) const { Physics::CheckConstraintRows(this, info, 1); }

void SoftWallConstraint::getInfo2(btConstraintInfo2* info) {
  LinearRow(info, m_first);
  // The error is the speed along n the solver aims for: s = 2 and k = 3 give -6, so a body coming
  // in at -8 is slowed toward -6, while one at -4 would need a negative impulse, which the lower
  // limit forbids.
  info->m_constraintError[0] = -(m_second.y * m_second.x);
  info->m_lowerLimit[0] = 0.0f;
  // A large finite number, because CheckRow traps on infinity.
  info->m_upperLimit[0] = FLT_MAX;
  CheckRow(info);
}

void MagnetConstraint::getInfo2(btConstraintInfo2* info) {
  LinearRow(info, m_second);
  // Turns the error into a speed, fps being one over the time step: e = 0.5, fps = 60 and erp =
  // 0.2 aim for 6 along d. The lower limit of 0 keeps a faster body from being braked.
  info->m_constraintError[0] = m_first.y * info->fps * info->erp;
  info->m_lowerLimit[0] = 0.0f;
  info->m_upperLimit[0] = m_first.x;
  CheckRow(info);
}

namespace Physics {

Joint* CreateConeTwistAtFrame(RigidObject* a, RigidObject* b, const Pose& frame, f32 twistSpan, f32 swingSpan2,
                              f32 swingSpan1) {
  Pose local[2] = {frame, frame};
  RigidObject* objects[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    if (!objects[i]) continue;
    const btTransform& world = objects[i]->motionState.world;
    // The conjugate is the inverse only of a unit quaternion, and the transpose only of a basis
    // without scale.
    const Quat r = Physics::QuatFromBasis(world.getBasis()).Normalized();
    const btMatrix3x3 inverse = world.getBasis().transpose();
    const btVector3& p = world.getOrigin();
    // The origin is subtracted before rotating: for an unrotated object at (10, 0, 0), a frame at
    // (12, 0, 0) becomes (2, 0, 0).
    local[i].position =
        Rotate(inverse, Vec3(frame.position.x - p.x(), frame.position.y - p.y(), frame.position.z - p.z()));
    local[i].rotation = r.Conjugate() * frame.rotation;
  }
  return CreateConeTwist(a, b, local[0], local[1], twistSpan, swingSpan2, swingSpan1);
}

SoftWallConstraint* CreateSoftWallConstraint(RigidObject* object, const OneRowConstraintData& data) {
  return CreateOneRow<SoftWallConstraint>(object, data, "Physics::CreateSoftWallConstraint");
}

MagnetConstraint* CreateMagnetConstraint(RigidObject* object, const OneRowConstraintData& data) {
  return CreateOneRow<MagnetConstraint>(object, data, "Physics::CreateMagnetConstraint");
}

SpaceShip* CreateSpaceShip(RigidObject* object, const Vec3& directionA, const Vec3& directionB, const Vec3& axis) {
  CORE_CHECK(object && object->body && object->world);
  if (!Finite3(directionA) || !Finite3(directionB) || !Finite3(axis)) {
    CORE_LOG(LOG_ERROR, "Physics::CreateSpaceShip: a direction is not finite; no motor made");
    return nullptr;
  }
  btRigidBody& body = *object->body;
  // The motor works on the body, which sits at the object's frame times its offset.
  const btMatrix3x3 toBody = object->motionState.offset.getBasis().transpose();
  const btVector3 a = toBody * btVector3(directionA.x, directionA.y, directionA.z);
  const btVector3 b = toBody * btVector3(directionB.x, directionB.y, directionB.z);
  const btVector3 x = toBody * btVector3(axis.x, axis.y, axis.z);
  SpaceShip* ship = NewSpaceShip(object, a, b, x);
  CORE_CHECK(ship != nullptr);
  object->flags |= kObjectShip | kObjectShipMotor;
  // The motor does the damping, and a ship asleep would drop out of the sky when woken.
  body.setDamping(0.0f, 0.0f);
  const int state = body.getActivationState();
  // A body whose simulation is disabled stays so; forceActivationState would override that state.
  if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) body.forceActivationState(DISABLE_DEACTIVATION);
  const btCollisionShape* shape = body.getCollisionShape();
  if (shape && shape->isConvex()) {
    const btConvexShape* convex = static_cast<const btConvexShape*>(shape);
    // Distance between the support points at both ends, measured along x: a box with half extent
    // 0.25 there gives 0.5 and is logged. It is the true size only for a unit axis.
    const f32 extent = btFabs((convex->localGetSupportingVertex(x) - convex->localGetSupportingVertex(-x)).dot(x));
    if (extent < 0.6f) CORE_LOG(LOG_ERROR, "Ship size too small: %.3f", static_cast<double>(extent));
  }
  object->world->Dynamics()->addConstraint(ship, false);
  return ship;
}

void DestroyOwnedConstraint(OneRowConstraint*& slot) {
  if (!slot) return;
  // The virtual destructor takes the constraint out of its world; clearing the caller's pointer
  // makes a second call do nothing.
  delete slot;
  slot = nullptr;
}

void CheckConstraintRows(const btTypedConstraint*, const btTypedConstraint::btConstraintInfo2* info, int rows) {
  CORE_CHECK(std::isfinite(info->fps) && std::isfinite(info->erp));
  for (int r = 0; r < rows; ++r) {
    // Rows lie `rowskip` floats apart, so with a rowskip of 50 row 2 starts at index 100.
    const int s = r * info->rowskip;
    for (int k = 0; k < 3; ++k) {
      CORE_CHECK(std::isfinite(info->m_J1linearAxis[s + k]) && std::isfinite(info->m_J1angularAxis[s + k]));
      if (info->m_J2linearAxis) CORE_CHECK(std::isfinite(info->m_J2linearAxis[s + k]));
      if (info->m_J2angularAxis) CORE_CHECK(std::isfinite(info->m_J2angularAxis[s + k]));
    }
    CORE_CHECK(std::isfinite(info->m_constraintError[s]) && std::isfinite(info->cfm[s]));
    CORE_CHECK(std::isfinite(info->m_lowerLimit[s]) && std::isfinite(info->m_upperLimit[s]));
  }
}

}  // namespace Physics
