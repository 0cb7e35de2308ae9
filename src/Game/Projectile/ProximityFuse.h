// The proximity fuse: whether a carrier (projectile or mine) must explode now because an enemy is
// near. In tracking mode it follows the nearest enemy inside its radius and fires once that enemy
// starts to move away; in immediate mode it fires as soon as any enemy is inside. The state lives in
// the carrier (`ProximityFuse`, Projectile.h). Only the authoritative copy checks. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Projectile/Projectile.h"

class EngineEntity;
class PhysicsWorld;

// The query mask of the fuse's overlap.
constexpr u32 kProximityFuseMask = 0x20000003u;

// The world-space box of the entity's local bounds under its transform: centre M c, half extent |M| h.
Aabb GetWorldBounds(const EngineEntity& entity);

// Keeps only enemies of the carrier that are live game entities, not projectile shields, and neither
// the carrier nor the ignored entity (a car part counts as its car).
class ProximityFuseFilter final : public EntityQueryFilter {
 public:
  ProximityFuseFilter(const EngineEntity* carrier, EntityHandle ignored) : m_carrier(carrier), m_ignored(ignored) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32 hitFlags) override;

 private:
  const EngineEntity* m_carrier;
  EntityHandle m_ignored;
};

// The car a car part belongs to, else the entity itself.
EngineEntity* GetCarOrSelf(EngineEntity* entity);

// True when the carrier must explode now; `outPosition` is then the carrier's box centre and
// `outDirection` the unit direction to the enemy (zero when they coincide). `physics` is the world the
// carrier's bodies live in (null: nothing is near). With the record's sweep-ahead flag, a `movement`
// longer than the radius is also swept beyond the radius; a hit there fires at the point reached along
// the movement, pointing at the hit.
bool CheckProximityFuse(ProximityFuse& fuse, EngineEntity& carrier, EntityHandle ignored, const Vec3& movement,
                        const PhysicsWorld* physics, Vec3* outPosition, Vec3* outDirection, bool tracking);
