// The game's records for the engine's IK and jiggle component kinds: the engine keeps the kinds'
// places in its table and the game gives the storages of `Game::IKComponent` and
// `Game::JigglesComponent`. The factories are installed once, before the first world is built (the
// game logic's start-up); the accessors below trap when they have not been.
//
// Main thread only.
#pragma once
#include "Engine/Entity/EngineComponents.h"
#include "Game/Entity/IKComponent.h"
#include "Game/Entity/JigglesComponent.h"

void InstallEngineKindRecords();
bool EngineKindRecordsInstalled();

namespace Game {
// The entity's record, or null.
IKComponent* FindIK(const EngineEntity* entity);
JigglesComponent* FindJiggles(const EngineEntity* entity);
// The entity's record, made when missing (null without a world or a handle).
IKComponent* GetOrAddIK(EngineEntity* entity);
JigglesComponent* GetOrAddJiggles(EngineEntity* entity);
}  // namespace Game
