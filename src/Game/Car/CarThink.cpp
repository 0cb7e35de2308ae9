// The car's frame work: the think pass (the order and conditions of the car's per-frame steps, most of
// which the car behaviour performs through the think hooks) and the per-tick drive inputs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/LegsAnimationController.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/RumbleSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/SoundObstruction.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Physics/PhysicsObject.h"

CVar Car_WreckFadeOutTime("Car.WreckFadeOutTime", CVAR_FLOAT, "2");
CVar Car_MoveOnRepair("Car.MoveOnRepair", "1", 0, 1);
CVar Car_Physics_PreUpdateMT("Car.Physics.PreUpdateMT", "1", 0, 1);
CVar car_boosterImpulseCoefContact("car_boosterImpulseCoefContact", "0.5", 0.0f, 1.0f, 0);
CVar Car_BoostValue_TargetSpeed("Car.BoostValue.TargetSpeed", "240", 0.0f, FLT_MAX, 0);
CVar Car_BoostValue_Degree("Car.BoostValue.Degree", "0.3", 0.0f, FLT_MAX, 0);
CVar Car_TrackBoostValue_Degree("Car.TrackBoostValue.Degree", "3", 0.0f, FLT_MAX, 0);
extern CVar Car_SpeedLimit;

namespace carthink {
bool s_trace = false;

// The smoothed speed: 130 km/h at most, falling by at most 15 km/h per second.
constexpr f32 kSpeedCap = 36.11111f;
constexpr f32 kSpeedFall = 4.166667f;

void Step(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (CarThink().step) CarThink().step(car, step, frame);
}

// The geometry between the listener and the car muffles its sounds: queried at most every
// `Sound.ObstructionUpdateInterval` seconds of real time while obstruction is on, never for the local
// player's own car (the listener rides with it).
void UpdateSoundOcclusion(Car& car) {
  CarPresentationState& p = car.m_presentation;
  if (!SoundSystem::Get() || Sound_EnableObstruction.Int() == 0 || car.IsLocalCarOrChild()) return;
  const f64 now = g_FrameTimer.realTime;
  if (now - p.occlusionStamp < static_cast<f64>(Sound_ObstructionUpdateInterval.Float())) return;
  PhysicsQueryWorld query;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  query.physicsWorld = maker ? maker->World() : nullptr;
  if (!query.physicsWorld) return;
  p.occlusion = Physics::SoundOcclusion(query, car.GetTransform().position, car.m_layerMask);
  p.occlusionStamp = now;
}

// The heat glow rises by half the frame time while the car burns (its fourth timed mark is on and it
// holds heat, or an aura of kind 12 works on it), and falls as fast otherwise.
constexpr u32 kCalcinationGlowAura = 12;
void UpdateCalcinationGlow(Car& car, f64 now, f32 dt) {
  const CalcinationComponent* heat = CalcinationComponentType::Get(&car);
  const bool burning = ((car.m_markFlags & 0x8u) != 0 && heat && heat->GetCalcination(now) > 0.0f) ||
                       AuraHolderComponent::HasAura(AuraHolderComponent::Get(&car), kCalcinationGlowAura);
  car.m_calcinationGlow = std::clamp(car.m_calcinationGlow + (burning ? 0.5f : -0.5f) * dt, 0.0f, 1.0f);
}

// While an aura makes the car vulnerable its definition's effect runs on it (made once, started again
// when it has played out) and its sound plays (started again when it has ended); otherwise both stop.
constexpr i32 kVulnerabilityChannel = 52;
void UpdateVulnerability(Car& car) {
  CarPresentationState& p = car.m_presentation;
  const bool vulnerable = AuraHolderComponent::HasAura(AuraHolderComponent::Get(&car), kAuraVulnerability);
  EffectEntity* effect = EffectEntity::FromHandle(p.vulnerabilityEffect);
  if (effect && effect->IsRemoved()) effect = nullptr;
  SoundSystem* sound = SoundSystem::Get();
  const bool cuePlaying = p.vulnerabilityCue >= 0 && sound && sound->IsEventValid(p.vulnerabilityCue);
  if (vulnerable) {
    if (!effect) {
      effect = car.CreateEffectFromDefKey("vulnerability_effect", false, 0);
      p.vulnerabilityEffect = effect ? effect->Handle() : kNoEntityHandle;
    }
    if (effect && !effect->IsPlaying()) effect->Play();
    if (!cuePlaying) p.vulnerabilityCue = car.PlayDefSound(kVulnerabilityChannel, "vulnerability_sound");
    return;
  }
  if (effect && effect->IsPlaying()) effect->Stop();
  if (p.vulnerabilityCue >= 0 && sound && sound->IsLive(p.vulnerabilityCue)) sound->Stop(p.vulnerabilityCue);
  p.vulnerabilityCue = -1;
}

// The car's "work_sound" runs on channel 4 while the car lives, is heard from the middle distance and
// has a body, muffled like its other sounds; otherwise the channel is quiet.
constexpr i32 kWorkSoundChannel = 4;
void UpdateWorkSound(Car& car, bool midSound) {
  SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled()) return;
  CarPresentationState& p = car.m_presentation;
  const IVehiclePhysics* vehicle = car.Vehicle();
  const bool body = (vehicle && vehicle->body) ||
                    (car.HasComponent(RigidObjectComponent::s_typeId) && car.GetRigidObject()->mainBody);
  if (car.m_destroyed || !midSound || !p.workSoundEnabled || !body) {
    car.StopChannelSounds(kWorkSoundChannel);
    return;
  }
  if (!car.IsSoundEventPlaying(kWorkSoundChannel))
    p.workSoundEnabled = car.PlayDefSound(kWorkSoundChannel, "work_sound") != kNoCueInstance;
  static const u32 kOcclusion = NameTable::Intern("occlusion");
  if (p.workSoundEnabled) car.SetSoundParameter(kWorkSoundChannel, kOcclusion, p.occlusion);
}

// The local player's car: the speed rumble (kind 4, the squared speed × 0.005) unless a no-rumble flag
// holds it off, and the haptic effects its timed marks ask for (flags 4, 1 and 8 give effects 4, 1, 13).
constexpr u32 kSpeedRumbleKind = 4;
constexpr u32 kMarkHaptics[3][2] = {{0x4u, 4}, {0x1u, 1}, {0x8u, 13}};
void RequestLocalFeedback(Car& car, const Vec3& velocity) {
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!rumble) return;
  RumbleSystem::Request request;
  request.position = car.GetTransform().position;
  request.entity = car.Handle();
  request.layer = car.m_layerMask;
  if (!car.m_noRumble[0] && !car.m_noRumble[1]) {
    request.strength = Dot(velocity, velocity) * 0.005f;
    rumble->UpdateContinuous(kSpeedRumbleKind, request);
  }
  request.strength = 1.0f;
  for (const auto& haptic : kMarkHaptics)
    if (car.m_markFlags & haptic[0]) rumble->PostFeedback(haptic[1], request);
}
}  // namespace carthink

using namespace carthink;

void SetCarThinkTrace(bool on) { s_trace = on; }

void Car::Think() {
  CarThinkFrame frame;
  frame.dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  const bool authoritative = !IsReplica();
  const Vec3 position = GetTransform().position;
  // A design's first car is measured over the thinks that build its parts (a replica's arrive over
  // several snapshots), the records of its first frames with them.
  std::optional<VehicleInternal::LineDrawTally> lineTally;
  std::optional<ConvexHullData::Tally> hullTally;
  if (m_partChangePending || CarDesignSpares::Measuring(*this)) {
    lineTally.emplace();
    hullTally.emplace();
  }
  if (s_trace)
    CORE_LOG(LOG_INFO, "Car::Think(%d), pos=(%f, %f, %f)", static_cast<i32>(Handle()), position.x, position.y,
             position.z);
  // However the wreck flag was raised (death, notification, net state), the car becomes a wreck once.
  if (m_wreck && !m_becameWreck) BecomeWreck();
  // A wreck whose parts are all gone fades out and leaves.
  if (authoritative && m_wreck && !m_destroyed && !(m_stateFlags & ENTITY_DEAD) && m_parts.Empty()) {
    FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(this);
    if (fade && !fade->removalScheduled && !fade->fadeStarted) {
      const f32 t = Car_WreckFadeOutTime.Float();
      fade->ScheduleRemoval(t, t);
    }
  }
  if (m_destroyed || (m_stateFlags & ENTITY_DEAD)) return;
  if (authoritative) Step(*this, CarThinkStep::RepairState, frame);
  UpdateParamScaling();
  Step(*this, CarThinkStep::ParamScaling, frame);
  // Owner player: a change refreshes what depends on it and the parameters.
  if (Gameplay().rulesExist && Gameplay().rulesExist()) {
    const i32 index = GetEntityPlayerIndex(this);
    const i32 owner = index >= 0 && index <= 31 ? index : -1;
    if (owner != m_ownerPlayer) {
      m_ownerPlayer = owner;
      Step(*this, CarThinkStep::OwnerChanged, frame);
      RecalcParams();
    }
  }
  SyncRunningGearModifiers();
  // A replicated state change (leviathan kind, parts, item, mob, rider, suspended wheels) refreshes
  // what the parts give.
  if (m_stateChanged) {
    m_stateChanged = false;
    RefreshParts(false);
  }
  // A structure refresh that stopped for parts without their physics runs again until they have it.
  if (m_structureWaitsOnPhysics) OnStructureChanged();
  // A rotor switched on or off turns the craft between flying and driving: the parts give other values.
  if (!m_wreck && HasActivePropeller() != m_flightActive) RefreshParts(false);
  // A movement part's flag (the car behaviour's to evaluate) changing, like a dirty mark, recomputes.
  const bool movementFlag = AnyMovementPartFlagged();
  if (m_paramsDirty || movementFlag != m_movementPartFlag) {
    RecalcParams();
    m_movementPartFlag = movementFlag;
    m_paramsDirty = false;
  }
  // Health and the limiting entities change between recomputations.
  PushSpeedLimits();
  if (authoritative && m_suicidePending && now >= m_suicideTime) {
    m_suicidePending = false;
    Step(*this, CarThinkStep::Suicide, frame);
  }
  // The car's scene item stands for its world registration: whether a view drew it last frame.
  m_registrationVisible = IsVisible();
  UpdatePhysOptimization(frame.dt);
  Step(*this, CarThinkStep::LiftingJack, frame);
  if (m_wreck) Step(*this, CarThinkStep::CoveredWreck, frame);
  // Speed memory: upward at once, downward by at most 15 km/h per second.
  const Vec3 v = GetLinearVelocity();
  const f32 speed = std::min(std::sqrt(Dot(v, v)), kSpeedCap);
  m_smoothedSpeed = speed >= m_smoothedSpeed ? speed : std::max(speed, m_smoothedSpeed - kSpeedFall * frame.dt);
  Step(*this, CarThinkStep::LocalPlayerState, frame);
  if (m_partChangePending) {
    // Parts joined or left: the compound, the running gear and the parameters follow.
    m_partChangePending = false;
    RefreshPhysics(false);
    RefreshHitCollision();
    UpdateLocalBounds();
    Step(*this, CarThinkStep::PartChanges, frame);
    RefreshParts(true);
  }
  Step(*this, CarThinkStep::GameMode, frame);
  if (authoritative && !m_wreck) Step(*this, CarThinkStep::PhysicsSleep, frame);
  if (m_oneShotTime > 0.01 && m_oneShotTime <= now) {
    Step(*this, CarThinkStep::TimedAction, frame);
    m_oneShotTime = 0.0;
  }
  // Radar vision from the middle of the car's bounds, with its radar and detection radii.
  if (authoritative && !(m_carFlags & 0x4u)) {
    if (m_wreck) {
      m_radarVision.Clear();
    } else {
      const Vec3 centre = GetTransform().TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
      m_radarVision.Update(this, centre, m_params.radarRadius, m_params.mineDetectionRadius, m_params.infravisionRadius);
    }
  }
  if (authoritative) Step(*this, CarThinkStep::AiActivity, frame);
  if (authoritative) RefreshLeviathanSpells();
  Step(*this, CarThinkStep::PendingEffects, frame);
  // Movement lock: the counter, or repairing while repairs hold the car; otherwise what the parts say.
  m_movementLocked = m_lockCounter != 0 || (Car_MoveOnRepair.Int() == 0 && m_repairState == 2);
  if (!m_movementLocked && !m_wreck) Step(*this, CarThinkStep::MovementLockScan, frame);
  // Visibility and sound classes.
  const bool eligible = (m_layerMask & 1u) != 0;
  const f32 view = CarThink().viewDistanceSq ? CarThink().viewDistanceSq(position) : 0.0f;
  const f32 listener = CarThink().listenerDistanceSq ? CarThink().listenerDistanceSq(position) : 0.0f;
  frame.animate = eligible && view <= m_visibilityDistance * m_visibilityDistance && m_registrationVisible;
  frame.onScreen = eligible && !(view > 10000.0f && !m_registrationVisible);
  if (m_forcedAudible) {
    frame.farSound = frame.midSound = frame.nearSound = true;
  } else if (eligible) {
    frame.farSound = listener <= 490000.0f;
    frame.midSound = listener <= 250000.0f;
    frame.nearSound = listener <= 10000.0f;
  }
  Step(*this, CarThinkStep::LocalPlayerView, frame);
  // The legs' gait steps before the running gear's visuals read the feet.
  if (m_vehicle) UpdateCarLegsAnimation(*this, frame.dt);
  if (m_vehicle) UpdateGroundContacts(frame.nearSound || frame.onScreen);
  if (m_vehicle) Step(*this, CarThinkStep::RunningGearVisuals, frame);
  if (frame.animate || (m_carFlags & 0x100u)) Step(*this, CarThinkStep::PartVisuals, frame);
  Step(*this, CarThinkStep::Stealth, frame);
  if (!m_wreck) Step(*this, CarThinkStep::Saws, frame);
  Step(*this, CarThinkStep::SkillSounds, frame);
  if (frame.animate || (m_carFlags & 0x100u)) {
    // The model's animation and the animated state advance only where they may be seen (or always
    // for a car that must always animate).
    AnimatedEntity::ThinkFor(frame.dt);
    Step(*this, CarThinkStep::Animation, frame);
  }
  if (authoritative && !m_wreck) {
    Step(*this, CarThinkStep::Activation, frame);
    ProcessActivationEvents();
  }
  Step(*this, CarThinkStep::Throttle, frame);
  if (authoritative && !m_wreck) Step(*this, CarThinkStep::SpeedClass, frame);
  if (authoritative && !m_wreck) DistributePowerNow();
  Step(*this, CarThinkStep::PerkUpdates, frame);
  // The smoothing pair moves toward its target by dt / rate (at once with no rate).
  if (m_smoothing.enabled && m_smoothing.current != m_smoothing.target) {
    if (m_smoothing.rate <= 0.0f) {
      m_smoothing.current = m_smoothing.target;
    } else if (m_smoothing.current < m_smoothing.target) {
      m_smoothing.current = std::max(0.0f, std::min(m_smoothing.current + frame.dt / m_smoothing.rate, m_smoothing.target));
    } else {
      m_smoothing.current = std::min(1.0f, std::max(m_smoothing.current - frame.dt / m_smoothing.rate, m_smoothing.target));
    }
  }
  if (authoritative) Step(*this, CarThinkStep::PartUpdates, frame);
  Step(*this, CarThinkStep::Flares, frame);
  if (!m_wreck) {
    UpdateSoundOcclusion(*this);
    UpdateEngineSounds(frame.nearSound);
    UpdateBrakingSounds(frame.nearSound);
    Step(*this, CarThinkStep::Sounds, frame);
    UpdateCalcinationGlow(*this, now, frame.dt);
    UpdateWorkSound(*this, frame.midSound);
    UpdateVulnerability(*this);
  }
  UpdateAirborne(frame.dt);
  UpdateGroundDistance();
  if (authoritative && !m_wreck && IsSuspendedListStale()) RefreshParts(false);
  Step(*this, CarThinkStep::Outline, frame);
  Step(*this, CarThinkStep::Grounding, frame);
  // A body asked to stay awake (after a teleport or a push) does not fall asleep before its time.
  if (now < m_keepAwakeUntil) {
    if (m_vehicle && m_vehicle->body) {
      m_vehicle->body->WakeUp();
    } else if (HasComponent(RigidObjectComponent::s_typeId) && GetRigidObject()->mainBody) {
      GetRigidObject()->mainBody->WakeUp();
    }
  }
  if (!m_wreck) Step(*this, CarThinkStep::HeldEntities, frame);
  if (IsLocalCarOrChild()) RequestLocalFeedback(*this, v);
  Step(*this, CarThinkStep::Feedback, frame);
  Step(*this, CarThinkStep::RemainingEffects, frame);
  // Each timed mark whose time has come clears its flag bit.
  if (authoritative)
    for (u32 i = 0; i < 4; ++i)
      if (m_markTimes[i] <= now) m_markFlags &= ~(1u << i);
  // The scene's box of the car follows its parts and layers, not only its moves.
  UpdateSceneBounds();
  m_lastFrame = frame;
  if (lineTally && m_vehicle)
    CarDesignSpares::AfterBuildStep(*this, *lineTally, *hullTally,
                                    authoritative || (!m_parts.Empty() && m_parts.Size() == m_netSetup.parts.Size()));
}

namespace carthink {
constexpr f32 kHalfPi = 1.5707964f;

f32 DriveModScale(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }

// The heading error between the car's ground-plane forward and the camera direction: the signed angle,
// held at +-pi/2 beyond 90 degrees (0 when the two are exactly in line either way).
f32 HeadingError(const Vec3& forward, const Vec3& camera) {
  const f32 cross = Cross(forward, camera).y;
  if (cross == 0.0f) return 0.0f;
  if (Dot(forward, camera) < 0.0f) return cross > 0.0f ? kHalfPi : -kHalfPi;
  return std::asin(std::clamp(cross, -1.0f, 1.0f));
}
}  // namespace carthink

CVar Car_Controller_CamerasYawToSteerAngleCorrectionCoef("Car.Controller.CamerasYawToSteerAngleCorrectionCoef", CVAR_FLOAT,
                                                          "0.13");
CVar Car_Controller_CamerasYawToSteerSlopeFactor("Car.Controller.CamerasYawToSteerSlopeFactor", CVAR_FLOAT, "1.3");
extern CVar Car_RepairPhysics;

bool Car::AnyMovementPartFlagged() {
  return CarThink().anyMovementPartFlagged ? CarThink().anyMovementPartFlagged(*this) : m_movementPartFlag;
}

bool Car::HasMovers() const {
  // Augers, ordinary hovers (not platforms), legs and vertical legs move sideways as well.
  if (m_vehicle) {
    for (const CarTrackRecord& r : m_tracks)
      if (r.auger) return true;
    for (const CarHoverRecord& r : m_hovers)
      if (!r.platform) return true;
    return !m_legs.Empty() || !m_verticalLegs.Empty();
  }
  // Without physics there are no records: the live parts of those kinds tell.
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    if (p->kind == kWheelHover || p->kind == kWheelLeg || p->kind == kWheelWheelingLeg || p->kind == kWheelVerticalLeg)
      return true;
    bool auger = false;
    if (p->kind == kWheelTrack) {
      if (const ScriptTable* def = cargear::DefTable(p)) def->GetBool("shnek", auger);
    }
    if (auger) return true;
  }
  return false;
}

bool Car::HasWheelParts() const {
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (p && !p->IsRemoved() && (p->kind == kWheelRegular || p->kind == kWheelSteering)) return true;
  }
  return false;
}

DriveModifiers Car::ComputeDriveModifiers() const {
  const DriveModifierInputs& m = m_driveModifierInputs;
  DriveModifiers out;
  // A working sniper scope changes the top speed by what the scope's definition sets.
  const f32 sniper = m_sniperMode.IsActive(g_FrameTimer.gameTime) ? m_sniperMode.engineMaxSpeedMul : 0.0f;
  out.speedMultiplier = DriveModScale(m.perkMaxSpeed + m.auraMaxSpeed + sniper);
  out.reverseSpeedRatio = std::max({m.perkReverseSpeed, m.reverseSpeed, HasWheelParts() ? 0.3f : 1.0f}) *
                          DriveModScale(m.perkReverseSpeedMod);
  // The solver holds the engine power in its limits; the car hands it the scaling.
  out.powerMultiplier = DriveModScale(m.perkEnginePower + m.auraEnginePower);
  // Switched-off rotors lift nothing: their flight tonnage is taken away.
  out.limitInput = -StoppedPropellerLift();
  return out;
}

f32 BoosterSpeedFactor(f32 s, f32 target, f32 limit, f32 degree) {
  if (!(s > limit) || target == limit) return 1.0f;
  if (!(target > limit)) return 0.0f;  // a target under the limit: past the limit there is nothing left
  return std::pow((target - std::min(s, target)) / (target - limit), degree);
}

void Car::ApplyBoosterThrust() {
  const CarBehaviourHooks& hooks = CarBehaviour();
  if (m_wreck || !hooks.boosterThrust) return;
  f32 power = std::clamp(m_driveModifiers.powerMultiplier, 0.0f, 1.0f);
  if (hooks.touchesFriend ? hooks.touchesFriend(*this) : CarBodyTouchesFriend(*this)) power *= car_boosterImpulseCoefContact.Float();
  const f32 speed = m_capturedLinearVelocity.Length() * 3.6f;
  const f32 modeTarget = hooks.boosterTargetSpeed ? hooks.boosterTargetSpeed() : 0.0f;
  const f32 target = modeTarget > 0.0f ? modeTarget : Car_BoostValue_TargetSpeed.Float();
  f32 factor = BoosterSpeedFactor(speed, target, Car_SpeedLimit.Float(), Car_BoostValue_Degree.Float());
  if (!m_tracks.Empty() && !HasActivePropeller())
    factor *= BoosterSpeedFactor(speed, target, ComputeSpeedLimits().forward, Car_TrackBoostValue_Degree.Float());
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* part = PartAt(i);
    f32 thrust = 0.0f;
    Vec3 point, axis;
    if (!part || part->IsRemoved() || !hooks.boosterThrust(*part, &thrust, &point, &axis) || !(thrust > 0.0f)) continue;
    const f32 force = thrust * factor * power;
    // A thrust transform that is not finite pushes nothing.
    if (!std::isfinite(force) || !std::isfinite(point.x + point.y + point.z) || !std::isfinite(axis.x + axis.y + axis.z))
      continue;
    AddForceAtPos(axis * force, point, 0);
  }
}

void Car::PrePhysicsUpdate(f64) {
  if (!m_vehicle) return;
  // The load of what stands on the car is gathered anew by the other cars' post-updates of each step.
  m_vehicle->additionalMass = 0.0f;
  const f64 now = g_FrameTimer.gameTime;
  const CarControlState& cs = m_controlState;
  // The drive gate.
  const bool repairRule = (Car_MoveOnRepair.Int() == 0 || Car_RepairPhysics.Int() != 0) && m_repairState != 0 &&
                          m_repairState != 1 && m_repairState != 4;
  const bool blocked = m_parkingBrakeForced || m_immobilised || m_partBlock || m_controlHold || repairRule || m_frozen ||
                       HoldsAura(this, SpellAuraType::CONTROL_DISABLE);
  f32 throttle = 0.0f, steer = 0.0f, strafe = 0.0f, fourth = 0.0f, pitch = 0.0f;
  if (!blocked) {
    throttle = cs.axes[0];
    steer = cs.axes[1];
    strafe = cs.axes[2];
    fourth = cs.axes[3];
    pitch = cs.pitch;
  }
  // An immobilised car that still moves loses its velocity over one second.
  const Vec3 velocity = GetLinearVelocity();
  const bool moving = velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f;
  if (m_immobilised && moving) {
    if (!m_decayActive) {
      m_decayActive = true;
      m_decayVelocity = velocity;
      m_decayEnd = now + 1.0;
    } else {
      SetLinearVelocity(m_decayVelocity * static_cast<f32>(std::max(m_decayEnd - now, 0.0)));
      if (now >= m_decayEnd) m_decayActive = false;
    }
  } else {
    m_decayActive = false;
  }
  // The inputs.
  const bool walker = IsWalker();
  const bool omni = HasMovers();
  const i32 slot = GetEntityPlayerIndex(this);
  const bool bot = slot < 0 || slot > 31 || IsBotSlot(slot);
  const bool noCamera = cs.flags[kControlNoCameraSteering];
  const Vec3 fwd3 = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  Vec3 forward(fwd3.x, 0.0f, fwd3.z);
  forward = forward.LengthSq() < 1e-24f ? Vec3() : forward * (1.0f / forward.Length());
  const f32 yaw = cs.cameraYaw * 0.0174533f;
  const Vec3 camera(std::sin(yaw), 0.0f, std::cos(yaw));
  f32 heading = 0.0f;
  // Running rotors fly the car by the camera heading whatever the driver's mode.
  const u32 rotors = CountActivePropellers();
  m_helicopterYawInput = 0.0f;
  m_verticalHoldInput = 0.0f;
  if ((cs.flags[kControlCameraSteeringMode] && omni && !bot) || rotors > 0) {
    if (!blocked) {
      if (cs.flags[kControlSecondSwap] || rotors > 0) std::swap(steer, strafe);
      if (rotors == 0 && cs.flags[kControlSwapSteerStrafe] && !walker) std::swap(steer, strafe);
      const bool reverseView = cs.flags[kControlReverseView];
      if (rotors == 0) {
        if (throttle < 0.0f && !cs.flags[kControlKeepSteerInReverse]) steer = -steer;
        if (reverseView && cs.flags[kControlInvertInReverseView]) {
          throttle = -throttle;
          strafe = -strafe;
        }
      }
      const f32 e = reverseView ? -HeadingError(forward * -1.0f, camera) : HeadingError(forward, camera);
      f32 extra = 0.0f;
      if (rotors > 0) {
        HelicopterInputs h{throttle, steer, strafe, fourth, pitch};
        ApplyHelicopterInputs(h, bot, noCamera, e);
        throttle = h.throttle;
        steer = h.steer;
        strafe = h.strafe;
        fourth = h.fourth;
        m_verticalHoldInput = h.verticalHold;
        m_helicopterYawInput = h.yaw;
      } else if (!noCamera) {
        extra = std::clamp((steer * Car_Controller_CamerasYawToSteerAngleCorrectionCoef.Float() + e) *
                               Car_Controller_CamerasYawToSteerSlopeFactor.Float(),
                           -1.0f, 1.0f);
        if (std::fabs(extra) < 0.015625f) extra = 0.0f;
      }
      if (rotors == 0) steer = std::clamp(extra + steer, -1.0f, 1.0f);
      if (walker && rotors == 0)
        fourth = noCamera ? 0.0f : std::clamp(std::sin(pitch * 0.0174533f) - fwd3.y, -1.0f, 1.0f);
    }
  } else {
    if (omni) {
      if (cs.flags[kControlSwapSteerStrafe] && !walker) std::swap(steer, strafe);
      if (cs.flags[kControlSecondSwap]) std::swap(steer, strafe);
      if (throttle < 0.0f && !cs.flags[kControlKeepSteerInReverse]) steer = -steer;
    }
    if (!blocked && cs.axes[4] > 0.0f && throttle == 0.0f) {
      throttle = CameraRelativeThrottle(cs.cameraYaw, cs.axes[4]);
      heading = CameraHeadingAngle(cs.cameraYaw);
      steer = CameraSteer(cs.cameraYaw);
    }
  }
  throttle = std::clamp(throttle, -1.0f, 1.0f);
  ApplyGroundMaterialToMovers();
  m_controls = DriveInputs{throttle, steer, strafe, fourth};
  m_headingAngle = heading;
  m_driveModifiers = ComputeDriveModifiers();
  // A locked car takes no drive input; the brake holds it.
  const bool suppressed = m_movementLocked || m_wreck;
  const bool brake = m_brakeInput || cs.flags[kControlHandbrake] || suppressed || PartWantsHandbrake();
  m_vehicle->gravityScale = m_gravityCoef;
  // A bot flies its rotors on the attitude hold its helicopter mapping leaves in the auxiliary input:
  // the rotors take their pitch from it and their forward drive and lift from the throttle and the lift.
  // Without the switch that hold went unread, the bot's throttle turned the craft over onto its tail, and
  // a level craft's rotors carried only its weight.
  m_vehicle->propellerAltControl = rotors > 0 && bot;
  // A car without physics skills (or one that lost them) drives on the solver's plain factors.
  if (!CarNetBlocks().hasPhysicsSkills || !CarNetBlocks().hasPhysicsSkills(*this)) m_vehicle->skillDrive = SkillDriveFactors{};
  m_vehicle->UpdateControls(m_controls, brake, heading,
                            m_verticalHoldInput, suppressed, cs.flags[kControlCameraSteeringMode], m_driveModifiers);
  m_capturedLinearVelocity = velocity;
  m_capturedAngularVelocity = GetAngularVelocity();
  ApplyBoosterThrust();
  // Roll-back assist: a car driven forward that rolls backwards on the ground is pushed forward.
  if (m_rollBackAssist > 0.0f && throttle > 0.0f && !m_airborne && !walker && rotors == 0 &&
      GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y > 0.0f && Dot(velocity, fwd3) < 0.0f) {
    if (RigidObjectComponent* rigid = GetRigidObject(); rigid && rigid->mainBody)
      rigid->mainBody->ApplyCentralForce(fwd3 * (GetMass() * m_rollBackAssist), 0);
  }
  // A held velocity stays until its end time.
  if (m_heldVelocity.x != 0.0f || m_heldVelocity.y != 0.0f || m_heldVelocity.z != 0.0f) {
    if (now < m_heldVelocityEnd) {
      SetLinearVelocity(m_heldVelocity);
    } else {
      m_heldVelocity = Vec3();
      m_heldVelocityEnd = 0.0;
    }
  }
  UpdatePropellerThrustShares();
  // Vertical legs stand on their feet as the legs' current pose holds them.
  for (const CarVerticalLegRecord& r : m_verticalLegs) {
    const EngineEntity* leg = EntityIdTable::Get(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
    if (!r.unit || !leg || leg->IsRemoved() || !leg->m_renderModel) continue;
    const Vec3 foot = cargear::PosedBoneInCarFrame(*this, *leg, r.footBone < 0 ? 0 : r.footBone);
    r.unit->SetFootPoint(btVector3(foot.x, foot.y, foot.z));
  }
  // Last, after the velocities were captured: the lifting jack's upright turn.
  LiftingJackUprightStep();
}
