// A world setup that makes only the world system of the physics step's entity list, for tests that
// step a world's pre- and post-physics passes without the rest of the game's systems.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"

struct PhysicsPassSetup final : WorldSetup {
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    Rtti::RegisterClass(&EntityPhysicsPrePostUpdateSystem::s_class);
    systems.PushBack(static_cast<EntityWorldSystem*>(EntityPhysicsPrePostUpdateSystem::s_class.Create()));
  }
};
