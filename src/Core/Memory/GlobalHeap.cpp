#include "Core/Memory/GlobalHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/MemoryInternal.h"

#if !defined(DURN_SANITIZE)
#include <mimalloc.h>
#endif

namespace {

// ---- The allocator underneath ----------------------------------------------------------------------

#if defined(DURN_SANITIZE)
// The sanitizers only see blocks of the C library.
inline void* RawAlloc(size_t size) { return std::malloc(size); }
inline void* RawAllocSmall(size_t size) { return std::malloc(size); }
inline void* RawAllocAligned(size_t size, size_t alignment) {
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
inline void* RawRealloc(void* block, size_t size) { return std::realloc(block, size); }
inline void RawFree(void* block) { std::free(block); }
inline size_t RawUsable(const void* block) { return malloc_usable_size(const_cast<void*>(block)); }
#else
// mimalloc's default heap is per thread, so these never share a lock between threads.
inline void* RawAlloc(size_t size) { return mi_malloc(size); }
inline void* RawAllocSmall(size_t size) {
  return size <= MI_SMALL_SIZE_MAX ? mi_malloc_small(size) : mi_malloc(size);
}
inline void* RawAllocAligned(size_t size, size_t alignment) { return mi_malloc_aligned(size, alignment); }
inline void* RawRealloc(void* block, size_t size) { return mi_realloc(block, size); }
inline void RawFree(void* block) { mi_free(block); }
inline size_t RawUsable(const void* block) { return mi_usable_size(block); }
#endif

// Usable size of a fresh default-aligned block of a (16-rounded) size. Asking the allocator costs a
// call into its page metadata on every allocation, about as much as the allocation itself; for the
// small classes the answer only depends on the size, so it is looked up in a table checked once against
// the allocator. Frees still ask, since the block's size is not known there.
constexpr size_t kClassTableMax = 4096;
constinit u16 g_classUsable[kClassTableMax / 16 + 1] = {};
constinit std::atomic<bool> g_classTableReady{false};

void BuildClassTable() {
#if !defined(DURN_SANITIZE)
  static constinit SpinLock lock;
  LockGuard<SpinLock> g(lock);
  if (g_classTableReady.load(std::memory_order_relaxed)) return;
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

inline size_t FreshUsable(const void* block, size_t roundedSize) {
  if (roundedSize <= kClassTableMax && g_classTableReady.load(std::memory_order_relaxed))
    return g_classUsable[roundedSize >> 4];
  return RawUsable(block);
}

// Larger requests cannot be rounded without wrapping around.
constexpr size_t kMaxRequest = SIZE_MAX / 2;

inline size_t RoundSize(size_t size) {
  size = (size + 15) & ~size_t(15);
  return size ? size : 16;
}

// ---- Accounting ------------------------------------------------------------------------------------
//
// Each thread owns a record that only it writes (relaxed stores, so readers on other threads see whole
// values). The limit needs a process-wide figure: threads reserve it from one atomic counter in steps of
// kStep, so that the atomic is touched about once per 64 KB of traffic instead of once per block.

constexpr i64 kStep = 64 * 1024;

// Lives in thread-local storage itself, so the hot path addresses it directly without a pointer to
// follow. While the thread runs it is linked into the registry; its exit folds it into the globals.
struct ThreadHeapRecord {
  std::atomic<i64> bytes;
  std::atomic<i64> peak;
  std::atomic<u64> allocs;
  std::atomic<u64> frees;
  i64 credit;  // reserved in g_reserved but not in use; owner only
  u8 state;
  u32 threadId;
  ThreadHeapRecord* next;
  ThreadHeapRecord* prev;
};
enum : u8 { kThreadNone = 0, kThreadLive = 1, kThreadEnded = 2 };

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
constinit std::atomic<bool> g_destroyed{false};
constinit std::atomic<bool> g_reportingOom{false};

constinit thread_local ThreadHeapRecord t_heap{};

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

// False on a thread whose exit destructors are running (its counters are folded already).
__attribute__((noinline)) bool SetUpThread() {
  ThreadHeapRecord& r = t_heap;
  if (r.state == kThreadEnded) return false;
  if (!g_classTableReady.load(std::memory_order_acquire)) BuildClassTable();
  r.threadId = MemoryDetail::ThreadId();
  {
    LockGuard<SpinLock> g(g_registry.lock);
    r.prev = nullptr;
    r.next = g_registry.head;
    if (r.next) r.next->prev = &r;
    g_registry.head = &r;
  }
  r.state = kThreadLive;
  (void)&t_reaper;  // registers the thread-exit fold
  return true;
}

void RetireThread() {
  ThreadHeapRecord& r = t_heap;
  const bool live = r.state == kThreadLive;
  r.state = kThreadEnded;
  if (!live) return;
  LockGuard<SpinLock> g(g_registry.lock);
  g_otherBytes.fetch_add(r.bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_otherAllocs.fetch_add(r.allocs.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_otherFrees.fetch_add(r.frees.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_reserved.fetch_sub(r.credit, std::memory_order_relaxed);
  r.credit = 0;
  if (r.prev) r.prev->next = r.next;
  else g_registry.head = r.next;
  if (r.next) r.next->prev = r.prev;
}

__attribute__((noinline)) void Refill(ThreadHeapRecord& r, u64 requested) {
  // credit < 0: take what is missing plus a fresh step.
  const i64 take = -r.credit + kStep;
  i64 total = g_reserved.fetch_add(take, std::memory_order_relaxed) + take;
  r.credit = kStep;
  const u64 limit = g_limitBytes.load(std::memory_order_relaxed);
  if (limit != 0 && total > static_cast<i64>(limit)) {
    // Near the limit the step itself must not be what passes it.
    g_reserved.fetch_sub(kStep, std::memory_order_relaxed);
    r.credit = 0;
    total -= kStep;
  }
  CheckLimit(total, requested);
}

__attribute__((noinline)) void CountAllocGlobal(i64 n, u64 requested) {
  g_otherBytes.fetch_add(n, std::memory_order_relaxed);
  g_otherAllocs.fetch_add(1, std::memory_order_relaxed);
  CheckLimit(g_reserved.fetch_add(n, std::memory_order_relaxed) + n, requested);
}

__attribute__((noinline)) void CountFreeGlobal(i64 n) {
  g_otherBytes.fetch_sub(n, std::memory_order_relaxed);
  g_otherFrees.fetch_add(1, std::memory_order_relaxed);
  g_reserved.fetch_sub(n, std::memory_order_relaxed);
}

inline void CountAlloc(size_t usable, u64 requested) {
  const i64 n = static_cast<i64>(usable);
  ThreadHeapRecord& r = t_heap;
  if (__builtin_expect(r.state != kThreadLive, 0) && !SetUpThread()) return CountAllocGlobal(n, requested);
  const i64 b = r.bytes.load(std::memory_order_relaxed) + n;
  r.bytes.store(b, std::memory_order_relaxed);
  if (b > r.peak.load(std::memory_order_relaxed)) r.peak.store(b, std::memory_order_relaxed);
  r.allocs.store(r.allocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  r.credit -= n;
  if (__builtin_expect(r.credit < 0, 0)) Refill(r, requested);
}

inline void CountFree(size_t usable) {
  const i64 n = static_cast<i64>(usable);
  ThreadHeapRecord& r = t_heap;
  if (__builtin_expect(r.state != kThreadLive, 0)) return CountFreeGlobal(n);
  r.bytes.store(r.bytes.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
  r.frees.store(r.frees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  r.credit += n;
  if (__builtin_expect(r.credit > 2 * kStep, 0)) {
    g_reserved.fetch_sub(r.credit - kStep, std::memory_order_relaxed);
    r.credit = kStep;
  }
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

namespace GlobalHeap {

void* Alloc(size_t size, size_t alignment) {
  if (__builtin_expect(size > kMaxRequest, 0)) OutOfMemory(size);
  size = RoundSize(size);
  void* p;
  if (__builtin_expect(alignment <= 16, 1)) {
    p = RawAlloc(size);
  } else {
    CORE_CHECK(MemoryDetail::IsPowerOfTwo(alignment));
    p = RawAllocAligned(size, alignment);
  }
  if (__builtin_expect(p == nullptr, 0)) OutOfMemory(size);
  CountAlloc(alignment <= 16 ? FreshUsable(p, size) : RawUsable(p), size);
  return p;
}

void Free(void* block) {
  if (!block || g_destroyed.load(std::memory_order_relaxed)) return;
  CountFree(RawUsable(block));
  RawFree(block);
}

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
  void* p = RawRealloc(block, newSize);
  if (!p) OutOfMemory(newSize);
  CountFree(oldUsable);
  CountAlloc(RawUsable(p), newSize);
  return p;
}

void* AllocTagged(size_t size, const char*, int) { return Alloc(size); }
void FreeTagged(void* block, const char*, int) { Free(block); }

void* AllocSmall(size_t size) {
  if (__builtin_expect(size > kMaxRequest, 0)) OutOfMemory(size);
  size = RoundSize(size);
  void* p = RawAllocSmall(size);
  if (__builtin_expect(p == nullptr, 0)) OutOfMemory(size);
  CountAlloc(FreshUsable(p, size), size);
  return p;
}

void FreeSmall(void* block) { Free(block); }

size_t UsableSize(const void* block) { return block ? RawUsable(block) : 0; }

bool IsAlive() { return !g_destroyed.load(std::memory_order_relaxed); }
void Shutdown() { g_destroyed.store(true, std::memory_order_relaxed); }

void SetLimitMB(u32 megabytes) { g_limitBytes.store(u64(megabytes) << 20, std::memory_order_relaxed); }
u32 GetLimitMB() { return static_cast<u32>(g_limitBytes.load(std::memory_order_relaxed) >> 20); }

void OutOfMemory(u64 requestedBytes) {
  g_reportingOom.store(true, std::memory_order_relaxed);
  LogPrint(__FILE__, __LINE__, LOG_FATAL, "Out of memory: %llu bytes requested",
           static_cast<unsigned long long>(requestedBytes));
  CORE_TRAP();
}

void* AllocForCodec(void*, size_t size) { return Alloc(size); }
void FreeForCodec(void*, void* block) { Free(block); }

}  // namespace GlobalHeap

namespace GlobalMemoryHeap {

void TrackAlloc(const void* block) {
  if (!block) return;
  const size_t n = RawUsable(block);
  CountAlloc(n, n);
}

void TrackFree(const void* block) {
  if (!block) return;
  CountFree(RawUsable(block));
}

Counters ThreadCounters() {
  const ThreadHeapRecord& r = t_heap;
  return r.state == kThreadLive ? Read(r) : Counters{};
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
void DefaultAllocator::Free(void* ptr, size_t, size_t) { GlobalHeap::Free(ptr); }

namespace {
constinit DefaultAllocator g_defaultAllocator;
}

IAllocator* DefaultAllocator::Get() { return &g_defaultAllocator; }
