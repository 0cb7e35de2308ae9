// Entity definitions from the script table "Def": one record per valid entry, sorted by name, and the
// hash of their names that client and server compare when they connect.
//
// The records are kept here and, when the entity core has installed its definition table, fill it
// (in place of what it held).
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"

#include "Engine/Entity/EntityDef.h"

// One entry of "Def": the NameTable id of its key, its table and its class.
using EntityDefRecord = EntityDefEntry;

// The valid entries of the table, sorted by name byte-wise. Entries whose key is not a string or whose
// value is not a table are skipped silently; a bad name is skipped with the check's message; an
// unknown class or one that is not an entity class logs and becomes `EngineEntity`.
void ReadEntityDefs(const ScriptTable& defTable, std::vector<EntityDefRecord>& out);
// XXH3-64 over the names (without terminators) in record order.
u64 ComputeEntityDefsHash(const std::vector<EntityDefRecord>& records);

namespace GameLogic {
// Runs the definitions script ("gamedata/def/main.lua" unless the start-up names another) and reads
// "Def". False when the script fails or the table is missing.
bool LoadEntityDefs(StringView scriptPath = StringView());
bool ReloadEntityDefs();
void ReleaseDefCaches();
u64 EntityDefsHash();
// The digest over the entity definitions' names and then the gameplay definition set's (after the
// set is loaded and checked).
void FinishDefsDigest();
// The definitions last read.
const std::vector<EntityDefRecord>& EntityDefRecords();
}  // namespace GameLogic
