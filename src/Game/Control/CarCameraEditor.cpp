// The car camera's settings editor: the "Car Camera" developer window, whose widgets write straight
// into the live settings, its "Save As ..." and "Load From ..." popups, and the free observer's
// "Observer camera" window.
//
// [SECTION] Slider tables
// [SECTION] Presets
// [SECTION] Window
// [SECTION] Observer window
// [SECTION] Popups
#include <cstdio>
#include <cstring>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/TempMemory.h"
#include "Game/Control/CameraEditorWidgets.h"
#include "Game/Control/CarCamera.h"

namespace {
using S = CarCameraSettings;

// [SECTION] Slider tables

struct Slider {
  const char* label;
  // A pointer to member names a field, not an address, so the tables stay constant and the
  // settings object is chosen only when Sliders applies the pointer to `s`.
  f32 S::* field;
  f32 minimum, maximum;
  const char* format;
};

// Rows are drawn in array order, so moving a row in a table moves its widget. Each widget gets the
// address of the field inside `s`; an edit lands in the settings during this call, with no
// separate apply step.
void Sliders(CameraEditorWidgets& ui, S& s, const Slider* table, u32 count) {
  for (u32 i = 0; i < count; ++i) ui.SliderFloat(table[i].label, &(s.*table[i].field), table[i].minimum, table[i].maximum, table[i].format);
}

// Takes the row count from the array's type, so a row can be added to a table without keeping a
// count in step. The call inside passes four arguments and therefore picks the plain function
// above, not this template again.
template <u32 N>
void Sliders(CameraEditorWidgets& ui, S& s, const Slider (&table)[N]) {
  Sliders(ui, s, table, N);
}

constexpr const char* k3 = "%.3f";
constexpr const char* k2 = "%.2f";

constexpr Slider kKillCam[] = {
    {"Show Death Time (sec)", &S::killCamShowDeathTime, 0, 10, k3},
    {"Show Killer Time (sec)", &S::killCamShowKillerTime, 0, 10, k3},
    {"Killer Offset", &S::killCamKillerOffset, 0, 20, k3},
};
constexpr Slider kCruiseMissile[] = {
    {"Phase Anim Time", &S::cruiseMissilePhaseAnimTime, 0, 10, k3},
    {"Phase Anim Coef", &S::cruiseMissilePhaseAnimCoef, 0.1f, 10, k3},
    {"OffsetBack", &S::cruiseMissileOffsetBack, 0.1f, 20, k3},
    {"OffsetBack2", &S::cruiseMissileOffsetBack2, 0.1f, 20, k3},
    {"OffsetUp", &S::cruiseMissileOffsetUp, 0, 4, k3},
    {"OffsetUp2", &S::cruiseMissileOffsetUp2, 0, 4, k3},
    {"AimOffsetUp", &S::cruiseMissileAimOffsetUp, 0, 4, k3},
    {"KillCamTime (sec)", &S::cruiseMissileKillCamTime, 0, 4, k3},
    {"Fov", &S::cruiseMissileFov, 10, 120, k3},
    {"Fov2", &S::cruiseMissileFov2, 10, 120, k3},
    {"SteerCoef", &S::cruiseMissileSteerCoef, -2, 2, k3},
};
constexpr Slider kArtillery[] = {{"Acceleraion of lifting camera", &S::artilleryWeaponAcceleraion, -1000, 0, k3}};
constexpr Slider kWalkerTop[] = {
    {"Camera view change time", &S::walkerViewChangeTime, 0, 1, k2},
    {"Top offset", &S::walkerTopOffset, 0, 4, k2},
    {"Vertical offset", &S::walkerVerticalOffset, 0, 5, k2},
};
// DrawWalker disables this whole table while the compensation zone is switched off.
constexpr Slider kWalkerZone[] = {
    {"Jump height to compensation", &S::walkerJumpHeight, 0.1f, 50, k2},
    {"Compensation zone", &S::walkerCompensationZone, 0, 5, k2},
    {"Min speed for lerp", &S::walkerMinSpeed, 0.01f, 5, k2},
    {"Max veh offset delta for lerp", &S::walkerMaxVehOffsetDelta, 0.01f, 5, k2},
    {"Veh offset lerp coef", &S::walkerLerpCoef, 0.001f, 1, k3},
};
constexpr Slider kFollowCarMoveDir[] = {
    {"GamepadTresholdTime", &S::followCarMoveDirGamepadTresholdTime, 0, 10, k3},
    {"GamepadTresholdTimeRelativeCamera", &S::followCarMoveDirGamepadTresholdTimeRelativeCamera, 0, 10, k3},
    {"YawForce", &S::followCarMoveDirYawForce, 0.1f, 20, k3},
    {"PitchForce", &S::followCarMoveDirPitchForce, 0.1f, 10, k3},
    {"CarDirStrength", &S::followCarMoveDirStrength, 0, 100, k3},
};
constexpr Slider kFloatingAim[] = {
    {"Camera gamepad stick deadzone", &S::floatingAimStickDeadzone, 0, 1, k3},
    {"Camera gamepad stick half-deadzone", &S::floatingAimStickHalfDeadzone, 0, 1, k3},
};
// Speeds here are in km/h and angles in degrees, as the formats show; code that reads these fields
// has to convert before comparing them with values in other units.
constexpr Slider kDynamicOffset[] = {
    {"Retreat speed", &S::DynamicBackOffsetRetreatSpeed, 0.1f, 10, k2},
    {"Approach speed", &S::DynamicBackOffsetApproachSpeed, 0.1f, 10, k2},
    {"Velocity to fov ratio", &S::DynamicBackOffsetVelFovRatio, 0, 1, "%.1f"},
    {"Max distance", &S::DynamicBackOffsetMaxDistance, 0, 15, "%.1f m"},
    {"Minimum speed", &S::DynamicBackOffsetMinSpeedKmh, 0, 130, "%.2f km/h"},
    {"Maximum speed", &S::DynamicBackOffsetMaxSpeedKmh, 0, 130, "%.2f km/h"},
    {"Min vertical angle", &S::DynamicBackOffsetVertAngleMinDeg, 0, 90, "%.0f deg"},
    {"Max vertical angle", &S::DynamicBackOffsetVertAngleMaxDeg, 0, 90, "%.0f deg"},
    {"Max horizontal angle", &S::DynamicBackOffsetHorAngleMaxDeg, 0, 90, "%.0f deg"},
};
constexpr Slider kAimPrediction[] = {
    {"Min scale dist", &S::aimPredMinScaleDistance, 0, 1000, k3},
    {"Max scale dist", &S::aimPredMaxScaleDistance, 0, 1000, k3},
    {"Aabb max scale", &S::aimPredAabbMaxScale, 0.1f, 10, k3},
    {"Target lock timeout", &S::aimPredTargetLockTimeout, 0, 10, k3},
    {"Target lost timeout", &S::aimPredTargetLostTimeout, 0, 10, k3},
};
// FloatingOffsetTarget maps the length of the car's acceleration from the minimum..maximum range
// to 0..1 and multiplies it by the coefficient. With 100, 300 and 1000, a length of 200 gives a
// shake of 500. A maximum that is not above the minimum turns hit shake off.
constexpr Slider kHitShake[] = {
    {"Hit shake duration, seconds", &S::hitShakeDuration, 0, 1, k3},
    {"Hit shake minimum incoming", &S::hitShakeMinImpulse, 0, 500, k3},
    {"Hit shake maximum incoming", &S::hitShakeMaxImpulse, 0, 500, k3},
    {"Hit shake impulse coefficient", &S::hitShakeImpulseCoef, 0, 3000, k3},
};
// The amplitude only scales the spring's finished position in UpdateShake; stiffness and damping
// shape the motion itself. With both springs' amplitudes at zero the springs are not stepped at
// all.
constexpr Slider kSpring1[] = {
    {"experimental shake spring 1 amplitude", &S::shakeA1, 0, 10, k3},
    {"experimental shake spring 1 stiffness", &S::shakeK1, 0, 5000, k3},
    {"experimental shake spring 1 damping", &S::shakeD1, 0, 100, k3},
};
// This spring is driven by the same impulses as the first, and the two scaled positions are added.
constexpr Slider kSpring2[] = {
    {"experimental shake spring 2 amplitude", &S::shakeA2, 0, 10, k3},
    {"experimental shake spring 2 stiffness", &S::shakeK2, 0, 5000, k3},
    {"experimental shake spring 2 damping", &S::shakeD2, 0, 100, k3},
};
constexpr Slider kAxes[] = {
    {"axis X to shake-rotate camera around", &S::shakeRollAxisX, 0, 10, k3},
    {"axis Y to shake-rotate camera around", &S::shakeRollAxisY, 0, 10, k3},
    {"axis Z to shake-rotate camera around", &S::shakeRollAxisZ, 0, 10, k3},
};
// UpdateShake compares the first value with the seconds since the last debug impulse, so 2 gives
// an impulse about every two seconds and a larger value makes them rarer. Zero switches the debug
// impulses off.
constexpr Slider kDebugShake[] = {
    {"debug shake impulse frequency", &S::shakeDbgImpulseFreq, 0, 10, k3},
    {"debug shake impulse power", &S::shakeDbgImpulsePow, 0, 200, k3},
    {"debug shake impulse duration", &S::shakeDbgImpulseDur, 0, 1, k3},
};
// These factors apply after the threshold is taken off: with the linear effect on, a forward
// component of 5, a threshold of 2 and a factor of 0.1 give an offset of 0.3.
constexpr Slider kAccelEffect[] = {
    {"Acceleration effect forward", &S::AccelEffectForward, 0, 0.2f, k3},
    {"Acceleration effect side", &S::AccelEffectSide, 0, 0.2f, k3},
    {"Acceleration effect up", &S::AccelEffectUp, 0, 0.2f, k3},
};
// The share of the gap to the averaged target that is closed in one fixed step: at 0.1, an offset
// of 1 with a target of 2 moves to 1.1. The response therefore depends on the fixed step rate.
constexpr Slider kAccelReaction[] = {
    {"Acceleration reaction speed forward", &S::AccelReactionForward, 0.001f, 0.2f, k3},
    {"Acceleration reaction speed side", &S::AccelReactionSide, 0.001f, 0.2f, k3},
    {"Acceleration reaction speed up", &S::AccelReactionUp, 0.001f, 0.2f, k3},
};
// With the linear effect off, the threshold is compared with the squared component: 3 becomes 9,
// and a threshold of 5 leaves 4. Switching that checkbox changes what these values mean.
constexpr Slider kAccelThreshold[] = {
    {"Acceleration threshold forward", &S::AccelThresholdForward, 0, 5, k3},
    {"Acceleration threshold side", &S::AccelThresholdSide, 0, 5, k3},
    {"Acceleration threshold up", &S::AccelThresholdUp, 0, 5, k3},
};
// The zone is the limit on either side of zero. With the linear effect off, a forward speed of 12
// becomes 144; a threshold of 80 leaves 64, an effect of 0.5 makes it 32, and a zone of 10 cuts it
// to 10.
constexpr Slider kVelFov[] = {
    {"FOV velocity effect", &S::VelFovEffect, 0, 10, k3},
    {"FOV velocity zone", &S::VelFovZone, 0, 100, k3},
    {"FOV velocity reaction speed", &S::VelFovReaction, 0.001f, 1, k3},
    {"FOV velocity threshold", &S::VelFovThreshold, 0, 80, k3},
};
// Unlike the velocity table, these always work on the plain forward acceleration, which is never
// squared.
constexpr Slider kAccelFov[] = {
    {"FOV acceleration effect", &S::AccelFovEffect, 0, 10, k3},
    {"FOV acceleration zone", &S::AccelFovZone, 0, 100, k3},
    {"FOV acceleration reaction speed", &S::AccelFovReaction, 0.001f, 1, k3},
    {"FOV acceleration threshold", &S::AccelFovThreshold, 0, 80, k3},
};
// The two ranges meet at zero, so these sliders cannot put the minimum pitch above the maximum.
constexpr Slider kPitch[] = {
    {"Min pitch", &S::minPitch, -80, 0, k3},
    {"Max pitch", &S::maxPitch, 0, 80, k3},
};
constexpr Slider kJoy[] = {
    {"Joy acceleration delay", &S::joyAccelerationDelay, 0, 2, k3},
    {"Joy max delta", &S::joyMaxDelta, 1, 1.5f, k3},
    {"Joy time to max velocity", &S::joyTimeToMaxVelocity, 0.1f, 2, k3},
    {"Joy delta pow", &S::joyDeltaPow, 1, 2, k3},
};

// A variable that is not registered reads as zero, which callers cannot tell from a real zero; the
// falloff test below then treats the switch as off.
f32 CvarFloat(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : 0.0f;
}

// [SECTION] Presets

void DrawAimAssistFalloffSlider(CameraEditorWidgets& ui, const char* label, f32* field) {
  // The weapons' own falloff values replace the presets' while this is set: the slider is dimmed.
  const bool dimmed = CvarFloat("AimAssist.UseWeaponFalloffParams") != 0.0f;
  // Dimming is a matter of looks only: the slider still edits the field, unlike a widget inside
  // BeginDisabled.
  if (dimmed) ui.PushDimmed();
  ui.SliderFloat(label, field, 0.0f, 1000.0f, "%.3f");
  if (dimmed) ui.PopDimmed();
}

// Draws one group of three presets. `first` must point at the group's entry number 1 and have two
// more after it. `active` is matched by address, so it has to point into the same array, and at
// most one node across both groups is marked.
void DrawAimAssistPresetNodes(CameraEditorWidgets& ui, AimAssistPreset* first, const char* (*name)(u32),
                              const AimAssistPreset* active, u32 selected) {
  // Names and the selected number count from 1 while the pointer counts from 0, hence the `i - 1`
  // below. A `selected` of 0 matches no node, so none starts open.
  for (u32 i = 1; i <= 3; ++i) {
    AimAssistPreset& p = first[i - 1];
    char label[512];
    std::snprintf(label, sizeof label, "%s%s", name(i), &p == active ? " (active)" : "");
    // A closed node is skipped before its widgets, and also before TreePop, which belongs only to
    // a node that returned true.
    if (!ui.TreeNode(label, i == selected)) continue;
    ui.SliderFloat("Friction coefficient", &p.frictionCoef, 0, 1, "%.3f");
    ui.SliderFloat("Friction coefficient around Weapon", &p.frictionCoefToWeapon, 0, 1, "%.3f");
    ui.SliderFloat("Friction radius", &p.frictionRadius, 0, 0.5f, "%.3f");
    ui.SliderFloat("Friction radius around Weapon", &p.frictionRadiusToWeapon, 0, 0.5f, "%.3f");
    ui.SliderFloat("Joy sense delta coefficient", &p.joySenseDeltaCoef, 0, 1000, "%.3f");
    ui.SliderFloat("Moving friction coefficient", &p.movingFrictionCoef, 0, 1, "%.3f");
    DrawAimAssistFalloffSlider(ui, "Falloff start", &p.assistFalloffStart);
    DrawAimAssistFalloffSlider(ui, "Falloff length", &p.assistFalloffLength);
    ui.Checkbox("Intelligent switch", &p.intelligentTargetSwitch);
    ui.TreePop();
  }
}

void DrawMainSettings(CameraEditorWidgets& ui, S& s) {
  // Read once before the checkbox below can change it, so all the disabled blocks of this frame
  // agree; a click on the checkbox swaps the enabled group on the next frame.
  const bool alt = s.alternativeOffsetSettings;
  ui.SliderFloat("Fov X (for aspect 16/10)", &s.fovInit, 10, 120, k3);
  ui.BeginDisabled(alt);
  ui.SliderFloat("Offset behind vehicle position", &s.backOffset, 1, 20, k3);
  ui.EndDisabled();
  ui.SliderFloat("Top offset above vehicle", &s.topOffset, 0, 4, k3);
  ui.SliderFloat("Car center offset along the vehicle", &s.originOffsetZ, -5, 5, k3);
  ui.SliderFloat("Mouse Filtration", &s.mouseFiltration, 0, 1, k3);
  ui.BeginDisabled(alt);
  ui.SliderFloat("Top offset influence on vehicle vertical size", &s.vertSizeCorrCoef, 0, 1, k3);
  ui.EndDisabled();
  ui.NewLine();
  ui.Checkbox("Alternative back offset settings", &s.alternativeOffsetSettings);
  ui.BeginDisabled(!alt);
  // The numbers after the field are the small step, the fast step and, after the format, the
  // widget's width; unlike a slider this input carries no range.
  ui.InputFloat("Min offset behind vehicle", &s.minBackOffset, 0.1f, 1.0f, "%0.2f", 100.0f);
  ui.SameLine();
  ui.InputFloat("Max offset behind vehicle", &s.maxBackOffset, 0.1f, 1.0f, "%0.2f", 100.0f);
  ui.InputFloat("Min size corrrection coef", &s.minVertSizeCorrCoef, 0.05f, 0.1f, "%0.2f", 100.0f);
  ui.SameLine();
  ui.InputFloat("Max size corrrection coef", &s.maxVertSizeCorrCoef, 0.05f, 0.1f, "%0.2f", 100.0f);
  ui.EndDisabled();
}

void DrawWalker(CameraEditorWidgets& ui, S& s) {
  // The side offset is a console variable: the slider edits a copy, set back like any float variable.
  if (CVar* side = CVar::Find(StringView("CarCamera.WalkerSideOffset"))) {
    f32 copy = side->Float();
    ui.SliderFloat("Camera shift to the side for bipedal walking mode", &copy, 0, 10, "%.1f");
    // The variable is set only when the copy differs, so merely drawing the slider does not write
    // to it every frame.
    if (copy != side->Float()) side->SetFloat(copy);
  }
  Sliders(ui, s, kWalkerTop);
  ui.NewLine();
  ui.Checkbox("Use compensation zone", &s.walkerUseCompensationZone);
  // Tested after the checkbox, so a click enables or disables the sliders in the same frame.
  ui.BeginDisabled(!s.walkerUseCompensationZone);
  Sliders(ui, s, kWalkerZone);
  ui.EndDisabled();
}

void DrawShaking(CameraEditorWidgets& ui, S& s) {
  ui.Separator();
  ui.Text("Camera shake from car hits with other objects");
  Sliders(ui, s, kHitShake);
  ui.Separator();
  ui.Text("Camera shake from explosions near to camera");
  ui.SliderFloat("Explosion shake duration, seconds", &s.explosionShakeDuration, 0, 1, k3);
  ui.Separator();
  ui.Text("Camera shake parameters");
  ui.Text("First spring");
  Sliders(ui, s, kSpring1);
  ui.Text("Second spring");
  Sliders(ui, s, kSpring2);
  ui.Text("Sensitivity by axis");
  Sliders(ui, s, kAxes);
  ui.Text("Debug effects");
  Sliders(ui, s, kDebugShake);
}

void DrawFloating(CameraEditorWidgets& ui, CarCamera& camera, S& s) {
  ui.Separator();
  ui.SliderFloat("Speed shaking", &s.SpeedShaking, 0, 3, k3);
  ui.Separator();
  ui.SliderFloat("Smoothing history size", &s.HistoryTime, 0, 2, k3);
  // Runs on every frame this node is open, moved slider or not, and after the slider so that it
  // works from the value just edited. The shooting history below follows the same order.
  camera.RecomputeHistoryLengths();
  ui.SliderFloat("Smoothing history size for shooting", &s.ShootHistoryTime, 0, 2, k3);
  camera.RecomputeShootHistoryLength();
  ui.Separator();
  ui.Checkbox("Acceleration linear effect", &s.AccelLinear);
  Sliders(ui, s, kAccelEffect);
  ui.Spacing();
  ui.SliderFloat("Acceleration zone", &s.AccelZone, 0, 10, k3);
  ui.Spacing();
  Sliders(ui, s, kAccelReaction);
  ui.Spacing();
  Sliders(ui, s, kAccelThreshold);
  ui.Spacing();
  ui.Checkbox("Velocity linear FOV effect", &s.VelFovLinear);
  Sliders(ui, s, kVelFov);
  ui.Spacing();
  ui.Separator();
  ui.Checkbox("Enable acceleration fov effect", &s.AccelEnableFovEffect);
  Sliders(ui, s, kAccelFov);
}

void DrawPresets(CameraEditorWidgets& ui, CarCamera& camera, S& s) {
  // The mask keeps the index within the eight entries 0 to 7, so 9 would select entry 1.
  const AimAssistPreset* active = &s.presets[camera.ActivePreset() & 7];
  CVar* presetVar = CVar::Find(StringView("cam_aimAssistPreset"));
  // Without the console variable the first preset of each group starts open.
  const i32 selected = presetVar ? presetVar->Int() : 1;
  // Anything outside 0 to 3 becomes 0: a value of 5 opens no node instead of matching a wrong one.
  const u32 open = selected >= 0 && selected <= 3 ? static_cast<u32>(selected) : 0;
  // The first group is entries 1 to 3 and the helicopter group entries 5 to 7. Entries 0 and 4
  // have no node here, so neither can be marked active even when it is the one in use.
  DrawAimAssistPresetNodes(ui, &s.presets[1], AimAssistPresetName, active, open);
  DrawAimAssistPresetNodes(ui, &s.presets[5], AimAssistHelicopterPresetName, active, open);
  if (ui.TreeNode("PitchConstraints", false)) {
    Sliders(ui, s, kPitch);
    ui.TreePop();
  }
  if (ui.TreeNode("AdditionalAcceleration", false)) {
    Sliders(ui, s, kJoy);
    ui.TreePop();
  }
}
}  // namespace

// [SECTION] Window

void CarCamera::DrawSettingsWindow(CameraEditorWidgets& ui) {
  // The flag gates the popups as well as the window: a popup that is open when the flag goes off
  // is simply not drawn.
  if (!ui.EditorFlag()) return;
  // The popups come before the window whose buttons request them, so a click on "Save settings as"
  // or "Load settings" shows its popup on the next call.
  DrawSaveAsPopup(ui);
  DrawLoadFromPopup(ui);
  if (ui.BeginWindow("Car Camera")) {
    S& s = m_settings;
    ui.Text(s.path.c_str());
    ui.Separator();
    // The comma puts the drawing and TreePop under the one `if`: both run, in that order, only for
    // an open node. Splitting the line without braces would pop a closed node.
    if (ui.TreeNode("Main Settings", true)) DrawMainSettings(ui, s), ui.TreePop();
    if (ui.TreeNode("KillCam", false)) Sliders(ui, s, kKillCam), ui.TreePop();
    if (ui.TreeNode("CruiseMissile", false)) Sliders(ui, s, kCruiseMissile), ui.TreePop();
    if (ui.TreeNode("ArtilleryWeapon", false)) Sliders(ui, s, kArtillery), ui.TreePop();
    if (ui.TreeNode("Walker settings", false)) DrawWalker(ui, s), ui.TreePop();
    if (ui.TreeNode("FollowCarMoveDir", false)) Sliders(ui, s, kFollowCarMoveDir), ui.TreePop();
    if (ui.TreeNode("FloatingAim", false)) Sliders(ui, s, kFloatingAim), ui.TreePop();
    if (ui.TreeNode("CameraOffset", false)) {
      ui.Checkbox("UseBoundSphere", &s.offsetSettingsUseBoundSphere);
      ui.SliderFloat("BoundSphereScale", &s.offsetSettingsBoundSphereScale, 0, 3, k3);
      ui.TreePop();
    }
    if (ui.TreeNode("DynamicCameraOffset", false)) {
      ui.Checkbox("Enable dynamic camera offset", &s.DynamicBackOffsetSettingsIsActive);
      // The checkbox above has already run, so the sliders follow a click at once.
      ui.BeginDisabled(!s.DynamicBackOffsetSettingsIsActive);
      Sliders(ui, s, kDynamicOffset);
      ui.EndDisabled();
      ui.TreePop();
    }
    if (ui.TreeNode("Shaking", false)) DrawShaking(ui, s), ui.TreePop();
    if (ui.TreeNode("Floating", false)) DrawFloating(ui, *this, s), ui.TreePop();
    if (ui.TreeNode("Aim prediction", false)) Sliders(ui, s, kAimPrediction), ui.TreePop();
    if (ui.TreeNode("Presets", false)) DrawPresets(ui, *this, s), ui.TreePop();
    if (ui.Button("Save settings")) SaveSettings();
    if (ui.Button("Reload settings")) ReloadSettings();
    // Only leaves a request; the popup function opens the popup outside this window's begin and
    // end pair and clears the flag.
    if (ui.Button("Save settings as")) m_openSaveAs = true;
    if (ui.Button("Load settings")) m_openLoadFrom = true;
  }
  // Called whatever BeginWindow returned, since every begin needs its end.
  ui.EndWindow();
}

// [SECTION] Observer window

namespace {
struct ObserverSlider {
  const char* label;
  f32 FreeObserverSettings::* field;
  f32 maximum;
};
constexpr ObserverSlider kObserverSliders[] = {
    {"Lerp Coef", &FreeObserverSettings::LerpCoef, 10},
    {"Hor Keyboard Sens", &FreeObserverSettings::HorKeyboardSens, 200},
    {"Vert Keyboard Sens", &FreeObserverSettings::VertKeyboardSens, 200},
    {"Hor Gamepad Sens", &FreeObserverSettings::HorGamepadSens, 200},
    {"Vert Gamepad Sens", &FreeObserverSettings::VertGamepadSens, 200},
    {"Dir Mouse Sens", &FreeObserverSettings::DirMouseSens, 10},
    {"Dir Gamepad Sens", &FreeObserverSettings::DirGamepadSens, 200},
    {"Dir Max Delta", &FreeObserverSettings::DirMaxDelta, 1000},
    {"Fast Step Coef", &FreeObserverSettings::FastStepCoef, 10},
    {"Fast Lerp Coef", &FreeObserverSettings::FastLerpCoef, 10},
};
}  // namespace

void CarCamera::DrawObserverWindow(CameraEditorWidgets& ui) {
  if (!ui.ObserverFlag()) return;
  if (ui.BeginWindow("Observer camera")) {
    // The window still appears when the mode is not allowed, but with a message in place of the
    // sliders.
    if (!IsFreeObserverAllowed()) {
      ui.Text("Free Observer Mode is disabled");
    } else {
      for (const ObserverSlider& s : kObserverSliders) ui.SliderFloat(s.label, &(m_freeObserver.*s.field), 0, s.maximum, k3);
    }
  }
  ui.EndWindow();
}

// [SECTION] Popups

void CarCamera::DrawSaveAsPopup(CameraEditorWidgets& ui) {
  bool justOpened = false;
  // The request is consumed once. `justOpened` lives for this call only and marks the one frame in
  // which the name field is filled in.
  if (m_openSaveAs) {
    m_openSaveAs = false;
    ui.OpenPopup("Save As ...");
    justOpened = true;
  }
  if (!ui.BeginPopupModal("Save As ...")) return;
  // The function goes on after closing: this frame's popup has begun and still has to reach
  // EndPopup.
  if (ui.EscapePressed()) ui.CloseCurrentPopup();
  ui.Text("File Name:");
  ui.SameLine();
  // Filling the buffer on later frames too would overwrite what the user is typing.
  if (justOpened) {
    // Keeps one byte for the terminator; a path that is too long is cut to kNameBufferSize - 1
    // characters.
    const u32 n = m_settings.path.Length() < kNameBufferSize - 1 ? m_settings.path.Length() : kNameBufferSize - 1;
    std::memcpy(m_nameBuffer, m_settings.path.c_str(), n);
    m_nameBuffer[n] = 0;
  }
  bool save = ui.InputTextEnter("##settings_name", m_nameBuffer, kNameBufferSize);
  // The button is drawn on every frame, even when Enter has already asked to save; folding it into
  // `save || ui.Button(...)` would skip it then.
  if (ui.Button("Save")) save = true;
  ui.SameLine();
  const bool cancel = ui.Button("Cancel");
  // Saving wins if both save and cancel arrive in one frame.
  if (save) {
    m_nameBuffer[kNameBufferSize - 1] = 0;
    // The path must change before SaveSettings, which is given no name. The new path then stays as
    // the current one, so it is also the path shown at the top of the window and offered by the
    // next "Save As ...".
    m_settings.path = MakeSettingsPath(StringView(m_nameBuffer));
    SaveSettings();
    ui.CloseCurrentPopup();
  } else if (cancel) {
    ui.CloseCurrentPopup();
  }
  ui.EndPopup();
}

void CarCamera::DrawLoadFromPopup(CameraEditorWidgets& ui) {
  if (m_openLoadFrom) {
    m_openLoadFrom = false;
    ui.OpenPopup("Load From ...");
  }
  if (!ui.BeginPopupModal("Load From ...")) return;
  if (ui.EscapePressed()) ui.CloseCurrentPopup();
  // Declared outside the block below so that the choice outlives the file list and the temporary
  // memory scope; the load itself runs after both have ended.
  FilePath clicked;
  bool any = false;
  {
    TempMemoryScope scope;
    std::vector<FilePath> files;
    // The folder is searched again on every frame the popup is open, so the list follows changes
    // in what the search finds.
    FileSystem::FindArchiveFiles(files, PathJoin(CarCameraSettings::kFolder, "*").View(), -1);
    if (files.empty()) {
      char text[128];
      std::snprintf(text, sizeof text, "No files found at `%s`", CarCameraSettings::kFolder);
      ui.Text(text);
    }
    for (const FilePath& f : files)
      if (ui.MenuItem(f.c_str()) && !any) {
        // The menu item is called before `any` is tested, so the whole list is still drawn after a
        // click, and the first click of the frame is the one kept.
        clicked = f;
        any = true;
      }
  }
  if (any) {
    LoadSettingsFile(clicked);
    ui.CloseCurrentPopup();
  }
  ui.EndPopup();
}
