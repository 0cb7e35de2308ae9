// Entities of a fuzz target's own world: one of a class, from a definition made for it (kept for the
// process), optionally a client's copy of the server's.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

namespace fuzz {

inline EngineEntity* MakeEntity(EntityWorld* world, const ClassDescriptor& cls, const char* name, bool replica) {
  EntityDef* def = new EntityDef();
  def->classRecord = &cls;
  def->nameId = NameTable::Intern(StringView(name));
  EngineEntity* e =
      world->Container().CreateEntity(def, cls, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  if (replica) e->m_stateFlags |= ENTITY_REPLICA;
  return e;
}

}  // namespace fuzz
