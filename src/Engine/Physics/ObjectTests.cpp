/*
 * Runs rays and contact tests against one object or pair of shapes without searching a world. The
 * target's shape is borrowed by a temporary collision object placed at the caller's pose, so the
 * real target keeps its transform and broadphase entry. Rays report through a callback that keeps
 * one hit or forwards them all; contacts go through a query object built in temporary memory, and
 * either the closest is copied out or a visitor gets them. The functions on bare shapes and boxes
 * follow the same pattern with transforms supplied directly.
 */
#include "Engine/Physics/ObjectTests.h"

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cfloat>

#include "Core/Memory/TempMemory.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/OverlapQueries.h"
#include "Engine/Physics/PhysicsObject.h"

namespace {

constexpr int kProgramObjectFlag = 0x1000;

btVector3 B(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btQuaternion B(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }

// The caller's pose replaces the target's stored one, but the target's own offset still applies.
// With offset (1, 0, 0), a pose at (5, 0, 0) turned 90 degrees about z puts the shape at (5, 1,
// 0).
btTransform HitBoxPlacement(const CollisionObject* target, const Pose& pose) {
  const Quat rotation = pose.rotation * target->m_offsetRotation;
  return btTransform(B(rotation), B(pose.position + pose.rotation.Rotate(target->m_offsetPosition)));
}

btTransform BodyPlacement(const RigidObject* target, const Pose& pose) {
  return ToBullet(pose) * target->motionState.offset;
}

// Records the latest reported hit; `all` hands every hit on at once and never shortens the ray.
struct SingleRay final : btCollisionWorld::RayResultCallback {
  // Has to match the transform of the object under test, because local hit normals are turned to
  // world space with it.
  btTransform placement;
  btVector3 from, to;
  bool all = false;
  void* object = nullptr;
  QueryHitVisitor* visitor = nullptr;
  QueryHit hit;
  bool have = false;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    const btCollisionShape* shape = r.m_collisionObject->getCollisionShape();
    // Bullet passes no local shape info for shapes without parts or triangles; both indices are
    // then 0.
    const i32 part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : 0;
    const i32 triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
    QueryHit h;
    h.object = object;
    h.shape = shape;
    h.material = Physics::HitMaterial(shape, part, triangle);
    h.normal = V(normalInWorld ? r.m_hitNormalLocal : placement.getBasis() * r.m_hitNormalLocal);
    h.fraction = r.m_hitFraction;
    // The fraction runs along the whole segment: from x = 0 to x = 10, a fraction of 0.25 gives x
    // = 2.5.
    h.position = V(from + (to - from) * r.m_hitFraction);
    if (all) {
      visitor->Visit(h);
      // Returning the unchanged fraction leaves the ray at full length, so hits behind this one
      // can still be reported.
      return m_closestHitFraction;
    }
    // Shortening the ray here lets Bullet drop farther candidates, so a hit that arrives later is
    // a nearer one and may replace the stored hit.
    m_closestHitFraction = r.m_hitFraction;
    hit = h;
    have = true;
    return r.m_hitFraction;
  }
};

void RunRay(SingleRay& ray, const Vec3& from, const Vec3& to, const CollisionObject* target, const Pose& pose) {
  ray.placement = HitBoxPlacement(target, pose);
  ray.from = B(from);
  ray.to = B(to);
  // The records name the caller's target, not the temporary object below, which is gone when this
  // function returns.
  ray.object = const_cast<CollisionObject*>(target);
  // The shape is shared, not copied. The const_cast serves Bullet's setter, which takes a
  // non-const pointer.
  btCollisionObject placed;
  placed.setCollisionShape(const_cast<btCollisionShape*>(target->m_object.getCollisionShape()));
  placed.setWorldTransform(ray.placement);
  placed.setUserPointer(const_cast<CollisionObject*>(target));
  Physics::RayTestObject(ray.from, ray.to, &placed, ray);
}

// The query shape and the target's shape as two collision objects in no world.
struct ContactPair {
  // Built from the scope's temporary memory, so the scope must outlive the pair; callers declare
  // the scope first.
  QueryObject query;
  btCollisionObject target;
  bool valid = false;
  ContactPair(TempMemoryScope& scope, const QueryShape& q, const btCollisionShape* targetShape,
              const btTransform& placement)
      : query(scope, q) {
    // Without a usable query or a target shape the pair stays invalid, and callers must check
    // `valid` before testing.
    if (!query.valid || !targetShape) return;
    target.setCollisionShape(const_cast<btCollisionShape*>(targetShape));
    target.setWorldTransform(placement);
    valid = true;
  }
};

// The nearest contact the callback kept, when it kept one; `out` is left alone otherwise.
bool TakeClosest(QueryHit& out, const ClosestContactCallback& cb) {
  // The callbacks are created with FLT_MAX as their distance, so a value still there means that no
  // contact came in. The negated test also rejects NaN.
  if (!(cb.m_distance < FLT_MAX)) return false;
  out.shape = cb.m_shape;
  out.material = cb.m_material;
  out.normal = V(cb.m_normal);
  out.position = V(cb.m_point);
  out.fraction = cb.m_distance;
  return true;
}

bool Closest(QueryHit& out, void* object, const QueryShape& q, const btCollisionShape* targetShape,
             const btTransform& placement) {
  TempMemoryScope scope;
  ContactPair pair(scope, q, targetShape, placement);
  if (!pair.valid) return false;
  ClosestContactCallback cb(&pair.query.object, FLT_MAX);
  // No extra reach is requested for shapes that are near but apart.
  cb.m_closestDistanceThreshold = 0.0f;
  Physics::ContactPairTest(&pair.query.object, &pair.target, cb);
  if (!TakeClosest(out, cb)) return false;
  // Set after success, so a failed test leaves the whole record as the caller had it.
  out.object = object;
  return true;
}

// The visitor gets the contacts as they are found, while this function's temporary scope is open.
// Results it wants to keep must not rely on temporary memory taken during the visit.
void Collect(const QueryShape& q, void* object, const btCollisionShape* targetShape, const btTransform& placement,
             QueryHitVisitor& visitor) {
  TempMemoryScope scope;
  ContactPair pair(scope, q, targetShape, placement);
  if (!pair.valid) return;
  Physics::CollectObjectContacts(pair.query.object, pair.target, object, visitor);
}

// Gives null for an object with no collision object, which makes the pair invalid and ends the
// test without a hit.
const btCollisionShape* BodyShape(const RigidObject* target) {
  const btCollisionObject* co = target->CollisionObject();
  return co ? co->getCollisionShape() : nullptr;
}

}  // namespace

bool CollisionObject::RayTest(QueryHit& hitOut, const Vec3& from, const Vec3& to, const CollisionObject* target,
                              const Pose& pose) {
  SingleRay ray;
  RunRay(ray, from, to, target, pose);
  // On a miss `hitOut` keeps its previous content.
  if (!ray.have) return false;
  hitOut = ray.hit;
  return true;
}

// Hits reach the visitor in the order Bullet reports them; nothing here sorts them by distance.
void CollisionObject::RayTestAll(const Vec3& from, const Vec3& to, const CollisionObject* target, const Pose& pose,
                                 QueryHitVisitor& visitor) {
  SingleRay ray;
  ray.all = true;
  // Must be set before the ray runs, since the callback uses the visitor without a check when
  // `all` is on.
  ray.visitor = &visitor;
  RunRay(ray, from, to, target, pose);
}

bool CollisionObject::ClosestContact(QueryHit& hitOut, const QueryShape& shape, const CollisionObject* target,
                                     const Pose& pose) {
  return Closest(hitOut, const_cast<CollisionObject*>(target), shape, target->m_object.getCollisionShape(),
                 HitBoxPlacement(target, pose));
}

void CollisionObject::CollectContacts(const QueryShape& shape, const CollisionObject* target, const Pose& pose,
                                      QueryHitVisitor& visitor) {
  Collect(shape, const_cast<CollisionObject*>(target), target->m_object.getCollisionShape(),
          HitBoxPlacement(target, pose), visitor);
}

bool RigidObject::ClosestContact(QueryHit& hitOut, const QueryShape& shape, const RigidObject* target,
                                 const Pose& pose) {
  // The placement is computed even when the shape is null, so the target itself must not be null.
  return Closest(hitOut, const_cast<RigidObject*>(target), shape, BodyShape(target), BodyPlacement(target, pose));
}

void RigidObject::CollectContacts(const QueryShape& shape, const RigidObject* target, const Pose& pose,
                                  QueryHitVisitor& visitor) {
  Collect(shape, const_cast<RigidObject*>(target), BodyShape(target), BodyPlacement(target, pose), visitor);
}

namespace Physics {

int CountBoxContacts(const OrientedBox& a, const OrientedBox& b) {
  auto makeBox = [](const OrientedBox& o) {
    btBoxShape box(B(o.halfExtents));
    const f32 smallest = std::min(o.halfExtents.x, std::min(o.halfExtents.y, o.halfExtents.z));
    // The margin is a tenth of the thinnest half extent, at most 0.04: half extents (1, 0.2, 1)
    // give 0.02, and from 0.4 upwards it stays at 0.04. Bullet takes the margin out of the box's
    // inner size, so the outer size does not change.
    box.setMargin(std::min(0.04f, smallest * 0.1f));
    return box;
  };
  btBoxShape boxA = makeBox(a);
  btBoxShape boxB = makeBox(b);
  // Only the number of reported points matters, so their positions, normals and depths are
  // dropped.
  struct Count final : btDiscreteCollisionDetectorInterface::Result {
    int n = 0;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar) override { ++n; }
  } count;
  btDiscreteCollisionDetectorInterface::ClosestPointInput input;
  input.m_transformA = btTransform(B(a.rotation), B(a.centre));
  input.m_transformB = btTransform(B(b.rotation), B(b.centre));
  input.m_maximumDistanceSquared = 1e18f;
  btBoxBoxDetector detector(&boxA, &boxB);
  detector.getClosestPoints(input, count, nullptr);
  return count.n;
}

// Works like Closest but on bare shapes, so `out.object` is not written and the caller fills it in
// if needed. Neither shape may be null.
bool ClosestShapeContact(QueryHit& out, const btTransform& a, const btCollisionShape* shapeA, const btTransform& b,
                         const btCollisionShape* shapeB) {
  btCollisionObject objectA, objectB;
  objectA.setCollisionShape(const_cast<btCollisionShape*>(shapeA));
  objectA.setWorldTransform(a);
  // This assignment replaces all flags, including the static flag a new btCollisionObject starts
  // with.
  objectA.setCollisionFlags(kProgramObjectFlag);
  objectB.setCollisionShape(const_cast<btCollisionShape*>(shapeB));
  objectB.setWorldTransform(b);
  objectB.setCollisionFlags(kProgramObjectFlag);
  // Object A is the query side, which is why the record describes B.
  ClosestContactCallback cb(&objectA, FLT_MAX);
  cb.m_collisionFilterGroup = 1;
  cb.m_collisionFilterMask = -1;
  cb.m_closestDistanceThreshold = 0.0f;
  ContactPairTest(&objectA, &objectB, cb);
  return TakeClosest(out, cb);
}

// Unlike the contact tests, this also measures shapes that are apart. Two spheres of radius 1 give
// 3 with centres 5 apart and -0.5 with centres 1.5 apart.
bool ConvexDistance(const btTransform& a, const btCollisionShape* shapeA, const btTransform& b,
                    const btCollisionShape* shapeB, f32& distance) {
  // The convex test guards the casts below; compounds and triangle meshes are turned away here, as
  // are null shapes.
  if (!shapeA || !shapeB || !shapeA->isConvex() || !shapeB->isConvex()) return false;
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver penetration;
  btGjkPairDetector gjk(static_cast<const btConvexShape*>(shapeA), static_cast<const btConvexShape*>(shapeB), &simplex,
                        &penetration);
  // The input's default distance limit is practically unlimited, so widely separated shapes still
  // get a result.
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = a;
  input.m_transformB = b;
  btPointCollector result;
  gjk.getClosestPoints(input, result, nullptr);
  // Without a result, `distance` is left untouched and must not be read as an answer.
  if (!result.m_hasResult) return false;
  distance = result.m_distance;
  return true;
}

}  // namespace Physics
