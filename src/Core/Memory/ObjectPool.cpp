/*
 * Carves fixed-size slots out of blocks and keeps the process list of pools. A free slot holds the
 * link to the next free one in its first bytes; once that list is empty, Allocate comes to
 * AllocateFromBlock, which advances the bump pointer of the newest block. Blocks are chained
 * newest first through their headers, and ReleaseAll walks the chain to count slots and to return
 * the blocks. Init must run before the first allocation, as it sets the sizes and the allocator.
 */
#include "Core/Memory/ObjectPool.h"

#include <algorithm>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

using MemoryDetail::AlignUp;

struct BlockHeader {
  void* next;
  u8* bump;  // the next slot not handed out yet
};
static_assert(sizeof(BlockHeader) == 16);

struct PoolListState {
  ObjectPool* head = nullptr;
  u32 count = 0;
  SpinLock lock;
};
// Constant-initialised, so pools set up by any static initialiser find it ready.
constinit PoolListState g_pools;

u64 NextPowerOfTwo(u64 v) {
  u64 p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Reads a free object's link, which is poisoned while the object is free.
void* NextFree(void* object) {
  MEMORY_UNPOISON(object, sizeof(void*));
  void* next = *static_cast<void**>(object);
  MEMORY_POISON(object, sizeof(void*));
  return next;
}

}  // namespace

ObjectPool::ObjectPool(const char* name, u64 objectSize, u64 blockSize, u16 tag, u64 alignment, IAllocator* allocator) {
  Init(name, objectSize, blockSize, tag, alignment, allocator);
}

ObjectPool::~ObjectPool() {
  ReleaseAll(true);
  PoolList::Unlink(this);
}

void ObjectPool::Init(const char* name, u64 objectSize, u64 blockSize, u16 tag, u64 alignment, IAllocator* allocator) {
  // Slots already carved follow the old slot size, so a pool that holds blocks cannot be set up
  // again.
  CORE_CHECK(m_currentBlock == nullptr);
  CORE_CHECK(objectSize >= 16);
  CORE_CHECK(MemoryDetail::IsPowerOfTwo(alignment));
  m_allocator = AllocatorOrDefault(allocator);
  m_tag = tag;
  m_name = name ? name : "";
  m_objectSize = objectSize;
  m_alignment = alignment;
  m_slotSize = AlignUp(objectSize, alignment);
  if (blockSize == 0) {
    // Objects of 100 bytes at alignment 16 take 112-byte slots; 256 of them are 28672 bytes,
    // rounded up to a 32768-byte block. Objects of 40 bytes give 48 * 256 = 12288, which is raised
    // to 16384.
    blockSize = std::clamp<u64>(m_slotSize * 256, 16384, 131072);
    blockSize = NextPowerOfTwo(blockSize);
  }
  m_blockSize = blockSize;
  CORE_CHECK(m_blockSize > 16 && m_blockSize > 2 * m_slotSize);
  PoolList::Link(this);
}

u8* ObjectPool::FirstSlot(void* block) const {
  // With alignment 64 and a block at 0x1010, the header ends at 0x1020 and the first slot is at
  // 0x1040.
  return reinterpret_cast<u8*>(AlignUp(reinterpret_cast<uintptr_t>(block) + sizeof(BlockHeader), m_alignment));
}

void* ObjectPool::AllocateFromBlock() {
  auto* header = static_cast<BlockHeader*>(m_currentBlock);
  if (!header || header->bump + m_objectSize > static_cast<u8*>(m_currentBlock) + m_blockSize) {
    CORE_CHECK(m_allocator != nullptr);
    void* block = m_allocator->Allocate(m_blockSize, 16);
    CORE_CHECK(block != nullptr);
    header = static_cast<BlockHeader*>(block);
    header->next = m_currentBlock;
    header->bump = FirstSlot(block);
    m_currentBlock = block;
    ++m_blockCount;
    // The header stays accessible because the pool keeps using it; slots are unpoisoned as they
    // are handed out.
    MEMORY_POISON(static_cast<u8*>(block) + sizeof(BlockHeader), m_blockSize - sizeof(BlockHeader));
  }
  u8* p = header->bump;
  header->bump += m_slotSize;
  MEMORY_UNPOISON(p, m_objectSize);
  return p;
}

void ObjectPool::ReleaseAll(bool check) {
  if (check) {
    u64 freeCount = 0;
    for (void* p = m_freeList; p; p = NextFree(p)) ++freeCount;
    u64 handedOut = 0;
    for (void* b = m_currentBlock; b; b = static_cast<BlockHeader*>(b)->next)
      handedOut += static_cast<u64>(static_cast<BlockHeader*>(b)->bump - FirstSlot(b)) / m_slotSize;
    // A slot below a bump pointer is either on the free list or alive, so 10 carved and 4 free
    // must match a live count of 6.
    CORE_CHECK(handedOut - freeCount == m_liveCount);
    if (handedOut != freeCount) {
      CORE_LOG(LOG_FATAL, "Pool '%s': %d objects still alive", m_name, static_cast<int>(handedOut - freeCount));
      // Stop at the first leaked object so that a debugger shows it; the free list is sorted once so
      // that the search stays fast for large pools.
      void** sorted = static_cast<void**>(GlobalHeap::Alloc(sizeof(void*) * (freeCount ? freeCount : 1)));
      u64 n = 0;
      for (void* p = m_freeList; p; p = NextFree(p)) sorted[n++] = p;
      std::sort(sorted, sorted + n);
      for (void* b = m_currentBlock; b; b = static_cast<BlockHeader*>(b)->next) {
        for (u8* slot = FirstSlot(b); slot < static_cast<BlockHeader*>(b)->bump; slot += m_slotSize) {
          // A carved slot missing from the free list is a leaked object; the volatile copy keeps
          // its address visible at the trap.
          if (!std::binary_search(sorted, sorted + n, static_cast<void*>(slot))) {
            void* volatile leaked = slot;
            (void)leaked;
            CORE_TRAP();
          }
        }
      }
      GlobalHeap::Free(sorted);
    }
  }
  while (m_currentBlock) {
    void* block = m_currentBlock;
    m_currentBlock = static_cast<BlockHeader*>(block)->next;
    MEMORY_UNPOISON(block, m_blockSize);
    m_allocator->Free(block, m_blockSize, 16);
    CORE_CHECK(m_blockCount > 0);
    --m_blockCount;
  }
  // The list pointed into the returned blocks. With it cleared, the pool can allocate again or be
  // given to Init.
  m_freeList = nullptr;
  m_liveCount = 0;
}

void PoolList::Link(ObjectPool* pool) {
  LockGuard<SpinLock> g(g_pools.lock);
  // A pool alone in the list has two null links, so the comparison with the head is needed to see
  // that it is already linked.
  if (pool->m_nextPool || pool->m_prevPool || g_pools.head == pool) return;
  pool->m_nextPool = g_pools.head;
  if (g_pools.head) g_pools.head->m_prevPool = pool;
  g_pools.head = pool;
  ++g_pools.count;
  pool->m_creatorThread = MemoryDetail::ThreadId();
}

void PoolList::Unlink(ObjectPool* pool) {
  LockGuard<SpinLock> g(g_pools.lock);
  // A pool that was never set up is in no list and leaves here.
  if (!pool->m_nextPool && !pool->m_prevPool && g_pools.head != pool) return;
  if (pool->m_prevPool)
    pool->m_prevPool->m_nextPool = pool->m_nextPool;
  else
    g_pools.head = pool->m_nextPool;
  if (pool->m_nextPool) pool->m_nextPool->m_prevPool = pool->m_prevPool;
  pool->m_nextPool = pool->m_prevPool = nullptr;
  CORE_CHECK(g_pools.count > 0);
  --g_pools.count;
}

void PoolList::ForEach(void (*fn)(ObjectPool&, void*), void* user) {
  LockGuard<SpinLock> g(g_pools.lock);
  for (ObjectPool* p = g_pools.head; p; p = p->m_nextPool) fn(*p, user);
}

u32 PoolList::Count() {
  LockGuard<SpinLock> g(g_pools.lock);
  return g_pools.count;
}
