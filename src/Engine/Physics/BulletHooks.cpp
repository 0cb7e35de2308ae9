#include "Engine/Physics/BulletHooks.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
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

void ReservePairRecords(u32 compoundPairs, u32 mixedPairs, u32 children) {
  const size_t kids = children < 1 ? 1 : children;
  // A compound pair's child pair table holds up to about two pairs per child (each child touching one
  // or two of the other's), its capacity a power of two from 2; the table of pairs, the one of pairs to
  // drop, the hash and the links each pass through the first and the last of their sizes.
  const size_t table = std::bit_ceil(2 * kids);
  const size_t compoundRecords[] = {
      sizeof(btHashedSimplePairCache),  // the child pair table itself
      table * sizeof(btSimplePair),      table * sizeof(btSimplePair),  // pairs; pairs to drop
      2 * sizeof(btSimplePair),          2 * sizeof(btSimplePair),      // their first size
      table * sizeof(int),               table * sizeof(int),           // hash, links
  };
  // Both kinds: the child algorithms and the manifold list; a compound against a plain body walks the
  // compound's child tree with a node stack of its own.
  const size_t everyRecords[] = {kids * sizeof(void*), kids * sizeof(btPersistentManifold*)};
  if (compoundPairs)
    for (size_t bytes : compoundRecords) s_blocks.Reserve(bytes, compoundPairs);
  if (compoundPairs + mixedPairs)
    for (size_t bytes : everyRecords) s_blocks.Reserve(bytes, compoundPairs + mixedPairs);
  if (mixedPairs) s_blocks.Reserve(btDbvt::SIMPLE_STACKSIZE * sizeof(const btDbvtNode*), mixedPairs);
}

void ReserveRecords(size_t bytes, u32 blocks) {
  if (blocks) s_blocks.Reserve(bytes, blocks);
}

u32 KeptRecords(size_t bytes) { return s_blocks.KeptBlocks(bytes); }

u64 BulletHeapCalls() { return s_blocks.HeapCalls(); }
}  // namespace Physics

namespace {
// Before any static object of the program or the library can allocate through the library.
[[maybe_unused]] const bool s_installedAtStart = (Physics::InstallBulletHooks(), true);
}  // namespace
