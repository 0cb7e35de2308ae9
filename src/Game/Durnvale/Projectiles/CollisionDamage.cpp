/*
 * Works out the damage a collision or projectile hit deals and passes it through the struck parts
 * one after another. RamDamage::Load fills two file-wide parameter sets and one reduction from
 * script data; until then they hold their initial values. ComputeCollisionDamage turns speed, mass
 * and one of those sets into a number, scaled by whatever hooks are installed, and
 * ApplyRamDamageToParts spends that number along a list of parts. RamImpactHeight and
 * RamImpactRadius size the impact from the same kind of set.
 */
#include "Game/Durnvale/Projectiles/CollisionDamage.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Projectile/Projectile.h"

namespace {
RamDamageParams s_car, s_projectile;
f32 s_penetrationReduction = 0.0f;

struct Key {
  const char* name;
  f32 RamDamageParams::*field;
  // Marks the fields the formulas divide by: normalizedMass in RamImpactRadius and coef in
  // ComputeCollisionDamage. ReadSet accepts them only above zero.
  bool divisor;
};
constexpr Key kKeys[] = {
    {"ram_damage_max_height", &RamDamageParams::maxHeight, false},
    {"ram_damage_min_height", &RamDamageParams::minHeight, false},
    {"ram_damage_max_speed_height", &RamDamageParams::speedHeight, false},
    {"ram_damage_speed_degree", &RamDamageParams::speedDegree, false},
    {"ram_damage_max_radius", &RamDamageParams::maxRadius, false},
    {"ram_damage_normalized_mass", &RamDamageParams::normalizedMass, true},
    {"ram_damage_max_mass_radius", &RamDamageParams::massRadius, false},
    {"ram_damage_mass_degree", &RamDamageParams::massDegree, false},
    {"ram_damage_mass_offset", &RamDamageParams::massOffset, false},
    {"ram_damage_min_damage", &RamDamageParams::minDamage, false},
    {"ram_damage_coef", &RamDamageParams::coef, true},
    {"ram_damage_speed_power", &RamDamageParams::speedPower, false},
    {"ram_damage_mass_power", &RamDamageParams::massPower, false},
};

// A hook that is not installed yields `fallback`, which callers choose to be neutral: 1 for a
// factor, 0 for a bonus.
f32 Hook(f32 (*hook)(EngineEntity*), EngineEntity* e, f32 fallback) { return hook ? hook(e) : fallback; }
}  // namespace

namespace RamDamage {
RamDamageParams& Car() { return s_car; }
RamDamageParams& Projectile() { return s_projectile; }
f32& PenetrationReduction() { return s_penetrationReduction; }

// Overwrites only the fields the named set gives valid values for, so a missing set, a missing key
// or a refused value leaves the earlier number in `out`.
void ReadSet(const ScriptTable& table, const char* setName, RamDamageParams& out) {
  ScriptTable set;
  if (!table.GetTable(setName, set)) return;
  for (const Key& k : kKeys) {
    f32 v = 0.0f;
    if (!set.GetFloat(k.name, v)) continue;
    if (!std::isfinite(v) || (k.divisor && v <= 0.0f)) {
      CORE_LOG(LOG_ERROR, "RamDamageParams.%s: %s = %g refused; %g kept", setName, k.name, double(v),
               double(out.*k.field));
      continue;
    }
    out.*k.field = v;
  }
  set.Release();
}

void Load(const ScriptTable& kepGameData) {
  ScriptTable ram;
  if (kepGameData.GetTable("RamDamageParams", ram)) {
    ReadSet(ram, "car", s_car);
    ReadSet(ram, "projectile", s_projectile);
    ram.Release();
  }
  // Read from the outer table, so it loads even when the "RamDamageParams" table is missing.
  f32 reduction = 0.0f;
  if (kepGameData.GetFloat("damage_penetration_reduction", reduction) && std::isfinite(reduction))
    s_penetrationReduction = reduction;
}
}  // namespace RamDamage

CollisionDamageHookTable& CollisionDamageHooks() {
  static CollisionDamageHookTable hooks;
  return hooks;
}

// At 120 km/h the power term is 1 whatever the degree, giving speedHeight + minHeight; at 240 km/h
// with degree 2 it is 4 * speedHeight + minHeight. The result is capped at maxHeight, which also
// stands in for a result that is not finite.
f32 RamImpactHeight(const RamDamageParams& p, f32 relativeSpeedKmh) {
  const f32 h = std::pow(relativeSpeedKmh / 120.0f, p.speedDegree) * p.speedHeight + p.minHeight;
  return std::isfinite(h) ? std::min(p.maxHeight, h) : p.maxHeight;
}

// Mass is capped first; a mass equal to normalizedMass gives massRadius + massOffset, before the
// cap at maxRadius.
f32 RamImpactRadius(const RamDamageParams& p, f32 massKg) {
  const f32 mass = std::min(massKg, RamDamage::kMaxMass);
  const f32 r = std::pow(mass / p.normalizedMass, p.massDegree) * p.massRadius + p.massOffset;
  return std::isfinite(r) ? std::min(p.maxRadius, r) : p.maxRadius;
}

f32 ComputeCollisionDamage(f32 speedKmh, f32 massKg, EngineEntity* inflictor, EngineEntity* target,
                           EngineEntity* attackerCar, const RamDamageParams& params) {
  if (!inflictor || !target || AsCharacter(inflictor)) return 0.0f;
  f32 coef = 0.0f;
  if (const EntityDef* def = inflictor->Def(); def && def->scriptTable)
    def->scriptTable->GetFloat("collision_dmg_to_cars_coef", coef);
  // Without an attacking car the inflictor's own script coefficient is the only source of damage.
  // The negated comparison also turns away a NaN.
  if (!attackerCar && !(coef > 0.0f)) return 0.0f;
  const CollisionDamageHookTable& hooks = CollisionDamageHooks();
  f32 factor = 1.0f;
  if (::Projectile* shot = AsProjectile(inflictor))
    factor = shot->params.collision_damage_factor;
  else
    factor = Hook(hooks.inflictorFactor, inflictor, 1.0f);
  const f32 mass = std::min(massKg, RamDamage::kMaxMass);
  // With both powers 1, coef 1000 and minDamage 10, 100 km/h and 2000 kg give 200 + 10 = 210; a
  // factor of 0.5 halves the whole sum, minimum included, to 105.
  const f32 base =
      (std::pow(speedKmh, params.speedPower) * std::pow(mass, params.massPower) / params.coef + params.minDamage) * factor;
  f32 damage = 0.0f;
  if (!attackerCar) {
    damage = coef * base;
  } else {
    const f32 perk = hooks.perkFactor ? hooks.perkFactor(attackerCar, inflictor) : 1.0f;
    const f32 m = Hook(hooks.collisionModifier, attackerCar, 0.0f);
    // Positive modifiers add and negative ones divide, so the result stays above zero: 0.5 gives
    // 1.5, -0.5 gives about 0.67 and -1 gives 0.5. Both branches meet at 1 for a modifier of 0.
    const f32 modified = m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m);
    damage = perk * modified * (1.0f + Hook(hooks.componentBonus, attackerCar, 0.0f)) *
             Hook(hooks.carDamageMultiplier, attackerCar, 1.0f) * base;
  }
  if (!std::isfinite(damage)) {
    CORE_LOG(LOG_ERROR, "Ram damage of %g km/h and %g kg is not finite; none is dealt", double(speedKmh), double(massKg));
    return 0.0f;
  }
  return damage;
}

f32 ApplyCollisionDamageToPart(EngineEntity* inflictor, EntityHandle attacker, EngineEntity* target,
                               const Vec3& position, const Vec3& direction, u32 collisionFlags, f32 amount) {
  if (!inflictor || !target || !(amount > 0.0f)) return 0.0f;
  u32 flags = DMG_COLLISION;
  if (collisionFlags & 0x40u) flags |= DMG_HIGH_CAR_RESIST;
  if (!AsProjectile(inflictor)) flags |= DMG_CONTACT;
  DamageInfo request(inflictor, nullptr, amount, flags);
  request.attackerHandle = attacker;
  request.position = position;
  request.direction = direction;
  HealthComponent* health = HealthComponentType::Get(target);
  // A target without a health component yields 0, which also ends the walk in
  // ApplyRamDamageToParts.
  return health ? health->ApplyDamage(request) : 0.0f;
}

// Array order matters: each part is offered what ApplyDamage returned for the one before, times
// `keep`. With a reduction of 0.25, a return of 40 offers the next part 30. The walk stops once
// nothing is left.
void ApplyRamDamageToParts(EngineEntity* inflictor, EntityHandle attacker, const StruckPart* parts, u32 count,
                           const Vec3& direction, f32 damage) {
  f32 h = damage;
  const f32 keep = 1.0f - RamDamage::PenetrationReduction();
  for (u32 i = 0; i < count && h > 0.0f; ++i)
    h = ApplyCollisionDamageToPart(inflictor, attacker, parts[i].part, parts[i].position, direction,
                                   parts[i].collisionFlags, h) *
        keep;
}
