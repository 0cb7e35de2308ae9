// What the car's view rules ask of the entity classes around it: which entities the wall-hack perk sees
// through walls (turrets, quadrocopters, shield skills besides cars) and which parts stay hidden when
// their car is shown ("always_hidden"). Installed at start-up beside the car's hooks (a test's own
// answers stay). Main thread only.
#pragma once

namespace CarViewAnswers {
void Install();
void Remove();
}  // namespace CarViewAnswers
