// Item tags as the game data definitions name them ("gamedata/item_tags.xml"): the 64-bit mask of the
// tag names a definition lists under a key. The definitions' owner installs the reader with its tag
// table; until then every mask is 0 (no tags). Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class ScriptTable;

struct ItemTagDef {
  // The mask of the names listed under `key` of the definition table (0 when none).
  u64 (*maskOf)(const ScriptTable& definition, const char* key) = nullptr;
  // The bit of one tag name; a name that is no tag gets the unknown-tag bit (0 until installed).
  u64 (*tagMask)(StringView name) = nullptr;

  static u64 Mask(const ScriptTable& definition, const char* key) {
    return Reader().maskOf ? Reader().maskOf(definition, key) : 0;
  }
  static u64 TagMask(StringView name) { return Reader().tagMask ? Reader().tagMask(name) : 0; }
  static ItemTagDef& Reader() {
    static ItemTagDef reader;
    return reader;
  }
};
