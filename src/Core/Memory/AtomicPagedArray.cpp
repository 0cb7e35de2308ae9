/*
 * Hands out index runs from an atomic counter and makes sure the zeroed pages behind a run exist
 * before Allocate returns. Threads that need the same missing page each build one, and a
 * compare-and-exchange on the page table entry decides which stays. Init must come first, and
 * Destroy depends on the exact set of pages that Allocate creates.
 */
#include "Core/Memory/AtomicPagedArray.h"

#include <cstring>
#include <new>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/MemoryInternal.h"

void AtomicPagedArray::Init(u32 elementSize, u32 capacity, u32 elementsPerPage, IAllocator* allocator) {
  m_pageTable = nullptr;
  m_pageSize = m_indexMask = m_pageShift = m_pageCount = 0;
  // Starting at 1 leaves index 0 free to mean "none", which the record stacks in BatchPool.cpp
  // rely on.
  m_nextIndex.store(1, std::memory_order_relaxed);
  m_elementSize = elementSize;
  m_capacity = capacity;
  m_elementsPerPage = elementsPerPage;
  CORE_CHECK(elementSize != 0 && capacity != 0 && MemoryDetail::IsPowerOfTwo(elementsPerPage));
  // A page's byte size is held in 32 bits.
  CORE_CHECK(u64(elementSize) * elementsPerPage <= 0xFFFFFFF0u);
  m_indexMask = elementsPerPage - 1;
  m_pageShift = FloorLog2(elementsPerPage);
  // Rounded up so a partial last page counts: capacity 100 at 32 per page gives 131 / 32 = 4
  // pages.
  m_pageCount = static_cast<u32>((u64(capacity) + elementsPerPage - 1) / elementsPerPage);
  m_allocator = AllocatorOrDefault(allocator);
  m_pageTable = static_cast<std::atomic<void*>*>(m_allocator->Allocate(size_t(m_pageCount) * 8, 8));
  CORE_CHECK(m_pageTable != nullptr);
  for (u32 i = 0; i < m_pageCount; ++i) new (&m_pageTable[i]) std::atomic<void*>(nullptr);
  m_pageSize = elementSize * elementsPerPage;
}

u32 AtomicPagedArray::Allocate(u32 count) {
  const u32 first = m_nextIndex.fetch_add(count, std::memory_order_relaxed);
  // Summed in 64 bits, so a run near the top of the 32-bit range cannot wrap and pass the check.
  const u64 end = u64(first) + count;  // just past the run
  CORE_CHECK(end <= m_capacity);
  // The page of the index just past the run is made too, except past the last index there is.
  const u32 lastIndex = end < m_capacity ? static_cast<u32>(end) : m_capacity - 1;
  const size_t bytes = MemoryDetail::AlignUp(m_pageSize, 16);
  // At 32 per page, taking index 31 gives end 32, so pages 0 and 1 are both made; Destroy walks up
  // to that same page and traps on a missing one.
  for (u32 page = first >> m_pageShift; page <= (lastIndex >> m_pageShift); ++page) {
    if (m_pageTable[page].load(std::memory_order_acquire)) continue;
    void* fresh = GlobalHeap::Alloc(bytes);
    std::memset(fresh, 0, bytes);
    void* expected = nullptr;
    // The release half publishes the zero fill to threads that load the entry with acquire, as At
    // does.
    if (!m_pageTable[page].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                                   std::memory_order_acquire)) {
      GlobalHeap::FreeSized(fresh, bytes);  // another thread's page is in; Free skips itself after teardown
    }
  }
  return first;
}

void AtomicPagedArray::Destroy() {
  const u32 next = m_nextIndex.load(std::memory_order_relaxed);
  if (next > 1) {
    CORE_CHECK(m_pageTable != nullptr);
    const u32 lastIndex = next < m_capacity ? next : m_capacity - 1;
    const u32 lastPage = lastIndex >> m_pageShift;
    CORE_CHECK(lastPage < m_pageCount);
    const size_t bytes = MemoryDetail::AlignUp(m_pageSize, 16);
    // Starts at the page of index 1: with one element per page that is page 1, and page 0 was
    // never made.
    for (u32 page = 1u >> m_pageShift; page <= lastPage; ++page) {
      void* p = m_pageTable[page].load(std::memory_order_acquire);
      CORE_CHECK(p != nullptr);
      if (!GlobalHeap::IsAlive()) continue;
      GlobalHeap::FreeSized(p, bytes);
      void* expected = p;
      CORE_CHECK(m_pageTable[page].compare_exchange_strong(expected, nullptr));
    }
  }
  if (m_pageTable) m_allocator->Free(m_pageTable, size_t(m_pageCount) * 8, 8);
  m_pageTable = nullptr;
  m_nextIndex.store(1, std::memory_order_relaxed);
}
