// The game's per-world systems: `CreateGameWorldSystems` makes them for every world the game builds,
// in a fixed order, each from its class's allocator; the world initialises, runs, shuts down and
// deletes them. `GameWorldSetup` is the world setup that hands this routine to `EntityWorld::Init`.
//
// The order is `GameWorldSystemPlace`: first the content module's systems (in the order their layers
// added them), then, in a game world (kind 0) only, the navigation mesh, then fade-in effects,
// auto-suicides, car updates, warning volumes, physics car skills, character updates, ragdolls, usable
// objects, the gameplay car editor and magnetic entities. Auto-suicides, car updates and usable objects
// are this layer's; the layers above add theirs at start-up. Places whose classes have not landed
// (the navigation manager beside the mesh, physics car skills, the ragdoll system, the gameplay car
// editor, magnetic entities) stay empty.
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

enum class GameWorldSystemPlace : u8 {
  Content,  // the content module's systems, made before the game's own
  NavMesh,  // game worlds only
  FadeInEffect,
  AutoSuicide,
  CarUpdate,
  WarningVolume,
  PhysicsCarSkill,
  DvCharacterUpdate,
  Ragdoll,
  UsableObjects,
  GameplayCarEditor,
  MagneticEntity,
  Count
};

// A system class of a layer above this one, made at its place of the order for every world created
// from now on (registered here and again by RegisterGameWorldSystemClasses); a class already added is
// not added again. Start-up only.
void AddGameWorldSystemClass(ClassDescriptor* system, GameWorldSystemPlace place);

// Appends the systems for `world` to `systems`, in order. The classes must be registered.
void CreateGameWorldSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems);

// A class whose entities every world created from now on keeps in a list of their own (the container's
// per-class lists, which `EntityContainer::GetEntitiesOfClass` answers from); a class added before is
// not added again. Start-up only.
void AddGameWorldListClass(const ClassDescriptor* cls);

class GameWorldSetup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>& out) override;
  void CreateSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems) override {
    CreateGameWorldSystems(world, allocator, systems);
  }
};
