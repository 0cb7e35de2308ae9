// Named gameplay events from the battle server to its clients (and its own scripts), the clients'
// requests, and the HUD's remaining times.
#include <algorithm>
#include <cstring>

#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

namespace {
// A negative slot means there is no local player; that is also the answer while the hook is not
// set.
i32 LocalSlot() {
  const GameplayHooks& hooks = Gameplay();
  return hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
}
}  // namespace

// Queues the event on this machine only. Without the event or script system it is dropped
// silently.
void GameplayRules_Kep::RaiseGameplayEvent(const char* name, u32 valueA, u32 valueB) {
  GameEvents* events = GameEvents::Get();
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!events || !scripts) return;
  ScriptTable params = ScriptTable::CreateTable(scripts->State());
  params.SetNumber("valueA", valueA);
  params.SetNumber("valueB", valueB);
  events->QueueEvent(name, params);
}

namespace {
bool Serving() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }
bool ConnectedClient() {
  return GNetworkSystem && GNetworkSystem->IsActive() && !GNetworkSystem->IsServer() && GNetworkSystem->IsConnected();
}
}  // namespace

namespace Rules {
// A reader must take the fields in this order: two 8-bit ids, the name, then the two values in
// variable length.
void WriteGameplayEvent(BitStream& out, const char* name, u32 valueA, u32 valueB) {
  out.WriteUIntBits(kRulesMessage, 8);
  out.WriteUIntBits(MSG_GAMEPLAY_EVENT, 8);
  out.WriteCString(name, static_cast<u32>(std::strlen(name)));
  out.WriteVarUInt32(valueA);
  out.WriteVarUInt32(valueB);
}

void WriteRespawnRequest(BitStream& out) {
  out.WriteUIntBits(kRulesMessage, 8);
  out.WriteUIntBits(MSG_RESPAWN_REQUEST, 8);
}

// The group itself stands where the other messages have their message id, so it must fit in 8
// bits.
void WriteClientRequest(BitStream& out, u32 group, u32 value) {
  out.WriteUIntBits(group, 8);
  out.WriteUInt32(value);
}
}  // namespace Rules

i32 GameplayRules_Kep::SendGameplayEvent(const char* name, u32 valueA, u32 valueB, u32 target) {
  if (IsClientSide()) return 0;
  if (static_cast<i32>(target) != LocalSlot()) RaiseGameplayEvent(name, valueA, valueB);
  // The local raise comes before this test, so a game that serves no network still gets its event.
  if (!Serving()) return 0;
  BitStream message;
  WriteGameplayEvent(message, name, valueA, valueB);
  // A target of kSlots or above means every client; a lower one is a single client's slot.
  if (target >= kSlots)
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  else
    GNetworkSystem->SendToClient(target, message, 0, kReliable);
  return 0;
}

void GameplayRules_Kep::SendPlayerGameplayEvent(u32 slot, const char* name, u32 valueA, u32 valueB) {
  CORE_CHECK(!IsClientSide() && slot < kSlots);
  // The local player gets the event directly, and nothing is sent for him.
  if (static_cast<i32>(slot) == LocalSlot()) {
    RaiseGameplayEvent(name, valueA, valueB);
    return;
  }
  if (!Serving() || !GNetworkSystem->IsClientConnected(slot)) return;
  BitStream message;
  WriteGameplayEvent(message, name, valueA, valueB);
  GNetworkSystem->SendToClient(slot, message, 0, kReliable);
}

void GameplayRules_Kep::SendClientRequest(u32 group, u32 value) {
  if (ConnectedClient()) {
    BitStream message;
    WriteClientRequest(message, group, value);
    GNetworkSystem->SendToServer(message, 0, kReliable);
    return;
  }
  // Not a connected client: the request is handled in place for the local slot, or dropped if
  // there is none. Any group other than kClientRequest1 goes to the second handler.
  const i32 local = LocalSlot();
  if (local < 0) return;
  if (group == kClientRequest1)
    OnClientRequest1(static_cast<u32>(local), value);
  else
    OnClientRequest2(static_cast<u32>(local), value);
}

void GameplayRules_Kep::RequestRespawnFromClient() {
  const i32 local = LocalSlot();
  if (BattleStateId() != BATTLE_ACTIVE || local < 0) return;
  // A local game handles the request itself; otherwise only a connected client sends it on.
  if (IsLocalGame()) {
    RequestRespawn(static_cast<u32>(local));
    return;
  }
  if (!ConnectedClient() || !IsClientSide()) return;
  BitStream message;
  WriteRespawnRequest(message);
  GNetworkSystem->SendToServer(message, 0, kReliable);
}

f32 GameplayRules_Kep::GetRespawnTimeLeft(u32 slot) const {
  // The slot is tested first because it indexes the arrays after it. -1 means no respawn is being
  // counted down, unlike 0, which means it is due.
  if (slot >= kSlots || !IsAutoRespawnEnabled() || !respawnInfo[slot].pending || outOfRespawns[slot]) return -1.0f;
  // With respawnTime 105.0 and realTime 102.5 this gives 2.5; at 106.0 it stays at 0. Subtracting
  // as doubles before narrowing keeps the fraction when the clock is large.
  return static_cast<f32>(std::max(0.0, respawnInfo[slot].respawnTime - g_FrameTimer.realTime));
}

f32 GameplayRules_Kep::GetPickCarTimeLeft() const {
  // stateTimer is read as the picking deadline in this state only.
  if (BattleStateId() != BATTLE_PICK_CAR) return -1.0f;
  return static_cast<f32>(std::max(0.0, stateTimer - g_FrameTimer.realTime));
}
