// A perk's explosion (see PerkExplodeComponent.h).
#include "Game/Car/PerkExplodeComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

// Gives a car or car part an explosion set up by the "perk_explode_params" table of its
// definition. `TryInit` makes the component and reads the table; `ApplyModifiers` then works five
// of the values out again with the car's modifiers. The perk stage machine asks for detonation
// through the hooks installed at registration, and a live enemy in the detonation volume sets
// `armed`. That flag links the two halves: `CheckDetonation` sets it, `Explode` needs it and
// clears it after the blast, so a check must come before each explosion.
u32 PerkExplodeComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PerkExplodeComponent::s_kind = PerkExplodeComponentType::Describe("PerkExplodeComponent");

namespace perkexplode {
constexpr u32 kRelationshipEnemy = 2;

// Looked up by name on each call, so a changed variable counts from the next call; `fallback`
// stands in when no such variable exists.
f32 CVarValue(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}

// A missing key and a NaN or infinite value both give `fallback`, which keeps a bad definition
// from spreading NaN through the damage sums. The fallback itself is not checked.
f32 Key(const ScriptTable& t, const char* key, f32 fallback) {
  f32 v = fallback;
  return t.GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}

bool Dying(const EngineEntity& e) { return e.IsRemoved() || (e.m_stateFlags & ENTITY_DEAD) != 0; }

// A part counts as its car; anything else as itself.
EngineEntity* UnitOf(EngineEntity* e) {
  if (!e) return nullptr;
  // A part without an owner car falls through and counts as itself, so the result is null only for
  // a null entity.
  if (AsCarPart(e))
    if (Car* car = GetOwnerCar(e)) return car;
  return e;
}

const BaseEntity* GameEntityOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e) : nullptr;
}

// Live enemies of the owner's unit that take part in queries, its own parts and projectile shields left out.
class EnemyFilter final : public EntityQueryFilter {
 public:
  // The owner's unit is found once here, not for each body tested; the filter is built anew for
  // each check, so a part that changed cars is seen correctly.
  explicit EnemyFilter(EngineEntity& owner) : m_owner(owner), m_ownerUnit(UnitOf(&owner)) {}
  // True means the body is skipped. The first entity that is not rejected is enough to arm the
  // explosion.
  bool Reject(EngineEntity* bodyOwner, EngineEntity* hit, u32) override {
    EngineEntity* e = hit ? hit : bodyOwner;
    if (!e || Dying(*e) || (e->m_stateFlags & kEntityStateNotTargetable) != 0 || !e->World()) return true;
    if (GetProjectileFeedback().IsShield(e)) return true;
    EngineEntity* unit = UnitOf(e);
    // Units are compared, not entities, so another part of the same car is left out as well as the
    // owner itself.
    if (unit == &m_owner || unit == m_ownerUnit || (unit && unit->Handle() == m_owner.Handle())) return true;
    const BaseEntity* mine = GameEntityOf(m_ownerUnit);
    const BaseEntity* theirs = GameEntityOf(unit);
    // Relationships are compared only when both units are game entities, and then a missing table
    // rejects. If either is not one, no relationship can be asked for and the entity counts as a
    // target.
    if (mine && theirs) {
      const RelationshipTable* table = RelationshipTable::Get();
      return !table || table->GetRelationship(mine->RelationshipGroup(), theirs->RelationshipGroup()) != kRelationshipEnemy;
    }
    return false;
  }

 private:
  EngineEntity& m_owner;
  EngineEntity* m_ownerUnit;
};

// A `bone` of -1 would not be a valid index, so it is raised to 0, the root.
Matrix4 BoneMatrix(const PerkExplodeComponent& c) { return c.entity->BoneWorldMatrix(std::max(c.bone, 0)); }

}  // namespace perkexplode

using namespace perkexplode;

// The match is exact and case-sensitive; null and any other word give 3. `FillBlast` hands the
// number on as the blast's type.
i32 PerkExplodeComponent::BlastTypeOf(const char* text) {
  if (!text) return 3;
  if (std::strcmp(text, "high_explosive") == 0) return 0;
  if (std::strcmp(text, "shrapnel") == 0) return 1;
  if (std::strcmp(text, "cumulative") == 0) return 2;
  return 3;
}

PerkExplodeComponent* PerkExplodeComponent::Find(const EngineEntity* entity) { return PerkExplodeComponentType::Get(entity); }

// Null on a replica, without the parameter table or without a store for this entity. Calling it
// again for the same entity keeps the component but reads its values anew and disarms it.
PerkExplodeComponent* PerkExplodeComponent::TryInit(const ScriptTable& def, EngineEntity& entity) {
  if (entity.IsReplica() || !def.IsValid()) return nullptr;
  ScriptTable params;
  if (!def.GetTable("perk_explode_params", params) || !params.IsValid()) return nullptr;
  if (!PerkExplodeComponentType::StorageOf(&entity)) return nullptr;
  // Has to be asked before `GetOrAdd`, after which the component would be found in any case; it
  // keeps a repeated call from marking the entity as carried twice.
  const bool fresh = Find(&entity) == nullptr;
  PerkExplodeComponent* c = PerkExplodeComponentType::GetOrAdd(&entity);
  if (c) {
    c->ReadParams(def);
    if (fresh) CarPartsTally::MarkCarried(CarPartsTally::Kind::PerkExplode);
  }
  return c;
}

void PerkExplodeComponent::ReadParams(const ScriptTable& def) {
  // New parameters drop a detonation already found, as it was judged with the old volume.
  armed = false;
  ScriptTable p;
  const bool has = def.GetTable("perk_explode_params", p) && p.IsValid();
  if (has) {
    // A number is read as its text, which names no type.
    const ScriptValueType type = p.GetFieldType("blast_type");
    // A missing key, or one of another type, leaves `blastType` as it was, unlike the values
    // below, which go back to their defaults.
    if (type == ScriptValueType::String) {
      const char* text = nullptr;
      blastType = p.GetString("blast_type", text) ? BlastTypeOf(text) : 3;
    } else if (type == ScriptValueType::Number) {
      blastType = 3;
    }
  }
  auto F = [&](const char* key, f32 fallback) { return has ? Key(p, key, fallback) : fallback; };
  blastDamage = F("blast_damage", 0.0f);
  blastRadius = F("blast_radius", 0.0f);
  blastImpulse = F("blast_impulse", 0.0f);
  ownerVulnerability = std::max(F("blast_owner_vulnerability", 1.0f), 0.0f);
  calcinationInc = F("blast_calcination_inc", 0.0f);
  ignoreDistCoef = false;
  if (has) p.GetBool("ignore_blast_dist_coef", ignoreDistCoef);
  shrapnelCount = 10;
  if (has) {
    i32 n = 10;
    if (p.GetInt("blast_shrapnel_count", n)) shrapnelCount = n;
  }
  shrapnelDist = F("blast_shrapnel_dist", 0.0f);
  shrapnelDistCoef = F("blast_shrapnel_dist_coef", 1.0f);
  cumulativeRadius = F("cumulative_blast_radius", 0.0f);
  cumulativeDepth = F("cumulative_blast_depth", 0.0f);
  cumulativeInitialReduceCoef = F("cumulative_blast_initial_reduce_coef", 1.0f);
  cumulativeReduceAddModifier = F("cumulative_blast_reduce_add_modifier", 0.0f);
  // The console variable is read now and its value kept, so a later change reaches this component
  // only when the parameters are read again.
  impulseToBreakable = F("blast_impulse_to_breakable", CVarValue("breakable_defaultBlastImpulse", 0.0f));
  leviathanDamageCoef = std::max(F("leviathan_damage_coef", 1.0f), 0.0f);
  detonationRadius = F("detonation_radius", 0.0f);
  // The bone of an animated model; the root otherwise.
  bone = -1;
  // Only an animated model is asked for the bone; a negative answer becomes 0 below.
  if (entity && entity->IsA(AnimatedEntity::s_class)) bone = entity->GetBoneIndex(NameTable::Intern(StringView("perk_explode")));
  if (bone < 0) bone = 0;
  // The box is centred on the bone; a flat or missing one is a unit cube.
  Vec3 size(1.0f, 1.0f, 1.0f);
  Vec3 given;
  // The three sizes are taken together or not at all: (4, 2, 0) gives the whole unit cube, not a
  // box with one side replaced.
  if (has && p.GetVec3("detonation_box", given) && given.x > 0.0f && given.y > 0.0f && given.z > 0.0f &&
      std::isfinite(given.x) && std::isfinite(given.y) && std::isfinite(given.z))
    size = Vec3(given.x, given.y, given.z);
  // Half the size to each side: (4, 2, 1) gives a maximum of (2, 1, 0.5) and a minimum of (-2, -1,
  // -0.5).
  detonationBoxMax = Vec3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
  detonationBoxMin = Vec3(-detonationBoxMax.x, -detonationBoxMax.y, -detonationBoxMax.z);
}

// Starts from the definition's numbers, not from the fields, so repeated calls do not pile
// modifiers up. It must follow `ReadParams`, which would overwrite the results.
void PerkExplodeComponent::ApplyModifiers(const ScriptTable& def, const CarModifierSet* modifiers,
                                          const CarModifierTarget* target) {
  ScriptTable p;
  const bool has = def.GetTable("perk_explode_params", p) && p.IsValid();
  struct Value {
    const char* key;
    f32 fallback;
    f32 value;
  };
  // The order matters: the assignments after the loop pick the results by index.
  Value v[5] = {{"blast_damage", 0.0f, 0.0f},
                {"blast_radius", 1.0f, 0.0f},
                {"cumulative_blast_radius", 1.0f, 0.0f},
                {"cumulative_blast_depth", 1.0f, 0.0f},
                {"blast_impulse", 0.0f, 0.0f}};
  for (Value& x : v) {
    x.value = has ? Key(p, x.key, x.fallback) : x.fallback;
    // The set counts only for a class below 3 (it checks the target's class itself).
    if (modifiers && target && !modifiers->Empty()) modifiers->Apply(x.value, StringView(x.key), *target);
    // No item stat modifiers reach the component yet, so their {add, multiply} pair is neutral.
    if (!std::isfinite(x.value)) x.value = x.fallback;
  }
  blastDamage = v[0].value;
  // `std::clamp` lets NaN through, so the finite check in the loop has to come first. Damage and
  // impulse have no limits here.
  blastRadius = std::clamp(v[1].value, kMinRadius, kMaxRadius);
  cumulativeRadius = std::clamp(v[2].value, kMinRadius, kMaxRadius);
  cumulativeDepth = std::clamp(v[3].value, kMinRadius, kMaxRadius);
  blastImpulse = v[4].value;
}

// Once true, the answer stays true even if the enemy leaves, until `Explode` or `ReadParams`
// clears it. A dead or removed owner gives false even when armed.
bool PerkExplodeComponent::CheckDetonation() {
  if (!entity || Dying(*entity)) return false;
  if (armed) return true;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return armed;
  const Matrix4 m = BoneMatrix(*this);
  EnemyFilter filter(*entity);
  // A positive radius picks the sphere and the box is then ignored; the box serves when the radius
  // is zero or negative.
  if (detonationRadius > 0.0f) {
    armed = OverlapSphereAny(world, QuerySphere{m.Translation(), detonationRadius}, true, kOverlapMask, &filter);
  } else if (detonationBoxMax.x >= detonationBoxMin.x && detonationBoxMax.y >= detonationBoxMin.y &&
             detonationBoxMax.z >= detonationBoxMin.z) {
    // The corners are turned into a centre and half sizes. With the box from `ReadParams` the
    // centre is (0, 0, 0), so the query sits right on the bone.
    const Vec3 localCentre((detonationBoxMin.x + detonationBoxMax.x) * 0.5f, (detonationBoxMin.y + detonationBoxMax.y) * 0.5f,
                           (detonationBoxMin.z + detonationBoxMax.z) * 0.5f);
    const Vec3 half((detonationBoxMax.x - detonationBoxMin.x) * 0.5f, (detonationBoxMax.y - detonationBoxMin.y) * 0.5f,
                    (detonationBoxMax.z - detonationBoxMin.z) * 0.5f);
    // The box takes the bone's rotation and turns with it, which the sphere has no need of.
    OverlapQuery box(m.TransformPoint(localCentre), half, Quat::FromMatrix(m));
    armed = box.Test(world, kOverlapMask, &filter);
  }
  return armed;
}

// `m` is the finished damage multiplier and `r` the finished radius; the other values come from
// the fields and console variables.
void PerkExplodeComponent::FillBlast(BlastDamageParams& b, const Car& car, f32 m, f32 r) const {
  const Matrix4 bm = BoneMatrix(*this);
  b.type = blastType;
  b.position = bm.Translation();
  // The direction is the entity's own -Z axis, while the position comes from the bone, so a turned
  // bone moves the blast but does not tilt it.
  b.direction = entity->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // The car is source and credited source even when a part explodes; the part is named as `owner`.
  b.source = const_cast<Car*>(&car);
  b.creditedSource = car.Handle();
  b.owner = entity->Handle();
  b.damageType = static_cast<u32>(damageKind);
  b.radius = r;
  b.damage = m * blastDamage;
  b.impulseToBreakable = impulseToBreakable;
  b.calcinationIncrement = calcinationInc;
  b.ownerVulnerability = ownerVulnerability;
  b.originOffset = CVarValue("BlastOriginOffset", 0.2f);
  b.falloffDistance = CVarValue("BlastCoefFalloffDistance", 0.2f);
  b.coefAtMaxDist = CVarValue("BlastCoefAtMaxDist", 0.1f);
  // The car has no leviathan damage scale of its own yet: 1.
  b.leviathanCoef = leviathanDamageCoef;
  b.damageScale = 1.0f;
  b.ignoreDistanceCoef = ignoreDistCoef;
  // A negative count becomes 0; cast directly, -1 would turn into 4294967295 pieces.
  b.shrapnelCount = shrapnelCount > 0 ? static_cast<u32>(shrapnelCount) : 0u;
  b.shrapnelDistance = shrapnelDist;
  b.shrapnelDistanceCoef = shrapnelDistCoef;
  b.cumulativeRadius = cumulativeRadius;
  b.cumulativeDepth = cumulativeDepth;
  b.cumulativeInitialReduceCoef = cumulativeInitialReduceCoef;
  b.cumulativeReduceAddModifier = cumulativeReduceAddModifier;
}

// Each early return leaves `armed` set, so an explosion refused for want of a live car can still
// happen on a later call.
void PerkExplodeComponent::Explode() {
  if (!armed || !entity || Dying(*entity)) return;
  Car* car = GetOwnerCar(entity);
  if (!car || Dying(*car)) return;
  f32 m = car->GetDamageMul(static_cast<u32>(damageKind), Car::DamageMulOptions{});
  // The perk's bonus is a fraction added to 1: a car multiplier of 1.2 and a bonus of 0.25 give
  // 1.5, and a `blastDamage` of 200 then deals 300 before any spot boost.
  if (const PerkComponent* perk = PerkComponent::Find(entity))
    m *= 1.0f + perk->GetModifiers(PerkModValueType::damage).multiply;
  // A part's blast also takes the spot boost its welded neighbours give it; the car's own blast the
  // boost of the spot perks welded to the car.
  if (const CarPart* part = AsCarPart(entity))
    m = ApplyPerkMultiplier(m, part->m_spotBoost);
  else if (entity == car)
    m = ApplyPerkMultiplier(m, car->m_spotPerks.boost);
  // The car's blast-radius scale is 1 until the car has one of its own.
  const f32 r = (1.0f + car->GetBlastRadiusBonus()) * blastRadius;
  BlastDamageParams b;
  // The car's radius bonus is a fraction too: 0.1 on a `blastRadius` of 5 makes `r` 5.5.
  FillBlast(b, *car, m, r);
  Projectile::DoBlastDamage(b);
  CarPartsTally::CountAct(CarPartsTally::Kind::PerkExplode);
  CORE_LOG(LOG_INFO, "car %u: perk explosion, damage %.0f radius %.1f", car->NetworkId(), b.damage, b.radius);
  HitGeometry g;
  g.position = b.position;
  // The normal points back against the blast direction, as if the blast had struck a surface below
  // the entity.
  g.normal = -b.direction.Normalized();
  g.direction = b.direction;
  g.radius = blastRadius;
  g.impulse = blastImpulse;
  if (const BaseEntity* owner = GameEntityOf(entity)) PresentEntityBlast(*owner, g);
  // One detonation pays for one blast; the next needs a new successful `CheckDetonation`.
  armed = false;
}

// Safe to call with nothing armed, as each `Explode` then returns at once. Before registration
// there is no type to look components up by, hence the early return.
void ExplodeCarPerkComponents(Car& car) {
  if (PerkExplodeComponent::s_typeId == ComponentKind::kUnregistered) return;
  if (PerkExplodeComponent* own = PerkExplodeComponent::Find(&car)) own->Explode();
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* part = car.PartAt(i))
      if (PerkExplodeComponent* c = PerkExplodeComponent::Find(part)) c->Explode();
}

namespace perkexplode {
bool HasExplode(const EngineEntity& owner) { return PerkExplodeComponent::Find(&owner) != nullptr; }
// A replica answers false and leaves the decision to the authority; so does an owner without the
// component.
bool Detonation(EngineEntity& owner) {
  if (owner.IsReplica()) return false;
  PerkExplodeComponent* c = PerkExplodeComponent::Find(&owner);
  return c && c->CheckDetonation();
}
}  // namespace perkexplode

// The component type is registered before the hooks that look it up are installed.
void RegisterPerkExplodeComponents() {
  PerkExplodeComponentType::Register();
  PerkComponentServices& hooks = PerkComponentHooks();
  hooks.hasExplode = &perkexplode::HasExplode;
  hooks.detonation = &perkexplode::Detonation;
}
