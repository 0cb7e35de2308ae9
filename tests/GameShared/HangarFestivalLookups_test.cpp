// Festival hangars and presets, and the fusion-token lists, over a few definitions and weekend events.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "LiveWeekendEvents.h"
#include "SettingsTestSupport.h"
#include "GameShared/HangarFestivalLookups.h"

namespace GameShared_HangarFestivalLookups_test {
namespace {

using namespace settingstest;

constexpr i64 kDay = 86400000;
// Milliseconds, as kDay is. Each event and choice time below is given relative to it.
constexpr i64 kNow = 1717200000000;

// Builds a preset that is enabled. Mode 2 makes it available at any time; mode 1 ties it to the
// listed festivals, where 0 stands for the time when no festival runs.
MapEnvPreset Preset(i32 id, i32 mode, Vector<i32> festivals, bool excluded = false) {
  MapEnvPreset p;
  p.id = id;
  p.enabled = true;
  p.excluded = excluded;
  p.mode = mode;
  p.festivals = std::move(festivals);
  return p;
}

// Sets up two hangars: "home", which belongs to no festival but has presets for several
// situations, and "winter", which belongs to festival 2. No festival runs until a test adds one.
class HangarFestivalTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    Vector<MapEnvPreset> home;
    home.PushBack(Preset(1, 2, {}));
    home.PushBack(Preset(2, 1, {1}));  // Halloween
    home.PushBack(Preset(3, 1, {0}));  // no festival
    home.PushBack(Preset(4, 1, {1}, true));
    defs.mapEnvs.PushBack({SharedString("hangar_map"), home});
    Vector<MapEnvPreset> winter;
    winter.PushBack(Preset(10, 1, {2}));  // New year
    defs.mapEnvs.PushBack({SharedString("ny_map"), winter});
    HangarDef h;
    h.name = SharedString("home");
    // A hangar refers to a preset by map name and id, so the ids must match those put into the map
    // above.
    for (i32 id : {1, 2, 3, 4}) h.maps.PushBack({SharedString("hangar_map"), id});
    defs.hangars.PushBack(h);
    HangarDef w;
    w.name = SharedString("winter");
    w.maps.PushBack({SharedString("ny_map"), 10});
    // This marks the whole hangar as a festival one, which lets it replace the player's hangar. A
    // festival listed only in a preset, like Halloween in preset 2, merely changes the preset.
    w.festivals.PushBack(2);
    defs.hangars.PushBack(w);
  }
  // The event carries the festival as a name, and the lookups turn it into the number the presets
  // use: HALLOWEEN is 1 and NEW_YEAR is 2.
  static void Festival(const char* name, i64 start, i64 finish) {
    AddLiveWeekendEvent(start, finish).festival = SharedString(name);
  }
  const HangarDef* Home() const { return &defs.hangars[0]; }
  FakeGameDefinitions defs;
};

TEST_F(HangarFestivalTest, PresetAvailability) {
  EXPECT_TRUE(IsHangarPresetAvailable(Home(), 1, kNow));  // always
  EXPECT_FALSE(IsHangarPresetAvailable(Home(), 2, kNow));
  EXPECT_TRUE(IsHangarPresetAvailable(Home(), 3, kNow));  // while no festival runs
  // An id of -1 means that no preset is chosen, which is accepted for an existing hangar. Without
  // a hangar even preset 1 is refused.
  EXPECT_TRUE(IsHangarPresetAvailable(Home(), -1, kNow));
  EXPECT_FALSE(IsHangarPresetAvailable(nullptr, 1, kNow));
  Festival("HALLOWEEN", kNow - kDay, kNow + kDay);
  Festival("SUMMER", kNow - kDay, kNow + kDay);  // not in the table
  EXPECT_TRUE(IsHangarPresetAvailable(Home(), 2, kNow));
  EXPECT_FALSE(IsHangarPresetAvailable(Home(), 3, kNow));
  EXPECT_FALSE(IsHangarPresetAvailable(Home(), 4, kNow));  // excluded
  // The event ended a day before this time, so its preset is closed again.
  EXPECT_FALSE(IsHangarPresetAvailable(Home(), 2, kNow + 2 * kDay));
  // Two events run, but SUMMER has no number and is left out, so it can neither open nor close a
  // preset.
  Vector<i32> active;
  ActiveFestivals(kNow, active);
  ASSERT_EQ(active.Size(), 1u);
  EXPECT_EQ(active[0], 1);
}

TEST_F(HangarFestivalTest, SelectFestivalHangar) {
  // No festival runs for these rows. A preset that is not available is reset to -1 while the
  // hangar is kept; an unknown hangar loses both, and its name comes back empty.
  const struct {
    const char* hangar;
    i32 preset;
    i64 chosenAt;
    const char* wantHangar;
    i32 wantPreset;
  } quiet[] = {
      {"home", 1, kNow - 10 * kDay, "home", 1},
      {"home", 2, kNow - 10 * kDay, "home", -1},  // a Halloween preset out of season
      {"nowhere", 1, 0, "", -1},
  };
  for (const auto& c : quiet) {
    const HangarSelection s = SelectFestivalHangar({SharedString(c.hangar), c.preset, c.chosenAt}, kNow);
    EXPECT_STREQ(s.hangar.c_str(), c.wantHangar) << c.hangar << c.preset;
    EXPECT_EQ(s.presetId, c.wantPreset) << c.hangar << c.preset;
  }

  // The event that began last decides, whatever the order of the list. New year began one day ago
  // and Halloween three, so a choice made ten or two days ago is older than the deciding event and
  // gives way to the winter hangar, while one made now is kept.
  Festival("NEW_YEAR", kNow - kDay, kNow + kDay);  // listed first, began later
  Festival("HALLOWEEN", kNow - 3 * kDay, kNow + kDay);
  HangarSelection s = SelectFestivalHangar({SharedString("home"), 1, kNow - 10 * kDay}, kNow);
  EXPECT_STREQ(s.hangar.c_str(), "winter");
  EXPECT_EQ(s.presetId, 10);
  // Chosen during Halloween only: the new year's event still decides.
  s = SelectFestivalHangar({SharedString("home"), 1, kNow - 2 * kDay}, kNow);
  EXPECT_STREQ(s.hangar.c_str(), "winter");
  EXPECT_EQ(s.presetId, 10);
  // Chosen during both.
  s = SelectFestivalHangar({SharedString("home"), 1, kNow}, kNow);
  EXPECT_STREQ(s.hangar.c_str(), "home");
  EXPECT_EQ(s.presetId, 1);
}

// A festival without a hangar of its own gives the player's hangar its festival preset, unless the
// player chose during that festival.
TEST_F(HangarFestivalTest, FestivalPresetOfTheOwnHangar) {
  Festival("HALLOWEEN", kNow - 3 * kDay, kNow + kDay);
  // No hangar belongs to Halloween, so home stays and gets preset 2. Preset 4 names the same
  // festival but is excluded. The second choice, a day old, falls after the start three days ago
  // and keeps preset 1.
  HangarSelection s = SelectFestivalHangar({SharedString("home"), 1, kNow - 10 * kDay}, kNow);
  EXPECT_STREQ(s.hangar.c_str(), "home");
  EXPECT_EQ(s.presetId, 2);
  s = SelectFestivalHangar({SharedString("home"), 1, kNow - kDay}, kNow);
  EXPECT_EQ(s.presetId, 1);
  EXPECT_EQ(FindFestivalPresetForHangar(Home(), 2), -1);
  EXPECT_EQ(FindFestivalPresetForHangar(&defs.hangars[1], 2), 10);
}

TEST_F(HangarFestivalTest, SalvagePresetByName) {
  EXPECT_EQ(FindSalvagePreset(SharedString("scrap")), nullptr);
  defs.salvagePresets.PushBack({SharedString("scrap")});
  defs.salvagePresets.PushBack({SharedString("rare_scrap")});
  const SalvagePresetDef* found = FindSalvagePreset(SharedString("rare_scrap"));
  ASSERT_NE(found, nullptr);
  // The lookup returns the definition itself, not a copy. The whole name must match: "rare" does
  // not find "rare_scrap", and an empty name finds nothing.
  EXPECT_EQ(found, &defs.salvagePresets[1]);
  EXPECT_EQ(FindSalvagePreset(SharedString("rare")), nullptr);
  EXPECT_EQ(FindSalvagePreset(SharedString()), nullptr);
}

TEST_F(HangarFestivalTest, FusionTokenLists) {
  // Four of the five are tokens, but t_none has rarity 7 and is not listed, which leaves three.
  // The gun shares rarity 2 with two tokens and must not appear among them.
  for (auto [name, rarity, token] : {std::tuple{"t_rare", 2, true},
                                     {"gun", 2, false},
                                     {"t_epic", 4, true},
                                     {"t_rare2", 2, true},
                                     {"t_none", 7, true}}) {
    ItemDefInfo& i = defs.AddItem(name);
    i.rarity = rarity;
    i.fusionToken = token;
  }
  FusionTokenLists lists;
  // The lists are filled from the definitions at this call, so the items have to be added before
  // it.
  lists.Rebuild();
  ASSERT_EQ(lists.All().Size(), 3u);
  EXPECT_EQ(lists.OfRarity(2).Size(), 2u);
  EXPECT_EQ(lists.OfRarity(2)[1].item, SharedString("t_rare2"));
  EXPECT_EQ(lists.OfRarity(2)[1].count, 1);
  EXPECT_EQ(lists.FindOfRarity(4)->item, SharedString("t_epic"));
  EXPECT_EQ(lists.FindOfRarity(5), nullptr);
  // If a rebuild did not clear the lists first, there would be six entries here.
  lists.Rebuild();  // rebuilding starts again
  EXPECT_EQ(lists.All().Size(), 3u);
  lists.Clear();
  EXPECT_EQ(lists.FindOfRarity(2), nullptr);
}

}  // namespace
}  // namespace GameShared_HangarFestivalLookups_test
