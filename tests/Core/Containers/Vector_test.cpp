/*
 * Exercises Vector's growth, insertion, removal, copy and move. A CountingAllocator handed to the
 * vectors shows when a block is requested and how many are still live, so the tests can tell reuse
 * of storage from a new block. Capacities are compared with exact numbers, so a change of the
 * growth rule has to be made here as well.
 */
#include "Core/Containers/Vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/CountingAllocator.h"
#include "Core/Text/String.h"

namespace Core_Containers_Vector_test {
TEST(Vector, AppendZeroedGrowthRule) {
  CountingAllocator alloc;
  {
    Vector<u8> bytes(&alloc, "Test/Bytes");
    EXPECT_STREQ(bytes.PoolName(), "Test/Bytes");
    EXPECT_EQ(alloc.allocations, 0u);
    // Empty: the storage becomes exactly n.
    u8* p = bytes.AppendZeroedBytes(10);
    EXPECT_EQ(bytes.Size(), 10u);
    EXPECT_EQ(bytes.Capacity(), 10u);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
    p[3] = 7;
    // Short: max(2 x size, size + n).
    bytes.AppendZeroedBytes(3);
    EXPECT_EQ(bytes.Capacity(), 20u);
    EXPECT_EQ(bytes[3], 7);  // old bytes copied
    bytes.AppendZeroedBytes(30);
    // The size was 13, so the choice is max(26, 13 + 30) = 43; the call before had max(20, 10 + 3)
    // = 20.
    EXPECT_EQ(bytes.Capacity(), 43u);
    EXPECT_EQ(bytes.Size(), 43u);
    EXPECT_EQ(alloc.Live(), 1u);  // old blocks freed
    // Room left: no new block.
    const size_t before = alloc.allocations;
    // The size drops to 42 while the capacity stays 43, so one more byte fits.
    bytes.PopBack();
    bytes.AppendZeroedBytes(1);
    EXPECT_EQ(alloc.allocations, before);
  }
  Vector<u8> none(&alloc);
  none.AppendZeroedBytes(0);  // nothing to make room for: no block
  EXPECT_EQ(none.Capacity(), 0u);
  Vector<u32> words(&alloc);
  u32* w = words.AppendZeroedU32(4);
  w[0] = 0xFFFFFFFFu;
  // Capacity counts elements, not bytes: max(2 x 4, 4 + 1) = 8.
  words.AppendZeroedU32(1);
  EXPECT_EQ(words.Capacity(), 8u);
  EXPECT_EQ(words[0], 0xFFFFFFFFu);
  EXPECT_EQ(words[4], 0u);
  Vector<u64> quads(&alloc);
  quads.AppendZeroedU64(3)[2] = 9;
  EXPECT_EQ(quads[2], 9u);
}

TEST(Vector, PushBackDoublesFromOne) {
  CountingAllocator alloc;
  Vector<u32> v(&alloc);
  std::vector<u32> capacities;
  for (u32 i = 0; i < 9; ++i) {
    v.PushBackU32(i);
    capacities.push_back(v.Capacity());
  }
  // New storage comes at pushes 1, 2, 3, 5 and 9, when the size has reached the capacity.
  EXPECT_EQ(capacities, (std::vector<u32>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(v[i], i);
  EXPECT_EQ(alloc.Live(), 1u);
}

TEST(Vector, ElementsReferringIntoTheVectorSurviveGrowth) {
  Vector<std::string> v;
  v.PushBack("a fairly long string so that a copy allocates");
  for (int i = 0; i < 20; ++i) v.PushBack(v[0]);  // the argument lives in the old storage
  for (const std::string& s : v) EXPECT_EQ(s, v[0]);
  // The argument is itself among the elements that an insertion at 0 shifts.
  v.Insert(0, v[5]);
  // The size is 22 here, so 18 copies of v[1] are added.
  v.Resize(40, v[1]);
  EXPECT_EQ(v.Size(), 40u);
  EXPECT_EQ(v[39], v[0]);
}

TEST(Vector, InsertEraseAndNonTrivialElements) {
  CountingAllocator alloc;
  {
    Vector<String> v(&alloc);
    for (int i = 0; i < 6; ++i) v.EmplaceBack(std::to_string(i * 1111111111111111ll).c_str(), &alloc);
    v.Insert(2, String("inserted", &alloc));
    ASSERT_EQ(v.Size(), 7u);
    EXPECT_STREQ(v[2].c_str(), "inserted");
    EXPECT_STREQ(v[3].c_str(), "2222222222222222");
    v.Insert(v.Size(), String("end"));
    EXPECT_STREQ(v.Back().c_str(), "end");
    v.EraseAt(0);
    EXPECT_STREQ(v[0].c_str(), "1111111111111111");
    // The last element fills the gap instead of shifting the rest: "end" lands at 0, "inserted"
    // stays at 1.
    v.EraseSwap(0);
    EXPECT_STREQ(v[0].c_str(), "end");
    EXPECT_EQ(v.Size(), 6u);
    EXPECT_EQ(v.IndexOf(String("inserted")), 1u);
    EXPECT_EQ(v.IndexOf(String("absent")), Vector<String>::kNotFound);

    Vector<String> copy(v);
    EXPECT_EQ(copy.Size(), v.Size());
    Vector<String> moved(std::move(copy));
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(moved.Size(), v.Size());
    v.Clear();
    EXPECT_EQ(v.Size(), 0u);
    // Clear drops the elements but keeps the storage.
    EXPECT_GT(v.Capacity(), 0u);
  }
  // Destructors ran and returned every block (the counting allocator checks sizes on free).
  EXPECT_EQ(alloc.Live(), 0u);
}

TEST(VectorDeath, IndexOutOfRangeTraps) {
  Vector<int> v;
  v.PushBack(1);
  // Erasing needs an index below the size, so 1 is already out of range. Insert also takes the
  // size itself, as the "end" case above shows, so its bad index lies further out.
  EXPECT_DEATH(v.EraseAt(1), "");
  EXPECT_DEATH(v.Insert(3, 5), "");
}
}  // namespace Core_Containers_Vector_test
