// Forces, damping, mass and sleep of a RigidObject's body (declared in PhysicsObject.h). Objects that
// cannot take an operation ignore it, so callers need no checks of their own.
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsObject.h"

namespace {

enum ForceKind : u32 { kForce = 0, kImpulse = 1, kVelocityChange = 2 };

bool TakesForces(const RigidObject* o) {
  return o->body && (o->flags & kObjectMoving) && !(o->flags & kObjectKinematic);
}

bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Values come from gameplay: one that is not finite would spread through the solver to every body.
bool Refused(const char* what, const Vec3& v, const Vec3& p) {
  if (FiniteVec(v) && FiniteVec(p)) return false;
  CORE_LOG(LOG_ERROR, "%s: vector (%g, %g, %g) or point (%g, %g, %g) is not finite; nothing applied", what, v.x, v.y,
           v.z, p.x, p.y, p.z);
  return true;
}

btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

f32 ClampDamping(f32 v) {
  if (!(v >= 0.0f)) return 0.0f;  // also a value that is not a number
  return v > 1.0f ? 1.0f : v;
}

// `r` is the arm from the centre of mass in world axes, as Bullet's applyForce and applyImpulse
// expect it.
void AtPoint(btRigidBody* body, const btVector3& vector, const btVector3& r, u32 kind) {
  switch (kind) {
    case kForce:
      body->applyForce(vector, r);  // force ⊙ linear factor, torque (r × f) ⊙ angular factor
      break;
    case kImpulse:
      if (body->getInvMass() != 0.0f) body->applyImpulse(vector, r);
      break;
    case kVelocityChange:
      // An impulse is mass times velocity change, so dividing by the inverse mass turns one into
      // the other: inverse mass 0.25 and a change of 2 give an impulse of 8. The zero test keeps
      // out a division by zero.
      if (body->getInvMass() != 0.0f) body->applyImpulse(vector / body->getInvMass(), r);
      break;
    default: break;
  }
}

// The object's body when it moves; else the body or the collision object of its other object.
btCollisionObject* SleepTarget(RigidObject* o) {
  if (o->body && (o->flags & kObjectMoving)) return o->body;
  if (o->softBody) return o->body ? static_cast<btCollisionObject*>(o->body) : o->CollisionObject();
  return nullptr;
}

}  // namespace

void RigidObject::ApplyCentralForce(const Vec3& vector, u32 kind) {
  if (!TakesForces(this) || Refused("RigidObject::ApplyCentralForce", vector, Vec3(0, 0, 0))) return;
  const btVector3 v = Bt(vector);
  // A force is gathered for the next step, while an impulse or a velocity change alters the
  // velocity at once.
  switch (kind) {
    case kForce: body->applyCentralForce(v); break;
    case kImpulse: body->applyCentralImpulse(v); break;
    case kVelocityChange:
      // Not scaled by the linear factor: a velocity change is asked for as it stands.
      body->setLinearVelocity(body->getLinearVelocity() + v);
      break;
    default: break;
  }
}

void RigidObject::ApplyForceAtPoint(const Vec3& vector, const Vec3& worldPoint, u32 kind) {
  if (!TakesForces(this) || Refused("RigidObject::ApplyForceAtPoint", vector, worldPoint)) return;
  AtPoint(body, Bt(vector), Bt(worldPoint) - body->getCenterOfMassPosition(), kind);
}

void RigidObject::ApplyLocalForceAtLocalPoint(const Vec3& vector, const Vec3& point, u32 kind) {
  if (!TakesForces(this) || Refused("RigidObject::ApplyLocalForceAtLocalPoint", vector, point)) return;
  // Only the rotation is applied: the turned point is itself the arm, so no centre of mass is
  // subtracted as in ApplyForceAtPoint.
  const btMatrix3x3& basis = motionState.world.getBasis();
  AtPoint(body, basis * Bt(vector), basis * Bt(point), kind);
}

void RigidObject::SetLinearDamping(f32 value) {
  if (!body) return;
  // Bullet sets both dampings in one call, so the angular one is read back and passed along,
  // unchanged but for the clamp.
  body->setDamping(ClampDamping(value), ClampDamping(body->getAngularDamping()));
}

void RigidObject::SetAngularDamping(f32 value) {
  if (!body) return;
  body->setDamping(ClampDamping(body->getLinearDamping()), ClampDamping(value));
}

f32 RigidObject::GetMass() const {
  // FLT_MAX stands for a body that no force can move; the test for zero also keeps the division
  // below defined.
  if (!body || !(flags & kObjectMoving) || body->getInvMass() == 0.0f) return FLT_MAX;
  return 1.0f / body->getInvMass();
}

Vec3 RigidObject::GetLocalInertia() const {
  if (!body || !(flags & kObjectMoving)) return Vec3();
  const btVector3& i = body->getLocalInertia();
  return Vec3(i.x(), i.y(), i.z());
}

void RigidObject::SetMass(f32 mass, const Vec3* localInertia) {
  // Checked before the early return, so the mass must be positive and finite even for an object
  // that ignores the call.
  CORE_CHECK(mass > 0.0f && std::isfinite(mass));
  if (!body || !(flags & kObjectMoving)) return;
  btVector3 inertia(0, 0, 0);
  if (localInertia) {
    inertia = Bt(*localInertia);
  } else {
    body->getCollisionShape()->calculateLocalInertia(mass, inertia);
  }
  body->setMassProps(mass, inertia);
  // setMassProps changes only the local inertia; the world-space tensor has to be derived again,
  // or rotation would use the old one until the next update.
  body->updateInertiaTensor();
}

void RigidObject::Sleep() {
  btCollisionObject* target = SleepTarget(this);
  if (!target) return;
  const int state = target->getActivationState();
  // These two states are lasting settings: a body that must not sleep stays awake and a frozen one
  // stays frozen.
  if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) target->setActivationState(ISLAND_SLEEPING);
}

void RigidObject::WakeUp() {
  btCollisionObject* target = SleepTarget(this);
  if (!target) return;
  const int state = target->getActivationState();
  if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) target->setActivationState(ACTIVE_TAG);
  target->setDeactivationTime(0.0f);
}

void RigidObject::SetFrozen(bool frozen) {
  // Freezing twice has to stop here, or the second call would save DISABLE_SIMULATION as the state
  // to return to.
  if (!body || !(flags & kObjectMoving) || (flags & kObjectKinematic) || IsFrozen() == frozen) return;
  if (frozen) {
    activationBeforeFreeze = body->getActivationState();
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    body->forceActivationState(DISABLE_SIMULATION);
    flags |= kObjectFrozen;
    return;
  }
  flags &= ~kObjectFrozen;
  const int before = activationBeforeFreeze;
  // Bullet ignores setActivationState while simulation is disabled, hence the forced change. A
  // body that slept before the freeze comes back active, and its velocities stay zero because they
  // were not saved.
  body->forceActivationState(before == DISABLE_DEACTIVATION ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  body->setDeactivationTime(0.0f);
}

void RigidObject::PresetDeactivationTimer() {
  btCollisionObject* target = body ? static_cast<btCollisionObject*>(body) : CollisionObject();
  // Starts the timer partway, so a resting object reaches Bullet's sleep threshold sooner; its
  // activation state is not touched.
  if (target) target->setDeactivationTime(0.8f);
}
