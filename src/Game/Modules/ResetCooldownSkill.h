// A module that makes every other part of its car ready at once: used while its own cooldown is over,
// it ends the running cooldowns of the car's weapons and modules, then starts its own, which nothing
// resets (two of them cannot refresh each other). Authority only. Main thread only.
#pragma once
#include "Game/Skills/CarSkill.h"

class Car;

class ResetCooldownSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  // A car ancestor, the cooldown over and the part not blocked by its power state.
  bool CanActivate() override;
  // The use: false when it may not; else every other part on cooldown is made ready, the skill's own
  // cooldown starts and true comes back. Asking a replica is refused with an ERROR (false).
  bool RequestActivation(bool pressed) override;
};

ResetCooldownSkill* AsResetCooldownSkill(EngineEntity* entity);
// Ends a part's running cooldown (weapons and modules); false when it had none or never resets (the
// reset skill itself).
bool ResetPartCooldown(EngineEntity* part);
