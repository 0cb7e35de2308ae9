/*
 * Serves fixed-size blocks from per-thread caches and touches the shared, spin-locked list only in
 * batches. Take refills an empty cache with one batch, from the list or freshly allocated; Give
 * returns a batch once the cache has grown to two. Free blocks carry the links themselves: `next`
 * chains blocks within a batch, `nextBatch` chains the batches.
 */
#include "Core/Threading/BatchPool.h"

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

struct BatchPoolThreadCaches {
  struct Cache {
    BatchPool* pool = nullptr;
    BatchPool::Node* head = nullptr;
    u32 count = 0;
  };
  Cache caches[BatchPool::kMaxPools];
  // Set once the thread's caches were handed back; later calls on this thread use the global list.
  bool gone = false;

  ~BatchPoolThreadCaches() {
    gone = true;
    for (Cache& c : caches) {
      if (c.pool && c.head) c.pool->PushBatch(c.head);
      c.head = nullptr;
      c.count = 0;
    }
  }
};

namespace {
thread_local BatchPoolThreadCaches t_caches;
}

void BatchPool::PushBatch(Node* head) {
  LockGuard<SpinLock> guard(m_lock);
  head->nextBatch = m_batches;
  m_batches = head;
}

BatchPool::Node* BatchPool::PopBatch() {
  {
    LockGuard<SpinLock> guard(m_lock);
    if (Node* batch = m_batches) {
      m_batches = batch->nextBatch;
      return batch;
    }
  }
  // Allocated and linked outside the lock, so other threads do not spin while the heap works.
  u8* mem = static_cast<u8*>(GlobalHeap::Alloc(m_blockSize * kBatch, 16));
  Node* batch = nullptr;
  for (u32 i = 0; i < kBatch; ++i) {
    Node* n = reinterpret_cast<Node*>(mem + i * m_blockSize);
    n->next = batch;
    batch = n;
  }
  LockGuard<SpinLock> guard(m_lock);
  m_created += kBatch;
  return batch;
}

void* BatchPool::Take() {
  CORE_CHECK(m_index < kMaxPools);
  // With the cache gone, one block is kept and the rest of its batch goes straight back to the
  // list.
  if (t_caches.gone) {
    Node* batch = PopBatch();
    if (batch->next) PushBatch(batch->next);
    return batch;
  }
  BatchPoolThreadCaches::Cache& cache = t_caches.caches[m_index];
  cache.pool = this;
  if (!cache.head) {
    Node* batch = PopBatch();
    u32 count = 0;
    // Counted, not assumed to be kBatch: an exiting thread hands back whatever it had left, and
    // late gives push single blocks.
    for (Node* n = batch; n; n = n->next) ++count;
    cache.head = batch;
    cache.count = count;
  }
  Node* n = cache.head;
  cache.head = n->next;
  --cache.count;
  return n;
}

void BatchPool::Give(void* block) {
  if (!block) return;
  CORE_CHECK(m_index < kMaxPools);
  Node* n = static_cast<Node*>(block);
  if (t_caches.gone) {
    n->next = nullptr;
    PushBatch(n);
    return;
  }
  BatchPoolThreadCaches::Cache& cache = t_caches.caches[m_index];
  cache.pool = this;
  n->next = cache.head;
  cache.head = n;
  // Leaving kBatch blocks behind keeps a thread that alternates Give and Take around this point
  // off the lock.
  if (++cache.count < 2 * kBatch) return;
  // Keep one batch, hand the other to the global list.
  Node* last = cache.head;
  // After kBatch - 1 steps `last` is the final block of the outgoing batch; the most recently
  // given blocks leave and the older ones stay.
  for (u32 i = 1; i < kBatch; ++i) last = last->next;
  Node* batch = cache.head;
  cache.head = last->next;
  last->next = nullptr;
  cache.count -= kBatch;
  PushBatch(batch);
}

u32 BatchPool::BlocksCreated() const {
  LockGuard<SpinLock> guard(m_lock);
  return m_created;
}
