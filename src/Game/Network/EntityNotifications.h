// One-off entity events of a battle besides the snapshots: a replicated entity's numbered notification
// with its own payload (message 163, server to one client or all), and the removal of a replicated
// entity (message 156), after which every client removes its copy.
//
// A client finds the entity by network id; a missing one is logged and the message dropped. A client
// that removes a replicated entity for any reason but the server's order logs it at FATAL (the
// removal goes on). Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStream;
class EngineEntity;

namespace EntityNotification {
constexpr u8 kNotificationId = 163;
constexpr u8 kRemovedId = 156;

// Server: the payload's unread bits as notification `number` of the entity with that network id, to
// client `target` (32 or more: every ready client), reliable ordered or unreliable sequenced. False
// when nothing was sent (no active server, no such entity).
bool Send(u32 networkId, u8 number, const BitStream* payload, u32 target, bool reliable);
// A replicated entity is going (the entity layer's hook): the server tells the clients, a client
// reports a removal the server did not order.
void OnNetworkEntityDestroyed(EngineEntity& entity);
// The client handlers of 163 and 156, and the game entities' notification send.
void Install();
void Remove();
// The client's entity being removed on the server's order (kNoNetworkId: none).
u32 RemovingOnServerOrder();
// Client: removes the entity on the server's order (no report of a local removal).
void RemoveOnServerOrder(EngineEntity& entity);
}  // namespace EntityNotification
