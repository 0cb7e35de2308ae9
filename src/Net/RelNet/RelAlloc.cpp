#include "Net/RelNet/RelAlloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"

#if defined(DURN_SANITIZE)
#include <sanitizer/asan_interface.h>
#define REL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define REL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define REL_POISON(p, n) ((void)(p), (void)(n))
#define REL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace RelNet {
namespace {

void* RuntimeAlloc(size_t size, const char*, int) { return std::malloc(size); }
void* RuntimeRealloc(void* block, size_t size, const char*, int) { return std::realloc(block, size); }
void RuntimeFree(void* block, const char*, int) { std::free(block); }

void* HeapRealloc(void* block, size_t size, const char*, int) { return GlobalHeap::Realloc(block, size); }

AllocFunction g_alloc = &RuntimeAlloc;
ReallocFunction g_realloc = &RuntimeRealloc;
FreeFunction g_free = &RuntimeFree;
std::atomic<bool> g_engineInstalled{false};
std::atomic<u64> g_heapCalls{0};

// Every datagram takes blocks (its payload, its commands' copies) and gives them back a moment later,
// often on another thread. Blocks of the common sizes therefore go to a free list of their size class
// when freed and serve the next request of that class; each list keeps at most kKeepBytes, the rest goes
// back to the heap. Every block carries a header naming its class (kDirect: a block of its own size).
struct alignas(16) BlockHeader {
  u32 sizeClass;
  u32 magic;
  u64 bytes;  // what a direct block holds
};
static_assert(sizeof(BlockHeader) == 16);
constexpr u32 kMagic = 0x52454C42u;  // "RELB"
constexpr u32 kDirect = 0xFFu;
constexpr u32 kClasses = 7;
constexpr size_t kClassBytes[kClasses] = {64, 128, 256, 512, 1024, 2048, 4096};
constexpr size_t kKeepBytes = 256 * 1024;

struct FreeList {
  SpinLock lock;
  void* head = nullptr;  // the next block is stored in each kept block's first bytes
  u32 count = 0;
};
constinit FreeList g_lists[kClasses];
// Set once the process is going: blocks freed after the lists were given back go straight to the heap.
std::atomic<bool> g_closed{false};

u32 ClassOf(size_t size) {
  for (u32 c = 0; c < kClasses; ++c)
    if (size <= kClassBytes[c]) return c;
  return kDirect;
}

BlockHeader* HeaderOf(void* block) {
  BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
  CORE_CHECK(h->magic == kMagic);  // a block this allocator did not hand out
  return h;
}

size_t Capacity(const BlockHeader& h) { return h.sizeClass == kDirect ? h.bytes : kClassBytes[h.sizeClass]; }

void* HeapAlloc(size_t bytes, const char* file, int line) {
  g_heapCalls.fetch_add(1, std::memory_order_relaxed);
  return g_alloc(bytes, file, line);
}

void DrainLists() {
  for (FreeList& list : g_lists) {
    LockGuard<SpinLock> g(list.lock);
    while (void* kept = list.head) {
      REL_UNPOISON(static_cast<BlockHeader*>(kept) - 1, sizeof(BlockHeader) + kClassBytes[&list - g_lists]);
      list.head = *static_cast<void**>(kept);
      g_free(static_cast<BlockHeader*>(kept) - 1, __FILE__, __LINE__);
    }
    list.count = 0;
  }
}

// The kept blocks go back to the heap as the process ends, so that a leak check finds none of them.
struct GiveBackAtExit {
  ~GiveBackAtExit() {
    g_closed.store(true, std::memory_order_relaxed);
    DrainLists();
  }
} g_giveBackAtExit;

}  // namespace

void SetAllocationFunctions(AllocFunction alloc, ReallocFunction realloc, FreeFunction free) {
  // The kept blocks came from the functions in place: they go back to them first.
  DrainLists();
  if (alloc) g_alloc = alloc;
  if (realloc) g_realloc = realloc;
  if (free) g_free = free;
}

void InstallEngineAllocator() {
  CORE_CHECK(!g_engineInstalled.exchange(true));
  SetAllocationFunctions(&GlobalHeap::AllocTagged, &HeapRealloc, &GlobalHeap::FreeTagged);
}

u64 HeapCalls() { return g_heapCalls.load(std::memory_order_relaxed); }

void* Alloc(size_t size, const char* file, int line) {
  const u32 c = ClassOf(size);
  if (c != kDirect) {
    FreeList& list = g_lists[c];
    void* kept = nullptr;
    {
      LockGuard<SpinLock> g(list.lock);
      if ((kept = list.head) != nullptr) {
        REL_UNPOISON(static_cast<BlockHeader*>(kept) - 1, sizeof(BlockHeader) + kClassBytes[c]);
        list.head = *static_cast<void**>(kept);
        --list.count;
      }
    }
    if (kept) return kept;
  }
  const size_t bytes = c == kDirect ? size : kClassBytes[c];
  auto* h = static_cast<BlockHeader*>(HeapAlloc(sizeof(BlockHeader) + bytes, file, line));
  if (!h) return nullptr;
  h->sizeClass = c;
  h->magic = kMagic;
  h->bytes = bytes;
  return h + 1;
}

void* Realloc(void* block, size_t size, const char* file, int line) {
  if (!block) return Alloc(size, file, line);
  BlockHeader* h = HeaderOf(block);
  const size_t capacity = Capacity(*h);
  if (size <= capacity && (h->sizeClass == kDirect || ClassOf(size) == h->sizeClass)) return block;
  if (h->sizeClass == kDirect && ClassOf(size) == kDirect) {
    g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    auto* grown = static_cast<BlockHeader*>(g_realloc(h, sizeof(BlockHeader) + size, file, line));
    if (!grown) return nullptr;
    grown->bytes = size;
    return grown + 1;
  }
  void* moved = Alloc(size, file, line);
  if (!moved) return nullptr;
  std::memcpy(moved, block, size < capacity ? size : capacity);
  Free(block, file, line);
  return moved;
}

void Free(void* block, const char* file, int line) {
  if (!block) return;
  BlockHeader* h = HeaderOf(block);
  const u32 c = h->sizeClass;
  if (c != kDirect && !g_closed.load(std::memory_order_relaxed)) {
    FreeList& list = g_lists[c];
    LockGuard<SpinLock> g(list.lock);
    if (list.count < kKeepBytes / kClassBytes[c]) {
      *static_cast<void**>(block) = list.head;
      list.head = block;
      ++list.count;
      // A kept block is off limits until handed out again (its link word included: only the list reads it).
      REL_POISON(h, sizeof(BlockHeader) + kClassBytes[c]);
      return;
    }
  }
  g_free(h, file, line);
}

}  // namespace RelNet
