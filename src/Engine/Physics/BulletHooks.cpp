#include "Engine/Physics/BulletHooks.h"

#include <LinearMath/btAlignedAllocator.h>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/SizeClassCache.h"

namespace {
bool s_installed = false;

void* HeapAlloc(size_t bytes) { return GlobalHeap::Alloc(bytes, 16); }
void* HeapRealloc(void* block, size_t bytes) { return GlobalHeap::Realloc(block, bytes); }
void HeapFree(void* block) { GlobalHeap::Free(block); }

// The library makes and drops small records all the time (contact algorithms and their pair caches as
// shapes start and stop touching, tree nodes as boxes move): they are kept by size class for the next.
constinit SizeClassCache s_blocks(SizeClassCache::Heap{&HeapAlloc, &HeapRealloc, &HeapFree});

void* BulletAlloc(size_t size, int alignment) {
  return s_blocks.AllocateAligned(size, alignment > 16 ? static_cast<size_t>(alignment) : 16);
}
void BulletFree(void* block) { s_blocks.Free(block); }
}  // namespace

namespace Physics {
void InstallBulletHooks() {
  if (s_installed) return;
  btAlignedAllocSetCustomAligned(&BulletAlloc, &BulletFree);
  s_installed = true;
}
bool BulletHooksInstalled() { return s_installed; }
}  // namespace Physics

namespace {
// Before any static object of the program or the library can allocate through the library.
[[maybe_unused]] const bool s_installedAtStart = (Physics::InstallBulletHooks(), true);
}  // namespace
