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
  // Sets the fire request of the entity the driver controls (a turret or drone of the car).
  void (*requestFire)(class EngineEntity& controlled) = nullptr;
};
CarWeaponsService& CarWeapons();
