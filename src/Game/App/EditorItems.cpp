/*
 * Answers item and dye availability by scanning a list fetched from the installed source on each
 * query, so no inventory is cached here.
 */
#include "Game/App/EditorItems.h"

namespace {
InventorySource s_inventory = nullptr;
}  // namespace

bool IsInventoryEntryValid(const InventoryEntry& entry, u64 nowMs) {
  // A timed entry expiring at 5000 is valid at 5000 but not at 5001. A nonzero expiry without the
  // timed flag is never valid.
  return entry.expiryMs == 0 || (entry.timed && entry.expiryMs >= nowMs);
}

void SetInventorySource(InventorySource source) { s_inventory = source; }

bool IsItemOwned(StringView itemKey, u64 nowMs) {
  const std::vector<InventoryEntry>* items = s_inventory ? s_inventory() : nullptr;
  if (!items) return false;
  // Interned keys compare by identity.
  const SharedString key(itemKey);
  // An expired entry does not end the search, as a later one with the same key may be valid.
  for (const InventoryEntry& e : *items)
    if (e.itemKey == key && IsInventoryEntryValid(e, nowMs)) return true;
  return false;
}

bool IsDyeAvailable(StringView itemKey, u64 nowMs) {
  if (itemKey.len == 0 || itemKey == StringView("Dye_Eraser") || itemKey == StringView("Dye_Eraser_Decoration"))
    return true;
  return IsItemOwned(itemKey, nowMs);
}

u32 ParseShapeKind(StringView text) {
  if (text == StringView("sphere")) return 0;
  if (text == StringView("box")) return 1;
  if (text == StringView("model")) return 2;
  return 3;
}
