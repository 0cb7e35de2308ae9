// The car camera's console commands (zoom with the wheel, the free observer mode and its movement
// keys, a debug shake, a reset) and the small functions the camera behaviour calls: the gamepad stick
// response, an average, and the camera's fields of view.
//
// The commands act only while the car camera's view camera is the current camera, except
// "car_resetCamera", which acts whenever a car camera exists. What they ask of the game rules and the
// car goes through `CarCameraCommandHooks`, which the game start-up fills; an empty hook answers
// "no" (the rules consume nothing, zooming is not allowed).
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class CarCamera;
class CarController;
struct RenderModel;
struct Transform;
class CmdArgs;
struct GamepadState;

struct CarCameraCommandHooks {
  bool (*rulesConsume)(StringView command) = nullptr;  // the game rules take the command first
  bool (*carCameraCurrent)() = nullptr;
  // The local player's entity is a car in its normal driving state (no linked entity, no sniper
  // scope, not in its special aiming state).
  bool (*zoomAllowed)() = nullptr;
  void (*freeObserverRefused)() = nullptr;  // the rules show the refusal
  // The wheel's sniper zoom for this client's car (up: zoom in), before the back-offset zoom.
  void (*sniperWheel)(bool up) = nullptr;
};

namespace CarCameraCommands {
CarCameraCommandHooks& Hooks();
void Closer(const CmdArgs& args);
void Farther(const CmdArgs& args);
void ShakeOnce(const CmdArgs& args);
void ToggleFreeObserver(const CmdArgs& args);
// "+cam_freeObserverModeFwd" ... "-cam_freeObserverModeFast"; false for another name.
bool ObserverFlag(const CmdArgs& args);
void Reset(const CmdArgs& args);
// The command names this module handles, for the start-up to install.
extern const char* const kCommandNames[];
extern const u32 kCommandCount;
void Handle(const CmdArgs& args);
}  // namespace CarCameraCommands

// The arithmetic mean; 0 for none.
f32 AverageOfFloats(const f32* values, u32 count);

// The car camera's look axes from the pad: the look action ("Camera", or "HelicopterCamera" in the
// helicopter context) of the active layout, read as a stick's two axes, a trigger's value or 1 for a
// pressed button. (0, 0) without a connected pad, outside the Car, Observer and Helicopter contexts, and
// while the local controller's quick-message wheel holds the stick the look action is bound to (the
// wheel picks with the left stick). `realNow` is real time; `controller` may be null.
Vec2 ReadCameraStick(const GamepadState* pad, u32 context, const CarController* controller, f64 realNow);

// Where a world ray (unit direction) meets the model placed by `transform`, within 100 m; without a
// hit, origin + 100 × direction.
Vec3 RayToModelPoint(const RenderModel& model, const Transform& transform, const Vec3& origin, const Vec3& direction);

// The horizontal boost of the stick's x axis.
struct StickBoost {
  bool enabled = true;       // CarCamera.EnableAdditionalJoyAcceleartionX
  bool started = false;      // its start time is set and not later than the game time
  f64 gameTime = 0.0, endTime = 0.0;
  f32 duration = 1.0f, magnitude = 1.0f, exponent = 1.0f;
};
// Each axis past the deadzone rescaled to [0, 1] (all zero with a deadzone of 1), then the boost.
Vec2 ApplyStickResponse(Vec2 stick, f32 deadzone, const StickBoost& boost);

// 2 × atan(0.625 × tan(fov_deg × π/360)) of lerp(fovA, fovB, blend) + offset (degrees).
f32 CarCameraVerticalFov(f32 fovA, f32 fovB, f32 blend, f32 offset);
struct ViewFovInputs {
  bool dynamicFov = true;      // CarCamera.EnableDynamicFov
  bool cinematicState = false;
  bool aimRequestsDynamic = false;
  bool floating = true;        // cam_carFloating
  bool secondaryAim = false;
  f32 fovA = 80.0f, fovB = 80.0f, fovA2 = 80.0f, fovB2 = 80.0f, blend = 0.0f, offset = 0.0f;
};
f32 CarCameraViewFov(const ViewFovInputs& in);
