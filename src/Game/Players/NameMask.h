// The name a masked car shows (the spy cabin's perk, `Car::IsNameMaskActive`): a random active player
// of the viewer's side, kept for as long as that player stays active. The HUD asks while the mask runs.
// Main thread only; draws from the shared Lehmer generator.
#pragma once
#include "Core/Base/Types.h"

class Car;

// The kept slot's name while it is active; else a draw among the active slots of `viewerGroup` (in
// slot order), kept in the car's mask slot; null when that side has no active player (the driver's
// own name shows then).
const char* PickNameMaskName(Car& car, i32 viewerGroup);
