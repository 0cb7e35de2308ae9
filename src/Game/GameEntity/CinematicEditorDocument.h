// The document side of the in-game cinematic editor: its list of command entries, the writing of
// that list as a sequence document, the edit history (a ring of written documents with serial
// numbers) and the preview commands that drive the level's `CinematicSystem`.
//
// History: a ring of N slots keeps at most N - 1 snapshots between a head (the oldest) and a tail (one
// past the newest); the current position counts from the head. A new snapshot first drops the ones
// after the current position (the redo states); a full ring drops its oldest. A snapshot never fails.
//
// Preview: stopped, playing, or paused (the paused flag set while the system stays active). Every
// play request ends with `timer_timeScale` back at 1.0 (within its range). The window code that
// shows the entries and sets the pending-snapshot time is the developer tools'. Main thread only.
#pragma once
#include <memory>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/CinematicCommandKeys.h"

class EntityWorld;
class CinematicSystem;

class CinematicEditorWindow {
 public:
  static constexpr f32 kDefaultLength = 10.0f;  // seconds
  static constexpr u32 kDefaultHistorySlots = 64;

  // `historySlots` (at least 2) is fixed for the editor's life.
  explicit CinematicEditorWindow(u32 historySlots = kDefaultHistorySlots);
  ~CinematicEditorWindow();
  CinematicEditorWindow(const CinematicEditorWindow&) = delete;
  CinematicEditorWindow& operator=(const CinematicEditorWindow&) = delete;

  // The world whose `CinematicSystem` the preview drives (none: previews do nothing).
  void SetWorld(const EntityWorld* world) { m_world = world; }
  CinematicSystem* LevelSystem() const;

  // Stops the preview, destroys every command, and returns the document to its start: length 10 s,
  // empty working document and history, preview not paused. Run when the level unloads.
  void ResetDocument();
  // Rewrites `document`: "Cinematic" ("time") with one "Command" per entry ("type", the entry's
  // "layer" and "comment", the command's fields), and "isSelected" only `withSelection`.
  void WriteSequence(XmlDocument& document, bool withSelection) const;
  void PushHistory();
  // Resumes a paused preview (commands running at the paused time resume), otherwise plays the
  // current snapshot (taking a pending one first); the time scale is restored either way.
  void PlayPreview(f64 applicationTime);
  void StopPreview();
  // Pauses the running preview (the developer window's pause).
  void PausePreview();

  // ---- entries (the window edits them) ----
  // Takes ownership of the command.
  void AddEntry(CinematicCmd_Base* command, i32 layer, bool selected = false);
  Vector<Game::Cinematic::EditorCommand>& Entries() { return m_entries; }
  f32 Length() const { return m_length; }
  void SetLength(f32 seconds) { m_length = seconds; }
  XmlDocument& WorkingDocument() { return m_workingDocument; }

  // ---- history ----
  u32 SlotCount() const { return m_slotCount; }
  u32 SnapshotCount() const { return m_count; }
  u32 Position() const { return m_position; }
  void SetPosition(u32 position) { m_position = position < m_count ? position : (m_count ? m_count - 1 : 0); }
  // The snapshot at `index` from the head (index below the count).
  const XmlDocument& Snapshot(u32 index) const { return m_slots[Wrap(m_head + index)].document; }
  u32 SnapshotSerial(u32 index) const { return m_slots[Wrap(m_head + index)].serial; }
  void SetPendingSnapshotTime(f64 time) { m_pendingTime = time; }
  f64 PendingSnapshotTime() const { return m_pendingTime; }

  bool PreviewPaused() const { return m_previewPaused; }
  u8 m_windowByte = 0;  // the window's own state, cleared on reset
  i32 m_windowWord = 0;

 private:
  struct Slot {
    XmlDocument document;
    u32 serial = 0;
  };
  u32 Wrap(u32 slot) const { return slot % m_slotCount; }
  void DestroyEntries();
  static void RestoreTimeScale();

  const EntityWorld* m_world = nullptr;
  Vector<Game::Cinematic::EditorCommand> m_entries;
  f32 m_length = kDefaultLength;
  XmlDocument m_workingDocument;
  std::unique_ptr<Slot[]> m_slots;
  u32 m_slotCount = 0;
  u32 m_head = 0;
  u32 m_tail = 0;
  u32 m_count = 0;
  u32 m_position = 0;
  f64 m_pendingTime = 0.0;  // application seconds; 0 nothing pending
  u32 m_nextSerial = 0;
  bool m_previewPaused = false;
};
