/*
 * Flies a steerable missile that holds a set height over the ground, with an optional second phase
 * and detonation on a fire press. Launch fixes the turn rate, the owner and the phase clock; Think
 * then picks a steering target, advances the flight in fixed steps and stores the blended pose,
 * which PredictTransform hands out for that frame. The flight itself lives in previousState and
 * currentState, and the visible pose is a blend of the two. The net state carries currentState and
 * the clocks, and a replica eases its own currentState toward what it receives.
 */
#include "Game/Weapons/CruiseMissile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(CruiseMissile, Projectile, "CruiseMissile");

namespace {
constexpr f32 kFloatMax = 3.4028235e38f;
// The level's static groups and the vehicle clips the maps' floors are (kVehicleClipGroupBit).
constexpr u32 kGroundQuery = 0x800Eu | kVehicleClipGroupBit;
constexpr i32 kEngineChannel = 4;
constexpr f32 kMaxNetSpeed = 100000.0f;  // m/s
const Vec3 kUp(0.0f, 1.0f, 0.0f);

f32 Float(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d) d->GetFloat(key, v);
  return v;
}
bool Bool(const ScriptTable* d, const char* key, bool fallback) {
  bool v = fallback;
  if (d) d->GetBool(key, v);
  return v;
}
const char* DefText(const ScriptTable* d, const char* key) {
  const char* v = nullptr;
  return d && d->GetString(key, v) && v && *v ? v : nullptr;
}
// Turn rate in radians per second: 30 m/s on a 5 m radius gives 6. A zero radius gives the largest
// float instead of a division by zero, and a radius of kFloatMax means no turning.
f32 RateFor(f32 speed, f32 radius) {
  if (radius == 0.0f) return kFloatMax;
  if (radius == kFloatMax) return 0.0f;
  return speed / radius;
}
class SkipEntity final : public TraceFilter {
 public:
  explicit SkipEntity(const EngineEntity* e) : m_entity(e) {}
  // Compares the resolved entity when there is one, otherwise the owner, so the downward ray does
  // not stop on the missile itself.
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    return (resolved ? resolved : owner) == m_entity;
  }

 private:
  const EngineEntity* m_entity;
};
// The copy's correction record (made when `add`); none where the correction kind is not registered.
ClientPhysicsCorrection* CorrectionOf(EngineEntity* e, bool add) {
  if (ClientPhysicsCorrection::s_typeId == ComponentKind::kUnregistered || !e->World()) return nullptr;
  return add ? AddClientPhysicsCorrection(e) : GetClientPhysicsCorrection(e);
}
// True for a pose exactly at the origin with no rotation, which GetNextTransform takes as a state
// that was not set yet. Scale is not looked at.
bool SameTransformIsZero(const Transform& t) {
  return t.position.x == 0.0f && t.position.y == 0.0f && t.position.z == 0.0f && t.rotation.x == 0.0f &&
         t.rotation.y == 0.0f && t.rotation.z == 0.0f && t.rotation.w == 1.0f;
}
}  // namespace

CruiseMissile::CruiseMissile() { SetClass(&s_class); }

CruiseMissile* AsCruiseMissile(EngineEntity* entity) {
  return entity && entity->IsA(CruiseMissile::s_class) ? static_cast<CruiseMissile*>(entity) : nullptr;
}

const ScriptTable* CruiseMissile::Def() const { return m_def ? m_def->scriptTable : nullptr; }

// The owner is kept as a reference and looked up on each call, so the result can turn null during
// the flight; callers must test it.
Car* CruiseMissile::OwnerCar() const { return AsCar(Game::ResolveEntityReference(owner)); }

// The base Spawn must run first, because both turn rates are derived from params.projectile_speed.
void CruiseMissile::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Projectile::Spawn(transform, d, xmlNode);
  const f64 now = g_FrameTimer.gameTime;
  const f32 speed = params.projectile_speed;
  dodgeDistance = std::clamp(Float(d, "dodge_distance", 3.0f), 0.0f, 100.0f);
  dodgeLinVelocity = std::clamp(Float(d, "dodge_lin_velocity", 0.0f), 0.0f, 1000.0f);
  terrainPitchRateLimit = RateFor(speed, std::max(Float(d, "landscape_avoid_radius", 5.0f), 0.0f));
  yawRate = RateFor(speed, std::max(Float(d, "rot_radius", 5.0f), 0.0f));
  // The sign selects the pitch mode in StepAlongGround: negative, the default, turns at the full
  // rate at once, while zero or more builds the rate up gradually.
  dodgeAngularAcceleration = Float(d, "dodge_angular_acceleration", -1.0f);
  linearAcceleration = std::clamp(Float(d, "linear_acceleration", 0.0f), -100.0f, 100.0f);
  const f32 restricted = Float(d, "fire_restricted_time", 0.0f);
  f32 effectsDelay = Float(d, "effects_delay", 0.0f);
  // The engine effects may not start after the fire restriction ends: a delay of 2 s with a
  // restriction of 1 s is cut to 1 s.
  if (effectsDelay > restricted) {
    CORE_LOG(LOG_ERROR, "'%.*s': 'fire_restricted_time' shouldbe more than 'effects_delay'.",
             m_def ? static_cast<int>(m_def->Name().size()) : 0, m_def ? m_def->Name().data() : "");
    effectsDelay = restricted;
  }
  fireRestrictedUntil = now + restricted;
  effectsStartTime = now + effectsDelay;
  followingCamera = Bool(d, "following_camera", false);
  // Without the key, the missile is steerable exactly when the camera follows it.
  notControlled = !Bool(d, "phase1_controlled", followingCamera);
  phase2OnFire = Bool(d, "phase2_on_fire", false);
  // A client copy eases toward the server's states instead of jumping.
  if (IsReplica()) CorrectionOf(this, true);
  StopChannelSounds(kEngineChannel);
}

// Empty because GetNextTransform advances the correction inside its fixed steps.
void CruiseMissile::ApplyPhysicsCorrection(f32) {}

void CruiseMissile::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot,
                           i32 burstSize) {
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  launchTime = g_FrameTimer.gameTime;
  const Vec3 forward = Forward();
  // Near the vertical the yaw is poorly defined, so a launch steeper than about 64 degrees keeps
  // its rotation.
  if (std::fabs(forward.y) < 0.9f) {
    // Face the forward direction with zero roll.
    Transform t = GetTransform();
    // The missile's forward is its local -Z, hence the minus signs: forward (0, 0, -1) gives yaw 0
    // and (-1, 0, 0) gives +90 degrees.
    const f32 yaw = std::atan2(-forward.x, -forward.z);
    const f32 pitch = std::asin(std::clamp(forward.y, -1.0f, 1.0f));
    t.rotation = (Quat::FromAxisAngle(kUp, yaw) * Quat::FromAxisAngle(Vec3(1, 0, 0), pitch)).Normalized();
    SetTransform(t);
  }
  // Replaces the rate that Spawn took from the definition's "rot_radius" with one from the
  // launcher's radius.
  yawRate = RateFor(params.projectile_speed, launcher.projectile_rot_radius);
  phase2Delay = launcher.projectile_phase2_time;
  phase2Pending = phase2Delay > 0.0f;
  phase2StartTime = g_FrameTimer.gameTime + phase2Delay;
  StartActivity(static_cast<EActivity>(16), true);
  EngineEntity* launcherEntity = EntityIdTable::Get(GetOwnerHandle());
  Car* car = AsCar(launcherEntity);
  owner = car && !car->IsRemoved() ? Game::MakeEntityReference(car) : Game::kNoEntityReference;
  // A camera-following missile takes its weapon's group; an AI's steers itself, a player's is the
  // car's controlled projectile.
  weaponGroup = 0;
  groupBound = false;
  if (Weapon* weapon = AsWeapon(EntityIdTable::Get(shot.weaponHandle)); weapon && followingCamera) {
    // Capped at 15 because the net state writes the group in 4 bits.
    weaponGroup = static_cast<i32>(std::min<u32>(WeaponGroupComponent::GetGroup(weapon), 15u));
    groupBound = true;
    // Starts from the current trigger state, so the press that fired the missile is not read as a
    // detonation; the trigger must be released and pressed again.
    groupFireWas = car && car->IsGroupFiring(weaponGroup);
    if (weapon->IsAiDriven())
      autoSteer = true;
    else if (car && GetWeaponServices().setControlledProjectile)
      GetWeaponServices().setControlledProjectile(*car, *this);
  }
  // Must come after the rotation was levelled, otherwise the steps would start from the old pose.
  ResetSimulationStates();
}

void CruiseMissile::ResetSimulationStates() {
  previousState = currentState = GetTransform();
  statesSet = true;
}

// Works in the ground plane and picks the visible enemy with the shortest flight path: an arc on
// the turning circle of radius R, then a straight tangent. Returns -1, 0 or 1, where positive
// turns the same way as a positive yaw in StepAlongGround; 0 when there is no owner or no target.
f32 CruiseMissile::AutoSteerTarget() const {
  const Car* car = OwnerCar();
  if (!car) return 0.0f;
  const f32 R = yawRate > 0.0f ? params.projectile_speed / yawRate : 0.0f;
  const Vec3 at(GetTransform().position.x, 0.0f, GetTransform().position.z);
  Vec3 f = Forward();
  f.y = 0.0f;
  if (f.LengthSq() < 1e-12f) return 0.0f;
  f = f.Normalized();
  f32 best = kFloatMax, bestSteer = 0.0f;
  const i32 group = car->RelationshipGroup();
  for (u32 i = 0, n = WeaponTargeting::Count(*this); i < n; ++i) {
    EngineEntity* e = WeaponTargeting::At(*this, i);
    if (!WeaponTargeting::IsCandidate(e, m_layerMask) || !WeaponTargeting::IsEnemyOfGroup(group, e)) continue;
    Vec3 p = e->GetTransform().position;
    p.y = 0.0f;
    const Vec3 d = p - at;
    if (d.LengthSq() < 1e-12f) continue;
    const Vec3 o = d.Normalized();
    const f32 c = Dot(f, o);
    f32 path, s = 0.0f;
    if (c >= 1.0f) {
      path = d.Length();
    } else {
      const Vec3 fo = Cross(f, o);
      const Vec3 pr = Cross(fo, f);
      // A target exactly ahead or behind has no side to turn to, so the plain distance is used and
      // the steer stays 0.
      if (pr.LengthSq() < 1e-20f) {
        path = d.Length();
      } else {
        const Vec3 perp = pr.Normalized();
        const f32 side = Dot(fo, kUp);
        // Within about 8 degrees of the heading the steer stays 0, so the missile does not swing
        // from side to side around its target.
        if (c <= 0.99f) s = side < 0.0f ? -1.0f : (side > 0.0f ? 1.0f : 0.0f);
        // K is the centre of the turning circle on the target's side, and V points from the target
        // to it.
        const Vec3 K = at + perp * R;
        Vec3 V = K - p;
        f32 start = 0.0f;
        if (V.LengthSq() < (R - 0.5f) * (R - 0.5f)) {
          // Inside the circle: straight on first until the target leaves it.
          const f32 vf = Dot(V, f);
          // Solves |V + f * q| = R for the straight run q. With R = 10 and a target 2 m directly
          // to the side, V is 8 long and vf is 0, so q = sqrt(100 - 64) = 6.
          const f32 q = std::sqrt(std::max(vf * vf - V.LengthSq() + R * R, 0.0f)) - vf;
          V = V + f * q;
          start = q;
          s = 0.0f;
        }
        const f32 v2 = V.LengthSq(), v = std::sqrt(v2);
        // Length of the tangent from the target to the circle: R = 3 and v = 5 give 4. The max
        // covers targets inside the half metre of slack, where the root would be negative.
        path = start + std::sqrt(std::max(v2 - R * R, 0.0f));
        // The arc can only lengthen the path, so a candidate already longer than the best is
        // dropped before the arc is worked out.
        if (path > best) continue;
        if (v > 0.0f) {
          const f32 alpha = std::acos(std::clamp(R / v, -1.0f, 1.0f));
          const f32 beta = std::acos(std::clamp(Dot(perp, V) / v, -1.0f, 1.0f));
          // Arc from the missile to the tangent point. With R = 10 and a target 10 m ahead and 10
          // m aside, alpha is 0 and beta a quarter turn, which gives 15.7 m. A target behind takes
          // the long way round.
          path += c >= 0.0f ? R * (beta - alpha) : R * (6.2831855f - beta - alpha);
        }
      }
    }
    // The sight test comes last, so it runs just for candidates that would win.
    if (path < best && WeaponTargeting::IsSeen(*car, *e)) {
      best = path;
      bestSteer = s;
    }
  }
  return bestSteer;
}

void CruiseMissile::UpdateSteerTarget() {
  Car* car = OwnerCar();
  if (!car || notControlled) {
    steerTarget = 0.0f;
    return;
  }
  if (autoSteer) {
    steerTarget = AutoSteerTarget();
    return;
  }
  const WeaponServices& s = GetWeaponServices();
  // If the car controls another projectile or a service is unset, the last steering target stays
  // in force.
  if (s.controlledProjectile && s.controlledProjectile(*car) == this && s.steeringInput)
    steerTarget = std::clamp(s.steeringInput(*car), -1.0f, 1.0f);
}

void CruiseMissile::StartPhase2() {
  const ScriptTable* d = Def();
  phase2Started = true;
  phase2StartedAt = g_FrameTimer.gameTime;
  // Unless the definition keeps it, the acceleration ends here and the phase 2 speed stays
  // constant.
  if (!Bool(d, "phase2_acceleration", false)) linearAcceleration = 0.0f;
  params.projectile_speed = Float(d, "phase2_speed", params.projectile_speed);
  // Phase 2 can drop the camera but not gain it. This must precede the next line, which uses the
  // new value as its default.
  followingCamera = followingCamera && Bool(d, "following_camera_phase2", false);
  notControlled = !Bool(d, "phase2_controlled", followingCamera);
  returnControl = Bool(d, "phase2_return_control", false);
  if (IsRemoved()) return;
  // Without a second effect the first exhaust is left burning and the engine sound's phase is not
  // changed.
  if (DefText(d, "exhaust2_effect")) {
    if (EngineEntity* old = EntityIdTable::Get(exhaustEffect)) old->Remove();
    const i32 bone = std::max(GetBoneIndex(NameTable::Intern("exhaust")), 0);
    EffectEntity* e = CreateEffectFromDefKey("exhaust2_effect", false, bone);
    exhaustEffect = e ? e->Handle() : kNoEntityHandle;
    SetSoundParameter(kEngineChannel, NameTable::Intern("phase"), 1.0f);
  }
}

void CruiseMissile::StartExhaustEffects() {
  const i32 bone = std::max(GetBoneIndex(NameTable::Intern("exhaust")), 0);
  if (EngineEntity* old = EntityIdTable::Get(exhaustEffect)) old->Remove();
  EffectEntity* e = CreateEffectFromDefKey("exhaust_effect", false, bone);
  exhaustEffect = e ? e->Handle() : kNoEntityHandle;
  // Cleared with the new effect, so UpdateExhaustParams sets parameter 0 again once the distance
  // is reached.
  exhaustLit = false;
  if (e)
    for (u32 i = 0; i < 3; ++i) e->SetUserParam(i, 0.0f);
  // The start flash stays where the engine lit, not with the missile.
  SpawnEffectFromDefKeyAt("motor_start_effect", BoneWorldMatrix(bone).Axis(3), Vec4(0.0f, 0.0f, 0.0f, 0.0f));
}

// Reacts to the moment the trigger goes down, not to a held trigger: groupFireWas holds the last
// frame's state. Replicas do not read it.
void CruiseMissile::ReadGroupFirePress() {
  if (IsReplica() || !groupBound) return;
  const Car* car = OwnerCar();
  const bool firing = car && car->IsGroupFiring(weaponGroup);
  if (firing && !groupFireWas) detonateRequest = true;
  groupFireWas = firing;
}

void CruiseMissile::HandleDetonateRequest() {
  if (IsReplica() || !detonateRequest) return;
  // Cleared before the time check, so a press during the restricted time is lost and does not go
  // off later.
  detonateRequest = false;
  const f64 now = g_FrameTimer.gameTime;
  if (now < fireRestrictedUntil) return;
  if (phase2Pending && !phase2Started && phase2OnFire) {
    // Zero lies before any running game time, so the start test near the top of Think passes.
    phase2StartTime = 0.0;  // phase 2 begins next frame
    return;
  }
  Detonate(GetTransform().position, Forward(), false, false);
}

void CruiseMissile::Think() {
  const f64 now = g_FrameTimer.gameTime;
  // Has to run before GetNextTransform, whose steps move toward this target.
  UpdateSteerTarget();
  if (phase2Pending && !phase2Started && phase2StartTime <= now) StartPhase2();
  if (const char* sound = DefText(Def(), "work_sound"); sound && !IsSoundEventPlaying(kEngineChannel)) {
    const Car* car = OwnerCar();
    const bool own = car && IsLocalPlayerCar(car);
    char name[256];
    // The local player's own missile plays a separate event: "engine" becomes "engine_p".
    std::snprintf(name, sizeof(name), own ? "%s_p" : "%s", sound);
    PlaySound(kEngineChannel, NameTable::Intern(name));
  }
  const f32 dt = g_FrameTimer.gameDelta;
  // Cleared first so that a frame without time, or a removed missile, cannot hand out the previous
  // frame's pose.
  m_frameReady = false;
  if (dt > 0.0f && !IsRemoved()) {
    m_frameTransform = GetNextTransform(dt);
    m_frameReady = true;
  }
  Projectile::Think();
  // The base Think can end the missile, and the code below must not act on a removed one.
  if (IsRemoved()) return;
  ReadGroupFirePress();
  HandleDetonateRequest();
  if (IsRemoved()) return;
  if (effectsStartTime != 0.0 && effectsStartTime <= now) {
    if (!IsRemoved()) StartExhaustEffects();
    // Zero marks the effects as started, so this branch runs once.
    effectsStartTime = 0.0;
  }
  UpdateExhaustParams();
  // The fins move at most 4 units a second: at 60 frames a second that is 0.067 a frame, or a
  // quarter second from centre to full.
  const f32 limit = 4.0f * dt;
  animSteer += std::clamp(steerTarget - animSteer, -limit, limit);
  // The model turns its fins by the steering pose.
  static const u32 kSteerPose = NameTable::Intern("WheelSteer");
  SetPoseParameter(kSteerPose, animSteer);
  // The local player's own missile carries the HUD's marker.
  const Car* car = OwnerCar();
  if (car && IsLocalPlayerCar(car))
    HudComponentType::GetOrAdd(this);
  else if (HudComponentType::Get(this))
    HudComponentType::Remove(this);
}

void CruiseMissile::UpdateExhaustParams() {
  EffectEntity* e = EffectEntity::FromHandle(exhaustEffect);
  if (!e) return;
  // Parameter 0 lights once the missile is 4 m out; 1 and 2 show the turn to either side.
  if (distanceTravelled > 4.0f && !exhaustLit) {
    e->SetUserParam(0, 1.0f);
    exhaustLit = true;
  }
  e->SetUserParam(1, steerTarget < 0.0f ? 1.0f : 0.0f);
  e->SetUserParam(2, steerTarget > 0.0f ? 1.0f : 0.0f);
}

// The frame's steps were already taken in Think, so dt is ignored while the stored pose is valid;
// the base prediction serves the other cases.
Transform CruiseMissile::PredictTransform(f32 dt) const {
  if (m_frameReady) return m_frameTransform;
  return Projectile::PredictTransform(dt);
}

// Runs the flight at 120 steps a second whatever the frame rate, and returns a pose between the
// last two states. At 60 frames a second that is about two steps a frame.
Transform CruiseMissile::GetNextTransform(f32 dt) {
  if (!statesSet || SameTransformIsZero(previousState) || SameTransformIsZero(currentState)) ResetSimulationStates();
  stepAccumulator += dt;
  // A long stall is not replayed step by step: at most 12 steps a frame.
  u32 steps = 0;
  while (stepAccumulator > 0.008333334f && steps < 12) {
    ++steps;
    previousState = currentState;
    stepAccumulator -= kStep;
    // Steering is limited per step, not per frame: 30 steps, a quarter second, from centre to
    // full.
    steer += std::clamp(steerTarget - steer, -0.033333335f, 0.033333335f);
    currentState = StepAlongGround(currentState, kStep);
    if (IsReplica())
      if (ClientPhysicsCorrection* c = CorrectionOf(this, false)) {
        // Needed for the call alone; the values are not used afterwards.
        Vec3 velocity, angular;
        c->Step(currentState.position, currentState.rotation, velocity, angular, kStep);
      }
    // Applied after the step, so the new speed counts from the next one.
    params.projectile_speed += linearAcceleration / 120.0f;
  }
  // Time beyond the step limit is dropped, not caught up later. A frame of 0.25 s needs 30 steps,
  // runs 12 and throws away nearly all of the remaining 0.15 s.
  if (stepAccumulator > 0.008333334f) stepAccumulator = 0.008333334f;
  // Share of a step still waiting: 0.004167 s left gives 0.5, halfway between the two states. The
  // visible pose therefore trails currentState by up to one step.
  const f32 alpha = std::clamp(stepAccumulator * 119.99999f, 0.0f, 1.0f);
  Transform out;
  out.Set(previousState.position + (currentState.position - previousState.position) * alpha,
          Quat::Slerp(previousState.rotation, currentState.rotation, alpha), GetTransform().scale);
  return out;
}

// One fixed step: measure the ground, pitch, yaw, shift the height, then move forward. The move
// comes last and uses the new rotation, so a turn takes effect within the same step.
Transform CruiseMissile::StepAlongGround(const Transform& state, f32 h) {
  Transform s = state;
  const Vec3 forward = s.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  bool hit = false;
  f32 hitDistance = 0.0f;
  Vec3 normal;
  if (PhysicsQueryWorld* q = WeaponTargeting::LevelQueries()) {
    SkipEntity filter(this);
    TraceHit t;
    // The ray reaches twice the wanted height: with a dodgeDistance of 3, ground more than 6 m
    // below counts as no ground.
    Physics::TraceLine(t, *q, s.position, s.position - kUp * (2.0f * dodgeDistance), &filter, kGroundQuery, m_layerMask);
    if (t.fraction < 1.0f) {
      hit = true;
      hitDistance = t.distance;
      normal = t.normal;
    }
  }
  // Height error, negative when too low: ground at 2.5 m with a dodgeDistance of 3 gives -0.5.
  // Without ground it is -dodgeDistance, of which only the size is used, to limit the descent.
  const f32 d = (hit ? hitDistance : 0.0f) - dodgeDistance;
  const bool tooLow = hit && d < -0.0001f;
  const bool tooHigh = !hit || d > 0.0001f;
  // The constant is minus the sine of 20 degrees: a missile that is too high stops pitching down
  // once its nose is that far below level.
  if (tooLow || (tooHigh && Dot(forward, kUp) > -0.34202015f)) {
    const f32 m = hit ? Dot(normal, forward) : 0.0f;
    // A nose that already runs almost parallel to the ground, pointing barely away from it, needs
    // no pitch.
    if (!(hit && m > 0.0f && m <= 0.0001f)) {
      // When too low, the goal is the surface normal: level flight over flat ground wants 90
      // degrees up. The rate limits below cut this to a small turn per step.
      const f32 want = tooLow ? std::acos(std::clamp(m, -1.0f, 1.0f)) : -1.5707964f;
      f32 angle;
      if (dodgeAngularAcceleration >= 0.0f) {
        const f32 sign = want > 0.0f ? 1.0f : (want < 0.0f ? -1.0f : 0.0f);
        terrainPitchRate = std::clamp(terrainPitchRate + sign * dodgeAngularAcceleration * h, -terrainPitchRateLimit,
                                      terrainPitchRateLimit);
        const f32 r = terrainPitchRate;
        // The rate may be negative, which puts the bounds in reverse order; std::clamp does not
        // allow that, so min and max are used. A downward rate with a downward goal then gives r *
        // h.
        angle = std::min(std::max(want, -r * h), r * h);
      } else {
        angle = std::min(std::max(want, -terrainPitchRateLimit * h), terrainPitchRateLimit * h);
      }
      // About the missile's own right axis: a positive angle raises the nose.
      s.rotation = (s.rotation * Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), angle)).Normalized();
    }
  }
  s.rotation = (s.rotation * Quat::FromAxisAngle(kUp, steer * yawRate * h)).Normalized();
  // Direct height change, capped by speed: 12 m/s allows 0.1 m a step. With the default speed of 0
  // the height changes through pitch alone.
  const f32 lift = std::min(std::fabs(d), dodgeLinVelocity * h);
  if (tooLow)
    s.position = s.position + kUp * lift;
  else if (tooHigh)
    s.position = s.position - kUp * lift;
  s.position = s.position + s.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)) * (params.projectile_speed * h);
  CORE_CHECK(s.position.IsValid());
  return s;
}

void CruiseMissile::Remove() {
  // The exhaust is an entity of its own and would otherwise stay behind.
  if (EngineEntity* e = EntityIdTable::Get(exhaustEffect)) e->Remove();
  exhaustEffect = kNoEntityHandle;
  if (CorrectionOf(this, false)) RemoveClientPhysicsCorrection(this);
  Projectile::Remove();
}

// Field order and widths must match ReadNetState. It sends currentState, the simulated pose, not
// the blended one on screen.
void CruiseMissile::WriteNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  CORE_CHECK(weaponGroup >= 0 && weaponGroup <= 15);
  s.WriteDelta64(ShortVec3::Pack(currentState.position));
  s.WriteUInt32(PackQuaternion32(currentState.rotation));
  s.WriteFloat(params.projectile_speed);
  s.WriteFloat(yawRate);
  s.WriteFloat(phase2Delay);
  s.WriteFloat(static_cast<f32>(expiryTime));
  s.WriteFloat(static_cast<f32>(phase2StartTime));
  const EngineEntity* car = Game::ResolveEntityReference(owner);
  // Ids are sent plus one, so that 0 can mean no owner: network id 7 goes out as 8.
  s.WriteVarUInt32(car && car->NetworkId() != kNoNetworkId ? car->NetworkId() + 1 : 0);
  s.WriteBits(static_cast<u32>(weaponGroup), 4);
}

// Everything is read and checked before the first member changes, so a refused state leaves the
// missile as it was. The speed test is written as a negation because a NaN fails the comparison
// and is refused too.
bool CruiseMissile::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  ProjectileNetRecord r;
  if (!ReadProjectileNetRecord(s, r)) return false;
  const f32 rate = s.ReadFloat(), delay = s.ReadFloat(), end = s.ReadFloat(), phase2 = s.ReadFloat();
  const u32 id = s.ReadVarUInt32();
  const u32 group = s.ReadBits(4);
  if (s.failed) return false;
  // A speed past any launcher's would overflow the fixed steps into a trap.
  if (!std::isfinite(rate) || !std::isfinite(delay) || !std::isfinite(end) || !std::isfinite(phase2) ||
      !(std::fabs(r.speed) <= kMaxNetSpeed) || id >= 0x80000000u) {
    CORE_LOG(LOG_WARNING, "CruiseMissile: net state with a non-finite value or a bad owner id refused.");
    s.failed = true;
    return false;
  }
  const f64 now = g_FrameTimer.gameTime;
  const Vec3 p = GetTransform().position;
  // Only a missile still at the origin is placed directly; otherwise the received pose goes into
  // the simulated state below.
  if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) SetTransform(r.transform);
  params.projectile_speed = r.speed;
  yawRate = rate;
  ClientPhysicsCorrection* correction = IsReplica() ? CorrectionOf(this, true) : nullptr;
  // The correction blends a small error over its time; a large one (or none held) snaps.
  const bool snap = !correction || !statesSet ||
                    correction->SetupPose(currentState.position, r.transform.position, currentState.rotation,
                                          r.transform.rotation, -1.0f, 0.0f);
  if (snap) {
    const bool first = !statesSet;
    currentState = r.transform;
    // On the first state both poses must match, or the blend would start from an unset pose. A
    // later snap keeps previousState, so the picture crosses over within one step.
    if (first) previousState = r.transform;
    statesSet = true;
  }
  phase2Delay = delay;
  phase2Pending = delay > 0.0f;
  // The received times are on the server's clock and must be converted before they are compared
  // with the local game time.
  expiryTime = CarNet::LocalTime(end, context.serverTime, now);
  phase2StartTime = CarNet::LocalTime(phase2, context.serverTime, now);
  // Undoes the plus one from the writer; an id of 0 wraps around to -1.
  owner = {0, GameRpcManager::LevelSerial(), static_cast<i32>(id - 1u)};
  weaponGroup = static_cast<i32>(group);
  // A missile hidden until a set time is shown as soon as a state has given it a valid pose.
  if (hiddenUntil != 0.0) {
    hiddenUntil = 0.0;
    SetHidden(false);
  }
  return true;
}
