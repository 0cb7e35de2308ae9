// A level reset reads the entity definitions again when asked to: forced by `Game.ForceReloadDefs`
// only once a level has started, and only in the client program kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/GameIdentity.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/App/EntityDefs.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/ScriptFadeLogic.h"
#include "Game/Entity/BlueprintRequestGate.h"
#include "Game/UI/GameUi.h"
#include "GameShared/BackEndServiceClient.h"
#include "LevelTestSupport.h"

namespace Game_App_LevelReset_test {
namespace {
struct DefsUi final : GameUi {
  int reloaded = 0;
  std::vector<bool> resets;
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool reload) override { resets.push_back(reload); }
  void OnDefsReloaded() override { ++reloaded; }
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
};

class LevelReset : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("levels/maps/room/scene.mxml", "<EntityContainer/>");
    m_kind = ProgramKind;
    GameUi::Set(&m_ui);
  }
  void TearDown() override {
    GameUi::Set(nullptr);
    ProgramKind = m_kind;
    Game_ForceReloadDefs.SetInt(0);
    GameLogicLevelTest::TearDown();
  }
  void Defs(u32 count) {
    std::string text = "Def = {";
    for (u32 i = 0; i < count; ++i) text += " def" + std::to_string(i) + " = {},";
    Put("gamedata/def/main.lua", text + " }\n");
  }
  DefsUi m_ui;
  u32 m_kind = 0;
};
}  // namespace

TEST_F(LevelReset, AForcedDefinitionReloadWaitsForAStartedLevelInTheClientKinds) {
  const struct {
    u32 kind;
    bool reloads;
  } table[] = {
      {PROGRAM_KIND_CLIENT, true}, {4, true}, {PROGRAM_KIND_DEDICATED_SERVER, false}, {PROGRAM_KIND_BACK_END, false}};
  for (const auto& t : table) {
    ProgramKind = t.kind;
    Game_ForceReloadDefs.SetInt(1);
    m_ui.reloaded = 0;
    Defs(1);
    ASSERT_TRUE(GameLogic::Init());
    ASSERT_EQ(GameLogic::EntityDefRecords().size(), 1u);
    Defs(2);
    ASSERT_TRUE(GameLogic::ResetLevel(false));
    EXPECT_EQ(GameLogic::EntityDefRecords().size(), 1u) << "kind " << t.kind << ": no level has started yet";
    Start("levels/maps/room");
    ASSERT_TRUE(GameLogic::ResetLevel(false));
    EXPECT_EQ(GameLogic::EntityDefRecords().size(), t.reloads ? 2u : 1u) << "kind " << t.kind;
    EXPECT_EQ(m_ui.reloaded, t.reloads ? 1 : 0) << "kind " << t.kind;

    Game_ForceReloadDefs.SetInt(0);
    Defs(3);
    Start("levels/maps/room");
    ASSERT_TRUE(GameLogic::ResetLevel(false));
    EXPECT_EQ(GameLogic::EntityDefRecords().size(), t.reloads ? 2u : 1u) << "kind " << t.kind << ": not forced";
    GameLogic::Shutdown();
  }
  EXPECT_EQ(m_ui.resets.size(), 12u);
}

// A definitions script that fails on the reload makes the reset answer false, with the level already
// gone (NOMAP).
TEST_F(LevelReset, AFailedReloadAnswersFalseAfterTheLevelIsGone) {
  ProgramKind = PROGRAM_KIND_CLIENT;
  Game_ForceReloadDefs.SetInt(1);
  Defs(1);
  ASSERT_TRUE(GameLogic::Init());
  Start("levels/maps/room");
  Put("gamedata/def/main.lua", "Def = nil\n");
  EXPECT_FALSE(GameLogic::ResetLevel(true));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_NOMAP);
  EXPECT_EQ(m_ui.reloaded, 0);
  EXPECT_EQ(m_ui.resets, std::vector<bool>{true});
}

namespace {
std::vector<std::string>& Told() {
  static std::vector<std::string> told;
  return told;
}
struct RecordingServiceClient final : BackEndServiceClient {
  void RefreshDataStorages() override { Told().push_back("refresh"); }
};
struct OrderUi final : GameUi {
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override { Told().push_back("reset"); }
  void OnDefsReloaded() override { Told().push_back("defs"); }
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
};
}  // namespace

// Every reset asks the service client to refresh its storages; a reset that reloads the definitions
// asks after the reload, before the UI hears of the new definitions.
TEST_F(LevelReset, TheServiceClientRefreshesItsStoragesAfterEveryReset) {
  ProgramKind = PROGRAM_KIND_CLIENT;
  Defs(1);
  ASSERT_TRUE(GameLogic::Init());
  RecordingServiceClient client;
  BackEndServiceClient::Install(&client);
  OrderUi ui;
  GameUi::Set(&ui);
  Told().clear();
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(Told(), (std::vector<std::string>{"reset", "refresh"}));
  Start("levels/maps/room");
  Game_ForceReloadDefs.SetInt(1);
  Defs(2);
  Told().clear();
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(Told(), (std::vector<std::string>{"reset", "refresh", "defs"}));
  EXPECT_EQ(GameLogic::EntityDefRecords().size(), 2u);
  BackEndServiceClient::Install(nullptr);
  GameUi::Set(&m_ui);
}

// Humans holding their slot stay reserved for the next level without their car; bots, players who left
// and empty records are cleared.
TEST_F(LevelReset, ReservedAndPlayingHumansKeepTheirSlotAndTheRestAreCleared) {
  Defs(1);
  ASSERT_TRUE(GameLogic::Init());
  Start("levels/maps/room");
  const struct {
    u32 slot;
    u32 state;
    bool bot;
    u32 after;
  } table[] = {
      {1, PlayerTable::PLAYER_RESERVED, false, PlayerTable::PLAYER_RESERVED},
      {2, PlayerTable::PLAYER_ACTIVE, false, PlayerTable::PLAYER_RESERVED},
      {3, PlayerTable::PLAYER_LEFT, false, PlayerTable::PLAYER_EMPTY},
      {4, PlayerTable::PLAYER_ACTIVE, true, PlayerTable::PLAYER_EMPTY},
      {5, PlayerTable::PLAYER_EMPTY, false, PlayerTable::PLAYER_EMPTY},
  };
  for (const auto& t : table) {
    PlayerTable::Record& r = PlayerTable::At(t.slot);
    r.state = t.state;
    r.bot = t.bot;
    r.relationshipGroup = 2;
    r.entity = 77;
    r.carDesign = 9;
    r.levelValues[0] = r.levelValues[1] = 5;
  }
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  for (const auto& t : table) {
    const PlayerTable::Record& r = PlayerTable::At(t.slot);
    EXPECT_EQ(r.state, t.after) << t.slot;
    EXPECT_EQ(r.entity, kNoEntityHandle) << t.slot;
    EXPECT_EQ(r.carDesign, 0u) << t.slot;
    EXPECT_EQ(r.levelValues[0] + r.levelValues[1], 0u) << t.slot;
    EXPECT_EQ(r.bot, false) << t.slot;
    EXPECT_EQ(r.relationshipGroup, t.after == PlayerTable::PLAYER_RESERVED ? 2 : 0) << t.slot << ": kept when reserved";
  }
  EXPECT_EQ(PlayerTable::At(0).state, PlayerTable::PLAYER_RESERVED) << "the local player";
}

// The blueprint cache, and with it the gate every blueprint request waits on, comes with the first
// load of the definitions, stays through their reloads and goes with their caches.
TEST_F(LevelReset, TheBlueprintGateLivesFromTheDefinitionsToTheirRelease) {
  ProgramKind = PROGRAM_KIND_CLIENT;
  Defs(1);
  ASSERT_EQ(BlueprintRequestGate::Get(), nullptr);
  ASSERT_TRUE(GameLogic::Init());
  BlueprintRequestGate* gate = BlueprintRequestGate::Get();
  ASSERT_NE(gate, nullptr);
  Start("levels/maps/room");
  Game_ForceReloadDefs.SetInt(1);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(BlueprintRequestGate::Get(), gate) << "a reload keeps the cache";
  GameLogic::Shutdown();
  EXPECT_EQ(BlueprintRequestGate::Get(), nullptr);
}

namespace {
std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}
i32 RecordHeard(ScriptArgs& a) {
  Heard().emplace_back(a.GetString(0) ? a.GetString(0) : "");
  return 0;
}
}  // namespace

// Switching the game entities queues the script event for the next update; the world-system reset of
// a level change puts the flag back to active without one.
TEST_F(LevelReset, SwitchingTheGameEntitiesQueuesTheScriptEventAndTheResetActivatesThem) {
  Defs(1);
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(GameEvents::Get(), nullptr) << "made with the world systems";
  GameEvents& events = *GameEvents::Get();
  static const ScriptFunctionDesc record = {"Test_RecordHeard", "void Test_RecordHeard(string)", "", &RecordHeard};
  ScriptSystem::Get()->RegisterFunction(record);
  Heard().clear();
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "Sys_RegisterGameEventsHandler('switch', {"
      " SV_OnGameEntitiesActivated = function(self) Test_RecordHeard('on') end,"
      " SV_OnGameEntitiesDeactivated = function(self) Test_RecordHeard('off') end })",
      StringView("test"), true));
  EXPECT_TRUE(GameLogic::GameEntitiesActive());
  GameLogic::SetGameEntitiesActive(false);
  EXPECT_FALSE(GameLogic::GameEntitiesActive());
  EXPECT_TRUE(Heard().empty()) << "queued";
  events.ProcessQueue();
  GameLogic::SetGameEntitiesActive(true);
  events.ProcessQueue();
  EXPECT_EQ(Heard(), (std::vector<std::string>{"off", "on"}));

  GameLogic::SetGameEntitiesActive(false);
  events.DropAll();
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_TRUE(GameLogic::GameEntitiesActive());
  Heard().clear();
  events.ProcessQueue();
  EXPECT_TRUE(Heard().empty()) << "the reset tells no script of the switch";
}

// A new start of the game logic knows nothing of the levels of the run before: neither their kind nor
// their local player.
TEST_F(LevelReset, ANewStartForgetsTheKindAndLocalPlayerOfTheLastRun) {
  Defs(1);
  const struct {
    i32 kind;
    bool client, replay, host;
    i32 local;
  } table[] = {{LevelLoadRequest::KIND_HOST, false, false, true, 0},
               {LevelLoadRequest::KIND_REPLAY, true, true, false, -1}};
  for (const auto& t : table) {
    ASSERT_TRUE(GameLogic::Init());
    LevelLoadRequest request;
    request.mapPath = "levels/maps/room";
    request.kind = t.kind;
    ASSERT_TRUE(GameLogic::LoadLevel(request));
    EXPECT_EQ(GameLogic::IsClient(), t.client);
    EXPECT_EQ(GameLogic::IsReplay(), t.replay);
    EXPECT_EQ(GameLogic::IsHost(), t.host);
    EXPECT_EQ(GameLogic::LocalPlayerSlot(), t.local);
    GameLogic::Shutdown();
    ASSERT_TRUE(GameLogic::Init());
    EXPECT_FALSE(GameLogic::IsClient() || GameLogic::IsReplay() || GameLogic::IsHost() || GameLogic::IsNetworked());
    EXPECT_EQ(GameLogic::LocalPlayerSlot(), -1);
    GameLogic::Shutdown();
  }
}

// The game logic's own reset ends the script fades of the level: a player whose screen was dark at
// the reset does not stay so in the next level, nor do the rules hear of an old fade there.
TEST_F(LevelReset, TheResetEndsTheLevelsScriptFades) {
  Defs(1);
  ASSERT_TRUE(GameLogic::Init());
  LevelLoadRequest request;
  request.mapPath = "levels/maps/room";
  request.kind = LevelLoadRequest::KIND_HOST;
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  ScriptFadeLogic* fades = ScriptFadeLogic::Get();
  ASSERT_NE(fades, nullptr);
  ASSERT_EQ(fades->Start(4, 0xFF000000u, 1.0f, 5.0f, 0.0, nullptr), 1u);
  ASSERT_EQ(fades->At(4).state, ScriptFadeLogic::kFadingIn);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(fades->At(4).state, ScriptFadeLogic::kIdle);
  EXPECT_EQ(fades->Start(4, 0xFF000000u, 1.0f, 5.0f, 0.0, nullptr), 1u) << "a new level counts from 1 again";
  GameLogic::Shutdown();
}
}  // namespace Game_App_LevelReset_test
