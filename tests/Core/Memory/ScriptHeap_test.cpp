#include "Core/Memory/ScriptHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/Memory/GlobalHeap.h"

namespace Core_Memory_ScriptHeap_test {
namespace {

u64 ThreadHeapAllocs() { return GlobalMemoryHeap::ThreadCounters().allocCount; }

// A freed block serves the next request of its 16-byte step, newest first, with no heap call; a
// request of another step is never handed it.
TEST(ScriptHeap, AFreedBlockServesTheNextRequestOfItsStep) {
  ScriptHeap heap;
  void* a = heap.Resize(nullptr, 0, 40);
  void* b = heap.Resize(nullptr, 0, 40);
  heap.Resize(a, 40, 0);
  heap.Resize(b, 40, 0);
  EXPECT_EQ(heap.KeptBlocks(), 2u);
  const u64 calls = heap.HeapCalls();
  const u64 allocs = ThreadHeapAllocs();
  EXPECT_EQ(heap.Resize(nullptr, 0, 33), b);  // 33..48 bytes: the same step as 40
  EXPECT_EQ(heap.Resize(nullptr, 0, 48), a);
  EXPECT_EQ(heap.HeapCalls(), calls);
  EXPECT_EQ(ThreadHeapAllocs(), allocs);
  heap.Resize(a, 48, 0);
  void* other = heap.Resize(nullptr, 0, 49);
  EXPECT_NE(other, a);
  EXPECT_EQ(heap.KeptBlocks(), 1u);
  heap.Resize(other, 49, 0);
  heap.Resize(b, 33, 0);
}

// Each size keeps at most its bound; what passes it goes back to the heap, and blocks past the largest
// kept size are never kept.
TEST(ScriptHeap, KeepsAtMostItsBoundPerSizeAndNothingLarger) {
  ScriptHeap heap;
  const u32 bound = ScriptHeap::kKeepBytes / ScriptHeap::kLargest;
  std::vector<void*> blocks;
  for (u32 i = 0; i < bound + 5; ++i) blocks.push_back(heap.Resize(nullptr, 0, ScriptHeap::kLargest));
  void* large = heap.Resize(nullptr, 0, ScriptHeap::kLargest + 1);
  const u64 calls = heap.HeapCalls();
  for (void* p : blocks) heap.Resize(p, ScriptHeap::kLargest, 0);
  heap.Resize(large, ScriptHeap::kLargest + 1, 0);
  EXPECT_EQ(heap.KeptBlocks(), bound);
  EXPECT_EQ(heap.HeapCalls(), calls + 5 + 1);
  heap.GiveBack();
  EXPECT_EQ(heap.KeptBlocks(), 0u);
}

// Resizing keeps the contents up to the smaller size: in place within a step, moved across steps and
// between kept and large sizes.
TEST(ScriptHeap, ResizeKeepsTheContents) {
  ScriptHeap heap;
  struct Case {
    size_t from, to;
    bool inPlace;
  };
  const Case cases[] = {{20, 30, true},  {30, 20, true},    {20, 100, false}, {100, 20, false},
                        {64, 2000, false}, {2000, 64, false}, {2000, 5000, false}};
  for (const Case& c : cases) {
    auto* p = static_cast<unsigned char*>(heap.Resize(nullptr, 0, c.from));
    for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    auto* q = static_cast<unsigned char*>(heap.Resize(p, c.from, c.to));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q == p, c.inPlace) << c.from << " -> " << c.to;
    const size_t kept = c.from < c.to ? c.from : c.to;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << c.from << " -> " << c.to;
    std::memset(q, 0xAB, c.to);  // the whole new size is the caller's
    heap.Resize(q, c.to, 0);
  }
}

// Churn of many sizes at a steady level takes nothing more from the heap once it was seen.
TEST(ScriptHeap, SteadyChurnTakesNoHeapBlockOnceWarm) {
  ScriptHeap heap;
  std::vector<std::pair<void*, size_t>> live;
  auto round = [&] {
    for (size_t n = 1; n <= 600; n += 13) live.emplace_back(heap.Resize(nullptr, 0, n), n);
    for (auto& [p, n] : live) heap.Resize(p, n, 0);
    live.clear();
  };
  round();
  const u64 calls = heap.HeapCalls();
  for (int i = 0; i < 10; ++i) round();
  // Only the sizes past the largest kept one still go to the heap, a take and a give-back each.
  u32 large = 0;
  for (size_t n = 1; n <= 600; n += 13) large += n > ScriptHeap::kLargest;
  EXPECT_EQ(heap.HeapCalls(), calls + 10u * 2u * large);
}

}  // namespace
}  // namespace Core_Memory_ScriptHeap_test
