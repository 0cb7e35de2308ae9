// The high-explosive blast: the bodies around the centre are served biggest and nearest first, one ray
// each (rays closer than BlastMinShrapnelsAngle merge), and the damage walks each ray through what it
// meets, every part taking what the one in front let through. A part reached by several rays takes
// the largest share (or, with BlastApplyTotalDamage 1, their sum). Immune bodies (anything that takes
// no damage: walls, terrain) end a ray. Per-blast lists live in the thread's temporary memory.
//
// Installed at start-up as the game's blast services (`InstallHighExplosiveBlasts`). Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Projectile/BlastDamage.h"

class EngineEntity;
class PhysicsWorld;

// 1 up to `falloffDistance`, `coefAtMaxDistance` from 0.9 × radius on, linear in between.
f32 BlastDistanceCoefficient(const BlastDamageParams& params, f32 x);
// True when the entity cannot take blast damage: it takes no damage at all (a car part takes what its
// car takes), or it holds a live invulnerability aura.
bool IsBlastImmune(const EngineEntity* entity);

// Whom one blast never touches.
struct BlastTargetFilter {
  explicit BlastTargetFilter(const BlastDamageParams& params);
  bool Rejects(const EngineEntity* root, const EngineEntity* part) const;
  bool RejectsOrImmune(const EngineEntity* root, const EngineEntity* part) const {
    return Rejects(root, part) || (part && IsBlastImmune(part)) || (!part && root && IsBlastImmune(root));
  }
  const EngineEntity* owner = nullptr;
  const EngineEntity* source = nullptr;
  EngineEntity* const* ignoreList = nullptr;
  u32 ignoreCount = 0;
  bool ignoreRelationship = false;
  bool ignoreOwner = false;
  i32 wreckGroup = -1;
};

// One high-explosive blast in `world` (nothing without a world, a source, a radius or damage). A
// replica source is refused with an ERROR: blasts are the authority's. Returns the parts damaged.
u32 DoHighExplosiveBlastDamage(const PhysicsWorld* world, const BlastDamageParams& params);

// The shrapnel blast: `shrapnelCount` rays (at least 2) spread evenly over the sphere in a spiral,
// the first along the blast's direction; each walks what it meets like a high-explosive ray but
// applies as it goes, with the shrapnel distance coefficient. Returns the entities damaged.
u32 DoShrapnelBlastDamage(const PhysicsWorld* world, const BlastDamageParams& params);
// The direction of shrapnel ray `i` of `n` around `direction` (zero: up).
Vec3 ShrapnelRayDirection(const Vec3& direction, u32 i, u32 n);
// 1 + (K − 1)·d/J inside J, then falling from K to 0 at the radius.
f32 ShrapnelDistanceCoefficient(const BlastDamageParams& params, f32 d);

// The cumulative blast: a cone from the apex along the direction; the targets in it, nearest first,
// each take the jet's current share of the damage, and the share falls by what each absorbed
// (weighted by its depth in the cone). The walk ends after the first car body. Returns the entities
// damaged.
u32 DoCumulativeBlastDamage(const PhysicsWorld* world, const BlastDamageParams& params);

// The game's blast services: blasts as above in the level world, pushes left to the physics services.
void InstallHighExplosiveBlasts();
void RemoveHighExplosiveBlasts();
