// A grow-only array of fixed-size elements addressed by 32-bit indices, whose pages are created on
// demand. Indices are handed out in runs by an atomic counter (index 0 is never handed out), so any
// thread may take indices and address elements without a lock; elements never move. Init and Destroy
// run while no other thread uses the array. New pages are zero-filled.
#pragma once
#include <atomic>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

// Index of the highest set bit (0-31); 0 is a broken invariant.
inline u32 FloorLog2(u32 v) {
  CORE_CHECK(v != 0);
  return 31u - static_cast<u32>(__builtin_clz(v));
}

class AtomicPagedArray {
 public:
  // elementsPerPage a power of two; the page table comes from `allocator` (default when null), the
  // pages from the global heap.
  void Init(u32 elementSize, u32 capacity, u32 elementsPerPage, IAllocator* allocator);
  // Frees every page in use and the page table.
  void Destroy();
  // First of `count` consecutive new indices; every page of the run exists on return. A run past the
  // capacity is a broken invariant.
  u32 Allocate(u32 count);

  void* At(u32 index) const {
    CORE_DEBUG_CHECK(index < m_capacity);
    u8* page = static_cast<u8*>(m_pageTable[index >> m_pageShift].load(std::memory_order_acquire));
    CORE_DEBUG_CHECK(page != nullptr);
    return page + size_t(index & m_indexMask) * m_elementSize;
  }

  u32 NextIndex() const { return m_nextIndex.load(std::memory_order_relaxed); }
  u32 ElementSize() const { return m_elementSize; }
  u32 Capacity() const { return m_capacity; }
  u32 ElementsPerPage() const { return m_elementsPerPage; }
  u32 PageSize() const { return m_pageSize; }
  u32 PageCount() const { return m_pageCount; }
  bool HasPage(u32 page) const { return page < m_pageCount && m_pageTable[page].load(std::memory_order_acquire); }

 private:
  std::atomic<u32> m_nextIndex{0};
  std::atomic<void*>* m_pageTable = nullptr;
  u32 m_elementSize = 0;
  u32 m_capacity = 0;
  u32 m_elementsPerPage = 0;
  u32 m_pageSize = 0;
  u32 m_indexMask = 0;
  u32 m_pageShift = 0;
  u32 m_pageCount = 0;
  IAllocator* m_allocator = nullptr;
};
