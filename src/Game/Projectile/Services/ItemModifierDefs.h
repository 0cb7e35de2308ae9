// What a launcher's parameter block takes from the definitions above the projectiles: the item table
// (each item's perk, power need, subtype and its weapon and cabin components), the perks' projectile
// values, a car hero's modifier set and the mode's gameplay modifier. Their owners (the game data,
// economy and mode definitions) install the readers at start-up; an empty reader finds nothing, so a
// block then gets no modifier from it. Plain records; main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
class ScriptTable;
struct GameplayModifierDef;

// An item definition's "same weapon" component.
struct WeaponDefComponent {
  f32 same_weapon_damage_mul = 0.0f;
  f32 same_weapon_hit_impulse_mul = 0.0f;
  u64 same_item_tags = 0;
};
// A cabin's component: its spread share and the multipliers it gives weapons of its tags.
struct CabinDefComponent {
  f32 spread_mul = 0.0f;
  u64 tags_to_improve = 0;
  f32 tagged_blast_damage_mul = 0.0f;
  f32 tagged_blast_impulse = 0.0f;
  f32 tagged_damage_mul = 0.0f;
  f32 tagged_projectile_rnd_aim_offset_mul = 0.0f;
  f32 tagged_projectile_rot_radius_mul = 0.0f;
  f32 tagged_projectile_speed_mul = 0.0f;
  f32 tagged_projectile_ttl_mul = 0.0f;
};
// One entry of the item definition table as the block computation reads it.
struct KepItemDef {
  u32 name = 0;           // interned
  u32 perk = 0;           // interned name of its "perk", 0 none
  f32 power_require = 0.0f;
  i32 subtype = -1;       // bit number in restriction masks
  i32 index = -1;         // position in the table
  const WeaponDefComponent* weapon = nullptr;
  const CabinDefComponent* cabin = nullptr;
};
// An item as a car holds it: its name and the qualifier that names the item's perk (null: none).
struct ItemRef {
  const char* name = nullptr;
  const char* qualifier = nullptr;
  u64 number = 0;
  bool Empty() const { return !name || !*name; }
  // "name[:qualifier[:number]]" in at most `size` bytes (an empty text for an empty reference).
  void ToString(char* out, u32 size) const;
};
// One item of the car as the computation sees it.
struct EquippedItem {
  EngineEntity* part = nullptr;
  ItemRef item;
  const KepItemDef* def = nullptr;
};

// The projectile values of a perk (its `PerkParams`); absent keys are 0.
struct PerkParams {
  f32 max_range_mul = 0, optimal_range_mul = 0, damage_mul = 0, blast_damage_mul = 0, blast_radius_mul = 0;
  f32 deploy_blast_radius_mul = 0, cumulative_blast_radius_mul = 0, cumulative_blast_depth_mul = 0;
  f32 deploy_cumulative_blast_radius_mul = 0, deploy_cumulative_blast_depth_mul = 0, gravity_multiplyer_mul = 0;
  f32 homing_missile_trap_radius_mul = 0, projectile_speed_mul = 0, projectile_rot_radius_mul = 0;
  f32 projectile_ttl_add = 0, projectile_phase2_time_add = 0, hit_impulse_mul = 0, calcination_inc_add = 0;
  f32 calcination_inc_mul = 0, blast_calcination_inc_add = 0, deploy_airstrike_radius_mul = 0;
  f32 piercing_reduce_add_modifier_mul = 0, penetration_limit_coef_add = 0, saw_entity_ttl_add = 0;
  f32 fixed_spread_mul = 0, burning_area_damage_mul = 0, burning_area_radius_mul = 0, frost_area_damage_mul = 0;
  f32 frost_area_radius_mul = 0, spreading_fire_area_damage_mul = 0, spreading_frost_area_damage_mul = 0;
  f32 periodic_damage_mul = 0, sticky_bomb_timer_mul = 0, rope_coil_speed_mul = 0;
  f32 deploy_air_shoot_enemy_distance_mul = 0, deploy_air_shoot_time_mul = 0, deploy_work_time_mul = 0;
  f32 deploy_firing_delay_mul = 0, deploy_laser_designation_duration_mul = 0, max_spiral_radius_mul = 0;
  f32 max_spiral_radius_deviation_mul = 0, projectile_spreading_fire_area_radius_mul = 0;
  f32 projectile_spreading_frost_area_radius_mul = 0, burning_area_life_time_add = 0, frost_area_life_time_add = 0;
  f32 spreading_fire_area_life_time_add = 0, spreading_frost_area_life_time_add = 0, suicide_after_harpoon_mul = 0;
  f32 spread_mul = 0, nonrotated_weapon_damage_mul = 0, energy_calcination_inc_add = 0;
};
// Reads the keys above from a perk's table (non-finite values count as absent).
void LoadPerkParams(const ScriptTable& table, PerkParams& out);

// A car hero's modifiers: each key's value, the subtype mask that restricts it (0: none) and the item
// indices it is prohibited for.
struct CarHeroModifier {
  const char* key = nullptr;
  f32 value = 0.0f;
  u64 restriction = 0;
  const i32* prohibited = nullptr;
  u32 prohibitedCount = 0;
};
// The hero's modifier set of a car (the car hero definition's ability keys are `CarHeroDef`'s).
struct CarHeroModifierSet {
  const CarHeroModifier* modifiers = nullptr;
  u32 count = 0;
  const CarHeroModifier* Find(const char* key) const;
};
// The mode's modifier and its level.
struct GameplayModifier {
  const GameplayModifierDef* def = nullptr;
  i32 level = 0;
};

struct ItemModifierDefs {
  const PerkParams* (*findPerk)(u32 perkName) = nullptr;
  const KepItemDef* (*findItem)(const char* name) = nullptr;
  // A part that needs power and reports itself unpowered.
  bool (*partUnpowered)(EngineEntity& part) = nullptr;
  // The mode's value of `key` for `value` on the item at `level`.
  f32 (*gameplayModify)(const GameplayModifierDef& def, const char* key, const KepItemDef* item, i32 level,
                        f32 value) = nullptr;

  const PerkParams* FindPerk(u32 name) const { return name && findPerk ? findPerk(name) : nullptr; }
  static ItemModifierDefs& Get() {
    static ItemModifierDefs defs;
    return defs;
  }
};
