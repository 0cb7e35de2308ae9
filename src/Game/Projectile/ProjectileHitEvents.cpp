// The projectile's own events: the blast of a detonation and the effects of the hit that ends a flight,
// filled from the launch parameters and handed to the installed presentation.
#include "Core/Math/Finite.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"

// The table is built on the first call, so callers need no static initialisation order. The
// presenting functions below return early while their hook is empty.
ProjectileEventHookTable& ProjectileEvents() {
  static ProjectileEventHookTable hooks;
  return hooks;
}

// For entities without launch parameters: the event carries just definition, player and group, and
// its other fields keep their defaults.
void PresentEntityBlast(const BaseEntity& entity, const HitGeometry& blast) {
  if (!ProjectileEvents().presentBlast) return;
  HitEvent e;
  e.defIndex = entity.Def() ? entity.Def()->index : 0;
  e.playerIndex = GetEntityPlayerIndex(&entity);
  e.relationshipGroup = static_cast<u32>(entity.RelationshipGroup());
  ProjectileEvents().presentBlast(entity.m_layerMask & 3u, e, blast);
}

void Projectile::FillHitEvent(HitEvent& e) const {
  EngineEntity* owner = EntityIdTable::Get(m_ownerHandle);
  e.shooter = owner;
  // The owner handle may no longer resolve; shooter and skipped entity are then both null.
  e.waveSkippedEntity = params.blast_impulse_ignore_owner ? owner : nullptr;
  e.characterImpulse = params.blast_impulse_to_character;
  e.characterReaction = params.blast_impulse_to_character_level;
  e.defIndex = Def() ? Def()->index : 0;
  e.playerIndex = GetEntityPlayerIndex(this);
  e.relationshipGroup = static_cast<u32>(RelationshipGroup());
  e.perk = specialHit;
  e.pushFriends = params.blast_impulse_ignore_relation;
  e.flameEffectType = flameEffectType;
}

void Projectile::PresentDetonationBlast(const Vec3& position, const Vec3& normal, const BlastValues& v) const {
  if (!ProjectileEvents().presentBlast) return;
  HitEvent e;
  FillHitEvent(e);
  HitGeometry g;
  g.position = position;
  const Vec3 n = -normal;
  // A normal shorter than about 1e-6 (squared 1e-12) is replaced by the default vector, since
  // normalising it would divide by almost nothing.
  g.normal = n.LengthSq() > 1e-12f ? n.Normalized() : Vec3();
  g.radius = v.radius;
  g.impulse = v.impulse;
  ProjectileEvents().presentBlast(m_layerMask & 3u, e, g);
}

void Projectile::EmitHitEffects(const SweepHit& hit, const Vec3& direction, const HitGeometry& blastCentre) const {
  if (!ProjectileEvents().presentHit) return;
  HitEvent e;
  FillHitEvent(e);
  e.hitEntity = hit.entity;
  e.hitCharacterImpulse = params.hit_impulse_to_character;
  e.hitCharacterLevel = params.impulse_to_character_level;
  e.surfaceIndex = hit.surface;
  // A hit may have no entity, so the relationship is tested only when there is one.
  e.skipRumble = hit.entity && IsFriendlyTo(this, hit.entity);
  e.notifyTarget = params.perfect_shot_sentence;
  e.blastImpactOnly = hasBlastImpactEffect;
  HitGeometry g;
  g.position = hit.position;
  g.normal = hit.normal;
  g.direction = direction;
  // The extra impulse counts only until the damage pool has started: with 300 and 200, the first
  // hit pushes with 500 and later ones with 300. Setting damagePoolStarted before this call would
  // lose it.
  g.impulse = damagePoolStarted ? params.hit_impulse : params.hit_impulse + params.first_hit_impulse;
  ProjectileEvents().presentHit(m_layerMask & 3u, e, g, blastCentre);
}
