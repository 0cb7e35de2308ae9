// A level reset reads the entity definitions again when asked to: forced by `Game.ForceReloadDefs`
// only once a level has started, and only in the client program kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/GameIdentity.h"
#include "Core/Platform/SystemInfo.h"
#include "Game/App/EntityDefs.h"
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
