// The battle rules' spawn spot questions answered from the main world's spawn spots: the search for a
// player's (or a boss's) spot, the list of a team's spots of a type and the PvE placement's view of
// the spots and cars (PveSpawnWorld). Installed at start-up.
#pragma once

namespace SpawnSpotServices {
void Install();
void Remove();
}  // namespace SpawnSpotServices
