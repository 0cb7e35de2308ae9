// The weapons' questions that the game logic's own tables answer, installed at start-up.
#pragma once

// The game materials' metal flag for the lightning gun.
void InstallWeaponHooks();
