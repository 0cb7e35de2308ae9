// The car's aura modifiers: one recomputation per group of aura types, always over the whole applied list
// in its stored order (x = stacks × the aura's value; formula(m) = 1 + m, or 1 / (1 - m) below 0).
#include "Game/Car/CarAuraModifiers.h"

#include <algorithm>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"

// Keeps a car's aura modifiers in step with the auras applied to it. WatchCarAuras installs
// callbacks on the car's aura holder; when an aura is added, removed or changes its stacks, they
// recompute the modifiers its type touches. The sums start afresh and walk the whole list, so no
// rounding error builds up as auras come and go. Results go to the car's m_auraModifiers, and the
// speed and power pair is also copied to its drive inputs. A further callback decides whether the
// car accepts an aura.
CVar Car_Aura_EngineModifier_Min("Car.Aura.EngineModifier.Min", CVAR_FLOAT, "-0.75", 0);

namespace carauras {
// Indexed by SpellAuraType. The assert below checks the number of names, not their order, so a new
// type's name must go to the same position as its enumerator.
const char* const kNames[] = {
    "NONE", "STUN", "CONTROL_DISABLE", "CLEANSE", "HEAL_PERIODIC", "WEAPON_DAMAGE_MOD", "CHAIN_SAW_DAMAGE_MOD",
    "INVULNERABILITY", "SPY_DRONE", "DISABLE_AIM", "SLOW_AIM", "SLOW_MOVEMENT", "REDUCING_ENGINE_POWER",
    "FAST_MOVEMENT", "SHOOTING_COOLDOWN_MOD", "DYNAMO_COOLER_PERIODIC", "RELOAD_MOD", "SLOW_RELOAD", "EXHAUSTION",
    "CHAIN_SAW_CALCINATION_PERIODIC", "VULNERABILITY", "STEALTH", "PROTECTION", "FLAME_PROTECTION",
    "ENERGY_PROTECTION", "BLAST_PROTECTION", "RADAR_JAMMING", "HIDE_RADAR_MARKERS", "FIRE_RATE", "ENGINE_BUFF",
    "DISABLE_ENERGY_WEAPONS", "DISABLE_CAR_PARTS", "DISABLE_DRONES", "DISABLE_WEAPONS", "PULL_TO_CASTER_PERIODIC",
    "DAMAGE_PERIODIC", "CAR_HERO_SELF_DAMAGE_BONUS", "CAR_HERO_ALLIES_DAMAGE_BONUS", "DAMAGE_PARTS_PERIODIC",
    "PROJECTILE_SPEED_MOD", "PROJECTILE_RANGE_MOD", "INFINITY_WEAPON_AMMO"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(SpellAuraType::Count), "one name per type");

using T = SpellAuraType;
u32 Kind(T t) { return static_cast<u32>(t); }
// A sum of 0.5 gives 1.5, and a sum of -1 gives 1 / 2 = 0.5, so a negative sum shrinks the factor
// without reaching 0.
f32 Formula(f32 m) { return BonusFactor(m); }
f32 X(const AuraEntity& a) { return static_cast<f32>(a.m_stacks) * a.m_value; }
// An aura without a definition counts as NONE. Code that has matched another type may therefore
// use m_auraDef without a null check.
T TypeOf(const AuraEntity& a) { return a.m_auraDef ? static_cast<T>(a.m_auraDef->kind) : T::NONE; }

// Calls fn for every live aura applied to the car, in list order.
template <class Fn>
void ForApplied(const Car& car, Fn fn) {
  const AuraHolderComponent* holder = AuraHolderComponent::Get(&car);
  if (!holder) return;
  for (EntityHandle h : holder->auras)
    if (const AuraEntity* a = ResolveAura(h)) fn(*a);
}
f32 SumX(const Car& car, T type, f32 sign) {
  f32 sum = 0.0f;
  ForApplied(car, [&](const AuraEntity& a) {
    if (TypeOf(a) == type) sum += sign * X(a);
  });
  return sum;
}
// Each later aura of the type counts by the running product of the earlier ones' second values.
f32 DiminishingSum(const Car& car, T type) {
  // Three auras of 0.3, each with a second value of 0.5, give 0.3 + 0.15 + 0.075 = 0.525. An
  // aura's second value scales only those after it, so the list order matters.
  f32 sum = 0.0f, w = 1.0f;
  ForApplied(car, [&](const AuraEntity& a) {
    if (TypeOf(a) != type) return;
    sum += X(a) * w;
    w *= a.m_param2;
  });
  return sum;
}
// The strongest aura counts alone and stacks are ignored. Starting at 0 means a negative value has
// no effect.
f32 LargestValue(const Car& car, T type) {
  f32 best = 0.0f;
  ForApplied(car, [&](const AuraEntity& a) {
    if (TypeOf(a) == type) best = std::max(best, a.m_value);
  });
  return best;
}
// This is m_cabinType, not the m_carClass that other checks here read.
i32 CarClass(const Car& car) { return static_cast<i32>(car.m_cabinType); }

// One pass fills the sums for movement, cooldown and reload together, because one aura type can
// feed several of them. A change in any of these types therefore recomputes the whole set.
void RecomputeMovement(Car& car) {
  CarAuraModifiers& m = car.m_auraModifiers;
  f32 speed = 0, power = 0, extra = 0, cooldown = 0, reload = 0, slow = 0;
  const i32 k = CarClass(car);
  ForApplied(car, [&](const AuraEntity& a) {
    const f32 x = X(a);
    switch (TypeOf(a)) {
      case T::SHOOTING_COOLDOWN_MOD: cooldown += x; break;
      case T::RELOAD_MOD: cooldown += x, reload += x; break;
      case T::SLOW_RELOAD: cooldown -= x, slow += x; break;
      case T::SLOW_MOVEMENT: speed -= x, power -= x; break;
      case T::REDUCING_ENGINE_POWER: power -= x, extra -= static_cast<f32>(a.m_stacks) * a.m_param2; break;
      case T::FAST_MOVEMENT: power += x, speed += x; break;
      case T::EXHAUSTION: cooldown -= x, reload -= x, speed -= x, power -= x; break;
      case T::ENGINE_BUFF:
        // Classes 1 to 3 read their own row of the definition, so class 2 takes classValues[1].
        // Stacks do not count here.
        if (k >= 1 && k <= 3) {
          speed += a.m_auraDef->classValues[k - 1][0];
          power += a.m_auraDef->classValues[k - 1][1];
        }
        break;
      default: break;
    }
  });
  m.shootingCooldownSum = cooldown;
  m.reloadSum = reload;
  m.slowReloadSum = slow;
  // The limiter: the definition's "aura_engine_mod_min_mul" scales the negative sums.
  f32 minMul = 0.0f;
  const bool hasMin = car.Def() && car.Def()->scriptTable && car.Def()->scriptTable->GetFloat("aura_engine_mod_min_mul", minMul);
  // The definition's scale is used only for a negative sum; a gain, or a definition without the
  // key, passes 0.
  const f32 speedScale = hasMin && speed < 0.0f ? minMul : 0.0f;
  const f32 powerScale = hasMin && power < 0.0f ? minMul : 0.0f;
  const f32 lo = Car_Aura_EngineModifier_Min.Float();
  m.maxSpeedModifier = std::clamp(ApplyPerkMultiplier(speed, speedScale), lo, 100.0f);
  // Only the main term is clamped. The extra term is added afterwards, so the total can go below
  // the floor, and its scale is chosen by the sign of the main power sum.
  m.enginePowerModifier = std::clamp(ApplyPerkMultiplier(power, powerScale), lo, 100.0f) + ApplyPerkMultiplier(extra, powerScale);

  // The drive inputs hold a second copy, so both must be written together.
  car.m_driveModifierInputs.auraMaxSpeed = m.maxSpeedModifier;
  car.m_driveModifierInputs.auraEnginePower = m.enginePowerModifier;
}
}  // namespace carauras

using namespace carauras;

// The name is compared by length and need not end in a zero. Equal lengths are required, so
// "RELOAD" does not match "RELOAD_MOD". On failure out keeps its value.
bool ParseSpellAuraType(StringView name, SpellAuraType* out) {
  for (u32 i = 0; i < static_cast<u32>(SpellAuraType::Count); ++i)
    if (name.len == std::strlen(kNames[i]) && std::memcmp(name.ptr, kNames[i], name.len) == 0) {
      *out = static_cast<SpellAuraType>(i);
      return true;
    }
  return false;
}
const char* SpellAuraTypeName(SpellAuraType type) {
  const u32 i = static_cast<u32>(type);
  return i < static_cast<u32>(SpellAuraType::Count) ? kNames[i] : "?";
}

CarAuraAiHooks& CarAuraAi() {
  static CarAuraAiHooks hooks;
  return hooks;
}

namespace carauras {
// The modifiers the battle's tally follows (the auras of damage, shells and protection), in one row to
// compare before and after a recompute.
struct Tallied {
  f32 v[9];
  bool operator!=(const Tallied& o) const {
    for (u32 i = 0; i < 9; ++i)
      if (v[i] != o.v[i]) return true;
    return false;
  }
};
Tallied TalliedOf(const CarAuraModifiers& m) {
  return {{m.weaponDamageMul, m.fireRateMul, m.chainsawDamageMul, m.projectileSpeedMul, m.projectileRangeMul, m.aimSpeedMul,
           m.protection, m.flameProtection + m.energyProtection, m.blastProtection}};
}
// Must agree with TalliedOf: a type left out here is recomputed without the comparison. The
// movement types are counted in their own case of the recompute.
bool Tallies(T t) {
  switch (t) {
    case T::WEAPON_DAMAGE_MOD:
    case T::FIRE_RATE:
    case T::CHAIN_SAW_DAMAGE_MOD:
    case T::PROJECTILE_SPEED_MOD:
    case T::PROJECTILE_RANGE_MOD:
    case T::SLOW_AIM:
    case T::PROTECTION:
    case T::FLAME_PROTECTION:
    case T::ENERGY_PROTECTION:
    case T::BLAST_PROTECTION: return true;
    default: return false;
  }
}
}  // namespace carauras

static void RecomputeAuraModifiersOf(Car& car, SpellAuraType type);

void RecomputeAuraModifiers(Car& car, SpellAuraType type) {
  if (car.IsReplica() || !Tallies(type)) {
    RecomputeAuraModifiersOf(car, type);
    return;
  }
  // The battle's tally: a modifier aura came or went, and whether the car's modifiers changed with it.
  const Tallied before = TalliedOf(car.m_auraModifiers);
  RecomputeAuraModifiersOf(car, type);
  CarPartsTally::MarkCarried(CarPartsTally::Kind::AuraModifier);
  // A weaker protection aura beside a stronger one leaves the maximum as it was, so it is marked
  // as carried but not counted as an act.
  if (TalliedOf(car.m_auraModifiers) != before) CarPartsTally::CountAct(CarPartsTally::Kind::AuraModifier);
}

static void RecomputeAuraModifiersOf(Car& car, SpellAuraType type) {
  CarAuraModifiers& m = car.m_auraModifiers;
  switch (type) {
    case T::WEAPON_DAMAGE_MOD: m.weaponDamageMul = Formula(SumX(car, type, 1.0f)); break;
    case T::FIRE_RATE: m.fireRateMul = Formula(SumX(car, type, 1.0f)); break;
    case T::CHAIN_SAW_DAMAGE_MOD:
    case T::PROJECTILE_SPEED_MOD:
    case T::PROJECTILE_RANGE_MOD:
      m.chainsawDamageMul = Formula(DiminishingSum(car, T::CHAIN_SAW_DAMAGE_MOD));
      m.projectileSpeedMul = Formula(DiminishingSum(car, T::PROJECTILE_SPEED_MOD));
      m.projectileRangeMul = Formula(DiminishingSum(car, T::PROJECTILE_RANGE_MOD));
      break;
    case T::SLOW_AIM: m.aimSpeedMul = Formula(SumX(car, type, -1.0f)); break;
    case T::ENGINE_BUFF: {
      // Reset first, because the last buff may just have gone. With several buffs the last in the
      // list supplies the values.
      m.engineBuff = false;
      for (f32& v : m.engineBuffValues) v = 1.0f;
      ForApplied(car, [&](const AuraEntity& a) {
        if (TypeOf(a) != T::ENGINE_BUFF) return;
        m.engineBuff = true;
        std::memcpy(m.engineBuffValues, a.m_auraDef->engineBuff, sizeof m.engineBuffValues);
      });
      RecomputeMovement(car);
      break;
    }
    case T::SLOW_MOVEMENT:
    case T::REDUCING_ENGINE_POWER:
    case T::FAST_MOVEMENT: {
      // The battle's tally: a movement aura came or went, and whether the car's drive changed with it.
      const f32 speed = m.maxSpeedModifier, power = m.enginePowerModifier;
      RecomputeMovement(car);
      if (!car.IsReplica()) {
        CarPartsTally::MarkCarried(CarPartsTally::Kind::AuraMovement);
        if (m.maxSpeedModifier != speed || m.enginePowerModifier != power) CarPartsTally::CountAct(CarPartsTally::Kind::AuraMovement);
      }
      break;
    }
    case T::SHOOTING_COOLDOWN_MOD:
    case T::RELOAD_MOD:
    case T::SLOW_RELOAD:
    case T::EXHAUSTION: RecomputeMovement(car); break;
    case T::STEALTH: {
      const f64 now = g_FrameTimer.gameTime;
      m.stealth = false;
      ForApplied(car, [&](const AuraEntity& a) {
        // An aura without a positive duration counts for as long as it is listed. A timed one
        // counts only until its end time, but the flag itself changes at the next recompute, not
        // at the moment of expiry.
        if (TypeOf(a) == T::STEALTH && (a.m_duration <= 0.0f || a.m_endTime > now)) m.stealth = true;
      });
      break;
    }
    case T::PROTECTION: {
      const i32 k = CarClass(car);
      m.protection = 0.0f;
      ForApplied(car, [&](const AuraEntity& a) {
        if (TypeOf(a) != T::PROTECTION) return;
        // Class 0 uses the aura's own value, classes 1 to 3 the third column of their class row,
        // and higher classes get 0. The largest wins and stacks do not count.
        const f32 v = k == 0 ? a.m_value : (k <= 3 ? a.m_auraDef->classValues[k - 1][2] : 0.0f);
        m.protection = std::max(m.protection, v);
      });
      break;
    }
    case T::FLAME_PROTECTION: m.flameProtection = LargestValue(car, type); break;
    case T::ENERGY_PROTECTION: m.energyProtection = LargestValue(car, type); break;
    case T::BLAST_PROTECTION: m.blastProtection = LargestValue(car, type); break;
    case T::DISABLE_ENERGY_WEAPONS:
    case T::DISABLE_WEAPONS:
      if (CarAuraAi().refreshUsableWeapons) CarAuraAi().refreshUsableWeapons(car);
      break;
    case T::DISABLE_CAR_PARTS:
      if (CarAuraAi().refreshUsableParts) CarAuraAi().refreshUsableParts(car);
      break;
    default: break;
  }
}

// Searches attachedAuras, while the modifiers above are summed over the holder's auras list.
bool HoldsAura(const EngineEntity* entity, SpellAuraType type) {
  const AuraHolderComponent* holder = entity ? AuraHolderComponent::Get(entity) : nullptr;
  if (!holder) return false;
  for (EntityHandle h : holder->attachedAuras)
    if (const AuraEntity* a = ResolveAura(h); a && TypeOf(*a) == type) return true;
  return false;
}

bool IsAimDisabled(const Car& car) {
  return car.m_carClass != 1 && AuraHolderComponent::HasAura(AuraHolderComponent::Get(&car), Kind(T::DISABLE_AIM));
}

CarAuraRopeHooks& CarAuraRopes() {
  static CarAuraRopeHooks hooks;
  return hooks;
}

bool CarAcceptsAura(const Car& car, SpellAuraType type, const EngineEntity* source) {
  // Immunity applies at perk stack 2 and only against a source whose group is an enemy. Without a
  // source the check is skipped and the later rules alone decide.
  if (car.perk.def && car.perk.def->mechanics == PerkMechanic::IMMUNITY && car.perk.stack == 2 && source &&
      source->IsA(BaseEntity::s_class)) {
    const RelationshipTable* relations = RelationshipTable::Get();
    CORE_CHECK(relations);
    if (relations->GetRelationship(car.RelationshipGroup(), static_cast<const BaseEntity*>(source)->RelationshipGroup()) ==
        static_cast<u8>(Game::ERelationshipKind::Enemy))
      return false;
  }
  if (car.m_nestedCar && type == T::DISABLE_WEAPONS) return false;
  if (car.m_carClass == 1 && (type == T::CONTROL_DISABLE || type == T::DISABLE_WEAPONS)) return false;
  return true;
}

namespace carauras {
// Serves removals and stack changes as well as additions. The recompute reads the holder's list,
// so the result reflects the list as it stands when the callback runs.
void OnAuraChanged(AuraHolderComponent& holder, AuraEntity* aura, void*) {
  Car* car = AsCar(holder.entity);
  if (car && aura) RecomputeAuraModifiers(*car, TypeOf(*aura));
}
void OnAuraAdded(AuraHolderComponent& holder, AuraEntity* aura, void* user) {
  OnAuraChanged(holder, aura, user);
  Car* car = AsCar(holder.entity);
  if (car && aura && !car->IsRemoved() && TypeOf(*aura) == T::INVULNERABILITY && CarAuraRopes().releaseRopes)
    CarAuraRopes().releaseRopes(*car);
}
bool AcceptAura(AuraHolderComponent& holder, AuraEntity* aura, void*) {
  const Car* car = AsCar(holder.entity);
  // Only cars refuse auras here. If the aura's owner does not resolve to an entity, the immunity
  // test does not apply.
  return !car || !aura || CarAcceptsAura(*car, TypeOf(*aura), EntityIdTable::Get(aura->m_auraOwner));
}
}  // namespace carauras

void WatchCarAuras(Car& car) {
  AuraHolderComponent* holder = AuraHolderComponent::Get(&car);
  // onAuraAdded doubles as the mark that the callbacks are installed, so a repeated call changes
  // nothing.
  if (!holder || holder->onAuraAdded == &OnAuraAdded) return;
  // A holder made for the car by another owner keeps that owner's callbacks.
  if (holder->onAuraAdded || holder->onAuraRemoved || holder->canAcceptAura || holder->onAuraStacksChanged) return;
  holder->onAuraAdded = &OnAuraAdded;
  holder->onAuraRemoved = &OnAuraChanged;
  holder->onAuraStacksChanged = &OnAuraChanged;
  holder->canAcceptAura = &AcceptAura;
}
