// The item subtypes of the game data's item table, for the battle's readers of item definitions
// (kept apart from them: the game data's item reference is a type of its own). Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace ItemSubtypes {
// The subtype index of the item of that name; -1 before the game data has loaded or for an item it
// does not hold.
i32 OfItem(const char* name);
// Whether the game data's item table has loaded, and whether it holds an item of that name (false
// before it has loaded).
bool TableLoaded();
bool IsItem(const char* name);
// The index of a subtype name in the subtype table; -1 for an unknown name.
i32 IndexOf(const char* subtype);
}  // namespace ItemSubtypes
