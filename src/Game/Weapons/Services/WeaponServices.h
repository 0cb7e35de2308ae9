// What the weapons ask of the subsystems above or beside them that are not built yet: the car's part
// sounds (a definition key of the weapon played, looped or stopped through its car) and the shot's
// projectile launch. Each hook is optional; without it the step does nothing. The car's sound code and
// the projectiles install theirs. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
class Weapon;

struct WeaponServices {
  // The weapon's definition key `key` (an event name) on its car: a one-shot, a loop, a stop.
  void (*playPartSound)(Car& car, Weapon& weapon, const char* key) = nullptr;
  void (*playPartLoop)(Car& car, Weapon& weapon, const char* key) = nullptr;
  void (*stopPartLoop)(Car& car, Weapon& weapon, const char* key) = nullptr;
  // Launches the shot's projectiles. On the authority it launches `pellets` and fills the shot's
  // list (network id, launch transform) for the notification, returning how many it launched; on a
  // client copy it launches copies of the shot's list with the server's ids. 0 without the projectile
  // code.
  u32 (*launchProjectiles)(Weapon& weapon, u32 pellets, struct WeaponShotRecord& shot) = nullptr;
  // Whether the turret at (yaw, pitch) degrees touches the car's own parts with its barrels or body
  // (the car's part collision tests); without it every direction within the limits is free.
  bool (*barrelBlocked)(Weapon& weapon, f32 yaw, f32 pitch) = nullptr;
};
WeaponServices& GetWeaponServices();
