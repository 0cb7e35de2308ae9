/*
 * Keeps one list that pairs each gameplay name with its filter name, refilled from a script table
 * and searched linearly. Rebuild empties the list before it reads, so a failed read leaves no
 * pairs from the previous load and FilterOf then answers with the name it was given.
 */
#include "Game/App/GameplayEntityFilter.h"

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"

namespace GameplayEntityFilter {
namespace {
Vector<Pair>& List() {
  static Vector<Pair> s_pairs;
  return s_pairs;
}
}  // namespace

void Rebuild(const ScriptTable& globals) {
  Clear();
  ScriptTable defs;
  if (!globals.GetTable("GameplayDef", defs)) {
    CORE_LOG(LOG_ERROR, "GameplayEntityFilter: cant acquire global table 'GameplayDef'");
    return;
  }
  ScriptTableIterator it(defs);
  for (bool more = it.Begin(); more; more = it.Next()) {
    if (it.GetValueLuaType() != LUA_TTABLE) continue;
    if (lua_type(defs.State(), -1) != LUA_TSTRING) continue;  // the key copy: only text keys name gameplays
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key || !*key) continue;
    // An entry without filter text is still listed, key paired with key, because GameplayDefs
    // treats Pairs as the known gameplay names.
    const char* filter = key;
    ScriptTable entry = it.GetValueTable();
    const char* given = nullptr;
    if (entry.GetString("filter", given) && given) filter = given;
    List().PushBack(Pair{SharedString(key), SharedString(filter)});
  }
}

void Clear() { List().Clear(); }

StringView FilterOf(StringView gameplay) {
  for (const Pair& p : List())
    if (p.gameplay.Equals(gameplay)) return p.filter.View();
  // This is the caller's own view, valid only as long as the caller's text.
  return gameplay;
}

const Vector<Pair>& Pairs() { return List(); }
}  // namespace GameplayEntityFilter
