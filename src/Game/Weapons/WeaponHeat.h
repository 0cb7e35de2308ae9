// A weapon's heat: its parameters, computed from the definition's heat keys, the perks of the weapon,
// the heat multipliers of the car and its other parts (with their own perks) and the car hero; and
// its running state: heat added per shot, decay once the hold after a shot has passed, overheating
// at the maximum and clearing at 0. Without any of "heat_inc", "heat_max", "heat_dec" the weapon has
// no heat. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/DamageInfo.h"

class Car;
class EngineEntity;
class ScriptTable;

// One entity that contributes heat multipliers: its definition table and its item.
struct WeaponHeatPart {
  EngineEntity* entity = nullptr;
  const ScriptTable* def = nullptr;
  DamageItems::ItemRef item;
};

// {base, add, mul}: (base + add) by the percent rule with mul.
struct HeatAccumulator {
  f32 base = 0.0f, add = 0.0f, mul = 0.0f;
  f32 Value() const;
};

struct WeaponHeat {
  // Parameters.
  f32 heatMax = 100.0f;
  f32 heatDecBase = 0.0f;
  f32 heatInc = 0.0f;
  f32 heatIncHighSpeed = 0.0f;
  f32 heatDecLowSpeed = 1.0f;
  f32 heatDec = 1.0f;
  i32 itemSubtype = 0;
  bool heatEnabled = false;
  // State.
  f32 heat = 0.0f;
  bool overheated = false;
  f64 noDecreaseUntil = 0.0;  // game time before which heat does not fall

  // Computes the parameters. `weaponDef` is the weapon's definition table; `altHeatIncMul` and
  // `altHeatDecMul` the active alternate mode's multipliers (0 without one); `car` and `parts` the
  // contributors in order (the car first when its item is named); `heroCar` the car whose hero applies.
  void Setup(const ScriptTable* weaponDef, const DamageItems::ItemRef& weaponItem, i32 subtype, f32 altHeatIncMul,
             f32 altHeatDecMul, const WeaponHeatPart* car, const WeaponHeatPart* parts, u32 partCount,
             const Car* heroCar);

  // One shot: heat += per-shot heat x factor (the high-speed increase while `fast`), decrease held
  // until now + hold + 0.1 s. True when heat is at its maximum (the weapon is overheated).
  bool AddHeat(f32 hold, f32 factor, bool fast, f64 now);
  // One frame. Returns true when a positive heat reached exactly 0 (the caller runs its heat-cleared
  // step); `wasOverheated` tells whether it was overheated before.
  bool Update(f32 dt, bool slow, f64 now, bool* wasOverheated);
  f32 GetHeat() const;
  f32 GetMaxHeat() const { return heatEnabled ? heatMax : 0.0f; }
  bool CanDecrease(f64 now) const { return now >= noDecreaseUntil; }
};
