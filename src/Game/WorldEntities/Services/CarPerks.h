// The perk state of cars and car parts as scripts set it, and whether an entity was deployed by a car
// (a drone, a turret, a car placed by another car). The car module installs it (none until then: no
// perk changes and nothing counts as deployed).
//
// The perk setters lower the value to the perk definition's limit ("max_stack", "perk_max_value") when
// the car or part has a perk definition; no lower limit. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

class CarPerks {
 public:
  virtual ~CarPerks() = default;
  // On a car, else on a car part; false for any other entity (left alone).
  virtual bool SetPerkStack(EngineEntity& entity, i32 stack) = 0;
  virtual bool SetPerkValue(EngineEntity& entity, f32 value) = 0;
  virtual bool IsDeployed(const EngineEntity& entity) const = 0;

  static CarPerks* Get() { return s_instance; }
  static void Install(CarPerks* perks) { s_instance = perks; }

 private:
  static inline CarPerks* s_instance = nullptr;
};
