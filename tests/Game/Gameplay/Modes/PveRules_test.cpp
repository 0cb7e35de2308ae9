// The PvE rules' own keys, their end by the timer, their slot reset and their replicated state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Text/Random.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_PveRules_test {
namespace {
using namespace Rules;

// Fixture for tests that run real rules objects built from Lua text. SetUp replaces the
// process-wide hooks, services, relationship table and script system. Make then writes a mission
// file, runs a definition chunk and creates the rules from both, and a test changes fields or
// calls methods on the object it gets back. TearDown destroys the rules first, while the services,
// the table and Lua are still in place.
class PveRules : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    // Default-constructed hook and service tables replace whatever was set before, and TearDown
    // resets them the same way, so a lambda set by one test cannot reach the next.
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    RelationshipTable::Install(&m_relations);
    RulesExternal() = RulesServices();
    // Tests write straight into the global timer, so a copy is kept here and put back in TearDown.
    m_timer = g_FrameTimer;
  }
  void TearDown() override {
    g_FrameTimer = m_timer;
    DestroyGameplayRules();
    RulesExternal() = RulesServices();
    // The installed pointer refers to a member of this fixture, so it must be cleared before the
    // fixture is destroyed.
    RelationshipTable::Install(nullptr);
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // PvE rules whose mission file holds `mission` (Lua statements on the table `Mission`).
  GameplayRules_Pve& Make(const std::string& mission, const std::string& entry = "", const char* mode = "Pve") {
    // The table is created empty ahead of the given statements, so a key that a test leaves out
    // reads as nil and takes its default.
    Put("scripts/pve.lua", "Mission = {} " + mission);
    // `entry` goes in as further fields of the definition T. When it is empty, a comma is left
    // before the closing brace, which Lua accepts in a table constructor.
    const std::string def = "GameplayDef = { T = { gamemode = '" + std::string(mode) +
                            "', mission_script = 'scripts/pve.lua', " + entry + "} }";
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(def.c_str(), StringView("defs"), true));
    EXPECT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
    GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
    // static_cast checks nothing at run time, so the class is tested first. Rules made in
    // Exploration mode pass as GameplayRules_Pve too.
    EXPECT_TRUE(rules && rules->IsA(GameplayRules_Pve::s_class));
    return *static_cast<GameplayRules_Pve*>(rules);
  }

  RelationshipTable m_relations;
  FrameTimer m_timer;
};

TEST_F(PveRules, MobSpawnTimeoutsAreReadAsListOrNumberAndNeverBelowOneSecond) {
  // Builds a list of 40 numbers, 10 to 49. The first 32, 10 to 41, are expected to be kept and the
  // rest dropped.
  std::string forty = "{";
  for (int i = 0; i < 40; ++i) forty += std::to_string(10 + i) + ",";
  forty += "}";
  std::vector<float> firstThirtyTwo;
  for (int i = 0; i < 32; ++i) firstThirtyTwo.push_back(static_cast<float>(10 + i));
  // `value` is the Lua text given to the key and `stored` the list expected from it. Numbers below
  // 1 rise to 1, an entry that is not a number becomes 2, and an empty list or nil gives the
  // single value 2. So {4, 'soon', 0} is stored as 4, 2, 1.
  struct Case {
    std::string value;
    std::vector<float> stored;
  } cases[] = {
      {"{0.5, 3}", {1.0f, 3.0f}},
      {"{}", {2.0f}},
      {forty, firstThirtyTwo},
      {"{4, 'soon', 0}", {4.0f, 2.0f, 1.0f}},
      {"0.25", {1.0f}},
      {"6", {6.0f}},
      {"nil", {2.0f}},
  };
  for (const Case& c : cases) {
    GameplayRules_Pve& rules = Make("Mission.mob_spawn_timeout = " + c.value);
    // The count is asserted before the loop below indexes by it, so a wrong count ends the test
    // instead of comparing unused entries.
    ASSERT_EQ(rules.mobSpawnTimeoutCount, c.stored.size()) << c.value;
    for (size_t i = 0; i < c.stored.size(); ++i) EXPECT_FLOAT_EQ(rules.mobSpawnTimeouts[i], c.stored[i]) << c.value;
    // The timeout goes by the living mobs; past the list the last one holds.
    EXPECT_FLOAT_EQ(rules.MobSpawnTimeout(1000), c.stored.back()) << c.value;
    DestroyGameplayRules();
  }
}

TEST_F(PveRules, DefinitionAndMissionKeysWithTheirDefaults) {
  {
    GameplayRules_Pve& rules = Make("");
    EXPECT_EQ(rules.freeRespawns, 0);
    EXPECT_FALSE(rules.respawnNearDeath);
    EXPECT_FALSE(rules.HasPersonalMobScale());
    EXPECT_FLOAT_EQ(rules.mobSuicideDistance, 10000.0f);
    EXPECT_EQ(rules.maxMobAutoSpawn, 0);
    // Minus one stands for no limit on the total, as against 0, which means that the total is used
    // up.
    EXPECT_EQ(rules.totalMobsToSpawn, -1);
    EXPECT_FLOAT_EQ(rules.initMobSpawnTimeout, 7.0f);
    DestroyGameplayRules();
  }
  // The first string holds keys of the mission table; the second, ending in a comma, holds fields
  // of the gameplay definition.
  GameplayRules_Pve& rules = Make(
      "Mission.mob_suicide_distance = 350 Mission.max_mob_auto_spawn = 4 Mission.total_mob_to_spawn = 12 "
      "Mission.init_mob_spawn_timeout = 3",
      "free_respawn = 2, respawn_near_death = true, personal_mob_scale = 'solo', ");
  EXPECT_EQ(rules.freeRespawns, 2);
  EXPECT_TRUE(rules.respawnNearDeath);
  EXPECT_STREQ(rules.GetPersonalMobScale().c_str(), "solo");
  EXPECT_FLOAT_EQ(rules.mobSuicideDistance, 350.0f);
  EXPECT_EQ(rules.maxMobAutoSpawn, 4);
  EXPECT_EQ(rules.totalMobsToSpawn, 12);
  // The first automatic spawn waits the initial timeout after the active game starts.
  g_FrameTimer.gameTime = 40.0;
  // Activation at game time 40 with an initial timeout of 3 puts the first spawn at 43.
  rules.SV_OnGameEntitiesActivated();
  EXPECT_DOUBLE_EQ(rules.nextMobSpawnTime, 43.0);
}

TEST_F(PveRules, ATotalWithoutAutomaticSpawningIsLoggedAndItsMobListIgnored) {
  LogLines log;
  // max_mob_auto_spawn stays at its default of 0, so the total of 5 contradicts it. The unknown
  // 'raider' shows that the list is not looked at: resolving it would log a missing MobDef.
  GameplayRules_Pve& rules = Make("Mission.total_mob_to_spawn = 5 Mission.mob_defs = {'raider'}");
  EXPECT_TRUE(log.Has("Gameplay. total_mob_to_spawn == 5. but mob_auto_spawn is disabled", LOG_ERROR));
  EXPECT_TRUE(rules.mobChoices.Empty());
  // This has to be checked before the second Make, because the same log goes on collecting and the
  // message is expected there.
  EXPECT_FALSE(log.Has("cannot find MobDef", LOG_ERROR));
  DestroyGameplayRules();
  // With automatic spawning on, an unknown mob is named and skipped.
  GameplayRules_Pve& on = Make("Mission.max_mob_auto_spawn = 2 Mission.mob_defs = {'raider', {def = 'ghost', weight = 0}}");
  EXPECT_TRUE(log.Has("GameplayMission. cannot find MobDef 'raider'", LOG_ERROR));
  EXPECT_TRUE(log.Has("GameplayMission. cannot find MobDef 'ghost'", LOG_ERROR));
  EXPECT_TRUE(on.mobChoices.Empty());
}

TEST_F(PveRules, TheTimerRunningOutFailsTheMission) {
  GameplayRules_Pve& rules = Make("");
  rules.timerRunning = true;
  // The timer is compared with real time, not game time; an end one second in the past counts as
  // run out at the next update.
  rules.timerEnd = g_FrameTimer.realTime - 1.0;
  // Any result other than STATE_STAY asks the state machine to leave the active state. The reason
  // for the finish travels as the state parameter.
  EXPECT_NE(rules.SV_UpdateActive(), STATE_STAY);
  EXPECT_EQ(rules.winnerTeam, 2);
  EXPECT_EQ(rules.winReason, WIN_OBJECTIVE_FAILED);
  EXPECT_EQ(rules.StateMachine().Parameter(), static_cast<u32>(FINISH_TIMER));
}

TEST_F(PveRules, TheScriptSetsTheStageAndTheAdventureOnTheServerOnly) {
  GameplayRules_Pve& rules = Make("", "", "Exploration");
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Gameplay:SetPveStageIdx(4) Gameplay:SetExplorationAdventureActive(true)",
                                                  StringView("t"), false));
  EXPECT_EQ(rules.GetPveStageIdx(), 4);
  EXPECT_TRUE(rules.IsExplorationAdventureActive());
  // From here the object counts as a client's. The script call still runs without an error but
  // changes nothing, so the stage stays at 4.
  rules.MarkClientSide();
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Gameplay:SetPveStageIdx(9)", StringView("t"), false));
  EXPECT_EQ(rules.GetPveStageIdx(), 4);
}

// What the automatic spawn asked the level for.
std::vector<std::string> s_spawned;
// Kept outside the test so that the captureless service lambdas can read it; each case sets it
// before its try.
bool s_spotFree = true;

TEST_F(PveRules, AutomaticSpawnWaitsForItsTimeCountTotalAndASpot) {
  RulesExternal().findMobSpawnTransform = [](Transform* at) { return s_spotFree; };
  // Returns no entity, yet the try counts as a spawn: the successful cases expect the times and
  // the total to move on.
  RulesExternal().spawnAutoMob = [](const char* def, const Transform&) -> EngineEntity* {
    s_spawned.emplace_back(def);
    return nullptr;
  };
  // The timeouts 2, 3 and 5 are picked by the number living, so none gives 2, one gives 3 and two
  // give 5. With the last spawn at 50 and two living, 54 is too early and 56 is late enough. Three
  // living meets the limit of 3.
  struct Case {
    const char* name;
    f64 now;
    u32 living;
    i32 total;
    bool spot;
    bool spawns;
  } cases[] = {
      {"ready", 100.0, 0, -1, true, true},
      {"before the next spawn time", 49.0, 0, -1, true, false},
      {"at the living limit", 100.0, 3, -1, true, false},
      {"total used up", 100.0, 0, 0, true, false},
      {"within the timeout for two living", 54.0, 2, -1, true, false},  // 4 s since the last, timeout 5
      {"past the timeout for two living", 56.0, 2, -1, true, true},
      {"no free spot", 100.0, 0, -1, false, false},
      {"last of the total", 100.0, 1, 1, true, true},
  };
  for (const Case& c : cases) {
    GameplayRules_Pve& rules = Make("Mission.mob_spawn_timeout = {2, 3, 5} Mission.max_mob_auto_spawn = 3");
    // The numbers after the name are the current weight, the weight it restarts at and the amount
    // it grows by when passed over.
    rules.mobChoices.PushBack(Pve::MobChoice{SharedString("raider"), 1, 1, 0});
    rules.nextMobSpawnTime = 50.0;
    rules.lastMobSpawnTime = 50.0;
    rules.totalMobsToSpawn = c.total;
    s_spotFree = c.spot;
    s_spawned.clear();
    EXPECT_EQ(rules.TryAutoSpawn(c.now, c.living), c.spawns) << c.name;
    EXPECT_EQ(s_spawned.size(), c.spawns ? 1u : 0u) << c.name;
    if (c.spawns) {
      EXPECT_EQ(s_spawned[0], "raider") << c.name;
      EXPECT_DOUBLE_EQ(rules.lastMobSpawnTime, c.now) << c.name;
      // A spawn also blocks the next try for half a second, whatever the timeout says.
      EXPECT_DOUBLE_EQ(rules.nextMobSpawnTime, c.now + 0.5) << c.name;
      // A positive total counts down, here from 1 to 0, while -1 stays as it is.
      EXPECT_EQ(rules.totalMobsToSpawn, c.total > 0 ? c.total - 1 : c.total) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(rules.lastMobSpawnTime, 50.0) << c.name;
    }
    DestroyGameplayRules();
  }
}

// The weights 2, 3 and 5 sum to 10, so a remainder of 0 or 1 picks "a", 2 to 4 picks "b" and 5 to
// 9 picks "c".
TEST_F(PveRules, WeightedDrawRestartsThePickedWeightAndGrowsTheOthers) {
  GameplayRules_Pve& rules = Make("");
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("a"), 2, 2, 1});
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("b"), 3, 3, 4});
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("c"), 5, 5, 0});
  const u32 saved = LehmerRandom::Global().State();
  LehmerRandom::Global().Seed(1);
  // A second generator with the same seed foretells the draw without using up a number of the
  // global one. Seed 1 gives 279470272 after the subtraction, which leaves 2 and picks "b".
  LehmerRandom copy(1);
  const i64 r = (static_cast<i64>(copy.Next()) - 1) % 10;
  const i32 expected = r < 2 ? 0 : (r < 5 ? 1 : 2);
  EXPECT_EQ(rules.PickMobChoice(), expected);
  LehmerRandom::Global().Seed(saved);
  const i32 before[] = {2, 3, 5};
  for (u32 i = 0; i < 3; ++i) {
    const Pve::MobChoice& c = rules.mobChoices[i];
    // With "b" picked, "a" grows from 2 to 3, "b" restarts at 3 and "c" stays at 5 because its
    // growth is 0.
    EXPECT_EQ(c.currentWeight, static_cast<i32>(i) == expected ? c.weight : before[i] + c.weightAdd) << i;
  }
  // A weight passed over for long stops growing at a billion.
  rules.mobChoices.Clear();
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("x"), 999999990, 1, 0});
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("y"), 999999998, 1, 5});
  LehmerRandom::Global().Seed(1);  // r = 279470272 falls on "x"
  EXPECT_EQ(rules.PickMobChoice(), 0);
  // Uncapped, 999999998 + 5 would be 1000000003.
  EXPECT_EQ(rules.mobChoices[1].currentWeight, 1000000000);
  LehmerRandom::Global().Seed(saved);
  rules.mobChoices.Clear();
  // An empty list gives -1, which is no valid index.
  EXPECT_EQ(rules.PickMobChoice(), -1);
}

TEST_F(PveRules, SlotResetClearsItsRespawnsAlone) {
  GameplayRules_Pve& rules = Make("");
  rules.respawnsUsed[3] = 4;
  rules.respawnsUsed[4] = 2;
  rules.ResetPlayerSlot(3);
  EXPECT_EQ(rules.GetRespawnsUsed(3), 0);
  EXPECT_EQ(rules.GetRespawnsUsed(4), 2);
}

// The bit count is kept beside the bytes because the bytes are rounded up and would hide a single
// extra bit.
struct Wire {
  std::vector<u8> bytes;
  u32 bits = 0;
};
Wire Write(const GameplayRules_Pve& rules) {
  BitStream out;
  // The third argument is the stream to write to and the fourth the one to read from; Read below
  // fills the other one.
  BitStreamDelta delta(nullptr, nullptr, &out, nullptr);
  rules.WritePveState(delta);
  EXPECT_FALSE(delta.failed);
  return Wire{std::vector<u8>(out.data, out.data + out.BytesUsed()), out.bitsUsed};
}
bool Read(GameplayRules_Pve& rules, const Wire& w) {
  BitStream in(w.bytes.data(), static_cast<u32>(w.bytes.size()));
  BitStreamDelta delta(nullptr, nullptr, nullptr, &in);
  rules.ReadPveState(delta);
  return !delta.failed;
}

TEST_F(PveRules, StateReachesTheClientAndOnlyExplorationCarriesTheAdventureFlag) {
  for (const char* mode : {"Pve", "Exploration"}) {
    const bool exploration = std::string(mode) == "Exploration";
    GameplayRules_Pve& server = Make("", "", mode);
    // The values test the width of their fields: a negative stage needs a signed byte, 300 does
    // not fit in 8 bits, slot 31 is the last one, and 70000 does not fit in 16 bits.
    server.pveStageIdx = -3;
    server.m_playerStats[7].mobKills = 300;  // low 8 bits
    server.respawnsUsed[31] = 5;
    server.explorationAdventureActive = true;
    server.freeRespawns = 70000;
    const Wire w = Write(server);
    // The stage takes 8 bits, the 32 slots 16 bits each and the free respawns 32, so Pve sends 552
    // bits and Exploration 553.
    EXPECT_EQ(w.bits, 8u + 32u * 16u + (exploration ? 1u : 0u) + 32u) << mode;
    // One object plays both sides. Its fields are cleared in between, so a value found after Read
    // can only have come from the stream.
    server.pveStageIdx = 0;
    server.m_playerStats[7].mobKills = 0;
    server.respawnsUsed[31] = 0;
    server.explorationAdventureActive = false;
    server.freeRespawns = 0;
    ASSERT_TRUE(Read(server, w)) << mode;
    EXPECT_EQ(server.GetPveStageIdx(), -3) << mode;
    // Of 300 the low byte is left, which is 44.
    EXPECT_EQ(server.m_playerStats[7].mobKills, 300 & 0xff) << mode;
    EXPECT_EQ(server.GetRespawnsUsed(31), 5) << mode;
    // In Pve mode the flag was set before writing but is not sent, so it stays at the false
    // assigned above.
    EXPECT_EQ(server.IsExplorationAdventureActive(), exploration) << mode;
    EXPECT_EQ(server.freeRespawns, 70000) << mode;
    DestroyGameplayRules();
  }
}
}  // namespace
}  // namespace Game_Gameplay_Modes_PveRules_test
