// The collision query layer: ray tests and sweeps against a PhysicsWorld, with the object filter every
// query shares, the query volume, hit records and the visitor and ignore-filter interfaces.
//
// Queries take no lock and change nothing, so any number of threads may query one world while no
// thread changes it and no step runs. The physics library's own world ray test keeps one traversal
// stack per broadphase and is therefore not safe from several threads; the queries walk the
// broadphase trees themselves with one stack per thread, descend into compounds themselves (which
// gives the child index of a hit) and hand rays against the program's terrain shape to that shape.
// Scratch memory of the all-results queries and the sweeps comes from the calling thread's temporary
// memory; the closest and any ray tests allocate nothing.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct Material;
struct RigidObject;
class PhysicsWorld;
class TempMemoryScope;

enum QueryShapeKind : i32 {
  kQuerySphere = 0,
  kQueryBox = 1,
  kQueryCapsule = 2,
  kQueryCylinder = 3,
  kQueryCone = 4,
  kQueryHull = 5,
  kQuerySlotShape = 6,
  kQueryExistingShape = 7,
  kQueryObjectShape = 8,
};

// Points of a convex hull read in place by a Hull query shape.
struct alignas(16) QueryHullRecord {
  Vec3 localMin;
  Vec3 localMax;
  i32 pointCount = 0;
  const Vec3* points = nullptr;
};

struct alignas(16) QueryShape {
  i32 kind = kQuerySphere;
  Vec3 position;
  Quat rotation;
  f32 minPenetration = 0.0f;
  union Params {
    struct {
      f32 radius;
      f32 height;
    } size;
    Vec3 halfExtents;
    const QueryHullRecord* hull;
    btCollisionObject* const* slot;
    btCollisionShape* shape;
    const RigidObject* object;
    Params() : halfExtents() {}
  } params;

  // The shape of the kind, made in `scope` (kinds 0-5) or borrowed (6-8: not to be freed); null for
  // an unknown kind.
  static btCollisionShape* CreateShape(TempMemoryScope& scope, const QueryShape& shape);
  // A sphere of `radius` at `centre`.
  static QueryShape Sphere(const Vec3& centre, f32 radius) {
    QueryShape s;
    s.kind = kQuerySphere;
    s.position = centre;
    s.rotation = Quat::Identity();
    s.params.size.radius = radius;
    s.params.size.height = 0.0f;
    return s;
  }
  // A cylinder of `radius`, `height` tall, centred at `centre`, standing along the local y axis of
  // `rotation`.
  static QueryShape Cylinder(const Vec3& centre, const Quat& rotation, f32 radius, f32 height) {
    QueryShape s;
    s.kind = kQueryCylinder;
    s.position = centre;
    s.rotation = rotation;
    s.params.size.radius = radius;
    s.params.size.height = height;
    return s;
  }
  // `object` as it would lie at `pose`: its shape at the pose moved by the object's offset.
  static QueryShape& FromRigidObject(QueryShape& out, const RigidObject* object, const Vec3& position,
                                     const Quat& rotation);
};

struct alignas(16) QueryHit {
  void* object = nullptr;  // the RigidObject (PhysicsWorld) or the hit-world object
  const btCollisionShape* shape = nullptr;
  const Material* material = nullptr;
  Vec3 normal;
  Vec3 position;
  f32 fraction = 1.0f;
};

struct QueryPair {
  void* object = nullptr;
  const btCollisionShape* shape = nullptr;
};

class QueryIgnoreFilter {
 public:
  virtual ~QueryIgnoreFilter() = default;
  // True leaves the object out (a RigidObject or a hit-world object).
  virtual bool Ignore(void* object) = 0;
};

class QueryHitVisitor {
 public:
  virtual ~QueryHitVisitor() = default;
  virtual void Visit(const QueryHit& hit) = 0;
};

class QueryPairVisitor {
 public:
  virtual ~QueryPairVisitor() = default;
  virtual void Visit(void* object, const btCollisionShape* shape) = 0;
};

// What the walk knows about the candidate it hands to the physics library: the compound child (-1
// for none) and the frame the library reports local normals in.
struct QueryWalkContext {
  i32 childIndex = -1;
  const btCollisionShape* leaf = nullptr;  // the shape handed to the library (a compound's child)
  btMatrix3x3 localBasis = btMatrix3x3::getIdentity();
};

// A ray callback that learns the walk's context of each hit.
struct QueryRayCallback : btCollisionWorld::RayResultCallback {
  QueryWalkContext context;
};
struct QuerySweepCallback : btCollisionWorld::ConvexResultCallback {
  QueryWalkContext context;
};

// Rays against a shape of the program's terrain (user index kTerrainShapeMarker, type 24) go to the
// terrain code, never to the library's heightfield ray test.
constexpr int kTerrainShapeMarker = 0x555555;
constexpr int kTerrainShapeType = 24;
using TerrainRayTestFn = void (*)(const btCollisionShape* shape, const btTransform& from, const btTransform& to,
                                  const btCollisionObject* object, const btTransform& objectTransform,
                                  btCollisionWorld::RayResultCallback& callback);
using TerrainMaterialFn = const Material* (*)(const btCollisionShape* shape, i32 part, i32 triangle);

namespace Physics {
void SetTerrainHooks(TerrainRayTestFn ray, TerrainMaterialFn material);
// The material of a hit on `shape`: the terrain's per-triangle lookup for type 24, else the shape's.
const Material* HitMaterial(const btCollisionShape* shape, i32 part, i32 triangle);
// One ray through the collision world's broadphase trees with this thread's stack; `callback`'s
// needsCollision decides each candidate. A QueryRayCallback learns the child and frame of each hit.
void WalkRay(const btCollisionWorld* world, const btVector3& from, const btVector3& to,
             btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context = nullptr);
// `allowedPenetration`: how deep the cast shape may already touch a candidate without a hit at 0.
void WalkSweep(const btCollisionWorld* world, const btConvexShape* shape, const btTransform& from,
               const btTransform& to, btCollisionWorld::ConvexResultCallback& callback, QueryWalkContext* context,
               f32 allowedPenetration = 0.0f);
// One ray against one collision object (compound children and the terrain shape handled as the walk
// does); the callback's needsCollision is not asked.
void RayTestObject(const btVector3& from, const btVector3& to, btCollisionObject* object,
                   btCollisionWorld::RayResultCallback& callback, QueryWalkContext* context = nullptr);
// The query's object filter on a PhysicsWorld candidate.
bool PassesObjectFilter(const RigidObject* object, u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore);
}  // namespace Physics

// What a visibility ray found: the blocking hit (or, before any blocker, the latest see-through hit
// with no object) and the see-through objects passed on the way, as many as the list holds.
struct alignas(16) VisibilityRayResult {
  QueryHit hit;
  RigidObject** seeThrough = nullptr;  // may be null
  u32 count = 0;
  u32 capacity = 0;
};

// The ray callback of the line-of-sight cache, passed to the PhysicsWorld's rayTest: candidates of the
// blocking or see-through groups (and of the layer mask, not ignored, flag 0x10 clear); a see-through
// hit lets the ray go on, a blocking hit ends it.
struct VisibilityRayCallback final : QueryRayCallback {
  VisibilityRayResult* result = nullptr;
  bool blocked = false;
  QueryIgnoreFilter* ignore = nullptr;
  u32 blockingMask = 0;
  u32 seeThroughMask = 0;
  u32 layerMask = 0;

  bool needsCollision(btBroadphaseProxy* proxy) const override;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool normalInWorld) override;
};

// The queries on a PhysicsWorld are its static members RayTestAny ... SweepAll (PhysicsWorld.h).
