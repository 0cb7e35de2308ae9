/*
 * Hands out memory by advancing a position through an ordered array of pages; m_current is the
 * page in use, and the pages after it are empty ones kept for reuse. Allocate tries the current
 * page, then goes forward through NextPage or has InsertPage add one, so space left behind comes
 * back with Rewind or ReleasePages. The array lives on the global heap, the pages come from the
 * page allocator. Construction and destruction also link the object into a process list with its
 * own spin lock.
 */
#include "Core/Memory/LinearPageAllocator.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/MemoryInternal.h"

namespace {

using MemoryDetail::AlignUp;

struct AllocatorList {
  SpinLock lock;
  LinearPageAllocator* head = nullptr;
  u32 count = 0;
};
constinit AllocatorList g_list;

}  // namespace

LinearPageAllocator::LinearPageAllocator(const char* name, size_t pageSize, i32 pageLimit, IAllocator* pageAllocator)
    : m_name(name ? name : ""),
      m_pageSize(pageSize),
      m_pageLimit(pageLimit),
      m_pageAllocator(AllocatorOrDefault(pageAllocator)),
      m_creatorThread(MemoryDetail::ThreadId()) {
  CORE_CHECK(pageSize >= 16);
  LockGuard<SpinLock> g(g_list.lock);
  m_next = g_list.head;
  if (m_next) m_next->m_prev = this;
  g_list.head = this;
  ++g_list.count;
}

LinearPageAllocator::~LinearPageAllocator() {
  ReleasePages();
  LockGuard<SpinLock> g(g_list.lock);
  if (m_prev)
    m_prev->m_next = m_next;
  else
    g_list.head = m_next;
  if (m_next) m_next->m_prev = m_prev;
  --g_list.count;
}

void LinearPageAllocator::ReleasePages() {
  for (u32 i = m_pageCount; i-- > 0;) {
    Page& p = m_pages[i];
    MEMORY_UNPOISON(p.start, static_cast<size_t>(p.end - p.start));
    m_pageAllocator->Free(p.start, static_cast<size_t>(p.end - p.start), 16);
  }
  GlobalHeap::FreeSized(m_pages, sizeof(Page) * m_pageCapacity);
  m_pages = nullptr;
  // With the count and m_current both 0, CurrentPage returns null and the next Allocate starts
  // with a new page. The peak is kept.
  m_pageCount = m_pageCapacity = m_current = 0;
  m_bytesInUse = 0;
  m_allocCount = 0;
}

void LinearPageAllocator::InsertPage(u32 at, size_t size) {
  CORE_CHECK(m_pageLimit < 0 || m_pageCount < static_cast<u32>(m_pageLimit));
  if (m_pageCount == m_pageCapacity) {
    m_pageCapacity = m_pageCapacity ? m_pageCapacity * 2 : 8;
    m_pages = static_cast<Page*>(GlobalHeap::Realloc(m_pages, sizeof(Page) * m_pageCapacity));
  }
  u8* mem = static_cast<u8*>(m_pageAllocator->Allocate(size, 16));
  CORE_CHECK(mem != nullptr && (reinterpret_cast<uintptr_t>(mem) & 15) == 0);
  // Shifts the later pages up by one, so kept pages stay in line behind the new one.
  std::memmove(&m_pages[at + 1], &m_pages[at], sizeof(Page) * (m_pageCount - at));
  m_pages[at] = Page{mem, mem + size, mem};
  ++m_pageCount;
  MEMORY_POISON(mem, size);
}

void LinearPageAllocator::NextPage() {
  // Without pages m_current equals m_pageCount, and the step has to lead to index 0 instead of 1.
  const u32 next = m_current < m_pageCount ? m_current + 1 : 0;
  if (next == m_pageCount) InsertPage(next, m_pageSize);
  m_current = next;
}

void* LinearPageAllocator::Allocate(size_t size, size_t alignment) {
  if (alignment == 0) alignment = 1;
  CORE_CHECK(MemoryDetail::IsPowerOfTwo(alignment));
  Page* page = CurrentPage();
  auto fits = [&](const Page* p) {
    const uintptr_t at = AlignUp(reinterpret_cast<uintptr_t>(p->position), alignment);
    // Compares size with the room left instead of adding it to the address, so a huge size cannot
    // wrap around and seem to fit.
    return at <= reinterpret_cast<uintptr_t>(p->end) && size <= reinterpret_cast<uintptr_t>(p->end) - at;
  };
  if (!page || !fits(page)) {
    // The page start is 16-aligned; a larger alignment may need up to alignment - 16 bytes more.
    const size_t need = size + (alignment > 16 ? alignment - 16 : 0);
    // Size 100 at alignment 64 needs 148 bytes, because a page starting 16 past a 64-byte boundary
    // loses 48 first.
    if (need > m_pageSize) {
      // Too big for any page: one page of its own, placed after the current one.
      const u32 at = m_current < m_pageCount ? m_current + 1 : 0;
      InsertPage(at, AlignUp(need, 16));
      m_current = at;
    } else {
      // Ends at a fresh page at the latest, since need fits in m_pageSize wherever that page
      // starts.
      do {
        NextPage();  // a kept page that is too small (one made for an oversized request) is skipped
      } while (!fits(CurrentPage()));
    }
    page = CurrentPage();
  }
  u8* p = reinterpret_cast<u8*>(AlignUp(reinterpret_cast<uintptr_t>(page->position), alignment));
  page->position = p + size;
  MEMORY_UNPOISON(p, size);
  // Counts requested bytes, without alignment gaps or abandoned page ends.
  m_bytesInUse += size;
  if (m_bytesInUse > m_peakBytes) m_peakBytes = m_bytesInUse;
  ++m_allocCount;
  return p;
}

void LinearPageAllocator::Rewind() {
  for (u32 i = 0; i < m_pageCount; ++i) {
    Page& p = m_pages[i];
    p.position = p.start;
    MEMORY_POISON(p.start, static_cast<size_t>(p.end - p.start));
  }
  m_current = 0;  // with no page this is still "before the first page"
  m_bytesInUse = 0;
  m_allocCount = 0;
}

// fn runs with the list lock held, so it must not create or destroy a LinearPageAllocator or call
// Count, which take the same lock.
void LinearPageAllocator::ForEach(void (*fn)(LinearPageAllocator&, void*), void* user) {
  LockGuard<SpinLock> g(g_list.lock);
  for (LinearPageAllocator* a = g_list.head; a; a = a->m_next) fn(*a, user);
}

u32 LinearPageAllocator::Count() {
  LockGuard<SpinLock> g(g_list.lock);
  return g_list.count;
}
