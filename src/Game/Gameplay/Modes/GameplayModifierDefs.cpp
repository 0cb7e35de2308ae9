/*
 * Turns a script table into a sorted list of named modifier sets and lets the rules and the cars
 * look them up. Loading reads each definition's parameters into lists of modifiers, sorts the
 * definitions and only then numbers them. That number is what the rules are given for a name, and
 * a player's stored reference leads back through it to the modifier set. Lookups return pointers
 * into the one shared list, so they hold only until the list is next rebuilt or cleared.
 */
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/GameplayHooks.h"
#include "GameShared/GameDefinitions.h"

namespace gameplay_modifier_defs {
std::vector<GameplayModifierDef>& List() {
  static std::vector<GameplayModifierDef> list;
  return list;
}

// A name's position here is both its bit in the movement mask and the vehicle kind number, so the
// order must not change.
constexpr const char* kVehicleKinds[3] = {"Car", "Helicopter", "Walker"};

// A string, or an array read as strings: each name goes to `take`.
template <typename Take>
void EachName(const ScriptTable& modifier, const char* key, Take take) {
  const ScriptValueType type = modifier.GetFieldType(key);
  const char* one = nullptr;
  if (type == ScriptValueType::String && modifier.GetString(key, one)) {
    take(one);
  } else if (type == ScriptValueType::Table) {
    ScriptTable list;
    modifier.GetTable(key, list);
    const i32 n = list.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* name = nullptr;
      // An array entry that is not a string is passed on as null, so the receiver logs it instead
      // of it vanishing unnoticed. A key that is missing or of another type calls nothing.
      take(list.GetStringAt(i, name) ? name : nullptr);
    }
  }
}

// Only a missing or unknown operator makes this fail. A bad subtype, vehicle or definition name is
// logged and skipped, and the modifier is kept with the names that were good.
bool ReadModifier(const ScriptTable& t, CarModifier& out) {
  const char* op = nullptr;
  if (t.GetFieldType("operator") != ScriptValueType::String || !t.GetString("operator", op) || !op[0]) {
    CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Operator name is missing or empty");
    return false;
  }
  if (std::strcmp(op, "Multiply") == 0)
    out.kind = CarModifier::kFactor;
  else if (std::strcmp(op, "Add") == 0)
    out.kind = CarModifier::kAdditive;
  else if (std::strcmp(op, "Override") == 0)
    out.kind = CarModifier::kOverride;
  else {
    CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Unknown operator name: '%s'", op);
    return false;
  }
  // The value is optional: it starts at 0, and the modifier is accepted whether or not the table
  // has one.
  out.value = 0.0f;
  t.GetFloat("value", out.value);
  EachName(t, "subtype", [&](const char* name) {
    if (!name || !name[0]) {
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Subtype name is empty");
      return;
    }
    const i32 index = GameDefinitions::Get().SubtypeIndex(StringView(name));
    // The mask holds 64 subtypes; a table past that cannot be told apart and is refused.
    if (index < 1 || index >= 64) {
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Invalid subtype name: '%s'", name);
      return;
    }
    // Index 5 sets bit 5, which is mask 32. The 64-bit one is needed because shifting a plain int
    // by 32 or more is undefined. Bit 0 stays clear, since indices below 1 were refused.
    out.subtypeMask |= u64(1) << index;
  });
  EachName(t, "carType", [&](const char* name) {
    if (!name || !name[0]) {
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: carType name is empty");
      return;
    }
    for (u32 k = 0; k < 3; ++k)
      if (std::strcmp(name, kVehicleKinds[k]) == 0) {
        // "Car" gives 1, "Helicopter" 2 and "Walker" 4, so an array with "Car" and "Walker" ends
        // as 5.
        out.movementMask |= 1u << k;
        return;
      }
    CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Invalid carType name: '%s'", name);
  });
  EachName(t, "def", [&](const char* name) {
    if (!name || !name[0]) {
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Def name is missing or empty");
      return;
    }
    out.items.PushBack(NameTable::Intern(StringView(name)));
  });
  return true;
}

void ReadParameters(GameplayModifierDef& def, const ScriptTable& params) {
  ScriptTableIterator it(params);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    // The key's type is tested before it is read, so a number key is refused rather than taken as
    // text.
    if (lua_type(it.State(), -1) != LUA_TSTRING || !it.GetKeyString(key) || !key[0]) {
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: Param name is missing or empty");
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: '%s': can't read parameter modifiers table", def.name.c_str());
      continue;
    }
    // The list is made before its value is checked, so a parameter whose value is not a table
    // still leaves an empty list under its key.
    CarModifierList& list = def.params.Add(StringView(key));
    if (it.GetValueLuaType() != LUA_TTABLE) {
      CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: '%s': can't read moidifer table.", key);
      continue;
    }
    const ScriptTable modifiers = it.GetValueTable();
    const i32 n = modifiers.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable one;
      // A fresh modifier for each entry keeps the masks and items of one from running into the
      // next.
      CarModifier m;
      if (!modifiers.GetTableAt(i, one) || !ReadModifier(one, m)) {
        CORE_LOG(LOG_ERROR, "GameplayModifierDef::LoadDefs: '%s': can't read modifier info table.", key);
        continue;
      }
      list.modifiers.PushBack(std::move(m));
    }
  }
}

// The rules' gameplay modifier of a slot (stored as index + 1), for the cars built in the battle.
const CarModifierSet* PlayerModifiers(i32 player) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || player < 0 || player >= static_cast<i32>(GameplayRules_Kep::kSlots)) return nullptr;
  const i32 ref = rules->playerDefinition[player];
  // A reference of 0 means no modifier, and 3 means index 2. At returns null past the end, so a
  // reference beyond the list gives no modifiers.
  const GameplayModifierDef* def = ref > 0 ? GameplayModifierDefs::At(static_cast<u32>(ref - 1)) : nullptr;
  return def ? &def->params : nullptr;
}
}  // namespace gameplay_modifier_defs

using namespace gameplay_modifier_defs;

namespace GameplayModifierDefs {
void LoadDefs() {
  std::vector<GameplayModifierDef>& list = List();
  // Every pointer that At, Find or PlayerModifiers gave out points into this vector and ends here.
  list.clear();
  lua_State* L = ScriptSystem::GetState();
  ScriptTable root;
  if (L) {
    lua_getglobal(L, "GameplayModifierDef");
    root = ScriptTable::FromStack(L, -1);
    lua_pop(L, 1);
  }
  if (!root.IsTable()) {
    CORE_LOG(LOG_WARNING, "GameplayModifierDef::LoadDefs: Failed to find global table 'GameplayModifierDef'");
    return;
  }
  list.reserve(static_cast<size_t>(root.CountEntries()));
  ScriptTableIterator it(root);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* name = nullptr;
    if (lua_type(L, -1) != LUA_TSTRING || it.GetValueLuaType() != LUA_TTABLE || !it.GetKeyString(name) || !name[0])
      continue;
    GameplayModifierDef& def = list.emplace_back();
    def.name = SharedString(StringView(name));
    ReadParameters(def, it.GetValueTable());
  }
  // Lua walks a table in no fixed order. Sorting makes a definition's index depend on the set of
  // names alone. On equal hashes "ab" comes before "abc".
  std::sort(list.begin(), list.end(), [](const GameplayModifierDef& a, const GameplayModifierDef& b) {
    if (a.name.Hash() != b.name.Hash()) return a.name.Hash() < b.name.Hash();
    // Equal hashes: the texts byte by byte, the shorter first on a common prefix.
    const StringView x = a.name.View(), y = b.name.View();
    const int c = std::memcmp(x.ptr, y.ptr, x.len < y.len ? x.len : y.len);
    return c != 0 ? c < 0 : x.len < y.len;
  });
  // The indices are given after the sort, because sorting moves the elements.
  for (size_t i = 0; i < list.size(); ++i) list[i].index = static_cast<i32>(i);
}

void Clear() { List().clear(); }
u32 Count() { return static_cast<u32>(List().size()); }
const GameplayModifierDef* At(u32 index) { return index < List().size() ? &List()[index] : nullptr; }

const GameplayModifierDef* Find(StringView name) {
  for (const GameplayModifierDef& d : List())
    if (d.name.Equals(name)) return &d;
  return nullptr;
}

void ApplyGameplayModifiers(const GameplayModifierDef* def, f32& value, StringView key, u32 itemDef, i32 itemSubtype,
                            u32 vehicleKind) {
  if (!def || key.len == 0 || itemDef == 0 || vehicleKind >= 3) return;
  def->params.Apply(value, key, CarModifierTarget{itemDef, itemSubtype, vehicleKind});
}

void Install() {
  Rules::RulesServices& s = Rules::RulesExternal();
  s.findGameplayModifier = [](const char* name, u32* id) {
    const GameplayModifierDef* def = Find(StringView(name));
    // The id is written only on a match, so the caller must test the result before using it.
    if (def) *id = static_cast<u32>(def->index);
    return def != nullptr;
  };
  s.gameplayModifierCount = [] { return Count(); };
  Gameplay().playerCarModifiers = &PlayerModifiers;
  // The script state must already hold the definitions by now; without a state the list stays
  // empty and a warning is logged.
  LoadDefs();
}
}  // namespace GameplayModifierDefs
