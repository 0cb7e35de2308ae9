/*
 * Creates light entities from entity definitions: CreatePointLightEntity looks up and creates
 * without logging, and SpawnPointLight adds the error messages around it.
 */
#include "Game/Entity/PointLightSpawn.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

EngineEntity* CreatePointLightEntity(u32 defName, EntityWorld& world, u32 layer, const Transform& local) {
  const EntityDefTable* defs = EntityDefTable::Get();
  // A zero name id counts as no name and is never looked up.
  const EntityDef* def = defs && defName ? defs->Find(defName) : nullptr;
  if (!def) return nullptr;
  return world.Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, layer, nullptr, local, 0, nullptr,
                                        false);
}

EngineEntity* SpawnPointLight(EntityWorld& world, u32 layer, const Transform& transform, u32 defName, u32) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const char* name = defName ? NameTable::GetText(defName) : "";
  // The definition is looked up here although CreatePointLightEntity does so again, so that an
  // unknown name and a failed creation get different messages.
  if (!defs || !defName || !defs->Find(defName)) {
    CORE_LOG(LOG_ERROR, "Couldn't find point light def: `%s`", name);
    return nullptr;
  }
  EngineEntity* light = CreatePointLightEntity(defName, world, layer, transform);
  if (!light) CORE_LOG(LOG_ERROR, "Cannot spawn PointLight '%s'.", name);
  return light;
}
