// What the settings checks read of the item definitions: by interned name, whether an item can be
// traded and in which game modules it exists.
#pragma once
#include "GameShared/Durnvale/DefTable.h"

struct ItemDefInfo {
  SharedString name;
  bool tradeable = false;
  u32 gameModules = 0;  // bit 0: the first game module
};

struct ItemDefs : DefTable<ItemDefInfo> {
  // Tradeable and present in the first game module.
  static bool IsTradeable(const ItemDefInfo& def) { return def.tradeable && (def.gameModules & 1u); }
};
