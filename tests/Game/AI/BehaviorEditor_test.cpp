// The behaviour editor's documents: loading files into canvas graphs (with repairs and refusals),
// the canonical writer and its hashes against the runtime's, the macro and Lua catalogues, the
// palette, the file tree and the live-debug numbering that maps a running tree's node ids to nodes.
#include <xxhash.h>

#include <map>
#include <set>
#include <string>

#include "BehaviorTestSupport.h"
#include "Core/Memory/GlobalHeap.h"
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

// Macro descriptors: sizes, counts, inputs, flags and refusals, each row one macro set.
TEST_F(BehaviorEditorTest, MacroDescriptorsCountTheirNodesAndRefuseWhatTheyCannotDescribe) {
  const std::string leaf = "<Node name=\"Test Leaf\"/>";
  Put("sub3", "<BehaviorMacro><Blackboard/><Nodes>" + leaf + "<Node name=\"Test Leaf\" input=\"1\"/>" + leaf +
                  "</Nodes></BehaviorMacro>");
  Put("sub2", "<BehaviorMacro><Blackboard/><Nodes>" + leaf + leaf + "<Node name=\"Test Leaf\" input=\"1\"/>" +
                  "</Nodes></BehaviorMacro>");
  // Two built-in nodes (the second the input), a sub-macro of count 3, two proxies: 7, input 1.
  Put("seven", "<BehaviorMacro><Blackboard/><Nodes>" + leaf + "<Node name=\"Test Leaf\" input=\"1\"/>" +
                   "<Node macro=\"sub3\"/></Nodes><Proxies count=\"2\"/></BehaviorMacro>");
  // The input on a sub-macro (input index 2) after one built-in node: 3.
  Put("late", "<BehaviorMacro><Blackboard/><Nodes>" + leaf + "<Node macro=\"sub2\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("twice", "<BehaviorMacro><Blackboard/><Nodes><Node macro=\"sub3\" input=\"1\"/><Node macro=\"sub3\"/>"
               "</Nodes></BehaviorMacro>");
  Put("refs", "<BehaviorMacro><Blackboard><Entry key=\"r\" type=\"float\" reference_only=\"1\"/>"
              "<Entry key=\"m\" type=\"bool\" mutable=\"false\"/></Blackboard>"
              "<Values><Value blackboard=\"m\" value=\"yes\"/></Values>"
              "<Nodes><Node name=\"Test Leaf\" input=\"1\" output=\"1\"/></Nodes></BehaviorMacro>");
  Put("onlyrefs", "<BehaviorMacro><Blackboard><Entry key=\"r\" type=\"Vec3\" reference_only=\"\"/></Blackboard>"
                  "<Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("widest", "<BehaviorMacro><Blackboard/><Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes>"
                "<Proxies count=\"32766\"/></BehaviorMacro>");
  auto doc = New();
  struct Row {
    const char* name;
    i16 count, input;
    BehaviorNodeKind kind;
  } rows[] = {{"sub3", 3, 1, BehaviorNodeKind::Leaf},   {"sub2", 3, 2, BehaviorNodeKind::Leaf},
              {"seven", 7, 1, BehaviorNodeKind::Leaf},  {"late", 4, 3, BehaviorNodeKind::Leaf},
              {"twice", 6, 1, BehaviorNodeKind::Leaf},  {"refs", 1, 0, BehaviorNodeKind::Decorator},
              {"onlyrefs", 1, 0, BehaviorNodeKind::Leaf},  {"widest", 32767, 0, BehaviorNodeKind::Leaf}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const MacroDesc* d = doc->FindOrLoadMacroDesc(StringView(r.name));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nodeCount, r.count);
    EXPECT_EQ(d->inputIndex, r.input);
    EXPECT_EQ(d->nodeKind, r.kind);
  }
  // The sub-macro used twice: its hash fed twice, its name listed twice.
  const MacroDesc* twice = doc->FindOrLoadMacroDesc(StringView("twice"));
  const MacroDesc* sub3 = doc->FindOrLoadMacroDesc(StringView("sub3"));
  ASSERT_TRUE(twice && sub3);
  const u64 fileHash = BehaviorEditor::FileContentHash(StringView("gamedata/behaviors/twice.xml"));
  const u64 parts[] = {fileHash, sub3->hash, sub3->hash};
  EXPECT_EQ(twice->hash, XXH3_64bits(parts, sizeof(parts)));
  EXPECT_EQ(twice->referencedMacros, (std::vector<u32>{sub3->name, sub3->name}));
  // Presence sets a flag; a reference-only entry has no storage.
  const MacroDesc* refs = doc->FindOrLoadMacroDesc(StringView("refs"));
  ASSERT_EQ(refs->entries.size(), 2u);
  EXPECT_EQ(refs->entries[0].flags, u32(kEditorPinReferenceOnly));
  EXPECT_EQ(refs->entries[0].offset, 0);
  EXPECT_EQ(refs->entries[1].flags, u32(kEditorPinMutable));
  EXPECT_TRUE(*reinterpret_cast<const bool*>(refs->defaults->Data() + refs->entries[1].offset));
  EXPECT_EQ(doc->FindOrLoadMacroDesc(StringView("onlyrefs"))->defaultsSize, 0u);
  EXPECT_EQ(doc->FindOrLoadMacroDesc(StringView("onlyrefs"))->defaults, nullptr);

  // Refusals: each logs its reason and stores nothing.
  Put("self", "<BehaviorMacro><Blackboard/><Nodes><Node macro=\"self\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("ping", "<BehaviorMacro><Blackboard/><Nodes><Node macro=\"pong\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("pong", "<BehaviorMacro><Blackboard/><Nodes><Node macro=\"ping\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("vec", "<BehaviorMacro><Blackboard><Entry key=\"v\" type=\"vec3\"/></Blackboard><Nodes/></BehaviorMacro>");
  Put("ctl", "<BehaviorMacro><Blackboard controller=\"Test Controller\"/><Values><Value blackboard=\"speed\" value=\"0\"/>"
             "</Values><Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("noin", "<BehaviorMacro><Blackboard/><Nodes><Node name=\"Test Leaf\"/></Nodes></BehaviorMacro>");
  Put("bad", "<BehaviorMacro><Blackboard/><Nodes><Node macro=\"\" input=\"1\"/></Nodes></BehaviorMacro>");
  Put("plain", "<Behavior><Blackboard/><Nodes/></Behavior>");
  Put("huge", "<BehaviorMacro><Blackboard/><Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes>"
              "<Proxies count=\"32767\"/></BehaviorMacro>");
  Put("negative", "<BehaviorMacro><Blackboard/><Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes>"
                  "<Proxies count=\"-1\"/></BehaviorMacro>");
  struct Refusal {
    const char* name;
    const char* message;  // empty: refused without a word
    int lines;            // lines logged in all
  } refusals[] = {
      {"self", "Reference cycle detected for `self`.", 2},
      {"ping", "Reference cycle detected for `ping`.", 3},
      {"vec", "Blackboard entry: `v` in behavior macro `gamedata/behaviors/vec.xml` has invalid type.", 1},
      {"ctl", "Unknown value `speed` in behavior macro `gamedata/behaviors/ctl.xml`.", 1},
      {"noin", "Macro `gamedata/behaviors/noin.xml` doesn't have an input.", 1},
      {"bad", "Macro `gamedata/behaviors/bad.xml` has invalid format.", 1},
      {"missing", "Failed to open: `gamedata/behaviors/missing.xml`.", 1},
      {"plain", "", 0},
      {"huge", "Macro `gamedata/behaviors/huge.xml` has an invalid node count 32768.", 1},
      {"negative", "Macro `gamedata/behaviors/negative.xml` has an invalid node count 0.", 1},
  };
  const size_t before = doc->MacroDescs().size();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    log.lines.clear();
    EXPECT_EQ(doc->FindOrLoadMacroDesc(StringView(r.name)), nullptr);
    EXPECT_EQ(static_cast<int>(log.lines.size()), r.lines);
    if (r.message[0]) {
      EXPECT_EQ(log.Count(std::string("BehaviorEditor::FindOrLoadMacroDesc: ") + r.message), 1);
    }
    EXPECT_TRUE(BehaviorEditor::LoadingStack().empty());
  }
  EXPECT_EQ(doc->MacroDescs().size(), before);
  // The cycle's stack lines name the macros outermost first.
  log.lines.clear();
  doc->FindOrLoadMacroDesc(StringView("ping"));
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[1].second, "ping");
  EXPECT_EQ(log.lines[2].second, "pong");
}

// The loader's repairs and refusals: what stays of the document and what is said.
TEST_F(BehaviorEditorTest, LoadingRepairsWhatItCanAndRefusesTheRest) {
  struct Row {
    const char* body;
    bool loads;
    const char* message;  // after "BehaviorEditor::LoadBehavior: "
    u32 nodes;            // when it loads
  } rows[] = {
      // A node of no known type in the middle goes; the others keep their relation.
      {"<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/></Node>"
       "<Node id=\"1\" name=\"No Such Node\"/><Node id=\"2\" name=\"Test Leaf\"/></Nodes>",
       true, "Couldn't find node with name: `No Such Node` and template type: `none`.", 4},
      {"<Nodes><Node id=\"0\" name=\"Test Leaf\"/></Nodes><Values><Value blackboard=\"nope\"/></Values>",
       false, "Couldn't find blackboard entry: `nope`.", 0},
      {"<Nodes><Node id=\"0\" name=\"Test Leaf\"/></Nodes><Properties><Property from_blackboard=\"nope\" to_node=\"0\" "
       "to_input=\"id\"/></Properties>",
       true, "Couldn't find blackboard entry: `nope`.", 3},
      {"<Nodes><Node id=\"0\" name=\"Test Leaf\"/></Nodes><Properties><Property from_blackboard=\"self\" to_node=\"0\" "
       "to_input=\"nopin\"/></Properties>",
       true, "Couldn't find input field `nopin` in node: `Test Leaf[0]`.", 3},
      {"<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"/></Nodes><Connectors count=\"1\"><Connector id=\"0\" "
       "from_root=\"true\" to_node=\"0\" to_input=\"nopin\"/></Connectors>",
       true, "Removed connector with id '0'.", 3},
      {"<Proxies><Proxy id=\"0\" name=\"Test Add\"/></Proxies><Connectors count=\"1\"><Connector id=\"0\" "
       "from_root=\"true\" to_proxy=\"0\" to_input=\"nopin\"/></Connectors>",
       false, "Couldn't find input field `nopin` in proxy: `Test Add[0]`.", 0},
      {"<Connectors count=\"1\"><Connector id=\"1\" from_root=\"true\"/></Connectors>", false,
       "Invalid connector id: 1.", 0},
      {"<Nodes><Node id=\"0\" name=\"Test Leaf\"/></Nodes><Values><Value input=\"id\"/></Values>", false,
       "Input field is not specified.", 0},
      {"<Nodes><Node id=\"0\"/></Nodes>", false, "Couldn't find attribute for storage type", 0},
      // Indexes past what was loaded are refused, never followed.
      {"<Nodes><Node id=\"0\" name=\"Sequence\"><Child id=\"7\"/></Node></Nodes>", false,
       "Node index 7 points past the 1 nodes.", 0},
      {"<Nodes><Node id=\"0\" name=\"Test Leaf\"/></Nodes><Values><Value node=\"4294967295\" input=\"id\"/></Values>",
       false, "Node index 4294967295 points past the 1 nodes.", 0},
      {"<Properties><Property from_proxy_output=\"3\" to_proxy=\"0\" to_input=\"a\"/></Properties>"
       "<Proxies><Proxy id=\"0\" name=\"Test Add\"/></Proxies>",
       false, "Proxy index 3 points past the 1 proxies.", 0},
      {"<Connectors count=\"4000000000\"><Connector id=\"3999999999\" from_root=\"true\" to_connector=\"0\"/></Connectors>",
       false, "Invalid connector count: 4000000000.", 0},
  };
  int i = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    const std::string name = "repair" + std::to_string(i++);
    Put(name, std::string("<Behavior>") + r.body + "</Behavior>");
    log.lines.clear();
    auto doc = Open(name.c_str());
    EXPECT_EQ(doc != nullptr, r.loads);
    EXPECT_EQ(log.Count(std::string("BehaviorEditor::LoadBehavior: ") + r.message), 1);
    if (doc) {
      EXPECT_EQ(doc->Nodes().size(), r.nodes);
    }
  }
  // The dropped node's sibling is still the Sequence's child: the relation survives the drop.
  Put("drop", std::string("<Behavior>") + rows[0].body + "</Behavior>");
  auto doc = Open("drop");
  ASSERT_TRUE(doc);
  const std::string text = Canonical(*doc);
  EXPECT_NE(text.find("<Child id=\"1\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("flow=\"1\""), std::string::npos) << text;
}

// Entry links, the empty macro, and the ids a load draws.
TEST_F(BehaviorEditorTest, FixedNodesEntryLinksAndCanvasIds) {
  Put("both", "<Behavior><Nodes><Node id=\"0\" name=\"Test Leaf\" init=\"true\" root=\"true\"/></Nodes></Behavior>");
  auto doc = Open("both");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->Links().size(), 1u);
  EXPECT_EQ(doc->Links()[0].start, 2u);  // the Init's output
  EXPECT_EQ(doc->Links()[0].end, doc->Nodes()[2].input.id);
  // Init 1 (pin 2), Root 3 (pin 4), the leaf 5 with its input 6 and its pin 7, the link 8.
  EXPECT_EQ(doc->Nodes()[2].id, 5u);
  EXPECT_EQ(doc->Nodes()[2].input.id, 6u);
  EXPECT_EQ(doc->Nodes()[2].properties[0].id, 7u);
  EXPECT_EQ(doc->IdCounter(), 8u);
  EXPECT_EQ(doc->Nodes()[2].input.linkCount, 1u);

  Put("neither", "<Tree><Nodes/></Tree>");
  auto empty = Open("neither");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsMacro());
  ASSERT_EQ(empty->Nodes().size(), 2u);
  EXPECT_EQ(empty->Nodes()[0].title, StringView("Input"));
  EXPECT_EQ(empty->Nodes()[1].input.id, 4u);
  NodeCanvas::SetCurrentEditor(empty->Canvas());
  f32 x, y;
  BehaviorEditor::GetPosition(3, x, y);
  EXPECT_EQ(x, 300.0f);
  EXPECT_EQ(y, 0.0f);
  BehaviorEditor::GetPosition(99, x, y);  // unknown to the canvas
  EXPECT_EQ(x, FLT_MAX);
  NodeCanvas::SetCurrentEditor(nullptr);
  EXPECT_EQ(Open("missing"), nullptr);
  EXPECT_EQ(log.Count("BehaviorEditor::LoadBehavior: Failed to open: `gamedata/behaviors/missing.xml`."), 1);
}

// The palette groups typed variants under one name, splits function types at "Operator:", and sorts.
TEST_F(BehaviorEditorTest, ThePaletteGroupsVariantsByNameAndSortsTheGroups) {
  auto doc = New();
  const NodePalette& p = doc->Palette();
  auto find = [&](u32 list, const char* name) -> const PaletteGroup* {
    for (const PaletteGroup& g : p.lists[list])
      if (std::strcmp(g.members.front()->name, name) == 0) return &g;
    return nullptr;
  };
  struct Row {
    u32 list;
    const char* name;
    size_t members;
  } rows[] = {{kPaletteLeaf, "Set Value", 7}, {kPaletteOperator, "Operator: Add", 4}, {kPaletteFunction, "Get Health", 1},
              {kPaletteComposite, "Sequence", 1}, {kPaletteDecorator, "Inverse", 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const PaletteGroup* g = find(r.list, r.name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->members.size(), r.members);
  }
  EXPECT_EQ(find(kPaletteFunction, "Operator: Add"), nullptr);
  for (const PaletteGroupList& l : p.lists)
    for (size_t i = 1; i < l.size(); ++i)
      EXPECT_LT(std::strcmp(l[i - 1].members.front()->name, l[i].members.front()->name), 0);
  for (size_t i = 1; i < p.controllers.size(); ++i)
    EXPECT_LT(std::strcmp(p.controllers[i - 1]->name, p.controllers[i]->name), 0);
  // A node of a grouped name may switch its template type; one of a single type may not.
  Put("variants", "<Behavior><Nodes><Node id=\"0\" name=\"Set Value\" template=\"float\"/></Nodes>"
                  "<Proxies><Proxy id=\"0\" name=\"Get Health\"/></Proxies></Behavior>");
  auto doc2 = Open("variants");
  ASSERT_TRUE(doc2);
  EXPECT_TRUE(doc2->Nodes()[2].hasVariants);
  EXPECT_EQ(doc2->Nodes()[2].templateType, kBehaviorFloat);
  EXPECT_FALSE(doc2->Nodes()[3].hasVariants);
  const PaletteGroup* group = doc2->FindPaletteGroup(doc2->Nodes()[2]);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->members.size(), 7u);
}

// The file tree lists files below the root without their extension; "empty.xml" is left out.
TEST_F(BehaviorEditorTest, TheFileTreeAndDocumentNumbers) {
  Put("a", "<Behavior/>");
  Put("sub/b", "<Behavior/>");
  Put("sub/empty", "<Behavior/>");
  Put("sub/deep/b.old", "<Behavior/>");
  auto doc = New();
  auto next = New();
  EXPECT_EQ(next->Number(), doc->Number() + 1);
  const BehaviorFileFolder& t = doc->FileTree();
  ASSERT_EQ(t.files.size(), 1u);
  EXPECT_EQ(t.files[0].View(), StringView("a"));
  ASSERT_EQ(t.folders.size(), 1u);
  EXPECT_EQ(t.folders[0].path.View(), StringView("sub"));
  ASSERT_EQ(t.folders[0].files.size(), 1u);
  EXPECT_EQ(t.folders[0].files[0].View(), StringView("sub/b"));
  ASSERT_EQ(t.folders[0].folders.size(), 1u);
  ASSERT_EQ(t.folders[0].folders[0].files.size(), 1u);
  EXPECT_EQ(t.folders[0].folders[0].files[0].View(), StringView("sub/deep/b.old"));
}

// What each factory gives a node: pins by kind, ids in order, where the shown values live.
TEST_F(BehaviorEditorTest, NodeFactoriesGivePinsIdsAndStorage) {
  Put("m/refs", "<BehaviorMacro><Blackboard><Entry key=\"a\" type=\"int32_t\" public=\"1\"/>"
                "<Entry key=\"b\" type=\"float\" reference_only=\"1\"/><Entry key=\"c\" type=\"Vec3\"/>"
                "<Entry key=\"d\" type=\"String\"/></Blackboard><Values><Value blackboard=\"a\" value=\"42\"/></Values>"
                "<Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes></BehaviorMacro>");
  ASSERT_TRUE(RunLua("BehaviorNodes = { bg = { type = 'ConditionBackground', name = 'Background', "
                     "Condition = function(self) return true end } }"));
  auto doc = New();
  NodeCanvas::SetCurrentEditor(doc->Canvas());
  doc->CreateFixedBehaviorNodes(0, 100, 0, 0);
  const auto* tasks = &BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes);
  const auto* functions = &BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kFunctionNodes);
  EditorNode& leaf = doc->CreateBuiltInNode(tasks->Find(StringView("Test Leaf")), EditorNodeCategory::Leaf);
  EXPECT_EQ(leaf.id, 5u);
  EXPECT_EQ(leaf.input.id, 6u);
  EXPECT_EQ(leaf.output.id, 0u);
  ASSERT_EQ(leaf.properties.size(), 1u);
  EXPECT_EQ(leaf.properties[0].id, 7u);
  EXPECT_EQ(leaf.properties[0].state, PinState::Default);
  ASSERT_NE(leaf.properties[0].value, nullptr);
  EXPECT_NE(leaf.properties[0].value, leaf.properties[0].defaultValue);
  const u32 sequenceFirst = doc->IdCounter() + 1;
  EditorNode& seq = doc->CreateBuiltInNode(tasks->Find(StringView("Sequence")), EditorNodeCategory::Composite);
  EXPECT_EQ(seq.id, sequenceFirst);
  EXPECT_EQ(seq.output.id, sequenceFirst + 2);
  EditorNode& add = doc->CreateBuiltInNode(functions->Find(StringView("Test Add")), EditorNodeCategory::Proxy);
  EXPECT_EQ(add.input.id, 0u);
  EXPECT_EQ(add.output.valueType, kBehaviorInt);
  // A macro's entries become pins; a reference-only one is fed, not set, and has no storage.
  const MacroDesc* desc = doc->FindMacroDesc(NameTable::Intern(StringView("m/refs")));
  ASSERT_NE(desc, nullptr);
  for (EditorNodeCategory c : {EditorNodeCategory::Leaf, EditorNodeCategory::Decorator, EditorNodeCategory::Composite}) {
    EditorNode& m = doc->CreateMacroNode(*desc, c);
    EXPECT_NE(m.input.id, 0u);
    EXPECT_EQ(m.output.id != 0, c == EditorNodeCategory::Decorator);
    ASSERT_EQ(m.properties.size(), 4u);
    u32 withStorage = 0;
    for (const EditorPropertyPin& pin : m.properties) withStorage += pin.value != nullptr;
    EXPECT_EQ(withStorage, 3u);
    EXPECT_EQ(m.properties[1].state, PinState::Linked);
    EXPECT_EQ(*static_cast<const i32*>(m.properties[0].value), 42);
  }
  const BehaviorLuaNode* bg = doc->FindLuaNode(StringView("bg"));
  ASSERT_NE(bg, nullptr);
  EditorNode& lua = doc->CreateLuaNode(*bg, EditorNodeCategory::Decorator);
  EXPECT_TRUE(lua.background);
  EXPECT_EQ(lua.title, StringView("Background"));
  const EditorPin a = doc->Nodes()[1].output;
  EditorLink& l = doc->CreateLink(doc->Nodes()[1].output, doc->Nodes()[2].input, -1);
  EXPECT_EQ(l.originStart, l.start);
  EXPECT_EQ(l.originEnd, l.end);
  EXPECT_EQ(doc->Nodes()[1].output.linkCount, a.linkCount + 1);
  EXPECT_EQ(doc->Nodes()[2].input.linkCount, 1u);
  NodeCanvas::SetCurrentEditor(nullptr);
}

// Lua node definitions: numbered source excerpts, one read per file, and the name clashes reported.
TEST_F(BehaviorEditorTest, LuaNodeExcerptsAndNameClashes) {
  std::string source;
  for (int i = 1; i <= 120; ++i) {
    if (i == 10) source += "BehaviorNodes.three = { type = 'Task', Tick = function(self)\n";
    else if (i == 11) source += "  return 2\n";
    else if (i == 12) source += "end }\r\n";
    else if (i == 20) source += "BehaviorNodes.long = { type = 'Task', Tick = function(self)\r";
    else if (i == 119) source += "end }\n";
    else if (i == 120) source += "BehaviorNodes.one = { type = 'Task', Tick = function(self) return 2 end }\n";
    else source += "-- line " + std::to_string(i) + "\n";
  }
  dir.Put("data/scripts/behaviors/nodes.lua", source);
  FileSystem::Exists(StringView("scripts/behaviors/nodes.lua"));
  Put("Clash", "<BehaviorMacro><Blackboard/><Nodes><Node name=\"Test Leaf\" input=\"1\"/></Nodes></BehaviorMacro>");
  ASSERT_TRUE(RunLua("local t = function() return 2 end "
                     "BehaviorNodes = { Wait = { type = 'Task', Tick = t }, ['Get Health'] = { type = 'Task', Tick = t },"
                     " Clash = { type = 'Task', Tick = t } }"));
  ASSERT_TRUE(ScriptSystem::Get()->ExecFile(StringView("scripts/behaviors/nodes.lua")));
  // The file as an editor saved it, with a byte-order mark: its first text line is still line 1.
  dir.Put("data/scripts/behaviors/nodes.lua", "\xEF\xBB\xBF" + source);
  log.lines.clear();
  auto doc = New();
  EXPECT_EQ(log.Count("BehaviorEditor::LoadLuaNodes: lua-node and BehaviorReflection's node have the same name 'Wait'"), 1);
  EXPECT_EQ(log.Count("same name 'Get Health'"), 0);
  EXPECT_EQ(log.Count("BehaviorEditor::LoadLuaNodes: macro and lua-node have the same name 'Clash' "), 1);
  EXPECT_NE(doc->FindLuaNode(StringView("Wait")), nullptr);

  const BehaviorLuaNode* three = doc->FindLuaNode(StringView("three"));
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->excerpt.View(),
            StringView("   10:BehaviorNodes.three = { type = 'Task', Tick = function(self)\n   11:  return 2\n   12:end }"));
  const BehaviorLuaNode* one = doc->FindLuaNode(StringView("one"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->excerpt.View(),
            StringView("  120:BehaviorNodes.one = { type = 'Task', Tick = function(self) return 2 end }"));
  // A function of 100 lines shows 36, the last cut with "...".
  const BehaviorLuaNode* longer = doc->FindLuaNode(StringView("long"));
  ASSERT_NE(longer, nullptr);
  const std::string text(longer->excerpt.c_str());
  EXPECT_EQ(text.rfind("   20:BehaviorNodes.long", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35);
  EXPECT_EQ(text.substr(text.size() - 16), "55:-- line 55...");
}

// The program's own behaviour files: each opens in the editor, writes back byte for byte, hashes like
// the tree the scheduler loads from it, and its root's runtime id names the editor's root child.
TEST_F(BehaviorEditorTest, TheProgramsBehaviourFilesRoundTripAndMatchTheirRunningTrees) {
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView(DURN_DATA_DIR)));
  scheduler->LoadLuaNodesInternal();  // runs the node script, which fills `BehaviorNodes`
  std::vector<FilePath> files;
  FileSystem::FindArchiveFiles(files, StringView("gamedata/behaviors/*.xml"));
  ASSERT_FALSE(files.empty());
  for (const FilePath& file : files) {
    SCOPED_TRACE(file.c_str());
    StringView path = file.View();
    const StringView name(path.ptr + 19, path.len - 19 - 4);  // below the folder, without ".xml"
    const std::string nameText(name.ptr, name.len);
    auto doc = Open(nameText.c_str());
    ASSERT_TRUE(doc);
    u8* data = nullptr;
    u64 size = 0;
    ASSERT_TRUE(FileSystem::ReadWholeFile(path, &data, &size));
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    GlobalHeap::Free(data);
    // A tree of a controller type this library does not register (the character's, the squad's: their
    // nodes come with the game's entities) is held to the same checks by the characters' tests.
    const size_t named = bytes.find("<Blackboard controller=\"");
    if (named != std::string::npos) {
      const size_t from = named + std::strlen("<Blackboard controller=\"");
      const std::string controller = bytes.substr(from, bytes.find('"', from) - from);
      if (!BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Find(StringView(controller.c_str())))
        continue;
    }
    EXPECT_EQ(Canonical(*doc), bytes);
    EXPECT_TRUE(doc->IsUnmodified());
    if (doc->IsMacro()) continue;
    BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance(nameText.c_str(), *Make(), nullptr);
    ASSERT_NE(instance, nullptr);
    u64 hash = 0;
    ASSERT_TRUE(doc->CalcBehaviorHash(name, hash));
    EXPECT_EQ(hash, instance->Tree()->ContentHash());
    doc->AssignRuntimeIndices();
    const EditorNode* rootChild = nullptr;  // the target of the Root's output
    for (const EditorLink& l : doc->Links())
      for (const EditorNode& n : doc->Nodes())
        if (l.originStart == 4 && n.input.id == l.originEnd) rootChild = &n;
    ASSERT_NE(rootChild, nullptr);
    EXPECT_EQ(rootChild->runtimeInput, instance->Tree()->RootNode()->nodeId);
    // Every node the editor numbered is the running node of that id: same kind, and the children its
    // links lead to are the running node's children.
    const BehaviorTree& tree = *instance->Tree();
    std::map<u16, const BehaviorTaskNode*> running;
    for (u16 offset : tree.NodeOffsets()) running[tree.NodeAt(offset)->nodeId] = tree.NodeAt(offset);
    for (const EditorNode& n : doc->Nodes()) {
      if (!n.IsFlow()) continue;
      SCOPED_TRACE(n.title.c_str());
      auto it = running.find(n.runtimeInput);
      ASSERT_NE(it, running.end());
      if (n.source != NodeSource::Macro) {
        EXPECT_EQ(static_cast<u32>(it->second->GetKind()) + 1, static_cast<u32>(n.category));
      }
      std::set<u16> linked, children;
      for (const EditorLink& l : doc->Links())
        if (l.originStart == n.output.id && n.output.id)
          for (const EditorNode& c : doc->Nodes())
            if (c.input.id == l.originEnd && c.IsFlow()) linked.insert(c.runtimeInput);
      for (u32 c = 0; c < it->second->GetChildCount(); ++c) children.insert(it->second->GetChild(c)->nodeId);
      EXPECT_EQ(linked, children);
    }
  }
}

// Connector chains: a logical link rerouted through two connectors keeps its origin on every hop and
// writes back as it was read; a chain that runs in a circle is refused instead of walked for ever.
TEST_F(BehaviorEditorTest, ConnectorChainsSpliceIntoTheirLinksAndCirclesAreRefused) {
  const std::string head =
      "<BehaviorMacro><Blackboard/><Nodes count=\"1\"><Node id=\"0\" name=\"Inverse\" input=\"true\" "
      "output=\"true\"/></Nodes>";
  Put("m/chain", head +
                     "<Connectors count=\"2\"><Connector id=\"0\" pos=\"10 20\" from_input=\"true\" to_connector=\"1\"/>"
                     "<Connector id=\"1\" pos=\"30 40\" from_connector=\"0\" to_node=\"0\"/></Connectors></BehaviorMacro>");
  auto doc = Open("m/chain");
  ASSERT_TRUE(doc);
  // The Input's link to the node now enters connector 0; both hops carry the logical link's pins.
  const u64 inputPin = 2, nodeInput = doc->Nodes()[2].input.id;
  u32 hops = 0;
  for (const EditorLink& l : doc->Links())
    if (l.originStart == inputPin) {
      EXPECT_EQ(l.originEnd, nodeInput);
      ++hops;
    }
  EXPECT_EQ(hops, 3u);  // Input -> connector 0 -> connector 1 -> node
  for (const EditorConnector& c : doc->Connectors()) EXPECT_EQ(c.chainPinKind, 0u);
  const std::string text = Canonical(*doc);
  EXPECT_NE(text.find("<Connector id=\"0\" pos=\"10 20\" from_input=\"true\" to_connector=\"1\" />"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<Connector id=\"1\" pos=\"30 40\" from_connector=\"0\" to_node=\"0\" />"), std::string::npos)
      << text;
  Put("m/again", text);
  auto again = Open("m/again");
  ASSERT_TRUE(again);
  EXPECT_EQ(Canonical(*again), text);
  EXPECT_TRUE(again->IsUnmodified());

  Put("m/circle", head +
                      "<Connectors count=\"2\"><Connector id=\"0\" from_input=\"true\" to_connector=\"1\"/>"
                      "<Connector id=\"1\" from_connector=\"0\" to_connector=\"0\"/></Connectors></BehaviorMacro>");
  log.lines.clear();
  EXPECT_EQ(Open("m/circle"), nullptr);
  EXPECT_EQ(log.Count("BehaviorEditor::LoadBehavior: Couldn't find link between connectors."), 1);
}

}  // namespace
}  // namespace Game_AI_BehaviorEditor_test
