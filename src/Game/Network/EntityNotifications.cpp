/*
 * Carries entity events from the server to its clients and applies them there. On the server, Send
 * and OnNetworkEntityDestroyed write a message that the client handlers read back field by field,
 * so both sides must keep the same order: network id, definition index, then for a notification
 * its number and payload. Install connects the handlers and the gameplay hook, and nothing arrives
 * before it has run. The one piece of shared state, s_removing, lets a client tell a removal the
 * server ordered from one that started locally.
 */
#include "Game/Network/EntityNotifications.h"

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

namespace entitynotification_detail {
// Holds an id only while RemoveOnServerOrder runs. The idle value matches no replicated entity,
// because OnNetworkEntityDestroyed returns early for entities without a network id.
u32 s_removing = kNoNetworkId;

// The receiver uses this index only to name the definition in its log lines, so 0 for an entity
// without a definition does not affect which entity is found.
u16 DefIndexOf(const EngineEntity& e) { return u16(e.Def() ? e.Def()->index : 0); }

// The definition's name for a log line, empty when the index names none.
StringView DefName(u32 index) {
  const EntityDefTable* defs = EntityDefTable::Get();
  // The index comes from a received message, so it is checked against the table's count before At.
  const EntityDef* def = defs && index < defs->Count() ? defs->At(index) : nullptr;
  return def ? def->Name() : StringView();
}

// Null for no id, an unknown id, an entity already removed, or one that is no BaseEntity; the IsA
// test is what makes the static_cast valid.
BaseEntity* LiveGameEntity(u32 id) {
  EngineEntity* e = id == kNoNetworkId ? nullptr : EntityList::GetByNetworkId(id);
  return e && !e->IsRemoved() && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
}

void OnNotification(BitStream& stream) {
  const u32 id = u32(stream.ReadCompactIndex());
  const u32 defIndex = stream.ReadU16Value();
  const u32 number = stream.ReadU8Value();
  // One test covers the three reads above: a message cut short is dropped before its values are
  // used.
  if (!stream.m_allReadOk) return;
  if (BaseEntity* e = LiveGameEntity(id)) {
    // The stream now stands at the first payload bit, and the entity reads on from there.
    e->OnEntityNotification(number, stream);
    return;
  }
  const StringView def = DefName(defIndex);
  if (def.len)
    CORE_LOG(LOG_WARNING,
             "Client: received Entity sync notification #%d for entity with netId %d, but entity doesn't exist(def "
             "'%.*s')",
             int(number), int(id), int(def.len), def.ptr);
  else
    CORE_LOG(LOG_WARNING, "Client: received Entity sync notification #%d for entity with netId %d, but entity doesn't exist",
             int(number), int(id));
  stream.readOffset = stream.bitsUsed;  // the payload is the entity's; nobody else reads it
}

void OnRemoved(BitStream& stream) {
  const u32 id = u32(stream.ReadCompactIndex());
  const u32 defIndex = stream.ReadU16Value();
  if (!stream.m_allReadOk) return;
  // An entity already marked removed counts as missing, so a repeated order ends in a warning and
  // not in a second Remove.
  BaseEntity* e = LiveGameEntity(id);
  if (!e) {
    const StringView def = DefName(defIndex);
    if (def.len)
      CORE_LOG(LOG_WARNING, "client: removing entity netId %d but it doesn't exist (def '%.*s')", int(id),
               int(def.len), def.ptr);
    else
      CORE_LOG(LOG_WARNING, "client: removing entity netId %d but it doesn't exist", int(id));
    return;
  }
  // Calling Remove directly would leave s_removing unset, and the removal would be reported as a
  // local one.
  EntityNotification::RemoveOnServerOrder(*e);
}

bool SendFromEntity(EngineEntity* entity, u32 number, const BitStream* payload) {
  // The range is tested before the narrowing to u8, where 256 would turn into notification 0.
  return entity && number < 256 &&
         EntityNotification::Send(entity->NetworkId(), u8(number), payload, kNetNoClient, true);
}
}  // namespace entitynotification_detail

using namespace entitynotification_detail;

bool EntityNotification::Send(u32 networkId, u8 number, const BitStream* payload, u32 target, bool reliable) {
  NetworkSystem* net = GNetworkSystem;
  if (!net || !net->IsActive() || !net->IsServer()) return false;
  EngineEntity* e = networkId == kNoNetworkId ? nullptr : EntityList::GetByNetworkId(networkId);
  if (!e) {
    CORE_LOG(LOG_ERROR, "EntityNotification: no entity with netId %d; notification %d not sent", int(networkId),
             int(number));
    return false;
  }
  BitStream m;
  m.WriteU8(kNotificationId);
  m.WriteCompactIndex(i32(networkId));
  m.WriteU16(DefIndexOf(*e));
  m.WriteU8(number);
  // Only the bits from the payload's read position on are appended; a null payload sends a
  // notification without data.
  if (payload) m.AppendUnread(*payload);
  const u32 reliability = reliable ? kNetReliableOrdered : kNetUnreliableSequenced;
  // A target outside the slots is no error but means a broadcast.
  if (target < NetworkSystem::kSlots) return net->SendToClient(target, m, 0, reliability);
  return net->Broadcast(kNetNoClient, m, 0, reliability, false);
}

void EntityNotification::OnNetworkEntityDestroyed(EngineEntity& entity) {
  NetworkSystem* net = GNetworkSystem;
  // A level going down takes all its entities at once: the clients take theirs down themselves.
  const bool levelGoing = EntityList::Resetting() || (entity.World() && entity.World()->HasContainer() &&
                                                      entity.World()->Container().IsClearing());
  // An entity without a network id was never addressable by the clients, so its end concerns
  // neither side.
  if (!net || !net->IsActive() || levelGoing || entity.NetworkId() == kNoNetworkId) return;
  if (net->IsServer()) {
    BitStream m;
    m.WriteU8(kRemovedId);
    m.WriteCompactIndex(i32(entity.NetworkId()));
    m.WriteU16(DefIndexOf(entity));
    net->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, false);
  } else if (entity.NetworkId() != s_removing) {
    StaticString512_t text;
    CORE_LOG(LOG_FATAL, "Client remove network synchronized entity %s", entity.Describe(text));
  }
}

void EntityNotification::Install() {
  GameMessages::SetClientHandler(kNotificationId, OnNotification);
  GameMessages::SetClientHandler(kRemovedId, OnRemoved);
  Gameplay().sendEntityNotification = SendFromEntity;
}

void EntityNotification::Remove() {
  GameMessages::SetClientHandler(kNotificationId, nullptr);
  GameMessages::SetClientHandler(kRemovedId, nullptr);
  // Cleared only while it is still this function, so a hook that someone else has set since stays
  // in place.
  if (Gameplay().sendEntityNotification == SendFromEntity) Gameplay().sendEntityNotification = nullptr;
}

u32 EntityNotification::RemovingOnServerOrder() { return s_removing; }

void EntityNotification::RemoveOnServerOrder(EngineEntity& entity) {
  // Saving the old id lets ordered removals nest: if removing entity 7 leads to the ordered
  // removal of 9, s_removing goes 7, 9, 7 and then back to none. The entity is not touched after
  // Remove.
  const u32 previous = s_removing;
  s_removing = entity.NetworkId();
  entity.Remove();
  s_removing = previous;
}
