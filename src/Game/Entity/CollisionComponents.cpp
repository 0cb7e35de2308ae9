#include "Game/Entity/CollisionComponents.h"

#include "Core/Base/Assert.h"
#include "Engine/Entity/EntityIdTable.h"

namespace CompoundCollision {

void AddShapes(CompoundCollisionComponent& c, EntityHandle owner, const CompoundShape* shapes, u32 count, u32 model) {
  CORE_CHECK(c.body);
  for (u32 i = 0; i < count; ++i) {
    CollisionObject* object = c.body->AddShape(shapes[i].shape);
    if (!object) continue;
    i32 flags = 0;
    if (shapes[i].shapeFlags & 1u) flags |= CompoundCollisionComponent::kFlagShapeBit0;
    if (shapes[i].shapeFlags & 2u) flags |= CompoundCollisionComponent::kFlagShapeBit1;
    c.entries.PushBack({object, owner, flags, model});
    c.body->SetUserIndex(object, static_cast<i32>(c.entries.Size() - 1));
  }
}

void RemoveShapes(CompoundCollisionComponent& c, EntityHandle owner) {
  CORE_CHECK(c.body);
  Vector<CollisionObject*> removed;
  removed.Reserve(32);
  for (u32 i = 0; i < c.entries.Size();) {
    if (c.entries[i].owner != owner) {
      ++i;
      continue;
    }
    removed.PushBack(c.entries[i].object);
    const u32 last = c.entries.Size() - 1;
    if (i != last) {
      c.entries[i] = c.entries[last];
      c.body->SetUserIndex(c.entries[i].object, static_cast<i32>(i));
    }
    c.entries.PopBack();
  }
  c.body->DestroyObjects(removed.Data(), removed.Size());
}

EngineEntity* GetOwnerEntity(const CompoundCollisionComponent& c, const CollisionObject* object) {
  if (!object || !c.body) return nullptr;
  const i32 index = c.body->UserIndex(object);
  if (index < 0 || static_cast<u32>(index) >= c.entries.Size() || c.entries[static_cast<u32>(index)].object != object)
    return nullptr;
  return EntityIdTable::Get(c.entries[static_cast<u32>(index)].owner);
}

}  // namespace CompoundCollision
