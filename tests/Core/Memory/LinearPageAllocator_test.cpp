/*
 * Checks an allocator that carves requests out of pages by moving a position forward, and takes
 * the pages from a replaceable page allocator. Most tests pass in a CountingAllocator, whose
 * records show when a page was really requested, how large it was and whether it came back with
 * the same size. It is declared ahead of the allocator under test, so it still exists when the
 * destructor returns the pages.
 */
#include "Core/Memory/LinearPageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "MemoryTestSupport.h"

namespace Core_Memory_LinearPageAllocator_test {
namespace {

// Compares addresses only and never reads through the pointer, so it may be called with the
// address of an allocator that is already destroyed.
bool Listed(LinearPageAllocator* wanted) {
  std::pair<LinearPageAllocator*, bool> q{wanted, false};
  LinearPageAllocator::ForEach(
      [](LinearPageAllocator& a, void* user) {
        auto* q = static_cast<std::pair<LinearPageAllocator*, bool>*>(user);
        if (&a == q->first) q->second = true;
      },
      &q);
  return q.second;
}

TEST(LinearPageAllocator, ConstructionAllocatesNothingAndRegisters) {
  CountingAllocator pages;
  const u32 before = LinearPageAllocator::Count();
  LinearPageAllocator* a;
  {
    LinearPageAllocator la("Core/Stats", 65536, -1, &pages);
    a = &la;
    EXPECT_EQ(pages.allocated.size(), 0u);
    EXPECT_EQ(la.PageCount(), 0u);
    EXPECT_EQ(la.CurrentPage(), nullptr);
    EXPECT_EQ(LinearPageAllocator::Count(), before + 1);
    EXPECT_TRUE(Listed(a));
    EXPECT_EQ(std::string(la.Name()), "Core/Stats");
    la.Allocate(10);
    la.Allocate(70000);  // its own page
    la.NextPage();
    // One page for the 10 bytes, one for the 70,000 and one opened by NextPage.
    EXPECT_EQ(la.PageCount(), 3u);
  }
  // Destruction returned every page with its size and left the list.
  EXPECT_TRUE(pages.live.empty());
  EXPECT_EQ(pages.frees, 3u);
  EXPECT_EQ(LinearPageAllocator::Count(), before);
  EXPECT_FALSE(Listed(a));
}

TEST(LinearPageAllocator, BumpsAndMovesToTheNextPage) {
  CountingAllocator pages;
  LinearPageAllocator la("Engine/RenderWorkList", 4096, -1, &pages);
  auto* a = static_cast<u8*>(la.Allocate(100));
  ASSERT_EQ(pages.allocated.size(), 1u);
  EXPECT_EQ(a, pages.allocated[0].ptr);
  EXPECT_EQ(pages.allocated[0].size, 4096u);
  EXPECT_EQ(pages.allocated[0].alignment, 16u);
  auto* b = static_cast<u8*>(la.Allocate(10, 16));
  EXPECT_EQ(b, a + 112);  // aligned to 16 after 100 bytes
  auto* c = static_cast<u8*>(la.Allocate(1, 8));
  EXPECT_EQ(c, b + 16);
  // The page is only known to be aligned to 16, so the offset of this block varies with the page
  // address and the check looks at the address itself.
  auto* d = static_cast<u8*>(la.Allocate(64, 64));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 64, 0u);

  // 4000 bytes no longer fit: a second page.
  auto* e = static_cast<u8*>(la.Allocate(4000));
  ASSERT_EQ(pages.allocated.size(), 2u);
  EXPECT_EQ(e, pages.allocated[1].ptr);
  EXPECT_EQ(la.PageCount(), 2u);
  EXPECT_EQ(la.AllocationCount(), 5u);
  // Only the requested bytes count, 4175 here; the gaps left by alignment do not.
  EXPECT_EQ(la.BytesInUse(), 100u + 10 + 1 + 64 + 4000);
  EXPECT_EQ(la.PeakBytesInUse(), la.BytesInUse());
  std::memset(a, 1, 100);
  std::memset(e, 2, 4000);
}

TEST(LinearPageAllocator, RewindKeepsPagesAndStartsOver) {
  CountingAllocator pages;
  LinearPageAllocator la("Engine", 8192, -1, &pages);
  la.Rewind();  // never had a page: still none
  EXPECT_EQ(la.CurrentPage(), nullptr);
  void* first = la.Allocate(5000);
  // Two requests would need 10,000 bytes of a page of 8192, so each of the three gets a page of
  // its own.
  void* second = la.Allocate(5000);
  void* third = la.Allocate(5000);
  EXPECT_EQ(la.PageCount(), 3u);
  const u64 peak = la.PeakBytesInUse();

  la.Rewind();
  EXPECT_EQ(la.PageCount(), 3u);
  EXPECT_EQ(la.BytesInUse(), 0u);
  EXPECT_EQ(la.AllocationCount(), 0u);
  EXPECT_EQ(la.PeakBytesInUse(), peak);
  ASSERT_NE(la.CurrentPage(), nullptr);
  EXPECT_EQ(la.CurrentPage()->position, la.CurrentPage()->start);
  // The same pages serve again, in order, without asking the page allocator.
  EXPECT_EQ(la.Allocate(5000), first);
  EXPECT_EQ(la.Allocate(5000), second);
  EXPECT_EQ(la.Allocate(5000), third);
  EXPECT_EQ(pages.allocated.size(), 3u);

  la.ReleasePages();
  EXPECT_TRUE(pages.live.empty());
  EXPECT_EQ(la.PageCount(), 0u);
  EXPECT_NE(la.Allocate(16), nullptr);  // usable again
}

TEST(LinearPageAllocator, OversizedRequestGetsItsOwnPage) {
  CountingAllocator pages;
  LinearPageAllocator la("UI/Fonts/GlyphInfo", 4096, -1, &pages);
  la.Allocate(100);
  auto* big = static_cast<u8*>(la.Allocate(20000));
  std::memset(big, 9, 20000);
  ASSERT_EQ(pages.allocated.size(), 2u);
  EXPECT_GE(pages.allocated[1].size, 20000u);
  // After a rewind, small requests may use the big page, and nothing overlaps.
  la.Rewind();
  auto* x = static_cast<u8*>(la.Allocate(3000));
  // The first page has 1096 of its 4096 bytes left, too few for this request. Pages have no fixed
  // address order, so the check accepts either block coming first.
  auto* y = static_cast<u8*>(la.Allocate(3000));
  EXPECT_TRUE(y >= x + 3000 || x >= y + 3000);
}

TEST(LinearPageAllocator, AllocatorInterfaceWrapper) {
  LinearPageAllocator la("Engine", 65536);
  IAllocator* a = la.AsAllocator();
  auto* p = static_cast<u8*>(a->Allocate(48, 16));
  auto* q = static_cast<u8*>(a->Allocate(8, 8));
  EXPECT_EQ(q, p + 48);
  a->Free(p, 48, 16);  // nothing
  EXPECT_EQ(la.AllocationCount(), 2u);
  // 48 + 8 puts the position at 56, rounded up to 64: the Free above did not move it back.
  EXPECT_EQ(static_cast<u8*>(a->Allocate(16, 16)), p + 64);
}

TEST(LinearPageAllocatorDeathTest, PageLimit) {
  // A request of 4000 leaves 96 bytes of its page, so the third one needs a page beyond the limit
  // of 2.
  EXPECT_DEATH(
      {
        LinearPageAllocator la("Engine/SortablePassRenderer1", 4096, 2);
        la.Allocate(4000);
        la.Allocate(4000);
        la.Allocate(4000);  // a third page
      },
      "");
}

}  // namespace
}  // namespace Core_Memory_LinearPageAllocator_test
