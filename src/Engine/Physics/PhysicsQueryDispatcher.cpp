/*
 * Lends collision algorithms and contact manifolds to pair tests from fixed blocks of memory split
 * over shards. findAlgorithm picks a creation function from a table, and the algorithm it makes
 * calls back into allocateCollisionAlgorithm and getNewManifold, which pop entries from the
 * calling thread's shard. A release finds the shard by the entry's address instead, so one thread
 * may free what another took. ThreadShard fills a shard before handing it out and drops the lock
 * again, so each method relocks before it touches a stack. No method holds two shard locks at
 * once.
 */
#include "Engine/Physics/PhysicsQueryDispatcher.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btPoolAllocator.h>

#include <atomic>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/PhysicsDebugDraw.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/QueryContacts.h"

namespace {
// The base of the manifolds' breaking threshold (the library's default).
constexpr btScalar kBreakingThresholdBase = 0.02f;
// One total for the whole process, shared by all dispatchers. Freeing a heap block does not lower
// it, so it counts loans made, not loans outstanding.
std::atomic<u32> s_heapAlgorithms{0};
}  // namespace

// One cache line or more each: the shards of different threads never share a line.
struct alignas(64) PhysicsQueryDispatcher::Shard {
  SpinLock lock;
  bool filled = false;
  u8* manifolds = nullptr;  // block of manifoldsPerShard manifolds
  u8* algorithms = nullptr;
  // Slots 0 to count - 1 hold the free entries; slots above that are leftovers of entries now lent
  // out and must not be read.
  void** freeManifolds = nullptr;  // stacks of free entries
  void** freeAlgorithms = nullptr;
  u32 manifoldCount = 0;  // free entries now
  u32 algorithmCount = 0;
};

PhysicsQueryDispatcher::PhysicsQueryDispatcher(u32 manifoldsPerShard, u32 algorithmsPerShard)
    : m_manifoldsPerShard(manifoldsPerShard), m_algorithmsPerShard(algorithmsPerShard) {
  // The configuration's own pools are not used: one entry each.
  m_configuration = new PhysicsCollisionConfiguration(1, 1);
  // Both tables are filled for every index pair, so findAlgorithm needs only a range check. The
  // order of the pair matters: [a][b] and [b][a] may hold different functions, one of them
  // swapping its arguments. The functions belong to the configuration, which therefore has to live
  // as long as the tables.
  for (u32 a = 0; a < kTableSize; ++a) {
    for (u32 b = 0; b < kTableSize; ++b) {
      m_contactTable[a][b] = m_configuration->getCollisionAlgorithmCreateFunc(static_cast<int>(a), static_cast<int>(b));
      m_closestTable[a][b] =
          m_configuration->getClosestPointsAlgorithmCreateFunc(static_cast<int>(a), static_cast<int>(b));
    }
  }
  // The pool's element is the largest algorithm the configuration makes, rounded for alignment.
  m_algorithmSize = (static_cast<u32>(m_configuration->getCollisionAlgorithmPool()->getElementSize()) + 15u) & ~15u;
  m_shards = new Shard[kShardCount];
  // Queries test poses as they stand, so no time passes and the dispatch is discrete.
  m_info.m_timeStep = 0;
  m_info.m_stepCount = 0;
  m_info.m_dispatchFunc = btDispatcherInfo::DISPATCH_DISCRETE;
  m_info.m_timeOfImpact = 1.0f;
  m_info.m_useContinuous = true;
  m_info.m_debugDraw = nullptr;
  m_info.m_enableSatConvex = false;
  m_info.m_enableSPU = true;
  m_info.m_useEpa = true;
  m_info.m_allowedCcdPenetration = 0.04f;
  m_info.m_useConvexConservativeDistanceUtil = false;
  m_info.m_convexConservativeDistanceThreshold = 0.0f;
  m_info.m_deterministicOverlappingPairs = false;
}

// Shards that were never filled still hold null pointers, which btAlignedFree ignores. Entries
// still lent out lose their memory here, so algorithms and manifolds must be released first.
PhysicsQueryDispatcher::~PhysicsQueryDispatcher() {
  for (u32 i = 0; i < kShardCount; ++i) {
    Shard& s = m_shards[i];
    btAlignedFree(s.manifolds);
    btAlignedFree(s.algorithms);
    btAlignedFree(s.freeManifolds);
    btAlignedFree(s.freeAlgorithms);
  }
  delete[] m_shards;
  delete m_configuration;
}

// The reference outlives the lock. That holds because a filled shard is never emptied or moved
// before the destructor; only the counts and stacks need the lock again.
PhysicsQueryDispatcher::Shard& PhysicsQueryDispatcher::ThreadShard() {
  Shard& s = m_shards[Physics::QueryThreadIndex() % kShardCount];
  LockGuard<SpinLock> guard(s.lock);
  if (!s.filled) Fill(s);
  return s;
}

void PhysicsQueryDispatcher::FillShards(u32 threads) {
  // Starts at 1 because thread indices do, and stops at the last shard: 4 fills shards 1 to 4,
  // while 100 fills 1 to 63.
  for (u32 i = 1; i <= threads && i < kShardCount; ++i) {
    Shard& s = m_shards[i];
    LockGuard<SpinLock> guard(s.lock);
    if (!s.filled) Fill(s);
  }
  // The touches those threads' queries report wait in buffers of their index too, and their pair
  // tests run in contexts of their own.
  Physics::KeepRoomForQueryContacts(threads);
  Physics::KeepThreadCollisionContexts(threads);
}

// A thread's first query (or FillShards): the shard's pools, once. Under the shard's lock.
void PhysicsQueryDispatcher::Fill(Shard& s) {
  s.manifolds = static_cast<u8*>(btAlignedAlloc(static_cast<size_t>(m_manifoldsPerShard) * sizeof(btPersistentManifold), 16));
  // The element size is a multiple of 16, so every element of the 16-aligned block is aligned too:
  // a largest algorithm of 100 bytes would take 112.
  s.algorithms = static_cast<u8*>(btAlignedAlloc(static_cast<size_t>(m_algorithmsPerShard) * m_algorithmSize, 16));
  s.freeManifolds = static_cast<void**>(btAlignedAlloc(sizeof(void*) * m_manifoldsPerShard, 16));
  s.freeAlgorithms = static_cast<void**>(btAlignedAlloc(sizeof(void*) * m_algorithmsPerShard, 16));
  CORE_CHECK(s.manifolds && s.algorithms && s.freeManifolds && s.freeAlgorithms);
  // The stacks are filled backwards because entries are popped from the end. With 256 entries,
  // slot 255 holds element 0, so the block is handed out from its start, and a freed entry is the
  // next one reused.
  for (u32 i = 0; i < m_manifoldsPerShard; ++i)
    s.freeManifolds[i] = s.manifolds + static_cast<size_t>(m_manifoldsPerShard - 1 - i) * sizeof(btPersistentManifold);
  for (u32 i = 0; i < m_algorithmsPerShard; ++i)
    s.freeAlgorithms[i] = s.algorithms + static_cast<size_t>(m_algorithmsPerShard - 1 - i) * m_algorithmSize;
  s.manifoldCount = m_manifoldsPerShard;
  s.algorithmCount = m_algorithmsPerShard;
  s.filled = true;
}

// Finds the owner by address range alone, and returns null for memory outside every block, such as
// an algorithm lent from the heap. It may fill the calling thread's shard even if that thread only
// frees.
PhysicsQueryDispatcher::Shard* PhysicsQueryDispatcher::OwnerOf(const void* memory, bool manifold) {
  const u8* p = static_cast<const u8*>(memory);
  const size_t span = manifold ? static_cast<size_t>(m_manifoldsPerShard) * sizeof(btPersistentManifold)
                               : static_cast<size_t>(m_algorithmsPerShard) * m_algorithmSize;
  // Nearly always the calling thread's own shard; the others only when a thread frees another's.
  Shard* own = &ThreadShard();
  // Round 0 tries the caller's own shard; rounds 1 to 64 stand for shards 0 to 63, skipping the
  // one already tried. The lock is needed even for reading the base, as another thread may be
  // filling that shard, and an unfilled one has a null base.
  for (u32 k = 0; k <= kShardCount; ++k) {
    Shard* s = k == 0 ? own : &m_shards[k - 1];
    if (k > 0 && s == own) continue;
    LockGuard<SpinLock> guard(s->lock);
    const u8* base = manifold ? s->manifolds : s->algorithms;
    if (base && p >= base && p < base + span) return s;
  }
  return nullptr;
}

btCollisionAlgorithm* PhysicsQueryDispatcher::findAlgorithm(const btCollisionObjectWrapper* a,
                                                            const btCollisionObjectWrapper* b,
                                                            btPersistentManifold* sharedManifold,
                                                            ebtDispatcherQueryType queryType) {
  const int ta = a->getCollisionShape()->getShapeType();
  const int tb = b->getCollisionShape()->getShapeType();
  if (ta < 0 || tb < 0 || ta >= static_cast<int>(kTableSize) || tb >= static_cast<int>(kTableSize)) return nullptr;
  btCollisionAlgorithmCreateFunc* create =
      queryType == BT_CONTACT_POINT_ALGORITHMS ? m_contactTable[ta][tb] : m_closestTable[ta][tb];
  if (!create) return nullptr;
  btCollisionAlgorithmConstructionInfo ci;
  // The creation function takes the algorithm's memory from this dispatcher, so the result has to
  // be destroyed and then given back through freeCollisionAlgorithm.
  ci.m_dispatcher1 = this;
  ci.m_manifold = sharedManifold;
  return create->CreateCollisionAlgorithm(ci, a, b);
}

btPersistentManifold* PhysicsQueryDispatcher::getNewManifold(const btCollisionObject* a, const btCollisionObject* b) {
  // The smaller threshold wins: shapes giving 0.02 and 0.06 make a manifold that drops points
  // beyond 0.02.
  const btScalar breaking = btMin(a->getCollisionShape()->getContactBreakingThreshold(kBreakingThresholdBase),
                                  b->getCollisionShape()->getContactBreakingThreshold(kBreakingThresholdBase));
  const btScalar processing = btMin(a->getContactProcessingThreshold(), b->getContactProcessingThreshold());
  Shard& s = ThreadShard();
  void* memory = nullptr;
  {
    // Only the pop needs the lock. Once popped, the entry belongs to this caller, so the manifold
    // is built outside it.
    LockGuard<SpinLock> guard(s.lock);
    if (s.manifoldCount == 0) return nullptr;
    memory = s.freeManifolds[--s.manifoldCount];
  }
  return new (memory) btPersistentManifold(a, b, 0, breaking, processing);
}

// The manifold is cleared and destroyed before its entry goes back, because another thread may
// reuse the memory as soon as it is pushed. Each manifold must be released exactly once; the push
// does not look for duplicates.
void PhysicsQueryDispatcher::releaseManifold(btPersistentManifold* manifold) {
  if (!manifold) return;
  clearManifold(manifold);
  manifold->~btPersistentManifold();
  Shard* s = OwnerOf(manifold, true);
  // Manifolds never come from the heap, so one without an owning shard was not made by
  // getNewManifold.
  CORE_CHECK(s != nullptr);
  LockGuard<SpinLock> guard(s->lock);
  s->freeManifolds[s->manifoldCount++] = manifold;
}

void PhysicsQueryDispatcher::clearManifold(btPersistentManifold* manifold) { manifold->clearManifold(); }

bool PhysicsQueryDispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
  // The world's pair rule where both are the module's objects; a bare query object meets everything.
  if (a->getUserPointer() && b->getUserPointer()) return PhysicsObjectsPair(a, b);
  return true;
}

bool PhysicsQueryDispatcher::needsResponse(const btCollisionObject* a, const btCollisionObject* b) {
  return a->hasContactResponse() && b->hasContactResponse() && !(a->isStaticOrKinematicObject() &&
                                                                  b->isStaticOrKinematicObject());
}

void* PhysicsQueryDispatcher::allocateCollisionAlgorithm(int size) {
  // A request of any size up to the element size takes a whole element. A larger one goes to the
  // heap even while the pool has free entries, and is counted there as well.
  if (static_cast<u32>(size) <= m_algorithmSize) {
    Shard& s = ThreadShard();
    LockGuard<SpinLock> guard(s.lock);
    if (s.algorithmCount > 0) return s.freeAlgorithms[--s.algorithmCount];
  }
  // An empty pool lends from the heap rather than failing the pair.
  s_heapAlgorithms.fetch_add(1, std::memory_order_relaxed);
  return btAlignedAlloc(static_cast<size_t>(size), 16);
}

void PhysicsQueryDispatcher::freeCollisionAlgorithm(void* memory) {
  if (!memory) return;
  Shard* s = OwnerOf(memory, false);
  // No shard's block contains the address, so it was lent from the heap.
  if (!s) {
    btAlignedFree(memory);
    return;
  }
  LockGuard<SpinLock> guard(s->lock);
  s->freeAlgorithms[s->algorithmCount++] = memory;
}

// The answer holds until this thread takes manifolds, unless another thread shares the shard;
// releases by other threads can only raise the count.
bool PhysicsQueryDispatcher::ManifoldsAvailable(u32 count) {
  Shard& s = ThreadShard();
  LockGuard<SpinLock> guard(s.lock);
  return s.manifoldCount >= count;
}

u32 PhysicsQueryDispatcher::FreeManifolds() {
  Shard& s = ThreadShard();
  LockGuard<SpinLock> guard(s.lock);
  return s.manifoldCount;
}

u32 PhysicsQueryDispatcher::FreeAlgorithms() {
  Shard& s = ThreadShard();
  LockGuard<SpinLock> guard(s.lock);
  return s.algorithmCount;
}

u32 PhysicsQueryDispatcher::HeapAlgorithms() const { return s_heapAlgorithms.load(std::memory_order_relaxed); }

namespace Physics {

PhysicsQueryDispatcher& QueryDispatcher() {
  static PhysicsQueryDispatcher s_dispatcher(256, 256);
  return s_dispatcher;
}

u32 QueryThreadIndex() { return PhysicsWorldDebugDrawer::ThreadBatchIndex(); }

}  // namespace Physics
