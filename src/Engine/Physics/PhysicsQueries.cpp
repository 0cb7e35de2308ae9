/*
 * Answers ray and sweep queries by walking the two bounding-volume trees of a Bullet world. A
 * public query fills a callback with masks and a filter, and RunRay or RunSweep rejects bad input
 * and starts a walk. At each leaf the callback first filters the object, then compounds are opened
 * down to single shapes. The walk notes the current shape in a QueryWalkContext just before
 * testing it, and addSingleResult reads that note to fill in a hit. A closest-hit fraction of 0 is
 * the signal that stops a walk. The walks share a per-thread stack and the terrain hooks.
 */
#include "Engine/Physics/PhysicsQueries.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btTransformUtil.h>
#include <btBulletCollisionCommon.h>

#include <cfloat>
#include <cmath>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

// Must be set before a ray reaches a marked terrain shape, as RayTestShape traps on null.
TerrainRayTestFn s_terrainRay = nullptr;
// May stay null: terrain hits then carry a null material.
TerrainMaterialFn s_terrainMaterial = nullptr;

// One traversal stack per thread, kept between queries so that a query allocates nothing once the
// thread has run one.
thread_local btAlignedObjectArray<const btDbvtNode*> t_stack;

btVector3 B(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btQuaternion B(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }

// Reciprocal square root refined by one Newton step.
Vec3 FastNormalized(const btVector3& n) {
  const f32 len2 = n.length2();
  // Written as a negated comparison so that a NaN length also ends here, not just a zero one.
  if (!(len2 > 0.0f)) return Vec3();
  f32 r = 1.0f / std::sqrt(len2);
  // One step of r × (1.5 - 0.5 × len2 × r²). For len2 = 4 an estimate of 0.49 becomes about
  // 0.4997, nearer to the exact 0.5, while 0.5 itself stays unchanged.
  r = r * (1.5f - 0.5f * len2 * r * r);
  return Vec3(n.x() * r, n.y() * r, n.z() * r);
}

// Declared ahead because it and RayTestCompound call each other for nested compounds.
void RayTestShape(const btTransform& from, const btTransform& to, btCollisionObject* object,
                  const btCollisionShape* shape, const btTransform& transform,
                  btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context, i32 childIndex);

// Candidates of one compound: each child whose bounds meet the ray, with the child index of the top
// level compound.
void RayTestCompound(const btTransform& from, const btTransform& to, btCollisionObject* object,
                     const btCompoundShape* compound, const btTransform& transform,
                     btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context, i32 childIndex) {
  const btVector3 a = from.getOrigin();
  const btVector3 b = to.getOrigin();
  for (int i = 0; i < compound->getNumChildShapes(); ++i) {
    // Checked per child, since a hit in the previous child may have ended the query.
    if (callback.m_closestHitFraction == 0.0f) return;
    const btCollisionShape* child = compound->getChildShape(i);
    const btTransform childTransform = transform * compound->getChildTransform(i);
    btVector3 mn, mx;
    child->getAabb(childTransform, mn, mx);
    // The upper limit of the bounds test as a fraction of the ray; starting at 1 for each child,
    // it covers the whole segment whatever earlier children gave.
    btScalar param = 1.0f;
    btVector3 normal;
    if (!btRayAabb(a, b, mn, mx, param, normal)) {
      // Also covers a ray that starts inside the bounds: btRayAabb reports those as no hit.
      const bool inside = a.x() >= mn.x() && a.x() <= mx.x() && a.y() >= mn.y() && a.y() <= mx.y() && a.z() >= mn.z() &&
                          a.z() <= mx.z();
      if (!inside) continue;
    }
    // The index is chosen at the outermost compound and then handed down. If child 2 is itself a
    // compound and its child 5 is hit, the first level replaces -1 by 2 and the nested level keeps
    // 2.
    RayTestShape(from, to, object, child, childTransform, callback, context, childIndex >= 0 ? childIndex : i);
  }
}

void RayTestShape(const btTransform& from, const btTransform& to, btCollisionObject* object,
                  const btCollisionShape* shape, const btTransform& transform,
                  btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context, i32 childIndex) {
  // Compounds are opened here and not by the library, so that the context can name the exact leaf
  // and its orientation.
  if (shape->isCompound()) {
    RayTestCompound(from, to, object, static_cast<const btCompoundShape*>(shape), transform, callback, context,
                    childIndex);
    return;
  }
  // Has to be written before the test, because the callback runs during it and reads these fields.
  // An object that is not a compound leaves childIndex at -1.
  if (context) {
    context->childIndex = childIndex;
    context->leaf = shape;
    context->localBasis = transform.getBasis();
  }
  // The marker in the user index selects the terrain hook; a marked shape of another type traps.
  // The hook receives the callback itself and reports its hits there, so the library's ray test is
  // not run for this shape.
  if (shape->getUserIndex() == kTerrainShapeMarker) {
    CORE_CHECK(shape->getShapeType() == kTerrainShapeType);
    CORE_CHECK(s_terrainRay != nullptr);
    s_terrainRay(shape, from, to, object, transform, callback);
    return;
  }
  btCollisionWorld::rayTestSingle(from, to, object, shape, transform, callback);
}

// Receives the tree leaves that the ray may touch. They come in tree order, not by distance, so
// finding the nearest hit rests on the callback narrowing m_closestHitFraction.
struct RayLeaves final : btDbvt::ICollide {
  btTransform from, to;
  btCollisionWorld::RayResultCallback* callback;
  QueryWalkContext* context;
  void Process(const btDbvtNode* leaf) override {
    if (callback->m_closestHitFraction == 0.0f) return;
    btBroadphaseProxy* proxy = static_cast<btBroadphaseProxy*>(leaf->data);
    btCollisionObject* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    // The filter runs before any shape is opened, so a rejected object costs no narrow test and
    // leaves the context as it was.
    if (!callback->needsCollision(object->getBroadphaseHandle())) return;
    RayTestShape(from, to, object, object->getCollisionShape(), object->getWorldTransform(), *callback, context, -1);
  }
};

// The walk of one segment (with the cast shape's bounds for sweeps) over both broadphase trees.
void WalkTrees(const btCollisionWorld* world, const btVector3& from, const btVector3& to, const btVector3& aabbMin,
               const btVector3& aabbMax, btDbvt::ICollide& leaves) {
  // An unchecked cast: the world has to be built with a btDbvtBroadphase.
  const btDbvtBroadphase* broadphase = static_cast<const btDbvtBroadphase*>(world->getBroadphase());
  btVector3 direction = to - from;
  const btScalar length = direction.length();
  // With equal ends the direction stays zero and the length 0, which avoids a division by zero.
  if (length > 0.0f) direction /= length;
  // A large finite number stands in for 1 / 0: an infinity times a zero distance would give NaN
  // when the start lies on a bounds plane. Direction (0, 0, -1) gives (large, large, -1).
  const btVector3 inverse(direction.x() == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction.x(),
                          direction.y() == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction.y(),
                          direction.z() == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction.z());
  // Tells the box test which corner is the near one on each axis; direction (0, 0, -1) gives 0, 0,
  // 1.
  unsigned int signs[3] = {inverse.x() < 0.0f, inverse.y() < 0.0f, inverse.z() < 0.0f};
  // The broadphase keeps its proxies in two trees and moves them from one to the other, so walking
  // a single tree would miss objects. The walk occupies t_stack until it returns: code called from
  // within it, such as an ignore filter, must not start another walk on the same thread.
  for (int set = 0; set < 2; ++set) {
    const btDbvt& tree = broadphase->m_sets[set];
    tree.rayTestInternal(tree.m_root, from, to, inverse, signs, length, aabbMin, aabbMax, t_stack, leaves);
  }
}

// The sweep counterpart of RayLeaves. Children of a compound are not tested against bounds first,
// and terrain shapes get no hook: each leaf shape goes to the library's convex sweep.
struct SweepLeaves final : btDbvt::ICollide {
  const btConvexShape* shape;
  btTransform from, to;
  f32 allowedPenetration = 0.0f;
  btCollisionWorld::ConvexResultCallback* callback;
  QueryWalkContext* context;

  void TestShape(btCollisionObject* object, const btCollisionShape* target, const btTransform& transform,
                 i32 childIndex) {
    if (target->isCompound()) {
      const btCompoundShape* compound = static_cast<const btCompoundShape*>(target);
      for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        // Stops the remaining children, nested ones included, once a hit has set the fraction to
        // 0.
        if (callback->m_closestHitFraction == 0.0f) return;
        TestShape(object, compound->getChildShape(i), transform * compound->getChildTransform(i),
                  childIndex >= 0 ? childIndex : i);
      }
      return;
    }
    // Same duty as in RayTestShape: the callback reads these fields while objectQuerySingle runs,
    // so they must describe this leaf by then.
    if (context) {
      context->childIndex = childIndex;
      context->leaf = target;
      context->localBasis = transform.getBasis();
    }
    btCollisionWorld::objectQuerySingle(shape, from, to, object, target, transform, *callback, allowedPenetration);
  }

  void Process(const btDbvtNode* leaf) override {
    if (callback->m_closestHitFraction == 0.0f) return;
    btBroadphaseProxy* proxy = static_cast<btBroadphaseProxy*>(leaf->data);
    btCollisionObject* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!callback->needsCollision(object->getBroadphaseHandle())) return;
    TestShape(object, object->getCollisionShape(), object->getWorldTransform(), -1);
  }
};

// A hull that reads its points where they are, with the bounds its record gives.
struct InPlaceHull final : btConvexPointCloudShape {
  // The const_cast only satisfies the base constructor's parameter type. The final false tells it
  // not to compute bounds from the points. The point array is borrowed and has to outlive the
  // hull.
  InPlaceHull(const QueryHullRecord& r)
      : btConvexPointCloudShape(const_cast<btVector3*>(reinterpret_cast<const btVector3*>(r.points)), r.pointCount,
                                btVector3(1, 1, 1), false) {
    // Taken on trust from the record: the sweep derives its search box from these bounds, so
    // bounds that are too small would make the tree walk pass over objects the hull touches.
    setCachedLocalAabb(B(r.localMin), B(r.localMax));
  }
};
// The points are indexed with the stride of btVector3; with a different size each point after the
// first would be read from the wrong offset.
static_assert(sizeof(Vec3) == sizeof(btVector3), "hull points are read in place");

// Builds an object in the thread's temporary memory. The unnamed scope parameter makes the caller
// show that a scope is open; the memory belongs to that scope and no destructor is run here. The
// alignment of 16 suits Bullet's vector members.
template <class T, class... A>
T* MakeIn(TempMemoryScope&, A&&... args) {
  void* memory = TempMemoryScope::Allocator()->Allocate(sizeof(T), 16);
  return new (memory) T(static_cast<A&&>(args)...);
}

}  // namespace

// ---- shapes ----

btCollisionShape* QueryShape::CreateShape(TempMemoryScope& scope, const QueryShape& s) {
  // The result is either made in `scope`, and then must not be used after it closes, or borrowed
  // from an existing object. Null means there is nothing to test with, which RunSweep treats as no
  // hit.
  switch (s.kind) {
    case kQuerySphere: return MakeIn<btSphereShape>(scope, s.params.size.radius);
    case kQueryBox: return MakeIn<btBoxShape>(scope, B(s.params.halfExtents));
    // Bullet measures a capsule between the centres of its two end spheres: radius 0.5 and height
    // 1 make a capsule 2 long.
    case kQueryCapsule: return MakeIn<btCapsuleShape>(scope, s.params.size.radius, s.params.size.height);
    case kQueryCylinder:
      // Bullet takes half extents here, so the height is halved: radius 0.5 and height 2 give
      // (0.5, 1, 0.5), with the axis along Y.
      return MakeIn<btCylinderShape>(
          scope, btVector3(s.params.size.radius, s.params.size.height * 0.5f, s.params.size.radius));
    case kQueryCone: return MakeIn<btConeShape>(scope, s.params.size.radius, s.params.size.height);
    case kQueryHull:
      // Must come before the hull is built, whose constructor reads the record without checks.
      if (!s.params.hull || s.params.hull->pointCount <= 0 || !s.params.hull->points) return nullptr;
      return MakeIn<InPlaceHull>(scope, *s.params.hull);
    // Goes through two pointers, so the object is looked up when the query runs; an empty slot
    // gives null.
    case kQuerySlotShape: return s.params.slot && *s.params.slot ? (*s.params.slot)->getCollisionShape() : nullptr;
    case kQueryExistingShape: return s.params.shape;
    case kQueryObjectShape: {
      // The object's current shape is borrowed, so the query sees the shape it has now and not the
      // one it had when the QueryShape was filled.
      const btCollisionObject* co = s.params.object ? s.params.object->CollisionObject() : nullptr;
      return co ? const_cast<btCollisionShape*>(co->getCollisionShape()) : nullptr;
    }
    default: return nullptr;
  }
}

// Places the object's shape as if the object stood at the given pose. `object` may not be null
// here, and since only its pointer is stored it has to live until the query has run.
QueryShape& QueryShape::FromRigidObject(QueryShape& out, const RigidObject* object, const Vec3& position,
                                        const Quat& rotation) {
  out.kind = kQueryObjectShape;
  out.params.object = object;
  const btTransform& offset = object->motionState.offset;
  // The body's offset is applied in the object's own frame: with no rotation, position (5, 0, 0)
  // and offset (0, 1, 0) give (5, 1, 0).
  out.position = position + rotation.Rotate(V(offset.getOrigin()));
  // Normalised because converting a basis and multiplying quaternions both add rounding error.
  out.rotation = (rotation * Physics::QuatFromBasis(offset.getBasis())).Normalized();
  out.minPenetration = 0.0f;
  return out;
}

// ---- walks ----

namespace Physics {

// Plain statics without a lock, so they have to be in place before other threads query.
void SetTerrainHooks(TerrainRayTestFn ray, TerrainMaterialFn material) {
  s_terrainRay = ray;
  s_terrainMaterial = material;
}

const Material* HitMaterial(const btCollisionShape* shape, i32 part, i32 triangle) {
  if (!shape) return nullptr;
  // Both the type and the marker are needed here; a shape with just one of them falls through to
  // the ordinary material. Part and triangle matter for terrain alone.
  if (shape->getShapeType() == kTerrainShapeType && shape->getUserIndex() == kTerrainShapeMarker) {
    return s_terrainMaterial ? s_terrainMaterial(shape, part, triangle) : nullptr;
  }
  return ShapeMaterial(shape);
}

void WalkRay(const btCollisionWorld* world, const btVector3& from, const btVector3& to,
             btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context) {
  RayLeaves leaves;
  leaves.from.setIdentity();
  leaves.from.setOrigin(from);
  leaves.to.setIdentity();
  leaves.to.setOrigin(to);
  leaves.callback = &callback;
  leaves.context = context;
  // Zero bounds make the walk test a bare line against the tree boxes.
  WalkTrees(world, from, to, btVector3(0, 0, 0), btVector3(0, 0, 0), leaves);
}

// Tests one object without the trees. The callback's needsCollision is not asked here, so the
// caller has to have chosen the object already.
void RayTestObject(const btVector3& from, const btVector3& to, btCollisionObject* object,
                   btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context) {
  btTransform a, b;
  a.setIdentity();
  a.setOrigin(from);
  b.setIdentity();
  b.setOrigin(to);
  RayTestShape(a, b, object, object->getCollisionShape(), object->getWorldTransform(), callback, context, -1);
}

void WalkSweep(const btCollisionWorld* world, const btConvexShape* shape, const btTransform& from,
               const btTransform& to, btCollisionWorld::ConvexResultCallback& callback, QueryWalkContext* context,
               f32 allowedPenetration) {
  btVector3 linear, angular;
  // Over a time of 1 the velocities equal the whole change of pose. The linear part is left unused
  // below.
  btTransformUtil::calculateVelocity(from, to, 1.0f, linear, angular);
  btTransform rotationOnly;
  rotationOnly.setIdentity();
  rotationOnly.setRotation(from.getRotation());
  btVector3 aabbMin, aabbMax;
  // Bounds of the shape about its own origin, including any turn during the sweep but not the
  // travel. The travel is the segment given to WalkTrees, and counting it here as well would widen
  // the search for nothing. A sphere of radius 0.5 moved by 10 gives bounds of ±0.5, not a box 11
  // long.
  shape->calculateTemporalAabb(rotationOnly, btVector3(0, 0, 0), angular, 1.0f, aabbMin, aabbMax);
  SweepLeaves leaves;
  leaves.shape = shape;
  leaves.from = from;
  leaves.to = to;
  leaves.callback = &callback;
  leaves.context = context;
  leaves.allowedPenetration = allowedPenetration;
  WalkTrees(world, from.getOrigin(), to.getOrigin(), aabbMin, aabbMax, leaves);
}

bool PassesObjectFilter(const RigidObject* object, u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore) {
  if (!object) return false;
  // Both masks must share a bit with the object: collision mask 0x6 accepts group bit 0x2 and
  // rejects 0x8. A zero in either mask rejects everything.
  if ((collisionMask & object->groupBit) == 0 || (layerMask & object->layerMask) == 0) return false;
  if (object->flags & kObjectCollidesWithNothing) return false;
  // Asked last, so the filter sees only objects that passed the cheaper tests.
  return !(ignore && ignore->Ignore(const_cast<RigidObject*>(object)));
}

}  // namespace Physics

// ---- ray and sweep callbacks ----

namespace {

// kAny stops at the first hit reported and records no details, kClosest overwrites its hit with
// each nearer one, and kAll appends each reported hit.
enum class Variant { kAny, kClosest, kAll };

// Has to be called during the walk, while the context still describes the shape being reported.
void FillHit(QueryHit& hit, const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
             const QueryWalkContext& context, const btVector3& normal, bool normalInWorld, f32 fraction,
             const Vec3& position) {
  hit.object = object->getUserPointer();
  // The walk knows the leaf: for a compound the child that was hit.
  const btCollisionShape* shape = context.leaf ? context.leaf : object->getCollisionShape();
  hit.shape = shape;
  // The library gives no shape info for simple shapes, which then count as part 0, triangle 0.
  const i32 part = info ? info->m_shapePart : 0;
  const i32 triangle = info ? info->m_triangleIndex : 0;
  hit.material = Physics::HitMaterial(shape, part, triangle);
  // A local normal is in the leaf's frame, not the object's, so it is turned by the basis the walk
  // stored. For a turned compound child the object's own basis would give a wrong direction.
  hit.normal = FastNormalized(normalInWorld ? normal : context.localBasis * normal);
  hit.fraction = fraction;
  hit.position = position;
}

// What a ray or sweep query asks for and where its hits go.
struct QueryCriteria {
  QueryCriteria(Variant v, u32 collision, u32 layer, QueryIgnoreFilter* filter)
      : variant(v), collisionMask(collision), layerMask(layer), ignore(filter) {}
  // `hitWorld` decides what type the user pointer is cast to, so it has to match the world being
  // walked. In the hit world the layer bits come from m_userValue and collisionMask is not read.
  bool Passes(const btBroadphaseProxy* proxy) const {
    const btCollisionObject* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (hitWorld) {
      CollisionObject* c = static_cast<CollisionObject*>(co->getUserPointer());
      return c && !c->IsDestroyed() && (layerMask & static_cast<u32>(c->m_userValue)) != 0 &&
             !(ignore && ignore->Ignore(c));
    }
    return Physics::PassesObjectFilter(static_cast<const RigidObject*>(co->getUserPointer()), collisionMask, layerMask,
                                       ignore);
  }
  Variant variant;
  bool hitWorld = false;  // candidates are hit-world CollisionObjects
  u32 collisionMask, layerMask;
  QueryIgnoreFilter* ignore;
  QueryHit hit;
  // Has to be set before a kAll query runs, as addSingleResult uses it unchecked.
  Vector<QueryHit>* hits = nullptr;
};

struct RayCallback final : QueryRayCallback, QueryCriteria {
  using QueryCriteria::QueryCriteria;
  Vec3 from, to;
  // Kept apart from the fraction, since kAll records hits without lowering the fraction.
  bool recorded = false;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // For kAny this skips the filter and the narrow test for objects met after the first hit.
    return !(variant == Variant::kAny && recorded) && Passes(proxy);
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    // Measured along the segment RunRay stored: from (0, 0, 0) to (10, 0, 0), a fraction of 0.25
    // gives (2.5, 0, 0).
    const Vec3 position = from + (to - from) * r.m_hitFraction;
    switch (variant) {
      case Variant::kAny:
        recorded = true;
        m_closestHitFraction = 0.0f;
        m_collisionObject = r.m_collisionObject;
        return 0.0f;
      case Variant::kClosest:
        recorded = true;
        // Lowering the fraction makes the library drop farther hits, so the last one stored is the
        // nearest.
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        FillHit(hit, r.m_collisionObject, r.m_localShapeInfo, context, r.m_hitNormalLocal, normalInWorld,
                r.m_hitFraction, position);
        return r.m_hitFraction;
      // m_closestHitFraction is left alone, so objects behind this one are still reported. Hits
      // are appended in walk order, and a compound can add one for each child.
      case Variant::kAll: {
        recorded = true;
        m_collisionObject = r.m_collisionObject;
        QueryHit& h = hits->EmplaceBack();
        FillHit(h, r.m_collisionObject, r.m_localShapeInfo, context, r.m_hitNormalLocal, normalInWorld, r.m_hitFraction,
                position);
        return r.m_hitFraction;
      }
    }
    return r.m_hitFraction;
  }
};

struct SweepCallback final : QuerySweepCallback, QueryCriteria {
  using QueryCriteria::QueryCriteria;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // Here the fraction itself tells whether something was hit: RunSweep starts it at 1 and the
    // first kAny hit sets it to 0.
    return !(variant == Variant::kAny && m_closestHitFraction < 1.0f) && Passes(proxy);
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    switch (variant) {
      case Variant::kAny: m_closestHitFraction = 0.0f; return 0.0f;
      case Variant::kClosest:
        m_closestHitFraction = r.m_hitFraction;
        // The position is the library's contact point. A point computed from the fraction, as rays
        // do, would be where the shape's origin is at that moment and not where it touches.
        FillHit(hit, r.m_hitCollisionObject, r.m_localShapeInfo, context, r.m_hitNormalLocal, normalInWorld,
                r.m_hitFraction, V(r.m_hitPointLocal));
        return r.m_hitFraction;
      // As with rays, the fraction stays at 1 so that later objects are still tested.
      case Variant::kAll: {
        QueryHit& h = hits->EmplaceBack();
        FillHit(h, r.m_hitCollisionObject, r.m_localShapeInfo, context, r.m_hitNormalLocal, normalInWorld,
                r.m_hitFraction, V(r.m_hitPointLocal));
        return r.m_hitFraction;
      }
    }
    return r.m_hitFraction;
  }
};

void RunRay(RayCallback& cb, const btCollisionWorld* world, const Vec3& from, const Vec3& to) {
  cb.from = from;
  cb.to = to;
  // Both filters require a shared layer bit, so an empty mask can match nothing and the walk is
  // spared.
  if (cb.layerMask == 0) return;
  const Vec3 d = to - from;
  // The sum is not finite when either end is not, and also when the difference overflows: ends at
  // -3e38 and 3e38 are finite, but their distance is not. The callback then stays unrecorded,
  // which callers read as no hit.
  if (!std::isfinite(d.x + from.x) || !std::isfinite(d.y + from.y) || !std::isfinite(d.z + from.z)) return;
  Physics::WalkRay(world, B(from), B(to), cb, &cb.context);
}

// Runs one sweep of a query volume: the converted shape, or the single child of a one-child compound.
bool RunSweep(TempMemoryScope& scope, SweepCallback& cb, const btCollisionWorld* world, const QueryShape& shape,
              const Vec3& displacement) {
  // The return value says whether a sweep ran, not whether it hit; callers also look at the
  // fraction.
  if (cb.layerMask == 0) return false;
  // A non-finite volume or displacement finds nothing (its bounds would poison every tree test).
  const Vec3 last = shape.position + displacement;
  if (!std::isfinite(last.x) || !std::isfinite(last.y) || !std::isfinite(last.z) || !shape.rotation.IsFinite())
    return false;
  const btCollisionShape* made = QueryShape::CreateShape(scope, shape);
  if (!made) return false;
  btQuaternion childRotation(0, 0, 0, 1);
  btVector3 childOffset(0, 0, 0);
  // The library sweeps convex shapes only. A compound of exactly one convex child is replaced by
  // that child, whose pose is kept for the start transform; other compounds and concave shapes
  // find nothing.
  if (!made->isConvex()) {
    if (!made->isCompound()) return false;
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(made);
    if (compound->getNumChildShapes() != 1) return false;
    const btTransform& child = compound->getChildTransform(0);
    child.getBasis().getRotation(childRotation);
    childRotation.normalize();
    childOffset = child.getOrigin();
    made = compound->getChildShape(0);
    if (!made->isConvex()) return false;
  }
  const btQuaternion rotation = B(shape.rotation);
  // The child's offset turns with the volume: at (5, 0, 0), turned 90 degrees about Y, an offset
  // of (1, 0, 0) puts the child at (5, 0, -1).
  btTransform start(rotation * childRotation, B(shape.position) + quatRotate(rotation, childOffset));
  // Same rotation at both ends: the volume slides along the displacement without turning.
  btTransform end(start.getRotation(), start.getOrigin() + B(displacement));
  // Callers take a fraction still at 1 as a miss.
  cb.m_closestHitFraction = 1.0f;
  Physics::WalkSweep(world, static_cast<const btConvexShape*>(made), start, end, cb, &cb.context);
  return true;
}

// The hits of an all-results query, in the calling thread's temporary memory for the query's run.
struct ScratchHits {
  // Declared before `hits` so that it is destroyed after it: the vector's storage lies in this
  // scope.
  TempMemoryScope scope;
  Vector<QueryHit> hits;
  ScratchHits() {
    // Has to come before Reserve, which takes the first block from this allocator.
    hits.SetAllocator(TempMemoryScope::Allocator());
    hits.Reserve(128);
  }
  // Called after the walk has ended, so a visitor runs when t_stack is no longer in use.
  void Deliver(QueryHitVisitor& visitor) const {
    for (const QueryHit& h : hits) visitor.Visit(h);
  }
};

}  // namespace

// ---- visibility rays ----

bool VisibilityRayCallback::needsCollision(btBroadphaseProxy* proxy) const {
  // `blocked` means something only once an object has been recorded, hence both are tested. After
  // a blocker no further object is examined.
  if (m_collisionObject && blocked) return false;
  const btCollisionObject* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  const RigidObject* o = static_cast<const RigidObject*>(co->getUserPointer());
  if (!o || (layerMask & o->layerMask) == 0 || (o->flags & kObjectCollidesWithNothing)) return false;
  // An object whose group is in neither mask is passed over without being reported.
  if (((seeThroughMask | blockingMask) & o->groupBit) == 0) return false;
  return !(ignore && ignore->Ignore(const_cast<RigidObject*>(o)));
}

btScalar VisibilityRayCallback::addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) {
  m_collisionObject = r.m_collisionObject;
  RigidObject* o = static_cast<RigidObject*>(r.m_collisionObject->getUserPointer());
  // See-through wins when a group is in both masks: with 0x4 in each, an object of group 0x4 does
  // not block.
  blocked = (seeThroughMask & o->groupBit) == 0;
  // A blocker ends the ray; through a see-through object every further hit is still reported.
  m_closestHitFraction = blocked ? 0.0f : FLT_MAX;
  // Without a result the caller still has m_collisionObject and `blocked` to go by.
  if (!result) return r.m_hitFraction;
  // Objects beyond the capacity are dropped without notice. One that is hit several times is
  // listed several times.
  if (!blocked && result->seeThrough && result->count < result->capacity) result->seeThrough[result->count++] = o;
  // A see-through hit leaves its details but has its object cleared below, so later hits may
  // replace them. A non-null object therefore means that a blocker was recorded.
  if (blocked || !result->hit.object) {
    // FillHit overwrites the position, and this callback computes none; the caller's value is put
    // back and the fraction tells where the hit lies.
    const Vec3 keepPosition = result->hit.position;
    FillHit(result->hit, r.m_collisionObject, r.m_localShapeInfo, context, r.m_hitNormalLocal, normalInWorld,
            r.m_hitFraction, keepPosition);
    if (!blocked) result->hit.object = nullptr;
  }
  return r.m_hitFraction;
}

bool PhysicsWorld::RayTestAny(const PhysicsWorld* world, const Vec3& from, const Vec3& to, u32 collisionMask,
                              u32 layerMask, QueryIgnoreFilter* ignore) {
  RayCallback cb(Variant::kAny, collisionMask, layerMask, ignore);
  RunRay(cb, world->Dynamics(), from, to);
  return cb.recorded;
}

RigidObject* PhysicsWorld::RayTestClosest(QueryHit* hitOut, const PhysicsWorld* world, const Vec3& from, const Vec3& to,
                                          u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore) {
  RayCallback cb(Variant::kClosest, collisionMask, layerMask, ignore);
  RunRay(cb, world->Dynamics(), from, to);
  if (!cb.recorded) return nullptr;
  // On a miss the function has already returned, so hitOut keeps its old contents.
  if (hitOut) *hitOut = cb.hit;
  return static_cast<RigidObject*>(cb.hit.object);
}

void PhysicsWorld::RayTestAll(const PhysicsWorld* world, const Vec3& from, const Vec3& to, u32 collisionMask,
                              u32 layerMask, QueryIgnoreFilter* ignore, QueryHitVisitor& visitor) {
  ScratchHits scratch;
  RayCallback cb(Variant::kAll, collisionMask, layerMask, ignore);
  cb.hits = &scratch.hits;
  RunRay(cb, world->Dynamics(), from, to);
  scratch.Deliver(visitor);
}

bool PhysicsWorld::SweepAny(const PhysicsWorld* world, const QueryShape& shape, const Vec3& displacement,
                            u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore) {
  // The scope holds the converted shape and has to stay open until the sweep is done.
  TempMemoryScope scope;
  SweepCallback cb(Variant::kAny, collisionMask, layerMask, ignore);
  return RunSweep(scope, cb, world->Dynamics(), shape, displacement) && cb.m_closestHitFraction < 1.0f;
}

RigidObject* PhysicsWorld::SweepClosest(QueryHit* hitOut, const PhysicsWorld* world, const QueryShape& shape,
                                        const Vec3& displacement, u32 collisionMask, u32 layerMask,
                                        QueryIgnoreFilter* ignore) {
  TempMemoryScope scope;
  SweepCallback cb(Variant::kClosest, collisionMask, layerMask, ignore);
  // The first test covers a sweep that never ran, the second one that ran and met nothing.
  if (!RunSweep(scope, cb, world->Dynamics(), shape, displacement) || !(cb.m_closestHitFraction < 1.0f)) return nullptr;
  if (hitOut) *hitOut = cb.hit;
  return static_cast<RigidObject*>(cb.hit.object);
}

void PhysicsWorld::SweepAll(const PhysicsWorld* world, const QueryShape& shape, const Vec3& displacement,
                            u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore, QueryHitVisitor& visitor) {
  ScratchHits scratch;
  SweepCallback cb(Variant::kAll, collisionMask, layerMask, ignore);
  cb.hits = &scratch.hits;
  // The volume is built in the same scope that holds the hits, so both are released together.
  if (RunSweep(scratch.scope, cb, world->Dynamics(), shape, displacement)) scratch.Deliver(visitor);
}

// ---- the hit-collision world ----

void* HitCollisionWorld::RayTestClosest(QueryHit* hitOut, const Vec3& from, const Vec3& to, u32 layerMask,
                                        QueryIgnoreFilter* ignore) {
  // The collision mask of 0 rejects nothing here, because hit-world candidates are matched by
  // layer alone.
  RayCallback cb(Variant::kClosest, 0, layerMask, ignore);
  // Has to be set before the walk: otherwise Passes would read the hit world's user pointers as
  // RigidObject.
  cb.hitWorld = true;
  RunRay(cb, m_world, from, to);
  if (!cb.recorded) return nullptr;
  if (hitOut) *hitOut = cb.hit;
  return cb.hit.object;
}

void HitCollisionWorld::RayTestAll(const Vec3& from, const Vec3& to, u32 layerMask, QueryIgnoreFilter* ignore,
                                   QueryHitVisitor& visitor) {
  ScratchHits scratch;
  RayCallback cb(Variant::kAll, 0, layerMask, ignore);
  cb.hitWorld = true;
  cb.hits = &scratch.hits;
  RunRay(cb, m_world, from, to);
  // Also reached when RunRay refused its input; the list is then empty and the visitor is not
  // called.
  scratch.Deliver(visitor);
}

bool HitCollisionWorld::RayTestAny(const Vec3& from, const Vec3& to, u32 layerMask) {
  RayCallback cb(Variant::kAny, 0, layerMask, nullptr);
  cb.hitWorld = true;
  RunRay(cb, m_world, from, to);
  return cb.recorded;
}

bool HitCollisionWorld::SweepAny(const QueryShape& shape, const Vec3& displacement, u32 layerMask,
                                 QueryIgnoreFilter* ignore) {
  TempMemoryScope scope;
  SweepCallback cb(Variant::kAny, 0, layerMask, ignore);
  cb.hitWorld = true;
  // The fraction is read only if the sweep ran, as RunSweep sets it to 1 just before walking.
  return RunSweep(scope, cb, m_world, shape, displacement) && cb.m_closestHitFraction < 1.0f;
}

CollisionObject* HitCollisionWorld::SweepClosest(QueryHit* hitOut, const QueryShape& shape, const Vec3& displacement,
                                                 u32 layerMask, QueryIgnoreFilter* ignore) {
  TempMemoryScope scope;
  SweepCallback cb(Variant::kClosest, 0, layerMask, ignore);
  cb.hitWorld = true;
  if (!RunSweep(scope, cb, m_world, shape, displacement) || !(cb.m_closestHitFraction < 1.0f)) return nullptr;
  if (hitOut) *hitOut = cb.hit;
  // Matches the cast in QueryCriteria::Passes, which accepted this pointer as a CollisionObject.
  return static_cast<CollisionObject*>(cb.hit.object);
}

void HitCollisionWorld::SweepAll(const QueryShape& shape, const Vec3& displacement, u32 layerMask,
                                 QueryIgnoreFilter* ignore, QueryHitVisitor& visitor) {
  ScratchHits scratch;
  SweepCallback cb(Variant::kAll, 0, layerMask, ignore);
  cb.hitWorld = true;
  cb.hits = &scratch.hits;
  if (RunSweep(scratch.scope, cb, m_world, shape, displacement)) scratch.Deliver(visitor);
}
