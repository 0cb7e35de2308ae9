// The walker controller: trackers, gait, dash, leg values, construction rules and its rows.
#include "Engine/VehiclePhysics/WalkerController.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"

namespace {
// (38.889 m/s)²: above 140 km/h the walker goes to its turn gait.
constexpr f32 kOverSpeedSq = 1512.3457f;
// The factors of 2.0f * blendTimer elsewhere are 1 / 0.5, so they give a weight that falls from 1
// to 0. Changing this time means changing them too.
constexpr f32 kBlendTime = 0.5f;
const btVector3 kUp(0, 1, 0);
f32 Sgn(f32 x) { return static_cast<f32>(SignOf(x)); }
// Stops at exactly 0, which is why the callers can test their timers with == 0.0f.
f32 Down(f32 t, f32 dt) { return std::max(t - dt, 0.0f); }
}  // namespace

// ---- trackers ----

void InputTracker::SetInput(f32 input, bool braking) {
  // Both are cleared first, so at most one of accelerate and brake is nonzero after the call.
  accelerate = 0.0f;
  brake = 0.0f;
  if (braking) {
    // The brake takes the sign of value because Integrate subtracts 10 * brake: 0.05 takes 0.5 off
    // the magnitude per call.
    brake = 0.05f * Sgn(value);
  } else if (input != 0.0f) {
    // A reference of 0 counts as agreement, so input from rest accelerates instead of braking.
    if (input * reference >= 0.0f) {
      accelerate = input;
    } else {
      // Negating the opposing input gives the brake the sign of reference. With reference 5 and
      // input -1 the brake is 1, and Integrate takes up to 10 off a positive value.
      brake = -input;
    }
  } else if (value != 0.0f) {
    // With no input the value runs down by 1.0 per call, twice the step of the braking case above.
    brake = 0.1f * Sgn(value);
  }
}

// Steps are per call, with no time step in them. The order matters: accelerate, catch up with the
// body, clamp, discard a non-finite result, and brake last so that braking works on an already
// limited value.
void InputTracker::Integrate(f32 measured, f32 limit, f32 force, f32 mass) {
  const f32 c = accelerate;
  // A value opposing the command is left for the brake to bring down. A negative force, which
  // UpdateTrackers passes once the target is past the limit, shrinks the value by at most 0.1 *
  // |c| per call.
  if (c != 0.0f && value * c >= 0.0f) value += std::max(2.0f * force / mass, -0.1f) * c;
  // If the body already moves faster than the tracker, in the direction of both value and command,
  // the tracker jumps to the real speed rather than lagging behind it.
  if (std::fabs(measured) > std::fabs(value) && measured * value > 0.0f && measured * c > 0.0f) value = measured;
  value = ClampRange(value, -std::fabs(limit), std::fabs(limit));
  // A NaN kept here would feed itself back into every later tick, so it is reset to 0.
  if (!std::isfinite(value)) value = 0.0f;
  if (brake != 0.0f) {
    const f32 v = value - 10.0f * brake;
    // Braking ends at 0 and never crosses it: value 0.6 with brake 0.1 gives v = -0.4, which
    // becomes 0.
    value = value > 0.0f ? std::max(v, 0.0f) : (value < 0.0f ? std::min(v, 0.0f) : 0.0f);
  }
}

// Evaluates the curve by repeated interpolation between neighbours (de Casteljau) and overwrites p
// as it goes, so callers must pass a scratch copy.
btVector3 BezierPoint2(btVector3* p, u32 count, f32 t) {
  // Without this test count - 1 would wrap round to the largest u32 and the loop would run far
  // past the array.
  if (count == 0) return btVector3(0, 0, 0);
  for (u32 k = count - 1; k >= 1; --k)
    for (u32 j = 0; j < k; ++j) p[j] = p[j] + (p[j + 1] - p[j]) * t;
  return p[0];
}

// ---- operations ----

void WalkerController::StartStop(f32 duration) {
  // A second call during a stop does not extend it, and a zero duration starts nothing.
  if (stopActive || duration == 0.0f) return;
  turnTorque = heightOffset = strideFactor = 0.0f;
  for (u32 i = 0; i < owner->VerticalLegCount(); ++i) owner->VerticalLeg(i)->driveValue = 0.0f;
  stopTimer = duration;
  stopActive = true;
  // The state is set directly, without a blend. While stopActive holds, UpdateGaitState keeps
  // choosing state 3.
  gaitState = 3;
  blendTimer = 0.0f;
}

void WalkerController::EndStop() {
  if (!stopActive) return;
  // This must be cleared before UpdateGaitState runs, which would otherwise pick state 3 again at
  // once.
  stopActive = false;
  // A running blend makes UpdateGaitState return early, so it is cut short here to let a new gait
  // be chosen in this call.
  blendTimer = 0.0f;
  stopTimer = 0.0f;
  UpdateGaitState();
}

void WalkerController::SetHoldPosition() {
  // FillRows pulls the body towards the stored x and z. The stored y serves only as the base for
  // walkerHeightLimit.
  holdingPosition = true;
  holdPosition = owner->RigidBody()->getCenterOfMassPosition();
}

void WalkerController::ClearHoldPosition() {
  holdingPosition = false;
  holdPosition.setZero();
}

// Uses the push duration, not the dashCooldownTime that a fired dash sets. UpdateDash gathers no
// charge until it runs out.
void WalkerController::ArmDashCooldown() { dashCooldown = owner->dashPushDuration; }

// ---- per tick ----

void WalkerController::Update(f32 forward, f32 side, f32 turn) {
  VehiclePhysics& v = *owner;
  const u32 legs = v.VerticalLegCount();
  // Without legs nothing advances, the timers included.
  if (legs == 0) return;
  const f32 dt = v.StepTime();
  btRigidBody* body = v.RigidBody();
  // While recovery is active the spin clamp below is skipped and StabilisationRowsWanted refuses
  // its rows.
  if (recoveryActive) {
    recoveryTimer = Down(recoveryTimer, dt);
    if (recoveryTimer == 0.0f) recoveryActive = false;
  }
  if (stopActive) {
    stopTimer = Down(stopTimer, dt);
    if (stopTimer == 0.0f) EndStop();
  }
  // Follows smoothedLift by at most 0.05 per tick, so a jump from 0 to 1 takes about 20 ticks to
  // arrive.
  followedLift += ClampRange(v.smoothedLift - followedLift, -0.05f, 0.05f);
  if (turn != 0.0f && !v.reverseSteeringAllowed && forward < 0.0f) turn = -turn;
  turnInput = turn;
  forwardTracker.SetInput(forward, v.holdBrake);
  sideTracker.SetInput(side, v.holdBrake);
  // Makes the same choice as InputTracker::SetInput but without its braking case, so holdBrake
  // does not slow the turn.
  turnTracker.accelerate = turnTracker.brake = 0.0f;
  if (turn != 0.0f) {
    if (turn * turnTracker.reference >= 0.0f) {
      turnTracker.accelerate = turn;
    } else {
      turnTracker.brake = -turn;
    }
  } else if (turnTracker.value != 0.0f) {
    turnTracker.brake = 0.1f * Sgn(turnTracker.value);
  }
  // Runs before groundedRatio is refreshed below, so the yaw limit works with the ratio of the
  // previous tick.
  UpdateTrackers();
  // Recovers by 0.075 per tick: a dip of -1.3 is back at 0 after 18 ticks.
  brakeDip = std::min(brakeDip + 0.075f, 0.0f);
  // Only the tick on which holdBrake goes on starts a dip. Keeping it held lets the dip recover.
  if (v.holdBrake && v.holdBrake != previousHoldBrake) brakeDip = -1.3f;
  previousHoldBrake = v.holdBrake;
  bool grounded = false;
  // One leg in contact is enough to count as grounded.
  for (u32 i = 0; i < legs; ++i) grounded = grounded || v.VerticalLeg(i)->GetContactObject() != nullptr;
  // A copy from before the clamp, so smoothedYawRate below still sees the full spin.
  const btVector3 omega = body->getAngularVelocity();
  if (!recoveryActive && v.BodyDynamic()) {
    btVector3 w = omega;
    // Yaw is limited even in the air, with 0.5 of room above steerSpeedLimit. The x and z parts
    // are limited only when grounded, so the body can tumble freely once no leg touches.
    w.setY(ClampRange(w.y(), -(steerSpeedLimit + 0.5f), steerSpeedLimit + 0.5f));
    if (grounded) {
      w.setX(ClampRange(w.x(), -1.25f, 1.25f));
      w.setZ(ClampRange(w.z(), -1.25f, 1.25f));
    }
    body->setAngularVelocity(w);
  }
  smoothedYawRate += (std::fabs(v.GetWorldUpAxis().dot(omega)) - smoothedYawRate) * 0.05f;
  smoothedVelocity += (body->getLinearVelocity() - smoothedVelocity) * 0.2f;
  smoothedSpeed = smoothedVelocity.length();
  // The ratio moves only when every leg sets disableRotationInAir. After leaving the ground it
  // goes 1, 0.875, 0.766 and so on, and takes the yaw limit in UpdateTrackers down with it.
  if (rotationInAirOff) groundedRatio += ((grounded ? 1.0f : 0.0f) - groundedRatio) * 0.125f;
  walkerCount = static_cast<i32>(std::min(legs, 4u));
  UpdateGaitState();
  // The dash goes before the leg values because both gait branches read its charge and busy state
  // in the same tick.
  UpdateDash();
  if (gaitState == 3) {
    UpdateTurnGait();
  } else {
    UpdateLegDrive();
  }
}

void WalkerController::UpdateTrackers() {
  VehiclePhysics& v = *owner;
  const btRigidBody* body = v.RigidBody();
  const f32 m = v.Mass();
  const f32 s = v.totalSpeedLimit;
  const f32 k = v.driveForce;
  // Still built from the targetVelocity of the previous tick. It is computed again below, once the
  // trackers have moved.
  btVector3 t = GetTargetVelocity();
  const f32 largest = std::max(std::fabs(t.x()), std::max(std::fabs(t.y()), std::fabs(t.z())));
  // The force fades linearly as the target nears the limit and turns negative past it. With s =
  // 20, a target of 15 leaves 0.25 * k and a target of 25 gives -0.25 * k.
  sideLimitFactor = s > 0.0f ? (1.0f - largest / s) * k : 0.0f;
  // rotationSpeedCoef already contains rawRotationSpeedCoef, so the raw value enters twice: 0.7
  // counts as 0.49.
  const f32 yawLimit = groundedRatio * rawRotationSpeedCoef * v.walkerYawScale * steerSpeedLimit * rotationSpeedCoef;
  const f32 yawFactor = yawLimit > 0.0f ? (1.0f - turnTracker.value / yawLimit) * k : 0.0f;
  const btVector3 velocity = body->getLinearVelocity();
  sideTracker.Integrate(-v.GetWorldRightAxis().dot(velocity), strafeSpeedLimit, sideLimitFactor, m);
  turnTracker.Integrate(body->getAngularVelocity().y(), yawLimit, 0.75f * yawFactor, m);
  forwardTracker.Integrate(v.GetWorldForwardAxis().dot(velocity), s, sideLimitFactor, m);
  // x holds side, y turn and z forward. Side and forward close 5% of the gap per tick, while turn
  // is taken over unsmoothed.
  targetVelocity =
      btVector3(targetVelocity.x() + (sideTracker.Command() - targetVelocity.x()) * 0.05f, turnTracker.Command(),
                targetVelocity.z() + (forwardTracker.Command() - targetVelocity.z()) * 0.05f);
  t = GetTargetVelocity();
  auto reference = [](const InputTracker& tr, f32 target) {
    // The reference decides whether the next input accelerates or brakes. If tracker and target
    // disagree in sign, the tracker's own value is used, so the input is judged against the motion
    // still present.
    return SignOf(tr.value) == SignOf(target) ? target : ClampRange(tr.value, -kSpeed130Kmh, kSpeed130Kmh);
  };
  sideTracker.reference = reference(sideTracker, t.x());
  turnTracker.reference = turnTracker.value;
  forwardTracker.reference = reference(forwardTracker, t.z());
}

btVector3 WalkerController::GetTargetVelocity() const {
  if (std::fabs(sideTracker.Command()) < 0.001f && std::fabs(turnTracker.Command()) < 0.001f &&
      std::fabs(forwardTracker.Command()) < 0.001f)
    return btVector3(0, 0, 0);
  // The returned vector takes its direction from targetVelocity and its length from the largest
  // tracker value, turn included.
  f32 m =
      std::max(std::fabs(forwardTracker.value), std::max(std::fabs(sideTracker.value), std::fabs(turnTracker.value)));
  // Draws the length towards the side value as the side part grows. With x = 1, a side value of 4
  // and m = 10, the length becomes 7.
  if (diagonalMaxingOff) m += targetVelocity.x() * targetVelocity.x() * (std::fabs(sideTracker.value) - m) * 0.5f;
  const f32 len2 = targetVelocity.length2();
  return len2 > 1e-12f ? targetVelocity / std::sqrt(len2) * m : btVector3(0, 0, 0);
}

void WalkerController::UpdateGaitState() {
  VehiclePhysics& v = *owner;
  const f32 dt = v.StepTime();
  blendTimer = Down(blendTimer, dt);
  holdTimer = Down(holdTimer, dt);
  const btVector3 velocity = v.RigidBody()->getLinearVelocity();
  const bool overSpeed = velocity.length2() > kOverSpeedSq;
  auto go = [this](i32 state) {
    previousGaitState = gaitState;
    gaitState = state;
    blendTimer = kBlendTime;
  };
  // These cases override a running blend and call go(3) again each tick, which keeps blendTimer
  // full and makes previousGaitState 3 too. When suppression or over-speed ends, the blend must
  // first run out before another gait is chosen. EndStop avoids that wait by zeroing the timer.
  if (stopActive || v.inputsSuppressed || overSpeed) {
    // Cause 2 selects the formula based on smoothed yaw rate in UpdateTurnGait. Other causes use
    // the momentary one.
    gaitCause = overSpeed ? 2 : 0;
    go(3);
    return;
  }
  if (blendTimer != 0.0f) return;
  const f32 s = smoothedSpeed;
  const bool slow = !(s > runTransitionSpeed || s >= walkTransitionSpeed);
  // Despite the names, lateral is the speed along the forward axis and forwardSpeed the speed
  // along the right axis. With walkTransitionSpeed = 4, narrow means less than 2 along forward and
  // less than 8 along right.
  const f32 lateral = velocity.dot(v.GetWorldForwardAxis());
  const f32 forwardSpeed = velocity.dot(v.GetWorldRightAxis());
  const bool narrow =
      !(std::fabs(lateral) >= walkTransitionSpeed * 0.5f || walkTransitionSpeed <= std::fabs(forwardSpeed) * 0.5f);
  switch (gaitState) {
    case 1:
      // A walker with a single leg never reaches state 2 from here.
      if (s > runTransitionSpeed && walkerCount != 1) go(2);
      break;
    case 2:
      // Asked before the slow test, so a walker that qualifies for the turn gait enters it even
      // when it is also slow enough for state 1.
      if (ShouldEnterTurnGait()) {
        strideFactor = 0.0f;
        gaitCause = 2;
        // Longer than the 0.5 s blend, so state 3 can persist after the blend ends. A slow or
        // narrow walker still leaves as soon as the blend is over.
        holdTimer = 0.85f;
        go(3);
      } else if (slow || narrow) {
        go(1);
      }
      break;
    default:
      if (slow || narrow) {
        gaitCause = 0;
        go(1);
      } else if (s <= runTransitionSpeed || walkerCount == 1) {
        // Between the two transition speeds the hold must run out before state 1 is taken.
        if (holdTimer == 0.0f) {
          turnCheckPending = true;
          strideFactor = 1.0f;
          go(1);
        }
      } else if (!(ShouldEnterTurnGait() && holdTimer != 0.0f)) {
        // Reached when ShouldEnterTurnGait declines or the hold is over. That call also updates
        // its latch, so its place in the condition matters. After a full hold, turnCheckPending
        // keeps the turn gait away until steady running has been seen once.
        if (holdTimer == 0.0f) turnCheckPending = true;
        strideFactor = 1.0f;
        gaitCause = 0;
        go(2);
      }
      break;
  }
}

bool WalkerController::ShouldEnterTurnGait() {
  const VehiclePhysics& v = *owner;
  const f32 along = v.RigidBody()->getLinearVelocity().dot(v.GetWorldForwardAxis());
  // Steady running: the forward tracker is moving and not braking, the body moves the way its
  // reference points, and the smoothed yaw rate is low.
  const bool candidate = forwardTracker.value != 0.0f && forwardTracker.brake == 0.0f &&
                         SignOf(along) == SignOf(forwardTracker.reference) && smoothedYawRate < 1.2f;
  // Returns without touching the latch, so the pending state lasts until the first steady tick.
  if (turnCheckPending && !candidate) return false;
  // The latch changes only when candidate flips. On gaining it the yaw rate is already below 1.2,
  // so the turn gait is blocked. On losing it the gait is blocked only above 1.6: letting go of
  // the throttle at a yaw rate of 0.5 therefore opens the turn gait.
  if (candidate != lastSteadyRun) turnGaitBlocked = candidate ? smoothedYawRate < 1.6f : smoothedYawRate > 1.6f;
  turnCheckPending = false;
  lastSteadyRun = candidate;
  return !turnGaitBlocked;
}

void WalkerController::UpdateLegDrive() {
  VehiclePhysics& v = *owner;
  // If no leg has contact these extremes remain, the range in UpdateLegValues comes out negative,
  // and its scale a falls to the neutral 1.
  minLegHeight = FLT_MAX;
  maxLegHeight = -FLT_MAX;
  for (u32 i = 0; i < v.VerticalLegCount(); ++i) {
    const VehicleVerticalLeg* l = v.VerticalLeg(i);
    if (!l->GetContactObject()) continue;
    minLegHeight = std::min(minLegHeight, l->GetDistance());
    maxLegHeight = std::max(maxLegHeight, l->GetDistance());
  }
  // Must run before strideFactor is replaced at the end, so that leg values and torques belong to
  // the same point of the step.
  UpdateLegValues();
  turnTorque = 0.0f;
  pitchTorque = 0.0f;
  const f32 b = strideFactor;
  // A bell that is 1 at b = 1 and 2^-10 at b = 0. The term c * b - 0.5 below thus swings from
  // about -0.5 to 0.5 within a step, and the torque changes sign with it.
  const f32 c = std::exp2(-10.0f * (b - 1.0f) * (b - 1.0f));
  if (!DashBusy()) {
    const f32 e = walkerCount == 2 ? -0.03f : -0.021f;
    const f32 g = gaitState == 2 ? runSteerWaggleCoef : walkSteerWaggleCoef;
    turnTorque = e * g * smoothedSpeed * (c * b - 0.5f);
    if (reversed) turnTorque = -turnTorque;
    if (strafeWaggleCoef != 0.0f) {
      // Half of e above. When not reversed, the next formula reduces to 2 * e2 * strafeWaggleCoef
      // * smoothedSpeed * (c * b - 0.5), the same shape as turnTorque.
      const f32 e2 = walkerCount == 2 ? -0.015f : -0.0105f;
      const f32 sb = reversed ? -b : b;
      const f32 sw = reversed ? -strafeWaggleCoef : strafeWaggleCoef;
      pitchTorque = sb * smoothedSpeed * c * sw * 2.0f * e2 - e2 * sw * smoothedSpeed;
    }
  }
  // Falls from 1 at the start of a step to 0 at a progress of about 0.91, and is used on the next
  // tick.
  strideFactor = std::max(0.0f, 1.0f - 1.1f * stepProgress);
}

void WalkerController::UpdateLegValues() {
  VehiclePhysics& v = *owner;
  const f32 range = maxLegHeight - minLegHeight;
  // Uneven leg distances soften the drive: a range of 0.5 gives 0.85, and from 1 upwards it stays
  // at 0.7.
  const f32 a = range >= 1.0f ? 0.7f : (range > 0.0f ? 1.0f - 0.3f * range : 1.0f);
  // Kept below 1 so that 1 - q * q cannot reach 0 in the division below.
  const f32 q = std::min(strideFactor, 0.99f);
  const f32 d = smoothedSpeed <= 0.0f ? 0.0f : (smoothedSpeed >= 16.666668f ? 1.0f : smoothedSpeed * 0.06f);
  // The waggle vanishes at both ends of a step: the factor strideFactor is 0 at one end and the
  // exponential almost 0 at the other. At 0.5 the two multiply to about 0.11.
  f32 e = std::exp2(-1.6f / (1.0f - q * q)) * generalWaggleCoef * strideFactor * d;
  // strideFactor falls during a step, so this extra dip comes near its end, at a progress of about
  // 0.82 to 0.91.
  if (strideFactor > 0.0f && strideFactor < 0.1f) e -= d * d * stepDownWaggleCoef;
  e += brakeDip;
  if (blendTimer != 0.0f && previousGaitState == 3) e = heightOffset + (e - heightOffset) * 2.0f * blendTimer;
  heightOffset = dashCharge != 0.0f || v.walkerSupportFlag ? 0.0f : e;
  const btVector3 up = v.GetWorldUpAxis();
  const f32 yaw = v.RigidBody()->getAngularVelocity().dot(up);
  for (u32 i = 0; i < v.VerticalLegCount(); ++i) {
    VehicleVerticalLeg& leg = *v.VerticalLeg(i);
    const f32 sideSign = leg.SideFlag() ? 1.0f : -1.0f;
    // Lowers only the legs on the side that matches the sign of the yaw: a yaw of 2 gives them
    // -0.3.
    const f32 yawTerm = Sgn(yaw) == sideSign ? -0.15f * std::fabs(yaw) : 0.0f;
    f32 s = 0.0f;
    if (gaitState == 1 && stepProgress != 1.0f) {
      // The leg's target and rest points coincide until the car's animation moves them.
      s = yawTerm;
    } else if (gaitState == 2 && leg.GetWalkState() == 1) {
      s = (v.GetWorldForwardAxis().dot(kUp) >= 0.0f ? 0.15f : -0.15f) *
              std::exp2(-(0.5f * strideFactor - 0.5f) * (0.5f * strideFactor - 0.5f)) +
          yawTerm;
    }
    leg.sideValue = blendTimer != 0.0f ? leg.sideValue + (s - leg.sideValue) * 2.0f * blendTimer : s;
    // Works on the sideValue just written, so it has to follow that line. The drive below is built
    // from s and does not include this correction.
    BalanceLegHeight(leg);
    f32 drive = DashBusy() || v.walkerSupportFlag ? 0.0f : (s + heightOffset) * a;
    if (rawStabilityCoef == 0.0f) drive *= 0.5f;
    leg.driveValue = drive * std::min(v.scale.y(), 1.0f);
  }
}

void WalkerController::BalanceLegHeight(VehicleVerticalLeg& leg) {
  // Applies to exactly two legs in state 2. UpdateTurnGait runs in state 3, so its call returns
  // here.
  if (walkerCount != 2 || gaitState != 2 || !leg.GetContactObject()) return;
  f32 lo = FLT_MAX, hi = -FLT_MAX;
  for (u32 i = 0; i < owner->VerticalLegCount(); ++i) {
    const VehicleVerticalLeg* l = owner->VerticalLeg(i);
    if (!l->GetContactObject()) continue;
    lo = std::min(lo, l->GetDistance());
    hi = std::max(hi, l->GetDistance());
  }
  const f32 r = (hi - lo) * 0.5f;
  // Each leg moves by half the difference, 0.3 at most. Distances of 1.0 and 1.4 give the longer
  // leg +0.2 and the shorter -0.2. Equal distances, or a single contact, change nothing.
  const f32 step = std::min(0.3f, r);
  if (leg.GetDistance() > lo) leg.sideValue += step;
  if (leg.GetDistance() < hi) leg.sideValue -= step;
}

void WalkerController::UpdateTurnGait() {
  VehiclePhysics& v = *owner;
  turnTorque = 0.0f;
  // Closes 20% of the gap to brakeDip - 0.5 per tick, so the body settles 0.5 lower in this gait,
  // and lower still during a brake dip.
  heightOffset = dashCharge != 0.0f ? 0.0f : heightOffset + (brakeDip - 0.5f - heightOffset) * 0.2f;
  const btRigidBody* body = v.RigidBody();
  const btVector3 velocity = body->getLinearVelocity();
  // Flips the yaw lean when moving backwards. The lateral term does not depend on it.
  const f32 f = Sgn(velocity.dot(v.GetWorldForwardAxis()));
  const f32 lateral = velocity.dot(v.GetWorldRightAxis());
  const f32 omega = body->getAngularVelocity().y();
  const f32 upYaw = body->getAngularVelocity().dot(v.GetWorldUpAxis());
  for (u32 i = 0; i < v.VerticalLegCount(); ++i) {
    VehicleVerticalLeg& leg = *v.VerticalLeg(i);
    // The opposite sign convention to sideSign in UpdateLegValues.
    const f32 w = leg.SideFlag() ? -1.0f : 1.0f;
    f32 s;
    if (gaitCause == 2) {
      s = ClampRange(f * w * ClampRange(Sgn(upYaw) * 0.075f * smoothedYawRate * smoothedYawRate, -0.4f, 0.4f) +
                         ClampRange(0.025f * lateral, -0.2f, 0.2f) * w,
                     -0.4f, 0.4f);
    } else {
      // Grows with the square of the yaw rate and reaches its 0.4 cap at a rate of 2. The
      // over-speed formula above gives 0.3 there and adds the lateral term with the other sign.
      s = f * w * ClampRange(Sgn(omega) * 0.1f * omega * omega, -0.4f, 0.4f) -
          ClampRange(0.05f * lateral, -0.4f, 0.4f) * w;
    }
    if (DashBusy()) {
      leg.sideValue = leg.driveValue = 0.0f;
      continue;
    }
    leg.sideValue = s;
    BalanceLegHeight(leg);
    leg.driveValue = leg.sideValue + heightOffset;
  }
}

void WalkerController::UpdateDash() {
  VehiclePhysics& v = *owner;
  if (v.VerticalLegCount() < 2 || !v.dashEnabled) {
    dashPushTime = dashCharge = 0.0f;
    speedScale = 1.0f;
    return;
  }
  btRigidBody* body = v.RigidBody();
  btVector3 l = v.GetWorldForwardAxis();
  l.setY(0.0f);
  // When the forward axis points straight up or down it has no usable heading, so the flattened up
  // axis takes its place.
  if (l.length2() < kVehicleTinyLengthSq) {
    l = v.GetWorldUpAxis();
    l.setY(0.0f);
  }
  if (l.length2() < kVehicleTinyLengthSq) return;
  l.normalize();
  // For l = (0, 0, 1) this is (-1, 0, 0), which is why smoothedStrafe carries a minus sign below.
  const btVector3 u = l.cross(kUp).normalized();
  const f32 dt = v.StepTime();
  dashCooldown = Down(dashCooldown, dt);
  dashPushTime = Down(dashPushTime, dt);
  // The brake input charges the dash. Letting go drops the charge and ends a running push, while
  // the cooldown counted down above goes on.
  if (!v.brake) {
    speedScale = 1.0f;
    dashPushTime = dashCharge = 0.0f;
    return;
  }
  const f32 power = v.engineLimits.v[EngineLimits::kDrivePower];
  const bool usable = v.BodyDynamic();
  if (dashCooldown != 0.0f) {
    // The push runs inside the cooldown, so it ends with the cooldown even if the push time is
    // longer.
    if (dashPushTime > 0.0f) {
      const f32 m = v.Mass();
      const f32 g = (body->getGravity() * m).length();
      const btVector3 vel = body->getLinearVelocity();
      const f32 limit = v.totalSpeedLimit;
      // The sideways and forward pushes fade to 0 at the speed limit and turn against the motion
      // beyond it.
      const f32 fl = limit > 0.0f ? 1.0f - std::fabs(vel.dot(l)) / limit : 1.0f;
      const f32 fu = limit > 0.0f ? 1.0f - std::fabs(vel.dot(u)) / limit : 1.0f;
      const btVector3 force =
          ((v.smoothedThrottle * v.dashPushForwardGain * m * v.dashLiftGain * fl) * l + (m * v.dashLiftGain + g) * kUp +
           (-v.smoothedStrafe * v.dashPushSideGain * m * v.dashLiftGain * fu) * u) *
          power;
      // A non-finite force would spoil the body's velocity for good, so it is dropped.
      if (usable && std::isfinite(force.x()) && std::isfinite(force.y()) && std::isfinite(force.z()) && !force.isZero())
        body->applyCentralForce(force * body->getLinearFactor());
    } else {
      speedScale = 1.0f;
      dashCharge = 0.0f;
    }
    return;
  }
  bool grounded = false;
  for (u32 i = 0; i < v.VerticalLegCount(); ++i) grounded = grounded || v.VerticalLeg(i)->GetContactObject();
  // Losing all contact throws the charge away, so it must be built up in one grounded stretch.
  if (!grounded) {
    dashCharge = 0.0f;
    return;
  }
  dashCharge = std::min(dashCharge + dt, v.dashChargeTime);
  // With a charge time of 1 and a slowdown of 0.6, half a charge gives 0.7. A charge time of 0
  // applies the full slowdown and fires on the same tick.
  speedScale = v.dashChargeTime > 0.0f ? 1.0f - (dashCharge / v.dashChargeTime) * v.dashChargeSlowdown
                                       : 1.0f - v.dashChargeSlowdown;
  if (dashCharge >= v.dashChargeTime && usable) {
    btVector3 vel = body->getLinearVelocity();
    // Dropping the vertical speed makes the jump equally high whether the body was rising or
    // sinking.
    vel.setY(0.0f);
    const btVector3 impulse =
        ((-v.smoothedStrafe * v.dashSideGain) * u + (v.smoothedThrottle * v.dashForwardGain) * l + kUp) * power *
        v.dashImpulseScale;
    if (std::isfinite(impulse.x()) && std::isfinite(impulse.y()) && std::isfinite(impulse.z()) && !impulse.isZero())
      vel += impulse;
    body->setLinearVelocity(vel);
    // dashCharge stays full until the push is over, and that keeps the height offset at 0 in the
    // meantime.
    dashPushTime = v.dashPushDuration;
    dashCooldown = v.dashCooldownTime;
  }
}

// ---- construction rules ----

void WalkerController::EvaluateConstructionRules() {
  VehiclePhysics& v = *owner;
  const u32 n = v.VerticalLegCount();
  walkerCount = static_cast<i32>(std::min(n, 4u));
  if (n == 0) return;
  btVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  // Starts below 0 so that even two legs at the same mount point register as a pair. dz, dx and
  // mid describe the pair farthest apart.
  f32 farthest = -1.0f, dz = 0.0f, dx = 0.0f;
  btVector3 mid(0, 0, 0);
  const VehicleVerticalLeg* limiting = nullptr;
  f32 strafe = FLT_MAX, steer = FLT_MAX;
  f32 stabilityBonus = 0.0f, rotBonus = 0.0f, tractionBonus = 0.0f;
  bool allTwoLeg = true, allAir = true, allDiagonal = true, allIgnoreConstruction = true, allIgnoreCount = true;
  hasSpecialLeg = false;
  for (u32 i = 0; i < n; ++i) {
    const VehicleVerticalLeg* a = v.VerticalLeg(i);
    const VerticalLegDesc& d = a->Desc();
    const btVector3& p = d.mountPoint;
    lo.setMin(p);
    hi.setMax(p);
    for (u32 j = 0; j < n; ++j) {
      if (j == i) continue;
      const btVector3 diff = p - v.VerticalLeg(j)->Desc().mountPoint;
      if (diff.length2() > farthest) {
        farthest = diff.length2();
        dz = diff.z();
        dx = diff.x();
        mid = (p + v.VerticalLeg(j)->Desc().mountPoint) * 0.5f;
      }
    }
    // The slowest leg supplies the transition speeds and waggle values for the whole walker. On a
    // tie the first one stays.
    if (!limiting || d.speedLimit < limiting->Desc().speedLimit) limiting = a;
    strafe = std::min(strafe, d.maxStrafingSpeed);
    steer = std::min(steer, d.maxSteeringSpeed);
    stabilityBonus += d.stabilityBonus;
    rotBonus += d.rotSpeedBonus;
    tractionBonus += d.tractionBonus;
    // These flags hold only if every leg sets them, whereas one leg is enough for hasSpecialLeg.
    allTwoLeg = allTwoLeg && d.disableTwoLegStabilization;
    allAir = allAir && d.disableRotationInAir;
    allDiagonal = allDiagonal && d.disableDiagonalVelMaxing;
    allIgnoreConstruction = allIgnoreConstruction && d.ignoreCarConstruction;
    allIgnoreCount = allIgnoreCount && d.ignoreCarLegCount;
    hasSpecialLeg = hasSpecialLeg || d.verticalLeg;
  }
  // A single leg forms no pair, so its own mount point serves as the middle.
  if (n == 1) mid = lo;
  const VerticalLegDesc& ld = limiting->Desc();
  runTransitionSpeed = v.scale.y() * ld.runTransitionSpeed;
  walkTransitionSpeed = v.scale.y() * ld.walkTransitionSpeed;
  generalWaggleCoef = ld.generalWaggleCoef;
  stepDownWaggleCoef = ld.generalStepDownWaggleCoef;
  strafeWaggleCoef = ld.strafeWaggleCoef;
  runSteerWaggleCoef = ld.runSteerWaggleCoef;
  walkSteerWaggleCoef = ld.walkSteerWaggleCoef;
  strafeSpeedLimit = strafe;
  steerSpeedLimit = steer;
  rawStabilityCoef = rawRotationSpeedCoef = rawTractionCoef = 1.0f;
  positionRules = massRules = 0;
  twoLegStabilizationOff = allTwoLeg;
  rotationInAirOff = allAir;
  diagonalMaxingOff = allDiagonal;

  auto curve = [](const btVector3* points, u32 count, f32 t, f32 floor) {
    btVector3 p[5];
    // BezierPoint2 overwrites its input, so the shared tables are copied. The buffer limits count
    // to 5.
    for (u32 i = 0; i < count; ++i) p[i] = points[i];
    return std::max(BezierPoint2(p, count, t).y(), floor);
  };
  static const btVector3 kTraction[5] = {{0, 1, 0}, {0.5f, 0.9f, 0}, {0.75f, 0.5f, 0}, {1, 0.75f, 0}, {1, 0.35f, 0}};
  static const btVector3 kRotation[3] = {{0, 1, 0}, {1, 1, 0}, {1, 0.7f, 0}};
  static const btVector3 kStability[3] = {{0, 1, 0}, {1, 1, 0}, {1, 0.1f, 0}};

  if (!v.walkerRulesDisabled && !allIgnoreConstruction) {
    const btVector3 h = (hi - lo) * 0.5f;
    // Half the area of the bounding rectangle: mounts spanning 4 by 6 give 12, and the limits
    // below are set against that figure.
    const f32 area = 2.0f * std::fabs(h.z() * h.x());
    const btVector3 c = v.CentreOfMassFrame().getOrigin();
    // The centre of mass moved to the height of mid, so the distance between them is purely
    // horizontal.
    const btVector3 proj = c - (c - mid).dot(kUp) * kUp;
    const bool inside = lo.x() <= proj.x() && proj.x() <= hi.x() && lo.z() <= proj.z() && proj.z() <= hi.z();
    struct Grade {
      // Grades are packed two bits apart in the rule masks, so each kRule value must fit in two
      // bits.
      u32 g;
      f32 f;
    };
    auto lineZ = [](f32 a) -> Grade {
      if (a > 2.2f) return {kRuleBad, 0.0f};
      // The quality jumps from 1 to about 0.32 at 1.5 and reaches 0 at 2.2. In lineX it starts at
      // 1 and falls evenly to 0.
      if (a >= 1.5f) return {kRuleGood, 1.0f - a * 0.45454544f};
      return {kRuleBest, 1.0f};
    };
    auto lineX = [](f32 a) -> Grade {
      if (a > 7.1f) return {kRuleBad, 0.0f};
      if (a > 5.6f) return {kRuleGood, 1.0f - (a - 5.6f) * 0.6666667f};
      return {kRuleBest, 1.0f};
    };
    const Grade gz = lineZ(std::fabs(dz));
    const Grade gx = lineX(std::fabs(dx));
    Grade areaAspect{kRuleBad, 0.0f}, ga{kRuleBad, 0.0f}, gr{kRuleBad, 0.0f};
    if (walkerCount >= 3) {
      ga = area > 29.0f
               ? Grade{kRuleBad, 0.0f}
               : (area > 17.0f ? Grade{kRuleGood, 1.0f - (area - 17.0f) * 0.083333336f} : Grade{kRuleBest, 1.0f});
      // Degenerate extents (legs in a line) rate Bad rather than dividing by zero.
      if (h.x() != 0.0f && h.z() != 0.0f) {
        const f32 zx = std::fabs(h.z() / h.x()), xz = std::fabs(h.x() / h.z());
        const f32 r = std::max(zx, xz);
        // A layout that is longer along z may be more stretched than one longer along x. With h.z
        // = 3 and h.x = 1, r is 3 and the quality 1 - 0.6 / 0.8 = 0.25.
        const f32 lower = zx >= xz ? 2.4f : 1.6f, upper = zx >= xz ? 3.2f : 2.2f;
        if (r > upper || r < 0.7f) {
          gr = {kRuleBad, 0.0f};
        } else if (r > lower) {
          gr = {kRuleGood, 1.0f - (r - lower) / (upper - lower)};
        } else {
          gr = {kRuleBest, 1.0f};
        }
      }
      areaAspect = {std::max(ga.g, gr.g), std::min(ga.f, gr.f)};
    }
    const u32 result = std::min(std::max(gz.g, gx.g), areaAspect.g);
    positionRules = gz.g | (gx.g << 2) | (ga.g << 4) | (gr.g << 6) | (result << 12);
    if (result == kRuleGood) {
      // The weaker of the two line qualities competes with areaAspect, and the better one counts.
      // Line qualities of 1 and 0.2 against an area quality of 0.5 give t = 0.5, hence a rotation
      // of 0.925 and a stability of 0.775.
      const f32 t = 1.0f - std::max(0.0f, std::max(std::min(gx.f, gz.f), areaAspect.f));
      rawTractionCoef = curve(kTraction, 5, t, 0.35f);
      rawRotationSpeedCoef = curve(kRotation, 3, t, 0.7f);
      rawStabilityCoef = curve(kStability, 3, t, 0.1f);
    } else if (result == kRuleBad) {
      rawTractionCoef = 0.35f;
      rawRotationSpeedCoef = 0.7f;
      rawStabilityCoef = 0.1f;
    }
    Grade inArea{kRuleBad, 0.0f};
    // A positive area is required because it divides below. Legs in a line, or a single leg, keep
    // the Bad grade.
    if (inside && area > 0.0f) {
      const f32 g = ((lo + hi) * 0.5f - proj).length2() / area;
      inArea = g > 0.55f ? Grade{kRuleBad, 0.0f}
                         : (g > 0.3f ? Grade{kRuleGood, 1.0f - g * 1.8181818f} : Grade{kRuleBest, 1.0f});
    }
    const f32 k = (mid - proj).length2();
    // k is a squared distance, so the limits are 0.7 and 0.9. At 0.8 the quality is about 0.21.
    const Grade inLine = k > 0.81f ? Grade{kRuleBad, 0.0f}
                                   : (k > 0.49f ? Grade{kRuleGood, 1.0f - k * 1.234568f} : Grade{kRuleBest, 1.0f});
    const u32 mass = std::min(inArea.g, inLine.g);
    massRules = (inArea.g << 8) | (inLine.g << 10) | (mass << 12);
    if (mass == kRuleGood) {
      const f32 t = 1.0f - std::max(0.0f, std::max(inLine.f, inArea.f));
      // Replaces the rotation and stability values from the position rules instead of multiplying
      // them. The best mass grade leaves them alone, and traction is not touched.
      rawRotationSpeedCoef = curve(kRotation, 3, t, 0.7f);
      rawStabilityCoef = curve(kStability, 3, t, 0.1f);
    } else if (mass == kRuleBad) {
      rawRotationSpeedCoef = 0.7f;
      rawStabilityCoef = 0.1f;
    }
  }
  // Negative sums divide, so a penalty can never bring the scale to 0 or below: 0.25 gives 1.25
  // times, -0.25 gives 0.8 times.
  auto bonus = [](f32 x, f32 s) { return s >= 0.0f ? x * (1.0f + s) : x / (1.0f - s); };
  f32 stabilityScale = 1.0f, rotationScale = 1.0f, tractionScale = 1.0f;
  if (!allIgnoreCount) {
    const i32 count = static_cast<i32>(n);
    // ln 1 = 0 would divide and zero the scales: a single leg keeps the scale of 1.
    const f32 l = count > 1 ? std::log(static_cast<f32>(count)) : 1.0f;
    const i32 n1 = v.walkerLegCountLow, n2 = v.walkerLegCountHigh;
    stabilityScale = count <= n1 ? 1.0f : (count <= n2 ? l : 2.0f);
    rotationScale = count <= n1 ? 1.0f : std::pow(l, -v.walkerRotationExponent);
    // With two legs ln 2 is about 0.69, so a positive exponent raises the scale. From three legs
    // on it lowers it.
    tractionScale = count <= n1 ? 1.0f : std::pow(l, -v.walkerTractionExponent);
    if (count > n2 && count > n1) {
      rotationScale *= std::pow(2.71f, -v.walkerRotationExponentHigh);
      tractionScale *= std::pow(2.71f, -v.walkerTractionExponentHigh);
    }
    stabilityScale = bonus(stabilityScale, stabilityBonus);
    rotationScale = bonus(rotationScale, rotBonus);
    tractionScale = bonus(tractionScale, tractionBonus);
  }
  // Works the other way round from the two below: a higher value is worse. A raw stability of 1
  // gives 1 and 0.1 gives 1.9, which makes k and k2 in FillRows fade sooner.
  stabilityCoef = stabilityScale != 0.0f ? (2.0f - rawStabilityCoef) / stabilityScale : 2.0f - rawStabilityCoef;
  rotationSpeedCoef = rotationScale * rawRotationSpeedCoef;
  tractionCoef = tractionScale * rawTractionCoef;
}

// ---- rows ----

bool WalkerController::StabilisationRowsWanted() const {
  const VehiclePhysics& v = *owner;
  if (recoveryActive) return false;
  const u32 n = v.VerticalLegCount();
  if (walkerCount == 2) {
    // With inputs suppressed, two legs are held until both reach walk state 4, whatever
    // twoLegStabilizationOff says.
    if (!v.inputsSuppressed) return !twoLegStabilizationOff;
    for (u32 i = 0; i < n; ++i)
      if (v.VerticalLeg(i)->GetWalkState() != 4) return true;
    return false;
  }
  return n >= 3 && (dashCharge != 0.0f || IsDashActive() || v.walkerSupportFlag);
}

u32 WalkerController::CountRows() const {
  // The counts must match what FillRows writes under the same conditions, so the state they depend
  // on must not change between the two calls.
  u32 rows = StabilisationRowsWanted() ? 2u : 0u;
  if (holdingPosition) rows += owner->walkerHeightLimit > 0.0f ? 3u : 2u;
  return rows;
}

void WalkerController::FillRows(VehicleRowWriter& rows) {
  VehiclePhysics& v = *owner;
  const btRigidBody* body = v.RigidBody();
  const f32 fps = rows.Fps(), erp = rows.Erp();
  const f32 m = v.Mass();
  const btVector3& position = body->getCenterOfMassPosition();
  if (StabilisationRowsWanted()) {
    const btVector3 U = v.GetWorldUpAxis(), F = v.GetWorldForwardAxis(), R = v.GetWorldRightAxis();
    const btVector3 inverse = body->getInvInertiaDiagLocal();
    // Bullet marks a locked axis with an inverse inertia of 0, so that case yields 0 rather than a
    // division by zero.
    const btVector3 inertia(inverse.x() != 0.0f ? 1.0f / inverse.x() : 0.0f, 0.0f,
                            inverse.z() != 0.0f ? 1.0f / inverse.z() : 0.0f);
    const f32 sigma = v.walkerStabilityScale;
    const btVector3& H = v.walkerBalanceVector;
    const f32 invMass = body->getInvMass();
    btVector3 fh(F.x(), 0.0f, F.z());
    if (fh.length2() < kVehicleTinyLengthSq) fh = btVector3(U.x(), 0.0f, U.z());
    btVector3 axis1 = kUp.cross(fh);
    axis1 = axis1.length2() >= kVehicleTinyLengthSq ? axis1.normalized() : R;
    // Upside down, s = 1 makes 1 - |s| zero, so limit1 is 0 and the first row exerts nothing.
    const f32 s = U.y() >= 0.0f ? F.y() : 1.0f;
    const f32 h = 0.3f * Sgn(followedLift);
    // Fades the correction as the balance vector grows: a product of 50 before the 0.01 leaves
    // 0.5, and 100 or more leaves none.
    const f32 k = std::max(0.0f, 1.0f - std::fabs(H.x() * invMass * stabilityCoef * 0.01f));
    f32 t0 = F.y();
    // With no lift followed, h is 0 and the division has no value: t0 is 0 then.
    if (v.rawHoverSteering && !v.inputsSuppressed)
      t0 = h != 0.0f ? -ClampRange((s - h) / (-2.0f * h), 0.0f, 1.0f) * followedLift : 0.0f;
    auto dash = [&](f32 input) {
      // Both terms together can reach 0.25 * input, which the clamp cuts to 0.15.
      f32 d = DashBusy() ? 0.1f * input : 0.0f;
      if (v.walkerSupportFlag) d += 0.15f * input;
      return ClampRange(d, -0.15f, 0.15f);
    };
    // The sine makes a sway that depends on position. It is absent at k = 1 and grows as balance
    // is lost.
    f32 r1 = (std::sin(position.z()) * (1.0f - k) * 0.5f +
              (1.0f - std::fabs(s)) * (1.0f - std::fabs(s)) * (1.5f - 0.15f * followedLift)) *
             (dash(v.smoothedThrottle) + t0);
    // Beyond a slope of 0.3, r1 may only have the sign of s. The other sign becomes 0.
    if (std::fabs(s) > 0.3f) r1 = s > 0.0f ? std::max(r1, 0.0f) : std::min(r1, 0.0f);
    bool allPlanted = !v.walkerSupportFlag;
    for (u32 i = 0; i < v.VerticalLegCount(); ++i) allPlanted = allPlanted && v.VerticalLeg(i)->GetWalkState() == 4;
    const f32 p = allPlanted ? 0.5f : 2.0f;
    // If any leg is not planted, q * m amounts to the inertia about x, so the limit follows
    // inertia instead of mass.
    const f32 q = allPlanted ? 1.0f : std::fabs(inertia.x() / m);
    const f32 limit1 = std::fabs((1.0f - std::fabs(s)) * (1.0f - std::fabs(s)) * rawStabilityCoef *
                                 (1.5f - 0.15f * followedLift) * k * p * q * m * sigma);
    rows.Angular(axis1, k * 0.5f * r1 * fps * erp, -limit1, limit1);
    const f32 vr = -R.y();
    const f32 k2 = std::max(0.0f, 1.0f - std::fabs(H.dot(F) * invMass * stabilityCoef * 0.01f));
    const f32 error2 = (std::sin(0.1f * position.x()) * (1.0f - k2) - (dash(v.smoothedStrafe) + vr)) * fps;
    // The first part vanishes when the right axis is level. The second adds 50000 during a dash,
    // so the tilt command works from a level pose too.
    f32 limit2 =
        std::sqrt(std::fabs(inertia.z() / m)) * U.y() * U.y() * std::fabs(vr) * k2 * rawStabilityCoef * m * sigma +
        std::fabs((DashBusy() ? 1.0f : 0.0f) + 0.15f * v.smoothedStrafe * (v.walkerSupportFlag ? 1.0f : 0.0f)) *
            50000.0f;
    if (U.y() < 0.0f) limit2 = 0.0f;
    limit2 = std::fabs(limit2);
    rows.Angular(F, error2, 0.2f, -limit2, limit2);
  }
  if (holdingPosition) {
    const btVector3 velocity = body->getLinearVelocity();
    auto hold = [&](int axis, f32& accumulated) {
      btVector3 dir(0, 0, 0);
      dir[axis] = 1.0f;
      // Subtracting the velocity damps the pull: 1 away while approaching at 1 gives no error.
      const f32 e = (holdPosition[axis] - position[axis]) - velocity[axis];
      // The sum raises the force limit the longer the body stays off its point, so a steady load
      // is overcome in the end.
      accumulated += std::fabs(e);
      const f32 limit = ((e * e + accumulated) * 0.0015f + 0.2f) * m + v.walkerHoldDamping * std::fabs(velocity[axis]);
      rows.Linear(dir, e * fps, 0.2f, -limit, limit);
    };
    hold(0, holdErrorX);
    hold(2, holdErrorZ);
    if (std::fabs(holdPosition.x() - position.x()) < 2.0f && std::fabs(holdPosition.z() - position.z()) < 2.0f) {
      // Near the point the sums leak away: a constant error of 1 settles at 4 instead of growing
      // without end.
      holdErrorX *= 0.8f;
      holdErrorZ *= 0.8f;
    }
    if (v.walkerHeightLimit > 0.0f) {
      const f32 rise = position.y() - holdPosition.y();
      // Acts only above the limit and while still rising. Otherwise b is 0 and the row has zero
      // bounds, but it is still written to match CountRows.
      const f32 b =
          rise > v.walkerHeightLimit && velocity.y() > 0.0f ? (v.walkerHeightLimit - rise) * v.walkerHeightGain : 0.0f;
      // b is never positive: the bounds are ordered from b x m up to -b x m.
      rows.Linear(kUp, b * fps, 0.0f, b * m, -b * m);
    }
  } else {
    // Clears the sums so that the next hold does not start with old force.
    holdErrorX = holdErrorZ = 0.0f;
  }
}
