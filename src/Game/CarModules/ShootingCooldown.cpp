/*
 * Works out how long a cooldown lasts at the car's speed and counts its remaining share down;
 * Setup comes first, as Update divides by the durations it stores.
 */
#include "Game/CarModules/ShootingCooldown.h"

#include <algorithm>
#include <cmath>

// A multiplier of 0.5 turns 2 s into 3 s, and -0.5 turns it into 2 / 1.5 = 1.33 s, so no negative
// multiplier can bring it to 0 or below.
void ShootingCooldown::Setup(f32 base, f32 minimum, f32 highSpeedMul, f32 defBase) {
  baseDuration = std::max(base, 0.0f);
  minDuration = std::max(minimum, 0.0f);
  // The high-speed multiplier follows the percent rule.
  secondDuration = highSpeedMul >= 0.0f ? baseDuration * (1.0f + highSpeedMul) : baseDuration / (1.0f - highSpeedMul);
  durationRatio = defBase > 0.0f ? baseDuration / defBase : 1.0f;
}

f32 ShootingCooldown::Duration(f32 speedFraction) const {
  const f32 s = std::clamp(speedFraction, 0.0f, 1.0f);
  return baseDuration + (secondDuration - baseDuration) * s;
}

f32 ShootingCooldown::CurrentDuration(f32 speedFraction) const {
  const f32 d = Duration(speedFraction);
  if (!(d > 0.0f)) return 0.0f;
  const f32 r = rate > 0.0f ? rate : 1.0f;
  return std::max(minDuration, d / r);
}

void ShootingCooldown::Start() {
  fraction = 1.0f;
  activeBonus = pendingBonus;
}

void ShootingCooldown::Update(f32 dt, f32 speedFraction) {
  const f32 d = CurrentDuration(speedFraction);
  if (!(d > 0.0f)) {
    fraction = 0.0f;
    return;
  }
  fraction = std::clamp(fraction - dt / d, 0.0f, 1.0f);
}
