#include "Core/Containers/HierBitSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Core/Containers/CountingAllocator.h"

namespace Core_Containers_HierBitSet_test {
namespace {
// The set must hold exactly `model`'s bits, keep its summary exact and every word past the count zero.
void ExpectMatches(const HierBitSet& set, const std::vector<bool>& model) {
  ASSERT_EQ(set.Size(), model.size());
  const HierBitSetView& v = set.View();
  u32 count = 0;
  for (u32 i = 0; i < model.size(); ++i) {
    ASSERT_EQ(set.Test(i), model[i]) << "bit " << i;
    count += model[i];
  }
  EXPECT_EQ(set.Count(), count);
  const u32 words = HierBitSet::BitWords(set.Size());
  for (u32 w = 0; w < words; ++w) {
    const bool flagged = (v.summary[w >> 5] >> (w & 31)) & 1u;
    ASSERT_EQ(flagged, v.bits[w] != 0) << "summary of word " << w;
  }
  // Storage is kept in four-word groups: the rest of the last group must read zero.
  for (u32 w = words; w < ((words + 3) & ~3u); ++w) EXPECT_EQ(v.bits[w], 0u) << "word past the count " << w;
  if (words && (set.Size() & 31)) {
    EXPECT_EQ(v.bits[words - 1] >> (set.Size() & 31), 0u) << "bits past n";
  }
  const u32 summaryWords = HierBitSet::SummaryWords(set.Size());
  for (u32 s = summaryWords; s < ((summaryWords + 3) & ~3u); ++s) EXPECT_EQ(v.summary[s], 0u);
}

std::vector<u32> Collect(const HierBitSet& set) {
  std::vector<u32> out;
  set.ForEach([&](u32 i) { out.push_back(i); });
  return out;
}

TEST(HierBitSet, SetClearAndScansAgreeWithAModel) {
  std::mt19937 rng(3);
  const u32 sizes[] = {1, 31, 32, 33, 1023, 1024, 1025, 5000};
  for (u32 n : sizes) {
    HierBitSet set(n, false);
    std::vector<bool> model(n, false);
    for (u32 k = 0; k < 4 * n; ++k) {
      const u32 i = rng() % n;
      const bool on = rng() & 1;
      set.Assign(i, on);
      model[i] = on;
    }
    ExpectMatches(set, model);
    std::vector<u32> expected;
    for (u32 i = 0; i < n; ++i)
      if (model[i]) expected.push_back(i);
    EXPECT_EQ(Collect(set), expected) << n;
    std::vector<u32> down;
    set.ForEachDescending([&](u32 i) { down.push_back(i); });
    EXPECT_EQ(down, std::vector<u32>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(set.FindFirst(), expected.empty() ? HierBitSet::kNone : i64(expected.front()));
    EXPECT_EQ(set.FindLast(), expected.empty() ? HierBitSet::kNone : i64(expected.back()));
    for (u32 i = 0; i < n; i += 7) {
      auto it = std::lower_bound(expected.begin(), expected.end(), i);
      EXPECT_EQ(set.FindNext(i), it == expected.end() ? HierBitSet::kNone : i64(*it)) << n << " from " << i;
    }
  }
}

TEST(HierBitSet, EmptySetAnswersNone) {
  HierBitSet set;
  EXPECT_EQ(set.FindFirst(), HierBitSet::kNone);
  EXPECT_EQ(set.FindLast(), HierBitSet::kNone);
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Any());
  set.Resize(3000);
  EXPECT_EQ(set.FindLast(), HierBitSet::kNone);
  EXPECT_DEATH(set.First(), "");
}

// Resizing keeps the bits below both counts, fills new ones as asked and drops the ones past the end,
// including the summary bits of dropped words.
TEST(HierBitSet, ResizeKeepsFillsAndTrims) {
  struct Case {
    u32 from, to;
    bool fill;
  };
  const Case cases[] = {{0, 100, true},  {40, 2100, true}, {2100, 40, false}, {1030, 1025, false}, {64, 65, true},
                        {33, 32, false}, {5000, 0, false}, {100, 100, true},  {1, 4097, false},    {3000, 3072, true}};
  for (const Case& c : cases) {
    HierBitSet set(c.from, true);
    std::vector<bool> model(c.from, true);
    set.Resize(c.to, c.fill);
    model.resize(c.to, c.fill);
    ExpectMatches(set, model);
    // Growing again after a shrink must not resurrect dropped bits.
    const u32 regrow = c.to + 70;
    set.Resize(regrow, false);
    model.resize(regrow, false);
    ExpectMatches(set, model);
  }
}

TEST(HierBitSet, SetAllClearAllAndReset) {
  for (u32 n : {1u, 32u, 33u, 1024u, 1057u, 40000u}) {
    HierBitSet set(n, false);
    set.SetAll();
    ExpectMatches(set, std::vector<bool>(n, true));
    EXPECT_EQ(set.FindLast(), i64(n - 1));
    set.ClearAll();
    ExpectMatches(set, std::vector<bool>(n, false));
  }
  HierBitSet set(100, true);
  set.Reset();
  EXPECT_EQ(set.Size(), 0u);
  set.Resize(100);
  EXPECT_EQ(set.Count(), 0u);
}

TEST(HierBitSet, SwapBitsKeepsTheSummaryExact) {
  HierBitSet set(3000, false);
  set.Set(5);
  set.SwapBits(5, 2900);  // the only bit of its word leaves it
  std::vector<bool> model(3000, false);
  model[2900] = true;
  ExpectMatches(set, model);
  set.Move(2900, 2900);
  set.SwapBits(10, 20);  // both clear: nothing
  ExpectMatches(set, model);
}

TEST(HierBitSet, AlgebraMatchesWordOperations) {
  std::mt19937 rng(11);
  const u32 n = 4200;
  HierBitSet a(n, false), b(n, false);
  std::vector<bool> ma(n), mb(n);
  for (u32 i = 0; i < n; ++i) {
    // Sparse in places so that whole summary words are empty in one set and not the other.
    ma[i] = (i < 2048) && (rng() % 3 == 0);
    mb[i] = (i > 1000) && (rng() % 5 == 0);
    a.Assign(i, ma[i]);
    b.Assign(i, mb[i]);
  }
  auto make = [&](auto op) {
    std::vector<bool> r(n);
    for (u32 i = 0; i < n; ++i) r[i] = op(ma[i], mb[i]);
    return r;
  };
  HierBitSet x = a;
  x.And(b);
  ExpectMatches(x, make([](bool p, bool q) { return p && q; }));
  x = a;
  x.AndNot(b);
  ExpectMatches(x, make([](bool p, bool q) { return p && !q; }));
  x = a;
  x.Or(b);
  ExpectMatches(x, make([](bool p, bool q) { return p || q; }));
  HierBitSet y;
  y.AssignAnd(a, b);
  ExpectMatches(y, make([](bool p, bool q) { return p && q; }));
  y.AssignAndNot(a, b);
  ExpectMatches(y, make([](bool p, bool q) { return p && !q; }));
  HierBitSet z = b;
  z.AssignAndNot(a, z);  // the target is the subtrahend
  ExpectMatches(z, make([](bool p, bool q) { return p && !q; }));
  const HierBitSet* both[] = {&a, &b};
  y.AssignUnion(both, 2);
  ExpectMatches(y, make([](bool p, bool q) { return p || q; }));
  std::vector<u32> anded;
  a.ForEachAnd(b, [&](u32 i) { anded.push_back(i); });
  HierBitSet ab;
  ab.AssignAnd(a, b);
  EXPECT_EQ(anded, Collect(ab));
}

TEST(HierBitSet, CombiningDifferentCountsTraps) {
  HierBitSet a(100, false), b(101, false);
  EXPECT_DEATH(a.And(b), "");
  EXPECT_DEATH(a.Or(b), "");
  EXPECT_DEATH(a.AndNot(b), "");
}

TEST(HierBitSet, EqualityAndHashFollowTheBits) {
  HierBitSet a(500, false), b(500, false);
  EXPECT_TRUE(a.Equals(b));
  a.Set(77);
  EXPECT_FALSE(a.Equals(b));
  b.Set(77);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.Hash(), b.Hash());
  b.Set(78);
  EXPECT_NE(a.Hash(), b.Hash());
  EXPECT_FALSE(a.Equals(HierBitSet(501, false)));
  // A bit dropped by a shrink leaves no trace in the words that the hash reads.
  HierBitSet c(500, false);
  c.Set(77);
  c.Resize(600);
  c.Set(550);
  c.Resize(500);
  EXPECT_EQ(c.Hash(), a.Hash());
}

// ForEach reads each word when it gets there: clearing the bit in hand is safe and a bit cleared in a
// later word is not visited.
TEST(HierBitSet, IterationToleratesClearingAhead) {
  HierBitSet set(3000, false);
  for (u32 i : {3u, 40u, 1500u, 2999u}) set.Set(i);
  std::vector<u32> seen;
  set.ForEach([&](u32 i) {
    seen.push_back(i);
    const_cast<HierBitSet&>(set).Clear(i);
    if (i == 40) const_cast<HierBitSet&>(set).Clear(1500);
  });
  EXPECT_EQ(seen, (std::vector<u32>{3, 40, 2999}));
  EXPECT_FALSE(set.Any());
}

TEST(HierBitSet, StorageComesFromItsAllocatorAndIsReused) {
  CountingAllocator alloc;
  {
    HierBitSet set(&alloc);
    set.Resize(10000, true);
    const u64 afterFirst = alloc.allocations;
    EXPECT_EQ(afterFirst, 2u);  // one block per level
    set.Resize(10);
    set.Resize(9000, false);
    EXPECT_EQ(alloc.allocations, afterFirst) << "a resize that fits reuses the storage";
    HierBitSet copy(&alloc);
    copy = set;
    EXPECT_TRUE(copy.Equals(set));
    HierBitSet moved(std::move(copy));
    EXPECT_EQ(copy.Size(), 0u);
    EXPECT_TRUE(moved.Equals(set));
    EXPECT_EQ(moved.Allocator(), &alloc);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved.View().bits) % 16, 0u);
  }
  EXPECT_EQ(alloc.Live(), 0u);
}

// Growing one bit at a time (a set over handle indices) copies its words a logarithmic number of
// times, not once per four words.
TEST(HierBitSet, GrowingOneBitAtATimeReallocatesRarely) {
  CountingAllocator alloc;
  HierBitSet set(&alloc);
  for (u32 n = 1; n <= 100000; ++n) {
    set.Resize(n);
    set.Set(n - 1);
  }
  EXPECT_EQ(set.Count(), 100000u);
  EXPECT_LT(alloc.allocations, 40u) << "3,125 bit words reached by doubling from 4";
}
// Grace-period timers: members age in groups of four, leave at 1.0, and what the walk does not reach
// keeps its state.
TEST(HierBitSet, AdvanceTimersAgesGroupsAndDropsExpiredMembers) {
  HierBitSet set(2100, false);
  std::vector<f32> timers(2100 + 4, 0.0f);
  for (u32 i : {1u, 2u, 40u, 41u, 2050u}) set.Set(i);
  timers[1] = 0.5f;    // reaches exactly 1.0: leaves
  timers[2] = 0.499f;  // reaches 0.999: stays
  timers[3] = 0.25f;   // not a member, shares the group of 1 and 2
  timers[40] = 0.9f, timers[41] = 0.9f;  // the whole word 1 expires
  timers[2050] = 0.0f;
  const f32 step[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  set.AdvanceTimers(set, timers.data(), step);
  EXPECT_FALSE(set.Test(1));
  EXPECT_TRUE(set.Test(2));
  EXPECT_FLOAT_EQ(timers[3], 0.75f);
  EXPECT_FALSE(set.Test(3));
  EXPECT_FLOAT_EQ(timers[4], 0.0f);  // the next group has no member: untouched
  EXPECT_FALSE(set.Test(40) || set.Test(41));
  EXPECT_EQ(set.View().bits[1], 0u);
  EXPECT_EQ(set.View().summary[0] & 2u, 0u);  // its summary bit is cleared
  EXPECT_TRUE(set.Test(2050));
  EXPECT_FLOAT_EQ(timers[2050], 0.5f);
  EXPECT_EQ(set.Count(), 2u);

  // A target whose bits lie under a walked summary word of zero keeps them.
  HierBitSet target(2100, false);
  target.Set(5);
  target.Set(2060);
  HierBitSet walked(2100, false);
  walked.Set(2061);
  std::vector<f32> t2(2104, 0.0f);
  t2[2061] = 0.9f;
  target.AdvanceTimers(walked, t2.data(), step);
  EXPECT_TRUE(target.Test(5));
  EXPECT_TRUE(target.Test(2060));  // not a member of the walked set: its bit stays
  EXPECT_FALSE(target.Test(2061));
  EXPECT_FLOAT_EQ(t2[2060], 0.5f);  // shares the group: aged all the same
}
}  // namespace
}  // namespace Core_Containers_HierBitSet_test
