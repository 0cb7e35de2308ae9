// Allocator adapter: blocks from an `IAllocator` (the default allocator when none is given) at
// 16-byte alignment, for callers that place objects needing that alignment. A null or misaligned
// result is a broken invariant and traps at once, so a wrong allocator never hands out memory that
// faults later. Thread: as the wrapped allocator.
#pragma once
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

class AlignedAllocatorAdapter {
 public:
  static constexpr size_t kAlignment = 16;

  explicit AlignedAllocatorAdapter(IAllocator* allocator = nullptr) : m_allocator(AllocatorOrDefault(allocator)) {}

  void* Allocate(size_t size) {
    void* p = m_allocator->Allocate(size, kAlignment);
    CORE_CHECK(p != nullptr && (reinterpret_cast<uintptr_t>(p) & (kAlignment - 1)) == 0);
    return p;
  }
  // Nothing for null; `size` is the size given to Allocate.
  void Free(void* block, size_t size) {
    if (block) m_allocator->Free(block, size, kAlignment);
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(alignof(T) <= kAlignment);
    return new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }
  template <class T>
  void Delete(T* object) {
    if (!object) return;
    object->~T();
    Free(object, sizeof(T));
  }

  IAllocator* Allocator() const { return m_allocator; }

 private:
  IAllocator* m_allocator;
};
