// The garage editor's undo and redo event in the running game: it goes to the current user's game
// services once the game logic is up, and is dropped while there are none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Types/Dict.h"
#include "Game/App/GameLogic.h"
#include "Game/CarParts/Garage/EditorAnalytics.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "LevelTestSupport.h"

extern CVar Game_CarEditorAnalytics;

namespace Game_App_EditorAnalyticsSetup_test {
namespace {

struct RecordingServices final : DurnvaleVesnorService {
  BlueprintSlotSettings settings;
  std::vector<std::string> names;
  std::vector<std::string> events;
  UserBlueprintsObject* GetUserBlueprints() override { return nullptr; }
  KepUserObject* GetKepUser() override { return nullptr; }
  const BlueprintSlotSettings& SlotSettings() override { return settings; }
  ResultFuture SaveUserBlueprint(u64, const BlueprintSlotRef&, StringView, const CarDesign&) override {
    return MakeResultFuture(ErrorCode::UNIMPLEMENTED);
  }
  void SendAnalyticsEvent(const char* name, Dict& parameters) override {
    names.push_back(name);
    events.push_back(parameters.GetString("event"));
  }
};

class EditorAnalyticsSetupTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", "Def = { Crate = { class = 'BaseEntity' } }");
    ASSERT_TRUE(GameLogic::Init());
    Game_CarEditorAnalytics.SetInt(1);
  }
  void TearDown() override {
    Game_CarEditorAnalytics.SetInt(0);
    DurnvaleVesnorService::Install(nullptr);
    EditorAnalytics::SetSender(nullptr);
    GameLogicLevelTest::TearDown();
  }
};

TEST_F(EditorAnalyticsSetupTest, TheStepGoesToTheUsersServicesAndIsDroppedWithoutThem) {
  CarDesign before, after;
  before.data.SetString("cabin", "CabinA");
  after.data.SetString("cabin", "CabinB");
  ASSERT_NE(EditorAnalytics::CurrentSender(), nullptr);
  // No game services: the step is not sent anywhere (and nothing breaks).
  SendEditorUndoRedoEvent(true, "Edit", 1, after, before);
  RecordingServices services;
  DurnvaleVesnorService::Install(&services);
  SendEditorUndoRedoEvent(false, "Edit", 1, before, after);
  ASSERT_EQ(services.names.size(), 1u);
  EXPECT_EQ(services.names[0], "car_editor_blueprint");
  EXPECT_EQ(services.events[0], "undo");
}

}  // namespace
}  // namespace Game_App_EditorAnalyticsSetup_test
