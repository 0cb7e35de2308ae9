/*
 * Records which entity each player slot controls and keeps the entities' player index and
 * relationship group in step with it. The server's entry point applies the change locally, then
 * sends slot and entity index to the clients, whose handler ends in the same
 * SetPlayerControlledEntity.
 */
#include "Game/Durnvale/Player/PlayerControl.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityWorld.h"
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

// Every entity of the world that carries the slot's index gives it up, and its group with it.
void ReleaseSlot(EntityWorld* world, i32 slot) {
  auto* storage =
      world ? static_cast<PlayerIndexComponentType::Storage*>(world->Storage(PlayerIndexComponent::s_typeId)) : nullptr;
  if (!storage) return;
  // Collected first and given group 0 after the walk, so SetRelationshipGroup never runs while the
  // storage is being walked.
  Vector<EngineEntity*> released;
  storage->Walk([&](PlayerIndexComponent& record) {
    if (record.playerIndex != slot) return;
    record.playerIndex = -1;
    released.PushBack(record.entity);
  });
  for (EngineEntity* e : released)
    if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(0);
}
}  // namespace

namespace PlayerControl {
void SV_SetPlayerControlledEntity(u32 slot, EngineEntity* entity) {
  CORE_CHECK(slot < kSlots);
  CORE_CHECK(!(Gameplay().remoteView && Gameplay().remoteView()));
  const Game::EntityReference reference = Game::MakeEntityReference(entity);
  SetPlayerControlledEntity(slot, reference);
  if (!NamedCallSend::ServerSends()) return;
  BitStream out;
  out.WriteUIntBits(NamedCallSend::kMessageId, 8);
  out.WriteUInt32(s_call.node.hash);
  out.WriteUInt32(slot);
  // Only a reference of kind 0 travels by its index; any other goes out as -1, none.
  out.WriteCompactIndex(reference.kind == 0 ? reference.index : -1);
  NamedCallSend::ToClients(out, kNetNoClient, true);
}

void SetPlayerControlledEntity(u32 slot, const Game::EntityReference& reference) {
  CORE_CHECK(slot < kSlots);
  EngineEntity* e = Game::ResolveEntityReference(reference);
  // Any index counts, the slot's own included, so giving a slot the entity it already controls is
  // refused too.
  if (e && GetEntityPlayerIndex(e) != -1) {
    CORE_LOG(LOG_ERROR, "SetPlayerControlledEntity: Can't set control for entity that is used by another player.");
    return;
  }
  EngineEntity* previous = GetPlayerEntity(slot);
  // Read before ReleaseSlot, which sets the previous entity's group to 0; without a previous
  // entity the new one gets group 0.
  const i32 group =
      previous && previous->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(previous)->RelationshipGroup() : 0;
  const i32 index = static_cast<i32>(slot);
  ReleaseSlot(previous ? previous->World() : nullptr, index);
  // The new entity's world is searched as well when the first release did not cover it, as with no
  // previous entity or one in another world.
  if (e && (!previous || e->World() != previous->World())) ReleaseSlot(e->World(), index);
  g_controlled[slot] = Game::MakeEntityReference(e);
  if (!e) return;
  // The index goes on after both releases, which would otherwise take it off again.
  PlayerIndexComponent::SetPlayerIndex(e, index);
  if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
}

EngineEntity* GetPlayerEntity(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return Game::ResolveEntityReference(g_controlled[slot]);
}

const Game::EntityReference& ControlledReference(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return g_controlled[slot];
}

// Forgets the references only; indices and groups already set on entities stay.
void Reset() {
  for (Game::EntityReference& r : g_controlled) r = Game::kNoEntityReference;
}
}  // namespace PlayerControl
