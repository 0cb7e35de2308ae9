// What a car asks of the parts, skills and world entities this program holds.
#pragma once

#include "Core/Math/Vector.h"

class Car;
class EngineEntity;

namespace CarWorldLinks {
// A repair began: the car's own stealth ends and its raised hopping wheels come down.
void RepairStarted(Car& car);
// A leg's foot counts as its car (or the leg) entering the hurt boxes it stands in.
void OfferFootPoint(Car& car, EngineEntity& legPart, const Vec3& foot);
// Onto the car's hooks (once at start-up).
void Install();
}  // namespace CarWorldLinks
