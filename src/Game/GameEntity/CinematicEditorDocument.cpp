/*
 * Keeps the editor's command entries, writes them as a sequence document, stores such documents in
 * a ring as edit history, and previews one in the level's CinematicSystem. PushHistory writes the
 * entries into a slot, and PlayPreview hands the current slot's document to the system, which
 * builds its own commands from it. The entries' commands therefore stay the window's to destroy.
 */
#include "Game/GameEntity/CinematicEditorDocument.h"

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Utils/ReflectionXml/XmlArchive.h"
#include "Game/GameEntity/CinematicCommands.h"

// The minimum is 2 because one slot stays free, which tells a full ring from an empty one. Both
// initialisers use the parameter, since m_slots is declared before m_slotCount and is initialised
// first.
CinematicEditorWindow::CinematicEditorWindow(u32 historySlots)
    : m_slots(new Slot[historySlots < 2 ? 2 : historySlots]), m_slotCount(historySlots < 2 ? 2 : historySlots) {}

CinematicEditorWindow::~CinematicEditorWindow() { DestroyEntries(); }

CinematicSystem* CinematicEditorWindow::LevelSystem() const { return CinematicSystem::Of(m_world); }

void CinematicEditorWindow::AddEntry(CinematicCmd_Base* command, i32 layer, bool selected) {
  Game::Cinematic::EditorCommand entry;
  entry.layer = layer;
  entry.command = command;
  entry.selected = selected;
  m_entries.PushBack(std::move(entry));
}

void CinematicEditorWindow::DestroyEntries() {
  for (Game::Cinematic::EditorCommand& e : m_entries) Rtti::Destroy(e.command);
  m_entries.Clear();
}

void CinematicEditorWindow::ResetDocument() {
  // Has to come before the paused flag is cleared below: StopPreview restores the time scale only
  // when that flag is set.
  StopPreview();
  DestroyEntries();
  m_windowByte = 0;
  m_windowWord = 0;
  m_length = kDefaultLength;
  m_workingDocument.Reset();
  m_head = m_tail = m_count = m_position = 0;
  m_pendingTime = 0.0;
  m_nextSerial = 0;
  m_previewPaused = false;
}

void CinematicEditorWindow::WriteSequence(XmlDocument& document, bool withSelection) const {
  XmlNode root = document.CreateRoot("Cinematic");
  root.AppendAttribute("time", m_length);
  const TypeInfo* entryType = TypeRegistry::Global().FindByName(StringView(kCinematicEditorCommandTypeName));
  for (const Game::Cinematic::EditorCommand& entry : m_entries) {
    XmlNode element = root.AppendChild("Command");
    String type;
    if (entry.command) type.Assign(entry.command->TypeText());
    element.AppendAttribute("type", type.c_str());
    if (entryType) {
      XmlAttributeArchive archive(kXmlArchiveWrite, element);
      // Writing only reads the entry.
      ReflectionArchive::Visit(archive, entryType, const_cast<Game::Cinematic::EditorCommand*>(&entry));
    }
    if (entry.command) entry.command->WriteXml(element);
    if (withSelection) element.AppendAttribute("isSelected", entry.selected ? "true" : "false");
  }
}

// With 4 slots a full ring has head 0, tail 3 and count 3. The next push at the newest position
// writes slot 3, wraps the tail to 0, moves the head to 1 and leaves the count at 3.
void CinematicEditorWindow::PushHistory() {
  // The snapshots after the current one are the redo states: a new edit drops them.
  while (m_position + 1 < m_count) {
    // The unsigned tail cannot go below 0, so the step back from slot 0 is written out.
    m_tail = m_tail == 0 ? m_slotCount - 1 : m_tail - 1;
    --m_count;
  }
  const u32 slot = m_tail;
  m_tail = Wrap(m_tail + 1);
  if (m_tail == m_head)
    m_head = Wrap(m_head + 1);  // full: the oldest goes
  else
    ++m_count;
  m_position = m_count - 1;
  WriteSequence(m_slots[slot].document, true);
  m_slots[slot].serial = m_nextSerial++;
  m_pendingTime = 0.0;
}

void CinematicEditorWindow::PlayPreview(f64 applicationTime) {
  CinematicSystem* system = LevelSystem();
  if (system && system->IsPlaying() && m_previewPaused) {
    const f32 at = system->Elapsed();
    // The span is half-open: a command that starts at 2 and lasts 1 second resumes at 2.5 but not
    // at 3.
    for (Game::Cinematic::EditorCommand& e : m_entries)
      if (e.command && at >= e.command->startTime && at < e.command->startTime + e.command->Duration())
        e.command->Resume();
    m_previewPaused = false;
  } else {
    // A snapshot still waiting for its time is taken now so that the preview has the latest edits.
    // With an empty history one is made so that Snapshot has a document to give.
    if (m_pendingTime > applicationTime || m_count == 0) PushHistory();
    if (system) {
      // Play refuses while a sequence is active, so the current one is stopped first.
      system->Stop();
      switch (system->Play(Snapshot(m_position))) {
        case CinematicSystem::PlayResult::Started: break;
        case CinematicSystem::PlayResult::StillActive:
          CORE_LOG(LOG_ERROR, "CinematicSystem::Play: can't start cinematics sequence while another one is still active");
          break;
        case CinematicSystem::PlayResult::LoadFailed:
          CORE_LOG(LOG_ERROR, "CinematicSystem::Play: failed to load sequence");
          break;
      }
    }
  }
  RestoreTimeScale();
}

void CinematicEditorWindow::PausePreview() {
  // Sets the flag and leaves the system active, which PlayPreview needs to resume it.
  if (CinematicSystem* system = LevelSystem(); system && system->IsPlaying()) m_previewPaused = true;
}

void CinematicEditorWindow::StopPreview() {
  if (CinematicSystem* system = LevelSystem()) system->Stop();
  if (!m_previewPaused) return;
  m_previewPaused = false;
  RestoreTimeScale();
}

void CinematicEditorWindow::RestoreTimeScale() {
  // Clamped to the variable's range; a refused change keeps the old value.
  if (CVar* scale = CVar::Find("timer_timeScale")) scale->SetFloat(1.0f);
}
