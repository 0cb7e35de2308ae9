/*
 * Holds the garage editor's state in one object for the whole run and moves it between modes. A
 * test drive leaves the hangar mode and returns to it, and both ends check the mode they start
 * from. Work outside the editor goes to the installed services and is skipped when there are none.
 * The last function stands apart from that object and only writes group relations into the table
 * it is given.
 */
#include "Game/Editor/CarEditor.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/Gameplay/Objectives/SkillTestTrack.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"

bool CarEditor::s_globalFlag = false;
bool CarEditor::s_present = false;

CarEditor& CarEditor::Get() {
  static CarEditor s_editor;
  return s_editor;
}

// The hook captures nothing and asks for the mode when it is called, so installing it again on
// each change is harmless.
void CarEditor::SetMode(EditorMode mode) {
  // Setting the current mode again makes both values equal, and the earlier mode is lost.
  m_previousMode = m_mode;
  m_mode = mode;
  // The car's wreck handling asks through the hook (the car sits below the editor).
  Gameplay().editorTestDrive = [] { return CarEditor::Active() && CarEditor::Active()->Mode() == EDITOR_TEST_DRIVE; };
}

void CarEditor::StartTestDrive(bool hangarDrive) {
  CORE_CHECK(m_mode == EDITOR_HANGAR);
  SetMode(EDITOR_TEST_DRIVE);
  m_hangarDrive = hangarDrive;
  // A drive in a hangar with a skill-test track may run it.
  if (SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get()) track->StartTrack();
  // The drive's bots route at once: every queued tile and obstacle of both kinds is built now rather
  // than a tile a frame.
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->UpdateAll();
}

void CarEditor::EndTestDrive() {
  CORE_CHECK(m_mode == EDITOR_TEST_DRIVE);
  // Called before the mode changes, so the services still see a running test drive and its hangar
  // flag.
  if (m_services) m_services->OnTestDriveEnding();
  if (SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get()) track->StopTrack();
  SetMode(EDITOR_HANGAR);
  m_hangarDrive = false;
}

bool CarEditor::ShowsHangarDriveHint() const {
  return m_mode == EDITOR_TEST_DRIVE && m_hangarDrive && m_services && m_services->AllowsHangarDriveHint();
}

void CarEditor::ClearSuddenEffects() {
  m_pending[0] = SharedString();
  m_pending[1] = SharedString();
  // A negative cue means none is playing; the reset below keeps a second call from stopping the
  // same cue again.
  if (m_suddenCue >= 0 && m_services) m_services->StopSoundCue(m_suddenCue);
  m_suddenCue = -1;
  m_lastEffect = SharedString();
}

void CarEditor::SetPendingSuddenEffect(u32 slot, const SharedString& effect, i32 soundCue) {
  CORE_CHECK(slot < 2);
  m_pending[slot] = effect;
  // Both slots share one last effect and one cue, so the latest call wins whichever slot it fills.
  m_lastEffect = effect;
  m_suddenCue = soundCue;
}

const SharedString& CarEditor::PendingSuddenEffect(u32 slot) const {
  CORE_CHECK(slot < 2);
  return m_pending[slot];
}

bool CarEditor::LoadSettings() {
  // Emptied first, so a failed reload cannot leave the previous settings in use.
  m_settings = ScriptTable();
  ScriptSystem* scripts = ScriptSystem::Get();
  const StringView path(kSettingsPath);
  if (!scripts || !FileSystem::Exists(path)) {
    CORE_LOG(LOG_WARNING, "CarEditor: no settings ('%s')", kSettingsPath);
    return false;
  }
  // The script has to run before the lookup, because running it is what defines the global table.
  if (!scripts->ExecFile(path) || !scripts->Globals().GetTable("CarEditorSettings", m_settings)) {
    CORE_LOG(LOG_ERROR, "CarEditor: '%s' gives no table 'CarEditorSettings'", kSettingsPath);
    m_settings = ScriptTable();
    return false;
  }
  return true;
}

void CarEditor::ReleaseSettings() { m_settings = ScriptTable(); }

void CarEditor::CreateNameLists() {
  CORE_CHECK(!m_namesCreated);
  m_namesCreated = true;
}

void CarEditor::DestroyNameLists() {
  m_names[0].Clear();
  m_names[1].Clear();
  m_namesCreated = false;
}

void CarEditor::Reset() {
  // Going through SetMode keeps the mode that was active before the reset as the previous one.
  SetMode(EDITOR_NONE);
  m_hangarDrive = false;
  m_selected.Clear();
  m_undoDepth = 0;
  m_assetGroups = 0;
}

void CarEditorRelationshipSet(RelationshipTable& table) {
  using Kind = Game::ERelationshipKind;
  const auto set = [&table](i32 a, i32 b, Kind kind) { table.SetRelationship(a, b, static_cast<u8>(kind)); };
  for (i32 group = 1; group <= 5; ++group) {
    set(group, group, Kind::Friend);
    set(33, group, Kind::Enemy);
  }
  // Groups 1 to 5 form ten mixed pairs: eight are listed here, and the two lines after the loop
  // set 4-2 and 5-4.
  constexpr i32 kEnemies[][2] = {{2, 1}, {3, 1}, {3, 2}, {4, 1}, {4, 3}, {5, 1}, {5, 2}, {5, 3}};
  for (const auto& pair : kEnemies) set(pair[0], pair[1], Kind::Enemy);
  set(4, 2, Kind::Friend);
  set(5, 4, Kind::Neutral);
}
