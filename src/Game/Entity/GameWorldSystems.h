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

// The game module's start-up registration, after the engine's: its entity classes, its component
// kinds and its world-system classes. Every step keeps what is registered, so a second call changes
// nothing and a call after a registry reset registers again. Precache handlers are entered by the
// layers that own them (the game entity layer enters BaseEntity's).
void RegisterGameTypes();

// A system class of a layer above this one, made after the ones above for every world created from
// now on (registered here and again by RegisterGameWorldSystemClasses); a class already added is not added again.
// Start-up only.
void AddGameWorldSystemClass(ClassDescriptor* system);

// Appends the systems for `world` to `systems`, in order. The classes must be registered.
void CreateGameWorldSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems);

class GameWorldSetup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems) override {
    CreateGameWorldSystems(world, allocator, systems);
  }
};
