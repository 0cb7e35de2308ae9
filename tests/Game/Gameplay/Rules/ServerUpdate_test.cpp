// The server's frame of an ACTIVE battle: the timer, respawns, the end for lack of cars and for lack
// of clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "../../Entity/EntityWorldFixture.h"

namespace Game_Gameplay_Rules_ServerUpdate_test {
namespace {
using namespace Rules;

// Counts how often the timer hands over to the tiebreak and answers STATE_STAY, which keeps the
// battle ACTIVE so that the test can look at it afterwards.
struct TiebreakRules : GameplayRules_Kep {
  i32 tiebreaks = 0;
  i32 SV_TimeUpTiebreak() override {
    ++tiebreaks;
    return STATE_STAY;
  }
};

// Slots in the order in which the spawn hook was called for them. The hook only records: it
// creates no car and leaves the player table alone.
std::vector<u32>& Respawned() {
  static std::vector<u32> r;
  return r;
}

// Runs the rules against a clock the tests move by hand. The frame timer, the hooks, the services
// and the player table are global, so each is restored or emptied after a test.
class ServerUpdate : public EntityWorldFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    // The command system may already be up from an earlier test in the same process, so it is
    // initialised only once.
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the console variables read here
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    Respawned().clear();
    RulesExternal() = RulesServices();
    RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { Respawned().push_back(slot); };
    m_timer = g_FrameTimer;
    // Start times and deadlines in the tests are absolute and are built from this clock, so it has
    // to be set before any rules are activated.
    g_FrameTimer.realTime = 100.0;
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
  // A player without a car stays active and in his team but holds no entity handle. This is how
  // the tests tell a destroyed car from an empty slot.
  void Car(u32 slot, i32 team, bool alive = true) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.entity = alive ? Create("car")->Handle() : kNoEntityHandle;
  }
  // Frames of half a second until the battle leaves ACTIVE or `seconds` pass; the frame time then.
  static f64 Run(GameplayRules_Kep& rules, f64 seconds) {
    // The clock moves before each update, so a deadline is seen by the first frame at or after it.
    // Halves are exact in binary, which lets callers compare a full run with EXPECT_EQ.
    const f64 start = g_FrameTimer.realTime;
    while (rules.BattleStateId() == BATTLE_ACTIVE && g_FrameTimer.realTime < start + seconds) {
      g_FrameTimer.realTime += 0.5;
      rules.Update(0.5f);
    }
    return g_FrameTimer.realTime - start;
  }
  // The update of zero seconds lets the rules act on the new state without moving the clock. It
  // can already end the battle, as the test of the last team with cars relies on.
  static void Activate(GameplayRules_Kep& rules) {
    rules.SetState(BATTLE_ACTIVE, 0);
    rules.Update(0.0f);
  }
  FrameTimer m_timer;
  bool (*m_dedicated)() = nullptr;
};

TEST_F(ServerUpdate, TheTimerEndsTheBattleOrHandsItToTheTiebreak) {
  {
    // The inner block destroys these rules before the next ones are created.
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;
    Activate(rules);
    EXPECT_EQ(Run(rules, 300.0), 300.0);  // no duration: no timer
    EXPECT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
    rules.SetBattleTimer(60.0f);
    // The tolerance is one frame of half a second and a little more, as the end may be noticed a
    // frame late.
    EXPECT_NEAR(Run(rules, 300.0), 60.0, 0.51);
    EXPECT_EQ(rules.finishReason, FINISH_TIMER);
  }
  TiebreakRules rules;
  rules.gameplayType = MODE_CONQUER;
  rules.suddenDeathTiebreaker = true;
  Activate(rules);
  rules.SetBattleTimer(10.0f);
  // Two seconds past the timer the battle is still ACTIVE, because the tiebreak has the last word
  // when it is switched on.
  Run(rules, 12.0);
  EXPECT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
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
  // Due in two seconds: the run of one second must leave him waiting, and the following run passes
  // the due time.
  rules.respawnInfo[3] = {{}, g_FrameTimer.realTime + 2.0, true};
  Run(rules, 1.0);
  EXPECT_TRUE(Respawned().empty());
  Run(rules, 2.0);
  EXPECT_EQ(Respawned(), (std::vector<u32>{3}));
  EXPECT_EQ(rules.respawnCount[3], 1);
  EXPECT_FALSE(rules.respawnInfo[3].pending);
  // The mode's respawns are used up.
  rules.respawnInfo[3] = {{}, g_FrameTimer.realTime, true};
  Run(rules, 1.0);
  EXPECT_EQ(Respawned().size(), 1u);
  EXPECT_TRUE(rules.outOfRespawns[3]);
}

// The counters matter only when both teams lose their last cars in the same frame: 2 against 1
// makes team 1 the winner, while 1 against 1 leaves winner 0, which is nobody.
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
    // The cases share the player table, so the cars of the previous one must be gone before new
    // ones are placed.
    PlayerTable::Clear();
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;  // no respawns with the definition's switch
    rules.autoRespawnDisabled = true;
    rules.needFinishIfNoAlivePlayers = true;
    Car(0, 1, c.aliveA);
    Car(1, 2, c.aliveB);
    // What the kills of this frame counted per team.
    rules.teamFrameCounters[1] = c.countersA;
    rules.teamFrameCounters[2] = c.countersB;
    Activate(rules);
    EXPECT_EQ(rules.BattleStateId() != BATTLE_ACTIVE, c.ends) << c.name;
    if (!c.ends) {
      EXPECT_EQ(rules.teamFrameCounters[1], 0) << c.name;  // cleared every frame
      // While the battle goes on there is no finish reason or winner to check.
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
  // The bot has a car and a slot but is no client, so he must not keep the server running.
  PlayerTable::At(5).bot = true;
  Activate(rules);
  ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  net.clients[9] = true;
  // One connected client is enough to keep the battle going for the full 30 seconds.
  EXPECT_EQ(Run(rules, 30.0), 30.0);
  net.clients[9] = false;
  // The server does not stop at once when the last client leaves. The accepted range is 14.99 to
  // 16.01 seconds, that is the frames at 15, 15.5 and 16.
  EXPECT_NEAR(Run(rules, 30.0), 15.5, 0.51);
  EXPECT_EQ(rules.finishReason, FINISH_ALL_CLIENTS_LEFT);
}
}  // namespace

namespace serverupdate_places_test {
TEST_F(ServerUpdate, PlacesFollowTheScoreWhileTheBattleRuns) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FREE_FOR_ALL;
  rules.distributionByPlace = true;
  // Each player gets a team of his own, slot 0 in team 1 up to slot 4 in team 5.
  for (u32 slot = 0; slot < 5; ++slot) Car(slot, static_cast<i32>(slot + 1));
  const i32 scores[5] = {10, 30, 30, 5, 50};
  for (u32 slot = 0; slot < 5; ++slot) rules.m_playerStats[slot].score = scores[slot];
  // Slot 4 already finished first; slot 3 is out.
  rules.m_playerStats[4].finishPlace = 1;
  rules.currentPlace[4] = 1;
  rules.placedCount = 1;
  Activate(rules);  // a round's start clears the eliminations
  // Place 1 is taken by slot 4. The scores 30, 30, 10 and 5 share out places 2 to 5, which leaves
  // slot 3 last.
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
  // Static because the hook lambda captures nothing; the assignment below resets it when the test
  // is repeated in one process.
  static i32 resets = 0;
  resets = 0;
  RulesExternal().resetDelayedTiebreakPoints = [] { ++resets; };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_CONQUER;
  Car(0, 1);
  Car(1, 2);
  Activate(rules);
  rules.tiebreakerPointTime = g_FrameTimer.realTime + 2.0;
  Run(rules, 1.5);
  EXPECT_EQ(resets, 0);
  Run(rules, 1.0);
  EXPECT_EQ(resets, 1);
  // The time goes back to zero once it has been used, and the two further seconds below cause no
  // second reset.
  EXPECT_EQ(rules.tiebreakerPointTime, 0.0);
  Run(rules, 2.0);
  EXPECT_EQ(resets, 1);
}
}  // namespace serverupdate_tiebreak_points_test
namespace serverupdate_steps_test {
using namespace Rules;

// A flat terrain of one sector (17 x 17 samples a metre apart, centred on the origin) at a height.
struct FlatTerrain {
  static f32& Height() {
    static f32 h = 0.0f;
    return h;
  }
  // Has the signature of the height field query, so a test can install it directly. The samples
  // are static because the caller receives a pointer to them, and they are refilled on each call
  // as the height may have changed.
  static bool Query(HeightFieldTerrain* out) {
    static f32 heights[17 * 17];
    for (f32& v : heights) v = Height();
    out->sectorsX = out->sectorsZ = 1;
    out->spacing = 1.0f;
    out->minHeight = out->maxHeight = Height();
    out->heights = heights;
    return true;
  }
};

std::vector<StormStart>& Storms() {
  static std::vector<StormStart> s;
  return s;
}
// Returned by reference, so the hook counts up and SetUp resets through the same function.
i32& RaceStarts() {
  static i32 n = 0;
  return n;
}

// The gameplay events the server sent to everyone, in order, as their encoded messages.
std::vector<std::vector<u8>> EventsToAll(const FakeNetworkSystem& net) {
  std::vector<std::vector<u8>> out;
  // The size is tested before the two leading bytes are read, so a message of one byte is passed
  // over.
  for (const auto& s : net.sent)
    if (s.client == -1 && s.bytes.size() > 1 && s.bytes[0] == kRulesMessage && s.bytes[1] == MSG_GAMEPLAY_EVENT)
      out.push_back(s.bytes);
  return out;
}
// Encodes an event with the writer of the rules themselves and zero for both values. The tests
// compare whole messages this way without repeating the wire format.
std::vector<u8> Event(const char* name) {
  BitStream m;
  WriteGameplayEvent(m, name, 0, 0);
  return std::vector<u8>(m.data, m.data + m.BytesUsed());
}

class ServerSteps : public ServerUpdate {
 protected:
  void SetUp() override {
    // The base has to run first: it replaces all the services with empty ones and would wipe out
    // the hooks installed below.
    ServerUpdate::SetUp();
    m_terrain = LandscapeQueries::heightField;
    Storms().clear();
    RaceStarts() = 0;
    RulesExternal().startStorm = [](const StormStart& s) { Storms().push_back(s); };
    RulesExternal().startRace = [] { ++RaceStarts(); };
  }
  void TearDown() override {
    LandscapeQueries::heightField = m_terrain;
    ServerUpdate::TearDown();
  }
  // One frame of the ACTIVE battle, `dt` seconds on.
  static void Frame(GameplayRules_Kep& rules, f64 dt) {
    g_FrameTimer.realTime += dt;
    rules.Update(static_cast<f32>(dt));
  }
  bool (*m_terrain)(HeightFieldTerrain*) = nullptr;
};

TEST_F(ServerSteps, ACarFallenThroughTheGroundGoesBackToASpawnPlace) {
  // The limit is 100 under the ground. Without terrain that is -200, so -150 stays and -200.5
  // moves; with terrain at 30 it is -70, so -70.5 moves and -69.5 stays.
  const struct {
    const char* name;
    bool terrain;     // flat terrain at 30, else none (the ground counts as -100)
    f32 y;
    bool spotFound;
    bool moved;
  } cases[] = {
      {"no terrain, 50 under the ground", false, -150.0f, true, false},
      {"no terrain, just over 100 under", false, -200.5f, true, true},
      {"terrain, just over 100 under it", true, -70.5f, true, true},
      {"terrain, just under 100 under it", true, -69.5f, true, false},
      {"no usable spawn place: it stays", false, -300.0f, false, false},
  };
  for (const auto& c : cases) {
    PlayerTable::Clear();
    FlatTerrain::Height() = 30.0f;
    LandscapeQueries::heightField = c.terrain ? &FlatTerrain::Query : nullptr;
    // Cleared in each round of the loop, so that the case without a spawn place does not inherit
    // the hook of the case before it.
    RulesExternal().findSpawnSpot = nullptr;
    if (c.spotFound)
      RulesExternal().findSpawnSpot = [](const SpawnSpotQuery&, SpawnSpotFound* out, std::vector<SpawnSearchRecord>*) {
        out->transform = Transform::Identity();
        out->transform.position = Vec3(3.0f, 40.0f, 4.0f);
        return true;
      };
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_TEAM_DEATHMATCH;
    Car(2, 1);
    Car(6, 2);  // an opponent, so that the battle goes on
    // The table holds only a handle, so the entity is looked up to place it and to read its
    // position after the frame.
    EngineEntity* car = EntityIdTable::Get(PlayerTable::At(2).entity);
    Transform fallen = Transform::Identity();
    fallen.position = Vec3(1.0f, c.y, 2.0f);
    ASSERT_TRUE(car->SetTransform(fallen)) << c.name;
    Activate(rules);
    Frame(rules, 0.5);
    ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE) << c.name;
    const Vec3 p = car->GetTransform().position;
    if (c.moved) {
      // The spot, lifted by a metre.
      EXPECT_EQ(p.x, 3.0f) << c.name;
      EXPECT_EQ(p.y, 41.0f) << c.name;
      EXPECT_EQ(p.z, 4.0f) << c.name;
    } else {
      // This covers the car that is deep enough but has no place to go: it keeps its height and
      // the battle carries on.
      EXPECT_EQ(p.y, c.y) << c.name;
    }
  }
}

TEST_F(ServerSteps, AStartSequencePlaysItsEventsOnTimeAndThenStartsTheRace) {
  FakeNetworkSystem net;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  Activate(rules);
  // Activation may send events of its own, so the list is emptied to leave only those of the
  // sequence.
  net.sent.clear();
  // "Three" at once, nothing two seconds later, "Go" a second after that; the race half a second on.
  rules.StartTimedAnnouncements({{String("Three"), 0.0f}, {String(), 2.0f}, {String("Go"), 1.0f}});
  Frame(rules, 0.0);
  EXPECT_EQ(EventsToAll(net), (std::vector<std::vector<u8>>{Event("Three")}));
  Frame(rules, 1.9);
  // At 1.9 seconds the sequence is still waiting for entry 1, the one without a name.
  EXPECT_EQ(rules.TimedAnnouncementIndex(), 1);
  Frame(rules, 0.1);  // the silent entry
  EXPECT_EQ(EventsToAll(net).size(), 1u);
  // An empty name sends nothing but still uses up its delay and moves the index on.
  EXPECT_EQ(rules.TimedAnnouncementIndex(), 2);
  Frame(rules, 1.0);
  EXPECT_EQ(EventsToAll(net), (std::vector<std::vector<u8>>{Event("Three"), Event("Go")}));
  EXPECT_EQ(RaceStarts(), 0);
  Frame(rules, 0.4);
  EXPECT_EQ(RaceStarts(), 0);
  Frame(rules, 0.1);
  EXPECT_EQ(RaceStarts(), 1);
  // -1 means that no sequence is running, so the five seconds below neither start the race again
  // nor repeat an event.
  EXPECT_EQ(rules.TimedAnnouncementIndex(), -1);
  Frame(rules, 5.0);
  EXPECT_EQ(RaceStarts(), 1);
  EXPECT_EQ(EventsToAll(net).size(), 2u);
}

TEST_F(ServerSteps, TheStormStartsOnceOnItsTimeWithItsValuesHeld) {
  // The want columns hold the values after limiting: the radius is at least 10, the speed at most
  // 1000 and the length at least 0. A speed of 0 is passed on as having no speed.
  const struct {
    const char* name;
    i32 gameplay;
    f32 radius, duration, speed;
    f32 wantRadius, wantLength;
    bool hasSpeed;
    f32 wantSpeed;
    bool event;
  } cases[] = {
      {"radius and speed as given", MODE_MEXICAN_STANDOFF, 40.0f, 30.0f, 5.0f, 40.0f, 30.0f, true, 5.0f, false},
      {"a radius below 10 and a huge speed", MODE_MEXICAN_STANDOFF, 2.0f, 30.0f, 5000.0f, 10.0f, 30.0f, true, 1000.0f,
       false},
      {"a negative duration ends at once; no speed", MODE_MEXICAN_STANDOFF, 20.0f, -5.0f, 0.0f, 20.0f, 0.0f, false,
       0.0f, false},
      // No start entity in the level: the storm starts at the origin rather than dividing by none.
      {"the sandstorm tells everyone", MODE_MEXICAN_STANDOFF_SANDSTORM, 20.0f, 60.0f, 0.5f, 20.0f, 60.0f, true, 0.5f,
       true},
  };
  for (const auto& c : cases) {
    Storms().clear();
    PlayerTable::Clear();
    FakeNetworkSystem net;
    GameplayRules_Kep rules;
    rules.gameplayType = c.gameplay;
    rules.stormRadius = c.radius;
    rules.stormDuration = c.duration;
    rules.stormSpeed = c.speed;
    // Set before Activate, because the start time is worked out there from the delay.
    rules.stormDelay = 3.0f;
    Activate(rules);
    // Activate does not move the clock, so the due time can be computed after it and compared
    // exactly.
    const f64 due = g_FrameTimer.realTime + 3.0;
    EXPECT_EQ(rules.stormStartTime, due) << c.name;
    Frame(rules, 2.5);
    EXPECT_TRUE(Storms().empty()) << c.name;
    Frame(rules, 0.5);
    // A second frame past the due time shows that the storm is not started again.
    Frame(rules, 0.5);
    ASSERT_EQ(Storms().size(), 1u) << c.name;
    const StormStart& s = Storms()[0];
    EXPECT_EQ(s.definition, rules.stormAreaName) << c.name;
    // The storm counts from its planned time and not from the frame that noticed it, so its end
    // does not depend on the frame rate.
    EXPECT_EQ(s.start, due) << c.name;
    EXPECT_EQ(s.end - s.start, static_cast<f64>(c.wantLength)) << c.name;
    EXPECT_EQ(s.radius, c.wantRadius) << c.name;
    EXPECT_EQ(s.hasSpeed, c.hasSpeed) << c.name;
    if (c.hasSpeed) {
      EXPECT_EQ(s.speed, c.wantSpeed) << c.name;
    }
    EXPECT_EQ(s.centre.x, 0.0f) << c.name;
    EXPECT_EQ(s.centre.z, 0.0f) << c.name;
    const auto events = EventsToAll(net);
    // Looked up among all events, since only the presence of this one matters and others may have
    // been sent as well.
    const bool told = std::find(events.begin(), events.end(), Event("MexicanStandoffStormStart")) != events.end();
    EXPECT_EQ(told, c.event) << c.name;
  }
}

ObjectivePointLists& Points() {
  static ObjectivePointLists p;
  return p;
}
std::vector<std::string>& UiEvents() {
  static std::vector<std::string> e;
  return e;
}
// The rules messages of a sub-kind the server sent to everyone.
std::vector<std::vector<u8>> SentToAll(const FakeNetworkSystem& net, u32 code) {
  std::vector<std::vector<u8>> out;
  for (const auto& s : net.sent)
    if (s.client == -1 && s.bytes.size() > 1 && s.bytes[0] == kRulesMessage && s.bytes[1] == code) out.push_back(s.bytes);
  return out;
}

// Adds objective points that a test can change between frames, and records what the interface is
// told and how often the points are reset for the tiebreak.
class TimeUpTiebreak : public ServerSteps {
 protected:
  void SetUp() override {
    ServerSteps::SetUp();
    Points() = ObjectivePointLists();
    UiEvents().clear();
    m_local = Gameplay().localPlayerSlot;
    // No local player by default; a test that needs one installs its own hook, and TearDown
    // restores the original.
    Gameplay().localPlayerSlot = nullptr;
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
    RulesExternal().uiEvent = [](const char* name) { UiEvents().push_back(name); };
    RulesExternal().resetPointsForTiebreak = [] { ++Resets(); };
    Resets() = 0;
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = m_local;
    ServerSteps::TearDown();
  }
  static i32& Resets() {
    static i32 n = 0;
    return n;
  }
  i32 (*m_local)() = nullptr;
};

TEST_F(TimeUpTiebreak, ACaptureUnderWayHoldsTheBattleThenTheTiebreakStartsAndRunsOut) {
  FakeNetworkSystem net;
  net.clients[4] = true;
  // Progress above zero on the control point counts as a capture under way even though no
  // capturing team is set; the notice then carries the owner's team.
  ObjectivePoint control;
  control.team = 1;
  control.progress = 0.3f;
  ObjectivePoint conquer;
  conquer.team = 1;
  conquer.capturingTeam = 2;
  conquer.progress = 0.5f;
  ObjectivePoint locked;  // a decided rivalry point's capture does not hold the battle
  locked.decided = true;
  locked.team = -1;
  locked.progress = 0.5f;
  locked.capturingTeam = 3;
  Points().controlPoints = {control};
  Points().conquerPoints = {conquer};
  Points().rivalryPoints = {locked};

  GameplayRules_Kep rules;
  rules.gameplayType = MODE_CONQUER;
  rules.suddenDeathTiebreaker = true;
  rules.tiebreakerDuration = 20.0f;
  Car(1, 1);
  Car(2, 2);
  Activate(rules);
  rules.SetBattleTimer(10.0f);
  // Four seconds past the timer the two open captures still hold the battle, so the tiebreak is
  // announced but not yet running.
  Run(rules, 14.0);
  ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE) << rules.finishReason;
  EXPECT_TRUE(rules.tiebreakerAnnounced);
  EXPECT_FALSE(rules.tiebreakerRunning);
  // Announced once, with the capturing control point's team and the conquer point's capturing team.
  BitStream waiting;
  waiting.WriteUIntBits(kRulesMessage, 8);
  waiting.WriteUIntBits(MSG_TIEBREAK_WAITING, 8);
  // Two fields of 7 bits: first the team whose control point is being taken, then the team taking
  // a conquer point.
  waiting.WriteUIntBits(1, 7);
  waiting.WriteUIntBits(2, 7);
  EXPECT_EQ(SentToAll(net, MSG_TIEBREAK_WAITING),
            (std::vector<std::vector<u8>>{std::vector<u8>(waiting.data, waiting.data + waiting.BytesUsed())}));
  // Without a local player the local team is 1: the enemy is capturing.
  EXPECT_EQ(UiEvents(), (std::vector<std::string>{"TiebreakWaitingEnemy"}));
  EXPECT_TRUE(SentToAll(net, MSG_TIEBREAK_STARTED).empty());
  // A frame's kill counters are its own while the battle waits too.
  rules.teamFrameCounters[2] = 3;
  Frame(rules, 0.5);
  ASSERT_FALSE(rules.tiebreakerRunning);
  EXPECT_EQ(rules.teamFrameCounters[2], 0);

  // The captures stop: the tiebreak starts.
  Points().controlPoints[0].progress = 0.0f;
  Points().conquerPoints[0].progress = 0.0f;
  Frame(rules, 0.5);
  const f64 started = g_FrameTimer.realTime;
  EXPECT_TRUE(rules.tiebreakerRunning);
  EXPECT_FALSE(rules.timerRunning);
  EXPECT_FALSE(rules.tiebreakerAnnounced);
  // The tiebreak has an end time of its own, counted from the frame that started it, and the
  // normal timer is stopped.
  EXPECT_EQ(rules.tiebreakerEnd, started + 20.0);
  EXPECT_EQ(Resets(), 1);
  EXPECT_EQ(SentToAll(net, MSG_TIEBREAK_STARTED).size(), 1u);
  EXPECT_EQ(UiEvents().back(), "TiebreakStarted");
  // Nobody takes the tiebreak point: its time runs out and the battle ends by the timer.
  EXPECT_NEAR(Run(rules, 60.0), 20.0, 0.51);
  EXPECT_EQ(rules.finishReason, FINISH_TIMER);
  EXPECT_EQ(Resets(), 1);
}

TEST_F(TimeUpTiebreak, ClientsShowTheWaitingSideAndIgnoreACutNotice) {
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(3).relationshipGroup = 2;
  Gameplay().localPlayerSlot = [] { return 3; };
  // Seen from team 2. The two numbers mean opposite things: the first is the team losing a control
  // point, so 1 is good news, while the second is the team capturing, so 2 is. With neither set,
  // the notice speaks of the enemy.
  const struct {
    u32 control, conquer;
    const char* want;
  } cases[] = {
      {0, 2, "TiebreakWaitingAlly"},   // our conquer capture
      {1, 0, "TiebreakWaitingAlly"},   // their control point is being taken
      {2, 0, "TiebreakWaitingEnemy"},  // our control point is being taken
      {0, 1, "TiebreakWaitingEnemy"},
      {0, 0, "TiebreakWaitingEnemy"},
  };
  GameplayRules_Kep rules;
  for (const auto& c : cases) {
    UiEvents().clear();
    BitStream m;
    m.WriteUIntBits(c.control, 7);
    m.WriteUIntBits(c.conquer, 7);
    rules.CL_OnGameplayMessage(MSG_TIEBREAK_WAITING, m);
    EXPECT_EQ(UiEvents(), (std::vector<std::string>{c.want})) << c.control << " " << c.conquer;
  }
  UiEvents().clear();
  BitStream cut;
  // Only 7 of the 14 bits are there. The first field could be read, but a notice without its
  // second one must show nothing.
  cut.WriteUIntBits(1, 7);
  rules.CL_OnGameplayMessage(MSG_TIEBREAK_WAITING, cut);
  EXPECT_TRUE(UiEvents().empty());
  BitStream started;
  rules.CL_OnGameplayMessage(MSG_TIEBREAK_STARTED, started);
  EXPECT_EQ(UiEvents(), (std::vector<std::string>{"TiebreakStarted"}));
}

TEST_F(ServerSteps, EachBombPlantingSideHearsItsRoleWhenTheRoundBegins) {
  FakeNetworkSystem net;
  net.clients[1] = net.clients[2] = true;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_BOMB_PLANTING;
  Car(1, 1);
  Car(2, 2);
  for (const i32 round : {0, 1}) {
    net.sent.clear();
    rules.roundNumber = round;
    // Called directly, without a running battle, as the role notices are sent from this step.
    rules.SV_OnGameEntitiesActivated();
    std::vector<std::pair<i32, std::vector<u8>>> got;
    for (const auto& m : net.sent)
      if (m.client >= 0 && m.bytes.size() > 1 && m.bytes[1] == MSG_GAMEPLAY_EVENT) got.emplace_back(m.client, m.bytes);
    // Team 1 attacks in even rounds, team 2 in odd ones.
    const char* first = round == 0 ? "BombPlantingDefender" : "BombPlantingAttacker";
    const char* second = round == 0 ? "BombPlantingAttacker" : "BombPlantingDefender";
    // In round 0 client 1 is told to defend and client 2 to attack; round 1 swaps them. The
    // notices are addressed to single clients, so a broadcast would not be found here.
    EXPECT_EQ(got, (std::vector<std::pair<i32, std::vector<u8>>>{{1, Event(first)}, {2, Event(second)}})) << round;
  }
}

TEST_F(ServerSteps, TheStandoffShowsItsHiddenPointsForTheLastMinuteAndStartsThemOverInTheOvertime) {
  static ObjectivePointLists points;
  static std::vector<std::pair<u32, bool>> switched;
  static std::vector<u32> reset;
  points = ObjectivePointLists();
  switched.clear();
  reset.clear();
  // Point 0 is hidden, point 1 is already enabled and point 2 is hidden but being removed. Only
  // point 0 may be revealed.
  points.conquerPoints.resize(3);
  points.conquerPoints[0].disabled = points.conquerPoints[2].disabled = true;
  points.conquerPoints[2].removing = true;
  RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&points); };
  RulesExternal().setObjectivePointEnabled = [](i32 kind, u32 index, bool on) {
    EXPECT_EQ(kind, POINT_CONQUER);
    switched.emplace_back(index, on);
    // The hook writes the change back into the list, so the next frame sees the point as enabled.
    points.conquerPoints[index].disabled = !on;
  };
  RulesExternal().resetConquerPoint = [](u32 index) { reset.push_back(index); };
  FakeNetworkSystem net;
  net.clients[1] = true;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_MEXICAN_STANDOFF;
  // The reveal happens when 30 seconds or less are left on the timer.
  rules.capturePointRevealTime = 30.0f;
  Car(0, 1);
  Car(1, 2);
  Activate(rules);
  rules.SetBattleTimer(40.0f);
  Frame(rules, 5.0);  // 35 s left: still hidden
  EXPECT_TRUE(switched.empty());
  Frame(rules, 6.0);  // 29 s left: the one hidden point that stays is shown, once
  Frame(rules, 1.0);
  EXPECT_EQ(switched, (std::vector<std::pair<u32, bool>>{{0, true}}));
  EXPECT_EQ(EventsToAll(net), (std::vector<std::vector<u8>>{Event("CapturePointReveal")}));
  rules.overtimeCount = 1;
  Frame(rules, 1.0);
  Frame(rules, 1.0);
  // Two frames in the overtime give a single reset, and only for the point that was revealed.
  EXPECT_EQ(reset, (std::vector<u32>{0}));
}

TEST_F(ServerSteps, AComingShutdownEndsTheBattleBeforeItWithoutOvertimesOrRounds) {
  FakeNetworkSystem net;
  net.clients[1] = true;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FIELD_BATTLE;
  rules.maxNumberOvertimes = 3;
  rules.suddenDeathTiebreaker = true;
  rules.roundsToWin = rules.roundsMax = 3;
  rules.SetBattleTimer(300.0f);
  // Without a service to tell the time of the shutdown, the call must leave the timer, the
  // overtimes and the rounds as they are.
  rules.GracefulShutdownInitiated();  // no shutdown known: nothing
  EXPECT_EQ(rules.maxNumberOvertimes, 3);
  EXPECT_TRUE(EventsToAll(net).empty());
  // Answers with 70.6 seconds. The fraction shows below where the exact time is used and where
  // whole seconds are.
  struct Farm : DSServices {
    bool SecondsUntilShutdown(f64* seconds) const override {
      *seconds = 70.6;
      return true;
    }
  } farm;
  DSServices::Set(&farm);
  NotifyBattleRulesOfShutdown();
  // The service is a local object, so the global pointer to it is cleared as soon as the
  // notification is done.
  DSServices::Set(nullptr);
  EXPECT_NEAR(rules.timerEnd - g_FrameTimer.realTime, 60.6, 1e-3);  // 10 s before the shutdown
  EXPECT_EQ(rules.maxNumberOvertimes, 0);
  EXPECT_FALSE(rules.suddenDeathTiebreaker);
  // The rounds are cut to one, so that the end of the current round also ends the battle.
  EXPECT_EQ(rules.roundsToWin, 1);
  EXPECT_EQ(rules.roundsMax, 1);
  BitStream m;
  // The event carries the time to the shutdown and not to the end of the battle, in whole seconds:
  // 70.6 is cut down to 70, not rounded up.
  WriteGameplayEvent(m, "GracefulShutdownInitiated", 70, 0);
  EXPECT_EQ(EventsToAll(net), (std::vector<std::vector<u8>>{std::vector<u8>(m.data, m.data + m.BytesUsed())}));
}
}  // namespace serverupdate_steps_test
}  // namespace Game_Gameplay_Rules_ServerUpdate_test
