// The hit-collision world's broadphase: two dynamic bounding-volume trees (moving and fixed) with stage
// lists, as Bullet's dynamic-tree broadphase keeps them, cut down to answering queries. It never finds
// pairs (its pair cache is Bullet's null cache), so the hit world never builds contact manifolds, and
// its leaves are kept tight (0.001 of slack where Bullet keeps 0.05): hit boxes are queried far more
// often than they move.
//
// A new proxy sits in the fixed tree with exactly its box. A moved proxy goes to the moving tree; a
// proxy that has not moved for a whole stage cycle goes back to the fixed tree at the next
// `calculateOverlappingPairs`, which otherwise only runs the trees' incremental optimisation.
//
// Threads: updates (create, destroy, setAabb, calculateOverlappingPairs) on the main thread; queries
// (rayTest, aabbTest) from any number of threads while no update runs, each walking with a stack of
// its own thread. Proxies come from the pool "Physics/CollisionWorld/Broadphase".
#pragma once
#include <atomic>

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include "Core/Base/Types.h"
#include "Core/Memory/ObjectPool.h"

struct HitProxy : btBroadphaseProxy {
  static constexpr int kFixedStage = 2;
  btDbvtNode* m_leaf = nullptr;
  HitProxy* m_links[2] = {nullptr, nullptr};  // previous, next in the stage list
  int m_stage = kFixedStage;
};

class HitCollisionBroadphase : public btBroadphaseInterface {
 public:
  static constexpr btScalar kLeafSlack = 0.001f;
  static constexpr btScalar kPrediction = 0.5f;
  static constexpr btScalar kRayBoxEpsilon = 0.0001f;

  HitCollisionBroadphase();
  ~HitCollisionBroadphase() override;
  HitCollisionBroadphase(const HitCollisionBroadphase&) = delete;
  HitCollisionBroadphase& operator=(const HitCollisionBroadphase&) = delete;

  btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                 int group, int mask, btDispatcher* dispatcher) override;
  void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
  void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
               btDispatcher* dispatcher) override;
  void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
  void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& callback,
               const btVector3& aabbMin = btVector3(0, 0, 0), const btVector3& aabbMax = btVector3(0, 0, 0)) override;
  void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
  void calculateOverlappingPairs(btDispatcher* dispatcher) override;
  btOverlappingPairCache* getOverlappingPairCache() override { return &m_pairs; }
  const btOverlappingPairCache* getOverlappingPairCache() const override { return &m_pairs; }
  void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
  void printStats() override {}

  // For tests and statistics.
  const btDbvt& MovingTree() const { return m_sets[0]; }
  const btDbvt& FixedTree() const { return m_sets[1]; }
  int CurrentStage() const { return m_stageCurrent; }
  u64 LiveProxies() const { return m_proxyPool.LiveCount(); }
  // Walks taken as a ray (true) or a box cast (false) since made.
  u64 RayWalks() const { return m_rayWalks.load(std::memory_order_relaxed); }
  u64 BoxWalks() const { return m_boxWalks.load(std::memory_order_relaxed); }

 private:
  void Link(HitProxy* p, int stage);
  void Unlink(HitProxy* p);

  btDbvt m_sets[2];  // 0 moving, 1 fixed
  HitProxy* m_stageRoots[3] = {nullptr, nullptr, nullptr};
  int m_stageCurrent = 0;
  int m_movingUpdates = 0;  // percent of the moving tree's leaves optimised per call, plus one pass
  int m_fixedUpdates = 1;   // the same for the fixed tree while work is pending
  int m_fixedLeft = 0;
  int m_gid = 0;
  btNullPairCache m_pairs;
  ObjectPool m_proxyPool;
  std::atomic<u64> m_rayWalks{0};  // relaxed: read by tests and statistics only
  std::atomic<u64> m_boxWalks{0};
};
