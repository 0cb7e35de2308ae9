// The car's engine and movement sounds: the gearbox state machine and the loops and one-shots it feeds,
// on the numbered channels of the car's sound emitter (the second of each pair for the local player's
// car, the first for every other).
#include "Game/Car/CarSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"

// Turns the car's per-tick drive state into engine, running-gear and braking sounds.
// UpdateEngineSounds fills an EngineGearboxInput from the vehicle physics and hands it to
// CarEngineSound::Step, a gearbox simulation whose revs, rpm and offload then feed the cues.
// One-shots are found by comparing this tick's control and drive with values kept in
// m_engineSound, so the order of reads and writes there matters. Cue names come from the car
// definition through FindCinematicSoundName, and a missing one plays nothing. UpdateBrakingSounds
// works apart from the gearbox but keeps its armed flag in the same m_engineSound.
CVar car_wheelsLoadSoundRange("car_wheelsLoadSoundRange", CVAR_FLOAT, "200");
// A volume: values outside 0..1 are clamped when set.
CVar car_legsMotorVolume("car_legsMotorVolume", "0.7", 0.0f, 1.0f);
// Rpm parameter per unit of leg speed: at 0.05, a leg speed of 10 gives 0.5 before the wobble is
// applied.
CVar car_legRpmCoef("car_legRpmCoef", CVAR_FLOAT, "0.05");

namespace carsounds {
// Step size of the follower: at 0.5 it takes two seconds to climb from 0 to 1.
constexpr f32 kEngineResponse = 0.5f;       // per second
constexpr f32 kFullSpeedFraction = 0.025714286f;  // 1 / (140 km/h)
constexpr f32 kEpsilon = 1.1920929e-7f;

f32 Clamp01(f32 v) { return std::min(std::max(v, 0.0f), 1.0f); }
// Lands exactly on the target and never passes it, given a step of zero or more; the SwitchUp
// state relies on this for its equality test.
f32 MoveToward(f32 v, f32 target, f32 step) {
  return v < target ? std::min(v + step, target) : std::max(v - step, target);
}
i32 Sign(f32 v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }
// A divisor within 1e-4 of zero yields 0, so an unset speed limit or two equal tuning points
// cannot put an infinity into a sound parameter.
f32 Divided(f32 a, f32 b) { return std::fabs(b) > 1e-4f ? a / b : 0.0f; }

u32 Param(const char* name) { return NameTable::Intern(StringView(name)); }
struct ParamNames {
  u32 rpm = Param("rpm"), offload = Param("offload"), load = Param("load"), zoom = Param("zoom");
  u32 occlusion = Param("occlusion"), damage = Param("damage"), speed = Param("speed"), throttle = Param("throttle");
  u32 reverse = Param("reverse"), auraActive = Param("perk_aura_active"), perkActive = Param("perk_active");
  u32 aimMode = Param("aim_mode"), lifting = Param("lifting"), heliState = Param("heli_state");
};
// The names are interned once, on the first call, and later calls reuse the ids.
const ParamNames& Names() {
  static const ParamNames names;
  return names;
}

// The rotor sound's state: the highest propeller state less one, plus the progress of that
// propeller's transition (a start counts up to 1, a stop down from 2; a working rotor is 2).
f32 HeliState(const Car& car, f64 now) {
  // The first propeller found in the highest state wins a tie. Records whose part no longer
  // resolves to a propeller are passed over, and with none left the result is 0.
  const HelicoptersPropeller* top = nullptr;
  for (const CarPropellerRecord& r : car.m_propellers)
    if (const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(r.part)))
      if (!top || p->GetState() > top->GetState()) top = p;
  if (!top) return 0.0f;
  const i32 state = static_cast<i32>(top->GetState());
  const f32 left = top->SwitchShareLeft(now);
  if (state == HelicoptersPropeller::kStarting) return 1.0f - left;
  if (state == HelicoptersPropeller::kStopping) return static_cast<f32>(state - 1) - left;
  return static_cast<f32>(state);
}

void StopChannels(Car& car, std::initializer_list<i32> channels) {
  for (i32 c : channels) car.StopChannelSounds(c);
}
}  // namespace carsounds

using namespace carsounds;
using namespace carsoundkeys;

// Overlays the table on the current values: a null table, an absent key or a non-finite number
// leaves the field as it was, so defaults must be in place beforehand.
void EngineSoundTuning::Read(const ScriptTable* table) {
  if (!table) return;
  struct Key {
    const char* name;
    f32 EngineSoundTuning::*field;
  };
  static const Key kKeys[] = {
      {"revs_sound_low_rpm", &EngineSoundTuning::revsLowRpm},
      {"revs_sound_high_rpm", &EngineSoundTuning::revsHighRpm},
      {"backfire_sound_rpm", &EngineSoundTuning::backfireRpm},
      {"backfire_probability", &EngineSoundTuning::backfireProbability},
      {"post_acceleration_ratio", &EngineSoundTuning::postAccelerationRatio},
      {"acceleration_ratio", &EngineSoundTuning::accelerationRatio},
      {"low_gear_ratio", &EngineSoundTuning::lowGearRatio},
      {"fade_ratio", &EngineSoundTuning::fadeRatio},
      {"switch_up_ratio", &EngineSoundTuning::switchUpRatio},
      {"switch_down_ratio", &EngineSoundTuning::switchDownRatio},
      {"switch_down_start_point", &EngineSoundTuning::switchDownStartPoint},
      {"switch_up_start_point", &EngineSoundTuning::switchUpStartPoint},
      {"switch_up_end_point", &EngineSoundTuning::switchUpEndPoint},
      {"switch_down_end_point", &EngineSoundTuning::switchDownEndPoint},
      {"low_gear_min_point", &EngineSoundTuning::lowGearMinPoint},
      {"hover_motor_sound_off_min_time", &EngineSoundTuning::hoverMotorSoundOffMinTime},
  };
  for (const Key& k : kKeys) {
    // Read into a local first, so that a non-finite value from the table never reaches the field.
    f32 v = this->*k.field;
    if (table->GetFloat(k.name, v) && std::isfinite(v)) this->*k.field = v;
  }
  table->GetBool("revs_sound_stoppable", revsSoundStoppable);
}

// Share of the range taken by the stronger of the two drives, each weighted by its reserve, within
// 0 to 1. A forward drive of 1 with a reserve of 50 and a range of 200 gives 0.25.
f32 EngineLoadTerm(f32 forwardDrive, f32 forwardReserve, f32 lateralDrive, f32 lateralReserve, f32 range) {
  // Written as a negated comparison so that a NaN range is turned away along with zero and
  // negative ones.
  if (!(range > 0.0f)) return 0.0f;
  const f32 load = std::max(forwardDrive * forwardReserve, std::fabs(lateralDrive) * lateralReserve);
  return std::min(std::max(load, 0.0f), range) / range;
}

// Clears the motion state but leaves the tuning, rpm, offload and shiftFactor as they are.
void CarEngineSound::Reset() {
  follower = 0.0f;
  revs = 0.0f;
  engaged = false;
  state = EngineSoundState::Idle;
}

// Advances the gearbox by one tick: pick the state from the demand, let that state move revs and
// choose an offload target, then smooth both into rpm and offload. Returns true just on the tick
// that enters SwitchUp, which the caller uses for the blowoff.
bool CarEngineSound::Step(const EngineGearboxInput& in) {
  const f32 dt = in.dt;
  const EngineSoundTuning& t = tuning;
  const EngineSoundState before = state;
  // The follower chases the signed target; a change of sign starts it again from 0.
  if (Sign(follower) != Sign(in.target) || (in.forwardSign == 0 && in.lateralSign == 0)) follower = 0.0f;
  // A target of 0 has sign 0, so a moving follower drops to 0 at once there instead of easing
  // down.
  follower = MoveToward(follower, in.target, kEngineResponse * dt);

  // Joining the drive at a speed of 10 or more skips the low gear.
  const auto gearFromRest = [&] { return in.speed < 10.0f ? EngineSoundState::LowGear : EngineSoundState::Gear; };
  if (in.demand == 0.0f) {
    state = in.wheelSteering != 0.0f && in.hasTracks ? EngineSoundState::TurnOnSpot : EngineSoundState::Idle;
  } else {
    // The first tick of a new press: the gear is chosen afresh, so a press during a roll does not
    // resume the state held before the release.
    if (previousDemand == 0.0f) {
      shiftFactor = 1.0f;
      state = in.forwardSign < 0 ? EngineSoundState::Reverse : gearFromRest();
    }
    if (in.forwardSign < 0)
      state = EngineSoundState::Reverse;
    else if (state == EngineSoundState::Reverse)
      state = gearFromRest();
  }

  // Heavier bodies shift more slowly: a mass of 10000 gives 1 and 20000 gives 0.5, while anything
  // at or below 2000 is held at 5.
  const f32 shiftSpeed = 10000.0f / std::max(in.bodyMass, 2000.0f);
  const f32 upStart = t.switchUpStartPoint * upStartMul;
  const f32 downStart = t.switchDownStartPoint * downStartMul;
  const f32 upEnd = t.switchUpEndPoint * upEndMul;
  const f32 acceleration = state == EngineSoundState::Reverse ? -in.acceleration : in.acceleration;
  f32 offloadTarget = 0.0f;
  switch (state) {
    case EngineSoundState::Gear:
    case EngineSoundState::LowGear: {
      if (in.demand == 0.0f) {
        offloadTarget = 1.0f;
        state = EngineSoundState::Idle;
        break;
      }
      // Revs are left untouched here. On the next tick Idle sees the demand still present and
      // returns to LowGear, so a blocked car alternates between the two until it moves.
      if (in.motionSpeed <= 0.01f) {  // pressing against something: the engine idles
        state = EngineSoundState::Idle;
        break;
      }
      // Stays set through Idle and the shifts until Reverse or a reset clears it; the whine loop
      // plays on this flag.
      engaged = true;
      const bool low = state == EngineSoundState::LowGear;
      // This holds the revs and, inside this case, hides the outer variable of the same name that
      // holds the state.
      const f32 before = revs;
      const f32 f = Clamp01(in.motionSpeed * kFullSpeedFraction);
      if (acceleration < 0.0f) {
        revs += acceleration * t.fadeRatio * dt;
      } else {
        const f32 gain = low ? t.lowGearRatio : t.accelerationRatio * accelerationMul;
        // Acceleration counts up to 5, and its effect fades with the square of the remaining speed
        // share: at half of full speed a quarter is left.
        revs += std::min(acceleration, 5.0f) * gain * dt * (1.0f - f) * (1.0f - f);
      }
      // This term takes over as speed grows. Each completed upshift scales shiftFactor by 0.6, so
      // successive climbs slow down (1, 0.6, 0.36) until a new press, a downshift or Idle restores
      // 1.
      revs += dt * shiftFactor * f * in.demand * t.postAccelerationRatio * accelerationMul;
      if (low && revs > t.lowGearMinPoint) {
        // An extra push past lowGearMinPoint: 0.7 per second at that point, shrinking to nothing
        // at upStart. Halfway between them k is 0.5 and the push is 0.175 per second.
        const f32 k = 1.0f - Divided(revs - t.lowGearMinPoint, upStart - t.lowGearMinPoint);
        revs += k * k * dt * 0.7f;
      }
      revs = Clamp01(revs);
      // Until low gear has climbed past lowGearMinPoint its revs may not fall, so braking or a
      // bump cannot drag a start back down.
      if (low && before <= t.lowGearMinPoint && revs < before) revs = before;
      // A downshift leaves Gear alone, while an upshift can leave either gear. The upshift also
      // needs a load under 0.2 and ground contact, so a straining or airborne car holds its gear.
      if (!low && revs <= downStart)
        state = EngineSoundState::SwitchDown;
      else if (revs >= upShiftPoint && in.load < 0.2f && in.groundContact)
        state = EngineSoundState::SwitchUp;
      break;
    }
    case EngineSoundState::Reverse:
      engaged = false;
      // Reverse has no shifts; revs follow the follower as a share of the reverse speed. A
      // follower of -0.2 with a ratio of 0.4 gives 0.5, and the final clamp stops at 0.9.
      revs = std::fabs(follower) / std::max(in.reverseSpeedRatio, 1e-4f);
      break;
    case EngineSoundState::SwitchUp:
      revs = Clamp01(MoveToward(revs, upEnd, shiftSpeed * t.switchUpRatio * switchRatioMul * dt));
      // Exact equality is reached because MoveToward returns the target itself; this needs upEnd
      // to lie within 0 to 1, since revs are clamped to that range.
      if (revs == upEnd) {
        state = EngineSoundState::Gear;
        shiftFactor *= 0.6f;
      }
      // Runs from 1 at upStart to 0 at upEnd: with 0.8 and 0.4, revs of 0.6 give 0.5.
      offloadTarget = 1.0f - Divided(revs - upStart, upEnd - upStart);
      break;
    case EngineSoundState::SwitchDown:
      // A downshift raises the revs, like a throttle blip, until they reach switchDownEndPoint and
      // low gear takes over.
      revs = Clamp01(revs + switchRatioMul * t.switchDownRatio * dt * shiftSpeed);
      if (revs >= t.switchDownEndPoint) state = EngineSoundState::LowGear;
      shiftFactor = 1.0f;
      offloadTarget = 1.0f - Divided(revs - downStart, t.switchDownEndPoint - downStart);
      break;
    case EngineSoundState::Idle:
      shiftFactor = 1.0f;
      // The first idle tick after a drive stores follower and revs as a pair; later ones scale the
      // stored revs by how far the follower has moved. Stored 0.6 and 0.9 with a follower now at
      // 0.3 give 0.45. The epsilon tests avoid dividing by a stored zero.
      if (previousDemand == 0.0f) {
        revs = std::fabs(savedFollower) <= kEpsilon || std::fabs(savedRevs) <= kEpsilon
                   ? 0.0f
                   : follower / savedFollower * savedRevs;
      } else {
        savedFollower = follower;
        savedRevs = revs;
      }
      if (in.demand == 0.0f)
        offloadTarget = 1.0f;
      else
        state = EngineSoundState::LowGear;
      break;
    case EngineSoundState::TurnOnSpot: {
      const f32 s = in.wheelSteering;
      const f32 lo = std::min(downStart * s, upStart * s), hi = std::max(downStart * s, upStart * s);
      // Track spin as a share of full speed, held between the two shift points scaled by steering.
      // With steering 1, points 0.3 and 0.8 and a spin of 20, the goal is about 0.51.
      const f32 goal = std::min(std::max(in.trackSpin * s * kFullSpeedFraction, lo), hi);
      // A band of 0.005 around the goal keeps offload from flipping between 0 and 1 on tiny spin
      // changes; inside it offload eases toward 0.
      if (revs >= goal + 0.005f)
        offloadTarget = 1.0f;
      else if (revs <= goal - 0.005f)
        offloadTarget = 0.0f;
      else
        offloadTarget = std::max(offload - 2.0f * upStart * dt, 0.0f);
      engaged = true;
      revs = MoveToward(revs, goal, upStart * dt);
      break;
    }
  }
  const bool changed = state != before;
  // Redrawn on a state change and not per tick, so the shift point holds still while revs climb
  // toward it. An upStart of 0.8 gives a point from 0.65 to 0.95, and the clamp keeps it within
  // reach of revs.
  if (changed) upShiftPoint = Clamp01(upStart - 0.15f + 0.3f * SharedRandom::NextFloat());
  // Must follow the switch, because Idle still needs the demand of the tick before.
  previousDemand = in.demand;
  // Wheels off the ground under drive spin freely: full revs and no offload, whatever the state
  // computed above.
  if (!in.groundContact && in.demand > 0.0f) {
    revs = 1.0f;
    offloadTarget = 0.0f;
  }
  // A full swing from 0 to 1 takes smoothTime seconds; a time of zero or less applies the target
  // at once.
  offload = in.smoothTime > 0.0f ? MoveToward(offload, offloadTarget, dt / in.smoothTime) : offloadTarget;
  revs = std::min(std::max(revs, 0.0f), state == EngineSoundState::Reverse ? 0.9f : 1.0f);
  // The audible rpm trails revs at up to 5 per second on the ground and 1 in the air, which hides
  // the jumps that the states make in revs.
  rpm = MoveToward(rpm, revs, (in.groundContact ? 5.0f : 1.0f) * dt);
  return changed && state == EngineSoundState::SwitchUp;
}

// ---- the car's sounds ----

namespace carsounds {
// The key a cinematic car reads first: a listed cue's from the list, any other made from the key.
const char* CinematicKeyOf(const char* key, char* scratch, size_t size) {
  for (const MotorCueKey& k : kMotorCues)
    if (k.plain == key || std::strcmp(k.plain, key) == 0) return k.cinematic;
  std::snprintf(scratch, size, "%s_cinematic", key);
  return scratch;
}
}  // namespace carsounds

// The results of HasKey are dropped on purpose, since the lookup itself is what this is for.
void ReadCarSoundKeys(const ScriptTable& carDef) {
  for (const MotorCueKey& k : kMotorCues) {
    carDef.HasKey(k.plain);
    carDef.HasKey(k.cinematic);
  }
  for (const char* key : kDefSounds) carDef.HasKey(key);
}

// A car with flag 0x40 tries the cinematic key first and falls back to the plain one when that is
// absent or empty. Null means there is nothing to play.
const char* Car::FindCinematicSoundName(const char* key) const {
  const ScriptTable* table = Def() ? Def()->scriptTable : nullptr;
  if (!table || !key) return nullptr;
  const char* cue = nullptr;
  if (m_carFlags & 0x40u) {
    char scratch[128];
    if (table->GetString(CinematicKeyOf(key, scratch, sizeof(scratch)), cue) && cue && cue[0]) return cue;
  }
  return table->GetString(key, cue) && cue && cue[0] ? cue : nullptr;
}

// Returns -1 without touching the channel when the definition has no such cue.
i32 Car::PlayCinematicAwareSound(i32 channel, const char* key) {
  const char* cue = FindCinematicSoundName(key);
  return cue ? PlaySound(channel, NameTable::Intern(StringView(cue))) : -1;
}

// For vertical legs the offload comes from previousIntensity, so UpdateEngineSounds has to store
// this tick's intensity before it calls here.
void Car::SetMotorCueParams(i32 channel, bool withZoom, bool verticalLegs) {
  const ParamNames& n = Names();
  if (withZoom) SetSoundParameter(channel, n.zoom, GetSoundZoom());
  SetSoundParameter(channel, n.offload, verticalLegs ? 1.0f - m_engineSound.previousIntensity : m_engineSound.offload);
  if (m_vehicle) {
    const Vec3 v = GetLinearVelocity();
    const f32 limit = m_vehicle->engineLimits.v[13];
    SetSoundParameter(channel, n.speed, Clamp01(Divided(std::sqrt(Dot(v, v)), limit)));
  }
  SetSoundParameter(channel, n.occlusion, m_presentation.occlusion);
  SetSoundParameter(channel, n.throttle, std::fabs(m_controls.throttle));
  SetSoundParameter(channel, n.reverse, m_controls.throttle < 0.0f ? 1.0f : 0.0f);
}

// First steps the gearbox and detects presses and releases, whether or not the car is near; then,
// if it can be heard, drives the channels. Keeping that order lets a car that comes into earshot
// join with current revs.
void Car::UpdateEngineSounds(bool nearSound) {
  CarEngineSound& es = m_engineSound;
  if (!m_vehicle) {
    es.follower = 0.0f;
    es.revs = 0.0f;
    es.engaged = false;
    es.state = EngineSoundState::Idle;
    StopChannels(*this, {9, 10, 11, 12, 23, 24, 25, 26, 27, 28, 33, 34, 35, 36, 37, 38});
    return;
  }
  const IVehiclePhysics& v = *m_vehicle;
  const f32 dt = g_FrameTimer.gameDelta;
  const bool flagged = m_movementPartFlag;
  const bool hasWheels = !m_wheels.Empty() || !m_tracks.Empty();
  // The leg and wheel modes exclude one another, vertical legs first, then legs, then wheels.
  // Hover mode is tested separately and may run beside one of them.
  const bool verticalLegsMode = !flagged && !m_verticalLegs.Empty();
  const bool legsMode = !flagged && !verticalLegsMode && !m_legs.Empty();
  const bool wheelsMode = !flagged && !verticalLegsMode && !legsMode && hasWheels;
  // Hovers count while fewer of them are lost (their part gone or dead) than the car has.
  u32 lostHovers = 0;
  for (const CarHoverRecord& h : m_hovers) {
    const EngineEntity* part = EntityIdTable::Get(h.part);
    if (!part || part->IsRemoved() || (part->m_stateFlags & ENTITY_DEAD)) ++lostHovers;
  }
  const bool hoverMode = !flagged && !m_hovers.Empty() && lostHovers < m_hovers.Size();
  const bool local = Gameplay().localPlayerSlot && Gameplay().localPlayerSlot() >= 0 &&
                     GetPlayerCar(Gameplay().localPlayerSlot()) == this;
  // The motor, whine, leg and revs channels also need a zero m_lockCounter to use the local set;
  // the hover and rotor channels go by local alone.
  const bool localChannels = local && m_lockCounter == 0;

  // The drive state of the tick.
  const DriveState& ds = v.driveState;
  EngineGearboxInput in;
  in.dt = dt;
  in.speed = std::max(ds.forward.speed, ds.lateral.speed);
  // Forward and sideways drive add up, so 0.7 and 0.5 saturate at 1.
  in.demand = Clamp01(ds.forward.drive + std::fabs(ds.lateral.drive));
  if (in.demand > 0.0f && ds.forward.brake == 0.0f && !v.brake)
    in.load = EngineLoadTerm(ds.forward.drive, ds.forward.reserve, ds.lateral.drive, ds.lateral.reserve,
                             car_wheelsLoadSoundRange.Float());
  // Whichever is greater, speed share or load, pulls the follower: speed 10 of a limit of 20 with
  // a load of 0.7 gives 0.7, or -0.7 in reverse.
  in.target = std::max(Divided(in.speed, v.forwardSpeedLimit), in.load);
  if (ds.forward.sign < 0) in.target = -in.target;
  in.forwardSign = ds.forward.sign;
  in.lateralSign = ds.lateral.sign;
  const Vec3 velocity = GetLinearVelocity();
  if (m_vehicle->body) {
    const btVector3 f = v.GetWorldForwardAxis(), r = v.GetWorldRightAxis();
    // Forward motion keeps its sign while sideways motion does not, so a car rolling straight back
    // under forward drive counts as not moving and its engine idles.
    in.motionSpeed = std::max(velocity.x * f.x() + velocity.y * f.y() + velocity.z * f.z(),
                              std::fabs(velocity.x * r.x() + velocity.y * r.y() + velocity.z * r.z()));
  }
  in.acceleration = std::max(ds.forward.acceleration, ds.lateral.acceleration);
  in.bodyMass = GetMass();
  in.wheelSteering = v.wheelSteering;
  in.hasTracks = !m_tracks.Empty();
  // The first track stands for all of them.
  in.trackSpin = !m_tracks.Empty() && m_tracks[0].unit ? m_tracks[0].unit->MeanSpin() : 0.0f;
  in.reverseSpeedRatio = v.reverseSpeedRatio;
  in.groundContact = v.hasGroundContact;
  in.smoothTime = Car_Physics_SmoothControl_Time.value.f;
  const bool switchedUp = es.Step(in);
  const bool blowoff = switchedUp && hasWheels && !flagged && local;

  // Press and release of the drive control.
  f32 control = m_controls.throttle;
  if (verticalLegsMode && std::fabs(m_controls.strafe) > std::fabs(control)) control = m_controls.strafe;
  // Driving toward the camera's heading presses the throttle too.
  if (control == 0.0f && m_controlState.axes[4] > 0.0f)
    control = CameraRelativeThrottle(m_controlState.driveCameraYaw, m_controlState.axes[4]);
  bool offloadEvent = false;
  if (control != 0.0f) {
    // A latch that makes the release event fire on a single tick.
    es.pressActive = true;
  } else if (es.pressActive) {
    es.pressActive = false;
    offloadEvent = !flagged;
  }
  f32 source = 0.0f, intensity = 0.0f;
  bool pressCounts = false;
  if (wheelsMode) {
    source = es.revs;
    intensity = in.demand;
    // A forwardSign of 0 counts as forward, so a press from rest qualifies with positive control
    // and a negative one waits until the drive reverses.
    pressCounts = !(m_movementLocked && m_repairState == 2) && control != 0.0f &&
                  Sign(control) == (in.forwardSign < 0 ? -1 : 1);
  } else if (verticalLegsMode) {
    const LegsEngine& le = v.legsEngine;
    // The faster axis: a press counts only while the control pushes the way the legs already move.
    const f32 axisSpeed =
        std::fabs(le.lateral.speed) > std::fabs(le.forward.speed) ? le.lateral.speed : le.forward.speed;
    source = Divided(std::fabs(axisSpeed), v.forwardSpeedLimit);
    intensity = std::max(std::fabs(le.forward.drive), std::fabs(le.lateral.drive));
    pressCounts = control != 0.0f && Sign(control) == (axisSpeed < 0.0f ? -1 : 1);
  }
  bool playHigh = false, playLow = false, backfire = false;
  // Needs the rise of intensity from zero. The high cue requires both thresholds to be passed;
  // otherwise the low cue plays, once until the control returns to 0.
  if (intensity > 0.0f && es.previousIntensity == 0.0f && pressCounts) {
    if (source > es.tuning.revsLowRpm && es.revs > es.tuning.revsHighRpm)
      playHigh = true;
    else if (!es.revsLowPlayed)
      playLow = es.revsLowPlayed = true;
  }
  if (control == 0.0f) es.revsLowPlayed = false;
  // Looks for drive falling to zero at high revs, so it has to run before previousIntensity is
  // overwritten below.
  if (es.revs > es.tuning.backfireRpm && es.previousIntensity != 0.0f && in.demand == 0.0f && wheelsMode)
    backfire = SharedRandom::NextFloat() < es.tuning.backfireProbability;
  es.previousIntensity = intensity;
  if (backfire) PlayCarBackfireEffects(*this);

  // The loops stop here, but the revs channels 35 to 38 are not on this list.
  if (!m_script.engineSoundEnabled || !nearSound) {
    StopChannels(*this, {9, 10, 11, 12, 23, 24, 25, 26, 27, 28, 33, 34});
    return;
  }
  const ParamNames& n = Names();
  const f32 zoom = GetSoundZoom();
  const f32 occlusion = m_presentation.occlusion;
  const f32 perkActive = perk.active ? 1.0f : 0.0f;
  const f32 aimMode = m_sniperMode.on ? 1.0f : 0.0f;
  const i32 revsChannel = verticalLegsMode ? (localChannels ? 38 : 37) : (localChannels ? 36 : 35);
  if (blowoff) PlayCinematicAwareSound(0, kMotorCues[kBlowoff].plain);
  if (playLow) {
    PlayCinematicAwareSound(revsChannel, kMotorCues[verticalLegsMode ? kVerticalLegsRevsLow : kRevsLow].plain);
    SetMotorCueParams(revsChannel, local, verticalLegsMode);
  }
  if (offloadEvent) {
    // With the stoppable tuning all four revs channels are cut, which also catches a sound begun
    // before the car changed mode or channel set; without it just the current one is.
    if (es.tuning.revsSoundStoppable) StopChannels(*this, {35, 36, 37, 38});
    StopChannelSounds(revsChannel);
    // Skipped when the release leads into a turn on the spot, as the engine is then still working.
    if (es.state == EngineSoundState::Idle) PlayCinematicAwareSound(revsChannel, kMotorCues[kMotorOffload].plain);
  }
  if (playHigh) {
    PlayCinematicAwareSound(0, kMotorCues[verticalLegsMode ? kVerticalLegsRevsHigh : kRevsHigh].plain);
    SetMotorCueParams(0, local, verticalLegsMode);
  }
  if (backfire) {
    PlayCinematicAwareSound(0, kMotorCues[kBackfire].plain);
    SetSoundParameter(0, n.zoom, zoom);
    SetSoundParameter(0, n.occlusion, occlusion);
    SetSoundParameter(0, n.throttle, std::fabs(control));
  }
  const f32 health = HealthComponent::GetHealth(this), maxHealth = HealthComponent::GetMaxHealth(this);
  const AuraHolderComponent* auras = AuraHolderComponent::Get(this);
  // Either aura forces full damage. Otherwise it is the missing share of health: 300 of 1000 gives
  // 0.7.
  const f32 damage = AuraHolderComponent::HasAura(auras, 11) || AuraHolderComponent::HasAura(auras, 12)
                         ? 1.0f
                         : 1.0f - Clamp01(Divided(health, maxHealth));
  const f32 speedParam = Clamp01(Divided(std::sqrt(Dot(velocity, velocity)), v.engineLimits.v[13]));
  // Whine.
  const i32 whine = localChannels ? 12 : 11;
  // Stops the other channel of the pair, so the loop moves over when the car changes set and is
  // not heard twice. The motor and legs below do the same.
  StopChannelSounds(localChannels ? 11 : 12);
  if (!es.engaged || !hasWheels) {
    StopChannelSounds(whine);
  } else {
    if (!IsSoundEventPlaying(whine)) PlayCinematicAwareSound(whine, kMotorCues[kWhine].plain);
    // The whine's rpm is capped at 0.6, while the motor gets the full value.
    SetSoundParameter(whine, n.rpm, std::min(es.rpm, 0.6f));
    SetSoundParameter(whine, n.offload, es.offload);
    SetSoundParameter(whine, n.occlusion, occlusion);
    if (local) SetSoundParameter(whine, n.zoom, zoom);
  }
  // Motor and legs motor.
  const i32 motor = localChannels ? 10 : 9;
  StopChannelSounds(localChannels ? 9 : 10);
  if (wheelsMode && !IsSoundEventPlaying(motor)) PlayCinematicAwareSound(motor, kMotorCues[kMotor].plain);
  const i32 legs = localChannels ? 24 : 23;
  StopChannelSounds(localChannels ? 23 : 24);
  if (legsMode && !IsSoundEventPlaying(legs)) PlayCinematicAwareSound(legs, kMotorCues[kLegsMotor].plain);
  // The legs' motor plays at its console volume (held inside 0..1 when set).
  SetSoundVolume(legs, std::min(std::max(car_legsMotorVolume.Float(), 0.0f), 1.0f));
  if (!wheelsMode) {
    StopChannels(*this, {35, 36, 9, 10});
  } else if (IsSoundEventPlaying(motor)) {
    // The slope term from the ground under the running gear (none while nothing touches).
    f32 slope = 0.0f;
    const btVector3 normal = v.GetGroundNormal();
    const f32 down = -normal.y();  // n · (0, -1, 0)
    if (normal.length2() > 0.0f && down < 0.0f) {
      const f32 c = std::sqrt(1.0f - 0.25f);
      slope = std::min(-down, c) / c;
    }
    const f32 load = std::max({slope, (v.engineLimits.v[0] - 1.0f) * -1.25f, std::fabs(v.wheelSteering)});
    SetSoundParameter(motor, n.rpm, es.rpm);
    SetSoundParameter(motor, n.offload, es.offload);
    SetSoundParameter(motor, n.occlusion, occlusion);
    SetSoundParameter(motor, n.load, load);
    if (local) SetSoundParameter(motor, n.zoom, zoom);
    SetSoundParameter(motor, n.damage, damage);
    SetSoundParameter(motor, n.speed, speedParam);
    SetSoundParameter(motor, n.throttle, std::fabs(control));
    SetSoundParameter(motor, n.perkActive, perkActive);
  }
  if (!legsMode) {
    StopChannels(*this, {23, 24});
  } else if (IsSoundEventPlaying(legs)) {
    const f64 now = g_FrameTimer.gameTime;
    // Picks a new offset between -0.3 and 0.3 every 2 to 7 seconds. The old goal becomes the new
    // start, so the pitch has no jump.
    if (now >= es.wobbleEnd) {
      es.wobbleFrom = es.wobbleTo;
      es.wobbleTo = -0.3f + 0.6f * SharedRandom::NextFloat();
      es.wobbleStart = now;
      es.wobbleEnd = now + 2.0 + 5.0 * SharedRandom::NextFloat();
    }
    // The floor of 1e-3 prevents a division by zero when start and end coincide.
    const f32 k = static_cast<f32>((now - es.wobbleStart) / std::max(es.wobbleEnd - es.wobbleStart, 1e-3));
    const f32 wobble = es.wobbleFrom + (es.wobbleTo - es.wobbleFrom) * Clamp01(k);
    const LegsEngine& le = v.legsEngine;
    // The body's speed where the legs hang: a walker turning on the spot still walks.
    f32 legSpeed = 0.0f;
    u32 legPoints = 0;
    const Transform& frame = GetTransform();
    for (const CarLegRecord& l : m_legs) {
      if (!l.unit) continue;
      const btVector3& m = l.unit->GetMountInCar();
      // The mount is in car space, so it is taken to world space before the velocity at that point
      // is asked for.
      const Vec3 at = GetPointVelocity(frame.TransformPoint(Vec3(m.x(), m.y(), m.z())));
      legSpeed += std::sqrt(Dot(at, at));
      ++legPoints;
    }
    // With no leg unit present the body's own speed stands in.
    legSpeed = legPoints ? legSpeed / static_cast<f32>(legPoints) : std::sqrt(Dot(velocity, velocity));
    SetSoundParameter(legs, n.rpm, car_legRpmCoef.Float() * legSpeed * (1.0f + wobble));
    SetSoundParameter(legs, n.offload, 1.0f - std::max(std::fabs(le.forward.drive), std::fabs(le.lateral.drive)));
    SetSoundParameter(legs, n.damage, damage);
    SetSoundParameter(legs, n.speed, speedParam);
    SetSoundParameter(legs, n.zoom, zoom);
    SetSoundParameter(legs, n.occlusion, occlusion);
  }
  // Vertical legs.
  if (verticalLegsMode) {
    const i32 vl = localChannels ? 26 : 25;
    StopChannelSounds(localChannels ? 25 : 26);
    if (!IsSoundEventPlaying(vl)) PlayCinematicAwareSound(vl, kMotorCues[kVerticalLegsMotor].plain);
    const LegsEngine& le = v.legsEngine;
    SetSoundParameter(vl, n.rpm, source);
    SetSoundParameter(vl, n.offload, 1.0f - intensity);
    SetSoundParameter(vl, n.speed, speedParam);
    SetSoundParameter(vl, n.damage, damage);
    SetSoundParameter(vl, n.lifting, v.smoothedLift);
    SetSoundParameter(vl, n.zoom, zoom);
    SetSoundParameter(vl, n.occlusion, occlusion);
    SetSoundParameter(vl, n.aimMode, aimMode);
    SetSoundParameter(vl, n.perkActive, perkActive);
    (void)le;
  } else {
    StopChannels(*this, {25, 26, 37, 38});
  }
  // Hovers: the thrust sound while any input is given, the switch-off sound after it.
  if (!hoverMode) {
    StopChannels(*this, {27, 28});
  } else {
    const i32 hover = local ? 28 : 27;
    const bool input = m_controls.throttle != 0.0f || m_controls.steering != 0.0f || m_controls.strafe != 0.0f;
    if (input) {
      // A zero timer marks the first tick of input; clearing the channels then cuts a switch-off
      // sound still running, which would otherwise keep the thrust loop from starting.
      if (es.hoverTimer == 0.0f) StopChannels(*this, {27, 28});
      es.hoverTimer += dt;
      if (!IsSoundEventPlaying(hover)) PlayCinematicAwareSound(hover, kMotorCues[kHoverMotor].plain);
    } else if (es.hoverTimer > 0.0f) {
      StopChannels(*this, {27, 28});
      // A tap shorter than the minimum time ends silently.
      if (es.hoverTimer > es.tuning.hoverMotorSoundOffMinTime)
        PlayCinematicAwareSound(hover, kMotorCues[kHoverMotorOff].plain);
      es.hoverTimer = 0.0f;
    }
  }
  // Propellers: the average thrust drives the rotor sound, kept alive 4 s after the last thrust.
  const i32 rotor = local ? 34 : 33;
  f32 thrust = 0.0f;
  for (const CarPropellerRecord& p : m_propellers)
    if (p.unit) thrust += p.unit->GetThrust();
  // Records without a unit still count in the divisor, so losing one of two propellers at thrust
  // 0.6 lowers the average to 0.3.
  if (!m_propellers.Empty()) thrust /= static_cast<f32>(m_propellers.Size());
  const f64 now = g_FrameTimer.gameTime;
  if (!flagged && thrust > 0.1f) {
    if (!IsSoundEventPlaying(rotor)) PlayCinematicAwareSound(rotor, kMotorCues[kPropellerMotor].plain);
    const Vec3 up = GetTransform().rotation.Rotate(Vec3(0, 1, 0));
    SetSoundParameter(rotor, n.rpm, thrust);
    // Grows with tilt: 0 when level, 0.5 at 60 degrees and 1 on the side. Upside down reads 0
    // again because of the absolute value.
    SetSoundParameter(rotor, n.load, 1.0f - std::fabs(up.y));
    SetSoundParameter(rotor, n.damage, damage);
    SetSoundParameter(rotor, n.speed, Clamp01(std::sqrt(Dot(velocity, velocity)) * 0.027692309f));
    SetSoundParameter(rotor, n.lifting, v.smoothedLift);
    SetSoundParameter(rotor, n.occlusion, occlusion);
    SetSoundParameter(rotor, n.zoom, zoom);
    SetSoundParameter(rotor, n.aimMode, aimMode);
    SetSoundParameter(rotor, n.perkActive, perkActive);
    SetSoundParameter(rotor, n.heliState, HeliState(*this, now));
    es.propellerKeepAlive = now + 4.0;
  } else if (IsSoundEventPlaying(rotor)) {
    // The keep-alive applies once the propeller list is empty; while any record remains, the sound
    // stops as soon as thrust is no longer above 0.1.
    if (!m_propellers.Empty() || now >= es.propellerKeepAlive) {
      StopChannelSounds(rotor);
    } else {
      SetSoundParameter(rotor, n.rpm, 0.0f);
      SetSoundParameter(rotor, n.heliState, 2.0f);
    }
  }
}

// Plays a one-shot on channel 15 when the controls are let go after driving, and a loop on 16 or
// 17 while the forward brake is applied. The two are decided independently.
void Car::UpdateBrakingSounds(bool nearSound) {
  const f32 dt = g_FrameTimer.gameDelta;
  const bool live = !IsKilled() && !m_wreck && GetRigidObject() && GetRigidObject()->mainBody;
  const bool hasWheels = !m_wheels.Empty() || !m_tracks.Empty();
  if (dt != 0.0f && live && nearSound && !m_movementPartFlag) {
    const f32 input = hasWheels ? std::sqrt(m_controls.throttle * m_controls.throttle + m_controls.steering * m_controls.steering) : 0.0f;
    const Vec3 v = GetLinearVelocity();
    if (input != 0.0f) {
      // Arms above a speed of 0.1, so pressing and releasing at a standstill makes no braking
      // sound.
      if (Dot(v, v) > 0.01f) m_engineSound.brakeArmed = true;
    } else if (m_engineSound.brakeArmed) {
      if (!IsSoundEventPlaying(15)) PlayCinematicAwareSound(15, kMotorCues[kBraking].plain);
      SetSoundParameter(15, Names().occlusion, m_presentation.occlusion);
      // Disarmed after one try, so the cue waits for another press made in motion.
      m_engineSound.brakeArmed = false;
    }
  } else {
    StopChannelSounds(15);
  }
  const bool local = Gameplay().localPlayerSlot && Gameplay().localPlayerSlot() >= 0 &&
                     GetPlayerCar(Gameplay().localPlayerSlot()) == this;
  // The loop is for cars whose running gear is wheels alone; any track, hover or leg, or the hold
  // brake, silences it.
  const bool loop = nearSound && live && m_vehicle && m_vehicle->driveState.forward.brake != 0.0f && !m_wheels.Empty() &&
                    m_tracks.Empty() && m_hovers.Empty() && m_legs.Empty() && m_verticalLegs.Empty() &&
                    !m_movementPartFlag && !m_vehicle->holdBrake;
  if (!loop) {
    StopChannels(*this, {16, 17});
    return;
  }
  const i32 channel = local ? 17 : 16;
  StopChannelSounds(local ? 16 : 17);
  if (!IsSoundEventPlaying(channel)) PlayCinematicAwareSound(channel, kMotorCues[kBrakeLoop].plain);
  const Vec3 v = GetLinearVelocity();
  SetSoundParameter(channel, Names().speed, Clamp01(Divided(std::sqrt(Dot(v, v)), m_vehicle->engineLimits.v[13])));
  SetSoundParameter(channel, Names().zoom, GetSoundZoom());
}
