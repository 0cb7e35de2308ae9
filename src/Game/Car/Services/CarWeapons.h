// What the car asks of its weapon parts when the driver fires: which parts are firing parts, and
// their start-fire and fire operations. The weapons install these; without them no part fires.
#pragma once
#include "Core/Base/Types.h"

class Car;
class CarPart;

struct CarWeaponsService {
  // True for a weapon of one of the firing part classes.
  bool (*isFiringPart)(const CarPart& part) = nullptr;
  void (*startFire)(Car& car, CarPart& part) = nullptr;
  // The car's part-fire operation.
  void (*fire)(Car& car, CarPart& part, bool flag) = nullptr;
  // The weapon's target operation: the part aims at `target` (none: drops its target).
  void (*setTarget)(CarPart& part, class EngineEntity* target) = nullptr;
  // The part's double-tap action (the driver tapped its group's key twice).
  void (*doubleTap)(Car& car, CarPart& part) = nullptr;
  // Sets the fire request of the entity the driver controls (a turret or drone of the car).
  void (*requestFire)(class EngineEntity& controlled) = nullptr;
  // The design check's weapon tests: the barrel test (2: blocked) of a weapon part, and whether a
  // cutting blade's boxes (a chain saw that is no burner, a shredder, or with `cabin` the car's own
  // cabin saws) overlap the car or one of its parts other than the blade itself. None: nothing is
  // blocked and no part cuts.
  i32 (*checkBarrelBlocked)(CarPart& weapon, i32 mode) = nullptr;
  bool (*bladeCutsCar)(Car& car, EngineEntity& blade, bool cabin) = nullptr;
  // A homing missile launcher whose laser guidance is on (its beam shows where the car is). None: no
  // part guides.
  bool (*laserGuiding)(const CarPart& part) = nullptr;
};
CarWeaponsService& CarWeapons();
