/*
 * Turns a contact between two entities into ram damage on both sides. A contact event is rebuilt
 * into velocities before and after the impact, from which each side gets a speed, a mass and a
 * cylinder along its direction of attack. The cylinder of one side picks the struck parts of the
 * other side's car, and damage passes through them from nearest to farthest. The formulas take
 * their numbers from a car set and a projectile set, which RamDamage::Load must fill before
 * contact events have any effect.
 */
#include "Game/Combat/CollisionDamage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/SmallSort.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Combat/HitImpulses.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace {
RamDamageParams s_car, s_projectile;

// Ties a script key to the field it fills. `divisor` marks the fields the formulas divide by,
// which therefore must be above 0.
struct Key {
  const char* name;
  f32 RamDamageParams::*field;
  bool divisor;
};
constexpr Key kKeys[] = {
    {"ram_damage_max_height", &RamDamageParams::maxHeight, false},
    {"ram_damage_min_height", &RamDamageParams::minHeight, false},
    {"ram_damage_max_speed_height", &RamDamageParams::speedHeight, false},
    {"ram_damage_speed_degree", &RamDamageParams::speedDegree, false},
    {"ram_damage_max_radius", &RamDamageParams::maxRadius, false},
    {"ram_damage_normalized_mass", &RamDamageParams::normalizedMass, true},
    {"ram_damage_max_mass_radius", &RamDamageParams::massRadius, false},
    {"ram_damage_mass_degree", &RamDamageParams::massDegree, false},
    {"ram_damage_mass_offset", &RamDamageParams::massOffset, false},
    {"ram_damage_min_damage", &RamDamageParams::minDamage, false},
    {"ram_damage_coef", &RamDamageParams::coef, true},
    {"ram_damage_speed_power", &RamDamageParams::speedPower, false},
    {"ram_damage_mass_power", &RamDamageParams::massPower, false},
};

f32 Hook(f32 (*hook)(EngineEntity*), EngineEntity* e, f32 fallback) { return hook ? hook(e) : fallback; }

// What a collision reads of the inflictor's definition: read with every definition's precache, so that
// the first ram of a kind mid-battle reads no key for the first time.
constexpr const char* kToCarsCoefKey = "collision_dmg_to_cars_coef";
void ReadCollisionKeys(const EntityDef& def) {
  if (def.scriptTable && def.scriptTable->IsTable()) def.scriptTable->HasKey(kToCarsCoefKey);
}
}  // namespace

namespace RamDamage {
bool s_loaded = false;
bool Loaded() { return s_loaded; }
void Forget() {
  s_car = s_projectile = RamDamageParams();
  s_loaded = false;
  // Must name the same function that Load adds, since the registration is removed by its pointer.
  PrecacheKeyReads::Remove(&ReadCollisionKeys);
}
RamDamageParams& Car() { return s_car; }
RamDamageParams& Projectile() { return s_projectile; }
f32& PenetrationReduction() { return PartDamagePenetration().plain; }

// Overwrites only the fields whose key is present and valid; a missing or refused key leaves what
// `out` already held. One bad value therefore costs a single field, not the whole set.
void ReadSet(const ScriptTable& table, const char* setName, RamDamageParams& out) {
  ScriptTable set;
  if (!table.GetTable(setName, set)) {
    CORE_LOG(LOG_ERROR, "GameData. Cannot acquire table 'KepGameData.RamDamageParams[\"%s\"]'", setName);
    return;
  }
  for (const Key& k : kKeys) {
    f32 v = 0.0f;
    if (!set.GetFloat(k.name, v)) continue;
    if (!std::isfinite(v) || (k.divisor && v <= 0.0f)) {
      CORE_LOG(LOG_ERROR, "RamDamageParams.%s: %s = %g refused; %g kept", setName, k.name, double(v),
               double(out.*k.field));
      continue;
    }
    out.*k.field = v;
  }
  set.Release();
  if (!(out.coef > 0.0f))
    CORE_LOG(LOG_ERROR, "RamDamageParams.%s: no ram_damage_coef above 0; this set deals no ram damage", setName);
}

void Load(const ScriptTable& kepGameData) {
  // Every load starts the sets from nothing, so a key dropped from the data does not keep an old value.
  s_car = s_projectile = RamDamageParams::Zero();
  PrecacheKeyReads::Add(&ReadCollisionKeys);
  ScriptTable ram;
  if (kepGameData.GetTable("RamDamageParams", ram)) {
    ReadSet(ram, "car", s_car);
    ReadSet(ram, "projectile", s_projectile);
    ram.Release();
    // Set as soon as the outer table exists, even if one of its two sets could not be read. Such a
    // set is caught later by the test of its `coef` in ResolveCollisionDamage.
    s_loaded = true;
  } else {
    CORE_LOG(LOG_ERROR, "GameData. Cannot acquire global script table 'KepGameData.RamDamageParams'");
    s_loaded = false;
  }
  // The penetration values do not depend on the ram table and are read even when it is absent. A
  // missing or non-finite number keeps the value in force before this load.
  f32 reduction = 0.0f;
  if (kepGameData.GetFloat("damage_penetration_reduction", reduction) && std::isfinite(reduction))
    PartDamagePenetration().plain = reduction;
  if (kepGameData.GetFloat("damage_penetration_reduction_piercing", reduction) && std::isfinite(reduction))
    PartDamagePenetration().piercing = reduction;
}
}  // namespace RamDamage

CollisionDamageHookTable& CollisionDamageHooks() {
  static CollisionDamageHookTable hooks;
  return hooks;
}

// Length of the struck cylinder, growing with speed. At 120 km/h the ratio is 1, so the height is
// speedHeight + minHeight whatever the degree; at 60 km/h with a degree of 2 it is a quarter of
// speedHeight plus minHeight. The result is capped at maxHeight, which also stands in for a
// non-finite one.
f32 RamImpactHeight(const RamDamageParams& p, f32 relativeSpeedKmh) {
  const f32 h = std::pow(relativeSpeedKmh / 120.0f, p.speedDegree) * p.speedHeight + p.minHeight;
  return std::isfinite(h) ? std::min(p.maxHeight, h) : p.maxHeight;
}

f32 RamImpactRadius(const RamDamageParams& p, f32 massKg) {
  // MassOf reports FLT_MAX for a body that is not dynamic, so the cap keeps the power in a usable
  // range. A mass equal to normalizedMass gives massRadius + massOffset.
  const f32 mass = std::min(massKg, RamDamage::kMaxMass);
  const f32 r = std::pow(mass / p.normalizedMass, p.massDegree) * p.massRadius + p.massOffset;
  return std::isfinite(r) ? std::min(p.maxRadius, r) : p.maxRadius;
}

// Damage that `inflictor` deals to `target`, with `attackerCar` null when the inflicting side is
// not a car. In that case the inflictor's definition must hold a coefficient above 0, which scales
// the result; with a car, the car's hooks scale it instead and the coefficient plays no part.
// Characters inflict nothing.
f32 ComputeCollisionDamage(f32 speedKmh, f32 massKg, EngineEntity* inflictor, EngineEntity* target,
                           EngineEntity* attackerCar, const RamDamageParams& params) {
  if (!inflictor || !target || AsCharacter(inflictor)) return 0.0f;
  f32 coef = 0.0f;
  if (const EntityDef* def = inflictor->Def(); def && def->scriptTable)
    def->scriptTable->GetFloat(kToCarsCoefKey, coef);
  if (!attackerCar && !(coef > 0.0f)) return 0.0f;
  const CollisionDamageHookTable& hooks = CollisionDamageHooks();
  f32 factor = 1.0f;
  if (::Projectile* shot = AsProjectile(inflictor))
    factor = shot->params.collision_damage_factor;
  else
    factor = Hook(hooks.inflictorFactor, inflictor, 1.0f);
  const f32 mass = std::min(massKg, RamDamage::kMaxMass);
  // With a speed power of 2, a mass power of 1, a coef of 100 and a minDamage of 5, 10 km/h and
  // 1000 kg give 100 * 1000 / 100 + 5 = 1005 before `factor`. minDamage is added before the
  // factors, so they scale it too.
  const f32 base =
      (std::pow(speedKmh, params.speedPower) * std::pow(mass, params.massPower) / params.coef + params.minDamage) * factor;
  f32 damage = 0.0f;
  if (!attackerCar) {
    damage = coef * base;
  } else {
    const f32 perk = hooks.perkFactor ? hooks.perkFactor(attackerCar, inflictor) : 1.0f;
    const f32 m = Hook(hooks.collisionModifier, attackerCar, 0.0f);
    // Bonuses add and penalties divide, so the factor stays above 0 for any finite modifier: 0.5
    // gives 1.5, -0.5 gives 1 / 1.5 or about 0.67, and -1 gives 0.5.
    const f32 modified = m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m);
    damage = perk * modified * (1.0f + Hook(hooks.componentBonus, attackerCar, 0.0f)) *
             Hook(hooks.carDamageMultiplier, attackerCar, 1.0f) * base;
  }
  // A power of 0 km/h with a negative exponent is infinite, for example, and must not reach a
  // health component.
  if (!std::isfinite(damage)) {
    CORE_LOG(LOG_ERROR, "Ram damage of %g km/h and %g kg is not finite; none is dealt", double(speedKmh), double(massKg));
    return 0.0f;
  }
  return damage;
}

f32 ApplyCollisionDamageToPart(EngineEntity* inflictor, EntityHandle attacker, EngineEntity* target,
                               const Vec3& position, const Vec3& direction, u32 collisionFlags, f32 amount) {
  // Written as a negated comparison so that a NaN amount is turned away along with zero and
  // negative ones.
  if (!inflictor || !target || !(amount > 0.0f)) return 0.0f;
  u32 flags = DMG_COLLISION;
  if (collisionFlags & 0x40u) flags |= DMG_HIGH_CAR_RESIST;
  if (!AsProjectile(inflictor)) flags |= DMG_CONTACT;
  DamageInfo request(inflictor, nullptr, amount, flags);
  request.attackerHandle = attacker;
  request.position = position;
  request.direction = direction;
  HealthComponent* health = HealthComponentType::Get(target);
  return health ? health->ApplyDamage(request) : 0.0f;
}

// Passes one hit through the parts in the order given. Each part is offered what ApplyDamage
// returned for the one before, less the penetration reduction: if 100 is offered, 80 returned and
// the reduction is 0.25, the next part is offered 60. A part without a health component returns 0
// and so ends the chain.
void ApplyRamDamageToParts(EngineEntity* inflictor, EntityHandle attacker, const StruckPart* parts, u32 count,
                           const Vec3& direction, f32 damage) {
  f32 h = damage;
  const f32 keep = 1.0f - RamDamage::PenetrationReduction();
  for (u32 i = 0; i < count && h > 0.0f; ++i)
    h = ApplyCollisionDamageToPart(inflictor, attacker, parts[i].part, parts[i].position, direction,
                                   parts[i].collisionFlags, h) *
        keep;
}

// [SECTION] Sides and the whole contact

namespace collisiondamage {
constexpr u32 kRamSweepMask = 0x20000000u;
constexpr f32 kCylinderMargin = 0.1f;

BaseEntity* AsBase(EntityHandle h) {
  EngineEntity* e = EntityIdTable::Get(h);
  return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
}

// Zero means no body to weigh; FLT_MAX stands for a body that is not dynamic, which the formulas
// later cap at kMaxMass.
f32 MassOf(EngineEntity* e) {
  RigidObject* body = MainBodyOf(e);
  if (!body || !body->body) return 0.0f;
  return IsDynamicBody(body) ? 1.0f / body->body->getInvMass() : FLT_MAX;
}

EntityHandle AttackerOf(EngineEntity* e) {
  if (!e) return kNoEntityHandle;
  if (AsCar(e)) return e->Handle();
  // The cast is unchecked, so callers may pass only a BaseEntity or null; ComputeCollisionSides
  // gets its entities through AsBase for this reason.
  const EntityHandle owner = static_cast<BaseEntity*>(e)->GetOwnerHandle();
  return owner != kNoEntityHandle ? owner : e->Handle();
}

// Keeps only the parts of one car.
class PartsOfCar final : public QueryIgnoreFilter {
 public:
  explicit PartsOfCar(const Car* car) : m_car(car) {}
  bool Ignore(void* object) override {
    CarPart* part = AsCarPart(Physics::OwnerOfBody(static_cast<const RigidObject*>(object)));
    return !part || part->FindParentCar() != m_car;
  }

 private:
  const Car* m_car;
};

// The parts of `car` whose hit boxes a swept sphere meets (the hit-collision world, where a car keeps
// its parts' boxes), each with its distance along the sweep and its box's entry flags.
class PartBoxes final : public QueryIgnoreFilter, public QueryHitVisitor {
 public:
  PartBoxes(HitWorldRays& world, const Car* car, f32 length, StruckPart* out, f32* distances, u32 capacity)
      : m_world(world), m_car(car), m_length(length), m_out(out), m_distances(distances), m_capacity(capacity) {}
  bool Ignore(void* object) override { return m_world.OwnerOf(object) != m_car; }
  void Visit(const QueryHit& hit) override {
    EngineEntity* entity = nullptr;
    u32 value = 0;
    m_world.ResolveHitOwner(hit.object, hit.shape, entity, value);
    CarPart* part = AsCarPart(entity);
    // The filter only matched the car that owns the object; the part is known after the hit is
    // resolved, so it is checked here, as is the room left in the output.
    if (!part || part->FindParentCar() != m_car || count >= m_capacity) return;
    m_out[count] = {part, hit.position, value};
    // Scaled from a fraction to a length so that StruckParts can sort these hits together with
    // those of the physics sweep.
    m_distances[count++] = std::max(hit.fraction, 0.0f) * m_length;
  }
  u32 count = 0;

 private:
  HitWorldRays& m_world;
  const Car* m_car;
  f32 m_length;
  StruckPart* m_out;
  f32* m_distances;
  u32 m_capacity;
};

// The parts of `car` in the side's cylinder, nearest first, each once: the bodies of the physics world
// and the hit boxes of the hit-collision world.
u32 StruckParts(const CollisionSide& side, Car* car, StruckPart* out, u32 capacity) {
  const PhysicsWorld* world = HitPresentationServices::Get().LevelPhysics();
  if (!world || !car || capacity == 0) return 0;
  // The sphere's centre starts a radius and a margin behind the contact, so its front begins just
  // before the contact point and ends exactly `height` past it. With a radius of 0.5 and a height
  // of 2, the centre runs from -0.6 to 1.5 and the front from -0.1 to 2.
  const Vec3 from = side.position - side.attackDirection * (side.radius + kCylinderMargin);
  const Vec3 sweep = side.attackDirection * (side.height + kCylinderMargin);
  constexpr u32 kMaxMet = 64;
  StruckPart met[kMaxMet];
  f32 distances[kMaxMet];
  u32 n = 0;
  SweepHitList hits;
  PartsOfCar filter(car);
  CollectSweepHits(world, side.radius, from, sweep, kRamSweepMask, side.entity->m_layerMask, &filter, hits);
  for (u32 i = 0; i < hits.count && n < kMaxMet; ++i, ++n) {
    met[n] = {hits.hits[i].entity, hits.hits[i].position, 0u};
    distances[n] = hits.hits[i].distance;
  }
  const f32 length = sweep.Length();
  if (HitWorldRays* boxes = SceneQueries::HitBoxesOf(world); boxes && length > 0.0f) {
    // Writes behind the physics hits in the same arrays and gets only the room that is left, so
    // both kinds share the limit of kMaxMet.
    PartBoxes gather(*boxes, car, length, met + n, distances + n, kMaxMet - n);
    boxes->SweepAll(QueryShape::Sphere(from, side.radius), sweep, side.entity->m_layerMask, &gather, gather);
    n += gather.count;
  }
  // Indices are sorted rather than the hits, which keeps `met` and `distances` paired. The sort is
  // stable, so at equal distance a physics hit stays ahead of a box hit.
  u32 order[kMaxMet];
  for (u32 i = 0; i < n; ++i) order[i] = i;
  StableSortSmall(order, order + n, [&](u32 x, u32 y) { return distances[x] < distances[y]; });
  u32 count = 0;
  for (u32 i = 0; i < n && count < capacity; ++i) {
    const StruckPart& m = met[order[i]];
    bool seen = false;
    // Going nearest first, the first hit of a part wins and its position and flags are the ones
    // kept.
    for (u32 j = 0; j < count && !seen; ++j) seen = out[j].part == m.part;
    if (!seen) out[count++] = m;
  }
  return count;
}
}  // namespace collisiondamage

using namespace collisiondamage;

// Works out both sides with A in the leading role. Accepted are a car against anything but a
// projectile, and a projectile against anything, apart from a B that is a character or the world
// root. A car as A with a projectile as B is refused, so that pair counts only when the projectile
// is A. Callers must test `valid` first, since a refused result may be partly filled.
CollisionSides ComputeCollisionSides(const CollisionContact& contact, u32 indexA, u32 indexB) {
  CollisionSides out;
  if (indexA > 1 || indexB > 1) return out;
  const CollisionContactSide& ca = contact.bodies[indexA];
  const CollisionContactSide& cb = contact.bodies[indexB];
  BaseEntity* a = AsBase(ca.entity);
  BaseEntity* b = AsBase(cb.entity);
  if (!a || !b || AsCharacter(b) || b == HitPresentationServices::Get().WorldRoot()) return out;
  const Vec3 d = ca.velocityBefore - cb.velocityBefore;
  const f32 relativeSpeed = d.Length() * 3.6f;
  out.relativeVelocity = d;
  // Bodies with almost no relative motion get a zero direction instead of a division by a length
  // near 0.
  out.a.attackDirection = d.LengthSq() > 1e-12f ? d.Normalized() : Vec3();
  out.b.attackDirection = -out.a.attackDirection;
  out.a.mass = MassOf(a);
  out.b.mass = MassOf(b);
  f32 speed = 0.0f;
  if (AsCar(a) && !AsProjectile(b)) {
    out.params = &RamDamage::Car();
    // For cars the speed is the larger velocity change of the two bodies, not the approach speed:
    // a car slowed from 20 to 15 m/s counts as 5 m/s, or 18 km/h, if the other body changed less.
    speed = std::max((ca.velocityBefore - ca.velocityAfter).Length(), (cb.velocityBefore - cb.velocityAfter).Length()) * 3.6f;
    // Anything that is not a car strikes back with the car's own mass, so a fixed obstacle does
    // not hit with the capped maximum.
    if (!AsCar(b)) out.b.mass = out.a.mass;
  } else if (AsProjectile(a)) {
    out.params = &RamDamage::Projectile();
    out.isProjectileCollision = true;
    speed = std::max(relativeSpeed, (ca.velocityAfter - cb.velocityAfter).Length() * 3.6f);
  } else {
    return out;
  }
  out.valid = true;
  CollisionSide* sides[2] = {&out.a, &out.b};
  BaseEntity* entities[2] = {a, b};
  const CollisionContactSide* records[2] = {&ca, &cb};
  // Depth follows the approach speed and is the same for both sides, while the radius below
  // follows each side's own mass.
  const f32 height = RamImpactHeight(*out.params, relativeSpeed);
  for (u32 i = 0; i < 2; ++i) {
    CollisionSide& s = *sides[i];
    s.entity = entities[i];
    s.attackerHandle = AttackerOf(entities[i]);
    s.speed = speed;
    s.position = records[i]->position;
    s.height = height;
    s.radius = RamImpactRadius(*out.params, s.mass);
  }
  return out;
}

void ResolveCollisionDamage(const CollisionContact& contact, u32 indexA, u32 indexB) {
  const CollisionSides sides = ComputeCollisionSides(contact, indexA, indexB);
  // A set read without a damage divisor deals nothing (its load said so once).
  if (!sides.valid || !(sides.params->coef > 0.0f)) return;
  Car* carA = AsCar(sides.a.entity);
  Car* carB = AsCar(sides.b.entity);
  TempMemoryScope scope;
  constexpr u32 kMaxParts = 64;
  StruckPart partsOfB[kMaxParts], partsOfA[kMaxParts];
  // A's cylinder finds B's parts and B's cylinder A's.
  const u32 nB = carB ? StruckParts(sides.a, carB, partsOfB, kMaxParts) : 0;
  const u32 nA = carA ? StruckParts(sides.b, carA, partsOfA, kMaxParts) : 0;
  // The nearest struck part stands for its car both as inflictor and as target, so its definition
  // and factor enter the formulas; without one, the side's entity does.
  EngineEntity* partA = nA ? partsOfA[0].part : sides.a.entity;
  EngineEntity* partB = nB ? partsOfB[0].part : sides.b.entity;
  const RamDamageParams& p = *sides.params;
  // What A suffers comes from B's speed, mass and car, and the other way round. Both amounts are
  // fixed before either is applied, so the damage dealt to A cannot alter what B receives.
  const f32 toA = ComputeCollisionDamage(sides.b.speed, sides.b.mass, partB, partA, carB, p);
  const f32 toB = ComputeCollisionDamage(sides.a.speed, sides.a.mass, partA, partB, carA, p);
  const CollisionDamageHookTable& hooks = CollisionDamageHooks();
  // Sent before any damage is applied, and also when both amounts are 0.
  if (hooks.notifyRam) {
    if (carA) hooks.notifyRam(carA, partA, sides.a.speed);
    if (carB) hooks.notifyRam(carB, partB, sides.b.speed);
  }
  // A car none of whose parts lie in the other's cylinder is struck as a whole, as its side's entity
  // already inflicts.
  if (toA > 0.0f) {
    if (nA) {
      ApplyRamDamageToParts(partB, sides.b.attackerHandle, partsOfA, nA, sides.b.attackDirection, toA);
    } else {
      ApplyCollisionDamageToPart(partB, sides.b.attackerHandle, sides.a.entity, sides.a.position,
                                 sides.b.attackDirection, 0, toA);
    }
  }
  if (toB > 0.0f) {
    if (nB) {
      ApplyRamDamageToParts(partA, sides.a.attackerHandle, partsOfB, nB, sides.a.attackDirection, toB);
    } else {
      ApplyCollisionDamageToPart(partA, sides.a.attackerHandle, sides.b.entity, sides.b.position,
                                 sides.a.attackDirection, 0, toB);
    }
  }
}

// Rebuilds the velocities before the impact from those the entities have now and the closing
// speed, split by inverse mass. For 1000 kg against 3000 kg closing at 8 m/s, the lighter side
// changed by 6 and the heavier by 2.
CollisionContact ContactOfEvent(const ContactEvent& event) {
  CollisionContact c;
  const EntityHandle handles[2] = {event.first, event.second};
  f32 inverseMass[2];
  for (u32 i = 0; i < 2; ++i) {
    const ContactSide& side = event.data.sides[i];
    const f32 mass = side.object ? side.object->mass : FLT_MAX;
    // Missing, non-positive or huge masses count as immovable with an inverse of 0, leaving the
    // whole change to the other side. If both are immovable, the sum is 0 and neither gets a
    // share.
    inverseMass[i] = mass > 0.0f && mass < RamDamage::kMaxMass * 1000.0f ? 1.0f / mass : 0.0f;
  }
  const f32 sum = inverseMass[0] + inverseMass[1];
  const f32 closing = std::isfinite(event.data.closingSpeed) ? event.data.closingSpeed : 0.0f;
  for (u32 i = 0; i < 2; ++i) {
    CollisionContactSide& out = c.bodies[i];
    out.entity = handles[i];
    out.position = event.data.sides[i].point;
    EngineEntity* e = EntityIdTable::Get(handles[i]);
    out.velocityAfter = e ? e->GetLinearVelocity() : Vec3();
    // The solver pushed this side away from the other, against its normal, by its share of the change.
    const f32 share = sum > 0.0f ? closing * inverseMass[i] / sum : 0.0f;
    const Vec3 n = event.data.sides[i].normal;
    out.velocityBefore = n.IsValid() ? out.velocityAfter + n * share : out.velocityAfter;
  }
  return c;
}

// `side` becomes A and the opposite one B, which matters because ComputeCollisionSides treats them
// differently. The range check must come before `1u - side`, which would wrap for a larger value.
void ResolveContactDamage(const ContactEvent& event, u32 side, u32 /*point*/) {
  if (!RamDamage::Loaded() || side > 1 || event.state == ContactRecord::END) return;
  ResolveCollisionDamage(ContactOfEvent(event), side, 1u - side);
}
