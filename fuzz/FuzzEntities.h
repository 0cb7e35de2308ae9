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

// A client's copy of one entity of class T (registered with its bases), alone in a world of its own,
// made once for the process; `registerTypes` adds component kinds before the world exists.
template <class T>
T* MakeLoneReplica(const char* name, void (*registerTypes)() = nullptr) {
  EntitySystem::Init();
  Rtti::RegisterClass(&T::s_class);
  if (registerTypes) registerTypes();
  EntityWorld* world = new EntityWorld();
  world->Init(nullptr, nullptr);
  return static_cast<T*>(MakeEntity(world, T::s_class, name, true));
}

}  // namespace fuzz
