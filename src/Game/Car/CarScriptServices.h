// The car's script services: a dye by name, a forced horn, ammunition of one kind, the HUD marker and
// the parts' ammunition refill (each part's own refill, no source). The script methods call them through the script operations table,
// filled when the car's hooks are installed. What belongs to the car parts and the game UI comes
// through the hooks below (each optional: without it that piece does nothing). Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class Car;
class CarPart;

struct CarScriptServiceHooks {
  // A part with a cover: its dye becomes the item of that name (-1 when the name is no item).
  void (*setCoverDye)(CarPart& part, u32 dyeName) = nullptr;
  // The game UI's car listener: the local player's counter of a kind changed.
  void (*ammoChanged)(Car& car, u32 kind, i32 previous, i32 now) = nullptr;
};
CarScriptServiceHooks& CarScriptServices();

// The ammunition kind of a name: "bullet" 0, "shotgun" 1, "explosive" 2, "rocket" 3, "repair" 4; any
// other text (or none) 5. Exact: same length and bytes, case counts.
u32 ParseAmmoKind(const char* name);
u32 CarAmmoTypeFromName(StringView name);
// The name of a kind 0..4 ("" for any other number).
const char* CarAmmoTypeName(u32 kind);
// The car definition's "car_ammo" into the car's ammunition record (the car's spawn).
struct CarScriptState;
class ScriptTable;
void ReadCarAmmo(CarScriptState& record, const ScriptTable* defTable);

void InstallCarScriptServices();
