// What a car's repair asks of the parts and skills this program holds.
#pragma once

class Car;

namespace CarRepairLinks {
// A repair began: the car's own stealth ends and its raised hopping wheels come down.
void RepairStarted(Car& car);
// Onto the car's repair hooks (once at start-up).
void Install();
}  // namespace CarRepairLinks
