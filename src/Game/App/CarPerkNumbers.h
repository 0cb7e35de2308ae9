// The numbers of perk definitions as the car, its parts and modules read them: a key of the script
// table `Perk` entry named by an item's qualifier (or by name), a boolean of it, and the perk an item
// definition names under "perk". Read at call time, so a reload of the scripts is seen at once; a
// missing table, entry or key answers false (the callers count it as 0). Installed at start-up beside
// the car's hooks; a test's own answers stay in place. Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace CarPerkNumbers {
// A number of the `Perk` entry of that name id; false without one (or a non-finite value).
bool PerkFloat(u32 perkName, const char* key, f32* out);
// The interned "perk" of the entity definition that the item name names (0 when it names none); false
// when no definition has that name.
bool ItemDefinitionPerk(u32 itemName, u32* perkName);
void Install();
void Remove();
}  // namespace CarPerkNumbers
