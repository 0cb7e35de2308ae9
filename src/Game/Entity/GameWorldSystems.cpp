#include "Game/Entity/GameWorldSystems.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/LogicChangeRelationship.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace {
// The systems' classes in creation order.
ClassDescriptor* const kSystemClasses[] = {&AutoSuicideSystem::s_class, &CarUpdateSystem::s_class,
                                           &UsableObjectsSystem::s_class};
// Those of the layers above, in the order they were added.
Vector<ClassDescriptor*>& AddedSystemClasses() {
  static Vector<ClassDescriptor*> s_added;
  return s_added;
}

void CreateSystem(const ClassDescriptor* cd, Vector<EntityWorldSystem*>& systems) {
  CORE_CHECK(cd->IsRegistered());
  // The class's factory takes the object from the class's allocator.
  RttiBase* object = cd->Create();
  CORE_CHECK(object && object->IsA(EntityWorldSystem::s_class));
  systems.PushBack(static_cast<EntityWorldSystem*>(object));
}
}  // namespace

void AddGameWorldSystemClass(ClassDescriptor* system) {
  CORE_CHECK(system);
  Vector<ClassDescriptor*>& added = AddedSystemClasses();
  for (const ClassDescriptor* cd : added)
    if (cd == system) return;
  added.PushBack(system);
  Rtti::RegisterClass(system);
}

void RegisterGameWorldSystemClasses() {
  Rtti::RegisterClass(&AuraEntity::s_class);
  Rtti::RegisterClass(&DvBaseEntity::s_class);
  for (ClassDescriptor* cd : kSystemClasses) Rtti::RegisterClass(cd);
  for (ClassDescriptor* cd : AddedSystemClasses()) Rtti::RegisterClass(cd);
}

void RegisterGameTypes() {
  Rtti::RegisterClass(&BaseEntity::s_class);
  Rtti::RegisterClass(&LogicChangeRelationship::s_class);
  RegisterEntityCoreComponentTypes();
  RegisterGameWorldSystemClasses();
}

void CreateGameWorldSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) {
  for (const ClassDescriptor* cd : kSystemClasses) CreateSystem(cd, systems);
  for (const ClassDescriptor* cd : AddedSystemClasses()) CreateSystem(cd, systems);
}
