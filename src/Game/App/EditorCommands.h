// The garage editor's commands that nudge or clear the car, and the hooks through which the editor's
// console variables reach it (`InstallCarEditorHooks`, made and removed with the world systems).
//
// Main thread only.
#pragma once
#include "Core/Math/Vector.h"

// Edit mode only: the selected parts move by 0.3 along the axis with undo and collision checks. The
// axis must be a unit vector along x, y or z (anything else is a broken invariant).
void NudgeSelection(const Vec3& axis);
// In any mode but test drive: the editor's warning dialog asks to clear the car, or the decoration
// while decorating.
void ClearCarCommand();

// "editor_stopTestDrive": ends a running test drive. "editor_decorateFromTestDrive": while the hangar
// drive's hint shows, ends the drive and asks the UI for the decoration page. Otherwise both do nothing.
void StopTestDriveCommand();
void DecorateFromTestDriveCommand();

// The two commands above are bound to their console names.
// `editor_gamepadLayout` re-initialises the editor's camera and `editor_enableSuddenEffects` sets or
// clears its sudden effects while the editor is in any mode. Remove puts empty hooks back.
void InstallCarEditorHooks();
void RemoveCarEditorHooks();
