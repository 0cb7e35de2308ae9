/*
 * Drives a rigid body toward target velocities through a constraint of three or six solver rows,
 * and feeds destroyed motors back to their pool. The setters only store values; the solver picks
 * them up in getInfo1 and getInfo2 during a step, where the body-frame directions are turned into
 * world space afresh. NewSpaceShip takes a motor from the pool, the caller adds it to a world, and
 * Destroy removes it and puts it on the single deletion list. That list has to be registered again
 * for each start of the physics module, so code reaches it through Deletions.
 */
#include "Engine/Physics/VelocityMotor.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"

// A field that takes SpaceShip past 208 bytes stops the build here.
static_assert(sizeof(SpaceShip) <= 208, "a motor fits the pool's element");

namespace {

bool Finite3(f32 a, f32 b, f32 c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

bool Refused(const char* what, f32 a, f32 b, f32 c) {
  if (Finite3(a, b, c)) return false;
  CORE_LOG(LOG_ERROR, "SpaceShip::%s: refused non-finite values (%g, %g, %g); the previous ones stay", what,
           static_cast<double>(a), static_cast<double>(b), static_cast<double>(c));
  return true;
}

// The three values of one setter, unless one of them is not finite.
void Store(const char* what, f32 (&to)[3], f32 a, f32 b, f32 c) {
  // All three values are checked before the first is written, so a refusal cannot leave a mix of
  // old and new ones.
  if (Refused(what, a, b, c)) return;
  to[0] = a;
  to[1] = b;
  to[2] = c;
}

bool FiniteVector(const btVector3& v) { return Finite3(v.x(), v.y(), v.z()); }

// The queue of destroyed motors, freed with the frame's other records.
class SpaceShipDeletionList final : public PendingDeleteList {
 public:
  void Init() override { m_queue.Reserve(128); }
  void Shutdown() override {
    // Queued motors go back to the pool before the queue holding their pointers is freed.
    Flush();
    m_queue.Free();
  }
  void Flush() override {
    ObjectPool& pool = Physics::SpaceShipPool();
    for (SpaceShip* ship : m_queue) {
      CORE_CHECK(pool.LiveCount() > 0);
      pool.Delete(ship);
    }
    m_queue.Clear();
  }
  bool IsEmpty() const override { return m_queue.Empty(); }
  void Queue(SpaceShip* ship) { m_queue.PushBack(ship); }
  u32 Size() const { return m_queue.Size(); }

 private:
  Vector<SpaceShip*> m_queue;
};

SpaceShipDeletionList s_deletions;
u32 s_registeredStart = 0;  // the module start the list was registered with

SpaceShipDeletionList& Deletions() {
  // Registers once per start: a second call in the same start finds equal counts and returns the
  // list at once.
  if (s_registeredStart != Physics::StartCount()) {
    s_registeredStart = Physics::StartCount();
    Physics::RegisterDeletionList(&s_deletions, Physics::FlushStage::kAfterJoints);
  }
  return s_deletions;
}

}  // namespace

SpaceShip::SpaceShip(RigidObject* owner, const btVector3& directionA, const btVector3& directionB,
                     const btVector3& axis)
    : btTypedConstraint(static_cast<btTypedConstraintType>(kSpaceShipConstraintType), *owner->body,
                        btTypedConstraint::getFixedBody()),
      m_owner(owner),
      m_directionA(directionA),
      m_directionB(directionB),
      m_axis(axis) {}

btVector3 SpaceShip::World(const btVector3& local) const {
  // Only the basis is applied, not the position, because these are directions; reading the
  // transform on each call makes them follow the body.
  return getRigidBodyA().getWorldTransform().getBasis() * local;
}

void SpaceShip::Destroy() {
  CORE_CHECK(m_owner != nullptr && m_owner->world != nullptr);
  // Flags and world are reached through m_owner, so it is cleared only after both are done. A
  // second Destroy then stops at the check above.
  m_owner->flags &= ~(kObjectShip | kObjectShipMotor);
  m_owner->world->Dynamics()->removeConstraint(this);
  m_owner = nullptr;
  Deletions().Queue(this);
}

void SpaceShip::SetMaxForce(f32 a, f32 b, f32 c) { Store("SetMaxForce", m_maxForce, a, b, c); }
void SpaceShip::SetTargetLinearVelocity(f32 a, f32 b, f32 c) {
  Store("SetTargetLinearVelocity", m_targetLinear, a, b, c);
}
void SpaceShip::SetMaxTorque(f32 a, f32 b, f32 c) { Store("SetMaxTorque", m_maxTorque, a, b, c); }
void SpaceShip::SetTargetAngularVelocity(f32 a, f32 b, f32 c) {
  Store("SetTargetAngularVelocity", m_targetAngular, a, b, c);
}

void SpaceShip::GetAngularRates(f32& a, f32& b, f32& c) const {
  const btVector3& w = getRigidBodyA().getAngularVelocity();
  a = w.dot(World(m_directionA));
  b = w.dot(World(m_directionB));
  c = w.dot(World(m_axis));
}

void SpaceShip::GetWorldDirections(btVector3& a, btVector3& b, btVector3& axis) const {
  a = World(m_directionA);
  b = World(m_directionB);
  axis = World(m_axis);
}

void SpaceShip::AddAngularAcceleration(f32 a, f32 b, f32 c) {
  if (!m_angularOnly || !m_owner || !m_owner->world) return;
  if (Refused("AddAngularAcceleration", a, b, c)) return;
  btRigidBody& body = getRigidBodyA();
  const f32 h = m_owner->world->FixedStep();
  const btVector3 w = body.getAngularVelocity();
  const btVector3 wa = World(m_directionA), wb = World(m_directionB), wx = World(m_axis);
  // The velocity is rebuilt from its three projections, each raised by step times acceleration.
  // With a step of 0.02 and a = 5, the rate about A grows by 0.1. This holds for directions that
  // are unit length and at right angles.
  body.setAngularVelocity(wa * (w.dot(wa) + h * a) + wb * (w.dot(wb) + h * b) + wx * (w.dot(wx) + h * c));
}

void SpaceShip::getInfo1(btConstraintInfo1* info) {
  // Must equal the number of rows getInfo2 writes, so the angular-only switch may not change
  // between the two calls.
  info->m_numConstraintRows = m_angularOnly ? 3 : 6;
  info->nub = 0;
}

void SpaceShip::getInfo2(btConstraintInfo2* info) {
  CORE_CHECK(std::isfinite(info->fps) && info->fps > 0.0f && std::isfinite(info->erp) &&
             std::isfinite(info->m_damping));
  // The solver passes the inverse of the step; dt turns force and torque caps into impulse limits.
  const f32 dt = 1.0f / info->fps;
  const btVector3 axes[3] = {World(m_directionA), World(m_directionB), World(m_axis)};
  for (const btVector3& a : axes) CORE_CHECK(FiniteVector(a));
  const int skip = info->rowskip;
  int row = 0;
  // Fills one row for the first body only, the second being the fixed one, and moves on to the
  // next. The target velocity goes in as the row's error. At 50 steps a second a cap of 100 gives
  // limits of -2 and 2; a cap of 0 gives 0 and 0, so the row cannot push.
  auto write = [&](btScalar* jacobian, const btVector3& axis, f32 target, f32 cap) {
    jacobian[row * skip + 0] = axis.x();
    jacobian[row * skip + 1] = axis.y();
    jacobian[row * skip + 2] = axis.z();
    info->m_constraintError[row * skip] = target;
    info->cfm[row * skip] = 0.0f;
    info->m_lowerLimit[row * skip] = -dt * cap;
    info->m_upperLimit[row * skip] = dt * cap;
    CORE_CHECK(std::isfinite(info->m_lowerLimit[row * skip]) && std::isfinite(info->m_upperLimit[row * skip]));
    ++row;
  };
  if (!m_angularOnly) {
    for (int i = 0; i < 3; ++i) write(info->m_J1linearAxis, axes[i], m_targetLinear[i], m_maxForce[i]);
  }
  for (int i = 0; i < 3; ++i) write(info->m_J1angularAxis, axes[i], m_targetAngular[i], m_maxTorque[i]);
}

namespace Physics {

SpaceShip* NewSpaceShip(RigidObject* owner, const btVector3& directionA, const btVector3& directionB,
                        const btVector3& axis) {
  if (!owner || !owner->body) return nullptr;
  // Registers the list before a motor exists that could be queued on it.
  Deletions();
  return SpaceShipPool().New<SpaceShip>(owner, directionA, directionB, axis);
}

u32 QueuedSpaceShips() { return Deletions().Size(); }

void KeepSpaceShipRoom(u32 more) {
  Deletions();
  ObjectPool& pool = SpaceShipPool();
  // Room is asked for as a total, so the live motors are added to the extra ones.
  pool.KeepRoom(pool.LiveCount() + more);
}

}  // namespace Physics
