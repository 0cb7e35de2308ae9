/*
 * Keeps the single hook table and, through it, looks for the local player in an entity's parent
 * chain.
 */
#include "Game/Entity/GameplayHooks.h"

#include "Engine/Entity/EngineEntity.h"

GameplayHooks& Gameplay() {
  static GameplayHooks hooks;
  return hooks;
}

bool LocalPlayerIsOrHolds(const EngineEntity& e) {
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  const EngineEntity* local = slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
  // With a hook unset or slot -1, `local` is null and the walk never starts.
  for (const EngineEntity* p = &e; local && p; p = p->Parent())
    if (p == local) return true;
  return false;
}
