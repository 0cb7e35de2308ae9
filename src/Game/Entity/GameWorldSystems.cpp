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

Vector<const ClassDescriptor*>& AddedClasses() {
  static Vector<const ClassDescriptor*> classes;
  return classes;
}
}  // namespace

void AddGameWorldSystemClass(const ClassDescriptor* cd) {
  for (const ClassDescriptor* c : AddedClasses())
    if (c == cd) return;
  AddedClasses().PushBack(cd);
}

void RegisterGameWorldSystemClasses() {
  Rtti::RegisterClass(&AuraEntity::s_class);
  Rtti::RegisterClass(&DvBaseEntity::s_class);
  for (ClassDescriptor* cd : kSystemClasses) Rtti::RegisterClass(cd);
}

void RegisterGameTypes() {
  Rtti::RegisterClass(&BaseEntity::s_class);
  Rtti::RegisterClass(&LogicChangeRelationship::s_class);
  RegisterEntityCoreComponentTypes();
  RegisterGameWorldSystemClasses();
}

void CreateGameWorldSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) {
  Vector<const ClassDescriptor*> classes;
  for (const ClassDescriptor* cd : kSystemClasses) classes.PushBack(cd);
  for (const ClassDescriptor* cd : AddedClasses()) classes.PushBack(cd);
  for (const ClassDescriptor* cd : classes) {
    CORE_CHECK(cd->IsRegistered());
    // The class's factory takes the object from the class's allocator.
    RttiBase* object = cd->Create();
    CORE_CHECK(object && object->IsA(EntityWorldSystem::s_class));
    systems.PushBack(static_cast<EntityWorldSystem*>(object));
  }
}
