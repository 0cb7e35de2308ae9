/*
 * Tracks the heat of one item: use adds heat, time removes it, and reaching the maximum marks it
 * overheated. AddHeat raises the heat through HeatAfter and GainRate and pushes back the moment
 * cooling may resume; Update then lowers it at CoolRate once that moment has passed. Both rates
 * start from the item's own values, shift with the speed of the car that carries it, and are
 * scaled by modifiers from that car and from optional service hooks. Without a carrying car the
 * standstill rates apply unmodified.
 */
#include "Game/Car/HeatState.h"

#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Game/Car/Car.h"
#include "Game/Entity/PlayerIndexComponents.h"

extern CVar Car_ThresholdSpeed_HeatDec;

namespace {
constexpr f32 kHeatKmhToMs = 0.2777778f;
constexpr i32 kAbilityNoHeatGain = 93;     // frozen heart: no heat while active
constexpr i32 kAbilityNoSecondCooling = 105;

f32 CarSpeed(const Car& car) { return const_cast<Car&>(car).GetLinearVelocity().Length(); }

void SubtypeCoefficients(i32 subtype, f32& inc, f32& dec) {
  inc = dec = 1.0f;
  if (HeatServicesSlots().subtypeCoefficients) HeatServicesSlots().subtypeCoefficients(subtype, &inc, &dec);
}
HeatCarModifiers CarModifiers(const Car& car) {
  HeatCarModifiers m;
  if (HeatServicesSlots().carModifiers) HeatServicesSlots().carModifiers(car, m);
  return m;
}
bool SpecialAbility(const Car& car, i32& kind, f64& until) {
  kind = 0;
  until = 0.0;
  return HeatServicesSlots().specialAbility && HeatServicesSlots().specialAbility(car, &kind, &until);
}
// A race booster behind the leader cools faster: min((top − own) × per counter, maximum).
f32 RaceCatchUp(const Car& car) {
  const HeatServices& s = HeatServicesSlots();
  if (!s.raceCounter || !s.boosterRaceCooling) return 0.0f;
  u8 top = 0, counter = 0;
  for (i32 slot = 0; slot < 32; ++slot) {
    u8 c = 0;
    if (!s.raceCounter(slot, &c)) return 0.0f;  // not a race
    top = std::max(top, c);
  }
  // A car without a player slot (or beyond the 32) counts as 0.
  const i32 own = GetEntityPlayerIndex(&car);
  if (own >= 0 && own <= 31) s.raceCounter(own, &counter);
  const i32 behind = static_cast<i32>(top) - static_cast<i32>(counter);
  if (behind <= 0) return 0.0f;
  f32 per = 0.0f, maximum = 0.0f;
  s.boosterRaceCooling(&per, &maximum);
  return std::min(static_cast<f32>(behind) * per, maximum);
}
}  // namespace

HeatServices& HeatServicesSlots() {
  static HeatServices s;
  return s;
}

// Positive modifiers multiply and negative ones divide, so +0.5 and -0.5 cancel out: 10 becomes
// 15, or 10 / 1.5 = 6.67. However negative the modifier, the rate shrinks towards zero but never
// changes sign.
f32 ApplyHeatModifier(f32 value, f32 modifier) {
  return modifier >= 0.0f ? value * (1.0f + modifier) : value / (1.0f - modifier);
}

// Starts at the owner itself and climbs the parents, so it also works for an item mounted on a
// part of the car.
Car* HeatState::CarryingCar() const {
  for (EngineEntity* e = owner; e; e = e->Parent())
    if (e->IsA(Car::s_class)) return static_cast<Car*>(e);
  return nullptr;
}

f32 HeatState::GainRate(f64 now) const {
  if (!enabled) return 0.0f;
  f32 rate = heatIncStill;
  const Car* car = CarryingCar();
  if (!car) return rate;
  if (heatIncStill != heatIncFast) {
    const f32 threshold = car->GetThresholdSpeedHeatInc(false);
    // Blends from the standstill to the fast rate, capped at the threshold speed. With rates 1 and
    // 3 and a threshold of 20, a speed of 10 gives 2. A threshold of zero or less selects the fast
    // rate and avoids the division.
    const f32 ratio = threshold > 0.0f ? std::min(1.0f, CarSpeed(*car) / threshold) : 1.0f;
    rate = heatIncStill + ratio * (heatIncFast - heatIncStill);
  }
  i32 kind = 0;
  f64 until = 0.0;
  if (SpecialAbility(*car, kind, until) && kind == kAbilityNoHeatGain && until > now) return 0.0f;
  f32 m = CarModifiers(*car).gain;
  if (car->m_perkOutputs.heat != 0.0f) {
    f32 inc = 1.0f, dec = 1.0f;
    SubtypeCoefficients(itemSubtype, inc, dec);
    m += car->m_perkOutputs.heat * inc;
  }
  return ApplyHeatModifier(rate, m);
}

f32 HeatState::CoolRate() const {
  if (!enabled) return 0.0f;
  f32 rate = coolStill;
  const Car* car = CarryingCar();
  if (!car) return rate;
  if (coolStill != coolFast) {
    // The console value is in km/h while the car's speed is in m/s; 36 becomes 10.
    const f32 threshold = Car_ThresholdSpeed_HeatDec.Float() * kHeatKmhToMs;
    const f32 ratio = threshold > 0.0f ? std::min(1.0f, CarSpeed(*car) / threshold) : 1.0f;
    rate = coolStill + ratio * (coolFast - coolStill);
  }
  const HeatCarModifiers mods = CarModifiers(*car);
  f32 inc = 1.0f, dec = 1.0f;
  SubtypeCoefficients(itemSubtype, inc, dec);
  const f32 perk = car->m_perkOutputs.heatDecrease != 0.0f ? car->m_perkOutputs.heatDecrease * dec : 0.0f;
  f32 m;
  if (owner && HeatServicesSlots().isBooster && HeatServicesSlots().isBooster(*owner)) {
    i32 kind = 0;
    f64 until = 0.0;
    const bool noSecond = SpecialAbility(*car, kind, until) && kind == kAbilityNoSecondCooling;
    m = mods.cool[0] + (noSecond ? 0.0f : mods.cool[1]) + perk + RaceCatchUp(*car);
  } else {
    m = mods.cool[1] + mods.cool[0] + mods.cool[2] + perk;
  }
  return ApplyHeatModifier(rate, m);
}

f32 HeatState::HeatAfter(f32 amount, f64 now) const {
  if (!enabled) return heat;
  const f32 next = heat + GainRate(now) * amount;
  // A result that is not finite is dropped and the old heat kept, since a NaN stored once would
  // spoil every later sum.
  return std::isfinite(next) ? std::max(0.0f, next) : heat;
}

// Returns true whenever the heat stands at or above the maximum after the addition, not only on
// the first crossing. The heat is not capped there, so any excess must be cooled off too.
bool HeatState::AddHeat(f32 cooldownDelay, f32 amount, f64 now) {
  if (!enabled) return false;
  heat = HeatAfter(amount, now);
  const f64 resume = now + (std::isfinite(cooldownDelay) ? cooldownDelay : 0.0f) + 0.1;
  // Taking the later time keeps a short delay from cutting short a longer one already running.
  coolResumeTime = std::max(coolResumeTime, resume);
  if (heat < maxHeat) return false;
  overheated = 1;
  return true;
}

// Returns true only on the update that brings the heat down to zero. The overheated mark survives
// partial cooling and is cleared by a later update that finds no heat left, so the finishing
// update can still report it through wasOverheated.
bool HeatState::Update(f32 dt, f64 now, bool* wasOverheated) {
  if (!enabled) return false;
  if (overheated && !(heat > 0.0f)) overheated = 0;
  const bool was = overheated != 0;
  if (now < coolResumeTime) return false;
  const f32 previous = heat;
  heat = std::max(0.0f, previous - CoolRate() * dt);
  // An owner carrying this flag still cools, but its return to zero is not reported.
  if (!(owner && (owner->m_stateFlags & kOwnerNoNotify)) && heat == 0.0f && previous > 0.0f) {
    if (wasOverheated) *wasOverheated = was;
    return true;
  }
  return false;
}
