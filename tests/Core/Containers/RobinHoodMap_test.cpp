/*
 * Tests an open-addressing hash map against std::unordered_map and against exact capacities.
 * FindOrInsert reports whether the key was found, placed, placed by shifting others, or could not
 * be placed, and the tests branch on that result. Two poor hash functions force the rare paths:
 * one makes clusters so that inserts and erases shift entries, the other sends all keys to one
 * slot until an insert fails. Fixed random seeds make the sequences repeatable.
 */
#include "Core/Containers/RobinHoodMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "Core/Containers/CountingAllocator.h"
#include "Core/Text/String.h"

namespace Core_Containers_RobinHoodMap_test {
namespace {
// Compares by walking the map, so it tests iteration as well as content; lookups go to the
// reference only.
template <class Map>
void ExpectSameAs(const Map& m, const std::unordered_map<u64, u64>& ref) {
  ASSERT_EQ(m.Size(), ref.size());
  size_t visited = 0;
  for (const auto& e : m) {
    auto it = ref.find(e.key);
    ASSERT_NE(it, ref.end()) << e.key;
    EXPECT_EQ(e.value, it->second);
    ++visited;
  }
  EXPECT_EQ(visited, ref.size());
}

// Every key lands in the same home slot: runs grow until they outgrow the info byte.
struct ConstantHash {
  u64 operator()(u64) const { return 42; }
};
// Keys hash to themselves divided by 4: clusters of neighbours, so inserts shift.
struct ClusterHash {
  // Integer division gives keys 4 to 7 one hash and key 8 the next.
  u64 operator()(u64 k) const { return (k / 4) * 0x9E3779B97F4A7C15ull; }
};
}  // namespace

TEST(RobinHoodMap, RandomOperationsAgainstUnorderedMap) {
  std::mt19937_64 rng(99);
  CountingAllocator alloc;
  {
    RobinHoodMap<u64, u64> map(&alloc, "Test/Map");
    std::unordered_map<u64, u64> ref;
    for (int step = 0; step < 200000; ++step) {
      const u64 key = rng() % 5000;  // small key space: many hits and erases
      const u32 op = static_cast<u32>(rng() % 10);
      // Half of the steps insert or update, three in ten erase and two in ten look up.
      if (op < 5) {
        auto r = map.FindOrInsert(key);
        ASSERT_NE(r.entry, nullptr);
        const bool existed = ref.count(key) != 0;
        EXPECT_EQ((r.result == RobinHoodMap<u64, u64>::kFound), existed);
        if (!existed) {
          EXPECT_EQ(r.entry->value, 0u);  // value-initialised
        }
        // The entry is written before the next insert or erase, because either may move entries
        // and leave the pointer stale.
        r.entry->value = step;
        ref[key] = step;
      } else if (op < 8) {
        EXPECT_EQ(map.Erase(key), ref.erase(key) == 1);
      } else {
        const auto* e = map.Find(key);
        auto it = ref.find(key);
        ASSERT_EQ(e != nullptr, it != ref.end());
        if (e) {
          EXPECT_EQ(e->value, it->second);
        }
      }
      if (step % 20000 == 0) ExpectSameAs(map, ref);
      // A failed ASSERT inside ExpectSameAs leaves only that helper, so this check is what ends
      // the run at the first bad step.
      if (HasFailure()) return;
    }
    ExpectSameAs(map, ref);
    EXPECT_LE(map.Size(), map.Capacity() * 4 / 5);  // load limit
    EXPECT_EQ(alloc.Live(), 1u);                    // one block for entries and info bytes
  }
  EXPECT_EQ(alloc.Live(), 0u);
}

TEST(RobinHoodMap, CapacityDoublesFrom8WithinTheLoadLimit) {
  RobinHoodMap<u64, int> map;
  EXPECT_EQ(map.Capacity(), 0u);
  // Looking up in a map that has no storage yet must work and find nothing.
  EXPECT_EQ(map.Find(1), nullptr);
  std::vector<u32> caps;
  for (u64 k = 0; k < 14; ++k) {
    map[k * 977] = static_cast<int>(k);
    caps.push_back(map.Capacity());
  }
  // 80% of 8 is 6: the seventh key doubles; 80% of 16 is 12: the thirteenth doubles again.
  EXPECT_EQ(caps, (std::vector<u32>{8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 32, 32}));
  // At 1024 slots the limit is 819 entries, so the capacity goes on to 2048, which allows 1638.
  ASSERT_TRUE(map.Reserve(1000));
  EXPECT_EQ(map.Capacity(), 2048u);  // 1000 > 80% of 1024
  for (u64 k = 0; k < 14; ++k) EXPECT_EQ(*map.FindValue(k * 977), static_cast<int>(k));
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  // Clear drops the entries but keeps the storage for reuse.
  EXPECT_EQ(map.Capacity(), 2048u);
  EXPECT_EQ(map.Find(977), nullptr);
}

TEST(RobinHoodMap, ShiftedPlacementAndBackwardShiftErase) {
  RobinHoodMap<u64, u64, ClusterHash> map;
  // Room for 100 entries means 128 slots, with a limit of 102. The inserts below never grow the
  // table, so shifts come from the clusters alone.
  map.Reserve(100);
  bool sawShift = false;
  std::unordered_map<u64, u64> ref;
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100; ++i) {
    u64 k = rng() % 400;
    auto r = map.FindOrInsert(k);
    if (r.result == decltype(map)::kShifted) sawShift = true;
    r.entry->value = k + 1;
    ref[k] = k + 1;
  }
  EXPECT_TRUE(sawShift);
  ExpectSameAs(map, ref);
  // Erasing while iterating visits every entry exactly once.
  const size_t before = map.Size();
  size_t visited = 0;
  for (auto it = map.begin(); it != map.end();) {
    ++visited;
    if (it->key % 2) {
      ref.erase(it->key);
      // Erasing pulls later entries of the run back, so the freed slot may already hold the next
      // one. The loop goes on from the returned iterator; stepping past it would skip that entry.
      it = map.Erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(visited, before);
  ExpectSameAs(map, ref);
  // Iteration would not notice a broken run, so each survivor is also looked up by key.
  for (const auto& [k, v] : ref) EXPECT_NE(map.Find(k), nullptr);
}

TEST(RobinHoodMap, EraseDuringIterationNeverRevisits) {
  RobinHoodMap<u64, u64, ClusterHash> map;
  std::unordered_map<u64, int> seen;
  for (u64 k = 0; k < 300; ++k) map[k * 3] = k;
  for (auto it = map.begin(); it != map.end();) {
    // The count is raised before the erase and must be exactly 1. An entry moved to a slot still
    // ahead of the iterator would show up as 2.
    EXPECT_EQ(++seen[it->key], 1) << "visited twice: " << it->key;
    it = map.Erase(it);
  }
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_TRUE(map.Empty());
}

TEST(RobinHoodMap, DegenerateHashFailsInsteadOfGrowingWithoutEnd) {
  CountingAllocator alloc;
  RobinHoodMap<u64, u64, ConstantHash> map(&alloc);
  u32 placed = 0;
  // Starts as a result other than kFailed, so the check after the loop fails if all 1000 inserts
  // succeed.
  RobinHoodMap<u64, u64, ConstantHash>::InsertResult last = decltype(map)::kPlaced;
  for (u64 k = 0; k < 1000; ++k) {
    auto r = map.FindOrInsert(k);
    last = r.result;
    if (r.result == decltype(map)::kFailed) {
      EXPECT_EQ(r.entry, nullptr);
      // There is no entry to write on failure, so the loop has to end before the assignment below.
      break;
    }
    r.entry->value = k;
    ++placed;
  }
  EXPECT_EQ(last, decltype(map)::kFailed);
  EXPECT_GT(placed, 100u);
  EXPECT_EQ(map.Size(), placed);
  // What was placed is intact and still found.
  for (u64 k = 0; k < placed; ++k) ASSERT_NE(map.Find(k), nullptr) << k;
  // Doubling cannot separate equal hashes, so the map has to give up while the table is still of
  // modest size.
  EXPECT_LE(map.Capacity(), 1u << 16);
}

TEST(RobinHoodMap, NonTrivialValuesAndCopies) {
  CountingAllocator alloc;
  {
    RobinHoodMap<u64, String> map(&alloc);
    for (u64 k = 0; k < 200; ++k) {
      auto r = map.FindOrInsert(k);
      r.entry->value.Assign("a value long enough for the heap, number ");
      r.entry->value.AppendFormat("%llu", static_cast<unsigned long long>(k));
    }
    // Erases 67 of the 200 keys, so the copy and the move below start from a table whose string
    // values have been destroyed and shifted.
    for (u64 k = 0; k < 200; k += 3) map.Erase(k);
    RobinHoodMap<u64, String> copy(map);
    RobinHoodMap<u64, String> moved(std::move(map));
    // The move empties the source, while the copy made before it keeps its own strings.
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(copy.Size(), moved.Size());
    for (const auto& e : copy) EXPECT_TRUE(moved.Find(e.key)->value == e.value);
    EXPECT_EQ(moved.Find(3), nullptr);
    EXPECT_NE(moved.Find(4), nullptr);
  }
  EXPECT_EQ(alloc.Live(), 0u);
}
}  // namespace Core_Containers_RobinHoodMap_test
