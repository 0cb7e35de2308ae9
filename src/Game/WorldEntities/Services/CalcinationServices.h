// What world entities ask of the heat (calcination) road of projectiles and damage areas, which owns
// the entities' calcination state and its modifiers. Until that road installs itself, nothing is
// heated. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

class CalcinationServices {
 public:
  // Adds `amount` (scaled by the entity's modifiers) with the given strength; true when applied.
  virtual bool AddCalcination(EngineEntity* entity, f32 amount, f32 strength) = 0;

  // The installed road (null: none).
  static CalcinationServices* Get() { return s_instance; }
  static void Install(CalcinationServices* services) { s_instance = services; }

 protected:
  ~CalcinationServices() = default;

 private:
  static inline CalcinationServices* s_instance = nullptr;
};
