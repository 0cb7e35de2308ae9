// The mob definitions' table, its loading and its name index.
#include "Game/Car/CarAi/MobDefs.h"

#include <algorithm>
#include <cstring>

#include "Core/Console/CVar.h"
#include "GameShared/Durnvale/ProgressionDefs.h"

// Loads the mob definitions from script into one static table and finds them by name. LoadMobDefs
// clears the table, reads the entries, sorts the records and only then builds the index, because
// the index stores positions that sorting would change. A lookup picks a bucket by hash and
// follows a chain of positions until -1.
CVar car_aiSniperBlindSpotRange("car_aiSniperBlindSpotRange", CVAR_FLOAT, "15");

namespace mobdefs {
struct Table {
  Vector<MobDef> records{"MobDefs"};
  Vector<i32> buckets{"MobDefs"};
  Vector<i32> next{"MobDefs"};
  bool indexed = false;
};
Table& T() {
  static Table table;
  return table;
}

// Rebuilds the chains from the current record order. The bucket count is a power of two, at least
// 32 and no less than the record count, so 100 records get 128 buckets. The power of two is what
// lets the hash be masked with size - 1.
void BuildIndex(Table& t) {
  const u32 n = t.records.Size();
  u32 size = 32;
  while (size < n) size *= 2;
  t.buckets.Clear();
  t.next.Clear();
  for (u32 i = 0; i < size; ++i) t.buckets.PushBack(-1);
  for (u32 i = 0; i < n; ++i) {
    MobDef& r = t.records[i];
    r.index = static_cast<i32>(i);
    const u32 b = r.name.Hash() & (size - 1);
    // Each record goes in front of its bucket's chain: if 3 and then 9 share a bucket, the bucket
    // holds 9, next[9] is 3 and next[3] is -1.
    t.next.PushBack(t.buckets[b]);
    t.buckets[b] = static_cast<i32>(i);
  }
  t.indexed = true;
}
}  // namespace mobdefs

using namespace mobdefs;

void MobDef::AddBlueprint(const SharedString& design) {
  // The first design has its own field, so design i above 0 sits at i - 1 in the vector.
  if (m_blueprintCount == 0)
    m_firstBlueprint = design;
  else
    m_moreBlueprints.PushBack(design);
  ++m_blueprintCount;
}

i32 FactionByName(const char* name) {
  if (!name) return 7;
  for (u32 i = 0; i < FactionDefs::kFactionCount; ++i)
    if (std::strcmp(name, FactionDefs::NameOf(i)) == 0) return static_cast<i32>(i);
  return 7;
}

void ClearMobDefs() {
  Table& t = T();
  t.records.Clear();
  t.buckets.Clear();
  t.next.Clear();
  t.indexed = false;
}

void LoadMobDefs(const ScriptTable& globals) {
  ClearMobDefs();
  Table& t = T();
  ScriptTable root;
  if (!globals.IsValid() || !globals.GetTable("MobDef", root)) {
    BuildIndex(t);
    return;
  }
  const i32 entries = root.CountEntries();
  if (entries > 0) t.records.Reserve(static_cast<u32>(entries));
  // Read once per load, so a later change of the variable reaches the records only at the next
  // load.
  const f32 blindSpot = car_aiSniperBlindSpotRange.Float();
  ScriptTableIterator it(root);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key) continue;
    if (it.GetValueLuaType() != 5) continue;  // only tables are entries
    t.records.PushBack(MobDef());
    MobDef& r = t.records.Back();
    r.name = SharedString(key);
    r.table = it.GetValueTable();
    const ScriptTable& e = r.table;
    e.GetBool("high_precision", r.highPrecision);
    e.GetBool("suppressing_fire", r.suppressingFire);
    e.GetBool("important_mob", r.importantMob);
    e.GetBool("leviathan_statistics", r.leviathanStatistics);
    e.GetBool("boss", r.boss);
    e.GetInt("mob_rarity", r.rarity);
    const char* faction = nullptr;
    r.faction = e.GetString("mob_faction", faction) ? FactionByName(faction) : 7;
    r.sniperBlindSpotRange = blindSpot;
    // Read after the default so that the entry's own range replaces it.
    e.GetFloat("ai_sniper_blind_spot_range", r.sniperBlindSpotRange);
    e.GetInt("score_reward_part_detach", r.partDetachScoreReward);
    e.GetInt("score_reward_important_part_detach", r.importantPartDetachScoreReward);
    // "blueprint": one name, or an array of names.
    const char* one = nullptr;
    ScriptTable list;
    if (e.GetFieldType("blueprint") != ScriptValueType::Table && e.GetString("blueprint", one) && one) {
      r.AddBlueprint(SharedString(one));
    } else if (e.GetTable("blueprint", list)) {
      const i32 n = list.Length();
      for (i32 i = 0; i < n; ++i) {
        const char* name = nullptr;
        // Elements without a string are skipped, so the record's design numbers have no gaps and
        // may differ from the array's.
        if (list.GetStringAt(i, name) && name) r.AddBlueprint(SharedString(name));
      }
    }
  }
  it.End();
  std::sort(t.records.begin(), t.records.end(),
            [](const MobDef& a, const MobDef& b) { return SharedString::LessByHash(a.name, b.name); });
  BuildIndex(t);
}

const MobDef* FindMobDef(const SharedString& name) {
  const Table& t = T();
  // Before the first load there are no buckets, and the mask below would be computed from a size
  // of 0.
  if (!t.indexed || t.buckets.Empty()) return nullptr;
  const u32 size = t.buckets.Size();
  for (i32 i = t.buckets[name.Hash() & (size - 1)]; i >= 0; i = t.next[static_cast<u32>(i)])
    if (t.records[static_cast<u32>(i)].name == name) return &t.records[static_cast<u32>(i)];
  return nullptr;
}

u32 MobDefCount() { return T().records.Size(); }

const MobDef* MobDefAt(i32 index) {
  const Table& t = T();
  return index >= 0 && static_cast<u32>(index) < t.records.Size() ? &t.records[static_cast<u32>(index)] : nullptr;
}
