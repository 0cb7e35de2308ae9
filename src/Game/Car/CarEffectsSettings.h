// The car effect settings (destruction, sounds, effects of cars), made by `Car::LoadEffectsSettings`
// when the world systems are created and dropped with them. The car behaviour code reads them.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Memory/GlobalSystem.h"

class CarEffectsSettings : public GlobalSystem<CarEffectsSettings> {
 public:
  // Whether screen effects of cars follow the local player only.
  bool localPlayerOnly = false;
};
