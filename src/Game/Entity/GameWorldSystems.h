// The game's per-world systems: `CreateGameWorldSystems` makes them for every world the game builds,
// in a fixed order, each from its class's allocator; the world initialises, runs, shuts down and
// deletes them. `GameWorldSetup` is the world setup that hands this routine to `EntityWorld::Init`.
//
// Made so far, in their places of the order: AutoSuicideSystem, CarUpdateSystem, UsableObjectsSystem.
// The others of the order (fade-in effects, warning volumes, physics car skills, character updates,
// ragdolls, the gameplay car editor, magnetic entities) and the navigation systems of kind-0 worlds
// take their places as their classes land.
//
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityWorld.h"

// The classes of the systems made below, and the aura and game base entity classes; a second call
// changes nothing.
void RegisterGameWorldSystemClasses();

// Appends the systems for `world` to `systems`, in order. The classes must be registered.
void CreateGameWorldSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems);

class GameWorldSetup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems) override {
    CreateGameWorldSystems(world, allocator, systems);
  }
};
