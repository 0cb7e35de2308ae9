#include "Core/Memory/GlobalHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/MemoryInternal.h"

#if !defined(DURN_SANITIZE)
#include <mimalloc.h>
#endif

namespace GlobalHeapDetail {
constinit u16 g_classUsable[kClassTableMax / 16 + 1] = {};
constinit std::atomic<bool> g_classTableReady{false};
constinit std::atomic<bool> g_destroyed{false};
constinit u16* g_chunkUsable = nullptr;
constinit std::atomic<uintptr_t> g_chunkLimit{0};
constinit thread_local ThreadHeapRecord t_heap{};
}  // namespace GlobalHeapDetail

namespace {

using namespace GlobalHeapDetail;

#if defined(DURN_SANITIZE)
inline void* RawAllocAligned(size_t size, size_t alignment) {
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
inline void* RawRealloc(void* block, size_t size) { return std::realloc(block, size); }
#else
inline void* RawAllocAligned(size_t size, size_t alignment) { return mi_malloc_aligned(size, alignment); }
inline void* RawRealloc(void* block, size_t size) { return mi_realloc(block, size); }
#endif

// Once: when either table cannot be had, the fast paths stay off and every free asks the allocator.
void BuildClassTable() {
#if !defined(DURN_SANITIZE)
  static constinit SpinLock lock;
  static constinit bool tried = false;
  LockGuard<SpinLock> g(lock);
  if (tried) return;
  tried = true;
#if defined(DURN_HEAP_CHUNK_TABLE)
  void* chunks = mmap(nullptr, kChunkCount * sizeof(u16), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (chunks == MAP_FAILED) return;
  g_chunkUsable = static_cast<u16*>(chunks);
  g_chunkLimit.store(kChunkCount, std::memory_order_release);
#endif
  for (size_t i = 1; i <= kClassTableMax / 16; ++i) {
    const size_t size = i * 16;
    void* probe = mi_malloc(size);
    void* probeSmall = mi_malloc_small(size <= MI_SMALL_SIZE_MAX ? size : 16);
    const size_t usable = mi_usable_size(probe);
    const bool consistent = usable == mi_good_size(size) && usable <= 0xFFFF &&
                            (size > MI_SMALL_SIZE_MAX || mi_usable_size(probeSmall) == usable);
    mi_free(probe);
    mi_free(probeSmall);
    if (!consistent) return;  // an allocator build that pads blocks: keep asking it
    g_classUsable[i] = static_cast<u16>(usable);
  }
  g_classTableReady.store(true, std::memory_order_release);
#endif
}

// Larger requests cannot be rounded without wrapping around.
constexpr size_t kMaxRequest = SIZE_MAX / 2;

// ---- Accounting ------------------------------------------------------------------------------------

struct Registry {
  SpinLock lock;
  ThreadHeapRecord* head = nullptr;
};

constinit Registry g_registry;
constinit std::atomic<i64> g_reserved{0};
constinit std::atomic<i64> g_peakReserved{0};
// Ended threads and frees on threads without a record.
constinit std::atomic<i64> g_otherBytes{0};
constinit std::atomic<u64> g_otherAllocs{0};
constinit std::atomic<u64> g_otherFrees{0};
constinit std::atomic<u64> g_limitBytes{0};
constinit std::atomic<bool> g_reportingOom{false};

void RetireThread();

struct ThreadReaper {
  ~ThreadReaper() { RetireThread(); }
};
thread_local ThreadReaper t_reaper;

void RaisePeak(i64 total) {
  i64 peak = g_peakReserved.load(std::memory_order_relaxed);
  while (total > peak && !g_peakReserved.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
  }
}

void CheckLimit(i64 total, u64 requested) {
  RaisePeak(total);
  const u64 limit = g_limitBytes.load(std::memory_order_relaxed);
  // While the report runs, its own allocations must not report again.
  if (limit != 0 && total > static_cast<i64>(limit) && !g_reportingOom.load(std::memory_order_relaxed))
    GlobalHeap::OutOfMemory(requested);
}

void StopInlineCounting(ThreadHeapRecord& r) {
  r.inlineHigh.store(kNeverHigh, std::memory_order_relaxed);
  r.inlineLow.store(kNeverLow, std::memory_order_relaxed);
}

void SetMarks(ThreadHeapRecord& r) {
  const i64 peak = r.peak.load(std::memory_order_relaxed);
  r.high = peak < r.reservedTop ? peak : r.reservedTop;
  r.low = r.reservedTop - 2 * kStep;
  if (r.state.load(std::memory_order_relaxed) != kThreadFast) return StopInlineCounting(r);
  r.inlineHigh.store(r.high, std::memory_order_relaxed);
  r.inlineLow.store(r.low, std::memory_order_relaxed);
  // Shutdown may take the thread off the fast paths meanwhile: it writes the state, then the marks. With
  // a fence on each side, either its marks land after these or this thread sees its state here.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (r.state.load(std::memory_order_relaxed) != kThreadFast) StopInlineCounting(r);
}

// False on a thread whose exit destructors are running (its counters are folded already).
bool SetUpThread() {
  ThreadHeapRecord& r = t_heap;
  if (r.state.load(std::memory_order_relaxed) == kThreadEnded) return false;
  if (!g_classTableReady.load(std::memory_order_acquire)) BuildClassTable();
  r.threadId = MemoryDetail::ThreadId();
  {
    LockGuard<SpinLock> g(g_registry.lock);
    r.prev = nullptr;
    r.next = g_registry.head;
    if (r.next) r.next->prev = &r;
    g_registry.head = &r;
    // Under the lock, so that a Shutdown running now either sees this record or is seen here.
    const bool fast = g_classTableReady.load(std::memory_order_relaxed) && !g_destroyed.load(std::memory_order_relaxed);
    r.state.store(fast ? kThreadFast : kThreadLive, std::memory_order_relaxed);
  }
  SetMarks(r);
  (void)&t_reaper;  // registers the thread-exit fold
  return true;
}

bool Counted(u8 state) { return state == kThreadFast || state == kThreadLive; }

void RetireThread() {
  ThreadHeapRecord& r = t_heap;
  LockGuard<SpinLock> g(g_registry.lock);
  const bool live = Counted(r.state.load(std::memory_order_relaxed));
  r.state.store(kThreadEnded, std::memory_order_relaxed);
  StopInlineCounting(r);
  if (!live) return;
  const i64 bytes = r.bytes.load(std::memory_order_relaxed);
  g_otherBytes.fetch_add(bytes, std::memory_order_relaxed);
  g_otherAllocs.fetch_add(r.allocs.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_otherFrees.fetch_add(r.frees.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_reserved.fetch_sub(r.reservedTop - bytes, std::memory_order_relaxed);
  r.reservedTop = bytes;
  if (r.prev)
    r.prev->next = r.next;
  else
    g_registry.head = r.next;
  if (r.next) r.next->prev = r.prev;
}

void CountFreeAny(i64 n) {
  ThreadHeapRecord& r = t_heap;
  if (Counted(r.state.load(std::memory_order_relaxed))) return CountFreeTo(r, n);
  g_otherBytes.fetch_sub(n, std::memory_order_relaxed);
  g_otherFrees.fetch_add(1, std::memory_order_relaxed);
  g_reserved.fetch_sub(n, std::memory_order_relaxed);
}

// Takes back what an inline call counted to a thread that is not on the fast paths.
void UncountInlineAlloc(ThreadHeapRecord& r, u32 counted) {
  r.bytes.store(r.bytes.load(std::memory_order_relaxed) - counted, std::memory_order_relaxed);
  r.allocs.store(r.allocs.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}
void UncountInlineFree(ThreadHeapRecord& r, size_t counted) {
  r.bytes.store(r.bytes.load(std::memory_order_relaxed) + static_cast<i64>(counted), std::memory_order_relaxed);
  r.frees.store(r.frees.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

// On a thread on the fast paths an inline free's count stands: only the low mark was passed.
bool InlineFreeStands(ThreadHeapRecord& r) {
  if (r.state.load(std::memory_order_relaxed) != kThreadFast) return false;
  if (r.bytes.load(std::memory_order_relaxed) < r.low) PassedLow(r);
  return true;
}

GlobalMemoryHeap::Counters Read(const ThreadHeapRecord& r) {
  GlobalMemoryHeap::Counters c;
  c.bytesInUse = r.bytes.load(std::memory_order_relaxed);
  c.peakBytesInUse = r.peak.load(std::memory_order_relaxed);
  c.allocCount = r.allocs.load(std::memory_order_relaxed);
  c.freeCount = r.frees.load(std::memory_order_relaxed);
  return c;
}

}  // namespace

namespace GlobalHeapDetail {

__attribute__((noinline)) void NoteChunkSlow(const void* block, u32 value) {
#if defined(DURN_HEAP_CHUNK_TABLE)
  const uintptr_t chunk = ChunkIndex(block);
  if (chunk >= g_chunkLimit.load(std::memory_order_acquire)) return;
  u16* entry = g_chunkUsable + chunk;
  u16 current = __atomic_load_n(entry, __ATOMIC_RELAXED);
  // Another thread may mark the chunk mixed meanwhile (TrackAlloc); that mark must win.
  while (current != kChunkMixed && current != value &&
         !__atomic_compare_exchange_n(entry, &current, static_cast<u16>(value), true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
#else
  (void)block;
  (void)value;
#endif
}

size_t KnownUsable(const void* block) {
#if defined(DURN_HEAP_CHUNK_TABLE)
  const uintptr_t chunk = ChunkIndex(block);
  if (chunk >= g_chunkLimit.load(std::memory_order_acquire)) return 0;
  const u32 usable = __atomic_load_n(g_chunkUsable + chunk, __ATOMIC_RELAXED);
  return usable > kChunkMixed ? usable : 0;
#else
  (void)block;
  return 0;
#endif
}

__attribute__((noinline)) void CountAllocAny(const void* block, size_t usable, u64 requested, u32 chunkValue) {
  // A thread that has no record yet (or whose exit destructors run) still keeps the chunk table right.
  if (!g_classTableReady.load(std::memory_order_acquire)) BuildClassTable();
  NoteChunkSlow(block, chunkValue);
  const i64 n = static_cast<i64>(usable);
  ThreadHeapRecord& r = t_heap;
  const u8 state = r.state.load(std::memory_order_relaxed);
  if (Counted(state) || (state == kThreadNone && SetUpThread())) return CountAllocTo(r, n, requested);
  g_otherBytes.fetch_add(n, std::memory_order_relaxed);
  g_otherAllocs.fetch_add(1, std::memory_order_relaxed);
  CheckLimit(g_reserved.fetch_add(n, std::memory_order_relaxed) + n, requested);
}

__attribute__((noinline)) void PassedHigh(ThreadHeapRecord& r, u64 requested) {
  const i64 b = r.bytes.load(std::memory_order_relaxed);
  if (b > r.peak.load(std::memory_order_relaxed)) r.peak.store(b, std::memory_order_relaxed);
  if (b > r.reservedTop) {
    // Take what is missing plus a fresh step.
    const i64 take = b - r.reservedTop + kStep;
    i64 total = g_reserved.fetch_add(take, std::memory_order_relaxed) + take;
    r.reservedTop = b + kStep;
    const u64 limit = g_limitBytes.load(std::memory_order_relaxed);
    if (limit != 0 && total > static_cast<i64>(limit)) {
      // Near the limit the step itself must not be what passes it.
      g_reserved.fetch_sub(kStep, std::memory_order_relaxed);
      r.reservedTop = b;
      total -= kStep;
    }
    SetMarks(r);
    CheckLimit(total, requested);
    return;
  }
  SetMarks(r);
}

__attribute__((noinline)) void PassedLow(ThreadHeapRecord& r) {
  const i64 b = r.bytes.load(std::memory_order_relaxed);
  g_reserved.fetch_sub(r.reservedTop - b - kStep, std::memory_order_relaxed);
  r.reservedTop = b + kStep;
  SetMarks(r);
}

__attribute__((noinline)) void AllocPassed(const void* block, size_t rounded, u32 counted) {
  ThreadHeapRecord& r = t_heap;
  if (r.state.load(std::memory_order_relaxed) == kThreadFast) {
    // The class table holds: the count stands.
    NoteChunkSlow(block, counted);
    if (r.bytes.load(std::memory_order_relaxed) > r.high) PassedHigh(r, rounded);
    return;
  }
  UncountInlineAlloc(r, counted);
  const size_t usable = FreshUsable(block, rounded);
  CountAllocAny(block, usable, rounded, ChunkValue(usable));
}

__attribute__((noinline)) void FreePassed(void* block, size_t counted) {
  ThreadHeapRecord& r = t_heap;
  if (InlineFreeStands(r)) return RawFree(block);
  UncountInlineFree(r, counted);
  if (g_destroyed.load(std::memory_order_relaxed)) return;
  // The chunk table's entries are the allocator's sizes whatever the thread: the count is right.
  CountFreeAny(static_cast<i64>(counted));
  RawFree(block);
}

__attribute__((noinline)) void FreeSizedPassed(void* block, size_t size, size_t counted) {
  ThreadHeapRecord& r = t_heap;
  if (InlineFreeStands(r)) return RawFree(block);
  // The class table may not exist: size the block again.
  UncountInlineFree(r, counted);
  FreeSizedSlow(block, size, 16);
}

__attribute__((noinline)) void FreeSizedSlow(void* block, size_t size, size_t alignment) {
  if (g_destroyed.load(std::memory_order_relaxed)) return;
  size_t usable;
  if (alignment <= 16) {
    const size_t rounded = RoundSize(size);
    usable = FreshUsable(block, rounded);
#if defined(DURN_SANITIZE)
    CORE_CHECK(usable == rounded);  // not the size the block was allocated with
#endif
  } else {
    usable = RawUsable(block);
  }
  CountFreeAny(static_cast<i64>(usable));
  RawFree(block);
}

__attribute__((noinline)) void* AllocSlow(size_t size, size_t alignment) {
  if (__builtin_expect(size > kMaxRequest, 0)) GlobalHeap::OutOfMemory(size);
  size = RoundSize(size);
  void* p;
  if (alignment <= 16) {
    p = RawAlloc(size);
  } else {
    CORE_CHECK(MemoryDetail::IsPowerOfTwo(alignment));
    p = RawAllocAligned(size, alignment);
  }
  if (__builtin_expect(p == nullptr, 0)) GlobalHeap::OutOfMemory(size);
  if (alignment <= 16) {
    const size_t usable = FreshUsable(p, size);
    CountAllocAny(p, usable, size, ChunkValue(usable));
  } else {
    CountAllocAny(p, RawUsable(p), size, kChunkMixed);
  }
  return p;
}

}  // namespace GlobalHeapDetail

namespace GlobalHeap {

void* Realloc(void* block, size_t newSize) {
  if (!block) return Alloc(newSize);
  if (newSize == 0) {
    Free(block);
    return nullptr;
  }
  if (newSize > kMaxRequest) OutOfMemory(newSize);
  newSize = RoundSize(newSize);
  const size_t oldUsable = RawUsable(block);
  if (g_destroyed.load(std::memory_order_relaxed)) {
    // The old block may not be freed any more: copy into a new one.
    void* p = Alloc(newSize);
    std::memcpy(p, block, oldUsable < newSize ? oldUsable : newSize);
    return p;
  }
#if !defined(DURN_SANITIZE)
  if (newSize <= kClassTableMax && g_classTableReady.load(std::memory_order_relaxed)) {
    // A sized free finds a small block's usable size in the class table, so a small result must be a
    // block of exactly its size's class: the allocator's own resize may keep a larger block in place.
    const size_t fresh = g_classUsable[newSize >> 4];
    if (oldUsable == fresh) return block;
    void* p = RawAlloc(newSize);
    if (!p) OutOfMemory(newSize);
    std::memcpy(p, block, oldUsable < newSize ? oldUsable : newSize);
    CountFreeAny(static_cast<i64>(oldUsable));
    RawFree(block);
    CountAllocAny(p, fresh, newSize, fresh);
    return p;
  }
#endif
  void* p = RawRealloc(block, newSize);
  if (!p) OutOfMemory(newSize);
  CountFreeAny(static_cast<i64>(oldUsable));
  const size_t usable = RawUsable(p);
  // Resized in place, an over-aligned block keeps its chunk's mark.
  CountAllocAny(p, usable, newSize, ChunkValue(usable));
  return p;
}

void* AllocTagged(size_t size, const char*, int) { return Alloc(size); }
void FreeTagged(void* block, const char*, int) { Free(block); }

size_t UsableSize(const void* block) { return block ? RawUsable(block) : 0; }

bool IsAlive() { return !g_destroyed.load(std::memory_order_relaxed); }
void Shutdown() {
  g_destroyed.store(true, std::memory_order_relaxed);
  // The inline paths do not look at the flag: send every thread's calls out of line, where it is seen.
  // The state first, then the marks (see SetMarks).
  LockGuard<SpinLock> g(g_registry.lock);
  for (ThreadHeapRecord* r = g_registry.head; r; r = r->next) r->state.store(kThreadLive, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (ThreadHeapRecord* r = g_registry.head; r; r = r->next) StopInlineCounting(*r);
}

void SetLimitMB(u32 megabytes) { g_limitBytes.store(u64(megabytes) << 20, std::memory_order_relaxed); }
u32 GetLimitMB() { return static_cast<u32>(g_limitBytes.load(std::memory_order_relaxed) >> 20); }

void OutOfMemory(u64 requestedBytes) {
  g_reportingOom.store(true, std::memory_order_relaxed);
  CORE_LOG(LOG_FATAL, "Out of memory: %llu bytes requested", static_cast<unsigned long long>(requestedBytes));
  CORE_TRAP();
}

void* AllocForCodec(void*, size_t size) { return Alloc(size); }
void FreeForCodec(void*, void* block) { Free(block); }

}  // namespace GlobalHeap

namespace GlobalMemoryHeap {

void TrackAlloc(const void* block) {
  if (!block) return;
  const size_t n = RawUsable(block);
  // Its alignment is unknown: its chunk always asks the allocator from now on.
  CountAllocAny(block, n, n, kChunkMixed);
}

void TrackFree(const void* block) {
  if (!block) return;
  CountFreeAny(static_cast<i64>(RawUsable(block)));
}

Counters ThreadCounters() {
  const ThreadHeapRecord& r = t_heap;
  return Counted(r.state.load(std::memory_order_relaxed)) ? Read(r) : Counters{};
}

Counters Totals() {
  Counters t;
  LockGuard<SpinLock> g(g_registry.lock);
  for (const ThreadHeapRecord* r = g_registry.head; r; r = r->next) {
    const Counters c = Read(*r);
    t.bytesInUse += c.bytesInUse;
    t.allocCount += c.allocCount;
    t.freeCount += c.freeCount;
  }
  t.bytesInUse += g_otherBytes.load(std::memory_order_relaxed);
  t.allocCount += g_otherAllocs.load(std::memory_order_relaxed);
  t.freeCount += g_otherFrees.load(std::memory_order_relaxed);
  t.peakBytesInUse = g_peakReserved.load(std::memory_order_relaxed);
  return t;
}

i64 ReservedBytes() { return g_reserved.load(std::memory_order_relaxed); }

void ForEachThread(void (*fn)(u32 threadId, const Counters& counters, void* user), void* user) {
  LockGuard<SpinLock> g(g_registry.lock);
  for (const ThreadHeapRecord* r = g_registry.head; r; r = r->next) {
    fn(r->threadId, Read(*r), user);
  }
}

}  // namespace GlobalMemoryHeap

// ---- Default allocator -----------------------------------------------------------------------------

void* DefaultAllocator::Allocate(size_t size, size_t alignment) { return GlobalHeap::Alloc(size, alignment); }
// Every container and string passes the size it allocated with.
void DefaultAllocator::Free(void* ptr, size_t size, size_t alignment) { GlobalHeap::FreeSized(ptr, size, alignment); }

namespace {
constinit DefaultAllocator g_defaultAllocator;
}

IAllocator* DefaultAllocator::Get() { return &g_defaultAllocator; }
