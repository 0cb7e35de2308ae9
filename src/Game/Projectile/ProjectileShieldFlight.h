// The pieces of a shield projectile's flight: what stops it, what its overlap tests meet and accept,
// and the order in which the accepted parts are paid out of the shield's health. The flight itself is
// `Projectile::ApplyShieldOverlapDamage` and the shield branch of `Projectile::FlightStep`. Main
// thread, like the flight step.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Projectile/FlightSweep.h"

class EngineEntity;
class Projectile;

constexpr u32 kShieldOverlapMask = 0x20000003u;
constexpr u32 kShieldSelfDamageFlags = 0xA01u;
// A step meets at most this many overlap tests, and one test keeps at most this many parts (the
// definition's "max_part_damaged" counts within it).
constexpr u32 kMaxShieldTestsPerStep = 64;
constexpr u32 kMaxShieldOverlapParts = 64;

// What stops a shield flight: geometry, impenetrable entities and entities whose relationship to the
// projectile is in the explode-on-direct-hit mask. The owner's tree, shields, sticky bombs and
// everything else that takes damage are flown through.
class ShieldStopFilter final : public FlightTraceFilter {
 public:
  ShieldStopFilter(const Projectile& projectile, const EngineEntity* owner, u32 relationshipMask)
      : m_projectile(projectile), m_owner(owner), m_mask(relationshipMask) {}
  bool IgnoreEntity(EngineEntity* entity) override;

 private:
  const Projectile& m_projectile;
  const EngineEntity* m_owner;
  u32 m_mask;
};

// The overlap test's filter: the owner and its tree, shields friendly to the owner, and what takes no
// damage (but a car part whose car does, or that has no car) are left out.
class ShieldOverlapFilter final : public SceneMeetFilter {
 public:
  explicit ShieldOverlapFilter(const EngineEntity* owner) : m_owner(owner) {}
  bool Ignore(EngineEntity* owner) override;
  // The same rules for the part a meet names.
  bool Rejects(const EngineEntity* entity) const;

 private:
  const EngineEntity* m_owner;
};

// A part one overlap test met, as the accept rule sees it.
struct ShieldOverlapCandidate {
  EngineEntity* entity = nullptr;
  bool isFriend = false;     // of the projectile
  bool isShield = false;     // a projectile shield
  bool ownShield = false;    // the projectile's own shield
  bool dealsDamage = false;  // a shield whose definition sets "is_deals_damage"
  Vec3 centre;               // a shield's centre
  f32 effectiveRadius = 0.0f;  // a shield's radius x scale
};

// Whether the test at `point` (moving along `direction`, of radius `radius`) takes the candidate:
// never twice, friends always (they cost the pool without damage), every part that is no shield; of the
// shields never its own, a damaging one always, another one only when it does not lie ahead and the
// test sphere is not wholly inside it.
bool ShieldOverlapAccept(const ShieldOverlapCandidate& candidate, EngineEntity* const* accepted, u32 acceptedCount,
                         const Vec3& point, const Vec3& direction, f32 radius);

// The order key of a contact: the volume of the part's world box over max(radius + separation, 0.01)
// squared; larger first.
f32 ShieldPartSortKey(const Vec3& boxMin, const Vec3& boxMax, f32 radius, f32 separation);

// One accepted part's share of the pool: the damage, at most the pool, scaled by (1 - s / R)^F with a
// distance coefficient F (R > 0); not above 0 ends the test.
f32 ShieldPartShare(f32 damage, f32 pool, f32 coefficient, f32 radius, f32 separation);
