// What the cabin perk rules ask of the game around the car: the definition's texts, healing, the
// weapon parts' heat and cooldowns, the calcination of the car and its parts, and the perk sounds on
// the car. Installed at start-up beside the car's hooks (a test's own answers stay). Main thread only.
#pragma once

namespace CarCabinPerkAnswers {
void Install();
void Remove();
}  // namespace CarCabinPerkAnswers
