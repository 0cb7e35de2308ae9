// The global heap: every engine allocation that has no allocator of its own.
//
// Blocks come from the calling thread's heap (mimalloc in optimised builds, the C library under the
// sanitizers so that they see every block). Sizes are raised to a multiple of 16; every block's usable
// size is counted to the thread that allocates it and taken off the thread that frees it. Running out
// of memory, or passing the limit set by `Memory.GlobalHeapLimitMB`, ends the process through the
// out-of-memory report: Alloc never returns null. After final teardown (IsAlive() false) frees are
// skipped. Every function may be called from any thread.
#pragma once
#include "Core/Base/Types.h"

namespace GlobalHeap {
void* Alloc(size_t size, size_t alignment = 16);
// Nothing for null.
void Free(void* block);
// Null allocates; size 0 frees and returns null; otherwise resizes keeping min(old, new) bytes. The
// result has the default alignment of 16, whatever the block had.
void* Realloc(void* block, size_t newSize);
// As Alloc/Free with the default alignment (for libraries that pass their call site).
void* AllocTagged(size_t size, const char* file, int line);
void FreeTagged(void* block, const char* file, int line);
// One small object from the calling thread's size-class bucket (classes step by 8 bytes; the size is
// raised to 16 so that every object keeps 16-byte alignment). Freed with FreeSmall or Free.
void* AllocSmall(size_t size);
void FreeSmall(void* block);
size_t UsableSize(const void* block);

// False once Shutdown ran: from then on frees are skipped, since the objects that still free at that
// point outlive the accounting.
bool IsAlive();
void Shutdown();

// The heap limit that `Memory.GlobalHeapLimitMB` drives; 0 (the default) is no limit. The limit is
// checked against the bytes every thread holds, counted in per-thread steps of 64 KB.
void SetLimitMB(u32 megabytes);
u32 GetLimitMB();

// The out-of-memory report: logs "Out of memory: %llu bytes requested" at FATAL and traps.
[[noreturn]] void OutOfMemory(u64 requestedBytes);

// Allocation callbacks of the compression library (its custom-memory signature; the opaque value is
// not used).
void* AllocForCodec(void* opaque, size_t size);
void FreeForCodec(void* opaque, void* block);
}  // namespace GlobalHeap

// Per-thread accounting of the global heap's blocks.
namespace GlobalMemoryHeap {
struct Counters {
  i64 bytesInUse = 0;  // may be negative on a thread that frees what others allocated
  i64 peakBytesInUse = 0;
  u64 allocCount = 0;
  u64 freeCount = 0;
};

// Counts / uncounts a block of the global heap (its usable size) to the calling thread. TrackAlloc sets
// up the thread's counters on first use; TrackFree uses the global counters on a thread that has none.
// For code that takes blocks from the heap's allocator directly and must keep the figures right.
void TrackAlloc(const void* block);
void TrackFree(const void* block);

// The calling thread's counters (zero when it never allocated).
Counters ThreadCounters();
// Every thread's counters added together, ended threads and untracked frees included; the peak is the
// largest total seen, to within the 64 KB per-thread steps of the limit accounting.
Counters Totals();
// Bytes the limit is checked against (bytes in use plus each thread's unused step).
i64 ReservedBytes();
// Calls fn for each live thread's counters, under the registry's lock (fn must not allocate).
void ForEachThread(void (*fn)(u32 threadId, const Counters& counters, void* user), void* user);
}  // namespace GlobalMemoryHeap
