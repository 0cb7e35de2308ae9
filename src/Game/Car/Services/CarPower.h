// The car parts' power service (their own folder sits above the car): the power state of a part that
// consumes power (a module whose item asks for it), and what the car's power distribution asks of the
// car parts and the item definitions about a part. The car parts install the service when their
// components are registered; until then no part is a consumer and a car's budget is its cabin output.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

struct PowerComponent {
  EngineEntity* entity = nullptr;
  i32 demand = 0;  // written by the car's power distribution
  i32 priority = 0;
  bool switchable = true;
  bool on = true;
  bool waitingToSwitchOff = false;
  // Out of ammunition (the part's store ran dry): it ranks last when power runs short. A deferred
  // component takes the mark as pending; the configured priority and the saved mark come back when
  // ammunition returns.
  bool outOfAmmo = false;
  bool savedOutOfAmmo = false;
  bool deferred = false;
  bool pendingOutOfAmmo = false;
  i32 configuredPriority = 0;

  // The part's own switch (a module turning itself on or off follows it).
  void SwitchOn() {
    on = true;
    waitingToSwitchOff = false;
  }
  void SwitchOff() {
    on = false;
    waitingToSwitchOff = false;
  }
};

// What the item definition of a part says about power.
struct CarPowerItem {
  const void* definition = nullptr;  // the item definition (the service's own record)
  i32 cabinPower = 0;                // "power" of its cabin definition, 0 without one
  bool hasCabin = false;
  i32 powerRequire = 0;              // "power_require"
  i32 category = -1;                 // item category, 0..6 counted
  bool weaponLike = false;           // a weapon, chain saw or sonic emitter draws no counted power
  bool deployActive = false;         // a deployer skill or a car whose deploy state is active
};

struct CarPowerPartsService {
  PowerComponent* (*component)(EngineEntity* part) = nullptr;
  bool (*item)(EngineEntity* part, CarPowerItem* out) = nullptr;
  // One demand per item of the sorted list, in its order (the Leviathan flag passed).
  void (*computeDemands)(const CarPowerItem* const* items, u32 count, bool leviathan, i32* demands) = nullptr;
};
CarPowerPartsService& CarPowerParts();
