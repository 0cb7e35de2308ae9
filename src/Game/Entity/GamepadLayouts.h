// Gamepad layouts: the vocabulary of pad actions, pad controls ("slots") and control modes, and the one
// store of built-in layouts with the user's overrides.
//
// Four control modes hold 4, 3, 8 and 1 layouts; a layout gives each of 23 slots a default action and
// may carry a user action per slot. The defaults are fixed before main and never change; only user
// actions and their flags change (bindings file, settings, reset). The effective action of a slot is the
// user action while its flag is set, else the default.
//
// Rules: main thread only. Mode, layout, slot or action indices out of range at an operation are broken
// invariants and trap; callers that take indices from outside (the console, a file) check them with
// `IsValidBinding` first.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

// Ids 0..92; the order is the one the bindings file and the settings rely on.
#define DURN_GAMEPAD_ACTIONS(X)                                                       \
  X(None, "SETTING_gamepadLayout_NotBound")                                           \
  X(PrimaryFire, "SETTING_gamepadLayout_PrimaryFire")                                 \
  X(SecondaryFire, "SETTING_gamepadLayout_SecondaryFire")                             \
  X(WeaponGroup3, "SETTING_gamepadLayout_WeaponGroup3")                               \
  X(WeaponGroup4, "SETTING_gamepadLayout_WeaponGroup4")                               \
  X(WeaponGroup5, "SETTING_gamepadLayout_WeaponGroup5")                               \
  X(SniperScope, "SETTING_gamepadLayout_SniperScope")                                 \
  X(Forward, "SETTING_gamepadLayout_Forward")                                         \
  X(Backward, "SETTING_gamepadLayout_BreakBackward")                                  \
  X(Handbreak, "SETTING_gamepadLayout_Handbreak")                                     \
  X(Horn, "SETTING_gamepadLayout_Horn")                                               \
  X(Headlights, "")                                                                   \
  X(Use, "SETTING_gamepadLayout_Use")                                                 \
  X(QuickMsgWndHold, "SETTING_gamepadLayout_QuickMsgWndHold")                         \
  X(StrafeLeft, "SETTING_gamepadLayout_StrafeLeft")                                   \
  X(StrafeRight, "SETTING_gamepadLayout_StrafeRight")                                 \
  X(Up, "SETTING_gamepadLayout_Up")                                                   \
  X(Down, "SETTING_gamepadLayout_Down")                                               \
  X(Menu, "SETTING_gamepadLayout_Menu")                                               \
  X(HudMap, "SETTING_gamepadLayout_HudMapHold")                                       \
  X(LeftRight, "SETTING_gamepadLayout_LeftRight")                                     \
  X(Camera, "SETTING_gamepadLayout_Camera")                                           \
  X(Suicide, "SETTING_gamepadLayout_Suicide")                                         \
  X(Movement, "SETTING_gamepadLayout_Movement")                                       \
  X(TogglePreviewBots, "SETTING_gamepadLayout_TogglePreviewBots")                     \
  X(ActivateCarHero, "SETTING_gamepadLayout_ActivateCarHero")                         \
  X(DecorateFromTestDrive, "SETTING_gamepadLayout_DecorateFromTestDrive")             \
  X(StrafeLeftRightAndLeftRight, "SETTING_gamepadLayout_StrafeLeftRightAndLeftRight") \
  X(ReverseVision, "SETTING_gamepadLayout_ReverseVisionAndStrafeRight")               \
  X(HelicopterEngineSpeedUp, "SETTING_gamepadLayout_HelicopterEngineSpeedUp")         \
  X(HelicopterEngineSpeedDown, "SETTING_gamepadLayout_HelicopterEngineSpeedDown")     \
  X(HelicopterAlignHorizontally, "SETTING_gamepadLayout_HelicopterAlignHorizontally") \
  X(HelicopterCamera, "SETTING_gamepadLayout_HelicopterCamera")                       \
  X(HelicopterMovement, "SETTING_gamepadLayout_HelicopterMovement")                   \
  X(HelicopterRollLeftRight, "SETTING_gamepadLayout_HelicopterRollLeftRight")         \
  X(HelicopterReverseVision, "SETTING_gamepadLayout_HelicopterReverseVision")         \
  X(TurnLeft, "")                                                                     \
  X(TurnRight, "")                                                                    \
  X(ToggleShowCMass, "")                                                              \
  X(LookAround, "SETTING_gamepadLayout_LookAroundAndStrafeLeft")                      \
  X(HelicopterLookAround, "SETTING_gamepadLayout_HelicopterLookAroundAndRollMode")    \
  X(ToggleSpectator, "")                                                              \
  X(ToggleSpectatorHud, "")                                                           \
  X(QuickMsgGoodWork, "")                                                             \
  X(QuickMsgHelpMe, "")                                                               \
  X(QuickMsgAttack, "")                                                               \
  X(QuickMsgDefend, "")                                                               \
  X(QuickMsgThanks, "")                                                               \
  X(QuickMsgSorry, "")                                                                \
  X(WeaponViewToggle, "")                                                             \
  X(HudMapToggle, "")                                                                 \
  X(HudMapHold, "")                                                                   \
  X(CamReset, "SETTING_gamepadLayoutEditor_ResetCamera")                              \
  X(Lifting, "SETTING_gamepadLayoutEditor_Lifting")                                   \
  X(ToggleAr, "SETTING_gamepadLayoutEditor_ToggleAr")                                 \
  X(ClearCar, "SETTING_gamepadLayoutEditor_ClearCar")                                 \
  X(Cancel, "SETTING_gamepadLayoutEditor_Cancel")                                     \
  X(TakePut, "SETTING_gamepadLayoutEditor_TakePut")                                   \
  X(Rotate0, "SETTING_gamepadLayoutEditor_Rotate0")                                   \
  X(Rotate1, "SETTING_gamepadLayoutEditor_Rotate1")                                   \
  X(RotateOrPaint, "SETTING_gamepadLayoutEditor_Rotate0_Or_Paint")                    \
  X(Undo, "SETTING_gamepadLayoutEditor_Undo")                                         \
  X(Redo, "SETTING_gamepadLayoutEditor_Redo")                                         \
  X(Delete, "SETTING_gamepadLayoutEditor_Delete")                                     \
  X(Pipette, "SETTING_gamepadLayoutEditor_Pipette")                                   \
  X(Help, "SETTING_gamepadLayoutEditor_Help")                                         \
  X(OpenInventory, "SETTING_gamepadLayoutEditor_OpenInventory")                       \
  X(OpenGarage, "SETTING_gamepadLayoutEditor_OpenGarage")                             \
  X(OrbitCameraFar, "SETTING_gamepadLayoutEditor_OrbitCameraFar")                     \
  X(OrbitCameraNear, "SETTING_gamepadLayoutEditor_OrbitCameraNear")                   \
  X(OrbitMoveCamera, "EDITOR_KEY_MOVE")                                               \
  X(OrbitMoveItem, "SETTING_gamepadLayoutEditor_OrbitItemMove")                       \
  X(OrbitAnchorUp, "SETTING_gamepadLayoutEditor_OrbitAnchorUp")                       \
  X(OrbitAnchorDown, "SETTING_gamepadLayoutEditor_OrbitAnchorDown")                   \
  X(RotateClockwise, "EDITOR_KEY_rotate_clockwise")                                   \
  X(RotateCounterClockwise, "EDITOR_KEY_rotate_counterClockwise")                     \
  X(OrbitItemSet, "SETTING_gamepadLayoutEditor_OrbitItemSet")                         \
  X(OrbitItemUp, "SETTING_gamepadLayoutEditor_OrbitItemUp")                           \
  X(OrbitItemDown, "SETTING_gamepadLayoutEditor_OrbitItemDown")                       \
  X(OrbitItemLeft, "SETTING_gamepadLayoutEditor_OrbitItemLeft")                       \
  X(OrbitItemRight, "SETTING_gamepadLayoutEditor_OrbitItemRight")                     \
  X(CameraUp, "BINDING_NAME_careditor_camUp")                                         \
  X(CameraDown, "BINDING_NAME_careditor_camDown")                                     \
  X(CameraSpeedUp, "EDITOR_KEY_cameraAcceleration")                                   \
  X(DecorationTakePut, "BINDING_NAME_careditor_takePut_decoration")                   \
  X(DecorationDelete, "BINDING_NAME_careditor_delete_decoration")                     \
  X(DecorationPipette, "BINDING_NAME_careditor_copyPut_decoration")                   \
  X(DecorationClearCar, "BINDING_NAME_careditor_clearCar_decoration")                 \
  X(ToTestDrive, "EDITOR_KEY_testDrive")                                              \
  X(CameraMove, "EDITOR_KEY_MOVE")                                                    \
  X(PartsList, "BINDING_NAME_careditor_partslist")                                    \
  X(CommitChanges, "BINDING_NAME_careditor_commitChanges")                            \
  X(CarAutobuildWizard, "BINDING_NAME_careditor_carAutobuildWizard")

enum class GamepadAction : i32 {
#define DURN_GAMEPAD_ACTION_ENUM(name, key) name,
  DURN_GAMEPAD_ACTIONS(DURN_GAMEPAD_ACTION_ENUM)
#undef DURN_GAMEPAD_ACTION_ENUM
      Count
};

enum class GamepadSlot : i32 {
  KeyUp,
  KeyDown,
  KeyLeft,
  KeyRight,
  KeyA,
  KeyB,
  KeyX,
  KeyY,
  KeyLB,
  KeyRB,
  KeyLT,
  KeyRT,
  KeyLS,
  KeyRS,
  KeyStart,
  KeyBack,
  KeyTouchpad,   // PlayStation pads
  KeyOptions,    // PlayStation pads
  StickLSAndRS,  // chords of two controls pressed together: 18..20
  KeyLBAndRB,
  KeyLTAndRT,
  StickLeft,  // the two sticks carry axis actions
  StickRight,
  Count
};

enum class GamepadControlMode : i32 { CarController, HelicopterController, CarEditor, Decorating, Count };

constexpr u32 kGamepadActionCount = static_cast<u32>(GamepadAction::Count);  // 93
constexpr u32 kGamepadSlotCount = static_cast<u32>(GamepadSlot::Count);      // 23
constexpr u32 kGamepadModeCount = static_cast<u32>(GamepadControlMode::Count);
constexpr u32 kGamepadMaxLayouts = 8;

struct GamepadLayoutRecord {
  i32 slot = 0;           // the record's own slot index
  i32 defaultAction = 0;  // 0 = None (unbound)
  i32 userAction = -1;    // -1 = no override
  u8 useUser = 0;         // non-zero: the user action is in force
};

// {id, key text, key length}: the localisation key of each action's display name; empty for 15 actions.
struct GamepadActionKey {
  i32 id;
  const char* key;
  u32 length;
};
extern GamepadActionKey GamepadActionKeys[kGamepadActionCount];

namespace GamepadLayouts {
// Names used by the bindings file; null for ids out of range.
const char* ActionName(u32 action);
const char* SlotName(u32 slot);
const char* SlotImageName(u32 slot);  // "" for the touch pad and options slots
const char* ModeName(u32 mode);
const char* LayoutName(u32 mode, u32 layout);
// -1 when the name is not known (exact, case-sensitive).
i32 FindAction(StringView name);
i32 FindSlot(StringView name);
i32 FindMode(StringView name);
i32 FindLayout(u32 mode, StringView name);

u32 LayoutCount(u32 mode);  // 4, 3, 8, 1
bool IsValidBinding(i64 mode, i64 layout, i64 slot, i64 action);

const GamepadLayoutRecord& Record(u32 mode, u32 layout, u32 slot);
i32 EffectiveAction(u32 mode, u32 layout, u32 slot);
// Moves the action onto the slot: every other slot of the layout whose effective action is it becomes
// unbound (user action None, flag set). False when the slot already has that action.
bool Bind(u32 mode, u32 layout, u32 slot, u32 action);
// User action = action, flag set; nothing else (the bindings loader).
void SetOverride(u32 mode, u32 layout, u32 slot, u32 action);
// User action -1, flag clear in every used layout; the defaults stay.
void ResetToDefaults();
bool HasOverrides();

// The distinct default actions of the layout's stick slots (sticks) or of its other slots, in slot
// order, without None and without actions the mode does not let the user move. Returns the count.
u32 RemappableActions(u32 mode, u32 layout, bool sticks, i32* out, u32 capacity);
// The actions of the mode that the user may move, in the settings' order.
u32 RemappableList(u32 mode, const GamepadAction** out);
}  // namespace GamepadLayouts
