/*
 * Counts owned items by summing the stacks that match a key and are valid at the caller's time, in
 * the list the implementation returns for the kind.
 */
#include "Game/WorldEntities/Services/InventoryService.h"

namespace {
InventoryService* s_inventory = nullptr;
}  // namespace

bool IsInventoryEntryValid(const InventoryServiceEntry& entry, u64 nowMs) {
  // At nowMs 1000 an expiry of 1000 passes and 999 fails; a nonzero expiry without the timed flag
  // never passes.
  return entry.expiryMs == 0 || (entry.timed && entry.expiryMs >= nowMs);
}

u32 InventoryService::CountOf(const SharedString& itemKey, u32 kind, u64 nowMs) const {
  u32 count = 0;
  for (const InventoryServiceEntry& e : Inventory(kind))
    if (e.itemKey == itemKey && IsInventoryEntryValid(e, nowMs)) count += e.count;
  return count;
}

u32 InventoryService::CountOfExact(const SharedString& itemKey, u64 expiryMs, u32 kind, u64 nowMs) const {
  u32 count = 0;
  // An expiryMs of 0 selects the permanent stacks.
  for (const InventoryServiceEntry& e : Inventory(kind))
    if (e.itemKey == itemKey && e.expiryMs == expiryMs && IsInventoryEntryValid(e, nowMs)) count += e.count;
  return count;
}

InventoryService* GameServicesLocator::GetInventoryService() { return s_inventory; }
void GameServicesLocator::SetInventoryService(InventoryService* service) { s_inventory = service; }
