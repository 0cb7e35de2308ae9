#include "Game/App/BehaviorEditorWindow.h"

#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/UI/ImGui.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/AI/Editor/BehaviorEditor.h"
#include "Game/Config/StartupCommands.h"

BehaviorEditorWindow& BehaviorEditorWindow::Get() {
  static BehaviorEditorWindow s_window;
  return s_window;
}

BehaviorEditor* BehaviorEditorWindow::Find(StringView name) const {
  for (const auto& d : m_documents)
    if (d->NameId() && d->Name().View() == name) return d.get();
  return nullptr;
}

BehaviorEditor* BehaviorEditorWindow::Open(StringView name) {
  if (BehaviorEditor* open = Find(name)) return open;
  auto doc = std::make_unique<BehaviorEditor>(this, m_canvasConfig);
  for (BehaviorEditorPanelState& p : doc->panels) p.Reset();
  NodeCanvas::SetCurrentEditor(doc->Canvas());
  const bool ok = doc->LoadBehavior(name);
  NodeCanvas::SetCurrentEditor(nullptr);
  if (!ok) return nullptr;
  m_documents.push_back(std::move(doc));
  return m_documents.back().get();
}

BehaviorEditor* BehaviorEditorWindow::New() {
  m_documents.push_back(std::make_unique<BehaviorEditor>(this, m_canvasConfig));
  BehaviorEditor& doc = *m_documents.back();
  NodeCanvas::SetCurrentEditor(doc.Canvas());
  doc.CreateFixedBehaviorNodes(0.0f, 100.0f, 0.0f, 0.0f);
  NodeCanvas::SetCurrentEditor(nullptr);
  return &doc;
}

void BehaviorEditorWindow::Close(BehaviorEditor* document) {
  for (size_t i = 0; i < m_documents.size(); ++i)
    if (m_documents[i].get() == document) {
      if (document->DebugState().active) StopDebugging(*document);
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
  if (doc->DebugState().active && doc->DebugState().entity != entity) return false;
  warnFileDiffers = warnHashDiffers = false;
  u64 hash = 0;
  if (doc->CalcBehaviorHash(StringView(name), hash) && hash == tree.ContentHash()) {
    char path[300];
    std::snprintf(path, sizeof(path), "%s%s.xml", BehaviorEditor::kBehaviorFolder, name);
    if (!(doc->Name().View() == StringView(name)) ||
        BehaviorEditor::FileContentHash(StringView(path)) == doc->LoadedFileHash()) {
      doc->AssignRuntimeIndices();
      doc->StartDebugSession(entity);
      if (!instance->context.recorder) instance->SetRecorder(new BehaviorDebugRecorder(&instance->Memory()));
      return true;
    }
    warnFileDiffers = true;
  } else {
    warnHashDiffers = true;
  }
  doc->StopDebugSession();
  return false;
}

void BehaviorEditorWindow::StopDebugging(BehaviorEditor& document) {
  if (!document.DebugState().active) return;
  const u32 entity = document.DebugState().entity;
  if (BehaviorTreeScheduler* trees = BehaviorTreeScheduler::GetTrees())
    if (BehaviorTreeInstance* instance = trees->FindInstance(entity)) instance->SetRecorder(nullptr);
  for (const auto& d : m_documents)
    if (d->DebugState().active && d->DebugState().entity == entity) d->StopDebugSession();
}

void BehaviorEditorWindow::Update() {
  BehaviorTreeScheduler* trees = BehaviorTreeScheduler::GetTrees();
  for (const auto& d : m_documents)
    if (d->DebugState().active && (!trees || !trees->FindInstance(d->DebugState().entity))) d->StopDebugSession();
  ImGui::Context* ui = ImGui::GetCurrentContext();
  if (ui && ui->InFrame() && ui->Switch(kPanelSwitch)) UpdateModifiedFlags();
}

namespace {
// An entity by its handle (a number) or by its name in any world.
u32 ResolveEntity(StringView text) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "%.*s", static_cast<int>(text.len), text.ptr);
  char* end = nullptr;
  const unsigned long n = std::strtoul(buffer, &end, 10);
  if (end != buffer && *end == 0) return static_cast<u32>(n);
  for (EntityWorld* w : EntityWorld::All())
    if (w->HasContainer())
      if (EngineEntity* e = w->Container().FindFirstByName(text)) return e->Handle();
  return 0xFFFFFFFFu;
}
}  // namespace

void InstallBehaviorEditorCommands(bool install) {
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
  if (!install) BehaviorEditorWindow::Get().CloseAll();
}
