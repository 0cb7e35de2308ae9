// The car's physics skill component: the four logics, the frame and physics passes, the combined drive
// factors written into the vehicle, replication, the rebuild that finds the owners, and start-up.
#include "Game/Skills/PhysicsCarSkillComponent.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/Services/CarVehicleParams.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/GameEntity/DebugTable.h"

using PhysicsCarSkillComponentType = ComponentType<PhysicsCarSkillComponent, ComponentStorageKind::Pooled, 16>;
// Both passes of the system test for the unregistered value before they ask the world for the
// storage.
u32 PhysicsCarSkillComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PhysicsCarSkillComponent::s_kind = PhysicsCarSkillComponentType::Describe("PhysicsCarSkillComponent");

DURN_RTTI_CLASS(PhysicsCarSkillSystem, EntityWorldSystem);
static_assert(std::is_standard_layout_v<PhysicsCarSkillComponent>, "the storage finds a record's entity at offset 0");

namespace physicsskills {
// The flag may be written as a boolean or as a number. A boolean decides alone, even when false;
// otherwise any number but 0 counts as set, and a missing key is false.
bool DefFlag(const ScriptTable& t, const char* key) {
  bool b = false;
  f32 f = 0.0f;
  if (t.GetBool(key, b)) return b;
  return t.GetFloat(key, f) && f != 0.0f;
}
const ScriptTable* DefTableOf(const EngineEntity* e) { return e && e->Def() ? e->Def()->scriptTable : nullptr; }
bool HasPhysicsSkill(const CarPart* p) {
  const ScriptTable* t = DefTableOf(p);
  // DefTableOf accepts null, so the part may be tested after the lookup above.
  return p && !p->IsRemoved() && t && DefFlag(*t, "has_physics_skill");
}
// The kind is read from the definition because the rebuild handles plain CarPart pointers and does
// not cast them to PhysicsCarSkill.
PhysicsSkillKind KindOf(const CarPart& p) {
  const char* name = nullptr;
  const ScriptTable* t = DefTableOf(&p);
  const PhysicsSkillKind kind =
      t && t->GetString("physics_skill_type", name) && name ? PhysicsSkillKindFromName(StringView(name)) : PhysicsSkillKind::Invalid;
  // Invalid is never returned, and RefreshPhysicsCarSkills relies on that when it uses the logic
  // of this kind without a null test.
  return kind == PhysicsSkillKind::Invalid ? PhysicsSkillKind::PhysicsModifiers : kind;
}
// This names the kinds that are not movers, so a new wheel kind counts as a mover until it is
// listed here. IsLeg works the other way round and leaves a new kind out.
bool IsMover(u32 kind) { return kind != kWheelPropeller && kind != kWheelTailPropeller && kind != kWheelNone; }
bool IsLeg(u32 kind) { return kind == kWheelLeg || kind == kWheelWheelingLeg || kind == kWheelVerticalLeg; }


// ---- the car's hooks ----
void WriteSkills(const Car& car, BitStreamDelta& s) {
  if (const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car)) c->WriteNetState(s);
}
bool ReadSkills(Car& car, BitStreamDelta& s, f64 serverTime) {
  // A snapshot can come before this copy's own rebuild has made the component, so it is made here.
  // If the car has no storage for one, the read reports failure.
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::GetOrCreate(car);
  return c && c->ReadNetState(s, serverTime, g_FrameTimer.gameTime);
}
bool HasSkills(const Car& car) { return PhysicsCarSkillComponent::Get(&car) != nullptr; }
void OnCarDamage(Car& car) {
  if (PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car)) c->OnDamage();
}
void OnCarRam(Car& car, EngineEntity& other, const Vec3& point, const Vec3& normal, f32 relativeSpeed) {
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  if (c && c->modifiers->hasOwners) c->modifiers->OnRam(other, point, normal, relativeSpeed);
}
// This hands over the factors kept by the last PhysicsStep and computes nothing, so a component
// that has not stepped yet gives its neutral defaults. The values are passed by position, in the
// same order as in PhysicsStep, and both lists have to change together.
bool HandOver(const Car& car, IVehiclePhysics& v) {
  const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  if (!c) return false;
  const PhysicsSkillDriveModifiers& d = c->drive;
  v.skillDrive = SkillDriveFactors{d.engineSpeedLimit, d.legsEngineSpeed, d.steeringEngineSpeed, d.suspension,
                                   d.legsLinearConstraint, d.legsAngularConstraint, d.enginePower, d.forcedForward};
  return true;
}
// Modifiers and hopping are left out: the hooks that use this ask about a dash or a jetpack alone.
bool SkillRunning(const Car& car) {
  const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  return c && (c->dash->IsWorking() || c->jetpack->IsWorking());
}
bool ThirdSkillListsPart(const EngineEntity& car, const EngineEntity& part) {
  return IsEntityInThirdPhysicsSkill(car, part);
}
bool HoverInSkill(const Car& car, const EngineEntity& part) { return IsEntityInThirdPhysicsSkill(car, part); }
// A wheel that hops now stands on its hopping set, so its height is the one its perk gives.
bool WheelHopping(const EngineEntity& part, u32) {
  const CarPart* p = AsCarPart(const_cast<EngineEntity*>(&part));
  const Car* car = p ? p->FindParentCar() : nullptr;
  const PhysicsCarSkillComponent* c = car ? PhysicsCarSkillComponent::Get(car) : nullptr;
  return c && c->hopping->IsWorking() && c->hopping->IsOwner(part.Handle());
}

// "PhysicsCarSkillLogicAction" on a client: the push the server applied, on the same body.
RpcHandlerCell g_actionCell;
GameRpcRegistration g_actionCall("PhysicsCarSkillLogicAction", RpcSide::ToClient, "R", nullptr, &g_actionCell);
void ReceiveAction(const RpcCall& call) {
  PhysicsSkillAction a;
  // A message that cannot be read is dropped before any entity is looked up, so the fields of `a`
  // are used only after a successful read.
  if (!call.rest || !ReadPhysicsSkillAction(*call.rest, &a)) return;
  EngineEntity* target = EntityList::GetByNetworkId(a.networkId);
  if (!target) {
    CORE_LOG(LOG_ERROR, "RPC error: No such entity with networkId=%d", static_cast<int>(a.networkId));
    return;
  }
  ApplyPhysicsSkillPush(*target, a.vector, a.point, a.kind, a.atPoint);
}
}  // namespace physicsskills

using namespace physicsskills;

// ---- component ----

template <class T>
T* PhysicsCarSkillComponent::Place(u32& offset) {
  // Each logic takes its size rounded up to a multiple of 16, so the next one starts aligned too.
  // A size of 100 gives (100 + 15) / 16 * 16 = 112, and the next logic begins 112 bytes further
  // on.
  T* logic = new (logicStorage + offset) T();
  offset += static_cast<u32>((sizeof(T) + 15) / 16 * 16);
  return logic;
}

PhysicsCarSkillComponent::PhysicsCarSkillComponent() {
  u32 offset = 0;
  dash = Place<DashLogic>(offset);
  jetpack = Place<JetpackLogic>(offset);
  modifiers = Place<PhysicsModifiersLogic>(offset);
  hopping = Place<HoppingLogic>(offset);
  // kLogicBytes adds up the same rounded sizes, so a logic placed here has to be added to that sum
  // as well.
  CORE_CHECK(offset <= kLogicBytes);
  // Logic() indexes this table with the enum's value, so each slot has to match its kind, whatever
  // the order of placement above. The network state is written and read in this order too, so both
  // ends must agree on it.
  logics[0] = modifiers;
  logics[1] = dash;
  logics[2] = jetpack;
  logics[3] = hopping;
}

PhysicsCarSkillComponent::~PhysicsCarSkillComponent() {
  // The storage is a raw byte array, so the logics made in it by placement new are destroyed only
  // by these explicit calls.
  for (PhysicsCarSkillLogic* l : logics) l->~PhysicsCarSkillLogic();
}

PhysicsCarSkillComponent* PhysicsCarSkillComponent::Get(const EngineEntity* car) {
  return PhysicsCarSkillComponentType::Get(car);
}

PhysicsCarSkillComponent* PhysicsCarSkillComponent::GetOrCreate(Car& car) {
  if (PhysicsCarSkillComponent* c = Get(&car)) return c;
  // A car whose world offers no storage for this kind gets null, and the callers have to test for
  // it.
  if (!PhysicsCarSkillComponentType::StorageOf(&car)) return nullptr;
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponentType::GetOrAdd(&car);
  // The constructor does not know the car, so the logics receive its handle here, before the
  // component is handed out for the first time.
  for (PhysicsCarSkillLogic* l : c->logics) l->car = car.Handle();
  return c;
}

void PhysicsCarSkillComponent::Remove(Car& car) { PhysicsCarSkillComponentType::Remove(&car); }

void PhysicsCarSkillComponent::Update() {
  for (PhysicsCarSkillLogic* l : logics) l->Update();
}

void PhysicsCarSkillComponent::OnDamage() {
  for (PhysicsCarSkillLogic* l : logics) l->OnDamage();
}

void PhysicsCarSkillComponent::Refresh(const PhysicsSkillRefreshArgs& args) {
  for (PhysicsCarSkillLogic* l : logics) l->Refresh(args);
}

void PhysicsCarSkillComponent::PhysicsStep(f32 step) {
  Car* car = ModuleBodies::CarUp(entity);
  IVehiclePhysics* v = car ? car->Vehicle() : nullptr;
  // Without a vehicle the logics do not step either, and `drive` keeps its last values.
  if (!v) return;
  // The logics step first, so the factors below are built from the values this step leaves behind.
  for (PhysicsCarSkillLogic* l : logics) l->PhysicsStep(step);
  // The factors start neutral on each step, so a skill that has ended leaves nothing behind in
  // them.
  PhysicsSkillDriveModifiers d;
  if (modifiers->hasOwners) {
    const LegsModifiers& m = modifiers->current;
    // The modifiers are offsets around 0 and become factors by adding 1: a suspension offset of
    // -0.3 gives 0.7. Protection and the forced drive are copied as they are.
    d.suspension = 1.0f + m.legsSuspension;
    d.legsEngineSpeed = 1.0f + m.legsEngineSpeed;
    d.legsLinearConstraint = 1.0f + m.legsLinearConstraint;
    d.legsAngularConstraint = 1.0f + m.legsAngularConstraint;
    d.steeringEngineSpeed = 1.0f + m.steeringEngineSpeed;
    d.enginePower = 1.0f + m.enginePower;
    d.engineSpeedLimit = 1.0f + m.engineSpeedLimit;
    d.protection = m.protection;
    d.forcedForward = m.forcedForward;
  }
  // The jetpack's crouch multiplies what the modifiers gave: 1.2 with a crouch of -0.5 becomes
  // 0.6.
  if (jetpack->hasOwners) d.suspension *= 1.0f + jetpack->crouch;
  if (dash->hasOwners) {
    if (dash->IsWorking() && dash->contactDamageCoef != 0.0f) d.dashContactDamage = std::min(dash->contactDamageCoef, 0.0f);
    // The dash takes the smaller value and does not multiply, so it can lower the suspension but
    // not raise it. With 0.6 from above and a dash crouch of -0.2, min(0.6, 0.8) stays 0.6.
    d.suspension = std::min(d.suspension, 1.0f + dash->crouch);
  }
  // The extra power ends at hoppingEnd even if the logic goes on working after it.
  if (hopping->hasOwners && hopping->IsWorking() && g_FrameTimer.gameTime < hopping->hoppingEnd)
    d.enginePower *= 1.0f + hopping->enginePowerMul;
  d.contactImpulse = 1.0f;
  v->skillDrive = SkillDriveFactors{d.engineSpeedLimit, d.legsEngineSpeed, d.steeringEngineSpeed, d.suspension,
                                    d.legsLinearConstraint, d.legsAngularConstraint, d.enginePower, d.forcedForward};
  // The whole set is kept because HandOver reads it later, and because protection and the contact
  // values are not among the factors given to the vehicle.
  drive = d;
}

void PhysicsCarSkillComponent::WriteNetState(BitStreamDelta& s) const {
  for (const PhysicsCarSkillLogic* l : logics) l->WriteNetState(s);
}

bool PhysicsCarSkillComponent::ReadNetState(BitStreamDelta& s, f64 serverTime, f64 localTime) {
  // After a failed read the position in the stream cannot be relied on, so the remaining logics
  // are not read. Those before it have already taken their new state.
  for (PhysicsCarSkillLogic* l : logics)
    if (!l->ReadNetState(s, serverTime, localTime)) return false;
  return true;
}

// ---- system ----

PhysicsCarSkillSystem::PhysicsCarSkillSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
}

PhysicsCarSkillSystem* PhysicsCarSkillSystem::Of(EntityWorld* world) {
  return world ? world->FindSystem<PhysicsCarSkillSystem>() : nullptr;
}

void PhysicsCarSkillSystem::Update(const WorldSystemContext& context) {
  if (context.phase != 1) return;
  if (!m_world || PhysicsCarSkillComponent::s_typeId == ComponentKind::kUnregistered) return;
  auto* storage = static_cast<PhysicsCarSkillComponentType::Storage*>(m_world->Storage(PhysicsCarSkillComponent::s_typeId));
  if (!storage) return;
  // A logic's update never adds or removes a component.
  for (PhysicsCarSkillComponent* c : storage->Records()) c->Update();
}

void PhysicsCarSkillSystem::PhysicsUpdate(f32 step) {
  if (!m_world || PhysicsCarSkillComponent::s_typeId == ComponentKind::kUnregistered) return;
  auto* storage = static_cast<PhysicsCarSkillComponentType::Storage*>(m_world->Storage(PhysicsCarSkillComponent::s_typeId));
  if (!storage) return;
  // As in Update, the storage's records are being walked here, so a physics step must not add or
  // remove a component.
  for (PhysicsCarSkillComponent* c : storage->Records()) c->PhysicsStep(step);
}

// ---- rebuild ----

void RefreshPhysicsCarSkills(Car& car, bool reset) {
  bool any = false;
  // The first pass only decides whether the component should exist and stops at the first part
  // that needs it. The second pass joins the owners and counts.
  for (u32 i = 0; i < car.PartCount() && !any; ++i) any = HasPhysicsSkill(car.PartAt(i));
  if (!any) {
    // Removing the component destroys its four logics, so cooldowns, heat and any running use are
    // lost with the last skill part.
    if (PhysicsCarSkillComponent::Get(&car)) PhysicsCarSkillComponent::Remove(car);
    return;
  }
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::GetOrCreate(car);
  if (!c) return;
  PhysicsSkillRefreshArgs args;
  args.reset = reset;
  u32 legsWithout = 0;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* p = car.PartAt(i);
    if (!p || p->IsRemoved()) continue;
    // Movers are counted before the skill test, so wheels and legs that carry a skill are
    // included.
    if (IsMover(p->kind)) ++args.moverCount;
    if (!HasPhysicsSkill(p)) {
      // The bool adds 0 or 1, so only legs without a skill are counted; those with one are counted
      // as owners below.
      legsWithout += IsLeg(p->kind);
      continue;
    }
    // The parts register themselves when their parameters are read; one the rebuild sees first joins here.
    c->Logic(KindOf(*p))->AddOwner(*p, static_cast<i32>(WeaponGroupComponent::GetGroup(p)));
  }
  // The sizes are taken after the loop has joined the missing parts. Two owners and four plain
  // legs give an ownerCount of 2 + 4 = 6.
  for (const PhysicsCarSkillLogic* l : c->logics) args.ownerCount += l->owners.Size();
  args.ownerCount += legsWithout;
  // Part 0 is taken as the cabin.
  args.cabinDef = car.PartCount() ? DefTableOf(car.PartAt(0)) : nullptr;
  // The refresh comes last, so each logic sees the full owner lists and counts, including those of
  // the other kinds.
  c->Refresh(args);
}

bool IsEntityInThirdPhysicsSkill(const EngineEntity& car, const EngineEntity& part) {
  const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  // The car's question is whether the part hops now; the other kinds act on the whole car.
  const PhysicsCarSkillLogic* l = c ? c->Logic(PhysicsSkillKind::Hopping) : nullptr;
  return l && l->IsAvailable() && l->IsWorking() && l->IsOwner(part.Handle());
}

// ---- start-up ----

namespace {
// The car debug window's nodes of the dash and the jetpack while a part of the car gives them.
void PhysicsSkillDebugRows(DebugTable& table, Car& car) {
  // Get is used and not GetOrCreate, so opening the debug window does not give a car a component.
  const PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(&car);
  if (!c) return;
  // EndNode must be called only for a node that MinorNode opened, so it stays inside this
  // condition.
  if (c->dash && c->dash->hasOwners && CarDebugInfoWnd::MinorNode(table, "Dash", false)) {
    table.Float("Force gain", c->dash->forceGain);
    table.EndNode();
  }
  if (c->jetpack && c->jetpack->hasOwners && CarDebugInfoWnd::MinorNode(table, "Jetpack", false)) {
    table.Float("Force gain", c->jetpack->forceGain);
    table.Float("Jump gain", c->jetpack->jumpForceCoef);
    table.EndNode();
  }
}
}  // namespace

void RegisterPhysicsCarSkills() {
  // The kind is registered before the system class, whose passes do nothing while the type id is
  // unregistered.
  PhysicsCarSkillComponentType::Register();
  Rtti::RegisterClass(&PhysicsCarSkillSystem::s_class);
  AddGameWorldSystemClass(&PhysicsCarSkillSystem::s_class, GameWorldSystemPlace::PhysicsCarSkill);
  // The remote call was registered at static initialisation with this cell still empty; its
  // handler is set here.
  g_actionCell.handler = &ReceiveAction;
  CarRefresh().physicsSkills = &RefreshPhysicsCarSkills;
  CarRefresh().physicsSkillDamage = &OnCarDamage;
  CarRefresh().physicsSkillRam = &OnCarRam;
  // The reader has to consume exactly what the writer puts in the stream, so these two hooks are
  // changed as a pair.
  CarNetBlocks().writeSkills = &WriteSkills;
  CarNetBlocks().readSkills = &ReadSkills;
  CarNetBlocks().hasPhysicsSkills = &HasSkills;
  CarVehicleParams().physicsSkill = &HandOver;
  CarWheelHeights().physicsSkillActive = &SkillRunning;
  // A braking perk part does not count the stop of a running dash or jetpack as the driver's brake.
  if (!CarPartPerkMechanics().physicsSkillRunning) CarPartPerkMechanics().physicsSkillRunning = &SkillRunning;
  // A hover part lifted by its running hop burns its boosted exhaust and takes its perk height.
  CarPresentation().thirdPhysicsSkill = &ThirdSkillListsPart;
  CarWheelHeights().hoverActive = &HoverInSkill;
  CarWheelHeights().wheelAlternate = &WheelHopping;
  CarDebugInfoWnd::Hooks().physicsSkillRows = &PhysicsSkillDebugRows;
}
