/*
 * Keeps pairs of colour names taken from a script table and finds the pair for a given colour
 * value. Loading stores interned names only; the named-colour table is first consulted by a
 * lookup, which writes the values back into the shared static pairs.
 */
#include "GameShared/HudAimColors.h"

#include "Core/Base/Log.h"
#include "Core/Base/StringView.h"
#include "Core/Colors/Color.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"

namespace {
Vector<HudAimColorPair>& Pairs() {
  static Vector<HudAimColorPair> pairs;
  return pairs;
}
Vector<u32>& Names() {
  static Vector<u32> names;
  return names;
}

// A colour name given as a string or a number; false for anything else.
bool ReadName(const ScriptTable& entry, const char* key, u32& name) {
  const char* text = nullptr;
  if (entry.GetString(key, text) && text) {
    name = NameTable::Intern(StringView(text));
    return true;
  }
  return false;
}
}  // namespace

void HudAimColor::Resolve() {
  const char* text = NameTable::GetText(name);
  if (const NamedColorEntry* e = text ? NamedColor::Find(StringView(text)) : nullptr) {
    value = e->color;
    resolved = true;
    return;
  }
  CORE_LOG(LOG_ERROR, "HudAimColors: Unexpected color name '%s' (does not present in the Colors table).", text ? text : "");
}

void HudAimColors(const ScriptTable& globals) {
  Vector<HudAimColorPair>& pairs = Pairs();
  Vector<u32>& names = Names();
  // Cleared before the table is looked for, so a reload without the table leaves no old pairs
  // behind.
  pairs.Clear();
  names.Clear();
  ScriptTable list;
  if (!globals.GetTable("UiHudAimColors", list)) {
    CORE_LOG(LOG_INFO, "HudAimColors: Couldn't find global table `UiHudAimColors`.");
    return;
  }
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    HudAimColorPair pair;
    ScriptTable entry;
    if (list.GetTableAt(i, entry)) {
      if (!ReadName(entry, "normal", pair.normal.name))
        CORE_LOG(LOG_ERROR, "HudAimColors: color was undefined in UiHudAimColors[%u].normal", static_cast<u32>(i));
      if (!ReadName(entry, "override", pair.override.name))
        CORE_LOG(LOG_ERROR, "HudAimColors: color was undefined in UiHudAimColors[%u].override", static_cast<u32>(i));
    }
    // Pushed even when the entry is no table or lacks a name, which keeps both lists the same
    // length and in step with the script's indices.
    pairs.PushBack(pair);
    names.PushBack(pair.normal.name);
  }
}

const HudAimColorPair* FindHudAimColors(u32 colour) {
  for (HudAimColorPair& pair : Pairs()) {
    // A name that failed before is tried, and logged, again on each lookup that reaches it.
    if (!pair.normal.resolved) pair.normal.Resolve();
    if (pair.normal.value != colour) continue;
    pair.normal.Resolve();
    // The override is resolved only on a match, so until then its value in HudAimColorPairs() is
    // still 0xFFFFFFFF.
    pair.override.Resolve();
    if (pair.normal.value == pair.override.value)
      CORE_LOG(LOG_ERROR, "HudAimColors: normal `%s` and override `%s` colors have identical values `%u`.",
               NameTable::GetText(pair.normal.name), NameTable::GetText(pair.override.name), pair.normal.value);
    return &pair;
  }
  return nullptr;
}

const Vector<HudAimColorPair>& HudAimColorPairs() { return Pairs(); }
const Vector<u32>& HudAimColorNames() { return Names(); }
