// The item tag registry: every tag name the entity definitions list under "item_tags" gets a bit, in
// the order of the sorted definitions and of each list (the bit is the registration index modulo 64).
// Rebuilt with every load of the definitions; the tag readers of the car parts, the weapons, the
// projectiles and the spells ask it once `Install` has run (at start-up). A list is an array of names
// or one text of names separated by "|". Main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class ScriptTable;
struct EntityDefEntry;

namespace ItemTags {
// Forgets every tag, then registers those the definitions list.
void Rebuild(const std::vector<EntityDefEntry>& records);
void Clear();
// Registers a name (a name already known keeps its bit); its bit.
u64 Register(StringView name);
// The bit of a registered name; 0 for a name that is no tag.
u64 GetBit(StringView name);
// The bit of a registered name; for any other name the bit just past the last registered tag, which
// no registered tag has (all bits taken: 0).
u64 GetTagMask(StringView name);
u32 Count();
// The mask of the names listed under `key` of a definition (unknown names add nothing).
u64 MaskOf(const ScriptTable& definition, const char* key);
// Start-up: the registry answers the tag readers that are still empty.
void Install();
}  // namespace ItemTags
