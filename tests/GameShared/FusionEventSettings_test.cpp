// Fusion erase events and fusion events: their checks from fixture files against a few item
// definitions and weekend events, the overlap of erase filters, and the lookups while events run.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "LiveWeekendEvents.h"
#include "GameShared/FusionEventSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_FusionEventSettings_test {
namespace {

using namespace settingstest;

// The event times are in milliseconds: 24 * 60 * 60 * 1000 = 86400000.
constexpr i64 kDay = 86400000;
constexpr i64 kNow = 1717200000000;  // 2024-06-01

// Each test gets the same small world: five items, one fusion token, one fusion preset and three
// weekend events. The fixture files name these definitions and events, so renaming or moving one
// here changes the expected messages and lookups below.
class FusionEventSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    // A subtype's number is its position in this list, so the 1 given to the guns below means Gun
    // and the 2 given to cabin_b means Cabin. "None" has to stay first, because index 0 stands for
    // no subtype.
    for (const char* s : {"None", "Gun", "Cabin", "Wheel"}) defs.subtypes.PushBack(s);
    Item("gun_a", "gun_a", 1, 2, "fp");
    // A variant: its base is another item, which is why the event checks refuse it as "not a base
    // def". It has no preset of its own.
    Item("gun_a_v", "gun_a", 1, 2, "");
    Item("cabin_b", "cabin_b", 2, 4, "");
    Item("token", "token", 0, 0, "");
    // An item like "token", but without the FusionToken definition the next line gives that one,
    // so the bad fixture can name an item that exists and is still no token.
    Item("token_fake", "token_fake", 0, 0, "");
    defs.AddDef(DefKind::FusionToken, "token");
    defs.presets.PushBack({SharedString("fp"), {SharedString("f1"), SharedString("f2")}});
    // The first event runs from one day before kNow to one day after, the second from kNow to two
    // days after, so they share the day after kNow. The checks need that overlap to report that
    // fuse1 and fuse2 both redefine gun_a. The third lies apart, at days 10 to 11, and nothing
    // runs on day 5.
    WeekendEvent& first = AddLiveWeekendEvent(kNow - kDay, kNow + kDay);
    first.fusion_event = SharedString("fuse1");
    first.fusion_erase_event = SharedString("erase1");
    AddLiveWeekendEvent(kNow, kNow + 2 * kDay).fusion_event = SharedString("fuse2");
    AddLiveWeekendEvent(kNow + 10 * kDay, kNow + 11 * kDay).fusion_event = SharedString("fuse3");
  }
  void Item(const char* name, const char* base, i32 subtype, i32 rarity, const char* preset) {
    ItemDefInfo& i = defs.AddItem(name);
    i.baseDef = SharedString(base);
    i.subtype = subtype;
    i.rarity = rarity;
    i.fusionPreset = SharedString(preset);
  }
  static FusionEraseEventEntry Entry(const char* json) {
    FusionEraseEventEntry e;
    e.ReadFromDict(FromJson(json));
    return e;
  }
  FakeGameDefinitions defs;
};

TEST_F(FusionEventSettingsTest, Checks) {
  // The expected text holds the messages in the order the check gives them, with repeats kept. A
  // count must be within 1 to 10, so the fixture's 0 and 12 fall on either side of the range.
  const FixtureCase cases[] = {
      {"fusion_erase_event", "fusion_erase_event.json", true, ""},
      {"fusion_erase_event", "fusion_erase_event_bad.json", false,
       "Event name is empty \n"
       "Invalid filters: Fusion entry has invalid rarity value: 9 \n"
       "Invalid filters: def 'nosuch' does not exist \n"
       "Invalid filters: item 'cabin_b' is not of a required rarity '' \n"
       "Invalid filters: item 'cabin_b' of subtype 'Cabin' does not pass subtype filter \n"
       "Invalid filters: 'token_fake' is not a fusion token def \n"
       "Event '' has entries with overlapping filters \n"},
      {"fusion_events", "fusion_events.json", true, ""},
      {"fusion_events", "fusion_events_counts.json", false,
       "Item `cabin_b` has count == 0 in event `fuse1`.\n"
       "Fusion item count must be: 1 <= count <= 10. Item `gun_a` in event `fuse1` has 12 items.\n"
       "Fusion event: `fuse1` contains item with def `gun_a_v` that is not a base def.\n"
       "Fusion event `fuse1` overlaps with event `fuse2` but they both redefine fusion for def: `gun_a`.\n"},
      {"fusion_events", "fusion_events_names.json", false,
       "Fusion event: `fuse3` contains item with def `gun_a_v` that is not a base def.\n"
       "Fusion event `fuse3` contains not fusable item: `gun_a_v`.\n"
       "Fusion event `fuse3` contains not fusable item: `cabin_b`.\n"
       "Fusion event `fuse3` contains not fusable item: `cabin_b`.\n"
       "Fusion event `fuse3` contains multiple actions for item: `cabin_b`.\n"
       "Fusion event name can't be empty string.\n"
       "Fusion event: `` contains item with invalid def `ghost`.\n"
       "Multiple fusion events with name: `fuse3`.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(FusionEventSettingsTest, EraseFiltersOverlap) {
  // Two filters overlap when some defined item passes both. That is why an empty filter overlaps
  // gun_a but not "nosuch", which matches no item. For a listed variant the base counts too, yet
  // the rarity must still fit: gun_a has rarity 2, so asking for 4 leaves nothing in common.
  const struct {
    const char* a;
    const char* b;
    bool overlap;
  } cases[] = {
      {R"({})", R"({"def":["gun_a"]})", true},  // accepts everything
      {R"({})", R"({"def":["nosuch"]})", false},
      {R"({})", R"({})", true},
      {R"({"rarity":2})", R"({"rarity":4})", false},
      {R"({"subtype":"Gun"})", R"({"subtype":["Cabin"]})", false},
      {R"({"def":["gun_a_v"]})", R"({"def":["gun_a"],"rarity":2})", true},  // the variant's base is listed
      {R"({"def":["gun_a_v"]})", R"({"def":["gun_a"],"rarity":4})", false},
      {R"({"def":["cabin_b"]})", R"({"def":["gun_a"]})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FusionEraseEventEntry::Overlaps(Entry(c.a), Entry(c.b)), c.overlap) << c.a << " " << c.b;
    // The answer must not depend on which entry comes first, so each pair is tried both ways
    // round.
    EXPECT_EQ(FusionEraseEventEntry::Overlaps(Entry(c.b), Entry(c.a)), c.overlap) << c.b << " " << c.a;
  }
  // One text and an array of it read the same; the first subtype of the table is no filter.
  EXPECT_EQ(Entry(R"({"subtype":"Gun"})").subtypeMask, Entry(R"({"subtype":["Gun"]})").subtypeMask);
  EXPECT_EQ(Entry(R"({"subtype":["None"]})").subtypeMask, 0u);
  Dict out;
  // The subtypes are kept as a mask, which has no order of its own, so "Wheel","Gun" is written
  // back in table order. A single def text comes back as an array, and the rarity and token count
  // that were not given are written as 7 and 0.
  Entry(R"({"subtype":["Wheel","Gun"],"def":"gun_a","fusionToken":"token"})").WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"rarity":7,"subtype":["Gun","Wheel"],"def":["gun_a"],"fusionTokenCount":0,)"
                       R"("fusionToken":"token"})");
}

TEST_F(FusionEventSettingsTest, LookupsWhileEventsRun) {
  FusionEraseEventContainer erase;
  erase.ReadFromDict(ReadFixture("fusion_erase_event.json"));
  ItemRef item;
  ASSERT_TRUE(item.Parse("gun_a:f1"));
  // The expected value is the address of the entry inside the container, so the lookup must return
  // the stored entry and not a copy.
  EXPECT_EQ(erase.FindEntry(item, kNow), &erase.events[0].entries[0]);
  EXPECT_EQ(erase.FindEntry(item, kNow + 5 * kDay), nullptr);  // no event running
  ASSERT_TRUE(item.Parse("gun_a:zz"));
  EXPECT_EQ(erase.FindEntry(item, kNow), nullptr);  // not a qualifier of its preset
  ASSERT_TRUE(item.Parse("gun_a"));
  EXPECT_EQ(erase.FindEntry(item, kNow), nullptr);

  FusionEventConfig fusion;
  fusion.ReadFromDict(ReadFixture("fusion_events.json"));
  ASSERT_TRUE(item.Parse("gun_a_v"));
  // The variant is asked for and gets the items of an event, although events may list base defs
  // only. The window of fuse2 begins at this very moment, and fuse1 is still the one that answers.
  FuseCost cost = fusion.GetFuseItems(item, kNow);
  EXPECT_EQ(cost.event, SharedString("fuse1"));
  ASSERT_EQ(cost.items.Size(), 2u);
  EXPECT_EQ(cost.items[1].count, 6);
  // This is exactly the start time of the third event, so the first moment of a window already
  // counts as running.
  cost = fusion.GetFuseItems(item, kNow + 10 * kDay);
  EXPECT_EQ(cost.event, SharedString("fuse3"));
  // With no event running the cost falls back to one piece of the base def, gun_a, and the event
  // name stays empty.
  cost = fusion.GetFuseItems(item, kNow + 5 * kDay);
  EXPECT_TRUE(cost.event.Empty());
  ASSERT_EQ(cost.items.Size(), 1u);
  EXPECT_EQ(cost.items[0].def, SharedString("gun_a"));
  EXPECT_EQ(cost.items[0].count, 1);
}

}  // namespace
}  // namespace GameShared_FusionEventSettings_test
