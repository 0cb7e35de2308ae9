#include "Core/Memory/SizeClassCache.h"

#include <atomic>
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

void*& LinkOf(void* block) { return *static_cast<void**>(block); }

// A shared cache's reserve comes as one heap block carved into blocks of its class (a slab): the
// blocks are marked, always kept when freed, and the slab goes back whole as the cache ends with
// every block of it home.
constexpr u64 kInSlab = ~0ull;
struct alignas(16) SlabHead {
  SlabHead* next;
  void (*free)(void* block);  // the heap's it came from (SetHeap may change the cache's)
  u32 blocks;
};

// Poisoned while kept: only the cache reads a kept block's header (16 bytes) and link word.
void PoisonKept(void* block, u32 c) { MEMORY_POISON(static_cast<char*>(block) - 16, 16 + kClassBytes[c]); }
void UnpoisonKept(void* block, u32 c) { MEMORY_UNPOISON(static_cast<char*>(block) - 16, 16 + kClassBytes[c]); }

}  // namespace

// One thread's shelves of one per-thread cache. The owning thread takes the lock for each use; it is
// uncontended but for the moments another thread empties the shelves (Gather, GiveBack), which hold
// the cache's m_slotsLock first.
struct SizeClassCache::Slot {
  std::atomic<SizeClassCache*> owner{nullptr};
  SpinLock lock;
  Slot* prev = nullptr;  // in the owner's m_slots
  Slot* next = nullptr;
  Shelf shelves[kClasses];
};

// Each thread's slots of the per-thread caches it used. The pointer and the flag are plain
// thread-local words, read without the guard of the object itself; the flag keeps a cache used by a
// thread's last static destructors (after its shelves went) on the shared lists.
struct SizeClassCache::ThreadShelves {
  static constexpr u32 kCaches = 4;
  Slot slots[kCaches];

  static inline thread_local ThreadShelves* t_live = nullptr;
  static inline thread_local bool t_gone = false;

  ThreadShelves() { t_live = this; }
  ~ThreadShelves() {
    for (Slot& slot : slots)
      if (SizeClassCache* owner = slot.owner.load(std::memory_order_acquire)) owner->Leave(slot);
    t_live = nullptr;
    t_gone = true;
  }

  // The calling thread's slot of `cache`; null when it has none and `make` is false, when the
  // thread's shelves are gone, or when the thread already serves kCaches caches.
  static Slot* Of(SizeClassCache* cache, bool make) {
    ThreadShelves* mine = t_live;
    if (!mine) {
      if (!make || t_gone) return nullptr;
      thread_local ThreadShelves shelves;
      mine = &shelves;
    }
    Slot* free = nullptr;
    for (Slot& slot : mine->slots) {
      SizeClassCache* owner = slot.owner.load(std::memory_order_relaxed);
      if (owner == cache) return &slot;
      if (!owner && !free) free = &slot;
    }
    if (!make || !free) return nullptr;
    cache->Enter(*free);
    return free;
  }
};

SizeClassCache::~SizeClassCache() {
  // Blocks freed after this (by other statics going) go straight to the heap.
  m_closed.store(true, std::memory_order_relaxed);
  GiveBack();
  // The slabs go once all their blocks are home (kept); else they stay for the blocks still in use.
  for (FreeList& list : m_lists) {
    LockGuard<SpinLock> g(list.lock);
    if (!list.slabs || list.count != list.slabBlocks) continue;
    for (auto* slab = static_cast<SlabHead*>(list.slabs); slab;) {
      SlabHead* next = slab->next;
      MEMORY_UNPOISON(slab + 1, slab->blocks * (sizeof(Header) + kClassBytes[&list - m_lists]));
      slab->free(slab);
      slab = next;
    }
    list.taken.fetch_sub(list.slabBlocks, std::memory_order_relaxed);
    list.slabs = nullptr;
    list.head = nullptr;
    list.count = list.slabBlocks = 0;
  }
  // Threads still running forget this cache, so that one made later at its address starts afresh.
  LockGuard<SpinLock> g(m_slotsLock);
  for (Slot* s = m_slots; s;) {
    Slot* next = s->next;
    s->prev = s->next = nullptr;
    s->owner.store(nullptr, std::memory_order_release);
    s = next;
  }
  m_slots = nullptr;
  m_slotCount.store(0, std::memory_order_relaxed);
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

void* SizeClassCache::NewBlock(u32 c) {
  static_assert(sizeof(Header) == 16, "PoisonKept covers the header");
  auto* h = static_cast<Header*>(HeapAlloc(sizeof(Header) + kClassBytes[c]));
  if (!h) return nullptr;
  m_lists[c].taken.fetch_add(1, std::memory_order_relaxed);
  h->sizeClass = c;
  h->magic = kMagic;
  h->value = kClassBytes[c];
  return h + 1;
}

void SizeClassCache::Enter(Slot& slot) {
  LockGuard<SpinLock> g(m_slotsLock);
  slot.prev = nullptr;
  slot.next = m_slots;
  if (m_slots) m_slots->prev = &slot;
  m_slots = &slot;
  m_slotCount.fetch_add(1, std::memory_order_relaxed);
  slot.owner.store(this, std::memory_order_release);
}

void SizeClassCache::Leave(Slot& slot) {
  LockGuard<SpinLock> g(m_slotsLock);
  if (slot.owner.load(std::memory_order_relaxed) != this) return;  // the cache went first
  (slot.prev ? slot.prev->next : m_slots) = slot.next;
  if (slot.next) slot.next->prev = slot.prev;
  slot.prev = slot.next = nullptr;
  m_slotCount.fetch_sub(1, std::memory_order_relaxed);
  LockGuard<SpinLock> s(slot.lock);
  for (u32 c = 0; c < kClasses; ++c) {
    if (slot.shelves[c].head) PutShelf(c, slot.shelves[c]);
    slot.shelves[c] = Shelf{};
  }
  slot.owner.store(nullptr, std::memory_order_relaxed);
}

void* SizeClassCache::Pop(Shelf& shelf, u32 c) {
  void* block = shelf.head;
  if (!block) return nullptr;
  UnpoisonKept(block, c);
  shelf.head = LinkOf(block);
  if (!shelf.head) shelf.tail = nullptr;
  --shelf.count;
  return block;
}

void SizeClassCache::Join(Shelf& into, const Shelf& other) {
  if (!other.head) return;
  if (!into.head) {
    into.head = other.head;
  } else {
    MEMORY_UNPOISON(into.tail, sizeof(void*));
    LinkOf(into.tail) = other.head;
    MEMORY_POISON(into.tail, sizeof(void*));
  }
  into.tail = other.tail;
  into.count += other.count;
}

u32 SizeClassCache::ShelfLimit(u32 sizeClass) {
  const size_t blocks = kShelfBytes / kClassBytes[sizeClass];
  return blocks < kShelfMinBlocks ? kShelfMinBlocks : blocks > kShelfMaxBlocks ? kShelfMaxBlocks : static_cast<u32>(blocks);
}

SizeClassCache::Shelf SizeClassCache::TakeShared(u32 c, bool whole) {
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  Shelf got;
  if (whole && list.shelfCount) {
    got = list.shelves[--list.shelfCount];
    list.shelfBlocks -= got.count;
    return got;
  }
  void* block = nullptr;
  if ((block = list.head) != nullptr) {
    UnpoisonKept(block, c);
    list.head = LinkOf(block);
    --list.count;
  } else if (list.shelfCount) {
    // A thread without shelves takes single blocks off the last shelf.
    Shelf& last = list.shelves[list.shelfCount - 1];
    block = Pop(last, c);
    --list.shelfBlocks;
    if (!last.head) --list.shelfCount;
  }
  if (block) {
    LinkOf(block) = nullptr;  // handed over as a one-block shelf
    PoisonKept(block, c);
    got = Shelf{block, block, 1};
  }
  return got;
}

void* SizeClassCache::Gather(u32 c, Slot* mine) {
  Shelf haul;
  LockGuard<SpinLock> g(m_slotsLock);
  for (Slot* s = m_slots; s && haul.count < ShelfLimit(c); s = s->next) {
    if (s == mine) continue;
    LockGuard<SpinLock> theirs(s->lock);
    Shelf& shelf = s->shelves[c];
    Join(haul, shelf);
    shelf = Shelf{};
  }
  // A thread fills its shelf and puts it on the shared list under its slot's lock, so a shelf that
  // left a slot after this thread looked at the shared list is there now.
  if (!haul.head) haul = TakeShared(c, true);
  if (!haul.head) return nullptr;
  void* block = Pop(haul, c);
  if (haul.head) {
    LockGuard<SpinLock> own(mine->lock);
    mine->shelves[c] = haul;  // still empty: only this thread puts blocks on it
  }
  return block;
}

u32 SizeClassCache::GrowthBlocks(u32 c) const {
  const u32 share = m_lists[c].taken.load(std::memory_order_relaxed) / kGrowthShare;
  const u32 shelves = ShelfLimit(c) * m_slotCount.load(std::memory_order_relaxed);
  const u32 most = static_cast<u32>(kKeepBytes / kClassBytes[c]) / 4;  // at least a shelf
  const u32 want = share > shelves ? share : shelves;
  return want < ShelfLimit(c) ? ShelfLimit(c) : want > most ? most : want;
}

// No thread keeps a block of the class: a new high. The spares go on this thread's shelf.
void* SizeClassCache::TakeFromHeap(u32 c, Slot* mine) {
  const u32 growth = GrowthBlocks(c);
  void* block = NewBlock(c);
  if (!block) return nullptr;
  Shelf spares;
  for (u32 n = 1; n < growth; ++n) {
    void* spare = NewBlock(c);
    if (!spare) break;
    LinkOf(spare) = spares.head;
    if (!spares.head) spares.tail = spare;
    spares.head = spare;
    ++spares.count;
    PoisonKept(spare, c);
  }
  if (spares.head) {
    LockGuard<SpinLock> g(mine->lock);
    Shelf& shelf = mine->shelves[c];
    Join(shelf, spares);
  }
  return block;
}

void* SizeClassCache::TakeBlock(u32 c) {
  Slot* mine = m_perThread && !m_closed.load(std::memory_order_relaxed) ? ThreadShelves::Of(this, true) : nullptr;
  if (!mine) {
    Shelf got = TakeShared(c, false);
    if (!got.head) return NewBlock(c);
    UnpoisonKept(got.head, c);
    return got.head;
  }
  {
    // Blocks move between a slot and the shared list under the slot's lock, so that a thread
    // gathering from the others never misses a shelf on its way.
    LockGuard<SpinLock> g(mine->lock);
    Shelf& shelf = mine->shelves[c];
    if (void* block = Pop(shelf, c)) return block;
    shelf = TakeShared(c, true);
    if (void* block = Pop(shelf, c)) {
      // Another thread's blocks: the next one's link is fetched before the next request needs it.
      if (shelf.head) __builtin_prefetch(shelf.head);
      return block;
    }
  }
  if (void* block = Gather(c, mine)) return block;
  return TakeFromHeap(c, mine);
}

void* SizeClassCache::Allocate(size_t bytes) {
  const u32 c = ClassOf(bytes);
  if (c != kDirect) return TakeBlock(c);
  auto* h = static_cast<Header*>(HeapAlloc(sizeof(Header) + bytes));
  if (!h) return nullptr;
  h->sizeClass = kDirect;
  h->magic = kMagic;
  h->value = bytes;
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
  if (Slot* mine = m_perThread ? ThreadShelves::Of(this, true) : nullptr) {
    LockGuard<SpinLock> g(mine->lock);
    Shelf& shelf = mine->shelves[c];
    LinkOf(block) = shelf.head;
    if (!shelf.head) shelf.tail = block;
    shelf.head = block;
    PoisonKept(block, c);
    if (++shelf.count >= ShelfLimit(c)) {
      PutShelf(c, shelf);
      shelf = Shelf{};
    }
    return true;
  }
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  if (list.count + list.shelfBlocks >= kKeepBytes / kClassBytes[c] + list.reserved) return false;
  LinkOf(block) = list.head;
  list.head = block;
  ++list.count;
  PoisonKept(block, c);
  return true;
}

void SizeClassCache::ListShelf(FreeList& list, const Shelf& shelf) {
  if (list.shelfCount < kSharedShelves) {
    list.shelves[list.shelfCount++] = shelf;
  } else {
    Shelf& last = list.shelves[kSharedShelves - 1];
    Join(last, shelf);
  }
  list.shelfBlocks += shelf.count;
}

void SizeClassCache::PutShelf(u32 c, Shelf shelf) {
  if (!m_closed.load(std::memory_order_relaxed)) {
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    if (list.count + list.shelfBlocks + shelf.count <= kKeepBytes / kClassBytes[c] + list.reserved) {
      ListShelf(list, shelf);
      return;
    }
  }
  FreeRun(c, shelf.head);
}

SizeClassCache::Shelf SizeClassCache::FreeRun(u32 c, void* head) {
  u32 freed = 0;
  Shelf stay;
  while (head) {
    UnpoisonKept(head, c);
    void* next = LinkOf(head);
    if ((static_cast<Header*>(head) - 1)->value == kInSlab) {
      LinkOf(head) = stay.head;
      if (!stay.head) stay.tail = head;
      stay.head = head;
      ++stay.count;
      PoisonKept(head, c);
    } else {
      m_heap.free(static_cast<Header*>(head) - 1);
      ++freed;
    }
    head = next;
  }
  m_lists[c].taken.fetch_sub(freed, std::memory_order_relaxed);
  return stay;
}

void SizeClassCache::Free(void* block) {
  if (!block) return;
  Header* h = HeaderOf(block);
  const u32 c = h->sizeClass;
  if (h->value == kInSlab) {
    // Never freed alone; after the cache closed it stays in its slab.
    if (m_closed.load(std::memory_order_relaxed)) return;
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    LinkOf(block) = list.head;
    list.head = block;
    ++list.count;
    PoisonKept(block, c);
    return;
  }
  if (c == kDirectAligned) {
    m_heap.free(reinterpret_cast<void*>(static_cast<uintptr_t>(h->value)));
    return;
  }
  if (c != kDirect) {
    if (!m_closed.load(std::memory_order_relaxed) && Keep(block, c)) return;
    m_lists[c].taken.fetch_sub(1, std::memory_order_relaxed);
  }
  m_heap.free(h);
}

void SizeClassCache::GiveBack() {
  if (m_perThread) {
    LockGuard<SpinLock> g(m_slotsLock);
    for (Slot* s = m_slots; s; s = s->next) {
      LockGuard<SpinLock> theirs(s->lock);
      for (u32 c = 0; c < kClasses; ++c) {
        FreeRun(c, s->shelves[c].head);
        s->shelves[c] = Shelf{};
      }
    }
  }
  for (u32 c = 0; c < kClasses; ++c) {
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    // A reserve's slab blocks stay (only a shared cache has them, and only on this list).
    const Shelf stay = FreeRun(c, list.head);
    list.head = stay.head;
    list.count = stay.count;
    for (u32 i = 0; i < list.shelfCount; ++i) FreeRun(c, list.shelves[i].head);
    list.shelfCount = 0;
    list.shelfBlocks = 0;
  }
}

u32 SizeClassCache::Reserve(size_t bytes, u32 blocks) { return TakeRoom(bytes, blocks, false); }

u32 SizeClassCache::ReserveUpTo(size_t bytes, u32 blocks) { return TakeRoom(bytes, blocks, true); }

u32 SizeClassCache::TakeRoom(size_t bytes, u32 blocks, bool upTo) {
  const u32 c = ClassOf(bytes);
  if (c == kDirect || blocks == 0 || m_closed.load(std::memory_order_relaxed)) return 0;
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  if (upTo) {
    const u32 kept = list.count + list.shelfBlocks;
    blocks = kept < blocks ? blocks - kept : 0;
  }
  if (!m_perThread && blocks > 1) {
    if (const u32 carved = TakeSlab(c, blocks)) {
      list.reserved += carved;
      return carved;
    }
  }
  // A per-thread cache's threads take the shared list's blocks a shelf at a time.
  Shelf shelf;
  u32 taken = 0;
  for (; taken < blocks; ++taken) {
    void* block = NewBlock(c);
    if (!block) break;  // what was taken stays reserved; the rest comes from the heap when asked
    if (!m_perThread) {
      LinkOf(block) = list.head;
      list.head = block;
      ++list.count;
      PoisonKept(block, c);
      continue;
    }
    LinkOf(block) = shelf.head;
    if (!shelf.head) shelf.tail = block;
    shelf.head = block;
    ++shelf.count;
    PoisonKept(block, c);
    if (shelf.count == ShelfLimit(c)) {
      ListShelf(list, shelf);
      shelf = Shelf{};
    }
  }
  if (shelf.head) ListShelf(list, shelf);
  list.reserved += taken;
  return taken;
}

u32 SizeClassCache::TakeSlab(u32 c, u32 blocks) {
  FreeList& list = m_lists[c];
  const size_t stride = sizeof(Header) + kClassBytes[c];
  auto* slab = static_cast<SlabHead*>(HeapAlloc(sizeof(SlabHead) + stride * blocks));
  if (!slab) return 0;
  slab->next = static_cast<SlabHead*>(list.slabs);
  slab->free = m_heap.free;
  slab->blocks = blocks;
  list.slabs = slab;
  list.slabBlocks += blocks;
  char* at = reinterpret_cast<char*>(slab + 1);
  for (u32 i = 0; i < blocks; ++i, at += stride) {
    auto* h = reinterpret_cast<Header*>(at);
    h->sizeClass = c;
    h->magic = kMagic;
    h->value = kInSlab;
    void* block = h + 1;
    LinkOf(block) = list.head;
    list.head = block;
    ++list.count;
    PoisonKept(block, c);
  }
  list.taken.fetch_add(blocks, std::memory_order_relaxed);
  return blocks;
}

u32 SizeClassCache::KeptBlocks(size_t bytes) {
  const u32 c = ClassOf(bytes);
  if (c == kDirect) return 0;
  FreeList& list = m_lists[c];
  LockGuard<SpinLock> g(list.lock);
  return list.count + list.shelfBlocks;
}

void SizeClassCache::SetHeap(Heap heap) {
  GiveBack();
  m_heap = heap;
}
