// Whether a running battle takes the matchmaker's records: by state and layout, by the private list,
// by match windows, free slots and the team loads of parties.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Players/PlayerTable.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_Admission_test {
using namespace Rules;

i32 s_maxPlayers = 8;
bool QueueFake(const char*, QueueDefInfo* out) {
  out->maxPlayers = s_maxPlayers;
  return true;
}
i32 s_limits[3] = {4, 1, 1};
bool Limits(u32, i32 (*limits)[3]) {
  for (u32 i = 0; i < 3; ++i) (*limits)[i] = s_limits[i];
  return true;
}
bool RealPlayers(u32, i32* perTeam) {
  *perTeam = 4;
  return true;
}

// The battle's parameters as the level road completes them.
struct ParamRules : GameplayRules_Kep {
  using GameplayRules_Kep::MutableMapParams;
};

class Admission : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    CVarRegistry::Init();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    RulesExternal().findQueueDef = &QueueFake;
    s_maxPlayers = 8;
    rules.gameplayType = MODE_TEAM_DEATHMATCH;
    rules.MutableMapParams().SetString("queueTag", "pvp");
  }
  void TearDown() override {
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
  }
  static MatchRecord Record(u32 players, i32 mmr = 0, i32 radius = 0, u8 type = 0) {
    MatchRecord r;
    for (u32 i = 0; i < players; ++i) r.players.push_back(MatchPlayer{100 + i, type});
    r.mmr = mmr;
    r.mmrRadius = radius;
    return r;
  }
  void Human(u32 slot, i32 mmr = 0) {
    PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(slot).mmr = mmr;
  }
  ParamRules rules;
};

TEST_F(Admission, StatesThatAcceptByLayout) {
  const struct {
    i32 mode;
    u32 state;
    f32 battleTime;
    bool accepts;
  } cases[] = {
      {MODE_TEAM_DEATHMATCH, BATTLE_COUNTDOWN, 0.0f, true}, {MODE_TEAM_DEATHMATCH, BATTLE_PICK_CAR, 0.0f, true},
      {MODE_TEAM_DEATHMATCH, BATTLE_ACTIVE, 0.0f, false},   {MODE_TEAM_DEATHMATCH, BATTLE_CARS_DEMONSTRATION, 0.0f, false},
      {MODE_PVE, BATTLE_ACTIVE, 60.0f, true},               {MODE_PVE, BATTLE_ACTIVE, 60.5f, false},
      {MODE_PVE, BATTLE_FINALIZATION, 0.0f, false},         {MODE_FREE_PLAY, BATTLE_ACTIVE, 5000.0f, true},
      {MODE_FREE_PLAY, BATTLE_FINALIZED, 0.0f, false},
  };
  for (const auto& c : cases) {
    rules.gameplayType = c.mode;
    rules.OnReplicatedState(c.state);
    rules.battleTimeTotal = c.battleTime;
    rules.roundStartTime = g_FrameTimer.realTime;
    EXPECT_EQ(rules.DS_CanAcceptPlayers(), c.accepts) << c.mode << " " << c.state << " " << c.battleTime;
  }
  rules.gameplayType = MODE_FREE_PLAY;
  rules.OnReplicatedState(BATTLE_ACTIVE);
  rules.MutableMapParams().SetBool("privateGame", true);
  EXPECT_FALSE(rules.AcceptPlayers());
  rules.DS_ClearPrivateGameStatus();
  EXPECT_TRUE(rules.AcceptPlayers());
}

TEST_F(Admission, PartiesAndSinglesAgainstSlotsAndTeamLoads) {
  rules.OnReplicatedState(BATTLE_COUNTDOWN);
  // No human yet: parties are placed on the lighter team, at most 8 / 2 a team.
  EXPECT_TRUE(rules.DS_CanMatchPlayers({Record(4), Record(4)}));
  EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(5)}));
  EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(4), Record(4), Record(1)}));  // nine players
  s_maxPlayers = 9;  // 4 + 1 a team
  EXPECT_TRUE(rules.DS_CanMatchPlayers({Record(5)}));
  s_maxPlayers = 8;
  // With a human: singles while there is room, never a party.
  Human(0, 1000);
  {
    LogLines log;
    EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(2, 1000, 50)}));
    EXPECT_EQ(log.Count("DS_CanMatchPlayers::Party tried to join in active game"), 1u);
  }
  EXPECT_TRUE(rules.DS_CanMatchPlayers({Record(1, 1000, 0)}));
  // The battle's match value must lie within each window, both ends included.
  EXPECT_TRUE(rules.DS_CanMatchPlayers({Record(1, 1050, 50)}));
  EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(1, 1051, 50)}));
}

TEST_F(Admission, FreeSlotsNeverWrapBelowZero) {
  RulesExternal().singleSlotLimits = &Limits;
  RulesExternal().singleSlotRealPlayers = &RealPlayers;
  rules.singleSlotSettings = 3;
  for (u32 slot = 0; slot < 3; ++slot) {
    Human(slot);
    PlayerTable::At(slot).blueprintType = 1;
  }
  // Two teams: 8 - 3 humans, but leviathans 2 - 3 would wrap: 0.
  EXPECT_EQ(rules.GetFreeSlotsForBlueprintType(0), 5u);
  EXPECT_EQ(rules.GetFreeSlotsForBlueprintType(1), 0u);
  rules.OnReplicatedState(BATTLE_COUNTDOWN);
  EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(1, 0, 0, 1)}));
  EXPECT_TRUE(rules.DS_CanMatchPlayers({Record(1, 0, 0, 0)}));
}

TEST_F(Admission, PrivateGamesTakeListedUsersOnly) {
  rules.MutableMapParams().SetBool("privateGame", true);
  rules.OnReplicatedState(BATTLE_ACTIVE);
  EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(1)}));  // no list
  DictArray& list = rules.MutableMapParams().GetOrAdd("privateGamePlayers").MakeArray();
  list.Append().SetInt(100);
  EXPECT_TRUE(rules.DS_CanMatchPlayers({Record(1)}));   // user 100, whatever the state
  EXPECT_FALSE(rules.DS_CanMatchPlayers({Record(2)}));  // user 101 is not listed
}
}  // namespace Game_Gameplay_Rules_Admission_test
