/*
 * Tests a player's inventory against a small fake game: items are added and removed through the
 * component, which asks about items, sockets and cargo through gameplay hooks. The hooks answer
 * from one World record that each test adjusts first, and they write back what was spawned and
 * lost. The cases cover stacking, the link between an item and its cargo entity in both
 * directions, a missing cargo definition and the bounds of the resources.
 */
#include "Game/Entity/InventoryComponent.h"

#include <functional>
#include <map>
#include <vector>

#include "Core/Utils/Misc/TestLog.h"
#include "DamageFixture.h"

namespace Game_Entity_InventoryComponent_test {
namespace {

// What the hooks answer from and record into. The counters start at nothing spawned, nothing lost
// and no free socket, so a test must grant sockets before cargo can appear.
struct World {
  std::map<u32, InventoryItemInfo> items;
  EngineEntity* player = nullptr;
  u32 freeSockets = 0;
  bool defaultCargoExists = true;
  int lost = 0;
  std::vector<EngineEntity*> spawned;
  std::function<EngineEntity*()> makeCargo;
};
// The hooks are plain functions without a context argument, so they reach the running test's World
// through this pointer.
World* g_world = nullptr;

bool ItemInfoHook(const DamageItems::ItemRef& item, InventoryItemInfo* out) {
  auto it = g_world->items.find(item.name);
  if (it == g_world->items.end()) return false;
  *out = it->second;
  return true;
}
EngineEntity* PlayerEntity(i32 p) { return p == 0 ? g_world->player : nullptr; }
bool IsCar(const EngineEntity* e) { return e == g_world->player; }
bool FreeSocket(EngineEntity*) { return g_world->freeSockets > 0; }
// Uses up a socket as a real car would, so a test that grants one socket gets one cargo entity out
// of it.
EngineEntity* Spawn(EngineEntity*, u32) {
  --g_world->freeSockets;
  EngineEntity* c = g_world->makeCargo();
  g_world->spawned.push_back(c);
  return c;
}
bool DefExists(u32) { return g_world->defaultCargoExists; }
void Lost(i32, const DamageItems::ItemRef&) { ++g_world->lost; }

class InventoryTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    // Has to be set before a hook can run, since the hooks read through it unchecked.
    g_world = &w;
    GameplayHooks& h = Gameplay();
    h.inventoryItem = &ItemInfoHook;
    h.playerEntity = &PlayerEntity;
    h.isCar = &IsCar;
    h.carHasFreeCargoSocket = &FreeSocket;
    h.spawnCargo = &Spawn;
    h.entityDefExists = &DefExists;
    h.itemLost = &Lost;
    w.player = Fighter("car");
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(w.player, 0));
    inv = InventoryComponentType::GetOrAdd(w.player);
    w.makeCargo = [this] {
      BaseEntity* c = Fighter("cargo", 1, 10);
      PlayerIndexComponent::SetPlayerIndex(c, 0);
      return c;
    };
    // Gold stacks to 1 and needs a cargo socket, while wheels stack to 3 and need none. The tests'
    // numbers rest on these two records.
    gold = Item("gold", {1, true, INVENTORY_OTHER, 0});
    wheel = Item("wheel", {3, false, INVENTORY_WHEEL, 0});
  }
  void TearDown() override {
    g_world = nullptr;
    DamageFixture::TearDown();
  }
  // Registers the item's record under its interned name, which is the key ItemInfoHook looks up.
  DamageItems::ItemRef Item(const char* name, InventoryItemInfo info) {
    DamageItems::ItemRef r;
    r.name = NameTable::Intern(StringView(name));
    w.items[r.name] = info;
    return r;
  }
  World w;
  InventoryComponent* inv = nullptr;
  DamageItems::ItemRef gold, wheel;
};

TEST_F(InventoryTest, CargoItemsTakeASocketPerStack) {
  w.freeSockets = 1;
  EXPECT_TRUE(InventoryComponent::AddToPlayer(0, gold));
  EXPECT_FALSE(InventoryComponent::AddToPlayer(0, gold));  // stack limit 1, no socket left
  // The full stack of one still cannot grow; the new socket lets a second stack start, with its
  // own cargo entity.
  w.freeSockets = 1;
  EXPECT_TRUE(InventoryComponent::AddToPlayer(0, gold));
  ASSERT_EQ(inv->entries.Size(), 2u);
  EXPECT_EQ(w.spawned.size(), 2u);
  EXPECT_EQ(inv->entries[1].cargo, w.spawned[1]->Handle());
  EXPECT_EQ(inv->categoryCounts[INVENTORY_OTHER], 2);
  // Plain items stack up to their limit without sockets.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(InventoryComponent::AddToPlayer(0, wheel));
  // Four wheels fill one stack of 3 and start another with 1. The category count adds up items,
  // not stacks, and no socket is free at this point.
  EXPECT_EQ(inv->CountOf(wheel), 4);
  EXPECT_EQ(inv->categoryCounts[INVENTORY_WHEEL], 4);
  EXPECT_FALSE(InventoryComponent::AddToPlayer(1, wheel));  // no such player
  DamageItems::ItemRef unknown;
  unknown.name = NameTable::Intern(StringView("unknown"));
  EXPECT_FALSE(inv->CanAdd(unknown));
}

TEST_F(InventoryTest, RemovingTakesTheSmallestStackFirst) {
  for (int i = 0; i < 4; ++i) inv->Add(wheel);  // stacks of 3 and 1
  ASSERT_EQ(inv->entries.Size(), 2u);
  // The stack of 1 empties and its entry goes, leaving one stack of 3. Taking from the larger
  // stack would have left two entries.
  inv->Remove(wheel);
  ASSERT_EQ(inv->entries.Size(), 1u);
  EXPECT_EQ(inv->entries[0].count, 3);
  EXPECT_EQ(inv->categoryCounts[INVENTORY_WHEEL], 3);
}

TEST_F(InventoryTest, DestroyedCargoLosesOneItemAndRemovedItemsKillTheirCargoOnce) {
  w.freeSockets = 2;
  inv->Add(gold);
  inv->Add(gold);
  ASSERT_EQ(w.spawned.size(), 2u);
  BaseEntity* attacker = Fighter("raider", 2);
  // From cargo to item: destroying the entity takes its item out of the inventory and reports one
  // loss.
  HealthComponent::ApplyDamageToEntity(w.spawned[0], DamageInfo(attacker, attacker, 50, DMG_DIRECT));
  EXPECT_EQ(inv->CountOf(gold), 1);
  EXPECT_EQ(w.lost, 1);
  EXPECT_TRUE(w.spawned[0]->IsRemoved());
  TestLog log;
  // From item to cargo: removing the item also removes the entity, whose death must not be counted
  // as another loss.
  inv->Remove(gold);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Cargo entity fighter is not CarPart"));
  EXPECT_EQ(inv->CountOf(gold), 0);
  EXPECT_TRUE(inv->entries.Empty());
  EXPECT_EQ(w.lost, 1);  // the despawn kill does not take a second item
  EXPECT_TRUE(w.spawned[1]->IsRemoved());
  EXPECT_EQ(inv->categoryCounts[INVENTORY_OTHER], 0);
}

TEST_F(InventoryTest, WithoutACargoDefinitionTheItemIsCountedButNothingSpawns) {
  w.defaultCargoExists = false;
  // A free socket is granted, so the missing definition is the only reason no cargo appears.
  w.freeSockets = 1;
  TestLog log;
  inv->Add(gold);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't find default cargo def Extraction_Cargo1"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Wrong `cargo_def` for entity gold"));
  EXPECT_TRUE(w.spawned.empty());
  EXPECT_EQ(inv->CountOf(gold), 1);
  EXPECT_EQ(inv->entries[0].cargo, kNoEntityHandle);
}

TEST_F(InventoryTest, ResourcesNeverGoBelowZero) {
  EXPECT_TRUE(inv->ChangeResource(4, 30));
  // 30 less 50 stops at 0, and the call still succeeds instead of refusing the change.
  EXPECT_TRUE(inv->ChangeResource(4, -50));
  EXPECT_EQ(inv->resources[4], 0);
  // 22 is the last valid resource index and 23 is refused.
  EXPECT_TRUE(inv->ChangeResource(22, 7));
  EXPECT_EQ(inv->resources[22], 7);
  EXPECT_FALSE(inv->ChangeResource(23, 1));
}

}  // namespace
}  // namespace Game_Entity_InventoryComponent_test
