// Routes the physics library's aligned allocations to the global heap. Installed once, before the
// first object of the library exists, and never taken back: blocks made through the hooks must be
// freed through them, and the library's static objects free theirs at process exit.
#pragma once
#include <cstddef>

#include "Core/Base/Types.h"

class btSimulationIslandManager;

namespace Physics {
void InstallBulletHooks();
bool BulletHooksInstalled();

// Pairs of bodies touching at once that the kept blocks hold room for: `compoundPairs` of two compound
// bodies and `mixedPairs` of a compound body and a plain one, each compound body of up to `children`
// children.
struct PairRoom {
  u32 compoundPairs = 0;
  u32 mixedPairs = 0;
  u32 children = 0;
};
// Room among the kept blocks for the records the library makes for such pairs while they last (a
// compound pair's child pair table and its lists of child pairs to drop, the child algorithm and
// manifold lists, the node stack of a compound's child tree), where room was kept for `had` before:
// what that room lacks is taken from the heap now. A record whose size the children change gets room
// for every pair at its new size (the blocks of its old size stay kept). A pair past the room still
// works, from the heap.
void ReservePairRecords(const PairRoom& room, const PairRoom& had);
// Room among the kept blocks for `blocks` more records of `bytes` alive at once than before (a body's,
// its shape's): taken from the heap now; a record past the room still comes, from the heap.
void ReserveRecords(size_t bytes, u32 blocks);
// A broadphase tree's walk for a new entry holds its first nodes to visit on the caller's stack and
// doubles a list of them on the heap past that, for the walk's time only; a deep tree (one of many
// entries not yet rebalanced) takes such a list. One kept block for each size the list passes through
// up to `nodes` entries (the most a tree of that many nodes could hold), where `hadNodes` was kept for
// before: a walk, given its blocks back as it ends, then needs nothing else of the heap while the other
// records of those sizes stay within their rooms. Past the largest kept size, the heap as before.
void ReserveTreeWalks(u32 nodes, u32 hadNodes);
// One kept block for each size a list of pointers passes through as it doubles from `first` entries
// to `entries`, where up to `hadEntries` was kept for before: for a list the library keeps and grows at
// each new high of what it lists, giving the smaller block back. Past the largest kept size, the heap.
void ReserveListDoublings(u32 first, u32 entries, u32 hadEntries);
// Room in the islands' manager's own lists of an island's bodies and of the awake islands' touching
// pairs (which it gathers at every step and doubles at each new high) for this many: only capacity.
void KeepRoomForIslands(btSimulationIslandManager& islands, int bodies, int manifolds);
// Blocks of the size class of `bytes` kept now (what the next records of that size take first).
u32 KeptRecords(size_t bytes);
// Heap calls the hooks' block cache made so far: what its kept blocks did not serve.
u64 BulletHeapCalls();
}  // namespace Physics
