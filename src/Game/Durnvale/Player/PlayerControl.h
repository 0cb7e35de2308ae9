// Which entity each of the 32 player slots controls (a car, a character on foot or another entity),
// decided on the server. Taking over an entity moves the slot's player index and the relationship
// group of its previous entity to the new one. Telling the clients (the named call
// "SetPlayerControlledEntity") is the game network's and waits for it: here the server's own record
// changes. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/GameRpc.h"

class EngineEntity;

namespace PlayerControl {
constexpr u32 kSlots = 32;

// The server's operation: the slot (below 32, else a broken invariant) controls `entity` (null or a
// removed entity: none).
void SV_SetPlayerControlledEntity(u32 slot, EngineEntity* entity);
// The call's handler on every machine. An entity that already belongs to a player is refused with an
// ERROR and nothing changes.
void SetPlayerControlledEntity(u32 slot, const Game::EntityReference& reference);
// The live entity the slot controls, null for none.
EngineEntity* GetPlayerEntity(u32 slot);
// Every slot back to none (a new level; tests).
void Reset();
}  // namespace PlayerControl
