// The global heap: every engine allocation that has no allocator of its own.
//
// Blocks come from the calling thread's heap (mimalloc in optimised builds, the C library under the
// sanitizers so that they see every block). Sizes are raised to a multiple of 16; every block's usable
// size is counted to the thread that allocated it. Running out of memory, or passing the limit set by
// `Memory.GlobalHeapLimitMB`, ends the process through the out-of-memory report: Alloc never returns
// null. After final teardown (IsAlive() false) frees are skipped.
#pragma once
#include "Core/Base/Types.h"

namespace GlobalHeap {
void* Alloc(size_t size, size_t alignment = 16);
void Free(void* block);
// Null allocates; size 0 frees and returns null; otherwise resizes keeping min(old, new) bytes.
void* Realloc(void* block, size_t newSize);
void* AllocTagged(size_t size, const char* file, int line);
void FreeTagged(void* block, const char* file, int line);
// One small object from the calling thread's size-class bucket (classes step by 8 bytes).
void* AllocSmall(size_t size);
void FreeSmall(void* block);
size_t UsableSize(const void* block);
bool IsAlive();
}  // namespace GlobalHeap
