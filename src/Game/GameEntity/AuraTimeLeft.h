// The seconds an aura has left, as the debug window's aura rows and the HUD's weapon icons show them:
// the largest finite float for an aura that does not run out (never an infinity), else the time to
// its end, 0 once it has passed.
#pragma once
#include "Core/Base/Types.h"

class AuraEntity;

f32 AuraTimeLeft(f32 duration, f64 endTime, f64 now);
f32 AuraTimeLeft(const AuraEntity& aura, f64 now);
