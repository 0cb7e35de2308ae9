// What a car design is worth to the match-up rules: its universal rating (the sum of the
// "universal_rating" of the chassis item and of every part item, each read from the item's entity
// definition), the stacks of items it is built of, and the rating of its weapons (items whose
// "ui_part_filter" is "2_Weapons"). An item without a definition, or without the key, rates 0.
//
// Main thread only (reads the entity definition table).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct CarDesignLayout;

namespace CarDesignRatings {
struct DesignItemStack {
  u32 item = 0;  // interned item name
  i32 count = 0;
};

// The "universal_rating" of the item's definition; 0 without one.
i32 ItemUniversalRating(u32 itemName);
i32 CalcUniversalRating(const CarDesignLayout& design);
// One stack per distinct item, in the order the design first names it (the chassis first).
void DesignItemStacks(const CarDesignLayout& design, Vector<DesignItemStack>& out);
// The sum of count x rating over the stacks whose item is a weapon.
i32 WeaponsRating(const Vector<DesignItemStack>& stacks);
}  // namespace CarDesignRatings
