/*
 * Checks the byte buffer's two sides: appending, which grows the storage as needed, and reading
 * through readOffset, where -1 means that no read is in progress. A read either takes all its
 * bytes and advances the cursor or changes nothing.
 */
#include "Core/Utils/BitStream/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Core_Utils_BitStream_ByteBuffer_test {
namespace {

TEST(ByteBuffer, ReadsNeedACursorAndStopAtTheEnd) {
  ByteBuffer b;
  b.ResetAndReserve(16);
  EXPECT_EQ(b.Capacity(), 16u);
  b.Append("abcdef", 6);
  char out[8] = {};
  EXPECT_FALSE(b.Read(out, 1));  // no reading in progress
  b.readOffset = 0;
  EXPECT_TRUE(b.Read(out, 2));
  EXPECT_EQ(std::memcmp(out, "ab", 2), 0);
  EXPECT_FALSE(b.Read(out, 5));  // one more than is left: nothing changes
  EXPECT_EQ(b.readOffset, 2);
  EXPECT_TRUE(b.Read(out, 4));
  EXPECT_EQ(std::memcmp(out, "cdef", 4), 0);
  EXPECT_EQ(b.readOffset, 6);
  EXPECT_FALSE(b.Read(out, 1));
  EXPECT_TRUE(b.Read(out, 0));
}

TEST(ByteBuffer, ReserveKeepsLargerStorageAndAppendGrows) {
  ByteBuffer b;
  b.ResetAndReserve(64);
  const u8* storage = b.Data();
  b.Append("xyz", 3);
  b.readOffset = 1;
  // Ten bytes fit in the 64 already held, so the storage stays while contents and cursor are
  // dropped.
  b.ResetAndReserve(10);
  EXPECT_EQ(b.Data(), storage);
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Capacity(), 64u);
  EXPECT_EQ(b.readOffset, -1);

  ByteBuffer g;
  g.Append(nullptr, 0);
  EXPECT_EQ(g.Size(), 0u);
  u8 chunk[100];
  for (u32 i = 0; i < 100; ++i) chunk[i] = u8(i);
  for (int i = 0; i < 50; ++i) g.Append(chunk, 100);
  EXPECT_EQ(g.Size(), 5000u);
  EXPECT_GE(g.Capacity(), 5000u);
  // The last of the fifty chunks starts at byte 4900, so this read covers data appended after the
  // storage grew.
  g.readOffset = 4900;
  u8 back[100];
  ASSERT_TRUE(g.Read(back, 100));
  EXPECT_EQ(std::memcmp(back, chunk, 100), 0);
}

}  // namespace
}  // namespace Core_Utils_BitStream_ByteBuffer_test
