/*
 * Maps, commits and releases memory straight from the kernel, and keeps a locked table of the
 * mapped regions by base address. The table lets a region be freed or decommitted from a pointer
 * anywhere inside it, using the size and flags recorded at allocation. System calls run outside
 * the lock. A separate fixed arena at the end hands out small blocks from static storage without
 * touching the kernel or a heap.
 */
#include "Core/Memory/VirtualMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/MemoryInternal.h"

namespace {

using MemoryDetail::AlignUp;

struct Region {
  size_t size = 0;
  u32 flags = 0;
};
struct Regions {
  SpinLock lock;
  std::map<uintptr_t, Region> byBase;
};

// Never destroyed: static destructors that release regions at exit must still find it.
Regions& GetRegions() {
  static Regions* r = new Regions();
  return *r;
}

constinit std::atomic<u64> g_totalBytes{0};

// Commit wins over readable; readable matters only for memory that is merely reserved.
int Protection(bool commit, bool readable) {
  return commit ? PROT_READ | PROT_WRITE : readable ? PROT_READ : PROT_NONE;
}

void* Map(void* at, size_t size, bool commit, bool readable, int extraFlags) {
  const int prot = Protection(commit, readable);
  // A reservation asks for no swap backing, so large address ranges can be held cheaply until they
  // are committed.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE) | extraFlags;
  void* p = mmap(at, size, prot, flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Over-maps by the alignment and trims both ends so that what stays starts on the boundary.
void* MapAligned(size_t size, size_t alignment, bool commit, bool readable) {
  // With size 0x20000 and alignment 0x10000, a mapping at an address ending in 0x3000 gives a head
  // of 0xD000 and a tail of 0x3000. The test below catches a sum that wraps.
  const size_t span = size + alignment;
  if (span < size) return nullptr;
  u8* raw = static_cast<u8*>(Map(nullptr, span, commit, readable, 0));
  if (!raw) return nullptr;
  u8* start = reinterpret_cast<u8*>(AlignUp(reinterpret_cast<uintptr_t>(raw), alignment));
  const size_t head = static_cast<size_t>(start - raw);
  const size_t tail = span - head - size;
  if (head) munmap(raw, head);
  if (tail) munmap(start + size, tail);
  return start;
}

// The region that holds `at`; the caller holds the lock. A pointer in no region is a broken invariant.
std::map<uintptr_t, Region>::iterator RegionOf(Regions& r, uintptr_t at) {
  // Finds the first base above `at`, then steps back: with bases 0x10000 and 0x50000, 0x20000
  // leads to the first. The size check afterwards rejects addresses in the hole between regions.
  auto it = r.byBase.upper_bound(at);
  CORE_CHECK(it != r.byBase.begin());
  --it;
  CORE_CHECK(at < it->first + it->second.size);
  return it;
}

}  // namespace

namespace VirtualMemory {

size_t RoundUp(size_t size) { return AlignUp(size, kGranularity); }

void* Allocate(const VirtualMemoryRequest& request) {
  if (request.size == 0) return nullptr;
  const size_t size = RoundUp(request.size);
  // Rounding a size close to the maximum would wrap to a small one.
  CORE_CHECK(size >= request.size);
  CORE_CHECK(request.alignment == 0 || MemoryDetail::IsPowerOfTwo(request.alignment));
  const size_t alignment = request.alignment > kGranularity ? request.alignment : kGranularity;
  const bool commit = (request.flags & kVirtualMemoryCommit) != 0;
  const bool readable = (request.flags & kVirtualMemoryReadable) != 0;

  void* p = nullptr;
  if (request.addressHint && (reinterpret_cast<uintptr_t>(request.addressHint) & (alignment - 1)) == 0) {
    // With this flag an occupied address makes the call fail instead of replacing what is mapped
    // there; the code then falls back to an address chosen by the kernel.
    p = Map(request.addressHint, size, commit, readable, MAP_FIXED_NOREPLACE);
    if (p && p != request.addressHint) {  // kernels without the flag treat it as a plain hint
      munmap(p, size);
      p = nullptr;
    }
  }
  if (!p) {
    p = MapAligned(size, alignment, commit, readable);
    if (!p) {
      CORE_LOG(LOG_ERROR, "Unable to allocate aligned virtual memory, required alignment was %d",
               static_cast<int>(alignment));
      // The last attempt gives up the requested alignment; mmap promises only page alignment.
      p = Map(nullptr, size, commit, readable, 0);
    }
  }
  if (!p) GlobalHeap::OutOfMemory(request.size);
  // Only advice: a kernel without large pages keeps small ones.
  if (request.flags & kVirtualMemoryLargePages) madvise(p, size, MADV_HUGEPAGE);

  Regions& r = GetRegions();
  {
    LockGuard<SpinLock> g(r.lock);
    r.byBase[reinterpret_cast<uintptr_t>(p)] = Region{size, request.flags};
  }
  // Counts the rounded size, reserved or committed alike, so Commit and Decommit leave the total
  // unchanged.
  g_totalBytes.fetch_add(size, std::memory_order_relaxed);
  return p;
}

// The size argument is ignored: the whole recorded region goes, even when `ptr` lies in its
// middle.
void Free(void* ptr, size_t) {
  if (!ptr) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(ptr);
  uintptr_t base = 0;
  size_t size = 0;
  Regions& r = GetRegions();
  {
    LockGuard<SpinLock> g(r.lock);
    auto it = RegionOf(r, at);
    base = it->first;
    size = it->second.size;
    // Erased before unmapping. Once unmapped, the address could be given to another thread, and a
    // late erase would remove that thread's new entry.
    r.byBase.erase(it);
  }
  munmap(reinterpret_cast<void*>(base), size);
  g_totalBytes.fetch_sub(size, std::memory_order_relaxed);
}

// Pages get their memory on first touch, so success here only means that access is allowed.
bool Commit(void* ptr, size_t size) { return mprotect(ptr, size, PROT_READ | PROT_WRITE) == 0; }

void Decommit(void* ptr, size_t size) {
  bool readable = false;
  {
    Regions& r = GetRegions();
    LockGuard<SpinLock> g(r.lock);
    readable = (RegionOf(r, reinterpret_cast<uintptr_t>(ptr))->second.flags & kVirtualMemoryReadable) != 0;
  }
  // Drops the contents of these private pages but keeps the addresses; a later access reads zeros
  // once it is permitted.
  madvise(ptr, size, MADV_DONTNEED);
  mprotect(ptr, size, Protection(false, readable));
}

u64 TotalBytes() { return g_totalBytes.load(std::memory_order_relaxed); }

}  // namespace VirtualMemory

namespace {
struct Arena {
  alignas(64) u8 bytes[CoreArena::kCapacity];
  size_t used;
  SpinLock lock;
};
// Constant-initialised, so the arena can serve static constructors that run before main.
constinit Arena g_arena{};
}  // namespace

namespace CoreArena {

void* Alloc(size_t size) {
  // A request of 0 takes 16 bytes and so gets an address of its own. Multiples of 16 from a
  // 64-aligned start keep every block 16-byte aligned.
  size = AlignUp(size ? size : 1, 16);
  LockGuard<SpinLock> g(g_arena.lock);
  // Compared with the space left, because used + size could wrap for a huge request.
  if (size > kCapacity - g_arena.used) return nullptr;
  void* p = g_arena.bytes + g_arena.used;
  g_arena.used += size;
  return p;
}

size_t BytesUsed() {
  LockGuard<SpinLock> g(g_arena.lock);
  return g_arena.used;
}

}  // namespace CoreArena
