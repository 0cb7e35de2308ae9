/*
 * Answers questions about perks, heroes and items for the car, skill, booster, timer and score
 * rules by reading script tables. Perk values come from the global "Perk" table, item values from
 * the entity definitions, and hero values from the parameters of the car's hero, limited by item.
 * The float readers with an out pointer leave it untouched when the value is missing or not
 * finite, so a caller's default survives. Two answers, the item timing and the timer's modifier,
 * hand out pointers to static storage that a later call overwrites, so they must be used at once
 * and on the main thread.
 */
#include "Game/CarParts/Hooks/CarPerkNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/TempMemory.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/CarParts/Hooks/ItemSubtypes.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/CarParts/Garage/EditorPartMarks.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Game/Entity/SkillTimer.h"
#include "GameShared/CarHeroDef.h"

extern CVar leviathan_subtypePowerThreshold;
extern CVar leviathan_subtypeExtraPowerMul;

// The modifier definition a skill's timer reads: the hero of the skill's car, each of its keys restricted
// to the item subtypes of the key's restriction mask.
struct ModifierDefinition {
  // Null when the car has no hero; HeroModifierValue then reports no value.
  const CarHeroDef* hero = nullptr;
};

namespace CarPerkNumbers {
namespace {
// The script table is keyed by text, so the interned id is turned back into its name first. The
// entry is meaningful only when this returns true.
bool PerkEntry(u32 perkName, ScriptTable& entry) {
  const ScriptSystem* scripts = ScriptSystem::Get();
  if (!perkName || !scripts) return false;
  ScriptTable perks;
  if (!scripts->Globals().GetTable("Perk", perks)) return false;
  const char* name = NameTable::GetText(perkName);
  return name && name[0] && perks.GetTable(name, entry);
}

// The item's qualifier is the perk's name; an item without one has the id 0 and is refused in
// PerkEntry.
bool ItemPerkNumber(const DamageItems::ItemRef& item, const char* key, f32* out) {
  return PerkFloat(item.qualifier, key, out);
}
// False covers an unknown perk, an absent key and a flag set to false alike.
bool ItemPerkFlag(const DamageItems::ItemRef& item, const char* key) {
  ScriptTable entry;
  bool v = false;
  return key && PerkEntry(item.qualifier, entry) && entry.GetBool(key, v) && v;
}
}  // namespace

// Gives the hero's parameter only if the hero grants it to this item: first the value must exist,
// then the item's subtype must pass the key's mask, and for three keys the item must not be on the
// exclusion list.
bool HeroNumber(const Car& car, const DamageItems::ItemRef& item, const char* key, f32* out) {
  const CarHeroDef* hero = car.m_hero.def;
  f32 v = 0.0f;
  if (!hero || !key || !out || !hero->params.IsTable() || !hero->params.GetFloat(key, v) || !std::isfinite(v))
    return false;
  const u64 mask = hero->RestrictionMask(key);
  // A mask of 0 means the key is unrestricted and the subtype is not even looked up.
  if (mask != 0) {
    const i32 subtype = item.name ? ItemSubtypes::OfItem(NameTable::GetText(item.name)) : -1;
    // Under a mask of 0x0A, subtypes 1 and 3 pass and 2 is refused. A nameless item has subtype -1
    // and is refused by any restriction; the limit of 64 also keeps the shift defined.
    if (subtype < 0 || subtype >= 64 || (mask & (u64{1} << subtype)) == 0) return false;
  }
  // Only the mass and speed-limit keys heed the hero's item exclusions.
  if (std::strcmp(key, "mass_mul") == 0 || std::strcmp(key, "speed_limit_add") == 0 ||
      std::strcmp(key, "speed_limit_mul") == 0)
    if (const Vector<u32>* banned = hero->ProhibitedItems(key))
      for (u32 name : *banned)
        if (name != 0 && name == item.name) return false;
  *out = v;
  // The output was written only after every test passed, so a refusal never leaves a half-decided
  // value behind.
  return true;
}

// Both outputs are optional, so a caller can pass null for them and use this purely as a test that
// the item has a definition, as the cabin perk's weapon check does.
bool ItemDefinition(const DamageItems::ItemRef& item, u32* defName, i32* subtype) {
  const EntityDefTable* defs = EntityDefTable::Get();
  if (item.Empty() || !defs || !defs->Find(item.name)) return false;
  if (defName) *defName = item.name;
  if (subtype) *subtype = ItemSubtypes::OfItem(NameTable::GetText(item.name));
  return true;
}

// Reads the same parameters as HeroNumber, but leaves the verdict on the item to the hero's
// IsModifierAllowed, whichever key is asked for.
bool PerkParameter(const Car& car, const DamageItems::ItemRef& item, const char* key, f32* out) {
  const CarHeroDef* hero = car.m_hero.def;
  f32 v = 0.0f;
  if (!hero || !key || !out || !hero->params.IsTable() || !hero->params.GetFloat(key, v) || !std::isfinite(v))
    return false;
  const i32 subtype = item.name ? ItemSubtypes::OfItem(NameTable::GetText(item.name)) : -1;
  if (!hero->IsModifierAllowed(key, item.name, subtype)) return false;
  *out = v;
  return true;
}

bool PerkFloat(u32 perkName, const char* key, f32* out) {
  ScriptTable entry;
  f32 v = 0.0f;
  // NaN and infinity count as missing, since either would spread through the caller's arithmetic.
  if (!key || !out || !PerkEntry(perkName, entry) || !entry.GetFloat(key, v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The result says whether the item has a definition, not whether it has a perk: true with a name
// of 0 is a known item without one. The output pointer must not be null, and it is left alone on
// false.
bool ItemDefinitionPerk(u32 itemName, u32* perkName) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && itemName ? defs->Find(itemName) : nullptr;
  if (!def) return false;
  const char* perk = nullptr;
  const bool named = def->scriptTable && def->scriptTable->GetString("perk", perk) && perk && perk[0];
  *perkName = named ? NameTable::Intern(StringView(perk)) : 0;
  return true;
}

// Describes an item to the skill timer: its category bit and, if the definition gives any length,
// its cooldown and work time. False means the name does not lead to an item definition.
bool SkillTimingItemOf(u32 itemName, SkillTimingItem* out) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && itemName ? defs->Find(itemName) : nullptr;
  const ScriptTable* t = def ? def->scriptTable : nullptr;
  // The "item_type" key is what marks a definition as an item here.
  if (!t || !t->HasKey("item_type") || !out) return false;
  const char* name = NameTable::GetText(itemName);
  const i32 subtype = ItemSubtypes::OfItem(name);
  // Subtype 5 becomes 1 << 5 = 32. An unknown subtype, or one from 32 up, has no bit and so
  // belongs to no category.
  out->category = subtype >= 0 && subtype < 32 ? 1u << subtype : 0u;
  out->timing = nullptr;
  // With neither length the item is still known, so the answer is true with a null timing; the
  // flags below do not create a timing by themselves.
  if (!t->HasKey("cooldown") && !t->HasKey("work_time")) return true;
  static SkillTimingDef s_timing;  // main thread only: the timer reads it within its call
  // Starts again from the defaults, or the values of the item asked about before would show
  // through where this one lacks a key.
  s_timing = SkillTimingDef{};
  // Overwrites the default only with a finite value of zero or more. An absent key keeps the
  // default silently; a negative or non-finite one keeps it and logs an error.
  const auto length = [&](const char* key, f32& value) {
    f32 v = value;
    if (!t->GetFloat(key, v)) return;
    if (std::isfinite(v) && v >= 0.0f)
      value = v;
    else
      CORE_LOG(LOG_ERROR, "ItemDef: '%s' has a bad \"%s\" (%f); %f is used", name ? name : "?", key,
                     static_cast<double>(v), static_cast<double>(value));
  };
  length("cooldown", s_timing.cooldown);
  length("work_time", s_timing.workTime);
  // An absent flag reads as 0.
  const auto flag = [&](const char* key) {
    bool b = false;
    return static_cast<u8>(t->GetBool(key, b) && b);
  };
  s_timing.fixedCooldown = flag("fixed_cooldown");
  s_timing.fixedWorkTime = flag("fixed_work_time");
  s_timing.noWorkBonus = flag("no_work_bonus");
  // Valid only until the next timed item is asked for, because all of them share this one object.
  out->timing = &s_timing;
  return true;
}

constexpr const char* kScoreDamageCoefKey = "score_damage_coef";

// The neutral coefficient 1 stands in for a missing item, definition or key.
f32 ItemScoreDamageCoef(const DamageItems::ItemRef& item) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && item.name ? defs->Find(item.name) : nullptr;
  f32 v = 1.0f;
  // Returns the constant and not v, because v may hold the non-finite number that was just
  // rejected.
  if (!def || !def->scriptTable || !def->scriptTable->GetFloat(kScoreDamageCoefKey, v) || !std::isfinite(v))
    return 1.0f;
  return v;
}

namespace {
// Read with every definition's precache, so that an item first dealing damage mid-battle reads no key
// for the first time.
void ReadScoreKeys(const EntityDef& def) {
  // The result is dropped on purpose; performing the lookup is the whole effect.
  if (def.scriptTable && def.scriptTable->IsTable()) def.scriptTable->HasKey(kScoreDamageCoefKey);
}
}  // namespace

// True means that the definition exists, even if the key does not. The output changes only for a
// finite value, so the caller sets its default beforehand and cannot tell from the result whether
// it was replaced.
bool ItemFloat(u32 itemName, const char* key, f32* out) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && itemName ? defs->Find(itemName) : nullptr;
  if (!def) return false;
  f32 v = 0.0f;
  if (key && out && def->scriptTable && def->scriptTable->GetFloat(key, v) && std::isfinite(v)) *out = v;
  return true;
}

namespace {
// Makes no check of the item itself: it passes on the value with its restriction, for the timer to
// match against the category from SkillTimingItemOf.
bool HeroModifierValue(const ModifierDefinition& def, const char* key, SkillModifierValue* out) {
  const CarHeroDef* hero = def.hero;
  f32 v = 0.0f;
  if (!hero || !key || !out || !hero->params.IsTable() || !hero->params.GetFloat(key, v) || !std::isfinite(v))
    return false;
  const u64 mask = hero->RestrictionMask(key);
  out->value = v;
  // Taken from the full 64-bit mask, before the cut below. A mask with only bit 40 set gives
  // restricted with categories 0, which matches no category; judged after the cut it would look
  // unrestricted.
  out->restricted = mask != 0;
  // The timer's categories are the subtypes' bits below 32 (SkillTimingItemOf).
  out->categories = static_cast<u32>(mask & 0xFFFFFFFFu);
  return true;
}

void CarTimingArgs(const Car& car, const CarSkill&, SkillTimingArgs* args) {
  // Main thread only: the skill reads it within the parameter read this call begins.
  static ModifierDefinition s_modifier;
  // Refreshed from the car on each call, so a changed hero is seen and one car's hero is not
  // carried over to the next.
  s_modifier.hero = car.m_hero.def;
  if (args) args->modifier = s_modifier.hero ? &s_modifier : nullptr;
}

// The perks of an entity's item: the perk its definition names under "perk" and the one its qualifier
// names, each when the perk table holds it.
void ItemPerks(const EngineEntity& owner, const PerkDef** innate, const PerkDef** qualifier, StaticString512_t& text) {
  const DamageItems::ItemRef& item = GetEntityKepItem(&owner);
  *innate = nullptr;
  *qualifier = nullptr;
  // The outputs are reset before the first return, so an item-less entity gives two null perks and
  // an empty text.
  text.Clear();
  if (item.Empty()) return;
  const PerkDefTable& perks = PerkDefTable::Get();
  u32 perkName = 0;
  // A perk name that the table does not hold leaves the pointer null, and the text below is still
  // built.
  if (ItemDefinitionPerk(item.name, &perkName) && perkName) *innate = perks.Find(perkName);
  if (item.qualifier) *qualifier = perks.Find(item.qualifier);
  const char* name = NameTable::GetText(item.name);
  const char* perkText = item.qualifier ? NameTable::GetText(item.qualifier) : nullptr;
  // An item "Saw" with the qualifier "Fast" gives "Saw:Fast", and plain "Saw" without one.
  if (perkText && *perkText)
    text.Format("%s:%s", name ? name : "", perkText);
  else
    text.Format("%s", name ? name : "");
}

// False means that no override is active and the caller's own value stands.
bool OverrideDeactivateValue(f32* out) {
  if (!ActiveOverrideEffects || !out) return false;
  *out = ActiveOverrideEffects->shieldWorkEffectUserParam;
  return true;
}
}  // namespace

// Fills only the slots that are still empty, so an answer set earlier, such as a test's, stays in
// place.
void Install() {
  CarItemServices& items = CarItems();
  if (!items.perkNumber) items.perkNumber = &ItemPerkNumber;
  if (!items.perkFlag) items.perkFlag = &ItemPerkFlag;
  if (!items.heroNumber) items.heroNumber = &HeroNumber;
  if (!items.perkParameter) items.perkParameter = &PerkParameter;
  if (!items.itemDefinition) items.itemDefinition = &ItemDefinition;
  CarSkillServices& skills = GetCarSkillServices();
  if (!skills.perkFloat) skills.perkFloat = &PerkFloat;
  if (!skills.itemDefinitionPerk) skills.itemDefinitionPerk = &ItemDefinitionPerk;
  if (!skills.carTimingArgs) skills.carTimingArgs = &CarTimingArgs;
  if (!skills.overrideEffectValue) skills.overrideEffectValue = &OverrideDeactivateValue;
  BoosterItemServices& booster = GetBoosterItemServices();
  if (!booster.itemFloat) booster.itemFloat = &ItemFloat;
  SkillTimingSources& timing = SkillTimingHooks();
  if (!timing.itemDefinition) timing.itemDefinition = &SkillTimingItemOf;
  if (!timing.modifierValue) timing.modifierValue = &HeroModifierValue;
  GameplayHooks& gameplay = Gameplay();
  if (!gameplay.itemScoreCoef) gameplay.itemScoreCoef = &ItemScoreDamageCoef;
  // There is no slot to test here; the reader is added unconditionally and has to be paired with
  // the call in Remove.
  PrecacheKeyReads::Add(&ReadScoreKeys);
  PerkComponentServices& perkHooks = PerkComponentHooks();
  if (!perkHooks.itemPerks) perkHooks.itemPerks = &ItemPerks;
}

// Clears a slot only while it still holds this code's function, so an answer someone else put
// there survives.
void Remove() {
  CarItemServices& items = CarItems();
  if (items.perkNumber == &ItemPerkNumber) items.perkNumber = nullptr;
  if (items.perkFlag == &ItemPerkFlag) items.perkFlag = nullptr;
  if (items.heroNumber == &HeroNumber) items.heroNumber = nullptr;
  if (items.perkParameter == &PerkParameter) items.perkParameter = nullptr;
  if (items.itemDefinition == &ItemDefinition) items.itemDefinition = nullptr;
  CarSkillServices& skills = GetCarSkillServices();
  if (skills.perkFloat == &PerkFloat) skills.perkFloat = nullptr;
  if (skills.itemDefinitionPerk == &ItemDefinitionPerk) skills.itemDefinitionPerk = nullptr;
  if (skills.carTimingArgs == &CarTimingArgs) skills.carTimingArgs = nullptr;
  if (skills.overrideEffectValue == &OverrideDeactivateValue) skills.overrideEffectValue = nullptr;
  BoosterItemServices& booster = GetBoosterItemServices();
  if (booster.itemFloat == &ItemFloat) booster.itemFloat = nullptr;
  SkillTimingSources& timing = SkillTimingHooks();
  if (timing.itemDefinition == &SkillTimingItemOf) timing.itemDefinition = nullptr;
  if (timing.modifierValue == &HeroModifierValue) timing.modifierValue = nullptr;
  GameplayHooks& gameplay = Gameplay();
  if (gameplay.itemScoreCoef == &ItemScoreDamageCoef) gameplay.itemScoreCoef = nullptr;
  PrecacheKeyReads::Remove(&ReadScoreKeys);
  PerkComponentServices& perkHooks = PerkComponentHooks();
  if (perkHooks.itemPerks == &ItemPerks) perkHooks.itemPerks = nullptr;
}
}  // namespace CarPerkNumbers
