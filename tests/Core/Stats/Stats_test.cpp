/*
 * Checks the stats registry, the groups that register with it, their listeners and the allocator
 * behind them. A group owns value slots that callers write through returned pointers; Update
 * publishes them once the group's period has passed, and the registry passes the data to the
 * listeners in that group's slots. Global listeners hear of registrations and item changes
 * instead. Time comes from the shared g_FrameTimer, which the tests set by hand, and each test
 * uses a registry of its own.
 */
#include "Core/Stats/Stats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Time/FrameTimer.h"

namespace Core_Stats_Stats_test {
namespace {

// The values are copied, so a test can inspect a publication after the group has reset its slots.
// Counter items are integers whose bits sit in these floats; PublishedInt reads them back.
struct Published {
  u32 group;
  f32 time;
  std::vector<f32> values;
};

// One listener type serves both roles: the registry calls OnValuesPublished for group slots, and
// the other two methods for global listeners. A test tells the roles apart by which vector has
// grown.
struct RecordingListener : StatsListener {
  std::vector<Published> published;
  std::vector<std::string> registered;
  std::vector<u32> changedCounts;
  void OnValuesPublished(const StatGroupRecord& g, f32 time, const void* data, u32 size) override {
    const f32* v = static_cast<const f32*>(data);
    // The size is in bytes and a value takes four, so size / 4 is the element count.
    published.push_back({g.index, time, std::vector<f32>(v, v + size / 4)});
  }
  void OnGroupChanged(const StatGroupRecord&, const StatItem*, u32 count) override { changedCounts.push_back(count); }
  void OnGroupRegistered(const StatGroupRecord&, StringView name, u32 dataSize) override {
    registered.push_back(std::string(name.ptr, name.len) + ":" + std::to_string(dataSize));
  }
};

// The frame timer is global and outlives a test, so it is set to zero on both sides. Otherwise a
// time left by one test could shift the publication times of the next.
struct StatsTest : testing::Test {
  void SetUp() override { g_FrameTimer.realTime = 0; }
  void TearDown() override { g_FrameTimer.realTime = 0; }
  StatsRegistry registry;  // a private registry per test
};

TEST_F(StatsTest, RegisteringTellsGlobalListenersAndFindsByName) {
  RecordingListener listener;
  registry.AddListener(&listener);
  EXPECT_EQ(registry.FindGroup("UI texture usage"), -1);
  StatItem items[4];
  const char* names[] = {"Static textures", "SVG textures", "Font atlases", "Total texture memory"};
  for (int i = 0; i < 4; ++i) {
    items[i].name = names[i];
    items[i].type = static_cast<u8>(i < 2 ? 2 : 3);  // 4 + 4 + 16 + 16 bytes
  }
  const u32 index = registry.RegisterGroup("UI texture usage", items, 4);
  EXPECT_EQ(registry.FindGroup("UI texture usage"), static_cast<i32>(index));
  EXPECT_EQ(registry.FindGroup("UI texture"), -1);
  ASSERT_EQ(listener.registered.size(), 1u);
  // The data size is the sum of the item sizes: 4 + 4 + 16 + 16 = 40.
  EXPECT_EQ(listener.registered[0], "UI texture usage:40");
  auto groups = registry.Groups();
  ASSERT_EQ(groups.count, 1u);
  EXPECT_STREQ(groups.groups[0].items[3].name, "Total texture memory");
  // Registering a name twice traps. EXPECT_DEATH runs its statement in a child process, so the
  // registry here still holds one group.
  EXPECT_DEATH(registry.RegisterGroup("UI texture usage", items, 4), "");
  // A registry that is destroyed while a global listener is attached traps, as the misuse test
  // shows, so the listener has to leave before the fixture goes.
  registry.RemoveListener(&listener);
}

TEST_F(StatsTest, OneSecondPeriodAtSixtyHertzAveragesTheSamplesOfEachSecond) {
  RecordingListener listener;
  StatGroup group;
  group.Init("Network per Second (test)", 1.0f, 8, &registry);
  EXPECT_EQ(registry.AddGroupListener(&listener, group.RegistryIndex()), 0u);
  // The returned pointer is the item's live value slot. The true argument makes the item start
  // again from 0 after a publication; the gauge passes false and keeps what was written.
  f32* bytes = group.FindOrAddItem("Bytes in", "B", 2, true, 0, 0, StringView());
  f32* gauge = group.FindOrAddItem("Connections", "", 2, false, 0, 0, StringView());
  EXPECT_EQ(group.FindOrAddItem("Bytes in", "B", 2, true, 0, 0, StringView()), bytes);
  *gauge = 3;
  // 150 frames at 60 Hz are 2.5 seconds. The one-second period therefore ends twice, and frames
  // 121 to 150 stay unpublished.
  for (int frame = 1; frame <= 150; ++frame) {
    g_FrameTimer.realTime = frame / 60.0;
    // Each sample is the frame number, so the expected mean is easy to derive: 1 to 60 sum to
    // 1830, and 1830 / 60 = 30.5.
    group.AddSample(bytes, static_cast<f32>(frame));
    group.Update();
  }
  // Published at frames 60 and 120 (the time is a float, 1.0 and 2.0 seconds).
  ASSERT_EQ(listener.published.size(), 2u);
  EXPECT_FLOAT_EQ(listener.published[0].time, 1.0f);
  EXPECT_FLOAT_EQ(listener.published[0].values[0], 30.5f);  // mean of 1..60
  EXPECT_FLOAT_EQ(listener.published[1].values[0], 90.5f);  // mean of 61..120: restarted from 0
  // The gauge was written directly and never sampled, so no averaging applies to it.
  EXPECT_FLOAT_EQ(listener.published[1].values[1], 3.0f);   // no reset: keeps its value
  EXPECT_EQ(listener.published[0].values.size(), 8u);       // all capacity values
  // Samples since the last publish are still pending.
  EXPECT_EQ(*group.SampleSlot(bytes), 30u);
  registry.RemoveGroupListener(&listener, group.RegistryIndex());
}

TEST_F(StatsTest, PeriodZeroPublishesAtEveryUpdateAndChangedItemsReachGlobalListeners) {
  RecordingListener global, local;
  registry.AddListener(&global);
  StatGroup group;
  group.Init("Sound (test)", 0.0f, 4, &registry);
  registry.AddGroupListener(&local, group.RegistryIndex());
  group.Update();
  group.Update();
  EXPECT_EQ(local.published.size(), 2u);
  // The count passed is the group's capacity of 4, although no item has been added yet. The second
  // Update adds no entry because the first one cleared the flag.
  EXPECT_EQ(global.changedCounts, std::vector<u32>{4u});  // once: the flag set at creation
  f32* item = group.FindOrAddItem("Voices", "", 2, false, 0, 7, "voices playing");
  // A description match needs the same parameter; the name is not looked at.
  EXPECT_EQ(group.FindOrAddItem("other", "", 2, false, 0, 7, "voices playing"), item);
  // Parameter 8 differs from 7, so this call creates a second item despite the equal name and
  // description.
  EXPECT_NE(group.FindOrAddItem("Voices", "", 2, false, 0, 8, "voices playing"), item);
  *item = 5;
  group.Update();
  // Two items were added since the last Update, yet they cause one notification: changes are
  // gathered in a flag and reported at the next Update.
  EXPECT_EQ(global.changedCounts.size(), 2u);
  StatGroupRecord* record = registry.Group(group.RegistryIndex());
  EXPECT_STREQ(record->items[0].description, "voices playing");
  EXPECT_EQ(record->items[0].parameter, 7);
  EXPECT_FLOAT_EQ(local.published.back().values[0], 5.0f);
  // Removing a global listener clears it from the group slots too.
  registry.AddGroupListener(&global, group.RegistryIndex());
  // The listener is global and also sits in a group slot at this point. If removal left the slot
  // filled, the Update below would still publish to it.
  registry.RemoveListener(&global);
  group.Update();
  EXPECT_EQ(global.published.size(), 0u);
  registry.RemoveGroupListener(&local, group.RegistryIndex());
}

TEST_F(StatsTest, GroupListenerSlotsAndMisuse) {
  StatGroup group;
  group.Init("CarData (test)", 0.0f, 2, &registry);
  const u32 g = group.RegistryIndex();
  RecordingListener listeners[8];
  // A group has seven listener slots, handed out from 0 upwards. The eighth request gets
  // kStatsNoSlot rather than a trap, so a caller has to look at the result.
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(registry.AddGroupListener(&listeners[i], g), i);
  EXPECT_EQ(registry.AddGroupListener(&listeners[7], g), kStatsNoSlot);
  group.Update();
  EXPECT_EQ(listeners[6].published.size(), 1u);
  EXPECT_EQ(listeners[7].published.size(), 0u);
  EXPECT_EQ(registry.RemoveGroupListener(&listeners[3], g), 3u);
  EXPECT_EQ(registry.RemoveGroupListener(&listeners[3], g), kStatsNoSlot);
  // Slot 3 was just emptied, and the next listener takes it. Slot numbers are therefore reused and
  // don't show the order of arrival.
  EXPECT_EQ(registry.AddGroupListener(&listeners[7], g), 3u);
  EXPECT_DEATH(registry.AddGroupListener(&listeners[0], g), "");  // already in a slot
  // listeners[3] is no longer in a slot, but removing an absent listener only returns
  // kStatsNoSlot, so the loop needs no exception.
  for (u32 i = 0; i < 8; ++i) registry.RemoveGroupListener(&listeners[i], g);

  // Capacity, duplicate global listeners and an eighth one trap.
  group.FindOrAddItem("a", "", 2, false, 0, 0, StringView());
  group.FindOrAddItem("b", "", 2, false, 0, 0, StringView());
  EXPECT_DEATH(group.FindOrAddItem("c", "", 2, false, 0, 0, StringView()), "");
  EXPECT_DEATH(
      {
        registry.AddListener(&listeners[0]);
        registry.AddListener(&listeners[0]);
      },
      "");
  EXPECT_DEATH(
      {
        for (auto& l : listeners) registry.AddListener(&l);
      },
      "");
  // The group has two four-byte values, so Publish expects 8 bytes and traps on 1.
  EXPECT_DEATH(registry.Publish(g, "x", 1), "");  // wrong data size
  // The trap comes from the destructor: doomed leaves its scope while a global listener is still
  // attached.
  EXPECT_DEATH(
      {
        StatsRegistry doomed;
        doomed.AddListener(&listeners[0]);
      },
      "");
}

TEST_F(StatsTest, TheStatsAllocatorCountsItsRequests) {
  StatsAllocator& a = StatsAllocator::Get();
  // The allocator is shared by the whole process and earlier tests have used it, so the request
  // count is compared with a starting value.
  const u64 before = a.RequestCount();
  void* p = a.Allocate(24, 16);
  void* q = a.Allocate(8, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
  EXPECT_EQ(a.RequestCount(), before + 2);
  // The two requests ask for 24 + 8 = 32 bytes. This is a lower bound, since other blocks may be
  // in use and the allocator may count more than was asked for.
  EXPECT_GE(a.BytesInUse(), 32u);
  EXPECT_GE(a.PeakBytes(), a.BytesInUse());
}

}  // namespace

namespace {
// The listener stores each four-byte value as a float. Copying the bytes recovers the integer,
// where a cast would convert the float's numeric value instead.
i32 PublishedInt(const Published& p, u32 item) {
  i32 v;
  std::memcpy(&v, &p.values[item], sizeof v);
  return v;
}
}  // namespace

TEST_F(StatsTest, CountersAddAcrossThreadsAndPublishWholeCountsThatResetOrStay) {
  RecordingListener local;
  StatGroup group;
  group.Init("Counters (test)", 0.0f, 4, &registry);
  registry.AddGroupListener(&local, group.RegistryIndex());
  std::atomic<i32>* calls = group.FindOrAddCounter("num calls", "# of calls", true);
  std::atomic<i32>* total = group.FindOrAddCounter("total", "# ever", false);
  // The counter is found by its name; the different description doesn't create a second one.
  EXPECT_EQ(group.FindOrAddCounter("num calls", "", true), calls);
  EXPECT_EQ(group.Item(0).type, kStatCounterType);
  EXPECT_EQ(StatValueSize(kStatCounterType), 4u);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        // Relaxed order is enough because only the sums matter, and join makes the additions
        // visible before Update reads them.
        calls->fetch_add(1, std::memory_order_relaxed);
        total->fetch_add(1, std::memory_order_relaxed);
      }
    });
  for (auto& t : threads) t.join();
  group.Update();
  ASSERT_EQ(local.published.size(), 1u);
  EXPECT_EQ(PublishedInt(local.published[0], 0), 4000);  // a whole count, never divided by samples
  EXPECT_EQ(group.CounterValue(1), 4000);
  calls->fetch_add(3);
  group.Update();
  // The reset happens as part of publishing, so this value holds just the 3 added since. The other
  // counter was created with false and stays at 4000.
  EXPECT_EQ(PublishedInt(local.published[1], 0), 3);     // reset after the last publication
  EXPECT_EQ(PublishedInt(local.published[1], 1), 4000);  // kept
  group.Update();
  EXPECT_EQ(PublishedInt(local.published[2], 0), 0);
  registry.RemoveGroupListener(&local, group.RegistryIndex());
}
}  // namespace Core_Stats_Stats_test
