/*
 * Builds the stripe definitions from the script globals and hands them to StripeDefTable in one
 * go. LoadStripeDefs walks the "StripeDef" table, turns each named entry of a known type into a
 * record, and checks its lists against "GameplayDef", the blueprint enum and the lookup callbacks.
 * Errors are logged and loading goes on: depending on the field, a bad value is dropped, kept or
 * empties its list. The callbacks in GetStripeDefLookups must be set before loading, as rarity
 * names and subtypes are skipped without them.
 */
#include "Game/Gameplay/Objectives/StripeDefLoader.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "GameShared/Durnvale/StripeDefs.h"

// One shared instance, created on first use and handed out by reference so that callers can fill
// it in.
StripeDefLookups& GetStripeDefLookups() {
  static StripeDefLookups lookups;
  return lookups;
}

namespace {
// An array element (0-based) as text (strings as they are, numbers as their text), copied: the interpreter's
// text lives only while the value is held. Null for other values.
const char* ElementText(const ScriptTable& list, i32 index, String& out) {
  const char* text = nullptr;
  if (!list.GetStringAt(index, text) || !text) return nullptr;
  out = text;
  return out.c_str();
}

// "car_design_slot_types": a bit per blueprint type; a name that does not parse empties the mask.
u32 ReadSlotTypes(const ScriptTable& entry, const char* stripe) {
  ScriptTable list;
  if (!entry.GetTable("car_design_slot_types", list)) return 0;
  TypeInfo* type = TypeRegistry::Global().FindByName(StringView("Durnvale::EBlueprintType"));
  const EnumInfo* names = type ? type->Enum() : nullptr;
  u32 mask = 0;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    String copy;
    const char* text = ElementText(list, i, copy);
    if (!text) continue;
    // 3 doubles as "not found": it stays when the enum is missing or lacks the name, and an entry
    // whose own value is 3 is refused as well.
    i32 value = 3;
    if (names) {
      const i32 at = names->FindIndex(StringView(text));
      if (at >= 0) value = static_cast<i32>(names->Entry(static_cast<u32>(at)).value);
    }
    // The upper bound keeps the shift below within the 32 bits of the mask.
    if (value == 3 || value < 0 || value > 31) {
      CORE_LOG(LOG_ERROR, "StripeDef: Stripe '%s' unknown car design type in table `car_design_slot_types`.", stripe);
      return 0;
    }
    // Values 0 and 2 give 1 | 4 = 5; a repeated name changes nothing.
    mask |= 1u << value;
  }
  return mask;
}

// The gameplay names the definitions know: the keys of the global "GameplayDef".
bool IsGameplay(const ScriptTable& gameplays, const char* name) {
  ScriptTable def;
  return gameplays.IsValid() && name && *name && gameplays.GetTable(name, def);
}
}  // namespace

void LoadStripeDefs(const ScriptTable& globals) {
  Vector<StripeDef> records;
  ScriptTable table;
  if (!globals.IsValid() || !globals.GetTable("StripeDef", table)) {
    CORE_LOG(LOG_ERROR, "StripeDef: can't acquire global table 'StripeDef'.");
    // An empty list is still set, so the table is handed a result on this path too.
    StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(records));
    return;
  }
  ScriptTable gameplayDefs;
  globals.GetTable("GameplayDef", gameplayDefs);
  const StripeDefLookups& lookups = GetStripeDefLookups();
  ScriptTableIterator it(table);
  for (bool more = it.Begin(); more; more = it.Next()) {
    // Entries that are not tables, or have no usable text key, are passed over without a log line.
    if (it.GetValueLuaType() != 5) continue;  // a table
    const char* name = nullptr;
    if (!it.GetKeyString(name) || !name || !*name) continue;
    const ScriptTable entry = it.GetValueTable();
    const char* typeText = "";
    entry.GetString("type", typeText);
    const i32 type = StripeTypeFromName(StringView(typeText ? typeText : ""));
    // Tested before the record is added, so an unknown type leaves no half-filled record behind.
    if (type < 0) {
      CORE_LOG(LOG_ERROR, "StripeDef: unknown type of stripe '%s'.", name);
      continue;
    }
    // This reference holds only until the next EmplaceBack, which may move the records; each pass
    // adds at most one.
    StripeDef& d = records.EmplaceBack();
    d.name = NameTable::Intern(StringView(name));
    d.type = type;
    entry.GetInt("max_value", d.maxValue);
    // The limits here are only logged: the record stays in the list with the value it was given.
    // For count_require, StripeCredit::CountStripeEvent later counts a value below 1 as 1.
    if (d.maxValue < 1) CORE_LOG(LOG_ERROR, "StripeDef: max_value must be greater than zero for stripe '%s'.", name);
    if (type == STRIPE_MVP_WINNER && d.maxValue != 1)
      CORE_LOG(LOG_ERROR, "StripeDef: max_value must be 1 for stripe '%s' type MVP_WINNER.", name);
    if (entry.GetInt("count_require", d.countRequire) && d.countRequire < 1)
      CORE_LOG(LOG_ERROR, "StripeDef: battle_value must be greater than zero for stripe '%s'.", name);
    const char* rarity = nullptr;
    // The "rarity" key is read twice, as a name for the lookup and as a plain number. The number
    // is preset to -1 because the result of its read is not checked.
    if (lookups.itemRarity && entry.GetString("rarity", rarity) && rarity) d.rarity = lookups.itemRarity(rarity);
    d.rarityNumber = -1;
    entry.GetInt("rarity", d.rarityNumber);
    entry.GetInt("gameplay_difficulty", d.gameplayDifficulty);
    const char* faction = nullptr;
    if (entry.GetString("mob_faction", faction) && faction) {
      const i32 f = FactionByName(faction);
      // A result of 7 from FactionByName is stored as -1.
      d.faction = f == 7 ? -1 : f;
    }
    const char* scriptEvent = nullptr;
    if (entry.GetString("script_event", scriptEvent) && scriptEvent && *scriptEvent)
      d.scriptEvent = NameTable::Intern(StringView(scriptEvent));
    ScriptTable list;
    if (entry.GetTable("gameplays", list)) {
      const i32 n = list.Length();
      for (i32 i = 0; i < n; ++i) {
        String copy;
        const char* g = ElementText(list, i, copy);
        // An unknown gameplay drops only itself and the rest of the list is kept, unlike the slot
        // types, where one bad name clears the whole mask.
        if (!IsGameplay(gameplayDefs, g)) {
          CORE_LOG(LOG_ERROR, "StripeDef: unknown gameplay '%s' found in stripe '%s'.", g ? g : "", name);
          continue;
        }
        d.gameplays.PushBack(NameTable::Intern(StringView(g)));
      }
    }
    if (lookups.itemSubtype && entry.GetTable("subtypes", list)) {
      const i32 n = list.Length();
      for (i32 i = 0; i < n; ++i) {
        String copy;
        const char* s = ElementText(list, i, copy);
        const i32 subtype = s ? lookups.itemSubtype(s) : -1;
        // Zero and negative results count as unknown, as does an element that has no text.
        if (subtype <= 0) {
          CORE_LOG(LOG_ERROR, "StripeDef: unknown subtype '%s' found in stripe '%s'.", s ? s : "", name);
          continue;
        }
        // Subtypes are kept sorted and unique whatever the script's order: 5, 2, 5 becomes 2, 5,
        // with the second 5 logged and skipped.
        auto at = std::lower_bound(d.subtypes.begin(), d.subtypes.end(), subtype);
        if (at != d.subtypes.end() && *at == subtype) {
          CORE_LOG(LOG_ERROR, "StripeDef: duplicate subtype '%s' found in stripe '%s'.", s, name);
          continue;
        }
        d.subtypes.Insert(static_cast<u32>(at - d.subtypes.begin()), subtype);
      }
    }
    d.carDesignSlotTypes = ReadSlotTypes(entry, name);
    // The record's own default stands unless the key is really read.
    bool enabled = true;
    if (entry.GetBool("enabled", enabled)) d.enabled = enabled;
  }
  // The records are moved into the call, so the local list must not be used afterwards.
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(records));
}
