// The game logic: the level-facing module of the game application.
//
// `Init` prepares the game world once when the game stage starts, `LoadLevel` turns one level request
// into a running level (the map loader: rules, level scripts, scene files, spawning), `ResetLevel`
// takes a level down, `Shutdown` ends the module. `Update` first tells the game UI whether a level is
// active; while one is, it runs the frame's game-logic steps in this order: the props' streaming and
// the scene's later entities (until the level settles), the cinematics, the impact sounds' listener,
// the deferred kills, the due action events of every world, the load passes, the deferred releases, the
// asset watch, the phase-0 world systems, the think pass with the attachments, the auto-remove list,
// the impact sounds and the cue lists, the phase-1 world systems, the per-frame component storages, the
// combat log and the timed entries, the player phase table (not on clients), the entity movers and the
// working sounds, the blueprint request gate, the timed breaks (not while a cinematic holds the world),
// the near-effect throttle, the navigation modifiers and tile caches, the behaviour trees, the decal
// stores, the highlights and the impact decals, the gameplay rules, the script events, then the
// network traffic.
// `OnFrame` runs after the game logic: the main scene's update, the deletion sweep, then the dispatch
// of the sub-steps' contacts (trigger enter, stay and leave, and collisions).
//
// The level's physics world is not stepped here: `Init` registers it with the physics module, and the
// frame's physics job (FrameJobs.h) steps it once at the end of the frame; the movers' kinematic bodies
// take their targets before each sub-step, and after the step the simulated entities stand where their
// bodies went. Its contacts reach the entities through the next frame's `OnFrame`.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Hash.h"
#include "Game/Gameplay/Rules/GameSession.h"

class ContactCollector;
class EngineEntity;
class EntitiesMoversManager;
class EntityWorld;
class ImpactDecalManager;
class SceneDecalServices;
class PhysicsStepListener;
class PhysicsWorld;
struct GameEntityServices;
class ShellPools;
class XmlDocument;
class Scene;
struct LevelLoadRequest;

enum GameLogicState : u32 {
  GAMELOGIC_UNINITIALIZED = 0,
  GAMELOGIC_NOMAP = 1,
  GAMELOGIC_LOAD = 2,
  GAMELOGIC_ACTIVE = 3,
  GAMELOGIC_RESET = 4,
};

// deferredEntityState values: the scene loader's states.
enum : u32 {
  DEFERRED_IDLE = 0,
  DEFERRED_SCENE_READ = 1,
  DEFERRED_PENDING = 2,
  DEFERRED_LOADING_ASSETS = 3,
  DEFERRED_CREATING = 4,
  DEFERRED_ALL_SPAWNED = 5
};

namespace GameLogic {
// Idempotent; false when the AI start-up script fails (the module is shut down again). Builds the main
// entity world on `scene` (held, not owned), or on a scene of its own when none is given. The entity
// tables must have been started (`EntitySystem::Init`). Installs what the entity layers ask of the
// running game and `Shutdown` takes back: the gameplay hooks of the local player, the player entities,
// the sight test (the main world's visibility cache, 0.5 s answers), the rules' existence, the program
// kind, the definitions and the object-use event; the player records' in-game and bot queries; the
// main world's distance to the scene's rendered views; the world-state table the relations and the
// movers register in.
bool Init(Scene* scene = nullptr);
bool Shutdown();
// False when a step failed (an unknown entity definition in the scene); the level is ACTIVE either way.
bool LoadLevel(const LevelLoadRequest& request);
// False only when reloading the definitions failed.
bool ResetLevel(bool reload);

void Update(f32 dt);
// Told the name of each traced step as Update reaches it (tests); null: nobody.
using FrameTrace = void (*)(const char* step);
void SetFrameTrace(FrameTrace trace);
// After the game-logic update: the main scene's frame update, the deletion sweep, the contacts.
void OnFrame();
// The level's parsed scene files as the map loader keeps them until the next load or reset: 0
// "scene.mxml", 1 "scene_generated.mxml"; null while none is kept.
const XmlDocument* SceneDocument(u32 slot);
// The level's questions (world, scene, physics, request, the process's part, the local player) are
// GameSession.h's: the game logic writes what they answer. The gameplay hooks' `localPlayerSlot` and
// `playerEntity` answer from the local slot and the player records while the module is initialised.
// The main world's pools of ejected cases (emptied by a level reset); null while not initialised.
ShellPools* Shells();
// The main world's impact decals (updated by Update, emptied by every reset and by shutdown) and the
// scene answers they are made with (whose debug view the renderer's frame sets); null while not
// initialised.
ImpactDecalManager* ImpactDecals();
SceneDecalServices* DecalScene();
// The collector the level's physics world feeds after every sub-step and OnFrame dispatches: the game
// logic's own, or `collector` in its place (null: the own one again). Null while not initialised.
void SetContactCollector(ContactCollector* collector);
ContactCollector* Contacts();
// The entity movers of the running game (the script global "LogicEntityMover"); null while not
// initialised. A level reset replaces them with an empty manager: the records named the old
// level's entities.
EntitiesMoversManager* Movers();
// The step listener the level's physics world is made with: before each sub-step the kinematic movers
// drive their bodies, after it the cars push the main world's fading debris. Never null.
PhysicsStepListener* PhysicsListener();

GameLogicState GetState();
// "UNINITIALIZED" … "RESET"; "" for any other value.
const char* GetStateName(u32 state);
// Set by the level start after a load; cleared by every load and reset.
bool LevelActive();
void SetLevelActive(bool active);
bool LevelSettled();
// A client's local slot: the client number its server assigned (below 32), -1 when its connection
// ended. Nothing on a process that is not a battle client.
void SetClientLocalPlayerSlot(i32 slot);
u32 DeferredEntityState();
// Entities the scene files declared, by list (read and classified; spawned when their definitions and
// a world exist).
u32 ImmediateEntityCount();
u32 DeferredEntityCount();
u32 SpawnedEntityCount();


// The content hash the navigation files are checked against: a running 32-bit hash over the
// landscape stamp (when given) and the level folder's four scene and prop files.
u32 ComputeLevelContentHash(const u32* landscapeStamp = nullptr);
}  // namespace GameLogic

// A running MurmurHash2 (the core's `HashState`) fed in chunks: the first chunk seeds h with
// seed ^ its length; each chunk mixes its whole words, then its trailing bytes.
struct LevelContentHash {
  explicit LevelContentHash(u32 seed = 0x12345678u) { m_state.seed = seed; }
  void Update(const void* data, u32 length) { m_state.AddBytes(data, length); }
  u32 Final() const { return MurmurHash2Final(m_state.running); }

 private:
  HashState m_state;
};
