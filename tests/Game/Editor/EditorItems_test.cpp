// The garage editor's item services: the availability of items, dyes and item groups over the current
// inventory service.
#include "Game/Editor/EditorItems.h"

#include <gtest/gtest.h>

#include "../../GameShared/FakeGameDefinitions.h"
#include "Game/WorldEntities/Services/InventoryService.h"

namespace Game_Editor_EditorItems_test {
namespace {
// The time is passed to each call, so expiry is tested against this fixed value and not against a
// clock.
constexpr u64 kNow = 1'000'000;

// The fake is the current inventory service exactly as long as it lives. Code that runs before its
// construction therefore sees no service, and the destructor sets null whatever was registered
// before, so two of them should not overlap.
class FakeInventory final : public InventoryService {
 public:
  FakeInventory() { GameServicesLocator::SetInventoryService(this); }
  ~FakeInventory() { GameServicesLocator::SetInventoryService(nullptr); }
  // Every kind other than the second list's gets the main list. The lists are returned by
  // reference, so a test can change them between calls.
  const Vector<InventoryServiceEntry>& Inventory(u32 kind) const override {
    return kind == kSecondListKind ? second : main;
  }
  Vector<InventoryServiceEntry> main, second;
};

// The defaults describe a permanent stack: no expiry and no timed mark. An expiry given without
// the mark makes an entry that does not count as valid.
InventoryServiceEntry Entry(const char* key, u32 count, u64 expiry = 0, bool timed = false) {
  return InventoryServiceEntry{SharedString(key), count, expiry, timed};
}

EditorItemRef Ref(const char* key, u32 required, u64 expiry = 0, bool timed = false) {
  return EditorItemRef{SharedString(key), required, expiry, timed};
}
}  // namespace

TEST(EditorItems, DyesAndItemsByInventory) {
  // No inventory service: only the empty key and the erasers.
  for (const char* key : {"", "Dye_Eraser", "Dye_Eraser_Decoration"}) EXPECT_TRUE(IsDyeAvailable(key, kNow)) << key;
  EXPECT_FALSE(IsDyeAvailable("Dye_Red", kNow));
  FakeInventory inventory;
  EXPECT_TRUE(IsDyeAvailable("Dye_Eraser_Decoration", kNow)) << "with an empty inventory too";
  // The expiry bound is inclusive: kNow - 1 has expired, kNow is still good. Dye_Black fails
  // although its expiry lies ahead, because expiry and mark must agree.
  inventory.main = {Entry("Dye_Red", 1), Entry("Dye_Blue", 1, kNow - 1, true), Entry("Dye_Green", 1, kNow, true),
                    Entry("Dye_Black", 1, kNow + 5)};
  // This test defines no items, so nothing says that Dye_White belongs to the second list, and the
  // lookup stays in the main one.
  inventory.second = {Entry("Dye_White", 1)};
  const struct {
    const char* key;
    bool owned;
  } cases[] = {
      {"Dye_Red", true},     // permanent
      {"Dye_Blue", false},   // timed, expired a millisecond ago
      {"Dye_Green", true},   // expires now
      {"Dye_Black", false},  // an expiry without the timed mark
      {"Dye_White", false},  // only in the second list
      {"Dye_Pink", false},   // not in the inventory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsItemOwned(c.key, kNow), c.owned) << c.key;
    EXPECT_EQ(IsDyeAvailable(c.key, kNow), c.owned) << c.key;
  }
}

TEST(EditorItems, EnoughItemsByCountExpiryAndList) {
  settingstest::FakeGameDefinitions defs;
  ItemDefInfo token;
  token.name = SharedString("token");
  // The definition's kind chooses the list to search. "gun" has no definition and is counted in
  // the main list.
  token.inventoryKind = InventoryService::kSecondListKind;
  defs.items.PushBack(token);
  FakeInventory inventory;
  // Stacks of one key add up when they are valid: 2 + 1 = 3 here, with the expired five left out.
  // An exact request counts just the stacks whose expiry and timed mark equal its own, which
  // leaves 2 for a permanent reference.
  inventory.main = {Entry("gun", 2), Entry("gun", 1, kNow + 100, true), Entry("gun", 5, kNow - 1, true)};
  inventory.second = {Entry("token", 3)};
  const struct {
    EditorItemRef item;
    bool exact;
    bool enough;
    const char* why;
  } cases[] = {
      {Ref("gun", 3), false, true, "two permanent and one timed; the expired five do not count"},
      {Ref("gun", 4), false, false, "only three are valid"},
      {Ref("gun", 2), true, true, "exact: the two permanent ones"},
      {Ref("gun", 3), true, false, "exact: the timed one has another expiry"},
      {Ref("gun", 1, kNow + 100, true), true, true, "exact: the timed stack itself"},
      {Ref("gun", 1, kNow + 100, false), false, false, "an expiry without the timed mark"},
      {Ref("gun", 1, kNow - 1, true), false, false, "an expired reference"},
      {Ref("token", 3), false, true, "counted in the second list"},
      {Ref("token", 4), false, false, "three tokens only"},
  };
  for (const auto& c : cases) EXPECT_EQ(HasEnoughItems(c.item, c.exact, kNow), c.enough) << c.why;
  EXPECT_TRUE(IsItemOwned("token", kNow)) << "looked for in the list of its kind";
  // The token now lies in the main list while its definition still names the second, which shows
  // that the lookup does not fall back to the other list.
  inventory.main.PushBack(Entry("token", 1));
  inventory.second.Clear();
  EXPECT_FALSE(IsItemOwned("token", kNow)) << "an entry in the other list does not count";
}

// A reference is first taken to its base item, then the valid stacks of the base and its variants
// are added. Asking by "cannon_rust" or by "cannon" thus gives the same 1 + 2 = 3.
TEST(EditorItems, GroupsCountEveryVariantOfTheBaseItem) {
  settingstest::FakeGameDefinitions defs;
  auto add = [&](const char* name, const char* base, i32 type) {
    ItemDefInfo d;
    d.name = SharedString(name);
    d.baseDef = SharedString(base);
    d.itemType = type;
    defs.items.PushBack(d);
  };
  add("cannon", "", 0);
  add("cannon_gold", "cannon", 0);
  add("cannon_rust", "cannon", 0);
  add("badge", "", 2);
  FakeInventory inventory;
  inventory.main = {Entry("cannon", 1), Entry("cannon_gold", 2), Entry("cannon_rust", 4, kNow - 1, true),
                    Entry("wheel", 7), Entry("badge", 5)};
  EXPECT_EQ(OwnedCountOfGroup(Ref("cannon_rust", 1), kNow), 3u) << "the base and the gold one; the rusty one expired";
  EXPECT_EQ(OwnedCountOfGroup(Ref("cannon", 1), kNow), 3u);
  EXPECT_EQ(OwnedCountOfGroup(Ref("wheel", 1), kNow), 7u) << "an item without a definition is its own group";
  // The whole group can meet the requirement: three are enough although just two are gold, and
  // four are not.
  EXPECT_TRUE(HasEnoughOfGroup(Ref("cannon_gold", 3), kNow));
  EXPECT_FALSE(HasEnoughOfGroup(Ref("cannon_gold", 4), kNow));
  // Five badges are held and one is asked for, so the refusal comes from the item type and not
  // from the count.
  EXPECT_FALSE(HasEnoughOfGroup(Ref("badge", 1), kNow)) << "items of type 2 never have enough by group";
}

TEST(EditorItems, ShapeKinds) {
  // The text must match a known word in full and in the same case. A longer word, a trailing
  // space, a capital or an empty text gives 3, the value for no known shape.
  const struct {
    const char* text;
    u32 kind;
  } cases[] = {{"sphere", 0}, {"box", 1}, {"model", 2}, {"Box", 3}, {"", 3}, {"boxes", 3}, {"sphere ", 3}};
  for (const auto& c : cases) EXPECT_EQ(ParseShapeKind(c.text), c.kind) << c.text;
}
}  // namespace Game_Editor_EditorItems_test
