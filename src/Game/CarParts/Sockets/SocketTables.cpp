#include "Game/CarParts/Sockets/SocketTables.h"

#include <lua.hpp>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Entity/InventoryComponent.h"

namespace {
// The tables being walked, outermost first: a table met again inside itself is skipped.
struct Walk {
  const void* tables[kMaxSocketDepth + 1] = {};
  u32 count = 0;
};
thread_local Walk t_walk;

// The Lua table behind the handle (handles to one table differ; the table does not).
const void* TableIdentity(const ScriptTable& table) {
  lua_State* L = ScriptSystem::GetState();
  if (!L) return nullptr;
  table.Push(L);
  const void* id = lua_topointer(L, -1);
  lua_pop(L, 1);
  return id;
}
}  // namespace

i32 ParseInventoryItemType(const char* text, i32 fallback) {
  // The reflected enumeration reads the text, as every other reader of the type does.
  const TypeInfo* type = TypeRegistry::Global().FindOrCreate(TypeKey::Make("Durnvale::EInventoryItemType", 4));
  CORE_CHECK(type && type->Enum());
  i32 value = fallback;
  if (!text || !type->Enum()->FromString(StringView(text), &value)) return fallback;
  return value;
}

i32 SocketRowOf(const EntityDef& def) {
  const char* type = nullptr;
  if (!def.scriptTable || !def.scriptTable->IsValid() || !def.scriptTable->GetString("gameplay_inventory_type", type))
    type = nullptr;
  switch (ParseInventoryItemType(type, INVENTORY_NUM)) {
    case INVENTORY_WEAPON:
      return kSocketRowWeapon;
    case INVENTORY_WHEEL:
      return kSocketRowWheel;
    default:
      return -1;  // no row, or no type given: not mounted
  }
}

void SpawnSocketPartFromTable(Car& car, const ScriptTable& entry, EngineEntity& parent, u32 depth, bool repairMark) {
  if (depth > kMaxSocketDepth || !entry.IsValid()) return;
  const void* identity = TableIdentity(entry);
  for (u32 i = 0; i < t_walk.count; ++i)
    if (t_walk.tables[i] == identity) return;
  const char* defName = nullptr;
  if (!entry.GetString("def", defName) || !defName) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(defName))) : nullptr;
  if (!def) {
    CORE_LOG(LOG_ERROR, "SpawnCarWithSockets: no definition '%s'", defName);
    return;
  }
  // The socket road gives the parent its sockets: a table names them, whether or not cars may be
  // edited here.
  PartSocketsComponent* sockets = GetOrCreatePartSockets(parent);
  if (!sockets) return;
  i32 socket = -1;
  entry.GetInt("socket", socket);
  if (socket <= 0) return;
  const i32 row = SocketRowOf(*def);
  if (row < 0) return;
  const u32 index = static_cast<u32>(socket - 1);
  const PartSocket* s = sockets->Socket(static_cast<u32>(row), index);
  if (!s || s->bone < 0 || !sockets->IsSocketFree(static_cast<u32>(row), index)) return;
  CarPart* part = sockets->MountInSocket(static_cast<u32>(row), SharedString(defName), index);
  if (!part) return;
  if (repairMark) part->m_repairMark = true;
  ScriptTable children;
  if (!entry.GetTable("parts", children) || !children.IsValid()) return;
  t_walk.tables[t_walk.count++] = identity;
  const i32 n = children.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable child;
    if (children.GetTableAt(i, child)) SpawnSocketPartFromTable(car, child, *part, depth + 1, repairMark);
  }
  --t_walk.count;
}
