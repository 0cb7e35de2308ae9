// Hit-scan shots: a `Tracer` definition is resolved at once along a ray (what it meets is damaged,
// its hit shown and its blast dealt in the same frame, no projectile entity made), and the scripts'
// bullets shot from a point at listed targets. The authority's work; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Game/Projectile/FlightSweep.h"

class EngineEntity;
class HitWorldRays;
struct HitCollisionWorld;
struct EntityDef;
struct ProjectileParams;
struct ShotModifiers;

constexpr u32 kMaxScriptBulletTargets = 8;

// Fires one instant shot of `def` from `launcher` along the start transform's forward axis (0, 0, -1).
// `params` is the shot's own copy of the launcher block; the shot modifiers are applied to it here.
// Refused with an ERROR for a replica or missing launcher and a broken start transform.
void FireInstantShot(const EntityDef* def, EngineEntity* launcher, EntityHandle owner, EntityHandle weaponHandle,
                     i32 shotTag, ProjectileParams& params, const ShotModifiers& shot, const Transform& start,
                     bool perk);

// One bullet from `start` at each target's aim point with the damage keys of `def` (see the source).
// A missing or replica shooter and a null target are refused with an ERROR.
void FireBulletsAtTargets(const EntityDef* def, EngineEntity* shooter, const Vec3& start, EngineEntity* const* targets,
                          u32 targetCount, bool ignoreOtherEntities);

// The range factor of a script bullet: 0 at or beyond `far`, falling from 1 to 0.3 between `near` and
// `far`.
f32 ScriptBulletRangeFactor(f32 distance, f32 nearRange, f32 farRange);

// Passes only the level's static world, the target and the target's ancestors and descendants
// (without a target: only the static world).
class TargetOnlyTraceFilter final : public FlightTraceFilter {
 public:
  explicit TargetOnlyTraceFilter(const EngineEntity* target) : m_target(target) {}
  bool IgnoreEntity(EngineEntity* entity) override;
  void SetTarget(const EngineEntity* target) { m_target = target; }

 private:
  const EngineEntity* m_target;
};

// The hit-box world the sphere beside an instant shot's ray searches (mask 0x20000000); none installed:
// the level's own (the hit-collision world of its physics world's query record), else nothing.
void SetInstantShotHitWorld(HitCollisionWorld* world);
HitCollisionWorld* InstantShotHitWorld();

// Left out of hit sweeps: what is being removed, what takes no damage, and what the projectile trace
// filter leaves out.
class DamageableTraceFilter final : public QueryIgnoreFilter {
 public:
  DamageableTraceFilter(const EngineEntity* self, const EngineEntity* owner, const EngineEntity* contactIgnored);
  // A hit-world object: its owner as that world names it.
  bool Ignore(void* object) override;
  bool IgnoreEntity(const EngineEntity* e) const;
  HitWorldRays* hitWorld = nullptr;

 private:
  const EngineEntity* m_self;
  const EngineEntity* m_owner;
  const EngineEntity* m_contactIgnored;
};
