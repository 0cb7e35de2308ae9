// Mob definitions: the entries of the global script table `MobDef`, one per kind of bot car, keyed by
// the mob's name. `LoadMobDefs` keeps them in one table sorted by name (interned hash, then bytes) and
// builds a power-of-two hash index of positions over the interned names; `FindMobDef` walks the name's
// bucket and compares interned entries, so a separately interned name with the same text finds the
// record. Records keep their entry's script table for keys read on demand.
//
// The car designs an entry names ("blueprint") are kept as interned design names: requesting their
// loads belongs to the car design assets. Main thread only; records stay valid until the next load or
// `ClearMobDefs`.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"

struct MobDef {
  SharedString name;
  ScriptTable table;  // absent when invalid
  i32 index = -1;     // position in the sorted table
  i32 rarity = 0;
  i32 faction = 7;
  bool highPrecision = false;
  bool suppressingFire = false;
  bool importantMob = false;
  bool leviathanStatistics = false;
  bool boss = false;  // "boss": the rules count the mob as a boss, not as one of the crowd
  f32 sniperBlindSpotRange = 15.0f;
  i32 partDetachScoreReward = 0;
  i32 importantPartDetachScoreReward = 0;

  u32 BlueprintCount() const { return m_blueprintCount; }
  const SharedString& Blueprint(u32 i) const { return i == 0 ? m_firstBlueprint : m_moreBlueprints[i - 1]; }
  void AddBlueprint(const SharedString& design);

 private:
  // Room for one design without a heap allocation.
  SharedString m_firstBlueprint;
  Vector<SharedString> m_moreBlueprints;
  u32 m_blueprintCount = 0;
};

// The faction of a name ("Base" 0 … "Firestarters" 6); 7 for any other text or null.
i32 FactionByName(const char* name);

// (Re)loads every definition from the script table `MobDef` (none: an empty table) and builds the index.
void LoadMobDefs(const ScriptTable& globals);
// Destroys all records and the index.
void ClearMobDefs();
const MobDef* FindMobDef(const SharedString& name);
u32 MobDefCount();
// The record at a position; null for a negative or too large index.
const MobDef* MobDefAt(i32 index);
