// The fire group (the player's fire button set) a weapon or module belongs to, and the entities told
// when it changes. A pooled record: listeners may keep pointers to it while it exists.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

class BaseEntity;

struct WeaponGroupListener {
  EntityHandle entity = kNoEntityHandle;
  // Called as (listener, owner, new group) when the listener is a live BaseEntity.
  void (*member)(BaseEntity* listener, BaseEntity* owner, u32 group) = nullptr;
  // When set, called instead as (owner, new group).
  void (*plain)(BaseEntity* owner, u32 group) = nullptr;
};

struct WeaponGroupComponent {
  EngineEntity* entity = nullptr;
  Vector<WeaponGroupListener> listeners;
  u32 group = 0;

  // Stores the group and, on a change, tells every listener (a copy of the list is walked, so
  // listeners may add or remove listeners meanwhile; a listener whose entity is gone is skipped).
  void SetGroup(u32 newGroup);
  // The entity's group, 0 without a component.
  static u32 GetGroup(const EngineEntity* entity);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using WeaponGroupComponentType = ComponentType<WeaponGroupComponent, ComponentStorageKind::Pooled, 512>;
