// What the car's deployables system answers for things a shot leaves behind: the multipliers its
// active perk and the launching part give, the part's deploy damage modifier, the car's own deploy
// damage scale and addends, and the car's list of what it deployed. Unset slots answer "nothing
// changes" (multipliers of 1, addends of 0) and register nothing. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

struct DeployableServices {
  // The perk's multipliers (health, damage, shot coefficient, fourth, two addends) for the part;
  // false keeps the start values.
  bool (*perkMultipliers)(EngineEntity& car, EngineEntity* launchingPart, f32 out[6]) = nullptr;
  // The launching part's deploy damage modifier (0: none).
  f32 (*partDeployDamageModifier)(EngineEntity& part) = nullptr;
  // The car's deploy damage scale (1: none) and its two deploy addends.
  f32 (*carDeployDamageScale)(EngineEntity& car) = nullptr;
  void (*carDeployAddends)(EngineEntity& car, f32& a, f32& b) = nullptr;
  // The car keeps the deployable in its list (its death or the rules may take them along).
  void (*registerWithCar)(EngineEntity& car, EngineEntity& deployable) = nullptr;
};

inline DeployableServices& GetDeployableServices() {
  static DeployableServices services;
  return services;
}
