// What the car benchmarks share: the car entity classes and the entity core's components registered
// once, and an entity world set-up that lists nothing (each bench creates its own entities).
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace car_bench {

class EmptyWorldSetup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>&) override {}
};

inline void RegisterCarEntities() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  ClassRegistry::Reset();
  EntitySystem::Init();
  Rtti::RegisterClass(&BaseEntity::s_class);
  Rtti::RegisterClass(&AnimatedEntity::s_class);
  Rtti::RegisterClass(&Car::s_class);
  Rtti::RegisterClass(&CarPart::s_class);
  RegisterEntityCoreComponentTypes();
}

}  // namespace car_bench
