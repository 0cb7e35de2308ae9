// The spells the car's own rules cast: the cabin perk's spell at the car, the hero's mark at its
// target, the skill's deployer spells at the car (with their progress, and the skill's chime once it
// is charged again), a moving perk part's spell from the part (its liveness and removal); and the
// hero's and the cabin perk's questions about the car's parts (which are important, heating them) and
// the hero's brood around it. Installed at start-up beside the car's hooks (a test's own answers
// stay). Main thread only.
#pragma once

namespace CarSpellAnswers {
void Install();
void Remove();
}  // namespace CarSpellAnswers
