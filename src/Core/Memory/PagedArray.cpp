/*
 * Manages the untyped part of a paged array: the list of page pointers and the place of the next
 * element. Append calls NextPage when m_fill reaches m_perPage, so that value stands both for a
 * full page and for having no page yet. Truncating keeps the pages for reuse, while ShrinkToCount
 * and Clear return them.
 */
#include "Core/Memory/PagedArray.h"

#include <cstring>

PagedArrayBase::PagedArrayBase(u32 elementSize, IAllocator* allocator) : m_allocator(AllocatorOrDefault(allocator)) {
  CORE_CHECK(elementSize > 0 && elementSize <= kPageBytes);
  // Elements of 24 bytes give 2730 per page and leave its last 16 bytes unused.
  m_perPage = kPageBytes / elementSize;
  m_fill = m_perPage;  // the first append opens a page
  m_pages.allocator = m_allocator;
}

PagedArrayBase::~PagedArrayBase() { Clear(); }

void PagedArrayBase::NextPage() {
  const u32 next = static_cast<u32>(m_pageIndex + 1);
  if (next >= m_pages.size) {
    if (m_pages.size == m_pages.capacity) {
      const u32 capacity = m_pages.capacity ? m_pages.capacity * 2 : 8;
      void** data = static_cast<void**>(m_pages.allocator->Allocate(sizeof(void*) * capacity, 8));
      // Copies page pointers and not pages, so element addresses stay valid as the list grows.
      if (m_pages.size) std::memcpy(data, m_pages.data, sizeof(void*) * m_pages.size);
      if (m_pages.data) m_pages.allocator->Free(m_pages.data, sizeof(void*) * m_pages.capacity, 8);
      m_pages.data = data;
      m_pages.capacity = capacity;
    }
    m_pages.data[m_pages.size++] = m_allocator->Allocate(kPageBytes, kPageAlignment);
  }
  m_pageIndex = static_cast<i32>(next);
  m_currentPage = PageAt(next);
  m_fill = 0;
}

void PagedArrayBase::TruncateTo(u32 count) {
  CORE_CHECK(count <= m_count);
  m_count = count;
  if (count == 0) {
    // Appends start again in the first kept page.
    m_pageIndex = -1;
    m_currentPage = nullptr;
    m_fill = m_perPage;
    return;
  }
  // The count - 1 keeps an exactly full page current: at 2730 per page, count 2730 gives page 0
  // with fill 2730, and 2731 gives page 1 with fill 1.
  const u32 last = (count - 1) / m_perPage;
  m_pageIndex = static_cast<i32>(last);
  m_currentPage = PageAt(last);
  m_fill = count - last * m_perPage;
}

void PagedArrayBase::ShrinkToCount() {
  const u32 needed = (m_count + m_perPage - 1) / m_perPage;
  while (m_pages.size > needed) {
    --m_pages.size;
    m_allocator->Free(m_pages.data[m_pages.size], kPageBytes, kPageAlignment);
    m_pages.data[m_pages.size] = nullptr;
  }
  if (m_pages.size == 0) {
    m_count = 0;
    m_fill = m_perPage;
    m_pageIndex = -1;
    m_currentPage = nullptr;
    FreePageList();
  } else if (m_pageIndex >= static_cast<i32>(m_pages.size)) {
    // The current page was among those returned: continue at the end of what the count holds.
    TruncateTo(m_count);
  }
}

void PagedArrayBase::Clear() {
  m_count = 0;
  m_fill = 0;
  m_pageIndex = 0;
  m_currentPage = m_pages.size ? PageAt(0) : nullptr;
  ShrinkToCount();
  FreePageList();
}

// Frees the pointer array and not the pages it names, so those have to be returned first.
void PagedArrayBase::FreePageList() {
  if (m_pages.data) m_pages.allocator->Free(m_pages.data, sizeof(void*) * m_pages.capacity, 8);
  m_pages.data = nullptr;
  m_pages.size = m_pages.capacity = 0;
}
