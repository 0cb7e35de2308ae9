// A front for a heap whose blocks come and go many times a second, often freed on another thread
// than the one that took them (a transport's datagrams, a physics library's contact records): freed
// blocks of up to 4 KiB go to a free list of their size class and serve the next request of that
// class, each list keeping at most a bounded number of bytes; the rest goes back to the heap. Every
// block carries a 16-byte header naming its class, so a block is freed without its size. While kept,
// a block is poisoned for the address sanitizer; the kept blocks go back to the heap as the process
// ends (a static cache) or with GiveBack. Thread-safe: one spin lock per class.
//
// A cache made with `perThread` (one that outlives every thread using it: a static) also keeps a short
// shelf of blocks per class in each thread, which moves to and from the shared lists a whole shelf at a
// time. Where one thread takes blocks and another frees them (datagrams read on one thread, released on
// another) the shared lists' lock and lines then change hands once a shelf rather than once a block.
// A thread that finds its shelf and the shared list empty takes what other threads' shelves hold
// before it asks the heap: threads that take turns at the same work (a transport's update thread and
// an application thread that polls it) would otherwise each keep up to a shelf of every class while
// the other asks the heap for more, and the cache would grow by a block each time until every shelf
// happened to be full at once. So the heap is asked only when no thread keeps a block of the class:
// the blocks taken from it never pass the most that were in use at once, plus the spares taken with
// each new high (see kGrowthShare). A thread's shelf goes to the shared lists as the thread ends;
// GiveBack empties every thread's.
#pragma once
#include <atomic>
#include <cstddef>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

class SizeClassCache {
 public:
  // The heap underneath: default-aligned (16) blocks.
  struct Heap {
    void* (*alloc)(size_t bytes) = nullptr;
    void* (*realloc)(void* block, size_t bytes) = nullptr;
    void (*free)(void* block) = nullptr;
  };
  static constexpr u32 kClasses = 7;  // 64 bytes to 4 KiB
  static constexpr size_t kLargestClass = 4096;
  static constexpr size_t kKeepBytes = 256 * 1024;  // per class

  // Up to this many bytes of a class on one thread's shelf (at least kShelfMinBlocks blocks); the
  // shared list keeps whole shelves up to kKeepBytes of the class, as it keeps single blocks.
  static constexpr size_t kShelfBytes = 8 * 1024;
  static constexpr u32 kShelfMinBlocks = 4;
  static constexpr u32 kShelfMaxBlocks = 64;
  static constexpr u32 kSharedShelves = 64;  // entries; past them a shelf joins the last one
  // When a per-thread cache must ask the heap (no thread keeps a block of the class: a new high of
  // the blocks in use) it takes a further 1/kGrowthShare of what the class holds, and at least a
  // shelf for each thread using the cache, the asked block among them (at most a quarter of
  // kKeepBytes). The threads' part-filled shelves then leave whole shelves on the shared list at the
  // new high, rather than each thread taking the others' last few blocks, and a high a little above
  // the last one (a late poll that lets a few more datagrams wait) needs no heap.
  static constexpr u32 kGrowthShare = 4;

  explicit constexpr SizeClassCache(Heap heap, bool perThread = false) : m_heap(heap), m_perThread(perThread) {}
  ~SizeClassCache();
  SizeClassCache(const SizeClassCache&) = delete;
  SizeClassCache& operator=(const SizeClassCache&) = delete;

  // 16-byte aligned; null when the heap has none.
  void* Allocate(size_t bytes);
  // Aligned as asked (a power of two); such a block is never kept and cannot be reallocated.
  void* AllocateAligned(size_t bytes, size_t alignment);
  // Contents kept up to the smaller size; null (the block untouched) when the heap has none.
  void* Reallocate(void* block, size_t bytes);
  void Free(void* block);

  // Gives every kept block back, then takes `heap` for new blocks (the blocks in use must be the new
  // heap's to free: call it before any is handed out, or with the same heap).
  void SetHeap(Heap heap);
  void GiveBack();
  // Takes `blocks` blocks of the class of `bytes` from the heap now and keeps them, and raises the
  // class's keep limit by as many, so that a later high of that many more blocks in use is served
  // without the heap (past it, blocks come from the heap as before). For a known bound on what a
  // user will hold at once. Nothing for sizes past the largest class. A shared cache takes the
  // blocks as one heap call (a slab, whose blocks are always kept and go back whole as the cache
  // ends, GiveBack leaving them kept); a per-thread cache takes them one by one and keeps them on
  // the shared list as whole shelves, and GiveBack returns them (the raised limit stays). Returns
  // the blocks taken.
  u32 Reserve(size_t bytes, u32 blocks);
  // As Reserve, but only until the shared list keeps `blocks` of the class: for a room asked for
  // again (a restart) or by several users in turn that share it.
  u32 ReserveUpTo(size_t bytes, u32 blocks);
  // Blocks of the class of `bytes` kept now on the shared list (single ones and whole shelves).
  u32 KeptBlocks(size_t bytes);
  // Allocations and reallocations the heap underneath was asked for: what the kept blocks did not serve.
  u64 HeapCalls() const { return m_heapCalls.load(std::memory_order_relaxed); }

 private:
  struct alignas(16) Header {
    u32 sizeClass;
    u32 magic;
    u64 value;  // a direct block: its size, or for an aligned one the heap's own pointer
  };
  // A run of kept blocks, each one's first word linking the next; the last one is known so that two
  // runs join without a walk.
  struct Shelf {
    void* head = nullptr;
    void* tail = nullptr;
    u32 count = 0;
  };
  // What a shelf's hand-over reads and writes shares the lock's line.
  struct alignas(64) FreeList {
    SpinLock lock;
    void* head = nullptr;  // each kept block's first word links the next
    u32 count = 0;
    u32 shelfCount = 0;
    u32 shelfBlocks = 0;  // the blocks of those shelves
    u32 reserved = 0;  // blocks added to the class's keep limit by Reserve
    void* slabs = nullptr;  // a shared cache's reserves, each one heap block
    u32 slabBlocks = 0;
    Shelf shelves[kSharedShelves];  // whole shelves handed over by threads (per-thread caches)
    std::atomic<u32> taken{0};  // blocks of the class from the heap, not yet given back
  };
  struct Slot;
  struct ThreadShelves;
  friend struct ThreadShelves;
  static Header* HeaderOf(void* block);
  static u32 ShelfLimit(u32 sizeClass);
  static void* Pop(Shelf& shelf, u32 sizeClass);
  // `other` goes behind `into`, its blocks still kept.
  static void Join(Shelf& into, const Shelf& other);
  void* HeapAlloc(size_t bytes);
  void* NewBlock(u32 sizeClass);
  // A kept block of the class, else one from the heap.
  void* TakeBlock(u32 sizeClass);
  // From the shared list: a whole shelf when `whole` and there is one, else a single block.
  Shelf TakeShared(u32 sizeClass, bool whole);
  // A block from other threads' shelves of the class, taken until a shelf's worth is gathered (the
  // rest goes on this thread's), or from a shelf put on the shared list meanwhile; null when none.
  void* Gather(u32 sizeClass, Slot* mine);
  u32 GrowthBlocks(u32 sizeClass) const;
  void* TakeFromHeap(u32 sizeClass, Slot* mine);
  bool Keep(void* block, u32 sizeClass);
  // A full (or a leaving thread's) shelf into the shared list, or back to the heap when that is full.
  void PutShelf(u32 sizeClass, Shelf shelf);
  // `shelf` onto the shared list (its lock held), joining the last entry when all are taken.
  static void ListShelf(FreeList& list, const Shelf& shelf);
  u32 TakeRoom(size_t bytes, u32 blocks, bool upTo);
  // Gives the run's blocks back to the heap but a reserve's slab blocks, which it returns as a run.
  Shelf FreeRun(u32 sizeClass, void* head);
  // Carves a slab of `blocks` onto the shared list (its lock held); 0 when the heap has none.
  u32 TakeSlab(u32 sizeClass, u32 blocks);
  void Enter(Slot& slot);
  void Leave(Slot& slot);

  Heap m_heap;
  bool m_perThread = false;
  FreeList m_lists[kClasses];
  SpinLock m_slotsLock;  // the list of threads' slots, and a slot's shelves while another thread empties them
  Slot* m_slots = nullptr;
  std::atomic<u32> m_slotCount{0};
  std::atomic<u64> m_heapCalls{0};
  std::atomic<bool> m_closed{false};
};
