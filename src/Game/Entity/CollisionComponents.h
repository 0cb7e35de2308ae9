// The operations of the compound collision component: the shapes parts put into their owner's
// compound body, removed together per part, and hit objects traced back to the part. Each collision
// object's user index is its entry's position, kept right when entries move.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EngineComponents.h"

struct CompoundShape {
  u32 shape = 0;       // what the compound body makes an object from
  u32 shapeFlags = 0;  // bit 0 and bit 1 become the entry flags 0x1000 and 0x40
};

namespace CompoundCollision {
// One entry per object the body makes, in order; a shape the body refuses adds nothing.
void AddShapes(CompoundCollisionComponent& c, EntityHandle owner, const CompoundShape* shapes, u32 count, u32 model);
// Removes every entry of the owner and destroys their objects in one call (also when there are none).
void RemoveShapes(CompoundCollisionComponent& c, EntityHandle owner);
// The part that put the object there; null when it is gone or the object is not one of the entries.
EngineEntity* GetOwnerEntity(const CompoundCollisionComponent& c, const CollisionObject* object);
}  // namespace CompoundCollision
