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
// A thread's shelf goes to the shared lists as the thread ends; GiveBack empties the calling thread's.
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
  static constexpr u32 kSharedShelves = 64;  // room for the smallest class's kKeepBytes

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
  // user will hold at once. Nothing for sizes past the largest class; not on a per-thread cache.
  // GiveBack returns the reserved blocks too (the raised limit stays). Returns the blocks taken.
  u32 Reserve(size_t bytes, u32 blocks);
  // Blocks of the class of `bytes` kept now (on the shared list).
  u32 KeptBlocks(size_t bytes);
  // Allocations and reallocations the heap underneath was asked for: what the kept blocks did not serve.
  u64 HeapCalls() const { return m_heapCalls.load(std::memory_order_relaxed); }

 private:
  struct alignas(16) Header {
    u32 sizeClass;
    u32 magic;
    u64 value;  // a direct block: its size, or for an aligned one the heap's own pointer
  };
  // A run of kept blocks, each one's first word linking the next.
  struct Shelf {
    void* head = nullptr;
    u32 count = 0;
  };
  struct alignas(64) FreeList {
    SpinLock lock;
    void* head = nullptr;  // each kept block's first word links the next
    u32 count = 0;
    Shelf shelves[kSharedShelves];  // whole shelves handed over by threads (per-thread caches)
    u32 shelfCount = 0;
    u32 reserved = 0;  // blocks added to the class's keep limit by Reserve
  };
  struct ThreadShelves;
  friend struct ThreadShelves;
  static Header* HeaderOf(void* block);
  static u32 ShelfLimit(u32 sizeClass);
  static u32 SharedShelfLimit(u32 sizeClass);
  void* HeapAlloc(size_t bytes);
  void* TakeKept(u32 sizeClass);
  bool Keep(void* block, u32 sizeClass);
  // A full (or a leaving thread's) shelf into the shared list, or back to the heap when that is full.
  void PutShelf(u32 sizeClass, Shelf shelf);
  void FreeRun(u32 sizeClass, void* head);

  Heap m_heap;
  bool m_perThread = false;
  FreeList m_lists[kClasses];
  std::atomic<u64> m_heapCalls{0};
  std::atomic<bool> m_closed{false};
};
