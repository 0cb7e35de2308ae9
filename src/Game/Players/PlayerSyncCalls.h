// The two player sync calls a server may send its clients, and the battle information a server
// publishes about the running battle.
//
// "SyncPlayerEntityPtr" (u32 slot, entity id): the slot's entity becomes the entity of that network id
// on this client (none when it does not resolve); "SyncPlayerPartyPtr" (u32 slot, u64 party id, u64
// unused): the slot's party. A slot of 32 or more from the server is refused with an ERROR.
//
// Battle information: "map" (the level's path), "gameplay" (the rules' name, null without rules) and
// "players", the number of active players (counting the slots that are not active, as the record was
// once read, would tell an idle server is full).
//
// Main thread.
#pragma once
#include "Core/Base/Types.h"

class Dict;
struct RpcCall;

namespace PlayerSyncCalls {
// Fills the two calls' handler cells (the game module declares the calls).
void Install();
void OnSyncPlayerEntity(const RpcCall& call);
void OnSyncPlayerParty(const RpcCall& call);
// `gameplay` null: no rules.
void WriteBattleInfo(Dict& info, const char* mapPath, const char* gameplay);
}  // namespace PlayerSyncCalls
