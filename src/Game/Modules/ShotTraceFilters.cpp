// The weapon and projectile query filters (see ShotTraceFilters.h).
#include "Game/Modules/ShotTraceFilters.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Weapons/WeaponTargeting.h"

namespace {
// Bit of m_stateFlags; entities carrying it are already leaving the world and must not stop a
// query.
constexpr u8 kBeingRemoved = 0x10;
constexpr u8 kFriend = static_cast<u8>(Game::ERelationshipKind::Friend);
constexpr u8 kEnemy = static_cast<u8>(Game::ERelationshipKind::Enemy);

bool BeingRemoved(const EngineEntity* e) { return (e->m_stateFlags & kBeingRemoved) != 0; }
bool DetachedFromOwner(const EngineEntity* e) { return (e->m_setupFlags & ENTITY_SETUP_INDEPENDENT) != 0; }
bool FriendlyHit(const EngineEntity* e) { return (e->m_setupFlags & kEntityFriendlyFireResist) != 0; }
bool AttachTarget(const EngineEntity* e) { return (e->m_setupFlags & kEntityDamageable) != 0; }
bool OwnerBound(const EngineEntity* e) { return (e->m_cinematicFlags & kEntityOwnerBound) != 0; }
// The entities' own exclusion from being targeted.
bool ExcludedFromTargeting(const EngineEntity* e) {
  return e->IsA(BaseEntity::s_class) && (e->m_stateFlags & kEntityStateNotTargetable) != 0;
}

// Strict: an entity is not its own ancestor, so callers compare for equality separately. A null
// `e` gives false.
bool IsAncestorOf(const EngineEntity* ancestor, const EngineEntity* e) {
  for (const EngineEntity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}

// Saws live with the world entities above this layer: their class is found by name.
bool IsSaw(const EngineEntity* e) {
  // The lookup runs once and its result is kept, even a null one: the class must be registered
  // before the first call, or no saw is recognised afterwards.
  static const ClassDescriptor* saw = ClassRegistry::FindByName("SawEntity");
  return saw && e->IsA(*saw);
}

const Car* NearestCar(const EngineEntity* e) {
  for (const EngineEntity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
    if (p->IsA(Car::s_class)) return static_cast<const Car*>(p);
  return nullptr;
}
}  // namespace

// The tests run in order and the first that says "pass" wins. The examined entity `t` is the
// resolved hit, or the body's entity when there is none; with neither, the query stops.
bool ShotTraceFilter::ShouldIgnore(EngineEntity* body, EngineEntity* hit) const {
  EngineEntity* t = hit ? hit : body;
  if (!t) return false;
  // A candidate known only by its body skips these three tests, so the owner's own body is not
  // passed here.
  if (hit) {
    if (BeingRemoved(hit)) return true;
    if (t == owner) return true;
    if (!DetachedFromOwner(hit) && owner && IsAncestorOf(owner, t)) return true;
  }
  if (aim && Weapon_AimIgnoreBreakable.Int() != 0 && t->IsA(Breakable::s_class)) return true;
  // Shields stop enemy shots only.
  if (t->IsA(ProjectileShield::s_class)) {
    // Anything but an enemy passes, so a neutral shield does not stop the shot either. Without a
    // reference the relationship group decides.
    const bool enemy = reference ? GetEntitiesRelationship(reference, t) == kEnemy
                                 : GetEntityRelationshipToGroup(t, relationshipGroup) == kEnemy;
    if (!enemy) return true;
  }
  if (t == reference) return true;
  if (aim && owner && GetEntitiesRelationship(owner, t) == kEnemy && ExcludedFromTargeting(t)) return true;
  if (hit && OwnerBound(hit) && player && IsAncestorOf(player, hit)) return true;
  // Friendly small objects let the shot pass unless they take friendly hits.
  const Quadrocopter* drone = AsQuadrocopter(t);
  // A drone counts as small only while it blocks shots; one that does not can still be passed by
  // the controller test further down.
  const bool small = t->IsA(Projectile::s_class) || t->IsA(StickyBomb::s_class) || IsSaw(t) ||
                     (drone && drone->BlocksShots());
  if (small && !FriendlyHit(t)) {
    // Narrower than the shield rule: only a friend is passed, so a neutral sticky bomb still stops
    // the shot.
    const bool isFriend = reference ? GetEntitiesRelationship(reference, t) == kFriend
                                    : GetEntityRelationshipToGroup(t, relationshipGroup) == kFriend;
    if (isFriend) return true;
  }
  // A drone's shot passes drones with the same controller index, whatever their friendly-hit flag
  // says.
  if (drone && owner) {
    const Quadrocopter* ownerDrone = AsQuadrocopter(owner);
    if (ownerDrone && ownerDrone->ControllerIndex() == drone->ControllerIndex()) return true;
  }
  if (!t->IsA(CollectableEntity::s_class)) return false;
  // A collectable is passed once the shooting player has collected it, and by shots of no player.
  const i32 slot = player ? GetEntityPlayerIndex(player) : -1;
  if (slot < 0) return true;
  // One bit per player slot: for slot 3 a mask of 0x08 gives 1 and the shot passes, while 0x04
  // gives 0 and it stops. The `& 31` keeps the shift within the 32 bits.
  return ((static_cast<const CollectableEntity*>(t)->CollectedMask() >> (static_cast<u32>(slot) & 31u)) & 1u) != 0;
}

// Without an owner only entities being removed are passed.
bool OwnerTraceFilter::ShouldIgnore(EngineEntity*, EngineEntity* hit) const {
  if (!hit) return false;
  if (BeingRemoved(hit)) return true;
  if (!owner) return false;
  return hit == owner || IsAncestorOf(owner, hit);
}

// The owner test comes first, so the owner is passed even when it is the car itself or one of its
// listed parts.
bool CarOnlyTraceFilter::ShouldIgnore(EngineEntity* body, EngineEntity* hit) const {
  if (hit && hit == owner) return true;
  EngineEntity* t = hit ? hit : body;
  if (car && t == car) return false;
  const u32 parts = car ? car->PartCount() : 0;
  // A part is hit only when this car lists it; parts of other cars, and all parts when `car` is
  // null, are passed.
  if (t && AsCarPart(t)) {
    for (u32 i = 0; i < parts; ++i)
      if (car->PartAt(i) == t) return false;
    return true;
  }
  // Anything else passes, unless the part list holds an empty reference: the part search matches
  // such an entity against it.
  for (u32 i = 0; i < parts; ++i)
    if (!car->PartAt(i)) return false;
  return true;
}

// The refusals come before the attach flag: a friend, a shield or an entity being removed is
// refused even when it is flagged as an attach target.
bool StickyBombAttachFilter::ShouldIgnore(EngineEntity* body, EngineEntity* hit) const {
  EngineEntity* t = hit ? hit : body;
  if (!t || t == owner) return true;
  if (owner && GetEntitiesRelationship(owner, t) == kFriend && !FriendlyHit(t)) return true;
  if (t->IsA(ProjectileShield::s_class) || t->IsRemoved() || BeingRemoved(t)) return true;
  if (AttachTarget(t)) return false;
  if (!AsCarPart(t)) return true;
  // A part without the flag of its own takes the answer from the nearest car above it; a part
  // under no car is refused.
  const Car* car = NearestCar(t);
  return !(car && AttachTarget(car));
}

// `hit` is written only when true is returned, so the caller must not read it after a false.
bool TraceCharacterAimBeam(DvCharacterWeapon& weapon, const Vec3& from, const Vec3& to, Vec3* hit) {
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!queries) return false;
  ShotTraceFilter filter;
  filter.owner = &weapon;
  DvCharacter* carrier = weapon.GetOwnerCharacter();
  filter.reference = carrier;
  filter.player = carrier;
  filter.relationshipGroup = weapon.RelationshipGroup();
  TraceHit found;
  Physics::TraceLineStepped(found, *queries, from, to, &filter, 0x20008007u, weapon.m_layerMask, 200.0f);
  // The trace reports a miss by leaving all three empty; a hit on geometry without an owning
  // entity still counts, through its body or hit object.
  if (!found.owner && !found.body && !found.hitObject) return false;
  *hit = found.point;
  return true;
}

void InstallCharacterAimBeamTrace() { DvCharacterWeapon::SetAimBeamTrace(&TraceCharacterAimBeam); }

// `aim` keeps its default false, so the breakable and not-targetable exclusions do not apply to
// projectiles.
bool ProjectileShotIgnores(const EngineEntity& projectile, const EngineEntity* owner,
                           const EngineEntity* contactIgnored, EngineEntity& candidate) {
  ShotTraceFilter filter;
  filter.owner = const_cast<EngineEntity*>(owner);
  filter.reference = const_cast<EngineEntity*>(contactIgnored);
  filter.player = const_cast<EngineEntity*>(&projectile);
  const BaseEntity* shot = projectile.IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(&projectile) : nullptr;
  // Read only when `contactIgnored` is null; a projectile that is not a BaseEntity falls back to
  // group 0.
  filter.relationshipGroup = shot ? shot->RelationshipGroup() : 0;
  // Passing the candidate as the hit as well switches on the tests that need a resolved hit, such
  // as the owner's children.
  return filter.ShouldIgnore(&candidate, &candidate);
}

void InstallProjectileShotFilter() { ProjectileTraceFilter::SetShotRule(&ProjectileShotIgnores); }
