// The lift a ballistic shot needs: how far above the target point a shooter must aim so that a
// projectile of a given speed, falling under gravity, passes through the point. The flatter of the two
// trajectories is taken. Pure arithmetic; no state.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

// `offset` from the muzzle to the point, `speed` the projectile's speed (m/s, the weapon's multiplier
// applied), `gravityFactor` the projectile's share of the world's 9.81 m/s^2. Returns the height to add
// to the point; `found` false (and 0 returned) when the shot cannot reach it or an input is not finite.
f32 BallisticElevation(const Vec3& offset, f32 speed, f32 gravityFactor, bool* found);
