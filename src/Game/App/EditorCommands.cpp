/*
 * Carries out the garage editor's commands by checking the editor's mode and then calling its
 * services, which may be absent, in which case nothing happens. Installing binds two of the
 * commands to their console names and hands over the hooks for the console variables; removing
 * undoes both.
 */
#include "Game/App/EditorCommands.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Config/StartupCommands.h"
#include "Game/Editor/CarEditor.h"
#include "Game/UI/GameUi.h"

namespace {
constexpr f32 kNudgeStep = 0.3f;

// Compares exactly, without tolerance: (0, -1, 0) has one 1 and two 0s and passes, while (0.6,
// 0.8, 0) has unit length but fails.
bool IsUnitAxis(const Vec3& v) {
  const f32 a[3] = {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
  u32 ones = 0, zeros = 0;
  for (f32 c : a) {
    if (c == 1.0f) ++ones;
    if (c == 0.0f) ++zeros;
  }
  return ones == 1 && zeros == 2;
}
}  // namespace

void NudgeSelection(const Vec3& axis) {
  CarEditor& editor = CarEditor::Get();
  if (editor.Mode() != EDITOR_EDIT) return;
  // Checked after the mode, so a bad axis outside edit mode just returns.
  CORE_CHECK(IsUnitAxis(axis));
  CarEditorServices* services = editor.Services();
  if (!services) return;
  services->BeginMoveSelection();
  services->RefreshSelection();
  services->PlayMoveSound();
  // An axis of (0, 0, -1) gives a move of (0, 0, -0.3).
  services->MoveSelection(axis * kNudgeStep, true, true);
}

void ClearCarCommand() {
  CarEditor& editor = CarEditor::Get();
  if (!editor.InAnyMode() || editor.Mode() == EDITOR_TEST_DRIVE) return;
  if (CarEditorServices* services = editor.Services()) services->AskClear(editor.Mode() == EDITOR_DECORATING);
}

void StopTestDriveCommand() {
  CarEditor& editor = CarEditor::Get();
  if (editor.Mode() == EDITOR_TEST_DRIVE) editor.EndTestDrive();
}

void DecorateFromTestDriveCommand() {
  CarEditor& editor = CarEditor::Get();
  if (!editor.ShowsHangarDriveHint()) return;
  editor.EndTestDrive();
  // The drive has already ended here, even when there is no UI to show the page.
  if (GameUi* ui = GameUi::Get()) ui->ShowDecorationPage();
}

void InstallCarEditorHooks() {
  SetCommandOwnerHandler("editor_stopTestDrive", [](const CmdArgs&) { StopTestDriveCommand(); });
  SetCommandOwnerHandler("editor_decorateFromTestDrive", [](const CmdArgs&) { DecorateFromTestDriveCommand(); });
  GarageEditorHooks hooks;
  hooks.isActive = [] { return CarEditor::Get().InAnyMode(); };
  hooks.applyGamepadLayout = [](i32 layout) {
    // The services are looked up when the hook runs, so it may be installed before they exist.
    if (CarEditorServices* services = CarEditor::Get().Services()) services->ReinitCamera(layout);
  };
  hooks.requestSuddenEffects = [] { CarEditor::Get().RequestSuddenEffects(); };
  hooks.stopSuddenEffects = [] { CarEditor::Get().ClearSuddenEffects(); };
  SetGarageEditorHooks(hooks);
}

void RemoveCarEditorHooks() {
  SetGarageEditorHooks(GarageEditorHooks{});
  SetCommandOwnerHandler("editor_stopTestDrive", nullptr);
  SetCommandOwnerHandler("editor_decorateFromTestDrive", nullptr);
}
