// The overtimes of the score modes and the standoffs: when one is granted, what it changes and tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Gameplay_Rules_Tiebreak_test {
using namespace Rules;

// The gameplay events sent to everyone, as their names and first values.
std::vector<u8> EventBytes(const char* name, u32 value) {
  BitStream m;
  // The expected message is built with the rules' own writer, so the comparison checks which event
  // and value are sent, not how the bits are laid out.
  WriteGameplayEvent(m, name, value, 0);
  // Rounds the used bits up to whole bytes: 13 bits give (13 + 7) / 8 = 2.
  return std::vector<u8>(m.data, m.data + (m.bitsUsed + 7) / 8);
}

// Player table, services and frame timer are global, so they are reset on both sides of each test.
class Overtime : public testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    // A fixed clock makes the new end times exact: 500 plus the added time.
    g_FrameTimer.realTime = 500.0;
  }
  void TearDown() override {
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    g_FrameTimer.realTime = 0.0;
  }
};

// The calls of one case go to the same rules object, so the limit of 2 refuses the third. Scores
// 10 and 12 count as close because the gap of 2 is below the delta of 3.
TEST_F(Overtime, GrantedWhileAllowedAndCloseUntilTheLimit) {
  struct Case {
    i32 mode;
    i32 score1, score2;
    std::vector<bool> grants;  // successive calls
    const char* event;
  } cases[] = {
      {MODE_FIELD_BATTLE, 10, 12, {true, true, false}, "FieldBattleOvertime"},
      {MODE_TEAM_DEATHMATCH, 10, 13, {false}, nullptr},  // 3 apart with a delta of 3: not close
      {MODE_TEAM_DEATHMATCH, 13, 10, {false}, nullptr},
      {MODE_MEXICAN_STANDOFF, 0, 40, {true, true, false}, "CapturePointEnabled"},  // the gap does not count
      {MODE_MEXICAN_STANDOFF_SANDSTORM, 0, 40, {true, true, false}, "FieldBattleOvertime"},
      {MODE_ASSAULT, 0, 0, {false}, nullptr},
  };
  for (const Case& c : cases) {
    // A new fake network for each case starts the count of sent messages at zero.
    FakeNetworkSystem net;
    GameplayRules_Kep rules;
    rules.gameplayType = c.mode;
    rules.maxNumberOvertimes = 2;
    rules.scoreDelta = 3;
    rules.overtimeAddTime = 45.0f;
    rules.teamScore[1] = c.score1;
    rules.teamScore[2] = c.score2;
    // Lies before the clock's 500 on purpose: a granted overtime ends at 500 + 45 = 545, while
    // adding to the old end would give 535. The second grant gives 545 again, since the clock
    // stands still.
    rules.timerEnd = 490.0;
    i32 granted = 0;
    for (const bool expected : c.grants) {
      ASSERT_EQ(rules.TryStartOvertime(), expected) << c.mode << " call " << granted;
      if (expected) {
        ++granted;
        EXPECT_DOUBLE_EQ(rules.timerEnd, 545.0);
      }
    }
    EXPECT_EQ(rules.overtimeCount, granted) << c.mode;
    ASSERT_EQ(net.sent.size(), static_cast<size_t>(granted)) << c.mode;
    for (i32 i = 0; i < granted; ++i) {
      EXPECT_EQ(net.sent[i].client, -1);
      EXPECT_EQ(net.sent[i].reliability, kReliable);
      // The plain standoff sends 0 with its event each time; the other modes send the number of
      // the overtime, 1 and then 2.
      EXPECT_EQ(net.sent[i].bytes, EventBytes(c.event, c.mode == MODE_MEXICAN_STANDOFF ? 0u : static_cast<u32>(i + 1)))
          << c.mode << " overtime " << i + 1;
    }
    // A refusal must leave the timer alone. Cases with grants are left out, since there the end
    // has already moved.
    if (granted == 0) {
      EXPECT_DOUBLE_EQ(rules.timerEnd, 490.0);
    }
  }
}

// A team at the target score without a lead: the real overtime restarts the battle timer, so the
// overtime ends; refused, the battle is decided at once.
TEST_F(Overtime, TheTargetScoreOvertimeRunsOnTheBattleTimer) {
  // Puts one active player in each team, so neither side is empty when the objective is checked.
  for (u32 slot = 0; slot < 2; ++slot) {
    PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(slot).relationshipGroup = static_cast<i32>(slot) + 1;
  }
  // A limit of 1 allows the overtime, a limit of 0 refuses it; everything else is equal.
  for (const i32 maxOvertimes : {1, 0}) {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_FIELD_BATTLE;
    rules.maxNumberOvertimes = maxOvertimes;
    rules.SetOriginTeamScore(100);
    // The lead is 100 - 95 = 5, below the delta of 10, so reaching the target does not win
    // outright.
    rules.scoreDelta = 10;
    rules.overtimeAddTime = 60.0f;
    rules.teamScore[1] = 100;
    rules.teamScore[2] = 95;
    rules.timerRunning = true;
    // Five seconds are still left, so it is the score and not the expired timer that brings on the
    // overtime. It then ends at 500 + 60 = 560, not 565.
    rules.timerEnd = 505.0;
    const i32 result = rules.SV_CheckObjectiveVictory();
    if (maxOvertimes == 1) {
      EXPECT_EQ(result, STATE_STAY);
      EXPECT_TRUE(rules.timerRunning);
      EXPECT_DOUBLE_EQ(rules.timerEnd, 560.0);
      EXPECT_EQ(rules.overtimeCount, 1);  // counted once
    } else {
      // With no overtime to grant, the same lead of 5 is enough and team 1 wins.
      EXPECT_NE(result, STATE_STAY);
      EXPECT_EQ(rules.winnerTeam, 1);
    }
  }
}

// A name comes back only when there is a queue definition, a service to ask, and a yes from that
// service for the queue's event. The checks supply these one after another and then switch to an
// event the service does not know.
TEST_F(Overtime, TheRankedEventIsTheQueuesWhenTheGameDataKnowsIt) {
  GameplayRules_Kep rules;
  EXPECT_EQ(rules.GetRankedEventDef(), nullptr);
  rules.hasQueueDef = true;
  rules.queueDef.rankedEvent = "season_cup";
  EXPECT_EQ(rules.GetRankedEventDef(), nullptr);  // nobody to ask
  RulesExternal().rankedEventExists = [](const char* name) { return std::string(name) == "season_cup"; };
  ASSERT_NE(rules.GetRankedEventDef(), nullptr);
  EXPECT_STREQ(rules.GetRankedEventDef(), "season_cup");
  rules.queueDef.rankedEvent = "other";
  EXPECT_EQ(rules.GetRankedEventDef(), nullptr);
}
}  // namespace Game_Gameplay_Rules_Tiebreak_test
