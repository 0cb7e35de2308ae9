// The script functions that give items to a player's entity, take them away, change the resources it
// carries and read both back: the inventory of the battle, not of the account.
//
// The player index must name a slot (0..31) and the changing functions act only on an entity this
// process owns: another index or a replica is refused with an ERROR (the inventory treats both as
// broken invariants). Resource amounts are read back whole.
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/InventoryComponent.h"

// The resource names of the auction messages (SOAuctionMessages.h, whose own item record clashes by
// name with the game's): declared here as they stand there.
const char* ResourceTypeName(u32 type);
u8 ResourceTypeByName(StringView name);

namespace {
// The inventory of the slot's entity, or null; `changing` refuses a replica.
InventoryComponent* PlayerInventory(const char* function, i64 slot, bool changing) {
  if (slot < 0 || slot >= static_cast<i64>(PlayerTable::kSlots)) {
    CORE_LOG(LOG_ERROR, "%s: invalid player idx %lld", function, static_cast<long long>(slot));
    return nullptr;
  }
  EngineEntity* entity = PlayerControl::GetPlayerEntity(static_cast<u32>(slot));
  if (!entity) return nullptr;
  if (changing && entity->IsReplica()) {
    CORE_LOG(LOG_ERROR, "%s: the player's entity is a replica; only the server changes its inventory.", function);
    return nullptr;
  }
  return InventoryComponent::Get(entity);
}

bool ReadSlotAndItem(ScriptArgs& a, i32* status) {
  return a.CheckCount(2, status) && a.CheckArg(0, ScriptValueType::Number, status) &&
         a.CheckArg(1, ScriptValueType::String, status);
}
}  // namespace

namespace GameScript {

i32 SV_AddItemToPlayerInventory(ScriptArgs& a) {
  i32 status = 0;
  if (!ReadSlotAndItem(a, &status)) return status;
  InventoryComponent* inventory = PlayerInventory("SV_AddItemToPlayerInventory", a.GetInt(0), true);
  if (!inventory) {
    a.PushBool(false);
    return 0;
  }
  size_t length = 0;
  const char* text = lua_tolstring(a.L, 2, &length);
  DamageItems::ItemRef item;
  if (!ParseScriptItemText(StringView(text, static_cast<u32>(length)), item) || item.Empty()) {
    CORE_LOG(LOG_ERROR, "SV_AddItemToPlayerInventory: no item in '%.*s'", length > 256 ? 256 : int(length), text);
    a.PushBool(false);
    return 0;
  }
  if (IsPhysicalCargo(item) && !inventory->CanAdd(item)) {
    a.PushBool(false);
    return 0;
  }
  inventory->Add(item);
  a.PushBool(true);
  return 0;
}

// True with an inventory, whether or not it held the item.
i32 SV_RemoveItemFromPlayerInventory(ScriptArgs& a) {
  i32 status = 0;
  if (!ReadSlotAndItem(a, &status)) return status;
  InventoryComponent* inventory = PlayerInventory("SV_RemoveItemFromPlayerInventory", a.GetInt(0), true);
  if (!inventory) {
    a.PushBool(false);
    return 0;
  }
  size_t length = 0;
  const char* text = lua_tolstring(a.L, 2, &length);
  // A text that names no item removes nothing; the answer is still the inventory's presence.
  DamageItems::ItemRef item;
  if (ParseScriptItemText(StringView(text, static_cast<u32>(length)), item) && !item.Empty()) inventory->Remove(item);
  a.PushBool(true);
  return 0;
}

// The count check asks for two: a missing delta is the accessor's bad index.
i32 SV_ChangePlayerResources(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  const i64 delta = a.GetInt(2);
  if (!a.CheckArg(2, ScriptValueType::Number, &status)) return status;
  const i64 slot = a.GetInt(0);
  size_t length = 0;
  const char* name = lua_tolstring(a.L, 2, &length);
  const u32 type = ResourceTypeByName(StringView(name, static_cast<u32>(length)));
  if (type >= InventoryComponent::kResourceTypes) {
    a.PushBool(false);
    return 0;
  }
  InventoryComponent* inventory = PlayerInventory("SV_ChangePlayerResources", slot, true);
  a.PushBool(inventory && inventory->ChangeResource(type, delta));
  return 0;
}

// Item name to count; a name held in several entries keeps the last entry's count.
i32 SV_GetPlayerInventory(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  const InventoryComponent* inventory = PlayerInventory("SV_GetPlayerInventory", a.GetInt(0), false);
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  if (!inventory) return 0;
  for (const InventoryEntry& e : inventory->entries) {
    lua_pushlstring(L, NameTable::GetText(e.item.name), NameTable::GetLength(e.item.name));
    lua_pushnumber(L, e.count);
    lua_rawset(L, -3);
  }
  return 0;
}

// Resource name to amount, for the amounts that are not 0.
i32 SV_GetPlayerResources(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  const InventoryComponent* inventory = PlayerInventory("SV_GetPlayerResources", a.GetInt(0), false);
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  if (!inventory) return 0;
  for (u32 type = 0; type < InventoryComponent::kResourceTypes; ++type) {
    const i64 amount = inventory->resources[type];
    if (amount == 0) continue;
    lua_pushstring(L, ResourceTypeName(type));
    lua_pushnumber(L, static_cast<lua_Number>(amount));
    lua_rawset(L, -3);
  }
  return 0;
}

}  // namespace GameScript
