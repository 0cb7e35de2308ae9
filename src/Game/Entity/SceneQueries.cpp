/*
 * Runs a volume, sweep or ray query against a level's physics world and then against its hit-box
 * world, and hands back what either finds as SceneMeet records. An Adapter on the stack of each
 * query stands between the engine's untyped callbacks and the caller's filter and visitor. Its
 * `boxes` pointer tells which world the current object pointers belong to; Both picks the worlds
 * from the collision mask and sets that pointer around the second search. The collecting queries
 * pass meets on as they come, while the closest queries keep the smaller fraction of at most two
 * hits.
 */
#include "Game/Entity/SceneQueries.h"

#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"

namespace {

// The world-typed callbacks of the engine queries, turned into meets of one world at a time.
class Adapter final : public QueryIgnoreFilter, public QueryPairVisitor, public QueryHitVisitor {
 public:
  Adapter(SceneMeetFilter* filter, SceneMeetVisitor* visitor) : m_filter(filter), m_visitor(visitor) {}
  // It also decides the casts: while null, object pointers are read as RigidObject, otherwise as
  // CollisionObject. It must therefore match the world being searched at every callback.
  HitCollisionWorld* boxes = nullptr;  // set while the hit boxes are searched

  // Without a filter nothing is left out. The filter is asked about the owner, not the body, and
  // gets null for a null object.
  bool Ignore(void* object) override { return m_filter && m_filter->Ignore(OwnerOf(object)); }
  void Visit(void* object, const btCollisionShape* shape) override { Meet(object, shape, nullptr); }
  void Visit(const QueryHit& hit) override { Meet(hit.object, hit.shape, &hit); }
  SceneMeet Describe(void* object, const btCollisionShape* shape) const {
    SceneMeet m;
    m.owner = OwnerOf(object);
    m.entity = m.owner;
    m.object = object;
    m.shape = shape;
    m.hitBox = boxes != nullptr;
    if (boxes) {
      const auto* box = static_cast<const CollisionObject*>(object);
      m.collision = &box->m_object;
      m.flags = box->m_flags;
      EngineEntity* part = nullptr;
      u32 value = 0;
      boxes->ResolveHitOwner(object, shape, part, value);
      // A part other than the owner replaces both the entity and the flags; otherwise the owner
      // and the box's own flags set above stand.
      if (part && part != m.owner) {
        m.entity = part;
        m.flags = value;
      }
    } else {
      const auto* body = static_cast<const RigidObject*>(object);
      m.collision = body->CollisionObject();
      m.flags = body->flags;
    }
    return m;
  }

 private:
  EngineEntity* OwnerOf(void* object) const {
    if (!object) return nullptr;
    return boxes ? boxes->OwnerOf(object) : Physics::OwnerOfBody(static_cast<const RigidObject*>(object));
  }
  void Meet(void* object, const btCollisionShape* shape, const QueryHit* hit) {
    SceneMeet m = Describe(object, shape);
    m.hit = hit;
    // A meet with neither owner nor part is dropped. A visitor can still get a null owner together
    // with a resolved part.
    if (m.owner || m.entity) m_visitor->Visit(m);
  }
  SceneMeetFilter* m_filter;
  SceneMeetVisitor* m_visitor;
};

// Runs `bodies` on the physics world for the mask's group bits and `hitBoxes` on the hit world for its
// hit-box bit.
template <class Bodies, class HitBoxes>
void Both(const PhysicsWorld* world, u32 collisionMask, Adapter& adapter, Bodies bodies, HitBoxes hitBoxes) {
  if (!world) return;
  // Any bit besides the hit-box bit selects the bodies: 0x20000001 searches both worlds,
  // 0x20000000 only the hit boxes, and 0 neither.
  if ((collisionMask & ~SceneQueries::kHitBoxBit) != 0) bodies();
  if ((collisionMask & SceneQueries::kHitBoxBit) == 0) return;
  if (HitCollisionWorld* boxes = SceneQueries::HitBoxesOf(world)) {
    adapter.boxes = boxes;
    hitBoxes(*boxes);
    adapter.boxes = nullptr;
  }
}

}  // namespace

namespace SceneQueries {

// The user pointer is cast unchecked, so whatever is stored there must be a PhysicsQueryWorld. Its
// hit world is checked by type, and one of another type gives null, which makes Both skip the hit
// boxes.
HitCollisionWorld* HitBoxesOf(const PhysicsWorld* world) {
  const auto* level = world ? static_cast<const PhysicsQueryWorld*>(world->UserPointer()) : nullptr;
  return level ? dynamic_cast<HitCollisionWorld*>(level->hitWorld) : nullptr;
}

// The adapter is passed twice, as ignore filter and as visitor. The hit world takes no collision
// mask, since Both has already used the hit-box bit to select it; only the layer mask narrows that
// search.
void CollectShapePairs(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                       SceneMeetFilter* filter, SceneMeetVisitor& visitor) {
  Adapter a(filter, &visitor);
  Both(
      world, collisionMask, a,
      [&] { PhysicsWorld::CollectShapePairs(world, shape, collisionMask, layerMask, &a, a); },
      [&](HitCollisionWorld& boxes) { boxes.CollectShapePairs(shape, layerMask, &a, a); });
}

void CollectSpherePairs(const PhysicsWorld* world, f32 radius, const Vec3& centre, u32 collisionMask, u32 layerMask,
                        SceneMeetFilter* filter, SceneMeetVisitor& visitor) {
  Adapter a(filter, &visitor);
  Both(
      world, collisionMask, a,
      [&] { PhysicsWorld::CollectSpherePairs(world, radius, centre, collisionMask, layerMask, &a, a); },
      [&](HitCollisionWorld& boxes) { boxes.CollectSpherePairs(radius, centre, layerMask, &a, a); });
}

void CollectContacts(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                     SceneMeetFilter* filter, SceneMeetVisitor& visitor) {
  Adapter a(filter, &visitor);
  Both(
      world, collisionMask, a,
      [&] { PhysicsWorld::CollectContacts(world, shape, collisionMask, layerMask, &a, a); },
      [&](HitCollisionWorld& boxes) { boxes.CollectContacts(shape, layerMask, &a, a); });
}

void RayTestAll(const PhysicsWorld* world, const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask,
                SceneMeetFilter* filter, SceneMeetVisitor& visitor) {
  Adapter a(filter, &visitor);
  Both(
      world, collisionMask, a,
      [&] { PhysicsWorld::RayTestAll(world, from, to, collisionMask, layerMask, &a, a); },
      [&](HitCollisionWorld& boxes) { boxes.RayTestAll(from, to, layerMask, &a, a); });
}

namespace {
// The nearer of the two worlds' closest hits: `bodies` and `hitBoxes` each fill a hit and answer
// whether they found one.
template <class Bodies, class HitBoxes>
bool Closest(QueryHit* hitOut, SceneMeet* met, const PhysicsWorld* world, u32 collisionMask, SceneMeetFilter* filter,
             Bodies bodies, HitBoxes hitBoxes) {
  // The visitor can be null because closest queries use the adapter only as an ignore filter and
  // for Describe, so Meet is not reached.
  Adapter a(filter, nullptr);
  QueryHit best;
  bool found = false;
  auto keep = [&](const QueryHit& h) {
    // Strictly nearer wins, so a tie keeps the body, which is searched first: with a body at 0.4,
    // a box at 0.4 is dropped and one at 0.3 replaces it.
    if (found && !(h.fraction < best.fraction)) return;
    best = h;
    found = true;
    // This must happen during the search: Describe relies on `boxes`, which Both clears as soon as
    // the hit-box search returns.
    if (met) *met = a.Describe(h.object, h.shape);
  };
  Both(
      world, collisionMask, a,
      [&] {
        QueryHit h;
        if (bodies(h, a)) keep(h);
      },
      [&](HitCollisionWorld& boxes) {
        QueryHit h;
        if (hitBoxes(boxes, h, a)) keep(h);
      });
  if (found && hitOut) *hitOut = best;
  return found;
}
}  // namespace

bool SweepClosest(QueryHit* hitOut, SceneMeet* met, const PhysicsWorld* world, const QueryShape& shape,
                  const Vec3& displacement, u32 collisionMask, u32 layerMask, SceneMeetFilter* filter) {
  return Closest(
      hitOut, met, world, collisionMask, filter,
      [&](QueryHit& h, Adapter& a) {
        return PhysicsWorld::SweepClosest(&h, world, shape, displacement, collisionMask, layerMask, &a) != nullptr;
      },
      [&](HitCollisionWorld& boxes, QueryHit& h, Adapter& a) {
        return boxes.SweepClosest(&h, shape, displacement, layerMask, &a) != nullptr;
      });
}

bool RayTestClosest(QueryHit* hitOut, SceneMeet* met, const PhysicsWorld* world, const Vec3& from, const Vec3& to,
                    u32 collisionMask, u32 layerMask, SceneMeetFilter* filter) {
  return Closest(
      hitOut, met, world, collisionMask, filter,
      [&](QueryHit& h, Adapter& a) {
        return PhysicsWorld::RayTestClosest(&h, world, from, to, collisionMask, layerMask, &a) != nullptr;
      },
      [&](HitCollisionWorld& boxes, QueryHit& h, Adapter& a) {
        return boxes.RayTestClosest(&h, from, to, layerMask, &a) != nullptr;
      });
}

}  // namespace SceneQueries
