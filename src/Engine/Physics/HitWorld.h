// The hit-collision world: a collision-only Bullet world (no dynamics, no solver) holding the hit boxes
// of entities and car parts, so weapons and queries can test against them without touching the
// simulation. Its broadphase never makes pairs (HitCollisionBroadphase.h); its debug drawer records
// primitives (PhysicsDebugDraw.h).
//
// `CollisionObject` records come from the pool "Physics/CollisionObject" and are destroyed late:
// `Destroy` takes the object out of its world, marks it (kCollisionObjectDestroyed) and queues it, and
// `Physics::FlushHitCollisionQueue` frees the queue once per frame (shape, Bullet object, record), so a
// query or callback that still holds a record this frame reads valid memory.
//
// Main thread: creation, destruction, the queue, the per-frame pair update. Queries may run on other
// threads while none of these runs.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Physics/RayQueries.h"

class btCollisionDispatcher;
class btCollisionShape;
class btCollisionWorld;
class HitCollisionBroadphase;
class PhysicsCollisionConfiguration;
class PhysicsDebugDrawer;
struct CollisionObject;
struct Pose;
struct btDbvtNode;
struct ShapeDesc;

constexpr u32 kCollisionObjectDestroyed = 0x80000000u;

// The ray queries (RayQueries.h) and the query layer's sweeps reach the hit boxes through this record.
// A candidate passes when the query's layer mask meets its user value, which acts as its group bits.
// Any thread, while no creation, destruction or pair update runs.
struct HitCollisionWorld final : HitWorldRays {
  void* RayTestClosest(QueryHit* hitOut, const Vec3& from, const Vec3& to, u32 layerMask,
                       QueryIgnoreFilter* ignore) override;
  void RayTestAll(const Vec3& from, const Vec3& to, u32 layerMask, QueryIgnoreFilter* ignore,
                  QueryHitVisitor& visitor) override;
  bool RayTestAny(const Vec3& from, const Vec3& to, u32 layerMask) override;
  bool SweepAny(const QueryShape& shape, const Vec3& displacement, u32 layerMask, QueryIgnoreFilter* ignore);
  // The hit `CollisionObject` or null; `hitOut` may be null and is written only on a hit.
  CollisionObject* SweepClosest(QueryHit* hitOut, const QueryShape& shape, const Vec3& displacement, u32 layerMask,
                                QueryIgnoreFilter* ignore);
  void SweepAll(const QueryShape& shape, const Vec3& displacement, u32 layerMask, QueryIgnoreFilter* ignore,
                QueryHitVisitor& visitor) override;
  // Flag 0x10: the scene-collision entity of the PhysicsQueryWorld this world's user pointer names; else the
  // entity in the object's first extra word.
  EngineEntity* OwnerOf(void* object) override;
  u32 FlagsOf(void* object) override;
  // Through the registered hit-box table (Physics::ResolveHitOwner in SolidDescs.h).
  void ResolveHitOwner(void* object, const btCollisionShape* shape, EngineEntity*& entity, u32& value) override;

  // Overlap and contact queries (OverlapQueries.cpp), as the PhysicsWorld's without a collision mask;
  // a candidate passes when the layer mask meets its user value. For a sphere any-test callers run
  // SphereAnyInTree on the broadphase's two trees in turn: true means nothing was found there.
  bool OverlapBoxAny(const Vec3& boxMin, const Vec3& boxMax, u32 layerMask, QueryIgnoreFilter* ignore) const;
  bool SphereAnyInTree(const btDbvtNode* root, f32 radius, const Vec3& centre, u32 layerMask,
                       QueryIgnoreFilter* ignore) const;
  void CollectSpherePairs(f32 radius, const Vec3& centre, u32 layerMask, QueryIgnoreFilter* ignore,
                          QueryPairVisitor& visitor) const;
  void CollectBoxPairs(const Vec3& boxMin, const Vec3& boxMax, u32 layerMask, QueryIgnoreFilter* ignore,
                       QueryPairVisitor& visitor) const;
  bool OverlapShapeAny(const QueryShape& shape, u32 layerMask, QueryIgnoreFilter* ignore) const;
  void CollectShapePairs(const QueryShape& shape, u32 layerMask, QueryIgnoreFilter* ignore,
                         QueryPairVisitor& visitor) const;
  void CollectContacts(const QueryShape& shape, u32 layerMask, QueryIgnoreFilter* ignore,
                       QueryHitVisitor& visitor) const;

  btCollisionWorld* m_world = nullptr;
  PhysicsCollisionConfiguration* m_configuration = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
  HitCollisionBroadphase* m_broadphase = nullptr;
  PhysicsDebugDrawer* m_drawer = nullptr;
  void* m_userPointer = nullptr;  // set by game start
};

struct alignas(16) CollisionObject {
  btCollisionObject m_object;  // its user pointer is this record
  HitCollisionWorld* m_world = nullptr;
  // Owner-space transform.
  Vec3 m_position;
  Quat m_rotation;
  Vec3 m_scale{1.0f, 1.0f, 1.0f};  // (1, 1, 1) when unscaled
  Vec3 m_offsetPosition;           // already multiplied by the scale
  Quat m_offsetRotation;
  u32 m_word = 0;
  u32 m_flags = 0;  // kCollisionObjectDestroyed; the creator may add its own bits
  i32 m_userValue = 0;
  u64 m_extra[2] = {0, 0};  // the first: the owner entity, set by the creator

  // Out of the world, marked and queued; a second call does nothing.
  void Destroy();
  bool IsDestroyed() const { return (m_flags & kCollisionObjectDestroyed) != 0; }

  // Tests against `target` standing at `pose` ∘ its offset (ObjectTests.cpp), bypassing the
  // broadphase and every filter. Any thread.
  static bool RayTest(QueryHit& hitOut, const Vec3& from, const Vec3& to, const CollisionObject* target,
                      const Pose& pose);
  static void RayTestAll(const Vec3& from, const Vec3& to, const CollisionObject* target, const Pose& pose,
                         QueryHitVisitor& visitor);
  static bool ClosestContact(QueryHit& hitOut, const QueryShape& shape, const CollisionObject* target,
                             const Pose& pose);
  static void CollectContacts(const QueryShape& shape, const CollisionObject* target, const Pose& pose,
                              QueryHitVisitor& visitor);
  // Stores what changed by 0.0001 or more, scales the local position with the shape, then moves the
  // Bullet object and refreshes its bounds; nothing on a destroyed record (ObjectPlacement.cpp).
  void SetPoseAndScale(const Vec3& position, const Quat& rotation, const Vec3& scale);
  // One shape per description into `outShapes` (null for an invalid one), added as children at the
  // description's pose times the record's scale; a single shape first becomes a compound's first child
  // at the old local pose. The record owns the shapes from then on. Destroyed: every slot null.
  void AddShapes(const ShapeDesc* descs, u32 count, btCollisionShape** outShapes);
  // Removes and releases every child using each shape; the record's own single shape gives way to an
  // empty compound.
  void RemoveShapes(btCollisionShape* const* shapes, u32 count);
};

namespace Physics {
// A scale counts as 1 unless a component differs from 1 by this much or more.
constexpr f32 kScaleTolerance = 0.0001f;

HitCollisionWorld* CreateHitCollisionWorld();
// Game-logic shutdown; every object must be out of it (destroyed) first.
void DestroyHitCollisionWorld(HitCollisionWorld* world);
// `shape` is taken over. World may be null: the object is then in no broadphase until something adds
// it. The Bullet object's transform is transform × offset, with the offset position scaled. A terrain
// shape is refused (ERROR, the shape released, null).
CollisionObject* CreateHitCollisionObject(HitCollisionWorld* world, const Vec3& position, const Quat& rotation,
                                          const Vec3& scale, const Vec3& offsetPosition, const Quat& offsetRotation,
                                          btCollisionShape* shape, i32 userValue);
// Before each physics step: the broadphase's maintenance (it makes no pairs).
void UpdateHitCollisionPairs(HitCollisionWorld* world);
// Frees every queued record; main thread, once per frame and at shutdown.
void FlushHitCollisionQueue();
u32 HitCollisionQueueSize();
}  // namespace Physics
