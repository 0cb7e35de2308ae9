// The car camera's tuning record and its settings file.
//
// `CarCameraSettings` holds where the camera sits behind the vehicle, its field of view, the kill cam,
// the cruise-missile, artillery and walker views, aim prediction, the turn towards the car's direction
// of travel, the floating aim, the acceleration and speed effects, the shakes, the dynamic back offset,
// the pitch limits, the gamepad acceleration and eight aim-assist blocks. The free observer camera keeps
// ten more values (`FreeObserverSettings`) in the same file.
//
// File (XML, three top-level elements, read leniently: nothing missing is an error):
//   <CarCamera .../>          group A (written "%.9g", bools "true"/"false"; a missing key keeps the
//                             value held) then group B (floats "%f", three flags "%d"; a missing key
//                             stores its fixed absent value)
//   <FreeObserverMode .../>   ten values, a missing key stores its default
//   <Presets>                 Standart, Precision, Strong, StandartForHelicopter, PrecisionForHelicopter,
//                             StrongForHelicopter, PitchConstraints, AdditionalAcceleration
// Numbers are read and written without the locale (a text that is not a finite number keeps the
// value held; text without leading digits reads 0), and the two history times are held to [0, 2].
// The format is written down in docs/car-camera-settings-format.md.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/FilePath.h"

class XmlNode;

// One aim-assist parameter block.
struct AimAssistPreset {
  f32 frictionCoef = 0.0f;            // 0..1
  f32 frictionCoefToWeapon = 0.0f;    // 0..1
  f32 frictionRadius = 0.0f;          // 0..0.5
  f32 frictionRadiusToWeapon = 0.0f;  // 0..0.5
  f32 joySenseDeltaCoef = 0.0f;       // 0..1000
  f32 movingFrictionCoef = 0.0f;      // 0..1
  f32 assistFalloffStart = 0.0f;      // 0..1000; a weapon's own falloff replaces it while
                                      // AimAssist.UseWeaponFalloffParams is set
  f32 assistFalloffLength = 0.0f;     // 0..1000
  bool intelligentTargetSwitch = false;

  // Appends the nine attributes in field order.
  void WriteAttributes(XmlNode element) const;
  // Reads the nine attributes; a missing one (or a null element) stores its absent value.
  void ReadAttributes(XmlNode element);
};

// Preset numbers: 0..3 the car table, 4..7 the helicopter table; 0 and 4 ("Disabled") never reach the file.
using AimAssistPresetId = u32;
constexpr u32 kAimAssistPresetCount = 8;
const char* AimAssistPresetName(u32 preset);            // 0..3: "Disabled", "Standart", "Precision", "Strong"
const char* AimAssistHelicopterPresetName(u32 preset);  // 0..3: "Disabled", "StandartForHelicopter", ...

// The free observer camera's ten values (members of the car camera, stored in the same file).
struct FreeObserverSettings {
  f32 LerpCoef = 1.0f;
  f32 HorKeyboardSens = 50.0f;
  f32 VertKeyboardSens = 50.0f;
  f32 HorGamepadSens = 50.0f;
  f32 VertGamepadSens = 50.0f;
  f32 DirMouseSens = 1.0f;
  f32 DirGamepadSens = 30.0f;
  f32 DirMaxDelta = 100.0f;
  f32 FastStepCoef = 3.0f;
  f32 FastLerpCoef = 1.0f;
};

struct CarCameraSettings {
  static constexpr const char* kFolder = "gamedata/car_camera/";
  static constexpr const char* kDefaultFile = "gamedata/car_camera/car_camera.xml";
  static constexpr f32 kMaxHistoryTime = 2.0f;  // seconds; the histories hold 64 samples at 30 a second

  FilePath path;  // the file in use; empty until the first load or a save under a new name
  AimAssistPreset presets[kAimAssistPresetCount];

  f32 minPitch = 0.0f;  // degrees, -80..0
  f32 maxPitch = 0.0f;  // degrees, 0..80
  f32 joyAccelerationDelay = 0.0f;  // seconds
  f32 joyMaxDelta = 1.2f;
  f32 joyTimeToMaxVelocity = 1.0f;  // seconds
  f32 joyDeltaPow = 2.0f;
  f32 fovInit = 80.0f;  // horizontal degrees for a 16:10 frame
  f32 minBackOffset = 0.0f;
  f32 maxBackOffset = 20.0f;
  f32 backOffset = 8.5f;
  f32 topOffset = 1.5f;
  f32 originOffsetZ = 0.0f;
  f32 mouseFiltration = 0.13f;
  f32 minVertSizeCorrCoef = 0.0f;
  f32 maxVertSizeCorrCoef = 1.0f;
  f32 vertSizeCorrCoef = 0.5f;
  f32 killCamShowDeathTime = 3.0f;   // seconds
  f32 killCamShowKillerTime = 5.0f;  // seconds
  f32 killCamKillerOffset = 10.0f;
  f32 cruiseMissilePhaseAnimTime = 0.5f;
  f32 cruiseMissilePhaseAnimCoef = 0.9f;
  f32 cruiseMissileOffsetBack = 1.3f;
  f32 cruiseMissileOffsetBack2 = 3.0f;
  f32 cruiseMissileOffsetUp = 1.2f;
  f32 cruiseMissileOffsetUp2 = 0.8f;
  f32 cruiseMissileAimOffsetUp = 0.7f;
  f32 cruiseMissileKillCamTime = 1.0f;
  f32 cruiseMissileFov = 90.0f;
  f32 cruiseMissileFov2 = 102.0f;
  f32 cruiseMissileSteerCoef = -0.4f;
  f32 artilleryWeaponAcceleraion = -20.0f;
  f32 walkerViewChangeTime = 0.0f;
  f32 walkerTopOffset = 0.8f;
  f32 walkerVerticalOffset = 0.0f;
  bool walkerUseCompensationZone = false;
  f32 walkerJumpHeight = 1.0f;
  f32 walkerCompensationZone = 0.5f;
  f32 walkerMinSpeed = 2.0f;
  f32 walkerMaxVehOffsetDelta = 0.3f;
  f32 walkerLerpCoef = 0.05f;
  f32 aimPredMinScaleDistance = 50.0f;
  f32 aimPredMaxScaleDistance = 500.0f;
  f32 aimPredAabbMaxScale = 1.2f;
  f32 aimPredTargetLockTimeout = 1.0f;
  f32 aimPredTargetLostTimeout = 1.0f;
  f32 followCarMoveDirGamepadTresholdTime = 1.5f;
  f32 followCarMoveDirGamepadTresholdTimeRelativeCamera = 2.5f;
  f32 followCarMoveDirYawForce = 8.0f;
  f32 followCarMoveDirPitchForce = 1.5f;
  f32 followCarMoveDirStrength = 4.0f;
  f32 floatingAimStickDeadzone = 0.1f;
  f32 floatingAimStickHalfDeadzone = 0.2f;
  f32 SpeedShaking = 0.0f;
  f32 AccelZone = 0.0f;
  bool AccelLinear = true;
  bool VelFovLinear = true;
  bool alternativeOffsetSettings = false;
  bool AccelEnableFovEffect = false;
  f32 AccelEffectForward = 0.0f, AccelEffectUp = 0.0f, AccelEffectSide = 0.0f;
  f32 AccelReactionForward = 0.0f, AccelReactionUp = 0.0f, AccelReactionSide = 0.0f;
  f32 AccelThresholdForward = 0.0f, AccelThresholdUp = 0.0f, AccelThresholdSide = 0.0f;
  f32 VelFovZone = 0.0f;
  f32 VelFovEffect = 0.0f;
  f32 VelFovReaction = 0.0f;
  f32 VelFovThreshold = 0.0f;
  f32 AccelFovZone = 0.0f;
  f32 AccelFovEffect = 0.0f;
  f32 AccelFovReaction = 0.0f;
  f32 AccelFovThreshold = 0.0f;
  f32 HistoryTime = 0.1f;       // seconds, 0..2
  f32 ShootHistoryTime = 0.3f;  // seconds, 0..2
  f32 hitShakeMinImpulse = 20.0f;
  f32 hitShakeMaxImpulse = 300.0f;
  f32 hitShakeImpulseCoef = 300.0f;
  f32 hitShakeDuration = 0.01f;        // seconds
  f32 explosionShakeDuration = 0.02f;  // seconds
  f32 shakeA1 = 3.0f, shakeK1 = 100.0f, shakeD1 = 60.0f;
  f32 shakeA2 = 1.0f, shakeK2 = 3000.0f, shakeD2 = 10.0f;
  f32 shakeRollAxisX = 1.0f, shakeRollAxisY = 1.0f, shakeRollAxisZ = 2.0f;
  f32 shakeDbgImpulsePow = 100.0f;
  f32 shakeDbgImpulseFreq = 0.0f;
  f32 shakeDbgImpulseDur = 0.1f;
  bool offsetSettingsUseBoundSphere = false;
  f32 offsetSettingsBoundSphereScale = 0.25f;
  bool DynamicBackOffsetSettingsIsActive = false;
  f32 DynamicBackOffsetVelFovRatio = 0.2f;
  f32 DynamicBackOffsetRetreatSpeed = 1.4f;
  f32 DynamicBackOffsetApproachSpeed = 3.0f;
  f32 DynamicBackOffsetMaxDistance = 10.0f;   // metres
  f32 DynamicBackOffsetMinSpeedKmh = 20.0f;   // km/h
  f32 DynamicBackOffsetMaxSpeedKmh = 88.0f;   // km/h
  f32 DynamicBackOffsetVertAngleMinDeg = 0.0f;
  f32 DynamicBackOffsetVertAngleMaxDeg = 68.0f;
  f32 DynamicBackOffsetHorAngleMaxDeg = 60.0f;

  // The back distance factor and the vertical-size correction in force: the standard pair, or with
  // the alternative settings the min/max pairs blended by `lerp` (cam_carUserBackOffsetLerp).
  f32 BackDistanceFactor(f32 lerp) const;
  f32 VertSizeCorrection(f32 lerp) const;
};

// The settings file in memory: what `WriteSettingsFile` writes and `LoadSettingsFile` reads.
namespace CarCameraSettingsFile {
// Fills `root`'s document with the three elements (the document must be empty).
void Build(const CarCameraSettings& settings, const FreeObserverSettings& observer, XmlNode document);
// Applies a parsed document by the load rules (group A keeps, the rest stores absent values).
void Apply(XmlNode document, CarCameraSettings& settings, FreeObserverSettings& observer);
// Writes the file; logs "CarCamera: settings saved to '%s'" (INFO) or "CarCamera: failed to write
// file '%s'" (ERROR). True when written.
bool Write(StringView path, const CarCameraSettings& settings, const FreeObserverSettings& observer);
// Sets `settings.path` first, then reads; a missing or broken file logs "CarCamera: Failed to read
// file '%s'" (ERROR) and changes no value. True when read.
bool Load(const FilePath& path, CarCameraSettings& settings, FreeObserverSettings& observer);
}  // namespace CarCameraSettingsFile

// The path of a name typed in the editor: its last path part joined to the folder, with ".xml" as its
// extension ("folder\\my_cam.txt" -> "gamedata/car_camera/my_cam.xml").
FilePath MakeCarCameraSettingsPath(StringView name);
