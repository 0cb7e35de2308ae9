/*
 * Answers overlap questions (anything there, which entities, which contact points, which is
 * nearest to a cone's apex) by placing a temporary shape in the world and gathering what it
 * touches. One contact callback serves all the shape queries, and its fields select what is
 * collected and when to stop. The flags choose between two worlds, hit boxes and physics bodies,
 * whose objects carry different user pointer types and therefore need separate attribution. Each
 * raw hit is first traced to an entity, then shown to the caller's filter, and only then recorded.
 * Coarse queries skip the shapes and compare bounding boxes in the broadphase.
 */
#include "Game/Entity/EntityQueries.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/HitCollisionBroadphase.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/SceneQueries.h"

namespace {

// The hit-box bit selects a world, not a group, so it is masked out before flags reach the body
// filter.
constexpr u32 kGroupBits = ~kQueryHitBoxBit;

// Holds for objects of the physics world only; in the hit world the user pointer is a
// CollisionObject.
const RigidObject* ObjectOf(const btCollisionObject* o) { return static_cast<const RigidObject*>(o->getUserPointer()); }

// The entity a hit names: the part that put the hit child shape into its owner's compound body, with
// that entry's flags; otherwise the body's owner with the body's flags.
void AttributeToPart(EngineEntity* owner, i32 child, EntityQueryHit& hit) {
  if (!owner || child < 0) return;
  const CompoundCollisionComponent* compound = FindEngineComponent<CompoundCollisionComponent>(owner);
  // The child index is used directly on the entries, so they must stay in the same order as the
  // compound's child shapes.
  if (!compound || static_cast<u32>(child) >= compound->entries.Size()) return;
  const CompoundCollisionComponent::Entry& entry = compound->entries[static_cast<u32>(child)];
  // When the part no longer resolves, the hit keeps the body's owner and flags set by the caller.
  if (EngineEntity* part = EntityIdTable::Get(entry.owner)) {
    hit.entity = part;
    hit.flags = static_cast<u32>(entry.flags);
  }
}

// A hit box names the entity its object belongs to, or the part whose shape it is (through the
// hit-box owner table), with that entry's value as flags.
bool AttributeHitBox(const btCollisionObject* o, i32 child, EntityQueryFilter* filter, EntityQueryHit& hit) {
  auto* object = static_cast<CollisionObject*>(o->getUserPointer());
  if (!object || object->IsDestroyed() || !object->m_world) return false;
  EngineEntity* owner = object->m_world->OwnerOf(object);
  const btCollisionShape* shape = o->getCollisionShape();
  if (child >= 0 && shape && shape->isCompound()) {
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    // An index past the children leaves no shape, which skips the part lookup below and keeps the
    // object's owner.
    shape = child < compound->getNumChildShapes() ? compound->getChildShape(child) : nullptr;
  }
  hit.entity = owner;
  hit.object = o;
  hit.childShape = child;
  hit.flags = object->m_flags;
  // The defaults above name the whole object; they are replaced only when the shape belongs to a
  // different owner.
  if (shape && owner) {
    const HitOwner part = Physics::ResolveHitOwner(object, shape);
    if (part.owner && part.owner != owner) {
      hit.entity = static_cast<EngineEntity*>(part.owner);
      hit.flags = static_cast<u32>(part.value);
    }
  }
  // A hit box that leads to no entity is no hit. Attribute has no such test, so its hits can carry
  // a null entity.
  if (!hit.entity) return false;
  // The filter sees the owner as well as the attributed part, so it can refuse a whole assembly or
  // a single piece of it.
  return !(filter && filter->Reject(owner, hit.entity, hit.flags));
}

// Passes the group and layer rule and the caller's filter; fills the attributed hit.
bool Attribute(const btCollisionObject* o, i32 child, u32 flags, EntityQueryFilter* filter, EntityQueryHit& hit) {
  const RigidObject* object = ObjectOf(o);
  if (!Physics::PassesObjectFilter(object, flags & kGroupBits, ~0u, nullptr)) return false;
  EngineEntity* owner = static_cast<EngineEntity*>(object->owner);
  hit.entity = owner;
  hit.object = o;
  hit.childShape = child;
  hit.flags = object->flags;
  // Runs after the defaults are set and before the filter, which must judge the part's flags and
  // not the body's.
  AttributeToPart(owner, child, hit);
  return !(filter && filter->Reject(owner, hit.entity, hit.flags));
}

// Collects contacts for every probe shape, not just spheres. Bullet asks needsCollision for each
// candidate, then reports each contact point to addSingleResult. The same object goes through both
// worlds in turn, so hitAny, the best hit and the results add up across them.
struct SphereContacts final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* query = nullptr;
  u32 flags = 0;
  EntityQueryFilter* filter = nullptr;
  bool stopAtFirst = false;
  bool hitAny = false;
  bool inHitWorld = false;  // the candidates are hit boxes
  Vector<EntityQueryHit>* results = nullptr;
  Vector<EntityContact>* contactsOut = nullptr;
  EntityCollectMode mode = EntityCollectMode::EveryHit;
  // Nearest mode: the penetrating hit whose contact point lies nearest to `apex`.
  bool nearest = false;
  btVector3 apex{0, 0, 0};
  btScalar bestDistanceSq = 3.4028235e38f;
  // Meaningful only once hitAny is set.
  EntityQueryHit best;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // Bullet goes on offering candidates after a hit; refusing them here spares an any-hit query
    // the remaining shape tests.
    if (stopAtFirst && hitAny) return false;
    const btCollisionObject* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == query) return false;
    if (inHitWorld) {
      const auto* box = static_cast<const CollisionObject*>(o->getUserPointer());
      return box && !box->IsDestroyed();
    }
    // Applies the group rule before the costly shape test; the caller's filter has to wait until
    // the child shape is known.
    return Physics::PassesObjectFilter(ObjectOf(o), flags & kGroupBits, ~0u, nullptr);
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int indexA,
                           const btCollisionObjectWrapper* b, int, int indexB) override {
    // Bullet also reports points that are merely close, with a positive distance. Those are no
    // overlap, while exact touching at 0 still counts.
    if (point.getDistance() > 0.0f || (stopAtFirst && hitAny)) return 0;
    // The probe can arrive as either side of the pair, so the side that isn't the probe supplies
    // the object, the index and the contact position.
    const bool otherIsA = a->getCollisionObject() != query;
    const btCollisionObject* other = otherIsA ? a->getCollisionObject() : b->getCollisionObject();
    const int index = otherIsA ? indexA : indexB;
    // For other shapes the index isn't a child number (for a mesh it can be a triangle), so it is
    // replaced by -1.
    const i32 child = other->getCollisionShape()->isCompound() ? index : -1;
    EntityQueryHit hit;
    if (!(inHitWorld ? AttributeHitBox(other, child, filter, hit) : Attribute(other, child, flags, filter, hit)))
      return 0;
    const btVector3& p = otherIsA ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
    if (nearest) {
      // Stricter than the test above: in this mode exact touching doesn't count.
      if (point.getDistance() >= 0.0f) return 0;
      const btScalar d = (p - apex).length2();
      // Squared distances order the same way without a root: points 3 and 2 away from the apex
      // compare as 9 and 4, and the second replaces the first. Equal distances keep the earlier
      // hit.
      if (d < bestDistanceSq) {
        bestDistanceSq = d;
        best = hit;
      }
    }
    // Set only after the filter has accepted the hit, so a rejected entity can't end an any-hit
    // query early.
    hitAny = true;
    if (results) Append(hit);
    if (contactsOut) {
      // The manifold's normal points from B to A; the record's points out of the hit body.
      const btVector3 n = otherIsA ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
      // Contact records aren't merged: a body touched at four points gives four of them.
      EntityContact& c = contactsOut->EmplaceBack();
      c.hit = hit;
      c.point = Vec3(p.x(), p.y(), p.z());
      c.normal = Vec3(n.x(), n.y(), n.z());
      c.distance = point.getDistance();
    }
    return 0;
  }
  void Append(const EntityQueryHit& hit) {
    // One child can report several points, so each mode looks for an earlier match and keeps the
    // first. If children 0 and 1 belong to one part and child 2 to another, EveryHit lists three
    // hits, PerEntity two and PerObject one. The search is linear in the hits found so far.
    for (const EntityQueryHit& r : *results) {
      if (mode == EntityCollectMode::PerObject && r.object == hit.object) return;
      if (mode == EntityCollectMode::PerEntity && r.entity == hit.entity) return;
      if (mode == EntityCollectMode::EveryHit && r.object == hit.object && r.childShape == hit.childShape) return;
    }
    results->PushBack(hit);
  }
};

// The hit-box bit runs the shape against the hit boxes first; the group bits against the physics
// world's bodies, unless an any-hit query already hit.
void RunShape(const PhysicsWorld* world, btCollisionShape* shape, const btTransform& at, SphereContacts& contacts) {
  // Lives only for this call and is never added to a world; contacts.query points at it and must
  // not be used afterwards.
  btCollisionObject probe;
  probe.setCollisionShape(shape);
  probe.setWorldTransform(at);
  contacts.query = &probe;
  if (contacts.flags & kQueryHitBoxBit)
    if (HitCollisionWorld* hits = SceneQueries::HitBoxesOf(world); hits && hits->m_world) {
      // Must be set exactly while the hit world is tested, since it decides which type the user
      // pointers are cast to.
      contacts.inHitWorld = true;
      hits->m_world->contactTest(&probe, contacts);
      contacts.inHitWorld = false;
    }
  if ((contacts.flags & kGroupBits) != 0 && !(contacts.stopAtFirst && contacts.hitAny))
    world->Dynamics()->contactTest(&probe, contacts);
}

void RunSphere(const PhysicsWorld* world, const QuerySphere& sphere, SphereContacts& contacts) {
  // The shape is on the stack, which is enough because the tests finish before the call returns.
  btSphereShape shape(sphere.radius);
  RunShape(world, &shape,
           btTransform(btQuaternion::getIdentity(), btVector3(sphere.center.x, sphere.center.y, sphere.center.z)),
           contacts);
}

struct BoundsHits final : btBroadphaseAabbCallback {
  u32 flags = 0;
  EntityQueryFilter* filter = nullptr;
  bool hitAny = false;
  bool inHitWorld = false;
  bool process(const btBroadphaseProxy* proxy) override {
    // Holds the answer even if the broadphase keeps calling after a hit.
    if (hitAny) return false;
    const btCollisionObject* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    EntityQueryHit hit;
    // Bounds say nothing about children, so -1 is passed and a compound body is judged by its
    // owner and its own flags.
    if (inHitWorld ? AttributeHitBox(o, -1, filter, hit) : Attribute(o, -1, flags, filter, hit)) hitAny = true;
    return !hitAny;
  }
};

// The bounding-box test of both worlds: hit boxes for the hit-box bit, then bodies of the groups.
bool AnyBounds(const PhysicsWorld* world, const btVector3& lo, const btVector3& hi, u32 flags,
               EntityQueryFilter* filter) {
  BoundsHits hits;
  hits.flags = flags;
  hits.filter = filter;
  if (flags & kQueryHitBoxBit)
    if (HitCollisionWorld* boxes = SceneQueries::HitBoxesOf(world); boxes && boxes->m_broadphase) {
      hits.inHitWorld = true;
      boxes->m_broadphase->aabbTest(lo, hi, hits);
      hits.inHitWorld = false;
    }
  // Bodies are tested only when the hit boxes gave no answer.
  if (!hits.hitAny && (flags & kGroupBits) != 0) world->Broadphase()->aabbTest(lo, hi, hits);
  return hits.hitAny;
}

}  // namespace

bool OverlapSphereAny(const PhysicsWorld* world, const QuerySphere& sphere, bool precise, u32 flags,
                      EntityQueryFilter* filter) {
  if (flags == 0 || !(sphere.radius > 0.0f)) return false;
  if (!precise) {
    const btVector3 c(sphere.center.x, sphere.center.y, sphere.center.z),
        r(sphere.radius, sphere.radius, sphere.radius);
    // The coarse form tests the cube around the sphere. With radius 1 at the origin, a body whose
    // bounds begin at (0.9, 0.9, 0.9) is reported, although that corner is about 1.56 away.
    return AnyBounds(world, c - r, c + r, flags, filter);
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
  // Emptied before the checks, so a query that can't run returns no results instead of the
  // previous ones.
  results.Clear();
  results.Reserve(64);
  if (flags == 0 || !(sphere.radius > 0.0f)) return;
  contacts.flags = flags;
  contacts.filter = filter;
  RunSphere(world, sphere, contacts);
}
}  // namespace

void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QuerySphere& sphere, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode) {
  SphereContacts contacts;
  // The callback writes straight into the caller's array, which must not be touched by a filter
  // during the query.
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
  // A hit sticks: later calls return true without testing, so one query object can gather an
  // answer over several calls. With no flags, the result so far is returned.
  if (m_result || flags == 0) return m_result;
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

bool OverlapBoxAny(const PhysicsWorld* world, const QueryBox& box, bool precise, u32 flags, EntityQueryFilter* filter) {
  // From (0, 0, 0) to (2, 4, 6) this gives half extents (1, 2, 3). Swapped corners give negative
  // ones and the query reports no hit.
  const Vec3 half = (box.maximum - box.minimum) * 0.5f;
  if (flags == 0 || !(half.x > 0.0f && half.y > 0.0f && half.z > 0.0f)) return false;
  const Vec3 centre = (box.maximum + box.minimum) * 0.5f;
  // The box is already aligned to the axes, so the coarse form loses accuracy only on the side of
  // the bodies, which are taken by their bounds.
  if (!precise)
    return AnyBounds(world, btVector3(box.minimum.x, box.minimum.y, box.minimum.z),
                     btVector3(box.maximum.x, box.maximum.y, box.maximum.z), flags, filter);
  btBoxShape shape(btVector3(half.x, half.y, half.z));
  SphereContacts contacts;
  contacts.flags = flags;
  contacts.filter = filter;
  contacts.stopAtFirst = true;
  RunShape(world, &shape, ToBullet(Pose{centre, Quat::Identity()}), contacts);
  return contacts.hitAny;
}

namespace {
// NaN fails these comparisons too, so it counts as invalid.
bool Positive(const Vec3& v) { return v.x > 0.0f && v.y > 0.0f && v.z > 0.0f; }

// The cone lies along its frame's forward axis with the apex at the frame's origin; the library's
// cone stands on its own axis with the apex half its height ahead of its centre.
struct ConeProbe {
  // The half angle must stay below a quarter turn, where the tangent, and with it the base radius,
  // grows without bound. Length 10 with a tangent of 0.5 gives a base radius of 5 and a centre 5
  // ahead of the apex.
  explicit ConeProbe(const QueryCone& cone)
      : valid(cone.length > 0.0f && cone.halfAngle > 0.0f && cone.halfAngle < 1.5707963f),
        shape(valid ? std::tan(cone.halfAngle) * cone.length : 1.0f, valid ? cone.length : 1.0f) {
    const Vec3 centre = cone.apex + cone.rotation.Rotate(WorldAxes::Forward * (cone.length * 0.5f));
    // The library's apex is on its +z side, behind the centre when forward is -z: no turn needed.
    at = ToBullet(Pose{centre, cone.rotation});
  }
  // Must stay declared before shape: members are initialised in declaration order, and the shape's
  // sizes depend on it.
  bool valid;
  btConeShapeZ shape;
  btTransform at;
};

void CollectShape(Vector<EntityQueryHit>& results, const PhysicsWorld* world, btCollisionShape* shape,
                  const btTransform& at, bool valid, u32 flags, EntityQueryFilter* filter, EntityCollectMode mode) {
  // As in CollectSphere, the results are emptied even when the shape turns out to be invalid.
  results.Clear();
  results.Reserve(64);
  if (flags == 0 || !valid) return;
  SphereContacts contacts;
  contacts.results = &results;
  contacts.mode = mode;
  contacts.flags = flags;
  contacts.filter = filter;
  RunShape(world, shape, at, contacts);
}
}  // namespace

void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QueryOrientedBox& box, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode) {
  const bool valid = Positive(box.halfExtents);
  // The shape has to be constructed either way, so bad extents get a unit box that CollectShape
  // never runs.
  btBoxShape shape(valid ? btVector3(box.halfExtents.x, box.halfExtents.y, box.halfExtents.z) : btVector3(1, 1, 1));
  CollectShape(results, world, &shape, ToBullet(Pose{box.center, box.rotation}), valid, flags, filter, mode);
}

void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QueryCapsule& capsule, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode) {
  // A height of 0 is allowed and leaves a sphere. Bullet's height excludes the caps, so radius 0.5
  // with height 1 is 2 long overall.
  const bool valid = capsule.radius > 0.0f && capsule.height >= 0.0f;
  btCapsuleShape shape(valid ? capsule.radius : 1.0f, valid ? capsule.height : 0.0f);
  CollectShape(results, world, &shape, ToBullet(Pose{capsule.position, capsule.rotation}), valid, flags, filter, mode);
}

void OverlapCollect(Vector<EntityQueryHit>& results, const PhysicsWorld* world, const QueryCone& cone, u32 flags,
                    EntityQueryFilter* filter, EntityCollectMode mode) {
  ConeProbe probe(cone);
  CollectShape(results, world, &probe.shape, probe.at, probe.valid, flags, filter, mode);
}

bool FindNearestInCone(EntityQueryHit& nearest, const PhysicsWorld* world, const QueryCone& cone, u32 flags,
                       EntityQueryFilter* filter) {
  ConeProbe probe(cone);
  // On every false return the caller's nearest is left untouched.
  if (flags == 0 || !probe.valid) return false;
  SphereContacts contacts;
  contacts.flags = flags;
  contacts.filter = filter;
  contacts.nearest = true;
  // Nearness is measured from the apex to the contact point on the body, not to the entity's
  // position, so a large body can win with a close edge.
  contacts.apex = btVector3(cone.apex.x, cone.apex.y, cone.apex.z);
  RunShape(world, &probe.shape, probe.at, contacts);
  if (!contacts.hitAny) return false;
  nearest = contacts.best;
  return true;
}

void DescribeBodyOwner(const btCollisionObject* object) {
  // Expects an object of the physics world, as ObjectOf does. A null object, one without a body
  // record and one without an owner all end in the same message.
  const RigidObject* body = object ? ObjectOf(object) : nullptr;
  const EngineEntity* owner = body ? static_cast<const EngineEntity*>(body->owner) : nullptr;
  if (!owner) {
    CORE_LOG(LOG_INFO, "Object has invalid body owner.");
    return;
  }
  StaticString512_t text;
  const Vec3& p = owner->GetTransform().position;
  CORE_LOG(LOG_INFO, "%s, pos = (%.3f %.3f %.3f)", owner->Describe(text), static_cast<double>(p.x),
           static_cast<double>(p.y), static_cast<double>(p.z));
}
