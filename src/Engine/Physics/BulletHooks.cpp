#include "Engine/Physics/BulletHooks.h"

#include <BulletCollision/CollisionDispatch/btHashedSimplePairCache.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAlignedAllocator.h>

#include <bit>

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

void ReserveCompoundPairRecords(u32 pairs, u32 children) {
  if (pairs == 0) return;
  const size_t kids = children < 1 ? 1 : children;
  // The child pair table holds up to about two pairs per child (each child touching one or two of the
  // other's), its capacity a power of two from 2; the table of pairs, the one of pairs to drop, the
  // hash and the links each pass through the first and the last of their sizes.
  const size_t table = std::bit_ceil(2 * kids);
  const size_t records[] = {
      sizeof(btHashedSimplePairCache),  // the child pair table itself
      table * sizeof(btSimplePair),      table * sizeof(btSimplePair),  // pairs; pairs to drop
      2 * sizeof(btSimplePair),          2 * sizeof(btSimplePair),      // their first size
      table * sizeof(int),               table * sizeof(int),           // hash, links
      kids * sizeof(void*),                                             // child algorithms
      kids * sizeof(btPersistentManifold*),                             // the manifold list
  };
  for (size_t bytes : records) s_blocks.Reserve(bytes, pairs);
}

u64 BulletHeapCalls() { return s_blocks.HeapCalls(); }
}  // namespace Physics

namespace {
// Before any static object of the program or the library can allocate through the library.
[[maybe_unused]] const bool s_installedAtStart = (Physics::InstallBulletHooks(), true);
}  // namespace
