/*
 * Checks which dyes and items count as owned at a given time, and which number a shape name
 * becomes. Ownership is read through a replaceable inventory source, so the tests fill a static
 * list and an InventoryScope makes it the source for as long as the scope lives. The time is
 * passed in, which keeps the expiry cases exact to the millisecond.
 */
#include "Game/App/EditorItems.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<InventoryEntry>& Items() {
  static std::vector<InventoryEntry> items;
  return items;
}

InventoryEntry Entry(const char* key, u64 expiry, bool timed) {
  InventoryEntry e;
  e.itemKey = SharedString(key);
  e.count = 1;
  e.expiryMs = expiry;
  e.timed = timed;
  return e;
}

struct InventoryScope {
  InventoryScope() {
    Items().clear();
    SetInventorySource([]() -> const std::vector<InventoryEntry>* { return &Items(); });
  }
  ~InventoryScope() { SetInventorySource(nullptr); }
};
}  // namespace

TEST(EditorItems, DyesAndItemsByInventory) {
  const u64 now = 1'000'000;
  {
    // No inventory: only the empty key and the erasers.
    for (const char* key : {"", "Dye_Eraser", "Dye_Eraser_Decoration"}) EXPECT_TRUE(IsDyeAvailable(key, now)) << key;
    // Has to run before the scope below is created, while no test inventory is installed.
    EXPECT_FALSE(IsDyeAvailable("Dye_Red", now));
  }
  InventoryScope scope;
  Items() = {Entry("Dye_Red", 0, false), Entry("Dye_Blue", now - 1, true), Entry("Dye_Green", now, true),
             Entry("Dye_Black", now + 5, false)};
  const struct {
    const char* key;
    bool owned;
  } cases[] = {
      {"Dye_Red", true},     // permanent
      {"Dye_Blue", false},   // expired a millisecond ago
      {"Dye_Green", true},   // expires now
      {"Dye_Black", false},  // an expiry without the timed mark
      {"Dye_White", false},  // not in the inventory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsItemOwned(c.key, now), c.owned) << c.key;
    EXPECT_EQ(IsDyeAvailable(c.key, now), c.owned) << c.key;
  }
  EXPECT_TRUE(IsDyeAvailable("Dye_Eraser_Decoration", now));
}

// Names match whole and by case; anything else, the empty text included, gives 3.
TEST(EditorItems, ShapeKinds) {
  const struct {
    const char* text;
    u32 kind;
  } cases[] = {{"sphere", 0}, {"box", 1}, {"model", 2}, {"Box", 3}, {"", 3}, {"boxes", 3}, {"sphere ", 3}};
  for (const auto& c : cases) EXPECT_EQ(ParseShapeKind(c.text), c.kind) << c.text;
}
