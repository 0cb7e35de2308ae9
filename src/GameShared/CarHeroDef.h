// The car hero definitions: the named pilots a design assigns to a car (its `carHero`), read once from
// the scripts' global table "CarHero" into one table sorted by the FNV-1a hash of the name (then by the
// name's bytes), so a hero's `index` is its position in the loaded data only.
//
// A hero keeps its whole script table (`params`): the stat modifiers ("mass_mul",
// "projectile_speed_mul", ...) are read from it by key where they are used. Per modifier a hero may
// restrict where it acts: to items of some subtypes (`restrictions`, a 64-bit mask over the game data's
// item subtype table) and never on some items (`prohibitions`).
//
// Loading logs every problem and goes on: a missing table leaves no heroes, a bad restriction or
// prohibition entry is dropped, an unknown mechanics text keeps the hero with mechanics None. A pointer
// into the table stays valid until the next `LoadDefs` or `Clear`. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"

class SharedString;

// The hero mechanics, by the definition's "mechanics" (compared exactly).
enum class CarHeroMechanics : i32 {
  None = 0, Agressor, Sniper, Armor, Rogue, Ninja, Broodmother, GreenFlame, Bomber, HawkEye, Pointer, Scavenger,
  Egoist, Dynamo, Count
};

enum class CarHeroSound : u32 { Charge = 0, Activation = 1, Deactivation = 2 };
// The definition key of each sound ("hero_charge_sound" ...).
const char* CarHeroSoundKey(CarHeroSound sound);

struct CarHeroDef {
  // The modifier acts only on items whose subtype bit is set (a zero mask restricts nothing).
  struct SubtypeModifierRestriction {
    u32 modifier = 0;  // interned modifier name
    u64 mask = 0;
  };
  // The modifier never acts on the listed items (not checked against the item definitions).
  struct ItemModifierRestriction {
    u32 modifier = 0;  // interned modifier name
    Vector<u32> items;  // interned item names
  };

  ScriptTable params;  // the hero's own table, kept whole
  u32 name = 0;        // interned
  u32 spell = 0;       // interned, 0 none
  i32 index = -1;      // position in the sorted table
  Vector<SubtypeModifierRestriction> restrictions;
  Vector<ItemModifierRestriction> prohibitions;
  CarHeroMechanics mechanics = CarHeroMechanics::None;
  i32 unlock_price = 0;
  f32 min_value = 0.0f, max_value = 100.0f;  // the energy bar
  f32 activation_threshold = 100.0f;
  f32 energy_loss = 0.0f, energy_loss_active = 0.0f;
  f32 progress_unit = 1.0f;
  f32 progress_units[3] = {0.0f, 0.0f, 0.0f};
  f32 tick = 1.0f;  // seconds
  bool while_active = false, manual_trigger = false, one_unit_per_tick = false;
  // The mechanics' parameters, read only with a "mechanics" text.
  f32 range = 0.0f;  // m, the hit distance the weapons' hit combo compares with
  f32 penalty = 0.0f, param = 0.0f, delay = 0.0f;
  f32 dead_zone_yaw = 0.0f, dead_zone_pitch = 0.0f;  // radians (given in degrees)
  i32 perk_variations = 0;
  u32 ui_hud_icon = 0;  // interned, 0 none
  u32 active_icon = 0;  // interned, 0 none
  // The combat multipliers, also read only with a "mechanics" text.
  f32 hero_damage_mul = 0.0f, hero_spread_mul = 0.0f, hero_self_protection_mul = 0.0f;
  f32 hero_blast_radius_mul = 0.0f, hero_cumulative_blast_radius_mul = 0.0f, hero_cumulative_blast_depth_mul = 0.0f;
  f32 hero_vulnerability_mul = 0.0f, hero_flaming_area_radius_mul = 0.0f, hero_flame_range_mul = 0.0f;
  f32 hero_flame_speed_mul = 0.0f;
  u32 voicepack = 0;  // interned, 0 none
  bool disabled = false;  // findable, but left out of the name listing
  i32 sortId = 0;         // ordering hint for windows
  // The cue names (interned; 0 none) under "hero_charge_sound", "hero_activation_sound",
  // "hero_deactivation_sound", in the order of `CarHeroSound`.
  u32 sounds[3] = {0, 0, 0};

  // Fills the table from the global "CarHero" of `globals` (the script system's table of globals);
  // a missing table logs a warning and leaves it empty.
  static void LoadDefs(const ScriptTable& globals);
  // Destroys every hero and frees the table's storage.
  static void Clear();
  // Linear search by interned name; 0 gives null.
  static const CarHeroDef* Find(u32 name);
  // The sorted table.
  static const Vector<CarHeroDef>& Defs();

  // Reads one hero from its table (the defaults first); false without a table.
  static bool Load(const ScriptTable& table, const char* name, CarHeroDef& out);

  // Whether the modifier acts on an item of that name and subtype: false when the first restriction of
  // that modifier has a non-zero mask without the subtype's bit, or the first prohibition of that
  // modifier lists the item. The item-reference form is false when the game data does not know the item.
  bool IsModifierAllowed(const char* modifier, u32 itemName, i32 subtype) const;
  bool IsModifierAllowed(const char* modifier, const SharedString& item) const;
  // The hero's value of the key for items of a subtype: 0 when the first restriction of that modifier
  // has a non-zero mask without the subtype's bit, else the key's number in `params` (0 when absent).
  // Prohibitions are not consulted.
  f32 GetModifierForSubtype(const char* modifier, i32 subtype) const;
  // The subtype mask of the modifier's first restriction (0: unrestricted).
  u64 RestrictionMask(const char* modifier) const;
  // The items of the modifier's first prohibition (null: none).
  const Vector<u32>* ProhibitedItems(const char* modifier) const;
};
