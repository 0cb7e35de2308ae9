// The weapons' questions that the game logic's own tables answer, installed at start-up.
#pragma once

// The game materials' metal flag for the lightning gun.
void InstallWeaponHooks();
// The guided families' car and missile questions (controlled projectile, steering, sight, damage
// factor, missile lock alarm); run by `InstallWeaponHooks`.
void InstallGuidedWeaponHooks();
