#include "Engine/Renderer/DecalPresets.h"

#include "Core/Containers/Vector.h"

namespace {
struct Entry {
  u32 id;
  DecalPresetSettings settings;
};
Vector<Entry>& Table() {
  static Vector<Entry> table;
  return table;
}
}  // namespace

const DecalPresetSettings* DecalPresets::Find(u32 id) {
  for (const Entry& e : Table())
    if (e.id == id) return &e.settings;
  return nullptr;
}

void DecalPresets::Set(u32 id, const DecalPresetSettings& settings) {
  for (Entry& e : Table())
    if (e.id == id) {
      e.settings = settings;
      return;
    }
  Table().PushBack(Entry{id, settings});
}

void DecalPresets::Clear() { Table().Clear(); }
