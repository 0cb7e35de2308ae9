#include "Game/Players/PlayerSyncCalls.h"

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"

namespace PlayerSyncCalls {
namespace {
bool SlotFromServer(const RpcCall& call, const char* what) {
  if (call.u32s[0] < PlayerTable::kSlots) return true;
  CORE_LOG(LOG_ERROR, "client: %s for player slot %u refused", what, call.u32s[0]);
  return false;
}
}  // namespace

void OnSyncPlayerEntity(const RpcCall& call) {
  if (!SlotFromServer(call, "SyncPlayerEntityPtr")) return;
  PlayerTable::Record& r = PlayerTable::At(call.u32s[0]);
  const Game::EntityReference& ref = call.entities[0];
  r.entityNetId = ref.index < 0 ? 0xFFFFFFFFu : u32(ref.index);
  EngineEntity* e = Game::ResolveEntityReference(ref);
  r.entity = e ? e->Handle() : kNoEntityHandle;
}

void OnSyncPlayerParty(const RpcCall& call) {
  if (!SlotFromServer(call, "SyncPlayerPartyPtr")) return;
  PlayerTable::At(call.u32s[0]).partyId = call.u64s[0];  // the second value is not used
}

void Install() {
  if (RpcHandlerCell* c = GameModuleRemoteCalls::Cell(StringView("SyncPlayerEntityPtr"))) c->handler = &OnSyncPlayerEntity;
  if (RpcHandlerCell* c = GameModuleRemoteCalls::Cell(StringView("SyncPlayerPartyPtr"))) c->handler = &OnSyncPlayerParty;
}

void WriteBattleInfo(Dict& info, const char* mapPath, const char* gameplay) {
  info.GetOrAdd(SharedStringKey("map")).SetString(mapPath ? mapPath : "");
  DictValue& rules = info.GetOrAdd(SharedStringKey("gameplay"));
  if (gameplay)
    rules.SetString(gameplay);
  else
    rules.SetNull();
  u32 active = 0;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) active += PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE;
  info.GetOrAdd(SharedStringKey("players")).SetInt(active);
}
}  // namespace PlayerSyncCalls
