// An allocator for one kind of object that keeps the blocks of freed objects for the next ones: a
// class made and destroyed many times a second (shots, their trails) takes no heap block once its
// busiest moment has been seen. Blocks of another size, or past the kept bound, go to the default
// allocator. Constant-initialised and never torn down, so that a static one serves objects made before
// and destroyed after every other static; what it keeps stays until the process ends. Thread-safe.
#pragma once
#include <cstddef>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

class RecyclingAllocator final : public IAllocator {
 public:
  constexpr explicit RecyclingAllocator(u32 maxKept = 4096) : m_maxKept(maxKept) {}
  RecyclingAllocator(const RecyclingAllocator&) = delete;
  RecyclingAllocator& operator=(const RecyclingAllocator&) = delete;

  void* Allocate(size_t size, size_t alignment) override;
  void Free(void* ptr, size_t size, size_t alignment) override;

  u32 KeptCount() const { return m_kept; }
  // Makes blocks of this size ahead until `count` are kept (no further than the kept bound, and none
  // when the allocator already keeps blocks of another size): room made at load for a later burst.
  void Keep(size_t size, size_t alignment, u32 count);
  // Gives the kept blocks back to the heap (an allocator that is not static ends with this).
  void ReleaseKept();

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  SpinLock m_lock;
  FreeBlock* m_free = nullptr;
  size_t m_size = 0;  // the size and alignment of the blocks kept: the first block's
  size_t m_alignment = 0;
  u32 m_kept = 0;
  u32 m_maxKept;
};
