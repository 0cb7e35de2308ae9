// The race: the track from its checkpoints, passes and laps, the finish and the shortened battle, and
// the start countdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../Entity/EntityWorldFixture.h"

namespace Game_Gameplay_Rules_RaceMode_test {
namespace {
using namespace Rules;

std::vector<RaceCheckpointInfo>& Track() {
  static std::vector<RaceCheckpointInfo> t;
  return t;
}
std::vector<u32>& Removed() {
  static std::vector<u32> r;
  return r;
}
std::vector<bool>& Freezes() {
  static std::vector<bool> f;
  return f;
}

// Checkpoints 1..n named "cp<i>", the first "RaceFirstCheckpoint"; closed links the last to the first.
void MakeTrack(u32 n, bool closed) {
  static std::vector<std::string> names;
  names.clear();
  Track().clear();
  for (u32 i = 1; i <= n; ++i) names.push_back(i == 1 ? "RaceFirstCheckpoint" : "cp" + std::to_string(i));
  for (u32 i = 1; i <= n; ++i) {
    RaceCheckpointInfo c;
    c.id = i;
    c.name = names[i - 1].c_str();
    c.next = i < n ? i + 1 : (closed ? 1 : 0);
    Track().push_back(c);
  }
}

class RaceMode : public EntityWorldFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    Removed().clear();
    Freezes().clear();
    RulesExternal().raceCheckpoints = [](std::vector<RaceCheckpointInfo>* out) { *out = Track(); };
    RulesExternal().removeCheckpoint = [](u32 id) { Removed().push_back(id); };
    RulesExternal().setCarsFrozen = [](bool frozen) { Freezes().push_back(frozen); };
    m_timer = g_FrameTimer;
    g_FrameTimer.realTime = 100.0;
  }
  void TearDown() override {
    g_FrameTimer = m_timer;
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    EntityWorldFixture::TearDown();
  }
  EngineEntity* Racer(u32 slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = static_cast<i32>(slot) + 1;
    EngineEntity* car = Create("racer");
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    r.entity = car->Handle();
    return car;
  }
  static u32 EventsNamed(const FakeNetworkSystem& net, const char* name) {
    u32 n = 0;
    for (const FakeNetworkSystem::Sent& s : net.sent)
      if (s.bytes.size() > 2 + std::strlen(name) && s.bytes[0] == 166 && s.bytes[1] == 5 &&
          std::string(reinterpret_cast<const char*>(s.bytes.data() + 2), std::strlen(name)) == name)
        ++n;
    return n;
  }
  FrameTimer m_timer;
};

// Track lengths and laps: closed 5 x 3 needs 16 passes, open 5 with no laps 5; an open track with laps,
// a closed one without, and one of more than 255 passes are refused and empty.
TEST_F(RaceMode, TheTrackAndItsPasses) {
  const struct {
    u32 n;
    bool closed;
    u32 laps;
    u32 total;
  } kCases[] = {{5, true, 3, 16}, {5, false, 0, 5}, {5, false, 2, 0}, {5, true, 0, 0}, {100, true, 3, 301}, {85, true, 3, 256}, {84, true, 3, 253}};
  for (const auto& c : kCases) {
    MakeTrack(c.n, c.closed);
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_RACE;
    rules.laps = c.laps;
    rules.BuildRaceTrack();
    const u32 total = c.total;
    if (total > 255) {
      EXPECT_EQ(rules.raceCheckpointsTotal, 0u) << "a race beyond 255 passes is refused";
      EXPECT_TRUE(rules.raceCheckpoints.empty());
    } else {
      EXPECT_EQ(rules.raceCheckpointsTotal, total) << c.n << " " << c.closed << " " << c.laps;
    }
  }
  // A checkpoint off the track goes (a refused track removes them all).
  Removed().clear();
  MakeTrack(3, false);
  RaceCheckpointInfo stray;
  stray.id = 9;
  stray.name = "stray";
  Track().push_back(stray);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  rules.BuildRaceTrack();
  EXPECT_EQ(Removed(), std::vector<u32>{9});
}

// The first checkpoint is shown when the race becomes active, to the racers in the game only; the
// track's set-up shows nothing before.
TEST_F(RaceMode, TheRaceShowsItsFirstCheckpointToTheRacersWhenItStarts) {
  static std::vector<std::pair<u32, u32>> shown;  // checkpoint, slot
  shown.clear();
  RulesExternal().setCheckpointActive = [](u32 id, u32 slot, bool active) {
    if (active) shown.emplace_back(id, slot);
  };
  MakeTrack(3, false);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  Racer(0);
  Racer(2);
  PlayerTable::At(5).state = PlayerTable::PLAYER_RESERVED;  // not in the game
  rules.BuildRaceTrack();
  ASSERT_FALSE(rules.raceCheckpoints.empty());
  EXPECT_TRUE(shown.empty());
  rules.SV_OnGameEntitiesActivated();
  const u32 first = rules.raceCheckpoints[0];
  EXPECT_EQ(shown, (std::vector<std::pair<u32, u32>>{{first, 0}, {first, 2}}));
}

// A slot given to a new racer hides every checkpoint of the track from it: what its last racer was
// heading for is not shown to the next one.
TEST_F(RaceMode, AResetSlotSeesNoCheckpointOfItsLastRacer) {
  static std::vector<std::pair<u32, u32>> hidden;  // checkpoint, slot
  hidden.clear();
  RulesExternal().setCheckpointActive = [](u32 id, u32 slot, bool active) {
    if (!active) hidden.emplace_back(id, slot);
  };
  MakeTrack(3, false);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  rules.BuildRaceTrack();
  ASSERT_EQ(rules.raceCheckpoints.size(), 3u);
  rules.checkpointsPassed[4] = 2;
  rules.ResetPlayerSlot(4);
  EXPECT_EQ(rules.checkpointsPassed[4], 0u);
  std::vector<std::pair<u32, u32>> expected;
  for (const u32 id : rules.raceCheckpoints) expected.emplace_back(id, 4u);
  EXPECT_EQ(hidden, expected);
}

// Sixteen passes of a closed 5 x 3 track: laps at passes 6 and 11, the finish at the first checkpoint;
// a skipped checkpoint counts nothing; the first finisher cuts the battle to 60 s, a later one with
// less left changes nothing.
TEST_F(RaceMode, LapsFinishAndTheShortenedBattle) {
  FakeNetworkSystem net;
  net.active = true;
  MakeTrack(5, true);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  rules.laps = 3;
  rules.distributionByPlace = true;
  rules.raceMaxDurationAfterFinish = 60.0f;
  EngineEntity* a = Racer(0);
  EngineEntity* b = Racer(1);
  rules.BuildRaceTrack();
  rules.SetState(BATTLE_ACTIVE, 0);
  rules.Update(0.0f);
  rules.SetBattleTimer(300.0f);
  rules.OnRaceCheckpointReached(2, a);  // out of order
  EXPECT_EQ(rules.checkpointsPassed[0], 0u);
  for (u32 pass = 0; pass < 16; ++pass) rules.OnRaceCheckpointReached(pass % 5 + 1, a);
  EXPECT_EQ(rules.checkpointsPassed[0], 16u);
  EXPECT_TRUE(rules.eliminated[0]);
  EXPECT_EQ(rules.m_playerStats[0].finishPlace, 1);
  EXPECT_EQ(EventsNamed(net, "RaceLapFinished"), 2u);
  EXPECT_EQ(EventsNamed(net, "RaceFinished"), 1u);
  EXPECT_EQ(EventsNamed(net, "RaceTimeReduction"), 1u);
  EXPECT_NEAR(rules.timerEnd - g_FrameTimer.realTime, 60.0, 1e-6);
  rules.OnRaceCheckpointReached(1, a);  // finished: nothing more
  EXPECT_EQ(rules.checkpointsPassed[0], 16u);
  g_FrameTimer.realTime += 20.0;  // 40 s left
  for (u32 pass = 0; pass < 16; ++pass) rules.OnRaceCheckpointReached(pass % 5 + 1, b);
  EXPECT_EQ(rules.m_playerStats[1].finishPlace, 2);
  EXPECT_EQ(EventsNamed(net, "RaceTimeReduction"), 1u);
  EXPECT_EQ(rules.GetRaceLeaderCheckpoints(), 16u);
}

// Live places: more passes first, then farther along the current segment, then nearer the next
// checkpoint; a finished racer keeps his place; the last racer through ends the battle.
TEST_F(RaceMode, LivePlacesFollowPassesProgressAndNearnessAndTheLastFinisherEndsTheRace) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  Transform t = Transform::Identity();
  const Vec3 points[3] = {Vec3(0, 0, 0), Vec3(100, 0, 0), Vec3(100, 0, 100)};
  for (const Vec3& p : points) {
    t.position = p;
    rules.raceCheckpoints.push_back(static_cast<u32>(Create("cp", t)->Handle()));
  }
  rules.raceCheckpointsTotal = 3;
  const struct {
    u32 slot;
    u8 passed;
    Vec3 at;
    i32 place;
  } kRacers[] = {
      {0, 1, Vec3(30, 5, 0), 3},     // 30 m along the first segment
      {1, 1, Vec3(70, -5, 40), 2},   // 70 m along: the height never counts
      {2, 2, Vec3(90, 0, 10), 1},    // a pass more
      {3, 0, Vec3(-50, 0, 0), 5},    // nothing passed: by nearness to the first checkpoint
      {4, 0, Vec3(-10, 0, 10), 4},
  };
  for (const auto& r : kRacers) {
    EngineEntity* car = Racer(r.slot);
    car->SetTransform([&] {
      Transform c = Transform::Identity();
      c.position = r.at;
      return c;
    }());
    rules.checkpointsPassed[r.slot] = r.passed;
  }
  EXPECT_TRUE(rules.RankRacers());
  for (const auto& r : kRacers) EXPECT_EQ(rules.currentPlace[r.slot], r.place) << "slot " << r.slot;

  rules.SetState(BATTLE_ACTIVE, 0);
  rules.Update(0.0f);
  ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  for (const auto& r : kRacers) rules.checkpointsPassed[r.slot] = 3;
  rules.Update(0.0f);
  EXPECT_NE(rules.BattleStateId(), BATTLE_ACTIVE);
  EXPECT_EQ(rules.finishReason, FINISH_RACE_FINISHED);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_RaceMode_test
