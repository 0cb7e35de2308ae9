// What the running game gives the level's breakables: their network (the destroy message 172 both
// ways through the game messages, the authority's re-broadcast, the entities by network id and by
// player slot, dirty marking for the snapshots, the cinematic hold), their local destruction effects
// (the fall object with the fallen copy, the blow effect, the collision sound and the pad's rumble),
// the per-update release of destructions a cinematic held back, and the lists' reserve and reset.
// Installed with the game logic's start for the main world and removed at its end. Main thread only.
#pragma once
#include "Core/Math/Vector.h"

class AnimatedEntity;
class Breakable;
class EntityWorld;

namespace GameLogic {
void InstallBreakableServices(EntityWorld* world);
void RemoveBreakableServices();
// Once per game-logic update: destructions held back while a cinematic held the world happen now.
void UpdateBreakables();
// A level ends: destructions still held back are forgotten.
void ResetBreakables();
}  // namespace GameLogic

namespace BreakableServices {
// The fall object of a breakable broken towards `direction` (zero: upright); null when the definition
// has none or it could not be made. Exposed for the level's own checks.
AnimatedEntity* SpawnFallObject(Breakable& breakable, const Vec3& direction);
}  // namespace BreakableServices
