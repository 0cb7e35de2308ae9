// A launcher's block from its definition alone (`ProjectileParams::ComputeBase`).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace projectileparams {
struct FloatKey {
  const char* key;
  f32 ProjectileParams::*field;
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
struct BoolKey {
  const char* key;
  bool ProjectileParams::*field;
  bool fallback;
};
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

f32 Float(const ScriptTable* def, const char* key, f32 fallback) {
  f32 v = fallback;
  if (def && def->GetFloat(key, v) && std::isfinite(v)) return v;
  return fallback;
}
u32 UInt(const ScriptTable* def, const char* key, u32 fallback) {
  u32 v = fallback;
  return def && def->GetUInt(key, v) ? v : fallback;
}
const char* Text(const ScriptTable* def, const char* key) {
  const char* v = nullptr;
  return def && def->GetString(key, v) && v ? v : "";
}
f32 CVarFloat(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}
bool DefOfClass(const EntityDef* def, const char* name) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, name) == 0) return true;
  return false;
}
DamageType DamageTypeKey(const ScriptTable* def, const char* key, DamageType fallback, const char* weaponName) {
  const char* text = Text(def, key);
  if (!*text) return fallback;
  const DamageType t = ParseDamageType(StringView(text));
  if (t != 0) return t;
  CORE_LOG(LOG_ERROR, "Weapon '%s': Incorrect value '%s' for '%s'", weaponName ? weaponName : "", text, key);
  return fallback;
}
f32 Percent(f32 v, f32 m) { return ApplyModifier(v, m); }
}  // namespace projectileparams

void ProjectileParams::ComputeBase(ProjectileParams& b, const char* weaponName, const ScriptTable* def) {
  using namespace projectileparams;
  if (def && !def->IsTable()) def = nullptr;
  // Definition values (the console's defaults first, as the definition parser sets them).
  b.blast_origin_offset = b.deploy_blast_origin_offset = CVarFloat("BlastOriginOffset", 0.2f);
  b.blast_coef_falloff_distance = b.deploy_blast_coef_falloff_distance = CVarFloat("BlastCoefFalloffDistance", 0.2f);
  b.blast_coef_at_max_dist = b.deploy_blast_coef_at_max_dist = CVarFloat("BlastCoefAtMaxDist", 0.1f);
  b.blast_impulse_to_breakable = CVarFloat("breakable_defaultBlastImpulse", 0.0f);
  b.impulse_to_breakable = CVarFloat("breakable_defaultImpulse", 0.0f);
  b.blast_origin_offset = Float(def, "blast_origin_offset", b.blast_origin_offset);
  b.deploy_blast_origin_offset = Float(def, "deploy_blast_origin_offset", b.deploy_blast_origin_offset);
  b.blast_coef_falloff_distance = Float(def, "blast_coef_falloff_distance", b.blast_coef_falloff_distance);
  b.deploy_blast_coef_falloff_distance =
      Float(def, "deploy_blast_coef_falloff_distance", b.deploy_blast_coef_falloff_distance);
  b.blast_coef_at_max_dist = Float(def, "blast_coef_at_max_dist", b.blast_coef_at_max_dist);
  b.deploy_blast_coef_at_max_dist = Float(def, "deploy_blast_coef_at_max_dist", b.deploy_blast_coef_at_max_dist);
  b.blast_impulse_to_breakable = Float(def, "blast_impulse_to_breakable", b.blast_impulse_to_breakable);
  b.impulse_to_breakable = Float(def, "impulse_to_breakable", b.impulse_to_breakable);
  for (const FloatKey& k : kFloats) b.*k.field = Float(def, k.key, k.fallback);
  for (const BoolKey& k : kBools) {
    bool v = k.fallback;
    if (def) def->GetBool(k.key, v);
    b.*k.field = v;
  }
  // Defaults that follow other keys.
  b.optimal_range = Float(def, "optimal_range", b.max_range);
  b.blast_max_range = b.max_range;
  b.blast_optimal_range = Float(def, "blast_optimal_range", b.max_range);
  b.hit_impulse_to_character = Float(def, "hit_impulse_to_character", b.hit_impulse);
  b.blast_impulse_to_character = Float(def, "blast_impulse_to_character", b.blast_impulse);
  b.aim_correction_max_angular_dev =
      std::cos(Float(def, "aim_correction_max_angular_dev", 5.0f) * 3.14159265358979f / 180.0f);
  b.blast_shrapnel_count = ClampShrapnelCount(UInt(def, "blast_shrapnel_count", 10), weaponName);
  b.deploy_blast_shrapnel_count = ClampShrapnelCount(UInt(def, "deploy_blast_shrapnel_count", 10), weaponName);
  b.impulse_to_character_level = UInt(def, "impulse_to_character_level", 0);
  b.blast_impulse_to_character_level = UInt(def, "blast_impulse_to_character_level", 0);
  b.blast_count = std::max(UInt(def, "blast_count", 1), 1u);
  i32 minBurst = 1;
  if (def) def->GetInt("burst_first_blast_calcination_inc_min_burst_size", minBurst);
  b.burst_first_blast_calcination_inc_min_burst_size = minBurst < 2 ? 1 : minBurst;
  i32 type = 0;
  if (def && def->GetInt("blast_type", type)) b.blast_type = type;
  type = 0;
  if (def && def->GetInt("deploy_blast_type", type)) b.deploy_blast_type = type;
  b.damage_type_direct = DamageTypeKey(def, "damage_type_direct", 2, weaponName);
  b.damage_type_blast = DamageTypeKey(def, "damage_type_blast", 4, weaponName);
  if (const char* t = Text(def, "deploy_blast_damage_type"); *t) b.deploy_blast_damage_type = ParseDamageType(StringView(t));
  b.flame_effect_type = ParseFlameEffectType(StringView(Text(def, "flame_effect_type")));
  b.target_item_tags = def ? ItemTagDef::Mask(*def, "target_item_tags") : 0;
  const char* projectile = Text(def, "projectile");
  EntityDefTable* defs = EntityDefTable::Get();
  b.projectile_def = *projectile && defs ? defs->Find(NameTable::Intern(StringView(projectile))) : nullptr;
  b.is_ballistic = DefOfClass(b.projectile_def, "ProjectileBallistic");
  b.is_homing = DefOfClass(b.projectile_def, "HomingMissile");
  b.is_tracer = DefOfClass(b.projectile_def, "Tracer");
  const ScriptTable* pdef = b.projectile_def ? b.projectile_def->scriptTable : nullptr;
  b.spawns_area = *Text(pdef, "burning_area_def") || *Text(pdef, "frost_area_def");
  b.calcination_mul = 1.0f;
  b.spread_mul = 0.0f;

  // The console coefficients, then the same-weapon shares: a lone copy gives back its own share.
  const CVar* console = CVar::Find(StringView("car_applyConsoleModifiers"));
  if (console && console->Int() != 0) {
    if (const f32 c = Float(def, "console_damage_coef", 0.0f); c > 0.0f) b.damage *= c;
    if (const f32 c = Float(def, "console_blast_damage_coef", 0.0f); c > 0.0f) b.blast_damage *= c;
  }
  const bool sameTags = def && (ItemTagDef::Mask(*def, "same_item_tags") & ItemTagDef::Mask(*def, "item_tags")) != 0;
  const f32 damageSum = sameTags ? -Float(def, "same_weapon_damage_mul", 0.0f) : 0.0f;
  const f32 impulseSum = -Float(def, "same_weapon_hit_impulse_mul", 0.0f);
  if (damageSum != 0.0f)
    for (f32* f : {&b.min_damage, &b.damage, &b.min_blast_damage, &b.blast_damage, &b.deploy_damage,
                   &b.deploy_blast_damage})
      *f = Percent(*f, damageSum);
  if (impulseSum != 0.0f)
    for (f32* f : {&b.hit_impulse, &b.first_hit_impulse}) *f = Percent(*f, impulseSum);

  // Launch speed carried from the car only for slow projectiles.
  const bool physicMine = DefOfClass(b.projectile_def, "PhysicMine");
  if (b.projectile_apply_launch_speed && b.projectile_speed > (physicMine ? 200.0f : 120.0f)) {
    CORE_LOG(LOG_ERROR, "'%s' has 'projectile_apply_launch_speed' = true. Don't use it with fast projectiles.",
             weaponName ? weaponName : "");
    b.projectile_apply_launch_speed = false;
  }
  // Limits.
  const auto pair = [](f32& optimal, f32& maximum) {
    maximum = std::clamp(maximum, 0.0f, 5000.0f);
    optimal = std::clamp(optimal, 0.0f, maximum);
  };
  pair(b.optimal_range, b.max_range);
  pair(b.blast_optimal_range, b.blast_max_range);
  pair(b.deploy_optimal_range, b.deploy_max_range);
  const f32 ttlLimit = physicMine ? 30.0f : (DefOfClass(b.projectile_def, "Mine") ? 3600.0f : 20.0f);
  b.projectile_ttl = std::clamp(b.projectile_ttl, 0.1f, ttlLimit);
  b.projectile_speed = std::clamp(b.projectile_speed, 5.0f, 1000.0f);
  b.projectile_min_speed = std::clamp(b.projectile_min_speed, 5.0f, b.projectile_speed);
  b.projectile_max_speed = std::clamp(b.projectile_max_speed, b.projectile_min_speed, 1000.0f);
  b.projectile_rot_radius = std::max(b.projectile_rot_radius, 0.01f);
  b.projectile_launch_angle = std::clamp(b.projectile_launch_angle, -90.0f, 90.0f);
  b.projectile_phase2_time = std::clamp(b.projectile_phase2_time, 0.0f, b.projectile_ttl);
  b.min_damage = std::max(b.min_damage, 0.0f);
  b.damage = std::max(b.damage, b.min_damage);
  b.min_blast_damage = std::max(b.min_blast_damage, 0.0f);
  b.blast_damage = std::max(b.blast_damage, b.min_blast_damage);
  for (f32* f : {&b.blast_owner_vulnerability, &b.deploy_damage, &b.deploy_blast_damage, &b.blast_radius,
                 &b.saw_entity_ttl, &b.deploy_distance_before_explosion, &b.deploy_airstrike_radius,
                 &b.projectile_rope_turret_damage, &b.projectile_rope_turret_damage_rate})
    *f = std::max(*f, 0.0f);
  b.transmission_coef = std::clamp(b.transmission_coef, 0.0f, 1.0f);
}
