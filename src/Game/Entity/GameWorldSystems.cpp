/*
 * Keeps two start-up lists, the system classes that higher layers place and the classes each world
 * lists on their own, and builds a world's systems from the first. AddGameWorldSystemClass and
 * AddGameWorldListClass fill them; CreateGameWorldSystems later walks the places in order and
 * creates every class put there, while GameWorldSetup::ListClasses appends the second list to the
 * caller's. A class must be registered before a world is made, or CreateSystem fails its check.
 */
#include "Game/Entity/GameWorldSystems.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/LogicChangeRelationship.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SceneCollisionEntity.h"
#include "Game/Entity/UsableObjects.h"

namespace {
struct PlacedClass {
  ClassDescriptor* cd;
  GameWorldSystemPlace place;
};
// This layer's systems.
const PlacedClass kSystemClasses[] = {{&AutoSuicideSystem::s_class, GameWorldSystemPlace::AutoSuicide},
                                      {&CarUpdateSystem::s_class, GameWorldSystemPlace::CarUpdate},
                                      {&UsableObjectsSystem::s_class, GameWorldSystemPlace::UsableObjects}};
// Those of the layers above, in the order they were added.
Vector<PlacedClass>& AddedSystemClasses() {
  // Built on first use, so the list exists however early the first layer adds to it.
  static Vector<PlacedClass> s_added;
  return s_added;
}

void CreateSystem(const ClassDescriptor* cd, Vector<EntityWorldSystem*>& systems) {
  CORE_CHECK(cd->IsRegistered());
  // The class's factory takes the object from the class's allocator.
  RttiBase* object = cd->Create();
  // The static_cast below tests nothing at run time, so the object's class is proved here first.
  CORE_CHECK(object && object->IsA(EntityWorldSystem::s_class));
  systems.PushBack(static_cast<EntityWorldSystem*>(object));
}
}  // namespace

void AddGameWorldSystemClass(ClassDescriptor* system, GameWorldSystemPlace place) {
  CORE_CHECK(system && place < GameWorldSystemPlace::Count);
  Vector<PlacedClass>& added = AddedSystemClasses();
  // The first place wins: adding the same class again with another place leaves it where it was.
  for (const PlacedClass& p : added)
    if (p.cd == system) return;
  added.PushBack(PlacedClass{system, place});
  Rtti::RegisterClass(system);
}

namespace {
Vector<const ClassDescriptor*>& ListedClasses() {
  static Vector<const ClassDescriptor*> classes;
  return classes;
}
}  // namespace

void AddGameWorldListClass(const ClassDescriptor* cls) {
  CORE_CHECK(cls);
  for (const ClassDescriptor* c : ListedClasses())
    if (c == cls) return;
  ListedClasses().PushBack(cls);
}

void GameWorldSetup::ListClasses(Vector<const ClassDescriptor*>& out) {
  for (const ClassDescriptor* c : ListedClasses()) out.PushBack(c);
}

void RegisterGameWorldSystemClasses() {
  Rtti::RegisterClass(&AuraEntity::s_class);
  Rtti::RegisterClass(&DvBaseEntity::s_class);
  PrecacheHandlerTable::Register(DvBaseEntity::s_class, &DvBaseEntity::Precache);
  for (const PlacedClass& p : kSystemClasses) Rtti::RegisterClass(p.cd);
  // The added list outlives a registry reset, so this loop brings the higher layers' classes back
  // too.
  for (const PlacedClass& p : AddedSystemClasses()) Rtti::RegisterClass(p.cd);
}

void RegisterGameTypes() {
  Rtti::RegisterClass(&BaseEntity::s_class);
  Rtti::RegisterClass(&LogicChangeRelationship::s_class);
  Rtti::RegisterClass(&SceneCollisionEntity::s_class);
  RegisterEntityCoreComponentTypes();
  RegisterGameWorldSystemClasses();
}

void CreateGameWorldSystems(EntityWorld& world, IAllocator*, Vector<EntityWorldSystem*>& systems) {
  const bool gameWorld = world.GetKind() == EntityWorld::KIND_GAME;
  // Looping over places on the outside fixes the order. When a class was added matters only among
  // classes of one place, and there this layer's own come first.
  for (u32 i = 0; i < static_cast<u32>(GameWorldSystemPlace::Count); ++i) {
    const auto place = static_cast<GameWorldSystemPlace>(i);
    if (place == GameWorldSystemPlace::NavMesh && !gameWorld) continue;
    for (const PlacedClass& p : kSystemClasses)
      if (p.place == place) CreateSystem(p.cd, systems);
    for (const PlacedClass& p : AddedSystemClasses())
      if (p.place == place) CreateSystem(p.cd, systems);
  }
}
