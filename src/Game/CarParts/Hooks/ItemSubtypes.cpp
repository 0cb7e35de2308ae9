/*
 * Each name lookup first turns away a null or empty name and game data that has not loaded, so
 * callers may ask at any time and get -1 or false instead of a failure.
 */
#include "Game/CarParts/Hooks/ItemSubtypes.h"

#include "GameShared/GameDefinitions.h"

namespace ItemSubtypes {
i32 OfItem(const char* name) {
  if (!name || !*name || !GameDefinitions::IsLoaded()) return -1;
  const ItemDefInfo* info = GameDefinitions::Get().FindItem(SharedString(name));
  return info ? info->subtype : -1;
}

bool TableLoaded() { return GameDefinitions::IsLoaded(); }

bool IsItem(const char* name) {
  return name && *name && GameDefinitions::IsLoaded() && GameDefinitions::Get().FindItem(SharedString(name));
}

i32 IndexOf(const char* subtype) {
  if (!subtype || !*subtype || !GameDefinitions::IsLoaded()) return -1;
  return GameDefinitions::Get().SubtypeIndex(StringView(subtype));
}
}  // namespace ItemSubtypes
