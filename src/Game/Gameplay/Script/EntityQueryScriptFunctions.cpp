// The script functions that find entities (by class, definition, name prefix, name, entity id and
// network id), create plain entities from definitions, invent unique names and ask ray questions.
// None is restricted to a role: each works on the main world of the process that runs it; without a
// level they find nothing.
//
// Arrays are built on the Lua stack while the container is walked: the walk neither creates nor
// removes entities, and pushing an entity's script value cannot raise.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Box.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Entity/BaseEntity.h"

namespace {
// Collision masks of `TraceLine`: the level's static geometry, or everything that stops a shot.
constexpr u32 kTraceStaticMask = 14;
constexpr u32 kTraceAllMask = 0x65010F;
constexpr u32 kTraceEveryLayer = 0xFFFFFFFFu;
// Entities a script spawns live on the main layer, as the level's own spawns do.
constexpr u32 kSpawnedLayerMask = 1;

// An entity id argument: its 32 bits (read either way round); a number beyond them names no entity
// rather than the one its low bits would.
EntityHandle HandleArg(const ScriptArgs& a, i32 i) {
  const i64 v = a.GetInt(i);
  return v >= INT32_MIN && v <= static_cast<i64>(UINT32_MAX) ? static_cast<EntityHandle>(v) : kNoEntityHandle;
}

EntityContainer* MainContainer() {
  EntityWorld* world = GameLogic::MainWorld();
  return world ? &world->Container() : nullptr;
}

// The entity's own name (not the definition's an unnamed entity is shown by).
bool NameStartsWith(const EngineEntity* e, const char* prefix, size_t prefixLength) {
  const StringView name =
      e->m_name ? StringView(NameTable::GetText(e->m_name), NameTable::GetLength(e->m_name)) : StringView();
  return prefixLength == 0 || (name.len >= prefixLength && std::memcmp(name.ptr, prefix, prefixLength) == 0);
}

const char* StringArg(const ScriptArgs& a, i32 i, size_t* length) { return lua_tolstring(a.L, i + 1, length); }
}  // namespace

namespace GameScript {

// The distance is in the entity's local units, from the ray's start brought into its frame.
i32 IsRayIntersectEntity(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(4, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status) || !a.CheckArg(2, ScriptValueType::Number, &status) ||
      !a.CheckArg(3, ScriptValueType::Number, &status))
    return status;
  const Vec3 start = a.GetVec3(0), dir = a.GetVec3(1);
  const f32 maxDist = a.GetFloat(2);
  const EngineEntity* e = EntityIdTable::Get(HandleArg(a, 3));
  if (!e) {
    a.PushBool(false);
    return 0;
  }
  const Transform& t = e->GetTransform();
  // A flattened entity has no local frame to bring the ray into: nothing to hit.
  if (t.scale.x == 0.0f || t.scale.y == 0.0f || t.scale.z == 0.0f) {
    a.PushBool(false);
    a.PushNumber(0.0);
    return 0;
  }
  Vec3 localStart = t.InverseTransformPoint(start);
  Vec3 localDir = t.rotation.InverseRotate(dir);
  localStart.w = localDir.w = 0.0f;
  Aabb box{e->m_localBoundsMin, e->m_localBoundsMax};
  Vec3 hit;
  const bool hitFlag = Aabb::RayEntryPoint(box, localStart, localDir, maxDist, hit);
  a.PushBool(hitFlag);
  a.PushNumber(hitFlag ? (hit - localStart).Length() : 0.0);
  return 0;
}

i32 TraceLine(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status) || !a.CheckOptionalArg(2, ScriptValueType::Boolean, &status))
    return status;
  const Vec3 start = a.GetVec3(0), end = a.GetVec3(1);
  const bool onlyStatic = !a.Has(2) || a.GetBool(2);
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries) return 0;
  TraceHit hit;
  Physics::TraceLine(hit, *queries, start, end, nullptr, onlyStatic ? kTraceStaticMask : kTraceAllMask,
                     kTraceEveryLayer);
  if (!hit.owner) return 0;
  a.PushObject(hit.owner);
  a.PushVec3(hit.point);
  a.PushVec3(hit.normal);
  return 0;
}

i32 GetAllEntitiesByClass(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  const char* className = a.GetString(0);
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  const ClassDescriptor* cls = ClassRegistry::FindByName(className);
  if (!cls) {
    CORE_LOG(LOG_ERROR, "GetAllEntitiesByClass(). unknown class '%s'", className);
    return 0;
  }
  EntityContainer* container = MainContainer();
  if (!container) return 0;
  int n = 0;
  container->ForEachLive([&](EngineEntity* e) {
    if (!e->GetClass()->IsA(*cls)) return;
    a.PushObject(e);
    lua_rawseti(L, -2, ++n);
  });
  return 0;
}

i32 GetAllEntitiesByEntityDef(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  size_t length = 0;
  const char* name = StringArg(a, 0, &length);
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(name, static_cast<u32>(length)))) : nullptr;
  if (!def) return 0;
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  EntityContainer* container = MainContainer();
  if (!container) return 0;
  int n = 0;
  container->ForEachLive([&](EngineEntity* e) {
    if (e->Def() != def) return;
    a.PushObject(e);
    lua_rawseti(L, -2, ++n);
  });
  return 0;
}

i32 GetAllEntitiesByPrefix(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckOptionalArg(1, ScriptValueType::String, &status))
    return status;
  size_t prefixLength = 0;
  const char* prefix = StringArg(a, 0, &prefixLength);
  const ClassDescriptor* cls = &BaseEntity::s_class;
  if (a.Has(1)) {
    const char* className = a.GetString(1);
    cls = ClassRegistry::FindByName(className);
    if (!cls) {
      CORE_LOG(LOG_ERROR, "GetAllEntitiesByPrefix(). unknown class '%s'", className);
      return 0;
    }
  }
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  EntityContainer* container = MainContainer();
  if (!container) return 0;
  int n = 0;
  container->ForEachLive([&](EngineEntity* e) {
    if (!e->GetClass()->IsA(*cls) || !NameStartsWith(e, prefix, prefixLength)) return;
    a.PushObject(e);
    lua_rawseti(L, -2, ++n);
  });
  return 0;
}

// Only the container's per-class lists: entities of exactly that class, in the list's order.
i32 GetAllEntitiesByClassAndPrefix(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  const ClassDescriptor* cls = ClassRegistry::FindByName(a.GetString(0));
  EntityContainer* container = MainContainer();
  const Vector<EngineEntity*>* list = cls && container ? container->GetEntitiesOfClass(*cls) : nullptr;
  if (!list) return -1;  // no message: the binding raises the last argument, the prefix
  size_t prefixLength = 0;
  const char* prefix = StringArg(a, 1, &prefixLength);
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  int n = 0;
  for (EngineEntity* e : *list) {
    if (!e || !NameStartsWith(e, prefix, prefixLength)) continue;
    a.PushObject(e);
    lua_rawseti(L, -2, ++n);
  }
  return 0;
}

// FindEntity, FindNetworkEntity and FindEntityByName do not count: a missing argument is the
// accessor's bad index.
i32 FindEntity(ScriptArgs& a) {
  a.PushObject(EntityIdTable::Get(HandleArg(a, 0)));
  return 0;
}

i32 FindNetworkEntity(ScriptArgs& a) {
  const i64 id = a.GetInt(0);
  // An id outside 32 bits names no entity (and must not alias one by truncation).
  a.PushObject(id >= 0 && id <= 0xFFFFFFFFll ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr);
  return 0;
}

i32 FindEntityByName(ScriptArgs& a) {
  const char* name = a.GetString(0);
  EntityContainer* container = MainContainer();
  size_t length = 0;
  if (name) lua_tolstring(a.L, 1, &length);
  a.PushObject(name && container ? container->FindFirstByName(StringView(name, static_cast<u32>(length))) : nullptr);
  return 0;
}

i32 SpawnEntity(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckArg(0, ScriptValueType::String, &status)) return status;
  const char* entityName = a.GetString(1);  // raises the bad index when missing
  if (!a.CheckArg(1, ScriptValueType::String, &status)) return status;
  size_t length = 0;
  const char* defName = StringArg(a, 0, &length);
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(defName, static_cast<u32>(length)))) : nullptr;
  EntityContainer* container = MainContainer();
  if (!def || !container) {
    a.PushNil();
    return 0;
  }
  size_t nameLength = 0;
  lua_tolstring(a.L, 2, &nameLength);
  const u32 nameId = NameTable::Intern(StringView(entityName, static_cast<u32>(nameLength)));
  a.PushObject(container->CreateEntity(def, EngineEntity::s_class, Guid(), nameId, kSpawnedLayerMask, nullptr,
                                       Transform::Identity(), 0, nullptr, false));
  return 0;
}

i32 GenerateUniqueName(ScriptArgs& a) {
  i32 status = 0;
  const char* baseName = a.GetString(0);  // raises the bad index when missing
  if (!a.CheckArg(0, ScriptValueType::String, &status)) return status;
  size_t length = 0;
  lua_tolstring(a.L, 1, &length);
  const StringView base(baseName, static_cast<u32>(length));
  EntityContainer* container = MainContainer();
  if (!container) {
    String name(base);
    name.PushBack('1');
    a.PushString(name.View());
    return 0;
  }
  const String name = container->MakeUniqueName(base);
  a.PushString(name.View());
  return 0;
}

}  // namespace GameScript
