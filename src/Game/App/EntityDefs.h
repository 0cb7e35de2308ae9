// Entity definitions from the script table "Def": one record per valid entry, sorted by name, and the
// hash of their names that client and server compare when they connect.
//
// The records are handed to the entity definition table that the entity core installs
// (`SetEntityDefSink`); without one they are kept here, read and counted.
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"

struct ClassDescriptor;

struct EntityDefRecord {
  u32 nameId = 0;  // NameTable id of the entry's key
  ScriptTable table;
  const ClassDescriptor* classRecord = nullptr;
};

// Not empty, at most 64 characters, a letter first, then letters, digits or '_'. Logs what is wrong
// with the kind text ("EntityDef") in the line.
bool CheckDefName(StringView name, const char* kind);
// The valid entries of the table, sorted by name byte-wise. Entries whose key is not a string or whose
// value is not a table are skipped silently; a bad name is skipped with the check's message; an
// unknown class or one that is not an entity class logs and becomes `EngineEntity`.
void ReadEntityDefs(const ScriptTable& defTable, std::vector<EntityDefRecord>& out);
// XXH3-64 over the names (without terminators) in record order.
u64 ComputeEntityDefsHash(const std::vector<EntityDefRecord>& records);

// Takes the records (the entity core's table); null: the records stay with the game logic.
using EntityDefSink = void (*)(std::vector<EntityDefRecord>& records);
void SetEntityDefSink(EntityDefSink sink);

namespace GameLogic {
// Runs the definitions script ("gamedata/def/main.lua" unless the start-up names another) and reads
// "Def". False when the script fails or the table is missing.
bool LoadEntityDefs(StringView scriptPath = StringView());
bool ReloadEntityDefs();
void ReleaseDefCaches();
u64 EntityDefsHash();
// Definitions read and kept here (none once a sink took them).
const std::vector<EntityDefRecord>& EntityDefRecords();
}  // namespace GameLogic
