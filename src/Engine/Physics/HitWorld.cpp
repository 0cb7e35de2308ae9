/*
 * Creates hit worlds and their collision objects, and takes the objects down in two steps. An
 * object starts in CreateHitCollisionObject, which ties the Bullet object and the record together
 * through the user pointer and adds it to the world. Destroy removes it from the world and queues
 * it, and FlushHitCollisionQueue later releases the shape and the record. The pool and the queue
 * are shared by all hit worlds. The last methods turn an object found by a query back into its
 * owner and flags.
 */
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/SolidDescs.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/HitCollisionBroadphase.h"
#include "Engine/Physics/PhysicsDebugDraw.h"
#include "Engine/Physics/ShapeFactory.h"

namespace {

ObjectPool& Pool() {
  static ObjectPool s_pool("Physics/CollisionObject", sizeof(CollisionObject), 32 * 1024);
  return s_pool;
}

Vector<CollisionObject*>& FreeQueue() {
  static Vector<CollisionObject*> s_queue = [] {
    Vector<CollisionObject*> v;
    v.Reserve(128);
    return v;
  }();
  return s_queue;
}

btTransform ToBt(const Vec3& p, const Quat& q) {
  return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
}

bool IsUnitScale(const Vec3& s) {
  return std::fabs(s.x - 1.0f) < Physics::kScaleTolerance && std::fabs(s.y - 1.0f) < Physics::kScaleTolerance &&
         std::fabs(s.z - 1.0f) < Physics::kScaleTolerance;
}

}  // namespace

void CollisionObject::Destroy() {
  // Without this check a second call would queue the record twice, and the flush would release its
  // shape and delete it twice.
  if (IsDestroyed()) return;
  if (m_world) m_world->m_world->removeCollisionObject(&m_object);
  m_world = nullptr;
  m_flags |= kCollisionObjectDestroyed;
  FreeQueue().PushBack(this);
}

namespace Physics {

HitCollisionWorld* CreateHitCollisionWorld() {
  auto* w = new HitCollisionWorld();
  w->m_configuration = new PhysicsCollisionConfiguration();
  w->m_drawer = new PhysicsDebugDrawer();
  w->m_dispatcher = new btCollisionDispatcher(w->m_configuration);
  w->m_broadphase = new HitCollisionBroadphase();
  w->m_world = new btCollisionWorld(w->m_dispatcher, w->m_broadphase, w->m_configuration);
  w->m_world->setDebugDrawer(w->m_drawer);
  return w;
}

void DestroyHitCollisionWorld(HitCollisionWorld* w) {
  if (!w) return;
  // The Bullet world goes first because it holds pointers to the dispatcher and broadphase, and
  // its destructor uses them for objects still inside.
  delete w->m_world;
  delete w->m_configuration;
  delete w->m_dispatcher;
  delete w->m_broadphase;
  delete w->m_drawer;
  delete w;
}

CollisionObject* CreateHitCollisionObject(HitCollisionWorld* world, const Vec3& position, const Quat& rotation,
                                          const Vec3& scale, const Vec3& offsetPosition, const Quat& offsetRotation,
                                          btCollisionShape* shape, i32 userValue) {
  // Bullet's ray test would take a terrain for its own heightfield class; the hit world answers rays
  // through it, so a heightfield (only bad model data asks for one) never becomes a hit box.
  if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
    CORE_LOG(LOG_ERROR, "A heightfield cannot be a hit box (user value %d): left out.", userValue);
    ReleaseShape(shape);
    return nullptr;
  }
  CollisionObject* r = Pool().New<CollisionObject>();
  r->m_object.setCollisionShape(shape);
  // Lets a query that is given only the Bullet object find its record.
  r->m_object.setUserPointer(r);
  r->m_position = position;
  r->m_rotation = rotation;
  r->m_offsetPosition = offsetPosition;
  r->m_offsetRotation = offsetRotation;
  // Unscaled objects, the common case, leave the shape alone.
  if (!IsUnitScale(scale)) {
    // The offset is scaled with the shape so that the two keep their relative placement. Scaling
    // changes the shape itself, so any other object using the same shape would change size too.
    r->m_offsetPosition = Vec3(offsetPosition.x * scale.x, offsetPosition.y * scale.y, offsetPosition.z * scale.z);
    shape->setLocalScaling(btVector3(scale.x, scale.y, scale.z));
    r->m_scale = Vec3(scale.x, scale.y, scale.z);
  }
  // The offset applies in the owner's space, then the owner's pose. With the owner at (10, 0, 0)
  // unrotated, an offset of (1, 0, 0) and a scale of 2, the object stands at (12, 0, 0).
  r->m_object.setWorldTransform(ToBt(position, rotation) * ToBt(r->m_offsetPosition, offsetRotation));
  r->m_userValue = userValue;
  if (world) {
    r->m_world = world;
    // Scale and transform must be set by now, since Bullet computes the broadphase box here. Mask
    // -1 has all bits set, so selection is left to the layer mask and m_userValue.
    world->m_world->addCollisionObject(&r->m_object, 1, -1);
  }
  return r;
}

void UpdateHitCollisionPairs(HitCollisionWorld* world) { world->m_world->computeOverlappingPairs(); }

void FlushHitCollisionQueue() {
  Vector<CollisionObject*>& queue = FreeQueue();
  for (CollisionObject* r : queue) {
    // The shape is reached through the record, so it must be released before the record is
    // deleted.
    ReleaseShape(r->m_object.getCollisionShape());
    Pool().Delete(r);
  }
  queue.Clear();
}

u32 HitCollisionQueueSize() { return FreeQueue().Size(); }

}  // namespace Physics

// With kSecondarySceneOwner the owner is looked up through the world, so it is null for an object
// in no world, including one already destroyed. Without the flag the stored entity is still
// returned after Destroy.
EngineEntity* HitCollisionWorld::OwnerOf(void* object) {
  const CollisionObject* c = static_cast<const CollisionObject*>(object);
  if (c->m_flags & kSecondarySceneOwner) {
    const PhysicsQueryWorld* level = c->m_world ? static_cast<const PhysicsQueryWorld*>(c->m_world->m_userPointer) : nullptr;
    return level ? level->sceneCollisionEntity : nullptr;
  }
  return reinterpret_cast<EngineEntity*>(static_cast<uintptr_t>(c->m_extra[0]));
}

u32 HitCollisionWorld::FlagsOf(void* object) { return static_cast<const CollisionObject*>(object)->m_flags; }

void HitCollisionWorld::ResolveHitOwner(void* object, const btCollisionShape* shape, EngineEntity*& entity,
                                        u32& value) {
  const HitOwner owner = Physics::ResolveHitOwner(static_cast<const CollisionObject*>(object), shape);
  entity = static_cast<EngineEntity*>(owner.owner);
  value = static_cast<u32>(owner.value);
}
