// The global heap: every engine allocation that has no allocator of its own.
//
// Blocks come from the calling thread's heap (mimalloc in optimised builds, the C library under the
// sanitizers so that they see every block). Sizes are raised to a multiple of 16; every block's usable
// size is counted to the thread that allocates it and taken off the thread that frees it. Running out
// of memory, or passing the limit set by `Memory.GlobalHeapLimitMB`, ends the process through the
// out-of-memory report: Alloc never returns null. After final teardown (IsAlive() false) frees are
// skipped. Every function may be called from any thread.
//
// Allocation and free of small blocks are inline: they cost about what the allocator underneath costs,
// so that nobody is tempted to keep a private cache in front of the heap. A free without the size finds
// the block's usable size in the chunk table (below) instead of asking the allocator. The inline paths
// test nothing but the thread's two marks and the chunk table: a thread that is not on the fast paths
// has marks that every count passes, so its calls leave for the out-of-line code there.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

#if defined(DURN_SANITIZE)
#include <malloc.h>

#include <cstdlib>
#else
#include <mimalloc.h>
#endif

namespace GlobalHeap {
inline void* Alloc(size_t size, size_t alignment = 16);
// Nothing for null.
inline void Free(void* block);
// Free of a block whose size the caller knows, which spares asking the allocator for it. `size` is the
// size last passed to Alloc, AllocSmall or Realloc for the block (any size that rounds up to the same
// multiple of 16 will do) and `alignment` the one it was allocated with. The sanitizer build checks the
// size; a wrong one in the optimised build leaves the counters off by the difference.
inline void FreeSized(void* block, size_t size, size_t alignment = 16);
// Null allocates; size 0 frees and returns null; otherwise resizes keeping min(old, new) bytes. The
// result has the default alignment of 16, whatever the block had.
void* Realloc(void* block, size_t newSize);
// As Alloc/Free with the default alignment (for libraries that pass their call site).
void* AllocTagged(size_t size, const char* file, int line);
void FreeTagged(void* block, const char* file, int line);
// One small object from the calling thread's size-class bucket (classes step by 8 bytes; the size is
// raised to 16 so that every object keeps 16-byte alignment). Freed with FreeSmall, Free or FreeSized.
inline void* AllocSmall(size_t size);
inline void FreeSmall(void* block);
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

// ---- The inline paths ------------------------------------------------------------------------------
// Only the heap's own code uses what follows.
namespace GlobalHeapDetail {

// ---- The allocator underneath ----
#if defined(DURN_SANITIZE)
// The sanitizers only see blocks of the C library.
inline void* RawAlloc(size_t size) { return std::malloc(size); }
inline void* RawAllocSmall(size_t size) { return std::malloc(size); }
inline void RawFree(void* block) { std::free(block); }
inline size_t RawUsable(const void* block) { return malloc_usable_size(const_cast<void*>(block)); }
#else
// mimalloc's default heap is per thread, so these never share a lock between threads.
inline void* RawAlloc(size_t size) { return mi_malloc(size); }
inline void* RawAllocSmall(size_t size) { return size <= MI_SMALL_SIZE_MAX ? mi_malloc_small(size) : mi_malloc(size); }
inline void RawFree(void* block) { mi_free(block); }
inline size_t RawUsable(const void* block) { return mi_usable_size(block); }
#endif

// Usable size of a fresh default-aligned block of a (16-rounded) size. Asking the allocator costs a
// call into its page metadata, about as much as the allocation itself; for the small classes the answer
// only depends on the size, so it is looked up in a table checked once against the allocator. Only the
// optimised build has one: the sanitizers' allocator gives every block exactly the size asked for.
constexpr size_t kClassTableMax = 4096;
extern constinit u16 g_classUsable[kClassTableMax / 16 + 1];
extern constinit std::atomic<bool> g_classTableReady;

extern constinit std::atomic<bool> g_destroyed;

// ---- The chunk table (optimised build) ----
// The allocator underneath carves its memory into 64 KiB-aligned slices and gives every block of one
// page the same size, a page being whole slices: blocks that start in the same 64 KiB chunk at the same
// time come from one page. So the usable size of a default-aligned block depends only on its chunk,
// and one 16-bit entry per chunk of the address space holds it: written when a block is allocated
// there, read when a block is freed without its size. kChunkUnknown means "ask the allocator" and is
// replaced by the next allocation; kChunkMixed, set for a chunk where an over-aligned block (whose
// usable size starts inside its page's block) or a block counted through TrackAlloc was seen, also
// means "ask" and stays for good, since such a block may share its page with plain ones. Blocks of
// 64 KiB and more ask too. Usable sizes are multiples of 8, so an entry above kChunkMixed is a size.
// The table is reserved (4 GiB of address space, no memory until written) with the class table;
// g_chunkLimit, the number of entries, stays 0 until then, and an address beyond it always asks.
#if !defined(DURN_SANITIZE) && MI_MALLOC_VERSION >= 200 && MI_MALLOC_VERSION < 300
#define DURN_HEAP_CHUNK_TABLE 1
#endif
constexpr unsigned kChunkShift = 16;
constexpr uintptr_t kChunkCount = uintptr_t(1) << (47 - kChunkShift);
constexpr u32 kChunkUnknown = 0;
constexpr u32 kChunkMixed = 1;
extern constinit u16* g_chunkUsable;
extern constinit std::atomic<uintptr_t> g_chunkLimit;

inline uintptr_t ChunkIndex(const void* block) { return reinterpret_cast<uintptr_t>(block) >> kChunkShift; }
// What a chunk's entry takes for a default-aligned block of that usable size.
inline u32 ChunkValue(size_t usable) { return usable <= 0xFFFF ? static_cast<u32>(usable) : kChunkUnknown; }
// Stores a ChunkValue or kChunkMixed in the block's entry, keeping a kChunkMixed; nothing outside the
// table.
void NoteChunkSlow(const void* block, u32 value);
// True when the block's chunk already says `usable` (always without the table: nothing to keep). Only
// for a thread whose inline marks are real: it has seen the class table, which is made after the chunk
// table.
__attribute__((always_inline)) inline bool ChunkNoted(const void* block, u32 usable) {
#if defined(DURN_HEAP_CHUNK_TABLE)
  const uintptr_t chunk = ChunkIndex(block);
  return chunk < kChunkCount && __atomic_load_n(g_chunkUsable + chunk, __ATOMIC_RELAXED) == usable;
#else
  (void)block;
  (void)usable;
  return true;
#endif
}
// The usable size of a block about to be freed without its size.
inline size_t FreeingUsable(const void* block);
// What the chunk table says of a block: its usable size, or 0 where it would ask the allocator.
size_t KnownUsable(const void* block);

// Each thread owns a record that only it writes (relaxed stores, so readers on other threads see whole
// values). The limit needs a process-wide figure: threads reserve it from one atomic counter in steps of
// kStep, so that the atomic is touched about once per 64 KB of traffic instead of once per block. The
// record lives in thread-local storage itself, so the inline paths address it directly; while the
// thread runs it is linked into the registry, and its exit folds it into the globals.
//
// The counting leaves for the out-of-line code when the bytes in use pass `high` (a new peak, or the
// thread's reservation used up) or fall below `low` (too much reserved). The inline paths count first
// and compare with `inlineHigh` / `inlineLow`: the same marks while the thread is kThreadFast, and
// otherwise marks that every count passes, so that the out-of-line code takes the count back and
// counts the thread's own way. Shutdown writes them from another thread, hence atomics.
constexpr i64 kStep = 64 * 1024;
constexpr i64 kNeverHigh = INT64_MIN;
constexpr i64 kNeverLow = INT64_MAX;
struct alignas(64) ThreadHeapRecord {
  std::atomic<i64> bytes;
  std::atomic<u64> allocs;
  std::atomic<u64> frees;
  std::atomic<i64> inlineHigh{kNeverHigh};
  std::atomic<i64> inlineLow{kNeverLow};
  i64 high;  // min(peak, reservedTop)
  i64 low;   // reservedTop - 2 steps
  std::atomic<i64> peak;
  i64 reservedTop;  // what the thread holds in the process-wide reservation: bytes plus unused credit
  // Written by the owner and by Shutdown, both under the registry's lock.
  std::atomic<u8> state;
  u32 threadId;
  ThreadHeapRecord* next;
  ThreadHeapRecord* prev;
};
enum : u8 {
  kThreadNone = 0,
  kThreadFast = 1,  // counted, the inline marks are the real ones
  kThreadLive = 2,  // counted, every inline call goes out of line (no class table, or the heap shut down)
  kThreadEnded = 3,
};
extern constinit thread_local ThreadHeapRecord t_heap;

// The rare paths, out of line.
void* AllocSlow(size_t size, size_t alignment);
// After the inline allocation of a block of `rounded` bytes counted as `counted`, when a mark was passed
// or the block's chunk says something else.
void AllocPassed(const void* block, size_t rounded, u32 counted);
// Counts a block and records it in the chunk table (`chunkValue` as NoteChunkSlow takes it).
void CountAllocAny(const void* block, size_t usable, u64 requested, u32 chunkValue);
// After an inline free counted as `counted` passed the low mark; they release the block (or not).
void FreePassed(void* block, size_t counted);
void FreeSizedPassed(void* block, size_t size, size_t counted);
void FreeSizedSlow(void* block, size_t size, size_t alignment);
void PassedHigh(ThreadHeapRecord& r, u64 requested);
void PassedLow(ThreadHeapRecord& r);

inline size_t RoundSize(size_t size) {
  size = (size + 15) & ~size_t(15);
  return size ? size : 16;
}

inline size_t FreshUsable(const void* block, size_t roundedSize) {
#if !defined(DURN_SANITIZE)
  if (roundedSize <= kClassTableMax && g_classTableReady.load(std::memory_order_relaxed))
    return g_classUsable[roundedSize >> 4];
#else
  (void)roundedSize;
#endif
  return RawUsable(block);
}

inline void CountAllocTo(ThreadHeapRecord& r, i64 n, u64 requested) {
  const i64 b = r.bytes.load(std::memory_order_relaxed) + n;
  r.bytes.store(b, std::memory_order_relaxed);
  r.allocs.store(r.allocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (__builtin_expect(b > r.high, 0)) PassedHigh(r, requested);
}

inline void CountFreeTo(ThreadHeapRecord& r, i64 n) {
  const i64 b = r.bytes.load(std::memory_order_relaxed) - n;
  r.bytes.store(b, std::memory_order_relaxed);
  r.frees.store(r.frees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (__builtin_expect(b < r.low, 0)) PassedLow(r);
}

// The inline count: adds to the calling thread's record and tells whether a mark was passed.
__attribute__((always_inline)) inline bool CountInlineAlloc(ThreadHeapRecord& r, u32 n) {
  const i64 b = r.bytes.load(std::memory_order_relaxed) + n;
  r.bytes.store(b, std::memory_order_relaxed);
  r.allocs.store(r.allocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return b > r.inlineHigh.load(std::memory_order_relaxed);
}
__attribute__((always_inline)) inline bool CountInlineFree(ThreadHeapRecord& r, size_t n) {
  const i64 b = r.bytes.load(std::memory_order_relaxed) - static_cast<i64>(n);
  r.bytes.store(b, std::memory_order_relaxed);
  r.frees.store(r.frees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return b < r.inlineLow.load(std::memory_order_relaxed);
}

// Allocation of 1..kClassTableMax bytes with the default alignment; null when the allocator has none.
// The class table's size is only trusted on a kThreadFast thread (one that has seen the table), the only
// kind whose marks let the inline count stand.
__attribute__((always_inline)) inline void* AllocCounted(size_t size, bool small) {
  const size_t rounded = (size + 15) & ~size_t(15);
  void* p = small ? RawAllocSmall(rounded) : RawAlloc(rounded);
  if (__builtin_expect(p == nullptr, 0)) return nullptr;
  const u32 usable = g_classUsable[rounded >> 4];
  // In this order: ChunkNoted only for real marks.
  if (__builtin_expect(CountInlineAlloc(t_heap, usable) || !ChunkNoted(p, usable), 0)) AllocPassed(p, rounded, usable);
  return p;
}

__attribute__((always_inline)) inline size_t FreeingUsable(const void* block) {
#if defined(DURN_HEAP_CHUNK_TABLE)
  // A thread off the fast paths may free before the table exists. Acquire: its address is published
  // before its size.
  const uintptr_t chunk = ChunkIndex(block);
  if (__builtin_expect(chunk < g_chunkLimit.load(std::memory_order_acquire), 1)) {
    const u32 usable = __atomic_load_n(g_chunkUsable + chunk, __ATOMIC_RELAXED);
    if (__builtin_expect(usable > kChunkMixed, 1)) return usable;
  }
#endif
  return RawUsable(block);
}

}  // namespace GlobalHeapDetail

inline void* GlobalHeap::Alloc(size_t size, size_t alignment) {
  using namespace GlobalHeapDetail;
  if (__builtin_expect(size - 1 < kClassTableMax && alignment <= 16, 1)) {
    if (void* p = AllocCounted(size, false)) return p;
  }
  return AllocSlow(size, alignment);
}

inline void* GlobalHeap::AllocSmall(size_t size) {
  using namespace GlobalHeapDetail;
  if (__builtin_expect(size - 1 < kClassTableMax, 1)) {
    if (void* p = AllocCounted(size, true)) return p;
  }
  return AllocSlow(size, 16);
}

inline void GlobalHeap::Free(void* block) {
  using namespace GlobalHeapDetail;
  if (!block) return;
  const size_t usable = FreeingUsable(block);
  if (__builtin_expect(CountInlineFree(t_heap, usable), 0)) return FreePassed(block, usable);
  RawFree(block);
}

inline void GlobalHeap::FreeSized(void* block, size_t size, size_t alignment) {
  using namespace GlobalHeapDetail;
  if (!block) return;
  if (__builtin_expect(size - 1 >= kClassTableMax || alignment > 16, 0)) return FreeSizedSlow(block, size, alignment);
  const u32 usable = g_classUsable[(size + 15) >> 4];
  if (__builtin_expect(CountInlineFree(t_heap, usable), 0)) return FreeSizedPassed(block, size, usable);
  RawFree(block);
}

inline void GlobalHeap::FreeSmall(void* block) { Free(block); }
