/*
 * Exercises a paged array that hands out runs of indices and creates its pages on demand. Init
 * allocates a table of page pointers, Allocate reserves a run and creates the pages it needs, At
 * turns an index into an address, and Destroy releases the memory. Heap counters read before Init
 * and after Destroy show that nothing stays allocated, first on one thread and then with eight
 * threads racing.
 */
#include "Core/Memory/AtomicPagedArray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "MemoryTestSupport.h"

namespace Core_Memory_AtomicPagedArray_test {
namespace {

TEST(AtomicPagedArray, FloorLog2) {
  const std::pair<u32, u32> cases[] = {{1, 0}, {2, 1}, {3, 1}, {16384, 14}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
  for (auto [v, expected] : cases) EXPECT_EQ(FloorLog2(v), expected) << v;
  EXPECT_DEATH(FloorLog2(0), "");
}

TEST(AtomicPagedArray, InitChecksAndPageCount) {
  CountingAllocator tables;
  AtomicPagedArray a;
  a.Init(8, 17, 16, &tables);
  // 17 elements at 16 per page round up to 2 pages of 16 * 8 = 128 bytes.
  EXPECT_EQ(a.PageCount(), 2u);
  EXPECT_EQ(a.PageSize(), 128u);
  // Index 0 is never handed out, so the first run starts at 1.
  EXPECT_EQ(a.NextIndex(), 1u);
  ASSERT_EQ(tables.allocated.size(), 1u);
  EXPECT_EQ(tables.allocated[0].size, 16u);  // two page pointers
  EXPECT_EQ(tables.allocated[0].alignment, 8u);
  a.Destroy();
  EXPECT_TRUE(tables.live.empty());

  AtomicPagedArray bad;
  EXPECT_DEATH(bad.Init(8, 100, 5, nullptr), "");
  EXPECT_DEATH(bad.Init(0, 100, 4, nullptr), "");
  EXPECT_DEATH(bad.Init(8, 0, 4, nullptr), "");
}

TEST(AtomicPagedArray, DestroyWithoutIndicesFreesOnlyTheTable) {
  CountingAllocator tables;
  const i64 before = GlobalMemoryHeap::ThreadCounters().bytesInUse;
  AtomicPagedArray a;
  a.Init(16, 1000, 64, &tables);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse - before,
            i64(GlobalHeap::UsableSize(tables.allocated[0].ptr)));  // the table, no page
  a.Destroy();
  EXPECT_EQ(tables.frees, 1u);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before);
}

TEST(AtomicPagedArray, RunsCreateTheirPagesUpToTheCapacity) {
  const i64 before = GlobalMemoryHeap::ThreadCounters().bytesInUse;
  AtomicPagedArray a;
  a.Init(12, 64, 16, nullptr);  // page of 192 bytes, 4 pages
  EXPECT_EQ(a.Allocate(3), 1u);
  EXPECT_TRUE(a.HasPage(0));
  EXPECT_FALSE(a.HasPage(1));
  EXPECT_EQ(a.Allocate(12), 4u);  // 4..15; the index just past it (16) is on page 1
  EXPECT_TRUE(a.HasPage(1));
  *static_cast<u32*>(a.At(15)) = 0xAB;
  EXPECT_EQ(*static_cast<u32*>(a.At(15)), 0xABu);
  // Indices 0 and 15 share page 0, so their addresses differ by plain element strides.
  EXPECT_EQ(static_cast<u8*>(a.At(15)) - static_cast<u8*>(a.At(0)), 15 * 12);
  EXPECT_EQ(*static_cast<u32*>(a.At(20)), 0u);  // pages start zeroed
  // Running exactly to the capacity is fine; no page beyond the table is touched.
  EXPECT_EQ(a.Allocate(48), 16u);
  EXPECT_EQ(a.NextIndex(), 64u);
  EXPECT_TRUE(a.HasPage(3));
  // Pages are padded to 16 bytes on the global heap.
  EXPECT_GE(GlobalMemoryHeap::ThreadCounters().bytesInUse - before, 4 * 192);
  // The next index already equals the capacity of 64, so even a run of one must die.
  EXPECT_DEATH(a.Allocate(1), "");
  a.Destroy();
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().bytesInUse, before);
}

TEST(AtomicPagedArray, ConcurrentAllocateHandsOutEveryIndexOnce) {
  constexpr u32 kThreads = 8;
  constexpr u32 kRuns = 5000;
  constexpr u32 kCapacity = 1 << 20;
  // Process totals are needed here, because the workers create pages on their own threads.
  const i64 totalBefore = GlobalMemoryHeap::Totals().bytesInUse;
  AtomicPagedArray a;
  a.Init(8, kCapacity, 64, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads still run.
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (u32 i = 0; i < kRuns; ++i) {
        // Run lengths cycle through 1 to 5, shifted per thread, so runs often straddle page
        // boundaries.
        const u32 count = 1 + (i + t) % 5;
        const u32 first = a.Allocate(count);
        for (u32 k = 0; k < count; ++k) {
          auto* slot = static_cast<u64*>(a.At(first + k));
          // A slot handed out twice would already hold someone's mark.
          EXPECT_EQ(*slot, 0u);
          *slot = (u64(t + 1) << 32) | (first + k);
        }
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();

  // Each thread takes 1000 cycles of 15 indices, so eight take 120000 and next ends at 120001,
  // well under the capacity.
  const u32 next = a.NextIndex();
  u64 expectedCount = 0;
  for (u32 t = 0; t < kThreads; ++t)
    for (u32 i = 0; i < kRuns; ++i) expectedCount += 1 + (i + t) % 5;
  EXPECT_EQ(next - 1, expectedCount);
  for (u32 i = 1; i < next; ++i) {
    const u64 v = *static_cast<u64*>(a.At(i));
    // The low half of a mark is its own index, the high half the thread number plus one.
    ASSERT_EQ(static_cast<u32>(v), i);
    ASSERT_GE(v >> 32, 1u);
  }
  // Pages lost in a race were freed: what stays is exactly one page per page used.
  const u32 pagesUsed = (next >> 6) + 1;
  const i64 held = GlobalMemoryHeap::Totals().bytesInUse - totalBefore;
  EXPECT_GE(held, i64(pagesUsed) * 512);
  // The slack covers the table's 8-byte pointers and under 64 bytes of heap overhead per page.
  EXPECT_LT(held, i64(pagesUsed) * 512 + i64(a.PageCount()) * 8 + pagesUsed * 64);
  a.Destroy();
  EXPECT_EQ(GlobalMemoryHeap::Totals().bytesInUse, totalBefore);
}

}  // namespace
}  // namespace Core_Memory_AtomicPagedArray_test
