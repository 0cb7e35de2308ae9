// The level road, the map loader and the gameplay rules over a temporary data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/GameIdentity.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Platform/Input.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Renderer.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/StaticTextureAssets.h"
#include "Game/App/BattleCommands.h"
#include "Game/App/CameraFrame.h"
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/Control/Camera.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/App/MemoryReport.h"
#include "Game/Config/GameModuleVariables.h"
#include "GameShared/ClientPlatform.h"
#include "GameShared/DataStorage.h"
#include "GameShared/TextureQualityLoweringSettings.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "LevelTestSupport.h"

namespace Game_App_LevelRoad_test {
namespace {
using Capture = LogLines;

// A data folder with levels in it, with the game logic started over it.
class LevelFolder : public DataFolderTest {
 protected:
  // The fixture builds its state in layers: the class registry, the data folder, the entity
  // definitions, then the game logic that uses all three. A failed start-up is a fatal assertion,
  // and googletest then skips the test body but still runs TearDown.
  void SetUp() override {
    // A fresh registry: a mode class an earlier test registered would change the rules chosen.
    ClassRegistry::Reset();
    DataFolderTest::SetUp();
    // The definitions the test scenes name; a table installed before start-up is the one used.
    EntityDefEntry entries[2];
    // Both names create plain engine entities, so tests that use only A and B exercise the loading
    // itself and no behaviour of a particular entity class.
    entries[0].classRecord = entries[1].classRecord = &EngineEntity::s_class;
    entries[0].nameId = NameTable::Intern(StringView("A"));
    entries[1].nameId = NameTable::Intern(StringView("B"));
    m_defs.AddDefinitions(entries, 2);
    EntityDefTable::Install(&m_defs);
    ASSERT_TRUE(GameLogic::Init());
  }
  // The teardown runs in reverse: the logic stops while the definitions are still installed, and
  // the table is uninstalled before the fixture that owns it is destroyed. Assigning default hooks
  // drops the lambdas a test put there, so that none of them is called during the next test.
  void TearDown() override {
    GameLogic::Shutdown();
    EntityDefTable::Install(nullptr);
    RulesHooks() = GameplayRulesHooks();
    DataFolderTest::TearDown();
  }

  // Installed by pointer and owned by the fixture, so it has to outlive the game logic. A test may
  // add further definitions after SetUp, as the map bound test does with "Bound".
  EntityDefTable m_defs;
};

// ---- map loader ----

TEST_F(LevelFolder, SceneEntitiesAreReadAndOtherTagsSkipped) {
  // Two entities here and one in the generated file give the expected count of 3. The Prop between
  // them costs one log line and does not stop the entity after it from being read.
  Put("levels/maps/t1/scene.mxml",
      "<EntityContainer><Entity Def=\"A\"/><Prop/><Entity Def=\"B\" Name=\"b\"/></EntityContainer>");
  Put("levels/maps/t1/scene_generated.mxml", "<EntityContainer><Entity Def=\"B\"/></EntityContainer>");
  Capture log;
  EXPECT_TRUE(GameLogic::LoadLevel(LevelRequest("levels/maps/t1")));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_ACTIVE);
  EXPECT_EQ(GameLogic::ImmediateEntityCount(), 3u);
  // Without a hangar box nothing is deferred, so the deferred part already counts as finished when
  // the load returns, with no update in between.
  EXPECT_EQ(GameLogic::DeferredEntityState(), u32(DEFERRED_ALL_SPAWNED));
  EXPECT_TRUE(GameLogic::LevelSettled());
  EXPECT_EQ(log.Count("Unknown tag: '<Prop>.'"), 1u);
  EXPECT_EQ(GameLogic::LevelName(), StringView("t1"));
  EXPECT_FALSE(GameLogic::LevelActive()) << "the level start sets it, not the load";
}

// cam_copy puts the main view's current camera over the level as it was loaded on the clipboard.
TEST_F(LevelFolder, CamCopyWritesTheCurrentCameraOverTheLoadedLevel) {
  Put("levels/maps/t1/scene.mxml", "<EntityContainer/>");
  LevelLoadRequest request = LevelRequest("levels/maps/t1");
  // Festivals are held as numbers and printed by name: the 2 set here comes out as 'NewYear' in
  // the copied command.
  request.festivals = {2};
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  Camera camera;
  // The command prints a direction, not the target: target minus position is (0,0,10), which
  // normalised gives the Vec3(0,0,1) expected below.
  camera.position = Vec3(1, 2, 3);
  camera.target = Vec3(1, 2, 13);
  camera.up = Vec3(0, 1, 0);
  // The test camera lives on the stack, so the former current camera is put back before the
  // function ends; otherwise the global would point at a dead object.
  Camera* before = CurrentCamera();
  SetCurrentCamera(&camera);
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the static commands join the console
  const CmdRecord* copy = CmdSystem::FindCommand(StringView("cam_copy"));
  ASSERT_NE(copy, nullptr);
  copy->handler(CmdArgs{StringView("cam_copy")});
  SetCurrentCamera(before);
  char text[512];
  // The returned length bounds the string built below, so the comparison covers exactly the
  // characters that were copied out.
  const u32 n = Clipboard::GetText(text, sizeof text);
  EXPECT_EQ(std::string(text, n),
            "StartGame({map='levels/maps/t1', cam_fly=true, festivals={'NewYear',}, cameraPos=Vec3(1,2,3), "
            "cameraDir=Vec3(0,0,1)})");
}

// The console's "cam_fly" completion reaches the battle's level list and the environment catalogue.
TEST_F(LevelFolder, CamFlyCompletesALevelsEnvironmentPresets) {
  Put("levels/maps/ridge/scene.mxml", "<EntityContainer/>");
  // The ids 3 and 5 do not appear in the completions. Each offer is the level's name, a space and
  // the item's name, in file order: "ridge noon", then "ridge dusk".
  Put("levels/maps/ridge/envsettings.mxml", "<EnvSettings><Item Id='3' Name='noon'/><Item Id='5' Name='dusk'/></EnvSettings>");
  // Both files were written after the folder was mounted, so it is mounted again to list them. The
  // catalogue is reloaded after that because it reads from the mounted files.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  ReloadEnvSettings();
  // The level list is replaced by this single map, so the completion does not depend on other
  // levels. It is emptied again right after the call, before the expectation that could fail.
  BattleCommands::SetLevelListForTests({FilePath("levels/maps/ridge")});
  ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest("levels/maps/ridge")));
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  const CmdRecord* fly = CmdSystem::FindCommand(StringView("cam_fly"));
  ASSERT_NE(fly, nullptr);
  ASSERT_NE(fly->completion, nullptr);
  std::vector<std::string> offered;
  CmdCompletionRequest request;
  request.typed = StringView("ridge");
  request.user = &offered;
  // The callback captures nothing, so the vector it fills has to travel through the request's user
  // pointer.
  request.report = [](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    return true;
  };
  fly->completion(request);
  BattleCommands::SetLevelListForTests({});
  EXPECT_EQ(offered, (std::vector<std::string>{"ridge noon", "ridge dusk"}));
}

// A missing scene file and a broken one differ in the result but not in the state: a missing one
// is logged and the load still succeeds, a broken one makes the load return false. In both cases
// the logic ends up ACTIVE.
TEST_F(LevelFolder, MissingOrBrokenSceneFilesStillEndActive) {
  Put("levels/maps/gen_only/scene_generated.mxml", "<EntityContainer><Entity Def=\"A\"/></EntityContainer>");
  // The text breaks off inside the closing tag, after a complete opening tag for one entity. The
  // expected count is still 0: a file that does not parse contributes no entities, not even those
  // before the break.
  Put("levels/maps/broken/scene.mxml", "<EntityContainer><Entity Def=\"A\"></EntityContai");
  struct Case {
    const char* path;
    bool result;
    u32 entities;
    const char* line;
  } cases[] = {
      {"levels/maps/nothing", true, 0, "SceneEntitiesLoader: no 'scene.mxml' for map 'levels/maps/nothing'."},
      {"levels/maps/gen_only", true, 1, "SceneEntitiesLoader: no 'scene.mxml' for map 'levels/maps/gen_only'."},
      {"levels/maps/broken", false, 0, "SceneEntitiesLoader: 'scene.mxml' of map 'levels/maps/broken' does not parse"},
  };
  // The loads follow each other without a reset, so the counts 0, 1 and 0 also show that each load
  // starts its own count. The capture is made anew in each pass so that one line per load can be
  // demanded.
  for (const Case& c : cases) {
    Capture log;
    EXPECT_EQ(GameLogic::LoadLevel(LevelRequest(c.path)), c.result) << c.path;
    EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_ACTIVE) << c.path;
    EXPECT_EQ(GameLogic::ImmediateEntityCount(), c.entities) << c.path;
    EXPECT_EQ(log.Count(c.line), 1u) << c.path;
    EXPECT_TRUE(log.Has(c.line, LOG_ERROR)) << c.path;
  }
}

// A hangar's load optimiser box: what stands outside it is created over the updates after the load.
TEST_F(LevelFolder, AHangarBoxDefersWhatStandsOutside) {
  // PosHex and ScaleHex hold the bit patterns of 32-bit floats: 41200000 is 10 and 42c80000 is
  // 100. The box therefore has a scale of 10 around the origin, and "far" at x = 100 is well
  // outside it.
  Put("levels/maps/hangar/scene.mxml",
      "<EntityContainer>"
      "<Entity Def=\"A\" Name=\"HangarLoadOptimizer\" Guid=\"5e3a1c20-0001-4d6b-9a41-7c0e5b2f0011\" PosHex=\"0 0 0\" "
      "ScaleHex=\"41200000 41200000 41200000\"/>"
      "<Entity Def=\"B\" Name=\"far\" Guid=\"5e3a1c20-0001-4d6b-9a41-7c0e5b2f0012\" PosHex=\"42c80000 0 0\"/>"
      "</EntityContainer>");
  LevelLoadRequest request = LevelRequest("levels/maps/hangar");
  request.useHangarLoadOptimizer = true;
  EXPECT_TRUE(GameLogic::LoadLevel(request));
  // The one immediate entity is the box itself, and the one deferred is "far". Until that one has
  // been created the level does not count as settled.
  EXPECT_EQ(GameLogic::ImmediateEntityCount(), 1u);
  EXPECT_EQ(GameLogic::DeferredEntityCount(), 1u);
  EXPECT_EQ(GameLogic::SpawnedEntityCount(), 1u);
  EXPECT_FALSE(GameLogic::LevelSettled());
  EXPECT_EQ(GameLogic::DeferredEntityState(), u32(DEFERRED_PENDING));
  // No application object runs here, so the test sets the flag that the load leaves off.
  GameLogic::SetLevelActive(true);
  // Each update moves the deferred part on by one stage: from pending to loading assets, then to
  // creating, and in the third update the entity exists. That is why the state is checked between
  // the calls and not just at the end.
  GameLogic::Update(0.016f);
  EXPECT_EQ(GameLogic::DeferredEntityState(), u32(DEFERRED_LOADING_ASSETS));
  GameLogic::Update(0.016f);
  EXPECT_EQ(GameLogic::DeferredEntityState(), u32(DEFERRED_CREATING));
  GameLogic::Update(0.016f);
  EXPECT_EQ(GameLogic::SpawnedEntityCount(), 2u);
  EXPECT_TRUE(GameLogic::LevelSettled());
  EXPECT_NE(GameLogic::MainWorld()->Container().FindFirstByName(StringView("far")), nullptr);
}

// Follows the state from NOMAP through a load and back to NOMAP by a reset, then to UNINITIALIZED
// by a shutdown. The reset also clears the active flag and the stored request, whose map path ends
// up empty.
TEST_F(LevelFolder, ResetAndShutdownWalkTheStates) {
  Put("levels/maps/t2/scene.mxml", "<EntityContainer/>");
  EXPECT_TRUE(GameLogic::Init()) << "a second start-up changes nothing";
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_NOMAP);
  GameLogic::LoadLevel(LevelRequest("levels/maps/t2"));
  GameLogic::SetLevelActive(true);
  ASSERT_NE(CurrentGameplayRules(), nullptr);
  EXPECT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_NOMAP);
  EXPECT_FALSE(GameLogic::LevelActive());
  EXPECT_TRUE(GameLogic::CurrentRequest().mapPath.Empty());
  // TearDown calls Shutdown once more after this one, so two shutdowns in a row have to work.
  GameLogic::Shutdown();
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_UNINITIALIZED);
  EXPECT_EQ(CurrentGameplayRules(), nullptr);
  // Five states have names. The sixth entry and the later check with 7 show that a number past the
  // last state gives an empty string, not a null pointer.
  const char* names[] = {"UNINITIALIZED", "NOMAP", "LOAD", "ACTIVE", "RESET", ""};
  for (u32 i = 0; i < 6; ++i) EXPECT_STREQ(GameLogic::GetStateName(i), names[i]);
  EXPECT_STREQ(GameLogic::GetStateName(7), "");
}

// Checks how the request's kind alone decides the role flags and the local player slot. A replay
// counts as a client without counting as networked, so code that tests only for a client also
// covers replays.
TEST_F(LevelFolder, KindFlagsAndLocalPlayerSlot) {
  struct Case {
    i32 kind;
    bool host, client, replay, networked;
    i32 slot;
  } cases[] = {
      {LevelLoadRequest::KIND_SINGLE, false, false, false, false, 0},
      {LevelLoadRequest::KIND_HOST, true, false, false, true, 0},
      {LevelLoadRequest::KIND_REPLAY, false, true, true, false, -1},
  };
  for (const Case& c : cases) {
    // The folder does not exist, which does not matter here: the load still succeeds without a
    // scene file, and the flags come from the request. Each load replaces the kind set by the one
    // before it.
    GameLogic::LoadLevel(LevelRequest("levels/maps/none", "", c.kind));
    EXPECT_EQ(GameLogic::IsHost(), c.host) << c.kind;
    EXPECT_EQ(GameLogic::IsClient(), c.client) << c.kind;
    EXPECT_EQ(GameLogic::IsReplay(), c.replay) << c.kind;
    EXPECT_EQ(GameLogic::IsNetworked(), c.networked) << c.kind;
    EXPECT_EQ(GameLogic::LocalPlayerSlot(), c.slot) << c.kind;
  }
  // A networked client keeps the slot the server gave.
  GameLogic::LoadLevel(LevelRequest("levels/maps/none", "", LevelLoadRequest::KIND_CLIENT));
  // No server has given a slot in this test, so it reads -1, the same value the replay load just
  // before it left.
  EXPECT_EQ(GameLogic::LocalPlayerSlot(), -1);
}

TEST_F(LevelFolder, ContentHashVectors) {
  EXPECT_EQ(GameLogic::ComputeLevelContentHash(), 0u) << "no landscape, no level";
  GameLogic::LoadLevel(LevelRequest("levels/maps/empty"));
  // Four missing files: the first empty chunk still seeds the state.
  EXPECT_EQ(GameLogic::ComputeLevelContentHash(), 0x499728cdu);
  // This is not valid markup, so the load cannot parse it, but the hash takes the raw bytes of the
  // file. The result of the load is therefore not checked here.
  Put("levels/maps/one/scene.mxml", "abcdefg");
  GameLogic::LoadLevel(LevelRequest("levels/maps/one"));
  // One chunk alone is the plain hash of its bytes.
  EXPECT_EQ(GameLogic::ComputeLevelContentHash(), 0xcb08c812u);
  // The file is written after the load and changed again without a new one. The two hashes differ
  // because each call reads the files again, not something kept from loading.
  Put("levels/maps/one/props_generated.mxml", "x");
  const u32 withProps = GameLogic::ComputeLevelContentHash();
  Put("levels/maps/one/props_generated.mxml", "y");
  EXPECT_NE(GameLogic::ComputeLevelContentHash(), withProps);
  LevelContentHash h;
  // The length 19 is the 18 characters of the tag plus the newline; the string's terminating zero
  // is left out.
  h.Update("<EntityContainer/>\n", 19);
  EXPECT_EQ(h.Final(), 0xeebc8b58u);
}

// ---- gameplay rules ----


TEST(GameplayRulesClasses, TypeTable) {
  // The index is the gameplay type. Type 0 has no class, and the 23 others share four names. The
  // test of the fallbacks relies on two entries: type 1 for Kep and type 8 for MissionScript.
  const char* expect[24] = {nullptr,
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_Pve",
                            "GameplayRules_Pve",
                            "GameplayRules_Kep",
                            "GameplayRules_Pve",
                            "GameplayRules_MissionScript",
                            "GameplayRules_Kep",
                            "GameplayRules_KepScript",
                            "GameplayRules_KepScript",
                            "GameplayRules_Pve",
                            "GameplayRules_Kep",
                            "GameplayRules_KepScript",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_KepScript",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep",
                            "GameplayRules_Kep"};
  for (u32 t = 0; t < 24; ++t) {
    const char* got = GameplayRulesClassName(t);
    // Type 0 must give a null pointer and not an empty string, so it is compared as a pointer,
    // while the names are compared by their text.
    if (!expect[t])
      EXPECT_EQ(got, nullptr) << t;
    else
      EXPECT_STREQ(got, expect[t]) << t;
  }
}

TEST_F(LevelFolder, RulesChoiceAndFallbacks) {
  // The fixture emptied the registry, so only this mode class is registered for now. The battle
  // classes are added further down, which lets the same gameplay name be tried with and without
  // them.
  Rtti::RegisterClass(&GameplayRules_MissionScript::s_class);
  // The two hooks stand in for the gameplay definitions: this one maps a name to its type, the
  // next one to its class text. Returning false means the name is not listed, which is what
  // "Unlisted" needs to reach its warning.
  RulesHooks().findGameplayType = [](StringView name, u32* type) {
    if (name == StringView("Mission"))
      *type = 8;
    else if (name == StringView("Pvp"))
      *type = 1;
    else
      return false;
    return true;
  };
  // "Nowhere" names no registered class, while "Kep" becomes one once the battle rules are
  // registered. This separates the check of the text from the choice by type.
  RulesHooks().findDefClassText = [](StringView name, StaticString<128>* text) {
    if (name == StringView("Mission"))
      *text = "Nowhere";
    else if (name == StringView("Pvp"))
      *text = "Kep";
    else
      return false;
    return true;
  };
  struct Case {
    const char* level;
    const char* gameplay;
    const ClassDescriptor* cls;
    const char* line;
    // The expected severity matters as much as the text: a wrong map or an unlisted gameplay is a
    // warning, an unknown class text an error.
    u32 lineLevel;
  } cases[] = {
      {"MP_LOBBY", "", &GameplayRules_Lobby::s_class, "can not be used as usual level", LOG_WARNING},
      {"mainmenu", "Pvp", &GameplayRules::s_class, nullptr, 0},
      {"m", "", &GameplayRules::s_class, nullptr, 0},
      {"m", "Unlisted", &GameplayRules::s_class, "Do not found table def for gameplay 'Unlisted'", LOG_WARNING},
      // The definition's class text is only tested: the mode picks the class.
      {"m", "Mission", &GameplayRules_MissionScript::s_class, "unknown class 'Nowhere' for gameplay 'Mission'",
       LOG_ERROR},
  };
  for (const Case& c : cases) {
    Capture log;
    LevelLoadRequest r = LevelRequest((std::string("levels/maps/") + c.level).c_str(), c.gameplay);
    // The seed, the preset and the extra entry get distinctive values, so the checks below show
    // that each was carried over from the request into the rules.
    r.gameplayRandomSeed = 77;
    r.envSettingPreset = 4;
    r.extra.SetInt("x", 1);
    ASSERT_TRUE(CreateGameplayRules(StringView(c.level), r)) << c.level;
    GameplayRules* rules = CurrentGameplayRules();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->GetClass(), c.cls) << c.level << " " << c.gameplay;
    EXPECT_STREQ(rules->GameplayName().c_str(), c.gameplay);
    EXPECT_EQ(rules->RandomSeed(), 77u);
    EXPECT_EQ(rules->EnvSettingPreset(), 4);
    EXPECT_FALSE(rules->Autotest());
    EXPECT_EQ(rules->MapParams().GetInt("x"), 1);
    // The map parameters hold a "gameplay" entry even in the cases where the request names no
    // gameplay.
    const DictValue* gp = rules->MapParams().Find("gameplay");
    ASSERT_NE(gp, nullptr);
    if (c.line) {
      EXPECT_TRUE(log.Has(c.line, c.lineLevel)) << c.level << " " << c.gameplay;
    } else {
      // A case without an expected line has to stay silent: an ordinary fallback to the base rules
      // is not reported.
      EXPECT_TRUE(log.lines.empty()) << c.level << " " << c.gameplay;
    }
  }
  // The battle rules registered (as the start-up does): the type creates them and the class text
  // resolves with the prefix.
  RegisterBattleRulesClasses();
  {
    Capture log;
    // "Pvp" has type 1, which the type table maps to GameplayRules_Kep. Its class text "Kep" with
    // the prefix in front leads to the same name, so nothing is logged this time.
    ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "Pvp")));
    EXPECT_EQ(CurrentGameplayRules()->GetClass(), &GameplayRules_Kep::s_class);
    EXPECT_EQ(GameplayRules_Kep::Current(), CurrentGameplayRules());
    EXPECT_TRUE(log.lines.empty());
  }
  // Destroying the rules has to clear both pointers, the general one and the one typed for the
  // battle rules, since both refer to the same object.
  DestroyGameplayRules();
  EXPECT_EQ(CurrentGameplayRules(), nullptr);
  EXPECT_EQ(GameplayRules_Kep::Current(), nullptr);
  // With level content switched off, creation is refused and returns false. The switch is set back
  // at once so that it does not affect what follows.
  GameLogic::SetNoLevelContent(true);
  EXPECT_FALSE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m")));
  GameLogic::SetNoLevelContent(false);
}

struct MachineRules : GameplayRules {
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
};

// Drives the state machine by hand and checks the numbers it returns. Enter gives 3 for a known
// state, 0 for an unknown one and 1 for -1. Run gives 1 when nothing is left to do, 2 when a state
// stays current and 0 after an error.
TEST(GameplayStateMachine, PassesResultsAndNames) {
  GameplayRules rules;
  GameplayStateMachine& m = rules.StateMachine();
  // Static, so that the captureless step of state 3 can read it. The test changes it to 7 before
  // that state is entered.
  static i32 s_value = 0;
  m.Add(
      1,
      [](GameplayRules& r, u32& sub) {
        // The substate is passed by reference and keeps its value between passes. Entered with 0,
        // it becomes 1 and 2, asking for another pass each time, and at 3 the step hands over to
        // state 2.
        ++sub;
        if (sub < 3) return i32(STATE_AGAIN);
        r.StateMachine().Enter(2, 9);
        return i32(STATE_DONE);
      },
      "ONE");
  // An empty name makes the lookup at the end of the test fall back to the number, as "State2".
  m.Add(
      2, [](GameplayRules&, u32&) { return i32(STATE_DONE); }, "");
  m.Add(
      3, [](GameplayRules&, u32&) { return s_value; }, "BAD");
  // This step enters its own state again and asks for another pass, so it would go on without end.
  // It exists to reach the machine's limit on passes within one Run.
  m.Add(
      4,
      [](GameplayRules& r, u32&) {
        r.StateMachine().Enter(4, 0);
        return i32(STATE_AGAIN);
      },
      "LOOP");

  EXPECT_EQ(m.Run(), 1) << "idle";
  EXPECT_EQ(m.Enter(1, 0), 3);
  // ONE runs three times, hands over to 2 inside the step, which finishes.
  EXPECT_EQ(m.Run(), 1);
  EXPECT_EQ(m.Current(), -1);
  // State 5 was not added by the test, yet it is known and named ACTIVE: the rules bring their own
  // states. Its step leaves it current, so Run stops with 2 instead of finishing it.
  EXPECT_EQ(m.Enter(5, 0), 3);
  EXPECT_EQ(m.Run(), 2) << "ACTIVE stays";
  EXPECT_EQ(m.Current(), 5);
  // An unknown state is not merely refused: the machine also leaves the state it was in, here 5,
  // and has no current one afterwards.
  EXPECT_EQ(m.Enter(42, 0), 0);
  EXPECT_EQ(m.Current(), -1);
  EXPECT_EQ(m.Enter(-1, 0), 1);

  // 7 is not a result the machine knows. It logs an error with the names of the object and the
  // state, drops the state and returns 0.
  s_value = 7;
  {
    Capture log;
    m.Enter(3, 0);
    EXPECT_EQ(m.Run(), 0);
    EXPECT_TRUE(log.Has("StateMachine. ERROR in obj 'GameplayRules' state 'BAD':0", LOG_ERROR));
    EXPECT_EQ(m.Current(), -1);
  }
  {
    Capture log;
    m.Enter(4, 0);
    EXPECT_EQ(m.Run(), 0) << "cut after 25 passes";
    // Passes 20, 21, 22, 23, 24 and 25 each write a line, which makes six. The earlier passes are
    // silent, so a short chain of states within one Run leaves no trace in the log.
    EXPECT_EQ(log.Count("StateMachine. call depth"), 6u) << "passes 20 to 25";
    EXPECT_TRUE(log.Has("StateMachine. call depth 20, obj 'GameplayRules' state 'LOOP':0", LOG_ERROR));
    EXPECT_TRUE(log.Has("StateMachine. call depth 25,", LOG_ERROR));
    EXPECT_EQ(m.Current(), -1);
  }
  EXPECT_STREQ(rules.GetGameplayStateName(5).c_str(), "ACTIVE");
  EXPECT_STREQ(rules.GetGameplayStateName(8).c_str(), "FINALIZED");
  EXPECT_STREQ(rules.GetGameplayStateName(2).c_str(), "State2");
  // State 6 gives "invalid": it exists neither among the rules' own states nor among those added
  // above, unlike state 2, which is known but has no name.
  EXPECT_STREQ(rules.GetGameplayStateName(6).c_str(), "invalid");
}

// What a server's rules announce reaches a client's rules through the named-call table; a message cut
// before its state and the rules of a game that is no client change nothing.
TEST_F(LevelFolder, AnnouncedStateReachesTheClientRules) {
  // Static because the hook and the helper below capture nothing. The bytes are copied out of the
  // message, so they remain after the sending stream is gone.
  static std::vector<u8> bytes;
  static u32 bits = 0;
  RulesHooks().sendToClients = [](const BitStream& message) {
    bytes.assign(message.data, message.data + message.BytesUsed());
    bits = message.bitsUsed;
  };
  GameRpcManager::BuildIndexes();
  // Replays the stored message as a client would get it. The bit count is set separately because a
  // message can end in the middle of a byte, and the byte count alone would make it look longer.
  const auto receive = [] {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size()));
    in.bitsUsed = bits;
    in.ReadBitsValue(8);  // the message id, read by the game messages' dispatch
    return GameRpcManager::ClientReceive(in);
  };
  {
    // A short-lived rules object acts as the server: setting its state calls the sending hook,
    // which stores the message. It is gone before the client's rules are created.
    GameplayRules server;
    server.SetGameplayState(5, 0);
  }
  // The hooks are dropped before the client's rules exist, so nothing these do can overwrite the
  // stored message.
  RulesHooks() = GameplayRulesHooks();
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "", LevelLoadRequest::KIND_CLIENT)));
  ASSERT_TRUE(CurrentGameplayRules()->IsClientSide());
  EXPECT_TRUE(receive());
  EXPECT_EQ(CurrentGameplayRules()->ReplicatedState(), 5u);

  // Builds a message of 40 bits, the id and the call's hash, with no state behind them. The call
  // is found by its hash, and its handler then has to notice that the state is missing and keep
  // the 5 received before.
  BitStream cut;
  cut.WriteUIntBits(kGameplayStateRpcMessage, 8);
  cut.WriteUInt32(GameRpcManager::RpcHash(StringView("OnChangeGameplayStateRpc")));
  bytes.assign(cut.data, cut.data + cut.BytesUsed());
  bits = cut.bitsUsed;
  {
    Capture log;
    receive();
    EXPECT_TRUE(log.Has("OnChangeGameplayStateRpc: the message ends before its state", LOG_ERROR));
  }
  EXPECT_EQ(CurrentGameplayRules()->ReplicatedState(), 5u);

  BitStream seven;
  WriteGameplayStateRpc(seven, 7);
  bytes.assign(seven.data, seven.data + seven.BytesUsed());
  bits = seven.bitsUsed;
  // The default request makes a single game, whose rules are not on the client side. They replace
  // the client's rules and start from 0, so a 7 that got through would show.
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m")));
  receive();
  EXPECT_EQ(CurrentGameplayRules()->ReplicatedState(), 0u);
  DestroyGameplayRules();
}

// The two sides differ on repeats. Setting the same state again sends it to the clients again but
// notifies locally just once, while a replicated state is only compared and notified.
TEST(GameplayRulesState, AnnounceNotifiesOnChangeAndSendsEveryTime) {
  static std::vector<u32> notified;
  static std::vector<u32> sent;
  // The lists are static for the captureless hooks, so they are emptied first in case the test
  // runs more than once in a process.
  notified.clear();
  sent.clear();
  RulesHooks().stateChanged = [](u32 s) { notified.push_back(s); };
  RulesHooks().sendToClients = [](const BitStream& message) {
    BitStream in(message.data, message.BytesUsed());
    in.bitsUsed = message.bitsUsed;
    u32 state = 0;
    EXPECT_TRUE(ReadGameplayStateRpc(in, &state));
    sent.push_back(state);
  };
  GameplayRules rules;
  EXPECT_EQ(rules.SetGameplayState(5, 0), 3);
  EXPECT_EQ(rules.SetGameplayState(5, 0), 3);
  // State 99 is unknown, so the call returns 0, the machine's answer for such a state. It is still
  // notified and sent, and so it appears in both lists.
  EXPECT_EQ(rules.SetGameplayState(99, 0), 0);
  EXPECT_EQ(notified, (std::vector<u32>{5, 99}));
  EXPECT_EQ(sent, (std::vector<u32>{5, 5, 99}));
  // The replicated side notifies only on a change.
  rules.OnReplicatedState(3);
  rules.OnReplicatedState(3);
  EXPECT_EQ(rules.ReplicatedState(), 3u);
  EXPECT_EQ(notified, (std::vector<u32>{5, 99, 3}));
  // This test has no fixture to restore the hooks, so it does so itself.
  RulesHooks() = GameplayRulesHooks();

  BitStream bad;
  // Eight bits alone are refused whatever they hold, because the call's hash and the state should
  // follow them.
  bad.WriteUIntBits(163, 8);
  BitStream in(bad.data, bad.BytesUsed());
  u32 state = 0;
  EXPECT_FALSE(ReadGameplayStateRpc(in, &state));
}

// ---- the road ----

struct StepListener : IEventListener {
  // Points at the step list of the RoadApp that owns this listener. It is set before the listener
  // is subscribed, so an event cannot arrive while it is null.
  std::vector<std::string>* steps = nullptr;
  void OnEvent(const Event& e) override { steps->push_back("event " + std::to_string(e.Type())); }
};

// An application that records the road while really running it. The overrides note their call and
// pass it on to the base class, and the listener adds the events to the same list, so the order of
// calls and events can be compared as a whole.
struct RoadApp : GameAppBase {
  std::vector<std::string> steps;
  std::vector<LevelLoadRequest> loads;
  StepListener listener;
  RoadApp() {
    listener.steps = &steps;
    EventDispatcher::Instance().Subscribe(&listener, EVENT_LEVEL_LOAD_BEGIN);
    EventDispatcher::Instance().Subscribe(&listener, EVENT_LEVEL_STARTED);
  }
  // The dispatcher is shared by the whole process and holds a pointer to the listener inside this
  // object, so the subscription must end with it.
  ~RoadApp() override { EventDispatcher::Instance().Unsubscribe(&listener); }
  // The request is stored as it arrives here, after a posted one has had its seed, preset and
  // flags settled. Tests read those outcomes from this list.
  void OnLoadLevelRequest(const LevelLoadRequest& r) override {
    loads.push_back(r);
    GameAppBase::OnLoadLevelRequest(r);
  }
  void StopLevel(bool keep) override {
    steps.push_back(keep ? "StopLevel 1" : "StopLevel 0");
    GameAppBase::StopLevel(keep);
  }
  void StartLevel(const LevelLoadRequest& r) override {
    steps.push_back(std::string("StartLevel ") + r.mapPath.c_str());
    GameAppBase::StartLevel(r);
  }
};

// The road loads the scene's side of the level before the map loader, finishes it once its content is
// in, and unloads it when the level stops without keeping its resources.
TEST_F(LevelFolder, TheRoadLoadsFinishesAndUnloadsTheLevelScene) {
  Put("levels/maps/lit/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/lit/settings.mxml", "<Settings><Camera FarClipPlane='900'/></Settings>");
  RoadApp app;
  Capture log;
  Scene* scene = GameLogic::MainScene();
  ASSERT_NE(scene, nullptr);
  app.LoadLevel(LevelRequest("levels/maps/lit"));
  // The scene keeps the folder with a closing slash, though the request gave it without one.
  EXPECT_STREQ(scene->LevelFolder(), "levels/maps/lit/");
  EXPECT_TRUE(scene->IsLoaded());
  EXPECT_TRUE(scene->Finished());
  bool settingsRead = false;
  for (const StringView& f : scene->LevelFilesRead()) settingsRead = settingsRead || f == StringView("settings.mxml");
  EXPECT_TRUE(settingsRead);
  // The 900 comes from the FarClipPlane in settings.mxml, which shows that the file was not only
  // opened but also applied.
  EXPECT_EQ(scene->GetFarPlane(), 900.0f);
  {
    // The main view's camera takes the level's far plane with the frame's near distance and aspect.
    Camera view;
    Camera* const before = CurrentCamera();
    SetCurrentCamera(&view);
    // The 900 passed here is the height of the view, which gives the aspect of 1600 / 900. The far
    // distance checked next is the level's and only happens to be the same number.
    CameraFrame::AfterDeveloperCameras(0, 1600, 900);
    EXPECT_EQ(view.farDistance, 900.0f);
    EXPECT_FLOAT_EQ(view.aspect, 1600.0f / 900.0f);
    SetCurrentCamera(before);
  }
  app.StopLevel(true);  // resources kept: the scene stays
  EXPECT_STREQ(scene->LevelFolder(), "levels/maps/lit/");
  app.StopLevel(false);
  EXPECT_STREQ(scene->LevelFolder(), "");
  EXPECT_FALSE(scene->Finished());
}

// The level starts only once every map bound's HUD picture has loaded: the map loader asks for them
// after spawning the scene, and the asset wait polls them (ticking the loading screen meanwhile).
TEST_F(LevelFolder, TheLevelWaitsForTheHudPicturesOfItsMapBounds) {
  EntityDefEntry bound;
  bound.classRecord = &MapBound::s_class;
  bound.nameId = NameTable::Intern(StringView("Bound"));
  m_defs.AddDefinitions(&bound, 1);
  // The first bound is 100 by 1 by 100 (42c80000 is 100, 3f800000 is 1). The second gives no scale
  // and is the smaller one, so the first is expected to be the active bound.
  Put("levels/maps/hud/scene.mxml",
      "<EntityContainer><Entity Def=\"Bound\" Name=\"bound\" Guid=\"7a3e0c41-0009-4b2d-8e11-3c5f9d2a0009\" "
      "PosHex=\"0 0 0\" ScaleHex=\"42c80000 3f800000 42c80000\"/>"
      "<Entity Def=\"Bound\" Name=\"small\" Guid=\"7a3e0c41-000a-4b2d-8e11-3c5f9d2a000a\" PosHex=\"0 0 0\" "
      "hudmap_name=\"arena_small\"/></EntityContainer>");
  static std::vector<std::string> requested;
  static u32 polls;
  requested.clear();
  polls = 0;
  MapBoundTextures textures;
  textures.load = [](const char* path) -> void* {
    requested.push_back(path);
    // Any non-null address serves as the picture's handle, because the polling function below
    // ignores it.
    return &polls;
  };
  // The first four polls answer no, and from the fifth on the answer is yes. The level can
  // therefore start only if the wait goes on asking.
  textures.isLoaded = [](void*) { return ++polls >= 5; };
  MapBoundTextures::Install(&textures);
  RoadApp app;
  app.LoadLevel(LevelRequest("levels/maps/hud"));
  // The table is a local object, so it is uninstalled as soon as the load is over and before it
  // goes out of scope.
  MapBoundTextures::Install(nullptr);
  // The second names its picture in the file.
  EXPECT_EQ(requested, (std::vector<std::string>{"levels/maps/hud/hudmaps/hudmap_7a3e0c41-0009-4b2d-8e11-3c5f9d2a0009",
                                                 "levels/maps/hud/hudmaps/arena_small"}));
  EXPECT_GE(polls, 5u) << "polled until the pictures had loaded";
  EXPECT_TRUE(GameLogic::LevelActive());
  // The bounds are counted before the level is stopped, while the entities of the scene still
  // exist.
  ASSERT_EQ(MapBound::Count(), 2u);
  ASSERT_NE(MapBound::Active(), nullptr);
  EXPECT_EQ(MapBound::Active()->GetName(), StringView("bound")) << "the largest is active";
  app.StopLevel(false);
}

TEST_F(LevelFolder, EventFifteenLoadsThePendingRequestInRoadOrder) {
  Put("levels/maps/mainmenu/scene.mxml", "<EntityContainer/>");
  RoadApp app;
  Capture log;
  // The backslashes are deliberate: the pending request keeps the path as posted, and the road
  // later starts the level with forward slashes.
  LevelLoadRequest r = LevelRequest("levels\\maps\\mainmenu");
  r.festivals = {1, 2};
  // Sets the random generator to a known state so that the drawn seed can be foretold. One draw
  // moves it from 1 to 279470273, and the seed is that state minus one, 279470272.
  GameplayRandomState(0) = 1;
  // Posting only stores the request and queues the event. Nothing is loaded until the posted
  // events are dispatched, which is why the pending path can be checked in between.
  PostLevelLoadEvent(r);
  EXPECT_STREQ(app.PendingLevel(), "levels\\maps\\mainmenu");
  EventDispatcher::Instance().DispatchPosted();
  EXPECT_STREQ(app.PendingLevel(), "") << "taken";
  // The first event comes before the old level is stopped, and the second after the new one has
  // been started. "StopLevel 0" means the old resources are not kept.
  EXPECT_EQ(app.steps,
            (std::vector<std::string>{"event 22", "StopLevel 0", "StartLevel levels/maps/mainmenu", "event 21"}));
  EXPECT_TRUE(
      log.Has("====== starting level 1: 'levels/maps/mainmenu'  single Halloween,NewYear,env=-1 ======", LOG_INFO));
  EXPECT_TRUE(log.Has("====== level started:  'mainmenu' ======", LOG_INFO));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_ACTIVE);
  EXPECT_TRUE(GameLogic::LevelActive());
  EXPECT_TRUE(app.LevelResourcesLoaded());
  EXPECT_EQ(app.LevelCounter(), 1u);
  ASSERT_EQ(app.loads.size(), 1u);
  EXPECT_EQ(app.loads[0].gameplayRandomSeed, 279470273u - 1) << "a single game draws its seed";
  EXPECT_EQ(GameplayRandomState(0), 279470273u);

  // A client keeps the seed it was given; a reload of the current map and preset stays a reload, of
  // another preset does not.
  struct Case {
    i32 preset;
    bool reload;
  } cases[] = {{-1, true}, {3, false}};
  // The level was loaded without a preset, so its preset is -1. Asking for -1 again matches and
  // stays a reload, while 3 differs and the reload flag is cleared.
  for (const Case& c : cases) {
    LevelLoadRequest again = LevelRequest("levels/maps/mainmenu", "", LevelLoadRequest::KIND_CLIENT);
    again.reload = true;
    again.envSettingPreset = c.preset;
    again.useHangarLoadOptimizer = true;
    PostLevelLoadEvent(again);
    EventDispatcher::Instance().DispatchPosted();
    // The request was left without a seed, and this is the value it then carries. For a client it
    // passes through untouched, where a single game would have drawn one.
    EXPECT_EQ(app.loads.back().gameplayRandomSeed, 0xFFFFFFFFu);
    EXPECT_EQ(app.loads.back().reload, c.reload) << c.preset;
    // The test asks for the optimiser on a map that is not a hangar, so the road switches it off
    // before the load.
    EXPECT_FALSE(app.loads.back().useHangarLoadOptimizer) << "not a hangar";
  }
  EXPECT_EQ(app.LevelCounter(), 3u);

  // An empty path is reported and then ignored by the handler.
  const size_t before = app.loads.size();
  // The error is logged when the request is posted. Dispatching afterwards must not lead to a
  // load, so the number of recorded loads stays as it was.
  PostLevelLoadEvent(LevelLoadRequest());
  EventDispatcher::Instance().DispatchPosted();
  EXPECT_TRUE(log.Has("PostLevelLoadEvent. invalid parameters", LOG_ERROR));
  EXPECT_EQ(app.loads.size(), before);
  app.StopLevel(false);
}

// A request without a preset takes the first one the map's environment items allow for its gameplay
// and festivals (not the scene's first variant), so a reload asked for without a preset stays a reload.
TEST_F(LevelFolder, ARequestWithoutAPresetAsksTheMapsEnvironmentSelection) {
  Put("levels/maps/dunes/scene.mxml", "<EntityContainer/>");
  // With no festival, "Duel" gets 9, whose list contains Empty; "Race" gets 4, the item listing
  // that gameplay. With festival 2, NewYear, item 9 no longer fits and the unconditional 2 is
  // taken. Item 7 stands first without any condition beside its name, yet it is not chosen in any
  // of the three cases.
  Put("levels/maps/dunes/envsettings.mxml",
      "<EnvSettings><Item Id='7' Name='storm_test_1'/><Item Id='4' Gameplays='Race'/>"
      "<Item Id='9' Festivals='Empty;Halloween'/><Item Id='2'/></EnvSettings>");
  // The map came after the game data loaded: the folder's listing and the catalogue are read again,
  // as a data reload does.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  ReloadEnvSettings();
  RoadApp app;
  struct Case {
    const char* gameplay;
    std::vector<u32> festivals;
    i32 preset;
  } cases[] = {{"Duel", {}, 9}, {"Race", {}, 4}, {"Duel", {2}, 2}};
  for (const Case& c : cases) {
    LevelLoadRequest r = LevelRequest("levels/maps/dunes", c.gameplay);
    r.festivals = c.festivals;
    PostLevelLoadEvent(r);
    EventDispatcher::Instance().DispatchPosted();
    ASSERT_FALSE(app.loads.empty());
    EXPECT_EQ(app.loads.back().envSettingPreset, c.preset) << c.gameplay;
    // The chosen preset has to reach the stored request of the game logic too, since later reloads
    // are compared against the current level.
    EXPECT_EQ(GameLogic::CurrentRequest().envSettingPreset, c.preset);
  }
  // The last case above left preset 2 for the same gameplay and festival. The selection gives 2
  // again, and only because it runs before the comparison does the request still count as a
  // reload.
  LevelLoadRequest again = LevelRequest("levels/maps/dunes", "Duel", LevelLoadRequest::KIND_CLIENT);
  again.festivals = {2};
  again.reload = true;
  PostLevelLoadEvent(again);
  EventDispatcher::Instance().DispatchPosted();
  EXPECT_EQ(app.loads.back().envSettingPreset, 2);
  EXPECT_TRUE(app.loads.back().reload) << "the same map and the same chosen preset";
  app.StopLevel(false);
}

// A hangar loaded with its load optimiser places at once only the props inside the box of its
// "HangarLoadOptimizer" entity; the others follow (file order otherwise).
TEST_F(LevelFolder, AHangarsLoadOptimiserDefersThePropsOutsideItsBox) {
  Put("levels/maps/garage/scene.mxml",
      "<EntityContainer><Entity Def=\"A\" Name=\"HangarLoadOptimizer\" PosHex=\"0 0 0\" ScaleHex=\"41200000 41200000 "
      "41200000\" Guid=\"5d0c2a71-0001-4e6b-9a3c-1f2e3d4c5b11\"/></EntityContainer>");
  // The far prop stands first in the file at x = 100, outside the box of scale 10. The near one
  // has no position and lands at the origin, inside it.
  Put("levels/maps/garage/props.mxml",
      "<props_container>"
      "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/far' PosHex='42c80000 0 0'/>"
      "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/near'/>"
      "</props_container>");
  for (bool optimise : {false, true}) {
    RoadApp app;
    LevelLoadRequest r = LevelRequest("levels/maps/garage");
    // The request must say that this is a hangar, because the optimiser flag alone is dropped for
    // other maps.
    r.extra.SetBool("is_hangar", true);
    r.useHangarLoadOptimizer = optimise;
    app.LoadLevel(r);
    PropsContainer& props = GameLogic::MainScene()->Props();
    // Props are placed over several updates. The loop stops after eight at the latest, and the
    // assertion below then fails instead of the test hanging.
    for (int i = 0; i < 8 && !props.StreamingComplete(); ++i) GameLogic::Update(1.0f / 60.0f);
    ASSERT_TRUE(props.StreamingComplete());
    ASSERT_EQ(props.Placed().Size(), 2u);
    // The first placed prop tells the two orders apart: in file order it is the far one at 100,
    // with the optimiser the near one at 0.
    EXPECT_EQ(props.Placed()[0].position.x, optimise ? 0.0f : 100.0f) << optimise;
    app.StopLevel(false);
  }
}

TEST_F(LevelFolder, ReloadLoadsTheCurrentLevelAgainKeepingItsResources) {
  Put("levels/maps/arena/scene.mxml", "<EntityContainer><Entity Def=\"A\"/></EntityContainer>");
  RoadApp app;
  // No level has been loaded yet, so this call must do nothing, without an event or a stop.
  app.ReloadLevel();
  EXPECT_TRUE(app.steps.empty()) << "no current level: nothing to reload";
  LevelLoadRequest r = LevelRequest("levels/maps/arena", "Duel");
  r.envSettingPreset = 2;
  // A seed given in the request is not replaced by a drawn one: 11 is still there after the first
  // load and after the reload.
  r.gameplayRandomSeed = 11;
  PostLevelLoadEvent(r);
  EventDispatcher::Instance().DispatchPosted();
  // Clears what the first load recorded, so that the comparison below covers the reload alone.
  app.steps.clear();
  Capture log;
  app.ReloadLevel();
  // The order is that of any load, but the level is stopped with "StopLevel 1", which keeps its
  // resources for the same map.
  EXPECT_EQ(app.steps,
            (std::vector<std::string>{"event 22", "StopLevel 1", "StartLevel levels/maps/arena", "event 21"}));
  EXPECT_TRUE(log.Has("====== starting level 2: 'levels/maps/arena' Duel single env=2 reload ======", LOG_INFO));
  EXPECT_EQ(GameLogic::CurrentRequest().gameplayRandomSeed, 11u);
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_ACTIVE);
  app.StopLevel(false);
}

int s_startEventsHeard = 0;
bool s_activeWhenHeard = false;
// Called from the level's script. It notes the active flag at the moment the start handler runs,
// which the test cannot observe from outside the load.
i32 RecordLevelActive(ScriptArgs&) {
  ++s_startEventsHeard;
  s_activeWhenHeard = GameLogic::LevelActive();
  return 0;
}

TEST_F(LevelFolder, TheScriptsHearTheStartBeforeTheLevelIsActive) {
  Put("levels/maps/lit/scene.mxml", "<EntityContainer/>");
  Put("scripts/ai/main.lua", "");
  Put("gamedata/def/main.lua", "Def = {}");
  Put("levels/maps/lit/event_handlers.lua",
      "Sys_RegisterGameEventsHandler('start', { SV_OnStartLevel = function(self) Test_RecordLevelActive() end })");
  // The game logic starts again over a script system of the test's own.
  GameLogic::Shutdown();
  // A script system that already exists is used and left alone. Only one created here is shut down
  // at the end, so the test leaves the process as it found it.
  const bool ownScripts = ScriptSystem::Get() == nullptr;
  if (ownScripts) {
    ASSERT_TRUE(ScriptSystem::Create());
  }
  ASSERT_TRUE(GameLogic::Init());
  RoadApp app;
  static const ScriptFunctionDesc record = {"Test_RecordLevelActive", "void Test_RecordLevelActive()", "",
                                            &RecordLevelActive};
  // Registered before the load, because the level's handler calls the function while the level is
  // starting.
  ScriptSystem::Get()->RegisterFunction(record);
  s_startEventsHeard = 0;
  // Starts as true, so the false expected below can only come from the handler having run and seen
  // an inactive level.
  s_activeWhenHeard = true;
  app.LoadLevel(LevelRequest("levels/maps/lit"));
  EXPECT_EQ(s_startEventsHeard, 1);
  EXPECT_FALSE(s_activeWhenHeard);
  EXPECT_TRUE(GameLogic::LevelActive());
  app.StopLevel(false);
  // The logic goes down before the script system it uses. It is then started again, so that
  // TearDown finds it running as SetUp left it.
  GameLogic::Shutdown();
  if (ownScripts) ScriptSystem::Shutdown();
  ASSERT_TRUE(GameLogic::Init());
}

std::vector<std::string> s_startSides;
i32 RecordStartSide(ScriptArgs& args) {
  const char* side = args.Count() > 0 ? args.GetString(0) : nullptr;
  // A call without a usable argument is recorded as "?", so it shows up as a wrong side in the
  // comparison instead of being lost.
  s_startSides.push_back(side ? side : "?");
  return 0;
}

// The start event follows the request's kind: a single game and a host start the server side, a
// client and a replay (which runs without any network) the client side.
TEST_F(LevelFolder, TheStartEventFollowsTheRequestsKind) {
  Put("levels/maps/lit/scene.mxml", "<EntityContainer/>");
  Put("scripts/ai/main.lua", "");
  Put("gamedata/def/main.lua", "Def = {}");
  // Both handlers are registered for each load, so which one is called depends only on the kind of
  // the request.
  Put("levels/maps/lit/event_handlers.lua",
      "Sys_RegisterGameEventsHandler('start', { SV_OnStartLevel = function(self) Test_RecordStartSide('SV') end,"
      " CL_OnStartLevel = function(self) Test_RecordStartSide('CL') end })");
  GameLogic::Shutdown();
  const bool ownScripts = ScriptSystem::Get() == nullptr;
  if (ownScripts) {
    ASSERT_TRUE(ScriptSystem::Create());
  }
  ASSERT_TRUE(GameLogic::Init());
  static const ScriptFunctionDesc record = {"Test_RecordStartSide", "void Test_RecordStartSide(string side)", "",
                                            &RecordStartSide};
  ScriptSystem::Get()->RegisterFunction(record);
  struct Case {
    i32 kind;
    const char* side;
  } cases[] = {{LevelLoadRequest::KIND_SINGLE, "SV"},
               {LevelLoadRequest::KIND_CLIENT, "CL"},
               {LevelLoadRequest::KIND_REPLAY, "CL"}};
  for (const Case& c : cases) {
    RoadApp app;
    s_startSides.clear();
    app.LoadLevel(LevelRequest("levels/maps/lit", "", c.kind));
    // The comparison is with a list of exactly one entry, so it also fails if the other side's
    // handler ran as well or one ran twice.
    EXPECT_EQ(s_startSides, std::vector<std::string>{c.side}) << "kind " << c.kind;
    app.StopLevel(false);
  }
  GameLogic::Shutdown();
  if (ownScripts) ScriptSystem::Shutdown();
  ASSERT_TRUE(GameLogic::Init());
}

// A map that does not parse is reported as fatal in the log but does not halt the road: the level
// is announced as started and the state is ACTIVE. Stopping it then works as for any other level.
TEST_F(LevelFolder, AFailedMapIsReportedAndTheLevelStillStarts) {
  Put("levels/maps/bad/scene.mxml", "<EntityContainer><Entity");
  RoadApp app;
  Capture log;
  PostLevelLoadEvent(LevelRequest("levels/maps/bad"));
  EventDispatcher::Instance().DispatchPosted();
  EXPECT_TRUE(
      log.Has("************** FATAL ERROR !!! - Failed to load map 'levels/maps/bad' **************", LOG_ERROR));
  EXPECT_TRUE(log.Has("====== level started:  'bad' ======", LOG_INFO));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_ACTIVE);
  app.StopLevel(false);
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_NOMAP);
  EXPECT_TRUE(app.LevelStopped());
}

// A client that reports a Ps5 loads the map its settings name for that platform with lowered
// textures, and the next map with the user's quality again: the renderer's texture manager takes both,
// and the user's own changes as they are made.
TEST_F(LevelFolder, AClientOnANamedPlatformLoadsTheNamedMapWithLowerTextures) {
  Put("levels/maps/canyon/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/town/scene.mxml", "<EntityContainer/>");
  // The live settings are handed out as read-only, and the test edits them in place. The condition
  // added here is removed again at the end.
  auto* settings = const_cast<TextureQualityLoweringSettings*>(
      LiveStorage<TextureQualityLoweringSettings>("texture_quality_lowering_settings"));
  ASSERT_NE(settings, nullptr);
  settings->conditions.PushBack({i32(EClientPlatform::Ps5), SharedString("canyon"), SharedString()});
  CVarRegistry::Init();  // the variables' table (built once per process)
  CVar* fake = CVar::Find("Game.FakeClientPlatform");
  CVar* quality = CVar::Find("r_textureQuality");
  ASSERT_NE(fake, nullptr);
  ASSERT_NE(quality, nullptr);
  fake->SetString("ps5");
  // The user's quality is set before the renderer is created, so the texture manager has to pick
  // it up at its start and not through a later change.
  quality->SetInt(2);
  // The program is made a client for the time of the test. The former kind is kept so that it can
  // be put back.
  const u32 kind = CurrentProgramKind();
  FillGameIdentity(PROGRAM_KIND_CLIENT, "Durnvale");
  ASSERT_NE(Renderer::Create(), nullptr);
  ASSERT_NE(StaticTextureAssetManager::Get(), nullptr);
  EXPECT_EQ(StaticTextureAssetManager::Get()->Quality(), 2) << "the renderer starts at the user's quality";
  {
    RoadApp app;
    struct Step {
      const char* map;
      // On the named map the user's 2 is lowered to 1, and on the next map it is 2 again. The
      // lowering lasts for the one level and does not overwrite the user's own choice.
      i32 quality;
    } steps[] = {{"levels/maps/canyon", 1}, {"levels/maps/town", 2}};
    for (const Step& s : steps) {
      app.LoadLevel(LevelRequest(s.map));
      EXPECT_EQ(StaticTextureAssetManager::Get()->Quality(), s.quality) << s.map;
      app.StopLevel(false);
    }
  }
  quality->SetInt(0);
  EXPECT_EQ(StaticTextureAssetManager::Get()->Quality(), 0) << "a changed choice reaches the textures at once";
  Renderer::Destroy();
  EXPECT_EQ(StaticTextureAssetManager::Get(), nullptr);
  FillGameIdentity(kind, "Durnvale");
  fake->SetString("");
  settings->conditions.Clear();
}
}  // namespace

namespace {
// ---- memory report ----

TEST(MemoryReport, PreservedAssetsAreCountedPerTagAndOwnedByTheLastTag) {
  MemoryReportSources src;
  src.tags = {"A", "B", "FxOnly", "Empty"};
  // The first number is an index into the tags, followed by the ids of models, textures and
  // particle effects. Models 1 and 2 thus belong to tag A here.
  src.lists.push_back({0, {1, 2}, {10}, {}});
  src.lists.push_back({0, {2}, {}, {}});  // the same model twice under one tag counts once
  src.lists.push_back({1, {1}, {11}, {}});
  src.lists.push_back({2, {}, {}, {100, 101}});
  std::vector<PreservedTagCounts> perTag;
  u32 totals[3] = {};
  CountPreservedAssets(src, perTag, totals);
  // The totals count distinct assets over all tags: models 1 and 2, textures 10 and 11, effects
  // 100 and 101. Model 1 is listed under A and B but counts once.
  EXPECT_EQ(totals[0], 2u);
  EXPECT_EQ(totals[1], 2u);
  EXPECT_EQ(totals[2], 2u);
  ASSERT_EQ(perTag.size(), 4u);
  EXPECT_EQ(perTag[0].modelsTotal, 2u);
  // Tag A lists models 1 and 2, but a shared asset is counted as unique for the last tag that
  // lists it. A is left with model 2 alone.
  EXPECT_EQ(perTag[0].modelsUnique, 1u) << "model 1 belongs to B";
  EXPECT_EQ(perTag[1].modelsTotal, 1u);
  EXPECT_EQ(perTag[1].modelsUnique, 1u);
  EXPECT_EQ(perTag[2].effectsUnique, 2u);

  CVar* on = &Engine_ReportMemoryUsage;
  {
    // With the variable at 0 the report must write nothing at all, although the same sources give
    // several lines below.
    on->SetInt(0);
    Capture log;
    ReportMemoryUsage("Memory usage after level loading", true, src);
    EXPECT_TRUE(log.lines.empty());
  }
  on->SetInt(1);
  Capture log;
  ReportMemoryUsage("Memory usage after level loading", true, src);
  on->SetInt(0);
  EXPECT_TRUE(log.Has("-- Memory usage after level loading ------", LOG_INFO));
  EXPECT_TRUE(log.Has("2 models, 2 textures, 2 particle effects.", LOG_INFO));
  // The first number of each pair is what the tag lists, the second what it owns: A lists two
  // models and owns one.
  EXPECT_TRUE(log.Has("A: 2 / 1 models, 1 / 1 textures, 0 / 0 particle effects.", LOG_INFO));
  EXPECT_TRUE(log.Has("B: 1 / 1 models, 1 / 1 textures, 0 / 0 particle effects.", LOG_INFO));
  EXPECT_EQ(log.Count("FxOnly:"), 0u) << "effects alone give no tag line";
  EXPECT_EQ(log.Count("Empty:"), 0u);
}
}  // namespace
}  // namespace Game_App_LevelRoad_test
