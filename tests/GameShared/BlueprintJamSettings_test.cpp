// Blueprint jams: the check from fixture files, how jams read (blueprint types, reward order) and the
// lookups by phase.
#include <gtest/gtest.h>

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "FakeGameDefinitions.h"
#include "GameShared/BlueprintJamSettings.h"
#include "GameShared/SettingsFields.h"
#include "SettingsTestSupport.h"

namespace GameShared_BlueprintJamSettings_test {
namespace {

using namespace settingstest;

// Supplies a small catalogue with a variant, several subtypes and an unobtainable part, enough to
// reach each of the part messages in Checks.
class BlueprintJamSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    // The position in this list is the subtype number passed to Item below: Gun is 1, Cabin is 2
    // and Wheel is 3. Reordering the names would change what each item is.
    for (const char* s : {"None", "Gun", "Cabin", "Wheel"}) defs.subtypes.PushBack(s);
    Item("gun_a", "gun_a", 1);
    // A variant: its base is 'gun_a', not itself. Jam part lists accept only base names, while a
    // design may use the variant to meet a requirement for the base.
    Item("gun_a_v", "gun_a", 1);
    Item("cabin_b", "cabin_b", 2);
    Item("wheel_c", "wheel_c", 3);
    Item("locked", "locked", 2);
    // The item has a definition but cannot be obtained, so naming it gives "is not available"
    // instead of "invalid restricted part".
    defs.unobtainable.PushBack(SharedString("locked"));
  }
  // Adds an item and fills in the two fields the jam checks look at. An item whose base equals its
  // own name is a base item.
  void Item(const char* name, const char* base, i32 subtype) {
    ItemDefInfo& i = defs.AddItem(name);
    i.baseDef = SharedString(base);
    i.subtype = subtype;
  }
  FakeGameDefinitions defs;
};

TEST_F(BlueprintJamSettingsTest, Checks) {
  // Time collisions and equal names are reported once from each side, so one clashing pair gives
  // two messages with the names or indices swapped.
  const FixtureCase cases[] = {
      {"blueprint_jam_settings", "blueprint_jam_settings.json", true, ""},
      {"blueprint_jam_settings", "blueprint_jam_settings_bad.json", false,
       "submissionStartTime must be less than votingStartTime and votingStartTime must be less than finalizationTime "
       "for 'a'.\n"
       "empty description for 'a'.\n"
       "empty allowedBlueprintTypes for 'a'.\n"
       "incorrect designNameTag length (must be between 2 and 4) for 'a'.\n"
       "forbiden designNameTag symbols for 'b'.\n"
       "reward place collisions in jam 'b' for place '1'.\n"
       "Jam.Reward[1]: reward is not valid\n"
       "reward '2' has too high place '101' in jam 'b' (max allowed place is '100').\n"
       "minimum reward place must be '1', current is '0' in jam 'b'.\n"},
      // Phases that touch at one instant collide.
      {"blueprint_jam_settings", "blueprint_jam_settings_touch.json", false,
       "time collisions in jams 'x' and 'y'.\n"
       "time collisions in jams 'y' and 'x'.\n"
       "same name 'y' for jams at indices '1' and '2'.\n"
       "same name 'y' for jams at indices '2' and '1'.\n"},
      {"blueprint_jam_settings", "blueprint_jam_settings_parts.json", false,
       "Invalid required subtype 'None' in jam 'c'.\n"
       "Invalid restricted subtype 'Bogus' in jam 'c'.\n"
       "have subtype Gun as restricted and required in jams 'c'.\n"
       "have invalid restricted part nosuch in jams 'c'.\n"
       "restricted parts must contain only base def names (gun_a instead of gun_a_v) in jams 'c'.\n"
       "have part gun_a as restricted and required in jams 'c'.\n"
       "Restricted part 'locked' is not available in jam 'c'.\n"
       "required parts must contain only base def names (gun_a instead of gun_a_v) in jams 'c'.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(BlueprintJamSettingsTest, ReadsAndLooksUp) {
  BlueprintJamSettings s;
  s.ReadFromDict(ReadFixture("blueprint_jam_settings.json"));
  ASSERT_EQ(s.jams.Size(), 2u);
  const BlueprintJamDesc& spring = s.jams[0];
  EXPECT_EQ(spring.allowedBlueprintTypes, BT_CAR | BT_HELICOPTER);
  EXPECT_EQ(s.jams[1].allowedBlueprintTypes, kAllBlueprintTypes);  // absent: every type
  ASSERT_EQ(spring.rewards.Size(), 3u);
  // Places count from 1 in the file and from 0 in memory, so places 1, 2, 3 are held as 0, 1, 2.
  EXPECT_EQ(spring.rewards[0].place, 0u);  // sorted: places 1, 2, 3
  EXPECT_EQ(Settings::ReadLong(spring.rewards[2].content.data, "money"), 1);
  // The argument is the place as held in memory. From 1 on, the sorted rewards 0, 1, 2 leave the
  // two at 1 and 2, returned as a pointer to the first and a count. A place past the last reward
  // gives a count of 0.
  const BlueprintJamDesc::RewardRun run = spring.GetRewardsFromPlace(1);
  ASSERT_EQ(run.count, 2u);
  EXPECT_EQ(run.first->place, 1u);
  EXPECT_EQ(spring.GetRewardsFromPlace(7).count, 0u);

  // A list with only an unknown name must not be taken for an absent list: absent admits every
  // type, while this one becomes BT_UNKNOWN.
  BlueprintJamDesc unknownType;
  unknownType.ReadFromDict(FromJson(R"({"allowedBlueprintTypes":["Boat"]})"));
  EXPECT_EQ(unknownType.allowedBlueprintTypes, BT_UNKNOWN);

  // The four parts are an allowed one, one restricted by name, one restricted through its subtype
  // Wheel, and one without a definition, which counts as restricted.
  ItemRef item;
  const struct {
    const char* item;
    bool restricted;
  } parts[] = {{"gun_a", false}, {"cabin_b", true}, {"wheel_c", true}, {"nosuch", true}};
  for (const auto& p : parts) {
    ASSERT_TRUE(item.Parse(p.item));
    EXPECT_EQ(spring.IsPartRestricted(item), p.restricted) << p.item;
  }

  i64 t = 0;
  ASSERT_TRUE(ParseIsoDateTime("2024-03-05T00:00:00Z", t));
  // The lookup returns a pointer into the jams vector, so the test compares addresses instead of
  // contents.
  EXPECT_EQ(s.FindSubmissionJam(t), &s.jams[0]);
  ASSERT_TRUE(ParseIsoDateTime("2024-03-10T00:00:00Z", t));
  EXPECT_EQ(s.FindSubmissionJam(t), nullptr);  // voting has begun
  Vector<const BlueprintJamDesc*> finished;
  ASSERT_TRUE(ParseIsoDateTime("2024-12-01T00:00:00Z", t));
  s.GetFinishedJams(t, finished);
  ASSERT_EQ(finished.Size(), 2u);
  EXPECT_EQ(finished[0], &s.jams[0]);

  // Compares two written forms instead of the fixture text, so defaults and key order in the file
  // do not matter. A place that shifted by one between reading and writing would show up as a
  // difference.
  Dict out;
  spring.WriteToDict(out);
  BlueprintJamDesc again;
  again.ReadFromDict(out);
  Dict twice;
  again.WriteToDict(twice);
  EXPECT_EQ(Json(out), Json(twice));
}

TEST_F(BlueprintJamSettingsTest, DesignsAllowed) {
  BlueprintJamSettings s;
  s.ReadFromDict(ReadFixture("blueprint_jam_settings.json"));
  const BlueprintJamDesc& spring = s.jams[0];  // cars and helicopters; needs gun_a and a Gun; no cabin_b, no Wheel
  // Builds the view of a design that the jam judges. The results of Parse are not looked at, so
  // names passed in must be well formed.
  auto design = [](i32 type, const char* chassis, std::initializer_list<const char*> parts) {
    JamDesignView d;
    d.blueprintTypeBit = type;
    d.chassis.Parse(chassis);
    for (const char* p : parts) d.parts.EmplaceBack().Parse(p);
    return d;
  };
  // The chassis must have a definition before any design is judged, because an unknown item counts
  // as restricted. It shares subtype Cabin with 'cabin_b', which shows that 'cabin_b' is
  // restricted by name and not through its subtype.
  Item("frame", "frame", 2);
  // Each refused row breaks a single rule and meets the others, so a failure points at the rule
  // concerned.
  const struct {
    JamDesignView d;
    bool allowed;
  } cases[] = {
      {design(BT_CAR, "frame", {"gun_a_v"}), true},  // the variant's base is the required part
      {design(BT_HELICOPTER, "frame", {"gun_a"}), true},
      {design(BT_LEVIATHAN, "frame", {"gun_a"}), false},       // type not allowed
      {design(BT_CAR, "cabin_b", {"gun_a"}), false},           // restricted chassis, all required present
      {design(BT_CAR, "frame", {"gun_a", "wheel_c"}), false},  // restricted subtype
      {design(BT_CAR, "frame", {}), false},                    // required part missing
      {design(BT_CAR, "frame", {"gun_a", "mystery"}), false},  // an unknown item counts as restricted
  };
  for (u32 i = 0; i < std::size(cases); ++i) EXPECT_EQ(spring.IsDesignAllowed(cases[i].d), cases[i].allowed) << i;
  // This jam names no required or restricted parts, so the design without parts can be refused
  // only for its type.
  BlueprintJamDesc boats;
  boats.ReadFromDict(FromJson(R"({"allowedBlueprintTypes":["Boat"]})"));
  EXPECT_FALSE(boats.IsDesignAllowed(design(BT_CAR, "frame", {})));  // bit 3 admits no design
}

}  // namespace
}  // namespace GameShared_BlueprintJamSettings_test
