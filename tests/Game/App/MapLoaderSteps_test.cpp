// The map loader's steps around the scene files, over levels in a temporary data folder: the level's
// precache, the collision entity, the level listeners, the level entity hash, activation of the
// loaded entities, the bodies' first sleep and the navigation files.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Gameplay/Modes/CharacterSentences.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/App/LevelListeners.h"
#include "Game/App/MapLoaderSteps.h"
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"
#include "Game/App/StaticCollision.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavGenerationData.h"
#include "../AI/NavMeshFileWriter.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Control/Camera.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "LevelTestSupport.h"

namespace Game_App_MapLoaderSteps_test {
namespace {
std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}

// A game entity that writes down that the level told it it has loaded.
class LoadedMarker : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void OnLevelLoaded() override { Heard().push_back("loaded " + std::string(GetName().sv())); }
};
}  // namespace
DURN_RTTI_CLASS(LoadedMarker, BaseEntity);

namespace {
// What a load of a test level without a stored ground mesh logs.
const char* const kNoGroundMesh = "Failed to load navmesh.";

const char* const kDefs = R"(Def = {
  Marker = { class = "LoadedMarker", model = "models/marker" },
  Plain = { class = "Entity" },
  SceneCollisionEntity = { class = "BaseEntity" },
  Crate = { class = "BaseEntity", physics = { solid_type = 2, dynamic = true, mass = 20 } },
  Floor = { class = "Clip" },
}
SentenceDef = { language_en = {} })";

std::string Entity(const char* def, const char* name, u32 n, const char* pos = "0 0 0") {
  char guid[48];
  std::snprintf(guid, sizeof guid, "6b1f0e52-0001-4c3a-9d27-%012x", n);
  return std::string("<Entity Def=\"") + def + "\" Name=\"" + name + "\" Guid=\"" + guid + "\" PosHex=\"" + pos +
         "\"/>";
}
std::string Scene(const std::string& entities) { return "<EntityContainer>" + entities + "</EntityContainer>"; }

u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

class MapLoaderSteps : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Rtti::RegisterClass(&LoadedMarker::s_class);
    Put("gamedata/def/main.lua", kDefs);
    Heard().clear();
  }
  void TearDown() override {
    PrecacheHandlerTable::Register(LoadedMarker::s_class, nullptr);
    GameLogicLevelTest::TearDown();
  }
  static LevelLoadRequest Request(const char* path, i32 kind = LevelLoadRequest::KIND_SINGLE) {
    LevelLoadRequest r;
    r.mapPath = path;
    r.kind = kind;
    return r;
  }
  static EntityContainer& Container() { return GameLogic::MainWorld()->Container(); }
  static u32 CountOfDef(const char* def) {
    u32 n = 0;
    EntityContainer& c = Container();
    for (u32 i = 0; i < c.SetBitCount(); ++i) {
      EngineEntity* e = c.IsAlive(i) && !c.IsPendingDelete(i) ? EntityIdTable::EntityAt(i) : nullptr;
      if (e && e->Def() && e->Def()->nameId == Id(def)) ++n;
    }
    return n;
  }
  static std::string Global(const char* name) {
    const char* text = nullptr;
    return ScriptSystem::Get()->Globals().GetString(name, text) ? text : "";
  }
};

// The level scripts' precache event adds to the level's collector through the precache functions;
// outside that step the functions log, raise the name and add nothing.
TEST_F(MapLoaderSteps, ThePrecacheFunctionsWorkOnlyInsideTheLevelsPrecacheStep) {
  Put("levels/maps/pre/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/pre/event_handlers.lua",
      "Sys_RegisterGameEventsHandler('pre', { OnPrecache = function(self)\n"
      "  PrecacheEffect('fx/sparks'); PrecacheDef('Marker'); PrecacheDef('NoSuchDef'); PrecacheMob('wolves')\n"
      "end })");
  ASSERT_TRUE(GameLogic::Init());
  // The marker's class routine sees the effect asked for before it: both reach the one collector.
  static std::vector<u32> seen;
  seen.clear();
  PrecacheHandlerTable::Register(LoadedMarker::s_class,
                                 [](PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
                                   seen = set.effects;
                                   set.AddModel(def.model);
                                 });
  LogLines log;
  ASSERT_TRUE(GameLogic::LoadLevel(Request("levels/maps/pre")));
  EXPECT_EQ(seen, (std::vector<u32>{Id("fx/sparks")}));
  // The test level has no stored ground mesh.
  EXPECT_EQ(log.Errors(), std::vector<std::string>{kNoGroundMesh}) << "an unknown definition is only recorded";
  EXPECT_EQ(PrecacheContextStack::Depth(), 0u) << "popped after the event";

  seen.clear();
  ASSERT_FALSE(ScriptSystem::Get()->RunScriptChunk("PrecacheDef('Marker')", StringView("outside"), false));
  EXPECT_TRUE(log.Has("PrecacheDef() called in wrong context.", LOG_ERROR));
  EXPECT_TRUE(seen.empty());
  ASSERT_FALSE(ScriptSystem::Get()->RunScriptChunk("PrecacheEffect(12)", StringView("outside"), false))
      << "not a string";
}

// One collector goes through the load: the rules' needs first (the mission-script rules ask their
// level's mission), then the level scripts', then the scene entities' own.
TEST_F(MapLoaderSteps, TheRulesScriptsAndSceneFillOneCollectorInThatOrder) {
  Put("levels/maps/raid/scene.mxml", Scene(Entity("Marker", "m", 1)));
  Put("levels/maps/raid/event_handlers.lua",
      "Sys_RegisterGameEventsHandler('raid', { OnPrecache = function(self) PrecacheEffect('fx/script') end })");
  Put("levels/maps/raid/mission.lua", "Mission = { OnPrecache = function(self) PrecacheEffect('fx/raid') end }");
  RulesHooks().findGameplayType = [](StringView name, u32* type) {
    *type = 8;
    return name == StringView("Raid");
  };
  RulesHooks().findDefClassText = [](StringView name, StaticString<128>* text) {
    *text = "MissionScript";
    return name == StringView("Raid");
  };
  ASSERT_TRUE(GameLogic::Init());
  static std::vector<u32> seen;
  seen.clear();
  PrecacheHandlerTable::Register(LoadedMarker::s_class,
                                 [](PreservedAssetSet& set, const EntityDef&, const XmlNode*) { seen = set.effects; });
  LevelLoadRequest request = Request("levels/maps/raid");
  request.gameplay = "Raid";
  GameLogic::LoadLevel(request);
  RulesHooks() = GameplayRulesHooks();
  ASSERT_NE(CurrentGameplayRules(), nullptr);
  EXPECT_EQ(CurrentGameplayRules()->GetClass(), &GameplayRules_MissionScript::s_class);
  EXPECT_EQ(seen, (std::vector<u32>{Id("fx/raid"), Id("fx/script")}));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"loaded m"}));
}

// The level's festivals choose the active effect overrides, whose effects join the collector before
// the scene's entities; a level without the festival has none.
TEST_F(MapLoaderSteps, TheLevelsFestivalsChooseTheEffectOverrides) {
  Put("gamedata/def/main.lua", std::string(kDefs) +
                                   "\nOverrideEffectsDef = { pumpkins = { festival = 'HALLOWEEN', "
                                   "suicide_flare_effect = 'fx/pumpkin' } }");
  Put("levels/maps/f/scene.mxml", Scene(Entity("Marker", "m", 1)));
  ASSERT_TRUE(GameLogic::Init());
  static std::vector<u32> seen;
  PrecacheHandlerTable::Register(LoadedMarker::s_class,
                                 [](PreservedAssetSet& set, const EntityDef&, const XmlNode*) { seen = set.effects; });
  seen.clear();
  LevelLoadRequest request = Request("levels/maps/f");
  request.festivals = {FESTIVAL_HALLOWEEN};
  GameLogic::LoadLevel(request);
  ASSERT_NE(ActiveOverrideEffects, nullptr);
  EXPECT_EQ(ActiveOverrideEffects->name, Id("pumpkins"));
  EXPECT_EQ(seen, (std::vector<u32>{Id("fx/pumpkin")}));
  seen.clear();
  GameLogic::LoadLevel(Request("levels/maps/f"));
  EXPECT_EQ(ActiveOverrideEffects, nullptr);
  EXPECT_TRUE(seen.empty());
}

// An entry with a list records every name by function, duplicates and unknown names included.
TEST_F(MapLoaderSteps, APrecacheListRecordsTheNamesByFunction) {
  ASSERT_TRUE(GameLogic::Init());
  PreservedAssetSet collector;
  Dict list;
  PrecacheContextStack::Push(&collector, &list);
  const bool ran = ScriptSystem::Get()->RunScriptChunk(
      "PrecacheMob('wolves'); PrecacheMob('wolves'); PrecacheDef('NoSuchDef'); PrecacheEffect('fx/a')",
      StringView("listed"), true);
  PrecacheContextStack::Pop();
  ASSERT_TRUE(ran);
  DictArray* mobs = nullptr;
  DictArray* defs = nullptr;
  ASSERT_TRUE(list.GetArray("mobs", mobs));
  EXPECT_EQ(mobs->Size(), 2u) << "a name given twice is recorded twice";
  ASSERT_TRUE(list.GetArray("defs", defs));
  EXPECT_EQ(defs->Size(), 1u) << "an unknown name is recorded too";
  EXPECT_EQ(collector.effects, (std::vector<u32>{Id("fx/a")}));
  EXPECT_TRUE(collector.models.empty()) << "an unknown definition precaches nothing";
}

// The environment preset's two area effects go to the collector as keys, each once; a preset of -1,
// an unknown one or one without them adds nothing.
TEST_F(MapLoaderSteps, TheEnvironmentPresetsAreaEffectsBecomeKeys) {
  const char* list =
      "<List><Preset id=\"120000\" name=\"dusk\"><AreaEffect value=\"fx/ash\"/>"
      "<AreaScreenEffect value=\"fx/ash_screen\"/></Preset>"
      "<Preset id=\"130000\" name=\"clear\"/></List>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(list, std::strlen(list)));
  EnvironmentPresets::LoadDocument(doc, StringView("presets/env.xml"));
  PreservedAssetSet collector;
  for (i32 preset : {120000, 120000, 130000, -1, 140000}) GameLogic::AddEnvironmentPresetKeys(preset, collector);
  EnvironmentPresets::Clear();
  EXPECT_EQ(collector.keys, (std::vector<u32>{Id("fx/ash"), Id("fx/ash_screen")}));
}

// The level's sound distance scale: 1 when the parameter is absent or not a finite number.
TEST_F(MapLoaderSteps, TheSoundDistanceScaleComesFromTheLevelParameters) {
  Put("levels/maps/h/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(GameLogic::Init());
  CVar* scale = CVar::Find("Sound.HackDistanceScale");
  ASSERT_NE(scale, nullptr);
  struct Case {
    bool set;
    f32 value;
    f32 expected;
    size_t warnings;
  } cases[] = {{true, 2.5f, 2.5f, 0}, {false, 0.0f, 1.0f, 0}, {true, INFINITY, 1.0f, 1}, {true, NAN, 1.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set ? std::to_string(c.value) : "absent");
    scale->SetFloat(7.0f);
    LevelLoadRequest request = Request("levels/maps/h");
    if (c.set) request.extra.SetFloat("hack_sounds_distance_scale", c.value);
    LogLines log;
    GameLogic::LoadLevel(request);
    EXPECT_EQ(scale->Float(), c.expected);
    EXPECT_EQ(log.Count("hack_sounds_distance_scale"), c.warnings);
  }
  scale->ResetToDefault();
}

// Every load spawns the level's collision entity once; a reload spawns it again after the reset took
// the old one; a second request while one stands does nothing; without its definition the load logs.
TEST_F(MapLoaderSteps, EachLoadHasOneSceneCollisionEntity) {
  Put("levels/maps/c/scene.mxml", Scene(Entity("Plain", "p", 1)));
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_TRUE(GameLogic::LoadLevel(Request("levels/maps/c")));
  EngineEntity* collision = Container().Designated();
  ASSERT_NE(collision, nullptr);
  EXPECT_EQ(collision->Def()->nameId, Id("SceneCollisionEntity"));
  EXPECT_EQ(GameLogic::SpawnSceneCollisionEntity(Container()), nullptr);
  EXPECT_EQ(CountOfDef("SceneCollisionEntity"), 1u);

  GameLogic::ResetLevel(true);
  SweepPendingDeletes();
  EXPECT_EQ(Container().Designated(), nullptr);
  LevelLoadRequest reload = Request("levels/maps/c");
  reload.reload = true;
  ASSERT_TRUE(GameLogic::LoadLevel(reload));
  EXPECT_NE(Container().Designated(), nullptr);
  EXPECT_EQ(CountOfDef("SceneCollisionEntity"), 1u);

  GameLogic::Shutdown();
  Put("gamedata/def/main.lua", "Def = { Plain = { class = \"Entity\" } }");
  ASSERT_TRUE(GameLogic::Init());
  LogLines log;
  EXPECT_TRUE(GameLogic::LoadLevel(Request("levels/maps/c"))) << "the load goes on";
  EXPECT_EQ(log.Errors(), (std::vector<std::string>{"Failed to spawn entity 'SceneCollisionEntity' for level!",
                                                    kNoGroundMesh}));
  EXPECT_EQ(Container().Designated(), nullptr);
}

// The listeners hear the load after the scene files were read and before their entities exist, and
// the reset; one added twice hears each once, one removed hears nothing more.
TEST_F(MapLoaderSteps, LevelListenersHearTheLoadBeforeTheEntitiesAreSpawned) {
  struct Recorder : LevelListener {
    std::vector<std::string> heard;
    void OnLevelLoaded(const LevelLoadRequest& request) override {
      heard.push_back(std::string(request.mapPath.c_str()) + " read " +
                      std::to_string(GameLogic::ImmediateEntityCount()) + " spawned " +
                      std::to_string(GameLogic::SpawnedEntityCount()));
    }
    void OnLevelReset(bool reload) override { heard.push_back(reload ? "reset reload" : "reset"); }
  } recorder;
  Put("levels/maps/l/scene.mxml", Scene(Entity("Plain", "a", 1) + Entity("Plain", "b", 2)));
  ASSERT_TRUE(GameLogic::Init());
  const u32 others = LevelListeners::Count();  // the game's own, installed by earlier tests of the process
  LevelListeners::Add(&recorder);
  LevelListeners::Add(&recorder);
  GameLogic::LoadLevel(Request("levels/maps/l"));
  GameLogic::ResetLevel(true);
  LevelListeners::Remove(&recorder);
  GameLogic::LoadLevel(Request("levels/maps/l"));
  GameLogic::ResetLevel(false);
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"levels/maps/l read 2 spawned 0", "reset reload"}));
  EXPECT_EQ(LevelListeners::Count(), others);
}

// The hash covers the networked level entities in network list order: position, id and definition
// name of each. A moved entity or another order gives another hash; other entities do not count.
TEST_F(MapLoaderSteps, TheLevelEntityHashCoversTheNetworkedLevelEntities) {
  ASSERT_TRUE(GameLogic::Init());
  const u64 empty = GameLogic::ComputeLevelEntityHash();
  EXPECT_EQ(empty, XXH3_64bits(nullptr, 0));
  const EntityDefTable* defs = EntityDefTable::Get();
  ASSERT_NE(defs, nullptr);
  auto make = [&](const char* def, f32 x, bool level) {
    Transform t = Transform::Identity();
    t.position = Vec3(x, 2.0f, -1.0f);
    EngineEntity* e = Container().CreateEntity(defs->Find(Id(def)), EngineEntity::s_class, Guid(), 0, 3, nullptr, t,
                                               ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    EXPECT_NE(e, nullptr);
    e->m_levelFlag = level ? 1 : 0;
    EntityList::AddForceId(e, EntityList::kNone, level ? 1 : 0);
    return e;
  };
  EngineEntity* a = make("Plain", 1.0f, true);
  make("Plain", 5.0f, false);
  EngineEntity* b = make("Marker", 3.0f, true);

  // What the hash is fed, written out independently.
  std::vector<u8> bytes;
  for (EngineEntity* e : {a, b}) {
    const Vec3 p = e->GetTransform().position;
    const f32 block[4] = {p.x, p.y, p.z, 0.0f};
    const u8* raw = reinterpret_cast<const u8*>(block);
    bytes.insert(bytes.end(), raw, raw + 16);
    const u32 id = e->NetworkId();
    for (u32 k = 0; k < 4; ++k) bytes.push_back(static_cast<u8>(id >> (8 * k)));
    const char* name = NameTable::GetText(e->Def()->nameId);
    bytes.insert(bytes.end(), name, name + std::strlen(name));
  }
  const u64 hash = GameLogic::ComputeLevelEntityHash();
  EXPECT_EQ(hash, XXH3_64bits(bytes.data(), bytes.size()));
  Transform moved = b->GetTransform();
  moved.position.x += 0.5f;
  b->SetTransform(moved);
  EXPECT_NE(GameLogic::ComputeLevelEntityHash(), hash);
}

// Every live game entity hears that the level has loaded, once; then the rules set up their mode and
// the game entities are switched on, off in a hangar; the main menu switches nothing and a replay
// stops after the entities.
TEST_F(MapLoaderSteps, ActivationTellsTheEntitiesAndSwitchesTheGameEntities) {
  Put("levels/maps/a/scene.mxml",
      Scene(Entity("Marker", "m1", 1) + Entity("Plain", "p", 2) + Entity("Marker", "m2", 3)));
  Put("levels/maps/mainmenu/scene.mxml", Scene(Entity("Marker", "menu", 4)));
  const char* handlers =
      "Sys_RegisterGameEventsHandler('switch', {\n"
      "  SV_OnGameEntitiesActivated = function(self) Switched = 'on' end,\n"
      "  SV_OnGameEntitiesDeactivated = function(self) Switched = 'off' end })";
  Put("levels/maps/a/event_handlers.lua", handlers);
  Put("levels/maps/mainmenu/event_handlers.lua", handlers);
  ASSERT_TRUE(GameLogic::Init());
  struct Case {
    const char* path;
    i32 kind;
    bool hangar;
    const char* switched;
    std::vector<std::string> heard;
  } cases[] = {
      {"levels/maps/a", LevelLoadRequest::KIND_SINGLE, false, "on", {"loaded m1", "loaded m2"}},
      {"levels/maps/a", LevelLoadRequest::KIND_SINGLE, true, "off", {"loaded m1", "loaded m2"}},
      {"levels/maps/mainmenu", LevelLoadRequest::KIND_SINGLE, false, "", {"loaded menu"}},
      {"levels/maps/a", LevelLoadRequest::KIND_REPLAY, false, "", {"loaded m1", "loaded m2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.hangar ? " hangar" : "") + " kind " + std::to_string(c.kind));
    Heard().clear();
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Switched = ''", StringView("reset"), true));
    LevelLoadRequest request = Request(c.path, c.kind);
    if (c.hangar) request.extra.SetBool("is_hangar", true);
    GameLogic::LoadLevel(request);
    GameEvents::Get()->ProcessQueue();
    EXPECT_EQ(Heard(), c.heard);
    EXPECT_EQ(Global("Switched"), c.switched);
    if (c.switched[0]) {
      EXPECT_EQ(GameLogic::GameEntitiesActive(), !c.hangar);
    }
    GameLogic::ResetLevel(false);
    SweepPendingDeletes();
  }
  // A hangar leaves them off until the game logic starts again.
  LevelLoadRequest hangar = Request("levels/maps/a");
  hangar.extra.SetBool("is_hangar", true);
  GameLogic::LoadLevel(hangar);
  EXPECT_FALSE(GameLogic::GameEntitiesActive());
  GameLogic::Shutdown();
  EXPECT_TRUE(GameLogic::GameEntitiesActive());
}

// At the end of a load what stands on something sleeps from the first step; what hangs in the air falls.
TEST_F(MapLoaderSteps, BodiesStandingAtTheLoadSleepAndHangingOnesFall) {
  // A floor 40 wide with its top at 0; one crate stands on it, one starts 8 above it.
  Put("levels/maps/s/scene.mxml",
      "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"6b1f0e52-0002-4c3a-9d27-000000000001\" "
      "PosHex=\"0 bf000000 0\" ScaleHex=\"42200000 3f800000 42200000\"/>" +
          Entity("Crate", "standing", 2, "40a00000 3f800000 0") + Entity("Crate", "hanging", 3, "0 41000000 0") +
          "</EntityContainer>");
  ASSERT_TRUE(GameLogic::Init());
  Start("levels/maps/s");
  EngineEntity* standing = Named("standing");
  EngineEntity* hanging = Named("hanging");
  ASSERT_TRUE(standing && hanging);
  ASSERT_TRUE(standing->HasComponent(RigidObjectComponent::s_typeId));
  RigidObject* body = standing->GetRigidObject()->mainBody;
  EXPECT_EQ(body->body->getActivationState(), WANTS_DEACTIVATION);
  Frames(30, false);
  EXPECT_EQ(body->body->getActivationState(), ISLAND_SLEEPING);
  EXPECT_FLOAT_EQ(standing->GetTransform().position.y, 1.0f);
  EXPECT_LT(hanging->GetTransform().position.y, 7.0f);
}

// The level's stored 3D navigation mesh is read at the end of the load, except on clients, replays and
// in the main menu; one that does not load is logged and does not fail the load; none is no fault.
TEST_F(MapLoaderSteps, TheNavigationFileIsReadWhereTheLevelUsesIt) {
  Put("levels/maps/n/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/n/navmesh.p3d", "not a mesh");
  Put("levels/maps/bare/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/mainmenu/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/mainmenu/navmesh.p3d", "not a mesh");
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(NavMesh3d::Of(GameLogic::MainWorld()), nullptr);
  struct Case {
    const char* path;
    i32 kind;
    bool read;
  } cases[] = {
      {"levels/maps/n", LevelLoadRequest::KIND_SINGLE, true},
      {"levels/maps/n", LevelLoadRequest::KIND_HOST, true},
      {"levels/maps/bare", LevelLoadRequest::KIND_SINGLE, false},
      {"levels/maps/n", LevelLoadRequest::KIND_REPLAY, false},
      {"levels/maps/n", LevelLoadRequest::KIND_CLIENT, false},
      {"levels/maps/mainmenu", LevelLoadRequest::KIND_SINGLE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " kind " + std::to_string(c.kind));
    LogLines log;
    EXPECT_TRUE(GameLogic::LoadLevel(Request(c.path, c.kind)));
    EXPECT_EQ(log.Count("Failed to load 3d navmesh."), c.read ? 1u : 0u);
    EXPECT_EQ(log.Count("Failed to load 3D NavMesh: failed to read header ('levels/maps/n/navmesh.p3d'"),
              c.read ? 1u : 0u);
    EXPECT_FALSE(NavMesh3d::Of(GameLogic::MainWorld())->IsReady());
    GameLogic::ResetLevel(false);
  }
}

// The level's stored ground mesh is loaded by the navigation system where the level uses navigation,
// checked against this level's content hash: a file made for this level gets past the header (and
// here stops at the level's missing bounds), one of another level is refused without a message of its
// own, a broken one names its reason; each failure ends in the loader's line.
TEST_F(MapLoaderSteps, TheGroundMeshFileIsLoadedWhenItBelongsToTheLevel) {
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(NavigationSystem::Get(), nullptr);
  auto hashOf = [&](const char* path) {
    GameLogic::LoadLevel(Request(path));
    const u32 hash = GameLogic::ComputeLevelContentHash();
    GameLogic::ResetLevel(false);
    return hash;
  };
  auto bytes = [](const std::vector<u8>& v) { return std::string(v.begin(), v.end()); };
  const std::vector<std::vector<u8>> layers = {std::vector<u8>(56, 1), std::vector<u8>(70, 2)};
  for (const char* level : {"own", "other", "broken", "none"})
    Put(std::string("levels/maps/") + level + "/scene.mxml", std::string("<EntityContainer><!-- ") + level +
                                                                 " --></EntityContainer>");
  Put("levels/maps/own/navmesh.rem", bytes(groundmeshtest::File(hashOf("levels/maps/own"), layers, {})));
  Put("levels/maps/other/navmesh.rem", bytes(groundmeshtest::File(hashOf("levels/maps/own"), layers, {})));
  Put("levels/maps/broken/navmesh.rem", std::string(15, 'x'));
  struct Case {
    const char* path;
    i32 kind;
    std::vector<std::string> errors;
  } cases[] = {
      {"levels/maps/own", LevelLoadRequest::KIND_SINGLE,
       {"NavMesh::Load: Failed to allocate/initialize shared generation data.", kNoGroundMesh}},
      {"levels/maps/other", LevelLoadRequest::KIND_SINGLE, {kNoGroundMesh}},
      {"levels/maps/broken", LevelLoadRequest::KIND_HOST, {"NavMesh::Load:  Failed to load TileCacheHeader", kNoGroundMesh}},
      {"levels/maps/none", LevelLoadRequest::KIND_SINGLE, {kNoGroundMesh}},
      {"levels/maps/none", LevelLoadRequest::KIND_CLIENT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " kind " + std::to_string(c.kind));
    LogLines log;
    GameLogic::LoadLevel(Request(c.path, c.kind));
    EXPECT_EQ(log.Errors(), c.errors);
    EXPECT_FALSE(NavigationSystem::Get()->Layer(NAVMESH_MEDIUM).Built());
    GameLogic::ResetLevel(false);
  }
}

// Records the banks a test's level loads and releases, by name.
struct BankSound : FakeSoundSystem {
  std::vector<std::string> calls;
  u32 LoadBank(u32 bank) override {
    calls.push_back(std::string("load ") + NameTable::GetText(bank));
    return bank;
  }
  void ReleaseBank(u32 bank) override { calls.push_back(std::string("release ") + NameTable::GetText(bank)); }
};

// The level's character holds its bank while the level runs: the hangar's in a hangar, else the one
// the level names, in the sentence language; the same bank stays held; a character that does not
// load, or none, gives the bank back and clears the name.
TEST_F(MapLoaderSteps, TheLevelsCharacterHoldsItsSoundBank) {
  BankSound sound;
  CharacterSentenceSystem characters;
  CharacterSentenceSystem::Install(&characters);
  Put("levels/maps/v/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "CharacterSentenceDef = { Hangar = { language_en = { sound_bank = 'vo_hangar' } },\n"
      "  Baron = { language_ru = { sound_bank = 'vo_baron_ru' }, language_en = { sound_bank = 'vo_baron_en' } },\n"
      "  Mute = { language_en = {} }, Lost = {} }",
      StringView("characters"), true));
  struct Case {
    const char* character;  // null: none named
    bool hangar;
    const char* language;
    const char* name;
    std::vector<std::string> calls;
    std::vector<std::string> errors;
  } cases[] = {
      {nullptr, true, "english", "Hangar", {"load vo_hangar"}, {}},
      {"Baron", false, "russian", "Baron", {"release vo_hangar", "load vo_baron_ru"}, {}},
      {"Baron", false, "russian", "Baron", {}, {}},
      {"Baron", false, "german", "Baron", {"release vo_baron_ru", "load vo_baron_en"}, {}},
      {"Mute", false, "english", "", {"release vo_baron_en"}, {"Sound bank hasn`t defined to `Mute`"}},
      {"Lost", false, "english", "", {}, {"Character sentence system not found language settings for language 'en'."}},
      {"Nobody", false, "english", "", {}, {"Cannot accure table 'Nobody' from global table 'CharacterSentenceDef'"}},
      {"Hangar", false, "english", "Hangar", {"load vo_hangar"}, {}},
      {nullptr, false, "english", "", {"release vo_hangar"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.character ? c.character : "none") + (c.hangar ? " hangar " : " ") + c.language);
    sound.calls.clear();
    cl_sentenceLang.SetString(StringView(c.language));
    LevelLoadRequest request = Request("levels/maps/v");
    if (c.hangar) request.extra.SetBool("is_hangar", true);
    if (c.character) request.extra.SetString("character_sentence_def", c.character);
    LogLines log;
    GameLogic::LoadLevel(request);
    EXPECT_EQ(characters.CharacterName(), StringView(c.name));
    EXPECT_EQ(sound.calls, c.calls);
    std::vector<std::string> errors = c.errors;
    errors.push_back(kNoGroundMesh);
    EXPECT_EQ(log.Errors(), errors);
  }
  cl_sentenceLang.ResetToDefault();
  CharacterSentenceSystem::Install(nullptr);
}
// The battle talk's table follows the level: the one "sentence_def" names when it is a definition
// name, else "SentenceDef"; only a change of table stops, selects and restarts the system, which then
// holds the banks of the table's language (English when the language has none).
TEST_F(MapLoaderSteps, TheLevelsSentenceTableHoldsItsBanks) {
  BankSound sound;
  Put("levels/maps/v/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(SentenceSystem::Get(), nullptr);
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "SentenceDef = { language_en = { sound_bank = 'vo_cmdr' } }\n"
      "Arena = { language_ru = { sound_bank = { 'vo_ru_a', 'vo_ru_b' } }, language_en = { sound_bank = 'vo_en' } }\n"
      "Quiet = {}",
      StringView("sentences"), true));
  struct Case {
    const char* definition;  // null: none named
    const char* language;
    const char* selected;
    std::vector<std::string> calls;
  } cases[] = {
      {nullptr, "english", "SentenceDef", {"load vo_cmdr"}},
      {"SentenceDef", "english", "SentenceDef", {}},
      {"Arena", "russian", "Arena", {"release vo_cmdr", "load vo_ru_a", "load vo_ru_b"}},
      {"Arena", "english", "Arena", {}},
      {"1Arena", "english", "SentenceDef", {"release vo_ru_a", "release vo_ru_b", "load vo_cmdr"}},
      {"Arena", "german", "Arena", {"release vo_cmdr", "load vo_en"}},
      {"Quiet", "english", "Quiet", {"release vo_en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.definition ? c.definition : "none") + " " + c.language);
    sound.calls.clear();
    cl_sentenceLang.SetString(StringView(c.language));
    LevelLoadRequest request = Request("levels/maps/v");
    if (c.definition) request.extra.SetString("sentence_def", c.definition);
    GameLogic::LoadLevel(request);
    EXPECT_STREQ(SentenceSystem::Get()->Selected().c_str(), c.selected);
    EXPECT_EQ(sound.calls, c.calls);
  }
  cl_sentenceLang.ResetToDefault();
}
// The scene's static props get their physics objects once their models are in: a body of the level's
// world for each ordinary shape and a hit object for each hit-collision shape, with the materials
// named (warned about when unknown or the default itself). A reload keeps them, a reset without
// reload and the shutdown release them, and a second load does not make them twice.
TEST_F(MapLoaderSteps, StaticPropsHaveTheirPhysicsObjectsUntilTheLevelReleasesThem) {
  test::CollisionChunkWriter chunk;
  test::ChunkShape box;
  box.m_type = kCollisionBox;
  box.m_params[0] = box.m_params[1] = box.m_params[2] = 1.0f;
  box.m_material = "Default";
  chunk.AddShape(box);
  test::ChunkShape hit;
  hit.m_type = kCollisionSphere;
  hit.m_params[0] = 0.5f;
  hit.m_usage = kCollisionUsageHitCollision;
  hit.m_material = "nowhere";
  chunk.AddShape(hit);
  test::ModelPtr collision = test::LoadModel(chunk.Build(21), "assets/props/rocks/boulder");
  ASSERT_NE(collision, nullptr);
  entitytest::FakeModelManager models;
  models.Add("assets/props/rocks/boulder", 0, 0).collision = collision.get();
  models.Add("assets/props/rocks/pebble", 0, 0);  // no collision data
  Put("levels/maps/p/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/p/props.mxml",
      "<props_container>"
      "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder' PosHex='41200000 0 0'/>"
      "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder' PosHex='c1200000 0 0'/>"
      "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/pebble'/>"
      "</props_container>");
  ASSERT_TRUE(GameLogic::Init());
  const char* const files[] = {"props.mxml"};
  // As the level road reads them for each level (a stop empties the container).
  auto readProps = [&] {
    GameLogic::MainScene()->Props().Clear();
    GameLogic::MainScene()->Props().Load(StringView("levels/maps/p"), files, 1);
  };
  auto standsAt = [](f32 x) {
    return PhysicsWorld::RayTestAny(GameLogic::LevelPhysics(), Vec3(x, 5, 0), Vec3(x, -5, 0), 0xFFFFFFFFu,
                                    0xFFFFFFFFu, nullptr);
  };
  const StaticObjectTable& table = StaticObjectTable::Level();

  readProps();
  LogLines log;
  GameLogic::LoadLevel(Request("levels/maps/p"));
  EXPECT_EQ(table.UsedSlots(), 2u) << "the pebble has no shapes";
  EXPECT_EQ(table.BodyCount(), 2u);
  EXPECT_EQ(table.HitObjectCount(), 2u);
  EXPECT_TRUE(log.Has("Prop: Collision shape in scene uses undefined material 'nowhere'! Falling back to default "
                      "material. Model 'assets/props/rocks/boulder'",
                      LOG_WARNING));
  EXPECT_TRUE(log.Has("Prop: Collision shape in scene uses 'Default' material. Model 'assets/props/rocks/boulder'",
                      LOG_WARNING));
  EXPECT_TRUE(standsAt(10.0f));
  EXPECT_TRUE(standsAt(-10.0f));
  EXPECT_FALSE(standsAt(5.0f));

  GameLogic::LoadLevel(Request("levels/maps/p"));
  EXPECT_EQ(table.BodyCount(), 2u) << "a second load without a reset does not double them";

  GameLogic::ResetLevel(true);
  LevelLoadRequest reload = Request("levels/maps/p");
  reload.reload = true;
  GameLogic::LoadLevel(reload);
  EXPECT_EQ(table.BodyCount(), 2u) << "a reload keeps them";
  EXPECT_TRUE(standsAt(10.0f));

  GameLogic::ResetLevel(false);
  EXPECT_EQ(table.UsedSlots(), 0u);
  EXPECT_FALSE(standsAt(10.0f)) << "released out of the world";

  readProps();
  GameLogic::LoadLevel(Request("levels/maps/p"));
  EXPECT_EQ(table.BodyCount(), 2u);
  GameLogic::Shutdown();
  EXPECT_EQ(table.UsedSlots(), 0u) << "the shutdown releases them";
}

// A prop's shape decides its body's collision group: an ordinary shape stands with the ground, where
// the developer picks and the ground probes (mask 4, group 2) find it; a shape of usage 2 is in group
// 3 and one with flag bit 3 in group 13, which meets no other body. Each trace down meets only the
// body of the group its mask names.
TEST_F(MapLoaderSteps, APropShapesUsageAndFlagsChooseItsBodysGroup) {
  struct Case {
    u32 usage, flags;
    f32 x;
    u32 group;
  };
  const Case cases[] = {{0, 0, 0.0f, 2}, {2, 0, 10.0f, 3}, {0, 0x8, 20.0f, 13}, {2, 0x8, 30.0f, 3}};
  test::CollisionChunkWriter chunk;
  for (const Case& c : cases) {
    test::ChunkShape shape;
    shape.m_type = kCollisionBox;
    shape.m_params[0] = shape.m_params[1] = shape.m_params[2] = 1.0f;
    shape.m_position = Vec3(c.x, 0, 0);
    shape.m_usage = c.usage;
    shape.m_filterMask = c.flags;
    shape.m_material = "Default";
    chunk.AddShape(shape);
  }
  test::ModelPtr collision = test::LoadModel(chunk.Build(21), "assets/props/ground/kinds");
  ASSERT_NE(collision, nullptr);
  entitytest::FakeModelManager models;
  models.Add("assets/props/ground/kinds", 0, 0).collision = collision.get();
  Put("levels/maps/k/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/k/props.mxml",
      "<props_container><instance ClassID='11111111-2222-3333-4444-555555555555' Name='ground/kinds'/>"
      "</props_container>");
  ASSERT_TRUE(GameLogic::Init());
  const char* const files[] = {"props.mxml"};
  GameLogic::MainScene()->Props().Clear();
  GameLogic::MainScene()->Props().Load(StringView("levels/maps/k"), files, 1);
  GameLogic::LoadLevel(Request("levels/maps/k"));
  ASSERT_EQ(StaticObjectTable::Level().BodyCount(), 4u);
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  ASSERT_NE(queries, nullptr);
  for (const Case& c : cases) {
    for (const Case& mask : cases) {
      TraceHit hit;
      Physics::TraceLine(hit, *queries, Vec3(c.x, 5, 0), Vec3(c.x, -5, 0), nullptr, 1u << mask.group, 0xFFFFFFFFu);
      const bool met = hit.body != nullptr;
      EXPECT_EQ(met, mask.group == c.group) << "shape at x " << c.x << ", traced with the mask of group " << mask.group;
      if (met) {
        EXPECT_EQ(hit.body->Group(), c.group);
        EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
      }
    }
  }
  GameLogic::Shutdown();
}

// A prop's objects are the level's own: the traces that stop only at an owned object (the stepped
// ones) meet the prop's body and its hit object as the scene collision entity, as they meet the level's
// other static geometry, and the ground mesh leaves the prop's body out.
TEST_F(MapLoaderSteps, APropsObjectsBelongToTheLevel) {
  test::CollisionChunkWriter chunk;
  test::ChunkShape body;
  body.m_type = kCollisionBox;
  body.m_params[0] = body.m_params[1] = body.m_params[2] = 1.0f;
  body.m_material = "Default";
  chunk.AddShape(body);
  test::ChunkShape hitBox = body;
  hitBox.m_usage = kCollisionUsageHitCollision;
  chunk.AddShape(hitBox);
  test::ModelPtr collision = test::LoadModel(chunk.Build(21), "assets/props/ground/slab");
  ASSERT_NE(collision, nullptr);
  entitytest::FakeModelManager models;
  models.Add("assets/props/ground/slab", 0, 0).collision = collision.get();
  Put("levels/maps/g/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/g/props.mxml",
      "<props_container><instance ClassID='11111111-2222-3333-4444-555555555555' Name='ground/slab'/>"
      "</props_container>");
  ASSERT_TRUE(GameLogic::Init());
  const char* const files[] = {"props.mxml"};
  GameLogic::MainScene()->Props().Clear();
  GameLogic::MainScene()->Props().Load(StringView("levels/maps/g"), files, 1);
  GameLogic::LoadLevel(Request("levels/maps/g"));
  ASSERT_EQ(StaticObjectTable::Level().BodyCount(), 1u);
  ASSERT_EQ(StaticObjectTable::Level().HitObjectCount(), 1u);
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  ASSERT_NE(queries, nullptr);
  ASSERT_NE(queries->sceneCollisionEntity, nullptr);
  TraceHit hit;
  Physics::TraceLineStepped(hit, *queries, Vec3(0, 5, 0), Vec3(0, -5, 0), nullptr, 14u, 0xFFFFFFFFu, 200.0f);
  EXPECT_LT(hit.fraction, 1.0f);
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
  EXPECT_EQ(hit.owner, queries->sceneCollisionEntity);
  ASSERT_NE(hit.body, nullptr);
  EXPECT_FALSE(AcceptBodyForTile(hit.body->secondaryFlags, true, nullptr, false, 0));
  // The hit object carries the same mark for the hit world's owner lookup.
  TraceHit box;
  queries->RayCastClosest(Vec3(0, 5, 0), Vec3(0, -5, 0), box, nullptr, kHitWorldMaskBit, 0xFFFFFFFFu);
  ASSERT_NE(box.hitObject, nullptr);
  EXPECT_NE(box.objectFlags & kSecondarySceneOwner, 0u);
  GameLogic::Shutdown();
}
}  // namespace

namespace maploader_nav3d_commands_test {
void Run(const char* line) {
  CmdArgs args{StringView(line)};
  const CmdRecord* record = CmdSystem::FindCommand(args.Arg(0));
  ASSERT_NE(record, nullptr) << line;
  record->handler(args);
}
}  // namespace maploader_nav3d_commands_test

// The 3D mesh from the console: made in memory around the origin, then a timed segment and a timed
// search from the camera; without a camera the timed commands say nothing.
TEST_F(MapLoaderSteps, TheFlyingMeshConsoleCommands) {
  using maploader_nav3d_commands_test::Run;
  ASSERT_TRUE(GameLogic::Init());
  NavMesh3d* mesh = NavMesh3d::Of(GameLogic::MainWorld());
  ASSERT_NE(mesh, nullptr);
  Run("NavMesh3d.Generate 96");
  ASSERT_TRUE(mesh->IsReady());
  Camera* before = CurrentCamera();
  SetCurrentCamera(nullptr);
  {
    LogLines log;
    Run("NavMesh3d.Raycast 50");
    Run("Nav3d.FindRoute 50");
    EXPECT_TRUE(log.lines.empty());
  }
  Camera camera;
  camera.SetPosition(Vec3(-40, 10, -40));
  camera.SetTarget(Vec3(40, 10, 40));
  SetCurrentCamera(&camera);
  LogLines log;
  Run("NavMesh3d.Raycast 50");
  Run("Nav3d.FindRoute");
  Run("Nav3d.FindRoute 80");
  EXPECT_EQ(log.Count("Raycast result: false. Time "), 1u);
  EXPECT_EQ(log.Count("Route found in "), 2u);
  SetCurrentCamera(before);
}

}  // namespace Game_App_MapLoaderSteps_test
