// A growing list of small records in 64 KB pages that are kept and reused rather than freed one by
// one. Element i lives in page i / PerPage() at position i % PerPage(); elements never move. No
// destructors run (the records are plain data). One owner thread at a time.
#pragma once
#include <new>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

class PagedArrayBase {
 public:
  static constexpr u32 kPageBytes = 65536;
  static constexpr u32 kPageAlignment = 8;

  PagedArrayBase(const PagedArrayBase&) = delete;
  PagedArrayBase& operator=(const PagedArrayBase&) = delete;

  u32 Count() const { return m_count; }
  u32 PageCount() const { return m_pages.size; }
  // Moves to the next page, reusing a kept page or allocating one; the fill starts at 0.
  void NextPage();
  // Empties the array and returns every page to the allocator.
  void Clear();
  // Returns the pages beyond those the count needs; with none left the array is as new.
  void ShrinkToCount();

 protected:
  PagedArrayBase(u32 elementSize, IAllocator* allocator);
  ~PagedArrayBase();
  u8* PageAt(u32 page) const { return static_cast<u8*>(m_pages.data[page]); }
  // Lowers the count; pages stay until ShrinkToCount.
  void TruncateTo(u32 count);

  struct PageList {
    void** data = nullptr;
    u32 size = 0;
    u32 capacity = 0;
    IAllocator* allocator = nullptr;
  };

  u32 m_count = 0;
  u32 m_fill;            // elements in the current page
  i32 m_pageIndex = -1;  // -1 before the first page
  u8* m_currentPage = nullptr;
  PageList m_pages;
  IAllocator* m_allocator;
  u32 m_perPage;

 private:
  void FreePageList();
};

template <class T>
class PagedArray : public PagedArrayBase {
  static_assert(std::is_trivially_destructible_v<T>, "pages are returned without running destructors");
  static_assert(alignof(T) <= kPageAlignment);

 public:
  static constexpr u32 kPerPage = kPageBytes / sizeof(T);

  explicit PagedArray(IAllocator* allocator = nullptr) : PagedArrayBase(sizeof(T), allocator) {}

  // Room for one more element at the end (uninitialised).
  T* Append() {
    if (m_fill == m_perPage) NextPage();
    T* slot = reinterpret_cast<T*>(m_currentPage) + m_fill;
    ++m_fill;
    ++m_count;
    return slot;
  }
  T* Append(const T& value) { return new (Append()) T(value); }

  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < m_count);
    return reinterpret_cast<T*>(PageAt(i / kPerPage))[i % kPerPage];
  }
  const T& operator[](u32 i) const {
    CORE_DEBUG_CHECK(i < m_count);
    return reinterpret_cast<const T*>(PageAt(i / kPerPage))[i % kPerPage];
  }

  // Drops the elements from `count` on (count must not be above Count()); the pages stay.
  void Truncate(u32 count) { TruncateTo(count); }
};
