// Allocator interface and the default allocator.
//
// `IAllocator` has two operations: Allocate(size, alignment) and Free(pointer, size, alignment).
// Wherever an allocator argument is null the default allocator serves, which takes its memory
// from the global heap.
#pragma once
#include "Core/Base/Types.h"

class IAllocator {
 public:
  virtual void* Allocate(size_t size, size_t alignment) = 0;
  virtual void Free(void* ptr, size_t size, size_t alignment) = 0;

 protected:
  ~IAllocator() = default;
};

class DefaultAllocator final : public IAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void* ptr, size_t size, size_t alignment) override;

  // The one process-wide instance.
  static IAllocator* Get();
};

// The allocator to use for an optional allocator argument.
inline IAllocator* AllocatorOrDefault(IAllocator* a) { return a ? a : DefaultAllocator::Get(); }
