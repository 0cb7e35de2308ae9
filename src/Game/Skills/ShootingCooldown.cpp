/*
 * Tracks a weapon's cooldown as a fraction that Start sets to 1 and that runs down to 0. Setup
 * with Update is the short form, driven by a speed fraction; Compute with Tick is the full form,
 * which also weighs car state and perks. Both forms write the same base, high-speed and minimum
 * durations, so one of the two setters must run before time is advanced. Write and Read carry the
 * fraction and two offsets over the network, and the last functions report a perk's duration and
 * progress.
 */
#include "Game/Skills/ShootingCooldown.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Console/CVar.h"

// Defined with the car's module variables.
extern CVar Car_ThresholdHealth_WeaponCooldown;

void ShootingCooldown::Setup(f32 base, f32 minimum, f32 highSpeedMul, f32 defBase) {
  // Clamped first, because the high-speed duration and the ratio below derive from it. A base of 3
  // with a high-speed multiplier of -0.5 gives 3 / 1.5 = 2.
  baseDuration = std::max(base, 0.0f);
  minDuration = std::max(minimum, 0.0f);
  // The high-speed multiplier follows the percent rule.
  secondDuration = highSpeedMul >= 0.0f ? baseDuration * (1.0f + highSpeedMul) : baseDuration / (1.0f - highSpeedMul);
  durationRatio = defBase > 0.0f ? baseDuration / defBase : 1.0f;
}

f32 ShootingCooldown::Duration(f32 speedFraction) const {
  const f32 s = std::clamp(speedFraction, 0.0f, 1.0f);
  // Linear between the two durations: 3 and 2 at half speed give 2.5.
  return baseDuration + (secondDuration - baseDuration) * s;
}

f32 ShootingCooldown::CurrentDuration(f32 speedFraction) const {
  // A held duration overrides speed, rate and minimum until Update sees the cooldown run out.
  if (heldDuration > 0.0f) return heldDuration;
  const f32 d = Duration(speedFraction);
  if (!(d > 0.0f)) return 0.0f;
  const f32 r = rate > 0.0f ? rate : 1.0f;
  // The minimum is applied after the rate: 2.5 at rate 2 is 1.25, which a minimum of 1.5 lifts
  // back to 1.5.
  return std::max(minDuration, d / r);
}

void ShootingCooldown::Start() {
  fraction = 1.0f;
  // The pending bonus is taken over at the start, so later changes to it wait for the next Start.
  activeBonus = pendingBonus;
}

void ShootingCooldown::Update(f32 dt, f32 speedFraction) {
  const f32 d = CurrentDuration(speedFraction);
  if (!(d > 0.0f)) {
    fraction = 0.0f;
    return;
  }
  const bool running = fraction > 0.0f;
  fraction = std::clamp(fraction - dt / d, 0.0f, 1.0f);
  // The held duration is dropped only in the update that finishes a running cooldown, so one set
  // while idle survives until it is used.
  if (running && fraction <= 0.0f) heldDuration = 0.0f;
}

// [SECTION] the full form

namespace {
constexpr f32 kMaxFloat = std::numeric_limits<f32>::max();
constexpr i32 kPerkStackedRate = 60, kPerkValueStack = 118, kPerkCountStack = 119, kPerkCooldownCut = 22;
constexpr i32 kPerkLinkedA = 83, kPerkLinkedB = 88;
}  // namespace

// Opposite sums cancel: 0.5 gives 1.5 and -0.5 gives 1 / 1.5.
f32 ShotCooldownFactor(f32 s) { return s >= 0.0f ? 1.0f + s : 1.0f / (1.0f - s); }

void ShootingCooldown::Compute(const ShotCooldownSources& src) {
  // A zero cooldown still takes the minimum; only a value that is no number leaves the record alone.
  const f32 b = src.shootingCooldown;
  if (!std::isfinite(b)) return;
  highSpeedFactor = src.highSpeedFactor;
  stackBonus = src.perkStackBonus;
  // The high-speed sum gathers every modifier into one factor, while the normal time multiplies
  // two. With b = 2, a perk offset of 0.5, contributions of -0.5 and a high-speed factor of -0.5,
  // the normal time is 2 * 1.5 / 1.5 = 2 and the high-speed time 2 / 1.5 = 1.33.
  f32 highSpeedSum = src.highSpeedFactor + src.perkOffsetSum;
  f32 t = ShotCooldownFactor(src.perkOffsetSum) * b;
  f32 contributions = 0.0f;
  for (u32 i = 0; i < src.contributionCount; ++i) {
    contributions += src.contributions[i];
    highSpeedSum += src.contributions[i];
  }
  t = std::clamp(ShotCooldownFactor(contributions) * t, 0.0f, kMaxFloat);
  // Taken before the minimum is applied, so it reflects the modifiers alone.
  durationRatio = src.defShootingCooldown > 0.0f ? t / src.defShootingCooldown : b > 0.0f ? t / b : 1.0f;
  minDuration = std::clamp(src.minCooldown, 0.0f, kMaxFloat);
  baseDuration = std::max(minDuration, t);
  // Capped at the normal time, so speed can shorten the cooldown but not lengthen it.
  secondDuration = std::max(minDuration, std::min(std::max(ShotCooldownFactor(highSpeedSum) * b, 0.0f), t));
}

f32 ShootingCooldown::GetSpeedShare(const ShotCooldownCar& car) {
  if (!car.hasCar || car.ownerSwitchedOff || !(car.thresholdSpeed > 0.0f)) return 0.0f;
  return std::min(car.speed / car.thresholdSpeed, 1.0f);
}

f32 ShootingCooldown::GetDurabilityBoost(const ShotCooldownCar& car) {
  if (!car.hasCar || !(car.fullDurability > 0.0f)) return 0.0f;
  const f32 threshold = Car_ThresholdHealth_WeaponCooldown.Float();
  // The lost share is measured against the threshold: durability 0.8 with a threshold of 0.5 gives
  // 0.2 / 0.5 = 0.4.
  return std::min((1.0f - std::clamp(car.durabilityShare, 0.0f, 1.0f)) / threshold, 1.0f);
}

f32 ShootingCooldown::GetRateMultiplier(const ShotCooldownCar& car, const ShotCooldownPerk& perk) const {
  f32 carFactor = 1.0f;
  f32 e = rateOffset;
  if (car.hasCar) {
    carFactor = ShotCooldownFactor(car.fireRateSum + car.fireRateSum2);
    e = car.fireRateOffset + rateOffset + car.lowDurabilityCoef * GetDurabilityBoost(car);
  }
  if (perk.kind == kPerkStackedRate || perk.kind == kPerkValueStack || perk.kind == kPerkCountStack) e += perkBonus;
  e += car.perkKind3;
  // Offsets add within a factor, and the two factors multiply: offsets of 0.5 and a car sum of 0.2
  // give 1.5 * 1.2 = 1.8.
  return ShotCooldownFactor(e) * carFactor;
}

f32 ShootingCooldown::GetEffectiveTime(const ShotCooldownCar& car, const ShotCooldownPerk& perk) const {
  f32 base = baseDuration;
  if (car.hasCar && secondDuration != baseDuration)
    base = baseDuration + (secondDuration - baseDuration) * GetSpeedShare(car);
  const f32 r = GetRateMultiplier(car, perk);
  return std::max(minDuration, r > 0.0f ? base / r : base);
}

f32 ShootingCooldown::Tick(f32 dt, const ShotCooldownCar& car, ShotCooldownPerk& perk) {
  // Rebuilt each tick before GetEffectiveTime, which reads it through GetRateMultiplier; a perk
  // that has ended thus leaves no bonus behind.
  perkBonus = 0.0f;
  if (perk.kind == kPerkStackedRate && perk.second > 0.0f) perkBonus = perk.second * perk.defBonus;
  if (perk.kind == kPerkValueStack && perk.first > 0.0f) perkBonus = perk.first * stackBonus;
  if (perk.kind == kPerkCountStack && perk.stacks > 0) perkBonus = static_cast<f32>(perk.stacks) * stackBonus;
  const f32 t = GetEffectiveTime(car, perk);
  if (!(t > 0.0f)) {
    fraction = 0.0f;
    return 0.0f;
  }
  if (perk.kind == kPerkCooldownCut && perk.first == 1.0f) {
    // The cut is subtracted from the fraction, so it is a share of the cooldown and not a time.
    // Clearing perk.first makes it apply once.
    fraction -= perk.defCooldown;
    perk.first = 0.0f;
  }
  const f32 step = dt / t;
  fraction = std::clamp(fraction - step, 0.0f, 1.0f);
  return step;
}

void ShootingCooldown::ScaleTimes(f32 m) {
  if (!(baseDuration > 0.0f)) return;
  const f32 f = ShotCooldownFactor(m);
  // The minimum and the duration ratio stay as they were.
  baseDuration *= f;
  secondDuration *= f;
}

void ShootingCooldown::Write(BitStreamDelta& stream) const {
  const f32 p = std::clamp(fraction, 0.0f, 1.0f);
  // Rounded to the nearest of 255 steps: 0.5 is sent as 128 and read back as about 0.502.
  stream.WriteU8(static_cast<u8>(static_cast<i32>(p * 255.0f + 0.5f)));
  stream.WriteFloat(rateOffset);
  stream.WriteFloat(bonus);
}

bool ShootingCooldown::Read(BitStreamDelta& stream) {
  const u8 p = stream.ReadU8();
  const f32 offset = stream.ReadFloat();
  const f32 b = stream.ReadFloat();
  // Checked before any field is assigned, so a bad read leaves the record unchanged.
  if (stream.failed || !std::isfinite(offset) || !std::isfinite(b)) return false;
  fraction = static_cast<f32>(p) / 255.0f;
  rateOffset = offset;
  bonus = b;
  return true;
}

f32 GetPerkDuration(const ShotCooldownPerk& perk) {
  if (perk.kind == 0) return 0.0f;
  if (perk.kind == kPerkLinkedA || perk.kind == kPerkLinkedB) return perk.linkedDuration;
  return perk.defDuration;
}

f32 GetPerkProgress(const ShotCooldownPerk& perk, f64 now) {
  const f32 left = static_cast<f32>(std::max(perk.end - now, 0.0));
  // Without stacks this is the cooldown share still left, falling to 0; with stacks it is the
  // elapsed share, rising to 1. With 2 left of 8 the results are 0.25 and 0.75.
  if (perk.stacks <= 0) return perk.defCooldown > 0.0f ? std::clamp(left / perk.defCooldown, 0.0f, 1.0f) : 0.0f;
  const f32 duration = GetPerkDuration(perk);
  return duration > 0.0f ? std::clamp(1.0f - left / duration, 0.0f, 1.0f) : 1.0f;
}
