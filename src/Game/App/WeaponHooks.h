// The weapons' questions that the game logic's own tables answer, installed at start-up.
#pragma once

// The game materials' metal flag for the lightning gun.
void InstallWeaponHooks();
class Weapon;
// "detach_after_activation": the weapon breaks off its car as a one-shot module does, its whole
// health taken as the part's own damage.
void DetachWeaponFromCar(Weapon& weapon);
// The guided families' car and missile questions (controlled projectile, steering, sight, damage
// factor, missile lock alarm); run by `InstallWeaponHooks`.
void InstallGuidedWeaponHooks();
