// What players see of a part's perk, answered by the level and the engine: the distance to the local
// player's entity (none: far, so nothing shows), whether that player drives the part, the perk's
// sounds through the car's part sounds with the perk's own table, the stack sound on the part itself,
// its effects at the part's "perk_fx" bone (bone 0 without one) and the part's animation activities.
// Installed at start-up (a test's own answers stay). Main thread only.
#pragma once

namespace PartPerkPresentation {
void Install();
void Remove();
}  // namespace PartPerkPresentation
