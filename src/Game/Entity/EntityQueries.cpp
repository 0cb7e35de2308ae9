#include "Game/Entity/EntityQueries.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

constexpr u32 kGroupBits = ~kQueryLandscapeBit;

const RigidObject* ObjectOf(const btCollisionObject* o) { return static_cast<const RigidObject*>(o->getUserPointer()); }

// Passes the group and layer rule and the caller's filter; fills the attributed hit.
bool Attribute(const btCollisionObject* o, i32 child, u32 flags, EntityQueryFilter* filter, EntityQueryHit& hit) {
  const RigidObject* object = ObjectOf(o);
  if (!Physics::PassesObjectFilter(object, flags & kGroupBits, ~0u, nullptr)) return false;
  EngineEntity* owner = static_cast<EngineEntity*>(object->owner);
  hit.entity = owner;
  hit.object = o;
  hit.childShape = child;
  hit.flags = object->flags;
  return !(filter && filter->Reject(owner, hit.entity, hit.flags));
}

struct SphereContacts final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* query = nullptr;
  u32 flags = 0;
  EntityQueryFilter* filter = nullptr;
  bool stopAtFirst = false;
  bool hitAny = false;
  Vector<EntityQueryHit>* results = nullptr;
  Vector<EntityContact>* contactsOut = nullptr;
  EntityCollectMode mode = EntityCollectMode::EveryHit;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (stopAtFirst && hitAny) return false;
    const btCollisionObject* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return o != query && Physics::PassesObjectFilter(ObjectOf(o), flags & kGroupBits, ~0u, nullptr);
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int indexA,
                           const btCollisionObjectWrapper* b, int, int indexB) override {
    if (point.getDistance() > 0.0f || (stopAtFirst && hitAny)) return 0;
    const bool otherIsA = a->getCollisionObject() != query;
    const btCollisionObject* other = otherIsA ? a->getCollisionObject() : b->getCollisionObject();
    const int index = otherIsA ? indexA : indexB;
    const i32 child = other->getCollisionShape()->isCompound() ? index : -1;
    EntityQueryHit hit;
    if (!Attribute(other, child, flags, filter, hit)) return 0;
    hitAny = true;
    if (results) Append(hit);
    if (contactsOut) {
      const btVector3& p = otherIsA ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
      // The manifold's normal points from B to A; the record's points out of the hit body.
      const btVector3 n = otherIsA ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
      EntityContact& c = contactsOut->EmplaceBack();
      c.hit = hit;
      c.point = Vec3(p.x(), p.y(), p.z());
      c.normal = Vec3(n.x(), n.y(), n.z());
      c.distance = point.getDistance();
    }
    return 0;
  }
  void Append(const EntityQueryHit& hit) {
    for (const EntityQueryHit& r : *results) {
      if (mode == EntityCollectMode::PerObject && r.object == hit.object) return;
      if (mode == EntityCollectMode::PerEntity && r.entity == hit.entity) return;
      if (mode == EntityCollectMode::EveryHit && r.object == hit.object && r.childShape == hit.childShape) return;
    }
    results->PushBack(hit);
  }
};

void RunShape(const PhysicsWorld* world, btCollisionShape* shape, const btTransform& at, SphereContacts& contacts) {
  btCollisionObject probe;
  probe.setCollisionShape(shape);
  probe.setWorldTransform(at);
  contacts.query = &probe;
  world->Dynamics()->contactTest(&probe, contacts);
}

void RunSphere(const PhysicsWorld* world, const QuerySphere& sphere, SphereContacts& contacts) {
  btSphereShape shape(sphere.radius);
  RunShape(world, &shape,
           btTransform(btQuaternion::getIdentity(), btVector3(sphere.center.x, sphere.center.y, sphere.center.z)),
           contacts);
}

struct BoundsHits final : btBroadphaseAabbCallback {
  u32 flags = 0;
  EntityQueryFilter* filter = nullptr;
  bool hitAny = false;
  bool process(const btBroadphaseProxy* proxy) override {
    const btCollisionObject* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    EntityQueryHit hit;
    if (Attribute(o, -1, flags, filter, hit)) hitAny = true;
    return !hitAny;
  }
};

}  // namespace

bool OverlapSphereAny(const PhysicsWorld* world, const QuerySphere& sphere, bool precise, u32 flags,
                      EntityQueryFilter* filter) {
  // The landscape has no collision world of its own here: its bit asks the physics world nothing.
  if ((flags & kGroupBits) == 0 || !(sphere.radius > 0.0f)) return false;
  if (!precise) {
    BoundsHits hits;
    hits.flags = flags;
    hits.filter = filter;
    const btVector3 c(sphere.center.x, sphere.center.y, sphere.center.z),
        r(sphere.radius, sphere.radius, sphere.radius);
    world->Broadphase()->aabbTest(c - r, c + r, hits);
    return hits.hitAny;
  }
  SphereContacts contacts;
  contacts.flags = flags;
  contacts.filter = filter;
  contacts.stopAtFirst = true;
  RunSphere(world, sphere, contacts);
  return contacts.hitAny;
}

namespace {
// The collecting queries: the caller's array is emptied (kept, not freed) and then filled.
template <typename Record>
void CollectSphere(Vector<Record>& results, const PhysicsWorld* world, const QuerySphere& sphere, u32 flags,
                   EntityQueryFilter* filter, SphereContacts& contacts) {
  results.Clear();
  results.Reserve(64);
  if ((flags & kGroupBits) == 0 || !(sphere.radius > 0.0f)) return;
  contacts.flags = flags;
  contacts.filter = filter;
  RunSphere(world, sphere, contacts);
}
}  // namespace

void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QuerySphere& sphere, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode) {
  SphereContacts contacts;
  contacts.results = &results;
  contacts.mode = mode;
  CollectSphere(results, world, sphere, flags, filter, contacts);
}

void CollectContacts(Vector<EntityContact>& results, const PhysicsWorld* world, const QuerySphere& sphere, u32 flags,
                     EntityQueryFilter* filter) {
  SphereContacts contacts;
  contacts.contactsOut = &results;
  CollectSphere(results, world, sphere, flags, filter, contacts);
}

bool OverlapQuery::Test(const PhysicsWorld* world, u32 flags, EntityQueryFilter* filter) {
  if (m_result || (flags & kGroupBits) == 0) return m_result;
  if (!(m_halfExtents.x > 0.0f && m_halfExtents.y > 0.0f && m_halfExtents.z > 0.0f)) return false;
  btBoxShape shape(btVector3(m_halfExtents.x, m_halfExtents.y, m_halfExtents.z));
  SphereContacts contacts;
  contacts.flags = flags;
  contacts.filter = filter;
  contacts.stopAtFirst = true;
  RunShape(world, &shape, ToBullet(Pose{m_center, m_rotation}), contacts);
  m_result = contacts.hitAny;
  return m_result;
}
