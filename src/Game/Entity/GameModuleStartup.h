// Start-up and shutdown of the game module's own services, called by the game application: at game
// start after `RegisterGameTypes` (the remote-call indexes need the registered classes) and with the
// game logic (the asset loader watcher), and at game-logic shutdown. The module's reflected enums
// ("Game::ERelationshipKind", 8-bit, and "Game::AutoRemoveList::EFade") are declared before main.
#pragma once

void StartGameModule();
void StopGameModule();
