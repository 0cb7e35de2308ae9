/*
 * Answers the editor's questions about weapon groups and owned items. The weapon group functions
 * compare the bind groups read from item definitions, then copy a group from one entity to others
 * or take one over. The item functions first get the item's kind from its definition, since that
 * picks the inventory list to search, and count only entries still valid at the caller's time.
 */
#include "Game/Editor/EditorItems.h"

#include "Game/Editor/EditorItemClass.h"

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/WorldEntities/Services/InventoryService.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace {
constexpr i32 kNoBindGroup = -1;

// A handle can outlast its entity, and an entity marked removed may still be found by its handle;
// both count as gone.
EngineEntity* Resolve(EntityHandle handle) {
  EngineEntity* e = handle == kNoEntityHandle ? nullptr : EntityIdTable::Get(handle);
  return e && !e->IsRemoved() ? e : nullptr;
}

// Returns early when the group already matches, so no component is added just to hold a value the
// entity already reports.
void GiveWeaponGroup(EngineEntity* entity, u32 group) {
  if (WeaponGroupComponent::GetGroup(entity) == group) return;
  WeaponGroupComponentType::GetOrAdd(entity)->SetGroup(group);
}

}  // namespace

i32 GetEditorBindGroup(const EngineEntity* entity) {
  if (!entity || !entity->HasComponent(KepItemComponent::s_typeId)) return kNoBindGroup;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(GetEntityKepItem(entity).name) : nullptr;
  i32 group = kNoBindGroup;
  if (!def || !def->scriptTable || !def->scriptTable->GetInt("editor_bind_group", group)) return kNoBindGroup;
  return group;
}

void SpreadWeaponGroup(const EngineEntity* entity, EntityHandle extraHandle, const Vector<EntityHandle>& handles) {
  const i32 bind = GetEditorBindGroup(entity);
  // Without this exit, parts that have no bind group would all match each other at -1.
  if (bind < 0) return;
  const u32 group = WeaponGroupComponent::GetGroup(entity);
  // The entity itself may be among the handles, so it is left out.
  auto give = [&](EntityHandle h) {
    EngineEntity* other = Resolve(h);
    if (other && other != entity && GetEditorBindGroup(other) == bind) GiveWeaponGroup(other, group);
  };
  for (EntityHandle h : handles) give(h);
  give(extraHandle);
}

void AdoptWeaponGroup(EngineEntity* entity, const EngineEntity* sourcePart, const Vector<EntityHandle>& handles) {
  const i32 bind = GetEditorBindGroup(entity);
  if (bind < 0) return;
  // The first match ends the search, so the order of the handles decides which group is taken; the
  // source part is only a fallback.
  for (EntityHandle h : handles) {
    EngineEntity* other = Resolve(h);
    if (other && other != entity && GetEditorBindGroup(other) == bind) {
      GiveWeaponGroup(entity, WeaponGroupComponent::GetGroup(other));
      return;
    }
  }
  if (sourcePart && GetEditorBindGroup(sourcePart) == bind)
    GiveWeaponGroup(entity, WeaponGroupComponent::GetGroup(sourcePart));
}

bool IsItemOwned(StringView itemKey, u64 nowMs) {
  const InventoryService* inventory = GameServicesLocator::GetInventoryService();
  if (!inventory) return false;
  const SharedString key(itemKey);
  for (const InventoryServiceEntry& e : inventory->Inventory(EditorItemClassOf(key).kind))
    if (e.itemKey == key && IsInventoryEntryValid(e, nowMs)) return true;
  return false;
}

bool IsDyeAvailable(StringView itemKey, u64 nowMs) {
  if (itemKey.len == 0 || itemKey == StringView("Dye_Eraser") || itemKey == StringView("Dye_Eraser_Decoration"))
    return true;
  return IsItemOwned(itemKey, nowMs);
}

u32 OwnedCountOfGroup(const EditorItemRef& item, u64 nowMs) {
  const InventoryService* inventory = GameServicesLocator::GetInventoryService();
  if (!inventory) return 0;
  const EditorItemClass mine = EditorItemClassOf(item.itemKey);
  u32 count = 0;
  // Entries are compared by group, not by key: 2 of a base item and 3 of an item built on it count
  // as 5 for either one, if both are listed under this kind.
  for (const InventoryServiceEntry& e : inventory->Inventory(mine.kind))
    if (IsInventoryEntryValid(e, nowMs) && EditorItemClassOf(e.itemKey).group == mine.group) count += e.count;
  return count;
}

bool HasEnoughItems(const EditorItemRef& item, bool exact, u64 nowMs) {
  // An expiry equal to the current time still passes: a timed item expiring at 5000 is accepted at
  // 5000 and refused at 5001.
  if (item.expiryMs != 0 && (!item.timed || item.expiryMs < nowMs)) return false;
  const InventoryService* inventory = GameServicesLocator::GetInventoryService();
  // Without an inventory nothing is owned, so only a requirement of zero is met.
  if (!inventory) return item.required == 0;
  const u32 kind = EditorItemClassOf(item.itemKey).kind;
  const u32 owned = exact ? inventory->CountOfExact(item.itemKey, item.expiryMs, kind, nowMs)
                          : inventory->CountOf(item.itemKey, kind, nowMs);
  return owned >= item.required;
}

bool HasEnoughOfGroup(const EditorItemRef& item, u64 nowMs) {
  // Tested before the count, so type 2 fails even when nothing is required.
  if (EditorItemClassOf(item.itemKey).type == 2) return false;
  return OwnedCountOfGroup(item, nowMs) >= item.required;
}

u32 ParseShapeKind(StringView text) {
  if (text == StringView("sphere")) return 0;
  if (text == StringView("box")) return 1;
  if (text == StringView("model")) return 2;
  return 3;
}
