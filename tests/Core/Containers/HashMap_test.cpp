#include "Core/Containers/HashMap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "Core/Containers/CountingAllocator.h"

namespace Core_Containers_HashMap_test {
TEST(HashMap, RandomOperationsAgainstUnorderedMap) {
  std::mt19937 rng(7);
  CountingAllocator alloc;
  {
    HashMap<u32, u32> map(&alloc, "Test/HashMap");
    std::unordered_map<u32, u32> ref;
    for (int step = 0; step < 50000; ++step) {
      const u32 key = rng() % 3000;
      const u32 op = rng() % 10;
      if (op < 5) {
        auto [e, added] = map.FindOrInsert(key);
        EXPECT_EQ(added, ref.count(key) == 0);
        e->value = step;
        ref[key] = step;
      } else if (op < 8) {
        EXPECT_EQ(map.Erase(key), ref.erase(key) == 1);
      } else {
        const u32* v = map.FindValue(key);
        auto it = ref.find(key);
        ASSERT_EQ(v != nullptr, it != ref.end());
        if (v) {
          EXPECT_EQ(*v, it->second);
        }
      }
      if (HasFailure()) return;
    }
    ASSERT_EQ(map.Size(), ref.size());
    for (const auto& e : map) EXPECT_EQ(ref.at(e.key), e.value);
    map.Clear();
    EXPECT_EQ(map.Find(5), nullptr);
  }
  EXPECT_EQ(alloc.Live(), 0u);
}

// A reserved map, empty or not, takes no block for as many entries as it was reserved for.
TEST(HashMap, AReservedMapTakesNoBlockUpToItsRoom) {
  for (const u32 before : {0u, 5u}) {
    CountingAllocator alloc;
    {
      HashMap<u32, u32> map(&alloc, "Test/HashMap");
      for (u32 k = 0; k < before; ++k) map[k] = k;
      map.Reserve(300);
      const size_t taken = alloc.allocations;
      for (u32 k = before; k < 300; ++k) map[k] = k * 2;
      EXPECT_EQ(alloc.allocations, taken) << before << " entries before the reserve";
      for (u32 k = 0; k < 300; ++k) ASSERT_EQ(*map.FindValue(k), k < before ? k : k * 2);
    }
    EXPECT_EQ(alloc.Live(), 0u);
  }
}

TEST(HashMap, TextKeysAndInsertionOrder) {
  HashMap<StringView, int> map;
  const char* names[] = {"alpha", "beta", "gamma", "delta"};
  for (int i = 0; i < 4; ++i) map[StringView(names[i])] = i;
  int i = 0;
  for (const auto& e : map) EXPECT_EQ(e.key, StringView(names[i++]));
  std::string probe = "gamma";  // another buffer, equal text
  ASSERT_NE(map.Find(StringView(probe)), nullptr);
  EXPECT_EQ(map.Find(StringView(probe))->value, 2);
  // Erase moves the last entry into the hole.
  EXPECT_TRUE(map.Erase("alpha"));
  EXPECT_EQ(map.At(0).key, StringView("delta"));
  EXPECT_EQ(map.IndexOf("delta"), 0u);
  EXPECT_EQ(map.IndexOf("alpha"), (HashMap<StringView, int>::kNotFound));
}
}  // namespace Core_Containers_HashMap_test
