/*
 * Checks that ChunkedBuffer splits appended bytes over linked chunks, reads them back in order and
 * returns each chunk to its allocator. The tests read the buffer's public fields directly, and one
 * rewinds them by hand to have linked chunks written again. Init must come before the first
 * non-empty Append.
 */
#include "Core/Utils/Misc/ChunkedBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Memory/Allocator.h"

namespace Core_Utils_Misc_ChunkedBuffer_test {
namespace {

// Forwards to the default allocator and counts blocks not yet freed, so zero after Release means
// nothing leaked.
class CountingAllocator final : public IAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override {
    ++live;
    return DefaultAllocator::Get()->Allocate(size, alignment);
  }
  void Free(void* p, size_t size, size_t alignment) override {
    --live;
    DefaultAllocator::Get()->Free(p, size, alignment);
  }
  int live = 0;
};

// Joins the runs in the order they are visited; the callback gets the string through its user
// pointer.
std::string Collect(const ChunkedBuffer& b) {
  std::string out;
  b.ForEachRun([](void* user, const u8* bytes,
                  u32 n) { static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(bytes), n); },
               &out);
  return out;
}

TEST(ChunkedBuffer, AppendsAcrossChunksInOrder) {
  CountingAllocator alloc;
  ChunkedBuffer b;
  b.Init(&alloc, 64);  // 32 data bytes after the header
  EXPECT_EQ(b.Append("x", 0), 0u);
  // An empty append must not allocate the first chunk.
  EXPECT_EQ(b.first, nullptr);
  std::string expect;
  for (int i = 0; i < 20; ++i) {
    std::string line = "line " + std::to_string(i) + ";";
    EXPECT_EQ(b.Append(line.data(), static_cast<u32>(line.size())), line.size());
    expect += line;
  }
  EXPECT_EQ(Collect(b), expect);
  EXPECT_EQ(b.totalSize, expect.size());
  EXPECT_EQ(b.peakSize, expect.size());
  // Rounds up: ten lines of 7 bytes and ten of 8 make 150 bytes, so five chunks, the last holding
  // 22.
  EXPECT_EQ(b.chunkCount, static_cast<i32>((expect.size() + 31) / 32));
  EXPECT_EQ(alloc.live, b.chunkCount);
  ChunkedBuffer::ChunkHeader* c = b.first;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->data) % 16, 0u);
  EXPECT_GE(c->data - reinterpret_cast<u8*>(c), 24);
  EXPECT_EQ(c->highWater, 32u);
  b.Release();
  EXPECT_EQ(alloc.live, 0);
  EXPECT_EQ(b.chunkCount, 0);
  EXPECT_EQ(b.first, nullptr);
  EXPECT_EQ(b.chunkSize, 0u);
  EXPECT_EQ(b.peakSize, 0u);
}

TEST(ChunkedBuffer, LinkedChunksAreReusedAfterRewind) {
  CountingAllocator alloc;
  ChunkedBuffer b;
  b.Init(&alloc, 64);
  std::vector<u8> big(100, 'a');
  // Takes four chunks: three full ones and 4 bytes in the last.
  b.Append(big.data(), 100);
  const i32 chunks = b.chunkCount;
  // The owner rewinds its write state; the chunks stay linked and are written again.
  b.current = b.first;
  b.position = 0;
  // Without this the second append would count on to 200.
  b.totalSize = 0;
  b.Append(big.data(), 100);
  EXPECT_EQ(b.chunkCount, chunks);
  EXPECT_EQ(b.peakSize, 100u);
  b.Release();
  EXPECT_EQ(alloc.live, 0);
}

TEST(ChunkedBufferDeath, ZeroChunkSizeTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ChunkedBuffer b;
  EXPECT_DEATH(b.Append("a", 1), "");
}

}  // namespace
}  // namespace Core_Utils_Misc_ChunkedBuffer_test
