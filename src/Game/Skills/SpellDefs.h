// Spell definitions: the named actions that weapons, modules, cars, deployables and scripts cast. All of
// them come from one document, "gamedata/spell/spell.xml", read once with the game data into the one
// `SpellDefTable`. Others name a spell by its text or, on the network, by its index in the sorted table.
//
// File format: the first top-level `SpellList` element holds one `Spell` element per spell; every key
// is an attribute of it (the first of two equal attributes counts). Booleans are true when the value
// starts with one of "1TtYy"; floats read like strtod; integers skip blanks and one sign, take decimal
// or "0x" hex digits, read a negative value as 0 and clamp at 0xFFFFFFFF; enumeration names match the
// whole value, case-sensitively; aura_damage_type is one damage kind name in any case; ignore_item_tags
// lists item tags separated by "|". Bad values are logged with the spell's name and replaced by the
// default; the spell stays. A missing file or `SpellList` gives an empty table.
//
// The table is sorted by (FNV-1a hash of at most 64 bytes, name bytes); a record's position is its wire
// index (16 bits, so at most 4095 spells: a longer document keeps the first 4095 in document order).
// Records live until the next load. Lookups before a load trap. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "Game/Car/CarAuraModifiers.h"

class XmlDocument;
class XmlNode;
struct PreservedAssetSet;

// The most targets one cast or aura keeps.
constexpr u32 MAX_SPELL_TARGETS = 48;
constexpr u32 kMaxSpellDefs = 4095;

enum class SpellAuraTarget : i32 {
  SELF = 0,
  TARGET_CAR,
  TARGET_ALLY_CAR,
  TARGET_ENEMY_CAR,
  TARGET_QZENTITY,
  CARS_AROUND,
  ALLY_CARS_AROUND,
  ALLY_CARS_VISIBLE,
  ALLY_CARS_AROUND_EXCLUDE_SELF,
  ENEMY_CARS_AROUND,
  ENEMY_CARS_VISIBLE,
  NEAREST_CAR,
  NEAREST_ALLY_CAR,
  NEAREST_ENEMY_CAR,
  TARGET_POSITION,
  ENEMY_DRONES_AROUND,
  ENEMIES_AROUND,
  ENEMIES_AROUND_VISIBLE,
};
constexpr i32 kSpellAuraTargetCount = 18;
// The rules 0-4 select one explicit entity.
constexpr bool IsSingleTargetRule(SpellAuraTarget rule) {
  return static_cast<i32>(rule) >= 0 && static_cast<i32>(rule) <= static_cast<i32>(SpellAuraTarget::TARGET_QZENTITY);
}

enum class SpellInfluence : i32 {
  NONE = 0,
  APPLY_AURA,
  HEAL,
  FULL_HEAL,
  KILL,
  CLEANSE,
  SET_COOLDOWN,
  REFILL_AMMO,
  DETACH_ROPE,
  DIRECT_DAMAGE,
  DISPELL_AURA,
};
constexpr i32 kSpellInfluenceCount = 11;

// The aura kinds are the car's `SpellAuraType` (CarAuraModifiers.h), which also parses their names.
constexpr u32 kSpellAuraTypeCount = static_cast<u32>(SpellAuraType::Count);

// The enumerations' texts as the file names them (null outside the range).
const char* SpellAuraTargetName(i32 rule);
const char* SpellInfluenceName(i32 influence);

// Dispel flags of an aura: the holder removes auras whose flags match the event it reports.
enum : u32 { kDispelOnFire = 1, kDispelOnDamage = 2, kDispelOnMove = 4 };

// The weight classes of the per-class blocks.
enum : u32 { kSpellWeightLight = 0, kSpellWeightMedium, kSpellWeightHeavy, kSpellWeightClasses };

struct SpellAuraDef {
  SpellAuraType auraType = SpellAuraType::NONE;
  SpellAuraTarget aura_target = SpellAuraTarget::SELF;
  f32 aura_range = 0.0f;  // m, the targets' search radius around the holder
  f32 aura_param = 0.0f, aura_param2 = 0.0f, aura_param3 = 0.0f;
  f32 period = 1.0f;    // s, at least 0.06
  f32 duration = 0.0f;  // s, 0 or less: until removed
  i32 max_stack = 1;    // at least 1
  bool ignore_stacks = false;
  bool gameplay_specific = false;
  bool dispell_weakest_auras = false;
  bool updateble_aura_targets_list = true;
  u32 min_targets_count = 1;  // 1 for the single-target rules, else 0
  u32 max_targets_count = 0;  // 0: no cap; at most MAX_SPELL_TARGETS
  u32 dispelFlags = 0;
  f32 aura_diminish_time = 0.0f;  // s, 0: no diminishing
  u32 aura_damage_type = 0;       // DMG_* kind bits
  bool one_at_a_time = false;
  bool hud_show_aura_radius_for_enemy = false;
  u32 ui_hud_ico = 0;           // name id, 0 none
  SharedString aura_holder_def;  // empty: "AuraHolderEntity"
  u32 weapon_effect = 0, aura_target_fx = 0, aura_apply_fx = 0, aura_cancel_fx = 0, period_fx = 0, period_sound = 0,
      period_holder_sound = 0, aura_fx = 0, spell_cancel_fx = 0, aura_sound = 0, aura_target_sound = 0;
  // PULL_TO_CASTER_PERIODIC.
  f32 velocity_base = 0.0f, velocity_time = 0.0f, velocity_mass = 0.0f, fading_power = 0.0f, max_mass = 0.0f;
  // The car's engine sound while the aura is active.
  f32 motor_sound_switch_up_end_coef = 1.0f, motor_sound_switch_up_start_coef = 1.0f,
      motor_sound_switch_down_start_coef = 1.0f, motor_sound_post_switch_ratio_coef = 1.0f,
      motor_sound_acceleration_ratio_coef = 1.0f;
  struct WeightClass {
    f32 max_speed_mul = 0.0f, engine_power_mul = 0.0f, protections = 0.0f;
  } weightClasses[kSpellWeightClasses];
  u64 ignore_item_tags = 0;

  // The shop's and part windows' texts of the three parameters (the format chosen by the aura kind,
  // the decimal point localised).
  void FormatParam(StaticString512_t& out) const;
  void FormatParam2(StaticString512_t& out) const;
  void FormatParam3(StaticString512_t& out) const;
};

struct SpellDef {
  SharedString name;
  u32 index = 0xFFFFFFFFu;  // position in the sorted table: the wire id
  SpellAuraTarget target = SpellAuraTarget::SELF;
  f32 target_range = 0.0f;  // m
  SpellInfluence influenceType = SpellInfluence::NONE;
  f32 influence_param = 0.0f;
  bool hasCastEffects = false;  // any of the five cast and influence effects is set
  bool hide_aura_effect = false;
  SpellAuraDef aura;
  u32 cast_fx = 0, cast_sound = 0, cast_position_fx = 0, influence_fx = 0, influence_sound = 0;
};

// The item-tag registry's bit of a tag name (0: unknown). The game data definitions install it; without
// it ignore_item_tags stays empty.
struct SpellDefServices {
  u64 (*itemTagBit)(StringView tag) = nullptr;
};
SpellDefServices& GetSpellDefServices();

class SpellDefTable {
 public:
  static SpellDefTable& Get();
  SpellDefTable() = default;
  // The records go back to their pool before it goes (a pool with live objects traps).
  ~SpellDefTable() { Clear(); }
  SpellDefTable(const SpellDefTable&) = delete;
  SpellDefTable& operator=(const SpellDefTable&) = delete;

  // The game-data hook: clears the table and loads "gamedata/spell/spell.xml" (missing: empty table).
  static void OnFileLoaded();
  // Builds the table from a parsed document, then marks it loaded.
  void Load(const XmlDocument& document);
  // The same from the document's root node (tests and tools).
  void LoadFromRoot(const XmlNode& root);
  // Releases every record; the table is not loaded afterwards.
  void Clear();

  bool IsLoaded() const { return m_loaded; }
  u32 Size() const { return m_defs.Size(); }
  // Null for an empty or unknown name.
  const SpellDef* FindByName(const char* text, u32 length) const;
  const SpellDef* FindByName(StringView text) const { return FindByName(text.ptr, text.len); }
  // The record whose interned name is that very entry.
  const SpellDef* FindByKey(const SharedString& key) const;
  // The record at a table position; null outside the table.
  const SpellDef* GetByIndex(u32 index) const;
  // The gameplay definitions' check: names, duplicates and target caps, each finding logged.
  void CheckData() const;

 private:
  SpellDef* ReadSpell(const XmlNode& element);
  void BuildIndex();

  Vector<SpellDef*> m_defs;
  Vector<u32> m_buckets;  // record index per bucket head, 0xFFFFFFFF empty
  Vector<u32> m_next;     // next record index per record
  // Per record, beside the chain: its name's hash and entry, so a walk touches no record until a match.
  Vector<u32> m_hashes;
  Vector<const SharedStringEntry*> m_entries;
  u32 m_mask = 0;
  bool m_loaded = false;
  ObjectPool m_pool{"Game/SpellDef", sizeof(SpellDef)};
};

// Precaches a spell's holder definition and its effects (an unknown name does nothing).
void PrecacheSpell(PreservedAssetSet& set, const char* name);
