#include "Core/Memory/GlobalHeap.h"

#include <cstdlib>
#include <malloc.h>

#include "Core/Memory/Allocator.h"

// Minimal heap so that the core links; accounting, limits and the mimalloc path are added here.
namespace GlobalHeap {
void* Alloc(size_t size, size_t alignment) {
  if (alignment < 16) alignment = 16;
  size = (size + 15) & ~size_t(15);
  if (size == 0) size = 16;
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size) != 0) __builtin_trap();
  return p;
}
void Free(void* block) { std::free(block); }
void* Realloc(void* block, size_t newSize) {
  if (!block) return Alloc(newSize);
  if (newSize == 0) {
    Free(block);
    return nullptr;
  }
  return std::realloc(block, (newSize + 15) & ~size_t(15));
}
void* AllocTagged(size_t size, const char*, int) { return Alloc(size); }
void FreeTagged(void* block, const char*, int) { Free(block); }
void* AllocSmall(size_t size) { return Alloc(size); }
void FreeSmall(void* block) { Free(block); }
size_t UsableSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }
bool IsAlive() { return true; }
}  // namespace GlobalHeap

void* DefaultAllocator::Allocate(size_t size, size_t alignment) { return GlobalHeap::Alloc(size, alignment); }
void DefaultAllocator::Free(void* ptr, size_t, size_t) { GlobalHeap::Free(ptr); }
IAllocator* DefaultAllocator::Get() {
  static DefaultAllocator instance;
  return &instance;
}
