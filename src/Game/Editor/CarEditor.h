// The garage editor as the game application reaches it so far: one object for the whole run, reached
// through `CarEditor::Get()`. It holds the editor's mode, the selected parts, the sudden-effect state,
// the two string lists and the settings table the world systems make and drop, and it hands what it
// cannot do itself (moves with undo, the warning dialog, the camera, sounds) to the services the
// editor's own layers install. Without services those requests are dropped.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/EntityIdTable.h"

enum EditorMode : u32 {
  EDITOR_NONE = 0,  // inactive
  EDITOR_HANGAR = 1,
  EDITOR_EDIT = 2,
  EDITOR_TEST_DRIVE = 3,
  EDITOR_DECORATING = 4,
  EDITOR_EXHIBITION = 5,
  EDITOR_DECOR_EXHIBITION = 6,
};

// What the editor's own layers do for it.
class CarEditorServices {
 public:
  virtual void ReinitCamera(i32 gamepadLayout) = 0;
  virtual void BeginMoveSelection() = 0;
  // The selection and the wheel types are read again after a move began.
  virtual void RefreshSelection() = 0;
  virtual void PlayMoveSound() = 0;
  virtual void MoveSelection(const Vec3& offset, bool withUndo, bool checkCollisions) = 0;
  // The warning dialog that asks to clear the car (decoration false) or the decoration.
  virtual void AskClear(bool decoration) = 0;
  virtual void StopSoundCue(i32 cue) = 0;
  // What ending a test drive asks of the rest of the game, before the editor is back in the hangar:
  // the game entities off, the drive logic, the cameras, the UI and the reports.
  virtual void OnTestDriveEnding() {}
  // The user may be shown the hangar drive's hint (its record's counter against the game data's
  // threshold, the skill-test run); false without a user.
  virtual bool AllowsHangarDriveHint() { return false; }

 protected:
  ~CarEditorServices() = default;
};

class CarEditor {
 public:
  static constexpr const char* kSettingsPath = "gamedata/careditor_settings.lua";

  static CarEditor& Get();
  // The editor while a garage editor is open in the level (the garage sets it while it lives), else
  // null.
  static CarEditor* Active() { return s_present ? &Get() : nullptr; }
  static void SetPresent(bool present) { s_present = present; }

  EditorMode Mode() const { return m_mode; }
  // Stores the old mode as the previous one.
  void SetMode(EditorMode mode);
  EditorMode PreviousMode() const { return m_previousMode; }
  bool InAnyMode() const { return m_mode != EDITOR_NONE; }

  // ---- test drive ----
  // From the hangar; `hangarDrive`: the drive of the hangar itself (its hint may be shown). The ground
  // navigation mesh brings both kinds up to date at once (queued tiles, then a full tile-cache update).
  void StartTestDrive(bool hangarDrive);
  // Only in a test drive (anything else is a broken invariant): the services end it, then the editor
  // is in the hangar again with no hint.
  void EndTestDrive();
  // A hangar drive whose user may see the hint, while the drive runs.
  bool ShowsHangarDriveHint() const;

  void SetServices(CarEditorServices* services) { m_services = services; }
  CarEditorServices* Services() const { return m_services; }

  // The parts the editor's tools act on (stale handles stay until the editor refreshes them).
  Vector<EntityHandle>& SelectedParts() { return m_selected; }
  const Vector<EntityHandle>& SelectedParts() const { return m_selected; }

  // ---- sudden effects (the variable `editor_enableSuddenEffects`) ----
  bool SuddenEffectsEnabled() const { return m_suddenEffects; }
  void RequestSuddenEffects() { m_suddenEffects = true; }
  // The two pending records are emptied, the effect's sound cue is stopped and the last effect cleared.
  void ClearSuddenEffects();
  // A sudden effect waits to be shown (the editor's effect code sets them).
  void SetPendingSuddenEffect(u32 slot, const SharedString& effect, i32 soundCue);
  const SharedString& PendingSuddenEffect(u32 slot) const;
  const SharedString& LastSuddenEffect() const { return m_lastEffect; }
  i32 SuddenEffectCue() const { return m_suddenCue; }

  // ---- what the world systems create, reset and destroy ----
  // Runs "gamedata/careditor_settings.lua" and keeps its global table "CarEditorSettings"; false
  // (logged) without a script system, the file or the table: every key read through it yields nothing.
  bool LoadSettings();
  void ReleaseSettings();
  const ScriptTable& Settings() const { return m_settings; }
  // The two name lists of the editor (emptied by a reset while the global flag is set).
  Vector<SharedString>& NameList(u32 index) { return m_names[index]; }
  void CreateNameLists();
  void DestroyNameLists();
  bool HasNameLists() const { return m_namesCreated; }
  static bool GlobalFlag() { return s_globalFlag; }
  static void SetGlobalFlag(bool on) { s_globalFlag = on; }
  // Back to mode 0 with no selection, no undo data and no asset groups.
  void Reset();
  u32 UndoDepth() const { return m_undoDepth; }
  void PushUndo() { ++m_undoDepth; }
  u32 AssetGroupCount() const { return m_assetGroups; }
  void AddAssetGroup() { ++m_assetGroups; }

 private:
  EditorMode m_mode = EDITOR_NONE;
  EditorMode m_previousMode = EDITOR_NONE;
  bool m_hangarDrive = false;
  CarEditorServices* m_services = nullptr;
  Vector<EntityHandle> m_selected;
  bool m_suddenEffects = true;
  SharedString m_pending[2];
  SharedString m_lastEffect;
  i32 m_suddenCue = -1;
  ScriptTable m_settings;
  Vector<SharedString> m_names[2];
  bool m_namesCreated = false;
  u32 m_undoDepth = 0;
  u32 m_assetGroups = 0;
  static bool s_globalFlag;
  static bool s_present;
};

class RelationshipTable;
// The garage's own relationship groups (a hangar visit's battle takes them in place of the gameplay's):
// groups 1 to 5 are friends of themselves, 4 and 2 friends, 5 and 4 neutral, 33 an enemy of 1 to 5,
// and 2-1, 3-1, 3-2, 4-1, 4-3, 5-1, 5-2 and 5-3 enemies. Other pairs keep what they hold; each change
// marks the table changed.
void CarEditorRelationshipSet(RelationshipTable& table);
