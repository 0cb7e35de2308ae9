#include "Game/App/CarSpawnMessages.h"

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Car/Car.h"
#include "Game/CarParts/CarSpawning.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Network/GameMessages.h"

namespace CarSpawnMessages {
namespace {
DesignReader g_reader = nullptr;
SpawnSpot g_spot = nullptr;

bool CarLives(u32 slot) {
  EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
  return e && !e->IsRemoved() && e->IsA(Car::s_class) && !static_cast<Car*>(e)->IsKilled();
}
}  // namespace

void SetDesignReader(DesignReader reader) { g_reader = reader; }
void SetSpawnSpot(SpawnSpot spot) { g_spot = spot; }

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
  if (slot >= PlayerTable::kSlots || PlayerTable::At(slot).state != PlayerTable::PLAYER_ACTIVE) return;
  if (CarLives(slot)) {
    CORE_LOG(LOG_WARNING, "server: clientNum %u asks for a car while its car lives; refused", clientNum);
    return;
  }
  if (at.position.x == 0.0f && at.position.y == 0.0f && at.position.z == 0.0f && g_spot) {
    Transform spot = Transform::Identity();
    if (g_spot(slot, spot)) {
      at = spot;
      at.position.y += 1.0f;
    }
  }
  if (CarSpawning* spawning = CarSpawning::Get()) spawning->SpawnPlayerCar(slot, design, at, true);
}

void Install() { GameMessages::SetServerHandler(kSpawnRequestId, &SV_OnCarDesignSpawnRequest); }
}  // namespace CarSpawnMessages
