// A level reset reads the entity definitions again when asked to: forced by `Game.ForceReloadDefs`
// only once a level has started, and only in the client program kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/GameIdentity.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/App/EntityDefs.h"
#include "Game/App/GameEvents.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/UI/GameUi.h"
#include "LevelTestSupport.h"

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
