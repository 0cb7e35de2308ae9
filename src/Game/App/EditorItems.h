// Small services of the garage editor's windows and parts: item and dye availability over the user's
// inventory, and the shape kinds of part descriptions.
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"

// One inventory entry as the availability checks read it.
struct InventoryEntry {
  SharedString itemKey;
  u32 count = 0;
  u64 expiryMs = 0;  // 0: permanent
  bool timed = false;
};

// Permanent, or timed and not yet expired (an expiry equal to now still counts).
bool IsInventoryEntryValid(const InventoryEntry& entry, u64 nowMs);

// The inventory of the current context; null while there is none (nothing is owned then).
using InventorySource = const std::vector<InventoryEntry>* (*)();
void SetInventorySource(InventorySource source);

// A valid entry of the inventory has the key.
bool IsItemOwned(StringView itemKey, u64 nowMs);
// The empty key and the two erasers are always available; any other dye must be owned.
bool IsDyeAvailable(StringView itemKey, u64 nowMs);

// 0 "sphere", 1 "box", 2 "model", 3 anything else (exact, case-sensitive).
u32 ParseShapeKind(StringView text);
