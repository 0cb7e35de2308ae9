// Which entity each of the 32 player slots controls (a car, a character on foot or another entity),
// and whether the slot is under AI control, decided on the server and told to every client by the
// named calls "SetPlayerControlledEntity" and "SetAiControlForPlayer"
// (server to all clients, reliable ordered, run here too: u32 slot, then the entity's network id as a
// compact index, -1 for none). Taking over an entity moves the slot's player index and the relationship
// group of its previous entity to the new one. Main thread.
//
// Only the id travels and a client rebuilds {0, its level serial, id}: an entity without a network id
// (kept here by its handle) goes out as none, since its handle means nothing on another machine.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/GameRpc.h"

class EngineEntity;

namespace PlayerControl {
constexpr u32 kSlots = 32;

// The server's operation: the slot (below 32) controls `entity` (null or a removed entity: none); the
// handler runs here, then the call goes to the clients of an active server. A call on a remote view
// (a network client, a replay viewer) or with a slot of 32 or more is a broken invariant.
void SV_SetPlayerControlledEntity(u32 slot, EngineEntity* entity);
// The call's handler on every machine. An entity that already belongs to a player is refused with an
// ERROR and nothing changes.
void SetPlayerControlledEntity(u32 slot, const Game::EntityReference& reference);
// A replay keyframe's word on the slot: it controls the entity of that network id in the level of that
// serial (kNoNetworkId: none). The same reference again changes nothing; an entity another slot holds
// passes to this one, as the keyframe is the truth of that moment.
void RestoreSlotEntity(u32 slot, u32 levelSerial, u32 networkId);
// The live entity the slot controls, null for none.
EngineEntity* GetPlayerEntity(u32 slot);
// The reference the slot holds ({0, -1 serial, -1} for none).
const Game::EntityReference& ControlledReference(u32 slot);
// The server's operation: the slot (below 32) is under AI control (its car takes no player input) or
// not; the handler runs here, then the call "SetAiControlForPlayer" (u32 slot, 1 bit) goes to the
// clients of an active server, reliable ordered. The same invariants as above.
void SV_SetAiControlForPlayer(u32 slot, bool set);
// The call's handler on every machine.
void SetAiControlForPlayer(u32 slot, bool set);
bool IsAiControlled(u32 slot);
// Every slot back to none and player control (a new level; tests).
void Reset();
}  // namespace PlayerControl
