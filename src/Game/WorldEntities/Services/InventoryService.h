// The current player's inventory as the client reads it, without knowing which game module is active:
// one implementation per game-module context, the current one found through
// `GameServicesLocator::GetInventoryService` (null while the context has none, and then nothing is
// owned). Entries of the inventory kind 2 are kept in a list of their own.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

struct InventoryServiceEntry {
  SharedString itemKey;  // interned: compared by identity
  u32 count = 0;
  u64 expiryMs = 0;  // 0: permanent
  bool timed = false;
};

// Permanent, or timed and not yet expired (an expiry equal to now still counts).
bool IsInventoryEntryValid(const InventoryServiceEntry& entry, u64 nowMs);

class InventoryService {
 public:
  static constexpr u32 kSecondListKind = 2;

  // The owned entries of an inventory kind: kind 2 has its own list, every other kind the main one.
  virtual const Vector<InventoryServiceEntry>& Inventory(u32 kind) const = 0;
  // The two counting operations: the counts of the valid entries with the key, and of those that
  // also carry the given expiry (one stack of timed items apart from the others).
  virtual u32 CountOf(const SharedString& itemKey, u32 kind, u64 nowMs) const;
  virtual u32 CountOfExact(const SharedString& itemKey, u64 expiryMs, u32 kind, u64 nowMs) const;

 protected:
  ~InventoryService() = default;
};

namespace GameServicesLocator {
InventoryService* GetInventoryService();
// The caller keeps the service alive while it is installed; null removes it.
void SetInventoryService(InventoryService* service);
}  // namespace GameServicesLocator
