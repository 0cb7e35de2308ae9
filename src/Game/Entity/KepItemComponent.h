// The inventory item an entity (a car part, a weapon, a decoration) was built from. Damage, rewards,
// the HUD and statistics ask it which item an entity is; GetEntityKepItem always answers, so callers
// never test for null.
#pragma once
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/DamageInfo.h"

struct KepItemComponent {
  EngineEntity* entity = nullptr;
  DamageItems::ItemRef item;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using KepItemComponentType = ComponentType<KepItemComponent, ComponentStorageKind::Pooled, 512>;

// The entity's item, or the shared empty item for a null entity or one without the component.
const DamageItems::ItemRef& GetEntityKepItem(const EngineEntity* entity);
// Ties the entity to an item (the component is made when missing).
void SetEntityKepItem(EngineEntity* entity, const DamageItems::ItemRef& item);
