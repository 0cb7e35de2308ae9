/*
 * Decides hit by hit whether a physics query drops what it struck. One filter compares the hit's
 * handle with a list gathered at construction; the other runs a chain of rejections over flags,
 * class, relationship and parentage, and keeps whatever survives them. Both read the public owner
 * pointer on each call, so it must be right before the query starts.
 */
#include "Game/CarParts/Garage/PartTraceFilters.h"

#include "Engine/Entity/EngineEntity.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/Collectable.h"

EditorPartsTraceFilter::EditorPartsTraceFilter(const EditorPartRecord& cabin, const EditorPartRecord& secondCabin,
                                               const Vector<EditorPartRecord>& parts) {
  m_allowed.PushBack(cabin.handle);
  m_allowed.PushBack(secondCabin.handle);
  for (const EditorPartRecord& r : parts) m_allowed.PushBack(r.handle);
}

bool EditorPartsTraceFilter::ShouldSkip(EngineEntity*, EngineEntity* hit, u32) {
  if (!hit) return false;
  if (hit == owner) return true;
  if (m_allowed.Empty()) return true;
  const EntityHandle h = hit->Handle();
  for (EntityHandle a : m_allowed)
    if (a == h) return false;
  return true;
}

namespace {
bool IsAncestor(const EngineEntity* ancestor, const EngineEntity* of) {
  for (const EngineEntity* p = of ? of->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}

bool Damageable(const EngineEntity& e) { return (e.m_setupFlags & kEntityDamageable) != 0; }
}  // namespace

bool CuttingBladeTraceFilter::ShouldSkip(EngineEntity* body, EngineEntity* hit, u32) {
  // Without a hit entity the body's entity is judged instead, but then the dead and damageable
  // tests below are passed over.
  EngineEntity* e = hit ? hit : body;
  // The level's static bodies have no entity of their own.
  if (!e) return true;
  if (e->IsRemoved()) return true;
  if (hit) {
    if ((e->m_stateFlags & ENTITY_DEAD) != 0) return true;
    if (!Damageable(*e)) {
      CarPart* part = AsCarPart(e);
      if (!part) return true;
      // An undamageable part is dropped only when its car is undamageable too; a part with no
      // parent car goes on to the next tests.
      const Car* car = part->FindParentCar();
      if (car && !Damageable(*car)) return true;
    }
  }
  if (e->IsA(ProjectileShield::s_class) || e->IsA(Breakable::s_class)) return true;
  // The mark switches off the relationship test altogether, so a marked friend can still be cut.
  if ((e->m_setupFlags & kEntityFriendlyFireResist) == 0 &&
      GetEntitiesRelationship(owner, e) == static_cast<u8>(Game::ERelationshipKind::Friend))
    return true;
  if (e == owner || IsAncestor(e, owner) || IsAncestor(owner, e)) return true;
  if (e->IsA(CollectableEntity::s_class)) {
    const i32 player = GetEntityPlayerIndex(owner);
    if (player == -1) return true;
    // Bit n of the mask belongs to player n: for player 5 a mask of 0x20 shifts down to 1 and the
    // collectable is skipped. Indices wrap at 32.
    if ((static_cast<const CollectableEntity*>(e)->CollectedMask() >> (static_cast<u32>(player) % 32)) & 1u) return true;
  }
  return false;
}
