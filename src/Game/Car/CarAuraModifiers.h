// What the auras on a car change about its numbers. Whenever an aura of a type is applied to the car or
// leaves it, the car recomputes the modifiers that depend on that type from the complete list of auras
// now applied to it (`RecomputeAuraModifiers`); nothing here runs per frame. The results are plain
// fields read by the drive update (the two engine modifiers go into the pre-update's inputs), weapons,
// damage handling, stealth and the HUD. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class Car;
class EngineEntity;

// The spell aura types, by the spell definition's "aura" names.
enum class SpellAuraType : i32 {
  NONE = 0, STUN, CONTROL_DISABLE, CLEANSE, HEAL_PERIODIC, WEAPON_DAMAGE_MOD, CHAIN_SAW_DAMAGE_MOD, INVULNERABILITY,
  SPY_DRONE, DISABLE_AIM, SLOW_AIM, SLOW_MOVEMENT, REDUCING_ENGINE_POWER, FAST_MOVEMENT, SHOOTING_COOLDOWN_MOD,
  DYNAMO_COOLER_PERIODIC, RELOAD_MOD, SLOW_RELOAD, EXHAUSTION, CHAIN_SAW_CALCINATION_PERIODIC, VULNERABILITY, STEALTH,
  PROTECTION, FLAME_PROTECTION, ENERGY_PROTECTION, BLAST_PROTECTION, RADAR_JAMMING, HIDE_RADAR_MARKERS, FIRE_RATE,
  ENGINE_BUFF, DISABLE_ENERGY_WEAPONS, DISABLE_CAR_PARTS, DISABLE_DRONES, DISABLE_WEAPONS, PULL_TO_CASTER_PERIODIC,
  DAMAGE_PERIODIC, CAR_HERO_SELF_DAMAGE_BONUS, CAR_HERO_ALLIES_DAMAGE_BONUS, DAMAGE_PARTS_PERIODIC, PROJECTILE_SPEED_MOD,
  PROJECTILE_RANGE_MOD, INFINITY_WEAPON_AMMO,
  Count
};
// The type of an "aura" name; false for a name outside the list (the caller logs it with the spell).
bool ParseSpellAuraType(StringView name, SpellAuraType* out);
const char* SpellAuraTypeName(SpellAuraType type);

struct CarAuraModifiers {
  f32 weaponDamageMul = 1.0f;
  f32 chainsawDamageMul = 1.0f;
  f32 projectileSpeedMul = 1.0f;
  f32 projectileRangeMul = 1.0f;
  f32 aimSpeedMul = 1.0f;
  f32 shootingCooldownSum = 0.0f;
  f32 reloadSum = 0.0f;
  f32 slowReloadSum = 0.0f;
  f32 maxSpeedModifier = 0.0f;     // additive, clamped to [Car.Aura.EngineModifier.Min, 100]
  f32 enginePowerModifier = 0.0f;  // the same, plus the scaled extra power
  bool stealth = false;            // a STEALTH aura is unlimited or not yet ended
  f32 protection = 0.0f;
  f32 flameProtection = 0.0f;
  f32 energyProtection = 0.0f;
  f32 blastProtection = 0.0f;
  f32 fireRateMul = 1.0f;
  bool engineBuff = false;
  f32 engineBuffValues[5] = {1, 1, 1, 1, 1};
};

// What the recomputation asks of the car AI (its controller refreshes what it may use; none: nothing).
struct CarAuraAiHooks {
  void (*refreshUsableWeapons)(Car& car) = nullptr;
  void (*refreshUsableParts)(Car& car) = nullptr;
};
CarAuraAiHooks& CarAuraAi();

// The modifiers that depend on `type`, from the auras applied to the car now (none without a holder).
void RecomputeAuraModifiers(Car& car, SpellAuraType type);
// A live aura of that type among the auras the entity holds and projects.
bool HoldsAura(const EngineEntity* entity, SpellAuraType type);
// A DISABLE_AIM aura on a car that is not a leviathan.
bool IsAimDisabled(const Car& car);
// The holder's callbacks bound to the car (installed once per holder): an added aura recomputes the
// car's modifiers and, for INVULNERABILITY on a car not removed, makes the level's ropes let go of the
// car; a removed aura recomputes; the filter refuses auras the car must not take (CarAcceptsAura).
void WatchCarAuras(Car& car);
// The filter: false for an aura whose source is an enemy while the car's IMMUNITY perk is active
// (state 2), for DISABLE_WEAPONS on a nested car, for CONTROL_DISABLE and DISABLE_WEAPONS on a
// leviathan; true otherwise. `source` may be null.
bool CarAcceptsAura(const Car& car, SpellAuraType type, const EngineEntity* source);
// The ropes' part (car modules): every rope of the level attached to the car lets go of it (none: no
// ropes in yet).
struct CarAuraRopeHooks {
  void (*releaseRopes)(Car& car) = nullptr;
};
CarAuraRopeHooks& CarAuraRopes();
