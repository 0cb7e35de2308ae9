// The outcome when no end condition named the winner, and the finishing places of ranked modes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"

namespace Game_Gameplay_Rules_Outcome_test {
namespace {
using namespace Rules;

// Runs the time-up decision and the finishing places of one GameplayRules_Kep against three active
// players, slots 0 and 1 on team 1 and slot 2 on team 2. Each test sets the mode and the scores,
// fractions, places or capture points it is decided by, calls DecideOutcome, then checks the
// return value together with winnerTeam and winReason. The player table is global, so the fixture
// clears it before and after each test.
class Outcome : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    for (u32 slot : {0u, 1u, 2u}) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = slot == 2 ? 2 : 1;
    }
  }
  void TearDown() override { PlayerTable::Clear(); }
  GameplayRules_Kep rules;
};

// The return value and the winner are separate answers. The random design deathmatch returns true
// with winner 0, a decided draw, while a team deathmatch level at 20 to 20 returns false and keeps
// WIN_NONE.
TEST_F(Outcome, ByModeScoresAndObjectives) {
  struct Case {
    const char* name;
    i32 type;
    i32 score1, score2;
    u8 bombState;
    i32 round;
    bool decided;
    i32 winner, reason;
  } cases[] = {
      {"team deathmatch, team 2 ahead", MODE_TEAM_DEATHMATCH, 10, 30, 0, 0, true, 2, WIN_BEST_TEAM_TIMER},
      {"team deathmatch, level", MODE_TEAM_DEATHMATCH, 20, 20, 0, 0, false, 0, WIN_NONE},
      {"random designs: a draw that decides", MODE_DEATHMATCH_RANDOM_DESIGN, 0, 0, 0, 0, true, 0, WIN_DEATHMATCH_TIMER},
      {"bomb planted", MODE_BOMB_PLANTING, 0, 0, 3, 0, true, 2, WIN_OBJECTIVE_COMPLETE},
      {"bomb not planted", MODE_BOMB_PLANTING, 0, 0, 0, 0, true, 1, WIN_OBJECTIVE_FAILED},
      {"arena", MODE_PVP_ARENA, 0, 0, 0, 0, false, 0, WIN_NONE},
  };
  for (const Case& c : cases) {
    // All cases share one rules object, and a winner left by the case before would count as
    // already decided.
    rules.winnerTeam = 0;
    rules.winReason = WIN_NONE;
    rules.gameplayType = c.type;
    rules.teamScore[1] = c.score1;
    rules.teamScore[2] = c.score2;
    rules.bombState = c.bombState;
    rules.roundNumber = c.round;
    EXPECT_EQ(rules.DecideOutcome(), c.decided) << c.name;
    EXPECT_EQ(rules.winnerTeam, c.winner) << c.name;
    EXPECT_EQ(rules.winReason, c.reason) << c.name;
  }
}

TEST_F(Outcome, TheDroneBattleGoesToTheBossWithMoreHealthLeftNow) {
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  // Team 1's boss fell lower once but stands higher now: the fraction last seen counts.
  rules.teamObjectives[1].fractionA = 0.6f;
  // By fractionB team 2 would lead 0.4 to 0.1; by fractionA team 1 leads 0.6 to 0.4, so winner 1
  // shows which field is compared.
  rules.teamObjectives[1].fractionB = 0.1f;
  rules.teamObjectives[2].fractionA = 0.4f;
  rules.teamObjectives[2].fractionB = 0.4f;
  EXPECT_TRUE(rules.DecideOutcome());
  EXPECT_EQ(rules.winnerTeam, 1);
  EXPECT_EQ(rules.winReason, WIN_DRONEBATTLE_TIMER);
  rules.winnerTeam = 0;
  rules.teamObjectives[2].fractionA = 0.6f;
  // Both bosses now stand at 0.6. Either an undecided result or a decided draw passes; only a
  // named winner fails.
  EXPECT_FALSE(rules.DecideOutcome() && rules.winnerTeam != 0);
}

TEST_F(Outcome, ASetWinnerHasDecided) {
  // A race's first finisher sets the winner during the battle; the time-up decision keeps it.
  rules.gameplayType = MODE_RACE;
  rules.distributionByPlace = true;
  // The argument is a slot, while winnerTeam takes that player's team; slot 2 is on team 2, so
  // both happen to be 2.
  rules.AssignFinishPlace(2);
  EXPECT_EQ(rules.winnerTeam, 2);
  EXPECT_EQ(rules.winReason, WIN_RACE_FIRST);
  rules.AssignFinishPlace(0);
  rules.AssignFinishPlace(0);  // placed once only
  // Slot 0 comes in after slot 2 and gets place 2. Had the repeated call counted, placedCount
  // would be 3.
  EXPECT_EQ(rules.m_playerStats[0].finishPlace, 2);
  EXPECT_EQ(rules.placedCount, 2);
  EXPECT_TRUE(rules.DecideOutcome());
  EXPECT_EQ(rules.winnerTeam, 2);
}

TEST_F(Outcome, PlacesGiveTheWinnerWithoutARaceFinish) {
  rules.gameplayType = MODE_FREE_FOR_ALL;
  rules.distributionByPlace = true;
  // Puts the two placed players on different teams: slot 1 holds place 1, so its team 2 must win.
  PlayerTable::At(1).relationshipGroup = 2;
  rules.currentPlace[0] = 2;
  rules.currentPlace[1] = 1;
  EXPECT_TRUE(rules.DecideOutcome());
  EXPECT_EQ(rules.winnerTeam, 2);
  EXPECT_EQ(rules.winReason, WIN_OBJECTIVE_COMPLETE);
  // Nothing called AssignFinishPlace here; the decision itself turned the running place into the
  // finish place.
  EXPECT_EQ(rules.m_playerStats[0].finishPlace, 2);
  rules.FinishPlayer(0);
  EXPECT_TRUE(rules.eliminated[0]);
}
}  // namespace

namespace outcome_points_test {
using namespace Rules;

// The objectivePoints hook returns a pointer to this object, so it must outlive the call. Being
// static, it is also reachable from a lambda without captures.
ObjectivePointLists& Points() {
  static ObjectivePointLists points;
  return points;
}

TEST_F(Outcome, TheCapturePointModesDecideByTheirPointsAtTheTimeUp) {
  RulesExternal() = RulesServices();
  RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
  auto control = [](i32 team, i32 state) { return ObjectivePoint{team, state}; };
  auto owned = [](i32 team) { return ObjectivePoint{team}; };
  auto rivalry = [](std::vector<i32> sectors) {
    ObjectivePoint p;
    p.capturedSectors = std::move(sectors);
    return p;
  };
  // In the second assault case team 1's last point has state 0 against team 2's 1, so team 1 wins
  // although its first point stands at 3. In the first conquer case both teams have 3 sectors in
  // sum, yet team 2 wins: its best single point has 3, team 1's only 2.
  const struct {
    const char* name;
    i32 type;
    ObjectivePointLists points;
    bool decided;
    i32 winner, reason;
  } cases[] = {
      {"assault: team 1's base less captured", MODE_ASSAULT, {{control(1, 1), control(2, 2)}, {}, {}, {}}, true, 1,
       WIN_MORE_BASE_CAPTURED_TIMER},
      {"assault: the last point of a team counts", MODE_ASSAULT,
       {{control(1, 3), control(2, 1), control(1, 0)}, {}, {}, {}}, true, 1, WIN_MORE_BASE_CAPTURED_TIMER},
      {"assault: equal", MODE_ASSAULT, {{control(1, 2), control(2, 2)}, {}, {}, {}}, false, 0, WIN_NONE},
      {"domination: 2, 2 and a neutral point", MODE_DOMINATION,
       {{}, {}, {}, {owned(1), owned(1), owned(2), owned(2), owned(-1)}}, false, 0, WIN_NONE},
      {"domination: a later higher count wins", MODE_DOMINATION,
       {{}, {}, {}, {owned(1), owned(2), owned(2)}}, true, 2, WIN_DOMINATION_TIMER},
      {"conquer: most sectors", MODE_CONQUER, {{}, {}, {rivalry({0, 1, 3}), rivalry({0, 2, 0})}, {}}, true, 2,
       WIN_MORE_BASE_CAPTURED_TIMER},
      {"conquer: a tie", MODE_CONQUER, {{}, {}, {rivalry({0, 3, 3})}, {}}, false, 0, WIN_NONE},
  };
  for (const auto& c : cases) {
    // The installed hook keeps pointing at the same object, so assigning new contents is enough to
    // change what the rules see.
    Points() = c.points;
    rules.gameplayType = c.type;
    rules.winnerTeam = 0;
    rules.winReason = WIN_NONE;
    // The battle has respawns (an Assault without the switch): the cars left decide nothing after.
    EXPECT_EQ(rules.DecideOutcome(), c.decided) << c.name;
    EXPECT_EQ(rules.winnerTeam, c.winner) << c.name;
    EXPECT_EQ(rules.winReason, c.reason) << c.name;
  }
  // TearDown does not reset the services, so without this the hook would go on answering in later
  // tests.
  RulesExternal() = RulesServices();
}
}  // namespace outcome_points_test
}  // namespace Game_Gameplay_Rules_Outcome_test
