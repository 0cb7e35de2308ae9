/*
 * Keeps decal definitions in one process-wide hash map, built on first use. Set overwrites an
 * existing entry in place, so pointers from Find last until Clear.
 */
#include "Engine/Renderer/DecalDefinitions.h"

#include <unordered_map>

namespace {
std::unordered_map<u32, DecalDefinition>& Table() {
  static std::unordered_map<u32, DecalDefinition> s_table;
  return s_table;
}
}  // namespace

const DecalDefinition* DecalDefinitions::Find(u32 id) {
  const auto it = Table().find(id);
  return it == Table().end() ? nullptr : &it->second;
}

void DecalDefinitions::Set(u32 id, const DecalDefinition& definition) { Table()[id] = definition; }

void DecalDefinitions::Clear() { Table().clear(); }
