/*
 * Reads two heat factors per item subtype from a script table into one process-wide list and finds
 * them again by subtype index. Names are resolved to indices during the load, so the subtype list
 * must be filled first, and the settings must be loaded again if its order changes. Lookups scan
 * the list and fall back to 1 for both factors.
 */
#include "GameShared/ItemSubtypeSettings.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "GameShared/ItemSubtype.h"

namespace {
struct Entry {
  i32 subtype = 0;
  f32 incCoef = 1.0f, decCoef = 1.0f;
};
Vector<Entry>& Entries() {
  static Vector<Entry> entries;
  return entries;
}

f32 Coefficient(const ScriptTable& t, const char* key, const char* subtype) {
  f32 v = 1.0f;
  // When no float can be had for the key the factor is quietly 1; only a value that was read but
  // is infinite or not a number is logged.
  if (!t.GetFloat(key, v)) return 1.0f;
  if (!std::isfinite(v)) {
    CORE_LOG(LOG_ERROR, "KepGameData.ItemSubtypeSettings: '%s'.%s is not a finite number, 1 is used", subtype, key);
    return 1.0f;
  }
  return v;
}
}  // namespace

void ItemSubtypeSettings::Clear() { Entries().Clear(); }

u32 ItemSubtypeSettings::Count() { return Entries().Size(); }

void ItemSubtypeSettings::Load(const ScriptTable& globals, const ItemSubtype& subtypes) {
  Clear();
  ScriptTable kep, settings;
  if (!globals.GetTable("KepGameData", kep) || !kep.GetTable("ItemSubtypeSettings", settings)) return;
  ScriptTableIterator it(settings);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* name = nullptr;
    // An entry without a string key is skipped with no log line, unlike the unknown names below.
    if (!it.GetKeyString(name) || !name) continue;
    const i32 index = subtypes.FindByName(StringView(name));
    if (index < 0) {
      CORE_LOG(LOG_ERROR, "KepGameData.ItemSubtypeSettings: unknown subtype '%s'", name);
      continue;
    }
    if (it.GetValueLuaType() != LUA_TTABLE) {
      CORE_LOG(LOG_ERROR, "KepGameData.ItemSubtypeSettings: '%s' is not a table", name);
      continue;
    }
    const ScriptTable value = it.GetValueTable();
    Entry e;
    e.subtype = index;
    e.incCoef = Coefficient(value, "perk_machine_heat_inc_coef", name);
    e.decCoef = Coefficient(value, "perk_machine_heat_dec_coef", name);
    Entries().PushBack(e);
  }
}

void ItemSubtypeSettings::HeatCoefficients(i32 subtype, f32* incCoef, f32* decCoef) {
  *incCoef = *decCoef = 1.0f;
  for (const Entry& e : Entries())
    if (e.subtype == subtype) {
      *incCoef = e.incCoef;
      *decCoef = e.decCoef;
      return;
    }
}
