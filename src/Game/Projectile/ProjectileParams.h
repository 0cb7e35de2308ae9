// The launch parameters of one projectile definition as one launcher holds them: every number a
// projectile, its blast, its deploy and the areas it leaves need, already multiplied by what modifies
// it on this car (`ProjectileParams`), and the per-shot multipliers of one launch (`ShotModifiers`).
// A weapon keeps one block per projectile definition it fires (its own first, then one per special
// sub-definition); every projectile it launches takes a copy, and a shot's modifiers touch that copy
// only. Plain values: no ownership, no lock; main thread.
//
// Field names are the definition keys they come from. Modifiers combine by summing (`ModifierAccumulator`):
// a summed multiplier m raises v to (1 + m) v when m >= 0 and lowers it to v / (1 - m) when m < 0.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

struct CarHeroModifierSet;
struct EntityDef;
struct EquippedItem;
struct GameplayModifier;
struct PerkDef;
struct SpellDef;
class TypeInfo;

// The kind of damage a hit or blast deals: flags, matching the low byte of the damage request's flags.
using DamageType = u32;
namespace DamageTypes {
constexpr DamageType kGeneric = 1, kDirect = 2, kBlast = 4, kCollision = 8, kFlame = 16, kEnergy = 32, kFrost = 64,
                     kSaw = 128;
constexpr u32 kPeriodic = 0x400;  // added to the kind of damage dealt over time
}  // namespace DamageTypes

// Shrapnel rays of one blast: a definition asking for more is held to this (WARNING), so that no
// count from data sizes the ray array unchecked.
constexpr u32 kMaxShrapnelCount = 256;
u32 ClampShrapnelCount(u32 count, const char* what);

// "generic" ... "saw" without regard to case; any other text (and an empty one) gives 0.
DamageType ParseDamageType(StringView text);

// The type record of Durnvale::EFlameEffectType ("none" 0, "flame" 1, "frost" 2), null before the
// type registry has it.
const TypeInfo* GetFlameEffectTypeEnum();
// A definition's flame effect text: names joined by '|' are or-ed; 0 for an empty or unknown text.
u8 ParseFlameEffectType(StringView text);

// One value under modification: (base + add) (1 + mul) for mul >= 0, (base + add) / (1 - mul) else.
struct ModifierAccumulator {
  f32 base = 0.0f;
  f32 add = 0.0f;
  f32 mul = 0.0f;
  f32 Result() const { return mul >= 0.0f ? (base + add) * (1.0f + mul) : (base + add) / (1.0f - mul); }
};
// The modifier rule on its own: v modified by the summed multiplier m.
inline f32 ApplyModifier(f32 v, f32 m) { return m >= 0.0f ? v * (1.0f + m) : v / (1.0f - m); }

// The multipliers and values of one launch, filled by the launcher. Factors are 1 unless a modifier
// changes them.
struct ShotModifiers {
  const PerkDef* perk = nullptr;
  u32 flags = 0;  // the damage rule flags of the shot
  EntityHandle weaponHandle = kNoEntityHandle;
  const SpellDef* hitSpells[2] = {nullptr, nullptr};
  f32 speedFactor = 1.0f;
  f32 rangeFactor = 1.0f;
  f32 damageFactor = 1.0f;
  f32 spellFactor = 1.0f;
  f32 blastDamageFactor = 1.0f;
  f32 periodicFactor = 1.0f;
  f32 blastRadiusFactor = 1.0f;
  f32 deployBlastRadiusFactor = 1.0f;
  f32 blastImpulseFactor = 1.0f;
  f32 cumulativeRadiusFactor = 1.0f;
  f32 cumulativeDepthFactor = 1.0f;
  f32 hitImpulseFactor = 1.0f;
  f32 collisionDamageFactor = 1.0f;
  f32 spreadingFireAreaFactor = 1.0f;
  f32 burningAreaFactor = 1.0f;
  f32 spreadingFrostAreaFactor = 1.0f;
  f32 frostAreaFactor = 1.0f;
  f32 shotCoefFactor = 1.0f;
  f32 areaRadiusAdd = 0.0f;
  f32 areaCalcinationAdd = 0.0f;
  f32 calcinationAdd = 0.0f;
  f32 penetrationDepth = 0.0f;
  f32 launchValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  f32 deployDamageFactor = 1.0f;
  f32 deployBlastDamageFactor = 1.0f;
  f32 trailParameter = -1.0f;  // the trail effect's parameter 3 (negative: left alone)
  u8 shotFlag = 0;
  u8 areaShotFlag = 0;
  u8 trailFollowsVelocity = 0;
  u8 areaColourVariant = 0;
  u8 flameEffectType = 0;  // Durnvale::EFlameEffectType
  EntityHandle distanceOverrideEntity = kNoEntityHandle;
  f32 distanceOverride = 0.0f;
  i32 feedbackFlag = 0;
  f32 launchValue5 = 0.0f;
  // The shot's launch values for projectiles whose path takes them: the weapon's per-shot random
  // factor in [-1, 1], the pellets of the shot and this pellet's index among them.
  f32 randomFactor = 0.0f;
  u32 pelletCount = 1, pelletIndex = 0;
  // The pellet's random seed, a fresh step of the shared generator for the projectiles that take one (a
  // chaotic missile's wobble); 1, the generator's first state, for the others.
  u32 randomSeed = 1;
};

// The block. The defaults are those of a fresh block; a launcher's block is computed from the
// definition and the car's modifiers, and a few fields take their values only in a projectile's copy,
// at launch (`LaunchParams`).
struct ProjectileParams {
  const PerkDef* perk = nullptr;
  const SpellDef* hit_spells[2] = {nullptr, nullptr};
  const EntityDef* projectile_def = nullptr;
  u32 damage_flags = 0;
  f32 projectile_min_speed = 5.0f;
  f32 projectile_max_speed = 200.0f;
  f32 projectile_speed = 200.0f;
  f32 projectile_ttl = 5.0f;  // seconds
  f32 min_damage = 0.0f;
  f32 min_hit_impulse = 0.0f;
  f32 min_blast_damage = 0.0f;
  f32 min_blast_impulse = 0.0f;
  f32 damage = 0.0f;
  DamageType damage_type_direct = 2;
  DamageType damage_type_blast = 4;
  i32 blast_type = 0;
  f32 blast_damage = 0.0f;
  f32 blast_radius = 0.0f;  // metres
  f32 blast_radius_inc = 0.0f;
  f32 blast_radius_inc_distance = 0.0f;
  f32 shot_blast_radius_mul = 0.0f;
  f32 blast_owner_vulnerability = 1.0f;
  u32 blast_shrapnel_count = 10;
  f32 blast_shrapnel_dist = 0.0f;
  f32 blast_shrapnel_dist_coef = 1.0f;
  f32 cumulative_blast_radius = 0.0f;
  f32 cumulative_blast_depth = 0.0f;
  f32 cumulative_blast_initial_reduce_coef = 1.0f;
  f32 cumulative_blast_reduce_add_modifier = 0.0f;
  f32 blast_origin_offset = 0.0f;
  f32 blast_coef_falloff_distance = 0.0f;
  f32 blast_coef_at_max_dist = 0.0f;
  f32 sticky_bomb_timer_mul = 0.0f;
  f32 hit_impulse = 0.0f;
  f32 first_hit_impulse = 0.0f;
  f32 blast_impulse = 0.0f;
  f32 hit_impulse_to_character = 0.0f;
  f32 blast_impulse_to_character = 0.0f;
  u32 impulse_to_character_level = 0;
  u32 blast_impulse_to_character_level = 0;
  f32 calcination_inc = 0.0f;
  f32 blast_calcination_inc = 0.0f;
  f32 optimal_range = 1000.0f;  // metres
  f32 max_range = 1000.0f;  // metres
  f32 blast_optimal_range = 1000.0f;
  f32 blast_max_range = 1000.0f;
  f32 deploy_optimal_range = 0.0f;
  f32 deploy_max_range = 0.0f;
  bool no_damage_owner = false;
  bool blast_impulse_ignore_owner = false;
  bool blast_impulse_ignore_relation = false;
  f32 rope_coil_speed_mul = 0.0f;
  f32 tracer_penetration_depth = 2.0f;
  f32 impulse_to_breakable = 0.0f;
  f32 blast_impulse_to_breakable = 0.0f;
  f32 penetration_depth = 2.0f;
  bool direct_piercing = false;
  f32 damage_penetration_reduction_piercing = 0.0f;
  f32 penetration_limit_add = 0.0f;
  f32 piercing_reduce_mul = 0.0f;
  f32 shot_timing_values[3] = {0.0f, 0.0f, 0.0f};
  f32 param_change_fly_dist = 0.0f;
  f32 damage_max_mul = 0.0f;
  f32 blast_damage_max_mul = 0.0f;
  f32 blast_impulse_max_mul = 0.0f;
  f32 blast_radius_max_mul = 0.0f;
  f32 spreading_fire_area_damage_mul = 0.0f;
  f32 spreading_fire_area_factor = 1.0f;
  f32 spreading_fire_area_radius_mul = 0.0f;
  f32 burning_area_damage_mul = 0.0f;
  f32 burning_area_factor = 1.0f;
  f32 burning_area_radius_mul = 0.0f;
  f32 area_calcination_add = 0.0f;
  f32 burning_area_calcination_inc_mul = 0.0f;
  f32 spreading_frost_area_damage_mul = 0.0f;
  f32 spreading_frost_area_factor = 1.0f;
  f32 spreading_frost_area_radius_mul = 0.0f;
  f32 frost_area_damage_mul = 0.0f;
  f32 frost_area_factor = 1.0f;
  f32 frost_area_radius_mul = 0.0f;
  bool spawn_damaging_area_on_important_hit = true;
  u8 flame_effect_type = 0;  // Durnvale::EFlameEffectType
  f32 periodic_damage_mul = 0.0f;
  u64 target_item_tags = 0;
  f32 target_item_damage_mul = 0.0f;
  f32 target_item_calcination_mul = 0.0f;
  f32 shot_coef = 1.0f;
  f32 suicide_after_harpoon_mul = 0.0f;
  f32 periodic_damage_scale = 0.0f;
  f32 spell_strength = 0.0f;
  f32 deploy_damage = 0.0f;
  f32 deploy_blast_radius = 0.0f;
  f32 deploy_cumulative_blast_radius = 0.0f;
  f32 deploy_cumulative_blast_depth = 0.0f;
  f32 deploy_blast_damage = 0.0f;
  f32 deploy_blast_impulse = 0.0f;
  f32 deploy_air_shoot_enemy_distance_mul = 0.0f;
  f32 deploy_air_shoot_time_mul = 0.0f;
  f32 deploy_work_time_mul = 0.0f;
  f32 deploy_firing_delay_mul = 0.0f;
  f32 deploy_laser_designation_duration_mul = 0.0f;
  f32 launch_spread_mul = 0.0f;
  f32 deploy_distance_before_explosion = 0.0f;
  f32 calcination_mul = 0.0f;
  u32 deploy_blast_shrapnel_count = 10;
  f32 deploy_blast_shrapnel_dist = 0.0f;
  f32 deploy_blast_shrapnel_dist_coef = 1.0f;
  f32 deploy_cumulative_blast_initial_reduce_coef = 1.0f;
  f32 deploy_cumulative_blast_reduce_add_modifier = 0.0f;
  f32 deploy_blast_origin_offset = 0.0f;
  f32 deploy_blast_coef_falloff_distance = 0.0f;
  f32 deploy_blast_coef_at_max_dist = 0.0f;
  f32 deploy_penetration_limit_coef = 0.0f;
  f32 deploy_airstrike_radius = 0.0f;
  i32 deploy_blast_type = 0;
  DamageType deploy_blast_damage_type = 4;
  f32 transmission_coef = 1.0f;
  f32 projectile_rope_turret_damage = 0.0f;
  f32 projectile_rope_turret_damage_rate = 60.0f;
  f32 projectile_rot_radius = 5.0f;
  bool projectile_apply_launch_speed = false;
  bool projectile_apply_dye = false;
  f32 projectile_angular_speed = 0.0f;
  f32 projectile_damping = 0.0f;
  f32 gravity_multiplyer = 0.0f;
  f32 rnd_aim_offset_mul = 0.0f;
  f32 projectile_launch_angle = 0.0f;  // degrees
  f32 projectile_deploy_range = 0.0f;
  f32 burst_first_blast_calcination_inc = 0.0f;
  i32 burst_first_blast_calcination_inc_min_burst_size = 1;
  f32 projectile_detonation_radius = 0.0f;
  bool projectile_detonation_sweep_check = false;
  bool projectile_random_speed = false;
  f32 piercing_projectile_speed_mul = 0.0f;
  f32 piercing_projectile_min_speed = 0.0f;
  f32 collision_damage_factor = 0.0f;
  u32 blast_count = 1;
  bool is_ballistic = false;
  bool is_homing = false;
  bool is_tracer = false;
  bool spawns_area = false;
  f32 projectile_phase2_time = 0.0f;  // seconds
  f32 blast_radius_mul = 0.0f;
  f32 spread_mul = 0.0f;
  bool perfect_shot_sentence = false;
  u8 shot_flag = 0;
  f32 piercing_reduce_add_modifier = 0.0f;
  f32 initial_piercing_reduce_coef = 0.0f;
  f32 penetration_limit_coef = 0.0f;
  f32 homing_missile_trap_radius = 0.0f;
  f32 max_spiral_radius_mul = 0.0f;
  f32 max_spiral_radius_deviation_mul = 0.0f;
  f32 spreading_fire_area_life_time_add = 0.0f;
  f32 spreading_frost_area_life_time_add = 0.0f;
  f32 burning_area_life_time_add = 0.0f;
  f32 frost_area_life_time_add = 0.0f;
  f32 saw_entity_ttl = 3.0f;  // seconds
  f32 aim_correction_standing = 0.0f;
  f32 aim_correction_moving = 0.0f;
  f32 aim_correction_max_angular_dev = 0.9961f;  // cosine
  bool has_fixed_blast_spread = false;
  bool ignore_blast_dist_coef = false;
  u8 area_shot_flag = 0;

  // One shot's modifiers on a copy of the block (instant-hit shots deal their damage with it): the
  // perk and spells, damage, ranges, radii, depths, impulses and the coefficient scaled, the calcination
  // addend, penetration depth and shot flag taken, the flags or-ed in. Minimum values, deploy ranges
  // and the first-hit impulse stay as they are.
  void ApplyShotModifiers(const ShotModifiers& shot);

  // The launcher's block of the weapon definition table `def` as the car modifies it: every projectile
  // key (the defaults where one is missing), the mode's gameplay modifier on the main damage values,
  // the console damage coefficients, the weapon item's perks, the cabin (its perks, spread and tagged
  // multipliers), every other item's share, the same-weapon shares, the car hero, then the limits.
  // Modifiers of one field sum before they apply (Services/ItemModifierDefs.h names the inputs).
  // Messages name the weapon by its item text; `weaponDefName` names the definition in the warnings
  // of held counts.
  static void Compute(ProjectileParams& block, const class ScriptTable* def, const EquippedItem& weapon,
                      const EquippedItem& cabin, const EquippedItem* items, u32 itemCount,
                      const CarHeroModifierSet* hero, const GameplayModifier& mode, const char* weaponDefName);
  // `Compute` with nothing on a car: no weapon item, cabin, items, hero or mode.
  static void ComputeBase(ProjectileParams& block, const char* weaponName, const class ScriptTable* def);

  // The aim lift of this block's ballistic shot for a horizontal distance (0 when not ballistic), its
  // speed scaled by `speedMultiplier` (Ballistics.h).
  f32 BallisticDrop(f32 distance, f32 speedMultiplier) const;
};

// The block part of a projectile's launch: the projectile's own block `p` takes the launcher's block
// `s` under the shot's modifiers `m`. Fields a shot scales are scaled, a few are derived, the area
// radius sums add to what `p` holds (a second launch adds them again), and the fields the projectile
// keeps for itself (its definition, speed bounds, minimum values, penetration, the tracer and burst
// values and the rest listed in the body) are left as `p` has them. `laterShot` is true for every
// shot of a burst but the first; `burstSize` is the burst's size.
void LaunchParams(ProjectileParams& p, const ProjectileParams& s, const ShotModifiers& m, bool laterShot, i32 burstSize);
