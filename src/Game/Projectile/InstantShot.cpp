/*
 * Resolves shots that land at once, with no projectile flying. FireInstantShot traces a ray and,
 * if needed, a sphere beside it, scales damage and blast by weapon, distance and perk, presents
 * the result, then deals direct damage, blast, spells and heat in that order. FireBulletsAtTargets
 * is the simpler path, with one ray per target and its numbers taken from the definition alone.
 * Both refuse a shooter that is a replica, and both collect the hits along the shot's line and
 * pass them to a PartDamageRequest. The hit-box world set by SetInstantShotHitWorld takes
 * precedence over the level's own.
 */
#include "Game/Projectile/InstantShot.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers/SmallSort.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/ShotTally.h"

namespace instant_shot {
const char* DefName(const EntityDef* def) { return def ? NameTable::GetText(def->nameId) : "?"; }

// Climbs while the parent is a BaseEntity and stops at the first that is not. The sphere sweep
// leaves this root out, so a weapon mounted on something does not hit what carries it.
EngineEntity* LaunchRoot(EngineEntity* launcher) {
  EngineEntity* root = launcher;
  while (root && root->Parent() && root->Parent()->IsA(BaseEntity::s_class)) root = root->Parent();
  return root;
}

const PhysicsWorld* LevelWorld() {
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  return bodies ? bodies->World() : nullptr;
}

i32 GroupOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
}

// Without a relationship table the answer is false and the relationship is not looked up.
bool IsEnemyEntity(const EngineEntity* a, const EngineEntity* b) {
  return a && b && a->IsA(BaseEntity::s_class) && b->IsA(BaseEntity::s_class) && RelationshipTable::Get() &&
         GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}

Vec3 UnitOrZero(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }

bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
void DebugLine(const Vec3& from, const Vec3& to, f32 seconds) {
  if (DebugWeapons() && GetProjectileFeedback().debugTimedLine)
    GetProjectileFeedback().debugTimedLine(from, to, 0xffff0000u, seconds);
}

// The closest hit of a list when it counts for a shot: it has an entity (and, for a sphere, did not
// start inside it).
const SweepHit* ClosestCounting(const SweepHitList& list, bool skipStartInside) {
  if (list.count == 0 || !list.hits[0].entity) return nullptr;
  if (skipStartInside && list.hits[0].startInside) return nullptr;
  return &list.hits[0];
}

// Null has two meanings here, not a breakable or one that blocks shots; in both cases the ray
// stops at the entity.
Breakable* PassableBreakable(EngineEntity* e) {
  if (!e || !e->IsA(Breakable::s_class)) return nullptr;
  Breakable* b = static_cast<Breakable*>(e);
  return b->m_blockProjectiles ? nullptr : b;
}

// The breakables a ray passes (those that let shots through), at most 32, before the hit it stops at.
struct PassedBreakables {
  static constexpr u32 kMax = 32;
  SweepHit hits[kMax];
  u32 count = 0;
};

// The ray's hit: its first hit that is not a breakable letting shots through, when that has an entity;
// the breakables before it are gathered in `passed`.
const SweepHit* RayHitPastBreakables(const SweepHitList& list, PassedBreakables& passed) {
  for (u32 i = 0; i < list.count; ++i) {
    const SweepHit& h = list.hits[i];
    if (PassableBreakable(h.entity)) {
      // Breakables past the 32nd still let the ray through but are not recorded, so they show no
      // impact and do not break.
      if (passed.count < PassedBreakables::kMax) passed.hits[passed.count++] = h;
      continue;
    }
    // The first thing that is not passable ends the walk, even when it has no entity. The caller
    // then gets null and handles the shot as a miss, with the breakables before it still recorded.
    return h.entity ? &h : nullptr;
  }
  return nullptr;
}

// Each passed breakable still standing shows the impact, and breaks when the shot's level reaches its
// resistance.
void DamageBreakablesInHits(const PassedBreakables& passed, const EntityDef* def, u32 level, f32 impulse,
                            const Vec3& direction, u32 layer, i32 playerIndex, u32 group, u8 flameEffectType,
                            bool perk) {
  for (u32 i = 0; i < passed.count; ++i) {
    const SweepHit& h = passed.hits[i];
    Breakable* b = PassableBreakable(h.entity);
    // The state is tested again at this point because an earlier impact in the same loop may
    // already have broken or removed this one.
    if (!b || b->IsRemoved() || b->IsDestroyed()) continue;
    HitEvent e;
    e.defIndex = def ? def->index : 0;
    e.playerIndex = playerIndex;
    e.relationshipGroup = group;
    e.surfaceIndex = h.surface;
    e.perk = perk;
    e.flameEffectType = flameEffectType;
    HitGeometry g;
    g.position = h.position;
    g.normal = h.normal;
    g.direction = direction;
    // Equality is enough to break it: a level of 2 breaks a resistance of 2, while a resistance of
    // 3 just shows the impact.
    ImpactBreakable(*b, layer, e, g, impulse, level >= b->m_resistanceLevel);
  }
}

HitCollisionWorld* s_hitWorld = nullptr;

// Every hit of a sphere swept through the hit-box world, sorted by distance.
class HitBoxGatherer final : public QueryHitVisitor {
 public:
  HitBoxGatherer(HitWorldRays& world, SweepHitList& out, f32 length) : m_world(world), m_out(out), m_length(length) {}
  void Visit(const QueryHit& hit) override {
    if (m_out.count >= kMaxSweepHits) return;
    SweepHit& h = m_out.hits[m_out.count++];
    h = SweepHit{};
    // The part the owner's hit-box table names for the shape, else the owner.
    u32 value = 0;
    m_world.ResolveHitOwner(hit.object, hit.shape, h.entity, value);
    if (!h.entity) h.entity = m_world.OwnerOf(hit.object);
    h.shape = hit.shape;
    h.position = hit.position;
    h.normal = hit.normal;
    h.surface = hit.material ? hit.material->gameMaterialIndex : -1;
    // Written as a negation so that a NaN fraction also counts as starting inside, which makes
    // ClosestCounting reject the hit when it is the first of the list.
    h.startInside = !(hit.fraction > 0.0f);
    // The fraction is of the whole sweep, so 0.25 of a 200 m sweep is 50 m. The distance is along
    // the sweep and comparable with the ray's own hit distance.
    h.distance = std::max(hit.fraction, 0.0f) * m_length;
  }

 private:
  HitWorldRays& m_world;
  SweepHitList& m_out;
  f32 m_length;
};

// Leaves the list empty when there is no hit-box world or the displacement has no length. An
// installed world is used first; otherwise it comes from the query world the level's physics world
// points to.
void SweepHitBoxes(f32 radius, const Vec3& from, const Vec3& displacement, u32 layerMask,
                   DamageableTraceFilter& filter, SweepHitList& out) {
  out.count = 0;
  const f32 length = displacement.Length();
  HitWorldRays* boxes = s_hitWorld;
  if (!boxes) {
    const PhysicsWorld* level = LevelWorld();
    const auto* queries = level ? static_cast<const PhysicsQueryWorld*>(level->UserPointer()) : nullptr;
    boxes = queries ? queries->hitWorld : nullptr;
  }
  if (!boxes || !(length > 0.0f)) return;
  // The filter needs this world before the sweep starts. Without it, Ignore would treat the
  // hit-box objects as rigid bodies and cast them to the wrong type.
  filter.hitWorld = boxes;
  const QueryShape sphere = QueryShape::Sphere(from, radius);
  HitBoxGatherer gather(*boxes, out, length);
  boxes->SweepAll(sphere, displacement, layerMask, &filter, gather);
  // The gatherer stores hits in visiting order, while ClosestCounting looks at the first entry
  // alone, so the sort is what makes that entry the closest. Being stable, it keeps equal
  // distances in visiting order.
  StableSortSmall(out.hits, out.hits + out.count,
                   [](const SweepHit& a, const SweepHit& b) { return a.distance < b.distance; });
}

void PresentHit(u32 layer, const HitEvent& e, const HitGeometry& hit, const HitGeometry& blast) {
  if (ProjectileEvents().presentHit) ProjectileEvents().presentHit(layer, e, hit, blast);
}
}  // namespace instant_shot

bool TargetOnlyTraceFilter::IgnoreEntity(EngineEntity* e) {
  // The world root is never ignored, so level geometry still stops a bullet meant for one target.
  // With no target set, entities other than the root are ignored.
  if (!e || e == HitPresentationServices::Get().WorldRoot()) return false;
  return !m_target || !AreRelatedEntities(e, m_target);
}

DamageableTraceFilter::DamageableTraceFilter(const EngineEntity* self, const EngineEntity* owner,
                                             const EngineEntity* contactIgnored)
    : m_self(self), m_owner(owner), m_contactIgnored(contactIgnored) {}

void SetInstantShotHitWorld(HitCollisionWorld* world) { instant_shot::s_hitWorld = world; }
HitCollisionWorld* InstantShotHitWorld() { return instant_shot::s_hitWorld; }

bool DamageableTraceFilter::Ignore(void* object) {
  if (!object) return false;
  // The object's real type depends on which world is being queried: a hit-box object when hitWorld
  // is set, a rigid body otherwise. The filter must therefore not be shared between the two kinds
  // of query without changing hitWorld.
  return IgnoreEntity(hitWorld ? hitWorld->OwnerOf(object) : Physics::OwnerOfBody(static_cast<const RigidObject*>(object)));
}

bool DamageableTraceFilter::IgnoreEntity(const EngineEntity* e) const {
  if (!e) return false;
  // What cannot be damaged is passed through, so the sphere finds victims rather than walls. The
  // comparison with the ray's hit distance is what keeps it from reaching behind one.
  if (e->IsRemoved() || (e->m_setupFlags & kEntityDamageable) == 0) return true;
  return e == m_self || e == m_owner || e == m_contactIgnored;
}

// Full damage up to the near range, then a straight fall to 0.3, then nothing from the far range
// on. With ranges of 20 and 100, a hit at 60 gives 1 - 0.7 * 40 / 80 = 0.65. The far range is
// tested first, so equal ranges give a plain cutoff and no division by zero.
f32 ScriptBulletRangeFactor(f32 d, f32 nearRange, f32 farRange) {
  if (d >= farRange) return 0.0f;
  if (nearRange < d && nearRange < farRange) return 1.0f - 0.7f * (d - nearRange) / (farRange - nearRange);
  return 1.0f;
}

void FireInstantShot(const EntityDef* def, EngineEntity* launcher, EntityHandle owner, EntityHandle weaponHandle,
                     i32 shotTag, ProjectileParams& p, const ShotModifiers& shot, const Transform& start, bool perk) {
  using namespace instant_shot;
  if (!launcher || launcher->IsReplica()) {
    CORE_LOG(LOG_ERROR, "FireInstantShot: '%s' needs a launcher that is not a copy of the server's; refused.",
             DefName(def));
    return;
  }
  if (!start.position.IsValid() || !start.rotation.IsUnit()) {
    CORE_LOG(LOG_ERROR, "FireInstantShot: '%s' asked for a broken start transform; refused.", DefName(def));
    return;
  }
  EngineEntity* root = LaunchRoot(launcher);
  EngineEntity* ownerEntity = EntityIdTable::Get(owner);
  if (ownerEntity && !ownerEntity->IsA(BaseEntity::s_class)) ownerEntity = nullptr;
  // This changes the caller's block in place, and all that follows reads the modified values.
  // Passing the same block again with the same modifiers would apply them to values already
  // modified.
  p.ApplyShotModifiers(shot);
  const u32 layer = launcher->m_layerMask;
  const Vec3 origin = start.position;
  const Vec3 f = start.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  const Vec3 far = origin + f * p.max_range;
  const PhysicsWorld* physics = LevelWorld();

  // The ray, then a sphere beside it unless the ray already met something the shot may damage.
  ProjectileTraceFilter filter(launcher, ownerEntity, nullptr);
  SweepHitList rayHits;
  CollectSweepHits(physics, 0.0f, origin, far - origin, kFlightMask, layer, &filter, rayHits);
  SweepHit hit;
  bool hasHit = false;
  PassedBreakables passed;
  if (const SweepHit* h = RayHitPastBreakables(rayHits, passed)) {
    hit = *h;
    hasHit = true;
  }
  DebugLine(origin, hasHit ? hit.position : far, 1.0f);
  const ScriptTable* keys = def ? def->scriptTable : nullptr;
  // These defaults hold when the definition has no table or lacks the keys. A radius of 0 in the
  // definition switches the sphere off and leaves the bare ray.
  f32 radius = 0.4f;
  u32 breakableLevel = 2;
  if (keys && keys->IsTable()) {
    keys->GetFloat("projectile_radius", radius);
    keys->GetUInt("breakable_damage_level", breakableLevel);
  }
  // The ray's hit is final when it struck something that is not friendly and is damageable or an
  // enemy. A wall or a friend leaves it open, so the sphere may still find a victim near the line:
  // with a wall at 80 m, a victim at 60 m takes over the hit.
  const bool settled = hasHit && !hit.entity->IsRemoved() && !IsFriendlyTo(launcher, hit.entity) &&
                       ((hit.entity->m_setupFlags & kEntityDamageable) != 0 || IsEnemyEntity(launcher, hit.entity));
  if (radius > 0.0f && !settled) {
    DamageableTraceFilter sweepFilter(root, ownerEntity, nullptr);
    SweepHitList sweep;
    SweepHitBoxes(radius, origin, f * p.max_range, layer, sweepFilter, sweep);
    // A sphere starting inside a body does not count, and it must come strictly closer than the ray.
    if (const SweepHit* s = ClosestCounting(sweep, true); s && (!hasHit || s->distance < hit.distance)) {
      hit = *s;
      hasHit = true;
    }
  }
  // The breakables come from the ray, not the sphere, and are dealt with before the main hit is
  // reported or presented.
  DamageBreakablesInHits(passed, def, breakableLevel, p.impulse_to_breakable, UnitOrZero(far - origin), layer,
                         GetEntityPlayerIndex(launcher), static_cast<u32>(GroupOf(launcher)), shot.flameEffectType,
                         perk);

  EngineEntity* weapon = EntityIdTable::Get(weaponHandle);
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  const bool anyDamage = p.damage != 0.0f || p.blast_damage != 0.0f || p.deploy_blast_damage != 0.0f;
  // Working copies: a is the direct damage, b the blast damage and q the heat. They are scaled
  // step by step below while the block keeps its own values for the fields read later.
  f32 a = p.damage, b = p.blast_damage, impulse = p.blast_impulse;
  f32 q = p.calcination_inc;
  const f32 d = hasHit ? hit.distance : p.max_range;
  // A leviathan, or a part of one, takes the shot's coefficient of the direct damage.
  if (hasHit && GetDamagingAreaServices().isLeviathan && GetDamagingAreaServices().isLeviathan(*hit.entity))
    a *= p.shot_coef;
  // The perk's range factor is taken with the range falloff below.
  f32 r = 0.0f;
  // The radius grows in whole steps of distance: 3 m with 0.5 m added per 50 m gives 4 m at 120 m,
  // since two full steps fit. A shot with no base radius gets no growth.
  if (p.blast_radius != 0.0f) {
    r = p.blast_radius;
    if (d > 0.0f && p.blast_radius_inc_distance > 0.0f)
      r += std::floor(d / p.blast_radius_inc_distance) * p.blast_radius_inc;
  }
  // The share of the ramp distance flown, capped at 1. At 40 m of 100 m it is 0.4, so a maximum
  // multiplier of 0.5 raises a value by a factor of 1.2. A ramp distance of 0 or less switches the
  // ramp off.
  const f32 k = p.param_change_fly_dist > 0.0f ? std::min(d / p.param_change_fly_dist, 1.0f) : 0.0f;
  // Changes r, b and impulse by reference and must run once per shot. It is a lambda because the
  // hit and miss branches each have to call it after their own report to the weapon.
  const auto rampBlast = [&] {
    // A burst perk's shot blasts only once the weapon's burst is complete, the weapon having heard of
    // this shot's hit or miss.
    if (BurstPerkHoldsBlast(p.perk, weapon)) r = b = 0.0f;
    if (p.param_change_fly_dist <= 0.0f) return;
    b *= 1.0f + k * p.blast_damage_max_mul;
    impulse *= 1.0f + k * p.blast_impulse_max_mul;
    r *= 1.0f + k * p.blast_radius_max_mul;
  };

  const char* beam = nullptr;
  if (keys && keys->IsTable() && keys->GetString("laser_tracer_instant_beam", beam) && beam && *beam &&
      ProjectileEvents().emitLaserBeam)
    ProjectileEvents().emitLaserBeam(weapon, beam, origin, hasHit ? hit.position : far);

  HitEvent e;
  e.shotOrigin = origin;
  e.shooter = ownerEntity;
  e.defIndex = def ? def->index : 0;
  e.playerIndex = GetEntityPlayerIndex(launcher);
  e.relationshipGroup = static_cast<u32>(GroupOf(launcher));
  e.perk = perk;
  e.flameEffectType = shot.flameEffectType;
  // The blast centre. It stays at the end of the range on a miss; a hit moves it below.
  Vec3 z = far;
  ++ShotActionTally().instantShots;
  if (hasHit) {
    EngineEntity* target = hit.entity;
    ++ShotActionTally().instantHits;
    if (DebugWeapons() && feedback.debugTimedSphere) feedback.debugTimedSphere(hit.position, 0.05f, 0xff7fff00u, 4.0f);
    if (feedback.reportHitToRules) feedback.reportHitToRules(*target, owner, GetEntityPlayerIndex(launcher), false);
    // The weapon is told of the hit before rampBlast asks it whether its burst is complete; the
    // other way round, the shot that completes a burst would not be counted yet.
    if (weapon && anyDamage && feedback.weaponHit)
      feedback.weaponHit(*weapon, target, nullptr, d, p.shot_flag, shot.distanceOverrideEntity, shot.distanceOverride,
                         shot.feedbackFlag);
    if (weapon && feedback.weaponDamageScale) {
      const f32 scale = feedback.weaponDamageScale(*weapon);
      a *= scale;
      b *= scale;
    }
    if (weapon && feedback.weaponBurstPerkHeat) {
      const f32 bonus = feedback.weaponBurstPerkHeat(*weapon);
      // The weapon's extra heat joins q here and takes effect at the very end, in
      // ApplyHitToPerkState. A bonus that is not finite is ignored, so it cannot spoil the sum.
      if (std::isfinite(bonus)) q += bonus;
    }
    if (weapon && target && feedback.weaponVictimTagScale) {
      // This scale touches the direct damage and not the blast, and the result is checked before
      // it is stored, so a bad scale leaves the damage as it was.
      const f32 tagged = a * feedback.weaponVictimTagScale(*weapon, *target, true);
      if (std::isfinite(tagged)) a = tagged;
    }
    if (p.param_change_fly_dist > 0.0f) a *= 1.0f + k * p.damage_max_mul;
    rampBlast();
    // Direct and blast damage fall off over their own ranges, so one may be reduced while the
    // other is still full at the same distance.
    a *= ShotRangeFactor(p.perk, d, p.optimal_range, p.max_range);
    b *= ShotRangeFactor(p.perk, d, p.blast_optimal_range, p.blast_max_range);
    // A hit on a car's decoration part blasts at the first part behind its decorations.
    z = hit.position;
    if (feedback.passThroughDecorParts) {
      EngineEntity* decor[64];
      u32 decorCount = 0;
      // It is handed the finished radius and blast damage, so it has to follow the ramp and the
      // range factors. Its result moves the blast centre; the hit itself is still presented at the
      // point that was struck.
      z = feedback.passThroughDecorParts(DecorPassShot{launcher, owner, weaponHandle, shotTag}, hit.position, f, r, b,
                                         static_cast<u32>(p.damage_type_blast), target, decor, 64, &decorCount);
    }
    e.hitEntity = target;
    e.waveSkippedEntity = p.blast_impulse_ignore_owner ? ownerEntity : nullptr;
    e.surfaceIndex = hit.surface;
    e.skipRumble = IsFriendlyTo(launcher, target);
    e.notifyTarget = p.perfect_shot_sentence;
    e.pushFriends = p.blast_impulse_ignore_relation;
    HitGeometry point;
    point.position = hit.position;
    point.normal = hit.normal;
    point.direction = f;
    point.impulse = p.hit_impulse;
    HitGeometry centre;
    centre.position = z;
    centre.radius = r;
    centre.impulse = impulse;
    // Presented before any damage is dealt to the target, because the event holds a plain pointer
    // to it and the damage below may change its state.
    PresentHit(layer, e, point, centre);

    PenetrationHitList list;
    CollectPenetrationHits(list, physics, hit, f, layer, &filter);
    if (p.damage_penetration_reduction_piercing != 0.0f && p.penetration_depth != 0.0f) {
      const CVar* depth = CVar::Find(StringView("Game.Projectile.TracerPenetrationDepth"));
      // The shorter of the console setting (3 when it does not exist) and the shot's own depth
      // decides: a depth of 2 against a setting of 3 gives 2.
      const f32 reach = std::min(depth ? depth->Float() : 3.0f, p.penetration_depth);
      HitEvent through = e;
      through.skipRumble = through.silent = true;
      // Entry 0 is the hit already presented above, so the loop starts behind it. The copies are
      // silent and without rumble, which keeps one shot from sounding several times.
      for (u32 i = 1; i < list.count; ++i) {
        const SweepHit& h = list.hits[i];
        // Depth is counted from the first hit: with that at 40 m and a reach of 2, a hit at 41.5 m
        // is shown and one at 42.5 m ends the loop. Stopping there relies on the list being
        // ordered by distance.
        if (h.distance - list.hits[0].distance > reach) break;
        through.hitEntity = h.entity;
        through.surfaceIndex = h.surface;
        HitGeometry at;
        at.position = h.position;
        at.normal = h.normal;
        at.direction = f;
        at.impulse = p.hit_impulse;
        HitGeometry c;
        c.position = h.position;
        c.radius = r;
        c.impulse = impulse;
        PresentHit(layer, through, at, c);
      }
    }
    PartDamageRequest request;
    request.source = launcher;
    request.attackerHandle = owner;
    request.weaponHandle = weaponHandle;
    request.direction = f;
    // The amount already holds the weapon, ramp and range scaling. The transmission coefficient is
    // passed on separately and must not be multiplied into it as well.
    request.amount = a;
    request.damageFlags = static_cast<u32>(p.damage_type_direct) | p.damage_flags;
    request.damageMultiplier = p.transmission_coef;
    request.shotTag = shotTag;
    request.penetrationDepth = p.penetration_depth;
    request.launcherFlag = p.shot_flag != 0;
    request.distance = d;
    request.ApplyAlongHits(list.hits, list.count, nullptr);
  } else {
    // As in the hit branch, the weapon hears of the miss before rampBlast asks about its burst.
    if (weapon && anyDamage && feedback.weaponMiss) feedback.weaponMiss(*weapon, p.shot_flag, nullptr);
    rampBlast();
    // The blast at the end of the range takes the range factor of that distance.
    b *= ShotRangeFactor(p.perk, d, p.blast_optimal_range, p.blast_max_range);
    if (ProjectileEvents().presentBlast) {
      HitGeometry centre;
      centre.position = far;
      // There is no surface at the end of the range, so the normal points back along the shot.
      centre.normal = UnitOrZero(-f);
      centre.radius = r;
      centre.impulse = impulse;
      ProjectileEvents().presentBlast(layer, e, centre);
    }
  }

  // Runs for hits and misses alike, after the direct damage. It uses the same centre and radius
  // that were presented, so what is seen and what is damaged agree.
  BlastDamageParams blast(launcher, z, r, b, p.blast_impulse_to_breakable);
  blast.type = p.blast_type;
  blast.direction = f;
  blast.originOffset = p.blast_origin_offset;
  blast.creditedSource = owner;
  // With no_damage_owner the owner field is left empty, while creditedSource above still names the
  // owner.
  blast.owner = p.no_damage_owner ? kNoEntityHandle : owner;
  blast.weaponHandle = weaponHandle;
  blast.shotTag = shotTag;
  blast.damageType = static_cast<u32>(p.damage_type_blast);
  blast.calcinationIncrement = p.blast_calcination_inc;
  blast.ownerVulnerability = p.blast_owner_vulnerability;
  blast.falloffDistance = p.blast_coef_falloff_distance;
  blast.coefAtMaxDist = p.blast_coef_at_max_dist;
  blast.damageScale = p.transmission_coef;
  blast.perkFlagA = p.shot_flag != 0;
  blast.perkFlagB = hasHit;
  blast.shrapnelCount = ClampShrapnelCount(p.blast_shrapnel_count, DefName(def));
  blast.shrapnelDistance = p.blast_shrapnel_dist;
  blast.shrapnelDistanceCoef = p.blast_shrapnel_dist_coef;
  blast.cumulativeRadius = p.cumulative_blast_radius;
  blast.cumulativeDepth = p.cumulative_blast_depth;
  blast.cumulativeInitialReduceCoef = p.cumulative_blast_initial_reduce_coef;
  blast.cumulativeReduceAddModifier = p.cumulative_blast_reduce_add_modifier;
  blast.shotDistance = d;
  Projectile::DoBlastDamage(blast);

  // A projectile shield takes the shot but none of its spells.
  if (feedback.castHitSpell && !(hasHit && feedback.IsShield(hit.entity)))
    for (const SpellDef* spell : p.hit_spells)
      if (spell)
        feedback.castHitSpell(*launcher, owner, *spell, hasHit ? hit.entity : nullptr, hasHit ? hit.position : far,
                              p.spell_strength);
  // A friend takes no heat unless it takes friendly fire.
  if (hasHit && (HasFriendlyFire(hit.entity) || !IsFriendlyTo(launcher, hit.entity)))
    ApplyHitToPerkState(owner, hit.entity, q);
}

// Fires one ray from the start toward each target's aim point. There is no blast damage here, and
// a missing target is logged and skipped without stopping the rest.
void FireBulletsAtTargets(const EntityDef* def, EngineEntity* shooter, const Vec3& start, EngineEntity* const* targets,
                          u32 targetCount, bool ignoreOtherEntities) {
  using namespace instant_shot;
  if (!shooter || shooter->IsReplica()) {
    CORE_LOG(LOG_ERROR, "FireBullets: '%s' needs a shooter that is not a copy of the server's; refused.",
             DefName(def));
    return;
  }
  const ScriptTable* keys = def ? def->scriptTable : nullptr;
  f32 damage = 0.0f, hitImpulse = 0.0f, blastImpulse = 0.0f, maxRange = 1000.0f;
  const char* typeName = nullptr;
  if (keys && keys->IsTable()) {
    keys->GetFloat("damage", damage);
    keys->GetFloat("hit_impulse", hitImpulse);
    keys->GetFloat("blast_impulse", blastImpulse);
    keys->GetFloat("max_range", maxRange);
    keys->GetString("damage_type", typeName);
  }
  // Values from the definition may be anything, so each is made finite before use: bad damage
  // becomes 0, and a bad range becomes 1000 m, with 5000 m as the ceiling.
  const f32 dmg = std::isfinite(damage) ? std::max(damage, 0.0f) : 0.0f;
  const f32 far = std::isfinite(maxRange) ? std::clamp(maxRange, 0.0f, 5000.0f) : 1000.0f;
  f32 optimal = far;
  if (keys && keys->IsTable()) keys->GetFloat("optimal_range", optimal);
  // The near range is held at or below the far one. A definition without an optimal range gets the
  // far range for both, which means full damage all the way to the cutoff.
  const f32 nearRange = std::min(std::isfinite(optimal) ? std::max(optimal, 0.0f) : far, far);
  u32 flags = 2;
  if (typeName && *typeName) {
    const u32 parsed = static_cast<u32>(ParseDamageType(StringView(typeName)));
    // A type name that parses to 0 leaves the default flags in place, so a misspelt name does not
    // produce damage with no type.
    if (parsed != 0) flags = parsed;
  }
  if (!std::isfinite(hitImpulse)) hitImpulse = 0.0f;
  if (!std::isfinite(blastImpulse)) blastImpulse = 0.0f;
  const PhysicsWorld* physics = LevelWorld();
  const u32 layer = shooter->m_layerMask;
  ProjectileTraceFilter plain(shooter, nullptr, nullptr);
  TargetOnlyTraceFilter only(nullptr);
  EntityHandle attacker = shooter->Handle();
  // A mounted shooter does not get the credit itself: it goes to the nearest car above it, or to
  // nobody when no car is found. A shooter that is a car or has no parent is its own attacker.
  if (shooter->Parent() && !IsCarEntity(shooter)) {
    attacker = kNoEntityHandle;
    for (EngineEntity* up = shooter->Parent(); up; up = up->Parent())
      if (IsCarEntity(up)) {
        attacker = up->Handle();
        break;
      }
  }
  for (u32 t = 0; t < targetCount; ++t) {
    EngineEntity* target = targets ? targets[t] : nullptr;
    if (!target) {
      CORE_LOG(LOG_ERROR, "FireBullets: '%s' target %u is missing; skipped.", DefName(def), t);
      continue;
    }
    const Vec3 aim = target->GetTargetPoint();
    // One filter object serves all targets, so it has to be pointed at the current one before the
    // trace.
    only.SetTarget(target);
    QueryIgnoreFilter* filter = ignoreOtherEntities ? static_cast<QueryIgnoreFilter*>(&only) : &plain;
    SweepHitList list;
    // The trace ends at the aim point instead of running on to the maximum range. If nothing is
    // met by then, the bullet shows no hit and does no damage.
    CollectSweepHits(physics, 0.0f, start, aim - start, kFlightMask, layer, filter, list);
    DebugLine(start, list.count ? list.hits[0].position : aim, 0.5f);
    if (list.count == 0) continue;
    // With the plain filter the first hit can be something standing in front of the target, and
    // that is what gets presented and damaged. Its entity may be null, hence the check before the
    // friend test.
    const SweepHit& hit = list.hits[0];
    const Vec3 u = UnitOrZero(aim - start);
    HitEvent e;
    e.shotOrigin = start;
    e.hitEntity = hit.entity;
    e.defIndex = def ? def->index : 0;
    e.playerIndex = GetEntityPlayerIndex(shooter);
    e.relationshipGroup = static_cast<u32>(GroupOf(shooter));
    e.surfaceIndex = hit.surface;
    e.skipRumble = hit.entity && IsFriendlyTo(shooter, hit.entity);
    HitGeometry point;
    point.position = hit.position;
    point.normal = hit.normal;
    point.direction = u;
    point.impulse = hitImpulse;
    HitGeometry centre;
    // The radius stays 0, so the event carries a blast impulse but no blast area.
    centre.position = hit.position;
    centre.impulse = blastImpulse;
    PresentHit(layer, e, point, centre);
    PenetrationHitList along;
    // The same filter is passed on, so a bullet limited to its target's related entities keeps
    // that limit while it penetrates.
    CollectPenetrationHits(along, physics, hit, u, layer, filter);
    PartDamageRequest request;
    request.source = shooter;
    request.attackerHandle = attacker;
    request.direction = u;
    // The factor is taken once, at the first hit's distance, and that amount is used for the whole
    // list of penetrated hits.
    request.amount = dmg * ScriptBulletRangeFactor(hit.distance, nearRange, far);
    request.damageFlags = flags;
    request.ApplyAlongHits(along.hits, along.count, nullptr);
  }
}
