// Batch pools: lock-free pools of fixed-size objects that hand out batches of 32 objects to per-thread
// caches. A thread allocates and frees through its own `BatchPoolCache` without any lock or atomic
// operation; only a cache that runs empty (or holds two full batches) touches the shared pool, and only
// a pool that has no free batch carves a new one (under its critical section). Objects freed on a thread
// go to that thread's cache, whichever thread allocated them. Memory never returns to the heap before
// the pool is destroyed; every cache must be destroyed before its pool.
//
// Batches of free objects are kept on lock-free stacks of 16-byte records that all pools share (one
// process-wide `AtomicPagedArray`).
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Memory/AtomicPagedArray.h"

class BatchPool;

// One thread's cache of one pool; usually a thread_local object.
struct BatchPoolCache {
  BatchPoolCache(BatchPool* pool, const char* name);
  // Gives the cached objects back to the pool.
  ~BatchPoolCache();
  BatchPoolCache(const BatchPoolCache&) = delete;
  BatchPoolCache& operator=(const BatchPoolCache&) = delete;

  void* Allocate();
  void Free(void* object);

  void* freeList = nullptr;  // objects ready to hand out
  const char* name;
  u8 flags = 0;
  void* spareBatch = nullptr;           // a full batch set aside by frees
  BatchPoolCache* nextCache = nullptr;  // in the pool's list of caches
  u32 count = 0;                        // objects on freeList
  BatchPool* pool;
};

class BatchPool {
 public:
  static constexpr u32 kBatchObjects = 32;
  static constexpr u32 kMaxBatches = 4096;
  static constexpr u32 kBatchesPerPage = 32;

  // Objects of at least 8 bytes (rounded up to a multiple of 8); a multiple of 16 keeps them 16-aligned.
  explicit BatchPool(u32 elementSize);
  ~BatchPool();
  BatchPool(const BatchPool&) = delete;
  BatchPool& operator=(const BatchPool&) = delete;

  // Through the calling thread's cache; never fails (a pool past its 4096 batches is a broken
  // invariant).
  static void* Allocate(BatchPoolCache& cache) { return cache.Allocate(); }
  static void Free(BatchPoolCache& cache, void* object) { cache.Free(object); }

  u32 ObjectSize() const { return m_objectSize; }
  // Batches carved so far (each of kBatchObjects objects).
  u32 BatchCount() const { return m_batches.NextIndex() - 1; }

 private:
  friend struct BatchPoolCache;
  void PushBatch(void* objects, u32 count);
  bool PopBatch(void*& objects, u32& count);
  void* CarveBatch(u32& count);
  void AddCache(BatchPoolCache* cache);
  void RemoveCache(BatchPoolCache* cache);

  std::atomic<u64> m_fullBatches{0};  // stack head: record index | tag << 32
  CriticalSection m_lock{500};        // carving and the cache list
  AtomicPagedArray m_batches;
  u32 m_objectSize;
  BatchPoolCache* m_caches = nullptr;
};
