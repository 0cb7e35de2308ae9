// What a shot leaves behind where it ends: a drone let out beside it, a turret placed on the ground
// it landed on, a jump pad under it, burning and frost areas, a concealment zone around it, a rope
// from its harpoon to what it struck, and (for a physic mine) a sticky bomb on what it rolled into.
// Each reads its def key from the projectile's def, checks the named def's class, finds its
// place, creates the entity and hands down the shot's owner, damage source, relationship group,
// player index, work time and firing delay. A wrong def name is logged and skipped; the shot goes on.
// Authority only; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class Projectile;
struct ProjectileParams;
struct SweepHit;

namespace ShotDeployables {
// What the owner's perks and parts make of the deployable: health, damage, shot coefficient and a
// fourth factor, and two additive values.
struct DeployableMultipliers {
  f32 health = 1.0f;
  f32 damage = 1.0f;
  f32 shotCoef = 1.0f;
  f32 fourth = 1.0f;
  f32 addA = 0.0f;
  f32 addB = 0.0f;
};
void ComputeDeployableMultipliers(DeployableMultipliers& out, const Projectile* projectile,
                                  const ProjectileParams& launch);

// A value modified by m: (m + 1) * v for m >= 0, v / (1 - m) below.
f32 Modified(f32 value, f32 modifier);

// Ground a turret stands on: slopes up to 30 degrees.
constexpr f32 kTurretMinGroundNormalY = 0.8660254f;
constexpr f32 kTurretProbeDepth = 6.0f;
constexpr u32 kTurretSpaceMask = 0x1050Fu;
constexpr u32 kGroundMask = 14;
bool TurretGroundAccepted(const Vec3& normal);

// A concealment zone of the table's radius: at the point, no rotation, 2 * radius * the shot's scale
// on each axis, the radius kept so that every axis stays within 1e-6..1e6 (a NaN radius counts as 1).
Transform ConcealmentTransform(const Vec3& position, f32 radius, const Vec3& projectileScale);

// The drone of the def's "quadrocopter_def" (any class): at the first spot with room for it 2 m from
// the shot (above, above ahead or behind, above to either side), drawn back to where the way to the
// shot first meets something, facing the shot's heading; none when no spot has room.
constexpr u32 kDroneSpaceMask = 0x1010Fu;
constexpr f32 kDroneOffset = 2.0f;
EngineEntity* SpawnQuadrocopter(Projectile& projectile);
// A turret of the def's "turret_def" on the ground at `position` (probed from above it, then from
// behind the normal); without ground and with `placeOnHit` the turret's blow effect plays there.
bool SpawnTurret(Projectile& projectile, const Vec3& position, const Vec3& normal, f32 speed, bool placeOnHit);
// A jump pad of "jumppad_def" on the ground within 9 m below.
void SpawnJumpPad(Projectile& projectile, const Vec3& position);
// The def's burning and frost areas on the ground below, unless the hit was important and the shot
// keeps its areas for other hits.
void SpawnBurningArea(Projectile& projectile, const Vec3& position, bool importantHit);
void SpawnFrostArea(Projectile& projectile, const Vec3& position, bool importantHit);
// The "concealment" table's zone, for a car's shot only.
void SpawnConcealmentZone(Projectile& projectile, const Vec3& position);

// The rope of the def's "rope_def" from the launching harpoon (its anchor) to the hit, moved on to
// the last part of the same car within the anchor's "rope_attach_depth"; refused (false) for a gone
// target or anchor, a target or anchor def that declines ropes, a car under the rope-refusing aura,
// an ally out of the shot's layers, a hit nothing sticks to and, as the anchor asks, the ground or a
// static body. An enemy land mine is set off instead. A rope on a car holds for the def's car times.
constexpr u32 kRopeRefusingAura = 7;
// How long a rope holds a car: the enemy time (when above 0, for an enemy car) modified by the other
// harpoon ropes on it times the diminish per rope, else the car time; 0 or less: no limit.
f32 RopeHoldTime(f32 carTime, f32 enemyCarTime, bool enemy, u32 otherRopes, f32 diminishPerRope);
bool SpawnRope(Projectile& projectile, const SweepHit& hit, const Vec3& normal, i32 relationshipGroup);
// The deployables of a terminal hit: drone, turret and jump pad, then (unless the hit shape is a
// geyser's) the areas, the concealment zone and the rope. True when a turret was placed.
bool SpawnDeployablesOnHit(Projectile& projectile, const Vec3& position, const Vec3& normal, f32 speed,
                           const SweepHit& hit, bool importantHit, bool* ropeAttached);
// The deployables of a detonation: areas, concealment zone and jump pad.
void SpawnDetonationDeployables(Projectile& projectile, const Vec3& position, const Vec3& normal, bool importantHit);

// Fills the projectile's deployable and drone slots, the physic mine's turret and sticky-bomb slots,
// the areas' car, ground-effect and spell services and the deployables' registration with the car.
void Install();
void Remove();
}  // namespace ShotDeployables
