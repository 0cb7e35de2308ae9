// The battle's states on the server, driven frame by frame with the frame time and the game clock
// apart: the paths of a local battle, of the ready check on a dedicated server, and of round battles.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_BattleStates_test {
namespace {
using namespace Rules;

struct Change {
  i32 state;
  f64 frameTime;
  f64 gameClock;
};
std::vector<Change>& Changes() {
  static std::vector<Change> changes;
  return changes;
}
std::vector<std::pair<u32, f64>>& Spawns() {
  static std::vector<std::pair<u32, f64>> spawns;
  return spawns;
}

class BattleStates : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    Changes().clear();
    Spawns().clear();
    RulesHooks() = GameplayRulesHooks();
    RulesHooks().stateChanged = [](u32 s) {
      Changes().push_back({static_cast<i32>(s), g_FrameTimer.realTime, g_FrameTimer.gameTime});
    };
    RulesExternal() = RulesServices();
    RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { Spawns().emplace_back(slot, g_FrameTimer.realTime); };
    m_savedTimer = g_FrameTimer;
    // The two clocks apart: the game clock runs at half speed from another origin.
    g_FrameTimer.realTime = 1000.0;
    g_FrameTimer.gameTime = 40.0;
    m_savedDedicated = Gameplay().dedicatedServer;
    SetCVar("sv_accurateCountdown", "0");
  }
  void TearDown() override {
    Gameplay().dedicatedServer = m_savedDedicated;
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_savedTimer;
    SetCVar("sv_accurateCountdown", "1");
  }
  static void SetCVar(const char* name, const char* value) {
    CVar* v = CVar::Find(name);
    ASSERT_NE(v, nullptr) << name;
    v->SetString(value);
  }
  static void Dedicated(bool on) {
    Gameplay().dedicatedServer = on ? +[] { return true; } : +[] { return false; };
  }
  static void Enter(u32 slot, i32 team, bool bot = false) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
  }
  static bool Entered(size_t from, i32 state) {
    for (size_t i = from; i < Changes().size(); ++i)
      if (Changes()[i].state == state) return true;
    return false;
  }
  // Frames of `dt` frame time (half of it on the game clock) until the state `until` was entered (it may
  // have been left in the same frame) or the frame time has advanced `limit` seconds.
  static void RunUntil(GameplayRules_Kep& rules, i32 until, f64 limit, f64 dt = 0.01) {
    const size_t from = Changes().size();
    const f64 end = g_FrameTimer.realTime + limit;
    while (!Entered(from, until) && g_FrameTimer.realTime < end) {
      g_FrameTimer.realTime += dt;
      g_FrameTimer.gameTime += dt * 0.5;
      rules.Update(static_cast<f32>(dt));
    }
    EXPECT_TRUE(Entered(from, until)) << BattleStateName(until);
  }
  // The states entered and the frame time each was entered at, from the first.
  static std::vector<std::pair<i32, f64>> Path() {
    std::vector<std::pair<i32, f64>> out;
    for (const Change& c : Changes()) out.emplace_back(c.state, c.frameTime - Changes()[0].frameTime);
    return out;
  }
  static void ExpectPath(const std::vector<std::pair<i32, f64>>& expected) {
    const auto got = Path();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, expected[i].first) << i;
      // Each wait ends on the first frame at or past its time: a few frames of slack.
      EXPECT_NEAR(got[i].second, expected[i].second, 0.075) << BattleStateName(got[i].first);
    }
  }
  FrameTimer m_savedTimer;
  bool (*m_savedDedicated)() = nullptr;
};

TEST_F(BattleStates, ALocalBattleSkipsTheReadyCheckAndCountsDownTwoSeconds) {
  GameplayRules_Kep rules;
  rules.SetLocalGame(true);
  rules.gameplayType = MODE_ASSAULT;
  Enter(0, 1);
  Enter(1, 1, true);
  Enter(2, 2, true);
  Enter(3, 2);
  static std::vector<i32> scoreboards;
  scoreboards.clear();
  RulesExternal().hudScoreboardKind = [](i32 kind) { scoreboards.push_back(kind); };
  rules.OnServerBattleStart();
  RunUntil(rules, BATTLE_ACTIVE, 10.0);
  ExpectPath({{BATTLE_READYCHECK, 0.0}, {BATTLE_INITIAL_SPAWN, 0.0}, {BATTLE_COUNTDOWN, 0.8}, {BATTLE_ACTIVE, 2.8}});
  // No client to tell: this process's HUD learns its scoreboard (objectives) as the battle starts.
  EXPECT_EQ(scoreboards, std::vector<i32>{0});
  // Humans first, one car every 0.2 s, each slot once with a round record.
  ASSERT_EQ(Spawns().size(), 4u);
  EXPECT_EQ(Spawns()[0].first, 0u);
  EXPECT_EQ(Spawns()[1].first, 3u);
  EXPECT_EQ(Spawns()[2].first, 1u);
  EXPECT_EQ(Spawns()[3].first, 2u);
  EXPECT_NEAR(Spawns()[3].second - Spawns()[0].second, 0.6, 0.031);
  for (u32 slot : {0u, 1u, 2u, 3u}) EXPECT_EQ(rules.roundsStats[slot].size(), 1u);
  EXPECT_EQ(rules.roundStartTime, g_FrameTimer.realTime);
  EXPECT_TRUE(GameLogic::GameEntitiesActive());

  // An end condition: team 2 won by the timer. One round only: the results, then the debriefing.
  static f32 resultsTime = -1.0f;
  RulesExternal().processBattleResults = [](f32 battleTime) { resultsTime = battleTime; };
  g_FrameTimer.realTime += 30.0;
  rules.winnerTeam = 2;
  rules.winReason = WIN_MORE_CARS_LEFT_TIMER;
  Changes().clear();
  EXPECT_EQ(rules.SetState(BATTLE_FINISH, FINISH_TIMER), STATE_AGAIN);
  RunUntil(rules, BATTLE_FINALIZED, 10.0);
  ExpectPath({{BATTLE_FINISH, 0.0}, {BATTLE_FINALIZATION, 0.0}, {BATTLE_FINALIZED, 1.0}});
  EXPECT_EQ(rules.finishReason, FINISH_TIMER);
  EXPECT_NEAR(rules.battleTimeTotal, 30.0f, 0.06f);
  EXPECT_NEAR(resultsTime, 30.0f, 0.06f);
  // No clients: the local player's (slot 0's) debriefing is applied here.
  EXPECT_TRUE(rules.resultsReceived);
  EXPECT_EQ(rules.m_playerStats[0].battleResult, RESULT_DEFEAT);
  EXPECT_EQ(rules.m_playerStats[3].battleResult, RESULT_VICTORY);
  EXPECT_EQ(rules.m_playerStats[5].battleResult, RESULT_UNFINISHED);
  EXPECT_FALSE(GameLogic::GameEntitiesActive());
}

TEST_F(BattleStates, NobodyReadyFinishesOnTheGameClock) {
  const struct {
    bool someoneConnected;
    f64 gameSeconds;
  } cases[] = {{false, 60.0}, {true, 300.0}};
  for (const auto& c : cases) {
    Changes().clear();
    PlayerTable::Clear();
    Dedicated(true);
    FakeNetworkSystem net;
    // A joining player: connected, not yet in the game.
    if (c.someoneConnected) {
      net.clients[4] = true;
      PlayerTable::At(4).state = PlayerTable::PLAYER_RESERVED;
    }
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;
    rules.OnServerBattleStart();
    const f64 start = g_FrameTimer.gameTime;
    LogLines log;
    RunUntil(rules, BATTLE_FINISH, 2 * c.gameSeconds + 10.0, 0.1);
    ASSERT_GE(Changes().size(), 2u);
    EXPECT_EQ(Changes()[1].state, BATTLE_FINISH);
    EXPECT_NEAR(Changes()[1].gameClock - start, c.gameSeconds, 0.15);
    EXPECT_EQ(rules.finishReason, FINISH_NO_CLIENTS);
    EXPECT_TRUE(log.Has("no clients a long time", LOG_INFO));
    // Reason 4 ends the battle at once.
    EXPECT_EQ(Changes().back().state, BATTLE_FINALIZATION);
  }
}

TEST_F(BattleStates, ATeamWithoutAReadyHumanDisbandsAfterThePrecountdown) {
  SetCVar("sv_accurateCountdown", "2");
  Dedicated(true);
  FakeNetworkSystem net;
  Enter(0, 1);
  net.clients[0] = net.loaded[0] = true;
  Enter(1, 2);
  net.clients[1] = true;  // still loading
  Enter(2, 2, true);      // bots make no team ready
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.OnServerBattleStart();
  const f64 start = g_FrameTimer.gameTime;
  LogLines log;
  RunUntil(rules, BATTLE_FINISH, 100.0, 0.1);
  ASSERT_GE(Changes().size(), 2u);
  EXPECT_EQ(Changes()[1].state, BATTLE_FINISH);
  EXPECT_NEAR(Changes()[1].gameClock - start, 30.0, 0.15);
  EXPECT_TRUE(log.Has("StateReadyCheck start precountdown.", LOG_INFO));
  EXPECT_TRUE(log.Has("StateReadyCheck team 2 is not ready. Disband game.", LOG_INFO));
  EXPECT_EQ(Changes().back().state, BATTLE_FINALIZATION);
  EXPECT_EQ(rules.m_playerStats[0].battleResult, RESULT_DISBAND);
}

TEST_F(BattleStates, TeamsThatAreNotConsistentAreDisbanded) {
  SetCVar("sv_accurateCountdown", "2");
  Dedicated(true);
  FakeNetworkSystem net;
  static i32 disbanded = 0;
  struct Farm : DSServices {
    void OnGameDisbanded() override { ++disbanded; }
  } farm;
  DSServices::Set(&farm);
  for (u32 slot : {0u, 1u, 2u}) {
    Enter(slot, slot == 2 ? 2 : 1);
    net.clients[slot] = net.loaded[slot] = true;
  }
  // Two groups in team 1.
  PlayerTable::At(0).groupId = 7;
  PlayerTable::At(1).groupId = 8;
  PlayerTable::At(2).groupId = 9;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.teamsConsistentCheck = true;
  rules.OnServerBattleStart();
  RunUntil(rules, BATTLE_FINALIZED, 10.0);
  DSServices::Set(nullptr);
  ExpectPath({{BATTLE_READYCHECK, 0.0}, {BATTLE_FINALIZED, 2.0}});
  EXPECT_EQ(disbanded, 1);
  ASSERT_EQ(net.disconnects.size(), 3u);
  for (const auto& d : net.disconnects) EXPECT_EQ(d.second, 33u);
}

TEST_F(BattleStates, AnEmptyCustomGameWaitsForEveryListedPlayer) {
  Dedicated(true);
  FakeNetworkSystem net;
  struct Farm : DSServices {
    bool IsExpectedSlot(u32 slot) const override { return slot == 3 || slot == 5; }
  } farm;
  DSServices::Set(&farm);
  // The first listed player is connected but still loading; the last one is not connected.
  net.clients[3] = true;
  PlayerTable::At(3).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(3).bot = true;  // not a human slot: only the list decides
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.customGameKind = 1;
  rules.OnServerBattleStart();
  {
    const size_t from = Changes().size();
    for (i32 i = 0; i < 100; ++i) {
      g_FrameTimer.realTime += 0.05;
      g_FrameTimer.gameTime += 0.025;
      rules.Update(0.05f);
    }
    EXPECT_FALSE(Entered(from, BATTLE_INITIAL_SPAWN));
  }
  // Not before the loading one is in.
  EXPECT_EQ(rules.BattleStateId(), BATTLE_READYCHECK);
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  net.loaded[3] = true;
  RunUntil(rules, BATTLE_INITIAL_SPAWN, 1.0);
  DSServices::Set(nullptr);
}

// A dedicated server's round battle with one ready human in each team; each round is ended by the test
// with the given winner.
class RoundBattle : public BattleStates {
 protected:
  void Start(GameplayRules_Kep& rules) {
    Dedicated(true);
    Enter(0, 1);
    Enter(1, 2);
    rules.gameplayType = MODE_ASSAULT;
    rules.countdownDuration = 5.0f;
    rules.OnServerBattleStart();
    RunUntil(rules, BATTLE_ACTIVE, 20.0);
    ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  }
  // Ends the running round; the time from FINISH to the next ACTIVE (or the battle's end) is returned.
  static f64 EndRound(GameplayRules_Kep& rules, i32 winner, i32 reason = FINISH_TIMER) {
    g_FrameTimer.realTime += 10.0;
    rules.winnerTeam = winner;
    rules.SetState(BATTLE_FINISH, static_cast<u32>(reason));
    const f64 start = g_FrameTimer.realTime;
    const f64 end = start + 30.0;
    while (rules.BattleStateId() != BATTLE_ACTIVE && rules.BattleStateId() != BATTLE_FINALIZATION &&
           rules.BattleStateId() != BATTLE_FINALIZED && g_FrameTimer.realTime < end) {
      g_FrameTimer.realTime += 0.01;
      g_FrameTimer.gameTime += 0.005;
      rules.Update(0.01f);
    }
    return g_FrameTimer.realTime - start;
  }
};

TEST_F(RoundBattle, LaterRoundsTakeTheRoundCountdownWhenItIsSet) {
  const struct {
    f32 roundCountdown;
    f64 finishToActive;  // the results' 5 s + 1 s, two spawns 0.2 s apart, the countdown
  } cases[] = {{-1.0f, 6.0 + 0.4 + 5.0}, {0.0f, 6.0 + 0.4}, {2.0f, 6.0 + 0.4 + 2.0}};
  for (const auto& c : cases) {
    PlayerTable::Clear();
    GameplayRules_Kep rules;
    rules.roundsToWin = 2;
    rules.roundCountdownDuration = c.roundCountdown;
    Start(rules);
    EXPECT_NEAR(EndRound(rules, 1), c.finishToActive, 0.075) << c.roundCountdown;
    EXPECT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
    EXPECT_EQ(rules.roundNumber, 1);
    EXPECT_EQ(rules.teamRoundWins[1], 1u);
    // The reset between rounds cleared the outcome.
    EXPECT_EQ(rules.winnerTeam, 0);
    ASSERT_EQ(rules.roundsStats[0].size(), 2u);
    EXPECT_EQ(rules.roundsStats[0][0].battleResult, RESULT_VICTORY);
    EXPECT_EQ(rules.roundsStats[1][0].battleResult, RESULT_DEFEAT);
  }
}

TEST_F(RoundBattle, RoundsDecideTheBattle) {
  struct Case {
    const char* name;
    i32 numWins, outrunWins, outrunRounds;
    bool lastRoundDecisive;
    std::vector<i32> roundWinners;  // the last one ends the battle
    i32 winner, winReason;
  } cases[] = {
      {"best of three", 2, 0, 0, false, {1, 2, 1}, 1, WIN_BEST_OF_THREE},
      {"best of three, a drawn decider", 2, 0, 0, false, {1, 2, 0}, 0, WIN_NONE},
      {"outrun by the lead", 0, 2, 5, false, {1, 1}, 1, WIN_BEST_SCORE},
      {"outrun, too few rounds left", 0, 4, 5, false, {2, 2, 2}, 2, WIN_BEST_SCORE},
      {"outrun to the end, level", 0, 9, 4, false, {1, 2, 1, 2}, 0, WIN_NONE},
      {"outrun to the end, last round decides", 0, 9, 4, true, {1, 2, 1, 2}, 2, WIN_BEST_SCORE},
  };
  for (const Case& c : cases) {
    PlayerTable::Clear();
    GameplayRules_Kep rules;
    rules.roundsToWin = c.numWins;
    rules.roundsMax = c.outrunWins;
    rules.roundsLimit = c.outrunRounds;
    rules.roundWinByFlag = c.lastRoundDecisive;
    Start(rules);
    for (size_t i = 0; i < c.roundWinners.size(); ++i) {
      EndRound(rules, c.roundWinners[i]);
      const bool last = i + 1 == c.roundWinners.size();
      // The debriefing's delay has passed by the time the rounds are decided.
      EXPECT_EQ(rules.BattleStateId(), last ? BATTLE_FINALIZED : BATTLE_ACTIVE) << c.name << " round " << i;
    }
    EXPECT_EQ(rules.winnerTeam, c.winner) << c.name;
    EXPECT_EQ(rules.winReason, c.winReason) << c.name;
    EXPECT_EQ(rules.roundNumber, static_cast<i32>(c.roundWinners.size())) << c.name;
  }
}

TEST_F(RoundBattle, ClientsLeavingEndARoundBattleAtOnce) {
  GameplayRules_Kep rules;
  rules.roundsToWin = 3;
  Start(rules);
  EXPECT_LT(EndRound(rules, 0, FINISH_ALL_CLIENTS_LEFT), 0.02);
  EXPECT_EQ(rules.BattleStateId(), BATTLE_FINALIZATION);
  EXPECT_EQ(rules.roundNumber, 0);
  EXPECT_EQ(rules.roundFinishReasons.Size(), 0u);
}
}  // namespace

namespace battlestates_redeal_test {
TEST_F(RoundBattle, APickModeDealsNewCarsEveryRoundWhenAsked) {
  for (const bool every : {false, true}) {
    PlayerTable::Clear();
    GameplayRules_Kep rules;
    rules.roundsToWin = 2;
    rules.numCarsToPick = 2;
    rules.pickCarDuration = 1.0f;
    rules.randomizePlayerDesignsEveryRound = every;
    for (const char* f : {"a", "b", "c", "d"}) {
      rules.team1Designs.push_back(TeamDesign{String(f), Dict()});
      rules.team2Designs.push_back(TeamDesign{String(f), Dict()});
    }
    Start(rules);
    EXPECT_TRUE(rules.offeredDesigns[0].empty());
    EndRound(rules, 1);
    EXPECT_EQ(rules.roundNumber, 1);
    EXPECT_EQ(rules.offeredDesigns[0].size(), every ? 2u : 0u) << every;
    EXPECT_EQ(rules.offeredDesigns[1].size(), every ? 2u : 0u) << every;
    EXPECT_TRUE(rules.offeredDesigns[5].empty());
  }
}
}  // namespace battlestates_redeal_test
}  // namespace Game_Gameplay_Rules_BattleStates_test
