// The numbers of perk definitions and of the car's hero as the car, its parts and modules read them: a key of the script
// table `Perk` entry named by an item's qualifier (or by name), a boolean of it, and the perk an item
// definition names under "perk". Read at call time, so a reload of the scripts is seen at once; a
// missing table, entry or key answers false (the callers count it as 0). Installed at start-up beside
// the car's hooks; a test's own answers stay in place. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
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
void Install();
void Remove();
}  // namespace CarPerkNumbers
