/*
 * Drives the heap registry with a test heap whose varying figures derive from one number, so that
 * totals can be worked out by hand. The registry is shared by the whole program and works on plain
 * pointers, while the fixture owns the heaps: a heap is created, then registered, and must be
 * unregistered before it is destroyed. Collecting makes the listed heaps refresh their figures and
 * copies those out with the names.
 */
#include "Core/Memory/MemoryHeap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Core_Memory_MemoryHeap_test {
namespace {

class TestHeap final : public MemoryHeap {
 public:
  TestHeap(const char* name, u64 inUse) : MemoryHeap(name), m_inUse(inUse) {}
  void CollectStats() override {
    ++collects;
    LockGuard<SpinLock> g(m_lock);
    m_stats.bytesInUse = m_inUse;
    // Never zero for the heaps used here, which makes it visible that Sum leaves peaks out.
    m_stats.peakBytesInUse = m_inUse * 2;
    m_stats.committedBytes = m_inUse + 100;
    m_stats.overheadBytes = 100;
    m_stats.reservedBytes = 4096;
    m_stats.allocCount = 3;
    m_stats.freeCount = 1;
    m_stats.lastAllocTime = static_cast<f64>(m_inUse);
  }
  void Trim() override { ++trims; }
  int collects = 0;
  int trims = 0;

 private:
  u64 m_inUse;
};

class MemoryHeaps_ : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, also after a failed ASSERT, so no pointer to
  // a dead heap stays registered.
  void TearDown() override {
    for (auto& h : heaps) MemoryHeaps::Unregister(h.get());
  }
  // Does not register the heap. The pointer stays valid as the vector grows, because only the
  // owning pointers move.
  TestHeap* Add(const char* name, u64 inUse) {
    heaps.push_back(std::make_unique<TestHeap>(name, inUse));
    return heaps.back().get();
  }
  std::vector<std::unique_ptr<TestHeap>> heaps;
  std::vector<std::string> names;
};

TEST_F(MemoryHeaps_, RegistryHoldsAtMost32) {
  const u32 before = MemoryHeaps::Count();
  for (u32 i = before; i < MemoryHeaps::kMaxHeaps; ++i) ASSERT_TRUE(MemoryHeaps::Register(Add("Heap", 1)));
  EXPECT_FALSE(MemoryHeaps::Register(Add("One too many", 1)));
  EXPECT_FALSE(MemoryHeaps::Register(heaps.front().get()));  // already listed
  EXPECT_EQ(MemoryHeaps::Count(), MemoryHeaps::kMaxHeaps);
  MemoryHeaps::Unregister(heaps.front().get());
  MemoryHeaps::Unregister(heaps.front().get());  // not listed: nothing
  EXPECT_EQ(MemoryHeaps::Count(), MemoryHeaps::kMaxHeaps - 1);
}

TEST_F(MemoryHeaps_, CollectInOrderSumAndTrim) {
  const u32 before = MemoryHeaps::Count();
  ASSERT_EQ(before, 0u);  // nothing else in this program registers heaps
  TestHeap* a = Add("A", 1000);
  TestHeap* b = Add("B", 20);
  TestHeap* c = Add("C", 300);
  for (TestHeap* h : {a, b, c}) ASSERT_TRUE(MemoryHeaps::Register(h));

  MemoryHeaps::Entry entries[MemoryHeaps::kMaxHeaps];
  u32 n = MemoryHeaps::CollectStats(entries, MemoryHeaps::kMaxHeaps);
  ASSERT_EQ(n, before + 3);
  EXPECT_EQ(std::string(entries[before].name), "A");
  EXPECT_EQ(entries[before + 2].stats.bytesInUse, 300u);
  EXPECT_EQ(a->collects, 1);

  // Removal moves the last entry into the gap.
  MemoryHeaps::Unregister(a);
  n = MemoryHeaps::CollectStats(entries, MemoryHeaps::kMaxHeaps);
  ASSERT_EQ(n, before + 2);
  EXPECT_EQ(std::string(entries[before].name), "C");
  EXPECT_EQ(std::string(entries[before + 1].name), "B");
  EXPECT_EQ(MemoryHeaps::CollectStats(entries, 1), 1u);  // bounded by the capacity

  const MemoryHeapStats sum = MemoryHeaps::Sum();
  EXPECT_EQ(sum.bytesInUse, 320u);
  // B commits 120 and C 400.
  EXPECT_EQ(sum.committedBytes, 520u);
  EXPECT_EQ(sum.overheadBytes, 200u);
  EXPECT_EQ(sum.reservedBytes, 8192u);
  EXPECT_EQ(sum.allocCount, 6u);
  EXPECT_EQ(sum.freeCount, 2u);
  // Stays 0 although B has a peak of 40 and C of 600: peaks reached at different times do not add
  // up.
  EXPECT_EQ(sum.peakBytesInUse, 0u);
  // The latest of 20 and 300, not their sum.
  EXPECT_EQ(sum.lastAllocTime, 300.0);
  MemoryHeaps::TrimAll();
  EXPECT_EQ(b->trims, 1);
  EXPECT_EQ(c->trims, 1);
  // No longer listed, so not trimmed; the fixture still owns it, so its counter can be read.
  EXPECT_EQ(a->trims, 0);
}

}  // namespace
}  // namespace Core_Memory_MemoryHeap_test
