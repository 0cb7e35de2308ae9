#include "Core/Containers/InlineVector.h"

#include <gtest/gtest.h>

namespace Core_Containers_InlineVector_test {
namespace {

TEST(InlineVector, StaysInlineUpToItsRoomThenSpillsKeepingTheValues) {
  InlineVector<u32, 4> v;
  for (u32 i = 0; i < 4; ++i) v.PushBack(i * 10);
  EXPECT_FALSE(v.OnHeap());
  v.PushBack(40);
  EXPECT_TRUE(v.OnHeap());
  EXPECT_EQ(v.Capacity(), 8u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(v[i], i * 10);
  // A copy of a spilled vector owns its own storage.
  InlineVector<u32, 4> copy(v);
  copy[0] = 99;
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(copy.Size(), 5u);
  v.Reset();
  EXPECT_FALSE(v.OnHeap());
  EXPECT_TRUE(v.Empty());
  // Room asked within the inline room takes no block; past it, one block of that room holds the values.
  v.PushBack(7);
  v.Reserve(4);
  EXPECT_FALSE(v.OnHeap());
  v.Reserve(13);
  EXPECT_TRUE(v.OnHeap());
  EXPECT_EQ(v.Capacity(), 13u);
  ASSERT_EQ(v.Size(), 1u);
  EXPECT_EQ(v[0], 7u);
  v.Reserve(2);
  EXPECT_EQ(v.Capacity(), 13u);
}

TEST(InlineVector, EraseKeepsTheOrderAndEraseSwapFillsFromTheBack) {
  InlineVector<int, 8> v;
  for (int i = 0; i < 5; ++i) v.PushBack(i);
  v.Erase(1);
  const int kept[] = {0, 2, 3, 4};
  ASSERT_EQ(v.Size(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(v[i], kept[i]);
  v.EraseSwap(0);
  const int swapped[] = {4, 2, 3};
  ASSERT_EQ(v.Size(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(v[i], swapped[i]);
  // By value: the equal one goes and the last value fills its place; an absent value changes nothing.
  v.PushBack(5);
  EXPECT_TRUE(v.EraseSwapValue(2));
  const int byValue[] = {4, 5, 3};
  ASSERT_EQ(v.Size(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(v[i], byValue[i]);
  EXPECT_FALSE(v.EraseSwapValue(9));
  EXPECT_EQ(v.Size(), 3u);
  InlineVector<int, 8>& same = v;
  v = same;  // self-assignment keeps the values
  EXPECT_EQ(v.Size(), 3u);
  EXPECT_EQ(v[0], 4);
  v.Resize(6, 7);
  EXPECT_EQ(v[5], 7);
  EXPECT_DEATH(v.Erase(6), "");
}

// An owner's spill allocator gets every block past the inline room, and each back with its size.
struct CountingSpill final : IAllocator {
  u32 allocated = 0, freed = 0;
  size_t lastSize = 0;
  void* Allocate(size_t size, size_t alignment) override {
    ++allocated;
    lastSize = size;
    return DefaultAllocator::Get()->Allocate(size, alignment);
  }
  void Free(void* ptr, size_t size, size_t alignment) override {
    ++freed;
    EXPECT_EQ(size, lastSize);
    DefaultAllocator::Get()->Free(ptr, size, alignment);
  }
};
CountingSpill g_spill;
struct ToCountingSpill {
  static IAllocator* Get() { return &g_spill; }
};

TEST(InlineVector, PastItsRoomTheStorageComesFromTheNamedSpill) {
  {
    InlineVector<u32, 2, ToCountingSpill> v;
    v.PushBack(1);
    v.PushBack(2);
    EXPECT_EQ(g_spill.allocated, 0u);
    v.Reserve(7);
    EXPECT_EQ(g_spill.allocated, 1u);
    EXPECT_EQ(g_spill.lastSize, 7 * sizeof(u32));
    for (u32 i = 3; i <= 7; ++i) v.PushBack(i);
    EXPECT_EQ(g_spill.allocated, 1u);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(v[i], i + 1);
  }
  EXPECT_EQ(g_spill.freed, 1u);
}

}  // namespace
}  // namespace Core_Containers_InlineVector_test
