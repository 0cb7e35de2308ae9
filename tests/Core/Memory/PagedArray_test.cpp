#include "Core/Memory/PagedArray.h"

#include <gtest/gtest.h>

#include "MemoryTestSupport.h"

namespace Core_Memory_PagedArray_test {
namespace {

// The localisation entry's shape: 24 bytes.
struct Entry {
  const char* key;
  const char* text;
  u16 keyLength;
  u16 textLength;
  u32 uses;
};
static_assert(sizeof(Entry) == 24);

TEST(PagedArray, PagesOf64KBHold2730Entries) {
  CountingAllocator pages;
  PagedArray<Entry> a(&pages);
  EXPECT_EQ(PagedArray<Entry>::kPerPage, 2730u);
  EXPECT_EQ(a.PageCount(), 0u);
  for (u32 i = 0; i < 2731; ++i) a.Append(Entry{nullptr, nullptr, u16(i), 0, i * 3});
  EXPECT_EQ(a.Count(), 2731u);
  EXPECT_EQ(a.PageCount(), 2u);  // entry 2730 opened the second page
  // Every page of 65,536 bytes with alignment 8; the page list itself also came from the allocator.
  u32 pageBlocks = 0;
  for (auto& b : pages.allocated) pageBlocks += (b.size == 65536 && b.alignment == 8);
  EXPECT_EQ(pageBlocks, 2u);
  EXPECT_EQ(&a[2730], reinterpret_cast<Entry*>(pages.allocated.back().ptr));
  for (u32 i = 0; i < 2731; ++i) ASSERT_EQ(a[i].uses, i * 3) << i;
  EXPECT_EQ(&a[2729] + 1, reinterpret_cast<Entry*>(static_cast<u8*>(static_cast<void*>(&a[0])) + 2730 * 24));
}

TEST(PagedArray, ShrinkReturnsPagesAndNextPageReusesKeptOnes) {
  CountingAllocator pages;
  PagedArray<u64> a(&pages);
  const u32 per = PagedArray<u64>::kPerPage;  // 8192
  for (u32 i = 0; i < per * 3 + 5; ++i) *a.Append() = i;
  EXPECT_EQ(a.PageCount(), 4u);
  const size_t allocations = pages.allocated.size();

  // Dropped elements leave their pages in place; appending again reuses them.
  a.Truncate(per + 1);
  EXPECT_EQ(a.PageCount(), 4u);
  for (u32 i = 0; i < per * 2; ++i) *a.Append() = 1000000 + i;
  EXPECT_EQ(pages.allocated.size(), allocations);
  EXPECT_EQ(a[per], u64(per));
  EXPECT_EQ(a[per + 1], 1000000u);

  // Shrinking returns the pages the count does not need, last first.
  a.Truncate(per * 2);
  a.ShrinkToCount();
  EXPECT_EQ(a.PageCount(), 2u);
  EXPECT_EQ(pages.frees, 2u);
  for (u32 i = 0; i < 3; ++i) *a.Append() = 7;  // a fresh third page
  EXPECT_EQ(a.PageCount(), 3u);
  EXPECT_EQ(a[per * 2 + 2], 7u);

  // Shrinking to nothing returns every page and the page list: the array is as new.
  a.Truncate(0);
  a.ShrinkToCount();
  EXPECT_EQ(a.PageCount(), 0u);
  EXPECT_TRUE(pages.live.empty());
  *a.Append() = 5;
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_EQ(a[0], 5u);
}

TEST(PagedArray, ClearReturnsEverything) {
  CountingAllocator pages;
  {
    PagedArray<Entry> a(&pages);
    for (u32 i = 0; i < 6000; ++i) a.Append()->uses = i;
    a.Clear();
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.PageCount(), 0u);
    EXPECT_TRUE(pages.live.empty());
    for (u32 i = 0; i < 10; ++i) a.Append()->uses = i;
    EXPECT_EQ(a[9].uses, 9u);
  }
  EXPECT_TRUE(pages.live.empty());  // the destructor clears too
}

}  // namespace
}  // namespace Core_Memory_PagedArray_test
