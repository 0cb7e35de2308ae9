// A launcher's block from its definition and what modifies it on the car (`ProjectileParams::Compute`):
// the weapon's perks, the cabin, the other items, the same-weapon shares, the car hero and the mode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/ItemModifierDefs.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace projectileparams {
// Ties a definition key to the block field it fills, so that one loop in `ReadDefinition` can read
// them all.
struct FloatKey {
  const char* key;
  f32 ProjectileParams::*field;
  // Used when the key is missing or not finite. It replaces the default member value of the block,
  // and the two can differ: `projectile_speed` is 200 in a fresh block but 100 after reading a
  // definition without the key.
  f32 fallback;
};
using P = ProjectileParams;
// Keys read as they stand (their modifiers, when any, come from the car).
constexpr FloatKey kFloats[] = {
    {"projectile_min_speed", &P::projectile_min_speed, 5.0f},
    {"projectile_max_speed", &P::projectile_max_speed, 1000.0f},
    {"projectile_speed", &P::projectile_speed, 100.0f},
    {"projectile_ttl", &P::projectile_ttl, 5.0f},
    {"min_damage", &P::min_damage, 0.0f},
    {"min_hit_impulse", &P::min_hit_impulse, 0.0f},
    {"min_blast_damage", &P::min_blast_damage, 0.0f},
    {"min_blast_impulse", &P::min_blast_impulse, 0.0f},
    {"damage", &P::damage, 0.0f},
    {"blast_damage", &P::blast_damage, 0.0f},
    {"blast_radius", &P::blast_radius, 0.0f},
    {"blast_radius_inc", &P::blast_radius_inc, 0.0f},
    {"blast_radius_inc_distance", &P::blast_radius_inc_distance, 0.0f},
    {"blast_owner_vulnerability", &P::blast_owner_vulnerability, 1.0f},
    {"blast_shrapnel_dist", &P::blast_shrapnel_dist, 0.0f},
    {"blast_shrapnel_dist_coef", &P::blast_shrapnel_dist_coef, 1.0f},
    {"cumulative_blast_radius", &P::cumulative_blast_radius, 0.0f},
    {"cumulative_blast_depth", &P::cumulative_blast_depth, 0.0f},
    {"cumulative_blast_initial_reduce_coef", &P::cumulative_blast_initial_reduce_coef, 1.0f},
    {"cumulative_blast_reduce_add_modifier", &P::cumulative_blast_reduce_add_modifier, 0.0f},
    {"hit_impulse", &P::hit_impulse, 0.0f},
    {"first_hit_impulse", &P::first_hit_impulse, 0.0f},
    {"blast_impulse", &P::blast_impulse, 0.0f},
    {"calcination_inc", &P::calcination_inc, 0.0f},
    {"blast_calcination_inc", &P::blast_calcination_inc, 0.0f},
    {"max_range", &P::max_range, 1000.0f},
    {"deploy_optimal_range", &P::deploy_optimal_range, 0.0f},
    {"deploy_max_range", &P::deploy_max_range, 0.0f},
    {"penetration_depth", &P::penetration_depth, 0.0f},
    {"damage_penetration_reduction_piercing", &P::damage_penetration_reduction_piercing, 0.0f},
    {"param_change_fly_dist", &P::param_change_fly_dist, 0.0f},
    {"damage_max_mul", &P::damage_max_mul, 0.0f},
    {"blast_damage_max_mul", &P::blast_damage_max_mul, 0.0f},
    {"blast_impulse_max_mul", &P::blast_impulse_max_mul, 0.0f},
    {"blast_radius_max_mul", &P::blast_radius_max_mul, 0.0f},
    {"target_item_damage_mul", &P::target_item_damage_mul, 0.0f},
    {"target_item_calcination_mul", &P::target_item_calcination_mul, 0.0f},
    {"deploy_damage", &P::deploy_damage, 0.0f},
    {"deploy_blast_radius", &P::deploy_blast_radius, 0.0f},
    {"deploy_cumulative_blast_radius", &P::deploy_cumulative_blast_radius, 0.0f},
    {"deploy_cumulative_blast_depth", &P::deploy_cumulative_blast_depth, 0.0f},
    {"deploy_blast_damage", &P::deploy_blast_damage, 0.0f},
    {"deploy_blast_impulse", &P::deploy_blast_impulse, 0.0f},
    {"deploy_distance_before_explosion", &P::deploy_distance_before_explosion, 0.0f},
    {"deploy_blast_shrapnel_dist", &P::deploy_blast_shrapnel_dist, 0.0f},
    {"deploy_blast_shrapnel_dist_coef", &P::deploy_blast_shrapnel_dist_coef, 1.0f},
    {"deploy_cumulative_blast_initial_reduce_coef", &P::deploy_cumulative_blast_initial_reduce_coef, 1.0f},
    {"deploy_cumulative_blast_reduce_add_modifier", &P::deploy_cumulative_blast_reduce_add_modifier, 0.0f},
    {"deploy_penetration_limit_coef", &P::deploy_penetration_limit_coef, 0.0f},
    {"deploy_airstrike_radius", &P::deploy_airstrike_radius, 0.0f},
    {"transmission_coef", &P::transmission_coef, 1.0f},
    {"projectile_rope_turret_damage", &P::projectile_rope_turret_damage, 0.0f},
    {"projectile_rope_turret_damage_rate", &P::projectile_rope_turret_damage_rate, 60.0f},
    {"projectile_rot_radius", &P::projectile_rot_radius, 100.0f},
    {"projectile_angular_speed", &P::projectile_angular_speed, 0.0f},
    {"projectile_damping", &P::projectile_damping, 0.0f},
    {"gravity_multiplyer", &P::gravity_multiplyer, 1.0f},
    {"projectile_launch_angle", &P::projectile_launch_angle, 0.0f},
    {"projectile_deploy_range", &P::projectile_deploy_range, 0.0f},
    {"burst_first_blast_calcination_inc", &P::burst_first_blast_calcination_inc, 0.0f},
    {"projectile_detonation_radius", &P::projectile_detonation_radius, 0.0f},
    {"piercing_projectile_speed_mul", &P::piercing_projectile_speed_mul, 0.0f},
    {"piercing_projectile_min_speed", &P::piercing_projectile_min_speed, 0.0f},
    {"projectile_phase2_time", &P::projectile_phase2_time, 0.0f},
    {"piercing_reduce_add_modifier", &P::piercing_reduce_add_modifier, 0.0f},
    {"initial_piercing_reduce_coef", &P::initial_piercing_reduce_coef, 0.0f},
    {"penetration_limit_coef", &P::penetration_limit_coef, 1.0f},
    {"homing_missile_trap_radius", &P::homing_missile_trap_radius, 0.0f},
    {"saw_entity_ttl", &P::saw_entity_ttl, 3.0f},
    {"aim_correction_standing", &P::aim_correction_standing, 0.0f},
    {"aim_correction_moving", &P::aim_correction_moving, 0.0f},
};
// The same pairing as `FloatKey`, for switches.
struct BoolKey {
  const char* key;
  bool ProjectileParams::*field;
  bool fallback;
};
// A switch added to the block is not read from definitions until it has a row here or its own line
// in `ReadDefinition`.
constexpr BoolKey kBools[] = {
    {"no_damage_owner", &P::no_damage_owner, false},
    {"blast_impulse_ignore_owner", &P::blast_impulse_ignore_owner, false},
    {"blast_impulse_ignore_relation", &P::blast_impulse_ignore_relation, false},
    {"direct_piercing", &P::direct_piercing, false},
    {"spawn_damaging_area_on_important_hit", &P::spawn_damaging_area_on_important_hit, true},
    {"projectile_apply_launch_speed", &P::projectile_apply_launch_speed, false},
    {"projectile_apply_dye", &P::projectile_apply_dye, false},
    {"projectile_detonation_sweep_check", &P::projectile_detonation_sweep_check, false},
    {"projectile_random_speed", &P::projectile_random_speed, false},
    {"perfect_shot_sentence", &P::perfect_shot_sentence, false},
    {"has_fixed_blast_spread", &P::has_fixed_blast_spread, false},
    {"ignore_blast_dist_coef", &P::ignore_blast_dist_coef, false},
};

// Infinite and NaN values count as missing, which keeps them out of the sums and clamps that
// follow. A null `def` gives the fallback, so callers need no check of their own.
f32 Float(const ScriptTable* def, const char* key, f32 fallback) {
  f32 v = fallback;
  if (def && def->GetFloat(key, v) && std::isfinite(v)) return v;
  return fallback;
}
// Returns the fallback itself on failure, not `v`, so the result does not depend on what a failed
// read left there.
u32 UInt(const ScriptTable* def, const char* key, u32 fallback) {
  u32 v = fallback;
  return def && def->GetUInt(key, v) ? v : fallback;
}
// Gives "" and never null, so callers can test the first character directly.
const char* Text(const ScriptTable* def, const char* key) {
  const char* v = nullptr;
  return def && def->GetString(key, v) && v ? v : "";
}
// Looks the variable up by name at each call, so a changed console value is picked up the next
// time a block is computed.
f32 CVarFloat(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}
// Climbs from the definition's class through its parents, so a class derived from `name` matches
// too. A null definition or one without a class record matches nothing.
bool DefOfClass(const EntityDef* def, const char* name) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, name) == 0) return true;
  return false;
}
// An absent or empty key takes the fallback silently; unknown text takes it with an error message.
// The two cases are told apart by testing the text before parsing, since the parser returns 0 for
// both.
DamageType DamageTypeKey(const ScriptTable* def, const char* key, DamageType fallback, const char* weaponName) {
  const char* text = Text(def, key);
  if (!*text) return fallback;
  const DamageType t = ParseDamageType(StringView(text));
  if (t != 0) return t;
  CORE_LOG(LOG_ERROR, "Weapon '%s': Incorrect value '%s' for '%s'", weaponName ? weaponName : "", text, key);
  return fallback;
}
// Another name for the shared modifier rule: v = 100 gives 150 for m = 0.5 and about 66.7 for m =
// -0.5.
f32 Percent(f32 v, f32 m) { return ApplyModifier(v, m); }
// An explosion type key: its name, case-sensitive ("high_explosive" 0, "shrapnel" 1, "cumulative" 2, any
// other text 3, which the blast refuses), or the number itself; 0 when absent.
i32 BlastTypeKey(const ScriptTable* def, const char* key) {
  i32 type = 0;
  if (!def) return 0;
  // The number is tried first and returned as it stands, without a range check; names are compared
  // only when the key does not read as a number.
  if (def->GetInt(key, type)) return type;
  const char* text = Text(def, key);
  if (!*text) return 0;
  if (std::strcmp(text, "high_explosive") == 0) return 0;
  if (std::strcmp(text, "shrapnel") == 0) return 1;
  if (std::strcmp(text, "cumulative") == 0) return 2;
  return 3;
}
}  // namespace projectileparams


namespace projectileparams {
// The fields that take modifiers: a base (the definition value), an addend and a summed multiplier.
enum Acc : u32 {
  // The order must match `kAccFields` entry for entry, because the enumerator is the index into
  // both that table and `Work::acc`. `kAccCount` stays last, as it sizes them.
  kMaxRange, kBlastMaxRange, kDeployMaxRange, kOptimalRange, kBlastOptimalRange, kDeployOptimalRange,
  kMinDamage, kDamage, kDeployDamage, kMinBlastDamage, kBlastDamage, kDeployBlastDamage, kBlastRadius,
  kDeployBlastRadius, kCumRadius, kCumDepth, kDeployCumRadius, kDeployCumDepth, kGravity, kTrapRadius, kSpeed,
  kMinSpeed, kMaxSpeed, kRotRadius, kTtl, kPhase2, kMinHitImpulse, kHitImpulse, kFirstHitImpulse, kCalcination,
  kCalcinationMul, kBlastCalcination, kAirstrikeRadius, kPiercingReduce, kPenetrationLimit,
  kDeployPenetrationLimit, kSawTtl, kAccCount
};
// Maps an accumulator back to its block field. `Compute` uses it twice, to load the bases and to
// store the results, so a swapped pair would apply modifiers to the wrong field without any
// compile error. An entry missing at the end would leave a null member pointer.
constexpr f32 P::*kAccFields[kAccCount] = {
    &P::max_range, &P::blast_max_range, &P::deploy_max_range, &P::optimal_range, &P::blast_optimal_range,
    &P::deploy_optimal_range, &P::min_damage, &P::damage, &P::deploy_damage, &P::min_blast_damage, &P::blast_damage,
    &P::deploy_blast_damage, &P::blast_radius, &P::deploy_blast_radius, &P::cumulative_blast_radius,
    &P::cumulative_blast_depth, &P::deploy_cumulative_blast_radius, &P::deploy_cumulative_blast_depth,
    &P::gravity_multiplyer, &P::homing_missile_trap_radius, &P::projectile_speed, &P::projectile_min_speed,
    &P::projectile_max_speed, &P::projectile_rot_radius, &P::projectile_ttl, &P::projectile_phase2_time,
    &P::min_hit_impulse, &P::hit_impulse, &P::first_hit_impulse, &P::calcination_inc, &P::calcination_mul,
    &P::blast_calcination_inc, &P::deploy_airstrike_radius, &P::piercing_reduce_add_modifier,
    &P::penetration_limit_coef, &P::deploy_penetration_limit_coef, &P::saw_entity_ttl};

// State of one `Compute` run. Fields with an accumulator collect their modifiers in `acc` and
// reach the block at the end; fields without one are summed straight into `b`. The item sums are
// gathered here first because they apply as a whole once all items are seen.
struct Work {
  // A reference to the caller's block, not a copy: what the perk functions add through it is
  // already in the result.
  P& b;
  ModifierAccumulator acc[kAccCount];
  // Same-weapon shares. They start at minus the weapon's own share and grow in
  // `AddItemContribution`.
  f32 damageSum = 0.0f, impulseSum = 0.0f;
  f32 blastImpulseMul = 0.0f;  // the cabin's tagged blast impulse
  // Must be set before `ApplyCabinPerk` runs, which reads it to decide on the fixed-weapon damage.
  bool fullyRotating = false;
  // Multipliers are summed, not compounded: 0.1 and 0.2 from two sources raise a value by 1.3, not
  // by 1.1 * 1.2 = 1.32. The order of the sources therefore does not matter beyond float rounding.
  void Mul(std::initializer_list<Acc> fields, f32 v) {
    for (Acc a : fields) acc[a].mul += v;
  }
  // Addends join the base before the multiplier applies: a base of 5, an addend of 1 and a
  // multiplier of 0.5 give (5 + 1) * 1.5 = 9.
  void Add(std::initializer_list<Acc> fields, f32 v) {
    for (Acc a : fields) acc[a].add += v;
  }
};

// A null or empty name returns before it can be interned. The null result is fine for the apply
// functions, which return at once on a null perk.
const PerkParams* PerkNamed(const char* name) {
  return name && *name ? ItemModifierDefs::Get().FindPerk(NameTable::Intern(StringView(name))) : nullptr;
}

// Called once for the weapon's item perk and once for its qualifier's perk. Multipliers and
// addends go to the accumulators and take effect when `Compute` stores the results.
void ApplyWeaponPerk(Work& w, const PerkParams* k) {
  if (!k) return;
  P& b = w.b;
  w.Mul({kMaxRange, kBlastMaxRange, kDeployMaxRange}, k->max_range_mul);
  w.Mul({kOptimalRange, kBlastOptimalRange, kDeployOptimalRange}, k->optimal_range_mul);
  w.Mul({kMinDamage, kDamage, kDeployDamage}, k->damage_mul);
  w.Mul({kMinBlastDamage, kBlastDamage, kDeployBlastDamage}, k->blast_damage_mul);
  w.Mul({kBlastRadius}, k->blast_radius_mul);
  w.Mul({kDeployBlastRadius}, k->deploy_blast_radius_mul);
  w.Mul({kCumRadius}, k->cumulative_blast_radius_mul);
  w.Mul({kCumDepth}, k->cumulative_blast_depth_mul);
  w.Mul({kDeployCumRadius}, k->deploy_cumulative_blast_radius_mul);
  w.Mul({kDeployCumDepth}, k->deploy_cumulative_blast_depth_mul);
  w.Mul({kGravity}, k->gravity_multiplyer_mul);
  w.Mul({kTrapRadius}, k->homing_missile_trap_radius_mul);
  // The speed and its two bounds take the same multiplier and so keep their proportions: 100
  // within 5 to 1000 at 0.2 becomes 120 within 6 to 1200, and `ApplyLimits` then holds the upper
  // bound to 1000.
  w.Mul({kSpeed, kMinSpeed, kMaxSpeed}, k->projectile_speed_mul);
  w.Mul({kRotRadius}, k->projectile_rot_radius_mul);
  w.Add({kTtl}, k->projectile_ttl_add);
  w.Add({kPhase2}, k->projectile_phase2_time_add);
  w.Mul({kMinHitImpulse, kHitImpulse, kFirstHitImpulse}, k->hit_impulse_mul);
  // The same addend and multiplier go to the calcination value and to its factor. The factor's
  // base is 1, so 0.1 added and a multiplier of 0.2 make it (1 + 0.1) * 1.2 = 1.32.
  w.Add({kCalcination, kCalcinationMul}, k->calcination_inc_add);
  w.Mul({kCalcination, kCalcinationMul}, k->calcination_inc_mul);
  // The perk's number is scaled by 100 before it joins the definition's value: 0.05 in the perk
  // adds 5.
  w.Add({kBlastCalcination}, 100.0f * k->blast_calcination_inc_add);
  w.Mul({kAirstrikeRadius}, k->deploy_airstrike_radius_mul);
  w.Mul({kPiercingReduce}, k->piercing_reduce_add_modifier_mul);
  w.Add({kPenetrationLimit, kDeployPenetrationLimit}, k->penetration_limit_coef_add);
  w.Add({kSawTtl}, k->saw_entity_ttl_add);
  // From here on the fields have no accumulator. `ReadDefinition` has set these sums to 0, so what
  // they hold comes from modifiers alone.
  b.spread_mul += k->fixed_spread_mul;
  b.burning_area_damage_mul += k->burning_area_damage_mul;
  b.burning_area_radius_mul += k->burning_area_radius_mul;
  b.frost_area_damage_mul += k->frost_area_damage_mul;
  b.frost_area_radius_mul += k->frost_area_radius_mul;
  b.spreading_fire_area_damage_mul += k->spreading_fire_area_damage_mul;
  b.spreading_frost_area_damage_mul += k->spreading_frost_area_damage_mul;
  b.periodic_damage_mul += k->periodic_damage_mul;
  b.sticky_bomb_timer_mul += k->sticky_bomb_timer_mul;
  b.rope_coil_speed_mul += k->rope_coil_speed_mul;
  b.deploy_air_shoot_enemy_distance_mul += k->deploy_air_shoot_enemy_distance_mul;
  b.deploy_air_shoot_time_mul += k->deploy_air_shoot_time_mul;
  b.deploy_work_time_mul += k->deploy_work_time_mul;
  b.deploy_firing_delay_mul += k->deploy_firing_delay_mul;
  b.deploy_laser_designation_duration_mul += k->deploy_laser_designation_duration_mul;
  b.max_spiral_radius_mul += k->max_spiral_radius_mul;
  b.max_spiral_radius_deviation_mul += k->max_spiral_radius_deviation_mul;
  b.spreading_fire_area_radius_mul += k->projectile_spreading_fire_area_radius_mul;
  b.spreading_frost_area_radius_mul += k->projectile_spreading_frost_area_radius_mul;
  b.burning_area_life_time_add = k->burning_area_life_time_add;
  b.frost_area_life_time_add = k->frost_area_life_time_add;
  b.spreading_fire_area_life_time_add = k->spreading_fire_area_life_time_add;
  b.spreading_frost_area_life_time_add = k->spreading_frost_area_life_time_add;
  b.suicide_after_harpoon_mul = k->suicide_after_harpoon_mul;
}

// A cabin perk gives only its spread, the fixed-weapon damage and its radius shares.
void ApplyCabinPerk(Work& w, const PerkParams* k) {
  if (!k) return;
  if (k->spread_mul != 0.0f) w.b.spread_mul += k->spread_mul;
  // Goes to weapons that cannot turn a full circle. The minimum damages are left out of this
  // bonus.
  if (!w.fullyRotating) w.Mul({kDamage, kBlastDamage, kDeployBlastDamage}, k->nonrotated_weapon_damage_mul);
  w.Mul({kBlastRadius}, k->blast_radius_mul);
  w.Mul({kDeployBlastRadius}, k->deploy_blast_radius_mul);
  w.Mul({kCumRadius}, k->cumulative_blast_radius_mul);
  w.Mul({kCumDepth}, k->cumulative_blast_depth_mul);
  w.Mul({kDeployCumRadius}, k->deploy_cumulative_blast_radius_mul);
  w.Mul({kDeployCumDepth}, k->deploy_cumulative_blast_depth_mul);
}

// Adds what one item on the car gives the weapon: calcination for energy weapons, and its part of
// the same-weapon shares. The shares are only collected here; `Compute` applies them after the
// last item.
void AddItemContribution(Work& w, const EquippedItem& item, const EquippedItem& weapon, u64 defTags) {
  const KepItemDef* d = item.def;
  if (!d) return;
  const ItemModifierDefs& defs = ItemModifierDefs::Get();
  // An item that needs power and whose part reports none gives nothing at all. Without a part or
  // without the `partUnpowered` hook the item counts as powered.
  if (d->power_require > 0.0f && item.part && defs.partUnpowered && defs.partUnpowered(*item.part)) return;
  // Compares the whole value rather than testing a bit, so the direct damage must be energy and
  // nothing else. The type is read from the block, which is why the definition has to be read
  // first.
  if (w.b.damage_type_direct == DamageTypes::kEnergy) {
    if (const PerkParams* k = defs.FindPerk(d->perk)) w.Add({kCalcination}, k->energy_calcination_inc_add);
    if (const PerkParams* k = PerkNamed(item.item.qualifier)) w.Add({kCalcination}, k->energy_calcination_inc_add);
  }
  if (const WeaponDefComponent* c = d->weapon) {
    // The damage share goes by tags: one common bit between the item's `same_item_tags` and the
    // weapon's tags is enough, so a different weapon of the same family can count.
    if ((c->same_item_tags & defTags) != 0) w.damageSum += c->same_weapon_damage_mul;
    // The impulse share is stricter than the damage share: it needs the very same item definition.
    if (weapon.def && weapon.def->index == d->index) w.impulseSum += c->same_weapon_hit_impulse_mul;
  }
}

// Starts from the fallback, so a read that writes nothing leaves the fallback as the answer.
bool Bool(const ScriptTable* def, const char* key, bool fallback) {
  bool v = fallback;
  if (def) def->GetBool(key, v);
  return v;
}

// Reads every key of the definition into the block (the values the modifiers then start from).
void ReadDefinition(P& b, const ScriptTable* def, const char* weaponText, const char* weaponName) {
  // Definition values (the console's defaults first, as the definition parser sets them).
  b.blast_origin_offset = b.deploy_blast_origin_offset = CVarFloat("BlastOriginOffset", 0.2f);
  // The console variable replaces the built-in number here, and the definition key read further
  // down replaces both. With neither present the value is 0.2.
  b.blast_coef_falloff_distance = b.deploy_blast_coef_falloff_distance = CVarFloat("BlastCoefFalloffDistance", 0.2f);
  b.blast_coef_at_max_dist = b.deploy_blast_coef_at_max_dist = CVarFloat("BlastCoefAtMaxDist", 0.1f);
  b.blast_impulse_to_breakable = CVarFloat("breakable_defaultBlastImpulse", 0.0f);
  b.impulse_to_breakable = CVarFloat("breakable_defaultImpulse", 0.0f);
  // The fallback is the field's current value, which is the console default set above; these reads
  // must stay below those assignments.
  b.blast_origin_offset = Float(def, "blast_origin_offset", b.blast_origin_offset);
  b.deploy_blast_origin_offset = Float(def, "deploy_blast_origin_offset", b.deploy_blast_origin_offset);
  b.blast_coef_falloff_distance = Float(def, "blast_coef_falloff_distance", b.blast_coef_falloff_distance);
  b.deploy_blast_coef_falloff_distance =
      Float(def, "deploy_blast_coef_falloff_distance", b.deploy_blast_coef_falloff_distance);
  b.blast_coef_at_max_dist = Float(def, "blast_coef_at_max_dist", b.blast_coef_at_max_dist);
  b.deploy_blast_coef_at_max_dist = Float(def, "deploy_blast_coef_at_max_dist", b.deploy_blast_coef_at_max_dist);
  b.blast_impulse_to_breakable = Float(def, "blast_impulse_to_breakable", b.blast_impulse_to_breakable);
  b.impulse_to_breakable = Float(def, "impulse_to_breakable", b.impulse_to_breakable);
  // Writes every field of the table, present in the definition or not, so nothing from an earlier
  // computation survives in them. The defaults further down read some of these fields and must
  // come after this loop.
  for (const FloatKey& k : kFloats) b.*k.field = Float(def, k.key, k.fallback);
  for (const BoolKey& k : kBools) {
    bool v = k.fallback;
    if (def) def->GetBool(k.key, v);
    b.*k.field = v;
  }
  // Defaults that follow other keys.
  b.optimal_range = Float(def, "optimal_range", b.max_range);
  // The blast range starts from the direct range and has an accumulator of its own, so from there
  // on the two are modified separately.
  b.blast_max_range = b.max_range;
  b.blast_optimal_range = Float(def, "blast_optimal_range", b.max_range);
  // Falls back to the impulse as the definition gives it. The mode, perks and shares change
  // `hit_impulse` later and do not reach this field.
  b.hit_impulse_to_character = Float(def, "hit_impulse_to_character", b.hit_impulse);
  b.blast_impulse_to_character = Float(def, "blast_impulse_to_character", b.blast_impulse);
  // The key is in degrees and the field holds the cosine, so a wider angle gives a smaller number:
  // the default of 5 degrees becomes about 0.9962.
  b.aim_correction_max_angular_dev =
      std::cos(Float(def, "aim_correction_max_angular_dev", 5.0f) * 3.14159265358979f / 180.0f);
  // The count is held here, before anything can size an array by it; the definition's name is
  // passed for the warning.
  b.blast_shrapnel_count = ClampShrapnelCount(UInt(def, "blast_shrapnel_count", 10), weaponName);
  b.deploy_blast_shrapnel_count = ClampShrapnelCount(UInt(def, "deploy_blast_shrapnel_count", 10), weaponName);
  b.impulse_to_character_level = UInt(def, "impulse_to_character_level", 0);
  b.blast_impulse_to_character_level = UInt(def, "blast_impulse_to_character_level", 0);
  // At least one blast: a count of 0 in the definition becomes 1.
  b.blast_count = std::max(UInt(def, "blast_count", 1), 1u);
  i32 minBurst = 1;
  if (def) def->GetInt("burst_first_blast_calcination_inc_min_burst_size", minBurst);
  // Zero and negative sizes become 1, which any burst of one or more shots satisfies.
  b.burst_first_blast_calcination_inc_min_burst_size = minBurst < 2 ? 1 : minBurst;
  // The key is tested first because `BlastTypeKey` answers 0 for an absent one; without the test
  // that 0 would overwrite the type the block already holds.
  if (def && def->HasKey("blast_type")) b.blast_type = BlastTypeKey(def, "blast_type");
  if (def && def->HasKey("deploy_blast_type")) b.deploy_blast_type = BlastTypeKey(def, "deploy_blast_type");
  // The fallbacks 2 and 4 are the direct and blast flags.
  b.damage_type_direct = DamageTypeKey(def, "damage_type_direct", 2, weaponText);
  b.damage_type_blast = DamageTypeKey(def, "damage_type_blast", 4, weaponText);
  if (const char* t = Text(def, "deploy_blast_damage_type"); *t) b.deploy_blast_damage_type = ParseDamageType(StringView(t));
  b.flame_effect_type = ParseFlameEffectType(StringView(Text(def, "flame_effect_type")));
  b.target_item_tags = def ? ItemTagDef::Mask(*def, "target_item_tags") : 0;
  const char* projectile = Text(def, "projectile");
  EntityDefTable* defs = EntityDefTable::Get();
  // Stays null without a projectile name or a definition table. The class tests below then all
  // give false, and the projectile is treated as neither ballistic, homing nor a tracer.
  b.projectile_def = *projectile && defs ? defs->Find(NameTable::Intern(StringView(projectile))) : nullptr;
  b.is_ballistic = DefOfClass(b.projectile_def, "ProjectileBallistic");
  b.is_homing = DefOfClass(b.projectile_def, "HomingMissile");
  b.is_tracer = DefOfClass(b.projectile_def, "Tracer");
  const ScriptTable* pdef = b.projectile_def ? b.projectile_def->scriptTable : nullptr;
  // Read from the projectile's own table, not the weapon's. A null table reads as empty text, so
  // no area is expected.
  b.spawns_area = *Text(pdef, "burning_area_def") || *Text(pdef, "frost_area_def");
  // The base of the calcination factor. It must be 1 before the accumulators are loaded, or with
  // no addends the multipliers would act on the wrong base.
  b.calcination_mul = 1.0f;
  // The sums the perks and items add to start empty.
  for (f32* f : {&b.spread_mul, &b.burning_area_damage_mul, &b.burning_area_radius_mul, &b.frost_area_damage_mul,
                 &b.frost_area_radius_mul, &b.spreading_fire_area_damage_mul, &b.spreading_frost_area_damage_mul,
                 &b.spreading_fire_area_radius_mul, &b.spreading_frost_area_radius_mul, &b.periodic_damage_mul,
                 &b.sticky_bomb_timer_mul, &b.rope_coil_speed_mul, &b.deploy_air_shoot_enemy_distance_mul,
                 &b.deploy_air_shoot_time_mul, &b.deploy_work_time_mul, &b.deploy_firing_delay_mul,
                 &b.deploy_laser_designation_duration_mul, &b.max_spiral_radius_mul,
                 &b.max_spiral_radius_deviation_mul, &b.burning_area_calcination_inc_mul, &b.rnd_aim_offset_mul,
                 &b.burning_area_life_time_add, &b.frost_area_life_time_add, &b.spreading_fire_area_life_time_add,
                 &b.spreading_frost_area_life_time_add, &b.suicide_after_harpoon_mul})
    *f = 0.0f;

}

// Runs on the final values, after all modifiers, so a bonus cannot carry a value past its limit.
// The order inside matters, because several limits are taken from fields clamped just before them.
void ApplyLimits(P& b, const char* weaponText) {
  // A class derived from this one also gets the higher speed threshold and the 30 second lifetime.
  const bool physicMine = DefOfClass(b.projectile_def, "PhysicMine");
  // Launch speed carried from the car only for slow projectiles.
  if (b.projectile_apply_launch_speed && b.projectile_speed > (physicMine ? 200.0f : 120.0f)) {
    // The speed tested here is the modified one and not yet clamped, so a perk can push a weapon
    // over the threshold that its definition alone would stay under. Exactly 120 still passes.
    CORE_LOG(LOG_ERROR, "'%s' has 'projectile_apply_launch_speed' = true. Don't use it with fast projectiles.",
             weaponText);
    b.projectile_apply_launch_speed = false;
  }
  // Limits.
  const auto pair = [](f32& optimal, f32& maximum) {
    // The maximum is held first because it is the upper bound for the optimal range: an optimal of
    // 800 with a maximum of 600 becomes 600. It also keeps the bounds in order, which `std::clamp`
    // requires.
    maximum = std::clamp(maximum, 0.0f, 5000.0f);
    optimal = std::clamp(optimal, 0.0f, maximum);
  };
  pair(b.optimal_range, b.max_range);
  pair(b.blast_optimal_range, b.blast_max_range);
  pair(b.deploy_optimal_range, b.deploy_max_range);
  // PhysicMine is tested before Mine, so a class that derives from both gets 30 seconds and not
  // 3600.
  const f32 ttlLimit = physicMine ? 30.0f : (DefOfClass(b.projectile_def, "Mine") ? 3600.0f : 20.0f);
  b.projectile_ttl = std::clamp(b.projectile_ttl, 0.1f, ttlLimit);
  // Speed, then minimum, then maximum: each is a bound for the next. A speed of 100 with a minimum
  // of 150 and a maximum of 80 gives a minimum of 100 and then a maximum of 100.
  b.projectile_speed = std::clamp(b.projectile_speed, 5.0f, 1000.0f);
  b.projectile_min_speed = std::clamp(b.projectile_min_speed, 5.0f, b.projectile_speed);
  b.projectile_max_speed = std::clamp(b.projectile_max_speed, b.projectile_min_speed, 1000.0f);
  // Kept above zero, so the radius can be divided by.
  b.projectile_rot_radius = std::max(b.projectile_rot_radius, 0.01f);
  b.projectile_launch_angle = std::clamp(b.projectile_launch_angle, -90.0f, 90.0f);
  // Depends on the lifetime clamped above, so the second phase cannot start after the projectile
  // has expired.
  b.projectile_phase2_time = std::clamp(b.projectile_phase2_time, 0.0f, b.projectile_ttl);
  b.min_damage = std::max(b.min_damage, 0.0f);
  // Modifiers that miss the minimum can bring the damage below it; the damage is then raised to
  // the minimum. The minimum is held to 0 or more first, so the damage cannot end up negative.
  b.damage = std::max(b.damage, b.min_damage);
  b.min_blast_damage = std::max(b.min_blast_damage, 0.0f);
  b.blast_damage = std::max(b.blast_damage, b.min_blast_damage);
  for (f32* f : {&b.blast_owner_vulnerability, &b.deploy_damage, &b.deploy_blast_damage, &b.blast_radius,
                 &b.saw_entity_ttl, &b.deploy_distance_before_explosion, &b.deploy_airstrike_radius,
                 &b.projectile_rope_turret_damage, &b.projectile_rope_turret_damage_rate})
    *f = std::max(*f, 0.0f);
  b.transmission_coef = std::clamp(b.transmission_coef, 0.0f, 1.0f);
}
}  // namespace projectileparams

// Fills a perk from its script table. The names follow the perk's fields, and a field without a
// row here stays at its default.
void LoadPerkParams(const ScriptTable& table, PerkParams& out) {
  static const struct {
    const char* key;
    f32 PerkParams::*field;
  } kKeys[] = {
      {"max_range_mul", &PerkParams::max_range_mul},
      {"optimal_range_mul", &PerkParams::optimal_range_mul},
      {"damage_mul", &PerkParams::damage_mul},
      {"blast_damage_mul", &PerkParams::blast_damage_mul},
      {"blast_radius_mul", &PerkParams::blast_radius_mul},
      {"deploy_blast_radius_mul", &PerkParams::deploy_blast_radius_mul},
      {"cumulative_blast_radius_mul", &PerkParams::cumulative_blast_radius_mul},
      {"cumulative_blast_depth_mul", &PerkParams::cumulative_blast_depth_mul},
      {"deploy_cumulative_blast_radius_mul", &PerkParams::deploy_cumulative_blast_radius_mul},
      {"deploy_cumulative_blast_depth_mul", &PerkParams::deploy_cumulative_blast_depth_mul},
      {"gravity_multiplyer_mul", &PerkParams::gravity_multiplyer_mul},
      {"homing_missile_trap_radius_mul", &PerkParams::homing_missile_trap_radius_mul},
      {"projectile_speed_mul", &PerkParams::projectile_speed_mul},
      {"projectile_rot_radius_mul", &PerkParams::projectile_rot_radius_mul},
      {"projectile_ttl_add", &PerkParams::projectile_ttl_add},
      {"projectile_phase2_time_add", &PerkParams::projectile_phase2_time_add},
      {"hit_impulse_mul", &PerkParams::hit_impulse_mul},
      {"calcination_inc_add", &PerkParams::calcination_inc_add},
      {"calcination_inc_mul", &PerkParams::calcination_inc_mul},
      {"blast_calcination_inc_add", &PerkParams::blast_calcination_inc_add},
      {"deploy_airstrike_radius_mul", &PerkParams::deploy_airstrike_radius_mul},
      {"piercing_reduce_add_modifier_mul", &PerkParams::piercing_reduce_add_modifier_mul},
      {"penetration_limit_coef_add", &PerkParams::penetration_limit_coef_add},
      {"saw_entity_ttl_add", &PerkParams::saw_entity_ttl_add},
      {"fixed_spread_mul", &PerkParams::fixed_spread_mul},
      {"burning_area_damage_mul", &PerkParams::burning_area_damage_mul},
      {"burning_area_radius_mul", &PerkParams::burning_area_radius_mul},
      {"frost_area_damage_mul", &PerkParams::frost_area_damage_mul},
      {"frost_area_radius_mul", &PerkParams::frost_area_radius_mul},
      {"spreading_fire_area_damage_mul", &PerkParams::spreading_fire_area_damage_mul},
      {"spreading_frost_area_damage_mul", &PerkParams::spreading_frost_area_damage_mul},
      {"periodic_damage_mul", &PerkParams::periodic_damage_mul},
      {"sticky_bomb_timer_mul", &PerkParams::sticky_bomb_timer_mul},
      {"rope_coil_speed_mul", &PerkParams::rope_coil_speed_mul},
      {"deploy_air_shoot_enemy_distance_mul", &PerkParams::deploy_air_shoot_enemy_distance_mul},
      {"deploy_air_shoot_time_mul", &PerkParams::deploy_air_shoot_time_mul},
      {"deploy_work_time_mul", &PerkParams::deploy_work_time_mul},
      {"deploy_firing_delay_mul", &PerkParams::deploy_firing_delay_mul},
      {"deploy_laser_designation_duration_mul", &PerkParams::deploy_laser_designation_duration_mul},
      {"max_spiral_radius_mul", &PerkParams::max_spiral_radius_mul},
      {"max_spiral_radius_deviation_mul", &PerkParams::max_spiral_radius_deviation_mul},
      {"projectile_spreading_fire_area_radius_mul", &PerkParams::projectile_spreading_fire_area_radius_mul},
      {"projectile_spreading_frost_area_radius_mul", &PerkParams::projectile_spreading_frost_area_radius_mul},
      {"burning_area_life_time_add", &PerkParams::burning_area_life_time_add},
      {"frost_area_life_time_add", &PerkParams::frost_area_life_time_add},
      {"spreading_fire_area_life_time_add", &PerkParams::spreading_fire_area_life_time_add},
      {"spreading_frost_area_life_time_add", &PerkParams::spreading_frost_area_life_time_add},
      {"suicide_after_harpoon_mul", &PerkParams::suicide_after_harpoon_mul},
      {"spread_mul", &PerkParams::spread_mul},
      {"nonrotated_weapon_damage_mul", &PerkParams::nonrotated_weapon_damage_mul},
      {"energy_calcination_inc_add", &PerkParams::energy_calcination_inc_add},
  };
  // Clears what an earlier load left in `out` before the keys are read.
  out = PerkParams{};
  // A missing key gives 0, which changes nothing as an addend or as a summed multiplier, so a perk
  // need only name what it modifies.
  for (const auto& k : kKeys) out.*k.field = projectileparams::Float(&table, k.key, 0.0f);
}

// Writes "name:qualifier:number", or the name alone when there is no qualifier; the number is then
// dropped. Text too long for `out` is cut and still terminated.
void ItemRef::ToString(char* out, u32 size) const {
  if (!out || size == 0) return;
  // Set before the empty check, so an empty item leaves a valid empty string for the messages that
  // print it.
  out[0] = 0;
  if (Empty()) return;
  if (qualifier && *qualifier)
    std::snprintf(out, size, "%s:%s:%llu", name, qualifier, static_cast<unsigned long long>(number));
  else
    std::snprintf(out, size, "%s", name);
}

// A linear search where the first entry with the key wins. Entries with a null key are passed
// over, as `strcmp` must not see them.
const CarHeroModifier* CarHeroModifierSet::Find(const char* key) const {
  for (u32 i = 0; i < count; ++i)
    if (modifiers[i].key && std::strcmp(modifiers[i].key, key) == 0) return &modifiers[i];
  return nullptr;
}

// The definition is read first, then modifiers are summed from the weapon, the cabin, the items
// and the hero, and only then applied and limited. Between loading the accumulators and storing
// their results, a change to an accumulated field must go through `w`, since the results overwrite
// the block.
void ProjectileParams::Compute(ProjectileParams& b, const ScriptTable* def, const EquippedItem& weapon,
                               const EquippedItem& cabin, const EquippedItem* items, u32 itemCount,
                               const CarHeroModifierSet* hero, const GameplayModifier& mode,
                               const char* weaponDefName) {
  using namespace projectileparams;
  // Anything but a table is treated as no definition, and the readers then give their defaults.
  if (def && !def->IsTable()) def = nullptr;
  char weaponText[512];
  weapon.item.ToString(weaponText, sizeof(weaponText));
  // Must come before the accumulators are loaded, since their bases are copied from the block.
  ReadDefinition(b, def, weaponText, weaponDefName);
  const ItemModifierDefs& defs = ItemModifierDefs::Get();

  // 1-2. Accumulators from the definition values, some first through the mode and the console.
  Work w{b};
  for (u32 i = 0; i < kAccCount; ++i) w.acc[i].base = b.*kAccFields[i];
  // The mode is skipped without its definition, at level 3 or above, or while no `gameplayModify`
  // hook is installed.
  if (mode.def && mode.level < 3 && defs.gameplayModify) {
    static const struct {
      const char* key;
      f32 ProjectileParams::*field;
    } kModeKeys[] = {{"hit_impulse", &P::hit_impulse},
                     {"first_hit_impulse", &P::first_hit_impulse},
                     {"damage", &P::damage},
                     {"blast_damage", &P::blast_damage},
                     {"blast_radius", &P::blast_radius},
                     {"cumulative_blast_radius", &P::cumulative_blast_radius},
                     {"cumulative_blast_depth", &P::cumulative_blast_depth},
                     {"blast_impulse", &P::blast_impulse}};
    for (const auto& k : kModeKeys) {
      f32& value = b.*k.field;
      // The mode changes the starting value, so perks and shares multiply what it returns. With
      // 100 turned into 80 and a summed multiplier of 0.5 the result is 120.
      value = defs.gameplayModify(*mode.def, k.key, weapon.def, mode.level, value);
      // Copies the new value into the matching accumulator, whose base was loaded before the mode
      // ran. `blast_impulse` has no accumulator, so for it the write to the block above is what
      // counts.
      for (u32 i = 0; i < kAccCount; ++i)
        if (kAccFields[i] == k.field) w.acc[i].base = value;
    }
  }
  const CVar* console = CVar::Find(StringView("car_applyConsoleModifiers"));
  if (console && console->Int() != 0) {
    // Scales the base alone; a missing, zero or negative coefficient leaves it as it is. The
    // minimum damage is not scaled, so with damage 10, minimum 8 and a coefficient of 0.5 the 5 is
    // raised back to 8 by `ApplyLimits`.
    if (const f32 c = Float(def, "console_damage_coef", 0.0f); c > 0.0f) w.acc[kDamage].base *= c;
    if (const f32 c = Float(def, "console_blast_damage_coef", 0.0f); c > 0.0f) w.acc[kBlastDamage].base *= c;
  }

  // 4. The weapon's own perks: its item's, then its qualifier's.
  if (!weapon.item.Empty()) {
    if (weapon.def) ApplyWeaponPerk(w, defs.FindPerk(weapon.def->perk));
    ApplyWeaponPerk(w, PerkNamed(weapon.item.qualifier));
  }
  // 5. The same-weapon shares start without this copy's own.
  const u64 defTags = def ? ItemTagDef::Mask(*def, "item_tags") : 0;
  // The same test `AddItemContribution` makes, applied to the weapon itself: its share is taken
  // off only if its tags would have added it.
  const bool sameTags = def && (ItemTagDef::Mask(*def, "same_item_tags") & defTags) != 0;
  // Offsets the weapon's own entry in `items`. With three copies at 0.1 each the sum is -0.1 + 0.3
  // = 0.2, the share of the two others; a single copy comes back to 0.
  w.damageSum = sameTags ? -Float(def, "same_weapon_damage_mul", 0.0f) : 0.0f;
  // No tag test here, because the impulse share is matched by item definition and the weapon
  // always matches itself.
  w.impulseSum = -Float(def, "same_weapon_hit_impulse_mul", 0.0f);
  // 6. The cabin.
  if (!cabin.item.Empty()) {
    AddItemContribution(w, cabin, weapon, defTags);
    const bool fixed = Bool(def, "fixed_barrel", false);
    const f32 maxYaw = std::min(Float(def, "max_yaw", 180.0f), 180.0f);
    // The left limit mirrors the right one when it is missing: `max_yaw` 90 alone gives -90 to 90.
    const f32 minYaw = std::max(Float(def, "min_yaw", -maxYaw), -180.0f);
    // Without any yaw keys the limits are -180 and 180, so a weapon counts as fully rotating
    // unless its barrel is fixed or a limit is narrower.
    w.fullyRotating = !fixed && maxYaw >= 180.0f && minYaw <= -180.0f;
    if (cabin.def) {
      ApplyCabinPerk(w, defs.FindPerk(cabin.def->perk));
      if (const CabinDefComponent* c = cabin.def->cabin) {
        if (c->spread_mul != 0.0f) b.spread_mul += c->spread_mul;
        // One shared tag is enough. A weapon without tags has a mask of 0 and never gets the
        // cabin's tagged multipliers.
        if ((c->tags_to_improve & defTags) != 0) {
          w.Mul({kRotRadius}, c->tagged_projectile_rot_radius_mul);
          w.Mul({kTtl}, c->tagged_projectile_ttl_mul);
          w.Mul({kBlastDamage}, c->tagged_blast_damage_mul);
          w.Mul({kDamage, kMinDamage, kDeployDamage}, c->tagged_damage_mul);
          w.Mul({kSpeed}, c->tagged_projectile_speed_mul);
          b.rnd_aim_offset_mul += c->tagged_projectile_rnd_aim_offset_mul;
          // Kept aside, because the blast impulses have no accumulator; it is applied to them
          // after the results are stored.
          w.blastImpulseMul = c->tagged_blast_impulse;
        }
      }
    }
    ApplyCabinPerk(w, PerkNamed(cabin.item.qualifier));
  }
  // 7-8. The other items, then the same-weapon shares.
  for (u32 i = 0; items && i < itemCount; ++i) AddItemContribution(w, items[i], weapon, defTags);
  if (w.damageSum != 0.0f)
    w.Mul({kMinDamage, kDamage, kMinBlastDamage, kBlastDamage, kDeployDamage, kDeployBlastDamage}, w.damageSum);
  // Raises the hit impulses but not their minimum, unlike the damage share above, which moves the
  // minimum damages too.
  if (w.impulseSum != 0.0f) w.Mul({kHitImpulse, kFirstHitImpulse}, w.impulseSum);
  // 9. The car hero's modifiers, unless restricted or prohibited for this weapon.
  const KepItemDef* weaponItem = hero && !weapon.item.Empty() && defs.findItem ? defs.findItem(weapon.item.name) : nullptr;
  if (weaponItem) {
    // Gives 0 whenever the modifier is missing or not meant for this weapon. As 0 changes no sum,
    // the calls below need no conditions.
    const auto heroValue = [&](const char* key) -> f32 {
      const CarHeroModifier* m = hero->Find(key);
      if (!m) return 0.0f;
      // The restriction is a mask of allowed subtypes, and 0 allows all: a mask of 4 admits
      // subtype 2 alone. The range test comes before the shift, since shifting a 64-bit value by a
      // negative count or by 64 and more is undefined.
      if (m->restriction != 0 && (weaponItem->subtype < 0 || weaponItem->subtype >= 64 ||
                                  (m->restriction & (u64{1} << weaponItem->subtype)) == 0))
        return 0.0f;
      for (u32 i = 0; i < m->prohibitedCount; ++i)
        if (m->prohibited[i] == weaponItem->index) return 0.0f;
      return std::isfinite(m->value) ? m->value : 0.0f;
    };
    w.Mul({kSpeed, kMinSpeed, kMaxSpeed}, heroValue("projectile_speed_mul"));
    const f32 area = heroValue("projectile_area_size_mul");
    // One area value widens all four kinds of area. It is summed into the block directly, as these
    // radii have no accumulator.
    for (f32* f : {&b.burning_area_radius_mul, &b.frost_area_radius_mul, &b.spreading_fire_area_radius_mul,
                   &b.spreading_frost_area_radius_mul})
      *f += area;
    w.Mul({kCalcination, kCalcinationMul}, heroValue("calcination_inc_mul"));
    w.Mul({kBlastCalcination}, heroValue("blast_calcination_inc_mul"));
    b.burning_area_calcination_inc_mul += heroValue("burning_area_calcination_inc_mul");
  }
  // 10. Results.
  for (u32 i = 0; i < kAccCount; ++i) b.*kAccFields[i] = w.acc[i].Result();
  // The sum is kept beside the radius it was applied to, because `LaunchParams` adds the shot's
  // own change to it.
  b.blast_radius_mul = w.acc[kBlastRadius].mul;
  const f32 t = w.blastImpulseMul;
  // The shared modifier rule written as a factor, so one number serves three impulses: 0.5 gives
  // 1.5, and -0.5 gives 1 / 1.5, about 0.667.
  const f32 f = t >= 0.0f ? 1.0f + t : 1.0f / (1.0f - t);
  b.min_blast_impulse *= f;
  b.blast_impulse *= f;
  b.deploy_blast_impulse *= f;
  // 11-12. The launch-speed check and the limits.
  ApplyLimits(b, weaponText);
}

// Gives the block as the definition alone sets it. The console coefficients and the limits still
// apply, since neither depends on the car.
void ProjectileParams::ComputeBase(ProjectileParams& b, const char* weaponName, const ScriptTable* def) {
  const EquippedItem none;
  // `weaponName` appears only in the shrapnel count warnings; the other messages take the weapon's
  // item text, which is empty here.
  Compute(b, def, none, none, nullptr, 0, nullptr, GameplayModifier{}, weaponName);
}
