// The cooldown and work time of a car module or skill: computed from its item's timing and every bonus
// that applies, started at game times and replicated to clients. A bonus b acts as the factor
// 1 + b (b >= 0) or 1 / (1 - b) (b < 0).
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;
class EngineEntity;

// The timing extension of an item definition.
struct SkillTimingDef {
  u8 fixedCooldown = 0;
  u8 fixedWorkTime = 0;
  u8 noWorkBonus = 0;
  f32 cooldown = 1.0f;
  f32 workTime = 10.0f;
};

// Records of the subsystems that own them (the item statistics, perks, car modifier definitions and
// PvE modifier sets). The timer only hands them to the sources below, which know their layout.
struct EquipmentRecord;
struct PerkList;
struct ModifierDefinition;
struct PveModifierSet;
class ScriptTable;

// What the item table says of an item definition.
struct SkillTimingItem {
  const SkillTimingDef* timing = nullptr;  // null: the definition has no timing extension
  u32 category = 0;                        // the item's category bit
};

// A value of a modifier definition and the item categories it is restricted to.
struct SkillModifierValue {
  f32 value = 0.0f;
  bool restricted = false;  // the key counts only for items of `categories`
  u32 categories = 0;
};

// Where Compute reads the bonuses of the subsystems above the entity core. Each hook is optional:
// without it the source is absent, with the answer given beside it. The owners install theirs at
// start-up: the item table the definition lookup, the statistics and the equipment records; the perk
// definitions the perk hook; the PvE gameplay modes theirs; the car definitions the modifier values.
// Main thread only.
struct SkillTimingSources {
  // The definition of the item name; false when the item table has none (Compute stops there).
  bool (*itemDefinition)(u32 itemName, SkillTimingItem* out) = nullptr;
  // The statistics multipliers held for an item definition or an item's second name (false: none).
  bool (*statisticsMultipliers)(u32 name, f32* cooldownMul, f32* workTimeMul) = nullptr;
  // The multipliers of an equipment record (false: none).
  bool (*equipmentMultipliers)(const EquipmentRecord& record, f32* cooldownMul, f32* workTimeMul) = nullptr;
  // The sum of the cooldown multipliers of the list's perks whose definition carries the perk
  // extension (0).
  f32 (*perkCooldownMultiplier)(const PerkList& perks) = nullptr;
  // Lets a PvE modifier set of a tier below 3 change the base cooldown ("cooldown") and work time
  // ("work_time") of items of the category (unchanged).
  void (*pveAdjust)(const PveModifierSet& set, i32 tier, u32 category, f32* cooldown, f32* workTime) = nullptr;
  // A key of a modifier definition with its category restriction; false when the key is missing.
  bool (*modifierValue)(const ModifierDefinition& def, const char* key, SkillModifierValue* out) = nullptr;
};

SkillTimingSources& SkillTimingHooks();

// The bonus sources Compute is given besides the owner; every one may be absent.
struct SkillTimingArgs {
  const EquipmentRecord* equipment[2] = {};
  const PerkList* perks = nullptr;
  const ModifierDefinition* modifier = nullptr;
  const ScriptTable* skillScript = nullptr;  // "skill_cooldown_mul", "skill_work_time_mul"
  const PveModifierSet* pve = nullptr;
  i32 pveTier = 0;
  f32 extra[4] = {};  // T += e0, w += e1, S += e2, c += e3
};

// The one-shot bonuses of a skill, which a started cooldown consumes.
struct SkillBonuses {
  f32 cooldownBonus = 0.0f;  // persistent
  f32 oneShotCooldownBonus = 0.0f;
  f32 oneShotCooldownFactor = 1.0f;
  f32 oneShotWorkBonus = 0.0f;
};

struct SkillTimer {
  EngineEntity* owner = nullptr;
  SkillBonuses* skill = nullptr;  // set when the owner is a skill
  f64 cooldownEnd = 0.0;
  f64 workEnd = 0.0;
  f32 lastCooldown = 0.0f;
  f32 cooldown = 1.0f;
  f32 workTime = 10.0f;
  f32 lastWork = 0.0f;
  bool fixedCooldown = false;
  bool fixedWorkTime = false;
  bool noWorkBonus = false;

  // Fills cooldown, workTime and the three flags from the owner's item (its KepItemComponent) and
  // every bonus that applies. An item the table does not know leaves 1 s and 10 s and the old flags.
  void Compute(const EngineEntity* owner, const SkillTimingArgs& args);
  f64 StartCooldown(f32 length);
  void StartWork(f32 length, f32 minimum);
  // workEnd, cooldownEnd, lastCooldown, lastWork as delta-coded floats.
  void WriteNetState(BitStreamDelta& stream) const;
  // The end times move from the server's clock to the local one; a failed read changes nothing.
  bool ReadNetState(BitStreamDelta& stream, f64 latestServerTime, f64 localTime);
};
