// The far-ally outline: under rules that ask for it, a friendly car farther from the local player than
// the rules' distance, and out of the local player's sight, shows its friendly outline, so allies stay
// in view behind cover. The rules own the switch and the distance; the car's think pass asks once per
// frame (its outline step). Main thread.
#pragma once

class Car;

namespace CarAllyOutline {
// The outline step's work for one car (nothing without rules that ask for it).
void Update(Car& car);
// Start-up, after the car's own hooks; shutdown, before them.
void Install();
void Remove();
}  // namespace CarAllyOutline
