#include "Core/Containers/SmallSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Core_Containers_SmallSort_test {
namespace {

struct Item {
  int key;
  int order;  // place before the sort
};

// Each case against the library's stable sort: the same keys in the same order, equal keys in the
// order they came.
TEST(SmallSort, OrdersByKeyAndKeepsEqualKeysInTheirOrder) {
  const std::vector<std::vector<int>> cases = {
      {}, {7}, {1, 2, 3}, {3, 2, 1}, {2, 2, 2, 2}, {5, 1, 5, 1, 3, 3, 0, 5}, {-1, 4, -1, 0, 4, 9, -7, 0, 0},
  };
  for (const std::vector<int>& keys : cases) {
    std::vector<Item> mine, theirs;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) mine.push_back({keys[static_cast<size_t>(i)], i});
    theirs = mine;
    auto less = [](const Item& a, const Item& b) { return a.key < b.key; };
    StableSortSmall(mine.begin(), mine.end(), less);
    std::stable_sort(theirs.begin(), theirs.end(), less);
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      EXPECT_EQ(mine[i].key, theirs[i].key) << "case of " << keys.size() << ", at " << i;
      EXPECT_EQ(mine[i].order, theirs[i].order) << "case of " << keys.size() << ", at " << i;
    }
  }
}

// Plain arrays (pointers as iterators) and a part of one: what lies outside the range stays.
TEST(SmallSort, SortsOnlyTheGivenRangeOfAnArray) {
  unsigned order[] = {9, 4, 3, 1, 2, 0};
  StableSortSmall(order + 1, order + 5, [](unsigned a, unsigned b) { return a < b; });
  const unsigned expected[] = {9, 1, 2, 3, 4, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(order[i], expected[i]) << i;
}

}  // namespace
}  // namespace Core_Containers_SmallSort_test
