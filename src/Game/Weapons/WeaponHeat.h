// A weapon's heat: its parameters, computed from the definition's heat keys, the perks of the weapon,
// the heat multipliers of the car and its other parts (with their own perks) and the car hero; and
// its running state: heat added per shot, decay once the hold after a shot has passed, overheating
// at the maximum and clearing at 0. Without any of "heat_inc", "heat_max", "heat_dec" the weapon has
// no heat. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Car/HeatState.h"
#include "Game/Entity/DamageInfo.h"

class Car;
class EngineEntity;
class ScriptTable;
struct GameModeModifiers;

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

// The weapon's heat record: `HeatState` with its parameters from the weapon's definition (the
// still rates are the plain ones, the fast rates the high-speed increase and the plain decrease; the
// low-speed decrease cools a standing car).
struct WeaponHeat : HeatState {
  // Computes the parameters. `weaponDef` is the weapon's definition table; `altHeatIncMul` and
  // `altHeatDecMul` the active alternate mode's multipliers (0 without one); `car` and `parts` the
  // contributors in order (the car first when its item is named); `heroCar` the car whose hero applies;
  // `modifiers` the game mode's (none: the definition's values as they stand).
  void Setup(const ScriptTable* weaponDef, const DamageItems::ItemRef& weaponItem, i32 subtype, f32 altHeatIncMul,
             f32 altHeatDecMul, const WeaponHeatPart* car, const WeaponHeatPart* parts, u32 partCount,
             const Car* heroCar, const GameModeModifiers* modifiers = nullptr);
  // The same for a part on its car (none: the part alone): the car first, then every other part of it,
  // each with its definition and item; the car's hero and the car's game-mode modifiers apply.
  void SetupForPart(EngineEntity& part, const ScriptTable* def, const DamageItems::ItemRef& item, Car* car,
                    f32 altHeatIncMul = 0.0f, f32 altHeatDecMul = 0.0f);

  f32 GetHeat() const;
  f32 GetMaxHeat() const { return enabled ? maxHeat : 0.0f; }
  bool CanDecrease(f64 now) const { return CanCool(now); }
};

// The on-foot weapons' heat: the definition's heat keys with the weapons' defaults and the item's and
// its perk's multipliers, as a car weapon on no car has them.
void InstallCharacterWeaponHeat();
void RemoveCharacterWeaponHeat();
