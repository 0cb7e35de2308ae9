// `EntityDespawn`: a game entity leaves the level, and where a local view is near or the entity was
// drawn, a copy of its look stays behind and fades out (burning, or dithering) on the world's
// fade-and-remove list. The server runs it from game code and the clients through the remote call
// "EntityDespawn" (message 164: the network id and one bit, the burn). A client copy is only hidden:
// its removal comes with the replicated state.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class BaseEntity;
struct EntityDef;
struct GameEntityServices;

// A BaseEntity with no definition table: entities the game makes for a look alone (visual copies,
// model children).
const EntityDef& PlainEntityDef();

// Within this squared distance of a current local view a despawned entity always leaves its copy.
constexpr f32 kDespawnCopyDistanceSq = 10000.0f;

// A plain entity in the same layer with the entity's model (loaded now) and its bone pose, at its
// world transform; null when it cannot be made.
BaseEntity* CloneVisual(BaseEntity& entity);
// The copy of the entity (when it has a model) and of every BaseEntity below it, each child copy at
// its local transform and bone; null when nothing in the tree has a model.
BaseEntity* CloneVisualTree(BaseEntity& entity);

// Hiding with a fade: when the entity was drawn or a current view is within kDespawnCopyDistanceSq,
// a copy of its model (not its children) burns out on the services' fade list.
void LeaveFadingCopy(BaseEntity& entity);

// Message 164 of the call: its hash, the entity's network id and the burn bit.
constexpr u8 kEntityRemoteCallMessage = 164;
// On the server (the services can send to clients), an entity with a network id that is no client copy
// sends the call to every client; false when nothing was sent.
bool SendEntityDespawn(BaseEntity& entity, bool burn);

// The body of the call; it first sends the call on to the clients. The copy of an entity whose main
// body is dynamic gets a box body from the entity's bounds with the entity's velocities: it falls on. The nearest current view comes from the services'
// view hook (none: no view is near), the copy goes to the services' fade list (none: no copy).
void EntityDespawn(BaseEntity& entity, bool burn);
