// `HeatState`: the heat bookkeeping of one part (weapons, and the modules, cameras and content that
// heat up): heat gained per unit of use and lost per second, both moving between a standing-still rate
// and a fast rate by the speed of the car that carries the part, scaled by the car's modifiers;
// overheated at the maximum until the heat is back to 0. A plain record owned by its part; the part
// adds heat when it is used and updates the state once per frame. Main thread only.
//
// A modifier m is applied to a value v as v × (1 + m) for m ≥ 0, v / (1 − m) for m < 0. What the car
// and the game data give beyond the car's speed and perk outputs comes through `HeatServices`, each
// slot optional (zero modifiers, coefficients 1, no race boost without it).
#pragma once
#include "Core/Base/Types.h"

class Car;
class EngineEntity;

// The car's heat modifiers beside its perk outputs (auras, effects).
struct HeatCarModifiers {
  f32 gain = 0.0f;
  f32 cool[3] = {0.0f, 0.0f, 0.0f};
};

struct HeatServices {
  void (*carModifiers)(const Car& car, HeatCarModifiers& out) = nullptr;
  // The car's special ability record: its kind and the time it is active until (false: none).
  bool (*specialAbility)(const Car& car, i32* kind, f64* activeUntil) = nullptr;
  // The game data's per-subtype coefficients (the default entry for subtypes not listed).
  void (*subtypeCoefficients)(i32 subtype, f32* incCoef, f32* decCoef) = nullptr;
  // `booster_heat_dec_mul_race` and `max_booster_heat_dec_mul_race`.
  void (*boosterRaceCooling)(f32* perCounter, f32* maximum) = nullptr;
  // In race mode: the rules' race counter of a player slot (0..31); false outside race mode.
  bool (*raceCounter)(i32 slot, u8* counter) = nullptr;
  // The owner is a booster skill.
  bool (*isBooster)(const EngineEntity& owner) = nullptr;
};
HeatServices& HeatServicesSlots();

// Applies a modifier by the rule above.
f32 ApplyHeatModifier(f32 value, f32 modifier);

struct HeatState {
  static constexpr u8 kOwnerNoNotify = 0x04;  // the owner's entity flag that silences heat-cleared

  f32 maxHeat = 100.0f;        // at least 0.1
  f32 heatDecRaw = 0.0f;       // "heat_dec" before modifiers
  f32 heatIncStill = 0.0f;     // heat per unit of use, standing still
  f32 heatIncFast = 0.0f;      // at or above the gain threshold speed (not above heatIncStill)
  f32 coolStill = 1.0f;        // heat per second, standing still
  f32 coolFast = 1.0f;         // at or above the cooling threshold speed
  f64 coolResumeTime = 0.0;    // game time; cooling waits for it
  EngineEntity* owner = nullptr;
  i32 itemSubtype = 0;
  f32 heat = 0.0f;
  u8 overheated = 0;
  u8 enabled = 0;

  f32 GainRate(f64 now) const;
  f32 CoolRate() const;
  f32 HeatAfter(f32 amount, f64 now) const;
  // True when this use brought the heat to the maximum: the owner (the caller) is told it overheated.
  bool AddHeat(f32 cooldownDelay, f32 amount, f64 now);
  // True when the heat has just drained to 0 and the owner (the caller) is to be told, which an owner
  // with flag 0x04 (a replica) never is; `wasOverheated`: whether it was overheated at this update.
  bool Update(f32 dt, f64 now, bool* wasOverheated);
  bool CanCool(f64 now) const { return now >= coolResumeTime; }

  // The first car on the owner's parent chain.
  Car* CarryingCar() const;
};
