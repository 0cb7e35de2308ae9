// The main view's game camera (camera mode 0) and the per-frame helpers of the main view's camera
// update: which camera renders the game, the restore of the game camera after photo mode, the
// speed-driven lens distortion of the car camera, and the limits that keep the photo camera near
// the player.
//
// The application's camera update (GameApp) gathers the inputs and calls these in its order; the
// photo camera's vendor update goes through `PhotoModeVendor` (a stub of our own here: no vendor
// library exists on this platform, so it is never active).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Control/Camera.h"

class CVar;

// What the choice of the game camera looks at, first match wins.
struct GameCameraChoice {
  bool cinematicCameraCommandStarted = false;  // the level's cinematic system plays a started camera command
  bool cinematicManagerCamera = false;         // the cinematic manager runs with its camera flag
  Camera* editorCamera = nullptr;              // the garage editor's, in a mode other than none and test drive
  bool rulesWantAnimated = false;              // the game mode's client rules ask for the animated camera
  Camera* rulesCamera = nullptr;               // a camera the game rules offer (spectator, kill cam)
  Camera* animatedCamera = nullptr;            // the camera animation player's
  Camera* carCamera = nullptr;                 // the car camera's view camera
};

namespace MainViewCamera {
Camera* SelectGameCamera(const GameCameraChoice& choice);
// Mode 3 back to 0: the game camera takes the saved pose (position, target, up, the two values after
// the field of view) and keeps the saved horizontal field of view for its own aspect.
void RestoreFromPhoto(Camera& game, const Camera& saved);
// The lens distortion factor at `speed` m/s: max factor × max(0, speed − start) / (66.66667 − start),
// start = startKmh × 0.2777778.
f32 LensDistortionFactor(f32 speed, f32 maxFactor, f32 startKmh);
// Writes PostEffects.LensDistortion and its factor (clamped to the factor variable's range) when they
// change; `active` false switches the effect off. A refused change puts the old value back.
void ApplyLensDistortion(bool active, f32 factor);
}  // namespace MainViewCamera

// The photo camera's limits around its start position.
struct PhotoLimits {
  f32 maxFlyDistance = 150.0f;  // Ansel.MaxFlyDistance; 0 or less: none
  f32 maxHeight = 50.0f;        // Ansel.MaxHeight; 0 or less: none
  bool haveLevelBounds = false;
  f32 halfX = 0.0f, halfZ = 0.0f;  // half sizes of the landscape
  f32 minHeight = 0.0f;
};

// The vendor's photo-mode camera update (a layer of our own over the vendor library).
class PhotoModeVendor {
 public:
  virtual ~PhotoModeVendor() = default;
  virtual bool Active() = 0;
  virtual bool Capturing() = 0;
  // Moves the camera as the vendor's camera record says (position, orientation, field of view).
  virtual void UpdateCamera(Camera& camera) = 0;
  static PhotoModeVendor* Get();  // null: no vendor library
  static void Install(PhotoModeVendor* vendor);
};

namespace PhotoModeCamera {
// The ground hit below a point: false without a hit (the trace runs from 1000 m above to 1000 m below).
using GroundTrace = bool (*)(void* user, const Vec3& point, f32& hitHeight);
// The swept end of a sphere moved from `from` to `to`; `to` when nothing is in the way.
using SphereSweep = Vec3 (*)(void* user, const Vec3& from, const Vec3& to, f32 radius);
// Steps 2–5 of the photo camera: leash, height, level bounds, collision sweep. `old` is the position
// before this frame's move. A non-finite result keeps `old`.
Vec3 Limit(const Vec3& start, const Vec3& old, const Vec3& moved, const PhotoLimits& limits, f32 nearDistance,
           GroundTrace trace, SphereSweep sweep, void* user);
}  // namespace PhotoModeCamera
