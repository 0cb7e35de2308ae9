// A thread's kept lists: the kept copy is emptied at every use and given its largest room once, when it
// is made; a use nested in another gets a copy of its own, so the outer one is never emptied under it.
#include <gtest/gtest.h>

#include <vector>

#include "Game/Gameplay/Rules/ThreadKeptLists.h"

namespace Game_App_ThreadKeptLists_test {
namespace {
struct Lists {
  std::vector<int> items;
  int clears = 0;
  int keeps = 0;
  void Clear() {
    items.clear();
    ++clears;
  }
  void KeepRoomForReuse() {
    items.reserve(500);
    ++keeps;
  }
};
}  // namespace

TEST(ThreadKeptLists, TheKeptCopyHoldsItsRoomAcrossUsesAndANestedUseGetsItsOwn) {
  const int* room = nullptr;
  {
    ThreadKeptLists<Lists> kept;
    Lists& lists = kept.Get();
    EXPECT_EQ(lists.keeps, 1) << "room is taken when the thread's copy is made";
    EXPECT_GE(lists.items.capacity(), 500u);
    room = lists.items.data();
    lists.items.assign(400, 7);
    {
      ThreadKeptLists<Lists> nested;
      Lists& inner = nested.Get();
      EXPECT_NE(&inner, &lists);
      EXPECT_EQ(inner.keeps, 0) << "a nested use's own copy takes no room beforehand";
      EXPECT_EQ(inner.clears, 0);
      inner.items.push_back(1);
    }
    EXPECT_EQ(lists.items.size(), 400u) << "the nested use left the outer lists alone";
  }
  ThreadKeptLists<Lists> again;
  Lists& lists = again.Get();
  EXPECT_TRUE(lists.items.empty()) << "every use starts empty";
  EXPECT_EQ(lists.items.data(), room) << "and in the room kept";
  EXPECT_EQ(lists.keeps, 1);
  lists.items.assign(500, 1);
  EXPECT_EQ(lists.items.data(), room) << "the largest use fits the room taken at the start";
}
}  // namespace Game_App_ThreadKeptLists_test
