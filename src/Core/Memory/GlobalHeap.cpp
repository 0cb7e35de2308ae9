#include "Core/Memory/GlobalHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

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

struct ThreadHeapRecord {
  std::atomic<i64> bytes{0};
  std::atomic<i64> peak{0};
  std::atomic<u64> allocs{0};
  std::atomic<u64> frees{0};
  i64 credit = 0;  // reserved in g_reserved but not in use; owner only
  u32 threadId = 0;
  bool live = false;
  ThreadHeapRecord* next = nullptr;
};

struct Registry {
  SpinLock lock;
  ThreadHeapRecord* head = nullptr;  // live records and records free for reuse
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

constinit thread_local ThreadHeapRecord* t_record = nullptr;
enum : u8 { kThreadNone = 0, kThreadLive = 1, kThreadEnded = 2 };
constinit thread_local u8 t_state = kThreadNone;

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

__attribute__((noinline)) ThreadHeapRecord* SetUpThread() {
  if (t_state == kThreadEnded) return nullptr;  // thread-exit destructors still freeing
  ThreadHeapRecord* r = nullptr;
  {
    LockGuard<SpinLock> g(g_registry.lock);
    for (ThreadHeapRecord* it = g_registry.head; it; it = it->next) {
      if (!it->live) {
        r = it;
        break;
      }
    }
    if (!r) {
      // Records are never freed: thread counts are small and the memory stays reachable.
      void* mem = std::malloc(sizeof(ThreadHeapRecord));
      if (!mem) GlobalHeap::OutOfMemory(sizeof(ThreadHeapRecord));
      r = new (mem) ThreadHeapRecord();
      r->next = g_registry.head;
      g_registry.head = r;
    }
    r->live = true;
    r->threadId = MemoryDetail::ThreadId();
  }
  t_record = r;
  t_state = kThreadLive;
  (void)&t_reaper;  // registers the thread-exit fold
  return r;
}

void RetireThread() {
  ThreadHeapRecord* r = t_record;
  t_record = nullptr;
  t_state = kThreadEnded;
  if (!r) return;
  LockGuard<SpinLock> g(g_registry.lock);
  g_otherBytes.fetch_add(r->bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_otherAllocs.fetch_add(r->allocs.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_otherFrees.fetch_add(r->frees.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_reserved.fetch_sub(r->credit, std::memory_order_relaxed);
  r->bytes.store(0, std::memory_order_relaxed);
  r->peak.store(0, std::memory_order_relaxed);
  r->allocs.store(0, std::memory_order_relaxed);
  r->frees.store(0, std::memory_order_relaxed);
  r->credit = 0;
  r->threadId = 0;
  r->live = false;
}

__attribute__((noinline)) void Refill(ThreadHeapRecord* r, u64 requested) {
  // credit < 0: take what is missing plus a fresh step.
  const i64 take = -r->credit + kStep;
  i64 total = g_reserved.fetch_add(take, std::memory_order_relaxed) + take;
  r->credit = kStep;
  const u64 limit = g_limitBytes.load(std::memory_order_relaxed);
  if (limit != 0 && total > static_cast<i64>(limit)) {
    // Near the limit the step itself must not be what passes it.
    g_reserved.fetch_sub(kStep, std::memory_order_relaxed);
    r->credit = 0;
    total -= kStep;
  }
  CheckLimit(total, requested);
}

inline void CountAlloc(size_t usable, u64 requested) {
  const i64 n = static_cast<i64>(usable);
  ThreadHeapRecord* r = t_record;
  if (__builtin_expect(r == nullptr, 0)) r = SetUpThread();
  if (__builtin_expect(r != nullptr, 1)) {
    const i64 b = r->bytes.load(std::memory_order_relaxed) + n;
    r->bytes.store(b, std::memory_order_relaxed);
    if (b > r->peak.load(std::memory_order_relaxed)) r->peak.store(b, std::memory_order_relaxed);
    r->allocs.store(r->allocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    r->credit -= n;
    if (__builtin_expect(r->credit < 0, 0)) Refill(r, requested);
    return;
  }
  g_otherBytes.fetch_add(n, std::memory_order_relaxed);
  g_otherAllocs.fetch_add(1, std::memory_order_relaxed);
  CheckLimit(g_reserved.fetch_add(n, std::memory_order_relaxed) + n, requested);
}

inline void CountFree(size_t usable) {
  const i64 n = static_cast<i64>(usable);
  ThreadHeapRecord* r = t_record;
  if (__builtin_expect(r != nullptr, 1)) {
    r->bytes.store(r->bytes.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
    r->frees.store(r->frees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    r->credit += n;
    if (__builtin_expect(r->credit > 2 * kStep, 0)) {
      g_reserved.fetch_sub(r->credit - kStep, std::memory_order_relaxed);
      r->credit = kStep;
    }
    return;
  }
  g_otherBytes.fetch_sub(n, std::memory_order_relaxed);
  g_otherFrees.fetch_add(1, std::memory_order_relaxed);
  g_reserved.fetch_sub(n, std::memory_order_relaxed);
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
  CountAlloc(RawUsable(p), size);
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
  CountAlloc(RawUsable(p), size);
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
  const ThreadHeapRecord* r = t_record;
  return r ? Read(*r) : Counters{};
}

Counters Totals() {
  Counters t;
  LockGuard<SpinLock> g(g_registry.lock);
  for (const ThreadHeapRecord* r = g_registry.head; r; r = r->next) {
    if (!r->live) continue;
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
    if (r->live) fn(r->threadId, Read(*r), user);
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
