/*
 * Rates a design by reading each item's script table anew on every call. A whole design is summed
 * directly for its total, or first grouped into stacks of equal items, from which the weapons'
 * share is then summed. A missing definition, table or key adds 0 and does not stop the sum.
 */
#include "Game/Editor/Designs/CarDesignRatings.h"

#include <cstdint>
#include <cstring>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/CarDesignSpawn.h"

namespace CarDesignRatings {
namespace {
const ScriptTable* ItemTable(u32 itemName) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && itemName ? defs->Find(itemName) : nullptr;
  return def && def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
}

// The filter must match exactly, case included; an item without the key is no weapon.
bool IsWeapon(u32 itemName) {
  const ScriptTable* t = ItemTable(itemName);
  const char* filter = nullptr;
  return t && t->GetString("ui_part_filter", filter) && filter && std::strcmp(filter, "2_Weapons") == 0;
}

// Linear search that keeps first-seen order: items 7, 9, 7 become {7, 2}, {9, 1}. Name 0 makes no
// stack.
void Add(Vector<DesignItemStack>& out, u32 item) {
  if (!item) return;
  for (DesignItemStack& s : out)
    if (s.item == item) {
      ++s.count;
      return;
    }
  out.PushBack(DesignItemStack{item, 1});
}
}  // namespace

i32 ItemUniversalRating(u32 itemName) {
  const ScriptTable* t = ItemTable(itemName);
  i32 rating = 0;
  if (t) t->GetInt("universal_rating", rating);
  return rating;
}

i32 CalcUniversalRating(const CarDesignLayout& design) {
  // 64-bit while summing: a design of many parts of large ratings must not wrap.
  i64 sum = ItemUniversalRating(design.chassisName);
  for (const CarDesignPartEntry& part : design.parts) sum += ItemUniversalRating(part.defName);
  return static_cast<i32>(sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
}

void DesignItemStacks(const CarDesignLayout& design, Vector<DesignItemStack>& out) {
  out.Clear();
  Add(out, design.chassisName);
  for (const CarDesignPartEntry& part : design.parts) Add(out, part.defName);
}

i32 WeaponsRating(const Vector<DesignItemStack>& stacks) {
  i64 sum = 0;
  // Widened before multiplying, so that a large count times a large rating cannot overflow 32
  // bits; three weapons rated 200 add 600.
  for (const DesignItemStack& s : stacks)
    if (IsWeapon(s.item)) sum += static_cast<i64>(s.count) * ItemUniversalRating(s.item);
  return static_cast<i32>(sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
}
}  // namespace CarDesignRatings
