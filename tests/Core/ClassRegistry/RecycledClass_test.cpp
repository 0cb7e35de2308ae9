#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ClassRegistry/ClassRoom.h"

#include <gtest/gtest.h>

#include "Core/Memory/GlobalHeap.h"

namespace Core_ClassRegistry_RecycledClass_test {
namespace {

struct Shot : RttiBase {
  static ClassDescriptor s_class;
  double payload[6] = {1, 2, 3, 4, 5, 6};
};
DURN_RTTI_CLASS_RECYCLED(Shot, RttiBase, "RecycledClassTestShot");

// A class declared recycled makes its instances through the factory from its own allocator: an
// instance destroyed gives its block to the next one, constructed afresh.
TEST(RecycledClass, ARecycledClassReusesTheBlocksOfDestroyedInstances) {
  ASSERT_NE(Shot::s_class.allocator, nullptr);
  ASSERT_NE(Shot::s_class.allocator, DefaultAllocator::Get());
  auto* first = static_cast<Shot*>(Shot::s_class.Create());
  first->payload[0] = 99;
  Rtti::Destroy(first);
  auto* second = static_cast<Shot*>(Shot::s_class.Create());
  EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  EXPECT_EQ(second->payload[0], 1.0);
  EXPECT_EQ(second->GetClass(), &Shot::s_class);
  Rtti::Destroy(second);
}

struct Drone : RttiBase {
  static ClassDescriptor s_class;
  double state[5] = {7, 0, 0, 0, 0};
};
DURN_RTTI_CLASS_RECYCLED(Drone, RttiBase, "RecycledClassTestDrone");

struct Plain : RttiBase {
  static ClassDescriptor s_class;
  int value = 3;
};
DURN_RTTI_CLASS(Plain, RttiBase);

// Room kept ahead serves a first high of instances alive at once without the heap; each comes clean;
// a second ask for no more makes nothing; a class on the default allocator is left alone.
TEST(RecycledClass, RoomKeptAheadServesTheFirstHighWithoutTheHeap) {
  constexpr u32 kHigh = 6;
  EXPECT_EQ(Rtti::KeepRoom(Drone::s_class, kHigh), kHigh);
  EXPECT_EQ(Rtti::KeepRoom(Drone::s_class, kHigh), 0u);
  EXPECT_EQ(Rtti::KeepRoom(Drone::s_class, kHigh - 2), 0u);
  Drone* alive[kHigh + 1] = {};
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i < kHigh; ++i) {
    alive[i] = static_cast<Drone*>(Drone::s_class.Create());
    EXPECT_EQ(alive[i]->state[0], 7.0);
    EXPECT_EQ(alive[i]->GetClass(), &Drone::s_class);
    alive[i]->state[0] = -1;
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // Past the room the heap serves, as before.
  alive[kHigh] = static_cast<Drone*>(Drone::s_class.Create());
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before + 1);
  for (Drone* d : alive) Rtti::Destroy(d);
  // A larger ask tops up what the recycler keeps: the whole larger high is then served again.
  EXPECT_EQ(Rtti::KeepRoom(Drone::s_class, kHigh + 3), kHigh + 3);
  EXPECT_EQ(Rtti::RoomMade(Drone::s_class), kHigh + 3);
  Drone* more[kHigh + 3] = {};
  const u64 again = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (Drone*& d : more) d = static_cast<Drone*>(Drone::s_class.Create());
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, again);
  for (Drone* d : more) Rtti::Destroy(d);

  EXPECT_EQ(Rtti::KeepRoom(Plain::s_class, 4), 0u);
  EXPECT_EQ(Rtti::RoomMade(Plain::s_class), 0u);
}

}  // namespace
}  // namespace Core_ClassRegistry_RecycledClass_test
