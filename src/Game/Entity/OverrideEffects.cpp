/*
 * Reads the override records from script, checks them and picks the one that applies to a level.
 * LoadAll fills the record array through ReadRecord and then indexes it by name for Find; CheckAll
 * reports faults afterwards. SelectActive runs CollectMatches, which tests each record with
 * Matches, and stores its choice in ActiveOverrideEffects, which PrecacheActive and
 * ShieldWorkEffectUserParam read. The active pointer and the matches point into the record array,
 * so a selection has to be made again after each load.
 */
#include "Game/Entity/OverrideEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/PrecacheHandlers.h"

const OverrideEffectsDef* ActiveOverrideEffects = nullptr;

namespace {
Vector<OverrideEffectsDef>& Records() {
  static Vector<OverrideEffectsDef> records;
  return records;
}
HashIndex& Index() {
  static HashIndex index(1024);
  return index;
}
u32 HashOf(u32 nameId) { return static_cast<u32>(NameTable::GetHash(nameId)); }
const char* Text(u32 nameId) { return nameId ? NameTable::GetText(nameId) : ""; }

// Null and empty text both become 0, the id used here for "no name".
u32 InternText(const char* text) { return text && text[0] ? NameTable::Intern(StringView(text)) : 0; }

const EntityDef* FindDef(const char* text) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const u32 id = InternText(text);
  return defs && id ? defs->Find(id) : nullptr;
}

void ReadRecord(OverrideEffectsDef& r) {
  const ScriptTable& t = r.table;
  const char* text = nullptr;
  // Without the key the festival stays FESTIVAL_NONE and does not filter; a text that names none
  // becomes FESTIVAL_UNKNOWN, which does filter and is reported by CheckAll.
  if (t.GetString("festival", text)) r.festival = FestivalFromName(StringView(text));
  ScriptTable list;
  // The filter may be written as one name or as a list of names; both end up in the same vector.
  if (t.GetFieldType("gameplay") == ScriptValueType::String) {
    if (t.GetString("gameplay", text)) r.gameplays.PushBack(InternText(text));
  } else if (t.GetTable("gameplay", list)) {
    for (i32 i = 0, n = list.Length(); i < n; ++i)
      if (list.GetStringAt(i, text)) r.gameplays.PushBack(InternText(text));
    list.Release();
  }
  u32 id = 0;
  if (t.GetUInt("environment_preset_id", id)) {
    r.environmentPresetIds.PushBack(id);
  } else if (t.GetTable("environment_preset_id", list)) {
    for (i32 i = 0, n = list.Length(); i < n; ++i) {
      i32 v = 0;
      // Negative ids are dropped, as the cast would turn -1 into 4294967295.
      if (list.GetIntAt(i, v) && v >= 0) r.environmentPresetIds.PushBack(static_cast<u32>(v));
    }
    list.Release();
  }
  ScriptTable shells;
  if (t.GetTable("shells", shells)) {
    const i32 n = shells.Length();
    r.shells.Reserve(static_cast<u32>(std::max(n, 0)));
    for (i32 i = 0; i < n; ++i) {  // 0-based readers: Lua's 1..n
      ScriptTable shell;
      // Entries that are not tables are skipped, so a position in r.shells can be lower than the
      // one in the script.
      if (!shells.GetTableAt(i, shell)) continue;
      OverrideShell& s = r.shells.EmplaceBack();
      const char* main = nullptr;
      s.mainDef = shell.GetString("main_def", main) ? InternText(main) : 0;
      ScriptTable defs;
      if (shell.GetTable("def", defs)) {
        for (i32 k = 0, m = defs.Length(); k < m; ++k) {
          const char* name = nullptr;
          // A name without a definition keeps its slot as null, which lets CheckAll report it;
          // PrecacheActive passes over it.
          s.defs.PushBack(defs.GetStringAt(k, name) ? FindDef(name) : nullptr);
        }
        defs.Release();
      } else {
        const char* name = nullptr;
        s.defs.PushBack(shell.GetString("def", name) ? FindDef(name) : nullptr);
      }
      // An empty "def" table still gives the one slot every shell has.
      if (s.defs.Empty()) s.defs.PushBack(nullptr);
      shell.Release();
    }
    shells.Release();
  }
  if (t.GetString("suicide_flare_effect", text)) r.suicideFlareEffect = InternText(text);
  if (t.GetString("suicide_burn_effect", text)) r.suicideBurnEffect = InternText(text);
  f32 p = 0.0f;
  if (t.GetFloat("shield_work_effect_user_param", p))
    r.shieldWorkEffectUserParam = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

// True when no earlier element equals the one at `position`: in {7, 9, 7} positions 0 and 1 pass
// and 2 fails, so CheckAll reports each repeat once and not the first occurrence.
template <class T>
bool FirstAt(const Vector<T>& list, u32 position) {
  for (u32 i = 0; i < position; ++i)
    if (list[i] == list[position]) return false;
  return true;
}
}  // namespace

u32 FestivalFromName(StringView name) {
  // The position is the Festival value, so the order must follow the enum: "EASTER" gives 4. The
  // comparison is exact, including case, and uses the length because a StringView need not end in
  // a zero.
  static const char* const kNames[] = {"NONE",   "HALLOWEEN",   "NEW_YEAR",       "FOOTBALL",
                                       "EASTER", "ANNIVERSARY", "CHINA_MONPROMO", "CHINA_NY2024"};
  for (u32 i = 0; i < 8; ++i)
    if (name.len == std::strlen(kNames[i]) && std::memcmp(name.ptr, kNames[i], name.len) == 0) return i;
  return FESTIVAL_UNKNOWN;
}

void OverrideEffectsDef::Clear() {
  // Reset first, because it points into the records destroyed on the next line.
  ActiveOverrideEffects = nullptr;
  Records().Clear();
  Index().Clear();
}

void OverrideEffectsDef::LoadAll(lua_State* L) {
  Clear();
  if (!L) return;
  lua_getglobal(L, "OverrideEffectsDef");
  ScriptTable root = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  if (!root.IsValid() || !root.IsTable()) return;
  Vector<OverrideEffectsDef>& records = Records();
  // The entry count is an upper bound, as entries that are not tables or have no string key are
  // skipped below.
  records.Reserve(static_cast<u32>(root.CountEntries()));
  {
    ScriptTableIterator it(root);
    for (bool more = it.Begin(); more; more = it.Next()) {
      const char* key = nullptr;
      if (it.GetValueLuaType() != LUA_TTABLE || !it.GetKeyString(key)) continue;
      OverrideEffectsDef& r = records.EmplaceBack();
      r.name = NameTable::Intern(StringView(key));
      r.table = it.GetValueTable();
      ReadRecord(r);
    }
  }
  // The index holds array positions and is built once the array is complete; a record added later
  // would not be found by name.
  for (u32 i = 0; i < records.Size(); ++i) Index().Add(HashOf(records[i].name), i);
}

const OverrideEffectsDef* OverrideEffectsDef::Find(u32 nameId) {
  const Vector<OverrideEffectsDef>& records = Records();
  if (records.Empty()) return nullptr;
  // Linked in array order at the heads of their chains: the last record of a name comes first.
  for (u32 i = Index().First(HashOf(nameId)); i != HashIndex::kNone; i = Index().Next(i))
    if (records[i].name == nameId) return &records[i];
  return nullptr;
}

u32 OverrideEffectsDef::Count() { return Records().Size(); }
const OverrideEffectsDef& OverrideEffectsDef::At(u32 index) { return Records()[index]; }

void OverrideEffectsDef::CheckAll(bool (*gameplayDefExists)(u32 nameId)) {
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const OverrideEffectsDef& r : Records()) {
    const char* name = Text(r.name);
    if (!CheckDefName(StringView(name), "OverrideEffectsDef"))
      LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef: Invalid name '%s'.", name);
    // Find gives the last record of a name, so of two with the same name the earlier one is
    // reported.
    if (Find(r.name) != &r) LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef: Duplicate name '%s'.", name);
    // A record without any filter would match every level start.
    if (r.festival == FESTIVAL_NONE && r.gameplays.Empty() && r.environmentPresetIds.Empty())
      LogPrint(__FILE__, __LINE__, LOG_ERROR,
               "OverrideEffectsDef: Festival, gameplay, environment_preset_id is empty '%s'.", name);
    if (r.festival == FESTIVAL_UNKNOWN)
      LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Invalid festival filter name.", name);
    for (u32 i = 0; i < r.gameplays.Size(); ++i) {
      if (!gameplayDefExists || !gameplayDefExists(r.gameplays[i]))
        LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Invalid gameplay def name '%s'.", name,
                 Text(r.gameplays[i]));
      if (!FirstAt(r.gameplays, i))
        LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Duplicate gameplay def name '%s'.", name,
                 Text(r.gameplays[i]));
    }
    for (u32 i = 0; i < r.environmentPresetIds.Size(); ++i)
      if (!FirstAt(r.environmentPresetIds, i))
        LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Duplicate environment_preset_id '%d'.", name,
                 static_cast<int>(r.environmentPresetIds[i]));
    for (u32 i = 0; i < r.shells.Size(); ++i) {
      const OverrideShell& s = r.shells[i];
      if (!(defs && s.mainDef && defs->Find(s.mainDef)))
        LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Invalid main shell def name '%s'.", name,
                 Text(s.mainDef));
      for (const EntityDef* d : s.defs)
        if (!d) LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Invalid shell def name.", name);
      for (u32 k = 0; k < i; ++k)
        if (r.shells[k].mainDef == s.mainDef) {
          LogPrint(__FILE__, __LINE__, LOG_ERROR, "OverrideEffectsDef.%s: Duplicate main shell def name '%s'.", name,
                   Text(s.mainDef));
          // One report per shell is enough, however many earlier shells share its main definition.
          break;
        }
    }
  }
}

bool OverrideEffectsDef::Matches(const OverrideEffectsDef& r, const LevelStartParams& params, Match& out) {
  out = Match{&r, false, false, false};
  bool all = true;
  if (r.festival != FESTIVAL_NONE) {
    out.festival = std::find(params.festivals.begin(), params.festivals.end(), r.festival) != params.festivals.end();
    all = all && out.festival;
  }
  if (!r.gameplays.Empty()) {
    out.gameplay = std::find(r.gameplays.begin(), r.gameplays.end(), params.gameplayDef) != r.gameplays.end();
    all = all && out.gameplay;
  }
  if (!r.environmentPresetIds.Empty()) {
    out.environmentPreset = std::find(r.environmentPresetIds.begin(), r.environmentPresetIds.end(),
                                      params.environmentPresetId) != r.environmentPresetIds.end();
    all = all && out.environmentPreset;
  }
  return all;
}

void OverrideEffectsDef::CollectMatches(const LevelStartParams& params, Vector<Match>& out) {
  out.Clear();
  out.Reserve(Records().Size());
  for (const OverrideEffectsDef& r : Records()) {
    Match m;
    if (Matches(r, params, m)) out.PushBack(m);
  }
}

void OverrideEffectsDef::SelectActive(const LevelStartParams& params) {
  ActiveOverrideEffects = nullptr;
  Vector<Match> matches;
  CollectMatches(params, matches);
  if (matches.Empty()) return;
  Match choice = matches[0];
  for (u32 i = 1; i < matches.Size(); ++i) {
    if (choice.festival && choice.gameplay && choice.environmentPreset) break;
    const Match& c = matches[i];
    // Counts the filters the candidate meets and the current choice lacks; filters it would lose
    // are not counted. Two are needed to replace the choice: from festival alone, a candidate with
    // gameplay and preset takes over (gained 2), while one with festival and gameplay does not
    // (gained 1). Otherwise the earlier match stays.
    const int gained = (c.festival && !choice.festival) + (c.gameplay && !choice.gameplay) +
                       (c.environmentPreset && !choice.environmentPreset);
    if (gained >= 2) choice = c;
  }
  ActiveOverrideEffects = choice.record;
}

void OverrideEffectsDef::PrecacheActive(PreservedAssetSet& assets) {
  const OverrideEffectsDef* active = ActiveOverrideEffects;
  if (!active) return;
  const EntityDefTable* table = EntityDefTable::Get();
  for (const OverrideShell& shell : active->shells) {
    for (const EntityDef* def : shell.defs) {
      // By name again: the slot points at the definition the records were read against.
      const EntityDef* current = def && table ? table->Find(def->nameId) : nullptr;
      if (current) PrecacheHandlerTable::Precache(assets, *current, nullptr);
    }
  }
  ScriptTable blow;
  // The blow table is read from the record's script table here, not copied at load, so the record
  // has to keep that table.
  if (active->table.GetTable("blow_effects", blow)) BlowEffects::Precache(assets, blow);
  if (active->suicideFlareEffect) assets.AddEffect(active->suicideFlareEffect);
  if (active->suicideBurnEffect) assets.AddEffect(active->suicideBurnEffect);
}

f32 OverrideEffectsDef::ShieldWorkEffectUserParam() {
  return ActiveOverrideEffects ? ActiveOverrideEffects->shieldWorkEffectUserParam : 0.5f;
}
