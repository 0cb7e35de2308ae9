#include "Engine/Physics/BulletHooks.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btHashedSimplePairCache.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <bit>
#include <iterator>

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

namespace {
// The size class a record's block comes from: records of one class share its kept blocks.
size_t KeptClassOf(size_t bytes) {
  return bytes > SizeClassCache::kLargestClass ? 0 : std::bit_ceil(std::max<size_t>(bytes, 64));
}

// Room for `blocks` records of `bytes`, where `hadBlocks` of `hadBytes` were kept room for before.
void KeepRecords(size_t bytes, u32 blocks, size_t hadBytes, u32 hadBlocks) {
  const u32 more = KeptClassOf(bytes) != KeptClassOf(hadBytes) ? blocks : blocks > hadBlocks ? blocks - hadBlocks : 0;
  if (more) s_blocks.Reserve(bytes, more);
}

// The records a compound pair makes, by the children of its bodies. A compound pair's child pair table
// holds up to about two pairs per child (each child touching one or two of the other's), its capacity a
// power of two from 2; the table of pairs, the one of pairs to drop, the hash and the links each pass
// through the first and the last of their sizes.
struct PairRecordSizes {
  size_t compound[7];
  // Both kinds: the child algorithms and the manifold list.
  size_t every[2];

  explicit PairRecordSizes(u32 children) {
    const size_t kids = children < 1 ? 1 : children;
    const size_t table = std::bit_ceil(2 * kids);
    const size_t records[] = {
        sizeof(btHashedSimplePairCache),  // the child pair table itself
        table * sizeof(btSimplePair),      table * sizeof(btSimplePair),  // pairs; pairs to drop
        2 * sizeof(btSimplePair),          2 * sizeof(btSimplePair),      // their first size
        table * sizeof(int),               table * sizeof(int),           // hash, links
    };
    std::copy(std::begin(records), std::end(records), compound);
    every[0] = kids * sizeof(void*);
    every[1] = kids * sizeof(btPersistentManifold*);
  }
};
}  // namespace

void ReservePairRecords(const PairRoom& room, const PairRoom& had) {
  const PairRecordSizes now(room.children), before(had.children);
  for (size_t i = 0; i < std::size(now.compound); ++i)
    KeepRecords(now.compound[i], room.compoundPairs, before.compound[i], had.compoundPairs);
  for (size_t i = 0; i < std::size(now.every); ++i)
    KeepRecords(now.every[i], room.compoundPairs + room.mixedPairs, before.every[i], had.compoundPairs + had.mixedPairs);
  // A compound against a plain body walks the compound's child tree with a node stack of its own.
  const size_t stack = btDbvt::SIMPLE_STACKSIZE * sizeof(const btDbvtNode*);
  KeepRecords(stack, room.mixedPairs, stack, had.mixedPairs);
}

void ReserveRecords(size_t bytes, u32 blocks) {
  if (blocks) s_blocks.Reserve(bytes, blocks);
}

void ReserveListDoublings(u32 first, u32 entries, u32 hadEntries) {
  const auto classOf = [](u32 n) {
    return std::min<size_t>(std::bit_ceil(std::max<size_t>(n * sizeof(void*), 64)), SizeClassCache::kLargestClass);
  };
  if (entries < first) return;
  const size_t most = classOf(entries), had = hadEntries >= first ? classOf(hadEntries) : 0;
  for (size_t bytes = classOf(first); bytes <= most; bytes *= 2)
    if (bytes > had) s_blocks.Reserve(bytes, 1);
}

void ReserveTreeWalks(u32 nodes, u32 hadNodes) {
  // The first doubling leaves the caller's own stack for twice its entries.
  ReserveListDoublings(2 * btDbvt::SIMPLE_STACKSIZE, nodes, hadNodes);
}

namespace {
// The manager keeps its lists private. An explicit instantiation may name private members, and the
// friend it defines hands them out as plain pointers to members: no cast of the object.
using IslandBodies = btAlignedObjectArray<btCollisionObject*> btSimulationIslandManager::*;
using IslandManifolds = btAlignedObjectArray<btPersistentManifold*> btSimulationIslandManager::*;
struct IslandListsKey {
  IslandBodies bodies;
  IslandManifolds manifolds;
};
IslandListsKey IslandListsOf(IslandListsKey*);
template <IslandBodies kBodies, IslandManifolds kManifolds>
struct IslandListsReach {
  friend IslandListsKey IslandListsOf(IslandListsKey*) { return {kBodies, kManifolds}; }
};
template struct IslandListsReach<&btSimulationIslandManager::m_islandBodies,
                                 &btSimulationIslandManager::m_islandmanifold>;
}  // namespace

void KeepRoomForIslands(btSimulationIslandManager& islands, int bodies, int manifolds) {
  const IslandListsKey lists = IslandListsOf(nullptr);
  if ((islands.*lists.bodies).capacity() < bodies) (islands.*lists.bodies).reserve(bodies);
  if ((islands.*lists.manifolds).capacity() < manifolds) (islands.*lists.manifolds).reserve(manifolds);
}

u32 KeptRecords(size_t bytes) { return s_blocks.KeptBlocks(bytes); }

u64 BulletHeapCalls() { return s_blocks.HeapCalls(); }
}  // namespace Physics

namespace {
// Before any static object of the program or the library can allocate through the library.
[[maybe_unused]] const bool s_installedAtStart = (Physics::InstallBulletHooks(), true);
}  // namespace
