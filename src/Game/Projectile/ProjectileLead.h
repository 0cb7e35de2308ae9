// Leading a moving target: how long a shot of a given speed flies to the point where a target moving
// at a constant velocity will be. Two refinements of the flight time (to the point as it is, then to
// where the target is after that time) are what every shooter's aim uses. Pure arithmetic; no state.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

// The flight time in seconds from `from` to `point` moving at `velocity`, for a shot of `speed` m/s;
// the led point is point + velocity * time. 0 when the speed is not above 0 or an input is not finite.
f32 ProjectileLeadTime(const Vec3& point, const Vec3& from, const Vec3& velocity, f32 speed);
