// What a player's car carries in loot modes: item stacks, the count per inventory category and 23
// resource amounts. A new stack of a physical-cargo item also puts a cargo entity into a free cargo
// socket of the car; when that cargo dies the player loses one item of the stack. The server owns the
// inventory. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"

enum EInventoryItemType : i32 {
  INVENTORY_OTHER = 0,
  INVENTORY_CABIN = 1,
  INVENTORY_HULL = 2,
  INVENTORY_WHEEL = 3,
  INVENTORY_WEAPON = 4,
  INVENTORY_NUM = 5,  // no category
};

struct InventoryEntry {
  DamageItems::ItemRef item;
  i32 count = 0;
  i32 category = INVENTORY_NUM;
  EntityHandle cargo = kNoEntityHandle;
};

struct InventoryComponent {
  static constexpr u32 kResourceTypes = 23;
  static constexpr u32 kDefaultCargoDefNameLength = 17;

  EngineEntity* entity = nullptr;
  i32 categoryCounts[INVENTORY_NUM] = {};
  Vector<InventoryEntry> entries;
  i64 resources[kResourceTypes] = {};

  static InventoryComponent* Get(const EngineEntity* entity);
  // The script entry point: the player's inventory takes the item when it may.
  static bool AddToPlayer(i32 player, const DamageItems::ItemRef& item);
  bool CanAdd(const DamageItems::ItemRef& item) const;
  void Add(const DamageItems::ItemRef& item);
  void Remove(const DamageItems::ItemRef& item);
  // resource = max(resource + delta, 0); false for a type outside 0..22.
  bool ChangeResource(u32 type, i64 delta);
  // The items held of one kind.
  i32 CountOf(const DamageItems::ItemRef& item) const;

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  EntityHandle SpawnCargo(const DamageItems::ItemRef& item, const InventoryItemInfo& info);
};
using InventoryComponentType = ComponentType<InventoryComponent, ComponentStorageKind::Pooled, 16>;

// The physical-cargo flag of the item's definition (false without one).
bool IsPhysicalCargo(const DamageItems::ItemRef& item);
