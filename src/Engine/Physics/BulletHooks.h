// Routes the physics library's aligned allocations to the global heap. Installed once, before the
// first object of the library exists, and never taken back: blocks made through the hooks must be
// freed through them, and the library's static objects free theirs at process exit.
#pragma once
#include <cstddef>

#include "Core/Base/Types.h"

namespace Physics {
void InstallBulletHooks();
bool BulletHooksInstalled();

// Room among the kept blocks for `compoundPairs` more pairs of compound bodies touching at once, and
// `mixedPairs` more of a compound body and a plain one, each compound body of up to `children`
// children: the records the library makes for such a pair while it lasts (a compound pair's child pair
// table and its lists of child pairs to drop, the child algorithm and manifold lists, the node stack of
// a compound's child tree) come from kept blocks then, not from the heap. Taken from the heap now; a
// pair past the room still works, from the heap.
void ReservePairRecords(u32 compoundPairs, u32 mixedPairs, u32 children);
// Room among the kept blocks for `blocks` more records of `bytes` alive at once than before (a body's,
// its shape's): taken from the heap now; a record past the room still comes, from the heap.
void ReserveRecords(size_t bytes, u32 blocks);
// Blocks of the size class of `bytes` kept now (what the next records of that size take first).
u32 KeptRecords(size_t bytes);
// Heap calls the hooks' block cache made so far: what its kept blocks did not serve.
u64 BulletHeapCalls();
}  // namespace Physics
