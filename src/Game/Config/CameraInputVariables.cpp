/*
 * Defines the console variables of the cameras and their input as global objects, each with its
 * console name, default text and flags, and some with bounds. Two of them also carry a change
 * callback. One keeps a range-checked copy of the aim-assist preset, which the car camera reads
 * through CarCameraAimAssistPreset; the other calls a hook that is handed in from outside through
 * SetCarCameraReverseViewReset. Both callbacks return true, so they accept whatever was written.
 * The remaining variables are plain values: nothing here reacts when they change.
 */
#include "Game/Config/CameraInputVariables.h"

#include <cfloat>

#include "Game/Config/VariableFlags.h"

namespace {
// Written only by OnAimAssistPreset, so it holds 0 until that callback first runs. Its start value
// is a constant and is therefore in place before the constructors of the variables below run.
u32 g_aimAssistPreset = 0;
// Null means no hook is installed. Like the preset above it starts from a constant, so a callback
// that runs early finds null and not garbage.
void (*g_reverseViewReset)() = nullptr;

// Leaves the variable itself untouched and only derives the copy from it, so the variable and
// CarCameraAimAssistPreset can differ.
bool OnAimAssistPreset(CVar* variable, void*) {
  const i32 v = variable->Int();
  // The range is checked while the value is still signed: 3 stays 3, while 4 and -1 both give 0.
  // Cast without the check, -1 would become 4294967295.
  g_aimAssistPreset = (v >= 0 && v <= 3) ? static_cast<u32>(v) : 0;
  return true;
}

bool OnSectorsReverseVisionMode(CVar* variable, void*) {
  // Only a change to 0 calls the hook. Switching to 1 does nothing here, and without a hook the
  // new value is simply accepted.
  if (variable->Int() == 0 && g_reverseViewReset) g_reverseViewReset();
  return true;
}
}  // namespace

// Returns the checked copy and not the variable, so callers can use the result as an index from 0
// to 3 without another test.
u32 CarCameraAimAssistPreset() { return g_aimAssistPreset; }
// Replaces the earlier hook, and null removes it. The hook is not called on installation, even if
// the mode is already 0. Whoever installs it must take it out before the function or what it works
// on goes away.
void SetCarCameraReverseViewReset(void (*reset)()) { g_reverseViewReset = reset; }

// ---- Main-view cameras and their input; camera layer; car camera control, sensitivity and first-person
// view; car camera behaviour (in that order).
CVar cam_presets("cam_presets", CVAR_STRING, "", CVAR_SETA);
CVar cam_orbitFollowEntity("cam_orbitFollowEntity", CVAR_INT, "-1", 0);
CVar cam_orbitFixEntityAngle("cam_orbitFixEntityAngle", CVAR_INT, "0", 0);
// Declared as a colour, so its default is four numbers in one text, in the same form as
// MainView.ClearColor.
CVar cam_orthoViewAngle("cam_orthoViewAngle", CVAR_COLOR, "127 255 127 0", 0);
CVar cam_orthoScaleFactor("cam_orthoScaleFactor", CVAR_FLOAT, "1", 0);
CVar cam_speed("cam_speed", CVAR_FLOAT, "10", 0);
// Two forms of definition are mixed in this list: type, then default, for a variable without
// bounds, and default, then lower and upper bound, as here.
CVar cam_fpsFovInit("cam_fpsFovInit", "80", 0.0f, 180.0f, 0);
CVar cam_fpsGameTimer("cam_fpsGameTimer", CVAR_INT, "0", 0);
CVar mouse_inverseY("mouse_inverseY", "0", 0, 1, CVAR_SETA);
CVar mouse_sensitivity("mouse_sensitivity", "0.005", 0.0f, 10.0f, CVAR_SETA);
CVar cam_freeIgnoreGamepad("cam_freeIgnoreGamepad", "0", 0, 1, 0);
CVar cam_ParentChildOnlyYawAttach("cam_ParentChildOnlyYawAttach", "0", 0, 1, 0);
// The C++ name replaces the points of the console name with underscores. Lookups by text need the
// form with points.
CVar SmoothFreeCam_Gamepad_Sensitivity("SmoothFreeCam.Gamepad.Sensitivity", CVAR_FLOAT, "100", 0);
CVar SmoothFreeCam_Mouse_Sensitivity("SmoothFreeCam.Mouse.Sensitivity", CVAR_FLOAT, "3", 0);
CVar joy_sensitive("joy_sensitive", CVAR_FLOAT, "1", CVAR_SETA);
CVar gamepad_smoothing("gamepad_smoothing", CVAR_FLOAT, "0", 0);
CVar joy_showState("joy_showState", "0", 0, 1, 0);
CVar Input_PollGamepadWhenWindowInactive("Input.PollGamepadWhenWindowInactive", "0", 0, 1, 0);
CVar g_showCameras("g_showCameras", CVAR_INT, "0", 0);
CVar g_showCrosshair("g_showCrosshair", CVAR_INT, "0", 0);
CVar anim_dbgAttachEntity("anim_dbgAttachEntity", CVAR_INT, "-1", CVAR_SETA);
CVar CameraAnimation_Show("CameraAnimation.Show", "0", 0, 1, 0);
CVar cam_fixedUp("cam_fixedUp", "0", 0, 1, 0);
CVar cam_resetCurrent("cam_resetCurrent", "0", 0, 1, 0);
CVar cam_mode("cam_mode", CVAR_INT, "0", 0);
CVar cam_nearPlane("cam_nearPlane", CVAR_FLOAT, "0.3", 0);
CVar cam_farPlane("cam_farPlane", CVAR_FLOAT, "5000", 0);
CVar cam_carMaxFishEyeFactor("cam_carMaxFishEyeFactor", "0", 0.0f, 1.0f, 0);
CVar cam_carFishEyeStartSpeed("cam_carFishEyeStartSpeed", "120", 0.0f, 240.0f, 0);
CVar Ansel_MaxFlyDistance("Ansel.MaxFlyDistance", CVAR_FLOAT, "150", 0);
CVar Ansel_MaxHeight("Ansel.MaxHeight", CVAR_FLOAT, "50", 0);
CVar DebugPicker_Enable("DebugPicker.Enable", "1", 0, 1, 0);
CVar DebugPicker_PickOnlyCollision("DebugPicker.PickOnlyCollision", "1", 0, 1, 0);
CVar DebugPicker_PickByCMass("DebugPicker.PickByCMass", "0", 0, 1, 0);
CVar DebugPicker_CMassYOffset("DebugPicker.CMassYOffset", CVAR_FLOAT, "0", 0);
CVar DebugPicker_MaxPickDistance("DebugPicker.MaxPickDistance", CVAR_FLOAT, "100", 0);
CVar cam_carCollide("cam_carCollide", "1", 0, 1, 0);
CVar cam_carPovActivationTime("cam_carPovActivationTime", "2", 0.0f, 10.0f, 0);
CVar cam_carPovInterpolationTime("cam_carPovInterpolationTime", "2", 0.0f, 20.0f, 0);
CVar cam_carPovSmoothTime("cam_carPovSmoothTime", "0.15", 0.0f, 10.0f, 0);
CVar cam_carPovSmoothTimeBot("cam_carPovSmoothTimeBot", "0.5", 0.0f, 10.0f, 0);
CVar cam_carPovMaxPitchBot("cam_carPovMaxPitchBot", "10", 0.0f, 90.0f, 0);
// The bounds of the two pitch limits meet at 0: the upper one stays within 0 to 90, this one
// within -90 to 0. The lower limit therefore cannot pass the upper one; the defaults span -45 to
// 10.
CVar cam_carPovMinPitchBot("cam_carPovMinPitchBot", "-45", -90.0f, 0.0f, 0);
CVar cam_carInvertY("cam_carInvertY", "0", 0, 1, CVAR_ARCHIVE);
CVar cam_carMouseSens("cam_carMouseSens", "1", 0.1f, 10.0f, CVAR_ARCHIVE);
// The gamepad settings carry CVAR_SERVICE_SYNC as well as CVAR_ARCHIVE, while the mouse settings
// above have CVAR_ARCHIVE alone. Keep that split when adding a setting for either device.
CVar cam_carJoyInvertY("cam_carJoyInvertY", "0", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_carJoySensX("cam_carJoySensX", "2", 0.1f, 10.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_carJoySensY("cam_carJoySensY", "1", 0.1f, 10.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
// The default equals the upper bound, so the value can only be lowered from 2.5, down to -4.
CVar cam_carUserBackOffset("cam_carUserBackOffset", "2.5", -4.0f, 2.5f, 0);
CVar cam_carUserBackOffsetLerp("cam_carUserBackOffsetLerp", "0", 0.0f, 1.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_artilleryAimSensX("cam_artilleryAimSensX", "0.5", 0.0f, 10.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_artilleryAimSensY("cam_artilleryAimSensY", "0.2", 0.0f, 10.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_followCarMoveDirection("cam_followCarMoveDirection", "0", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_resetFollowTimerOnCarDirChanged("cam_resetFollowTimerOnCarDirChanged", "0", 0, 1, 0);
CVar cam_followCarDirectionMinSpeed("cam_followCarDirectionMinSpeed", "0", 0.0f, 100.0f, 0);
CVar cam_followCarMoveDirTresholdTime("cam_followCarMoveDirTresholdTime", "0", 0.0f, 10.0f, 0);
CVar cam_carFloating("cam_carFloating", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar cam_carSpectatePov("cam_carSpectatePov", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
// Has a type but no bounds, which is why OnAimAssistPreset checks the range itself.
CVar cam_aimAssistPreset("cam_aimAssistPreset", CVAR_INT, "1", CVAR_ARCHIVE | CVAR_SERVICE_SYNC, OnAimAssistPreset);
CVar car_aimHeightOffset("car_aimHeightOffset", "0.42", 0.01f, 0.99f, 0);
CVar cam_mouseFiltering("cam_mouseFiltering", "1", 0, 1, CVAR_ARCHIVE);
CVar cam_replayFovX("cam_replayFovX", "0", 0, 180, 0);
CVar cam_focusInterpolationTime("cam_focusInterpolationTime", "0.5", 0.0f, 5.0f, 0);
CVar CarCamera_SetScrollStep("CarCamera.SetScrollStep", "3.3", 0.1f, 6.5f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar CarCamera_EnableDynamicFov("CarCamera.EnableDynamicFov", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar CarCamera_EnableAdditionalJoyAcceleartionX("CarCamera.EnableAdditionalJoyAcceleartionX", "1", 0, 1,
                                                CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar CarCamera_WalkerSideOffset("CarCamera.WalkerSideOffset", "3", 0.0f, 10.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar CarCamera_WalkerSwitchViewMode("CarCamera.WalkerSwitchViewMode", "0", 0, 1, 0);
CVar CarCamera_AlwaysUseSwitchViewMode("CarCamera.AlwaysUseSwitchViewMode", "0", 0, 1, 0);
// Turning this off has to clear a reverse view that may still be active, hence the callback.
CVar CarCamera_SectorsReverseVisionMode("CarCamera.SectorsReverseVisionMode", "0", 0, 1,
                                        CVAR_ARCHIVE | CVAR_SERVICE_SYNC, OnSectorsReverseVisionMode);
CVar CarCamera_DrawFirstPersonViewDebug("CarCamera.DrawFirstPersonViewDebug", "0", 0, 1, 0);
CVar CarCamera_DrawWalkerViewDebug("CarCamera.DrawWalkerViewDebug", "0", 0, 1, 0);
CVar CarCamera_EnableShake("CarCamera.EnableShake", "0", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar CarCamera_EnableDynamicBackOffset("CarCamera.EnableDynamicBackOffset", "1", 0, 1,
                                       CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar CarCamera_CarCameraCorrectedRotation_InterpolationSpeed("CarCamera.CarCameraCorrectedRotation.InterpolationSpeed",
                                                             CVAR_FLOAT, "2", 0);
