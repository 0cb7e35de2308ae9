// The driver's control state of a car: the record the owning client sends with every control update
// and the server copies into the car, and the names of its flags.
#pragma once
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameRpc.h"

// The eleven further flags, by index. The handbrake, sniper and second-zoom places are fixed by the
// replicated layout; the drive flags take the remaining places.
enum CarControlFlag : u32 {
  kControlSwapSteerStrafe = 0,
  kControlHandbrake = 1,
  kControlSecondSwap = 2,
  kControlKeepSteerInReverse = 3,
  kControlSniper = 4,
  kControlSecondZoom = 5,
  kControlReverseView = 6,
  kControlInvertInReverseView = 7,
  kControlNoCameraSteering = 8,
  kControlCameraSteeringMode = 9,
  kControlSolverFlag = 10,
  kControlFlagCount = 11,
};

struct CarControlState {
  Vec3 aimOffset;      // relative to the car's position; all zero: no aim point
  Vec3 secondVector;   // kept locally, never replicated
  // [0] throttle (forward positive), [1] steer, [2] strafe, [3] the fourth drive axis, [4] the
  // camera-relative (heading-hold) throttle; each in [-1, 1].
  f32 axes[5] = {0, 0, 0, 0, 0};
  f32 cameraYaw = 0.0f;       // degrees, -180..180
  f32 driveCameraYaw = 0.0f;  // degrees, the camera direction camera-relative driving uses
  f32 thirdValue = 0.0f;      // 0..1
  u8 fireMask = 0;            // bit g: weapon group g fires
  bool fireAll = false;
  bool use = false;
  bool flags[kControlFlagCount] = {};
  EntityHandle aimTarget = kNoEntityHandle;
  Vec3 aimTargetOffset;
  f32 pitch = 0.0f;  // degrees, -90..90
  Game::EntityReference controlEntity = Game::kNoEntityReference;
  // The player control's further fields, carried by the controller's wire form; the car reads none
  // of them yet.
  f32 viewPitch = 0.0f;  // degrees, -180..180: the view pitch of camera steering
  bool horn = false;
  bool lookAround = false;
  bool inverseLegRearSteering = false;
  bool helicopterRollMode = false;
  i32 mode = 0;  // 1 while the in-battle editor drives
  Game::EntityReference crosshairTarget = Game::kNoEntityReference;
};

// Brings a record from a peer into its ranges: every float finite (NaN and infinities become 0) and
// clamped to its range, the yaws to -180..180, the pitch to -90..90, the vectors finite. Returns true
// when nothing had to change.
bool SanitizeControlState(CarControlState& state);
