// The behaviour editor's documents: loading files into canvas graphs (with repairs and refusals),
// the canonical writer and its hashes against the runtime's, the macro and Lua catalogues, the
// palette, the file tree and the live-debug numbering that maps a running tree's node ids to nodes.
#include <xxhash.h>

#include <string>

#include "BehaviorTestSupport.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/Editor/BehaviorEditor.h"

namespace Game_AI_BehaviorEditor_test {
namespace {

struct Text final : IXmlWriter {
  void Write(const void* data, size_t length) override { bytes.append(static_cast<const char*>(data), length); }
  std::string bytes;
};

[[maybe_unused]] const char* NameOf(u32 id) { return NameTable::GetText(id); }

class BehaviorEditorTest : public behaviortest::BehaviorFixture {
 protected:
  // The folder mount lists what it held when mounted and learns of later files when they are first
  // opened: a file written by a test is opened once so that the file tree sees it.
  void Put(const std::string& name, const std::string& text) {
    BehaviorFixture::Put(name, text);
    FileSystem::Exists(StringView(("gamedata/behaviors/" + name + ".xml").c_str()));
  }
  std::unique_ptr<BehaviorEditor> New() { return std::make_unique<BehaviorEditor>(nullptr, NodeCanvas::Config()); }
  // A document opened as the editor window opens one: null when the load fails.
  std::unique_ptr<BehaviorEditor> Open(const char* name) {
    auto doc = New();
    NodeCanvas::SetCurrentEditor(doc->Canvas());
    const bool ok = doc->LoadBehavior(StringView(name));
    NodeCanvas::SetCurrentEditor(nullptr);
    return ok ? std::move(doc) : nullptr;
  }
  static std::string Canonical(const BehaviorEditor& doc) {
    NodeCanvas::SetCurrentEditor(doc.Canvas());
    XmlDocument xml;
    doc.Write(xml);
    Text text;
    xml.Save(text, "  ", kXmlFormatIndent);
    NodeCanvas::SetCurrentEditor(nullptr);
    return text.bytes;
  }
  const EditorNode* Titled(const BehaviorEditor& doc, const char* title) {
    for (const EditorNode& n : doc.Nodes())
      if (n.title == StringView(title)) return &n;
    return nullptr;
  }
};

// A behaviour in the writer's own form: every element kind, a connector on the link from the
// Sequence to its second child, a proxy feeding a pin and a group.
const char* const kCanonical =
    "<?xml version=\"1.0\"?>\n"
    "<Behavior>\n"
    "  <Comment>patrols</Comment>\n"
    "  <Blackboard controller=\"Test Controller\" entry_count=\"2\">\n"
    "    <Entry key=\"target\" comment=\"who\" type=\"uint32_t\" access_read=\"true\" />\n"
    "    <Entry key=\"goal\" type=\"Vec3\" access_read=\"true\" access_write=\"true\" />\n"
    "  </Blackboard>\n"
    "  <Nodes count=\"3\" flow=\"2\" root_pos=\"0 100\" init_pos=\"0 0\">\n"
    "    <Node id=\"0\" name=\"Sequence\" pos=\"200 100\" root=\"true\">\n"
    "      <Child id=\"1\" />\n"
    "      <Child id=\"2\" />\n"
    "    </Node>\n"
    "    <Node id=\"1\" name=\"Test Leaf\" pos=\"400 50\" />\n"
    "    <Node id=\"2\" name=\"Test Leaf\" pos=\"400 150\" />\n"
    "  </Nodes>\n"
    "  <Proxies count=\"1\">\n"
    "    <Proxy id=\"0\" name=\"Test Add\" pos=\"-100 -7\" />\n"
    "  </Proxies>\n"
    "  <Values>\n"
    "    <Value blackboard=\"speed\" value=\"3f000000\" />\n"
    "    <Value blackboard=\"target\" value=\"9\" />\n"
    "    <Value blackboard=\"goal\" value=\"3f800000 0 c0000000\" />\n"
    "    <Value node=\"1\" input=\"id\" value=\"11\" />\n"
    "    <Value proxy=\"0\" input=\"b\" value=\"-3\" />\n"
    "  </Values>\n"
    "  <Properties>\n"
    "    <Property from_blackboard=\"target\" to_node=\"2\" to_input=\"id\" />\n"
    "  </Properties>\n"
    "  <Connectors count=\"1\">\n"
    "    <Connector id=\"0\" pos=\"300 150\" from_node=\"0\" to_node=\"2\" />\n"
    "  </Connectors>\n"
    "  <Groups>\n"
    "    <Group pos=\"-20 -30\" size=\"640 300\" color=\"4278190335\" name=\"Patrol\" comment=\"main loop\" />\n"
    "  </Groups>\n"
    "</Behavior>\n";

TEST_F(BehaviorEditorTest, ACanonicalFileWritesBackByteForByteAndHashesAsLoaded) {
  Put("bot/canon", kCanonical);
  auto doc = Open("bot/canon");
  ASSERT_TRUE(doc);
  EXPECT_EQ(Canonical(*doc), kCanonical);
  EXPECT_EQ(doc->LoadedFileHash(), XXH3_64bits(kCanonical, std::strlen(kCanonical)));
  EXPECT_EQ(doc->CalcDocumentHash(), doc->LoadedFileHash());
  EXPECT_TRUE(doc->IsUnmodified());
  // Init, Root, three flow nodes, one proxy; every canvas id distinct.
  ASSERT_EQ(doc->Nodes().size(), 6u);
  EXPECT_EQ(doc->Connectors().size(), 1u);
  EXPECT_EQ(doc->Groups().size(), 1u);
  // A move on the canvas is a change of the text.
  NodeCanvas::SetCurrentEditor(doc->Canvas());
  BehaviorEditor::SetPosition(doc->Nodes()[3].id, 400, 51);
  NodeCanvas::SetCurrentEditor(nullptr);
  EXPECT_NE(doc->CalcDocumentHash(), doc->LoadedFileHash());
  EXPECT_FALSE(doc->IsUnmodified());
}

// A macro of two leaves and a Sequence marked input over them, with one proxy: four runtime ids,
// its input third.
const char* const kPairMacro =
    "<?xml version=\"1.0\"?>\n<BehaviorMacro ui_name=\"Pair\">\n"
    "<Blackboard><Entry key=\"k\" type=\"int32_t\" public=\"true\"/></Blackboard>\n"
    "<Nodes><Node id=\"0\" name=\"Test Leaf\"/><Node id=\"1\" name=\"Test Leaf\"/>"
    "<Node id=\"2\" name=\"Sequence\" input=\"true\"><Child id=\"0\"/><Child id=\"1\"/></Node></Nodes>\n"
    "<Proxies count=\"1\"><Proxy id=\"0\" name=\"Test Add\"/></Proxies>\n"
    "</BehaviorMacro>\n";

// The same macro twice under a Sequence, between two leaves, and a proxy of the behaviour's own.
const char* const kPatrol =
    "<?xml version=\"1.0\"?>\n<Behavior>\n<Nodes>"
    "<Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/><Child id=\"3\"/><Child id=\"4\"/></Node>"
    "<Node id=\"1\" name=\"Test Leaf\"/><Node id=\"2\" macro=\"m/pair\"/><Node id=\"3\" macro=\"m/pair\"/>"
    "<Node id=\"4\" name=\"Test Leaf\"/></Nodes>\n"
    "<Proxies count=\"1\"><Proxy id=\"0\" name=\"Test Add\"/></Proxies>\n</Behavior>\n";

// The debugger attaches when the editor's hash of the files equals the running tree's, and the ids
// the running nodes report then name the document's nodes.
TEST_F(BehaviorEditorTest, TheRunningTreeHashesAndNumbersItsNodesAsTheEditorDoes) {
  Put("m/pair", kPairMacro);
  Put("bot/patrol", kPatrol);
  BaseEntity* bot = Make();
  ASSERT_TRUE(scheduler->SetBehavior("bot/patrol", *bot, nullptr));
  const BehaviorTree* tree = scheduler->FindTree(StringView("bot/patrol"));
  ASSERT_NE(tree, nullptr);

  auto doc = Open("bot/patrol");
  ASSERT_TRUE(doc);
  u64 hash = 0;
  ASSERT_TRUE(doc->CalcBehaviorHash(StringView("bot/patrol"), hash));
  EXPECT_EQ(hash, tree->ContentHash());
  EXPECT_EQ(doc->LoadedFileHash(), BehaviorEditor::FileContentHash(StringView("gamedata/behaviors/bot/patrol.xml")));
  doc->AssignRuntimeIndices();
  doc->StartDebugSession(bot->Handle());
  EXPECT_TRUE(doc->DebugState().active);

  // Document order: Init, Root, Sequence, Leaf, Pair, Pair, Leaf, proxy.
  const auto& n = doc->Nodes();
  ASSERT_EQ(n.size(), 8u);
  struct Row {
    u32 node;
    u16 first, last, input;
  } rows[] = {{2, 0, 0, 0}, {3, 1, 1, 1}, {4, 2, 5, 4}, {5, 6, 9, 8}, {6, 10, 10, 10}, {7, 11, 11, 11}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    EXPECT_EQ(n[r.node].runtimeFirst, r.first);
    EXPECT_EQ(n[r.node].runtimeLast, r.last);
    EXPECT_EQ(n[r.node].runtimeInput, r.input);
  }
  EXPECT_EQ(n[0].runtimeFirst, 0xFFFF);  // fixed nodes are never numbered
  EXPECT_EQ(n[1].runtimeFirst, 0xFFFF);

  BehaviorTaskNode* root = tree->RootNode();
  ASSERT_EQ(root->GetChildCount(), 4u);
  EXPECT_EQ(root->nodeId, n[2].runtimeFirst);
  EXPECT_EQ(root->GetChild(0)->nodeId, n[3].runtimeFirst);
  EXPECT_EQ(root->GetChild(3)->nodeId, n[6].runtimeFirst);
  for (u32 m = 0; m < 2; ++m) {
    const EditorNode& macro = n[4 + m];
    BehaviorTaskNode* input = root->GetChild(1 + m);
    EXPECT_EQ(input->nodeId, macro.runtimeInput);
    ASSERT_EQ(input->GetChildCount(), 2u);
    for (u32 c = 0; c < input->GetChildCount(); ++c) {
      EXPECT_GE(input->GetChild(c)->nodeId, macro.runtimeFirst);
      EXPECT_LE(input->GetChild(c)->nodeId, macro.runtimeLast);
    }
  }

  // A changed macro byte changes the behaviour's hash.
  std::string edited = kPairMacro;
  edited.replace(edited.find("Pair"), 4, "Pear");
  Put("m/pair", edited);
  u64 after = 0;
  ASSERT_TRUE(doc->CalcBehaviorHash(StringView("bot/patrol"), after));
  EXPECT_NE(after, hash);

  doc->StopDebugSession();
  doc->StopDebugSession();
  EXPECT_FALSE(doc->DebugState().active);
  EXPECT_EQ(doc->DebugState().entity, 0xFFFFFFFFu);
  EXPECT_EQ(doc->DebugViewValue(), 0xFFFFFFFFFFFFull);
}

// Built-in, macro and Lua task nodes, then function nodes; a macro whose descriptor is missing keeps
// its range unnumbered and shifts nothing.
TEST_F(BehaviorEditorTest, RuntimeIndicesOfTaskNodesMacrosLuaNodesAndProxies) {
  ASSERT_TRUE(RunLua("BehaviorNodes = { L = { type = 'Task', Tick = function(self) return 2 end } }"));
  Put("m/pair", kPairMacro);
  Put("bot/mixed",
      "<Behavior><Nodes><Node id=\"0\" name=\"Test Leaf\"/><Node id=\"1\" name=\"Test Leaf\"/>"
      "<Node id=\"2\" macro=\"m/pair\"/><Node id=\"3\" lua_node=\"L\"/></Nodes>"
      "<Proxies><Proxy id=\"0\" name=\"Test Add\"/><Proxy id=\"1\" name=\"Test Add\"/></Proxies></Behavior>");
  auto doc = Open("bot/mixed");
  ASSERT_TRUE(doc);
  doc->AssignRuntimeIndices();
  const auto& n = doc->Nodes();
  ASSERT_EQ(n.size(), 8u);
  const u16 expected[][3] = {{0, 0, 0}, {1, 1, 1}, {2, 5, 4}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}};
  for (u32 i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n[2 + i].runtimeFirst, expected[i][0]);
    EXPECT_EQ(n[2 + i].runtimeLast, expected[i][1]);
    EXPECT_EQ(n[2 + i].runtimeInput, expected[i][2]);
  }

  // The macro's file goes bad; the next numbering leaves its node unnumbered and the rest follow
  // the leaves directly.
  auto fresh = Open("bot/mixed");
  ASSERT_TRUE(fresh);
  Put("m/pair", "<BehaviorMacro><Blackboard/><Nodes/></BehaviorMacro>");
  fresh->ReloadMacros();
  fresh->AssignRuntimeIndices();
  EXPECT_EQ(fresh->Nodes()[4].runtimeFirst, 0xFFFF);
  EXPECT_EQ(fresh->Nodes()[5].runtimeFirst, 2);
  EXPECT_EQ(fresh->Nodes()[7].runtimeFirst, 4);
}

}  // namespace
}  // namespace Game_AI_BehaviorEditor_test
