#include "Core/Containers/HashIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Core/Containers/CountingAllocator.h"

namespace Core_Containers_HashIndex_test {
namespace {
std::vector<u32> Chain(const HashIndex& idx, u32 hash) {
  std::vector<u32> r;
  for (u32 i = idx.First(hash); i != HashIndex::kNone; i = idx.Next(i)) {
    r.push_back(i);
    if (r.size() > 100000) break;  // a cycle
  }
  return r;
}

// The index must describe exactly the model array: every element is in the chain of its bucket,
// nothing else is reachable, and chains list later elements first.
void ExpectMatches(const HashIndex& idx, const std::vector<u32>& hashes) {
  std::set<u32> seen;
  for (u32 b = 0; b < idx.BucketCount(); ++b) {
    std::vector<u32> chain = Chain(idx, b);
    for (size_t k = 0; k < chain.size(); ++k) {
      const u32 i = chain[k];
      ASSERT_LT(i, hashes.size()) << "stale element in bucket " << b;
      EXPECT_EQ(hashes[i] & idx.Mask(), b);
      EXPECT_TRUE(seen.insert(i).second) << "element " << i << " reachable twice";
      if (k) {
        EXPECT_LT(i, chain[k - 1]) << "chain order";
      }
    }
  }
  EXPECT_EQ(seen.size(), hashes.size());
}
}  // namespace

TEST(HashIndex, EmptyIndexUsesTheSharedBucket) {
  CountingAllocator alloc;
  HashIndex idx(64, &alloc);
  EXPECT_FALSE(idx.IsAllocated());
  EXPECT_EQ(idx.First(12345), HashIndex::kNone);
  EXPECT_EQ(idx.Mask(), 0u);
  idx.Remove(5, 0);  // nothing to unlink, nothing written
  idx.RemoveIndex(5, 0);
  idx.Free();
  idx.Clear();
  EXPECT_EQ(alloc.allocations, 0u);
  HashIndex other(128, &alloc);
  EXPECT_EQ(other.First(1), HashIndex::kNone);
}

TEST(HashIndex, AddGrowsChainToPowerOfTwoAboveIndexAtLeast32) {
  CountingAllocator alloc;
  HashIndex idx(16, &alloc);
  idx.Add(3, 0);
  EXPECT_TRUE(idx.IsAllocated());
  EXPECT_EQ(idx.Mask(), 15u);
  EXPECT_EQ(idx.ChainSize(), 32u);
  idx.Add(3, 31);
  EXPECT_EQ(idx.ChainSize(), 32u);
  idx.Add(3, 32);
  EXPECT_EQ(idx.ChainSize(), 64u);
  idx.Add(19, 200);  // same bucket as 3
  EXPECT_EQ(idx.ChainSize(), 256u);
  // The element added last for a bucket is met first; untouched links are none.
  EXPECT_EQ(Chain(idx, 3), (std::vector<u32>{200, 32, 31, 0}));
  EXPECT_EQ(idx.Next(100), HashIndex::kNone);
  EXPECT_EQ(alloc.Live(), 2u);

  idx.ResizeChain(1000);
  EXPECT_EQ(idx.ChainSize(), 1000u);
  EXPECT_EQ(Chain(idx, 3), (std::vector<u32>{200, 32, 31, 0}));
  EXPECT_EQ(idx.Next(999), HashIndex::kNone);
  idx.ResizeChain(10);  // never shrinks
  EXPECT_EQ(idx.ChainSize(), 1000u);
  idx.ResizeChain(0);  // frees both
  EXPECT_FALSE(idx.IsAllocated());
  EXPECT_EQ(alloc.Live(), 0u);
  EXPECT_EQ(idx.First(3), HashIndex::kNone);
}

TEST(HashIndex, ResizeChainAllocatesBucketsOnFirstUse) {
  CountingAllocator alloc;
  HashIndex idx(8, &alloc);
  idx.ResizeChain(5);
  EXPECT_TRUE(idx.IsAllocated());
  EXPECT_EQ(idx.ChainSize(), 5u);
  for (u32 b = 0; b < 8; ++b) EXPECT_EQ(idx.First(b), HashIndex::kNone);
  idx.Add(2, 4);
  EXPECT_EQ(idx.ChainSize(), 5u);
  EXPECT_EQ(idx.First(10), 4u);
}

TEST(HashIndex, RemoveUnlinksOneElement) {
  HashIndex idx(4);
  for (u32 i = 0; i < 5; ++i) idx.Add(1, i);  // one chain 4,3,2,1,0
  idx.Add(2, 5);
  idx.Remove(1, 4);  // the head
  EXPECT_EQ(Chain(idx, 1), (std::vector<u32>{3, 2, 1, 0}));
  idx.Remove(1, 2);  // the middle
  EXPECT_EQ(Chain(idx, 1), (std::vector<u32>{3, 1, 0}));
  idx.Remove(1, 0);  // the tail
  EXPECT_EQ(Chain(idx, 1), (std::vector<u32>{3, 1}));
  idx.Remove(1, 5);    // in another chain: nothing
  idx.Remove(1, 999);  // past the chain: nothing
  EXPECT_EQ(Chain(idx, 1), (std::vector<u32>{3, 1}));
  EXPECT_EQ(Chain(idx, 2), (std::vector<u32>{5}));
  EXPECT_EQ(idx.Next(2), 1u);  // a removed element keeps its own link
}

TEST(HashIndex, RemoveIndexMatchesArrayErase) {
  std::mt19937 rng(1234);
  CountingAllocator alloc;
  HashIndex idx(16, &alloc);
  std::vector<u32> hashes;  // the model: element i has hash hashes[i]
  for (int step = 0; step < 3000; ++step) {
    const u32 op = rng() % 10;
    if (op < 6 || hashes.empty()) {
      const u32 h = rng() % 64;  // few values: long shared chains
      idx.Add(h, static_cast<u32>(hashes.size()));
      hashes.push_back(h);
    } else {
      const u32 i = rng() % hashes.size();
      idx.RemoveIndex(hashes[i], i);
      hashes.erase(hashes.begin() + i);
    }
    if (step % 50 == 0) ExpectMatches(idx, hashes);
    if (HasFailure()) return;
  }
  ExpectMatches(idx, hashes);
  // Removing down to nothing leaves every bucket empty.
  while (!hashes.empty()) {
    idx.RemoveIndex(hashes.front(), 0);
    hashes.erase(hashes.begin());
  }
  for (u32 b = 0; b < 16; ++b) EXPECT_EQ(idx.First(b), HashIndex::kNone);
}

TEST(HashIndex, CopyMoveClear) {
  CountingAllocator alloc;
  HashIndex a(8, &alloc);
  a.Add(1, 0);
  a.Add(9, 1);
  HashIndex b(a);
  EXPECT_EQ(Chain(b, 1), (std::vector<u32>{1, 0}));
  a.Add(1, 2);
  EXPECT_EQ(Chain(b, 1), (std::vector<u32>{1, 0}));  // deep copy
  HashIndex c(std::move(a));
  EXPECT_FALSE(a.IsAllocated());
  EXPECT_EQ(Chain(c, 1), (std::vector<u32>{2, 1, 0}));
  c.Clear();
  EXPECT_TRUE(c.IsAllocated());
  EXPECT_EQ(c.First(1), HashIndex::kNone);
  EXPECT_EQ(c.Next(2), HashIndex::kNone);
  c.Free();
  b.Free();
  EXPECT_EQ(alloc.Live(), 0u);
}
}  // namespace Core_Containers_HashIndex_test
