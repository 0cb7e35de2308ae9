// The rules' frame step after the state machine: the map locations the local car explores, the car
// editor's bot cars at their spots, the live ranked rating kept to the server, and the state music.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Sound/MusicManager.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/PathObject.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_ClientUpdate_test {
using namespace Rules;

std::string Points(const std::vector<Vec3>& points) {
  std::string out;
  char word[16];
  for (const Vec3& p : points)
    for (f32 v : {p.x, p.y, p.z, -1.0f, -1.0f}) {
      std::snprintf(word, sizeof word, "%x", std::bit_cast<u32>(v));
      out += out.empty() ? "" : " ";
      out += word;
    }
  return out;
}
std::string PathEntity(const char* name, u32 id, const std::vector<Vec3>& points) {
  char guid[64];
  std::snprintf(guid, sizeof guid, "7a3e0c41-00%02u-4b2d-8e11-3c5f9d2a00%02u", id, id);
  return std::string("<Entity Def=\"Path\" Name=\"") + name + "\" Guid=\"" + guid + "\" PointsCount=\"" +
         std::to_string(points.size()) + "\" Points=\"" + Points(points) + "\"/>";
}

const char* const kDefs = R"(Def = {
  Path = { class = "PathObject" },
  Truck = { class = "Car" },
  Marker = { class = "TagPoint" },
})";

std::vector<std::string> s_notices;
bool IsCarEntity(const EngineEntity* e) { return e && e->IsA(Car::s_class); }
i32 LocalZero() { return 0; }

// Mob cars as the car module would make them: one entity per call at the place asked.
struct RecordingSpawning : CarSpawning {
  bool LoadDesignFromFile(StringView, u32&) override { return false; }
  EngineEntity* SpawnPlayerCar(u32, u32, const Transform&, const PlayerCarOptions&) override { return nullptr; }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnMob(StringView def, const Transform& at, i32, bool) override {
    places.push_back(at.position);
    defs.emplace_back(def.ptr, def.len);
    return fail ? nullptr : truck;
  }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
  std::vector<Vec3> places;
  std::vector<std::string> defs;
  EngineEntity* truck = nullptr;
  bool fail = false;
};

struct RecordingMusic : MusicManager {
  void Stop() override { calls.push_back("stop"); }
  void PlayPlaylist(StringView name, f32 fade) override {
    calls.push_back("play " + std::string(name.ptr, name.len) + " " + std::to_string(fade).substr(0, 3));
  }
  void FadeToStop(f32 s) override { calls.push_back("fade " + std::to_string(s).substr(0, 3)); }
  void SetPlayMode(f32 v) override { calls.push_back("mode " + std::to_string(v).substr(0, 3)); }
  void FadeOutBattleMusic(f32) override { calls.push_back("battle fade"); }
  void StartBattleMusic() override { calls.push_back("battle"); }
  void SwitchBattleMode(bool on) override { calls.push_back(on ? "battle mode on" : "battle mode off"); }
  void PauseMusic(f32 s) override { calls.push_back("pause " + std::to_string(s).substr(0, 3)); }
  void KeyOffSustainedCue() override { calls.push_back("key off"); }
  std::vector<std::string> calls;
};

class ClientUpdate : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    // Two overlapping squares: west 0..20, middle 10..30 (x and z); a path without points; a spot.
    const std::string scene =
        "<EntityContainer>" +
        PathEntity("west", 1, {Vec3(0, 0, 0), Vec3(20, 0, 0), Vec3(20, 0, 20), Vec3(0, 0, 20)}) +
        PathEntity("middle", 2, {Vec3(10, 0, 0), Vec3(30, 0, 0), Vec3(30, 0, 20), Vec3(10, 0, 20)}) +
        "<Entity Def=\"Truck\" Name=\"truck\" Guid=\"7a3e0c41-0009-4b2d-8e11-3c5f9d2a0009\" PosHex=\"0 0 c2c80000\"/>"
        "<Entity Def=\"Truck\" Name=\"raider\" Guid=\"7a3e0c41-0011-4b2d-8e11-3c5f9d2a0011\" PosHex=\"0 0 c3fa0000\"/>"
        "<Entity Def=\"Marker\" Name=\"BotSpot1\" Guid=\"7a3e0c41-0010-4b2d-8e11-3c5f9d2a0010\" PosHex=\"40a00000 0 40e00000\"/>"
        "</EntityContainer>";
    Put("levels/maps/moor/scene.mxml", scene);
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/moor");
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    RulesExternal().uiEventTexts = [](const char* name, const char* a, const char* b) {
      s_notices.push_back(std::string(name) + " " + a + "/" + b);
    };
    s_notices.clear();
    saved = Gameplay();
    Gameplay().isCar = &IsCarEntity;
    Gameplay().localPlayerSlot = &LocalZero;
    truck = Named("truck");
    ASSERT_NE(truck, nullptr);
    PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(0).relationshipGroup = 1;
    PlayerTable::At(0).entity = truck->Handle();
    rules = new GameplayRules_Kep();
  }
  void TearDown() override {
    delete rules;
    CarSpawning::Install(nullptr);
    MusicManager::Set(nullptr);
    Gameplay() = saved;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    GameLogicLevelTest::TearDown();
  }
  void MoveTruck(f32 x, f32 z) {
    Transform t = truck->GetTransform();
    t.position = Vec3(x, 0.0f, z);
    truck->SetTransformHierarchy(t);
  }
  static void Locations(const char* lua) { ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(lua, StringView("locations"), true)); }
  GameplayRules_Kep* rules = nullptr;
  EngineEntity* truck = nullptr;
  GameplayHooks saved;
};

TEST_F(ClientUpdate, TheLocalCarAnnouncesEachLocationItEntersOnce) {
  Locations(
      "MapLocations = { moor = {"
      "  { pathObject = 'west', locationName = 'loc_west', factionName = 'fac_a' },"
      "  { pathObject = 'nowhere', locationName = 'loc_missing' },"
      "  { pathObject = 'middle', locationName = '' },"  // no name: skipped
      "  { pathObject = 'middle', locationName = 'loc_middle' },"
      "  'stop here',"
      "  { pathObject = 'west', locationName = 'loc_after_stop' } } }");
  rules->LoadMapLocations();
  ASSERT_EQ(rules->mapLocations.size(), 2u);
  const struct {
    f32 x, z;
    const char* notice;  // nullptr: nothing posted
  } steps[] = {
      {-50.0f, -50.0f, nullptr},       // outside all
      {15.0f, 5.0f, "loc_west/fac_a"},  // the overlap from outside: the first listed wins
      {25.0f, 5.0f, "loc_middle/"},     // out of west into middle only
      {15.0f, 10.0f, nullptr},          // back in the overlap: middle still holds
      {100.0f, 100.0f, nullptr},        // leaving all keeps the last
      {30.0f, 10.0f, nullptr},          // on middle's edge: inside
      {5.0f, 20.0f, "loc_west/fac_a"},  // on west's edge
  };
  for (const auto& step : steps) {
    s_notices.clear();
    MoveTruck(step.x, step.z);
    rules->UpdateExplorationLocation();
    const std::vector<std::string> expected =
        step.notice ? std::vector<std::string>{std::string("Exploration_Location ") + step.notice} : std::vector<std::string>{};
    EXPECT_EQ(s_notices, expected) << step.x;
  }
  // Without the table: a warning, no locations.
  LogLines log;
  Locations("MapLocations = nil");
  rules->LoadMapLocations();
  EXPECT_TRUE(rules->mapLocations.empty());
  EXPECT_TRUE(log.Has("Gameplay: Could not find MapLocations table", LOG_WARNING));
}

TEST_F(ClientUpdate, EditorBotCarsComeAtTheirSpotsAndAMissingSpotStopsThemWithAnError) {
  RecordingSpawning spawning;
  spawning.truck = truck;
  CarSpawning::Install(&spawning);
  rules->OnReplicatedState(BATTLE_ACTIVE);
  rules->editorBotsEnabled = true;
  rules->editorBotDef = "mob_brigand";
  // Each bot car takes the brigand behaviour through the car AI's hook.
  static std::vector<std::pair<EngineEntity*, i32>> behaviours;
  behaviours.clear();
  const auto savedBehaviour = CarAiRules().setBehavior;
  CarAiRules().setBehavior = [](EngineEntity* car, i32 behaviour) { behaviours.emplace_back(car, behaviour); };
  g_FrameTimer.realTime = 10.0;
  {
    LogLines log;
    spawning.fail = true;
    rules->SpawnCarEditorBotCars();
    EXPECT_TRUE(log.Has("CarEditor:SpawnBotCars: Cannot spawn mob from def 'mob_brigand'", LOG_ERROR));
    EXPECT_TRUE(rules->editorBotCars.empty());
  }
  spawning.fail = false;
  rules->SpawnCarEditorBotCars();  // half a second not passed yet
  EXPECT_EQ(spawning.places.size(), 1u);
  g_FrameTimer.realTime = 10.5;
  rules->SpawnCarEditorBotCars();
  ASSERT_EQ(spawning.places.size(), 2u);
  EXPECT_FLOAT_EQ(spawning.places[1].x, 5.0f);
  EXPECT_FLOAT_EQ(spawning.places[1].z, 7.0f);
  EXPECT_EQ(spawning.defs[1], "mob_brigand");
  EXPECT_EQ(rules->editorBotCars.size(), 1u);
  CarAiRules().setBehavior = savedBehaviour;
  EXPECT_EQ(behaviours, (std::vector<std::pair<EngineEntity*, i32>>{{truck, BOT_BRIGAND}}));
  // The second spot is missing: an error, and no more tries (the level cannot crash the program).
  LogLines log;
  g_FrameTimer.realTime = 11.0;
  rules->SpawnCarEditorBotCars();
  g_FrameTimer.realTime = 12.0;
  rules->SpawnCarEditorBotCars();
  EXPECT_EQ(log.Count("CarEditor:SpawnBotCars: no entity 'BotSpot2' in the level"), 1u);
  EXPECT_EQ(spawning.places.size(), 2u);
  g_FrameTimer.realTime = 0.0;
}

// The ranked rating of a running battle is the server's to set; a client keeps the replicated one.
TEST_F(ClientUpdate, OnlyTheServerSetsTheLiveRankedRating) {
  RulesExternal().rankedEventExists = [](const char*) { return true; };
  RulesExternal().rankedRatingSettings = [](const char*, RankedRatingSettings* out) {
    *out = RankedRatingSettings{};
    return true;
  };
  for (const bool client : {false, true}) {
    delete rules;  // one rules object at a time
    rules = new GameplayRules_Kep();
    GameplayRules_Kep& r = *rules;
    if (client) r.MarkClientSide();
    r.rankedEventName = "cup";
    r.OnReplicatedState(BATTLE_ACTIVE);
    r.m_playerStats[0].ratingDelta = -77.0f;  // as replicated
    const f32 expected = r.CalcRankedEventRating(0);
    ASSERT_NE(expected, -77.0f);
    r.UpdateMode(0.016f);
    EXPECT_EQ(r.m_playerStats[0].ratingDelta, client ? -77.0f : expected);
  }
}

TEST_F(ClientUpdate, TheStateMusicPlaysItsPlaylistOnceAndItsPlayMode) {
  RecordingMusic music;
  MusicManager::Set(&music);
  rules->gameplayType = MODE_TEAM_CHANGE;
  rules->musicPlaylist = "ModeTheme";
  rules->OnReplicatedState(BATTLE_ACTIVE);
  const struct {
    i32 state;
    std::vector<std::string> calls;
  } steps[] = {
      {1, {"play ModeTheme 0.5"}},
      {1, {}},  // the same request is not repeated
      {3, {"play PveBattleTheme 0.0", "mode 0.5"}},
      {5, {"mode 1.0"}},
      {0, {"fade 3.0"}},
      {9, {}},
  };
  for (const auto& step : steps) {
    music.calls.clear();
    rules->globalMusicState = step.state;  // what the server replicates into musicState
    rules->musicState[0] = step.state;
    rules->UpdateMode(0.016f);
    EXPECT_EQ(music.calls, step.calls) << step.state;
  }
}

TEST_F(ClientUpdate, TheOpenMapsMusicFollowsTheLocalStateAndTurnsToBattleWhenHurt) {
  // Without a music manager a hurt changes nothing.
  rules->gameplayType = MODE_EXPLORATION;
  rules->musicState[0] = 1;
  rules->OnLocalPlayerDamaged();
  EXPECT_EQ(rules->musicState[0], 1);

  RecordingMusic music;
  MusicManager::Set(&music);
  rules->musicPlaylist = "OpenTheme";
  rules->OnReplicatedState(BATTLE_ACTIVE);
  const struct {
    i32 state;
    const char* playlist;
    std::vector<std::string> calls;
  } steps[] = {
      {1, "OpenTheme", {"play OpenTheme 0.5"}},
      {2, "OpenTheme", {"battle"}},
      {3, "OpenTheme", {"battle", "battle mode on"}},
      {3, "OpenTheme", {}},  // asked for already
      {4, "OpenTheme", {"battle", "battle mode off"}},
      {7, "", {"fade 3.0"}},  // calm without a playlist: the music ends
  };
  for (const auto& step : steps) {
    music.calls.clear();
    rules->musicPlaylist = step.playlist;
    rules->musicState[0] = step.state;
    rules->CL_OnUpdate();
    EXPECT_EQ(music.calls, step.calls) << step.state;
  }
  music.calls.clear();
  rules->musicState[0] = 1;
  rules->OnLocalPlayerDamaged();
  EXPECT_EQ(rules->musicState[0], 2);
  EXPECT_EQ(music.calls, std::vector<std::string>{"battle"});
}

// While a cinematic plays on the open map its sequence decides the music, whatever the local state;
// the state takes over again half a second after it ends.
TEST_F(ClientUpdate, ACinematicOnTheOpenMapPausesOrKeepsTheMusicAsItsSequenceSays) {
  const bool had = CinematicManager::Exists();
  if (!had) CinematicManager::Create(nullptr);
  CinematicManager& cinematics = *CinematicManager::Get();
  const auto load = [&](const char* name, const char* text) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
    ASSERT_NE(cinematics.Load(StringView(name), doc), nullptr);
  };
  load("quiet", "<Cinematic useMusicPlaylist='no'/>");
  load("scored", "<Cinematic useMusicPlaylist='yes'/>");
  RecordingMusic music;
  MusicManager::Set(&music);
  rules->gameplayType = MODE_EXPLORATION;
  rules->OnReplicatedState(BATTLE_ACTIVE);
  const struct {
    const char* cinematic;
    bool holdsMusic;
    const char* playlist;
    std::vector<std::string> calls;
  } cases[] = {
      {"quiet", false, "OpenTheme", {"pause 1.0", "battle fade"}},
      {"scored", false, "OpenTheme", {"play OpenTheme 0.5"}},
      {"scored", false, "", {"fade 1.0"}},
      {"quiet", true, "OpenTheme", {}},  // the cinematic player has the music
  };
  for (const auto& c : cases) {
    rules->musicAction = -1;
    rules->musicState[0] = 3;  // in combat: no cinematic lets it start the battle music
    rules->musicPlaylist = c.playlist;
    cinematics.Play(SharedString(c.cinematic));
    cinematics.SetHoldsMusic(c.holdsMusic);
    music.calls.clear();
    rules->CL_OnUpdate();
    EXPECT_EQ(music.calls, c.calls) << c.cinematic << " " << c.holdsMusic << " '" << c.playlist << "'";
    cinematics.Reset();
    EXPECT_FALSE(cinematics.HoldsMusic()) << "the end of a cinematic gives the music back";
  }
  music.calls.clear();
  g_FrameTimer.realTime += 0.4;
  rules->CL_OnUpdate();
  EXPECT_TRUE(music.calls.empty()) << "too soon after the cinematic";
  g_FrameTimer.realTime += 0.2;
  rules->CL_OnUpdate();
  EXPECT_EQ(music.calls, (std::vector<std::string>{"battle", "battle mode on"}));
  if (!had) CinematicManager::Destroy();
}

// A race keys its cue off every frame it plays the mode's playlist; other modes leave the cue alone.
TEST_F(ClientUpdate, OnlyARaceKeysItsMusicCueOff) {
  RecordingMusic music;
  MusicManager::Set(&music);
  rules->musicPlaylist = "RaceTheme";
  rules->OnReplicatedState(BATTLE_ACTIVE);
  for (const i32 mode : {MODE_RACE, MODE_ASSAULT}) {
    rules->gameplayType = mode;
    rules->musicAction = -1;
    music.calls.clear();
    rules->CL_OnUpdate();
    rules->CL_OnUpdate();
    const auto keyOffs = std::count(music.calls.begin(), music.calls.end(), std::string("key off"));
    EXPECT_EQ(keyOffs, mode == MODE_RACE ? 2 : 0) << mode;
    EXPECT_EQ(music.calls.front(), "play RaceTheme 0.0") << mode;
  }
}

// Whom the spectator may watch. Slot 0 (this process) drives the truck; slot 1 is an enemy with a car.
TEST_F(ClientUpdate, TheSpectatorWatchesWhomTheModeAllows) {
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  PlayerTable::At(1).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(1).relationshipGroup = 2;
  PlayerTable::At(1).entity = Named("BotSpot1")->Handle();
  rules->gameplayType = MODE_ASSAULT;
  rules->autoRespawnDisabled = true;
  // In the battle with a car: only himself.
  EXPECT_TRUE(rules->CanSpectatePlayer(0));
  EXPECT_FALSE(rules->CanSpectatePlayer(1));
  // Without his car: an enemy only once his team has no cars left; a neutral team at once.
  PlayerTable::At(0).entity = kNoEntityHandle;
  RelationshipTable& relations = *RelationshipTable::Get();
  const u8 before = relations.GetRelationship(1, 2);
  ASSERT_TRUE(relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  EXPECT_EQ(rules->CanSpectatePlayer(1), rules->IsTeamWithoutCars(0));
  // A teammate still drives: the enemy is hidden.
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(3).relationshipGroup = 1;
  PlayerTable::At(3).entity = truck->Handle();
  ASSERT_FALSE(rules->IsTeamWithoutCars(0));
  EXPECT_FALSE(rules->CanSpectatePlayer(1));
  ASSERT_TRUE(relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Neutral)));
  EXPECT_TRUE(rules->CanSpectatePlayer(1));
  relations.SetRelationship(1, 2, before);
  // A race: nobody while racing with respawns, never a finished racer.
  rules->gameplayType = MODE_RACE;
  rules->raceCheckpointsTotal = 4;
  rules->checkpointsPassed[1] = 2;
  PlayerTable::At(0).entity = truck->Handle();
  EXPECT_FALSE(rules->CanSpectatePlayer(1));
  rules->checkpointsPassed[0] = 4;  // this process's racer is through
  EXPECT_TRUE(rules->CanSpectatePlayer(1));
  rules->checkpointsPassed[1] = 4;
  EXPECT_FALSE(rules->CanSpectatePlayer(1));
  EXPECT_FALSE(rules->CanSpectatePlayer(40));
}

// A client learns of a player's car by its network id: a record whose car came after it (no handle yet)
// is watched once the car's replica is there, and not while it is missing.
TEST_F(ClientUpdate, TheSpectatorFindsACarByItsNetworkId) {
  EngineEntity* raider = Named("raider");
  ASSERT_NE(raider, nullptr);
  if (raider->NetworkId() == EntityList::kNone) EntityList::AddForceId(raider, EntityList::kNone, 0);
  ASSERT_NE(raider->NetworkId(), EntityList::kNone);
  rules->gameplayType = MODE_ASSAULT;
  PlayerTable::At(0).entity = kNoEntityHandle;  // this process watches: no car of its own
  PlayerTable::At(0).state = PlayerTable::PLAYER_EMPTY;
  PlayerTable::Record& r = PlayerTable::At(1);
  r.state = PlayerTable::PLAYER_ACTIVE;
  r.entity = kNoEntityHandle;
  r.entityNetId = EntityList::kNone;
  EXPECT_FALSE(rules->CanSpectatePlayer(1)) << "no car known";
  r.entityNetId = raider->NetworkId() + 1000;
  EXPECT_FALSE(rules->CanSpectatePlayer(1)) << "the car's replica is not there";
  r.entityNetId = raider->NetworkId();
  EXPECT_TRUE(rules->CanSpectatePlayer(1));
}

// Exploration music by the enemies around the player's car: combat when one aims within the turn-off
// distance or saw the car in the last 6 s, battle within the music distance, and between the two
// distances the state stays as it was.
TEST_F(ClientUpdate, ExplorationMusicFollowsTheEnemiesAroundThePlayersCar) {
  EngineEntity* raider = Named("raider");
  ASSERT_NE(raider, nullptr);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  static_cast<BaseEntity*>(truck)->SetRelationshipGroup(1);
  static_cast<BaseEntity*>(raider)->SetRelationshipGroup(2);
  rules->gameplayType = MODE_EXPLORATION;
  Car* enemy = static_cast<Car*>(raider);
  g_FrameTimer.gameTime = 1000.0;
  const struct {
    const char* what;
    f32 distance;
    i32 before;
    bool aims;
    f64 seenAgo;  // below 0: never seen
    i32 overrideValue;
    i32 after;
  } kCases[] = {
      {"within the music distance", 50, 1, false, -1, 0, 2},
      {"between the distances, battle kept", 150, 2, false, -1, 0, 2},
      {"between the distances, calm kept", 150, 1, false, -1, 0, 1},
      {"far away", 300, 2, false, -1, 0, 1},
      {"far away with the override", 300, 2, false, -1, 1, 4},
      {"aiming within the turn-off distance", 200, 1, true, -1, 0, 3},
      {"aiming from beyond it", 500, 1, true, -1, 0, 1},
      {"seen 5 s ago from afar", 500, 1, false, 5.0, 0, 3},
      {"seen 7 s ago from afar", 500, 3, false, 7.0, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MoveTruck(0.0f, 0.0f);
    Transform t = raider->GetTransform();
    t.position = Vec3(c.distance, 0.0f, 0.0f);
    raider->SetTransformHierarchy(t);
    enemy->m_controlState.aimTarget = c.aims ? truck->Handle() : kNoEntityHandle;
    EnemyMemoryType::Remove(raider);
    if (c.seenAgo >= 0.0) {
      EnemyMemory* memory = EnemyMemoryType::GetOrAdd(raider);
      memory->FindOrAdd(truck).lastSeen = g_FrameTimer.gameTime - c.seenAgo;
    }
    rules->musicOverride = c.overrideValue;
    rules->musicState[0] = c.before;
    rules->UpdateMusicStates();
    EXPECT_EQ(rules->musicState[0], c.after);
    EXPECT_EQ(rules->musicState[5], 1) << "a slot without a car is calm";
  }

  // A cinematic calms every player, the one in combat too, until it ends.
  const bool had = CinematicManager::Exists();
  if (!had) CinematicManager::Create(nullptr);
  MoveTruck(0.0f, 0.0f);
  Transform t = raider->GetTransform();
  t.position = Vec3(20.0f, 0.0f, 0.0f);
  raider->SetTransformHierarchy(t);
  enemy->m_controlState.aimTarget = truck->Handle();
  rules->musicOverride = 0;
  CinematicManager::Get()->Play(SharedString("ambush_intro"));
  rules->musicState[0] = 3;
  rules->UpdateMusicStates();
  EXPECT_EQ(rules->musicState[0], 1) << "during the cinematic";
  CinematicManager::Get()->Reset();
  rules->UpdateMusicStates();
  EXPECT_EQ(rules->musicState[0], 3) << "after it";
  if (!had) CinematicManager::Destroy();
}

TEST_F(ClientUpdate, ARaceSpectatorLeavesAFinishedRacerAfterThreeSeconds) {
  static i32 s_watched = 3;
  RulesExternal().observedPlayer = [] { return s_watched; };
  rules->MarkClientSide();
  rules->gameplayType = MODE_RACE;
  rules->raceCheckpointsTotal = 4;
  rules->checkpointsPassed[3] = 4;
  CmdStringList::Clear();
  const auto queued = [] {
    for (u32 i = 0; i < CmdStringList::Count(); ++i)
      if (std::string(CmdStringList::At(i)->text, CmdStringList::At(i)->length) == "cl_toggleSpectatorTarget") return true;
    return false;
  };
  g_FrameTimer.realTime = 50.0;
  rules->CL_OnUpdate();
  g_FrameTimer.realTime = 52.9;
  rules->CL_OnUpdate();
  EXPECT_FALSE(queued()) << "not at once";
  g_FrameTimer.realTime = 53.0;
  rules->CL_OnUpdate();
  EXPECT_TRUE(queued());
  CmdStringList::Clear();
  // A racer still under way keeps the camera.
  rules->checkpointsPassed[3] = 2;
  for (f64 t = 60.0; t < 70.0; t += 1.0) {
    g_FrameTimer.realTime = t;
    rules->CL_OnUpdate();
  }
  EXPECT_FALSE(queued());
}
}  // namespace Game_Gameplay_Rules_ClientUpdate_test
