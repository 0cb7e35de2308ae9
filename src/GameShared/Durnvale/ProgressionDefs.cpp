/*
 * Rebuilds the faction table from script data and gives access to the faction and avatar tables,
 * each a heap object that is never freed. LoadDefs clears the table, then appends one record per
 * faction in index order, so a record's position is its faction number.
 */
#include "GameShared/Durnvale/ProgressionDefs.h"

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"

// Both live to the end of the process: their names must not outlive the shared-string table.
FactionDefs& FactionDefs::Global() {
  static FactionDefs* defs = new FactionDefs();
  return *defs;
}

AvatarDefs& AvatarDefs::Global() {
  static AvatarDefs* defs = new AvatarDefs();
  return *defs;
}

const char* FactionDefs::NameOf(u32 faction) {
  static const char* const kNames[kFactionCount] = {"Base",     "Frenzied",   "Traders",     "Scavengers",
                                                     "Military", "Scientists", "Firestarters"};
  return faction < kFactionCount ? kNames[faction] : nullptr;
}

void FactionDef::LoadDefs(const ScriptTable& globals) {
  FactionDefs& table = FactionDefs::Global();
  table.Clear();
  ScriptTable factions;
  if (!globals.IsValid() || !globals.GetTable("Faction", factions)) {
    CORE_LOG(LOG_ERROR, "Cannot acquire global table 'Faction'");
    return;
  }
  for (u32 i = 0; i < FactionDefs::kFactionCount; ++i) {
    const char* name = FactionDefs::NameOf(i);
    FactionDef& def = table.Append();
    // Shifts the script's levels by one: element k of the script array lands at position k + 1, so
    // two script levels give a list of three.
    def.levels.PushBack(FactionLevelDef());  // entry 0: no level
    ScriptTable faction;
    if (!factions.GetTable(name, faction)) {
      CORE_LOG(LOG_WARNING, "Cannot acquire table 'Faction.%s' for Faction definition", name);
      // The record is already appended, so the factions after a missing one keep their positions.
      continue;
    }
    ScriptTable levels;
    if (faction.GetTable("level", levels)) {
      const i32 n = levels.Length();
      if (n > 0) def.levels.Reserve(static_cast<u32>(n) + 1);
      for (i32 k = 0; k < n; ++k) {
        ScriptTable level;
        if (!levels.GetTableAt(k, level)) break;
        FactionLevelDef l;
        level.GetInt("exp_require", l.requiredExperience);
        def.levels.PushBack(l);
      }
    }
    if (i == 0 && def.levels.Size() < 2) CORE_LOG(LOG_ERROR, " Faction 'Base' must have more than 1 level ");
  }
}
