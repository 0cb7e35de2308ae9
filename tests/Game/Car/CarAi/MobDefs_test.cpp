// Mob definitions from the script table `MobDef`: records, defaults, blueprints, faction names, the
// sorted table and the interned-name index.
#include "Game/Car/CarAi/MobDefs.h"

#include <gtest/gtest.h>

#include "../../../Core/Script/ScriptFixture.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"

namespace Game_Car_CarAi_MobDefs_test {
namespace {
// Runs small scripts that fill the global table MobDef, loads them with LoadMobDefs, and checks
// the records by name through FindMobDef and by position through MobDefAt. The records live
// outside the fixture and are shared by all the tests here, so each teardown clears them. A load
// reads the script table as it stands at that moment, so the script and the console variable must
// be set first.
class MobDefsTest : public ScriptFixture {
 protected:
  void TearDown() override {
    // Records keep a handle to their script entry, so they are dropped before the base fixture
    // takes down its own state.
    ClearMobDefs();
    ScriptFixture::TearDown();
  }
};
}  // namespace

TEST_F(MobDefsTest, EntriesBecomeRecordsWithTheirDefaultsAndBlueprints) {
  // The blueprint key has two forms: a single string gives one blueprint, a list gives several in
  // the order written. The entries also leave out different keys to bring out the defaults.
  ASSERT_EQ(Run("MobDef = {"
                "  raider = { blueprint = 'raider_a', mob_faction = 'Military', high_precision = true },"
                "  convoy = { blueprint = { 'truck_a', 'truck_b' }, mob_rarity = 3, mob_faction = 'military' },"
                "  bare = { ai_sniper_blind_spot_range = 40, score_reward_part_detach = 12 },"
                "  broken = 5,"
                "}"),
            "ok");
  LoadMobDefs(sys->Globals());
  ASSERT_EQ(MobDefCount(), 3u) << "an entry that is not a table is skipped";
  const MobDef* raider = FindMobDef(SharedString("raider"));
  ASSERT_NE(raider, nullptr);
  EXPECT_EQ(raider->BlueprintCount(), 1u);
  EXPECT_STREQ(raider->Blueprint(0).c_str(), "raider_a");
  // 'Military' gives 4, while 'military' below gives 7, the same value as an entry with no faction
  // at all.
  EXPECT_EQ(raider->faction, 4);
  EXPECT_TRUE(raider->highPrecision);
  EXPECT_FALSE(raider->suppressingFire);
  const MobDef* convoy = FindMobDef(SharedString("convoy"));
  ASSERT_NE(convoy, nullptr);
  ASSERT_EQ(convoy->BlueprintCount(), 2u);
  EXPECT_STREQ(convoy->Blueprint(0).c_str(), "truck_a");
  EXPECT_STREQ(convoy->Blueprint(1).c_str(), "truck_b");
  EXPECT_EQ(convoy->faction, 7) << "faction names are exact";
  EXPECT_EQ(convoy->rarity, 3);
  const MobDef* bare = FindMobDef(SharedString("bare"));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->BlueprintCount(), 0u);
  EXPECT_EQ(bare->faction, 7);
  EXPECT_FLOAT_EQ(bare->sniperBlindSpotRange, 40.0f);
  EXPECT_EQ(bare->partDetachScoreReward, 12);
  EXPECT_EQ(FindMobDef(SharedString("broken")), nullptr);
  EXPECT_EQ(FindMobDef(SharedString("nobody")), nullptr);
  // The table is sorted by interned hash then bytes; each record knows its position.
  for (i32 i = 0; i < 3; ++i) {
    ASSERT_NE(MobDefAt(i), nullptr);
    EXPECT_EQ(MobDefAt(i)->index, i);
    if (i > 0) {
      // Hash order need not follow the alphabet, so neighbours are compared instead of expecting
      // fixed positions.
      EXPECT_TRUE(SharedString::LessByHash(MobDefAt(i - 1)->name, MobDefAt(i)->name));
    }
  }
  EXPECT_EQ(MobDefAt(-1), nullptr);
  EXPECT_EQ(MobDefAt(3), nullptr);
  EXPECT_TRUE(raider->table.IsValid()) << "other keys are read from the entry on demand";
}

TEST_F(MobDefsTest, TheBlindSpotDefaultIsTheConsoleValueAtLoading) {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the variables are found once the console runs
  CVar* range = CVar::Find("car_aiSniperBlindSpotRange");
  ASSERT_NE(range, nullptr);
  // Set before the load, so that entry a, which lacks the key, takes 20, while b keeps its own 5.
  range->SetFloat(20.0f);
  ASSERT_EQ(Run("MobDef = { a = { }, b = { ai_sniper_blind_spot_range = 5 } }"), "ok");
  LoadMobDefs(sys->Globals());
  EXPECT_FLOAT_EQ(FindMobDef(SharedString("a"))->sniperBlindSpotRange, 20.0f);
  EXPECT_FLOAT_EQ(FindMobDef(SharedString("b"))->sniperBlindSpotRange, 5.0f);
  // The variable is not part of the fixture and keeps its value after the test, so it is not left
  // at 20.
  range->SetFloat(15.0f);
}

TEST_F(MobDefsTest, WithoutTheTableThereAreNoRecordsAndManyEntriesStillIndex) {
  LoadMobDefs(sys->Globals());
  EXPECT_EQ(MobDefCount(), 0u);
  EXPECT_EQ(FindMobDef(SharedString("a")), nullptr);
  // Each mob gets its own number as rarity, so a lookup that landed on a wrong record would show
  // up as a wrong value.
  ASSERT_EQ(Run("MobDef = {} for i = 1, 100 do MobDef['mob' .. i] = { mob_rarity = i } end"), "ok");
  LoadMobDefs(sys->Globals());
  ASSERT_EQ(MobDefCount(), 100u);
  for (i32 i = 1; i <= 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "mob%d", i);
    const MobDef* d = FindMobDef(SharedString(name));
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->rarity, i);
  }
  ClearMobDefs();
  // Clearing must empty the name index too, not just the records, or this lookup would still find
  // an entry.
  EXPECT_EQ(FindMobDef(SharedString("mob1")), nullptr);
  // Faction names resolve even after the records are cleared, so they do not depend on a loaded
  // table. A null name gives 7, as an unknown one does.
  EXPECT_EQ(FactionByName("Firestarters"), 6);
  EXPECT_EQ(FactionByName("Base"), 0);
  EXPECT_EQ(FactionByName(nullptr), 7);
}
}  // namespace Game_Car_CarAi_MobDefs_test
