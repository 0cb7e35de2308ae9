// The server's frame of an ACTIVE battle: the timer, respawns, the end for lack of cars and for lack
// of clients.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/App/Rules/Services/RulesServices.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "../../Entity/EntityWorldFixture.h"

namespace Game_App_Rules_ServerUpdate_test {
namespace {
using namespace Rules;

// Drives the server's battle update with a hand-moved clock and checks when players respawn, how
// places are ranked and what ends a battle. A test sets up its rules and cars, calls Activate to
// enter the active state, then lets Run advance g_FrameTimer and update the rules in half-second
// steps. Callbacks in RulesExternal record what the rules ask for, and this struct counts the
// tiebreak calls. The clock, the callbacks, the player table and the dedicated-server hook are
// global, so the fixture resets or restores them around each test.
struct TiebreakRules : GameplayRules_Kep {
  i32 tiebreaks = 0;
  i32 SV_TimeUpTiebreak() override {
    ++tiebreaks;
    // Leaves the battle in its current state, so running out of time does not finish it.
    return STATE_STAY;
  }
};

std::vector<u32>& Respawned() {
  static std::vector<u32> r;
  return r;
}

class ServerUpdate : public EntityWorldFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the console variables read here
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    Respawned().clear();
    RulesExternal() = RulesServices();
    RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { Respawned().push_back(slot); };
    m_timer = g_FrameTimer;
    g_FrameTimer.realTime = 100.0;
    // Matches the half-second step that Run uses.
    g_FrameTimer.realDelta = 0.5f;
    m_dedicated = Gameplay().dedicatedServer;
  }
  void TearDown() override {
    Gameplay().dedicatedServer = m_dedicated;
    g_FrameTimer = m_timer;
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    EntityWorldFixture::TearDown();
  }
  // A player without a car stays PLAYER_ACTIVE in his team and just has no entity handle, which is
  // how the tests stage a destroyed car.
  void Car(u32 slot, i32 team, bool alive = true) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.entity = alive ? Create("car")->Handle() : kNoEntityHandle;
  }
  // Frames of half a second until the battle leaves ACTIVE or `seconds` pass; the frame time then.
  static f64 Run(GameplayRules_Kep& rules, f64 seconds) {
    const f64 start = g_FrameTimer.realTime;
    while (rules.BattleStateId() == BATTLE_ACTIVE && g_FrameTimer.realTime < start + seconds) {
      // The clock moves before the update, so the rules already see the new time. Results are
      // multiples of 0.5, and a battle that does not end returns the full `seconds`.
      g_FrameTimer.realTime += 0.5;
      rules.Update(0.5f);
    }
    return g_FrameTimer.realTime - start;
  }
  static void Activate(GameplayRules_Kep& rules) {
    rules.SetState(BATTLE_ACTIVE, 0);
    // A first frame that leaves the clock alone. It can already end the battle, so a test that
    // needs it running has to set up its cars before this call.
    rules.Update(0.0f);
  }
  FrameTimer m_timer;
  bool (*m_dedicated)() = nullptr;
};

TEST_F(ServerUpdate, TheTimerEndsTheBattleOrHandsItToTheTiebreak) {
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;
    Activate(rules);
    EXPECT_EQ(Run(rules, 300.0), 300.0);  // no duration: no timer
    EXPECT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
    rules.SetBattleTimer(60.0f);
    // The tolerance lets the end fall one half-second frame early or late.
    EXPECT_NEAR(Run(rules, 300.0), 60.0, 0.51);
    EXPECT_EQ(rules.finishReason, FINISH_TIMER);
  }
  TiebreakRules rules;
  rules.gameplayType = MODE_CONQUER;
  rules.suddenDeathTiebreaker = true;
  Activate(rules);
  rules.SetBattleTimer(10.0f);
  Run(rules, 12.0);
  EXPECT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  // Twelve seconds run past the ten-second timer, so the tiebreak may be asked in several frames;
  // the exact number is left open.
  EXPECT_GT(rules.tiebreaks, 0);
  EXPECT_TRUE(rules.halfTimeAnnounced);
}

TEST_F(ServerUpdate, PlayersComeBackWhenTheirTimeHasCome) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.autoRespawnMaxNum = 1;
  Car(3, 1, false);
  // An opponent, so that the battle is not already won by the cars left.
  Car(4, 2);
  Activate(rules);
  // Due two seconds from now: the first run stops at one second, the second one passes the due
  // time.
  rules.respawnInfo[3] = {{}, g_FrameTimer.realTime + 2.0, true};
  Run(rules, 1.0);
  EXPECT_TRUE(Respawned().empty());
  Run(rules, 2.0);
  // The callback just notes the slot and creates no car, so slot 3 can be made to wait again
  // below.
  EXPECT_EQ(Respawned(), (std::vector<u32>{3}));
  EXPECT_EQ(rules.respawnCount[3], 1);
  EXPECT_FALSE(rules.respawnInfo[3].pending);
  // The mode's respawns are used up.
  rules.respawnInfo[3] = {{}, g_FrameTimer.realTime, true};
  Run(rules, 1.0);
  EXPECT_EQ(Respawned().size(), 1u);
  // This respawn was due at once, but respawnCount is already 1 and autoRespawnMaxNum is 1, so the
  // slot is marked as out and no second spawn is asked for.
  EXPECT_TRUE(rules.outOfRespawns[3]);
}

TEST_F(ServerUpdate, TheLastTeamWithCarsWins) {
  struct Case {
    const char* name;
    bool aliveA, aliveB;
    u8 countersA, countersB;
    bool ends;
    i32 winner, winReason;
  } cases[] = {
      {"both alive", true, true, 0, 0, false, 0, WIN_NONE},
      {"team 2 gone", true, false, 0, 0, true, 1, WIN_MORE_CARS_LEFT},
      {"all gone, team 1 took more this frame", false, false, 2, 1, true, 1, WIN_SELF_SACRIFICE},
      {"all gone at once, alike", false, false, 1, 1, true, 0, WIN_NONE},
  };
  for (const Case& c : cases) {
    // Each case reuses slots 0 and 1, so the previous case's players have to go first.
    PlayerTable::Clear();
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;  // no respawns with the definition's switch
    rules.autoRespawnDisabled = true;
    rules.needFinishIfNoAlivePlayers = true;
    Car(0, 1, c.aliveA);
    Car(1, 2, c.aliveB);
    // What the kills of this frame counted per team.
    rules.teamFrameCounters[1] = c.countersA;
    // Set right before Activate, because the counters last for one frame and that first frame has
    // to see them.
    rules.teamFrameCounters[2] = c.countersB;
    Activate(rules);
    // No Run is needed: the frame inside Activate already judges the cars. With both teams gone,
    // counters of 2 and 1 give team 1 the win, while 1 and 1 leave winner 0, a draw.
    EXPECT_EQ(rules.BattleStateId() != BATTLE_ACTIVE, c.ends) << c.name;
    if (!c.ends) {
      EXPECT_EQ(rules.teamFrameCounters[1], 0) << c.name;  // cleared every frame
      continue;
    }
    EXPECT_EQ(rules.finishReason, FINISH_NO_CARS) << c.name;
    EXPECT_EQ(rules.winnerTeam, c.winner) << c.name;
    EXPECT_EQ(rules.winReason, c.winReason) << c.name;
  }
}

TEST_F(ServerUpdate, ADedicatedServerWithoutClientsFinishes) {
  Gameplay().dedicatedServer = [] { return true; };
  FakeNetworkSystem net;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  Car(5, 1);
  // The bot fills a player slot but does not count as a client, so he cannot keep the server's
  // battle open.
  PlayerTable::At(5).bot = true;
  Activate(rules);
  ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  net.clients[9] = true;
  // One connected client is enough to keep the battle running for the full 30 seconds.
  EXPECT_EQ(Run(rules, 30.0), 30.0);
  net.clients[9] = false;
  // The battle outlasts the client by about fifteen seconds; 15, 15.5 and 16 all pass.
  EXPECT_NEAR(Run(rules, 30.0), 15.5, 0.51);
  EXPECT_EQ(rules.finishReason, FINISH_ALL_CLIENTS_LEFT);
}
}  // namespace

namespace serverupdate_places_test {
TEST_F(ServerUpdate, PlacesFollowTheScoreWhileTheBattleRuns) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FREE_FOR_ALL;
  rules.distributionByPlace = true;
  // Every slot gets a team of its own, 1 to 5.
  for (u32 slot = 0; slot < 5; ++slot) Car(slot, static_cast<i32>(slot + 1));
  const i32 scores[5] = {10, 30, 30, 5, 50};
  for (u32 slot = 0; slot < 5; ++slot) rules.m_playerStats[slot].score = scores[slot];
  // Slot 4 already finished first; slot 3 is out.
  rules.m_playerStats[4].finishPlace = 1;
  rules.currentPlace[4] = 1;
  rules.placedCount = 1;
  Activate(rules);  // a round's start clears the eliminations
  // Slot 3 has the lowest score, 5, and so starts in last place.
  EXPECT_EQ(rules.currentPlace[3], 5);
  // Slot 3 is out now: a score that would lead does not move him.
  rules.eliminated[3] = true;
  rules.m_playerStats[3].score = 100;
  rules.m_playerStats[0].score = 40;
  Run(rules, 0.5);
  // Equal scores keep slot order; the finished and the eliminated keep their places.
  const i32 expected[5] = {2, 3, 4, 5, 1};
  for (u32 slot = 0; slot < 5; ++slot) EXPECT_EQ(rules.currentPlace[slot], expected[slot]) << slot;
}
}  // namespace serverupdate_places_test

namespace serverupdate_tiebreak_points_test {
TEST_F(ServerUpdate, TheDelayedTiebreakPointsStartOverOnTheirTime) {
  static i32 resets = 0;
  // The static keeps its value if the test is repeated in one process, so it starts from zero
  // here.
  resets = 0;
  RulesExternal().resetDelayedTiebreakPoints = [] { ++resets; };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_CONQUER;
  Car(0, 1);
  Car(1, 2);
  Activate(rules);
  // Due after two seconds: 1.5 seconds are too short, and the next second takes the clock to 2.5.
  rules.tiebreakerPointTime = g_FrameTimer.realTime + 2.0;
  Run(rules, 1.5);
  EXPECT_EQ(resets, 0);
  Run(rules, 1.0);
  EXPECT_EQ(resets, 1);
  // Zero means nothing is scheduled, which is why the last two seconds bring no further reset.
  EXPECT_EQ(rules.tiebreakerPointTime, 0.0);
  Run(rules, 2.0);
  EXPECT_EQ(resets, 1);
}
}  // namespace serverupdate_tiebreak_points_test
}  // namespace Game_App_Rules_ServerUpdate_test
