// The behaviour editor's window host: documents opened and kept, the modified flags, and the debugger
// attaching only when the files the editor shows are those the running tree was built from.
#include "Game/App/BehaviorEditorWindow.h"

#include "../AI/BehaviorTestSupport.h"
#include "Game/AI/Editor/BehaviorEditor.h"

namespace Game_App_BehaviorEditorWindow_test {
namespace {

class EditorWindow : public behaviortest::BehaviorFixture {
 protected:
  void Put(const std::string& name, const std::string& text) {
    BehaviorFixture::Put(name, text);
    FileSystem::Exists(StringView(("gamedata/behaviors/" + name + ".xml").c_str()));
  }
  void TearDown() override {
    window.CloseAll();
    BehaviorFixture::TearDown();
  }
  BehaviorEditorWindow& window = BehaviorEditorWindow::Get();
};

const char* const kWait =
    "<Behavior><Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/></Node>"
    "<Node id=\"1\" name=\"Wait\"/></Nodes></Behavior>";

TEST_F(EditorWindow, AttachesWhenTheFilesAreTheRunningTreesAndDetachesCleanly) {
  Put("bot/wait", kWait);
  BaseEntity* bot = Make();
  ASSERT_TRUE(scheduler->SetBehavior("bot/wait", *bot, nullptr));
  BehaviorTreeInstance* instance = scheduler->FindInstance(bot->Handle());
  ASSERT_NE(instance, nullptr);

  ASSERT_TRUE(window.AttachDebugger(bot->Handle()));
  BehaviorEditor* doc = window.Find(StringView("bot/wait"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->DebugState().active);
  EXPECT_EQ(doc->DebugState().entity, bot->Handle());
  EXPECT_NE(instance->context.recorder, nullptr);
  EXPECT_EQ(doc->Nodes()[2].runtimeFirst, instance->Tree()->RootNode()->nodeId);
  EXPECT_FALSE(window.warnFileDiffers || window.warnHashDiffers);

  window.StopDebugging(*doc);
  EXPECT_FALSE(doc->DebugState().active);
  EXPECT_EQ(instance->context.recorder, nullptr);

  // The file changes after the tree was loaded: the running tree no longer matches the files.
  Put("bot/wait", std::string(kWait) + "\n");
  EXPECT_FALSE(window.AttachDebugger(bot->Handle()));
  EXPECT_TRUE(window.warnHashDiffers);
  EXPECT_FALSE(doc->DebugState().active);
  EXPECT_FALSE(window.AttachDebugger(0x12345));  // no behaviour runs there
}

TEST_F(EditorWindow, ASessionEndsWithItsInstance) {
  Put("bot/wait", kWait);
  BaseEntity* bot = Make();
  ASSERT_TRUE(scheduler->SetBehavior("bot/wait", *bot, nullptr));
  ASSERT_TRUE(window.AttachDebugger(bot->Handle()));
  scheduler->RemoveBehavior(*bot);
  scheduler->Cleanup();
  window.Update();
  EXPECT_FALSE(window.Find(StringView("bot/wait"))->DebugState().active);
}

TEST_F(EditorWindow, ModifiedFlagsFollowTheWritersText) {
  Put("bot/wait", kWait);  // written by hand: not the writer's text
  BehaviorEditor* handMade = window.Open(StringView("bot/wait"));
  ASSERT_NE(handMade, nullptr);
  BehaviorEditor* fresh = window.New();
  EXPECT_EQ(window.Open(StringView("bot/none")), nullptr);  // a failed load keeps no document
  EXPECT_EQ(window.Documents().size(), 2u);
  window.UpdateModifiedFlags();
  EXPECT_TRUE(handMade->modified);
  EXPECT_FALSE(fresh->modified);
  EXPECT_EQ(window.Open(StringView("bot/wait")), handMade);
}

}  // namespace
}  // namespace Game_App_BehaviorEditorWindow_test
