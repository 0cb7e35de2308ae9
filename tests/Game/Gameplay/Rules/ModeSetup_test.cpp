// The level fitted to its mode: surplus objective points removed with their errors, the overtime
// point, the centred run of domination points a capture override keeps, the points' colours and the
// mob spawn areas.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include <set>
#include <utility>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_ModeSetup_test {
namespace modesetup_test {
using namespace Rules;

// The fake level and the record of what the rules asked to have done to it. A test fills points,
// the hooks installed by SetUp append to the other members, and the expectations compare those
// lists. The removal hook only notes the call and leaves points at its size, so a recorded index
// is a position in the list as the test set it up.
struct Recorded {
  ObjectivePointLists points;
  std::vector<std::pair<i32, u32>> removed, switchedOff;
  std::vector<u32> reset;
  std::vector<std::pair<i32, std::vector<f32>>> times;
  std::vector<std::pair<u32, u32>> colours;
  u32 dominationDirty = 0;
};
// The hook lambdas capture nothing and reach the record through this one instance. It outlives
// each test, which is why SetUp assigns a fresh one.
Recorded& R() {
  static Recorded r;
  return r;
}

class ModeSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    R() = Recorded();
    RulesExternal() = RulesServices();
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&R().points); };
    RulesExternal().removeObjectivePoint = [](i32 kind, u32 i) { R().removed.emplace_back(kind, i); };
    RulesExternal().resetConquerPoint = [](u32 i) { R().reset.push_back(i); };
    // Only switching off is noted; a call with on set to true leaves no trace.
    RulesExternal().setObjectivePointEnabled = [](i32 kind, u32 i, bool on) {
      if (!on) R().switchedOff.emplace_back(kind, i);
    };
    // The n times are copied, so the record does not depend on the caller's array after the call.
    // The point's index is dropped: an entry tells its kind and, by its position, its turn.
    RulesExternal().setPointCaptureTimes = [](i32 kind, u32, const f32* t, u32 n) {
      R().times.emplace_back(kind, std::vector<f32>(t, t + n));
    };
    RulesExternal().colourControlPoint = [](u32 i, u32 rgb) { R().colours.emplace_back(i, rgb); };
    RulesExternal().markDominationVisualsDirty = [] { ++R().dominationDirty; };
    // These two hooks are saved because the colour test replaces them, and TearDown puts them
    // back. The RulesExternal hooks need no saving, as they are reset to a default RulesServices.
    m_dedicated = Gameplay().dedicatedServer;
    m_local = Gameplay().localPlayerSlot;
  }
  void TearDown() override {
    Gameplay().dedicatedServer = m_dedicated;
    Gameplay().localPlayerSlot = m_local;
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  // Keeps the order of the calls, so comparing with {6, 7, 8} also checks that the points go in
  // ascending order.
  static std::vector<u32> Removed(i32 kind) {
    std::vector<u32> out;
    for (const auto& [k, i] : R().removed)
      if (k == kind) out.push_back(i);
    return out;
  }
  bool (*m_dedicated)() = nullptr;
  i32 (*m_local)() = nullptr;
};

TEST_F(ModeSetup, SurplusPointsGoWithTheirErrors) {
  struct Case {
    const char* what;
    i32 mode;
    ObjectivePointLists points;
    i32 kind;
    std::vector<u32> removed;
    std::vector<std::string> errors;
  };
  ObjectivePointLists assault, conquer, field;
  // The first point of team 1 stays and index 1 is the surplus one. The point of 3 is not removed,
  // and it does not stand in for the missing team 2 either.
  assault.controlPoints = {ObjectivePoint{1}, ObjectivePoint{1}, ObjectivePoint{3}};
  conquer.rivalryPoints = {ObjectivePoint{}, ObjectivePoint{}};
  field.dominationPoints.resize(9);
  const Case cases[] = {
      {"Assault: two team-1 points, none of team 2",
       MODE_ASSAULT,
       assault,
       POINT_CONTROL,
       {1},
       {"Gameplay_Assault. There is no ControlPoint for team 2",
        "Gameplay_Assault. There are too many ControlPoint for team 1. They would be removed"}},
      {"Conquer: two rivalry points only",
       MODE_CONQUER,
       conquer,
       POINT_RIVALRY,
       {1},
       {"Gameplay_Conquer. There are too many ConquerPoint. They would be removed"}},
      {"FieldBattle: nine points keep six",
       MODE_FIELD_BATTLE,
       field,
       POINT_DOMINATION,
       {6, 7, 8},
       {"Gameplay_FieldBattle. There are too many DominationPoint. They would be removed"}},
      {"Domination without points",
       MODE_DOMINATION,
       ObjectivePointLists(),
       POINT_DOMINATION,
       {},
       {"Gameplay_Domination. There is no DominationPoint."}},
  };
  for (const Case& c : cases) {
    // The record is shared by the cases, so the last case's removals must go before the next setup
    // runs.
    R().removed.clear();
    R().points = c.points;
    GameplayRules_Kep rules;
    rules.gameplayType = c.mode;
    LogLines log;
    rules.SetupMode();
    EXPECT_EQ(Removed(c.kind), c.removed) << c.what;
    EXPECT_EQ(log.Errors(), c.errors) << c.what;
  }
}

TEST_F(ModeSetup, TheOvertimePointWaitsSwitchedOffOrGoes) {
  ObjectivePoint plain, overtime;
  overtime.tiebreaker = true;
  // Index 0 is an ordinary point, 1 and 2 are overtime points. With sudden death the first
  // overtime point is reset and switched off for later, and the second is surplus.
  R().points.conquerPoints = {plain, overtime, overtime};
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_CONQUER;
    rules.suddenDeathTiebreaker = true;
    LogLines log;
    rules.SetupMode();
    EXPECT_EQ(R().reset, std::vector<u32>{1});
    EXPECT_EQ(R().switchedOff, (std::vector<std::pair<i32, u32>>{{POINT_CONQUER, 1}}));
    EXPECT_EQ(Removed(POINT_CONQUER), std::vector<u32>{2});
    EXPECT_TRUE(
        log.Has("GameplayRules. There are too many ConquerPoint for overtime. They would be removed", LOG_ERROR));
  }
  // Without sudden death every overtime point goes, in Conquer too.
  R().removed.clear();
  // Emptied so that the check at the end speaks for the second setup alone; the first one left
  // index 1 here.
  R().reset.clear();
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_CONQUER;
  rules.SetupMode();
  EXPECT_EQ(Removed(POINT_CONQUER), (std::vector<u32>{1, 2}));
  EXPECT_TRUE(R().reset.empty());
}

TEST_F(ModeSetup, ACaptureOverrideKeepsACentredRunOfDominationPoints) {
  struct Case {
    // The expected sets fit one rule: if points and keep differ in parity, index points / 2 goes,
    // then both ends are trimmed equally. For 5 keep 2, index 2 goes, leaving 0, 1, 3, 4, and one
    // from each end leaves {1, 3}. For 4 keep 3, dropping index 2 is enough. A keep of 0 sets no
    // limit.
    u32 points, keep;
    std::set<u32> kept;
  } cases[] = {
      {5, 2, {1, 3}}, {4, 3, {0, 1, 3}}, {5, 3, {1, 2, 3}}, {6, 6, {0, 1, 2, 3, 4, 5}}, {3, 0, {0, 1, 2}},
  };
  GameplayRules_Kep rules;
  for (const Case& c : cases) {
    R().removed.clear();
    R().points = ObjectivePointLists();
    R().points.dominationPoints.resize(c.points);
    const f32 time = 20.0f;
    LogLines log;
    rules.OverrideCapturePoint(&time, 1, c.keep);
    // The hook removes nothing from the list, so the kept set is worked out here: all indices less
    // the recorded ones.
    std::set<u32> kept;
    for (u32 i = 0; i < c.points; ++i) kept.insert(i);
    for (u32 i : Removed(POINT_DOMINATION)) kept.erase(i);
    EXPECT_EQ(kept, c.kept) << c.points << " keep " << c.keep;
    EXPECT_TRUE(log.Errors().empty());
  }
  // Capture times are at least 0.1 s and reach the other points too.
  R().times.clear();
  R().points.controlPoints.resize(1);
  const f32 quick = 0.05f;
  rules.OverrideCapturePoint(&quick, 1, 0);
  // Three domination points are left from the last case and one control point was added. Keep 0
  // removes none, so each gets one call, the control point last.
  ASSERT_EQ(R().times.size(), 3u + 1u);
  EXPECT_EQ(R().times[0].second, std::vector<f32>{0.1f});
  EXPECT_EQ(R().times.back().first, POINT_CONTROL);
  // Nor is a time that is no number or infinite passed on.
  R().times.clear();
  // NaN fails every ordered comparison, so a clamp must be written with it in mind. Here it has to
  // come out as the 0.1 minimum, and infinity as the largest finite float.
  const f32 wild[] = {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity()};
  rules.OverrideCapturePoint(wild, 2, 0);
  ASSERT_FALSE(R().times.empty());
  EXPECT_EQ(R().times[0].second, (std::vector<f32>{0.1f, FLT_MAX}));
  // A point being removed is passed over; the middle of an even count goes for an odd keep count.
  R().removed.clear();
  R().points = ObjectivePointLists();
  R().points.dominationPoints.resize(2);
  R().points.dominationPoints[0].removing = true;
  // A null array with count 0 brings no times, yet the keep count still acts. Index 1 is the
  // middle of two (2 / 2), and index 0 gets no second removal call.
  rules.OverrideCapturePoint(nullptr, 0, 1);
  EXPECT_EQ(Removed(POINT_DOMINATION), std::vector<u32>{1});
}

TEST_F(ModeSetup, ControlPointsGlowInTheViewersColours) {
  R().points.controlPoints = {ObjectivePoint{1}, ObjectivePoint{2}, ObjectivePoint{0}, ObjectivePoint{3}};
  GameplayRules_Kep rules;
  Gameplay().dedicatedServer = +[] { return true; };
  rules.RefreshObjectivePointVisuals();
  // The dedicated server sees as team 1; neutral points and group 3 keep theirs.
  EXPECT_EQ(R().colours, (std::vector<std::pair<u32, u32>>{{0, 0x57ABFFu}, {1, 0xFF0000u}}));
  EXPECT_EQ(R().dominationDirty, 1u);
  // A client of team 2; a new ally colour shows at the next refresh.
  Gameplay().dedicatedServer = +[] { return false; };
  // The viewer's team comes from the player table by this slot, so slot 4 needs an active record
  // of group 2. The colours then swap: team 1's point turns red and team 2's takes the ally
  // colour.
  Gameplay().localPlayerSlot = +[] { return 4; };
  PlayerTable::At(4).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(4).relationshipGroup = 2;
  CVar::Find("cl_hudColorAlly")->SetString("0 255 0 255");
  // Still the two entries of the first refresh: changing the variable repaints nothing by itself.
  EXPECT_EQ(R().colours.size(), 2u);
  R().colours.clear();
  rules.RefreshObjectivePointVisuals();
  // The variable outlives the test and TearDown does not touch it, so it is set back here. 87 171
  // 255 is 0x57ABFF, the ally colour of the first refresh; the fourth number does not reach the
  // point's colour.
  CVar::Find("cl_hudColorAlly")->SetString("87 171 255 255");
  EXPECT_EQ(R().colours, (std::vector<std::pair<u32, u32>>{{0, 0xFF0000u}, {1, 0x00FF00u}}));
}

TEST_F(ModeSetup, MobSpawnAreasAreTheMobSpotsOfTeamTwo) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.mobMaxCount = 4;
  rules.mobSpawnPeriod = 10;
  {
    LogLines log;
    rules.SetupMode();
    EXPECT_TRUE(log.Has("Gameplay_Pvp. There is no 'MobSpawnArea'", LOG_ERROR));
  }
  // Answers for team 2 with tag 4 only, so the ids arrive in mobSpotIds only if the setup asks for
  // that very pair. The first setup ran without this hook and logged the error.
  RulesExternal().listSpawnSpots = [](i32 team, i32 tag, std::vector<u32>* ids) {
    if (team == 2 && tag == 4) ids->insert(ids->end(), {11, 12});
  };
  rules.SetupMode();
  EXPECT_EQ(rules.mobSpotIds, (std::vector<u32>{11, 12}));
}
}  // namespace modesetup_test
}  // namespace Game_Gameplay_Rules_ModeSetup_test
