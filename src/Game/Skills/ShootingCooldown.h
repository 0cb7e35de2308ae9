// The cooldown of a weapon or module between shots: a remaining fraction in [0, 1] (1 right after a
// cooldown starts, 0 when ready) that falls by dt / the current duration each frame. The current
// duration moves from the base toward the high-speed duration with the car's speed fraction, is
// divided by the rate and never drops below the minimum. Only what the weapons need is here: the car
// modules complete the bonus sources (rate and perk bonuses from their items). Main thread only.
//
// The firing modules' full form (the sonic emitter's reload) adds the perk and item sources at spawn
// (`ComputeShotCooldown`), the car's rate factor with its low-durability boost, the perk bonus of each
// frame (`TickShotCooldown`) and the wire form: progress as a byte of 255ths, the rate offset and the
// bonus as floats. factor(s) = 1 + s for s >= 0, else 1 / (1 - s).
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;

// What the spawn reads for the full form: the definition's values (the base already through the
// gameplay modifiers), the sums of the perk entries that apply to the weapon item, and each other
// item's contribution (factor(its "shooting_cooldown_mul_mul" sum) x its "shooting_cooldown_mul"; items
// switched off by their power are left out by the caller).
struct ShotCooldownSources {
  f32 shootingCooldown = 0.0f;     // "shooting_cooldown" after the modifiers
  f32 defShootingCooldown = 0.0f;  // the plain "shooting_cooldown"
  f32 minCooldown = 0.0f;          // "min_shooting_cooldown"
  f32 highSpeedFactor = 0.0f;      // "self_shooting_cooldown_mul_high_speed"
  f32 perkOffsetSum = 0.0f;        // sum of the perks' "shooting_cooldown_mul"
  f32 perkStackBonus = 0.0f;       // sum of the perks' "perk_cooldown_mul"
  const f32* contributions = nullptr;
  u32 contributionCount = 0;
};

// The car's share of the rate: its two fire-rate modifier sums, its offset, its low-durability
// coefficient and durability share (0..1; a full durability of 0 or less: no boost), the perk values of
// kind 3 of the car and of the part; `hasCar` false: none of them.
struct ShotCooldownCar {
  bool hasCar = false;
  f32 fireRateSum = 0.0f, fireRateSum2 = 0.0f, fireRateOffset = 0.0f;
  f32 lowDurabilityCoef = 0.0f, durabilityShare = 1.0f, fullDurability = 1.0f;
  f32 perkKind3 = 0.0f;
  f32 speed = 0.0f, thresholdSpeed = 0.0f;  // m/s; the car's threshold (km/h cvar x factor / 3.6)
  bool ownerSwitchedOff = false;
};

// The owner's perk as the cooldown reads it.
struct ShotCooldownPerk {
  i32 kind = 0;  // 0 none
  f32 first = 0.0f, second = 0.0f;
  i32 stacks = 0;
  f32 defBonus = 0.0f, defCooldown = 0.0f, defDuration = 0.0f, linkedDuration = 0.0f;
  f64 end = 0.0;  // game time
};

f32 ShotCooldownFactor(f32 s);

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
  // The full form's fields.
  f32 bonus = 0.0f;            // replicated; the HUD shows 100 - 100 / (1 + bonus) percent
  f32 rateOffset = 0.0f;       // added to the fire-rate modifier sum
  f32 highSpeedFactor = 0.0f;  // copy of "self_shooting_cooldown_mul_high_speed"
  f32 stackBonus = 0.0f;       // sum of the perks' "perk_cooldown_mul" at spawn
  f32 perkBonus = 0.0f;        // this frame's, from the owner's perk
  // A full duration set for one cooldown (a perk lengthens it); 0: the computed one. It holds
  // through the next cooldown and is dropped when that cooldown ends.
  f32 heldDuration = 0.0f;

  // Sets the durations from the definition values; the ratio is 1 for a zero definition value.
  void Setup(f32 base, f32 minimum, f32 highSpeedMul, f32 defBase);
  // The duration at the car's speed fraction (0..1), before the rate.
  f32 Duration(f32 speedFraction) const;
  // max(minimum, duration ÷ rate); 0 for a non-positive duration. A held duration replaces it.
  f32 CurrentDuration(f32 speedFraction) const;
  // Starts a full cooldown (the pending bonus becomes active).
  void Start();
  // One frame: the fraction falls by dt / current duration, clamped to [0, 1]; a duration of 0 or
  // less makes it 0 at once.
  void Update(f32 dt, f32 speedFraction);

  // ---- the full form ----
  // Fills the times from the sources: t = factor(contributions) x factor(perk offset) x base, clamped
  // to [0, max float]; time at rest max(min, t); time at speed max(min, min(max(factor(high-speed sum) x
  // base, 0), t)), the high-speed sum starting at the factor and taking the perk offsets and the
  // contributions. A base of 0 or less leaves the record as it was.
  void Compute(const ShotCooldownSources& sources);
  // min(speed / threshold, 1); 0 without a car, a switched-off owner or a threshold of 0.
  static f32 GetSpeedShare(const ShotCooldownCar& car);
  // How far the car's wear lends its weapons-health coefficient: min((1 - durability share) /
  // `Car.ThresholdHealth.WeaponCooldown`, 1); 0 without a car or for a full durability of 0 or less.
  static f32 GetDurabilityBoost(const ShotCooldownCar& car);
  f32 GetRateMultiplier(const ShotCooldownCar& car, const ShotCooldownPerk& perk) const;
  // max(min, (rest + (speed - rest) x share) / rate).
  f32 GetEffectiveTime(const ShotCooldownCar& car, const ShotCooldownPerk& perk) const;
  // The bonus, 0 while the owner is switched off.
  f32 GetBonus(bool ownerSwitchedOff) const { return ownerSwitchedOff ? 0.0f : bonus; }
  // One frame: the perk bonus, the kind-22 reset, then the progress falls by dt / the effective time;
  // the share that passed. `perk` may be changed (kind 22 spends its first value).
  f32 Tick(f32 dt, const ShotCooldownCar& car, ShotCooldownPerk& perk);
  // Both times x factor(m), only while the time at rest is above 0.
  void ScaleTimes(f32 m);
  void Write(BitStreamDelta& stream) const;
  // False (nothing changed) for a failed stream or non-finite floats.
  bool Read(BitStreamDelta& stream);
};

f32 GetPerkDuration(const ShotCooldownPerk& perk);
f32 GetPerkProgress(const ShotCooldownPerk& perk, f64 now);
