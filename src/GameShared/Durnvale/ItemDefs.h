// What the settings checks read of the item definitions: by interned name, whether an item can be
// traded and in which game modules it exists. The game data definitions own the items and fill this
// table when they load; until then it is empty and no name is an item.
//
// Game thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

struct ItemDefInfo {
  SharedString name;
  bool tradeable = false;
  u32 gameModules = 0;  // bit 0: the first game module
};

namespace ItemDefs {

void Set(const Vector<ItemDefInfo>& defs);
void Clear();
// Identity of interned names; null for a name that is not an item.
const ItemDefInfo* Find(const SharedString& name);
// Tradeable and present in the first game module.
inline bool IsTradeable(const ItemDefInfo& def) { return def.tradeable && (def.gameModules & 1u); }

}  // namespace ItemDefs
