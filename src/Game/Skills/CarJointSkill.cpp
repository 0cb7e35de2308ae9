// Couplers, their links and the car's coupler service: the toggle, effects and notifications, the
// pair score, the joint frames, the joint on Bullet (fixed or cone-twist), unlinking and replication.
#include "Game/Skills/CarJointSkill.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Car/Services/CarScriptOps.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/ObjectTests.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/Services/CarJointSkill.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Activities.h"

DURN_RTTI_CLASS_RECYCLED(CarJointSkill, CarPart, "CarJointSkill");
DURN_RTTI_CLASS(FixedCarJointEntity, BaseEntity);

namespace couplers {
using namespace ModuleBodies;
// This is pi divided by 180, so 90 degrees becomes about 1.5708 radians. Spawn applies it once to
// the definition's limits, and the fields hold radians from then on.
constexpr f32 kDegToRad = 0.017453292f;
// Spawn gives this weapon group to couplers that can be switched. An always-on coupler gets none,
// and its network state leaves the group out as well.
constexpr i32 kModuleGroup = 5;
// The controller feedback kind of a coupling.
constexpr u32 kConnectRumbleKind = 14;
constexpr EActivity kActivityActive = 2;

bool Dead(const EngineEntity& e) { return (e.m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }
// A vector whose squared length is 1e-12 or less gives a default Vec3 instead of a division by
// almost nothing. Callers must therefore not count on unit length when the input can collapse.
Vec3 Normalised(const Vec3& v) {
  const f32 sq = Dot(v, v);
  return sq <= 1e-12f ? Vec3() : v * (1.0f / std::sqrt(sq));
}
// A model's forward is its local -Z, so two couplers that face each other have opposite results
// here.
Vec3 Forward(const Matrix4& m) { return m.TransformVector(Vec3(0, 0, -1)); }
Vec3 Up(const Matrix4& m) { return m.TransformVector(Vec3(0, 1, 0)); }
// Builds a frame from three axes and an origin. The axes carry w = 0 and the position w = 1, and
// the axes are taken as they come, so the caller must pass them orthogonal and of unit length.
Matrix4 Rows(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& p) {
  Matrix4 m = Matrix4::Identity();
  m.SetAxis(0, x, 0.0f);
  m.SetAxis(1, y, 0.0f);
  m.SetAxis(2, z, 0.0f);
  m.SetAxis(3, p, 1.0f);
  return m;
}
// Each failure (no item, no lookup installed, a lookup that refuses) gives 0, the key that Usable
// rejects, so such a coupler stays out of the pairing.
u32 ItemPairingKey(const CarJointSkill& c) {
  u32 name = 0;
  i32 subtype = -1;
  const DamageItems::ItemRef& item = GetEntityKepItem(&c);
  if (item.Empty() || !CarItems().itemDefinition || !CarItems().itemDefinition(item, &name, &subtype)) return 0;
  return name;
}

// A body going away releases the joint of the link that holds it.
struct BodyWatch {
  // The link is held by handle and not by pointer because the watch can outlive it: a body may go
  // long after the link entity has been deleted.
  EntityHandle link;
  RigidObject* body;
};
// Runs once for each watch and frees it. A link that is gone, or that has already dropped its
// joint, needs nothing more. Otherwise the joint is released here, and the link's Think tries to
// build another.
void OnJointBodyGone(void* user) {
  BodyWatch* w = static_cast<BodyWatch*>(user);
  if (FixedCarJointEntity* l = AsFixedCarJointEntity(EntityIdTable::Get(w->link)))
    if (l->GetJoint()) l->ReleaseJoint();
  delete w;
}
}  // namespace couplers

using namespace couplers;

u32 (*CarJointSkill::s_pairingKey)(const CarJointSkill&) = &ItemPairingKey;

CarJointSkill* AsCarJointSkill(EngineEntity* e) { return e && e->IsA(CarJointSkill::s_class) ? static_cast<CarJointSkill*>(e) : nullptr; }
FixedCarJointEntity* AsFixedCarJointEntity(EngineEntity* e) {
  return e && e->IsA(FixedCarJointEntity::s_class) ? static_cast<FixedCarJointEntity*>(e) : nullptr;
}

// ---- coupler ----

CarJointSkill::CarJointSkill() { SetClass(&s_class); }
CarJointSkill::~CarJointSkill() = default;

void CarJointSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  const char* name = Def() ? NameTable::GetText(Def()->nameId) : "";
  // -1 marks a missing bone. FireFrame then falls back to the part's own transform, and the
  // effects use bone 0.
  fireBone = m_renderModel ? m_renderModel->FindBone(NameTable::Intern(StringView("fire_01"))) : -1;
  if (fireBone < 0) {
    CORE_LOG(LOG_ERROR, "Fire bones not found for '%s'.", name);
    // Only thinking stops here. The rest of Spawn still runs, so the joint settings and flags are
    // filled in even for a model without the bone.
    SetThinkEnabled(false);
  }
  // The fallback is stored before the table is asked, so a definition without a table gives the
  // fallback for every key.
  auto f = [&](const char* key, f32 fallback) {
    f32 v = fallback;
    if (defTable) defTable->GetFloat(key, v);
    return v;
  };
  auto b = [&](const char* key, bool fallback) {
    bool v = fallback;
    if (defTable) defTable->GetBool(key, v);
    return v;
  };
  twistLimit = f("joint_twist", 0.0f) * kDegToRad;
  swingLimit1 = f("joint_swing1", 0.0f) * kDegToRad;
  swingLimit2 = f("joint_swing2", 0.0f) * kDegToRad;
  // The kind follows from the limits: a single non-zero limit makes a cone-twist joint, and three
  // zeros make a fixed one. With joint_swing1 = 20 the field holds about 0.349 and jointKind
  // becomes 1.
  if (twistLimit != 0.0f || swingLimit1 != 0.0f || swingLimit2 != 0.0f) {
    jointKind = 1;
    alignUpAxes = true;
    // The test is on radians, so 0.1 is about 5.7 degrees: a swing of 5 degrees (0.087) is
    // reported and one of 10 degrees (0.175) is not. It only logs; the coupler keeps its
    // cone-twist kind and the given limits.
    if (std::fabs(swingLimit1) < 0.1f || std::fabs(swingLimit2) < 0.1f)
      CORE_LOG(LOG_ERROR, "Invalid cone-twist joint params in '%s'.", name);
  } else {
    jointKind = 0;
    // Without twisted_activation in the table the up axes are left free, so a fixed joint can form
    // at whatever roll the two couplers meet. Setting it to false makes ScoreCouplerPair compare
    // the up axes too.
    alignUpAxes = !b("twisted_activation", true);
  }
  slaveAliveAfterUnlink = b("slave_alive_after_unlink", false);
  playEffects = b("need_to_play_effects", true);
  alwaysWantFire = b("always_want_fire", false);
  // An always-on coupler wants a link from the start, and RequestActivation refuses to toggle it.
  if (alwaysWantFire)
    wantsLink = true;
  else
    WeaponGroupComponentType::GetOrAdd(this)->SetGroup(kModuleGroup);
}

// A part without a power component counts as working; only a component that reports itself
// disabled stops the coupler.
bool CarJointSkill::Works() const {
  const PowerComponent* power = FindPowerComponent(this);
  return !power || !power->IsDisabled();
}

bool CarJointSkill::RequestActivation() {
  CORE_CHECK(!IsReplica());
  if (!CarUp(this) || !Works() || alwaysWantFire || g_FrameTimer.gameTime < toggleTime) return false;
  const bool was = wantsLink;
  // Only the wish changes here. Switching off does not touch an existing link entity, but from
  // this moment CouplerWorks answers false for this coupler.
  wantsLink = !wantsLink;
  // The next press is accepted once the game time reaches this value: after a toggle at 10.0, a
  // press at 10.05 is refused and one at 10.2 passes.
  toggleTime = g_FrameTimer.gameTime + static_cast<f64>(0.1f);
  if (playEffects) {
    if (was)
      PlayDeactivateEffects();
    else
      PlayActivateEffects();
  }
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

// Runs on both sides. The server calls it from the toggle and sends notification 0; a replica gets
// here through OnEntityNotification and must not send again, hence the IsReplica test.
void CarJointSkill::PlayActivateEffects() {
  Car* car = CarUp(this);
  if (!car || car->IsRemoved()) return;
  car->PlayPartSound(this, "activate_sound", nullptr, true);
  ++activateEffectsPlayed;
  if (!IsReplica()) SendNotification(0);
}

void CarJointSkill::PlayDeactivateEffects() {
  Car* car = CarUp(this);
  if (!car || car->IsRemoved()) return;
  car->PlayPartSound(this, "deactivate_sound", nullptr, false);
  ++deactivateEffectsPlayed;
  if (!IsReplica()) SendNotification(1);
}

// One call serves both couplers: a single sound halfway between the fire points and an effect on
// each. The server then sends notification 2, which makes each receiving replica run this same
// method with the coupler it finds for the id.
void CarJointSkill::PlayConnectEffects(CarJointSkill* other) {
  // Effects are dropped only when both couplers have them switched off; one that wants them is
  // enough. A null partner, as when a replica does not know the id, also ends here.
  if (!other || (!playEffects && !other->playEffects)) return;
  ++connectEffectsPlayed;
  const Car* car = CarUp(this);
  if (SoundSystem* sound = SoundSystem::Get(); sound && sound->Enabled()) {
    CuePlayParams params;
    params.volume = 1.0f;
    params.position = (FireFrame().Translation() + other->FireFrame().Translation()) * 0.5f;
    params.up = Vec3(0.0f, 1.0f, 0.0f);
    params.forward = Vec3(0.0f, 0.0f, -1.0f);
    params.entityId = car ? static_cast<i32>(car->Handle()) : -1;
    sound->InitInstance(NameTable::Intern(StringView("event:/modules/coupler/coupler_success")), params);
  }
  CreateEffectFromDefKey("connect_effect", true, fireBone >= 0 ? fireBone : 0);
  other->CreateEffectFromDefKey("connect_effect", true, other->fireBone >= 0 ? other->fireBone : 0);
  // Controller feedback belongs to the replica's side, and the return keeps a replica from
  // reaching the notification below.
  if (IsReplica()) {
    if (RumbleSystem* rumble = RumbleSystem::Get(); rumble && car) {
      RumbleSystem::Request request;
      request.strength = 1.0f;
      request.position = GetTransform().position;
      request.entity = car->Handle();
      rumble->PostFeedback(kConnectRumbleKind, request);
    }
    return;
  }
  BitStream payload;
  // The partner travels as its network id, which the receiving side can look up; an entity handle
  // is not what OnEntityNotification expects.
  payload.WriteCompactIndex(static_cast<i32>(other->NetworkId()));
  SendNotification(2, &payload);
}

void CarJointSkill::OnEntityNotification(u32 number, BitStream& payload) {
  switch (number) {
    case 0:
      PlayActivateEffects();
      return;
    case 1:
      PlayDeactivateEffects();
      return;
    case 2: {
      const i32 id = payload.ReadCompactIndex();
      // A short payload, a negative id, an unknown entity or one of another class all end as null,
      // which PlayConnectEffects accepts and ignores.
      CarJointSkill* other = payload.m_allReadOk && id >= 0 ? AsCarJointSkill(EntityList::GetByNetworkId(static_cast<u32>(id))) : nullptr;
      PlayConnectEffects(other);
      return;
    }
    default:
      return;
  }
}

void CarJointSkill::Think() {
  if (fireBone < 0) {
    SetThinkEnabled(false);
    return;
  }
  CarPart::Think();
  if (!CarUp(this)) return;
  // Being linked outranks wanting a link, so a coupler that is switched off while still linked
  // keeps the active activity until `linked` clears.
  const EActivity activity = linked ? kActivityActive : (wantsLink ? kActivityOpen : kActivityIdle);
  // The activity is started only on a change; starting it at each think would keep setting the
  // animation back.
  if (CurrentActivity() != activity) StartActivity(activity, true);
  // Both variables are looked up once, at the first think that gets this far, and the result is
  // shared by all couplers.
  static const CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  static const CVar* radius = CVar::Find(StringView("car_jointSkillRadius"));
  if (debug && debug->Int() != 0) {
    // Green means linked, blue wanting a link and white idle. The sphere is drawn at half the scan
    // radius, 0.25 when the variable is not there.
    const u32 argb = linked ? 0xFF00FF00u : wantsLink ? 0xFF0000FFu : 0xFFFFFFFFu;
    DebugDrawQueue::ForScene(GetScene())
        .Add(DebugDrawQueue::Sphere(FireFrame().Translation(), (radius ? radius->Float() : 0.5f) * 0.5f, argb),
             g_FrameTimer.gameTime);
  }
}

void CarJointSkill::OnDestroyed(const DamageInfo& killingDamage) {
  // The link has to end before the base class handles the destruction. Unlike OnDetached this
  // takes the full Unlink path, so cars cut off from their train are ended unless both couplers
  // let them survive.
  Unlink(false);
  CarPart::OnDestroyed(killingDamage);
}

// Calls the link's Remove and not its Unlink, which is what spares the cars. A replica leaves the
// link entity alone and just forgets its handle.
void CarJointSkill::OnDetached() {
  if (!IsReplica()) {
    if (FixedCarJointEntity* l = AsFixedCarJointEntity(EntityIdTable::Get(link))) {
      // Both couplers are free again: a coupler left linked to a joint that is gone could never
      // couple again. No car is cut off here, as the part only stops.
      for (CarJointSkill* c : {l->CouplerA(), l->CouplerB()})
        if (c) {
          c->linked = false;
          c->link = kNoEntityHandle;
        }
      l->Remove();
    } else if (EngineEntity* e = EntityIdTable::Get(link)) {
      e->Remove();
    }
  }
  link = kNoEntityHandle;
}

void CarJointSkill::Remove() {
  // The guard keeps a repeated removal from detaching again, and detaching comes first so that the
  // link goes while this part still exists.
  if (!IsRemoved()) OnDetached();
  CarPart::Remove();
}

void CarJointSkill::Unlink(bool clearCarFlags) {
  if (FixedCarJointEntity* l = AsFixedCarJointEntity(EntityIdTable::Get(link))) {
    // Both cars are resolved before l->Unlink(), since that call removes the link entity that
    // carries their handles.
    Car* a = AsCar(EntityIdTable::Get(l->carA));
    Car* b = AsCar(EntityIdTable::Get(l->carB));
    l->Unlink();
    if (clearCarFlags)
      for (Car* c : {a, b})
        if (c) c->m_coupling.passive = false;
  }
  // Cleared even when there was no link. Usable demands this wish, so the scan cannot couple this
  // part again straight after the release. The partner's wish is left as it was.
  wantsLink = false;
}

void CarJointSkill::LinkTo(CarJointSkill& other) {
  CORE_CHECK(!IsReplica() && !other.IsReplica() && &other != this);
  // A stale handle is allowed in `link`; what counts is that it no longer resolves. Linking a
  // coupler that still has a live link would leave that first link entity without an owner.
  CORE_CHECK(!EntityIdTable::Get(link) && !EntityIdTable::Get(other.link));
  const EntityDef* def = EntityDefTable::Get() ? EntityDefTable::Get()->Find(NameTable::Intern(StringView("FixedCarJointEntity"))) : nullptr;
  // Without the definition or a world no link is made and `link` stays unchanged, so callers have
  // to check whether the handle resolves.
  if (!def || !World()) return;
  // The entity is created without physics of its own; Link then fills it in and makes the joint
  // between the cars' bodies.
  EngineEntity* e = World()->Container().CreateEntity(def, *def->classRecord, Guid{}, 0, m_layerMask, nullptr,
                                                       GetTransform(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  if (FixedCarJointEntity* l = AsFixedCarJointEntity(e)) l->Link(*this, other);
}

// The order and the condition must match ReadNetState exactly. alwaysWantFire is not sent: it
// comes from the definition on both sides, which is how the reader knows whether group and wish
// are in the stream.
void CarJointSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarPart::WriteNetState(context, s);
  if (!alwaysWantFire) {
    s.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
    s.WriteBool(wantsLink);
  }
  s.WriteBool(linked);
}

bool CarJointSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarPart::ReadNetState(context, s)) return false;
  u8 group = 0;
  bool wants = wantsLink;
  if (!alwaysWantFire) {
    group = s.ReadU8();
    wants = s.ReadBool();
  }
  const bool isLinked = s.ReadBool();
  // The values are held in locals up to this test, so a stream that fails does not leave the
  // group, the wish and the linked flag half updated.
  if (s.failed) return false;
  if (!alwaysWantFire)
    if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(group);
  wantsLink = wants;
  linked = isLinked;
  return true;
}

Matrix4 CarJointSkill::FireFrame() const {
  if (fireBone >= 0) return BoneWorldMatrix(fireBone);
  return GetTransform().ToMatrix();
}

// Returns one world frame per coupler, built so that the joint is satisfied when the two coincide.
// X is a's forward and b's backward, which are equal when the couplers face each other squarely.
// The three branches differ in how they settle the roll around X. The result depends on argument
// order, so pass a link's coupler A first everywhere.
CarJointSkill::Frames CarJointSkill::ComputeJointFrames(const CarJointSkill& a, const CarJointSkill& b) {
  const Matrix4 fa = a.FireFrame();
  const Matrix4 fb = b.FireFrame();
  const Vec3 forwardA = Normalised(Forward(fa));
  const Vec3 backB = Normalised(Forward(fb)) * -1.0f;
  const Vec3 pa = fa.Translation();
  const Vec3 pb = fb.Translation();
  Frames out;
  if (a.alignUpAxes || b.alignUpAxes) {
    // Here the roll is fixed by the up axes. With forward (0,0,-1) and up (0,1,0) the third axis
    // is their cross product, (1,0,0).
    const Vec3 upA = Normalised(Up(fa));
    const Vec3 upB = Normalised(Up(fb));
    out.a = Rows(forwardA, upA, Normalised(Cross(forwardA, upA)), pa);
    out.b = Rows(backB, upB, Normalised(Cross(backB, upB)), pb);
  } else if (std::fabs(std::fabs(Dot(forwardA, backB)) - 1.0f) >= 0.01f) {
    // Taken when the axes are clearly not parallel, with an absolute dot product of 0.99 or less,
    // about 8 degrees apart or more. The shared normal n serves as Z of both frames, so they
    // differ only by the turn around n that brings the axes together, and no roll is forced on the
    // cars.
    const Vec3 n = Normalised(Cross(forwardA, backB));
    out.a = Rows(forwardA, Normalised(Cross(n, forwardA)), n, pa);
    out.b = Rows(backB, Normalised(Cross(n, backB)), n, pb);
  } else {
    const Vec3& f = forwardA;
    // Almost parallel axes give no reliable cross product, so a vector perpendicular to f is built
    // from its components: f = (0,0,-1) gives (-1,1,0). It vanishes when f points along (1,1,1),
    // and the next line then takes another perpendicular.
    Vec3 p(f.z - f.y, f.x - f.z, f.y - f.x);
    if (Dot(p, p) < 1e-5f) p = Vec3(f.z, 0, -f.x);
    p = Normalised(p);
    out.a = Rows(forwardA, Normalised(Cross(p, forwardA)), p, pa);
    // p is perpendicular to forwardA but only nearly so to backB, so b's other two axes are worked
    // out again from backB. When the axes are equal this gives exactly a's frame.
    const Vec3 m = Normalised(Cross(p, backB));
    out.b = Rows(backB, m, Normalised(Cross(backB, m)), pb);
  }
  return out;
}

// ---- link ----

namespace couplers {
// Every link that exists (main thread), for the joint rebuild after a car's physics refresh.
Vector<FixedCarJointEntity*>& LiveLinks() {
  static Vector<FixedCarJointEntity*> links;
  return links;
}
}  // namespace couplers

FixedCarJointEntity::FixedCarJointEntity() {
  SetClass(&s_class);
  // A link has to think because its joint may not be possible yet, for instance on a replica whose
  // cars have not arrived.
  SetThinkEnabled(true);
  LiveLinks().PushBack(this);
}

FixedCarJointEntity::~FixedCarJointEntity() {
  ReleaseJoint();
  Vector<FixedCarJointEntity*>& links = LiveLinks();
  for (u32 i = 0; i < links.Size(); ++i)
    if (links[i] == this) {
      // The last entry takes the free place, so the list keeps no order; the loop must stop here.
      links.EraseSwap(i);
      break;
    }
}

CarJointSkill* FixedCarJointEntity::CouplerA() const { return AsCarJointSkill(Game::ResolveEntityReference(couplerA)); }
CarJointSkill* FixedCarJointEntity::CouplerB() const { return AsCarJointSkill(Game::ResolveEntityReference(couplerB)); }

void FixedCarJointEntity::Link(CarJointSkill& a, CarJointSkill& b) {
  CORE_CHECK(!IsReplica() && !IsRemoved() && !a.IsRemoved() && !b.IsRemoved() && &a != &b);
  // Both couplers must allow it: one true and one false gives false, and Unlink then ends the cars
  // that are cut off.
  bothSurvive = a.slaveAliveAfterUnlink && b.slaveAliveAfterUnlink;
  // The references and car handles are filled in before the link is registered with the cars,
  // because the service's GetJoint answers from these fields.
  couplerA = ReferenceOf(a);
  couplerB = ReferenceOf(b);
  Car* ca = CarUp(&a);
  Car* cb = CarUp(&b);
  carA = ca ? ca->Handle() : kNoEntityHandle;
  carB = cb ? cb->Handle() : kNoEntityHandle;
  RegisterJointWithCars(Handle());
  a.linked = b.linked = true;
  a.link = b.link = Handle();
  BuildJoint();
  ModuleEffects::Count(ModuleEffects::Effect::JointsLinked);
  // A coupler that is always on is never pressed: its linking is when it comes into action.
  for (CarJointSkill* c : {&a, &b})
    if (c->alwaysWantFire) FamilyTally::CountActivationOf(c);
  a.PlayConnectEffects(&b);
}

bool FixedCarJointEntity::Connects(const EngineEntity& entity) const {
  return Related(CouplerA(), entity) || Related(CouplerB(), entity);
}

// Needs a link without a joint. Missing couplers or bodies leave m_joint null, and Think calls
// again until it succeeds. On the server both bodies must be there and differ, which the checks
// below insist on.
void FixedCarJointEntity::BuildJoint() {
  CORE_CHECK(!m_joint);
  CarJointSkill* a = CouplerA();
  CarJointSkill* b = CouplerB();
  if (!a || !b) return;
  RigidObject* ba = BodyUp(a);
  RigidObject* bb = BodyUp(b);
  if (!ba || !bb || !ba->body || !bb->body) {
    CORE_CHECK(IsReplica());
    return;
  }
  if (ba == bb) {
    // A peer's couplers on one body: the server never makes such a link.
    CORE_CHECK(IsReplica());
    CORE_LOG(LOG_ERROR, "FixedCarJointEntity: both couplers on one body; no joint made");
    return;
  }
  const CarJointSkill::Frames f = CarJointSkill::ComputeJointFrames(*a, *b);
  // The object's world transform is the body's transform times the inverse of the motion state's
  // offset. With an offset of 1 up and the body at height 5, the object stands at 4, so a frame at
  // 4.5 gets the local height 0.5.
  auto local = [](const Matrix4& frame, const RigidObject* body) {
    const Transform world = Transform::FromRigidMatrix(frame);
    // The frame in the object's own coordinates: the joint maker moves it to the centre of mass itself.
    const btTransform inv = (body->body->getWorldTransform() * body->motionState.offset.inverse()).inverse();
    const btTransform t = inv * ToBullet(Pose{world.position, world.rotation});
    return FromBullet(t);
  };
  const Pose la = local(f.a, ba);
  const Pose lb = local(f.b, bb);
  // Coupler A alone decides the kind and the limits; those of coupler B are not used. The order of
  // the two couplers is replicated, so a client reaches the same choice.
  if (a->jointKind == 0)
    m_joint = Physics::CreateFixedJoint(ba, bb, la, lb);
  else {
    CORE_CHECK(a->jointKind == 1);
    // The limits go in as twist, swing 2, swing 1. Swapping the last two would exchange the two
    // widths of the cone.
    m_joint = Physics::CreateConeTwist(ba, bb, la, lb, a->twistLimit, a->swingLimit2, a->swingLimit1);
  }
  if (!m_joint) return;
  CORE_CHECK(m_joint->GetObjectA() == ba && m_joint->GetObjectB() == bb);
  m_bodies[0] = ba;
  m_bodies[1] = bb;
  // Each body gets its own watch, owned by the callback, which frees it when it runs.
  ba->AddDestroyCallback(&OnJointBodyGone, new BodyWatch{Handle(), ba});
  bb->AddDestroyCallback(&OnJointBodyGone, new BodyWatch{Handle(), bb});
}

// Can be called repeatedly, also from the destructor. The constraint is tested because a joint
// that has already lost it must not be destroyed again.
void FixedCarJointEntity::ReleaseJoint() {
  if (!m_joint) return;
  // The bodies' watches find the joint gone and free themselves when they run.
  if (m_joint->constraint) m_joint->Destroy();
  m_joint = nullptr;
  m_bodies[0] = m_bodies[1] = nullptr;
}

void FixedCarJointEntity::Think() {
  // This also restores a joint that was dropped because the replicated pair changed or a body went
  // away.
  if (!m_joint && !IsRemoved()) BuildJoint();
}

void FixedCarJointEntity::Unlink() {
  if (!IsReplica() && !IsRemoved()) ModuleEffects::Count(ModuleEffects::Effect::JointsUnlinked);
  for (CarJointSkill* c : {CouplerA(), CouplerB()})
    if (c) {
      c->linked = false;
      c->link = kNoEntityHandle;
    }
  // Copies are taken because EndCutOffSlaves runs after Remove. The link must have left the cars'
  // trains first, so that the search for cut-off cars no longer counts it.
  const EntityHandle a = carA, b = carB;
  const bool survive = bothSurvive;
  Remove();
  if (!survive) EndCutOffSlaves(a, b);
}

void FixedCarJointEntity::Remove() {
  if (IsRemoved()) return;
  ReleaseJoint();
  // Unregistering comes before the base removal, while the handle still belongs to a live entity,
  // and only the server does it, as only the server registers.
  if (!IsReplica() && AsCar(EntityIdTable::Get(carA)) && AsCar(EntityIdTable::Get(carB))) UnregisterJointFromCars(Handle());
  BaseEntity::Remove();
}

void FixedCarJointEntity::WriteNetState(const SnapshotContext&, BitStreamDelta& s) {
  // Adding 1 keeps 0 free for no coupler: index 41 is sent as 42, and a reference of another kind
  // or with a negative index as 0. The car handles and bothSurvive are not sent.
  for (const Game::EntityReference& r : {couplerA, couplerB})
    s.WriteVarUInt32(r.kind == 0 && r.index >= 0 ? static_cast<u32>(r.index) + 1 : 0);
}

bool FixedCarJointEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const u32 a = s.ReadVarUInt32();
  const u32 b = s.ReadVarUInt32();
  if (s.failed) return false;
  // The receiving world's couplers when its lookup knows the ids.
  const Game::EntityReference na = ReferenceFromWire(context, a), nb = ReferenceFromWire(context, b);
  // A changed pair rebuilds the joint at the next think.
  if (na.index != couplerA.index || nb.index != couplerB.index || na.kind != couplerA.kind || nb.kind != couplerB.kind)
    ReleaseJoint();
  couplerA = na;
  couplerB = nb;
  return true;
}

// ---- the car's coupler service ----

namespace couplers {
// The null test of s_pairingKey here is what lets FindCouplerPair call through the pointer
// afterwards, and only for couplers whose key is not 0.
bool Usable(EngineEntity* e) {
  CarJointSkill* c = AsCarJointSkill(e);
  return c && !Dead(*c) && !c->linked && c->wantsLink && c->Works() && !c->IsReplica() &&
         CarJointSkill::s_pairingKey && CarJointSkill::s_pairingKey(*c) != 0;
}

// Nothing but the two couplers and projectile shields may stand in the probe sphere at a's fire point
// (groups 0-3 and the scene's second world; the cars' own bodies count).
struct ProbeFilter final : QueryIgnoreFilter {
  const EngineEntity* a;
  const EngineEntity* b;
  bool Ignore(void* object) override {
    const RigidObject* body = static_cast<const RigidObject*>(object);
    const EngineEntity* owner = body ? static_cast<const EngineEntity*>(body->owner) : nullptr;
    return owner && (owner == a || owner == b || owner->IsA(ProjectileShield::s_class));
  }
};
// Without a body or a physics world there is nothing to test and the space counts as free. The
// overlap test runs first; the sweep along d follows only for larger gaps. With a probe radius of
// 0.25 the limit is 0.125 squared, a distance of about 0.354.
bool FreeSpace(CarJointSkill& a, CarJointSkill& b, const Vec3& at, const Vec3& d, f32 probeRadius) {
  const RigidObject* body = BodyUp(&a);
  if (!body || !body->world) return true;
  ProbeFilter filter;
  filter.a = &a;
  filter.b = &b;
  if (PhysicsWorld::OverlapSphereAny(body->world, probeRadius, at, 0x2000000Fu, a.m_layerMask, &filter)) return false;
  // Farther apart (the squared distance against the plain radius), the way between must be free too.
  if (Dot(d, d) > 0.5f * probeRadius &&
      PhysicsWorld::SweepAny(body->world, QueryShape::Sphere(at, probeRadius), d, 0x2000000Fu, a.m_layerMask, &filter))
    return false;
  return true;
}

btTransform ToBt(const Matrix4& frame) {
  const Transform t = Transform::FromRigidMatrix(frame);
  return ToBullet(Pose{t.position, t.rotation});
}

// A body of a train placed in the joint's space, with its bounds there (margin included).
struct TrainShape {
  const btCollisionShape* shape;
  Pose pose;
  Vec3 boundsMin;
  Vec3 boundsMax;
};
TrainShape PlaceShape(const btCollisionShape* shape, const btTransform& pose) {
  btVector3 lo, hi;
  shape->getAabb(pose, lo, hi);
  return TrainShape{shape, FromBullet(pose), Vec3(lo.x(), lo.y(), lo.z()), Vec3(hi.x(), hi.y(), hi.z())};
}
// Bounds apart (touching counts as not apart): the shapes are farther apart than any threshold used.
bool BoundsApart(const TrainShape& a, const TrainShape& b) {
  return a.boundsMax.x < b.boundsMin.x || b.boundsMax.x < a.boundsMin.x || a.boundsMax.y < b.boundsMin.y ||
         b.boundsMax.y < a.boundsMin.y || a.boundsMax.z < b.boundsMin.z || b.boundsMax.z < a.boundsMin.z;
}
using TrainShapes = InlineVector<TrainShape, 8>;
constexpr u32 kMaxTrainCars = 64;

// The car's body, then through its links every car of its train, each as it stands relative to the
// car when the two frames of each link meet; `pose` takes the car's world into the joint's space.
void CollectTrainShapes(TrainShapes& out, InlineVector<const Car*, 8>& seen, const Car* skip, Car& car,
                        const btTransform& pose) {
  // The test comes before the car is added, so a walk covers at most 64 cars; it also bounds the
  // depth of the recursion.
  if (seen.Size() >= kMaxTrainCars) return;
  for (const Car* c : seen)
    if (c == &car) return;  // a ring of links is walked once
  seen.PushBack(&car);
  if (const RigidObject* body = BodyUp(&car); body && body->body)
    if (const btCollisionShape* shape = body->body->getCollisionShape())
      out.PushBack(PlaceShape(shape, pose * body->body->getWorldTransform()));
  for (EntityHandle h : car.m_coupling.joints) {
    FixedCarJointEntity* link = AsFixedCarJointEntity(EntityIdTable::Get(h));
    if (!link || link->IsRemoved()) continue;
    const bool isA = link->carA == car.Handle();
    Car* other = AsCar(EntityIdTable::Get(isA ? link->carB : link->carA));
    CarJointSkill* ca = link->CouplerA();
    CarJointSkill* cb = link->CouplerB();
    if (!other || other == skip || !ca || !cb) continue;
    // Always computed with the link's coupler A first, as BuildJoint does; isA then picks which
    // frame belongs to the car being walked.
    const CarJointSkill::Frames f = CarJointSkill::ComputeJointFrames(*ca, *cb);
    const btTransform own = ToBt(isA ? f.a : f.b);
    const btTransform theirs = ToBt(isA ? f.b : f.a);
    // Read from the right: the neighbour's world goes into its link frame, from there onto this
    // car's frame, then into the joint's space. With own at x = 10 and theirs at 10.2, the
    // neighbour is moved by -0.2, closing the gap the link has at the moment.
    CollectTrainShapes(out, seen, &car, *other, pose * own * theirs.inverse());
  }
}

// The least signed distance of two shapes (the nearest pair of convex children of compounds); false
// when no pair of them can be measured.
bool LeastDistance(const btCollisionShape* a, const btTransform& ta, const btCollisionShape* b, const btTransform& tb,
                   f32& out) {
  if (!a || !b) return false;
  if (a->isCompound()) {
    const btCompoundShape* c = static_cast<const btCompoundShape*>(a);
    bool any = false;
    for (int i = 0; i < c->getNumChildShapes(); ++i) {
      f32 d = 0.0f;
      if (!LeastDistance(c->getChildShape(i), ta * c->getChildTransform(i), b, tb, d)) continue;
      // The first child that can be measured sets the value and later ones can only lower it;
      // children that cannot be measured are skipped.
      out = any ? std::min(out, d) : d;
      any = true;
    }
    return any;
  }
  // Swapping the arguments lets the branch above open up the second compound too, so the
  // measurement below gets only shapes that are not compounds.
  if (b->isCompound()) return LeastDistance(b, tb, a, ta, out);
  return Physics::ConvexDistance(ta, a, tb, b, out);
}

// Whether the two trains, coupled at a and b, would stand in each other: the two cars may overlap by
// less than 0.15, the other cars not at all.
bool TrainsInterpenetrate(CarJointSkill& a, CarJointSkill& b) {
  Car* carA = CarUp(&a);
  Car* carB = CarUp(&b);
  if (!carA || !carB) return false;
  const CarJointSkill::Frames f = CarJointSkill::ComputeJointFrames(a, b);
  TrainShapes sa, sb;
  InlineVector<const Car*, 8> seen;
  // The inverse of a coupler's frame puts that frame at the origin. Doing this for both trains
  // sets them as they would stand once coupled, although neither car has moved yet.
  CollectTrainShapes(sa, seen, nullptr, *carA, ToBt(f.a).inverse());
  seen.Clear();
  CollectTrainShapes(sb, seen, nullptr, *carB, ToBt(f.b).inverse());
  for (u32 i = 0; i < sa.Size(); ++i)
    for (u32 j = 0; j < sb.Size(); ++j) {
      // Disjoint bounds mean a positive distance, which passes every pair: the query is spared.
      if (BoundsApart(sa[i], sb[j])) continue;
      f32 d = 0.0f;
      // A pair that cannot be measured does not block the coupling.
      if (!LeastDistance(sa[i].shape, ToBullet(sa[i].pose), sb[j].shape, ToBullet(sb[j].pose), d)) continue;
      // Index 0 is the coupling car itself, because its shape is stored before its links are
      // followed. A distance of -0.1 is fine between those two cars but refuses the coupling for
      // any other pair, where even touching at 0 is too close.
      if (d <= (i == 0 && j == 0 ? -0.15f : 0.0f)) return true;
    }
  return false;
}

class CouplerService final : public CarCouplerService {
 public:
  // Offers each usable pair with equal keys to the chooser, in part order, until it returns true.
  void FindCouplerPair(Car& a, Car& b, Chooser chooser, void* context) override {
    for (u32 i = 0; i < a.PartCount(); ++i) {
      CarPart* pa = a.PartAt(i);
      if (!Usable(pa)) continue;
      const u32 key = CarJointSkill::s_pairingKey(*AsCarJointSkill(pa));
      for (u32 j = 0; j < b.PartCount(); ++j) {
        CarPart* pb = b.PartAt(j);
        if (!Usable(pb) || CarJointSkill::s_pairingKey(*AsCarJointSkill(pb)) != key) continue;
        if (chooser(context, *pa, *pb)) return;
      }
    }
  }
  // The cheap geometric tests come first, and the physics queries run only for pairs that pass
  // them. A pair that fails leaves the score untouched, so `s` can be carried through many pairs.
  void ScoreCouplerPair(CouplerPairScore& s, EngineEntity& ea, EngineEntity& eb) override {
    CarJointSkill* a = AsCarJointSkill(&ea);
    CarJointSkill* b = AsCarJointSkill(&eb);
    if (!a || !b) return;
    const Matrix4 fa = a->FireFrame();
    const Matrix4 fb = b->FireFrame();
    const Vec3 d = fb.Translation() - fa.Translation();
    if (Dot(d, d) > s.radiusSq) return;
    // The sign makes 1 mean face to face and -1 mean pointing the same way.
    const f32 facing = -Dot(Forward(fa), Forward(fb));
    if (facing < s.cosMaxAngle) return;
    if ((a->alignUpAxes || b->alignUpAxes) && Dot(Up(fa), Up(fb)) < s.cosMaxAngle) return;
    CORE_CHECK(a->m_layerMask == b->m_layerMask);
    if (!FreeSpace(*a, *b, fa.Translation(), d, s.halfRadius)) return;
    if (TrainsInterpenetrate(*a, *b)) return;
    // The mean of the relative angle and the relative distance; lower is better. Half the largest
    // angle at half the radius gives (0.5 + 0.5) * 0.5 = 0.5. The clamp is needed because rounding
    // can push `facing` just above 1, where acos gives NaN. On a tie the earlier pair stays.
    const f32 score = (std::acos(std::clamp(facing, -1.0f, 1.0f)) / s.maxAngle + std::sqrt(Dot(d, d) / s.radiusSq)) * 0.5f;
    if (score < s.bestScore) {
      s.bestScore = score;
      s.bestA = a;
      s.bestB = b;
    }
  }
  EntityHandle CreateJoint(EngineEntity& ea, EngineEntity& eb) override {
    CarJointSkill* a = AsCarJointSkill(&ea);
    CarJointSkill* b = AsCarJointSkill(&eb);
    if (!a || !b) return kNoEntityHandle;
    a->LinkTo(*b);
    // LinkTo reports no failure of its own, so the returned handle may not resolve when no link
    // could be made.
    return a->link;
  }
  bool GetJoint(EntityHandle h, CarJointRecord* out) override {
    FixedCarJointEntity* l = AsFixedCarJointEntity(EntityIdTable::Get(h));
    // On false `out` is not written. A live link with a lost coupler still returns true, with an
    // empty handle for that coupler.
    if (!l || l->IsRemoved()) return false;
    CarJointSkill* a = l->CouplerA();
    CarJointSkill* b = l->CouplerB();
    out->couplerA = a ? a->Handle() : kNoEntityHandle;
    out->couplerB = b ? b->Handle() : kNoEntityHandle;
    out->carA = l->carA;
    out->carB = l->carB;
    out->slaveSurvives = l->bothSurvive;
    return true;
  }
  bool CouplerWorks(EngineEntity& e) override {
    CarJointSkill* c = AsCarJointSkill(&e);
    return c && c->wantsLink && c->Works();
  }
  void Break(EntityHandle h) override {
    // Goes straight to the link, so both couplers keep their wish and may be paired again, unlike
    // CarJointSkill::Unlink, which clears it on the calling coupler.
    if (FixedCarJointEntity* l = AsFixedCarJointEntity(EntityIdTable::Get(h))) l->Unlink();
  }
};
CouplerService g_service;
}  // namespace couplers

namespace couplers {
// A car's refreshed compound moves its body's centre of mass: a joint holding that body keeps its old
// body-local frames and would pull the couplers apart, so it is made again where the couplers stand.
// A link whose couplers no longer sit on two bodies keeps its joint (its think rebuilds it later).
void RebuildCarJoints(Car& car) {
  const RigidObject* body = car.Vehicle() ? car.Vehicle()->body : nullptr;
  if (!body) return;
  for (FixedCarJointEntity* l : LiveLinks()) {
    // The joint is asked for only after the world matches, as the list holds links of all worlds
    // in the process.
    const Joint* joint = l->World() == car.World() && !l->IsRemoved() ? l->GetJoint() : nullptr;
    if (!joint || (joint->GetObjectA() != body && joint->GetObjectB() != body)) continue;
    const RigidObject* ba = BodyUp(l->CouplerA());
    const RigidObject* bb = BodyUp(l->CouplerB());
    // These are the conditions BuildJoint needs. Testing them before the release keeps the old
    // joint in place when a new one could not be made.
    if (!ba || !bb || !ba->body || !bb->body || ba == bb) continue;
    l->ReleaseJoint();
    l->BuildJoint();
  }
}
}  // namespace couplers

void CarJointSkill::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with this function prevents endless recursion should the lookup return this
  // same handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class); base && base != &Precache)
    base(set, def, element);
  const char* effect = nullptr;
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("connect_effect", effect) && effect &&
      *effect)
    set.AddEffect(NameTable::Intern(StringView(effect)));
}

void RegisterCarJointSkillClasses() {
  Rtti::RegisterClass(&CarJointSkill::s_class);
  PrecacheHandlerTable::Register(CarJointSkill::s_class, &CarJointSkill::Precache);
  Rtti::RegisterClass(&FixedCarJointEntity::s_class);
  // A hook that is already set is kept, so calling this registration again does not replace it.
  if (!CarThink().rebuildJoints) CarThink().rebuildJoints = &couplers::RebuildCarJoints;
  // A service a tool or test installed stays.
  if (!CarCouplerService::Get()) CarCouplerService::Install(&couplers::g_service);
  // The script's joint release: the joint's first coupler unlinks, and with the flag both cars leave
  // the rules' idle coupling state.
  CarScriptOps().deactivateJoint = [](EngineEntity& joint, bool releaseCars) {
    FixedCarJointEntity* l = AsFixedCarJointEntity(&joint);
    if (!l || l->IsRemoved()) return;
    // a->Unlink finds the link through its own handle and also clears that coupler's wish. With
    // coupler A gone, the link is ended directly.
    if (CarJointSkill* a = l->CouplerA())
      a->Unlink(releaseCars);
    else
      l->Unlink();
  };
}
