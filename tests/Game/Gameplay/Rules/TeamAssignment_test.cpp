// Teams of the players who enter a battle, the excess-bot kick, the reshuffle and the team console
// commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_TeamAssignment_test {
namespace {
using namespace Rules;

// Checks how the rules pick a team for an entering player, which bot they throw out of a crowded
// battle, and which team lists the reshuffle and the console commands hand to a level restart. The
// fixture writes records straight into the shared PlayerTable and swaps the external services for
// lambdas that note kicks and restarts in two static lists, so a test reads those lists and
// neither really happens. Table, lists and services are process-wide and are reset before each
// test. The console variable is not, so a test that sets it also puts it back.
void SetCVarText(const char* name, const char* value) {
  CVar* v = CVar::Find(name);
  ASSERT_NE(v, nullptr) << name;
  v->SetString(value);
}

// A function static lets the captureless kickPlayer lambda reach the list. Each pair is the slot,
// then the reason.
std::vector<std::pair<u32, u32>>& Kicks() {
  static std::vector<std::pair<u32, u32>> kicks;
  return kicks;
}
// Gets one entry for each requested level load. A request without a team manager config adds an
// empty Dict, so the size still counts requests.
std::vector<Dict>& Restarts() {
  static std::vector<Dict> restarts;
  return restarts;
}

class Teams : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    Kicks().clear();
    Restarts().clear();
    // Starting from default services keeps a hook of an earlier test from surviving; the two set
    // below only record.
    RulesExternal() = RulesServices();
    RulesExternal().kickPlayer = [](u32 slot, u32 reason) { Kicks().emplace_back(slot, reason); };
    RulesExternal().postLevelLoad = [](const LevelLoadRequest& r) {
      // The request is a reference for the length of the call, so its config is copied into the
      // list.
      Dict* config = r.extra.FindDict("team_manager_config");
      Restarts().push_back(config ? *config : Dict());
      EXPECT_TRUE(r.reload);
    };
    // Tests that don't set a mode rely on this one, in which players are split between teams 1 and
    // 2.
    rules.gameplayType = MODE_ASSAULT;
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  // Uid and name follow from the slot: slot 5 becomes uid 1005 and "p5", which the list and
  // console tests count on. Only the fields written here change, and the returned reference lets a
  // caller add others, such as botId.
  static PlayerTable::Record& Put(u32 slot, i32 team, bool bot = false, i32 ur = 0, u8 type = 0, u64 party = 0) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.designUr = ur;
    r.blueprintType = type;
    r.partyId = party;
    r.uid = 1000 + slot;
    r.name.Format("p%u", slot);
    return r;
  }
  GameplayRules_Kep rules;
};

// In each case the stages before the named one tie or do not apply, so that stage alone decides.
// All cases expect team 2, so code that just fell back to team 1 would fail.
TEST_F(Teams, BalancingStagesInTheirOrder) {
  struct Case {
    const char* name;
    void (*setup)();
    bool joinerBot;
    u8 joinerType;
    u32 team;
  } cases[] = {
      {"fewer humans", [] { Put(1, 1); }, false, 0, 2},
      {"humans equal, fewer of the joiner's blueprint type",
       [] {
         Put(1, 1, false, 0, 1);
         Put(2, 2, false, 0, 0);
       },
       false, 1, 2},
      // A bot skips the human stages: team 2 has more humans but fewer members.
      {"bot by team size",
       [] {
         Put(1, 1, true);
         Put(2, 1, true);
         Put(3, 2);
       },
       true, 0, 2},
      {"sizes equal, lower rating sum",
       [] {
         // One bot on each side, so the sizes tie and the sums 900 and 300 send the joiner to team
         // 2.
         Put(1, 1, true, 900);
         Put(2, 2, true, 300);
       },
       true, 0, 2},
      // A party counts as its members times its best rating.
      {"party rating",
       [] {
         // Team 1 counts 2 * 500 = 1000 against 700 + 200 = 900, so team 2 is the weaker. A plain
         // sum would give 600 against 900 and the opposite answer.
         Put(1, 1, true, 500, 0, 7);
         Put(2, 1, true, 100, 0, 7);
         Put(3, 2, true, 700);
         Put(4, 2, true, 200);
       },
       true, 0, 2},
  };
  for (const Case& c : cases) {
    PlayerTable::Clear();
    c.setup();
    // The joiner goes in after the setup and with team 0, so it adds to neither side.
    Put(0, 0, c.joinerBot, 0, c.joinerType);
    EXPECT_EQ(rules.GetTeamForPlayer(0), c.team) << c.name;
  }
}

// Both teams hold one human of the same blueprint type and rating, so no balancing stage can
// separate them.
TEST_F(Teams, ChanceDecidesWhenEverythingIsEqual) {
  Put(1, 1);
  Put(2, 2);
  Put(0, 0);
  // Seeding makes the draw repeatable; the two seeds are picked to give one answer each.
  SharedRandom::Seed(1);
  EXPECT_EQ(rules.GetTeamForPlayer(0), 1u);  // (279470273 - 1) mod 2 + 1
  SharedRandom::Seed(2);
  EXPECT_EQ(rules.GetTeamForPlayer(0), 2u);
  // The state must move on, which shows that the tie is settled by a draw from the shared
  // generator and not by a fixed choice.
  const u32 before = SharedRandom::State();
  rules.GetTeamForPlayer(0);
  EXPECT_NE(SharedRandom::State(), before);
}

TEST_F(Teams, LayoutsAndFixedTeams) {
  Put(5, 0);
  // Everyone is a team of their own here, numbered slot + 1, so slot 5 gets team 6.
  rules.gameplayType = MODE_FREE_FOR_ALL;
  EXPECT_EQ(rules.GetTeamForPlayer(5), 6u);
  rules.gameplayType = MODE_PVE;
  EXPECT_EQ(rules.GetTeamForPlayer(5), 1u);
  // Co-operative: humans in team 1, bots to the smaller team.
  rules.gameplayType = MODE_ASSAULT;
  rules.gameplayTypeFlag = true;
  // Team 1 now has two members and team 2 none, so balancing would answer 2; the co-operative flag
  // still keeps the human in team 1.
  Put(1, 1);
  Put(2, 1, true);
  EXPECT_EQ(rules.GetTeamForPlayer(5), 1u);
  PlayerTable::At(5).bot = true;
  rules.gameplayTypeFlag = false;
  EXPECT_EQ(rules.GetTeamForPlayer(5), 2u);  // (teams: the smaller by size)
  rules.gameplayTypeFlag = true;
  rules.gameplayType = MODE_MEXICAN_STANDOFF;
  EXPECT_EQ(rules.GetTeamForPlayer(5), 1u);  // three teams only without the flag: team 1 alone
  rules.gameplayTypeFlag = false;
  rules.gameplayType = MODE_ASSAULT;
  PlayerTable::At(5).bot = false;
  // A preset other than 0 beats the balance, which would choose the empty team 2. It goes back to
  // 0 below so that the later checks are not decided by it.
  rules.presetTeam[5] = 1;
  EXPECT_EQ(rules.GetTeamForPlayer(5), 1u);
  rules.presetTeam[5] = 0;
  // A party's members sit together, even against the balance.
  LogLines log;
  // The party's members sit in teams 0 and 1. The mismatch is logged once and team 1 is taken,
  // although it is already the larger side.
  Put(3, 0, false, 0, 0, 44);
  Put(4, 1, false, 0, 0, 44);
  PlayerTable::At(5).partyId = 44;
  EXPECT_EQ(rules.GetTeamForPlayer(5), 1u);
  EXPECT_EQ(log.Count("members has differend teams 0 and 1"), 1u);
  // The team manager's list wins when uid and name both match.
  rules.teamManagerPlayers.push_back({1005, String("p5"), 2});
  EXPECT_EQ(rules.GetTeamForPlayer(5), 2u);
  // The names are compared with case, so "P5" no longer matches "p5". The entry is ignored and the
  // party decides again.
  rules.teamManagerPlayers[0].nickName = "P5";
  EXPECT_EQ(rules.GetTeamForPlayer(5), 1u);
}

// Team 1 has one human against two and none of the joiner's blueprint type, so every human stage
// prefers it. Only its limit of one player turns the answer to 2.
TEST_F(Teams, AFullTeamIsPassedOverButNotByChance) {
  rules.customGameKind = 2;
  rules.customGameParams.brawl.firstTeamPlayersNum = 1;
  rules.customGameParams.brawl.secondTeamPlayersNum = 3;
  Put(1, 1, false, 0, 1);
  Put(2, 2, false, 0, 0);
  Put(3, 2, false, 0, 0);
  Put(0, 0, false, 0, 0);
  // Fewer humans in team 1, but it is full.
  EXPECT_EQ(rules.GetTeamForPlayer(0), 2u);
}

TEST_F(Teams, CustomGamesTakeTheirListAndRefuseTeamsThatCannotBe) {
  rules.customGameKind = 1;
  // Players are listed by uid and bots by botId, so the name of the id key is passed in.
  const auto entry = [](DictArray& list, const char* key, i64 id, i64 team) {
    Dict& e = list.Append().MakeDict();
    e.SetInt64(key, id);
    e.SetInt64("team", team);
  };
  entry(rules.customGameParams.players, "uid", 1000, 2);
  // Team 70 is out of range: the player in slot 1 gets team 0 and an error is logged, rather than
  // being balanced into a side.
  entry(rules.customGameParams.players, "uid", 1001, 70);
  entry(rules.customGameParams.bots, "botId", 4, 1);
  Put(0, 0);
  Put(1, 0);
  Put(2, 0);
  // The listed bot moves from its current team 2 to the listed team 1.
  Put(3, 2, true).botId = 4;
  Put(4, 2, true).botId = 9;
  LogLines log;
  EXPECT_EQ(rules.GetTeamForPlayer(0), 2u);
  EXPECT_EQ(rules.GetTeamForPlayer(1), 0u);
  EXPECT_TRUE(log.Has("custom team 70 is not a team", LOG_ERROR));
  EXPECT_EQ(rules.GetTeamForPlayer(2), 0u);  // not listed
  EXPECT_EQ(rules.GetTeamForPlayer(3), 1u);
  EXPECT_EQ(rules.GetTeamForPlayer(4), 2u);  // an unlisted bot keeps its team
}

// The human in slot 0 has rating 500. With four players and a value of 4 nobody goes; with six, a
// single call still kicks just one bot.
TEST_F(Teams, OneBotLeavesWhenAHumanMakesTheBattleTooFull) {
  SetCVarText("sv_forceNumBots", "4");
  Put(0, 1, false, 500, 0);
  Put(1, 1, true, 100, 0);
  Put(2, 2, true, 100, 0);
  Put(3, 2, true, 480, 0);  // the closest rating to the human's
  rules.TryKickExcessiveBots(0);
  EXPECT_TRUE(Kicks().empty());
  // This human brings team 2 to four members against two once the next bot is in, but is no
  // candidate, as only bots are kicked.
  Put(4, 2, false, 0, 0);
  Put(5, 2, true, 490, 1);  // nearer still, but of another blueprint type
  rules.TryKickExcessiveBots(0);
  // Team 2 is the largest: its candidate of the same blueprint type and nearest rating goes.
  ASSERT_EQ(Kicks().size(), 1u);
  // In team 2, slot 3 is 20 points from the human and slot 2 is 400. Slot 5 is only 10 away but
  // has the wrong blueprint type.
  EXPECT_EQ(Kicks()[0], (std::pair<u32, u32>{3u, 30u}));
  SetCVarText("sv_forceNumBots", "-1");
}

// In the program the excessive bot is thrown out by the player manager's kick: it leaves the battle and
// its slot is free again.
TEST_F(Teams, TheProgramsKickTakesTheExcessiveBotOut) {
  SetCVarText("sv_forceNumBots", "2");
  // Drops the recording lambdas first, so that the kick runs through the hooks the program
  // installs.
  RulesExternal() = RulesServices();
  InstallBattleRulesHooks();
  Put(0, 1, false, 500, 0);
  Put(1, 1, true, 100, 0);
  Put(2, 2, true, 100, 0);
  LogLines log;
  rules.TryKickExcessiveBots(0);
  // Team 1 has two members against one, so its only bot, in slot 1, is the one to go.
  EXPECT_TRUE(log.Has("SV_Kick: client 1 team 1 'p1'", LOG_INFO));
  EXPECT_EQ(PlayerTable::At(1).state, PlayerTable::PLAYER_EMPTY);
  EXPECT_EQ(PlayerTable::At(2).state, PlayerTable::PLAYER_ACTIVE);
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().kickPlayer, nullptr);
  SetCVarText("sv_forceNumBots", "-1");
}

TEST_F(Teams, ReshuffleAndRestartWithTheTeamManagerList) {
  // One entry for each slot; a slot without a player keeps 0.
  i32 teams[32];
  Put(6, 1);
  rules.ReshuffleTeams(teams);
  EXPECT_EQ(teams[6], 0);  // one player: nobody to shuffle
  for (u32 slot : {0u, 1u, 2u}) Put(slot, 1);
  Put(9, 2, true).botId = 3;
  rules.ReshuffleTeams(teams);
  i32 perTeam[3] = {};
  // The count also checks the range, since only 0, 1 and 2 are valid indexes. Five players must
  // split into 3 and 2, whichever way the shuffle falls.
  for (u32 slot = 0; slot < 32; ++slot) ++perTeam[teams[slot]];
  EXPECT_EQ(perTeam[1], 3);
  EXPECT_EQ(perTeam[2], 2);
  // Turns the slot array into a single restart request, with humans and bots in separate lists.
  rules.ApplyTeamManagerConfig(teams);
  ASSERT_EQ(Restarts().size(), 1u);
  const DictArray* players = Restarts()[0].FindArray("players");
  const DictArray* bots = Restarts()[0].FindArray("bots");
  ASSERT_TRUE(players && bots);
  ASSERT_EQ(players->Count(), 4u);
  ASSERT_EQ(bots->Count(), 1u);
  EXPECT_EQ((*players)[0].AsDict()->GetInt64("uid"), 1000);
  // The list runs in slot order 0, 1, 2, 6, so index 3 is the player of slot 6.
  EXPECT_STREQ((*players)[3].AsDict()->GetString("nickName"), "p6");
  EXPECT_EQ((*bots)[0].AsDict()->GetInt("botId"), 3);
  // The shuffle's result is not fixed, so the team is compared with the array and not with a
  // constant.
  EXPECT_EQ((*bots)[0].AsDict()->GetInt("team"), teams[9]);
}

TEST_F(Teams, ConsoleCommands) {
  Put(0, 1);
  Put(1, 2);
  // Team 3 is neither of the two sides, which makes this the player whose team cannot be changed.
  Put(2, 3);
  {
    LogLines log;
    CmdSystem::ExecuteLine("GameplayRules.SwapTeams p0");
    EXPECT_TRUE(log.Has("Expected exactly two parameters, got 1", LOG_WARNING));
    EXPECT_TRUE(log.Has("Usage: GameplayRules.SwapTeams FIRST_PLAYER_NAME SECOND_PLAYER_NAME", LOG_WARNING));
    CmdSystem::ExecuteLine("GameplayRules.ChangeTeam");
    EXPECT_TRUE(log.Has("Expected exactly one parameter, got 0", LOG_WARNING));
    CmdSystem::ExecuteLine("GameplayRules.ChangeTeam p2");
    EXPECT_TRUE(log.Has("Cannot change team for p2, invalid team: 3", LOG_WARNING));
    CmdSystem::ExecuteLine("GameplayRules.SwapTeams p0 nobody");
    EXPECT_TRUE(log.Has("Player not found: nobody", LOG_WARNING));
  }
  // None of the refused commands above may have asked for a restart.
  EXPECT_TRUE(Restarts().empty());
  CmdSystem::ExecuteLine("GameplayRules.SwapTeams p0 p1");
  // The restart is only recorded, so the table still has p1 in team 2. This command therefore
  // starts from the original teams, not from the swap, and both players end in team 1.
  CmdSystem::ExecuteLine("GameplayRules.ChangeTeam p1");
  ASSERT_EQ(Restarts().size(), 2u);
  const DictArray* swapped = Restarts()[0].FindArray("players");
  EXPECT_EQ((*swapped)[0].AsDict()->GetInt("team"), 2);
  EXPECT_EQ((*swapped)[1].AsDict()->GetInt("team"), 1);
  const DictArray* changed = Restarts()[1].FindArray("players");
  EXPECT_EQ((*changed)[0].AsDict()->GetInt("team"), 1);
  EXPECT_EQ((*changed)[1].AsDict()->GetInt("team"), 1);
  // Not in a layout of two sides.
  rules.gameplayType = MODE_RACE;
  LogLines log;
  CmdSystem::ExecuteLine("GameplayRules.SwapTeams p0 p1");
  EXPECT_TRUE(log.Has("Cannot swap players teams for current gameplay", LOG_WARNING));
  // Still the two requests from before: the refused swap adds none.
  EXPECT_EQ(Restarts().size(), 2u);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_TeamAssignment_test
