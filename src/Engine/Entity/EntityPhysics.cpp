// An engine entity's way to its physics bodies: velocities, forces, mass and centre of mass. An
// entity without a usable body of its own answers through its parent (a wheel through its car), and
// setters spread to the children.
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cfloat>

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {
btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// The main body when it exists, is not destroyed and has a rigid body.
btRigidBody* UsableMain(EngineEntity& e) {
  const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(&e);
  if (!r || !r->mainBody || r->mainBody->IsDestroyed()) return nullptr;
  return r->mainBody->body;
}

bool IsDynamic(const RigidObject* o) {
  return o->body && !(o->flags & kObjectKinematic) && !o->body->isStaticOrKinematicObject() &&
         o->body->getInvMass() != 0.0f;
}

RigidObject* MainObject(EngineEntity& e) {
  const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(&e);
  return r && r->mainBody && !r->mainBody->IsDestroyed() ? r->mainBody : nullptr;
}

f32 BodyMass(const RigidObject* o) {
  if (!o || !o->body) return 0.0f;
  if (!o->body->isActive()) return FLT_MAX;
  const f32 inv = o->body->getInvMass();
  return inv != 0.0f ? 1.0f / inv : FLT_MAX;
}
}  // namespace

Vec3 EngineEntity::GetLinearVelocity() {
  if (btRigidBody* b = UsableMain(*this)) return b->isActive() ? FromBt(b->getLinearVelocity()) : Vec3(0, 0, 0);
  return m_parent ? m_parent->GetLinearVelocity() : Vec3(0, 0, 0);
}

Vec3 EngineEntity::GetAngularVelocity() {
  if (btRigidBody* b = UsableMain(*this)) return b->isActive() ? FromBt(b->getAngularVelocity()) : Vec3(0, 0, 0);
  return m_parent ? m_parent->GetAngularVelocity() : Vec3(0, 0, 0);
}

Vec3 EngineEntity::GetPointVelocity(const Vec3& point) {
  if (btRigidBody* b = UsableMain(*this)) {
    if (!b->isActive()) return Vec3(0, 0, 0);
    const btVector3 rel = Bt(point) - b->getCenterOfMassPosition();
    return FromBt(b->getLinearVelocity() + b->getAngularVelocity().cross(rel));
  }
  return m_parent ? m_parent->GetPointVelocity(point) : Vec3(0, 0, 0);
}

void EngineEntity::SetLinearVelocity(const Vec3& velocity) {
  RigidObject* o = MainObject(*this);
  if (!o && IsModelLoading()) {
    if (EntityModelLoadComponent* r = FindEngineComponent<EntityModelLoadComponent>(this)) {
      r->velocity = velocity;
      r->state |= ENTITY_MODEL_LOAD_APPLY_VELOCITY;
    }
  } else if (o && IsDynamic(o)) {
    o->body->activate(true);
    o->body->setLinearVelocity(Bt(velocity));
  }
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetLinearVelocity(velocity);
}

void EngineEntity::SetAngularVelocity(const Vec3& velocity) {
  if (RigidObject* o = MainObject(*this); o && IsDynamic(o)) {
    o->body->activate(true);
    o->body->setAngularVelocity(Bt(velocity));
  }
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetAngularVelocity(velocity);
}

void EngineEntity::SetLockedAxes(u32 axes) {
  if (RigidObject* o = MainObject(*this); o && o->body && o->world) {
    // Bits 0-2 lock the linear x, y, z axes, bits 3-5 the angular ones.
    o->body->setLinearFactor(btVector3(axes & 1 ? 0 : 1, axes & 2 ? 0 : 1, axes & 4 ? 0 : 1));
    o->body->setAngularFactor(btVector3(axes & 8 ? 0 : 1, axes & 16 ? 0 : 1, axes & 32 ? 0 : 1));
  }
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetLockedAxes(axes);
}

void EngineEntity::SetGravityEnabled(bool on) {
  if (RigidObject* o = MainObject(*this); o && IsDynamic(o)) {
    const btVector3 g = on && o->world ? o->world->Gravity() : btVector3(0, 0, 0);
    o->body->setGravity(g);  // the force follows from the inverse mass
  }
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetGravityEnabled(on);
}

void EngineEntity::AddForceAtPos(const Vec3& force, const Vec3& point, i32 mode) {
  EngineEntity* e = this;
  RigidObject* o = nullptr;
  for (; e; e = e->m_parent)
    if ((o = MainObject(*e))) break;
  if (!o || !IsDynamic(o) || mode < 0 || mode > 2) return;
  btRigidBody* b = o->body;
  const btVector3 f = Bt(force);
  const btVector3 rel = Bt(point) - b->getCenterOfMassPosition();
  b->activate(true);
  if (mode == 0) {
    b->applyForce(f, rel);
  } else if (mode == 1) {
    b->applyImpulse(f, rel);
  } else {
    // A velocity change whatever the mass: the impulse that gives it.
    b->applyImpulse(f / b->getInvMass(), rel);
  }
}

void EngineEntity::AddLocalForceAtLocalPos(const Vec3& force, const Vec3& point, i32 mode) {
  EngineEntity* e = this;
  RigidObject* o = nullptr;
  for (; e; e = e->m_parent)
    if ((o = MainObject(*e))) break;
  if (!o || !o->body) return;
  const btTransform& t = o->body->getWorldTransform();
  e->AddForceAtPos(FromBt(t.getBasis() * Bt(force)), FromBt(t * Bt(point)), mode);
}

f32 EngineEntity::GetMass() {
  const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(this);
  if (!r) return 0.0f;
  f32 mass = 0.0f;
  const bool mainIsBone = !r->boneBodies.Empty() && r->boneBodies[0].body == r->mainBody;
  if (r->mainBody && !mainIsBone) mass += BodyMass(r->mainBody);
  for (const RigidObjectComponent::BoneBody& b : r->boneBodies) mass += BodyMass(b.body);
  return mass > FLT_MAX ? FLT_MAX : mass;
}

Vec3 EngineEntity::GetPhysicsCMassPos() {
  RigidObject* o = MainObject(*this);
  if (!o) return GetCenter();
  // The rigid body's frame is the centre of mass.
  if (o->body) return FromBt(o->body->getCenterOfMassPosition());
  return o->renderPosition;
}

Vec3 EngineEntity::GetCMassLocalPos() {
  RigidObject* o = MainObject(*this);
  if (!o) return (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  // The body sits at the centre of mass; the object frame follows through the motion state's offset.
  if (!o->body && !o->ghost) return Vec3(0, 0, 0);
  return FromBt(o->motionState.offset.getOrigin());
}
