// What the game entity layer keeps per entity world: the spawner of definition children, the
// world's impact sound pool, its fade-and-remove list and its visibility cache. Their owner (the game logic for its main
// world, a test for each of its worlds) attaches them to the world, so that a server world and a
// client world in one process each have their own; `BaseEntity`'s spawn and save steps find them
// through the entity's world.
//
// Main thread only.
#pragma once
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/ChildEntities.h"
#include "Game/GameEntity/ImpactSoundPool.h"
#include "Game/GameEntity/VisibilityCache.h"

class BitStream;
class EntityAnimationSystem;
class EntityWorld;
class EntityDefTable;
class GameMaterialManager;
struct HitCollisionWorld;

struct GameEntityServices {
  explicit GameEntityServices(const EntityDefTable* defs) : children(defs) {}
  ChildSpawner children;
  ImpactSoundPool impactSounds;
  AutoRemoveList fades;
  // Sight rays find nothing until the level's physics world is set (`sight.SetPhysics`).
  EntitySightWorld sight{nullptr};
  VisibilityCache visibility{sight, nullptr};
  // The smallest squared distance from a point to the camera of a current local view (the views'
  // owner sets it; none: no view is near).
  f32 (*nearestViewDistanceSq)(const Vec3& position) = nullptr;
  // The game materials the collision reaction sounds and shows (none: contacts make no sound and no
  // effect).
  const GameMaterialManager* materials = nullptr;
  // Sends a game message to every client of the world's battle (none: this machine serves no clients).
  void (*sendToClients)(void* context, const BitStream& message) = nullptr;
  void* sendContext = nullptr;
  // The world in which the world's entities keep their hit objects, the shapes shots are traced
  // against (none: entities carry no hit objects). Its owner makes it and ends it after the entities.
  HitCollisionWorld* hitWorld = nullptr;
  // The world's entity animation system (none: requested pose rebindings wait). Its owner makes it.
  EntityAnimationSystem* animation = nullptr;
};

// At most this many worlds have services at a time; one more is a broken invariant.
constexpr u32 kMaxGameEntityWorlds = 8;

// Attaches the services to the world (replacing what it had); null detaches them.
void AttachGameEntityServices(const EntityWorld* world, GameEntityServices* services);
// The world's services, or null (also for a null world).
GameEntityServices* FindGameEntityServices(const EntityWorld* world);

// Installs the game layer's steps into every `BaseEntity` spawn (the keys of the definition and the
// placement, then the definition's children by the world's spawner) and save (the relationship
// attribute), the placement record of every `BaseEntity` snapshot, and its precache routine. Running it
// again changes nothing.
void InstallGameEntityHooks();
