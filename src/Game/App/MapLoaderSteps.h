// The map loader's steps around the scene files, in the order `GameLogic::LoadLevel` runs them:
// the level's precache (festival effect overrides, the level scripts' precache event under the
// precache context, the environment preset's extra names), the static collision, the level
// listeners, the level entity hash, activation of the loaded entities, the bodies' first sleep and
// the navigation files. Each reads the game logic's current level; main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class EntityContainer;
class EngineEntity;
class EntityWorld;
class PhysicsWorld;
class Scene;
struct LevelLoadRequest;
struct PreservedAssetSet;

namespace GameLogic {
// The level parameter "hack_sounds_distance_scale": 1 when absent; a value that is not a finite
// number is refused (logged) and 1 is used.
f32 LevelSoundDistanceScale(const LevelLoadRequest& request);
// The active festival effect overrides of the level and what they need.
void ApplyFestivalOverrides(const LevelLoadRequest& request, PreservedAssetSet& collector);
// The level scripts' "OnPrecache" event, with `collector` on top of the precache context stack.
void RunLevelPrecacheEvent(PreservedAssetSet& collector);
// The two extra names of the request's environment preset, as keys (each once).
void AddEnvironmentPresetKeys(i32 envSettingPreset, PreservedAssetSet& collector);

// Only while `container` has none: an entity of the definition "SceneCollisionEntity" at the origin
// becomes its collision entity. A missing definition or a refused creation is logged; null then.
EngineEntity* SpawnSceneCollisionEntity(EntityContainer& container);
// Waits (ticking the loading screen) until the scene's props and landscape have loaded, gives the
// scene's pending prop instances their physics objects in the level's static-object table, then
// spawns the collision entity. `scene` may be null (no scene: nothing to wait for, no props).
void WaitForStaticCollision(Scene* scene, EntityContainer& container);
// The physics objects of the static-object table go (a reset without reload, the shutdown).
void ReleaseStaticCollision();

// XXH3-64 over the networked level entities in network list order: per entity its position block
// (x, y, z and a zero, as little-endian floats), its network id and its definition's name.
u64 ComputeLevelEntityHash();
// The hash of the current level, taken by the load once its immediate entities exist.
void StoreLevelEntityHash();
u64 LevelEntityHash();

// Every live game entity of `container` hears that the level has loaded; then, unless the level is a
// client's or a replay or has no content, the rules set up their mode and, outside the main menu, the
// game entities are switched on (off in a hangar).
void ActivateLevelEntities(EntityContainer& container);
// At shutdown: the game entities active again, no level entity hash.
void ResetMapLoaderSteps();

// The level's stored ground mesh ("navmesh.rem" of `mapFolder`) into the navigation system, when it
// exists: a missing file or one it refuses logs "Failed to load navmesh.". Then the level's stored 3D
// navigation mesh ("navmesh.p3d") into the world's mesh, when
// the world has one; checked against the level's content hash. A missing file or one that does not
// load clears the mesh (the latter logged); neither fails the load.
void LoadLevelNavigation(StringView mapFolder, EntityWorld& world);
}  // namespace GameLogic
