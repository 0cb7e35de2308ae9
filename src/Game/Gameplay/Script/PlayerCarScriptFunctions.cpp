// The script functions of the players' cars: which car a player drives, every player's car, and
// spawning a player's car from a design or a socket table (through the car module's spawning
// service) and a player's on-foot character. The server-side ones refuse on a client.
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Gameplay/Script/ScriptSpawnArgs.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"

namespace {
// A player's character lives on the main layer, as the level's own spawns do.
constexpr u32 kCharacterLayerMask = 1;

EngineEntity* PlayerCar(u32 slot) {
  EngineEntity* entity = PlayerControl::GetPlayerEntity(slot);
  return entity && entity->IsA(Car::s_class) ? entity : nullptr;
}

// A slot index a server-side spawn may use: 0..31 with a player in it.
bool IsUsableSlot(i64 index) { return index >= 0 && index < PlayerTable::kSlots && !PlayerTable::IsEmpty(index); }
}  // namespace

namespace GameScript {

i32 CL_GetPlayerCar(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckOptionalArg(0, ScriptValueType::Number, &status)) return status;
  i64 slot = GameLogic::LocalPlayerSlot();
  if (slot < 0) slot = 0;
  if (a.Has(0)) {
    slot = a.GetInt(0);
    if (slot < 0 || slot >= PlayerControl::kSlots) {
      CORE_LOG(LOG_ERROR, "CL_GetPlayerCar() invalid playerIdx %d", static_cast<int>(slot));
      slot = 0;
    }
  }
  a.PushObject(PlayerCar(static_cast<u32>(slot)));
  return 0;
}

i32 GetAllPlayersCar(ScriptArgs& a) {
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  int n = 0;
  for (u32 slot = 0; slot < PlayerControl::kSlots; ++slot) {
    if (EngineEntity* car = PlayerCar(slot)) {
      a.PushObject(car);
      lua_rawseti(L, -2, ++n);  // dense: slots without a car leave no hole
    }
  }
  return 0;
}

i32 SV_SpawnPlayerCarDesign(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (ForbiddenOnClient("SV_SpawnPlayerCarDesign")) return 0;
  const i64 slot = a.GetInt(0);
  if (!IsUsableSlot(slot)) {
    CORE_LOG(LOG_ERROR, "SV_SpawnPlayerCarDesign: invalid player idx %d", static_cast<int>(slot));
    return 0;
  }
  if (!a.CheckOptionalArg(1, ScriptValueType::String, &status)) return status;
  const char* file = a.Has(1) ? a.GetString(1) : nullptr;
  Transform transform;
  if (const ScriptSpawnArgs::Result r = ScriptSpawnArgs::Read(a, 2, "SV_SpawnPlayerCarDesign", true, transform, &status); r != ScriptSpawnArgs::kOk)
    return ScriptSpawnArgs::StatusOf(r, status);
  CarSpawning* spawning = CarSpawningFor("SV_SpawnPlayerCarDesign");
  if (!spawning) {
    a.PushNil();
    return 0;
  }
  u32 design = PlayerTable::At(static_cast<u32>(slot)).carDesign;
  if (file && file[0] && !spawning->LoadDesignFromFile(StringView(file), design)) return 0;
  a.PushObject(
      spawning->SpawnPlayerCar(static_cast<u32>(slot), design, transform, PlayerCarOptions{.storeDesign = true}));
  return 0;
}

i32 SV_SpawnPlayerCarWithSockets(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  // Read before any other check: without it the call raises the index error.
  if (a.GetType(1) != ScriptValueType::Table) return a.Fail("Bad #%d argument type: %s expected", 1, "table");
  if (ForbiddenOnClient("SV_SpawnPlayerCarWithSockets")) return 0;
  const i64 slot = a.GetInt(0);
  if (!IsUsableSlot(slot)) {
    CORE_LOG(LOG_ERROR, "SV_SpawnPlayerCarWithSockets: invalid player idx %d", static_cast<int>(slot));
    return 0;
  }
  Transform transform;
  if (const ScriptSpawnArgs::Result r = ScriptSpawnArgs::Read(a, 2, "SV_SpawnPlayerCarWithSockets", true, transform, &status); r != ScriptSpawnArgs::kOk)
    return ScriptSpawnArgs::StatusOf(r, status);
  // Every raising read is done: handles with destructors from here on.
  const ScriptTable design = a.GetTable(1);
  if (design.IsEmpty()) return 0;
  CarSpawning* spawning = CarSpawningFor("SV_SpawnPlayerCarWithSockets");
  if (!spawning) {
    a.PushNil();
    return 0;
  }
  a.PushObject(spawning->SpawnPlayerCarWithSockets(static_cast<u32>(slot), design, transform));
  return 0;
}

// The player's new on-foot character in the main world: his previous entity goes, the character
// becomes the entity he controls and the rules hear of it. A definition that makes no character
// spawns nothing.
i32 SV_SpawnPlayerDvCharacter(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (ForbiddenOnClient("SV_SpawnPlayerDvCharacter")) return 0;
  const i64 slot = a.GetInt(0);
  if (!IsUsableSlot(slot)) {
    CORE_LOG(LOG_ERROR, "SV_SpawnPlayerDvCharacter: invalid player idx %d", static_cast<int>(slot));
    return 0;
  }
  if (!a.CheckArg(1, ScriptValueType::String, &status)) return status;
  const char* defName = a.GetString(1);
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(defName))) : nullptr;
  if (!def) {
    CORE_LOG(LOG_ERROR, "SV_SpawnPlayerDvCharacter: unknown character definition '%s'", defName);
    return 0;
  }
  Transform transform;
  if (const ScriptSpawnArgs::Result r = ScriptSpawnArgs::Read(a, 2, "SV_SpawnPlayerDvCharacter", false, transform, &status); r != ScriptSpawnArgs::kOk)
    return ScriptSpawnArgs::StatusOf(r, status);
  EntityWorld* world = GameLogic::MainWorld();
  if (!world) {
    a.PushNil();
    return 0;
  }
  const u32 player = static_cast<u32>(slot);
  EngineEntity* spawned = world->Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, kCharacterLayerMask,
                                                          nullptr, transform, 0, nullptr, false);
  DvCharacter* character = AsCharacter(spawned);
  if (!character) {
    CORE_LOG(LOG_ERROR, "SV_SpawnPlayerDvCharacter: definition '%s' makes no character", defName);
    if (spawned && !spawned->IsRemoved()) spawned->Remove();
    a.PushNil();
    return 0;
  }
  // The character takes the previous entity's side; that one leaves the slot, then the world.
  EngineEntity* previous = PlayerControl::GetPlayerEntity(player);
  PlayerControl::SetPlayerControlledEntity(player, Game::MakeEntityReference(character));
  if (previous && previous != character && !previous->IsRemoved()) previous->Remove();
  if (GameplayRules* rules = CurrentGameplayRules()) rules->SV_OnPlayerCharacterSpawned(player, *character);
  a.PushObject(character);
  return 0;
}

}  // namespace GameScript
