/*
 * Checks the list that ties each warned target to a volume and an expiry time, from adding and
 * dropping entries to sending them and acting on them. A server list is written through a
 * BitStreamDelta into `wire`, and a client list reads it back with the sender's time and its own.
 * UpdateWarnings reaches the world only through hooks and a context pointer, so a plain struct can
 * stand in for it. The last test checks when a volume touches a box.
 */
#include "Game/GameEntity/WarningRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/GameEntity/AreaShape.h"

namespace Game_GameEntity_WarningRecords_test {
namespace {

TEST(WarningRecords, SecondVolumeKeepsTheFirstExpiry) {
  WarningList list;
  list.Add(7, 100, 12.5);
  list.Add(7, 101, 99.0);
  ASSERT_EQ(list.Count(), 1u);
  // A target has one entry: the second Add changes its volume to 101 but leaves 12.5 as the
  // expiry, so a change of volume does not buy more time.
  EXPECT_EQ(list.Find(7)->volume, 101u);
  EXPECT_EQ(list.Find(7)->expiry, 12.5);
  list.Add(8, 100, 3.0);
  list.Add(9, 100, 4.0);
  EXPECT_TRUE(list.RemoveTarget(7));
  // Removal fills the gap with the last entry, so 7, 8, 9 becomes 9, 8. Indices and order do not
  // survive a removal.
  EXPECT_EQ(list.At(0).target, 9u);
  EXPECT_FALSE(list.RemoveTarget(7));
  const bool dropped = list.DropIf([](const Warning& w, void*) { return w.target == 9; }, nullptr);
  EXPECT_TRUE(dropped);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).target, 8u);
}

TEST(WarningRecords, RoundTripMovesExpiriesToTheLocalClock) {
  WarningList server;
  server.Add(5, 0xFFFFFFFFu, 110.0);
  server.Add(6, 2, 0.0);
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  server.Write(w);
  ASSERT_FALSE(w.failed);
  BitStream readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
  WarningList client;
  ASSERT_TRUE(client.Read(r, 100.0, 40.0));
  ASSERT_EQ(client.Count(), 2u);
  EXPECT_EQ(client.At(0).target, 5u);
  EXPECT_EQ(client.At(0).volume, 0xFFFFFFFFu);
  // 110 on the server's clock is 10 s after its time of 100, which is 50 on a local clock showing
  // 40. The entry with expiry 0 is not moved, or it would become -60.
  EXPECT_EQ(client.At(0).expiry, 50.0);
  EXPECT_EQ(client.At(1).expiry, 0.0);  // 0 stays 0
  EXPECT_EQ(client.At(1).volume, 2u);
}

// With an 8-bit count, 256 warnings would go out as 0 followed by 256 records the reader cannot place.
TEST(WarningRecords, MoreThan255WarningsAreCappedOnTheWire) {
  TestLog log;
  WarningList server;
  for (u32 i = 0; i < 300; ++i) server.Add(i, 1000 + i, 5.0);
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  server.Write(w);
  // Written twice into one stream, so that a count that disagrees with the records sent would
  // throw off the second read.
  server.Write(w);
  BitStream readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
  WarningList client;
  ASSERT_TRUE(client.Read(r, 0.0, 0.0));
  EXPECT_EQ(client.Count(), 255u);
  EXPECT_EQ(client.At(254).volume, 1254u);
  // The second record still starts where the reader expects it.
  ASSERT_TRUE(client.Read(r, 0.0, 0.0));
  // Still 255 and not 510: a successful read replaces the list.
  EXPECT_EQ(client.Count(), 255u);
  EXPECT_EQ(server.Count(), 300u);
  // Both writes were over the limit, but the error is logged once.
  EXPECT_EQ(log.Count(LOG_ERROR, "300 warnings at once; only the first 255 are sent"), 1);
}

TEST(WarningRecords, TruncatedRecordKeepsTheList) {
  WarningList server;
  server.Add(5, 6, 7.0);
  server.Add(8, 9, 10.0);
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  server.Write(w);
  BitStream cut(wire.data, 3);
  BitStream readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &cut);
  WarningList client;
  // An entry from before the failed read, which must be the only one afterwards. Nothing of the
  // cut message may get into the list.
  client.Add(1, 2, 3.0);
  TestLog log;
  EXPECT_FALSE(client.Read(r, 0.0, 0.0));
  ASSERT_EQ(client.Count(), 1u);
  EXPECT_EQ(client.At(0).target, 1u);
}

struct World {
  // Targets and volumes share this one list of ids, as the `alive` hook is asked about both ends
  // of a warning.
  std::vector<u32> live;
  std::vector<Warning> killed;
};

TEST(WarningRecords, ExpiredWarningsKillAndGoneEndsAreDropped) {
  World world{{1, 2, 3, 10, 11}, {}};
  WarningUpdateHooks hooks;
  hooks.alive = [](u32 id, void* c) {
    const auto& live = static_cast<World*>(c)->live;
    return std::find(live.begin(), live.end(), id) != live.end();
  };
  hooks.kill = [](const Warning& w, void* c) { static_cast<World*>(c)->killed.push_back(w); };
  hooks.context = &world;
  WarningList list;
  list.Add(1, 10, 5.0);   // expired
  list.Add(2, 11, 50.0);  // still running
  list.Add(3, 12, 1.0);   // its volume is gone
  list.Add(4, 10, 1.0);   // its target is gone
  // Returns true because two entries were dropped. An expiry equal to the current time counts as
  // expired, so target 1 is killed, while the entries with a gone end are dropped without a kill
  // although their expiry has passed too.
  EXPECT_TRUE(UpdateWarnings(list, 5.0, hooks));
  ASSERT_EQ(world.killed.size(), 1u);
  EXPECT_EQ(world.killed[0].target, 1u);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(0).target, 1u);  // a survivor is hit again next update
  EXPECT_EQ(list.At(1).target, 2u);
  // Target 1 is killed again, yet the result is false: it reports a changed list, not a kill.
  EXPECT_FALSE(UpdateWarnings(list, 6.0, hooks));
  EXPECT_EQ(world.killed.size(), 2u);
}

TEST(WarningRecords, VolumesOverlapBoxes) {
  const Vec4 outline[] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {100, 0, 100, 0}, {0, 0, 100, 0}};
  AreaShape area;
  area.Build(outline, 4, "danger");
  const Vec3 points[] = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}};
  // The volume reaches from height 0 to 20 over the same square as the area. The area is needed
  // for a box such as 40 to 60, which lies inside and holds none of the four points.
  const WarningVolumeShape volume{points, 4, 0.0f, 20.0f, &area};
  struct Case {
    Aabb box;
    bool overlaps;
  };
  const Case cases[] = {
      {{Vec3(40, 5, 40), Vec3(60, 15, 60)}, true},     // inside, no outline point in it
      {{Vec3(-10, 5, -10), Vec3(10, 15, 10)}, true},   // holds a corner point
      {{Vec3(40, 25, 40), Vec3(60, 35, 60)}, false},   // above the volume
      {{Vec3(40, -30, 40), Vec3(60, 30, 60)}, true},   // spans its height
      {{Vec3(120, 5, 40), Vec3(140, 15, 60)}, false},  // beside it
  };
  for (const Case& c : cases)
    EXPECT_EQ(WarningVolumesOverlapBox(&volume, 1, c.box), c.overlaps) << c.box.min.x << "," << c.box.min.y;
  EXPECT_FALSE(WarningVolumesOverlapBox(nullptr, 0, cases[0].box));
}

}  // namespace
}  // namespace Game_GameEntity_WarningRecords_test
