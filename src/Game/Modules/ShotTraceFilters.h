// The filters that weapon and projectile queries hand to a trace, sweep or overlap: for every
// candidate (the body's entity and, when the hit resolved to a part, the hit entity) they say whether
// the query passes through it.
//
// - `ShotTraceFilter`: projectile hits, aim traces and the on-foot weapon's aim beam. A shot never
//   stops at its shooter or the shooter's children (unless a child is flagged detached from its
//   owner), at friendly shields, friendly small objects (shots, sticky bombs, saws, blocking drones)
//   or at collectables the shooting player has already collected.
// - `OwnerTraceFilter`: only the owner and what hangs below it are passed.
// - `CarOnlyTraceFilter`: only one car and its listed parts are hit.
// - `StickyBombAttachFilter`: what a sticky bomb may stick to (a "hit" is an attach).
//
// Entity flags read: first byte removed (0x01) and being removed (0x10); third byte detached from the
// owner (0x20), friendly hit (0x40) and attach target (0x80, the damageable flag); fourth byte owner
// bound (0x01). Main thread, synchronously inside the query.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Physics/RayQueries.h"

class EngineEntity;
class Car;

// m_cinematicFlags: the entity belongs to the player context that owns it (a shot of that player
// passes through it).
constexpr u8 kEntityOwnerBound = 0x01;

class DvCharacterWeapon;
struct Vec3;

class ShotTraceFilter final : public TraceFilter {
 public:
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32) override { return ShouldIgnore(body, hit); }
  bool ShouldIgnore(EngineEntity* body, EngineEntity* hit) const;

  EngineEntity* owner = nullptr;      // the entity that fires
  EngineEntity* reference = nullptr;  // whose relationships decide friend and foe; may be null
  i32 relationshipGroup = 0;          // used when there is no reference entity
  EngineEntity* player = nullptr;     // the player-context entity; may be null
  bool aim = false;                   // an aim trace
};

class OwnerTraceFilter final : public TraceFilter {
 public:
  explicit OwnerTraceFilter(EngineEntity* owner) : owner(owner) {}
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32) override { return ShouldIgnore(body, hit); }
  // Looks at the hit entity alone, never at the body's entity.
  bool ShouldIgnore(EngineEntity* body, EngineEntity* hit) const;
  EngineEntity* owner = nullptr;
};

class CarOnlyTraceFilter final : public TraceFilter {
 public:
  CarOnlyTraceFilter(EngineEntity* owner, Car* car) : owner(owner), car(car) {}
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32) override { return ShouldIgnore(body, hit); }
  bool ShouldIgnore(EngineEntity* body, EngineEntity* hit) const;
  EngineEntity* owner = nullptr;
  Car* car = nullptr;
};

class StickyBombAttachFilter final : public TraceFilter {
 public:
  explicit StickyBombAttachFilter(EngineEntity* owner) : owner(owner) {}
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32) override { return ShouldIgnore(body, hit); }
  // False: the bomb attaches to the examined entity.
  bool ShouldIgnore(EngineEntity* body, EngineEntity* hit) const;
  EngineEntity* owner = nullptr;
};

// The on-foot weapon's aim beam: a stepped trace (pieces of 200 m, mask 0x20008007, the weapon's layer)
// through the shot filter with the weapon as owner and its carrier as the reference and player.
// True with the first hit's point in `hit`.
bool TraceCharacterAimBeam(DvCharacterWeapon& weapon, const Vec3& from, const Vec3& to, Vec3* hit);
// The weapons' start-up: the aim beams trace through the above.
void InstallCharacterAimBeamTrace();

// A projectile's flight queries: the shot filter over `candidate` (as both the body's and the hit
// entity) with the shot's owner, `contactIgnored` as the reference, the shot's relationship group and
// the shot as the player context.
bool ProjectileShotIgnores(const EngineEntity& projectile, const EngineEntity* owner,
                           const EngineEntity* contactIgnored, EngineEntity& candidate);
// The weapons' start-up: every projectile flight query filters through the above.
void InstallProjectileShotFilter();
