#include "Core/Memory/RecyclingAllocator.h"

#include <gtest/gtest.h>

#include "Core/Memory/GlobalHeap.h"

namespace Core_Memory_RecyclingAllocator_test {
namespace {

// Freed blocks come back to the next allocations of their size, newest first, and the heap sees no
// new block while the kept ones last; other sizes and blocks past the bound go to the heap.
TEST(RecyclingAllocator, KeepsFreedBlocksOfItsSizeForTheNextOnesUpToItsBound) {
  RecyclingAllocator a(2);
  void* x = a.Allocate(96, 16);
  void* y = a.Allocate(96, 16);
  void* z = a.Allocate(96, 16);
  a.Free(x, 96, 16);
  a.Free(y, 96, 16);
  a.Free(z, 96, 16);  // past the bound: back to the heap
  EXPECT_EQ(a.KeptCount(), 2u);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  EXPECT_EQ(a.Allocate(96, 16), y);
  EXPECT_EQ(a.Allocate(96, 16), x);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(a.KeptCount(), 0u);
  // Another size is never handed a kept block, nor kept.
  a.Free(x, 96, 16);
  void* other = a.Allocate(200, 16);
  EXPECT_NE(other, x);
  a.Free(other, 200, 16);
  EXPECT_EQ(a.KeptCount(), 1u);
  EXPECT_EQ(a.Allocate(96, 16), x);
  a.Free(x, 96, 16);
  a.Free(y, 96, 16);
  a.ReleaseKept();
  EXPECT_EQ(a.KeptCount(), 0u);
}

// Blocks made ahead: up to the count asked, no further than the bound, none of another size than the
// kept one; the next allocations of that size then take no heap block.
TEST(RecyclingAllocator, KeepMakesBlocksAheadUpToTheCountAndTheBound) {
  RecyclingAllocator a(3);
  a.Keep(64, 16, 2);
  EXPECT_EQ(a.KeptCount(), 2u);
  a.Keep(64, 16, 1);
  EXPECT_EQ(a.KeptCount(), 2u) << "a smaller count makes nothing";
  a.Keep(64, 16, 10);
  EXPECT_EQ(a.KeptCount(), 3u) << "stops at the bound";
  a.Keep(128, 16, 5);
  EXPECT_EQ(a.KeptCount(), 3u) << "another size is not kept";
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  void* blocks[3];
  for (void*& b : blocks) b = a.Allocate(64, 16);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(a.KeptCount(), 0u);
  for (void* b : blocks) a.Free(b, 64, 16);
  a.ReleaseKept();
}

}  // namespace
}  // namespace Core_Memory_RecyclingAllocator_test
