// The dispatcher of the contact queries that run outside a world's step (the running gear's probes):
// the physics library's dispatcher interface over the module's collision configuration, with its own
// pools of collision algorithms and contact manifolds and no manifold list of its own.
//
// Threads: any number of threads query at once. The pools are split in shards by the calling
// thread's query index (Physics::QueryThreadIndex, 1 to 63); each shard is guarded by its own spin
// lock (two threads share a shard only past 63 live threads) and is filled on its thread's first use, so a
// warm query allocates nothing. An algorithm pool that runs dry lends from the heap; a manifold pool
// that runs dry gives no manifold, and the caller skips the pair (ManifoldsAvailable says beforehand).
#pragma once
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>

#include "Core/Base/Types.h"

class PhysicsCollisionConfiguration;
struct btCollisionAlgorithmCreateFunc;

class PhysicsQueryDispatcher final : public btDispatcher {
 public:
  static constexpr u32 kShardCount = 64;
  static constexpr u32 kTableSize = 36;  // the library's shape types

  PhysicsQueryDispatcher(u32 manifoldsPerShard, u32 algorithmsPerShard);
  ~PhysicsQueryDispatcher() override;
  PhysicsQueryDispatcher(const PhysicsQueryDispatcher&) = delete;
  PhysicsQueryDispatcher& operator=(const PhysicsQueryDispatcher&) = delete;

  // The creation function of the pair's table (contact points for queryType 1, closest points
  // otherwise; the first wrapper's type picks the row) with this dispatcher and `sharedManifold`.
  btCollisionAlgorithm* findAlgorithm(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                                      btPersistentManifold* sharedManifold, ebtDispatcherQueryType queryType) override;
  // From the calling thread's manifold pool; null when it is empty (no heap). Breaking threshold: the
  // smaller of the two shapes' for a base of 0.02; processing threshold: the smaller of the objects'.
  btPersistentManifold* getNewManifold(const btCollisionObject* a, const btCollisionObject* b) override;
  void releaseManifold(btPersistentManifold* manifold) override;
  void clearManifold(btPersistentManifold* manifold) override;
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
  bool needsResponse(const btCollisionObject* a, const btCollisionObject* b) override;
  // Queries only: there are no pairs to dispatch and no manifolds to list.
  void dispatchAllCollisionPairs(btOverlappingPairCache*, const btDispatcherInfo&, btDispatcher*) override {}
  int getNumManifolds() const override { return 0; }
  btPersistentManifold* getManifoldByIndexInternal(int) override { return nullptr; }
  btPersistentManifold** getInternalManifoldPointer() override { return nullptr; }
  btPoolAllocator* getInternalManifoldPool() override { return nullptr; }
  const btPoolAllocator* getInternalManifoldPool() const override { return nullptr; }
  // The calling thread's algorithm pool, the heap when it is empty; the size plays no part below the
  // pool's element size (the largest algorithm of the configuration).
  void* allocateCollisionAlgorithm(int size) override;
  void freeCollisionAlgorithm(void* memory) override;

  const btDispatcherInfo& DispatchInfo() const { return m_info; }
  // Whether the calling thread's manifold pool holds `count` free manifolds now.
  bool ManifoldsAvailable(u32 count);
  // Free entries of the calling thread's pools (filling them if this is the thread's first use).
  u32 FreeManifolds();
  u32 FreeAlgorithms();
  // Algorithms lent from the heap because a pool was empty, since start.
  u32 HeapAlgorithms() const;
  // Fills now the pools of the shards of query indices 1 to `threads` (threads take the lowest free
  // index: the program's threads that may query), so that a thread's first query in a battle takes
  // no heap block. Shards already filled stay as they are. The touch buffers of those indices get their
  // first room too (Physics::KeepRoomForQueryContacts), and the threads spare pair-test contexts
  // (Physics::KeepThreadCollisionContexts).
  void FillShards(u32 threads);

 private:
  struct Shard;
  Shard& ThreadShard();
  void Fill(Shard& s);
  Shard* OwnerOf(const void* memory, bool manifold);

  btDispatcherInfo m_info;
  PhysicsCollisionConfiguration* m_configuration = nullptr;
  btCollisionAlgorithmCreateFunc* m_contactTable[kTableSize][kTableSize] = {};
  btCollisionAlgorithmCreateFunc* m_closestTable[kTableSize][kTableSize] = {};
  u32 m_algorithmSize = 0;
  u32 m_manifoldsPerShard = 0;
  u32 m_algorithmsPerShard = 0;
  Shard* m_shards = nullptr;
};

namespace Physics {
// The module's query dispatcher, built on first use (thread-safe) with 256 manifolds and 256
// algorithms per shard.
PhysicsQueryDispatcher& QueryDispatcher();
// The calling thread's query index, 1 to 63: the lowest free one, taken on the thread's first query
// or debug drawing and given back as the thread ends (the same index as the debug drawer's batch).
u32 QueryThreadIndex();
}  // namespace Physics
