// The control context: which set of key bindings applies this frame (driving, a helicopter, on foot,
// observing, the garage, a cinematic, a menu), and whether the mouse cursor shows.
//
// The frame handler gathers what the rules look at into `ControlContextInputs` and `CursorInputs`
// (the application knows the services) and calls `ControlContext::Update`, which decides, checks the
// value is a single bit (a broken invariant otherwise), hands it to the key bindings
// (`KeyBindings::SetActiveContext`), publishes it (`ControlContext::Current`, read by the car
// controller and the camera's look stick) and returns whether the cursor is visible.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

enum ControlContextValue : u32 {
  CONTROL_CONTEXT_FREE_CAMERA = 1,
  CONTROL_CONTEXT_CAR = 4,
  CONTROL_CONTEXT_OBSERVER = 8,
  CONTROL_CONTEXT_GARAGE = 16,
  CONTROL_CONTEXT_SCRIPTED = 32,
  CONTROL_CONTEXT_OVERLAY = 64,
  CONTROL_CONTEXT_HELICOPTER = 128,
  CONTROL_CONTEXT_CHARACTER = 512,
};
// Car, Observer, Garage, Helicopter, Character: the contexts in which the garage editor decides.
constexpr u32 kEditorCursorContexts = 0x29C;

// What the local player controls, as far as the context cares.
enum class ControlledEntityKind : u8 { Other, Car, HelicopterCar, Character };

// Garage editor modes as the rules read them.
enum class GarageEditorMode : u8 { None, TestDrive, Edit, Decorating, Other };

struct ControlContextInputs {
  bool watchingOtherPlayer = false;  // the spectator watches another player's live entity (not claimed by the rules)
  bool uiModalInput = false;
  bool uiTextInput = false;
  bool overlayActive = false;    // a UI overlay object reports itself active
  bool overlayDisabled = false;  // the global overlay-disable flag
  u32 cameraMode = 0;            // cam_mode as applied
  u32 storedContext = CONTROL_CONTEXT_FREE_CAMERA;
  bool cinematicTakesInput = false;  // the cinematic manager runs with its input flag
  bool garageEditorExists = false;
  GarageEditorMode editorMode = GarageEditorMode::None;
  // The local player slot is valid, its entity resolves and it is the slot being controlled.
  bool playerControlsEntity = false;
  bool freeObserverMode = false;  // the car camera's
  ControlledEntityKind entityKind = ControlledEntityKind::Other;
};

struct CursorInputs {
  bool forcedCursor = false;
  bool uiModalInput = false;
  bool garageEditorExists = false;
  GarageEditorMode editorMode = GarageEditorMode::None;
  bool gamepadInUse = false;
  i32 editorGamepadLayout = 0;          // editor_gamepadLayout
  bool rulesCursorForContext = false;   // the game rules' cursor query for Car, Helicopter, Character
  bool rulesOverlayCursor = false;      // the game rules' overlay query
  u32 spectatorState = 0;               // 2..6 are the watching states
  bool freeObserverMode = false;
  bool rulesAllowFreeObserverCursor = false;
  bool spectatorShowsPlayerList = false;
  bool rulesMenuQuery = false;
  bool imguiWantsMouse = false;  // an ImGui window is hovered or a button went down over one
  bool cursorOff = false;        // set during photo capture: nothing shows the cursor
};

namespace ControlContext {
// The context by the rules, first match wins.
u32 Compute(const ControlContextInputs& in);
// Cursor visibility for `context`.
bool CursorVisible(u32 context, const CursorInputs& in);
// Compute, check, publish; returns CursorVisible.
bool Update(const ControlContextInputs& in, const CursorInputs& cursor);
// The context published by the last Update (FreeCamera before the first).
u32 Current();
void SetCurrent(u32 context);
}  // namespace ControlContext
