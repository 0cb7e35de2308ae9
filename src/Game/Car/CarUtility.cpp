// Small car operations: the kill record, the leviathan weapon-group masks, the concealment zones a
// car spawned, the death record that travels with a car's death, the propeller queries, climbing, the
// ground distance of a flying car, the pushes of what stands on the car, the perk flag and the spot
// perks, power-group shares and spawning by definition name.
#include <algorithm>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Projectile/PhysicMine.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

// Holds mostly independent operations on a car and its parts, which share the car's members but no
// common flow. Other entities are kept as handles and resolved when needed, because they may have
// gone in the meantime. Perk results are gathered again from the current parts and welds. Vehicle
// pushes are added to running sums on m_vehicle, and power shares are worked out in two steps,
// first for the group and then for one value. PrepareForDesign has to run before the vehicle
// exists.
extern CVar car_leviathanWeaponGroups;
extern CVar Car_EnableAdditionalMass;

namespace carutility {
// A full list drops the entry, but the activation event still goes out.
void AppendKill(Car& car, u8 kind) {
  if (car.m_recentKillCount < Car::kMaxRecentKills) car.m_recentKills[car.m_recentKillCount++] = kind;
  car.AddActivationEvent(kind);
}
}  // namespace carutility

void Car::RecordKill(EngineEntity* victim) {
  // Set before the victim is looked at, so a victim that is no car, or none at all, also updates
  // the time.
  m_lastKillTime = g_FrameTimer.gameTime;
  const Car* v = victim ? AsCar(victim) : nullptr;
  if (!v) return;
  // Packs two flags above a constant 1: a plain car gives 1, a nested one 3, one deployed by a
  // skill 5, and both together 7.
  const u8 kind = static_cast<u8>(1 + 2 * (v->m_nestedCar ? 1 : 0) + 4 * (v->m_deployedBySkill ? 1 : 0));
  carutility::AppendKill(*this, kind);
  // The owner is credited too, one level up. Its own m_lastKillTime stays as it was.
  if (m_deployedBySkill)
    if (Car* owner = AsCar(EntityIdTable::Get(m_ownerCar))) carutility::AppendKill(*owner, kind);
}

namespace {
// A missing definition, table or key counts as false.
bool DisablesAimAssistByHarpoon(const EngineEntity& e) {
  bool on = false;
  if (const ScriptTable* table = e.Def() ? e.Def()->scriptTable : nullptr) table->GetBool("disable_aim_assist_by_harpoon", on);
  return on;
}
}  // namespace

// The cheap tests on the target come first and the walk over the ropes last, since that one visits
// entities beyond the two involved.
bool Car::CanAimAssistTarget(const EngineEntity* entity) const {
  if (!entity || entity == this || entity->IsRemoved() || (entity->m_stateFlags & ENTITY_DEAD)) return false;
  if ((entity->m_sceneFlags & ENTITY_SCENE_HIDDEN) || (entity->m_layerMask & m_layerMask) == 0) return false;
  if (!AggroTargetComponentType::Get(entity) || IsFriendlyTo(this, entity)) return false;
  if (AreRelatedEntities(this, entity)) return false;
  // Without the hook no rope can be examined, so none blocks.
  if (!Gameplay().forEachRope) return true;
  struct Search {
    const Car* car;
    bool blocked;
  } search{this, false};
  // The callback captures nothing, so the car and the result travel through the context pointer.
  Gameplay().forEachRope(
      World(),
      [](EngineEntity* first, EngineEntity* second, void* context) {
        Search& s = *static_cast<Search*>(context);
        // The first end must belong to this car and the second must carry the flag. The target is
        // not compared, so one such rope blocks aim assist on other targets as well.
        if (AreRelatedEntities(first, s.car) && second && !second->IsRemoved() && DisablesAimAssistByHarpoon(*second))
          s.blocked = true;
        // False ends the walk once the answer is settled.
        return !s.blocked;
      },
      &search);
  return !search.blocked;
}

// The console variable and the car class are tested on reading, while the setter stores the bit
// regardless. Group 3 is bit value 8, and groups outside 0 to 7 are never autonomous.
bool Car::IsLeviathanGroupAutonomous(i32 group) const {
  return car_leviathanWeaponGroups.Int() != 0 && m_carClass == 1 && group >= 0 && group <= 7 &&
         (m_autonomousMask & (1u << group)) != 0;
}
// Uses a mask of its own, so a group can be set in both.
bool Car::IsLeviathanGroupSemiAutonomous(i32 group) const {
  return car_leviathanWeaponGroups.Int() != 0 && m_carClass == 1 && group >= 0 && group <= 7 &&
         (m_semiAutonomousMask & (1u << group)) != 0;
}
// The range test keeps the shift inside the 8-bit mask. Turning on group 3 in a mask of 1 gives 9,
// and turning it off again gives 1.
void Car::SetLeviathanGroupAutonomous(i32 group, bool on) {
  if (group < 0 || group > 7) return;
  m_autonomousMask = static_cast<u8>(on ? m_autonomousMask | (1u << group) : m_autonomousMask & ~(1u << group));
  MarkNetDirty();
}
void Car::SetLeviathanGroupSemiAutonomous(i32 group, bool on) {
  if (group < 0 || group > 7) return;
  m_semiAutonomousMask = static_cast<u8>(on ? m_semiAutonomousMask | (1u << group) : m_semiAutonomousMask & ~(1u << group));
  MarkNetDirty();
}

// Keeps at most two handles, in the order they were added, so index 0 is the oldest.
void Car::AddConcealmentZone(EngineEntity* zone) {
  if (m_concealmentZones.Size() >= 2) {
    // Dead handles go first; with two still standing the oldest is removed.
    for (u32 i = 0; i < m_concealmentZones.Size();) {
      EngineEntity* e = EntityIdTable::Get(m_concealmentZones[i]);
      if (!e || e->IsRemoved()) {
        // The index stays put, because the next handle slides into this place.
        m_concealmentZones.EraseAt(i);
      } else {
        ++i;
      }
    }
    if (m_concealmentZones.Size() >= 2) {
      // The entity is removed while its handle is still in the list; the entry goes right after.
      if (EngineEntity* oldest = EntityIdTable::Get(m_concealmentZones[0])) oldest->Remove();
      m_concealmentZones.EraseAt(0);
    }
  }
  m_concealmentZones.PushBack(zone ? zone->Handle() : kNoEntityHandle);
}

// An absent record ends after its first flag. The order of the fields must match
// ReadCarDeathRecord.
void WriteCarDeathRecord(BitStream& out, const CarDeathRecord& record) {
  out.WriteBool(record.present);
  if (!record.present) return;
  out.WriteCompactIndex(record.killerSlot);
  for (bool f : record.flags) out.WriteBool(f);
}

bool ReadCarDeathRecord(BitStream& in, CarDeathRecord& out) {
  // Clears the result of earlier reads, so the test below speaks for this record alone. A caller
  // that cares about those must check them first.
  in.m_allReadOk = true;
  // Reads into a local, so a stream that ends too early leaves a default record in out and not a
  // half-filled one.
  CarDeathRecord r;
  r.present = in.ReadBool();
  if (r.present) {
    r.killerSlot = in.ReadCompactIndex();
    for (bool& f : r.flags) f = in.ReadBool();
  }
  if (!in.m_allReadOk) {
    out = CarDeathRecord{};
    return false;
  }
  out = r;
  return true;
}

// ---- propellers, climbing and the ground under a flying car ----

CarPropellerStateHooks& CarPropellerStates() {
  static CarPropellerStateHooks hooks;
  return hooks;
}

// Two propellers are enough by themselves. A single one needs a tail propeller among the car's
// parts, or the flight query's consent.
bool Car::HasPropellerControl() const {
  if (m_propellers.Empty()) return false;
  if (m_propellers.Size() >= 2) return true;
  for (u32 i = 0; i < PartCount(); ++i)
    if (const CarPart* p = PartAt(i); p && !p->IsRemoved() && p->kind == kWheelTailPropeller) return true;
  EngineEntity* e = m_propellers[0].part != kNoEntityHandle ? EntityIdTable::Get(m_propellers[0].part) : nullptr;
  return e && CarPropellerStates().flightQuery && CarPropellerStates().flightQuery(*e);
}

bool Car::IsMovingUp() const {
  // The last test asks that the car's up axis still points upward: tilted by 60 degrees its y is
  // 0.5 and passes, at 120 degrees it is -0.5 and fails.
  return m_contacts.walkerJump && !m_verticalLegs.Empty() && m_contacts.touchingVerticalLeg > 0 && m_vehicle &&
         GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y > 0.0f;
}

void Car::UpdateGroundDistance() {
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  // The trace is spent just on the local player's car, and then only while a propeller is active.
  if (local < 0 || GetEntityPlayerIndex(this) != local || !HasActivePropeller()) return;
  const f64 now = g_FrameTimer.gameTime;
  // A time of 0 means not measured yet. After a measurement at 10.0 the next can come at 10.5.
  if (m_groundDistanceTime != 0.0 && now < m_groundDistanceTime + 0.5) return;
  // Stamped before the world is looked up, so a missing world is also retried at that pace.
  m_groundDistanceTime = now;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  if (!query.physicsWorld) return;
  // Starts at the centre of the local bounds, so the distance is measured from there and not from
  // the underside.
  const Vec3 from = GetTransform().TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
  TraceHit hit;
  Physics::TraceLine(hit, query, from, from - Vec3(0, 200, 0), nullptr, 0x800E, m_layerMask);
  // -1 stands for nothing found within the 200 units below.
  m_groundDistance = hit.owner || hit.fraction < 1.0f ? hit.distance : -1.0f;
}

void Car::RemoveLinkedEntity() {
  if (IsReplica() || m_linkedEntity == kNoEntityHandle) return;
  EngineEntity* e = EntityIdTable::Get(m_linkedEntity);
  // Cleared before the removal, so code that runs during it no longer finds a linked entity here.
  m_linkedEntity = kNoEntityHandle;
  if (!e || e->IsRemoved()) return;
  // The car does not hear of a removal it makes itself.
  if (BaseEntity* linked = EntityIdTable::GetAs<BaseEntity>(e->Handle())) linked->m_destroyCallbacks.Remove(Handle());
  e->Remove();
}

// ---- pushes from what stands on the car ----

void Car::AddVehiclePush(const Vec3& direction, const Vec3& torque) {
  if (!m_vehicle) return;
  // Adds to the sums, so several pushes act together.
  m_vehicle->accumulatedHitDirection += btVector3(direction.x, direction.y, direction.z);
  m_vehicle->accumulatedHitTorque += btVector3(torque.x, torque.y, torque.z);
}

// Turns one contact into up to three sums on the vehicle: extra mass from the downward load, a
// unit direction, and a torque about the centre of mass.
void Car::AddContactPush(EngineEntity* other, const RigidObject* contactBody, const Vec3& impulse, const Vec3& point) {
  if (!m_vehicle || m_wreck || IsRemoved() || !contactBody || !m_vehicle->body) return;
  const u32 a = contactBody->Group(), b = m_vehicle->body->Group();
  // Both groups are range-checked first, because one indexes the mask table and the other is the
  // shift. Groups 2 and 5 test bit 5 of word 2.
  if (a >= kCollisionGroupCount || b >= kCollisionGroupCount || !((Physics::GroupMasks().words[a] >> b) & 1u)) return;
  Car* otherCar = other ? AsCar(other) : nullptr;
  if (otherCar && otherCar->m_wreck) return;
  // A friend pushes nothing (the marker that would let one through has no owner yet).
  if (other && IsFriendlyTo(this, other)) return;
  if (Car_EnableAdditionalMass.Int() != 0 && !(other && AsPhysicMine(other))) {
    // The load along gravity: the push's share of a 30 Hz step over the body's gravity, weighted by how
    // much of the other car's running gear is off the ground.
    const Vec3 down(0, -1, 0);
    // Positive for a downward impulse. An upward one gives a negative value and adds no mass
    // below.
    f32 along = Dot(impulse, down);
    if (otherCar) along *= otherCar->GetRunningGearRatio();
    const btRigidBody* body = contactBody->body;
    const f32 g = body ? Dot(Vec3(body->getGravity().x(), body->getGravity().y(), body->getGravity().z()), down) : 0.0f;
    // With a downward load of 327 and a gravity of 9.81 this gives about 1000. A body without
    // downward gravity gives 0, which avoids the division.
    const f32 mass = g > 1e-6f ? 29.999998f / g * along : 0.0f;
    if (along > 0.0f && std::isfinite(mass)) m_vehicle->additionalMass += mass;
  }
  const f32 lengthSq = impulse.LengthSq();
  // An impulse shorter than about 1e-6 gives a zero direction, as dividing by its length would
  // blow up.
  const Vec3 direction = lengthSq > 1e-12f ? impulse * (1.0f / std::sqrt(lengthSq)) : Vec3();
  // The direction has unit length, so the strength of the impulse reaches this call through the
  // torque.
  AddVehiclePush(direction, Cross(impulse, point - GetPhysicsCMassPos()));
}

// ---- perks on the whole car ----

void Car::UpdatePerkFlag() {
  auto flagOf = [](const EngineEntity* e) {
    const PerkComponent* c = PerkComponent::Find(e);
    return c && c->IsPerkEffectActive();
  };
  // Computed afresh from the car and then its parts, stopping at the first active effect. A flag
  // set earlier does not linger.
  bool flag = flagOf(this);
  for (u32 i = 0; i < PartCount() && !flag; ++i) {
    const CarPart* p = PartAt(i);
    // Parts that are dead, destroyed in place, disabled or hidden cannot switch the flag on.
    if (!p || p->IsRemoved() || (p->m_stateFlags & ENTITY_DEAD) || p->destroyedInPlace || p->m_disabled ||
        (p->m_sceneFlags & ENTITY_SCENE_HIDDEN))
      continue;
    flag = flagOf(p);
  }
  m_perkFlag = flag;
}

namespace carutility {
// Adds a handle once, so a repeated visit to the same entity does not list the absorber twice.
void AddAbsorber(EngineEntity& at, EntityHandle absorber) {
  DamageAbsorptionComponent* c = DamageAbsorptionComponent::GetOrAdd(&at);
  if (!c) return;
  for (EntityHandle h : c->absorbers)
    if (h == absorber) return;
  c->absorbers.PushBack(absorber);
}
// Turns NaN and infinity into 0, as a single one would spoil the whole sum it is added to.
f32 Finite(f32 v) { return std::isfinite(v) ? v : 0.0f; }
}  // namespace carutility

// Each working spot perk acts on what its part is directly welded to, be it the car or another
// part. The car's own absorbers and m_spotPerks start from nothing on each call, while
// m_spotProtection and m_spotBoost of the parts are added to and not reset here.
void Car::ApplyEnginePerks() {
  if (DamageAbsorptionComponent* own = DamageAbsorptionComponent::Get(this)) own->absorbers.Clear();
  m_spotPerks = SpotPerks{};
  const u64 engine = ItemTagDef::TagMask(StringView("engine"));
  // The car's boost factor on an engine's spot boost (no owner gives the car one yet).
  constexpr f32 kBoostFactor = 1.0f;
  for (EntityHandle h : m_partLists.perkParts) {
    CarPart* perkPart = AsCarPart(EntityIdTable::Get(h));
    if (!perkPart || perkPart->IsRemoved() || !perkPart->perk.def) continue;
    const PerkDef& d = *perkPart->perk.def;
    if (d.mechanics != PerkMechanic::FUNC_SPOT_PROTECTION_INC && d.mechanics != PerkMechanic::FUNC_SPOT_BOOST &&
        d.mechanics != PerkMechanic::FUNC_SPOT_DAMAGE_ABSORPTION)
      continue;
    // A spot perk without power gives nothing.
    if (perkPart->IsSwitchedOff()) continue;
    // Without a weld component the perk part has no neighbours to act on.
    const WeldGraphComponent* weld = WeldGraphComponentType::Get(perkPart);
    if (!weld) continue;
    auto visit = [&](EntityHandle linked) {
      EngineEntity* e = EntityIdTable::Get(linked);
      if (!e || e->IsRemoved() || e == perkPart) return;
      CarPart* part = e == this ? nullptr : AsCarPart(e);
      // Something that is neither this car nor a car part gets no effect.
      if (e != this && !part) return;
      switch (d.mechanics) {
        case PerkMechanic::FUNC_SPOT_PROTECTION_INC:
          if (part)
            part->m_spotProtection += carutility::Finite(d.perk_protection);
          else
            m_spotPerks.protection += carutility::Finite(d.perk_protection);
          break;
        case PerkMechanic::FUNC_SPOT_BOOST: {
          // Three outcomes with three different numbers: the car takes perk_param, an engine adds
          // perk_param2 to the car's engineBoost, and another part takes perk_damage_mul itself.
          const ItemTagComponent* tags = part ? ItemTagComponent::Get(part) : nullptr;
          if (!part)
            m_spotPerks.boost += carutility::Finite(d.perk_param);
          else if (engine != 0 && tags && (tags->mask & engine) != 0)
            m_spotPerks.engineBoost += carutility::Finite(d.perk_param2 * kBoostFactor);
          else
            part->m_spotBoost += carutility::Finite(d.perk_damage_mul);
          break;
        }
        // Just the damage absorption perk can arrive here, since the filter above let three
        // mechanics through and two have their own case.
        default: carutility::AddAbsorber(*e, perkPart->Handle()); break;
      }
    };
    // Parents and children are both visited, so the direction of the weld makes no difference.
    for (EntityHandle linked : weld->parents) visit(linked);
    for (EntityHandle linked : weld->children) visit(linked);
  }
}

// ---- power groups ----

void Car::ComputePowerShare(PowerGroup& group, u32 count) {
  // The equal share per member: a budget of 100 for 4 gives 25. A count of 0 or a budget that is
  // not finite gives 0.
  group.share = count > 0 && std::isfinite(group.budget) ? group.budget / static_cast<f32>(count) : 0.0f;
  group.extra = 0.0f;
  f32 excess = 0.0f;
  u32 over = 0;
  for (u32 i = 0; i < group.memberCount && group.demands; ++i) {
    const f32 wanted = group.demands[i] * group.factor;
    // Demands of 10, 20, 30 and 45 at factor 1 exceed a share of 25 by 5 and 20, so excess is 25
    // and over is 2.
    if (std::isfinite(wanted) && wanted > group.share) {
      excess += wanted - group.share;
      ++over;
    }
  }
  // Guards the unsigned subtraction when more demands exceed the share than count allows for.
  const u32 rest = count > over ? count - over : 0;
  // Spreads the excess over the members within their share: 25 over 2 gives 12.5. If none is left,
  // extra stays 0.
  if (rest > 0) group.extra = excess / static_cast<f32>(rest);
}

// Expects share and extra from ComputePowerShare. Gives 0 for a group that is off, or for an x or
// share that is not positive, which also catches NaN.
f32 Car::GetPowerShareFactor(const PowerGroup& group, f32 x) {
  const f32 share = group.share;
  if (!group.on || !(x > 0.0f) || !(share > 0.0f)) return 0.0f;
  const f32 wanted = x * group.factor;
  f32 r = 0.0f;
  if (share >= wanted) {
    // With a share of 25, an extra of 12.5, factor 1 and x of 10, base is 12.5 and the result is
    // 12.5 / 10 - 1 = 0.25.
    const f32 base = share - group.extra;
    if (base == 0.0f) return 0.0f;
    // As the share covers x times the factor here, x can reach the share only with a factor of 1
    // or less.
    r = x >= share ? 1.0f - x / base : base / x - 1.0f;
  } else {
    // With factor 2 and x of 20, wanted is 40 against a share of 25, so the result is 1 - 20 / 40
    // = 0.5.
    r = wanted != 0.0f ? 1.0f - x / wanted : 0.0f;
  }
  return std::isfinite(r) ? r : 0.0f;
}

// ---- spawning by definition name ----

EngineEntity* Car::SpawnEntityByDefName(StringView defName, EntityWorld* world, u32 layerMask,
                                        const Transform& transform, u32 flags, const ClassDescriptor& requiredClass) {
  const EntityDefTable* defs = EntityDefTable::Get();
  // An empty name is caught before interning and ends as no definition.
  const EntityDef* def = defs && !defName.empty() ? defs->Find(NameTable::Intern(defName)) : nullptr;
  // The caller gets null when the definition, the world or its container is missing.
  if (!def || !world || !world->HasContainer()) return nullptr;
  return world->Container().CreateEntity(def, requiredClass, Guid(), 0, layerMask, nullptr, transform, flags, nullptr,
                                         false);
}

// ---- set-up before the physics ----

void Car::PrepareForDesign(u32 heroName) {
  // The hero must be in place before the vehicle is created, so a call after that trips the check.
  CORE_CHECK(!m_vehicle);
  m_hero.def = heroName != 0 ? CarHeroDef::Find(heroName) : nullptr;
  // Set even without a hero, so the owner is valid whatever the name was.
  m_hero.owner = Handle();
  // Replicas do not count, and neither does a hero without mechanics.
  if (m_hero.def && m_hero.def->mechanics != CarHeroMechanics::None && !IsReplica())
    CarPartsTally::MarkCarried(CarPartsTally::Kind::Hero);
}
