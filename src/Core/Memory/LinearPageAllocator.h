// Paged bump allocator: memory is handed out from equal-sized pages taken from an allocator (the
// default allocator when none is given) and never freed one by one. Rewind makes every page empty
// again but keeps them; destruction returns them all.
//
// One allocator is used by one thread at a time (owners that share one lock it). Every allocator is
// listed, with the thread that created it, in a process list under a spin lock for memory statistics.
#pragma once
#include "Core/Memory/Allocator.h"

class LinearPageAllocator {
 public:
  struct Page {
    u8* start;
    u8* end;
    u8* position;
  };

  // Allocates nothing yet. pageLimit -1 is no limit; taking a page beyond the limit is a broken
  // invariant.
  LinearPageAllocator(const char* name, size_t pageSize, i32 pageLimit = -1, IAllocator* pageAllocator = nullptr);
  ~LinearPageAllocator();
  LinearPageAllocator(const LinearPageAllocator&) = delete;
  LinearPageAllocator& operator=(const LinearPageAllocator&) = delete;

  // Bumps in the current page; moves to the next page when the rest is too small. A request larger
  // than a page gets a page of its own size.
  void* Allocate(size_t size, size_t alignment = 16);
  // Moves to the next kept page, or to a new page of the configured size (alignment 16).
  void NextPage();
  // Every page's position back to its start, the first page current; counters of use cleared.
  void Rewind();
  // Returns every page to the page allocator (the object stays usable).
  void ReleasePages();

  // An IAllocator over this one: allocate (size, alignment); free does nothing.
  IAllocator* AsAllocator() { return &m_adapter; }

  const char* Name() const { return m_name; }
  size_t PageSize() const { return m_pageSize; }
  u32 PageCount() const { return m_pageCount; }
  // The page allocations come from now, or null before the first.
  Page* CurrentPage() { return m_current < m_pageCount ? &m_pages[m_current] : nullptr; }
  u64 BytesInUse() const { return m_bytesInUse; }
  u64 PeakBytesInUse() const { return m_peakBytes; }
  u64 AllocationCount() const { return m_allocCount; }
  u32 CreatorThread() const { return m_creatorThread; }

  // Calls fn for every allocator in the process list, under its lock.
  static void ForEach(void (*fn)(LinearPageAllocator& allocator, void* user), void* user);
  static u32 Count();

 private:
  class Adapter final : public IAllocator {
   public:
    explicit Adapter(LinearPageAllocator* owner) : m_owner(owner) {}
    void* Allocate(size_t size, size_t alignment) override { return m_owner->Allocate(size, alignment); }
    void Free(void*, size_t, size_t) override {}

   private:
    LinearPageAllocator* m_owner;
  };

  void InsertPage(u32 at, size_t size);

  const char* m_name;
  size_t m_pageSize;
  i32 m_pageLimit;
  IAllocator* m_pageAllocator;
  Page* m_pages = nullptr;  // on the global heap
  u32 m_pageCount = 0;
  u32 m_pageCapacity = 0;
  u32 m_current = 0;  // index into m_pages; == m_pageCount before the first page
  u64 m_bytesInUse = 0;
  u64 m_peakBytes = 0;
  u64 m_allocCount = 0;
  u32 m_creatorThread = 0;
  LinearPageAllocator* m_prev = nullptr;
  LinearPageAllocator* m_next = nullptr;
  Adapter m_adapter{this};
};
