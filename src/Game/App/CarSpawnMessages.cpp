/*
 * Handles both ends of putting a player's car in the world. On the server a client's request is
 * read, checked against the sender, the slot's state and a living car, then passed to the car
 * spawning service. On the client the announcement is read in full before the entity is made,
 * bound to the slot and reported to the rules and the UI event. The readers and other callbacks
 * are globals set from outside, and both handlers refuse messages while a reader they need is
 * null.
 */
#include "Game/App/CarSpawnMessages.h"

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/App/GameplayRules.h"
#include "Game/Car/Car.h"
#include "Game/CarParts/CarSpawning.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Network/GameMessages.h"

namespace CarSpawnMessages {
namespace {
DesignReader g_reader = nullptr;
SpawnSpot g_spot = nullptr;
ItemReferenceReader g_itemReader = nullptr;
CarExtras g_extras = nullptr;
void (*g_spawnedEvent)(u32 slot) = nullptr;
constexpr u32 kStringBytes = 256;

// A removed entity, one that is not a car and a killed car count as no living car, so the slot may
// ask again; the type test must come before the cast.
bool CarLives(u32 slot) {
  EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
  return e && !e->IsRemoved() && e->IsA(Car::s_class) && !static_cast<Car*>(e)->IsKilled();
}
}  // namespace

void SetDesignReader(DesignReader reader) { g_reader = reader; }
void SetSpawnSpot(SpawnSpot spot) { g_spot = spot; }
void SetItemReferenceReader(ItemReferenceReader reader) { g_itemReader = reader; }
void SetCarExtras(CarExtras extras) { g_extras = extras; }
void SetCarSpawnedEvent(void (*event)(u32 slot)) { g_spawnedEvent = event; }

void SV_OnCarDesignSpawnRequest(u32 clientNum, BitStream& stream) {
  const u32 slot = stream.ReadU8Value();
  if (!stream.m_lastReadOK) return;
  const char* name = clientNum < PlayerTable::kSlots ? PlayerTable::At(clientNum).name.c_str() : "";
  if (slot != clientNum) {
    CORE_LOG(LOG_WARNING, "CheatDetected: client %d '%s'. send contol for wrong player '%d'", int(clientNum), name,
             int(slot));
    stream.readOffset = stream.bitsUsed;
    return;
  }
  u32 design = 0;
  bool leviathan = false;
  if (!g_reader) {
    CORE_LOG(LOG_ERROR, "server: MP_CAR_DESIGN_SPAWN_REQUEST from clientNum %u: no reader of car designs", clientNum);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  Transform at = Transform::Identity();
  if (!g_reader(stream, design, leviathan) || !stream.ReadTransform(at)) {
    CORE_LOG(LOG_ERROR, "server: MP_CAR_DESIGN_SPAWN_REQUEST from clientNum %u does not read; refused", clientNum);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  CORE_LOG(LOG_INFO, "server: got MP_CAR_DESIGN_SPAWN_REQUEST. playerIdx %d. asLeviathan %d", int(slot),
           leviathan ? 1 : 0);
  // The slot is a byte from the wire, up to 255, so the bound has to be tested before the table is
  // indexed.
  if (slot >= PlayerTable::kSlots || PlayerTable::At(slot).state != PlayerTable::PLAYER_ACTIVE) return;
  if (CarLives(slot)) {
    CORE_LOG(LOG_WARNING, "server: clientNum %u asks for a car while its car lives; refused", clientNum);
    return;
  }
  // Exactly zero on all three axes asks for a team spot. The spot replaces the whole transform and
  // is lifted by 1, so a spot at height 5 spawns the car at 6; a position the client did name is
  // passed on unlifted.
  if (at.position.x == 0.0f && at.position.y == 0.0f && at.position.z == 0.0f && g_spot) {
    Transform spot = Transform::Identity();
    if (g_spot(slot, spot)) {
      at = spot;
      at.position.y += 1.0f;
    }
  }
  if (CarSpawning* spawning = CarSpawning::Get()) spawning->SpawnPlayerCar(slot, design, at, true);
}

EngineEntity* CL_OnPlayerCarSpawned(BitStream& stream) {
  const u32 slot = stream.ReadU8Value();
  const i32 netId = stream.ReadCompactIndex();
  const u32 defIndex = stream.ReadU16Value();
  Transform at = Transform::Identity();
  const bool head = stream.m_allReadOk && stream.ReadTransform(at);
  u64 item = 0;
  u32 design = 0;
  bool leviathan = false;
  char one[kStringBytes] = {}, two[kStringBytes] = {};
  // The order of these calls is the wire order: the chain stops at the first failure, and a reader
  // that is not installed counts as one.
  const bool ok = head && g_itemReader && g_itemReader(stream, item) && stream.ReadCString(one, kStringBytes) &&
                  stream.ReadCString(two, kStringBytes) && g_reader && g_reader(stream, design, leviathan);
  stream.readOffset = stream.bitsUsed;  // nothing after the announcement is anyone else's
  if (!ok || slot >= PlayerTable::kSlots || netId < 0) {
    CORE_LOG(LOG_ERROR, "client: car announcement (177) for player %u does not read%s; refused", slot,
             g_reader && g_itemReader ? "" : " (no reader of car designs)");
    return nullptr;
  }
  PlayerTable::Record& record = PlayerTable::At(slot);
  // Written before creation, so the record keeps the announced design even when the car cannot be
  // made.
  record.carDesign = design;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
  StaticString512_t name;
  if (record.name.Length())
    name.Assign(record.name.View());
  else
    name.Format("player_%u", slot);
  EntityWorld* world = GameLogic::MainWorld();
  u32 id = u32(netId);
  // A missing definition, world or container gives null here and shares the failure path below
  // with an entity that is not a car.
  EngineEntity* e = def && world && world->HasContainer()
                        ? world->Container().CreateEntity(def, Car::s_class, Guid(), NameTable::Intern(name.View()), 1,
                                                          nullptr, at, 0, &id, false)
                        : nullptr;
  Car* car = e ? AsCar(e) : nullptr;
  if (!car) {
    const StringView defName = def ? def->Name() : StringView("?");
    CORE_LOG(LOG_ERROR, "Failed to spawn car for player %d from def '%.*s'", int(slot), int(defName.len), defName.ptr);
    // An entity was made but is not a car, so it is taken out again, and the slot is left
    // controlling nothing.
    if (e) e->Remove();
    PlayerControl::SetPlayerControlledEntity(slot, Game::kNoEntityReference);
    return nullptr;
  }
  car->SetRelationshipGroup(record.relationshipGroup);
  PlayerControl::SetPlayerControlledEntity(slot, Game::MakeEntityReference(car));
  if (g_extras) g_extras(*car, item, one, two);
  // The record and the controlled entity are filled in before the rules and the UI event run, so
  // both find the slot already bound to the new car.
  record.entityNetId = car->NetworkId();
  if (GameplayRules* rules = CurrentGameplayRules()) rules->OnPlayerCarSpawned(slot, *car);
  if (g_spawnedEvent) g_spawnedEvent(slot);
  return car;
}

void Install() {
  GameMessages::SetServerHandler(kSpawnRequestId, &SV_OnCarDesignSpawnRequest);
  GameMessages::SetClientHandler(kCarSpawnedId, [](BitStream& s) { CL_OnPlayerCarSpawned(s); });
}
}  // namespace CarSpawnMessages
