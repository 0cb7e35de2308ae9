// The car's state as its weapons ask about it between thinks: whether it boosts, whether its cabin
// ability is on, whether it is out of action, whether its sounds are suppressed for this viewer, and
// the two drive flags that hold a plain saw wheel. Read-only answers over the car's own records; the
// booster answer comes from the modules (they fill `CarStateHooks` at start-up). Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
class EngineEntity;

// The car's boost states the weapons name.
constexpr i32 kCarBoostStateBoosting = 6;
// The cabin ability kinds the weapons name: 7 is the cabin's own ability while it works.
constexpr i32 kCarCabinAbilityWorking = 7;

struct CarStateHooks {
  // Whether a part of the car is a booster that boosts now (none: no part boosts).
  bool (*partBoosting)(const EngineEntity& part) = nullptr;
};
CarStateHooks& CarStates();

// State 6: a live part of the car boosts. Any other state: false.
bool CarIsInBoostState(const Car& car, i32 state);
// Kind 7: the car's cabin ability is working. Any other kind: false.
bool CarCabinAbilityOn(const Car& car, i32 kind);
// Killed, stunned or frozen: the car takes part in nothing.
bool CarIsOutOfAction(const Car& car);
// The server hides the car from this viewer, or its stealth does: its part sounds stay as they are.
bool CarSoundsSuppressed(const Car& car);
// The parking brake is forced on, or the car is immobilised: a plain wheel does not roll on its own.
bool CarDriveHeld(const Car& car);
