/*
 * Decides whether a hit object is passed over by the car camera's collision and aiming queries.
 * The filter classes turn a hit body into its owning entity and hand it, with their stored
 * context, to the matching free function; the trigger test reads the body's own flags instead. The
 * car and aim tests go through their exclusions in order and stop at the first that decides.
 * Filters keep raw pointers to the querying entity and world, so both must outlive them.
 */
#include "Game/App/CarCameraFilters.h"

#include "Core/Base/Assert.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/Collectable.h"

namespace {
bool CarInChain(const EngineEntity* e) {
  for (; e; e = e->Parent())
    if (e->IsA(Car::s_class)) return true;
  return false;
}

// One of the two lies in the other's parent chain (either may be the other).
bool SameChain(const EngineEntity* a, const EngineEntity* b) { return a->IsSelfOrAncestor(b) || b->IsSelfOrAncestor(a); }

// Whether the collectable is out of sight for the querying entity's player: the bit of its player
// index in the collectable's mask; no player index counts as out of sight.
bool CollectableHidden(const EngineEntity* self, const CollectableEntity& collectable) {
  const i32 player = self ? GetEntityPlayerIndex(self) : -1;
  // The range check also keeps the shift below valid for a 32-bit mask.
  if (player < 0 || player >= 32) return true;
  // Mask 0b100 hides the collectable from player 2 (4 >> 2 = 1) and leaves it visible to player 1
  // (4 >> 1 = 2, low bit 0).
  return (collectable.CollectedMask() >> player) & 1u;
}

const EngineEntity* OwnerOf(void* object) { return Physics::OwnerOfBody(static_cast<const RigidObject*>(object)); }
}  // namespace

bool CarCameraFilters::IgnoreOwnVehicle(const EngineEntity* self, const EngineEntity* hit, u32 queryFlags,
                                        EntityWorld* world) {
  if (!hit) return false;
  if (hit->NetworkId() == kNoNetworkId && !(queryFlags & kQueryLocalEntities)) return true;
  if (hit->IsA(CollectableEntity::s_class) && CollectableHidden(self, *static_cast<const CollectableEntity*>(hit)))
    return true;
  // Cars and what hangs under them, and whatever a car hangs under.
  if (CarInChain(hit)) return true;
  // CarInChain climbs from the hit, so it misses a hit that sits above a car; this walk climbs
  // from each car instead.
  if (world && world->HasContainer())
    if (const Vector<EngineEntity*>* cars = world->Container().GetEntitiesOfClass(Car::s_class))
      for (const EngineEntity* car : *cars)
        if (car && car->IsSelfOrAncestor(hit)) return true;
  return self && SameChain(self, hit);
}

bool CarCameraFilters::IgnoreFriendly(const EngineEntity* self, const EngineEntity* hit) {
  // Checked ahead of the null test: the relationship table must exist even when nothing was hit.
  CORE_CHECK(RelationshipTable::Get() != nullptr);
  if (!hit) return false;
  if (self && IsFriendlyTo(self, hit)) return true;
  // A character in the own tree is not dropped here; it still goes through the tests below.
  if (self && SameChain(self, hit) && !hit->IsA(DvCharacter::s_class)) return true;
  if (hit->IsA(ProjectileShield::s_class)) return true;
  if (hit->IsA(Breakable::s_class) && Weapon_AimIgnoreBreakable.Int() != 0) return true;
  if (hit->IsA(CollectableEntity::s_class)) return CollectableHidden(self, *static_cast<const CollectableEntity*>(hit));
  return false;
}

bool CarCameraFilters::PerClassFlag(const EngineEntity* hit) {
  if (!hit) return false;
  if (hit->IsA(Clip::s_class)) return static_cast<const Clip*>(hit)->m_isIgnoredByCamera;
  if (hit->IsA(AreaClipVolume::s_class)) return static_cast<const AreaClipVolume*>(hit)->m_isIgnoredByCamera;
  return false;
}

bool CarCameraFilters::TriggerFlag(u32 objectFlags) { return (objectFlags & kTriggerObjectFlag) != 0; }

bool IgnoreOwnVehicleFilter::Ignore(void* object) {
  return CarCameraFilters::IgnoreOwnVehicle(m_self, OwnerOf(object), m_queryFlags, m_world);
}

bool IgnoreFriendlyFilter::Ignore(void* object) { return CarCameraFilters::IgnoreFriendly(m_self, OwnerOf(object)); }

bool PerClassFlagFilter::Ignore(void* object) { return CarCameraFilters::PerClassFlag(OwnerOf(object)); }

bool TriggerFlagFilter::Ignore(void* object) {
  // No owner is looked up, so bodies without an entity are judged too; a null object is kept.
  return object && CarCameraFilters::TriggerFlag(static_cast<const RigidObject*>(object)->flags);
}
