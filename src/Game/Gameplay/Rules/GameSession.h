// What the running game logic tells the rules, modes and script functions: the level's world, scene,
// physics and entity services, the request the level was loaded by, the process's part in the battle
// and the local player. The game logic (GameLogic.h) writes the record as it initialises, loads,
// resets and shuts down; the questions only read it, so the code above the entity layers asks them
// without the game logic's own header. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/FilePath.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"

class EngineEntity;
class EntityWorld;
class PhysicsWorld;
class Scene;
struct GameEntityServices;

struct GameSessionState {
  bool initialised = false;
  // A process without level content skips level scripts, scene entities and navigation files.
  bool noLevelContent = false;
  bool isHost = false, isClient = false, isReplay = false, isNetworked = false, isMainMenu = false;
  bool gameEntitiesActive = true;
  i32 localPlayerSlot = -1;
  u32 viewedPlayerSlot = 0;
  LevelLoadRequest currentRequest;
  FilePath levelName;
  EntityWorld* world = nullptr;
  Scene* mainScene = nullptr;
  PhysicsWorld* physics = nullptr;
  GameEntityServices* gameEntities = nullptr;
};

namespace GameLogic {
// The record the game logic writes.
GameSessionState& Session();

// The world the level's entities are spawned into, and its scene; null while not initialised.
EntityWorld* MainWorld();
Scene* MainScene();
// The level's physics world, made by Init when the physics module is started (null otherwise).
PhysicsWorld* LevelPhysics();
// The main world's game entity services (children spawner, impact sounds); null while not initialised.
GameEntityServices* GameEntities();
bool IsInitialised();
const LevelLoadRequest& CurrentRequest();
// Last component of the current level's path.
StringView LevelName();
bool IsMainMenu();
bool IsHost();
bool IsClient();
bool IsReplay();
bool IsNetworked();
// The local player's slot: -1 until a level with a local player loads (a client's comes from the server)
// and again after shutdown.
i32 LocalPlayerSlot();
// The live entity the local player controls; null without a local player or an entity.
EngineEntity* LocalPlayerEntity();
// The slot the camera is asked to follow (PlayerViews.h decides which one it does follow).
u32 RequestedViewedPlayerSlot();
// `slot` below 32 (a broken invariant otherwise). A change is told to the viewed-player callbacks
// (PlayerViews.h); the game UI hears every request.
void SetViewedPlayerSlot(u32 slot);

// Whether the game entities are active: true at start and after every world-system reset (which puts
// it back without an event). Setting it queues the script event "SV_OnGameEntitiesActivated" or
// "SV_OnGameEntitiesDeactivated".
void SetGameEntitiesActive(bool active);
bool GameEntitiesActive();
void ResetGameEntitiesActive();

bool NoLevelContent();
void SetNoLevelContent(bool on);
}  // namespace GameLogic
