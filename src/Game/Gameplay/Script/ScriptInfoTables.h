// The tables that game events, voice lines and hit reports hand to scripts, each sub-table with a
// fixed vocabulary: a car (or other entity) description, how an entity stands towards the local
// viewer, the gameplay description and the win reason. The callers choose the field names ("target",
// "speaker", ...) and when to build. All tables live in the global script state. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"

class EngineEntity;

namespace ScriptInfoTables {
// The gameplay record as these tables read it.
struct GameplayDescription {
  i32 gameMode = 0;
  const char* def = "";
  const char* mission = "";
  const char* queue = "";
};

// What a car reports of itself; the car layer fills it (none: every flag false, blueprint type 3).
struct CarInfo {
  bool needsLiftingJackHelp = false;
  bool hasActivePropellers = false;
  bool isWalker = false;
  bool isWalkerMode = false;
  bool hasJetPack = false;
  bool isInTheAir = false;
  i32 blueprintType = 3;
};
struct InfoServices {
  // False for an entity that is not a car.
  bool (*carInfo)(EngineEntity& entity, CarInfo& out) = nullptr;
  // The player's kills plus its kills of mobs (0 without rules).
  i32 (*playerKills)(i32 slot) = nullptr;
};
InfoServices& GetInfoServices();

// A new empty table in the global script state (invalid without one).
bool NewTable(ScriptTable& out);
// parent[name] when it is a table, else a new table stored there. False for an invalid parent.
bool GetOrCreateSubTable(ScriptTable& out, const ScriptTable& parent, const char* name);
// Calls the script's global "debug_tostring" with the table when it has one; results and errors
// are dropped.
void DebugToString(const ScriptTable& table);
// "friend", "neutral", "enemy", or null for another kind.
const char* RelationshipKindName(u32 kind);
// The name of a blueprint type ("Car", "Leviathan", "Helicopter", "Num"), "" past them.
const char* BlueprintTypeName(i32 type);

void FillCarInfoTable(const ScriptTable& event, const char* field, EngineEntity* entity);
// event.base.relation from the local viewer's group (1 without a local player) towards the entity;
// event.base.attacker "enemy" or "friend".
void FillRelationTable(const ScriptTable& event, EngineEntity& entity, bool attacker);
void FillGameplayTable(const ScriptTable& event, const GameplayDescription& gameplay);
void FillWinReasonTable(const ScriptTable& event, i32 winReason);
}  // namespace ScriptInfoTables
