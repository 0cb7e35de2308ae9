// The garage editor's undo and redo event: nothing by default or without a sender, and with the
// switch on the parameters in order with the design's change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Types/Dict.h"
#include "Game/CarParts/Garage/EditorAnalytics.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

// The fixture installs a sender that keeps what the event code hands it in namespace-scope
// variables, and the test calls SendEditorUndoRedoEvent directly and reads them back. The design
// change is checked by applying it to the earlier design, not by comparing its raw contents.
extern CVar Game_CarEditorAnalytics;

namespace Game_CarParts_Garage_EditorAnalytics_test {
namespace editoranalytics_test {

std::vector<std::string> g_names;
// Holds the latest event only and is not cleared by SetUp, so g_names has to show that an event
// arrived first.
Dict g_last;

struct UndoRedo : ::testing::Test {
  void SetUp() override {
    g_names.clear();
    EditorAnalytics::SetSender([](const char* name, Dict& parameters) {
      g_names.push_back(name);
      g_last = parameters;
    });
  }
  void TearDown() override {
    // Sender and switch outlive the fixture, so both are put back for the next test.
    EditorAnalytics::SetSender(nullptr);
    Game_CarEditorAnalytics.SetInt(0);
  }
};

TEST_F(UndoRedo, OffByDefaultThenTheEventInOrder) {
  CarDesign before, after;
  before.data.SetString("cabin", "CabinA");
  before.data.SetInt("color", 3);
  after.data.SetString("cabin", "CabinB");
  // A sender is already installed here, so the switch alone keeps the event back.
  SendEditorUndoRedoEvent(false, "Edit", 2, after, before);
  EXPECT_TRUE(g_names.empty());

  Game_CarEditorAnalytics.SetInt(1);
  SendEditorUndoRedoEvent(true, "Edit", 2, after, before);
  ASSERT_EQ(g_names.size(), 1u);
  EXPECT_EQ(g_names[0], "car_editor_blueprint");
  EXPECT_EQ(g_last.GetInt("idx"), 2);
  EXPECT_STREQ(g_last.GetString("type"), "user");
  EXPECT_STREQ(g_last.GetString("event"), "redo");
  EXPECT_STREQ(g_last.GetString("started_from"), "Edit");
  const char* order[] = {"idx", "type", "event", "started_from", "change_design"};
  ASSERT_EQ(g_last.Count(), 5u);
  for (u32 i = 0; i < 5; ++i) EXPECT_STREQ(g_last.KeyAt(i).c_str(), order[i]);
  // The change turns the design before into the one after.
  const DictValue* change = g_last.Find("change_design");
  ASSERT_NE(change, nullptr);
  // Patching a copy leaves before intact for the undo call below.
  Dict applied = before.data;
  ASSERT_NE(change->AsDict(), nullptr);
  ASSERT_TRUE(Dict::ApplyDiff(applied, *change->AsDict()));
  EXPECT_STREQ(applied.GetString("cabin"), "CabinB");
  // color exists only in before, so the change must carry a removal too: CabinA with color 3
  // becomes CabinB alone.
  EXPECT_EQ(applied.Find("color"), nullptr);

  // An undo swaps the designs, as the one arrived at is passed ahead of the one left.
  SendEditorUndoRedoEvent(false, "BlueprintWindow", 0, before, after);
  EXPECT_STREQ(g_last.GetString("event"), "undo");
  EXPECT_STREQ(g_last.GetString("started_from"), "BlueprintWindow");
}

}  // namespace editoranalytics_test
}  // namespace Game_CarParts_Garage_EditorAnalytics_test
