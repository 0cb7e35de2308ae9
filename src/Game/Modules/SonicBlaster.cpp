/*
 * Charges while the trigger is held, then releases a cone-shaped blast that pushes and damages
 * what it reaches. On the authority Think runs UpdateCharge, which calls Fire once the charge is
 * complete; Fire notifies the clients, and OnEntityNotification runs the same Fire there without
 * damage. Fire gathers candidates from a sphere around the muzzle and gives them one by one to
 * BlastTarget, which narrows them to the cone, looks for cover on the line and applies push and
 * damage. The query lists are shared by all blasters, so one blast must end before another starts.
 * The charge end travels in the net state, converted to the receiver's clock.
 */
#include "Game/Modules/SonicBlaster.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/ConeQueries.h"
#include "Engine/Physics/MultiHitRays.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(SonicBlaster, Weapon, "SonicBlaster");

SonicBlaster* AsSonicBlaster(EngineEntity* entity) {
  return entity && entity->IsA(SonicBlaster::s_class) ? static_cast<SonicBlaster*>(entity) : nullptr;
}

// Finds the largest key that is at least 0 and strictly below R; when that is 0 the coefficient is
// 1, otherwise the table lookup decides. With keys 0 and 1000, R = 500 and R = 1000 both give 1,
// while R = 1500 goes to the lookup. R = 0 has no key below it and goes there too.
f32 SonicImpulseCoefficient(const ImpulseCoefEntry* entries, u32 count, i32 R) {
  i32 lower = -1;
  for (u32 i = 0; i < count; ++i)
    if (entries[i].key < R && entries[i].key > lower) lower = entries[i].key;
  return lower == 0 ? 1.0f : SonicImpulseCoef(entries, count, static_cast<f32>(R));
}

// Tests the target's bounding sphere against the cone: `m` runs from the muzzle to its centre, `h`
// is its radius and `angle` is measured from the axis in radians. `direction` must have unit
// length. The sphere widens the allowed angle by asin(h / d): with h = 2 and d = 4 that is 30
// degrees, so a 45 degree blast accepts a centre up to 75 degrees off the axis.
bool SonicConeReaches(const Vec3& m, f32 h, const Vec3& direction, f32 angle, f32 length) {
  const f32 d = m.Length();
  if (d > h + length) return false;
  if (d * d <= h * h) return true;  // the muzzle is inside the target's sphere: no angle test
  // Rounding can push the cosine slightly past 1, where acos gives NaN and the comparison would
  // reject a target straight ahead. `d` is above zero here, since the inside case has returned.
  const f32 c = std::clamp(Dot(direction, m) / d, -1.0f, 1.0f);
  return std::acos(c) <= std::asin(std::min(h / d, 1.0f)) + angle;
}

namespace {
constexpr u32 kConeQuery = 0x101e3u, kLineQuery = 0x20008007u;
constexpr u32 kDebugReach = 0x40ffffffu, kDebugDirect = 0xff00ff00u, kDebugBlocked = 0xffff0000u;
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
// The target carries hit boxes (hit-world objects standing for it).
bool HasHitBoxes(const EngineEntity& t) {
  const HitCollisionComponent* boxes = t.GetHitCollision();
  return boxes && !boxes->entries.Empty();
}
// The blast's candidates, each once in the order met: an entity whose met body is dynamic (neither
// static nor kinematic), or on the authority one that takes damage; a fixed thing that takes no damage
// is nothing a blast changes.
class BlastCandidates final : public QueryPairVisitor {
 public:
  BlastCandidates(Vector<EngineEntity*>& out, bool authority) : m_out(out), m_authority(authority) {}
  void Visit(void* object, const btCollisionShape*) override {
    const auto* body = static_cast<const RigidObject*>(object);
    EngineEntity* e = Physics::OwnerOfBody(body);
    if (!e) return;
    const btCollisionObject* collision = body->CollisionObject();
    // The two low bits are Bullet's static (1) and kinematic (2) flags.
    const bool dynamic = collision && (collision->getCollisionFlags() & 3) == 0;
    // The decision is made per body: an entity whose fixed body is turned away here can still
    // enter through a dynamic one met later.
    if (!dynamic && !(m_authority && (e->m_setupFlags & kEntityDamageable) != 0)) return;
    for (EngineEntity* o : m_out)
      if (o == e) return;
    m_out.PushBack(e);
  }

 private:
  Vector<EngineEntity*>& m_out;
  bool m_authority;
};

// A null or an entity that is not a BaseEntity is nobody's friend, so the blast treats it as a
// target.
bool Friends(const EngineEntity* a, const EngineEntity* b) {
  return a && b && a->IsA(BaseEntity::s_class) && b->IsA(BaseEntity::s_class) &&
         RelationshipTable::Get()->AreGroupsFriends(static_cast<const BaseEntity*>(a)->RelationshipGroup(),
                                                    static_cast<const BaseEntity*>(b)->RelationshipGroup());
}
}  // namespace

namespace {
// The blasts' query lists, shared by every blaster of the process (a blast runs to its end before
// the next): room is made as the first blaster spawns, so that a car respawned with one, and its
// first blast, take no heap block.
struct BlastScratch {
  Vector<EngineEntity*> found;  // the cone query's entities
  Vector<TraceHit> lineHits;    // the line to one target
  Vector<SweepHit> targetHits;  // that line's hits on the target
};
BlastScratch& Scratch() {
  static BlastScratch s;
  return s;
}
constexpr u32 kFoundRoom = 128;
constexpr u32 kLineHitRoom = 2 * Physics::kTraceAllMaxHits;
}  // namespace

void SonicBlaster::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  BlastScratch& scratch = Scratch();
  if (scratch.found.Capacity() < kFoundRoom) scratch.found.Reserve(kFoundRoom);
  if (scratch.lineHits.Capacity() < kLineHitRoom) scratch.lineHits.Reserve(kLineHitRoom);
  // Enough for the worst case, as BlastTarget adds at most one entry per line hit, or a single one
  // when nothing was traced.
  if (scratch.targetHits.Capacity() < kLineHitRoom + 1) scratch.targetHits.Reserve(kLineHitRoom + 1);
  Weapon::Spawn(transform, d, xmlNode);
  if (d && d->IsTable()) {
    f32 v = 0.0f;
    // A missing or non-finite value leaves the field as it was; the same holds for the other
    // finite-checked numbers here, except the angle, which falls back to 45 degrees.
    if (d->GetFloat("piercing_depth", v) && std::isfinite(v)) m_piercingDepth = v;
    v = 1.0f;
    if (d->GetFloat("penetrating_reduction_coef", v) && std::isfinite(v)) m_penetratingReduction = v;
    d->GetInt("breakable_damage_level", m_breakableLevel);
    f32 degrees = 45.0f;
    if (!d->GetFloat("sonic_blast_angle", degrees) || !std::isfinite(degrees)) degrees = 45.0f;
    // Stored in radians and measured from the axis, so 45 degrees becomes about 0.785 and a cone
    // 90 degrees wide.
    m_blastAngle = std::clamp(degrees, 0.01f, 90.0f) * 0.017453292f;
    f32 charging = 0.0f;
    if (d->GetFloat("charging_time", charging) && std::isfinite(charging)) m_chargingTime = std::max(charging, 0.0f);
    f32 impulse = 0.0f;
    if (d->GetFloat("blast_impulse", impulse) && std::isfinite(impulse)) m_baseImpulse = impulse;
    f32 transmission = 1.0f;
    if (d->GetFloat("transmission_coef", transmission) && std::isfinite(transmission))
      m_transmission = std::clamp(transmission, 0.0f, 1.0f);
  }
  m_coefficientCount = ReadImpulseCoefTable(d, Def() ? NameTable::GetText(Def()->nameId) : "", m_coefficients,
                                             SonicEmitter::kMaxCoefEntries);
  // Must stay last: it combines the base impulse with the coefficient table read just above.
  ReadFamilyParams();
}

// Replicas and blasters without a car keep the plain base impulse. On the authority a car without
// a valid player slot is rated 0.
void SonicBlaster::ReadFamilyParams() {
  m_blastImpulse = m_baseImpulse;
  Car* car = OwnerCar();
  if (!car || IsReplica()) return;
  i32 rating = 0;
  const i32 slot = GetEntityPlayerIndex(car);
  if (slot >= 0 && slot < static_cast<i32>(PlayerTable::kSlots)) rating = PlayerTable::At(static_cast<u32>(slot)).designUr;
  UpdateBlastImpulse(rating);
}

void SonicBlaster::UpdateBlastImpulse(i32 universalRating) {
  // Computed from the base each time, so repeated updates do not compound.
  m_blastImpulse = m_baseImpulse * SonicImpulseCoefficient(m_coefficients, m_coefficientCount, universalRating);
}

bool SonicBlaster::IsCharging() const { return g_FrameTimer.gameTime < m_chargeEnd; }

// Runs from 1 at the start of a charge to 0 at its end: with a charging time of 2 s, an end at
// 10.0 and a time of 9.5 it gives 0.25. The first test also prevents a division by zero.
f32 SonicBlaster::GetRemainingChargeFraction() const {
  if (!(m_chargingTime > 0.0f)) return 0.0f;
  return static_cast<f32>(std::max(m_chargeEnd - g_FrameTimer.gameTime, 0.0)) / m_chargingTime;
}

bool SonicBlaster::CanCharge() { return !IsCoolingDown() && HasAmmo() && !IsOverheated() && !IsPartBlocked(); }

// m_chargeEnd holds the whole charge state: 0 means none, otherwise the game time of completion.
// With a charging time of 1.5 s, a press at 20.0 sets 21.5, and the first call at or after that
// fires. Letting go, or losing the ability to charge, drops the progress.
void SonicBlaster::UpdateCharge() {
  const f64 now = g_FrameTimer.gameTime;
  const bool pressed = TriggerHeld();
  const bool can = CanCharge();
  if (!(pressed && can)) {
    m_chargeEnd = 0.0;
    if (!pressed) return;
  }
  // Set only from 0, so holding the trigger does not move the end away. A charging time of 0
  // completes in this same call.
  if (m_chargeEnd == 0.0 && can) m_chargeEnd = now + m_chargingTime;
  if (m_chargeEnd == 0.0 || m_chargeEnd > now) return;
  // The end time is kept, so the blast leaves on the first unrestricted call, provided the trigger
  // is still held and CanCharge still agrees.
  if (IsFireRestricted()) return;  // the completed charge waits
  m_chargeEnd = 0.0;
  Fire();
  // Started after the blast; while it runs CanCharge is false, so a held trigger begins a new
  // charge only when it is over.
  m_cooldown.Start();
}

// Runs on the authority and on replicas alike; `authority` separates what only the authority does:
// registering the shot, notifying and damaging.
void SonicBlaster::Fire() {
  ++m_blasts;
  Car* car = OwnerCar();
  if (!car) return;
  const bool authority = !IsReplica();
  // Without a fire bone the blaster's own position and rotation serve as the muzzle, at unit
  // scale. The blast leaves along the muzzle's negative Z axis.
  const Matrix4 muzzle = m_fireBones.Empty() ? Matrix4::Compose(Vec3(1, 1, 1), GetTransform().rotation,
                                                                 GetTransform().position)
                                             : BoneWorldMatrix(m_fireBones[0].bone);
  const Vec3 origin = muzzle.Translation();
  const Vec3 direction = muzzle.TransformVector(Vec3(0, 0, -1)).Normalized();
  const f32 L = m_params.maxRange;
  // Must precede the targets, because BlastTarget puts m_shotId into the damage request.
  if (authority) {
    ++m_shotsFired;
    m_shotId = WeaponShotTracker::RegisterShot(this, m_shotPeriod);
  }
  if (DebugWeapons()) {
    // The blast's reach: its cone and the sphere of its length.
    DebugDrawQueue& debug = DebugDrawQueue::ForScene(GetScene());
    debug.Add(DebugDrawQueue::Cone(origin, origin + direction * L, L * std::tan(m_blastAngle), kDebugReach),
              g_FrameTimer.gameTime);
    debug.Add(DebugDrawQueue::Sphere(origin, L, kDebugReach), g_FrameTimer.gameTime);
  }
  if (authority && NetworkId() != kNoNetworkId) SendNotification(kBlastNotification);
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  if (const PhysicsWorld* world = maker ? maker->World() : nullptr) {
    Scratch().found.Clear();
    BlastCandidates collect(Scratch().found, authority);
    // The sphere of radius L takes in entities beside and behind the muzzle as well; BlastTarget
    // discards those outside the cone.
    PhysicsWorld::CollectSpherePairs(world, L, origin, kConeQuery, m_layerMask, nullptr, collect);
    // BlastTarget works in the other two shared lists; `found` must not change while this loop
    // walks it.
    for (EngineEntity* t : Scratch().found) BlastTarget(*t, *car, origin, direction, authority);
  }
  // Seen and heard on every side.
  WeaponShotEffects effects;
  effects.fireBone = m_fireBone;
  PlayShotEffects(effects);
}

// Handles one candidate: cheap exclusions first, then the hit point, then cover on the line, then
// the push and last the damage. Each stage can end the work, so a target may be pushed without
// being damaged.
void SonicBlaster::BlastTarget(EngineEntity& t, Car& car, const Vec3& origin, const Vec3& direction, bool authority) {
  const f32 L = m_params.maxRange;
  if ((t.m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0 || WeaponTargeting::InEntityTree(&t, &car) ||
      Friends(&car, &t))
    return;
  Breakable* breakable = t.IsA(Breakable::s_class) ? static_cast<Breakable*>(&t) : nullptr;
  // An equal level still breaks: resistance 2 yields to a blast level of 2, resistance 3 does not.
  if (breakable && static_cast<i32>(breakable->m_resistanceLevel) > m_breakableLevel) return;
  const Vec3 centre = WeaponTargeting::BoundsCentre(t);
  const Vec3 half = (t.LocalBoundsMax() - t.LocalBoundsMin()) * 0.5f;
  const Vec3& scale = t.GetTransform().scale;
  // Half the diagonal of the scaled bounds, the radius of a sphere around the box: half extents 1,
  // 2, 2 at scale 1 give 3.
  const f32 h = Vec3(half.x * scale.x, half.y * scale.y, half.z * scale.z).Length();
  const Vec3 m = centre - origin;
  if (!SonicConeReaches(m, h, direction, m_blastAngle, L)) return;
  // The hit point: where the cone meets the target's bodies, the nearest to the muzzle; a target
  // without bodies but with hit boxes is hit at its centre, and nothing is there to push; one with
  // neither is not hit.
  Vec3 point = centre;
  bool piece = false;
  if (const RigidObjectComponent* bodies = t.GetRigidObject(); bodies && bodies->HasBodies()) {
    f32 best = FLT_MAX;
    // Keeps the point nearest to the muzzle over all calls and skips empty bodies: points at
    // distances 6 and then 4 leave the one at 4.
    const auto consider = [&](const RigidObject* piece) {
      Vec3 p;
      if (!piece || !Physics::ConeClosestPoint(*piece, origin, direction, L, m_blastAngle, &p)) return;
      const f32 d = (p - origin).LengthSq();
      if (d < best) {
        best = d;
        point = p;
      }
    };
    consider(bodies->mainBody);
    for (const RigidObjectComponent::BoneBody& b : bodies->boneBodies) consider(b.body);
    if (best == FLT_MAX) return;  // the cone meets none of its bodies
    piece = true;
  } else if (!HasHitBoxes(t)) {
    return;
  }
  const Vec3 toPoint = point - origin;
  // Needed for targets with hit boxes only, whose point is their centre: with L = 20 and h = 3, a
  // centre at 22 passes the sphere test but is out of reach here.
  if (toPoint.Length() > L) return;
  // A vector this short gives no usable direction for the line and the push.
  if (toPoint.LengthSq() <= 1e-12f) return;  // the hit point is the origin: nothing more
  const Vec3 u = toPoint.Normalized();
  // The line to the target: direct when its first hit is the target's (or nothing stands in the way).
  bool direct = true, traced = false;
  // Cleared before the level is looked up, so that without a level the damage step does not read
  // the previous target's hits.
  Scratch().lineHits.Clear();
  if (PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries()) {
    WeaponTargeting::CarTreeTraceFilter filter(&car);
    // Traced over the full range rather than to the hit point, so the target's parts behind that
    // point are collected too.
    Physics::TraceLineAll(Scratch().lineHits, *queries, origin, origin + u * L, &filter, kLineQuery, m_layerMask, 1);
    traced = true;
    direct = Scratch().lineHits.Empty() || WeaponTargeting::InEntityTree(Scratch().lineHits[0].owner, &t);
  }
  if (DebugWeapons())
    DebugDrawQueue::ForScene(GetScene())
        .Add(DebugDrawQueue::Arrow(origin, point, direct ? kDebugDirect : kDebugBlocked), g_FrameTimer.gameTime);
  // Cover weakens push and damage alike: with a reduction of 0.4, 50 damage becomes 20.
  const f32 share = direct ? 1.0f : m_penetratingReduction;
  const f32 damage = share * m_params.damage, impulse = share * m_blastImpulse;
  // Breakables end here: they get the impulse and direction through ApplyBlast, on the authority
  // only, and neither the push nor the part damage below.
  if (breakable) {
    if (authority)
      breakable->ApplyBlast(Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1, point, impulse, u);
    return;
  }
  // The push, on every side (a client moves what it simulates itself): the car's impulse scale, or a
  // drone's own.
  if (piece && impulse > 0.0f && std::isfinite(impulse)) {
    const SonicEmitterServices& s = GetSonicEmitterServices();
    // Without the service the push is unscaled. A drone's own scale replaces the service's value
    // rather than multiplying it: an impulse of 300 at 0.5 pushes with 150.
    f32 q = s.impulseResistance ? s.impulseResistance(t) : 1.0f;
    if (Quadrocopter* drone = AsQuadrocopter(&t)) q = drone->ImpulseScale();
    if (s.applyImpulse && std::isfinite(q)) s.applyImpulse(t, u * (impulse * q), point);
  }
  // Written as a negated comparison so that a NaN damage is refused as well.
  if (!authority || !(damage > 0.0f)) return;
  // The target's hits on the line, one per entity in line order; without a level to trace, the
  // target itself at its centre.
  Scratch().targetHits.Clear();
  for (const TraceHit& h : Scratch().lineHits) {
    // Hits on cover and on other entities are dropped; those on the target or anything in its tree
    // stay, even behind cover.
    if (!h.owner || !WeaponTargeting::InEntityTree(h.owner, &t)) continue;
    bool seen = false;
    for (const SweepHit& k : Scratch().targetHits) seen = seen || k.entity == h.owner;
    // The first hit on an entity is the one kept, so one blast does not list the same part twice.
    if (seen) continue;
    SweepHit hit;
    hit.entity = h.owner;
    hit.body = h.body;
    hit.shape = h.shape;
    hit.position = h.point;
    hit.normal = h.normal;
    hit.distance = h.distance;
    hit.objectFlags = h.objectFlags;
    Scratch().targetHits.PushBack(hit);
  }
  if (!traced) {
    SweepHit hit;
    hit.entity = &t;
    hit.position = point;
    hit.distance = toPoint.Length();
    Scratch().targetHits.PushBack(hit);
  }
  // The line was traced but met nothing of the target: it has been pushed, yet takes no damage.
  if (Scratch().targetHits.Empty()) return;
  PartDamageRequest request;
  request.source = this;
  // The car is named as the attacker and the blaster as the weapon.
  request.attackerHandle = car.Handle();
  request.weaponHandle = Handle();
  request.direction = u;
  request.amount = damage;
  request.damageFlags = m_params.directDamageType;
  request.damageMultiplier = m_transmission;
  request.shotTag = static_cast<i32>(m_shotId);
  request.penetrationDepth = m_piercingDepth;
  request.ApplyAlongHits(Scratch().targetHits.Data(), Scratch().targetHits.Size(), nullptr);
}

// The receiving end of the notification sent by Fire; other numbers belong to the base class.
void SonicBlaster::OnEntityNotification(u32 number, BitStream& payload) {
  if (number == kBlastNotification) {
    Fire();
    return;
  }
  Weapon::OnEntityNotification(number, payload);
}

void SonicBlaster::Think() {
  Weapon::Think();
  // Replicas do not charge by themselves: their blasts come by notification and their charge end
  // from the net state.
  if (IsReplica() || !OwnerCar()) return;
  UpdateCharge();
}

// Writes the base state, the flag and, only when the flag is 1, the charge end. ReadNetState must
// read in exactly this order, or the rest of the stream is misread.
void SonicBlaster::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  // Only the controlling player's client learns the charge timer.
  u8 controls = 1;
  const i32 receiver = context.clientSlot;
  if (receiver >= 0 && receiver < 32) {
    EngineEntity* player = PlayerControl::GetPlayerEntity(static_cast<u32>(receiver));
    // Either may sit above the other in the entity tree, so both directions are tested.
    controls = player && (WeaponTargeting::InEntityTree(player, this) || WeaponTargeting::InEntityTree(this, player)) ? 1 : 0;
  }
  s.WriteU8Sticky(controls);
  if (controls == 1) s.WriteFloat(static_cast<f32>(m_chargeEnd));
}

bool SonicBlaster::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  const u8 controls = s.ReadU8Sticky();
  f32 end = 0.0f;
  if (controls == 1) end = s.ReadFloat();
  // Checked before the value is used, so a stream that ran short leaves m_chargeEnd untouched.
  if (s.failed) return false;
  if (!std::isfinite(end)) {
    CORE_LOG(LOG_WARNING, "SonicBlaster: net state with a non-finite charge end refused.");
    s.failed = true;
    return false;
  }
  // Shifts the end from the server's clock to the local one: an end of 105 at server time 103
  // leaves 2 s, which at local time 50 becomes 52. Zero stays zero, since it means no charge and
  // must not turn into a time. Without the flag the old value is kept.
  if (controls == 1) m_chargeEnd = end != 0.0f ? static_cast<f64>(end) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  return true;
}
