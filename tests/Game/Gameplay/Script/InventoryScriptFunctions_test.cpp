// A player's battle inventory and resources from scripts, over a running level.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/InventoryComponent.h"

namespace Game_Gameplay_Script_InventoryScriptFunctions_test {
namespace inventoryscript_test {

class InventoryScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    m_entity = Crate();
    m_inventory = InventoryComponentType::GetOrAdd(m_entity);
    PlayerControl::SV_SetPlayerControlledEntity(0, m_entity);
  }
  // The call's first result as text.
  static std::string Result(const std::string& call) {
    const std::string r = Call("tostring(" + call + ")");
    if (r != "ok") return "error: " + r;
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", s);
    return s ? s : "";
  }
  EngineEntity* m_entity = nullptr;
  InventoryComponent* m_inventory = nullptr;
};

TEST_F(InventoryScript, ResourcesChangeWithinTheirRange) {
  m_inventory->resources[3] = 30;  // Gasoline
  struct Case {
    const char* call;
    const char* result;
    i64 gasoline;
  } cases[] = {
      {"SV_ChangePlayerResources(0, 'Gasoline', -50)", "true", 0},
      {"SV_ChangePlayerResources(0, 'Gasoline', 80)", "true", 80},
      {"SV_ChangePlayerResources(0, 'gasoline', 5)", "false", 80},   // names are exact
      {"SV_ChangePlayerResources(4, 'Gasoline', 5)", "false", 80},   // a slot without an entity
      {"SV_ChangePlayerResources(0, 'Gasoline', 2^63)", "true", INT64_MAX},  // the sum holds at the end
      {"SV_ChangePlayerResources(0, 'Gasoline', -2^63)", "true", 0},
      {"SV_ChangePlayerResources(0, 'Gasoline')", "error: invalid argument index '3'", 0},
      {"SV_ChangePlayerResources(0, 3, 5)", "error: Bad #1 argument type: string expected", 0},
      {"SV_ChangePlayerResources(0, 'Gasoline', 'x')", "error: Bad #2 argument type: float expected", 0},
  };
  for (const Case& c : cases) {
    const std::string r = Result(c.call);
    const std::string want(c.result);
    if (want.rfind("error: ", 0) == 0) {
      EXPECT_NE(r.find(want.substr(7)), std::string::npos) << c.call << ": " << r;
    } else {
      EXPECT_EQ(r, want) << c.call;
    }
    EXPECT_EQ(m_inventory->resources[3], c.gasoline) << c.call;
  }
  // Only amounts that are not 0 are listed, whole.
  EXPECT_EQ(Result("next(SV_GetPlayerResources(0))"), "nil");
  m_inventory->resources[3] = 5000000000ll;
  m_inventory->resources[22] = 7;
  EXPECT_EQ(Result("SV_GetPlayerResources(0).Gasoline"), "5000000000");
  EXPECT_EQ(Result("SV_GetPlayerResources(0).ClassicMoney"), "7");
  EXPECT_EQ(Result("next(SV_GetPlayerResources(9))"), "nil") << "no entity: an empty table";
}

TEST_F(InventoryScript, ItemsAndTheSlotsAndReplicasRefused) {
  // An item held in two entries (another qualifier) is listed once with the later count.
  InventoryEntry a, b;
  a.item.name = b.item.name = NameTable::Intern(StringView("Cabin_Light"));
  b.item.qualifier = NameTable::Intern(StringView("gold"));
  a.count = 2;
  b.count = 5;
  m_inventory->entries.PushBack(a);
  m_inventory->entries.PushBack(b);
  EXPECT_EQ(Result("SV_GetPlayerInventory(0).Cabin_Light"), "5");
  EXPECT_EQ(Result("SV_RemoveItemFromPlayerInventory(0, 'Wheel_None')"), "true") << "held or not";
  EXPECT_EQ(Result("SV_RemoveItemFromPlayerInventory(3, 'Wheel_None')"), "false");
  EXPECT_EQ(Result("SV_RemoveItemFromPlayerInventory(0, 'Cabin_Light:gold')"), "true");
  EXPECT_EQ(Result("SV_GetPlayerInventory(0).Cabin_Light"), "4") << "one item of the qualified entry is gone";
  EXPECT_EQ(Result("SV_AddItemToPlayerInventory(3, 'Cabin_Light')"), "false");
  EXPECT_EQ(Result("SV_AddItemToPlayerInventory(0)"), "error: Not enough arguments: 2 expected, but got just 1");

  struct Refusal {
    const char* call;
    const char* result;
    const char* error;
  } refusals[] = {
      {"SV_AddItemToPlayerInventory(32, 'Cabin_Light')", "false", "SV_AddItemToPlayerInventory: invalid player idx 32"},
      {"SV_GetPlayerInventory(-1).x", "nil", "SV_GetPlayerInventory: invalid player idx -1"},
      {"SV_ChangePlayerResources(99, 'Gasoline', 1)", "false", "SV_ChangePlayerResources: invalid player idx 99"},
  };
  for (const Refusal& c : refusals) {
    LogLines log;
    EXPECT_EQ(Result(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
  // A replica's inventory is the server's: read here, never changed.
  m_entity->m_stateFlags |= ENTITY_REPLICA;
  LogLines log;
  EXPECT_EQ(Result("SV_ChangePlayerResources(0, 'Gasoline', 1)"), "false");
  ExpectOnlyError(log, "SV_ChangePlayerResources: the player's entity is a replica", "replica");
  EXPECT_EQ(Result("SV_GetPlayerInventory(0).Cabin_Light"), "4");
  m_entity->m_stateFlags &= ~ENTITY_REPLICA;
}

// The item text's time fields: a relative and an absolute time make items of their own, found again
// by the same text; a text that names no item is refused.
TEST_F(InventoryScript, ItemTextsCarryTheirTimes) {
  // Every item is a plain stackable one.
  auto* const previous = Gameplay().inventoryItem;
  Gameplay().inventoryItem = [](const DamageItems::ItemRef&, InventoryItemInfo* out) {
    *out = InventoryItemInfo{};
    out->stackLimit = 10;
    return true;
  };
  struct RestoreHook {
    decltype(previous) hook;
    ~RestoreHook() { Gameplay().inventoryItem = hook; }
  } restore{previous};
  struct Case {
    const char* text;
    const char* added;  // what SV_AddItemToPlayerInventory answers
    u64 value;
    bool absolute;
  } cases[] = {
      {"Gun", "true", 0, false},
      {"Gun:gold:60", "true", 60, false},
      {"Gun;gold;;1700000000000", "true", 1700000000000ull, true},
      {"Gun:::90", "true", 90, true},
      {"Gun:gold:soon", "false", 0, false},  // a time that is no number
      {"Gun:a:1:2:3", "false", 0, false},    // more than four parts
      {"", "false", 0, false},               // no name
  };
  for (const Case& c : cases) {
    m_inventory->entries.Clear();
    LogLines log;
    EXPECT_EQ(Result(std::string("SV_AddItemToPlayerInventory(0, '") + c.text + "')"), c.added) << c.text;
    if (std::string(c.added) != "true") {
      EXPECT_TRUE(m_inventory->entries.Empty()) << c.text;
      EXPECT_FALSE(log.Errors().empty()) << c.text;
      continue;
    }
    ASSERT_EQ(m_inventory->entries.Size(), 1u) << c.text;
    const DamageItems::ItemRef& item = m_inventory->entries[0].item;
    EXPECT_EQ(item.name, NameTable::Intern(StringView("Gun"))) << c.text;
    EXPECT_EQ(item.value, c.value) << c.text;
    EXPECT_EQ(item.flag, c.absolute) << c.text;
    ExpectOnlyError(log, nullptr, c.text);
  }
  // The same item with another time is another item: removing it leaves the first.
  m_inventory->entries.Clear();
  ASSERT_EQ(Result("SV_AddItemToPlayerInventory(0, 'Gun:gold:60')"), "true");
  EXPECT_EQ(Result("SV_RemoveItemFromPlayerInventory(0, 'Gun:gold:30')"), "true");
  EXPECT_EQ(m_inventory->entries.Size(), 1u);
  EXPECT_EQ(Result("SV_RemoveItemFromPlayerInventory(0, 'Gun:gold:x')"), "true") << "names no item: nothing removed";
  EXPECT_EQ(m_inventory->entries.Size(), 1u);
  EXPECT_EQ(Result("SV_RemoveItemFromPlayerInventory(0, 'Gun;gold;60')"), "true");
  EXPECT_TRUE(m_inventory->entries.Empty() || m_inventory->entries[0].count == 0);
  LogLines log;
  EXPECT_EQ(Result("SV_AddItemToPlayerInventory(0, string.rep('x', 300))"), "false") << "longer than an item text";
  EXPECT_FALSE(log.Errors().empty());
}

}  // namespace inventoryscript_test
}  // namespace Game_Gameplay_Script_InventoryScriptFunctions_test
