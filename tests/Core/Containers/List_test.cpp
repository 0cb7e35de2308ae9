/*
 * Exercises a doubly linked list by changing it at both ends and in the middle, then reading it
 * back in both directions. Items does the reading and checks links and size on each call. The
 * counting allocator shows one live block per node, and none once the lists are gone.
 */
#include "Core/Containers/List.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Containers/CountingAllocator.h"

namespace Core_Containers_List_test {
namespace {
std::vector<int> Items(const List<int>& l) {
  std::vector<int> r;
  for (int v : l) r.push_back(v);
  // The backward links must agree with the forward ones.
  std::vector<int> back;
  // Inserting at the front undoes the backward walk, so both vectors end up in forward order.
  for (auto* n = l.Tail(); n; n = n->prev) back.insert(back.begin(), n->value);
  EXPECT_EQ(r, back);
  EXPECT_EQ(r.size(), l.Size());
  return r;
}
}  // namespace

TEST(List, InsertEraseKeepsBothDirectionsLinked) {
  CountingAllocator alloc;
  {
    List<int> l(&alloc, "Test/List");
    l.PushBack(2);
    l.PushBack(3);
    l.PushFront(1);
    auto* three = l.Find(3);
    l.InsertBefore(three, 25);
    // A null position means the end of the list.
    l.InsertBefore(nullptr, 4);
    EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 25, 3, 4}));
    EXPECT_EQ(alloc.Live(), 5u);
    auto* next = l.Erase(l.Find(25));
    EXPECT_EQ(next->value, 3);
    l.PopFront();
    l.PopBack();
    EXPECT_EQ(Items(l), (std::vector<int>{2, 3}));
    l.PushBack(2);
    // Removes each equal value, not just the first, and returns how many went.
    EXPECT_EQ(l.Remove(2), 2u);
    EXPECT_EQ(Items(l), (std::vector<int>{3}));
    l.PopBack();
    EXPECT_TRUE(l.Empty());
    EXPECT_EQ(l.Head(), nullptr);
    EXPECT_EQ(l.Tail(), nullptr);
    for (int i = 0; i < 10; ++i) l.PushBack(i);
    List<int> copy(l);
    List<int> moved(std::move(l));
    EXPECT_TRUE(l.Empty());
    EXPECT_EQ(Items(moved), Items(copy));
    // Erasing while iterating.
    for (auto it = moved.begin(); it != moved.end();) {
      if (*it % 2)
        it = moved.Erase(it);
      else
        ++it;
    }
    EXPECT_EQ(Items(moved), (std::vector<int>{0, 2, 4, 6, 8}));
  }
  EXPECT_EQ(alloc.Live(), 0u);
}
}  // namespace Core_Containers_List_test
