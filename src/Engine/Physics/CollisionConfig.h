// Collision configuration and pair tests.
//
// `PhysicsCollisionConfiguration` is Bullet's default configuration (manifold and algorithm pools of
// 4096, EPA on) with one change: a convex shape other than a sphere against the heightfield terrain
// (Bullet type 24) gets the convex–terrain algorithm, which runs Bullet's convex–triangle test per
// triangle and then re-tests the contact points along the triangle's face normal, so a box resting
// across triangle edges gets the face normal, not an edge normal. Closest-point questions keep
// Bullet's answers. Every world of the module and the collision contexts use it.
//
// A `CollisionContext` (dispatch information, configuration, dispatcher) tests two collision objects in
// no world (`Physics::ContactPairTest`). Bullet's dispatcher is not safe on several threads at once
// (its pools have no lock in this build), so each thread gets its own context on first use; the one
// `Physics::CreateCollisionContext` makes at start-up serves the thread that made it.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>

#include "Core/Base/Types.h"

class btCollisionDispatcher;
struct Material;

class PhysicsCollisionConfiguration : public btDefaultCollisionConfiguration {
 public:
  // Pool sizes: 4096 for the worlds and the start-up context, fewer for the contexts of other threads.
  explicit PhysicsCollisionConfiguration(int manifoldPool = 4096, int algorithmPool = 4096);
  ~PhysicsCollisionConfiguration() override;
  PhysicsCollisionConfiguration(const PhysicsCollisionConfiguration&) = delete;
  PhysicsCollisionConfiguration& operator=(const PhysicsCollisionConfiguration&) = delete;

  btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int proxyType0, int proxyType1) override;

 private:
  btCollisionAlgorithmCreateFunc* m_convexTerrain;
  btCollisionAlgorithmCreateFunc* m_terrainConvex;
};

struct CollisionContext {
  btDispatcherInfo m_dispatchInfo;
  PhysicsCollisionConfiguration* m_configuration = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
};

// Keeps the single nearest contact against the query object: distance, the point on the other object,
// the normal from the other object towards the query object, the other object's shape and its
// material. A triangle of a concave shape reports the concave shape, with the terrain's
// per-triangle material or the concave shape's own. Set `m_distance` to the largest distance wanted
// before the test.
struct ClosestContactCallback : btCollisionWorld::ContactResultCallback {
  explicit ClosestContactCallback(const btCollisionObject* query, btScalar maxDistance = BT_LARGE_FLOAT)
      : m_query(query), m_distance(maxDistance) {}
  bool needsCollision(btBroadphaseProxy*) const override { return true; }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                           const btCollisionObjectWrapper* w1, int part1, int index1) override;

  const btCollisionObject* m_query;
  btScalar m_distance;
  bool m_hit = false;
  btVector3 m_point{0, 0, 0};
  btVector3 m_normal{0, 0, 0};
  const btCollisionObject* m_other = nullptr;
  const btCollisionShape* m_shape = nullptr;
  const Material* m_material = nullptr;
};

// One contact point seen from the object that is not the query: the point on its surface, the normal
// from it towards the query, the signed distance, and its shape and material (ContactMaterial).
struct ContactSide {
  btVector3 point{0, 0, 0};
  btVector3 normal{0, 0, 0};
  btScalar distance = 0;
  const btCollisionObject* object = nullptr;
  const btCollisionShape* shape = nullptr;
  const Material* material = nullptr;
};

namespace Physics {
// Whichever order the pair test reported the two objects in.
ContactSide OtherContactSide(const btManifoldPoint& cp, const btCollisionObject* query,
                             const btCollisionObjectWrapper* w0, int part0, int index0,
                             const btCollisionObjectWrapper* w1, int part1, int index1);
// The start-up context (Physics::Init, main thread); Destroy at shutdown.
CollisionContext* CreateCollisionContext();
void DestroyCollisionContext();
// The calling thread's context: the start-up one on its thread, else at first use a spare one or,
// when none is left, a new one.
CollisionContext& ThreadCollisionContext();
// Spare contexts now, until they and the other threads' contexts alive number `threads` (the threads
// that may test pairs besides the start-up one); the shutdown's Destroy frees those still spare.
void KeepThreadCollisionContexts(u32 threads);
u32 SpareThreadCollisionContexts();
// Every contact point of the pair as Bullet's own pair test delivers it; the callback's closest
// distance threshold is honoured. The objects need be in no world.
void ContactPairTest(const btCollisionObject* a, const btCollisionObject* b,
                     btCollisionWorld::ContactResultCallback& callback);
// Drops the object's pairs from the world's pair cache and refreshes its proxy, so a changed group or
// mask applies at once.
void RefreshBroadphase(btCollisionWorld* world, btCollisionObject* object);
// The material a contact or hit names: the shape's own, or for a triangle of a concave shape the
// terrain's per-triangle material or the concave shape's own. `wrapper` is the touched side.
const Material* ContactMaterial(const btCollisionObjectWrapper* wrapper, int part, int index,
                                const btCollisionShape** shapeOut);
}  // namespace Physics

namespace CollisionQueries {
// True when the object and `other` touch: a closest-point test over the dispatcher reports a point with
// depth + minPenetration ≤ 0.
bool PairContactTest(btCollisionDispatcher* dispatcher, const btDispatcherInfo& info, const btCollisionObject* object,
                     const btCollisionObjectWrapper* other, btScalar minPenetration);
}  // namespace CollisionQueries
