/*
 * Keeps freed blocks of one size and alignment in a list threaded through the blocks and hands
 * them out again before asking the default allocator. The first large enough block freed fixes
 * that size, and ReleaseKept does not reset it. The list and its count change under m_lock.
 */
#include "Core/Memory/RecyclingAllocator.h"

#include <new>

void* RecyclingAllocator::Allocate(size_t size, size_t alignment) {
  {
    LockGuard<SpinLock> g(m_lock);
    if (m_free && size == m_size && alignment == m_alignment) {
      FreeBlock* b = m_free;
      m_free = b->next;
      --m_kept;
      return b;
    }
  }
  return DefaultAllocator::Get()->Allocate(size, alignment);
}

void RecyclingAllocator::Free(void* ptr, size_t size, size_t alignment) {
  if (!ptr) return;
  // The link is written into the block itself, so a smaller block goes straight to the default
  // allocator.
  if (size >= sizeof(FreeBlock)) {
    LockGuard<SpinLock> g(m_lock);
    if (m_size == 0) {
      m_size = size;
      m_alignment = alignment;
    }
    if (size == m_size && alignment == m_alignment && m_kept < m_maxKept) {
      m_free = new (ptr) FreeBlock{m_free};
      ++m_kept;
      return;
    }
  }
  DefaultAllocator::Get()->Free(ptr, size, alignment);
}

void RecyclingAllocator::Keep(size_t size, size_t alignment, u32 count) {
  while (KeptCount() < count) {
    const u32 before = KeptCount();
    // Asks the default allocator directly, since this class's own Allocate could hand back a block
    // already kept.
    Free(DefaultAllocator::Get()->Allocate(size, alignment), size, alignment);
    // Not kept (bound reached, or blocks of another size kept here): it went back to the heap.
    if (KeptCount() <= before) return;
  }
}

void RecyclingAllocator::ReleaseKept() {
  LockGuard<SpinLock> g(m_lock);
  while (FreeBlock* b = m_free) {
    m_free = b->next;
    DefaultAllocator::Get()->Free(b, m_size, m_alignment);
  }
  m_kept = 0;
}
