// What the battle's inventories read of an item: its definition's stack limit, cargo keys and category,
// over a running level with the game's definitions.
#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/InventoryComponent.h"
#include "Game/Weapons/Weapon.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_InventoryItems_test {
namespace {

// Checks how an item's script definition turns into the stack limit, cargo and category that
// inventories work with. The fixture writes a small definition table and an empty level, starts
// the game logic on them, and so gets the item answers the game itself installs instead of a fake.
// One test asks that hook directly, item by item; the other lets an inventory component on a live
// entity add and remove items, which shows the same answers at work in its stacks.
class InventoryItems : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    // SetUp runs once per test while registered classes outlast a test, so a class that is already
    // registered is skipped.
    for (ClassDescriptor* c : {&CarPart::s_class, &Weapon::s_class})
      if (!c->IsRegistered()) Rtti::RegisterClass(c);
    // Each definition varies one thing, so a wrong answer points at one rule. The table is written
    // before Init and Start, which bring up the game that answers from it.
    Put("gamedata/def/main.lua",
        "Def = { Crate = { class = 'BaseEntity' },"
        " Ration = { class = 'BaseEntity', max_stack = 3, gameplay_inventory_type = 'Other' },"
        " Hauled = { class = 'BaseEntity', gameplay_inventory_physical_cargo = true, cargo_def = 'Crate' },"
        " Flat = { class = 'BaseEntity', max_stack = 0 },"
        " Typed = { class = 'BaseEntity', gameplay_inventory_type = 'Weapon' },"
        " Bogus = { class = 'BaseEntity', gameplay_inventory_type = 'Turbo' },"
        " Tyre = { class = 'CarPart', type = 'Regular' },"
        " Plate = { class = 'CarPart' },"
        " Gun = { class = 'Weapon' } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  // An item is referred to by its interned name alone, so a reference to an undefined item such as
  // "Nowhere" can be built just as well.
  static DamageItems::ItemRef Item(const char* name) {
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(StringView(name));
    return item;
  }
};

TEST_F(InventoryItems, TheDefinitionGivesStackCargoAndCategory) {
  ASSERT_NE(Gameplay().inventoryItem, nullptr) << "the game installs the item answers";
  struct Case {
    const char* name;
    i32 stackLimit;
    bool cargo;
    const char* cargoDef;
    i32 category;
  } cases[] = {
      {"Ration", 3, false, nullptr, INVENTORY_OTHER},
      {"Hauled", 1, true, "Crate", INVENTORY_OTHER},
      {"Flat", 1, false, nullptr, INVENTORY_OTHER},  // a stack holds one at least
      {"Typed", 1, false, nullptr, INVENTORY_WEAPON},
      {"Bogus", 1, false, nullptr, INVENTORY_OTHER},  // an unknown type falls back to the class
      {"Tyre", 1, false, nullptr, INVENTORY_WHEEL},
      {"Plate", 1, false, nullptr, INVENTORY_HULL},
      {"Gun", 1, false, nullptr, INVENTORY_WEAPON},
  };
  for (const Case& c : cases) {
    InventoryItemInfo info;
    // A value no definition gives: if the answer left the limit untouched, the check below would
    // see -7 instead of the default 1.
    info.stackLimit = -7;
    ASSERT_TRUE(Gameplay().inventoryItem(Item(c.name), &info)) << c.name;
    EXPECT_EQ(info.stackLimit, c.stackLimit) << c.name;
    EXPECT_EQ(info.physicalCargo, c.cargo) << c.name;
    // An item without a cargo definition must report name id 0, which the null in the table stands
    // for.
    EXPECT_EQ(info.cargoDef, c.cargoDef ? NameTable::Intern(StringView(c.cargoDef)) : 0u) << c.name;
    EXPECT_EQ(info.category, c.category) << c.name;
  }
  InventoryItemInfo info;
  EXPECT_FALSE(Gameplay().inventoryItem(Item("Nowhere"), &info)) << "no definition";
  // An empty reference is refused like an unknown name; the caller learns of both from the false
  // result.
  EXPECT_FALSE(Gameplay().inventoryItem(DamageItems::ItemRef(), &info)) << "no name";
  EXPECT_TRUE(IsPhysicalCargo(Item("Hauled")));
  EXPECT_FALSE(IsPhysicalCargo(Item("Ration")));
}

// The stack limit splits the stacks; an item without a definition is never held.
TEST_F(InventoryItems, StacksFillToTheirLimit) {
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("Crate")));
  EngineEntity* holder = GameLogic::MainWorld()->Container().CreateEntity(
      def, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(holder, nullptr);
  InventoryComponent* inventory = InventoryComponentType::GetOrAdd(holder);
  ASSERT_NE(inventory, nullptr);
  // With a limit of 3 the first three fill one stack and the fourth opens another, giving counts 3
  // and 1, while the category count adds up all 4 across the stacks.
  for (int i = 0; i < 4; ++i) inventory->Add(Item("Ration"));
  ASSERT_EQ(inventory->entries.Size(), 2u);
  EXPECT_EQ(inventory->entries[0].count, 3);
  EXPECT_EQ(inventory->entries[1].count, 1);
  EXPECT_EQ(inventory->categoryCounts[INVENTORY_OTHER], 4);
  EXPECT_TRUE(inventory->CanAdd(Item("Ration"))) << "the second stack has room";
  inventory->Add(Item("Nowhere"));
  EXPECT_EQ(inventory->CountOf(Item("Nowhere")), 0);
  EXPECT_FALSE(inventory->CanAdd(Item("Nowhere")));
  inventory->Remove(Item("Ration"));
  EXPECT_EQ(inventory->CountOf(Item("Ration")), 3) << "the smaller stack goes first";
  // The removal took the single item of the second stack; an emptied stack loses its entry, so one
  // entry of 3 remains.
  EXPECT_EQ(inventory->entries.Size(), 1u);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_InventoryItems_test
