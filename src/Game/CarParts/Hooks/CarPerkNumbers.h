// The numbers of perk definitions and of the car's hero as the car, its parts and modules read them: a key of the script
// table `Perk` entry named by an item's qualifier (or by name), a boolean of it, and the perk an item
// definition names under "perk". Read at call time, so a reload of the scripts is seen at once; a
// missing table, entry or key answers false (the callers count it as 0). Installed at start-up beside
// the car's hooks; a test's own answers stay in place. The item table's answers to the skill timer and
// the damage bookkeeping come from the same definitions. A parts refresh gives a module's timer the
// car's hero as its modifier definition ("cooldown_mul", "work_time_mul", each heeding the key's subtype
// restriction), and a module's deactivation effect takes the level's active effect override's value.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
struct SkillTimingItem;
namespace DamageItems {
struct ItemRef;
}

namespace CarPerkNumbers {
// A number of the `Perk` entry of that name id; false without one (or a non-finite value).
bool PerkFloat(u32 perkName, const char* key, f32* out);
// The interned "perk" of the entity definition that the item name names (0 when it names none); false
// when no definition has that name.
bool ItemDefinitionPerk(u32 itemName, u32* perkName);
// The car hero's number of a key for one of the car's items (`CarItems().heroNumber`): the key of the
// hero's table, unless the key's restriction leaves out the item's subtype (from the game data's item
// table) or, for "mass_mul", "speed_limit_add" and "speed_limit_mul", its exclusion lists the item.
bool HeroNumber(const Car& car, const DamageItems::ItemRef& item, const char* key, f32* out);
// The car's perk parameter list for one of its modules' items (`CarItems().perkParameter`): the key of
// the hero's table, unless the key's restriction leaves out the item's subtype or its exclusions list
// the item, whatever the key.
bool PerkParameter(const Car& car, const DamageItems::ItemRef& item, const char* key, f32* out);
// The item's definition for the car's modifiers (`CarItems().itemDefinition`): its name id and its
// subtype from the game data's item table (-1 when the table does not hold it); false when no entity
// definition has the item's name.
bool ItemDefinition(const DamageItems::ItemRef& item, u32* defName, i32* subtype);
// The item table's answer for a skill's timer (`SkillTimingHooks().itemDefinition`): false unless the
// name is an item definition (one with "item_type"); its category is its subtype's bit (0 past 31); a
// definition naming "cooldown" or "work_time" has a timing record with those lengths (defaults 1 s and
// 10 s) and its "fixed_cooldown", "fixed_work_time" and "no_work_bonus" flags. A negative or non-finite
// length is logged and its default kept. The record stays valid until the next call.
bool SkillTimingItemOf(u32 itemName, SkillTimingItem* out);
// The "score_damage_coef" of an item's definition, which weights the damage it deals in the assist
// bookkeeping; 1 when the definition or the key is missing or the value is not finite.
f32 ItemScoreDamageCoef(const DamageItems::ItemRef& item);
// A number of the item definition of that name (`GetBoosterItemServices().itemFloat`): false when no
// definition has the name; a missing or non-finite key leaves `out` as it was and still answers true.
bool ItemFloat(u32 itemName, const char* key, f32* out);
void Install();
void Remove();
}  // namespace CarPerkNumbers
