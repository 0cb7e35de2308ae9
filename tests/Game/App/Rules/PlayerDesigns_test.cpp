// The team design lists a player draws from, the flag sets' unlocked and locked designs, the car-pick
// deal, a waiting player's respawn request and the team progress value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Math/SharedRandom.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "../LevelTestSupport.h"

namespace Game_App_Rules_PlayerDesigns_test {
namespace {
using namespace Rules;

// Exercises how a player's designs are chosen and dealt, by filling the public fields of one rules
// object and comparing what its methods return. Designs builds a list from file names and Files
// turns a result back into names. The fixture puts slot 0 in team 1 and slot 1, which carries the
// vip flag, in team 2. Player state sits in the static PlayerTable, so the fixture clears it
// before and after each test.
std::vector<TeamDesign> Designs(std::initializer_list<const char*> files) {
  std::vector<TeamDesign> out;
  for (const char* f : files) out.push_back(TeamDesign{String(f), Dict()});
  return out;
}
// Copies the names into strings so that EXPECT_EQ compares text and order, not pointers.
std::vector<std::string> Files(const std::vector<const TeamDesign*>& list) {
  std::vector<std::string> out;
  for (const TeamDesign* d : list) out.push_back(d->file.c_str());
  return out;
}

class PlayerDesigns : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    rules.gameplayType = MODE_FIELD_BATTLE;
    // Must match the flag given to slot 1 below, or slot 1 would draw from the ordinary lists.
    rules.vipFlagName = SharedString("vip");
    for (u32 slot : {0u, 1u}) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = static_cast<i32>(slot + 1);
    }
    PlayerTable::At(1).flags.emplace_back("vip");
  }
  void TearDown() override { PlayerTable::Clear(); }
  GameplayRules_Kep rules;
};

TEST_F(PlayerDesigns, PoolsByTeamAndVip) {
  // With no lists set the call still returns a list, an empty one.
  EXPECT_TRUE(rules.SelectDesignPool(1, 0).empty());
  rules.team1Designs = Designs({"t1"});
  EXPECT_EQ(&rules.SelectDesignPool(2, 0), &rules.team1Designs);  // team 2 falls back on team 1's list
  rules.team2Designs = Designs({"t2"});
  rules.team1VipDesigns = Designs({"v1"});
  const struct {
    i32 team;
    u32 slot;
    const std::vector<TeamDesign>* pool;
  } cases[] = {
      {1, 0, &rules.team1Designs}, {2, 0, &rules.team2Designs}, {1, 1, &rules.team1VipDesigns},
      {2, 1, &rules.team1VipDesigns},  // team 2's VIP list is empty: team 1's VIP list
      {2, 32, &rules.team2Designs},    // no slot: never VIP
  };
  // Compares addresses, so the method has to return the member list itself; an equal copy would
  // fail.
  for (const auto& c : cases) EXPECT_EQ(&rules.SelectDesignPool(c.team, c.slot), c.pool) << c.team << " " << c.slot;
  rules.team2VipDesigns = Designs({"v2"});
  EXPECT_EQ(&rules.SelectDesignPool(2, 1), &rules.team2VipDesigns);
  // Without two sides every team takes team 1's lists.
  rules.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
  // team2Designs still holds t2 here, so the mode alone causes the switch to team 1's list.
  EXPECT_EQ(&rules.SelectDesignPool(2, 0), &rules.team1Designs);
}

TEST_F(PlayerDesigns, FlagSetsUnlockAndLockDesigns) {
  rules.team1Designs = Designs({"a", "b", "c"});
  DesignFlagSet gold;
  gold.name = "gold";
  gold.unlockDesigns = Designs({"g1", "g2"});
  gold.lockBlueprints.emplace_back("b");
  DesignFlagSet silver;
  silver.name = "silver";
  silver.unlockDesigns = Designs({"s1"});
  silver.lockBlueprints.emplace_back("g2");
  rules.designFlagSets = {gold, silver};
  EXPECT_EQ(Files(rules.CollectTeamDesigns(1, 0)), (std::vector<std::string>{"a", "b", "c"}));
  PlayerTable::At(0).flags.emplace_back("gold");
  // Gold's lock removes b from the team's own list, and its unlocked designs follow in their
  // order.
  EXPECT_EQ(Files(rules.CollectTeamDesigns(1, 0)), (std::vector<std::string>{"a", "c", "g1", "g2"}));
  PlayerTable::At(0).flags.emplace_back("silver");
  // Silver locks g2, which gold had unlocked: a lock also reaches designs that another set adds.
  EXPECT_EQ(Files(rules.CollectTeamDesigns(1, 0)), (std::vector<std::string>{"a", "c", "g1", "s1"}));
}

TEST_F(PlayerDesigns, TheCarPickDeal) {
  rules.team1Designs = Designs({"a", "b", "c", "d", "e", "f"});
  rules.gameplayType = MODE_FIELD_BATTLE;
  rules.DealCarsToPick(0);
  ASSERT_EQ(rules.offeredDesigns[0].size(), 5u);
  // The offer holds indices into the team's list; a sorted copy puts duplicates side by side and
  // the largest index last.
  std::vector<u32> sorted = rules.offeredDesigns[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());  // distinct
  EXPECT_LT(sorted.back(), 6u);
  rules.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
  rules.DealCarsToPick(0);
  EXPECT_EQ(rules.offeredDesigns[0].size(), 3u);
  rules.playerDesignFixedOrder = true;
  rules.numCarsToPick = 4;
  rules.DealCarsToPick(0);
  // In fixed order the deal takes the first four indices, and the count of 4 replaces the 3 this
  // mode dealt before.
  EXPECT_EQ(rules.offeredDesigns[0], (std::vector<u32>{0, 1, 2, 3}));
  // Too few designs for the deal: the old offer stays.
  rules.team1Designs.resize(3);
  LogLines log;
  rules.DealCarsToPick(0);
  EXPECT_TRUE(log.Has("GameplayRules: player_design is too small for team 1.", LOG_ERROR));
  // Three designs cannot fill a deal of four, so the offer keeps its four indices, including 3,
  // which the shortened list no longer has.
  EXPECT_EQ(rules.offeredDesigns[0].size(), 4u);
  // Slot 0 has not picked yet and is counted under index -1; slot 1 belongs to team 2.
  EXPECT_EQ(rules.CountTeamDesignUsers(-1, 1), 1u);
  rules.pickedDesignIndex[0] = 2;
  EXPECT_EQ(rules.CountTeamDesignUsers(2, 1), 1u);
  EXPECT_EQ(rules.CountTeamDesignUsers(2, 2), 0u);
}

TEST_F(PlayerDesigns, RespawnOnRequestOnlyWhereNobodyComesBackAlone) {
  // Static, so the lambda reaches it without a capture; it outlives the test body and therefore
  // needs the clear.
  static std::vector<u32> spawned;
  spawned.clear();
  RulesExternal() = RulesServices();
  RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { spawned.push_back(slot); };
  rules.gameplayType = MODE_PVE_LEVIATHAN;  // PvE without automatic respawns
  rules.RequestRespawn(0);  // not ACTIVE yet
  rules.OnReplicatedState(BATTLE_ACTIVE);
  rules.RequestRespawn(0);
  rules.forbidRespawn = true;
  rules.RequestRespawn(0);
  rules.forbidRespawn = false;
  rules.gameplayType = MODE_PVE;  // comes back by himself
  rules.RequestRespawn(0);
  rules.gameplayType = MODE_ASSAULT;  // not a PvE layout
  rules.autoRespawnDisabled = true;
  rules.RequestRespawn(0);
  RulesExternal() = RulesServices();
  // Of the five requests just the second goes through, the one made in the active battle before
  // forbidRespawn was set.
  EXPECT_EQ(spawned, (std::vector<u32>{0}));
}

TEST_F(PlayerDesigns, TeamProgressValue) {
  rules.teamScore[1] = 42;
  rules.teamObjectives[2].fractionA = 0.421f;
  EXPECT_EQ(rules.GetTeamProgressValue(1), 42);
  EXPECT_EQ(rules.GetTeamProgressValue(0), 0);
  // A team number outside the table yields 0 and no read past its end.
  EXPECT_EQ(rules.GetTeamProgressValue(65), 0);
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  // The fraction 0.421 becomes 42.1 percent and is rounded up to 43; rounding to nearest would
  // give 42.
  EXPECT_EQ(rules.GetTeamProgressValue(2), 43);
  rules.gameplayType = MODE_ASSAULT;
  // Team 1 still has its score of 42, but this mode reports no progress from it.
  EXPECT_EQ(rules.GetTeamProgressValue(1), 0);
}
}  // namespace
}  // namespace Game_App_Rules_PlayerDesigns_test
