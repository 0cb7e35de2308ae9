/*
 * Flies projectiles along a curve computed from a launch state (position, velocity, damping,
 * gravity, start time) and the game clock, instead of adding up frame steps. ProjectileBallistic
 * keeps the base class's Think and overrides the prediction it offers, adding a sound shortly
 * before the expected impact. Mine runs its own Think: fly, land on what a line trace meets, wait
 * for the fuse or expiry, count down, detonate. Launch fills the state on the launching side; a
 * replica receives it through ReadNetState and evaluates it on its own clock, so Launch or a net
 * record must come before the flight means anything.
 */
#include "Game/Projectile/ProjectileBallistic.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/BallisticPath.h"
#include "Game/Projectile/ProximityFuse.h"
#include "Game/Projectile/ShotTally.h"

DURN_RTTI_CLASS_RECYCLED(ProjectileBallistic, Projectile, "ProjectileBallistic");
DURN_RTTI_CLASS_RECYCLED(Mine, Projectile, "Mine");

namespace projectileballistic {
constexpr u32 kGroundMask = 14;
const Vec3 kGravity(0.0f, kBallisticGravity, 0.0f, 0.0f);

// The fallback covers a null table, a missing key and a NaN or infinite value, so callers get a
// finite number whenever their fallback is finite.
f32 DefFloat(const ScriptTable* def, const char* key, f32 fallback) {
  f32 v = fallback;
  return def && def->GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
const char* DefName(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }

bool AutoaimOn() {
  // Looked up on the first call and kept, a null result included; the value itself is read afresh
  // each time.
  static const CVar* v = CVar::Find(StringView("Game.Projectile.AutoaimMode"));
  return v && v->Int() != 0;
}

// The world the entities' bodies are traced in (none in a world without physics).
PhysicsQueryWorld* QueryWorld() {
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  PhysicsWorld* physics = bodies ? bodies->World() : nullptr;
  // The cast is unchecked: the physics world's user pointer must hold a PhysicsQueryWorld or null.
  return physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
}

class IgnoreEntity final : public TraceFilter {
 public:
  explicit IgnoreEntity(const EngineEntity* e) : m_e(e) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // The resolved entity takes precedence over the body's owner. A hit with neither is kept, so
    // geometry without an entity still stops the trace.
    const EngineEntity* e = resolved ? resolved : owner;
    return e && (e == m_e || e->IsRemoved());
  }

 private:
  const EngineEntity* m_e;
};

// One axis moving by 0.001 is enough. A step of 0.0005 on all three axes counts as standing still
// and spares the caller a near zero-length trace.
bool Moved(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) >= 0.001f || std::fabs(a.y - b.y) >= 0.001f || std::fabs(a.z - b.z) >= 0.001f;
}

// Moves a server time onto the local clock: 105 on the wire with server time 100 and local time 40
// gives 45. Zero stays zero rather than becoming a real moment.
f64 LocalTime(f32 wire, const SnapshotContext& c) {
  return wire != 0.0f ? static_cast<f64>(wire) - c.serverTime + g_FrameTimer.gameTime : 0.0;
}

void StartLaunchState(BallisticLaunchState& s, const EngineEntity& e, const Vec3& forward, f32 speed, f32 damping,
                      f32 gravity) {
  // The curve starts where the entity stands now, so its transform must be set before the launch.
  s.launchPosition = e.GetTransform().position;
  // The byte on the wire holds [0, 1]; the flight uses what it sends.
  s.damping = std::isfinite(damping) ? std::clamp(damping, 0.0f, 1.0f) : 0.0f;
  s.launchVelocity = forward * speed;
  s.launchTime = g_FrameTimer.gameTime;
  s.gravityMultiplier = gravity;
}
}  // namespace projectileballistic

ProjectileBallistic::ProjectileBallistic() {
  SetClass(&s_class);
  launch.gravityMultiplier = 1.0f;
}

ProjectileBallistic* AsProjectileBallistic(EngineEntity* entity) {
  return entity && entity->IsA(ProjectileBallistic::s_class) ? static_cast<ProjectileBallistic*>(entity) : nullptr;
}

void ProjectileBallistic::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  Projectile::Spawn(transform, defTable, xmlNode);
  // Doubles as the switch for the impact prediction in Think: 0, also the result of a negative
  // key, turns it off.
  preHitSoundLen = std::max(projectileballistic::DefFloat(defTable, "pre_hit_sound_len", 0.0f), 0.0f);
}

void ProjectileBallistic::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot,
                                 i32 burstSize) {
  // Must come first: it fills params, which the launch state is built from.
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  projectileballistic::StartLaunchState(launch, *this, Forward(), params.projectile_speed, params.projectile_damping,
                                        params.gravity_multiplyer);
}

// The step length is ignored because the launch state is evaluated at the absolute game time;
// asking twice in a frame does not advance the flight.
Transform ProjectileBallistic::PredictTransform(f32 /*dt*/) const {
  return launch.PredictTransform(GetTransform(), g_FrameTimer.gameTime);
}

Vec3 ProjectileBallistic::GetVelocity() const {
  const Vec3& p = launch.launchPosition;
  // A launch position of exactly the origin stands for a launch state not yet filled, so the
  // straight-flight velocity is used.
  if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return Forward() * params.projectile_speed;
  const f32 t = static_cast<f32>(g_FrameTimer.gameTime - launch.launchTime);
  // Damping divides the launch velocity by the square of this. With damping 0.5 after 2 s, d is 2
  // and a quarter of the launch velocity is left; the gravity part is not damped.
  const f32 d = launch.damping * t + 1.0f;
  return projectileballistic::kGravity * (launch.gravityMultiplier * t) + launch.launchVelocity * (1.0f / (d * d));
}

void ProjectileBallistic::RedirectLaunchVelocity(const Vec3& forward) {
  if (!projectileballistic::AutoaimOn()) return;
  // Turns the launch but keeps its speed, which holds only for a unit forward. Launch position and
  // time stay, so the whole curve turns about the muzzle.
  launch.launchVelocity = forward * launch.launchVelocity.Length();
}

void ProjectileBallistic::Think() {
  using namespace projectileballistic;
  Projectile::Think();
  // The base Think may have removed the projectile, so this check has to follow it.
  if (IsRemoved() || !(preHitSoundLen > 0.0f)) return;
  const f64 now = g_FrameTimer.gameTime;
  // Zero means no impact predicted yet; the trace is repeated each frame on the way down until it
  // finds one.
  if (timeToImpact == 0.0f) {
    // Predicted only on the way down: rising shots would meet their own apex first.
    if (!(Forward().y < 0.0f)) return;
    if (launch.damping != 0.0f)
      CORE_LOG(LOG_ERROR, "%s: 'projectile_damping' should be zero for projectile with 'pre_hit_sound'.", DefName(*this));
    // Unlike GetVelocity this leaves damping out, hence the error above: with damping the
    // predicted time would not match the flight.
    const Vec3 velocity =
        launch.launchVelocity + kGravity * (launch.gravityMultiplier * static_cast<f32>(now - launch.launchTime));
    const f32 life = static_cast<f32>(std::max(expiryTime - now, 0.0));
    BallisticPathHit hit;
    if (TraceBallisticPath(GetTransform().position, velocity, launch.gravityMultiplier, life, QueryWorld(),
                           EntityIdTable::Get(m_ownerHandle), m_layerMask, hit))
      timeToImpact = hit.time;
    return;
  }
  timeToImpact -= g_FrameTimer.gameDelta;
  // With 2 s to impact and a length of 0.5, the sound starts about 1.5 s after the prediction. A
  // sound still playing on the channel delays it.
  if (!IsSoundEventPlaying(kPreHitSoundChannel) && timeToImpact < preHitSoundLen) {
    PlayDefSound(kPreHitSoundChannel, "pre_hit_sound");
    preHitSoundLen = 0.0f;  // once per projectile
  }
}

// Replaces the base record entirely. Order and types must match ReadNetState; the expiry goes out
// on the sender's clock.
void ProjectileBallistic::WriteNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  launch.Write(s);
  s.WriteFloat(static_cast<f32>(expiryTime));
}

bool ProjectileBallistic::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  // Read into a copy, so a failed or refused record leaves the current flight untouched.
  BallisticLaunchState state = launch;
  if (!state.Read(s, context, g_FrameTimer.gameTime)) return false;
  const f32 expiry = s.ReadFloat();
  if (s.failed) return false;
  if (!std::isfinite(expiry)) {
    CORE_LOG(LOG_WARNING, "Ballistic projectile: net state with a broken expiry refused.");
    s.failed = true;
    return false;
  }
  launch = state;
  expiryTime = projectileballistic::LocalTime(expiry, context);
  placed = true;
  const Vec3& p = GetTransform().position;
  // A projectile still at the origin is put on its curve at once; one already placed is not moved
  // here.
  if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) SetTransform(launch.PredictTransform(GetTransform(), g_FrameTimer.gameTime));
  return true;
}

Mine::Mine() {
  SetClass(&s_class);
  launch.gravityMultiplier = 1.0f;
}

Mine* AsMine(EngineEntity* entity) {
  return entity && entity->IsA(Mine::s_class) ? static_cast<Mine*>(entity) : nullptr;
}

void Mine::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace projectileballistic;
  Projectile::Spawn(transform, defTable, xmlNode);
  const f32 r = DefFloat(defTable, "detonation_radius", 1.0f);
  // The floor of 0.1 keeps the fuse armed, since a radius of 0 or less would switch it off.
  proximityFuse.radius = r > 0.1f ? r : 0.1f;
  detonationCountdown = DefFloat(defTable, "detonation_delay", 0.0f);
}

void Mine::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) {
  // The base Launch arms the fuse from the launcher's block; saving the radius around it keeps the
  // mine's own "detonation_radius".
  const f32 radius = proximityFuse.radius;
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  proximityFuse.radius = radius;
  projectileballistic::StartLaunchState(launch, *this, Forward(), params.projectile_speed, params.projectile_damping,
                                        1.0f);
}

void Mine::Think() {
  using namespace projectileballistic;
  // Skips Projectile::Think on purpose of its own flight below: expiry and fuse are handled here
  // instead.
  AnimatedEntity::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  if (dt == 0.0f || IsRemoved()) return;
  const f64 now = g_FrameTimer.gameTime;
  // Runs on replicas too, which land by their own trace until a net record says otherwise.
  if (!landed) {
    Transform next = launch.PredictTransform(GetTransform(), now);
    const Vec3 from = GetTransform().position;
    if (Moved(next.position, from)) {
      if (PhysicsQueryWorld* world = QueryWorld()) {
        IgnoreEntity filter(this);
        TraceHit hit;
        Physics::TraceLine(hit, *world, from, next.position, &filter, kGroundMask, m_layerMask);
        if (hit.fraction < 1.0f) {
          // The mine rests at the hit point, and landed stops further prediction.
          next.position = hit.point;
          landed = true;
          if (!IsReplica()) {
            ++ShotActionTally().thrownMinesLanded;
            if (hit.owner && hit.owner == world->sceneCollisionEntity) ++ShotActionTally().minesOnLevelGround;
          }
        }
      }
    }
    SetTransform(next);
  }
  if (IsReplica()) return;
  // The fuse is tested in flight as well as on the ground, and before the expiry, so it wins when
  // both fall in one frame.
  if (detonationState == kWaiting) {
    const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
    Vec3 at, direction;
    if (CheckProximityFuse(proximityFuse, *this, m_ownerHandle, Vec3(), bodies ? bodies->World() : nullptr, &at,
                           &direction, false)) {
      detonationState = kFuseFired;
      detonationDirection = direction;
      ++ShotActionTally().thrownMineFuses;
      if (landed) ++ShotActionTally().groundMineFuses;
    } else if (now >= expiryTime) {
      detonationState = kLifeOver;
      ++ShotActionTally().thrownMineExpiries;
      detonationDirection = Vec3(0.0f, 1.0f, 0.0f, 0.0f);
    }
  }
  if (detonationState == kWaiting) return;
  // The delay applies to fuse and expiry alike and starts in the triggering frame: 0.5 s at steps
  // of 0.25 detonates on the second frame, a delay of 0 on the first.
  detonationCountdown -= dt;
  if (detonationCountdown <= 0.0f)
    Detonate(GetTransform().position, detonationDirection, detonationState == kFuseFired, true);
}

void Mine::WriteNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  // This byte selects which of two records follows, and ReadNetState branches on it. The flying
  // record carries no expiry.
  s.WriteU8Sticky(landed ? 1 : 0);
  if (!landed) {
    launch.Write(s);
    return;
  }
  const Vec3& p = GetTransform().position;
  s.WriteDelta64(ShortVec3::Pack(Vec3(p.x, p.y, p.z, 0.0f)));
  s.WriteUInt32(PackDirectionSpherical(Forward()));
}

bool Mine::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const bool isLanded = s.ReadU8Sticky() != 0;
  if (s.failed) return false;
  if (!isLanded) {
    BallisticLaunchState state = launch;
    if (!state.Read(s, context, g_FrameTimer.gameTime)) return false;
    launch = state;
    landed = false;
    placed = true;
    return true;
  }
  const u64 position = s.Read64();
  const u32 direction = s.ReadUInt32();
  if (s.failed) return false;
  const Vec3 p = ShortVec3::Unpack(position);
  const Vec3 f = UnpackDirectionSpherical(direction);
  // A direction shorter than about 0.71 is refused as degenerate; anything longer is normalised
  // below.
  if (!p.IsValid() || !f.IsValid() || f.LengthSq() < 0.5f) {
    CORE_LOG(LOG_WARNING, "Mine: net state with a broken resting place refused.");
    s.failed = true;
    return false;
  }
  // Reached only after the checks, so a refused record changes neither the flags nor the
  // transform.
  landed = true;
  placed = true;
  Transform t = GetTransform();
  t.position = p;
  t.rotation = LookAlongDirection(f.Normalized(), 0.99f);
  SetTransform(t);
  return true;
}
