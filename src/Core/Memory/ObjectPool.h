// Object pools: fixed-size objects carved from large blocks and taken back on a free list.
//
// A pool is usually a static object, set up by its static initialiser (the constructor with arguments,
// or Init on a zero pool) and torn down at exit, where objects still alive are reported as
// "Pool '%s': %d objects still alive" and the first leaked object stops at a trap for the debugger.
// Pools are not thread-safe: an owner that shares a pool between threads wraps every call in its own
// lock. Only the global pool list (`PoolList`) has a lock of its own. Nothing goes back to the block
// allocator before ReleaseAll. In the sanitizer build free slots are poisoned, so a use after Free or a
// write past an object's size is reported.
#pragma once
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/MemoryInternal.h"

class ObjectPool {
 public:
  constexpr ObjectPool() = default;
  // Set-up from a static initialiser: Init with the same arguments.
  ObjectPool(const char* name, u64 objectSize, u64 blockSize = 0, u16 tag = 0xFFFF, u64 alignment = 16,
             IAllocator* allocator = nullptr);
  // ReleaseAll(true), then leaves the pool list.
  ~ObjectPool();
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // objectSize >= 16, alignment a power of two, the pool without blocks; blockSize 0 picks 256 slots
  // clamped to 16-128 KB and rounded up to a power of two. Joins the pool list once.
  void Init(const char* name, u64 objectSize, u64 blockSize, u16 tag, u64 alignment, IAllocator* allocator);

  // Never fails; the memory is not cleared. The last object freed is the first handed out again.
  void* Allocate() {
    if (++m_liveCount > m_peakLiveCount) m_peakLiveCount = m_liveCount;
    if (void* p = m_freeList) {
      MEMORY_UNPOISON(p, m_objectSize);
      m_freeList = *static_cast<void**>(p);
      return p;
    }
    return AllocateFromBlock();
  }

  // Nothing for null; freeing with no object alive is a broken invariant.
  void Free(void* object) {
    if (!object) return;
    CORE_CHECK(m_liveCount > 0);
    --m_liveCount;
    *static_cast<void**>(object) = m_freeList;
    m_freeList = object;
    MEMORY_POISON(object, m_slotSize);
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(alignof(T) <= 16);
    CORE_DEBUG_CHECK(sizeof(T) <= m_objectSize && alignof(T) <= m_alignment);
    return new (Allocate()) T(std::forward<Args>(args)...);
  }
  template <class T>
  void Delete(T* object) {
    if (!object) return;
    object->~T();
    Free(object);
  }

  // Room for `objects` objects alive at once: the slots up to that count are taken and handed back
  // together (threaded through themselves), so that the pool holds the blocks for them ahead.
  void KeepRoom(u64 objects) {
    void* taken = nullptr;
    for (u64 n = m_liveCount; n < objects; ++n) {
      void* slot = Allocate();
      *static_cast<void**>(slot) = taken;
      taken = slot;
    }
    while (taken) {
      void* next = *static_cast<void**>(taken);
      Free(taken);
      taken = next;
    }
  }

  // Returns every block to the allocator; with check, reports objects still alive first.
  void ReleaseAll(bool check);

  const char* Name() const { return m_name; }
  u64 ObjectSize() const { return m_objectSize; }
  u64 SlotSize() const { return m_slotSize; }
  u64 Alignment() const { return m_alignment; }
  u64 BlockSize() const { return m_blockSize; }
  u64 BlockCount() const { return m_blockCount; }
  u64 LiveCount() const { return m_liveCount; }
  u64 PeakLiveCount() const { return m_peakLiveCount; }
  // The peak starts again from the objects alive now (to watch the high of one stretch of work).
  void ResetPeakLiveCount() { m_peakLiveCount = m_liveCount; }
  u16 Tag() const { return m_tag; }
  u32 CreatorThread() const { return m_creatorThread; }
  ObjectPool* NextInList() const { return m_nextPool; }

 private:
  friend class PoolList;
  void* AllocateFromBlock();
  u8* FirstSlot(void* block) const;

  void* m_freeList = nullptr;
  IAllocator* m_allocator = nullptr;
  ObjectPool* m_nextPool = nullptr;
  ObjectPool* m_prevPool = nullptr;
  const char* m_name = nullptr;
  void* m_currentBlock = nullptr;  // header {next block, bump pointer}, then the slots
  u64 m_blockSize = 0;
  u64 m_blockCount = 0;
  u64 m_liveCount = 0;
  u64 m_objectSize = 0;
  u64 m_slotSize = 0;
  u64 m_alignment = 0;
  u64 m_peakLiveCount = 0;
  u16 m_tag = 0xFFFF;
  u32 m_creatorThread = 0;
};

// The process's pools, newest first.
class PoolList {
 public:
  // Calls fn for every pool under the list's spin lock (fn must not create or destroy pools).
  static void ForEach(void (*fn)(ObjectPool& pool, void* user), void* user);
  static u32 Count();

 private:
  friend class ObjectPool;
  static void Link(ObjectPool* pool);
  static void Unlink(ObjectPool* pool);
};
