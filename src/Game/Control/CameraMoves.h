// The developer cameras' movement input: the "+cam_…" / "-cam_…" commands move four axes (forward,
// right, up, roll) by a fixed step each, and two held flags speed the free-fly speed up or down.
// Because the axes are sums, holding the normal and the fast key of one direction gives 3 and
// releasing both gives 0 again. The camera update reads the axes; `StepCameraSpeed` changes
// `cam_speed` by 1 about three times a second while a speed key is held.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct CameraMoveInput {
  static constexpr f32 kSpeedRepeatSeconds = 0.3f;
  static constexpr f32 kMaxSpeed = 100.0f;
  static constexpr f32 kMinSpeed = 1.0f;

  f32 forward = 0, right = 0, up = 0, roll = 0;
  bool speedFast = false, speedSlow = false;
  f32 speedRepeat = 0;  // seconds until the speed may change again
};

namespace CameraMoves {
CameraMoveInput& Input();
// Applies one movement command by its name with its "+" or "-" prefix (case-insensitive); false for a
// name that is none of them.
bool Apply(StringView command);
// The speed step at the start of the camera update, with the real frame step.
void StepCameraSpeed(f32 realDt);
}  // namespace CameraMoves
