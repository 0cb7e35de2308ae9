// PvE respawns: a dead player comes back only when he asks; the first "free_respawn" respawns cost
// nothing, every further one a repair kit that the back end takes from the account before the car
// comes back. A party respawn point brings the dead members of the user's party back beside it.
//
// A repair-kit answer is matched to its request by the rules object's serial and the slot's user, so
// an answer for another battle or for a slot another user took is dropped; a request left unanswered
// for 30 s (or a slot reset) frees the player to ask again.
//
// Main thread only, server side; the answer is the continuation of the call's future.
#include <string_view>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/PveSpawnWorld.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

using Rules::RulesExternal;

namespace pve_respawns {
u32 s_nextSerial = 1;

bool DedicatedServer() { return Gameplay().dedicatedServer && Gameplay().dedicatedServer(); }
}  // namespace pve_respawns

GameplayRules_Pve::GameplayRules_Pve() : m_serial(pve_respawns::s_nextSerial++) { SetClass(&s_class); }

i32 GameplayRules_Pve::GetRemainingFreeRespawns(u32 slot) const {
  const i32 left = freeRespawns - GetRespawnsUsed(slot);
  return left > 0 ? left : 0;
}

void GameplayRules_Pve::RequestRespawn(u32 slot) {
  if (slot >= kSlots || IsClientSide() || forbidRespawn || BattleStateId() != Rules::BATTLE_ACTIVE ||
      IsAutoRespawnEnabled() || GetTeamLayout() != Rules::LAYOUT_PVE)
    return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (p.state != PlayerTable::PLAYER_ACTIVE || p.entity != kNoEntityHandle) return;
  if (respawnPending[slot]) {
    if (g_FrameTimer.gameTime - respawnPendingSince[slot] < kKitRequestTimeoutSeconds) {
      CORE_LOG(LOG_WARNING, "GameplayRules_Pve::SV_WantRespawn. ignore consecutive request from player %d", slot);
      return;
    }
    CORE_LOG(LOG_WARNING, "GameplayRules_Pve::SV_WantRespawn. the repair kit request of player %d went unanswered",
             slot);
    respawnPending[slot] = 0;
  }
  if (respawnsUsed[slot] < freeRespawns || customGameKind == 1 || customGameKind == 2) {
    RespawnNow(slot);
    return;
  }
  if (IsLocalGame()) {
    // A local battle has nobody to pay; a dedicated server's local level may not hand out kits.
    if (DedicatedServerLocalRefusal()) return;
    RespawnNow(slot);
    return;
  }
  RequestRepairKit(slot);
}

bool GameplayRules_Pve::DedicatedServerLocalRefusal() const {
  if (!pve_respawns::DedicatedServer()) return false;
  CORE_LOG(LOG_INFO, "GameplayRules_Pve: repair kit refused (%d) in a local level of a dedicated server",
           kKitRefusedLocal);
  return true;
}

void GameplayRules_Pve::RequestRepairKit(u32 slot) {
  const u64 uid = PlayerTable::At(slot).uid;
  respawnPending[slot] = 1;
  respawnPendingUid[slot] = uid;
  respawnPendingSince[slot] = g_FrameTimer.gameTime;
  const u32 serial = m_serial;
  ResultFuture call = RulesExternal().consumeRepairKit ? RulesExternal().consumeRepairKit() : ResultFuture();
  if (!call.IsValid()) {
    OnRepairKitAnswer(serial, slot, uid, kKitNoUserObject);
    return;
  }
  std::move(call).Then(
      [serial, slot, uid](Result<DictValue>& r) { OnRepairKitAnswer(serial, slot, uid, r.CodeValue()); });
}

void GameplayRules_Pve::OnRepairKitAnswer(u32 rulesSerial, u32 slot, u64 uid, i32 result) {
  GameplayRules_Kep* current = GameplayRules_Kep::Current();
  if (!current || !current->IsA(GameplayRules_Pve::s_class) || slot >= kSlots) return;
  GameplayRules_Pve& rules = *static_cast<GameplayRules_Pve*>(current);
  if (rules.m_serial != rulesSerial || !rules.respawnPending[slot] || rules.respawnPendingUid[slot] != uid ||
      PlayerTable::At(slot).uid != uid)
    return;
  rules.respawnPending[slot] = 0;
  if (result != 0) {
    CORE_LOG(LOG_INFO, "GameplayRules_Pve: repair kit of player %d refused (%d)", slot, result);
    return;
  }
  rules.RespawnNow(slot);
  if (CombatLog* log = CombatLog::Get()) log->RecordRepairKitUsage(static_cast<i32>(slot));
}

void GameplayRules_Pve::RespawnNow(u32 slot) {
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (BattleStateId() != Rules::BATTLE_ACTIVE || p.state != PlayerTable::PLAYER_ACTIVE || p.entity != kNoEntityHandle)
    return;
  ++respawnsUsed[slot];
  SpawnPlayer(slot, true);
}

void GameplayRules_Pve::OnObjectUsed(EngineEntity* object, EngineEntity* user) {
  GameplayRules_KepScript::OnObjectUsed(object, user);
  if (IsClientSide() || !object || BattleStateId() != Rules::BATTLE_ACTIVE) return;
  const i32 player = GetEntityPlayerIndex(user);
  if (player < 0 || player >= static_cast<i32>(kSlots)) return;
  const char* useType = nullptr;
  const EntityDef* def = object->Def();
  if (!def || !def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString("use_type", useType) ||
      !useType || std::string_view(useType) != "party_respawn")
    return;
  RespawnParty(object->GetTransform().position, static_cast<u32>(player));
}

void GameplayRules_Pve::RespawnParty(const Vec3& point, u32 userSlot) {
  if (userSlot >= kSlots || BattleStateId() != Rules::BATTLE_ACTIVE) return;
  const u64 party = PlayerTable::At(userSlot).partyId;
  if (party == 0) return;
  PveSpawnWorld* world = PveSpawnWorld::Get();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (slot == userSlot || p.partyId != party || !respawnInfo[slot].pending) continue;
    // A member marked dead who still has a car keeps it: a second car would leave the first unowned.
    if (p.entity != kNoEntityHandle) {
      CORE_LOG(LOG_ERROR, "GameplayRules_Pve::SV_OnEntityUsed: player %d has car, but marked as dead.", slot);
      continue;
    }
    const u32 spot = NearestPlayerSpawnSpot(point);
    Transform at;
    if (spot == kNoSpot || !world || !world->SpawnTransform(spot, at)) {
      CORE_LOG(LOG_ERROR, "GameplayRules_Pve::SV_OnEntityUsed: can't find spawnspot for player %d.", slot);
      continue;
    }
    if (world->SpotHasArea(spot)) world->AreaSpawnTransform(spot, at);
    SpawnPlayerAt(slot, at, true);
  }
}
