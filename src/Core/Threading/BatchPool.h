// Pools of fixed-size blocks for short-lived scheduler objects (graph events, small tasks).
//
// Each thread keeps its own cache of free blocks; blocks move between the caches and the pool's
// global list in batches of 32 under a spin lock. Memory is taken from the global heap 32 blocks at
// a time and never given back. A thread's cache goes back to the global list when the thread ends.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

class BatchPool {
 public:
  static constexpr u32 kBatch = 32;
  static constexpr u32 kMaxPools = 4;

  // poolIndex: a distinct number below kMaxPools for each pool of the program.
  constexpr BatchPool(const char* name, u32 poolIndex, size_t blockSize)
      : m_name(name), m_index(poolIndex), m_blockSize(blockSize < 16 ? 16 : (blockSize + 15) & ~size_t(15)) {}

  void* Take();
  void Give(void* block);
  const char* Name() const { return m_name; }
  // Blocks made so far (they are never freed).
  u32 BlocksCreated() const;

 private:
  friend struct BatchPoolThreadCaches;
  struct Node {
    Node* next;
    Node* nextBatch;
  };
  void PushBatch(Node* head);
  Node* PopBatch();

  const char* m_name;
  u32 m_index;
  size_t m_blockSize;
  mutable SpinLock m_lock;
  Node* m_batches = nullptr;
  u32 m_created = 0;
};
