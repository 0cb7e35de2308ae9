// The transport's allocation functions: freed blocks of the common sizes serve the next request of
// their size class, a bounded number is kept, and reallocation keeps the contents across classes.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Net/RelNet/RelAlloc.h"

namespace Net_RelNet_RelAlloc_test {
namespace {
using namespace RelNet;

TEST(RelAlloc, AFreedBlockServesTheNextRequestOfItsClassFromAnyThread) {
  // What earlier work in this process kept goes back first (the functions stay): the lists start empty.
  SetAllocationFunctions(nullptr, nullptr, nullptr);
  // Sizes in one class share blocks; the heap is not asked again.
  void* a = REL_ALLOC(300);
  ASSERT_NE(a, nullptr);
  std::memset(a, 0x5A, 300);
  REL_FREE(a);
  const u64 before = HeapCalls();
  void* b = REL_ALLOC(400);
  EXPECT_EQ(b, a);
  EXPECT_EQ(HeapCalls(), before);
  // A block freed on another thread (a datagram handed over) is taken here, once the spares this
  // thread took with its first block are used.
  std::thread([b] { REL_FREE(b); }).join();
  std::vector<void*> taken;
  while (taken.size() < 1000 && (taken.empty() || taken.back() != b)) taken.push_back(REL_ALLOC(260));
  EXPECT_EQ(taken.back(), b);
  EXPECT_EQ(HeapCalls(), before);
  for (void* p : taken) REL_FREE(p);
  REL_FREE(nullptr);  // nothing happens
}

TEST(RelAlloc, OnlyABoundedNumberOfBlocksIsKept) {
  constexpr u32 kCount = 200;  // more blocks of 4 KiB than a class keeps
  std::vector<void*> blocks;
  for (u32 i = 0; i < kCount; ++i) blocks.push_back(REL_ALLOC(4000));
  for (void* p : blocks) REL_FREE(p);
  const u64 before = HeapCalls();
  blocks.clear();
  for (u32 i = 0; i < kCount; ++i) blocks.push_back(REL_ALLOC(4000));
  const u64 asked = HeapCalls() - before;
  EXPECT_GT(asked, 0u);          // those given back come from the heap again
  EXPECT_LT(asked, u64(kCount));  // the kept ones did not
  for (void* p : blocks) REL_FREE(p);
}

TEST(RelAlloc, ReallocationKeepsTheContentsAcrossClassesAndLargeBlocks) {
  struct Step {
    size_t size;
  };
  const Step steps[] = {{10}, {64}, {65}, {900}, {4096}, {5000}, {70000}, {3000}, {20}};
  u8* p = static_cast<u8*>(REL_REALLOC(nullptr, 1));
  ASSERT_NE(p, nullptr);
  p[0] = 7;
  size_t held = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    u8* q = static_cast<u8*>(REL_REALLOC(p, s.size));
    ASSERT_NE(q, nullptr);
    // Every byte written so far that fits the new size is still there.
    const size_t kept = s.size < held ? s.size : held;
    EXPECT_EQ(q[0], 7);
    for (size_t i = 1; i < kept; ++i) ASSERT_EQ(q[i], static_cast<u8>(i * 31 + 7)) << "byte " << i;
    for (size_t i = held; i < s.size; ++i) q[i] = static_cast<u8>(i * 31 + 7);
    p = q;
    held = s.size;
  }
  REL_FREE(p);
}

}  // namespace
}  // namespace Net_RelNet_RelAlloc_test
