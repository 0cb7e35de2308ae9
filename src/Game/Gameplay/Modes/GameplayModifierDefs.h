// The gameplay modifier definitions: per battle kind changes of car and part numbers, read from the
// Lua global table `GameplayModifierDef`. A gameplay names one ("gameplay_modifier"); the rules keep
// it per player slot, and a car built for the battle reads its numbers through the definition's
// modifier set (the car modifier rule of CarModifiers.h, movement types 0 Car, 1 Helicopter, 2 Walker).
//
// One process-wide list, sorted by the names' FNV-1a hash and then their text, rebuilt by LoadDefs and
// emptied by Clear. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "Game/Car/CarModifiers.h"

struct GameplayModifierDef {
  SharedString name;
  i32 index = 0;
  CarModifierSet params;  // one list per parameter key, in the entry's traversal order
};

namespace GameplayModifierDefs {
// Rebuilds the list from `GameplayModifierDef`; malformed pieces are logged at ERROR and left out (a
// missing table at WARNING, leaving the list empty).
void LoadDefs();
void Clear();
u32 Count();
const GameplayModifierDef* At(u32 index);
// By exact name; null for none.
const GameplayModifierDef* Find(StringView name);
// The value through the definition's modifiers of `key` for the item definition (name id) and its
// subtype, on a vehicle of kind 0..2; nothing for a null definition, an empty key, no item definition
// or a kind of 3 or more.
void ApplyGameplayModifiers(const GameplayModifierDef* def, f32& value, StringView key, u32 itemDef, i32 itemSubtype,
                            u32 vehicleKind);
// The rules' lookups and the cars' per-player modifier set (start-up); loads the list.
void Install();
}  // namespace GameplayModifierDefs
