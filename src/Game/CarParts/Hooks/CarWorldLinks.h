// What a car asks of the parts, skills and world entities this program holds.
#pragma once

#include "Core/Math/Vector.h"

#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class CarPart;
class EngineEntity;

namespace CarWorldLinks {
// A repair began: the car's own stealth ends and its raised hopping wheels come down.
void RepairStarted(Car& car);
// What a repair's put-back part must not meet: static bodies (groups 0 and 1), terrain tiles (2) and
// cars (8 without a player, 16 with one).
constexpr u32 kRepairPlacementGroups = 0x10107u;
// Something other than the car, the part and what hangs on them stands in the part's box at its place
// on the car.
bool PlacementBlocked(const Car& car, const CarPart& part);
// The repair beam's rope ("Car.RepairRopeDefName") from the car to the centre of the car it repairs;
// its removal ends the beam. None when the rope cannot be made.
EntityHandle CreateRepairRope(Car& from, Car& to);
void DetachRepairRope(EntityHandle rope);
// A leg's foot counts as its car (or the leg) entering the hurt boxes it stands in.
void OfferFootPoint(Car& car, EngineEntity& legPart, const Vec3& foot);
// Onto the car's hooks (once at start-up).
void Install();
}  // namespace CarWorldLinks
