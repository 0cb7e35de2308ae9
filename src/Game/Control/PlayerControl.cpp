#include "Game/Control/PlayerControl.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/NetworkSystem.h"

namespace {
// Index -1: none.
Game::EntityReference g_controlled[PlayerControl::kSlots];

// A client takes the server's word; a slot that is no slot is the sender's fault, not ours.
void OnSetPlayerControlledEntity(const RpcCall& call) {
  const u32 slot = call.u32s[0];
  if (slot >= PlayerControl::kSlots) {
    CORE_LOG(LOG_ERROR, "SetPlayerControlledEntity: slot %u from the server is no player slot; the call is dropped",
             slot);
    return;
  }
  PlayerControl::SetPlayerControlledEntity(slot, call.entities[0]);
}
RpcHandlerCell s_cell{&OnSetPlayerControlledEntity, 0};
GameRpcRegistration s_call("SetPlayerControlledEntity", RpcSide::ToClient, "UE", nullptr, &s_cell);

bool g_aiControlled[PlayerControl::kSlots] = {};

void OnSetAiControlForPlayer(const RpcCall& call) {
  const u32 slot = call.u32s[0];
  if (slot >= PlayerControl::kSlots) {
    CORE_LOG(LOG_ERROR, "SetAiControlForPlayer: slot %u from the server is no player slot; the call is dropped", slot);
    return;
  }
  PlayerControl::SetAiControlForPlayer(slot, call.bit);
}
RpcHandlerCell s_aiCell{&OnSetAiControlForPlayer, 0};
GameRpcRegistration s_aiCall("SetAiControlForPlayer", RpcSide::ToClient, "UB", nullptr, &s_aiCell);

// The message head of a call from the server; false when no client is to hear it.
bool BeginCall(const GameRpcRegistration& call, u32 slot, BitStream& out) {
  if (!NamedCallSend::ServerSends()) return false;
  out.WriteUIntBits(NamedCallSend::kMessageId, 8);
  out.WriteUInt32(call.node.hash);
  out.WriteUInt32(slot);
  return true;
}

// Only the owner of the world hands out control.
void CheckOwner(u32 slot) {
  CORE_CHECK(slot < PlayerControl::kSlots);
  CORE_CHECK(!(Gameplay().remoteView && Gameplay().remoteView()));
}

// Every entity of the world that carries the slot's index gives it up, and its group with it.
void ReleaseSlot(EntityWorld* world, i32 slot) {
  auto* storage =
      world ? static_cast<PlayerIndexComponentType::Storage*>(world->Storage(PlayerIndexComponent::s_typeId)) : nullptr;
  if (!storage) return;
  // A slot marks one entity at a time, a few while a hand-over runs: past that the list grows on the heap.
  InlineVector<EngineEntity*, 4> released;
  storage->Walk([&](PlayerIndexComponent& record) {
    if (record.playerIndex != slot) return;
    record.playerIndex = -1;
    released.PushBack(record.entity);
  });
  for (EngineEntity* e : released) {
    if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(0);
    if (e->IsA(Car::s_class)) static_cast<Car*>(e)->RefreshPlayerCollisionGroup();
  }
}
}  // namespace

namespace PlayerControl {
void SV_SetPlayerControlledEntity(u32 slot, EngineEntity* entity) {
  CheckOwner(slot);
  const Game::EntityReference reference = Game::MakeEntityReference(entity);
  SetPlayerControlledEntity(slot, reference);
  BitStream out;
  if (!BeginCall(s_call, slot, out)) return;
  out.WriteCompactIndex(reference.kind == 0 ? reference.index : -1);
  NamedCallSend::ToClients(out, kNetNoClient, true);
}

void SV_SetAiControlForPlayer(u32 slot, bool set) {
  CheckOwner(slot);
  SetAiControlForPlayer(slot, set);
  BitStream out;
  if (!BeginCall(s_aiCall, slot, out)) return;
  out.WriteBool(set);
  NamedCallSend::ToClients(out, kNetNoClient, true);
}

void SetAiControlForPlayer(u32 slot, bool set) {
  CORE_CHECK(slot < kSlots);
  g_aiControlled[slot] = set;
}

bool IsAiControlled(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return g_aiControlled[slot];
}

void SetPlayerControlledEntity(u32 slot, const Game::EntityReference& reference) {
  CORE_CHECK(slot < kSlots);
  EngineEntity* e = Game::ResolveEntityReference(reference);
  if (e && GetEntityPlayerIndex(e) != -1) {
    CORE_LOG(LOG_ERROR, "SetPlayerControlledEntity: Can't set control for entity that is used by another player.");
    return;
  }
  EngineEntity* previous = GetPlayerEntity(slot);
  const i32 group =
      previous && previous->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(previous)->RelationshipGroup() : 0;
  const i32 index = static_cast<i32>(slot);
  ReleaseSlot(previous ? previous->World() : nullptr, index);
  if (e && (!previous || e->World() != previous->World())) ReleaseSlot(e->World(), index);
  // The server's word may come before the entity's first snapshot: its network reference is kept and
  // resolves once the replica is there.
  const bool pending = !e && reference.kind == 0 && reference.index != -1;
  g_controlled[slot] = pending ? reference : Game::MakeEntityReference(e);
  if (!e) return;
  PlayerIndexComponent::SetPlayerIndex(e, index);
  if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
  if (e->IsA(Car::s_class)) static_cast<Car*>(e)->RefreshPlayerCollisionGroup();
}

void RestoreSlotEntity(u32 slot, u32 levelSerial, u32 networkId) {
  CORE_CHECK(slot < kSlots);
  const Game::EntityReference reference =
      networkId == kNoNetworkId ? Game::kNoEntityReference
                                : Game::EntityReference{0, levelSerial, static_cast<i32>(networkId)};
  EngineEntity* e = Game::ResolveEntityReference(reference);
  const i32 owner = e ? GetEntityPlayerIndex(e) : -1;
  if (owner == static_cast<i32>(slot)) {
    g_controlled[slot] = reference;
    return;
  }
  // The same word again while its entity is not there (yet) changes nothing; an entity made again by a
  // seek carries no slot and takes it below.
  const Game::EntityReference& held = g_controlled[slot];
  if (!e && held.index == reference.index && (reference.index == -1 || held.levelSerial == levelSerial)) return;
  if (owner >= 0 && owner < static_cast<i32>(kSlots))
    SetPlayerControlledEntity(static_cast<u32>(owner), Game::kNoEntityReference);
  SetPlayerControlledEntity(slot, reference);
}

EngineEntity* GetPlayerEntity(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return Game::ResolveEntityReference(g_controlled[slot]);
}

const Game::EntityReference& ControlledReference(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return g_controlled[slot];
}

void Reset() {
  for (Game::EntityReference& r : g_controlled) r = Game::kNoEntityReference;
  for (bool& ai : g_aiControlled) ai = false;
}
}  // namespace PlayerControl
