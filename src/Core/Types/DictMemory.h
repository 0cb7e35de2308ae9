// Storage of the variant tree (internal to Core/Types): the pools of pooled `Dict` and `DictArray`
// objects and the size-class pools of entry and element storage, all locked. The pools are built on
// first use; every `Dict` and `DictArray` constructor touches them, so they outlive any tree that was
// made after them, static ones included.
//
// While a `NodeBatch` is open on a thread, that thread's node allocations and frees, and those of entry
// and element storage of capacity 4, 16 and 64, reach their pools in groups, each group under one hold
// of the pool's lock; closing the outermost batch gives back what was taken but not used and what was
// freed, and drops the string references released meanwhile (see ReleaseString). Slots of a group go
// back to their pool, and come out of it again, in the order they were freed, so that a tree built
// after another was dropped takes its nodes in runs of neighbouring slots. Batches nest and belong to
// the thread that opened them.
#pragma once
#include "Core/Base/Types.h"

class Dict;
class DictArray;
struct SharedStringEntry;

namespace DictMemory {
// Drops a reference of a string in the tree: at once outside a batch, inside one counted per entry and
// dropped when the outermost batch closes.
void ReleaseString(SharedStringEntry* e);
void Touch();
Dict* NewDict();
void DeleteDict(Dict* d);
DictArray* NewArray();
void DeleteArray(DictArray* a);
// Entry storage (24 bytes an entry) and element storage (12 bytes an element) by capacity.
void* AllocEntries(u32 capacity);
void FreeEntries(void* p, u32 capacity);
void* AllocItems(u32 capacity);
void FreeItems(void* p, u32 capacity);

class NodeBatch {
 public:
  NodeBatch();
  ~NodeBatch();
  NodeBatch(const NodeBatch&) = delete;
  NodeBatch& operator=(const NodeBatch&) = delete;
};
}  // namespace DictMemory
