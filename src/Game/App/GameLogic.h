// The game logic's frame: what the application's frame asks of the entity tables, in order.
//
// `Update` runs the game-logic step of a frame: the due action events of every world, the stage-0
// phase-0 world systems, the think pass, the per-frame component storages, then the stage-0 phase-1
// systems. `OnFrame` runs after the game logic and the scene updates: the deletion sweep, then the
// contact dispatch of the main world's physics (when the game has installed a collector).
// The rest of the game logic (level states, resets, the main world) is built with the game application.
//
// Main thread.
#pragma once
#include "Core/Base/Types.h"

class ContactCollector;

namespace GameLogic {
void Update(f32 dt);
void OnFrame();
// The main world's contact collector, dispatched by OnFrame; null for none.
void SetContactCollector(ContactCollector* collector);
}  // namespace GameLogic
