/*
 * Keeps the open behavior documents, draws them with ImGui and the node canvas, and ties them to
 * running behavior trees for live debugging. The console commands create documents or attach a
 * debugger; Update then copies recorded statuses into the nodes before it draws the panel. A debug
 * session refers to its tree by entity handle and looks it up anew each time, because the entity
 * can go away between updates. Code that creates or draws canvas nodes first makes the document's
 * canvas current, and clears or restores it afterwards.
 */
#include "Game/App/BehaviorEditorWindow.h"

#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/UI/FixedUtf8String.h"
#include "Engine/UI/ImGui.h"
#include "Game/AI/BehaviorDebugRecorder.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/AI/Editor/BehaviorEditor.h"
#include "Game/Config/StartupCommands.h"

BehaviorEditorWindow& BehaviorEditorWindow::Get() {
  static BehaviorEditorWindow s_window;
  return s_window;
}

BehaviorEditor* BehaviorEditorWindow::Find(StringView name) const {
  // Documents without a name id, which Draw labels "(new)", are passed over, so even an empty
  // search name cannot match one.
  for (const auto& d : m_documents)
    if (d->NameId() && d->Name().View() == name) return d.get();
  return nullptr;
}

BehaviorEditor* BehaviorEditorWindow::Open(StringView name) {
  // An open name returns the existing document with its edits, not a second copy loaded from the
  // file.
  if (BehaviorEditor* open = Find(name)) return open;
  auto doc = std::make_unique<BehaviorEditor>(this, m_canvasConfig);
  for (BehaviorEditorPanelState& p : doc->panels) p.Reset();
  NodeCanvas::SetCurrentEditor(doc->Canvas());
  const bool ok = doc->LoadBehavior(name);
  NodeCanvas::SetCurrentEditor(nullptr);
  // The document joins the list only after it has loaded. On failure the unique_ptr destroys it,
  // and the list and the count stay as they were.
  if (!ok) return nullptr;
  m_documents.push_back(std::move(doc));
  ++m_activity.documents;
  return m_documents.back().get();
}

BehaviorEditor* BehaviorEditorWindow::New() {
  m_documents.push_back(std::make_unique<BehaviorEditor>(this, m_canvasConfig));
  BehaviorEditor& doc = *m_documents.back();
  NodeCanvas::SetCurrentEditor(doc.Canvas());
  doc.CreateFixedBehaviorNodes(0.0f, 100.0f, 0.0f, 0.0f);
  NodeCanvas::SetCurrentEditor(nullptr);
  ++m_activity.documents;
  // The list holds pointers to documents, so this address stays good while the list grows and ends
  // when the document is closed.
  return &doc;
}

void BehaviorEditorWindow::Close(BehaviorEditor* document) {
  for (size_t i = 0; i < m_documents.size(); ++i)
    if (m_documents[i].get() == document) {
      // The session must end first, because StopDebugging also takes the recorder off the running
      // tree, and erasing the document alone would not.
      if (document->DebugState().active) StopDebugging(*document);
      // This destroys the document, so the caller's pointer is dead afterwards. A pointer that is
      // not in the list changes nothing.
      m_documents.erase(m_documents.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void BehaviorEditorWindow::CloseAll() {
  while (!m_documents.empty()) Close(m_documents.back().get());
}

void BehaviorEditorWindow::UpdateModifiedFlags() {
  for (const auto& d : m_documents) d->modified = !d->IsUnmodified();
}

// Recorded statuses are matched to nodes by runtime index, so the document must have the same
// content as the running tree. The tree's document is opened and its hash compared; a session
// starts only on a match, and otherwise one of the two warning flags tells which comparison
// failed.
bool BehaviorEditorWindow::AttachDebugger(u32 entity) {
  BehaviorTreeScheduler* trees = BehaviorTreeScheduler::GetTrees();
  BehaviorTreeInstance* instance = trees ? trees->FindInstance(entity) : nullptr;
  if (!instance || !instance->Tree()) {
    CORE_LOG(LOG_WARNING, "BehaviorEditorWindow: entity %u runs no behavior", entity);
    return false;
  }
  const BehaviorTree& tree = *instance->Tree();
  const char* name = tree.NameText();
  BehaviorEditor* doc = Open(StringView(name));
  if (!doc) return false;
  // A document follows one entity at a time. Asking again for the same entity goes on and repeats
  // the checks.
  if (doc->DebugState().active && doc->DebugState().entity != entity) return false;
  // The flags are cleared only here, so an attempt that returned earlier leaves the previous
  // warnings standing.
  warnFileDiffers = warnHashDiffers = false;
  u64 hash = 0;
  if (doc->CalcBehaviorHash(StringView(name), hash) && hash == tree.ContentHash()) {
    char path[300];
    std::snprintf(path, sizeof(path), "%s%s.xml", BehaviorEditor::kBehaviorFolder, name);
    // The file on disk is compared only while the document carries the tree's name; under another
    // name the content hash alone decides.
    if (!(doc->Name().View() == StringView(name)) ||
        BehaviorEditor::FileContentHash(StringView(path)) == doc->LoadedFileHash()) {
      // The indices come before the session, since ShowLiveStatus uses them to find each node's
      // records.
      doc->AssignRuntimeIndices();
      doc->StartDebugSession(entity);
      // A recorder that is already attached is kept, so a second attach does not throw away its
      // records.
      if (!instance->context.recorder) instance->SetRecorder(new BehaviorDebugRecorder(&instance->Memory()));
      ++m_activity.sessions;
      return true;
    }
    warnFileDiffers = true;
  } else {
    warnHashDiffers = true;
  }
  // Both mismatches end here, and so does a session this document already had for the entity.
  doc->StopDebugSession();
  return false;
}

void BehaviorEditorWindow::StopDebugging(BehaviorEditor& document) {
  if (!document.DebugState().active) return;
  const u32 entity = document.DebugState().entity;
  if (BehaviorTreeScheduler* trees = BehaviorTreeScheduler::GetTrees())
    if (BehaviorTreeInstance* instance = trees->FindInstance(entity)) instance->SetRecorder(nullptr);
  // The documents that follow one entity share its single recorder, so once it is removed all of
  // their sessions stop, not just the given one's.
  for (const auto& d : m_documents)
    if (d->DebugState().active && d->DebugState().entity == entity) d->StopDebugSession();
}

void BehaviorEditorWindow::Update() {
  BehaviorTreeScheduler* trees = BehaviorTreeScheduler::GetTrees();
  for (const auto& d : m_documents) {
    if (!d->DebugState().active) continue;
    // A lookup by handle gives null once the entity has no tree instance, which ends the session
    // instead of leaving a stale pointer.
    BehaviorTreeInstance* instance = trees ? trees->FindInstance(d->DebugState().entity) : nullptr;
    if (!instance) {
      d->StopDebugSession();
      continue;
    }
    if (instance->context.recorder) {
      ShowLiveStatus(*d, *instance->context.recorder);
      u32 lit = 0;
      for (const EditorNode& node : d->Nodes()) lit += node.liveFlag != 0;
      // Counted per document with a recorder, not per update: two documents being debugged add 2
      // in one call.
      ++m_activity.liveFrames;
      if (lit > m_activity.mostLitNodes) m_activity.mostLitNodes = lit;
    }
  }
  ImGui::Context* ui = ImGui::GetCurrentContext();
  // Live statuses are refreshed above even with the panel hidden; drawing also needs an open ImGui
  // frame and the panel's switch turned on.
  if (ui && ui->InFrame() && ui->Switch(kPanelSwitch)) {
    UpdateModifiedFlags();
    Draw();
  }
}

namespace {
// Indexed directly by the recorded status, so the order must follow the status values.
const char* const kStatusNames[6] = {"Running", "Waiting", "Success", "Failure", "Suspend", "Stop"};

// Node colours (ARGB): by category, and while debugging by the status shown.
u32 CategoryColor(EditorNodeCategory category) {
  switch (category) {
    case EditorNodeCategory::Fixed: return 0xFF505050u;
    case EditorNodeCategory::Leaf: return 0xFF3A6EA5u;
    case EditorNodeCategory::Composite: return 0xFF6A3AA5u;
    case EditorNodeCategory::Decorator: return 0xFFA56A3Au;
    case EditorNodeCategory::Proxy: return 0xFF3AA56Au;
  }
  return 0xFF505050u;
}
u32 StatusColor(u8 status) {
  switch (status) {
    case kBehaviorRunning:
    case kBehaviorWaiting: return 0xFFE0C020u;
    case kBehaviorSuccess: return 0xFF30C030u;
    case kBehaviorFailure: return 0xFFD03030u;
    // The statuses not named above, Suspend and Stop among them, share this colour.
    default: return 0xFF9090FFu;
  }
}
constexpr u32 kConnectorColor = 0xFF808080u;
constexpr u32 kFlowLinkColor = 0xFFFFFFFFu;
constexpr u32 kValueLinkColor = 0xFF30A0E0u;
constexpr u32 kBackgroundTint = 0xFFFFFFFFu;

const char* NameText(u32 nameId) {
  // Id 0 and an id without text both give "", so the result can go straight to a %s format.
  const char* t = nameId ? NameTable::GetText(nameId) : nullptr;
  return t ? t : "";
}
}  // namespace

void BehaviorEditorWindow::ShowLiveStatus(BehaviorEditor& document, const BehaviorDebugRecorder& recorder) {
  const Vector<BehaviorDebugRecorder::Record>& records = recorder.Records();
  for (EditorNode& node : document.Nodes()) {
    // Cleared before the early exits, so a node without a matching record goes dark instead of
    // keeping its last status.
    node.liveFlag = 0;
    if (node.runtimeFirst == 0xFFFF) continue;
    // A macro node stands for a range: its input node's status tells what the macro does, else the
    // last one reported in the range.
    const BehaviorDebugRecorder::Record* shown = nullptr;
    for (const BehaviorDebugRecorder::Record& r : records) {
      if (r.nodeId < node.runtimeFirst || r.nodeId > node.runtimeLast) continue;
      // Later records replace earlier ones until the input node's own is found, which then stays.
      // With range 4 to 7 and input 5, records for 4, 5 and 6 show 5; records for 4 and 6 alone
      // show 6.
      if (!shown || shown->nodeId != node.runtimeInput) shown = &r;
    }
    if (!shown) continue;
    node.liveStatus = shown->status;
    node.liveFlag = 1;
    // A status of 6 or more has no entry in the table and is shown as "Unknown".
    node.liveText.Assign(StringView(shown->status < 6 ? kStatusNames[shown->status] : "Unknown"));
  }
}

void BehaviorEditorWindow::DrawCanvas(const BehaviorEditor& doc) {
  NodeCanvas::EditorContext* previous = NodeCanvas::GetCurrentEditor();
  NodeCanvas::SetCurrentEditor(doc.Canvas());
  char id[32];
  // The document's number goes into the id, so canvases drawn in the same window stay distinct.
  std::snprintf(id, sizeof(id), "canvas %u", doc.Number());
  NodeCanvas::Begin(id);
  // The blueprint background once its texture has loaded (no texture manager: none).
  TextureManager* textures = TextureManager::Get();
  if (RenderTexture* background = doc.Background())
    if (textures && textures->IsLoaded(background))
      NodeCanvas::DrawBackground(textures->BindingIndex(background), kBackgroundTint);
  for (const EditorGroup& g : doc.Groups()) NodeCanvas::Group(g.id, g.name.c_str(), g.width, g.height, g.color);
  const bool live = doc.DebugState().active;
  for (const EditorNode& n : doc.Nodes()) {
    // Both tests are needed: a node without a record keeps its category colour, and a flag left
    // over from an ended session is ignored.
    const u32 color = live && n.liveFlag ? StatusColor(static_cast<u8>(n.liveStatus)) : CategoryColor(n.category);
    NodeCanvas::BeginNode(n.id, n.title.c_str(), color);
    NodeCanvas::Pin(n.input.id, NodeCanvas::PinDirection::Input, "");
    for (const EditorPropertyPin& p : n.properties) NodeCanvas::Pin(p.id, NodeCanvas::PinDirection::Input, NameText(p.name));
    NodeCanvas::Pin(n.output.id, NodeCanvas::PinDirection::Output, "");
    NodeCanvas::EndNode();
  }
  for (const EditorConnector& c : doc.Connectors()) {
    NodeCanvas::BeginNode(c.id, "", kConnectorColor);
    NodeCanvas::Pin(c.input.id, NodeCanvas::PinDirection::Input, "");
    NodeCanvas::Pin(c.output.id, NodeCanvas::PinDirection::Output, "");
    NodeCanvas::EndNode();
  }
  // Links follow the pins they join; one left pointing at a dropped node's pin is not drawn.
  for (const EditorLink& l : doc.Links()) {
    bool value = false;
    // A link counts as a value link when its originStart is the output pin of a proxy node, even
    // if the start pin it is drawn from is a different one.
    for (const EditorNode& n : doc.Nodes())
      if (n.category == EditorNodeCategory::Proxy && n.output.id == l.originStart) value = true;
    NodeCanvas::Link(l.id, l.start, l.end, value ? kValueLinkColor : kFlowLinkColor);
  }
  NodeCanvas::End();
  NodeCanvas::SetCurrentEditor(previous);
}

void BehaviorEditorWindow::DrawPalette(const BehaviorEditor& doc) {
  if (!ImGui::TreeNode("Palette")) return;
  static const char* const kLists[5] = {"Leaves", "Composites", "Decorators", "Functions", "Operators"};
  // The search ignores letter case: both sides are compared in their lower-case form.
  const char* typed = doc.panels[0].filter;
  FixedUtf8String filter;
  filter.Assign(typed, static_cast<u32>(std::strlen(typed)));
  FixedUtf8String name;
  for (u32 i = 0; i < 5; ++i) {
    if (!ImGui::TreeNode(kLists[i])) continue;
    for (const PaletteGroup& g : doc.Palette().lists[i]) {
      // The first member names the whole group, so a palette group must have at least one member.
      const char* text = g.members[0]->name ? g.members[0]->name : "";
      name.Assign(text, static_cast<u32>(std::strlen(text)));
      // The filter may match anywhere in the name, and an empty filter lets every group through.
      if (filter.Length() && !std::strstr(name.CStr(), filter.CStr())) continue;
      if (g.members.size() > 1) ImGui::Text("%s (%u variants)", text, static_cast<u32>(g.members.size()));
      else ImGui::Text("%s", text);
    }
    ImGui::TreePop();
  }
  ImGui::TreePop();
}

void BehaviorEditorWindow::Draw() {
  bool open = true;
  // The close is put off until the loop is done, because Close erases from m_documents and would
  // invalidate the iteration.
  BehaviorEditor* closing = nullptr;
  ImGui::Begin("Behavior editor", &open);
  for (const auto& d : m_documents) {
    char label[300];
    // ImGui tells tree nodes apart by their label, so the leading number separates documents that
    // are all "(new)".
    std::snprintf(label, sizeof(label), "%u: %s", d->Number(), d->NameId() ? d->Name().c_str() : "(new)");
    if (!ImGui::TreeNode(label)) continue;
    ImGui::Text("%s%s", d->IsMacro() ? "Macro" : "Behavior", d->modified ? ", modified" : "");
    if (d->IsMacro() && d->UiName()[0]) ImGui::Text("ui name: %s", d->UiName());
    if (d->Comment().Length()) ImGui::Text("comment: %s", d->Comment().c_str());
    if (d->Controller()) ImGui::Text("controller: %s", d->Controller()->name);
    if (d->DebugState().active) ImGui::Text("debugging entity %u", d->DebugState().entity);
    if (ImGui::TreeNode("Blackboard")) {
      for (const EditorBlackboardEntry& e : d->Entries())
        ImGui::Text("%s: %s", NameText(e.name), BehaviorValueType::NameOf(e.valueType));
      ImGui::TreePop();
    }
    DrawPalette(*d);
    if (d->DebugState().active) {
      for (const EditorNode& n : d->Nodes())
        if (n.liveFlag) ImGui::Text("%s: %s", n.title.c_str(), n.liveText.c_str());
    }
    if (ImGui::Button("Close")) closing = d.get();
    ImGui::TreePop();
    DrawCanvas(*d);
  }
  ImGui::End();
  if (closing) Close(closing);
  // Closing the window only turns its switch off, so Update stops drawing it; the documents and
  // their debug sessions stay open.
  if (!open)
    if (ImGui::Context* ui = ImGui::GetCurrentContext()) ui->SetSwitch(kPanelSwitch, false);
}

namespace {
// An entity by its handle (a number) or by its name in any world.
u32 ResolveEntity(StringView text) {
  char buffer[128];
  // strtoul needs terminated text, which a StringView does not promise. Text over 127 characters
  // is cut for the number test only; the name search below uses all of it.
  std::snprintf(buffer, sizeof(buffer), "%.*s", static_cast<int>(text.len), text.ptr);
  char* end = nullptr;
  const unsigned long n = std::strtoul(buffer, &end, 10);
  // The whole text must be a number: "42" is taken as handle 42, while "42car" and empty text go
  // on to the name search.
  if (end != buffer && *end == 0) return static_cast<u32>(n);
  // The first world with a match decides, so a name used in several worlds gives the entity of the
  // earliest one in the list.
  for (EntityWorld* w : EntityWorld::All())
    if (w->HasContainer())
      if (EngineEntity* e = w->Container().FindFirstByName(text)) return e->Handle();
  // This value means that nothing was found, and the caller must test for it before using the
  // handle.
  return 0xFFFFFFFFu;
}
}  // namespace

void InstallBehaviorEditorCommands(bool install) {
  // The explicit CmdHandler gives both arms of the conditional a common type; an empty handler
  // takes the command's action away.
  SetCommandOwnerHandler("AI.Editor.New", install ? [](const CmdArgs&) { BehaviorEditorWindow::Get().New(); }
                                                  : CmdHandler(nullptr));
  SetCommandOwnerHandler("AI.Editor.DebugBehavior", install ? [](const CmdArgs& args) {
    const u32 entity = ResolveEntity(args.Arg(1));
    if (entity == 0xFFFFFFFFu) {
      CORE_LOG(LOG_WARNING, "AI.Editor.DebugBehavior: no entity '%s'", args.ArgText(1));
      return;
    }
    BehaviorEditorWindow::Get().AttachDebugger(entity);
  } : CmdHandler(nullptr));
  // The handlers are already gone here, so no command can open another document. CloseAll also
  // takes the recorders off the trees being debugged.
  if (!install) {
    BehaviorEditorWindow::Get().LogActivity();
    BehaviorEditorWindow::Get().CloseAll();
  }
}

void BehaviorEditorWindow::LogActivity() const {
  const Activity& a = m_activity;
  // The count is of documents ever opened and Close does not lower it, so a run that never used
  // the editor logs nothing.
  if (a.documents == 0) return;
  CORE_LOG(LOG_INFO,
           "-- behavior editor: documents opened %u, debug sessions %u, frames of live status %u (at most %u "
           "nodes lit)",
           a.documents, a.sessions, a.liveFrames, a.mostLitNodes);
}
