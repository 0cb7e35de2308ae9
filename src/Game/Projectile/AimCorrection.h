// The launch aim correction: with `Game.Projectile.AutoaimMode` on, a freshly launched projectile is
// turned once toward the point its owner car aims at, when that point lies on the hostile car the
// owner targets, inside the shot's cone ("aim_correction_max_angular_dev"), and the shot would pass
// close by. The turn's strength grows with the sideways speed of shooter or target, from
// "aim_correction_standing" to "aim_correction_moving". Main thread, inside the spawn.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Entity/GameRpc.h"

class EngineEntity;
class Projectile;

// What the correction asks of the cars above the projectiles; the car layer installs it (none: no
// owner is a car, so nothing is corrected).
struct AimCorrectionServices {
  // The owner car's aim target and aim point; false when the owner is no car.
  bool (*ownerAim)(EngineEntity& owner, Game::EntityReference* target, Vec3* aimPoint) = nullptr;
  // Whether the entity is a car of a corrected target kind (its movement parts flagged), not hidden
  // from targeting (bit 1 of its fourth state byte).
  bool (*correctedTarget)(EngineEntity& target) = nullptr;
};
AimCorrectionServices& GetAimCorrectionServices();

// `visibilityOrigin`: the entity the target must be visible from (null: no sight test);
// `launcherVelocity`: the launcher's velocity at the muzzle.
void ApplyAimCorrection(Projectile& projectile, EngineEntity* visibilityOrigin, const Vec3& launcherVelocity);
