// The damped ballistic flight model that lobbed shots fly and everything that predicts it: the aim lift
// for a distance (`BallisticDrop`), the launch state a ballistic projectile keeps and replicates, the
// HUD's impact point, the elevation the bots aim at and the lead point on a moving target.
//
// A shot launched at T from P with velocity U, damping k and gravity multiplier m is at T + t at
//   p(t) = P + U tau(t) + 1/2 m G t^2,   tau(t) = t / (k t + 1)   (tau(t) = t for k = 0),
// G = (0, -9.81, 0): damping slows only the launch term. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStreamDelta;
class EngineEntity;
struct PhysicsQueryWorld;
struct ProjectileParams;
struct SnapshotContext;

// The height by which the aim is raised so that a shot reaches `distance` metres horizontally at the
// launch height: 0 without gravity, -1000 for a distance the damped shot never reaches, else held to
// [-1000, 1000].
f32 BallisticDrop(f32 speed, f32 damping, f32 gravityMultiplier, f32 launchAngleDegrees, f32 distance);
// The flight model's position `t` seconds after launch.
Vec3 BallisticPosition(const Vec3& launchPosition, const Vec3& launchVelocity, f32 damping, f32 gravityMultiplier, f32 t);

// The rotation looking along the unit direction f: rows X = normalise(up x (-f)), Y = (-f) x X, Z = -f,
// world up as reference, world x when |f . up| > nearUp.
Quat LookAlongDirection(const Vec3& f, f32 nearUp);

// What a ballistic projectile keeps to reproduce its flight.
struct BallisticLaunchState {
  Vec3 launchPosition;
  Vec3 launchVelocity;
  f32 damping = 0.0f;       // [0, 1]
  f64 launchTime = 0.0;     // game time; 0: not launched
  f32 gravityMultiplier = 1.0f;

  // Where the shot of `current` (its placement now) is at game time `now`, looking along its path
  // (with world up as reference, world x when the path is within 0.99 of vertical); the placement
  // itself, turned to look along its own forward axis, before launch.
  Transform PredictTransform(const Transform& current, f64 now) const;
  // Position (ShortVec3, delta 64), velocity (ShortVec3ex, delta 64), damping as a byte (x 255 + 0.5),
  // launch time as a float of the writer's clock, gravity multiplier. The reader takes the launch time
  // onto the local clock (0 stays 0) and refuses (failing the stream, changing nothing) values that
  // are not finite or a damping outside [0, 1].
  void Write(BitStreamDelta& stream) const;
  bool Read(BitStreamDelta& stream, const SnapshotContext& context, f64 localNow);
};

// Where a shot of `params` fired along the launch transform's forward axis (lifted by a positive
// launch angle) first meets the world, walked in 0.1 s steps up to max(ttl, 15) s and no farther
// horizontally than the target point (at least 10 m); the last point walked without a hit.
Vec3 PredictImpactPoint(const ProjectileParams& params, const Transform& launch, const Vec3& targetPoint,
                        const EngineEntity* ignore, PhysicsQueryWorld* world, u32 layerMask);

// What the elevation search takes from the bot's aim settings and the weapon.
struct BallisticAimSettings {
  bool preferHighArc = false;
  // The weapon's launch speed curve over elevation: factor 1 at 45 degrees, moving linearly to
  // `edgeFactor` over `angleRange` degrees each way; a range of 0 means no curve.
  f32 angleRange = 0.0f;
  f32 edgeFactor = 1.0f;
  // The curve's factor at an elevation in degrees.
  f32 SpeedFactorAt(f32 elevationDegrees) const;
};
struct PitchLimits {
  f32 minDegrees = -90.0f, maxDegrees = 90.0f;
};
// tan(elevation) x horizontal distance: the height above the muzzle at which to aim so that the shot
// passes through `targetOffset` (damping ignored). Not ballistic: 0 and reachable. No solution: 0 and
// not reachable.
f32 SolveBallisticElevation(const BallisticAimSettings& aim, const ProjectileParams& params, const PitchLimits* limits,
                            const Vec3& targetOffset, f32 speedMultiplier, bool* reachable);

// What the lead needs of the layers above: the shooter's aim origin, the weapon's launch speed factor
// (for the car that carries it). The car and weapon layers install them; unset: the entity's centre
// and 1.
struct LeadAimServices {
  Vec3 (*aimOrigin)(const EngineEntity& shooter) = nullptr;
  f32 (*launchSpeedFactor)(EngineEntity& weapon, EngineEntity* car) = nullptr;
};
LeadAimServices& GetLeadAimServices();

// Where to aim at a moving target: led by the shot's flight time (not for tracers or homing shots)
// and lifted by the ballistic drop. False without shooter or target, or when the target is hidden
// from the shooter (visibility bits 0xF9, answers at most 0.5 s old).
bool ComputeLeadAimPoint(Vec3* out, EngineEntity* shooter, EngineEntity* target, const ProjectileParams& params,
                         EngineEntity* weapon);
