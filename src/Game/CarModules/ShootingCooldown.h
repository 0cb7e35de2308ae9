// The cooldown of a weapon or module between shots: a remaining fraction in [0, 1] (1 right after a
// cooldown starts, 0 when ready) that falls by dt / the current duration each frame. The current
// duration moves from the base toward the high-speed duration with the car's speed fraction, is
// divided by the rate and never drops below the minimum. Only what the weapons need is here: the car
// modules complete the bonus sources (rate and perk bonuses from their items). Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct ShootingCooldown {
  f32 fraction = 0.0f;        // remaining cooldown, 0..1
  f32 baseDuration = 0.0f;    // s, "shooting_cooldown" after the car's modifiers
  f32 secondDuration = 0.0f;  // s, the high-speed duration ("self_shooting_cooldown_mul_high_speed")
  f32 minDuration = 0.0f;     // s, "min_shooting_cooldown"
  f32 rate = 1.0f;            // speed-up of the cooldown (1 none)
  f32 rateRatio = 1.0f;       // the rate multiplier the refill speed takes over
  f32 durationRatio = 1.0f;   // computed base duration ÷ the definition's "shooting_cooldown"
  f32 activeBonus = 0.0f;     // the cooldown bonus in force since the last start
  f32 pendingBonus = 0.0f;    // the bonus that becomes active at the next start

  // Sets the durations from the definition values; the ratio is 1 for a zero definition value.
  void Setup(f32 base, f32 minimum, f32 highSpeedMul, f32 defBase);
  // The duration at the car's speed fraction (0..1), before the rate.
  f32 Duration(f32 speedFraction) const;
  // max(minimum, duration ÷ rate); 0 for a non-positive duration.
  f32 CurrentDuration(f32 speedFraction) const;
  // Starts a full cooldown (the pending bonus becomes active).
  void Start();
  // One frame: the fraction falls by dt / current duration, clamped to [0, 1]; a duration of 0 or
  // less makes it 0 at once.
  void Update(f32 dt, f32 speedFraction);
};
