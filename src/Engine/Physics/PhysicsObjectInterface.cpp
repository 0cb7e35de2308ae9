#include "Engine/Physics/PhysicsObjectInterface.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

constexpr int kCollisionFlag0x800 = 0x800;

btRigidBody* MovingBody(RigidObject* o) { return o->body && (o->flags & kObjectMoving) ? o->body : nullptr; }

}  // namespace

namespace PhysicsObjectInterface {

void SetPairFilter(RigidObject* object, bool on) {
  if (!object->body && !object->ghost) return;
  if (on) {
    object->flags |= kObjectPairFilter;
  } else {
    object->flags &= ~kObjectPairFilter;
  }
}

void SetIgnoreCollision(RigidObject* a, RigidObject* b, bool ignore) {
  btCollisionObject* ca = a->CollisionObject();
  btCollisionObject* cb = b->CollisionObject();
  if (!ca || !cb) return;
  // The library's own exclusion list sets its check state from the list's size.
  ca->setIgnoreCollisionCheck(cb, ignore);
}

void SetCollisionFlag0x800(RigidObject* object, bool on) {
  btCollisionObject* co = object->CollisionObject();
  if (!co) return;
  const int f = co->getCollisionFlags();
  co->setCollisionFlags(on ? (f | kCollisionFlag0x800) : (f & ~kCollisionFlag0x800));
  if (f & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) {
    co->setIslandTag(-1);
    co->setCompanionId(-2);
    co->setHitFraction(1.0f);
  }
}

void DisableDeactivation(RigidObject* object) {
  btCollisionObject* target = nullptr;
  if (MovingBody(object)) {
    target = object->body;
  } else if (object->softBody || object->ghost) {
    target = object->body ? static_cast<btCollisionObject*>(object->body) : object->CollisionObject();
  }
  if (target) target->forceActivationState(DISABLE_DEACTIVATION);
}

void SetCcdSweptSphereRadius(RigidObject* object, f32 radius) {
  if (btCollisionObject* co = object->CollisionObject()) co->setCcdSweptSphereRadius(radius);
}

void SetCcdMotionThreshold(RigidObject* object, f32 threshold) {
  if (btCollisionObject* co = object->CollisionObject()) co->setCcdMotionThreshold(threshold);
}

void SetAngularFactor(RigidObject* object, const Vec3& factor) {
  if (btRigidBody* body = MovingBody(object)) body->setAngularFactor(btVector3(factor.x, factor.y, factor.z));
}

void SetLinearFactor(RigidObject* object, const Vec3& factor) {
  // The library recomputes the per-axis inverse mass from the factor.
  if (btRigidBody* body = MovingBody(object)) body->setLinearFactor(btVector3(factor.x, factor.y, factor.z));
}

void SetGravityScale(RigidObject* object, f32 scale) {
  btRigidBody* body = MovingBody(object);
  if (!body || !object->world) return;
  if (!std::isfinite(scale)) {
    CORE_LOG(LOG_ERROR, "PhysicsObjectInterface::SetGravityScale: scale %g is not finite; gravity kept", scale);
    return;
  }
  body->setGravity(scale * object->world->Gravity());  // force = acceleration / inverse mass
}

bool HasGhost(const RigidObject* object) { return object->ghost != nullptr; }

bool UsesShape(const RigidObject* object, const btCollisionShape* shape) {
  if (!object->body) return false;
  const btCollisionShape* own = object->body->getCollisionShape();
  if (own == shape) return true;
  if (!own->isCompound()) return false;
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(own);
  for (int i = 0; i < compound->getNumChildShapes(); ++i)
    if (compound->getChildShape(i) == shape) return true;
  return false;
}

}  // namespace PhysicsObjectInterface
