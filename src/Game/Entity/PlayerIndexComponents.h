// Which player an entity belongs to, and the tag of the entities AI aggression may target.
//
// `PlayerIndexComponent` ties an entity (a car, a character) to its player's slot; parts and
// projectiles under it answer through the hierarchy: the nearest entity on the way up with the
// component decides, and an independent entity (ENTITY_SETUP_INDEPENDENT) ends the walk. `AggroTargetComponent`
// is a bare tag whose storage is the list of targetable entities. Both are inline records.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

struct PlayerIndexComponent {
  // The player slots an entity can belong to.
  static constexpr u32 kSlots = 32;
  EngineEntity* entity = nullptr;
  i32 playerIndex = -1;  // 0..31, -1 unset
  u32 word = 0;

  // 0..31 or -1; any other value is refused with an ERROR and changes nothing.
  static bool SetPlayerIndex(EngineEntity* entity, i32 index);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PlayerIndexComponentType = ComponentType<PlayerIndexComponent, ComponentStorageKind::Inline, 64>;

struct AggroTargetComponent {
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using AggroTargetComponentType = ComponentType<AggroTargetComponent, ComponentStorageKind::Inline, 64>;

// The player slot of the entity or of its nearest owner; -1 for none (and for a null entity).
i32 GetEntityPlayerIndex(const EngineEntity* entity);

// Registers the entity core's component types (after the engine's). Running it again changes nothing.
void RegisterEntityCoreComponentTypes();
