#include "Core/Memory/SizeClassCache.h"

#include <cstdint>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/MemoryInternal.h"

namespace {
constexpr u32 kMagic = 0x43535A42u;
constexpr u32 kDirect = 0xFE;
constexpr u32 kDirectAligned = 0xFF;
constexpr size_t kClassBytes[SizeClassCache::kClasses] = {64, 128, 256, 512, 1024, 2048, 4096};

u32 ClassOf(size_t size) {
  for (u32 c = 0; c < SizeClassCache::kClasses; ++c)
    if (size <= kClassBytes[c]) return c;
  return kDirect;
}
}  // namespace

SizeClassCache::~SizeClassCache() {
  // Blocks freed after this (by other statics going) go straight to the heap.
  m_closed.store(true, std::memory_order_relaxed);
  GiveBack();
}

SizeClassCache::Header* SizeClassCache::HeaderOf(void* block) {
  Header* h = static_cast<Header*>(block) - 1;
  CORE_CHECK(h->magic == kMagic);  // a block this cache did not hand out
  return h;
}

void* SizeClassCache::HeapAlloc(size_t bytes) {
  m_heapCalls.fetch_add(1, std::memory_order_relaxed);
  return m_heap.alloc(bytes);
}

// Each thread's shelves of the per-thread caches it used. The pointer and the flag are plain
// thread-local words, read without the guard of the object itself; the flag keeps a cache used by a
// thread's last static destructors (after its shelves went) on the shared lists.
struct SizeClassCache::ThreadShelves {
  static constexpr u32 kCaches = 4;
  struct Slot {
    SizeClassCache* owner = nullptr;
    Shelf shelves[kClasses];
  };
  Slot slots[kCaches];

  static inline thread_local ThreadShelves* t_live = nullptr;
  static inline thread_local bool t_gone = false;

  ThreadShelves() { t_live = this; }
  ~ThreadShelves() {
    for (Slot& slot : slots) {
      if (!slot.owner) continue;
      for (u32 c = 0; c < kClasses; ++c)
        if (slot.shelves[c].head) slot.owner->PutShelf(c, slot.shelves[c]);
      slot = Slot{};
    }
    t_live = nullptr;
    t_gone = true;
  }

  // The calling thread's shelves of `cache`; null when it has none and `make` is false, when the
  // thread's shelves are gone, or when the thread already serves kCaches caches.
  static Shelf* Of(SizeClassCache* cache, bool make) {
    ThreadShelves* mine = t_live;
    if (!mine) {
      if (!make || t_gone) return nullptr;
      thread_local ThreadShelves shelves;
      mine = &shelves;
    }
    Slot* free = nullptr;
    for (Slot& slot : mine->slots) {
      if (slot.owner == cache) return slot.shelves;
      if (!slot.owner && !free) free = &slot;
    }
    if (!make || !free) return nullptr;
    free->owner = cache;
    return free->shelves;
  }
  static void Drop(SizeClassCache* cache) {
    ThreadShelves* mine = t_live;
    if (!mine) return;
    for (Slot& slot : mine->slots) {
      if (slot.owner != cache) continue;
      for (u32 c = 0; c < kClasses; ++c) cache->FreeRun(c, slot.shelves[c].head);
      slot = Slot{};
    }
  }
};

u32 SizeClassCache::ShelfLimit(u32 sizeClass) {
  const size_t blocks = kShelfBytes / kClassBytes[sizeClass];
  return blocks < kShelfMinBlocks ? kShelfMinBlocks : blocks > kShelfMaxBlocks ? kShelfMaxBlocks : static_cast<u32>(blocks);
}

u32 SizeClassCache::SharedShelfLimit(u32 sizeClass) {
  const size_t shelves = kKeepBytes / (kClassBytes[sizeClass] * ShelfLimit(sizeClass));
  return shelves < 1 ? 1 : shelves > kSharedShelves ? kSharedShelves : static_cast<u32>(shelves);
}

void* SizeClassCache::TakeKept(u32 c) {
  FreeList& list = m_lists[c];
  Shelf* mine = m_perThread ? ThreadShelves::Of(this, true) : nullptr;
  void* kept = nullptr;
  if (mine && mine[c].head) {
    kept = mine[c].head;
  } else {
    LockGuard<SpinLock> g(list.lock);
    if (mine && list.shelfCount) {
      mine[c] = list.shelves[--list.shelfCount];
      kept = mine[c].head;
    } else if ((kept = list.head) != nullptr) {
      MEMORY_UNPOISON(static_cast<Header*>(kept) - 1, sizeof(Header) + kClassBytes[c]);
      list.head = *static_cast<void**>(kept);
      --list.count;
      return kept;
    }
  }
  if (!kept) return nullptr;
  MEMORY_UNPOISON(static_cast<Header*>(kept) - 1, sizeof(Header) + kClassBytes[c]);
  mine[c].head = *static_cast<void**>(kept);
  --mine[c].count;
  // A shelf from another thread: its next block's link is fetched before the next request needs it.
  if (mine[c].head) __builtin_prefetch(mine[c].head);
  return kept;
}

void* SizeClassCache::Allocate(size_t bytes) {
  const u32 c = ClassOf(bytes);
  if (c != kDirect)
    if (void* kept = TakeKept(c)) return kept;
  const size_t room = c == kDirect ? bytes : kClassBytes[c];
  auto* h = static_cast<Header*>(HeapAlloc(sizeof(Header) + room));
  if (!h) return nullptr;
  h->sizeClass = c;
  h->magic = kMagic;
  h->value = room;
  return h + 1;
}

void* SizeClassCache::AllocateAligned(size_t bytes, size_t alignment) {
  if (alignment <= 16) return Allocate(bytes);
  CORE_CHECK((alignment & (alignment - 1)) == 0);
  void* raw = HeapAlloc(sizeof(Header) + bytes + alignment);
  if (!raw) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(Header) + alignment - 1) & ~uintptr_t(alignment - 1);
  Header* h = reinterpret_cast<Header*>(at) - 1;
  h->sizeClass = kDirectAligned;
  h->magic = kMagic;
  h->value = reinterpret_cast<uintptr_t>(raw);
  return h + 1;
}

void* SizeClassCache::Reallocate(void* block, size_t bytes) {
  if (!block) return Allocate(bytes);
  Header* h = HeaderOf(block);
  CORE_CHECK(h->sizeClass != kDirectAligned);
  const bool direct = h->sizeClass == kDirect;
  const size_t capacity = direct ? static_cast<size_t>(h->value) : kClassBytes[h->sizeClass];
  const u32 wanted = ClassOf(bytes);
  if (direct ? (bytes <= capacity && wanted == kDirect) : wanted == h->sizeClass) return block;
  if (direct && wanted == kDirect) {
    m_heapCalls.fetch_add(1, std::memory_order_relaxed);
    auto* grown = static_cast<Header*>(m_heap.realloc(h, sizeof(Header) + bytes));
    if (!grown) return nullptr;
    grown->value = bytes;
    return grown + 1;
  }
  void* moved = Allocate(bytes);
  if (!moved) return nullptr;
  std::memcpy(moved, block, bytes < capacity ? bytes : capacity);
  Free(block);
  return moved;
}

bool SizeClassCache::Keep(void* block, u32 c) {
  Header* h = static_cast<Header*>(block) - 1;
  if (Shelf* mine = m_perThread ? ThreadShelves::Of(this, true) : nullptr) {
    Shelf& shelf = mine[c];
    *static_cast<void**>(block) = shelf.head;
    shelf.head = block;
    MEMORY_POISON(h, sizeof(Header) + kClassBytes[c]);
    if (++shelf.count >= ShelfLimit(c)) {
      const Shelf full = shelf;
      shelf = Shelf{};
      PutShelf(c, full);
    }
    return true;
  }
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  if (list.count >= kKeepBytes / kClassBytes[c] + list.reserved) return false;
  *static_cast<void**>(block) = list.head;
  list.head = block;
  ++list.count;
  // Off limits until handed out again, the header and link word included (only the list reads them).
  MEMORY_POISON(h, sizeof(Header) + kClassBytes[c]);
  return true;
}

void SizeClassCache::PutShelf(u32 c, Shelf shelf) {
  if (!m_closed.load(std::memory_order_relaxed)) {
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    if (list.shelfCount < SharedShelfLimit(c)) {
      list.shelves[list.shelfCount++] = shelf;
      return;
    }
  }
  FreeRun(c, shelf.head);
}

void SizeClassCache::FreeRun(u32 c, void* head) {
  while (head) {
    MEMORY_UNPOISON(static_cast<Header*>(head) - 1, sizeof(Header) + kClassBytes[c]);
    void* next = *static_cast<void**>(head);
    m_heap.free(static_cast<Header*>(head) - 1);
    head = next;
  }
}

void SizeClassCache::Free(void* block) {
  if (!block) return;
  Header* h = HeaderOf(block);
  const u32 c = h->sizeClass;
  if (c == kDirectAligned) {
    m_heap.free(reinterpret_cast<void*>(static_cast<uintptr_t>(h->value)));
    return;
  }
  if (c != kDirect && !m_closed.load(std::memory_order_relaxed) && Keep(block, c)) return;
  m_heap.free(h);
}

void SizeClassCache::GiveBack() {
  if (m_perThread) ThreadShelves::Drop(this);
  for (u32 c = 0; c < kClasses; ++c) {
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    FreeRun(c, list.head);
    list.head = nullptr;
    list.count = 0;
    for (u32 i = 0; i < list.shelfCount; ++i) FreeRun(c, list.shelves[i].head);
    list.shelfCount = 0;
  }
}

u32 SizeClassCache::Reserve(size_t bytes, u32 blocks) {
  const u32 c = ClassOf(bytes);
  if (c == kDirect || blocks == 0 || m_closed.load(std::memory_order_relaxed)) return 0;
  CORE_CHECK(!m_perThread);  // the shelves have room for the usual limit only
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  u32 taken = 0;
  for (; taken < blocks; ++taken) {
    auto* h = static_cast<Header*>(HeapAlloc(sizeof(Header) + kClassBytes[c]));
    if (!h) break;  // what was taken stays reserved; the rest comes from the heap when asked
    h->sizeClass = c;
    h->magic = kMagic;
    h->value = kClassBytes[c];
    void* block = h + 1;
    *static_cast<void**>(block) = list.head;
    list.head = block;
    ++list.count;
    MEMORY_POISON(h, sizeof(Header) + kClassBytes[c]);
  }
  list.reserved += taken;
  return taken;
}

u32 SizeClassCache::KeptBlocks(size_t bytes) {
  const u32 c = ClassOf(bytes);
  if (c == kDirect) return 0;
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  return list.count;
}

void SizeClassCache::SetHeap(Heap heap) {
  GiveBack();
  m_heap = heap;
}
