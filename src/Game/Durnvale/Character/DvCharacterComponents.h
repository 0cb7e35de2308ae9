// Small components and lookups of the on-foot character: the shooting record its weapons keep on it,
// and the hit shape index of a collision object.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;
struct CollisionObject;

// What the character's weapons record when they fire.
struct DvCharacterShootingComponent {
  EngineEntity* entity = nullptr;  // the owner
  EntityHandle lastWeapon = kNoEntityHandle;
  f32 spreadScale = 1.0f;
  f64 lastShotTime = 0.0;  // game time of the last shot, 0 none
  i32 lastSlot = -1;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DvCharacterShootingComponentType = ComponentType<DvCharacterShootingComponent, ComponentStorageKind::Pooled, 64>;

// The index of `object` among the entity's hit shapes; -1 when it has none of them, or either is null.
i32 FindHitCollisionIndex(const EngineEntity* entity, const CollisionObject* object);

// Registers the character's component kinds (before the worlds are made, with the character classes);
// a second call changes nothing.
void RegisterDvCharacterComponents();
