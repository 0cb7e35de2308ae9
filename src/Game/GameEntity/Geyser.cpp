// The geyser's phases, column and lift. Sections: [spawn and physics] [think] [physics step] [net state]
#include "Game/GameEntity/Geyser.h"
#include "Game/Entity/WorldEntityTally.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

#include "Core/Assert/AssertFailed.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RumbleSystem.h"

// Defined with the other level content settings.
extern CVar Game_DrawGeysers;

namespace geyser {
const Vec3 kUp(0.0f, 1.0f, 0.0f);

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// The fallback serves only a missing table or key. A negative value becomes 0, not the fallback:
// -3 with a fallback of 7 gives 0.
f32 ReadAtLeastZero(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  // A value that is no number is taken as the least allowed.
  return v >= 0.0f ? v : 0.0f;
}

// The sweep skips the geyser's own volume.
class IgnoreGeyser final : public QueryIgnoreFilter {
 public:
  explicit IgnoreGeyser(const Geyser* g) : m_geyser(g) {}
  bool Ignore(void* object) override { return static_cast<RigidObject*>(object)->owner == m_geyser; }

 private:
  const Geyser* m_geyser;
};

// Null while no body maker is installed; the sweep is then skipped and the last contact stays.
const PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

// Null when the entity, its component or its body is missing, so callers need a single test.
RigidObject* MainBody(const EngineEntity* e) {
  const RigidObjectComponent* c = e ? FindEngineComponent<RigidObjectComponent>(e) : nullptr;
  return c ? c->mainBody : nullptr;
}

Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// The rotation whose second axis is the unit normal `n`.
Quat AlongNormal(const Vec3& n) {
  // This is the cross product of (1, 1, 1) and `n`, hence perpendicular to `n`. It shrinks to zero
  // when `n` points along that diagonal, where the second formula takes over; for n = (0, 1, 0) it
  // gives (-1, 0, 1).
  Vec3 first(n.z - n.y, n.x - n.z, n.y - n.x);
  if (first.LengthSq() < 0.00001f) first = Vec3(n.z, 0.0f, -n.x);
  first = first.Normalized();
  return Quat::FromRows(first, n, Cross(first, n));
}

}  // namespace geyser

using namespace geyser;

// Splits the offset from the geyser into a part along `up`, which must be of unit length, and a
// part across it. With radius 2 and height 10, a hit 1 off the axis and 4 along it gives a falloff
// of 1 - 1/4 = 0.75 and a lift of 1 - 4/10 = 0.6. Both stay within [0, 1], the range
// `ReadNetState` insists on.
GeyserContact GeyserContactAt(const Vec3& hitPoint, const Vec3& geyserPosition, const Vec3& up, f32 radius,
                              f32 height) {
  const Vec3 f = hitPoint - geyserPosition;
  const f32 along = Dot(f, up);
  const Vec3 across = f - up * along;
  GeyserContact c;
  // A column without width or height lifts nothing.
  if (!(radius > 0.0f) || !(height > 0.0f)) return c;
  c.radialFalloff = 1.0f - std::min(1.0f, across.LengthSq() / (radius * radius));
  // The absolute value makes a hit below the base weaken the lift just as one above it does.
  c.lift = 1.0f - std::min(1.0f, std::fabs(along) / height);
  return c;
}

// ---------------------------------------------------------------- [spawn and physics]

void Geyser::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with `Precache` keeps the routine from calling itself without end should the
  // lookup return this very function.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (!def.scriptTable) return;
  for (const char* key : {"charge_effect", "work_effect"}) {
    const char* name = nullptr;
    if (def.scriptTable->GetString(key, name) && name && name[0]) set.AddEffect(Name(name));
  }
}

Geyser::Geyser() { SetThinkEnabled(true); }

Geyser::~Geyser() = default;

void Geyser::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::Geyser);
  const ScriptTable* t = defTable;
  // The three effects are made once, stopped at once and kept by handle. The phases later start
  // and stop them through `Effect`, which copes with one that has gone.
  if (EffectEntity* e = CreateEffectFromDefKey("contact_effect", false, -1)) {
    e->Stop();
    m_contactEffect = e->Handle();
  }
  if (EffectEntity* e = CreateEffectFromDefKey("charge_effect", false, -1)) {
    e->Stop();
    m_chargeEffect = e->Handle();
  }
  if (EffectEntity* e = CreateEffectFromDefKey("work_effect", false, -1)) {
    e->Stop();
    m_workEffect = e->Handle();
  }
  m_force = ReadAtLeastZero(t, "force", 0.0f);
  m_velocity = ReadAtLeastZero(t, "velocity", 0.0f);
  m_radius = ReadAtLeastZero(t, "radius", 0.0f);
  // The fallback is the lift radius, so `m_radius` has to be read first.
  m_visibilityRadius = ReadAtLeastZero(t, "visibility_radius", m_radius);
  f32 height = 16.0f;
  if (t) t->GetFloat("height", height);
  // The floor keeps the division by the height in `GeyserContactAt` valid; a value that is no
  // number fails the comparison and gets the floor too.
  m_height = height > 0.01f ? height : 0.01f;
  m_angularVelocityLimit = ReadAtLeastZero(t, "angular_velocity_limit", 7.0f);
  m_forceToNormalRatio = ReadAtLeastZero(t, "force_to_normal_ratio", 0.05f);
  m_paddleCoef = ReadAtLeastZero(t, "paddle_coef", 1000.0f);
  m_phaseTimes[kReload] = ReadAtLeastZero(t, "reload_time", 0.0f);
  m_phaseTimes[kCharge] = ReadAtLeastZero(t, "charge_time", 0.0f);
  m_phaseTimes[kWork] = ReadAtLeastZero(t, "work_time", 0.0f);
  const char* sound = nullptr;
  m_workSound = t && t->GetString("work_sound", sound) && sound && sound[0] ? Name(sound) : 0;
}

// The body is a static capsule as wide as the visibility radius, not the lift radius. Its centre
// sits half the height up, so the entity's position is the foot of the column.
void Geyser::InitPhysics() {
  SolidSize size;
  size.radius = m_visibilityRadius;
  size.height = m_height;
  size.center = Vec3(0.0f, m_height * 0.5f, 0.0f);
  SolidDesc desc;
  if (RigidObject* body = CreatePrimitiveBody(SolidKind::Capsule, size, desc, ENTITY_PHYSICS_STATIC, kCollisionGroup))
    body->layerMask = m_layerMask;
  SetBodyContacts(m_phase == kWork);
  // The column's sweep and lift need no body of the geyser's own.
  EntityPhysicsPrePostUpdateComponent::Add(this);
}

void Geyser::ReleasePhysics() {
  EntityPhysicsPrePostUpdateComponent::Remove(this);
  BaseEntity::ReleasePhysics();
}

bool Geyser::BodyTakesContacts() const {
  const RigidObject* body = MainBody(this);
  return body && body->body && !(body->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

// With `CF_NO_CONTACT_RESPONSE` set, Bullet still detects overlaps but pushes nothing apart.
// `AdvancePhases` calls this on every think, so the flags are written only when they differ.
void Geyser::SetBodyContacts(bool on) {
  RigidObject* body = MainBody(this);
  if (!body || !body->body) return;
  const int flags = body->body->getCollisionFlags();
  const int wanted = on ? flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE
                        : flags | btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (wanted != flags) body->body->setCollisionFlags(wanted);
}

void Geyser::Remove() {
  StopChannelSounds(kSoundChannel);
  BaseEntity::Remove();
}

// ---------------------------------------------------------------- [think]

EffectEntity* Geyser::Effect(EntityHandle handle) const {
  // A stale handle, a removed entity or one of another class all come out as null, which
  // `StartEffect` and `StopEffect` accept.
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && !e->IsRemoved() && e->IsA(EffectEntity::s_class) ? static_cast<EffectEntity*>(e) : nullptr;
}

void Geyser::StartEffect(EffectEntity* effect) {
  if (effect && !effect->IsPlaying()) {
    effect->SetEmitting(false, 0.0f);
    effect->Play();
  }
}

void Geyser::StopEffect(EffectEntity* effect) {
  if (effect && effect->IsPlaying()) effect->Stop();
}

void Geyser::StartPhases() {
  // A random extra of 0 to 1 s keeps geysers placed together out of step.
  const u32 x = SharedRandom::Step();
  // Subtracting one before dividing by 2^32 maps 1 to 0.0 and 0x80000001 to 0.5. The result stays
  // below 1 even for x = 0, where the subtraction wraps to 4294967295.
  m_phaseEndTime = g_FrameTimer.gameTime + m_delay + static_cast<f64>(x - 1u) / 4294967296.0;
  // Makes the first think run the entry effects of the starting phase, although no phase has ended
  // yet.
  m_phaseChanged = true;
}

void Geyser::AdvancePhases() {
  const f64 now = g_FrameTimer.gameTime;
  // A cycle of no length has no end: such a geyser stays in its reload phase.
  const bool loops = m_phaseTimes[kReload] + m_phaseTimes[kCharge] + m_phaseTimes[kWork] > 0.0f;
  // Each end is added to the previous end, not to `now`, so late thinks do not make the cycle
  // drift, and one think may pass several phases. If a phase ends at 10.0 and the next two last 1
  // s and 2 s, a think at 11.5 passes the first (ending at 11.0) and stays in the second until
  // 13.0. The effects then run only for the phase reached. Without the `loops` test a cycle of
  // zero length would never leave this loop.
  while (now > m_phaseEndTime && loops) {
    m_phase = static_cast<u8>((m_phase + 1) % 3);
    // Drops the old contact, so a new work phase lifts nothing until its first sweep has found
    // something.
    m_lift = 0.0f;
    m_phaseEndTime += m_phaseTimes[m_phase];
    m_phaseChanged = true;
    if (m_phase == kWork) WorldEntityTally::CountActed(WorldEntityTally::Kind::Geyser);
  }
  SetBodyContacts(m_phase == kWork);
}

void Geyser::DestroyCaughtObjects() {
  // `SweepColumn` fills the list only where the geyser is not a replica.
  CORE_ASSERT(!IsReplica() || m_damageList.Empty());
  // The sweep lists these objects during a physics step and the damage follows here, in the think.
  // An object may have gone in the meantime, so each handle is resolved again. The damage equals
  // the health the object has left.
  for (u32 id : m_damageList) {
    EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id));
    const HealthComponent* health = e && !e->IsRemoved() ? HealthComponentType::Get(e) : nullptr;
    if (!health) continue;
    DamageInfo info(this, this, health->Health(), kDestroyFlags);
    info.position = e->GetCenter();
    HealthComponent::ApplyDamageToEntity(e, info);
  }
  m_damageList.Clear();
}

bool Geyser::EnsureWorkSound(f32 phaseValue) {
  // A sound already on the channel is kept and only its parameter changes. False means that
  // nothing plays: the definition names no sound, or it could not be started.
  if (!IsSoundEventPlaying(kSoundChannel) && (!m_workSound || PlaySound(kSoundChannel, m_workSound) < 0)) return false;
  SetSoundParameter(kSoundChannel, Name("geyser_phase"), phaseValue);
  return true;
}

// Runs on every think of the work phase, since the lift changes with each sweep. User parameter 0
// of the work effect is the inverse of the lift: 1 with nothing lifted, 0.25 at a lift of 0.75.
void Geyser::UpdateWorkContact() {
  EffectEntity* work = Effect(m_workEffect);
  EffectEntity* contact = Effect(m_contactEffect);
  if (!(m_lift > 0.0f)) {
    if (work) work->SetUserParam(0, 1.0f);
    StopEffect(contact);
    return;
  }
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  EngineEntity* mine = local >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(local) : nullptr;
  EngineEntity* lifted = Game::ResolveEntityReference(m_lifted);
  bool ours = false;
  // Walks up the parents, so a lifted part attached to the local player's entity counts as the
  // player too. Without a local player the loop does not run and no rumble is sent.
  for (EngineEntity* e = lifted; e && mine && !ours; e = e->Parent()) ours = e == mine;
  if (ours) {
    if (RumbleSystem* rumble = RumbleSystem::Get()) {
      rumble->PostEvent(RUMBLE_ON_GEYSER_HIT, m_lift);
      RumbleSystem::Request r;
      r.strength = m_lift;
      r.position = GetTransform().position;
      rumble->UpdateContinuous(kLiftingUpFeedback, r);
    }
  }
  if (work) work->SetUserParam(0, 1.0f - m_lift);
  if (!contact) return;
  StartEffect(contact);
  const Vec3 n = m_contactNormal;
  // The normal came over the wire or from the sweep; one that is not of unit length leaves the
  // effect where it was.
  if (std::fabs(n.LengthSq() - 1.0f) > 0.01f) return;
  Transform place = Transform::Identity();
  place.position = GetTransform().TransformPoint(m_contactOffset);
  place.rotation = AlongNormal(n);
  contact->SetTransform(place);
}

// Reload and charge act only on the think in which they are entered, while work also refreshes its
// contact on each later one. Entering reload or charge clears the query timer, so time left over
// from an earlier work phase does not bring the next sweep forward.
void Geyser::RunPhaseEffects(bool changed) {
  switch (m_phase) {
    case kReload:
      if (!changed) return;
      m_queryAccumulator = 0.0f;
      StopEffect(Effect(m_workEffect));
      StopEffect(Effect(m_contactEffect));
      EnsureWorkSound(0.0f);
      return;
    case kCharge:
      if (!changed) return;
      m_queryAccumulator = 0.0f;
      StartEffect(Effect(m_chargeEffect));
      EnsureWorkSound(1.0f);
      return;
    case kWork:
      if (changed) {
        StopEffect(Effect(m_chargeEffect));
        if (EffectEntity* work = Effect(m_workEffect); work && !work->IsPlaying()) {
          StartEffect(work);
          work->SetUserParam(0, 0.0f);
        }
      }
      UpdateWorkContact();
      return;
    default:
      CORE_ASSERT_MSG(false, "Geyser: phase out of range");
  }
}

void Geyser::Think() {
  // An end time of 0.0 means the cycle has not started, so the delay counts from the first think
  // and not from the spawn.
  if (m_phaseEndTime == 0.0) StartPhases();
  DestroyCaughtObjects();
  // A replica does not run the clock; its phase comes from `ReadNetState`.
  if (!IsReplica()) AdvancePhases();
  // Both the clock and a received record raise this flag. It is taken and cleared here, so each
  // change triggers the entry effects once.
  const bool changed = m_phaseChanged;
  m_phaseChanged = false;
  RunPhaseEffects(changed);
}

// ---------------------------------------------------------------- [physics step]

bool Geyser::IsDeployedObject(const EngineEntity& entity) const {
  // Looked up on the first call and then kept for the rest of the process, a null result included.
  static const ClassDescriptor* s_drone = ClassRegistry::FindByName("Quadrocopter");
  if (s_drone && entity.IsA(*s_drone)) return true;
  if (Gameplay().isTurret && Gameplay().isTurret(&entity)) return true;
  // Each hook may be absent; the car test then simply answers no.
  CarFlags flags;
  return Gameplay().isCar && Gameplay().isCar(&entity) && Gameplay().carFlags && Gameplay().carFlags(&entity, &flags) &&
         flags.deployedBySkill;
}

// Finds the first body in the column and stores the contact that `LiftBody` applies until the next
// sweep. The direction is the geyser's own axis, so a tilted geyser lifts along its tilt.
void Geyser::SweepColumn() {
  const PhysicsWorld* world = LevelPhysics();
  if (!world) return;
  const Transform& t = GetTransform();
  const Vec3 up = t.rotation.Rotate(kUp);
  // The sphere starts one radius below the base, so its leading point begins exactly at the base.
  // With radius 2 and height 10 the centre travels from -2 to 8 and the leading point from 0 to
  // 10.
  const QueryShape sphere = QueryShape::Sphere(t.position - up * m_radius, m_radius);
  IgnoreGeyser ignore(this);
  QueryHit hit;
  RigidObject* struck = PhysicsWorld::SweepClosest(&hit, world, sphere, up * m_height, kSweepMask, m_layerMask, &ignore);
  m_lastHit = struck ? hit.position : t.position;
  auto* owner = struck ? static_cast<EngineEntity*>(struck->owner) : nullptr;
  if (!struck || !struck->body) {
    // Only the lift is cleared. `m_lifted` keeps the last object, so the same one found again
    // after a miss is not logged as new.
    m_lift = 0.0f;
    return;
  }
  const GeyserContact c = GeyserContactAt(hit.position, t.position, up, m_radius, m_height);
  m_radialFalloff = c.radialFalloff;
  m_lift = c.lift;
  const Pose pose = FromBullet(struck->body->getWorldTransform());
  // The point is stored in the body's own frame, so `LiftBody` can find it again while the body
  // moves and turns between sweeps.
  m_contactOffset = pose.rotation.InverseRotate(hit.position - pose.position);
  m_contactNormal = hit.normal;
  const Game::EntityReference before = m_lifted;
  m_lifted = owner && !owner->IsRemoved() ? Game::MakeEntityReference(owner) : Game::kNoEntityReference;
  const bool other = m_lifted.kind != before.kind || m_lifted.levelSerial != before.levelSerial || m_lifted.index != before.index;
  if (!IsReplica() && owner && other && m_lift > 0.0f) {
    const StringView name = GetName(), lifted = owner->GetName();
    CORE_LOG(LOG_INFO, "Geyser '%.*s' lifts '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(lifted.len), lifted.ptr ? lifted.ptr : "");
  }
  if (!IsReplica() && owner && IsDeployedObject(*owner)) {
    const u32 id = owner->Handle();
    bool listed = false;
    // Several sweeps may pass before the next think empties the list, and the same object must not
    // be listed twice.
    for (u32 v : m_damageList) listed = listed || v == id;
    if (!listed) m_damageList.PushBack(id);
  }
}

// Runs on each physics step with a lift above zero, using the stored contact with the body's
// current pose and velocity. A body that can no longer be found ends the lift until a sweep finds
// another.
void Geyser::LiftBody() {
  EngineEntity* lifted = Game::ResolveEntityReference(m_lifted);
  RigidObject* object = MainBody(lifted);
  btRigidBody* body = object ? object->body : nullptr;
  if (!body) {
    m_lift = 0.0f;
    return;
  }
  const Vec3 up = GetTransform().rotation.Rotate(kUp);
  const Pose pose = FromBullet(body->getWorldTransform());
  const Vec3 c = pose.rotation.Rotate(m_contactOffset) + pose.position;
  const Vec3 com = FromBt(body->getCenterOfMassPosition());
  const bool dynamic = !body->isStaticOrKinematicObject();
  f32 v = 0.0f;
  if (dynamic) {
    // The speed of the contact point, not of the centre of mass: the linear velocity plus the part
    // due to spin. `v` is its share along the column.
    const Vec3 at = FromBt(body->getLinearVelocity()) + Cross(FromBt(body->getAngularVelocity()), c - com);
    v = Dot(at, up);
  }
  // The test on `m_velocity` also guards the division below.
  if (!dynamic || !(m_velocity > 0.0f)) return;
  // How far the contact point falls short of its target speed, as a fraction of `m_velocity`. With
  // velocity 10, lift 0.6 and v = 2 it is (6 - 2) / 10 = 0.4. A body falling at 8 would give 1.4
  // and is capped at 1; one rising faster than 6 gives a negative value and gets no push, so the
  // column does not brake it.
  const f32 o = std::min(1.0f, (m_lift * m_velocity - v) / m_velocity);
  const f32 invMass = body->getInvMass();
  if (o > 0.0f) {
    const f32 k = o * m_radialFalloff * m_force;
    // The ratio splits the push between the direction against the contact normal and the column's
    // axis: at the default 0.05 it is 5% and 95%. The inverse mass makes heavy bodies gain less
    // speed from the same force.
    const Vec3 dv = (m_contactNormal * -m_forceToNormalRatio + up * (1.0f - m_forceToNormalRatio)) * (invMass * k);
    body->setLinearVelocity(body->getLinearVelocity() + ToBt(dv));
    const Vec3 torque = Cross(c - com, dv);
    const Vec3 inv = FromBt(body->getInvInertiaDiagLocal());
    body->setAngularVelocity(body->getAngularVelocity() +
                             btVector3(inv.x * torque.x, inv.y * torque.y, inv.z * torque.z));
  }
  // Read back after the push, so the limit covers the spin just added. The division cannot be by
  // zero, since `speed` is above a limit of at least 0.
  Vec3 w = FromBt(body->getAngularVelocity());
  const f32 speed = std::sqrt(w.LengthSq());
  if (speed > m_angularVelocityLimit) {
    w = w * (m_angularVelocityLimit / speed);
    body->setAngularVelocity(ToBt(w));
  }
  // Turns spin into sideways motion, at right angles to both the spin axis and the column. With
  // the default coefficient and a mass of 2000, each rad/s square to the column adds 0.5 to the
  // speed per step; spin around the column's own axis adds nothing.
  body->setLinearVelocity(body->getLinearVelocity() + ToBt(Cross(w, up) * (invMass * m_paddleCoef)));
  // Setting velocities does not wake a sleeping body in Bullet, which would leave it lying in the
  // column.
  body->activate(true);
}

void Geyser::OnPhysicsStep(f32 dt) {
  if (m_phase != kWork) return;
  m_queryAccumulator += dt;
  // However many intervals a long step covers, there is one sweep and the remainder is kept: 2.5
  // intervals give one sweep and leave 0.5. The lift itself is still applied on each step.
  if (m_queryAccumulator >= kQueryInterval) {
    SweepColumn();
    while (m_queryAccumulator > kQueryInterval) m_queryAccumulator -= kQueryInterval;
  }
  if (m_lift > 0.0f) LiftBody();
}

void Geyser::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw || Game_DrawGeysers.Int() == 0) return;
  const Transform& t = GetTransform();
  // Built with a scale of one, because the sweep uses only the position and rotation; the entity's
  // scale would draw a column of the wrong size.
  const Matrix4 world = Transform{t.position, t.rotation, Vec3::One()}.ToMatrix();
  const Vec3 centre(0.0f, m_height * 0.5f, 0.0f);
  draw->AddOrientedCylinder(world, centre, m_radius, m_height * 0.5f, 0xff00ffffu);
  if (m_visibilityRadius != m_radius)
    draw->AddOrientedCylinder(world, centre, m_visibilityRadius, m_height * 0.5f, 0xffffffffu);
  if (m_lift > 0.0f) draw->AddLine(t.position, m_lastHit, 0xffff0000u);
}

// ---------------------------------------------------------------- [net state]

void Geyser::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  // `ReadNetState` takes the fields in this same order, so a change here needs the matching change
  // there.
  stream.WriteU8(m_phase);
  // Only a network id means something to a client: a body known by its local handle travels as none.
  stream.WriteVarUInt32(m_lifted.kind == 0 && m_lifted.index >= 0 ? static_cast<u32>(m_lifted.index) + 1u : 0u);
  stream.WriteDelta64(ShortVec3::Pack(m_contactOffset));
  stream.WriteUInt32(PackDirectionSpherical(m_contactNormal));
  stream.WriteFloat(m_lift);
  stream.WriteFloat(m_radialFalloff);
}

bool Geyser::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // Everything is read into locals first, so a failed or refused record leaves the geyser as it
  // was.
  const u8 phase = stream.ReadU8();
  const u32 lifted = stream.ReadVarUInt32();
  const Vec3 offset = ShortVec3::Unpack(stream.Read64());
  const Vec3 normal = UnpackDirectionSpherical(stream.ReadUInt32());
  const f32 lift = stream.ReadFloat();
  const f32 falloff = stream.ReadFloat();
  if (stream.failed) return false;
  // A phase past the three, or fractions that are no numbers in [0, 1], come from no geyser: the
  // record is dropped and the last good one stays.
  if (phase > kWork || !(lift >= 0.0f && lift <= 1.0f) || !(falloff >= 0.0f && falloff <= 1.0f) ||
      lifted > 0x80000000u) {
    CORE_LOG(LOG_ERROR, "Geyser::ReadNetState: a record no geyser writes (phase %u, lift %g, falloff %g)",
             static_cast<u32>(phase), static_cast<double>(lift), static_cast<double>(falloff));
    // The record has been read to its end, so the stream stands at the right place for what
    // follows; false is kept for a stream that failed.
    return true;
  }
  // Raised only when the phase differs, so repeated records do not restart the entry effects.
  if (phase != m_phase) m_phaseChanged = true;
  m_phase = phase;
  // Undoes the writer's plus one: 1 becomes index 0, and 0 wraps to -1, which means none. The
  // largest accepted value, 0x80000000, gives the highest index a signed 32-bit number holds. The
  // level serial is not in the record and is taken from this side.
  m_lifted = Game::EntityReference{0, GameRpcManager::LevelSerial(), static_cast<i32>(lifted - 1u)};
  m_contactOffset = offset;
  m_contactNormal = normal;
  m_lift = lift;
  m_radialFalloff = falloff;
  return true;
}
