/*
 * Turns the hit of a shot into something that stays: a saw set into the level, or a bomb on the
 * struck entity, which may instead blast at once. Install puts three entry points into the
 * ProjectileEvents table, and game code reaches them through those slots. Each spawn checks the
 * hit first, then creates the entity, and last copies the shot's owner, player index, damage
 * source and relationship group onto it. Bombs also keep their launcher's handle, which later
 * serves both the aura report and the cooldown refund. The helpers in the lower-case namespace
 * hold no state except one cached console variable.
 */
#include "Game/Combat/StickingShots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/Rope.h"
#include "Game/Combat/ProjectileEvents.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Weapons/Weapon.h"
#include "Game/WorldEntities/SawEntity.h"

namespace stickingshots {
constexpr u32 kGroundMask = 14;
constexpr f32 kWaterDepth = 6.0f;
// Compared with the lowest set bit of a body's groupBit, not with the whole mask: 0x4000 and
// 0xC000 match, 0x4001 does not because its lowest bit is 1.
constexpr u32 kBlastThroughGroupBit = 0x4000u;
// What a stuck saw may not cut into: the level's bodies of groups 1, 2 and 8 and the landscape.
constexpr u32 kSawSpaceMask = 0x2000000Bu;

// The lookup runs once, on the first call, and its pointer is kept, even a null one. The
// variable's value is read again on each call, so toggling it takes effect at once.
bool DebugWeapons() {
  static const CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  return debugWeapons && debugWeapons->Int() != 0;
}

// Whether the saw's box at `placed` (its model bounds times the shot's scale) meets anything but the
// entity it hit and the saw itself.
bool SawOverlaps(const SawEntity& saw, const Transform& placed, const Vec3& scale, const EngineEntity* hitEntity,
                 u32 layers) {
  // Without a physics world nothing can be tested and the answer is "no overlap", so a stuck saw
  // keeps its first placement.
  PhysicsWorld* world = ShotPhysicsWorld();
  if (!world) return false;
  // The saw already exists when this runs and the hit entity is what it is sunk into. Both would
  // be met by the box at nearly every placement, hence they are left out by owner.
  struct LeaveOut final : SceneMeetFilter {
    const EngineEntity* a;
    const EngineEntity* b;
    bool Ignore(EngineEntity* owner) override { return owner == a || owner == b; }
  } filter;
  filter.a = hitEntity;
  filter.b = &saw;
  struct Any final : SceneMeetVisitor {
    bool met = false;
    void Visit(const SceneMeet&) override { met = true; }
  } visitor;
  // Absolute values keep the half extents from going negative when the shot's scale is mirrored on
  // an axis.
  const Vec3 s(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z));
  const Vec3 lo = saw.m_localBoundsMin, hi = saw.m_localBoundsMax;
  // The model's origin need not be the middle of its bounds, so the scaled middle is rotated and
  // added to the position. With z bounds -1 to 3 and scale 2, the box centre lies 2 along local z
  // and its half extent there is 4.
  const Vec3 centre((lo.x + hi.x) * 0.5f * s.x, (lo.y + hi.y) * 0.5f * s.y, (lo.z + hi.z) * 0.5f * s.z);
  QueryShape box;
  box.kind = kQueryBox;
  box.position = placed.position + placed.rotation.Rotate(centre);
  box.rotation = placed.rotation;
  box.params.halfExtents =
      Vec3(std::fabs(hi.x - lo.x) * 0.5f * s.x, std::fabs(hi.y - lo.y) * 0.5f * s.y, std::fabs(hi.z - lo.z) * 0.5f * s.z);
  SceneQueries::CollectShapePairs(world, box, kSawSpaceMask, layers, &filter, visitor);
  return visitor.met;
}

// Walks from the entity's own class up through its parents, so a class derived from the named one
// matches too. A null entity gives false.
bool ClassNamed(const EngineEntity* e, const char* name) {
  for (const ClassDescriptor* c = e ? e->GetClass() : nullptr; c; c = c->parent)
    if (c->Name() && std::strcmp(c->Name(), name) == 0) return true;
  return false;
}
// Null when there is no definition table, or when the name is null or empty; both spawn functions
// give up on null.
const EntityDef* FindDef(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && name && *name ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}
// Callers can use the result in arithmetic without testing it: a missing definition or table, or a
// NaN or infinite value, yields the fallback.
f32 Key(const EntityDef* def, const char* key, f32 fallback) {
  f32 v = fallback;
  if (def && def->scriptTable && def->scriptTable->IsTable()) def->scriptTable->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
// True needs both a successful read and a true value, so an absent key counts as off.
bool Flag(const EntityDef* def, const char* key) {
  bool v = false;
  return def && def->scriptTable && def->scriptTable->IsTable() && def->scriptTable->GetBool(key, v) && v;
}
// Vectors shorter than about 1e-6, and those with a NaN length, give the zero vector rather than a
// division by almost nothing. Callers test for zero where a direction is essential.
Vec3 Unit(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }
// The axes go in as rows and must already be unit length and mutually perpendicular; the
// normalising removes rounding error, not a skewed basis.
Quat FromAxes(const Vec3& x, const Vec3& y, const Vec3& z) { return Quat::FromRows(x, y, z).Normalized(); }

// The bomb blasts where it hit: the deploy blast with the bomb definition's radius.
void ImmediateBlast(Projectile& p, const EntityDef& bombDef, const SweepHit& hit, const Vec3& direction) {
  // Radius and impulse to breakables come from the bomb's definition, while damage, type, falloff
  // and shrapnel come from the shot's deploy values. No bomb entity is created on this path.
  const ProjectileParams& a = p.params;
  const EntityHandle owner = p.GetOwnerHandle();
  const f32 radius = Key(&bombDef, "blast_radius", 0.0f);
  BlastDamageParams blast(&p, hit.position, radius, a.deploy_blast_damage, Key(&bombDef, "blast_impulse_to_breakable", 0.0f));
  blast.type = a.deploy_blast_type;
  blast.direction = p.Forward();
  blast.originOffset = a.deploy_blast_origin_offset;
  blast.creditedSource = owner;
  // With no_damage_owner set, the blast's owner field is cleared, yet creditedSource and
  // weaponHandle still name the shot's owner.
  blast.owner = a.no_damage_owner ? kNoEntityHandle : owner;
  blast.weaponHandle = owner;
  blast.damageType = static_cast<u32>(a.deploy_blast_damage_type) | (a.damage_flags & 0x10000000u);
  blast.calcinationIncrement = 0.0f;
  blast.ownerVulnerability = 1.0f;
  blast.falloffDistance = a.deploy_blast_coef_falloff_distance;
  blast.coefAtMaxDist = a.deploy_blast_coef_at_max_dist;
  blast.damageScale = p.damageMultiplier;
  blast.perkFlagA = a.shot_flag != 0;
  blast.perkFlagB = p.firstTargetValid;
  blast.shrapnelCount = ClampShrapnelCount(a.deploy_blast_shrapnel_count, NameTable::GetText(bombDef.nameId));
  blast.shrapnelDistance = a.deploy_blast_shrapnel_dist;
  blast.shrapnelDistanceCoef = a.deploy_blast_shrapnel_dist_coef;
  blast.cumulativeRadius = a.deploy_cumulative_blast_radius;
  blast.cumulativeDepth = a.deploy_cumulative_blast_depth;
  blast.cumulativeInitialReduceCoef = a.deploy_cumulative_blast_initial_reduce_coef;
  blast.cumulativeReduceAddModifier = a.deploy_cumulative_blast_reduce_add_modifier;
  Projectile::DoBlastDamage(blast);
  // Damage has been dealt by now; the event below is for presentation, and an empty slot merely
  // leaves the blast unshown.
  if (!ProjectileEvents().presentBlast) return;
  HitEvent e;
  e.defIndex = bombDef.index;
  e.playerIndex = GetEntityPlayerIndex(&p);
  e.relationshipGroup = static_cast<u32>(p.RelationshipGroup());
  e.shooter = EntityIdTable::Get(owner);
  e.pushFriends = a.blast_impulse_ignore_relation;
  e.flameEffectType = p.flameEffectType;
  HitGeometry centre;
  centre.position = hit.position;
  // The effect faces back against the incoming direction. The struck surface's normal is not used,
  // and the damage above takes the projectile's own forward instead.
  centre.normal = -Unit(direction);
  centre.radius = radius;
  centre.impulse = a.blast_impulse;
  ProjectileEvents().presentBlast(p.m_layerMask & 3u, e, centre);
}
}  // namespace stickingshots

namespace StickingShots {

// Pure geometry: q is the shot's rotation, o the contact point and n the surface normal, which
// must be unit length for the projections to hold. A stuck saw is tilted in the plane of its
// flight and the normal; otherwise it is aligned to the surface.
Transform PlaceSaw(const Quat& q, const Vec3& o, const Vec3& n, f32 pen, f32 depth, bool stuck, f32 angleCoefDeg,
                   f32 referenceAngleDeg) {
  using namespace stickingshots;
  Transform t = Transform::Identity();
  if (stuck) {
    const Vec3 back = q.Rotate(Vec3(0.0f, 0.0f, 1.0f, 0.0f));
    const Vec3 h = Unit(back - n * Dot(back, n));
    // The angle between the shot's backward axis and the surface: 0 for a grazing hit, a right
    // angle for a head-on one. The clamp keeps rounding from pushing the dot product outside what
    // acos accepts.
    const f32 m = std::acos(std::clamp(Dot(Unit(back), h), -1.0f, 1.0f));
    const f32 l = referenceAngleDeg * 0.017453292f;
    // Shallow hits get extra tilt that fades to nothing at the reference angle. With reference 60,
    // coefficient 20 and a hit at 30 degrees, the result is 30 + (1 - 0.5) * 20 = 40; from 60
    // degrees on the angle is unchanged. A zero reference skips the division.
    const f32 angle = l != 0.0f ? m + (1.0f - std::clamp(m, -l, l) / l) * angleCoefDeg * 0.017453292f : m;
    const Vec3 axis = Unit(Cross(h, n));
    const Vec3 a = Unit(Quat::FromAxisAngle(axis, angle).Rotate(h));
    Vec3 up(0.0f, 1.0f, 0.0f, 0.0f);
    // Within about 8 degrees of vertical the cross product with world up would become too short to
    // give a dependable side axis, so world x stands in.
    if (std::fabs(std::fabs(Dot(a, up)) - 1.0f) <= 0.01f) up = Vec3(1.0f, 0.0f, 0.0f, 0.0f);
    const Vec3 x = Unit(Cross(up, a));
    const Vec3 y = Cross(a, x);
    t.rotation = FromAxes(x, y, a);
    // Sinks the origin against the saw's outward axis by a share of its depth: a coefficient of
    // 0.25 and a depth of 2 move it 0.5.
    t.position = o - a * (pen * depth);
    return t;
  }
  const Vec3 u = q.Rotate(Vec3(0.0f, 1.0f, 0.0f, 0.0f));
  const Vec3 f = q.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  const Vec3 un = u * Dot(u, n);
  Vec3 x, y;
  // Tests whether the shot's up axis has a usable part along the normal. If so, y becomes the part
  // of the normal lying in the plane of up and forward, and x is perpendicular to that plane.
  if (std::fabs(un.x) >= 0.001f || std::fabs(un.y) >= 0.001f || std::fabs(un.z) >= 0.001f) {
    y = Unit(un + f * Dot(f, n));
    x = Unit(Cross(f, y));
  } else {
    // Up lies along the surface here, so the backward axis takes the role of the outward one.
    y = -f;
    x = Unit(Cross(u, f));
  }
  const Vec3 z = Unit(Cross(x, y));
  t.rotation = FromAxes(x, y, z);
  // In this branch pen is a plain distance along y and depth plays no part.
  t.position = o - y * pen;
  return t;
}

// Fallback for a stuck saw whose tilted placement meets other geometry: surface normal and tilt
// settings are ignored. A degenerate rotation leaves identity and the contact point.
Transform PlaceSawAlongShot(const Quat& q, const Vec3& o, f32 pen, f32 depth) {
  using namespace stickingshots;
  const Vec3 back = Unit(q.Rotate(Vec3(0.0f, 0.0f, 1.0f, 0.0f)));
  Transform t = Transform::Identity();
  if (back.LengthSq() > 0.0f) t.rotation = Quat::FromMatrix(Matrix4::FromDirection(-back)).Normalized();
  t.position = o - back * (pen * depth);
  return t;
}

bool SpawnSaw(Projectile& p, const char* sawDef, const SweepHit& hit, const Transform& transform) {
  using namespace stickingshots;
  // True is returned just for a saw fully set up. The level itself and water are the accepted
  // targets; any other entity is refused here.
  if (!hit.entity || !p.World()) return false;
  Vec3 o = hit.position;
  EngineEntity* root = HitPresentationServices::Get().WorldRoot();
  if (hit.entity != root) {
    if (!ClassNamed(hit.entity, "WaterVolume")) return false;
    // Under water the saw lands on the ground below, when there is ground within 6 m.
    ProjectileTraceFilter filter(&p, nullptr, nullptr);
    SweepHitList down;
    CollectSweepHits(BaseEntity::BodyMaker() ? BaseEntity::BodyMaker()->World() : nullptr, 0.0f, o,
                     Vec3(0.0f, -kWaterDepth, 0.0f, 0.0f), kGroundMask, p.m_layerMask, &filter, down);
    if (const ProjectileFeedback& f = GetProjectileFeedback(); DebugWeapons() && f.debugTimedLine)
      f.debugTimedLine(o, o - Vec3(0.0f, kWaterDepth, 0.0f, 0.0f), 0xFFFF0000u, 0.0f);
    if (down.count == 0 || !root || down.hits[0].entity != root) return false;
    o = down.hits[0].position;
  }
  const EntityDef* def = FindDef(sawDef);
  if (!def) return false;
  // The saw is created at the contact point unrotated because its final placement depends on
  // bounds read from the created entity.
  Transform at = Transform::Identity();
  at.position = o;
  EngineEntity* e = p.World()->Container().CreateEntity(def, SawEntity::s_class, Guid(), 0, p.m_layerMask, nullptr, at,
                                                        0, nullptr, false);
  if (!e || e->IsRemoved() || !e->IsA(SawEntity::s_class)) return false;
  auto* saw = static_cast<SawEntity*>(e);
  const EntityDef* shot = p.Def();
  const f32 depth = std::max(saw->m_localBoundsMax.z - saw->m_localBoundsMin.z, 0.0f);
  // The penetration share belongs to the saw's definition, whereas the stuck flag and both angles
  // are read from the shot's.
  const f32 pen = Key(def, "penetration_coef", 0.0f);
  const bool stuck = Flag(shot, "stuck");
  Transform placed = PlaceSaw(transform.rotation, o, hit.normal, pen, depth, stuck, Key(shot, "stuck_angle_coef", 0.0f),
                              Key(shot, "stuck_reference_angle", 0.0f));
  // A stuck saw that would cut into other geometry is set along the shot instead.
  if (stuck && SawOverlaps(*saw, placed, p.GetTransform().scale, hit.entity, p.m_layerMask))
    placed = PlaceSawAlongShot(transform.rotation, o, pen, depth);
  placed.scale = p.GetTransform().scale;
  // The degenerate cases of the placement maths are caught here, and the saw made above is removed
  // so that none is left behind at the provisional spot.
  if (!IsValidScale(placed.scale) || !placed.position.IsValid() || !placed.rotation.IsUnit()) {
    saw->Remove();
    return false;
  }
  // The lifetime timer runs on the non-replica saw; a replica gets its transform and ownership but
  // no timer of its own.
  if (!saw->IsReplica())
    if (AutoSuicideComponent* timer = AutoSuicideComponentType::GetOrAdd(saw)) timer->Start(p.params.saw_entity_ttl, {});
  saw->SetTransform(placed);
  PlayerIndexComponent::SetPlayerIndex(saw, GetEntityPlayerIndex(&p));
  saw->SetOwner(p.GetOwnerHandle());
  if (DamageSourceComponentType::StorageOf(saw))
    DamageSourceComponent::SetDamageSource(saw, DamageSourceComponent::GetDamageSource(&p));
  saw->SetRelationshipGroup(p.RelationshipGroup());
  return true;
}

// Matches the hook's signature, which has no result; callers needing to know whether the hit was
// used call PlaceStickyBomb.
void SpawnStickyBomb(Projectile& p, const char* bombDef, const SweepHit& hit, const Vec3& direction) {
  PlaceStickyBomb(p, bombDef, hit, direction);
}

// True means the hit was dealt with, whether the bomb attached, blasted on the spot or was
// destroyed by an immune car. False means no bomb was placed.
bool PlaceStickyBomb(Projectile& p, const char* bombDef, const SweepHit& hit, const Vec3& direction) {
  using namespace stickingshots;
  const EntityDef* def = FindDef(bombDef);
  if (!def) return false;
  // Negating the unsigned mask and combining it with itself isolates the lowest set bit. A hit
  // without a body does not count.
  const bool blastThrough = hit.body && (hit.body->groupBit & (0u - hit.body->groupBit)) == kBlastThroughGroupBit;
  if (AsProjectileShield(hit.entity) || ClassNamed(hit.entity, "PracticeRangeTarget") || blastThrough) {
    ImmediateBlast(p, *def, hit, direction);
    return true;
  }
  // What a stuck shot may not stay on (a gate, water, ...) takes no bomb either.
  if (!p.World() || !hit.entity || !CanStickToHit(hit)) return false;
  // The bomb rides the bone of the rig nearest the hit; it sits on that bone's point only where the
  // hit entity's definition asks for it.
  Vec3 snapped = hit.position;
  i32 bone = 0;
  Rope::SnapToBone(hit.entity, snapped, bone);
  const Vec3 unit = Unit(direction);
  // No heading means no rotation can be built. The immediate blast is decided earlier, so it does
  // not need a usable direction.
  if (unit.LengthSq() == 0.0f) return false;
  Transform at = Transform::Identity();
  at.position = Flag(hit.entity->Def(), "snap_sticky_bomb_to_closest_bone") ? snapped : hit.position;
  at.rotation = Quat::FromMatrix(Matrix4::FromDirection(unit)).Normalized();
  at.scale = p.GetTransform().scale;
  if (!at.rotation.IsUnit() || !at.position.IsValid()) return false;
  EngineEntity* e = p.World()->Container().CreateEntity(def, StickyBomb::s_class, Guid(), 0, p.m_layerMask, nullptr, at,
                                                        0, nullptr, false);
  if (!e || e->IsRemoved() || !e->IsA(StickyBomb::s_class)) return false;
  auto* bomb = static_cast<StickyBomb*>(e);
  const ProjectileParams& a = p.params;
  bomb->SetOwner(p.GetOwnerHandle());
  // A weapon that no longer resolves is stored as no handle, which makes the later aura report and
  // refund do nothing.
  bomb->launcher = EntityIdTable::Get(p.weaponHandle) ? p.weaponHandle : kNoEntityHandle;
  PlayerIndexComponent::SetPlayerIndex(bomb, GetEntityPlayerIndex(&p));
  bomb->SetRelationshipGroup(p.RelationshipGroup());
  if (DamageSourceComponentType::StorageOf(bomb))
    DamageSourceComponent::SetDamageSource(bomb, DamageSourceComponent::GetDamageSource(&p));
  // The blast values are copied now, so the bomb does not have to ask the projectile for them when
  // it goes off.
  StickyBomb::Blast& b = bomb->blast;
  b.type = a.deploy_blast_type;
  b.damage = a.deploy_blast_damage;
  b.damageKind = static_cast<u32>(a.deploy_blast_damage_type);
  b.radiusModifier = a.shot_blast_radius_mul;
  b.shrapnelCount = ClampShrapnelCount(a.deploy_blast_shrapnel_count, NameTable::GetText(def->nameId));
  b.shrapnelDistance = a.deploy_blast_shrapnel_dist;
  b.shrapnelDistanceCoef = a.deploy_blast_shrapnel_dist_coef;
  b.cumulativeRadius = a.deploy_cumulative_blast_radius;
  b.cumulativeDepth = a.deploy_cumulative_blast_depth;
  b.cumulativeInitialReduceCoef = a.deploy_cumulative_blast_initial_reduce_coef;
  b.cumulativeReduceAddModifier = a.deploy_cumulative_blast_reduce_add_modifier;
  b.originOffset = a.deploy_blast_origin_offset;
  b.falloffDistance = a.deploy_blast_coef_falloff_distance;
  b.coefAtMaxDistance = a.deploy_blast_coef_at_max_dist;
  b.extraFlags = a.damage_flags & StickyBomb::kExtraBlastFlag;
  // The shot's special-hit flag: the bomb's blast shows in the perk's look as the shot's would.
  b.effectFlag = p.specialHit ? 1u : 0u;
  // Negative multipliers are raised to 0, so they cancel their effect instead of reversing it.
  bomb->periodicDamageMultiplier = std::max(a.periodic_damage_scale, 0.0f);
  bomb->spellStrength = std::max(a.spell_strength, 0.0f);
  bomb->leviathanDamageMultiplier = std::max(a.shot_coef, 0.0f);
  bomb->calcinationMultiplier = std::max(a.calcination_mul, 0.0f);
  bomb->shotTag = p.shotTag;
  // A car whose immunity perk is up destroys the bomb as it arrives (its own death handling follows).
  Car* carrier = AsCar(hit.entity);
  // A hit on a part is traced to the car carrying it, so the immunity perk covers hits on parts as
  // well as on the car itself.
  if (!carrier)
    if (CarPart* part = AsCarPart(hit.entity)) carrier = AsCar(part->FindParentCar());
  if (carrier && carrier->perk.def && carrier->perk.def->mechanics == PerkMechanic::IMMUNITY && carrier->perk.stack == 2) {
    if (HealthComponent* health = HealthComponentType::StorageOf(bomb) ? HealthComponentType::Get(bomb) : nullptr) {
      // The damage equals the bomb's own health value, and the car is named as the attacker. This
      // path returns before attaching and before the aura report.
      DamageInfo kill(carrier, carrier, health->resists.health, 0x202u);
      kill.attackerHandle = carrier->Handle();
      health->ApplyDamage(kill);
    }
    return true;
  }
  // The bone index is passed on even when the position was not snapped. Launcher must be set
  // before the next call, which finds the weapon through it.
  bomb->Attach(hit.entity, bone, a.sticky_bomb_timer_mul);
  TrackBombAura(*bomb);
  return true;
}

// The launcher whose HUD follows its bombs' auras is told the longest-lasting live one the bomb keeps
// up (an endless one lasts longest), or none.
void TrackBombAura(const StickyBomb& bomb) {
  Weapon* weapon = AsWeapon(EntityIdTable::Get(bomb.launcher));
  if (!weapon || !weapon->TracksStickyBombAura()) return;
  const AuraEntity* best = nullptr;
  f32 bestDuration = 0.0f;
  for (u32 i = 0; i < bomb.SpellCount(); ++i) {
    EngineEntity* e = EntityIdTable::Get(bomb.Spell(i).aura);
    if (!e || e->IsRemoved() || !e->IsA(AuraEntity::s_class)) continue;
    const auto* aura = static_cast<const AuraEntity*>(e);
    // A duration of 0 or less stands for endless and is compared as infinity: among 5, 0 and 12
    // the aura with 0 wins. Equal durations keep the earlier one.
    const f32 duration = aura->m_duration > 0.0f ? aura->m_duration : std::numeric_limits<f32>::infinity();
    if (!best || duration > bestDuration) {
      best = aura;
      bestDuration = duration;
    }
  }
  // Written even when no live aura was found, so a reference from an earlier bomb does not linger
  // on the weapon.
  weapon->SetStickyBombAura(best ? Game::MakeEntityReference(best) : Game::EntityReference{0, 0xFFFFFFFFu, -1});
}

// A defused bomb gives its launcher back the part of the cooldown the weapon's definition names.
void RefundDefusedBomb(EntityHandle launcher) {
  using namespace stickingshots;
  // The launcher may be gone by the time its bomb is defused; there is then no cooldown to
  // shorten.
  Weapon* weapon = AsWeapon(EntityIdTable::Get(launcher));
  if (!weapon) return;
  const EntityDef* def = weapon->Def();
  // The cooldown is touched after a successful read of a finite number; a missing key leaves it as
  // it was.
  f32 refund = 0.0f;
  if (def && def->scriptTable && def->scriptTable->IsTable() &&
      def->scriptTable->GetFloat("sticky_bomb_defused_cooldown_refound", refund) && std::isfinite(refund))
    weapon->ReduceCooldown(refund);
}

// Overwrites whatever the three slots held, without saving it.
void Install() {
  ProjectileEventHookTable& hooks = ProjectileEvents();
  hooks.spawnSaw = &SpawnSaw;
  hooks.spawnStickyBomb = &SpawnStickyBomb;
  hooks.refundDefusedBomb = &RefundDefusedBomb;
}

// Clears a slot just when it still holds this code's function, so a handler installed later by
// someone else survives.
void Remove() {
  ProjectileEventHookTable& hooks = ProjectileEvents();
  if (hooks.spawnSaw == &SpawnSaw) hooks.spawnSaw = nullptr;
  if (hooks.spawnStickyBomb == &SpawnStickyBomb) hooks.spawnStickyBomb = nullptr;
  if (hooks.refundDefusedBomb == &RefundDefusedBomb) hooks.refundDefusedBomb = nullptr;
}
}  // namespace StickingShots
