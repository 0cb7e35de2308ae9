// The vehicle's per-tick control update: input checks, smoothing of every running-gear family's
// steering, the derived drive limits, the drive-direction state machine, the legs engine and the
// acceleration measurement. Sections:
//   [inputs]       UpdateControls and the input sanitising
//   [smoothing]    SmoothControls, Smooth, GetSmoothingTimeMultiplier
//   [drive state]  UpdateDriveState and its steps
//   [legs engine]  UpdateLegsEngine
//   [measurement]  GetDriveSpeed, MeasureAcceleration
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/CarPhysicsSettings.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {

// A speed limit this small gives no drive (it is a divisor of the drive formulas).
constexpr f32 kNoDriveLimit = 1e-4f;
// The smallest smoothing step per tick.
constexpr f32 kMinSmoothingStep = 0.03f;
// Speeds below this count as standing for the sign commitment (m/s, rad/s).
constexpr f32 kStandingSpeed = 0.2f;

// The inputs come from a controller, an AI or a remote client's control state: anything outside
// [-1, 1] is clamped and a value that is not a number becomes 0; the first such value is logged.
f32 SanitiseInput(f32 value, const char* name) {
  // A NaN fails both comparisons, so it takes the slow path below together with the out-of-range
  // values.
  if (value >= -1.0f && value <= 1.0f) return value;
  // One flag serves every input of every vehicle. The atomic exchange lets a single caller log
  // even when vehicles are updated on several threads at once.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    CORE_LOG(LOG_WARNING, "VehiclePhysics::UpdateControls: %s input %f outside [-1, 1]; clamped", name,
             static_cast<double>(value));
  // This must come before the comparison below, which is false for NaN and would turn it into -1,
  // a full command, instead of 0.
  if (std::isnan(value)) return 0.0f;
  return value > 1.0f ? 1.0f : -1.0f;
}

// Never overshoots for a step that is not negative: from 0.98 towards 1 with a step of 0.03 it
// lands on 1 exactly.
f32 MoveTowards(f32 current, f32 goal, f32 step) { return current + ClampRange(goal - current, -step, step); }

}  // namespace

// ---- EngineLimits and the small utilities ----

namespace {
std::atomic<PowerCurveFn> s_powerCurve{nullptr};
}

// The release store pairs with the acquire load in GetPowerCurve: a thread that sees the new
// pointer also sees everything written before it was installed.
void EngineLimits::SetPowerCurve(PowerCurveFn curve) { s_powerCurve.store(curve, std::memory_order_release); }
PowerCurveFn EngineLimits::GetPowerCurve() { return s_powerCurve.load(std::memory_order_acquire); }

// Rescales the dependent terms in place by new factor over old factor, so repeated calls do not
// compound. With a stored factor of 0.5 and a new one of 0.8 the ratio is 1.6 and a term of 10
// becomes 16; the next call with the same result has ratio 1 and changes nothing. Without an
// installed curve both factors are 1 before the cap.
void EngineLimits::Refresh(f32 mass, f32 engineValueIn, f32 limitInput) {
  const PowerCurveFn curve = GetPowerCurve();
  const f32 f0 = curve ? curve(v[kDriveStartMass], v[kEndMass], mass, engineValueIn) : 1.0f;
  const f32 f1 = curve ? curve(v[kReverseStartMass] + limitInput, v[kEndMass], mass, engineValueIn) : 1.0f;
  const f32 new0 = std::min(v[kFactorCap], f0);
  const f32 new1 = std::min(v[kFactorCap], f1);
  // A factor of 0 would make the ratio infinite: the scaled terms keep their values then.
  const f32 r0 = v[kDrivePower] != 0.0f ? new0 / v[kDrivePower] : 1.0f;
  const f32 r1 = v[kReversePower] != 0.0f ? new1 / v[kReversePower] : 1.0f;
  // The factors are stored only now because the ratios above divide by the old ones.
  v[kDrivePower] = new0;
  v[kReversePower] = new1;
  v[6] *= r0;
  v[13] *= r0;
  v[14] *= r0;
  v[15] *= r1;
  v[16] *= r1;
}

// Adds in eight parallel lanes, folds them pairwise, then adds the tail: 19 floats are two blocks
// of eight and three singles. Float addition is not associative, so another grouping can change
// the last bits of the result. A null or reversed range gives 0.
f32 SumFloats(const f32* begin, const f32* end) {
  if (!begin || !end || end <= begin) return 0.0f;
  f32 lanes[8] = {};
  const f32* p = begin;
  for (; end - p >= 8; p += 8)
    for (int k = 0; k < 8; ++k) lanes[k] += p[k];
  f32 sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  for (; p < end; ++p) sum += *p;
  return sum;
}

// The two early returns also cover lo equal to hi, so the division is never reached with a zero
// width.
f32 LinearStep(f32 x, f32 lo, f32 hi) {
  if (x <= lo) return 0.0f;
  if (x >= hi) return 1.0f;
  return (x - lo) / (hi - lo);
}

// The direction decides in UpdateLegsEngine whether the next command drives or brakes. While the
// speed still points against the target it follows the speed, so a reversal keeps braking until
// the axis has turned round.
void LegsEngineAxis::ClampToTarget(f32 target) {
  direction = SignOf(speed) != SignOf(target) ? ClampRange(speed, -kSpeed130Kmh, kSpeed130Kmh) : target;
}

// Takes the direction from the filtered command and the length from the fastest axis: filtered
// (0.6, 0, 0.8) with a largest speed of 10 gives (6, 0, 8).
btVector3 LegsEngine::GetTargetVelocity() const {
  const LegsEngineAxis* axes[3] = {&lateral, &turn, &forward};
  f32 command[3];
  bool any = false;
  f32 largest = 0.0f;
  for (int i = 0; i < 3; ++i) {
    command[i] = axes[i]->brake > 0.0f ? -axes[i]->brake : axes[i]->drive;
    if (std::fabs(command[i]) >= 0.001f) any = true;
    largest = std::max(largest, std::fabs(axes[i]->speed));
  }
  if (!any) return btVector3(0, 0, 0);
  const f32 len2 = filtered.length2();
  // Written as a negated comparison so that a NaN length also returns zero, as does one too small
  // to divide by.
  if (!(len2 > 1e-12f)) return btVector3(0, 0, 0);
  return filtered / std::sqrt(len2) * largest;
}

// ---- [inputs] ----

void VehiclePhysics::UpdateControls(const DriveInputs& raw, bool brakeInput, f32 steeringTargetInput, f32 auxInputValue,
                                    bool inputsSuppressedFlag, bool rawHoverSteeringFlag,
                                    const DriveModifiers& modifiers) {
  const f32 steering = SanitiseInput(raw.steering, "steering");
  f32 throttle = SanitiseInput(raw.throttle, "throttle");
  const f32 strafe = SanitiseInput(raw.strafe, "strafe");
  const f32 lift = SanitiseInput(raw.lift, "lift");
  if (forceFullThrottle) throttle = 1.0f;
  // Must be saved before SmoothControls overwrites wheelSteering; it then holds the value of the
  // previous tick.
  previousWheelSteering = wheelSteering;
  throttleInput = throttle;
  steeringInput = steering;
  strafeInput = strafe;

  // Only the linear damping changes here. The angular one is read back and kept until the second
  // setDamping call further down, which does the opposite.
  const f32 linearDamping = anchorMode ? kVehicleAnchorDamping : kVehicleLinearDamping;
  m_rigidBody->setDamping(ClampRange(linearDamping, 0.0f, 1.0f), m_rigidBody->getAngularDamping());
  m_rigidBody->setGravity(btVector3(0.0f, -kVehicleGravity * gravityScale, 0.0f));

  const f32 previousTrackSteering = trackSteering;
  inputsSuppressed = inputsSuppressedFlag;
  reverseSteeringAllowed = false;
  rawHoverSteering = false;
  // Both flags were just reset, so a vehicle with wheels and tracks alone keeps them false
  // whatever the caller passed. They have to be settled before SmoothControls, which reads them.
  if (m_augerCount > 0 || !m_hovers.Empty() || !m_legs.Empty() || !m_verticalLegs.Empty()) {
    reverseSteeringAllowed = true;
    rawHoverSteering = rawHoverSteeringFlag;
  }

  // Runs before UpdateDriveState, so the drive direction it looks at is the one committed in the
  // previous tick.
  SmoothControls(throttle, steering, strafe, lift);
  auxInput = auxInputValue;
  steeringTarget = steeringTargetInput;
  brake = brakeInput;
  // Has to precede the reads through `e` below, because Refresh rescales entries of that same
  // array.
  if (refreshEngineLimits) engineLimits.Refresh(Mass(), engineValue, modifiers.limitInput);

  const f32* e = engineLimits.v;
  // The addend goes in before the multiplier: a force of 1000 with addend 200, multiplier 1.5 and
  // power scale 1 gives 1800.
  driveForce = (e[EngineLimits::kForce] + modifiers.powerAddend) * modifiers.powerMultiplier * powerScale;
  auxDriveForce = (e[EngineLimits::kSecondForce] + modifiers.powerAddend) * modifiers.powerMultiplier;
  forwardSpeedLimit = std::min(e[EngineLimits::kSpeed] * modifiers.speedMultiplier * speedFactor, speedCap * maxSpeed);
  totalSpeedLimit = std::min(e[EngineLimits::kTotalSpeed],
                             std::min(forwardSpeedLimit * speedFactor, speedCap * e[EngineLimits::kCapFactor]));
  secondarySpeedLimit = std::min(e[EngineLimits::kSecondarySpeed] * modifiers.speedMultiplier, maxSpeed);
  secondarySpeedCap = std::min(e[EngineLimits::kSecondaryCap], secondarySpeedLimit);
  reverseSpeedRatio = modifiers.reverseSpeedRatio;

  UpdateRunningGear();
  // The drive state has not been advanced yet, so the speed measured here is the overall speed of
  // the previous tick.
  MeasureAcceleration(GetDriveSpeed());
  UpdateDriveState(smoothedThrottle, smoothedStrafe, trackSteering, brake, inputsSuppressed);
  if (brake && inputsSuppressed) {
    suppressedBrake = true;
    holdBrake = true;
  } else {
    suppressedBrake = false;
    // Without brake input the hold still applies once neither the forward nor the lateral group is
    // committed to a direction, that is, when the vehicle stands with nothing requested.
    holdBrake = brake || (driveState.forward.sign == 0 && driveState.lateral.sign == 0);
  }
  // Gets the sanitised throttle rather than the smoothed one, since the legs engine filters its
  // commands itself. It depends on the drive force and speed limits computed above.
  UpdateLegsEngine(throttle, smoothedStrafe, legsSteering);
  // The product is positive only when both values have the same sign, so a reversal or a pass
  // through zero restarts the ramp.
  if (!(previousTrackSteering * trackSteering > 0.0f)) m_trackSteerRampTime = 0.0f;
  UpdateWeightDistribution();
  UpdateGearBox();
  // The flag is cleared before the call so that a mark set again during the evaluation would
  // survive to the next tick.
  if (m_walkerControllerDirty) {
    m_walkerControllerDirty = false;
    m_walker.EvaluateConstructionRules();
  }
  m_gearElementCount = m_wheels.Size() + m_tracks.Size() + m_hovers.Size() + m_legs.Size() + m_verticalLegs.Size();
  UpdateHoverGroups();
  m_rigidBody->setDamping(ClampRange(m_rigidBody->getLinearDamping(), 0.0f, 1.0f), kVehicleLinearDamping);
  for (VehicleWheel* w : m_wheels) w->UpdateTyreForces();
  if (!m_tracks.Empty()) UpdateTracks();
  UpdateHovers();
  UpdateVerticalLegCommands();
  // Legs are handled one after another, so a leg checks its earlier neighbours after their update
  // of this tick and its later ones before it.
  for (VehicleLeg* l : m_legs) {
    // Suppressed inputs only stop new steps from starting; UpdateStep below still runs for each
    // leg.
    if (l->GetStepState() == VehicleLeg::kReady && !inputsSuppressed) {
      bool neighbourSwinging = false;
      for (u32 k : l->Neighbours()) neighbourSwinging = neighbourSwinging || m_legs[k]->IsSwinging();
      if (!neighbourSwinging) l->SetStepState(VehicleLeg::kLiftOff);
    }
    l->UpdateStep();
  }
  UpdatePropellerStability();
  CapAngularSpeed();
  m_walker.Update(throttle, smoothedStrafe, legsSteering);
  m_previousLinearVelocity = m_rigidBody->getLinearVelocity();
  m_weightDistributionDirty = false;
}

// UpdateControls calls this ahead of m_walker.Update, so the tracker commands copied here have not
// had that update of the current tick.
void VehiclePhysics::UpdateVerticalLegCommands() {
  const f32 s = scale.y();
  const f32 len2 = smoothedThrottle * smoothedThrottle + smoothedStrafe * smoothedStrafe;
  // 0 for straight walking, 1 for a pure sidestep: throttle 0.3 and strafe 0.4 give 0.4 / 0.5 =
  // 0.8. With no input it is 0, which avoids dividing by zero.
  const f32 strafeShare = len2 > 1e-12f ? std::fabs(smoothedStrafe) / std::sqrt(len2) : 0.0f;
  for (VehicleVerticalLeg* l : m_verticalLegs) {
    l->forwardCommand = m_walker.forwardTracker.accelerate;
    l->turnCommand = m_walker.turnTracker.accelerate;
    l->sideCommand = m_walker.sideTracker.accelerate;
    const VerticalLegDesc& d = l->Desc();
    f32 t = d.walkStepTime;
    if (m_walker.gaitState == 2) {
      t = d.runStepTime;
    } else {
      // Blends from the walking to the strafing time: 0.5 s and 0.7 s with a share of 0.8 give
      // 0.66 s. The run time above is used unblended.
      t += (d.strafeStepTime - t) * strafeShare;
    }
    // A larger vehicle steps more slowly, a smaller one only slightly faster: scale 4 doubles the
    // time, scale 0.5 multiplies it by about 0.87. A scale that is not positive leaves it alone.
    if (s != 1.0f && s > 0.0f) t *= s > 1.0f ? std::sqrt(s) : std::pow(s, 0.2f);
    l->SetStepTime(t);
  }
}

// ---- [smoothing] ----

f32 VehiclePhysics::GetSmoothingTimeMultiplier() const {
  // Only steerable wheels count, and the result stretches or shortens every smoothing time used by
  // Smooth, including those of tracks, legs and propellers.
  u32 swivel = 0;
  for (const VehicleWheel* w : m_wheels)
    if (w->IsSteerable()) ++swivel;
  const f32 cap = Car_Physics_Wheels_SmoothingTimeMaxMul.value.f;
  const f32 x =
      ClampRange(static_cast<f32>(swivel) * Car_Physics_Wheels_SmoothingTimeMulPerSwivelWheel.value.f, -cap, cap);
  // The two branches mirror each other and meet at 1, so the multiplier stays positive: x = 0.5
  // gives 1.5 and x = -0.5 gives 1 / 1.5, about 0.67.
  return x >= 0.0f ? 1.0f + x : 1.0f / (1.0f - x);
}

// Moves linearly towards the target at k / t per second, where t is the configured time for a
// change of 1 and k collects the influences of speed and mass. With k = 1, t = 0.2 s and a tick of
// 0.01 s the step is 0.05.
f32 VehiclePhysics::Smooth(f32 target, f32 current, const CarPhysicsSettings::SteerSmoothing& s, f32 dt, f32 mass,
                           f32 speed) const {
  const f32 m = GetSmoothingTimeMultiplier();
  // Strictly positive, so a value leaving 0 or a target of 0 counts as returning and uses the
  // return time and factor.
  const bool same = target * current > 0.0f;
  const f32 t = m * (same ? s.smoothingTime : s.returnSmoothingTime);
  // A time of zero switches the smoothing off and also keeps t from being a zero divisor below.
  if (t <= 0.0f) return target;
  const f32 returnFactor = totalSpeedLimit > 0.0f
                               ? 1.0f + ClampRange(speed / totalSpeedLimit, 0.0f, 1.0f) * s.returnSpeedInfluenceCoef
                               : 1.0f;
  const f32 threshold = s.speedInfluenceThreshold * kKmhToMs;
  f32 k;
  if (threshold <= 0.0f || std::fabs(current) >= std::fabs(target)) {
    k = same ? 1.0f : returnFactor;
  } else {
    // Limits how fast a steering angle may grow at speed: threshold 10 m/s, speed 19 m/s and
    // current 0.2 give 1.2 / 20 * 10 = 0.6. The rate rises as the steering builds up.
    k = same ? ClampRange((std::fabs(current) + 1.0f) / (speed + 1.0f) * threshold, 0.0f, 1.0f) : returnFactor;
  }
  const f32 slowFrom = s.speedForSlowingCoef * kKmhToMs;
  if (slowFrom > 0.0f) {
    f32 o;
    // The order of these tests matters: if slowFrom is at or above 240 km/h, each speed meets one
    // of the first two branches and the division by their difference is not reached.
    if (speed <= slowFrom) {
      o = 0.0f;
    } else if (speed >= kSpeed240Kmh) {
      o = 1.0f;
    } else {
      o = (speed - slowFrom) / (kSpeed240Kmh - slowFrom);
    }
    k = k / (o * s.slowingCoef + 1.0f);
  }
  // The influence value is the rate factor at the target mass: 0.5 halves the rate there, heavier
  // vehicles turn slower still, and 1 has no effect. It is a divisor, so 0 must skip the step.
  if (s.massInfluence.targetMass > 0.0f && s.massInfluence.value > 0.0f)
    k = k / ((1.0f - s.massInfluence.value) / s.massInfluence.value * mass / s.massInfluence.targetMass + 1.0f);
  // The lower bound holds whatever the time, speed or mass: a steady target is reached from 0 to 1
  // in at most 34 ticks.
  const f32 step = std::max(k * dt / t, kMinSmoothingStep);
  return MoveTowards(current, target, step);
}

void VehiclePhysics::SmoothControls(f32 throttle, f32 steering, f32 strafe, f32 lift) {
  const f32 dt = StepTime();
  const f32 mass = Mass();
  const f32 speed = m_rigidBody->getLinearVelocity().length();
  const CarPhysicsSettings& settings = CarPhysicsSettings::Global();
  // Only the wheels mirror their steering in reverse; tracks, propellers and legs below take the
  // input as given.
  const f32 wheelInput = reverseSteeringAllowed && driveState.forward.sign < 0 ? -steering : steering;
  wheelSteering = Smooth(wheelInput, wheelSteering, settings.wheelSteering, dt, mass, speed);
  trackSteering = Smooth(steering, trackSteering, settings.trackSteering, dt, mass, speed);
  propellerSteering = Smooth(steering, propellerSteering, settings.propellerSteering, dt, mass, speed);
  if (!m_legs.Empty() || !m_verticalLegs.Empty()) {
    legsSteering = Smooth(steering, legsSteering, settings.legsSteering, dt, mass, speed);
  } else {
    // Smooth needs the old value, which the next line overwrites with the raw steering.
    const f32 previous = legsSteering;
    legsSteering = steering;
    if (!m_hovers.Empty() && !rawHoverSteering)
      legsSteering = Smooth(steering, previous, settings.hoverSteering, dt, mass, speed);
  }
  const f32 time = Car_Physics_SmoothControl_Time.value.f;
  if (time > 0.0f) {
    // The time is that of a full change of 1: 0.5 s with a tick of 0.01 s gives a step of 0.02, so
    // 50 ticks from rest to full throttle.
    const f32 step = dt / time;
    smoothedLift = MoveTowards(smoothedLift, lift, step);
    smoothedStrafe = MoveTowards(smoothedStrafe, strafe, step);
    smoothedThrottle = MoveTowards(smoothedThrottle, throttle, step);
  } else {
    // Unsmoothed: lift passes through like the other two.
    smoothedLift = lift;
    smoothedStrafe = strafe;
    smoothedThrottle = throttle;
  }
}

// ---- [drive state] ----

void VehiclePhysics::UpdateDriveState(f32 throttle, f32 strafe, f32 trackSteer, bool brakeFlag, bool suppressed) {
  // Each group keeps an unsigned speed and a separate committed sign. Requests are first split
  // into drive or brake against that sign, then the signs are updated, the force is shared out,
  // the speeds advance and are capped, and the signed results are derived last.
  DriveState& ds = driveState;
  const f32 dt = StepTime();
  const btVector3 velocity = m_rigidBody->getLinearVelocity();
  const f32 vForward = velocity.dot(GetWorldForwardAxis());
  // Left is the positive lateral direction, hence the minus on the right axis.
  const f32 vLateral = -velocity.dot(GetWorldRightAxis());
  const f32 yawRate = m_rigidBody->getAngularVelocity().dot(GetWorldUpAxis());
  const bool augers = m_augerCount > 0;
  const u32 trackCount = m_tracks.Size();

  f32 E = throttle;
  f32 J = augers ? strafe : 0.0f;
  f32 F = trackSteer;
  if (suppressed) E = J = F = 0.0f;

  // Opposition: a request against the committed direction of the other group brakes that group.
  f32 lateralRequest = J;
  f32 forwardRequest = E;
  // Example: committed forward and left, throttle -1 and no strafe. The lateral request becomes -1
  // too, so both groups brake instead of the vehicle sliding on sideways.
  if (J == 0.0f && ds.forward.sign != 0 && ds.lateral.sign != 0 && static_cast<f32>(ds.forward.sign) * E < 0.0f) {
    lateralRequest = static_cast<f32>(-ds.lateral.sign);
  } else if (E == 0.0f && ds.forward.sign != 0 && ds.lateral.sign != 0 &&
             static_cast<f32>(ds.lateral.sign) * J < 0.0f) {
    forwardRequest = static_cast<f32>(-ds.forward.sign);
  }

  const bool brakeRouting = brakeFlag && !augers && m_hovers.Empty() && m_legs.Empty();
  auto route = [brakeRouting](DriveGroup& g, f32 request) {
    g.drive = 0.0f;
    g.brake = 0.0f;
    if (request == 0.0f) return;
    // An uncommitted group has sign 0, the product is 0 and the request drives at once. Drive and
    // brake are never both set here.
    if (static_cast<f32>(g.sign) * request >= 0.0f && !brakeRouting) {
      g.drive = std::fabs(request);
    } else {
      g.brake = std::fabs(request);
    }
  };
  route(ds.lateral, lateralRequest);
  route(ds.forward, forwardRequest);

  const f32 previousLateralDriveSign = ds.lateral.driveSign;
  const f32 previousForwardDriveSign = ds.forward.driveSign;
  // Must run after both groups are routed, since it tests their drive. A group rolling forward
  // with reverse requested keeps its sign and brakes; once it stands the sign drops to 0, and the
  // next tick commits to the new direction.
  auto commit = [&](DriveGroup& g, f32 request, f32 measured, f32 otherRequest) {
    if (g.sign == 0) {
      g.sign = SignOf(request);
      return;
    }
    if (g.drive > 0.0f) return;
    // With augers, a group that is no longer driven keeps its direction while the other group is
    // requested, it still has 1 m/s or more, and both request signs match what was driven in the
    // last tick.
    if (augers && otherRequest != 0.0f && g.speed >= 1.0f &&
        static_cast<f32>(SignOf(lateralRequest)) == previousLateralDriveSign &&
        static_cast<f32>(SignOf(forwardRequest)) == previousForwardDriveSign)
      return;
    if (std::fabs(measured) < kStandingSpeed || g.speed <= 0.0f) g.sign = 0;
  };
  commit(ds.lateral, lateralRequest, vLateral, forwardRequest);
  commit(ds.forward, forwardRequest, vForward, lateralRequest);

  // Replaces the routed brake value. The brake is taken off the speed in m/s per tick, so steering
  // wheels brake at a tenth of the straight-line strength, apart from the reserve.
  if (brakeFlag && !m_wheels.Empty()) ds.forward.brake = wheelSteering != 0.0f ? 0.1f : 1.0f;

  // The turn group steers tracked vehicles; without tracks it rests.
  bool turnRuns = false;
  // The experimental rule lets the vehicle turn while still committed to a direction, provided
  // that direction's input is released and there is steering. The other rule waits until both
  // groups are uncommitted.
  if (Physics_Track_ExperimentalLogic.value.i != 0) {
    turnRuns = trackCount > 0 &&
               !((ds.forward.sign != 0 && throttleInput != 0.0f) || (ds.lateral.sign != 0 && strafeInput != 0.0f) ||
                 ((ds.forward.sign != 0 || ds.lateral.sign != 0) && steeringInput == 0.0f));
  } else {
    turnRuns = trackCount > 0 && ds.forward.sign == 0 && ds.lateral.sign == 0;
  }
  // Clearing speed and request together also makes the sign test below release the turn direction
  // in this same tick.
  if (!turnRuns) {
    ds.turn.speed = 0.0f;
    F = 0.0f;
  }
  ds.turn.drive = 0.0f;
  ds.turn.brake = 0.0f;
  if (F != 0.0f) {
    if (static_cast<f32>(ds.turn.sign) * F >= 0.0f) {
      ds.turn.drive = std::fabs(F);
    } else {
      ds.turn.brake = std::fabs(F);
    }
  }
  if (ds.turn.sign == 0) {
    ds.turn.sign = SignOf(F);
  } else if (ds.turn.drive <= 0.0f && (std::fabs(yawRate) < kStandingSpeed || ds.turn.speed <= 0.0f)) {
    ds.turn.sign = 0;
  }

  // Braking groups contribute nothing. Equal forward and lateral drive gives about 0.71 on each
  // axis, so driving diagonally adds no length.
  btVector3 direction(ds.lateral.drive, ds.turn.drive, ds.forward.drive);
  const f32 directionLen2 = direction.length2();
  ds.direction = directionLen2 > 0.0f ? direction / std::sqrt(directionLen2) : btVector3(0, 0, 0);

  const u32 supports = m_wheels.Size() + trackCount;
  const f32 brakeTerm = engineLimits.v[EngineLimits::kBrake];
  // The mean reserve of the supports plus a brake part that grows with their number: four supports
  // with a sum of 800, a brake term of 100 and brake 0.5 give 200 + 200 = 400. With no supports
  // both parts are 0.
  auto reserveOf = [&](const DriveGroup& g, bool alongRolling) {
    f32 sum = 0.0f;
    for (const VehicleWheel* w : m_wheels) sum += w->GetDriveReserve(alongRolling);
    for (const VehicleTrack* t : m_tracks) sum += t->GetDriveReserve(alongRolling);
    const f32 mean = supports > 0 ? sum / static_cast<f32>(supports) : 0.0f;
    return mean + static_cast<f32>(supports) * brakeTerm * g.brake;
  };
  ds.lateral.reserve = reserveOf(ds.lateral, false);
  ds.turnLimit = 0.1f * driveForce;
  ds.forward.reserve = reserveOf(ds.forward, true);

  // Needs the normalised direction and the speeds before they advance; it fills the targets that
  // `advance` reads.
  DistributeDrive();

  // The reverse-wheel bonus is off unless its switch is on: the largest of the tracks' parts along
  // the group's axis (left for the lateral group), never below 0; the forward group's also reaches
  // the largest wheel rim speed.
  const bool bonusOn = Car_Physics_Tracks_EnableReverseWheelInfluence.value.i != 0;
  auto trackBonus = [&](const DriveGroup& g, const btVector3& axis, bool alongRolling) {
    f32 bonus = 0.0f;
    for (const VehicleTrack* t : m_tracks) {
      f32 b = t->GetReverseWheelBonus(axis, alongRolling);
      if (g.sign < 0) b = -b;
      bonus = std::max(bonus, b);
    }
    return bonus;
  };
  const f32 lateralBonus =
      bonusOn && ds.lateral.sign != 0 ? trackBonus(ds.lateral, -GetWorldRightAxis(), false) : 0.0f;
  f32 forwardBonus = bonusOn && ds.forward.sign != 0 ? trackBonus(ds.forward, GetWorldForwardAxis(), true) : 0.0f;
  if (bonusOn && ds.forward.sign != 0) {
    for (const VehicleWheel* w : m_wheels) {
      f32 rim = w->m_angularSpeed * w->m_radius;
      if (ds.forward.sign < 0) rim = -rim;
      forwardBonus = std::max(forwardBonus, rim);
    }
  }
  const f32 inverseMass = m_rigidBody->getInvMass();
  // Works on the unsigned speed, so the measured velocity is first multiplied by the sign. The old
  // speed is kept because the acceleration below is the difference of the two.
  auto advance = [&](DriveGroup& g, f32 measured, f32 limit, f32 bonus, bool rolls) {
    g.previousSpeed = g.speed;
    if (g.sign == 0) g.speed = 0.0f;
    const bool drives = g.drive > 0.0f;
    // Braking the wheels loses the spin the drive ran up above the ground's speed at once: the
    // brake then works down from the speed the car rolls at, not from the wheelspin's, which at full
    // throttle lay many m/s above it and kept the car rolling on unbraked for a third of a second.
    if (rolls && !drives && g.brake > 0.0f)
      g.speed = std::min(g.speed, std::max(static_cast<f32>(g.sign) * measured, 0.0f));
    // Coasting, braking or exceeding the total limit loses speed per tick: an inverse mass of
    // 0.001 and a reserve of 400 take off 0.4 + 0.1 = 0.5 m/s.
    if (!drives || g.speed > totalSpeedLimit) {
      g.speed -= inverseMass * g.reserve + 0.1f;
    } else {
      // When the reserve exceeds the target the speed may fall even under drive, but by no more
      // than 0.1 m/s per tick at full drive.
      g.speed += std::max((g.target - g.reserve) * inverseMass, -0.1f) * g.drive;
      const f32 influence = Car_Physics_ReverseWheelInfluence.value.f;
      if (influence > 0.0f && bonus > g.speed) g.speed = std::min(g.speed + influence * dt, bonus);
    }
    g.speed -= g.brake;
    // An undriven group keeps at least 1% of the speed the body really moves at in the committed
    // direction. The limit is applied after this floor and wins over it.
    const f32 floor = drives ? 0.0f : 0.01f * std::max(static_cast<f32>(g.sign) * measured, 0.0f);
    g.speed = std::min(std::max(g.speed, floor), limit);
  };
  advance(ds.lateral, vLateral, forwardSpeedLimit, lateralBonus, false);
  advance(ds.turn, yawRate, forwardSpeedLimit, 0.0f, false);
  advance(ds.forward, vForward, ds.forward.sign < 0 ? forwardSpeedLimit * reverseSpeedRatio : forwardSpeedLimit,
          forwardBonus, !m_wheels.Empty());
  // Placed before the loop below so that accelerations and signed speeds are derived from the
  // capped values.
  CapTotalSpeed();

  DriveGroup* groups[3] = {&ds.lateral, &ds.turn, &ds.forward};
  for (DriveGroup* g : groups) {
    g->acceleration = dt > 0.0f ? (g->speed - g->previousSpeed) / dt : 0.0f;
    g->signedSpeed = static_cast<f32>(g->sign) * g->speed;
    CORE_CHECK(std::isfinite(g->acceleration) && std::isfinite(g->signedSpeed));
  }

  const f32 step = Car_Physics_ShneksDirMovementStep.value.f;
  const f32 goal[2] = {static_cast<f32>(SignOf(J)) * ds.direction.x(), static_cast<f32>(SignOf(E)) * ds.direction.z()};
  f32 current[2] = {ds.augerDirection.x(), ds.augerDirection.z()};
  for (int i = 0; i < 2; ++i) {
    // A reversed goal drops the old value at once instead of winding it down: from 0.8 towards -1
    // with a step of 0.1 the result is -0.1.
    if (goal[i] * current[i] < 0.0f) current[i] = 0.0f;
    current[i] = MoveTowards(current[i], goal[i], step);
  }
  ds.augerDirection = btVector3(current[0], 0.0f, current[1]);

  ds.overallSpeed = std::max(ds.turn.signedSpeed, std::sqrt(ds.lateral.signedSpeed * ds.lateral.signedSpeed +
                                                            ds.forward.signedSpeed * ds.forward.signedSpeed));
  // Written last because the next tick's commit compares its requests with these signs; a group
  // that is not driven stores 0.
  for (DriveGroup* g : groups) g->driveSign = static_cast<f32>(SignOf(static_cast<f32>(g->sign) * g->drive));
}

void VehiclePhysics::DistributeDrive() {
  DriveState& ds = driveState;
  DriveGroup* groups[3] = {&ds.lateral, &ds.turn, &ds.forward};
  if (ds.direction.isZero() || forwardSpeedLimit <= kNoDriveLimit) {
    for (DriveGroup* g : groups) g->target = 0.0f;
    return;
  }
  const btVector3 speeds(ds.lateral.speed, ds.turn.speed, ds.forward.speed);
  // The share of the wanted speed each axis still lacks: at 6 m/s of a wanted 8 it is 0.25. Axes
  // that want almost nothing get 0, which also avoids dividing by zero.
  auto remaining = [&](const btVector3& d) {
    btVector3 r(0, 0, 0);
    for (int i = 0; i < 3; ++i)
      if (d[i] >= kVehicleEpsilon) r[i] = std::max(1.0f - speeds[i] / d[i], 0.0f);
    return r;
  };
  // The overall speed is still the previous tick's, as UpdateDriveState refreshes it after this
  // call.
  btVector3 d = ds.overallSpeed * ds.direction;
  btVector3 r = remaining(d);
  // When the present speed is already split as wanted, hardly anything remains, so the shares are
  // taken against the total limit instead.
  if (r.length2() < 0.01f) {
    d = totalSpeedLimit * ds.direction;
    r = remaining(d);
  }
  const btVector3 reached(std::min(d.x(), speeds.x()), std::min(d.y(), speeds.y()), std::min(d.z(), speeds.z()));
  // The force falls linearly with the speed reached: 10000 at 15 of 20 m/s leaves 2500. An axis
  // above its wanted part counts only up to that part.
  const f32 available = driveForce * (1.0f - reached.length() / forwardSpeedLimit);
  const btVector3 along = r.length2() > 0.0f ? r.normalized() : ds.direction;
  for (int i = 0; i < 3; ++i) groups[i]->target = available * along[i];
}

// Slows only the groups above their share of the limit. Limit 10, direction straight ahead,
// forward 9 and lateral 6: only lateral is over, the room is 100 - 81 = 19, k = sqrt(19 / 36),
// about 0.73, and lateral falls to about 4.36, for a total of 10.
void VehiclePhysics::CapTotalSpeed() {
  DriveState& ds = driveState;
  DriveGroup* groups[3] = {&ds.lateral, &ds.turn, &ds.forward};
  const f32 limit = totalSpeedLimit;
  f32 len2 = 0.0f;
  for (DriveGroup* g : groups) len2 += g->speed * g->speed;
  if (!(len2 > limit * limit)) return;
  f32 fixed = 0.0f;
  f32 excess = 0.0f;
  bool over[3];
  for (int i = 0; i < 3; ++i) {
    over[i] = groups[i]->speed > ds.direction[i] * limit + kVehicleEpsilon;
    (over[i] ? excess : fixed) += groups[i]->speed * groups[i]->speed;
  }
  if (excess <= 0.0f) return;
  const f32 room = limit * limit - fixed;
  const f32 k = room > 0.0f ? std::sqrt(room / excess) : 0.0f;
  for (int i = 0; i < 3; ++i)
    if (over[i]) groups[i]->speed *= k;
  len2 = 0.0f;
  for (DriveGroup* g : groups) len2 += g->speed * g->speed;
  CORE_CHECK(std::isfinite(len2) && std::sqrt(len2) <= std::max(limit, 0.0f) + 0.01f + std::sqrt(fixed));
}

// ---- [legs engine] ----

void VehiclePhysics::UpdateLegsEngine(f32 throttle, f32 strafe, f32 legsSteer) {
  // Unlike the drive groups, these axes carry signed speeds. The order is commands, force, speeds,
  // filter and then directions, and the directions set at the end decide drive or brake in the
  // next tick.
  LegsEngine& le = legsEngine;
  le.turnCommand = (throttle < 0.0f && legsSteer != 0.0f && !reverseSteeringAllowed) ? -legsSteer : legsSteer;
  LegsEngineAxis* axes[3] = {&le.lateral, &le.turn, &le.forward};
  const f32 commands[3] = {strafe, le.turnCommand, throttle};
  for (int i = 0; i < 3; ++i) {
    LegsEngineAxis& a = *axes[i];
    a.drive = 0.0f;
    a.brake = 0.0f;
    const f32 c = commands[i];
    if (c == 0.0f) {
      // An axis without a command slows gently: 0.1 becomes a step of 1 m/s per tick in the
      // braking below, against 10 for a full opposing command.
      if (a.speed != 0.0f) a.brake = 0.1f * static_cast<f32>(SignOf(a.speed));
    } else if (c * a.direction >= 0.0f) {
      a.drive = c;
    } else {
      a.brake = -c;
    }
  }
  // Reads the drive and brake values just set, but speeds and filter of the previous tick. The
  // force then fades to zero as the fastest component nears the forward limit.
  const btVector3 previousVelocity = le.GetTargetVelocity();
  const f32 largest = std::max(std::fabs(previousVelocity.x()),
                               std::max(std::fabs(previousVelocity.y()), std::fabs(previousVelocity.z())));
  le.driveForce = forwardSpeedLimit > kNoDriveLimit ? (1.0f - largest / forwardSpeedLimit) * driveForce : 0.0f;

  const btVector3 velocity = m_rigidBody->getLinearVelocity();
  const f32 measured[3] = {-velocity.dot(GetWorldRightAxis()), m_rigidBody->getAngularVelocity().y(),
                           velocity.dot(GetWorldForwardAxis())};
  const f32 mass = Mass();
  for (int i = 0; i < 3; ++i) {
    LegsEngineAxis& a = *axes[i];
    if (a.drive != 0.0f && (a.speed == 0.0f || SignOf(a.drive) == SignOf(a.speed))) {
      a.speed += std::max(le.driveForce / mass, -0.1f) * a.drive;
      // If the body already moves faster in the commanded direction, the axis adopts that speed,
      // so the engine does not hold it back: 3 with a measured 5 becomes 5.
      if (std::fabs(measured[i]) > std::fabs(a.speed) && SignOf(measured[i]) == SignOf(a.speed) &&
          SignOf(measured[i]) == SignOf(a.drive))
        a.speed = measured[i];
    }
    a.speed = ClampRange(a.speed, -totalSpeedLimit, totalSpeedLimit);
    if (a.brake != 0.0f) {
      const f32 step = 10.0f * std::fabs(a.brake);
      // Stops at zero within one step instead of swinging past it: with a step of 1, a speed of 5
      // becomes 4 and 0.7 becomes 0.
      a.speed = std::fabs(a.speed) <= step ? 0.0f : a.speed - step * static_cast<f32>(SignOf(a.speed));
    }
    CORE_CHECK(std::isfinite(a.speed));
  }
  const f32 gear = Car_Physics_LegsEngine_GearRatio.value.f;
  auto command = [](const LegsEngineAxis& a) { return a.brake != 0.0f ? -a.brake : a.drive; };
  // Lateral and forward approach their command by the gear share per tick, with 0.2 from 0 to 1
  // going 0.2, 0.36 and so on; the turn command passes unfiltered.
  le.filtered = btVector3(le.filtered.x() + (command(le.lateral) - le.filtered.x()) * gear, command(le.turn),
                          le.filtered.z() + (command(le.forward) - le.filtered.z()) * gear);
  const btVector3 target = le.GetTargetVelocity();
  le.lateral.ClampToTarget(target.x());
  le.turn.ClampToTarget(target.y());
  le.forward.ClampToTarget(target.z());
}

// ---- [measurement] ----

f32 VehiclePhysics::GetDriveSpeed() const { return driveState.overallSpeed; }

// Keeps a time measured in ticks and one predicted by formula, both for accelerating from `from`
// to `to`. A negative setting turns both off; zero means up to the total speed limit.
void VehiclePhysics::MeasureAcceleration(f32 speed) {
  f32 to = Car_Physics_MeasureAcceleration.value.f * kKmhToMs;
  if (to < 0.0f) return;
  if (to == 0.0f) to = totalSpeedLimit;
  const f32 from = Car_Physics_MeasureAccelerationFrom.value.f * kKmhToMs;
  const f32 dt = StepTime();
  const i32 tick = static_cast<i32>(world->SubStepCounter());
  if (speed > from) {
    if (accelerationStartTick == 0) {
      accelerationStartTick = tick;
      measuredAccelerationTime = 0.0f;
    }
    // A time of 0 means the run is still open, so only the first tick at the goal speed is
    // recorded. Falling back to the start speed re-arms the run but leaves the last result
    // readable.
    if (speed >= to && measuredAccelerationTime == 0.0f)
      measuredAccelerationTime = static_cast<f32>(tick - accelerationStartTick) * dt;
  } else {
    accelerationStartTick = 0;
  }
  const f32 mass = Mass();
  if (forwardSpeedLimit <= kNoDriveLimit || !(mass > 0.0f) || mass == FLT_MAX) {
    predictedAccelerationTime = 0.0f;
    return;
  }
  // Assumes each tick adds F / m * (1 - v / limit), the fading of DistributeDrive, so the tick
  // count to reach v is log(1 - v / limit) / log(1 - F / (limit * m)). With F / m = 1, limit 20
  // and v = 10 that is about 13.5 ticks.
  const f32 denominator = std::log(1.0f - driveForce / (forwardSpeedLimit * mass));
  auto p = [&](f32 v) { return dt * std::log(1.0f - v / forwardSpeedLimit) / denominator; };
  const f32 predicted = p(to) - p(from);
  // A goal at or above the forward limit makes the logarithm infinite or undefined, and the
  // prediction is then reported as 0.
  predictedAccelerationTime = std::isfinite(predicted) ? predicted : 0.0f;
}
