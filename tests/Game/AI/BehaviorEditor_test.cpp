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

}  // namespace
}  // namespace Game_AI_BehaviorEditor_test
