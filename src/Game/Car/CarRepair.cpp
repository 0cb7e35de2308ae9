// The car's repair: after its preparation a car with the repair block heals itself and then, one at a
// time, its damaged and destroyed parts (a destroyed part is put back where its design had it) until
// everything is whole or the repair is cancelled, interrupted or out of kit; a car can pay from its
// kit for a friendly car's repair through the repair beam. The replicated repair block (m_netBattle's
// repair fields with m_repairState) is the state; the per-frame steps run on the server, the effect
// on every copy.
#include <cfloat>
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarRepairBlock.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

// What may stand between a beaming car and its target: the terrain, the level's objects and the hit
// shapes of the cars (the target's among them).
constexpr u32 kRepairBeamTraceMask = 0x20008007u;

// UpdateRepairBeam searches within this distance, measured between the positions of the two cars.
CVar Car_RepairRadius("Car.RepairRadius", "10", 0.0f, FLT_MAX, 0);
extern CVar Car_MoveOnRepair;
extern CVar Car_RepairPhysics;

namespace carrepair {
EngineEntity* ByNetId(CarNetId id) { return id >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr; }
// -1 stands for no entity or one without an id; ByNetId turns it back into null.
CarNetId NetIdOf(const EngineEntity* e) {
  return e && e->NetworkId() != kNoNetworkId ? static_cast<CarNetId>(e->NetworkId()) : -1;
}
f32 HealthOf(const EngineEntity* e) { return e ? HealthComponent::GetHealth(const_cast<EngineEntity*>(e)) : 0.0f; }
f32 MaxHealthOf(const EngineEntity* e) { return e ? HealthComponent::GetMaxHealth(const_cast<EngineEntity*>(e)) : 0.0f; }
bool Damaged(const EngineEntity* e) {
  // An entity without a health component never counts as damaged, so the repair does not pick it
  // and then find nothing to heal.
  return e && HealthComponentType::Get(const_cast<EngineEntity*>(e)) && HealthOf(e) < MaxHealthOf(e);
}
// A car at or below a height of -19.9 counts as hidden even when its flag is not set.
bool Hidden(const Car& car) { return car.m_hiddenFromView || car.GetTransform().position.y <= -19.9f; }
f64 Now() { return g_FrameTimer.gameTime; }
}  // namespace carrepair

using namespace carrepair;

CarRepairHooks& CarRepair() {
  static CarRepairHooks hooks;
  return hooks;
}

f32 Car::GetRepairProgress() const {
  // Progress is kept as a 16-bit share of repairProgressMax: a share of 0.5 with a maximum of 2000
  // reads as 1000. The result is therefore rounded, and it changes when the maximum does.
  const CarBattleRecord& r = m_netBattle;
  return CarNet::DecodeRange16(r.repairProgress, 0.0f, 1.0f) * r.repairProgressMax;
}
void Car::SetRepairProgress(f32 progress) {
  CarBattleRecord& r = m_netBattle;
  // A value that is not finite becomes 0. The upper bound is kept from falling below the lower
  // one, which std::clamp does not allow.
  const f32 p = std::clamp(std::isfinite(progress) ? progress : 0.0f, 0.0f, std::max(r.repairProgressMax, 0.0f));
  // Without a positive maximum there is no share to form, so 0 is stored instead of dividing.
  r.repairProgress = r.repairProgressMax > 0.0f ? CarNet::EncodeRange16(p / r.repairProgressMax, 0.0f, 1.0f) : 0;
}
f32 Car::MeasureRepairProgress() const {
  // Adds up the car and its attached parts. A destroyed part that is no longer attached adds
  // nothing, and negative health counts as 0 so that it cannot eat into the rest.
  f32 sum = std::max(HealthOf(this), 0.0f);
  for (u32 i = 0; i < m_parts.Size(); ++i)
    if (const CarPart* p = PartAt(i)) sum += std::max(HealthOf(p), 0.0f);
  return sum;
}

bool Car::CanStartRepair(bool usesKit) const {
  const CarBattleRecord& r = m_netBattle;
  // A repair may begin from idle (0) or from preparation (1). An empty kit stops it only when the
  // car is to pay itself; a car mended by another's beam needs none.
  return r.repairActive && (m_repairState == 0 || m_repairState == 1) && !m_suicidePending &&
         GetRepairProgress() < r.repairProgressMax && (r.repairKit > 0.0f || !usesKit);
}

void Car::StartRepair(bool usesKit) {
  if (!CanStartRepair(usesKit)) return;
  CarBattleRecord& r = m_netBattle;
  // No target yet: UpdateRepair picks the first one on its next step.
  m_repair.target = kNoEntityHandle;
  r.repairTarget = -1;
  m_repair.usesKit = usesKit;
  // The states are 0 idle, 1 preparing, 2 healing, 3 waiting after a repair, and 4 mending another
  // car by beam.
  m_repairState = 2;
  // Clears the reason the last repair ended; a value other than 0 ends this one at the next
  // UpdateRepair.
  r.repairValue = 0;
  // What is missing: the car's own health and every destroyed part of the design; damaged parts still
  // attached count nothing here.
  f32 missing = std::max(MaxHealthOf(this) - HealthOf(this), 0.0f);
  for (EntityHandle h : m_repair.designParts) {
    EngineEntity* p = EntityIdTable::Get(h);
    if (p && !HasPart(p)) missing += MaxHealthOf(p);
  }
  const f32 speed = m_params.repairSpeed;
  // An estimate only: 300 missing at 50 per second gives six seconds from now. Healing ends when
  // nothing is left to heal, not at this time, and damaged parts make it take longer.
  r.repairEnd = static_cast<f32>(Now() + (speed > 0.0f ? missing / speed : 0.0));
  // The repair still starts, but UpdateRepair finds the reason set and ends it on its next step.
  if (CarRepair().heldByHostileRope && CarRepair().heldByHostileRope(*this)) r.repairValue = 1;
  if (CarRepair().repairStarted) CarRepair().repairStarted(*this);
  if (!IsReplica()) {
    CarPartsTally::CountAct(CarPartsTally::Kind::Repair);
    // "from its kit": started by its driver's use action (or a script that asked for it); a beam's target pays nothing.
    CORE_LOG(LOG_INFO, "car %u: repair begun%s, health %.0f of %.0f, %.1f s expected", NetworkId(),
             usesKit ? " from its kit" : "", HealthOf(this), MaxHealthOf(this), r.repairEnd - Now());
  }
  MarkNetDirty();
}

void Car::FinishRepair() {
  if (!m_netBattle.repairActive || m_repairState != 2) return;
  if (!IsReplica()) {
    static constexpr const char* kWhy[4] = {"done", "held by a rope", "a part's place taken", "kit used up"};
    // The mask keeps the index within the four texts.
    CORE_LOG(LOG_INFO, "car %u: repair ended (%s), health %.0f of %.0f", NetworkId(), kWhy[m_netBattle.repairValue & 3u],
             HealthOf(this), MaxHealthOf(this));
  }
  m_repairState = 3;
  // From here repairEnd means the end of the wait in state 3; UpdateRepair returns the car to idle
  // once it has passed.
  m_netBattle.repairEnd = static_cast<f32>(Now() + std::max(m_params.repairInterruptTime, 0.0f));
  m_repair.target = kNoEntityHandle;
  m_netBattle.repairTarget = -1;
  // Parts may have come back during the repair, so the structure and the parameters are marked for
  // renewal.
  m_partChangePending = true;
  m_paramsDirty = true;
  MarkNetDirty();
}

void Car::StopRepairBeam() {
  if (!m_netBattle.repairActive || m_repairState != 4) return;
  // The state changes before the target and the rope are touched. Should detaching report the
  // rope's removal at once, OnRepairBeamRemoved would call back in here and return at the test
  // above.
  m_repairState = 3;
  m_netBattle.repairEnd = static_cast<f32>(Now() + std::max(m_params.repairInterruptTime, 0.0f));
  // The target's repair lives off this beam, so it ends too, unless it has already left the
  // healing state.
  if (Car* target = AsCar(EntityIdTable::Get(m_repair.beamTarget)); target && target->m_repairState == 2)
    target->FinishRepair();
  if (CarRepair().detachRope && m_repair.beamRope != kNoEntityHandle) CarRepair().detachRope(m_repair.beamRope);
  m_repair.beamRope = kNoEntityHandle;
  MarkNetDirty();
}

void Car::OnRepairBeamRemoved(EngineEntity* removed) {
  // Only the rope of this car's current beam matters; the removal of any other entity is ignored.
  if (!removed || m_repair.beamRope == kNoEntityHandle || removed->Handle() != m_repair.beamRope) return;
  // The rope is on its way out: nothing is left to detach.
  m_repair.beamRope = kNoEntityHandle;
  // Ends the beam as a normal stop would, with the target's repair and the wait that follows.
  StopRepairBeam();
}

namespace carrepair {
// The beam's line of sight: the beaming car and its own parts are looked through.
class BeamSightFilter final : public TraceFilter {
 public:
  explicit BeamSightFilter(const Car& car) : m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // The resolved entity is preferred, and the owner is used only when there is none.
    const EngineEntity* e = resolved ? resolved : owner;
    return e == &m_car || (e && e->IsA(CarPart::s_class) && m_car.HasPart(e));
  }

 private:
  const Car& m_car;
};
}  // namespace carrepair

bool Car::RepairBeamReaches(const Car& target) const {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
  // The hit world may be null, in which case the trace has only the physics world to work with.
  query.hitWorld = services ? services->hitWorld : nullptr;
  if (!query.physicsWorld) return true;  // no world to stand in the way
  BeamSightFilter filter(*this);
  TraceHit hit;
  Physics::TraceLine(hit, query, GetWorldCenter(), target.GetWorldCenter(), &filter, kRepairBeamTraceMask, m_layerMask);
  const EngineEntity* e = hit.owner;
  // Clear when nothing was hit, or when the first hit is the target itself or one of its attached
  // parts.
  return !e || e == &target || (e->IsA(CarPart::s_class) && target.HasPart(e));
}

bool Car::StartRepairBeam() {
  Car* target = AsCar(EntityIdTable::Get(m_repair.beamTarget));
  // The beam begins only from idle, and the target is asked without a kit because the beaming car
  // pays.
  if (!target || !m_netBattle.repairActive || m_repairState != 0 || !target->CanStartRepair(false)) return false;
  // Sight is checked before anything is changed, so a blocked beam leaves both cars as they were.
  if (!RepairBeamReaches(*target)) return false;
  target->StartRepair(false);
  m_repairState = 4;
  // The starting point for payment: UpdateRepairBeam charges only for progress made after this.
  m_repair.beamLastProgress = target->GetRepairProgress();
  m_repair.beamRope = CarRepair().createRope ? CarRepair().createRope(*this, *target) : kNoEntityHandle;
  MarkNetDirty();
  return true;
}

// The part the repair heals next: the last of the design that is destroyed or damaged and still has a
// live weld neighbour (weapons are left while the weapon-skip flag is on).
CarPart* Car::ChooseRepairPart() const {
  CarStructureServices& services = CarStructureServices::Get();
  // Counts down from the end; testing before the decrement keeps the unsigned index from wrapping,
  // also for an empty list.
  for (u32 i = m_repair.designParts.Size(); i-- > 0;) {
    CarPart* p = AsCarPart(EntityIdTable::Get(m_repair.designParts[i]));
    if (!p) continue;
    const bool attached = HasPart(p);
    // An attached part at full health needs nothing. A detached one stays a candidate whatever its
    // health.
    if (attached && !Damaged(p)) continue;
    if (m_repair.skipWeapons && services.IsWeapon(*p)) continue;
    const WeldGraphComponent* node = WeldGraphComponentType::Get(p);
    // A weld neighbour is a part it is welded onto or one welded onto it.
    bool anchored = false;
    const auto anchors = [&](EntityHandle h) {
      EngineEntity* e = EntityIdTable::Get(h);
      // Support is the car itself or a part attached right now; a destroyed neighbour does not
      // count.
      return e == this || (e && HasPart(e));
    };
    for (u32 n = 0; node && n < node->parents.Size() && !anchored; ++n) anchored = anchors(node->parents[n]);
    for (u32 n = 0; node && n < node->children.Size() && !anchored; ++n) anchored = anchors(node->children[n]);
    // Parts return from the inside out. With B welded to the car and C to B, both destroyed, C is
    // passed over because B is missing and B is returned; once B is back, C has its support.
    if (anchored) return p;
  }
  return nullptr;
}

bool Car::PutBackRepairPart(CarPart& part) {
  if (CarRepair().placementBlocked && CarRepair().placementBlocked(*this, part)) {
    // UpdateRepair sees this reason on its next step and ends the repair.
    m_netBattle.repairValue = 2;
    return false;
  }
  // Into the live list at its design-order place.
  u32 designIndex = 0;
  while (designIndex < m_repair.designParts.Size() && m_repair.designParts[designIndex] != part.Handle()) ++designIndex;
  // Finds the first live part that comes later in the design. With design a, b, c, d and live
  // parts a, c, d, part b has index 1: a is passed, c has index 2 and stops the search, so b goes
  // in at 1.
  u32 at = 0;
  while (at < m_parts.Size()) {
    u32 d = 0;
    while (d < m_repair.designParts.Size() && m_repair.designParts[d] != m_parts[at]) ++d;
    // A live part that is not in the design gets an index past the end, so the returning part goes
    // in before it.
    if (d > designIndex) break;
    ++at;
  }
  if (part.Parent() != this) {
    // The world transform is read before attaching, then expressed relative to the car, so the
    // part does not move when its parent changes.
    const Transform world = part.GetTransform();
    // A failure here leaves the live list, the flags and the health untouched.
    if (!AttachChild(&part)) return false;
    part.SetLocalTransform(Transform::MultiplyInverse(world, GetTransform()));
  }
  m_parts.PushBack(part.Handle());
  // Moves the new entry from the back down to its place, which keeps the order of the others.
  for (u32 j = m_parts.Size() - 1; j > at; --j) std::swap(m_parts[j], m_parts[j - 1]);
  part.m_stateFlags = static_cast<u8>(part.m_stateFlags & ~ENTITY_DEAD);
  // The part comes back with no health, so it counts as damaged and the healing builds it up from
  // 0.
  if (HealthComponent* health = HealthComponentType::Get(&part)) health->resists.health = 0.0f;
  OnPartWelded(part);
  const StringView name = part.Def() ? part.Def()->Name() : StringView("");
  CORE_LOG(LOG_INFO, "car %u: repair put back part %.*s", NetworkId(), static_cast<int>(name.len), name.ptr);
  if (std::find(m_repair.restored.begin(), m_repair.restored.end(), part.Handle()) == m_repair.restored.end())
    m_repair.restored.PushBack(part.Handle());
  m_partChangePending = true;
  m_paramsDirty = true;
  RegisterCarForUpdate(this);  // the structure refresh completes the restore
  return true;
}

void Car::UpdateRepair(f32 dt) {
  CarBattleRecord& r = m_netBattle;
  if (m_repairState == 0 || IsKilled() || Hidden(*this)) return;
  const f64 now = Now();
  // Without the repair block nothing heals, but a state left over still runs out by its time.
  if (!r.repairActive) {
    if (now >= r.repairEnd) m_repairState = 0;
    return;
  }
  // A car mending another is handled by UpdateRepairBeam alone.
  if (m_repairState == 4) return;
  if (m_repairState == 3) {
    if (now >= r.repairEnd) m_repairState = 0;
    return;
  }
  if (m_repairState == 1) {
    // The preparation lasts only while the use key is held for this action, something is left to
    // repair and, when its own kit is to pay, the kit is not empty. Any of these failing returns
    // the car to idle without a wait.
    const bool holds = !m_suicidePending && GetRepairProgress() < r.repairProgressMax &&
                       (r.repairKit > 0.0f || !m_repairStartRequested) && m_useAction == CarUseAction::StartRepair &&
                       m_controlState.use;
    if (!holds) {
      if (!IsReplica())
        CORE_LOG(LOG_INFO, "car %u: repair preparation dropped (use %s, action %d, kit %.2f, progress %.0f of %.0f%s)",
                 NetworkId(), m_controlState.use ? "held" : "let go", static_cast<int>(m_useAction), r.repairKit,
                 GetRepairProgress(), r.repairProgressMax, m_suicidePending ? ", suicide pending" : "");
      m_repairState = 0;
      return;
    }
    if (now >= r.repairEnd) StartRepair(m_repairStartRequested);
    return;
  }
  if (m_repairState != 2) return;
  // The reason may come from the start, from a blocked part or from the kit running out on the
  // step before.
  if (r.repairValue != 0) {
    FinishRepair();
    return;
  }
  // What to heal: the current target while it is short of health, else the car, else a part.
  EngineEntity* target = EntityIdTable::Get(m_repair.target);
  // Stays with one target until it is whole, but lets go of a part that has come off the car in
  // the meantime.
  if (!(target && Damaged(target) && (target == this || HasPart(target)))) target = nullptr;
  if (!target && Damaged(this)) target = this;
  if (!target) {
    CarPart* part = ChooseRepairPart();
    if (!part) {
      // Neither the car nor a reachable part needs healing, so the repair is done and the reason
      // stays 0.
      FinishRepair();
      return;
    }
    // If the part cannot be put back nothing is healed this step. A blocked place ends the repair
    // on the next one; a failed attachment leaves no reason, so the part is tried again.
    if (!HasPart(part) && !PutBackRepairPart(*part)) return;
    target = part;
  }
  m_repair.target = target->Handle();
  r.repairTarget = NetIdOf(target);
  HealthComponent* health = HealthComponentType::Get(target);
  if (health) {
    const f32 before = health->Health();
    // Health of 90 out of 100 at 50 per second and a step of 0.1 s rises to 95; at 98 it would
    // stop at 100. Health below 0 starts from 0.
    const f32 after = std::min(health->MaxHealth(), std::max(before, 0.0f) + dt * m_params.repairSpeed);
    health->resists.health = after;
    if (m_repair.usesKit && r.repairProgressMax > 0.0f) {
      // The kit is counted in full repairs: with a maximum of 1000, healing 5 costs 0.005. The
      // health really gained is charged, so the capped last step costs less.
      r.repairKit = std::max(0.0f, r.repairKit - (after - before) / r.repairProgressMax);
      if (r.repairKit <= 0.0f) r.repairValue = 3;
    }
  }
  MarkNetDirty();
}

void Car::UpdateRepairBeam() {
  CarBattleRecord& r = m_netBattle;
  const f64 now = Now();
  if (m_repairState == 4) {
    Car* target = AsCar(EntityIdTable::Get(m_repair.beamTarget));
    if (target) {
      const f32 progress = target->GetRepairProgress();
      const f32 max = target->m_netBattle.repairProgressMax;
      // Charged by the target's progress since the last pass: from 400 to 450 out of 1000 takes
      // 0.05 from this car's kit.
      if (max > 0.0f) r.repairKit = std::max(0.0f, r.repairKit - (progress - m_repair.beamLastProgress) / max);
      m_repair.beamLastProgress = progress;
      // While the target is healing and the kit lasts, the beam keeps its target and no new one is
      // sought.
      if (target->m_repairState == 2 && r.repairKit != 0.0f) return;
      // Has to come before the target is cleared below, because StopRepairBeam still needs it to
      // end the other car's repair.
      if (r.repairActive) StopRepairBeam();
    } else if (r.repairActive) {
      m_repairState = 3;
      r.repairEnd = static_cast<f32>(now + std::max(m_params.repairInterruptTime, 0.0f));
    }
  }
  // The candidate is chosen anew on each pass, so one that has moved away or is whole again does
  // not linger.
  m_repair.beamTarget = kNoEntityHandle;
  r.repairBeamTarget = -1;
  if (r.repairKit <= 0.0f || IsKilled()) return;
  // A car healing itself, or waiting afterwards, may look for a target only if it can move during
  // a repair and the repair physics are off.
  if ((m_repairState == 2 || m_repairState == 3) && (Car_MoveOnRepair.Int() == 0 || Car_RepairPhysics.Int() != 0)) return;
  if (m_parkingBrakeForced || m_immobilised || m_stunned || m_frozen || !m_vehicle || !Gameplay().forEachCar) return;
  struct Search {
    Car* self;
    f32 bestSq;
    // bestSq starts as the squared radius, so one comparison checks both the range and the nearest
    // so far. With a radius of 10 it starts at 100, and a car exactly 10 away is not taken.
    Car* best;
  } search{this, Car_RepairRadius.Float() * Car_RepairRadius.Float(), nullptr};
  Gameplay().forEachCar(World(), [](EngineEntity* other, void* context) {
    Search& s = *static_cast<Search*>(context);
    Car* c = AsCar(other);
    // Cars that share no layer with this one are passed over, as is the car itself.
    if (!c || c == s.self || (c->m_layerMask & s.self->m_layerMask) == 0) return true;
    const RelationshipTable* relations = RelationshipTable::Get();
    if (!relations || !relations->AreGroupsFriends(s.self->RelationshipGroup(), c->RelationshipGroup())) return true;
    // Leaves out cars with nothing to repair, killed ones and hidden ones.
    if (!(c->GetRepairProgress() < c->m_netBattle.repairProgressMax) || c->IsKilled() || Hidden(*c)) return true;
    const Vec3 d = c->GetTransform().position - s.self->GetTransform().position;
    const f32 d2 = Dot(d, d);
    if (d2 < s.bestSq) {
      s.bestSq = d2;
      s.best = c;
    }
    return true;
  }, &search);
  if (search.best) {
    // Only an offer for now: the repair begins when the use action calls StartRepairBeam.
    m_repair.beamTarget = search.best->Handle();
    r.repairBeamTarget = NetIdOf(search.best);
  }
}

void Car::UpdateRepairEffect(f32 dt) {
  CarBattleRecord& r = m_netBattle;
  if (!r.repairActive) return;
  if (IsReplica()) {
    // A replica carries the progress forward at the repair speed instead of measuring it, and only
    // while healing; SetRepairProgress caps it at the maximum.
    if (m_repairState == 2) SetRepairProgress(GetRepairProgress() + dt * m_params.repairSpeed);
  } else {
    SetRepairProgress(MeasureRepairProgress());
  }
  if (m_repairState == 0) {
    // Back at idle the effect is removed and its handle cleared, so the next repair spawns a new
    // one.
    if (EffectEntity* e = EffectEntity::FromHandle(m_repair.effect)) e->Remove();
    m_repair.effect = kNoEntityHandle;
    return;
  }
  EffectEntity* effect = EffectEntity::FromHandle(m_repair.effect);
  if (!effect && World()) {
    EngineEntity* target = EntityIdTable::Get(m_repair.target);
    // A client may lack the local handle, so the replicated id is tried next, and the car itself
    // serves last.
    if (!target) target = ByNetId(r.repairTarget);
    if (!target) target = this;
    const char* name = nullptr;
    const ScriptTable* table = Def() ? Def()->scriptTable : nullptr;
    if (table && table->GetString("repair_flare_effect", name) && name && name[0]) {
      const i32 bone = target->m_renderModel ? target->m_renderModel->FindBone(NameTable::Intern("suicide_flare")) : -1;
      // Spawned only while no effect exists, so it stays on the target it began with even when the
      // repair moves on to another part. A missing bone falls back to 0.
      effect = EffectEntity::Spawn(NameTable::Intern(StringView(name)), *World(), m_layerMask, false, target,
                                   bone >= 0 ? bone : 0);
      m_repair.effect = effect ? effect->Handle() : kNoEntityHandle;
    }
  }
  if (!effect) return;
  if (!effect->IsPlaying()) effect->Play();
  // At most one of the three parameters is 1, telling the effect whether the car is healing,
  // preparing or waiting; in state 4 all are 0.
  effect->SetUserParam(0, m_repairState == 2 ? 1.0f : 0.0f);
  effect->SetUserParam(1, m_repairState == 1 ? 1.0f : 0.0f);
  effect->SetUserParam(2, m_repairState == 3 ? 1.0f : 0.0f);
}

namespace carrepair {
void UseStopped(Car& car) {
  // The use action set state 3 itself; the structure catches up as after a finished repair.
  car.m_repair.target = kNoEntityHandle;
  car.m_partChangePending = true;
}
void UseThrowRope(Car& car) { car.StartRepairBeam(); }
void UseStopOther(Car& car) { car.StopRepairBeam(); }
void ScriptActivate(Car& car, bool usesKit) { car.StartRepair(usesKit); }
void ScriptDeactivate(Car& car) { car.FinishRepair(); }
}  // namespace carrepair

namespace carrepair {
bool TakeUpRepairBlock(Car& car) {
  CarBattleRecord& r = car.m_netBattle;
  // Already set up, a client's copy, or no way to tell a repair module: nothing to do.
  if (r.repairActive || car.IsReplica() || !CarAiWeapons().isRepairModule) return false;
  bool carries = false, mends = false;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* p = car.PartAt(i);
    if (!p || p->IsRemoved()) continue;
    carries = carries || CarAiWeapons().isRepairModule(*p);
    const ScriptTable* def = p->Def() ? p->Def()->scriptTable : nullptr;
    // The module and the repair speed may come from two different parts; the car needs both, each
    // from a part not yet removed.
    mends = mends || (def && def->IsTable() && def->HasKey("repair_speed"));
  }
  if (!carries || !mends) return false;
  r.repairActive = true;
  // The block begins idle; StartRepair or the preparation moves it on.
  car.m_repairState = 0;
  CarPartsTally::MarkCarried(CarPartsTally::Kind::Repair);
  car.MarkNetDirty();
  return true;
}
}  // namespace carrepair

void InstallCarRepairHooks() {
  CarUseHooks& use = CarUse();
  // Only empty entries are filled, so hooks set earlier stay in force and a second call changes
  // nothing.
  if (!use.repairStopped) use.repairStopped = &carrepair::UseStopped;
  if (!use.throwRepairRope) use.throwRepairRope = &carrepair::UseThrowRope;
  if (!use.stopRepairingOther) use.stopRepairingOther = &carrepair::UseStopOther;
  CarScriptOpsTable& ops = CarScriptOps();
  if (!ops.activateRepair) ops.activateRepair = &carrepair::ScriptActivate;
  if (!ops.deactivateRepair) ops.deactivateRepair = &carrepair::ScriptDeactivate;
}
