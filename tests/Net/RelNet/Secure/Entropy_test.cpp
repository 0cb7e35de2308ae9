/*
 * Exercises the reference-counted entropy collector, the random streams it seeds, the system
 * random source and the aligned allocator. A guard object takes a collector reference before a
 * test uses streams and gives it back at scope end. Collector and stream share a generation
 * number, which lets a stream notice a reseed the next time bytes are drawn. One test drops the
 * last reference on purpose to watch a stream change its seed source.
 */
#include "Net/RelNet/Secure/Entropy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Net_RelNet_Secure_Entropy_test {
using namespace RelNet;

namespace {

// Ties one reference to a scope, so it is given back even when a failed ASSERT returns early. The
// release also runs when ok is false, pairing it with a failed acquire.
struct EntropyRef {
  bool ok = AcquireEntropy();
  ~EntropyRef() { ReleaseEntropy(); }
};

bool AllZero(const u8* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

TEST(Entropy, StreamsFromOneMasterDiffer) {
  EntropyRef ref;
  ASSERT_TRUE(ref.ok);
  EXPECT_TRUE(AcquireEntropy());  // later references get the stored result
  ReleaseEntropy();
  EXPECT_TRUE(EntropyDetail::PollingThreadRunning());
  RandomStream a, b;
  EXPECT_TRUE(a.IsSeededFromCollector());
  EXPECT_EQ(a.SeedGeneration(), b.SeedGeneration());
  u8 x[64], y[64];
  a.Generate(x, sizeof(x));
  b.Generate(y, sizeof(y));
  EXPECT_NE(std::memcmp(x, y, sizeof(x)), 0);
  EXPECT_FALSE(AllZero(x, sizeof(x)));
  const u32 u1 = a.GenerateUint32(), u2 = a.GenerateUint32();
  EXPECT_NE(u1, u2);  // 2^-32 chance of a false failure
}

TEST(Entropy, RequestsOfAnySizeKeepTheBufferPositionConsistent) {
  EntropyRef ref;
  ASSERT_TRUE(ref.ok);
  RandomStream s;
  EXPECT_EQ(s.BufferPosition(), 0u);
  // The position counts bytes used of a 512-byte buffer. From position 1, 2000 bytes take the
  // remaining 511, two whole blocks of 512 and 465 of a new one. Draining the tail leaves 512,
  // whereas a whole block requested from there leaves 0.
  struct {
    size_t bytes;
    u32 position;
  } steps[] = {{1, 1}, {511, 512}, {512, 0}, {513, 1}, {2000, 465}, {0, 465}};
  std::vector<u8> previous;
  for (auto step : steps) {
    std::vector<u8> out(step.bytes + 16, 0xCC);
    s.Generate(out.data(), step.bytes);
    EXPECT_EQ(s.BufferPosition(), step.position) << step.bytes;
    for (size_t i = step.bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << "overrun at " << i;
    // A short request may be all zero by chance (one byte in 256 is), so only 16 bytes or more are
    // checked.
    if (step.bytes >= 16) {
      EXPECT_FALSE(AllZero(out.data(), step.bytes));
    }
    out.resize(step.bytes);
    if (step.bytes >= 8 && previous.size() >= 8) {
      EXPECT_NE(std::memcmp(out.data(), previous.data(), 8), 0);
    }
    previous = out;
  }
}

TEST(Entropy, ReseedOfTheCollectorReseedsEveryStream) {
  EntropyRef ref;
  ASSERT_TRUE(ref.ok);
  RandomStream a, b;
  u8 buf[8];
  a.Generate(buf, sizeof(buf));
  const u32 before = EntropyGeneration();
  EXPECT_EQ(a.SeedGeneration(), before);
  ASSERT_TRUE(EntropyReseedNow());
  EXPECT_EQ(EntropyGeneration(), before + 1);
  // Reseeding does not touch existing streams: this one still stands at 8 until its next Generate
  // call compares generations.
  EXPECT_EQ(a.BufferPosition(), 8u);
  a.Generate(buf, 1);
  b.Generate(buf, 1);
  EXPECT_EQ(a.SeedGeneration(), before + 1);
  EXPECT_EQ(b.SeedGeneration(), before + 1);
  EXPECT_EQ(a.BufferPosition(), 1u);  // a fresh buffer after the reseed
}

TEST(Entropy, LastReleaseStopsTheThreadAndAStreamStillWorks) {
  {
    EntropyRef ref;
    ASSERT_TRUE(ref.ok);
    EXPECT_TRUE(EntropyDetail::PollingThreadRunning());
  }
  EXPECT_FALSE(EntropyDetail::PollingThreadRunning());
  EXPECT_FALSE(EntropyReseedNow());
  RandomStream lone;  // seeded from the operating system's source
  EXPECT_FALSE(lone.IsSeededFromCollector());
  u8 a[32], b[32];
  lone.Generate(a, 32);
  lone.Generate(b, 32);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  // A new collector after the last release; the stream moves over to it.
  EntropyRef again;
  ASSERT_TRUE(again.ok);
  lone.Generate(a, 1);
  EXPECT_TRUE(lone.IsSeededFromCollector());
}

TEST(Entropy, SystemRandomFillsExactly) {
  u8 buf[300];
  std::memset(buf, 0, sizeof(buf));
  ASSERT_TRUE(ReadSystemRandom(buf, 256));
  EXPECT_FALSE(AllZero(buf, 256));
  EXPECT_TRUE(AllZero(buf + 256, 44));
  EXPECT_TRUE(ReadSystemRandom(buf, 0));
}

TEST(AlignedAlloc, AlignsToTheReportedLineAndRecordsTheOffset) {
  // Powers of two up to 128 are kept; zero, negative, non-power (96) and larger (256) values fall
  // back to 128.
  struct {
    long reported;
    u32 alignment;
  } cases[] = {{64, 64}, {32, 32}, {128, 128}, {1, 1}, {0, 128}, {-1, 128}, {96, 128}, {256, 128}};
  for (auto c : cases) EXPECT_EQ(EntropyDetail::ChooseAlignment(c.reported), c.alignment) << c.reported;
  for (u32 alignment : {64u, 128u}) {
    for (size_t bytes : {1u, 17u, 64u, 1000u}) {
      u8* p = static_cast<u8*>(EntropyDetail::AlignedAllocWith(bytes, alignment));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      // The byte before the block holds the offset, so it must be at least 1 to leave room for
      // itself. The largest, 128, still fits a u8.
      EXPECT_GE(p[-1], 1);
      EXPECT_LE(p[-1], alignment);
      std::memset(p, 0xAB, bytes);  // the whole block is usable
      AlignedFree(p);
    }
  }
  void* q = AlignedAlloc(100);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
  AlignedFree(q);
  AlignedFree(nullptr);
}
}  // namespace Net_RelNet_Secure_Entropy_test
