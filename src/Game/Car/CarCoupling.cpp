// The car's side of coupling: forced coupling of a slave behind a master, automatic coupling of
// friendly cars whose couplers meet, the joint and group lists that follow every joint made or
// removed, the master and slave bookkeeping, and the set-up of a nested car. The couplers and joints
// themselves are the car modules' (CarModules/CarJointSkill.h). Server only.
#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Car/Services/CarJointSkill.h"
#include "Game/Car/Services/SpellList.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"

// Couplings are kept in three linked forms: each car's joint list, the group of cars reachable
// through those joints, and the master and slave links. CoupleCars and AutoCouple ask the coupler
// service for a joint, and CoupleCars also sets the master. RegisterJointWithCars and
// UnregisterJointFromCars change the joint lists and then rebuild the groups from them.
// EndCutOffSlaves has to run after the groups are rebuilt, because it looks for the master in
// them. SetUpNestedCar stands apart: it passes a car's settings on to the car nested in it.
CVar car_jointSkillRadius("car_jointSkillRadius", CVAR_FLOAT, "0.5");
// In degrees. AutoCouple converts it to radians, so 20 becomes about 0.349, with a cosine limit of
// about 0.94.
CVar car_jointSkillMaxAngle("car_jointSkillMaxAngle", CVAR_FLOAT, "20");

namespace carcoupling {
Car* CarOf(EntityHandle h) { return AsCar(EntityIdTable::Get(h)); }
bool Live(const EngineEntity* e) { return e && !e->IsRemoved(); }

bool HasBody(const Car& car) { return car.Vehicle() && car.Vehicle()->body && car.Vehicle()->body->body; }

// Both cars: friends, a shared layer, live, not passive, each with a rigid body.
bool CanCouple(const Car& a, const Car& b) {
  // Without a relationship table no two cars count as friends, so nothing couples.
  const RelationshipTable* relations = RelationshipTable::Get();
  if (!relations || !relations->AreGroupsFriends(a.RelationshipGroup(), b.RelationshipGroup())) return false;
  if ((a.m_layerMask & b.m_layerMask) == 0) return false;
  if (!Live(&a) || !Live(&b) || a.m_coupling.passive || b.m_coupling.passive) return false;
  return HasBody(a) && HasBody(b);
}

// Strict: the walk starts at the parent, so an entity is not attached under itself. A null entity
// gives false.
bool AttachedUnder(const EngineEntity* e, const EngineEntity* ancestor) {
  for (const EngineEntity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}
// Either coupler is the entity, attached under it, or one under which it is attached.
bool Connects(const CarJointRecord& joint, const EngineEntity& entity) {
  for (EntityHandle h : {joint.couplerA, joint.couplerB}) {
    const EngineEntity* c = EntityIdTable::Get(h);
    // The equality test is needed because AttachedUnder leaves out the entity itself. A coupler
    // that no longer resolves is skipped, and the other one may still match.
    if (c && (c == &entity || AttachedUnder(c, &entity) || AttachedUnder(&entity, c))) return true;
  }
  return false;
}
// The first live joint of the car's list that connects the entity.
EntityHandle JointTo(const Car& car, const EngineEntity& other, CarJointRecord* out) {
  CarCouplerService* skills = CarCouplerService::Get();
  if (!skills) return kNoEntityHandle;
  // The out record is passed to GetJoint for each joint tried, so after a failed search it may
  // hold a joint that did not match. Read it only when the returned handle is valid.
  for (EntityHandle j : car.m_coupling.joints)
    if (skills->GetJoint(j, out) && Connects(*out, other)) return j;
  return kNoEntityHandle;
}

// The context must be an array of two entity pointers. CoupleCars starts both at null, so a
// pointer still null afterwards means no pair was found.
bool TakeFirst(void* context, EngineEntity& a, EngineEntity& b) {
  EngineEntity** pair = static_cast<EngineEntity**>(context);
  pair[0] = &a;
  pair[1] = &b;
  return true;
}
bool ScoreClosest(void* context, EngineEntity& a, EngineEntity& b) {
  // Uses the service without a null check, so the caller must have found it present, as AutoCouple
  // does.
  CarCouplerService::Get()->ScoreCouplerPair(*static_cast<CouplerPairScore*>(context), a, b);
  return false;
}

void RemoveSwapped(Vector<EntityHandle>& list, EntityHandle h) {
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == h) {
      // The last handle fills the gap, so removal needs no shifting but the list's order is not
      // kept.
      list[i] = list[list.Size() - 1];
      list.PopBack();
      return;
    }
  CORE_CHECK(false);  // the joint was registered with the car
}

void MakePartsUndamageable(Car& car) {
  if (CarScriptOps().makePartsUndamageable) CarScriptOps().makePartsUndamageable(car);
}
}  // namespace carcoupling

using namespace carcoupling;

bool Car::InCoupledGroup(EntityHandle car) const {
  return std::find(m_coupling.group.begin(), m_coupling.group.end(), car) != m_coupling.group.end();
}

// Walks depth first over the joints from this car, with the group list doubling as the visited
// set, so rings of cars end. The car itself is always the first member.
void Car::RebuildCoupledGroup() {
  Vector<EntityHandle>& group = m_coupling.group;
  group.Clear();
  Vector<Car*> stack;
  stack.PushBack(this);
  CarCouplerService* skills = CarCouplerService::Get();
  while (!stack.Empty()) {
    Car* b = stack[stack.Size() - 1];
    stack.PopBack();
    // A car can be pushed by several neighbours before it is visited; this drops the repeats.
    if (InCoupledGroup(b->Handle())) continue;
    group.PushBack(b->Handle());
    if (!skills) continue;
    for (EntityHandle j : b->m_coupling.joints) {
      CarJointRecord joint;
      if (!skills->GetJoint(j, &joint)) continue;
      for (EntityHandle h : {joint.carA, joint.carB}) {
        Car* c = CarOf(h);
        if (c && c != b && !InCoupledGroup(h)) stack.PushBack(c);
      }
    }
  }
  // The members get a copy instead of walking again. Cars that have just been cut off are not
  // reached from here and keep their old list until they rebuild their own.
  for (EntityHandle h : group)
    if (Car* member = CarOf(h); member && member != this) member->m_coupling.group = group;
}

void Car::SetSlavesFromGroup(const Vector<EntityHandle>& group) {
  m_coupling.slaves.Clear();
  for (EntityHandle h : group)
    if (h != Handle()) m_coupling.slaves.PushBack(h);
}

bool CoupleCars(Car& master, Car& slave, bool ownDamage) {
  CORE_CHECK(!master.IsReplica() && !slave.IsReplica());
  if (&master == &slave || !CanCouple(master, slave)) return false;
  CarJointRecord joint;
  // Refuses cars already joined directly, and also those linked through other cars, which would
  // close a ring.
  if (JointTo(master, slave, &joint) != kNoEntityHandle || master.InCoupledGroup(slave.Handle())) return false;
  CarCouplerService* skills = CarCouplerService::Get();
  if (!skills) return false;
  EngineEntity* pair[2] = {nullptr, nullptr};
  skills->FindCouplerPair(master, slave, &TakeFirst, pair);
  if (!pair[0] || !pair[1]) return false;
  // The slave moves so that its coupler lies on the master's, turned half a turn about its second axis.
  const Matrix4 ta = pair[0]->GetTransform().ToMatrixWithScale();
  // Two axes are negated, not one, so the result is a half turn and not a mirror image. The
  // slave's coupler thus faces the master's.
  Matrix4 target = ta;
  target.SetAxis(0, -ta.Axis(0), 0.0f);
  target.SetAxis(2, -ta.Axis(2), 0.0f);
  // The world matrix that carries the slave's coupler onto the target. Applied after the slave's
  // own transform, it moves the whole car and keeps the coupler's place on it.
  const Matrix4 r = Matrix4::Inverse(pair[1]->GetTransform().ToMatrixWithScale()) * target;
  slave.SetTransform(Transform::Decompose(slave.GetTransform().ToMatrixWithScale() * r));
  skills->CreateJoint(*pair[0], *pair[1]);
  // A car coupled behind a slave follows that slave's master. A car never becomes its own master.
  Car* k = CarOf(master.m_damage.masterCar);
  // With B behind A and C now coupled behind B, k is A, so C's master is A and A's slave list
  // gains C. If B had no master, k would be B itself.
  if (!k || k == &slave) k = &master;
  slave.m_damage.masterCar = Live(k) ? k->Handle() : kNoEntityHandle;
  // When set, FilterDamage redirects the slave's damage to its master.
  slave.m_damage.masterCarDamage = !ownDamage;
  k->m_coupling.slaves.PushBack(slave.Handle());
  slave.MarkNetDirty();
  if (slave.m_damage.masterCarDamage) {
    MakePartsUndamageable(slave);
    MakePartsUndamageable(*k);
  }
  return true;
}

// Looks for a partner for this car among the cars of its world, breaks joints whose couplers have
// failed and makes new ones where couplers are close and aligned enough.
void Car::AutoCouple() {
  CORE_CHECK(!IsReplica());
  CarCouplerService* skills = CarCouplerService::Get();
  if (!skills || !Live(this) || m_coupling.passive || !HasBody(*this) || !World()) return;
  if (!Gameplay().forEachCar) return;
  struct Pass {
    Car* self;
    CarCouplerService* skills;
    f32 radius, angle;
  } pass{this, skills, car_jointSkillRadius.Float(), car_jointSkillMaxAngle.Float() * 0.017453294f};
  Gameplay().forEachCar(World(), [](EngineEntity* other, void* context) {
    const Pass& p = *static_cast<Pass*>(context);
    Car* e = AsCar(other);
    // Each pair once a frame: the car made later looks.
    if (!e || e == p.self || e->m_coupling.creationFrame >= p.self->m_coupling.creationFrame) return true;
    if (!Live(e) || e->m_coupling.passive || !CanCouple(*p.self, *e)) return true;
    CarJointRecord joint;
    const EntityHandle existing = JointTo(*p.self, *e, &joint);
    if (existing != kNoEntityHandle) {
      EngineEntity* a = EntityIdTable::Get(joint.couplerA);
      EngineEntity* b = EntityIdTable::Get(joint.couplerB);
      // An existing joint is only checked here. A pair whose joint is broken in this pass is not
      // joined again in the same pass.
      if (!a || !b || !p.skills->CouplerWorks(*a) || !p.skills->CouplerWorks(*b)) p.skills->Break(existing);
      return true;
    }
    if (p.self->InCoupledGroup(e->Handle())) return true;
    CouplerPairScore score;
    // With the default radius of 0.5 the squared radius and the half radius both come to 0.25.
    score.radius = p.radius;
    score.maxAngle = p.angle;
    score.radiusSq = p.radius * p.radius;
    score.cosMaxAngle = std::cos(p.angle);
    score.halfRadius = p.radius * 0.5f;
    p.skills->FindCouplerPair(*p.self, *e, &ScoreClosest, &score);
    // Both stay null when no coupler pair met the limits, and then no joint is made.
    if (score.bestA && score.bestB) p.skills->CreateJoint(*score.bestA, *score.bestB);
    return true;
  }, &pass);
}

void RegisterJointWithCars(EntityHandle jointHandle) {
  CarCouplerService* skills = CarCouplerService::Get();
  CarJointRecord joint;
  if (!skills || !skills->GetJoint(jointHandle, &joint)) return;
  Car* a = CarOf(joint.carA);
  Car* b = CarOf(joint.carB);
  CORE_CHECK(a && b);
  if (!a || !b) return;
  a->m_coupling.joints.PushBack(jointHandle);
  b->m_coupling.joints.PushBack(jointHandle);
  // One rebuild is enough: the new joint connects both cars, so the walk from a reaches b and
  // copies the group to it.
  a->RebuildCoupledGroup();
}

// Call it while the service still knows the joint; otherwise it returns early and both cars keep
// the stale handle.
void UnregisterJointFromCars(EntityHandle jointHandle) {
  CarCouplerService* skills = CarCouplerService::Get();
  CarJointRecord joint;
  if (!skills || !skills->GetJoint(jointHandle, &joint)) return;
  Car* a = CarOf(joint.carA);
  Car* b = CarOf(joint.carB);
  CORE_CHECK(a && b && !a->IsReplica() && !b->IsReplica());
  if (!a || !b) return;
  RemoveSwapped(a->m_coupling.joints, jointHandle);
  RemoveSwapped(b->m_coupling.joints, jointHandle);
  // The handles must be gone first, as the rebuild follows them. Both ends rebuild because the
  // cars may now be in two separate groups.
  a->RebuildCoupledGroup();
  b->RebuildCoupledGroup();
  // The master links stay as they were, which lets EndCutOffSlaves recognise a slave that lost its
  // master.
  if (!joint.slaveSurvives) return;
  for (Car* x : {a, b}) {
    Car* u = CarOf(x->m_damage.masterCar);
    if (u && x->InCoupledGroup(u->Handle())) {
      u->SetSlavesFromGroup(x->m_coupling.group);
    } else if (u) {
      // Cut off from its master: it leads what is left of its group.
      x->m_damage.masterCar = kNoEntityHandle;
      // With S1 and S2 behind M, losing the joint between M and S1 leaves S1 without a master, S2
      // as its slave and S1 as the master of S2.
      x->SetSlavesFromGroup(x->m_coupling.group);
      for (EntityHandle h : x->m_coupling.slaves)
        if (Car* member = CarOf(h)) member->m_damage.masterCar = Live(x) ? x->Handle() : kNoEntityHandle;
    } else {
      x->SetSlavesFromGroup(x->m_coupling.group);
    }
  }
}

void EndCutOffSlaves(EntityHandle carA, EntityHandle carB) {
  for (EntityHandle h : {carA, carB}) {
    Car* x = CarOf(h);
    if (!x || x->IsReplica()) continue;
    Car* master = CarOf(x->m_damage.masterCar);
    // Ends the car without an explosion. Suicide clears masterCarDamage first, so the blow lands
    // on this car and is not redirected to the master.
    if (master && !master->InCoupledGroup(x->Handle())) x->Suicide(false, false, false);
  }
}

// Leaves the entity's dye as it is when it has no dye component or the name has no definition.
void ApplyDyeByName(const char* name, EngineEntity& entity) {
  DyeingComponent* dye = GetDyeingComponent(&entity);
  if (!dye) return;
  const u32 id = NameTable::Intern(StringView(name ? name : ""));
  const EntityDef* def = EntityDefTable::Get() ? EntityDefTable::Get()->Find(id) : nullptr;
  if (def) dye->SetDye(def);
}

void Car::SetUpNestedCar(Car& n) {
  m_damage.nestedCar = n.Handle();
  n.SetRelationshipGroup(RelationshipGroup());
  n.m_parkingBrakeForced = m_parkingBrakeForced;
  if (n.m_parkingBrakeForced) {
    // Under a forced brake the nested car starts with neutral controls and no running countdown.
    n.m_controlState = CarControlState();
    n.m_suicidePending = false;
  }
  n.MarkNetDirty();
  // Copies only bit 0x8 from the parent: 0x0A on the nested car with that bit clear on the parent
  // becomes 0x02.
  n.m_stateFlags = static_cast<u8>((n.m_stateFlags & ~0x8u) | (m_stateFlags & 0x8u));
  if (m_script.ai.behaviour != 0 && CarScriptOps().setBehavior) CarScriptOps().setBehavior(n, 17, nullptr);
  n.SetHealthScale(m_healthScale);
  n.m_damage.damageScale = std::max(m_damage.damageScale, 0.0f);
  // The parent's dye on the nested car and each of its parts.
  const DyeingComponent* own = GetDyeingComponent(this);
  char dye[128] = "";
  if (own) {
    const StringView name = own->GetDyeName();
    // Names longer than 127 characters are cut to leave room for the terminator.
    const u32 len = static_cast<u32>(std::min<size_t>(name.len, sizeof dye - 1));
    for (u32 i = 0; i < len; ++i) dye[i] = name.ptr[i];
    dye[len] = 0;
  }
  ApplyDyeByName(dye, n);
  for (u32 i = 0; i < n.PartCount(); ++i)
    if (CarPart* p = n.PartAt(i)) ApplyDyeByName(dye, *p);
  const f64 now = g_FrameTimer.gameTime;
  // Stays negative when this car's definition sets no time, and the nested car then gets no
  // countdown here.
  f32 work = -1.0f;
  const ScriptTable* table = Def() ? Def()->scriptTable : nullptr;
  if (table) table->GetFloat("nested_car_work_time", work);
  if (std::isfinite(work) && work > 0.0f) {
    n.StartSuicideCountdown(work);
    n.m_coupling.nestedWorkTime = work;
    n.m_coupling.nestedWorkEnd = now + work;
  }
  n.m_nestedCar = true;
  // Holds back requested suicides for half a second. The work-time countdown above does not check
  // this time.
  n.m_damage.suicideAllowedAfter = now + 0.5;
  MakePartsUndamageable(n);
  n.MarkDeployedBySkill();
  n.MarkNetDirty();
  const char* spell = nullptr;
  if (table && table->GetString("nested_car_spell_on_spawn", spell) && spell && spell[0] && SpellList::Get())
    SpellList::Get()->CastSpellByName(NameTable::Intern(StringView(spell)), n, n.Handle(), n.GetTransform().position, 1.0f);
}
