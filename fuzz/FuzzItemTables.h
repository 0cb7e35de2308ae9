// The item table a fuzz target's item blocks resolve compact ids against: two items, no perks.
#pragma once
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Game/Entity/DamageInfo.h"
#include "GameShared/FakeGameDefinitions.h"

namespace fuzz {

inline void MakeItemTables() {
  static settingstest::FakeGameDefinitions* defs = [] {
    auto* d = new settingstest::FakeGameDefinitions();
    d->AddItem("fuzz_plate");
    d->AddItem("fuzz_gun");
    return d;
  }();
  (void)defs;
}

// What a read may leave: one of the two items (no perk) or none at all.
inline bool KnownItem(const DamageItems::ItemRef& item) {
  if (item.qualifier != 0) return false;
  if (item.Empty()) return item.value == 0 && !item.flag;
  const char* name = NameTable::GetText(item.name);
  return std::strcmp(name, "fuzz_plate") == 0 || std::strcmp(name, "fuzz_gun") == 0;
}

}  // namespace fuzz
