/*
 * Turns a request to fire into a timed run of rockets, then flies each rocket until it bursts.
 * Activate and OnEntityNotification launch nothing themselves: they raise m_fireRequested, and the
 * next Think consumes it, asks CanStart and calls FireRocket as often as m_shotTimer allows. A
 * shot takes its barrel from m_barrelIndex and its definition from m_shotIndex, and the rocket
 * then thinks on its own. Spawn has to fill the barrels and the projectile list first, because
 * FireRocket indexes both without checking.
 */
#include "Game/CarParts/Decorations/FireworkDevice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PointLightSpawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/WeaponSpread.h"

DURN_RTTI_CLASS(FireworkDevice, CarPart);
DURN_RTTI_CLASS(FireworkProjectile, BaseEntity);

namespace {
constexpr u32 kDecorGroup = 5;
constexpr u32 kLaunchNotification = 0;
constexpr u32 kRocketMask = 0x20008007u;
constexpr f32 kDegToRad = 0.017453292519943295f;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Skips the shooter car and its parts (a rocket's first second).
class RocketFilter final : public TraceFilter {
 public:
  explicit RocketFilter(EngineEntity* car) : m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    if (!m_car) return false;
    // Both entities are followed up their parent chains, so hitting a part mounted on another part
    // of the car still counts as hitting the car.
    for (EngineEntity* e : {owner, resolved})
      for (; e; e = e->Parent())
        if (e == m_car) return true;
    return false;
  }

 private:
  EngineEntity* m_car;
};

// True only for a hit that names an owner or a hit object and lies short of the end point;
// otherwise hitOut stays untouched. Without a physics world nothing is ever hit, and a rocket then
// ends by its lifetime.
bool TraceRocket(EngineEntity& rocket, const Vec3& from, const Vec3& to, EntityHandle ignoredCar, Vec3* hitOut) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  if (!query.physicsWorld) return false;
  const GameEntityServices* services = rocket.World() ? FindGameEntityServices(rocket.World()) : nullptr;
  query.hitWorld = services ? services->hitWorld : nullptr;
  // No handle gives the filter a null car, which makes it skip nothing.
  RocketFilter filter(ignoredCar != kNoEntityHandle ? EntityIdTable::Get(ignoredCar) : nullptr);
  TraceHit hit;
  Physics::TraceLine(hit, query, from, to, &filter, kRocketMask, rocket.m_layerMask);
  if (!hit.owner && !hit.hitObject) return false;
  if (hit.fraction >= 1.0f) return false;
  *hitOut = hit.point;
  return true;
}

const char* DefName(const EngineEntity& e) { return e.Def() ? e.Def()->Name().ptr : "?"; }

f32 ReadClamped(const ScriptTable& def, const char* key, f32 fallback, f32 lo, f32 hi) {
  f32 v = fallback;
  def.GetFloat(key, v);
  // Replaced before the clamp, because a NaN compares false with both bounds and would pass
  // through it.
  if (!std::isfinite(v)) v = fallback;
  return std::clamp(v, lo, hi);
}

// The effect of a definition key, attached at a bone and stopped until a shot plays it.
EntityHandle StoppedEffect(BaseEntity& part, const char* key, i32 bone) {
  EffectEntity* e = part.CreateEffectFromDefKey(key, false, bone);
  if (!e) return kNoEntityHandle;
  e->Stop();
  return e->Handle();
}
}  // namespace

FireworkDevice* AsFireworkDevice(EngineEntity* entity) {
  return entity && entity->IsA(FireworkDevice::s_class) ? static_cast<FireworkDevice*>(entity) : nullptr;
}
FireworkProjectile* AsFireworkProjectile(EngineEntity* entity) {
  return entity && entity->IsA(FireworkProjectile::s_class) ? static_cast<FireworkProjectile*>(entity) : nullptr;
}

FireworkDevice::FireworkDevice() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
}

void FireworkDevice::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  // This group is the starting value; a replica takes over the server's group in ReadNetState.
  if (WeaponGroupComponentType::StorageOf(this)) WeaponGroupComponentType::GetOrAdd(this)->SetGroup(kDecorGroup);
  ReadBarrels();
  m_projectiles.Clear();
  if (defTable) {
    m_spread = ReadClamped(*defTable, "spread", 0.0f, 0.0f, 70.0f) * kDegToRad;
    m_cooldown = ReadClamped(*defTable, "cooldown", 0.0f, 0.0f, 3.4e38f);
    // The rate counts shots per minute: 600 gives 0.1 seconds between shots, 60 gives one second.
    // The lower bound of 1 also keeps the division away from zero.
    m_shotInterval = 60.0f / ReadClamped(*defTable, "fire_rate", 60.0f, 1.0f, 600.0f);
    m_lifetime = ReadClamped(*defTable, "projectile_ttl", 1.0f, 0.1f, 3600.0f);
    m_speedMin = ReadClamped(*defTable, "projectile_speed_min", 100.0f, 5.0f, 1000.0f);
    // Raised to the minimum first, then capped. A definition with minimum 200 and maximum 100 ends
    // with 200 for both, so the range in FireRocket is never negative.
    m_speedMax = std::min(std::max(ReadClamped(*defTable, "projectile_speed_max", 100.0f, -3.4e38f, 3.4e38f), m_speedMin),
                          1000.0f);
    ScriptTable list;
    const EntityDefTable* defs = EntityDefTable::Get();
    if (defs && defTable->GetTable("projectiles", list)) {
      const i32 n = list.Length();
      for (i32 i = 0; i < n; ++i) {
        const char* name = nullptr;
        // Entries that are no string or name no known definition are skipped. A name listed twice
        // stays twice and fires two rockets.
        if (!list.GetStringAt(i, name) || !name) continue;
        if (const EntityDef* d = defs->Find(NameTable::Intern(name))) m_projectiles.PushBack(d);
      }
    }
  }
  if (m_projectiles.Empty()) {
    CORE_LOG(LOG_ERROR, "%s: no projectiles.", DefName(*this));
    // With the think flag cleared, Activate no longer records requests either.
    m_stateFlags &= ~ENTITY_THINK;
  } else if (!IsReplica()) {
    CarPartsTally::MarkCarried(CarPartsTally::Kind::Fireworks);
  }
}

void FireworkDevice::ReadBarrels() {
  // The barrels: "fire_01".."fire_08" with their effect bones; one at the root without any.
  for (const Barrel& b : m_barrels)
    for (EntityHandle h : {b.shotEffect, b.perkShotEffect, b.allBarrelEffect})
      if (EngineEntity* e = EntityIdTable::Get(h)) e->Remove();
  m_barrels.Clear();
  m_barrelIndex = 0;
  char bone[16];
  for (i32 k = 1; k <= static_cast<i32>(kMaxBarrels) && m_renderModel; ++k) {
    std::snprintf(bone, sizeof bone, "fire_%02d", k);
    const i32 fire = m_renderModel->FindBone(NameTable::Intern(bone));
    // Gaps in the numbering are allowed: a model with fire_01 and fire_03 gets two barrels, at
    // indices 0 and 1.
    if (fire < 0) continue;
    std::snprintf(bone, sizeof bone, "fire_fx_%02d", k);
    const i32 fx = m_renderModel->FindBone(NameTable::Intern(bone));
    m_barrels.PushBack({fire, fx < 0 ? fire : fx});
  }
  if (m_barrels.Empty()) {
    CORE_LOG(LOG_ERROR, "Fire bones not found for '%s'", DefName(*this));
    // Keeps the list from being empty, which FireRocket relies on for its index and for the modulo
    // by the barrel count.
    m_barrels.PushBack({0, 0});
  }
  for (Barrel& b : m_barrels) {
    b.shotEffect = StoppedEffect(*this, "shot_effect", b.effectBone);
    b.perkShotEffect = StoppedEffect(*this, "shot_perk_effect", b.effectBone);
    b.allBarrelEffect = StoppedEffect(*this, "shot_all_barrel_effect", b.effectBone);
  }
}

void FireworkDevice::Remove() {
  StopSalvo();
  CarPart::Remove();
}

// m_shotIndex may keep its old value, as Think resets it when the next salvo starts.
void FireworkDevice::StopSalvo() {
  m_firing = false;
  m_shotTimer = 0.0f;
}

// The subtraction is done in f64 and only the small difference is narrowed: an end of 105 at time
// 103.5 gives 1.5, and any later time than 105 gives 0.
f32 FireworkDevice::RemainingCooldown(f64 now) const { return static_cast<f32>(std::max(m_cooldownEnd - now, 0.0)); }

// The order and widths have to match ReadLaunch, 192 bits in all.
void FireworkDevice::WriteLaunch(BitStream& stream, const Transform& t) {
  stream.Write64(ShortVec3::Pack(t.position));
  stream.WriteUInt32(PackQuaternion32(t.rotation));
  stream.WriteFloat(t.scale.x);
  stream.WriteFloat(t.scale.y);
  stream.WriteFloat(t.scale.z);
}

bool FireworkDevice::ReadLaunch(BitStream& stream, Transform& out) {
  u64 position = 0;
  u32 rotation = 0, sx = 0, sy = 0, sz = 0;
  // The scale is read as raw 32-bit words and turned back into floats by bit_cast below, the
  // counterpart of WriteFloat.
  if (!stream.Read64(position) || !stream.ReadUInt32(rotation) || !stream.ReadUInt32(sx) || !stream.ReadUInt32(sy) ||
      !stream.ReadUInt32(sz))
    return false;
  Transform t;
  t.position = ShortVec3::Unpack(position);
  t.rotation = UnpackQuaternion32(rotation);
  t.scale = Vec3(std::bit_cast<f32>(sx), std::bit_cast<f32>(sy), std::bit_cast<f32>(sz));
  const Quat& q = t.rotation;
  // One NaN or infinity here would spread through MuzzleTransform into the start and velocity of
  // the rockets.
  if (!Finite(t.position) || !Finite(t.scale) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) ||
      !std::isfinite(q.w))
    return false;
  out = t;
  return true;
}

// True means only that the part sits on a car. The salvo may still be refused in Think, for
// example during the cooldown or with a blocked muzzle.
bool FireworkDevice::Activate() {
  if (!FindParentCar()) return false;
  // A flag and not a counter, so two activations before the next think ask for one salvo.
  if (m_stateFlags & ENTITY_THINK) m_fireRequested = true;
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream payload;
    WriteLaunch(payload, GetTransform());
    SendNotification(kLaunchNotification, &payload);
  }
  return true;
}

void FireworkDevice::OnEntityNotification(u32 number, BitStream& payload) {
  // The server only sends the launch; anything else, or a launch that does not read as a finite
  // transform, is dropped (said once per part).
  Transform launch;
  // The number is tested first, so the payload of another notification is never parsed as a
  // launch.
  if (number != kLaunchNotification || !ReadLaunch(payload, launch)) {
    if (!m_badLaunchLogged)
      CORE_LOG(LOG_WARNING, "FireworkDevice '%s': notification %u dropped (not a valid launch)", DefName(*this), number);
    m_badLaunchLogged = true;
    return;
  }
  m_fireRequested = true;
  // Stays in place until the next launch arrives; MuzzleTransform uses it when FireRocket finds
  // the car in the inherited state.
  m_launch = launch;
}

void FireworkDevice::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  // Written after the base state and on channel 0 only; ReadNetState has to follow the same order
  // and condition.
  if (context.channel == 0) stream.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
}

bool FireworkDevice::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  const u8 group = stream.ReadU8();
  if (stream.failed) return false;
  // The byte is consumed even when the part has no group component, so the stream position stays
  // the same for what follows.
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::Get(this)) wg->SetGroup(group);
  return true;
}

// The rays are cast once and the answer is kept until OnPartParamsRead raises the pending flag
// again, so CanStart can ask for it several times per think.
bool FireworkDevice::MuzzleBlocked() {
  if (!m_muzzleCheckPending) return m_muzzleBlocked;
  m_muzzleCheckPending = false;
  m_muzzleBlocked = false;
  Car* car = FindParentCar();
  if (!car) return false;
  const Vec3 d = car->m_localBoundsMax - car->m_localBoundsMin;
  // The diagonal of the car's bounds, long enough to cross the car from any point inside them:
  // sides of 3, 4 and 12 give 13.
  const f32 length = std::sqrt(Dot(d, d));
  for (const Barrel& b : m_barrels) {
    const Matrix4 m = BoneWorldMatrix(b.fireBone);
    Vec3 dir = m.TransformVector(Vec3(0.0f, 0.0f, -1.0f));
    const f32 len = std::sqrt(Dot(dir, dir));
    // Written as a negation so that a NaN length also skips the barrel, not just a zero one.
    if (!(len > 0.0f)) continue;
    dir = dir * (1.0f / len);
    CarRayHit hit;
    const Vec3 from = m.Translation();
    if (car->RayTestOwnCar(from, from + dir * length, this, hit)) {
      // One obstructed barrel blocks the whole device, so the remaining ones need no test.
      m_muzzleBlocked = true;
      break;
    }
  }
  return m_muzzleBlocked;
}

bool FireworkDevice::CanStart(const Car* car, f64 now) {
  // The order matters: the null car is ruled out first, and MuzzleBlocked comes last because it
  // may have to cast rays.
  return car && now >= m_cooldownEnd && !IsSwitchedOff() && !MuzzleBlocked();
}

Transform FireworkDevice::MuzzleTransform(const Barrel& barrel, bool useLaunch) const {
  const Transform bone = Transform::Decompose(BoneWorldMatrix(barrel.fireBone));
  // The bone relative to the part, placed at the transform the server launched from.
  Transform t = useLaunch ? Transform::Multiply(Transform::MultiplyInverse(bone, GetTransform()), m_launch) : bone;
  // Only the position and rotation are wanted; a scaled bone or launch must not resize the rocket.
  t.scale = Vec3(1.0f, 1.0f, 1.0f);
  return t;
}

// The caller guarantees that m_shotIndex is below the number of projectiles.
void FireworkDevice::FireRocket(Car& car) {
  const Barrel& barrel = m_barrels[m_barrelIndex];
  const DecorationServices& services = GetDecorationServices();
  // The callback is optional, and without it the shot leaves from the bone where it is now.
  const bool inherited = services.inheritedState && services.inheritedState(car);
  Transform muzzle = MuzzleTransform(barrel, inherited);
  if (m_spread > 0.0f) muzzle = SampleSpreadCone(muzzle, m_spread, 0.3f, 1.0f, 1.0f);
  // A draw of 0.5 between speeds 100 and 150 gives 125.
  const f32 speed = m_speedMin + (m_speedMax - m_speedMin) * SharedRandom::NextFloat();
  if (World()) SpawnFireworkProjectile(*m_projectiles[m_shotIndex], *World(), m_layerMask, muzzle, speed, m_lifetime, &car);
  // In the inherited state the rocket still flies, but the shot sound and muzzle effect are left
  // out.
  if (!inherited) {
    car.PlayPartSound(this, "shot_once_sound", nullptr, false);
    const bool near = services.viewNear && services.viewNear(*this, 10000.0f);
    if (near || IsVisible()) {
      if (EffectEntity* fx = EffectEntity::FromHandle(barrel.shotEffect)) {
        fx->Restart(false);
        fx->Play();
        fx->SetEmitting(false, 0.0f);
      }
    }
  }
  // Room is made by dropping the oldest entry before the new one goes in.
  if (m_firedBarrels.Size() == m_firedBarrels.Capacity()) m_firedBarrels.Erase(0);
  m_firedBarrels.PushBack(static_cast<u8>(m_barrelIndex));
  // The shot counts even when no rocket could be made, so a salvo always runs to its end.
  ++m_shotIndex;
  // Added and not assigned, to carry over a late shot: with an interval of 0.1, a timer at -0.03
  // becomes 0.07 and the average rate holds.
  m_shotTimer += m_shotInterval;
  // The index carries on between salvos: with three barrels and four rockets the order is 0, 1, 2,
  // 0, and the next salvo begins at 1.
  m_barrelIndex = (m_barrelIndex + 1) % m_barrels.Size();
}

void FireworkDevice::Think() {
  if (m_projectiles.Empty()) {
    m_stateFlags &= ~ENTITY_THINK;
    return;
  }
  CarPart::Think();
  Car* car = FindParentCar();
  const f64 now = g_FrameTimer.gameTime;
  // A request made during a salvo waits until that salvo is over. Once looked at it is spent, even
  // if CanStart refuses, so nothing is queued through a cooldown.
  if (m_fireRequested && !m_firing) {
    m_fireRequested = false;
    if (CanStart(car, now)) {
      m_firing = true;
      m_shotIndex = 0;
      if (!IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::Fireworks);
    }
  }
  // The loop below catches up after a long frame. With an interval of 0.1 and the timer at 0, a
  // frame of 0.25 seconds fires at -0.25, -0.15 and -0.05, three rockets, and leaves 0.05.
  m_shotTimer -= g_FrameTimer.gameDelta;
  while (m_firing && m_shotTimer <= 0.0f && m_shotIndex < m_projectiles.Size() && CanStart(car, now)) FireRocket(*car);
  // Running out of rockets and losing the right to fire midway, such as by being switched off or
  // leaving the car, both end the salvo here with a cooldown, unlike StopSalvo.
  if (m_firing && (m_shotIndex >= m_projectiles.Size() || !CanStart(car, now))) {
    // With several rockets the last interval still has to run out before the next salvo's first
    // shot. A single-rocket device drops it and is paced by its cooldown alone.
    if (m_projectiles.Size() == 1) m_shotTimer = 0.0f;
    m_firing = false;
    m_cooldownEnd = now + m_cooldown;
  }
  // Idle time must not build up as credit, or a device idle for five seconds at an interval of 0.1
  // would fire a burst of overdue rockets at once.
  if (m_shotTimer < 0.0f) m_shotTimer = 0.0f;
}

// ---- rockets ----

FireworkProjectile::FireworkProjectile() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
}

void FireworkProjectile::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  start = m_last = transform.position;
  const char* sound = nullptr;
  // Channel 4 is the one Remove silences.
  if (defTable && defTable->GetString("work_sound", sound) && sound && *sound) PlaySound(4, NameTable::Intern(sound));
}

void FireworkProjectile::Think() {
  const f32 dt = g_FrameTimer.gameDelta;
  if (dt == 0.0f || IsRemoved()) return;
  const f64 now = g_FrameTimer.gameTime;
  const f32 age = static_cast<f32>(std::max(now - spawnTime, 0.0));
  // Computed from the start and the age, not step by step, so rounding errors do not add up: speed
  // 100 at age 0.5 is 50 units along the line.
  const Vec3 next = start + velocity * age;
  if (!Finite(next)) {
    // A rocket whose flight is not finite goes without a burst.
    CORE_LOG(LOG_WARNING, "FireworkProjectile '%s': position not finite; removed", DefName(*this));
    Remove();
    return;
  }
  const Vec3 moved = next - m_last;
  bool exploded = false;
  // The limit is squared, so it stands for a move of 0.01 units; shorter moves are not traced.
  if (Dot(moved, moved) > 0.0001f) {
    Vec3 hit;
    // The ray covers the whole move since the last think, so a fast rocket does not jump over a
    // thin obstacle: 1000 units per second and a 0.05 second frame make 50 units.
    if (TraceRocket(*this, m_last, next, age <= 1.0f ? shooter : kNoEntityHandle, &hit)) {
      Explode(hit);
      exploded = true;
    }
  }
  // A hit in the same think wins over the end of the lifetime, so the burst then sits at the
  // obstacle.
  if (!exploded && age >= lifetime) {
    Explode(next);
    exploded = true;
  }
  // Explode has already removed the rocket, so it must not be moved any more.
  if (exploded) return;
  m_last = next;
  Transform t = GetTransform();
  t.position = next;
  SetTransform(t);
}

void FireworkProjectile::Explode(const Vec3& position) {
  // A rocket bursts once; a call after its removal does nothing.
  if (IsRemoved() || !Finite(position)) return;
  SpawnEffectFromDefKeyAt("blast_effect", position, Vec4(0.0f, 0.0f, 0.0f, 0.0f));
  const DecorationServices& services = GetDecorationServices();
  const char* light = nullptr;
  const ScriptTable* table = Def() ? Def()->scriptTable : nullptr;
  // Without the callback, lights count as switched on.
  const bool lights = !services.dynamicLights || services.dynamicLights();
  if (lights && World() && table && table->GetString("blast_light", light) && light && *light) {
    Transform at;
    at.position = position;
    SpawnPointLight(*World(), m_layerMask, at, NameTable::Intern(light));
  }
  // Has to come before Remove, as the callback is handed the rocket itself.
  if (services.blastSounds) services.blastSounds(*this, position);
  Remove();
}

void FireworkProjectile::Remove() {
  if (EffectEntity* fx = EffectEntity::FromHandle(trail)) {
    // The trail is cut loose before the rocket goes, but only while it still hangs on this rocket.
    if (fx->Parent() == this) {
      DetachChild(fx);
      fx->Restart(false);
    }
  }
  trail = kNoEntityHandle;
  StopChannelSounds(4);
  if (!IsRemoved()) BaseEntity::Remove();
}

// Gives null without a container or when the created entity is not a FireworkProjectile.
FireworkProjectile* SpawnFireworkProjectile(const EntityDef& def, EntityWorld& world, u32 layerMask,
                                            const Transform& transform, f32 speed, f32 lifetime, Car* car) {
  if (!world.HasContainer()) return nullptr;
  const u32 noId = 0xFFFFFFFFu;
  // Made without physics or a network id: collisions come from the traces in Think, and every
  // machine flies its own rockets.
  EngineEntity* e = world.Container().CreateEntity(&def, FireworkProjectile::s_class, Guid{}, 0, layerMask, nullptr,
                                                   transform, ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                                                   &noId, false);
  FireworkProjectile* rocket = AsFireworkProjectile(e);
  if (!rocket) return nullptr;
  rocket->lifetime = lifetime;
  rocket->spawnTime = g_FrameTimer.gameTime;
  // Kept as a handle and looked up at each trace, so the rocket holds no pointer to a car that may
  // be gone by then.
  rocket->shooter = car ? car->Handle() : kNoEntityHandle;
  rocket->start = transform.position;
  rocket->velocity = transform.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)) * speed;
  if (EffectEntity* fx = rocket->CreateEffectFromDefKey("effect", false, 0)) rocket->trail = fx->Handle();
  return rocket;
}
