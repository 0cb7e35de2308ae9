// The behaviour editor's window host: documents opened and kept, the modified flags, the debugger
// attaching only when the files the editor shows are those the running tree was built from, and what
// the window draws: its widgets, each document's canvas, and the running instance's statuses.
#include "Game/App/BehaviorEditorWindow.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "../../Engine/Renderer/FakeTextures.h"
#include "../AI/BehaviorTestSupport.h"
#include "Core/TextFold/TextFold.h"
#include "Engine/UI/ImGui.h"
#include "Game/AI/BehaviorDebugRecorder.h"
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

// A sequence of a Wait and a Running leaf whose pin a proxy feeds, with one connector on the Root's
// link and one group: every kind of thing the canvas draws.
const char* const kDrawn =
    "<Behavior><Blackboard entry_count=\"1\"><Entry key=\"speed\" type=\"float\"/></Blackboard>"
    "<Nodes count=\"2\" flow=\"1\"><Node id=\"0\" name=\"Sequence\" pos=\"40 100\" root=\"true\">"
    "<Child id=\"1\"/></Node><Node id=\"1\" name=\"Wait\" pos=\"240 100\"/></Nodes>"
    "<Proxies count=\"1\"><Proxy id=\"0\" name=\"Get Game Time\" pos=\"60 300\"/></Proxies>"
    "<Properties><Property from_proxy_output=\"0\" to_node=\"1\" to_input=\"Time\"/></Properties>"
    "<Connectors count=\"1\"><Connector id=\"0\" pos=\"20 60\" from_root=\"true\" to_node=\"0\"/></Connectors>"
    "<Groups><Group pos=\"0 0\" size=\"400 200\" color=\"4278190335\" name=\"main\"/></Groups></Behavior>";

class EditorDrawing : public EditorWindow {
 protected:
  void SetUp() override {
    EditorWindow::SetUp();
    ImGui::SetCurrentContext(&ui);
    ui.SetSwitch(StringView(BehaviorEditorWindow::kPanelSwitch), true);
  }
  void TearDown() override {
    ImGui::SetCurrentContext(nullptr);
    EditorWindow::TearDown();
  }
  // One frame of the game logic's: the trees tick, then the window.
  void UiFrame() {
    Frame();
    ui.NewFrame();
    window.Update();
    ui.EndFrame();
  }
  const NodeCanvas::DrawCommand* Drawn(const BehaviorEditor& doc, NodeCanvas::DrawKind kind, u64 id) {
    return doc.Canvas()->FindDrawn(kind, id);
  }
  texturetest::FakeTextures textures;
  ImGui::Context ui;
};

TEST_F(EditorDrawing, TheCanvasDrawsEveryNodeConnectorGroupAndLinkOfTheDocument) {
  Put("bot/drawn", kDrawn);
  BehaviorEditor* doc = window.Open(StringView("bot/drawn"));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Nodes().size(), 5u);  // Init, Root, Sequence, Wait, the proxy
  ASSERT_EQ(doc->Connectors().size(), 1u);
  UiFrame();

  for (const EditorNode& n : doc->Nodes()) {
    SCOPED_TRACE(n.title.c_str());
    const NodeCanvas::DrawCommand* node = Drawn(*doc, NodeCanvas::DrawKind::Node, n.id);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->text, n.title.c_str());
    if (n.input.id) {
      EXPECT_NE(Drawn(*doc, NodeCanvas::DrawKind::Pin, n.input.id), nullptr);
    }
    if (n.output.id) {
      EXPECT_NE(Drawn(*doc, NodeCanvas::DrawKind::Pin, n.output.id), nullptr);
    }
    for (const EditorPropertyPin& p : n.properties) EXPECT_NE(Drawn(*doc, NodeCanvas::DrawKind::Pin, p.id), nullptr);
  }
  // Positions come from the file, sizes from the drawing: the Wait node's rectangle is what was drawn.
  const EditorNode& wait = doc->Nodes()[3];
  const NodeCanvas::DrawCommand* waitDrawn = Drawn(*doc, NodeCanvas::DrawKind::Node, wait.id);
  ASSERT_NE(waitDrawn, nullptr);
  EXPECT_EQ(waitDrawn->x0, 240.0f);
  EXPECT_EQ(waitDrawn->y0, 100.0f);
  EXPECT_FLOAT_EQ(waitDrawn->y1 - waitDrawn->y0,
                  NodeCanvas::kNodeTitleHeight + NodeCanvas::kNodeRowHeight * (1 + wait.properties.size()));
  ASSERT_NE(Drawn(*doc, NodeCanvas::DrawKind::Node, doc->Connectors()[0].id), nullptr);
  const NodeCanvas::DrawCommand* group = Drawn(*doc, NodeCanvas::DrawKind::Group, doc->Groups()[0].id);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->text, "main");
  EXPECT_EQ(group->color, 4278190335u);
  // Every link joins drawn pins: the Root's link in two hops through the connector, the sequence's
  // child, the proxy's output to the Wait's pin.
  ASSERT_EQ(doc->Links().size(), 4u);
  for (const EditorLink& l : doc->Links()) {
    const NodeCanvas::DrawCommand* link = Drawn(*doc, NodeCanvas::DrawKind::Link, l.id);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->owner, l.start);
    EXPECT_EQ(link->other, l.end);
  }

  // The window's widgets: the document with its blackboard.
  const ImGui::WidgetRecord* entry = nullptr;
  for (const ImGui::WidgetRecord& w : ui.Widgets())
    if (w.kind == ImGui::WidgetKind::Text && w.label.View() == StringView("speed: float")) entry = &w;
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->path.View().sv().find("Blackboard"), std::string_view::npos);
}

TEST_F(EditorDrawing, TheBackgroundIsDrawnOnceItsTextureHasLoadedAndTheDocumentLetsItGo) {
  Put("bot/wait", kWait);
  BehaviorEditor* doc = window.Open(StringView("bot/wait"));
  ASSERT_NE(doc, nullptr);
  const u32 name = NameTable::Intern(StringView("textures/blueprint_background"));
  ASSERT_EQ(textures.textures.count(name), 1u);
  EXPECT_EQ(doc->Background(), &textures[name]);
  EXPECT_EQ(textures[name].refs, 1);
  UiFrame();
  EXPECT_EQ(Drawn(*doc, NodeCanvas::DrawKind::Background, 0), nullptr);  // still loading
  textures[name].loaded = true;
  UiFrame();
  const NodeCanvas::DrawCommand* background = Drawn(*doc, NodeCanvas::DrawKind::Background, 0);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->texture, 1000 + name);
  window.Close(doc);
  EXPECT_EQ(textures[name].refs, 0);
}

TEST_F(EditorDrawing, ADragOnTheCanvasMovesTheNodeAndChangesTheDocumentsText) {
  Put("bot/drawn", kDrawn);
  BehaviorEditor* doc = window.Open(StringView("bot/drawn"));
  ASSERT_NE(doc, nullptr);
  UiFrame();
  const u64 before = doc->CalcDocumentHash();
  const u64 wait = doc->Nodes()[3].id;
  ASSERT_TRUE(doc->Canvas()->QueueDrag(wait, 1.0f, 0.0f));
  UiFrame();
  EXPECT_EQ(Drawn(*doc, NodeCanvas::DrawKind::Node, wait)->x0, 241.0f);
  EXPECT_NE(doc->CalcDocumentHash(), before);  // positions are part of the text
  ASSERT_TRUE(doc->Canvas()->QueueDrag(wait, -1.0f, 0.0f));
  UiFrame();
  EXPECT_EQ(doc->CalcDocumentHash(), before);
}

TEST_F(EditorDrawing, AnAttachedDocumentShowsTheStatusesOfItsRunningNodes) {
  // A Wait of 10 s: it runs for many frames.
  Put("bot/wait", std::string(kWait).insert(std::string(kWait).find("</Behavior>"),
                                            "<Values><Value node=\"1\" input=\"Time\" value=\"41200000\"/></Values>"));
  BaseEntity* bot = Make();
  ASSERT_TRUE(scheduler->SetBehavior("bot/wait", *bot, nullptr));
  const BehaviorEditorWindow::Activity before = window.ActivityCounts();
  BehaviorEditor* doc = window.Open(StringView("bot/wait"));
  ASSERT_NE(doc, nullptr);
  UiFrame();
  EXPECT_EQ(window.ActivityCounts().liveFrames, before.liveFrames);  // nothing attached yet
  const u64 waitId = doc->Nodes()[3].id;
  const u32 byKind = Drawn(*doc, NodeCanvas::DrawKind::Node, waitId)->color;
  EXPECT_EQ(doc->Nodes()[3].liveFlag, 0);  // nothing attached: nothing shown

  ASSERT_TRUE(window.AttachDebugger(bot->Handle()));
  ASSERT_EQ(window.Find(StringView("bot/wait")), doc);
  UiFrame();
  const EditorNode& sequence = doc->Nodes()[2];
  const EditorNode& waitNode = doc->Nodes()[3];
  // The Wait runs and is reported this frame; the sequence above it waits on the stack without a tick.
  ASSERT_EQ(waitNode.liveFlag, 1);
  EXPECT_EQ(waitNode.liveStatus, u64(kBehaviorRunning));
  EXPECT_STREQ(waitNode.liveText.c_str(), "Running");
  EXPECT_EQ(sequence.liveFlag, 0);
  EXPECT_EQ(doc->Nodes()[0].liveFlag, 0);  // fixed nodes stand for no running node
  EXPECT_NE(Drawn(*doc, NodeCanvas::DrawKind::Node, waitId)->color, byKind);
  bool listed = false;
  for (const ImGui::WidgetRecord& w : ui.Widgets()) listed |= w.label.View() == StringView("Wait: Running");
  EXPECT_TRUE(listed);
  // Counted for the run's closing line: the document, its session and the frame that lit the Wait.
  const BehaviorEditorWindow::Activity& now = window.ActivityCounts();
  EXPECT_EQ(now.documents, before.documents + 1);
  EXPECT_EQ(now.sessions, before.sessions + 1);
  EXPECT_EQ(now.liveFrames, before.liveFrames + 1);
  EXPECT_GE(now.mostLitNodes, 1u);

  // Once detached, nodes are drawn by their kind again.
  window.StopDebugging(*doc);
  UiFrame();
  EXPECT_EQ(Drawn(*doc, NodeCanvas::DrawKind::Node, waitId)->color, byKind);
}

TEST_F(EditorDrawing, ThePaletteListsTheGroupsWhoseNamesHoldTheSearchInAnyCase) {
  TextFold::InitTable();  // the core start's folding table
  BehaviorEditor* doc = window.New();
  std::snprintf(doc->panels[0].filter, sizeof(doc->panels[0].filter), "%s", "SeQ");
  UiFrame();
  std::vector<std::string> listed;
  for (const ImGui::WidgetRecord& w : ui.Widgets())
    if (w.kind == ImGui::WidgetKind::Text && w.path.View().sv().find("/Palette/") != std::string_view::npos)
      listed.emplace_back(w.label.View().sv());
  ASSERT_FALSE(listed.empty());
  bool sequence = false;
  for (const std::string& l : listed) {
    std::string lower = l;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("seq"), std::string::npos) << l;
    sequence |= l == "Sequence";
  }
  EXPECT_TRUE(sequence);

  // No filter: every group of every list, the typed variants of one name once.
  doc->panels[0].filter[0] = 0;
  UiFrame();
  size_t all = 0, setValue = 0;
  for (const ImGui::WidgetRecord& w : ui.Widgets())
    if (w.kind == ImGui::WidgetKind::Text && w.path.View().sv().find("/Palette/") != std::string_view::npos) {
      ++all;
      setValue += w.label.View().sv().rfind("Set Value (", 0) == 0;
    }
  size_t groups = 0;
  for (const PaletteGroupList& list : doc->Palette().lists) groups += list.size();
  EXPECT_EQ(all, groups);
  EXPECT_EQ(setValue, 1u);
}

TEST_F(EditorDrawing, TheWindowDrawsOnlyWhileItsSwitchIsOnAndItsCloseButtonsWork) {
  Put("bot/wait", kWait);
  BehaviorEditor* doc = window.Open(StringView("bot/wait"));
  ASSERT_NE(doc, nullptr);
  ui.SetSwitch(StringView(BehaviorEditorWindow::kPanelSwitch), false);
  UiFrame();
  EXPECT_TRUE(ui.Widgets().Empty());
  EXPECT_TRUE(doc->Canvas()->DrawList().Empty());

  ui.SetSwitch(StringView(BehaviorEditorWindow::kPanelSwitch), true);
  char path[300];
  std::snprintf(path, sizeof(path), "Behavior editor/%u: bot/wait/Close", doc->Number());
  ui.QueueClick(StringView(path));
  UiFrame();
  EXPECT_EQ(window.Find(StringView("bot/wait")), nullptr);
  ui.QueueClick(StringView("Behavior editor"));
  UiFrame();
  EXPECT_FALSE(ui.Switch(StringView(BehaviorEditorWindow::kPanelSwitch)));
}

}  // namespace
}  // namespace Game_App_BehaviorEditorWindow_test
