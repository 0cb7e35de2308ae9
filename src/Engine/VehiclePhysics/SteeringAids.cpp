// Steering geometry and the aids that keep a car of any shape drivable: the running-gear box, the two
// steering reference points and the wheels' steer limits, which wheels keep their drive while turning,
// the static load share of every wheel (the lever rule), and the spin cap with the damping in flight.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {
// A wheel with a steer lock at or below this steers not (rad).
constexpr f32 kFixedWheelLock = 0.01f;
// Wheels slower than this along their forward direction keep their drive while turning (m/s).
constexpr f32 kDriveKeepSpeed = 5.0f;
// A wheel whose reachable steer angle lies this close to the steering target keeps its drive (rad).
constexpr f32 kSteerTargetWindow = 0.3f;
// The car's up axis above this world-up component counts as upright for the fly damping.
constexpr f32 kUprightForFlyDamping = 0.7f;

// Both conditions must hold: a steerable wheel whose lock is 0.01 rad or less counts as fixed when
// the turn centre is chosen.
bool SteersWheel(const VehicleWheel* w) { return w->IsSteerable() && w->GetSteerLock() > kFixedWheelLock; }
}  // namespace

void VehiclePhysics::UpdateGearBox() {
  // A car without wheels and tracks leaves here with its box, steering points and drive factors
  // unchanged.
  if (m_wheels.Empty() && m_tracks.Empty()) return;
  btVector3 mn = m_gearBoxMin;
  btVector3 mx = m_gearBoxMax;
  // With wheels the box restarts at a real mount, so nothing of the earlier box stays in it.
  if (!m_wheels.Empty()) mn = mx = m_wheels[0]->m_mountInCar;
  for (const VehicleWheel* w : m_wheels) {
    mn.setMin(w->m_mountInCar);
    mx.setMax(w->m_mountInCar);
  }
  for (const VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) {
      mn.setMin(t->m_pointInCar[i]);
      mx.setMax(t->m_pointInCar[i]);
    }
  }
  m_gearBoxMin = mn;
  m_gearBoxMax = mx;
  m_gearBoxCentre = (mn + mx) * 0.5f;
  // Must come last: it reads the box corners and the centre stored just above.
  UpdateTurnCentreInputs();
}

// Works in three dependent steps: place the two steering points, choose each wheel's drive factor,
// then hand the finished points to the wheels for their steer limits.
void VehiclePhysics::UpdateTurnCentreInputs() {
  const f32 s = wheelSteering;
  // The smaller the steering input, the further out the points lie: 0.5 gives 2, and 0.01 or less
  // gives 1000 instead of a division by almost zero.
  const f32 b = std::fabs(s) > 0.01f ? 1.0f / std::fabs(s) : 1000.0f;
  const btVector3& c = m_gearBoxCentre;
  // The half length counts as at least 1, so a very short car still gets a distance. With the
  // front 2 ahead of the centre and steering 0.5, the points lie 4 outside the box.
  const f32 reach = std::max(m_gearBoxMax.z() - c.z(), 1.0f) * b;
  m_rightSteeringPoint = btVector3(m_gearBoxMax.x() + reach, c.y(), c.z());
  m_leftSteeringPoint = btVector3(m_gearBoxMin.x() - reach, c.y(), c.z());

  // Any other value of this setting keeps the points computed above.
  if (car_turnCenterSelection.value.i == 1) {
    f32 fixedMin = FLT_MAX, fixedMax = -FLT_MAX, steerMin = FLT_MAX, steerMax = -FLT_MAX;
    bool anyFixed = false, anySteering = false;
    auto fixedAt = [&](f32 z) {
      anyFixed = true;
      fixedMin = std::min(fixedMin, z);
      fixedMax = std::max(fixedMax, z);
    };
    for (const VehicleWheel* w : m_wheels) {
      const f32 z = w->m_mountInCar.z();
      if (SteersWheel(w)) {
        anySteering = true;
        steerMin = std::min(steerMin, z);
        steerMax = std::max(steerMax, z);
      } else {
        fixedAt(z);
      }
    }
    // Every other unit stands fixed under the car.
    for (const VehicleTrack* t : m_tracks)
      for (u32 i = 0; i < t->GetRollerCount(); ++i) fixedAt(t->m_pointInCar[i].z());
    for (const VehicleHover* h : m_hovers)
      for (u32 i = 0; i < h->GetJetCount(); ++i) fixedAt(h->Jet(i).pointInCar.z());
    for (const VehicleLeg* l : m_legs) fixedAt(l->GetFootInCar().z());
    for (const VehicleVerticalLeg* l : m_verticalLegs) fixedAt(l->GetFootInCar().z());
    if (anySteering) {
      // The turn centre lines up with the middle of the fixed units; fixed points at z -1 and -2
      // give -1.5. If nothing is fixed, the middle of the steering wheels takes its place.
      const f32 u = anyFixed ? (fixedMin + fixedMax) * 0.5f : (steerMin + steerMax) * 0.5f;
      m_rightSteeringPoint = btVector3(m_rightSteeringPoint.x(), c.y(), u) * b;
      m_leftSteeringPoint = btVector3(m_leftSteeringPoint.x(), c.y(), u) * b;
      // Both extremes start at the box centre, so a wheel can only push the right one further
      // right and the left one further left.
      f32 largest = c.x();
      f32 smallest = c.x();
      for (const VehicleWheel* w : m_wheels) {
        if (!SteersWheel(w)) continue;
        const f32 t = std::tan(w->GetSteerLock());
        largest =
            std::max(largest, w->m_mountInCar.x() + std::fabs(w->m_mountInCar.z() - m_rightSteeringPoint.z()) * t);
        smallest =
            std::min(smallest, w->m_mountInCar.x() - std::fabs(w->m_mountInCar.z() - m_leftSteeringPoint.z()) * t);
      }
      if (largest != 0.0f) {
        m_rightSteeringPoint.setX(largest);
        m_leftSteeringPoint.setX(smallest);
      }
    }
  }

  // Driving straight at speed usually leaves every factor at 0 in this loop; the fallback after it
  // then gives all wheels full drive. The side choice therefore matters only while steering.
  bool anyDriven = false;
  for (VehicleWheel* w : m_wheels) {
    w->m_driveFactor = 0.0f;
    if (driveDisabled || !w->m_groundObject) continue;
    f32 factor = 0.0f;
    if (!holdBrake) {
      // A wheel exactly on the centre line counts as left.
      const bool right = w->m_mountInCar.x() > c.x();
      if (s > kVehicleEpsilon) {
        // With positive steering the right wheels drive fully. The left ones get nothing, or with
        // differential steering the remainder: steering 0.4 leaves them 0.6.
        factor = right ? 1.0f : (differentialSteering ? 1.0f - std::fabs(s) : 0.0f);
      } else if (s < -kVehicleEpsilon) {
        factor = !right ? 1.0f : (differentialSteering ? 1.0f - std::fabs(s) : 0.0f);
      }
    }
    const f32 ground = VelocityAt(w->GetContactPoint(false)).dot(w->m_worldForward);
    // Overrides the side choice, and the hold brake too, for wheels that are slow over the ground
    // or spin against their travel.
    if (std::fabs(ground) < kDriveKeepSpeed || SignOf(ground) != SignOf(w->m_angularSpeed)) factor = 1.0f;
    if (steeringTarget != 0.0f) {
      f32 angle = 0.0f;
      if (w->IsSteerable()) {
        // UpdateSteerLimits runs only after this loop, so these are the limits from before this
        // call. At zero steering the choice of limit does not matter, because the product is 0.
        const f32 limit = s > 0.0f ? w->m_steerLimitPositive : w->m_steerLimitNegative;
        angle = std::min(w->GetSteerLock(), limit) * s;
        // Rear wheels steer the opposite way. With lock 0.6, limit 0.5 and steering -0.4, a front
        // wheel reaches -0.2 and a rear one 0.2; a target of -0.4 then keeps drive at the front
        // only.
        if (!w->IsFront()) angle = -angle;
      }
      if (std::fabs(angle - steeringTarget) <= kSteerTargetWindow) factor = 1.0f;
    }
    w->m_driveFactor = factor;
    if (factor != 0.0f) anyDriven = true;
  }
  // If no wheel earned drive, all get it, including those in the air, so a car whose drive is
  // enabled never ends up with no driven wheel.
  if (!driveDisabled && !anyDriven)
    for (VehicleWheel* w : m_wheels) w->m_driveFactor = 1.0f;

  // Needs the final points, so it has to follow every change made to them above.
  for (VehicleWheel* w : m_wheels) w->UpdateSteerLimits(m_rightSteeringPoint, m_leftSteeringPoint);
}

// Splits the load by the lever rule between each support and the one most opposed to it. It runs
// only when the dirty flag is set, so whoever moves a mount or foot must set that flag.
void VehiclePhysics::UpdateWeightDistribution() {
  if (!m_weightDistributionDirty) return;
  m_weightDistributionDirty = false;
  const btVector3 up = m_localUp;
  // Removes the part along up, so only the offset in the ground plane acts as a lever. This needs
  // an up axis of unit length.
  auto project = [&up](const btVector3& p) { return p - p.dot(up) * up; };
  // A wheel 1 ahead with its counterpart 3 behind has a = -3 and length2 = 1, so its share is 1 /
  // (1 + 1/3) = 0.75: the nearer support carries more. With nothing on the far side a is 0, and
  // the fixed half also avoids dividing by it.
  auto share = [](const btVector3& v, f32 a) { return a >= 0.0f ? 0.5f : 1.0f / (1.0f - v.length2() / a); };
  for (VehicleWheel* w : m_wheels) {
    const btVector3 v = project(w->m_localMount);
    // Starting at 0 and taking the minimum lets only supports on the far side count, since those
    // on the same side have a positive dot product.
    f32 a = 0.0f;
    for (const VehicleWheel* other : m_wheels)
      if (other != w) a = std::min(a, project(other->m_localMount).dot(v));
    // A track enters a wheel's share through its first roller; the roller loop below compares
    // against every roller.
    for (const VehicleTrack* t : m_tracks)
      if (t->GetRollerCount() > 0) a = std::min(a, project(t->m_localPoint[0]).dot(v));
    for (const VehicleLeg* l : m_legs) a = std::min(a, project(l->GetLocalFoot()).dot(v));
    w->m_loadShare = share(v, a);
  }
  // With the setting at 0 the rollers keep the shares they had. The flag is already cleared, so
  // switching the setting on takes effect once it is set again.
  if (Physics_Track_WeightDistribution.value.i == 0) return;
  for (VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) {
      const btVector3 v = project(t->m_localPoint[i]);
      f32 a = 0.0f;
      for (const VehicleWheel* w : m_wheels) a = std::min(a, project(w->m_localMount).dot(v));
      for (const VehicleTrack* other : m_tracks)
        for (u32 k = 0; k < other->GetRollerCount(); ++k)
          if (other != t || k != i) a = std::min(a, project(other->m_localPoint[k]).dot(v));
      for (const VehicleLeg* l : m_legs) a = std::min(a, project(l->GetLocalFoot()).dot(v));
      t->m_loadShare[i] = share(v, a);
    }
  }
}

// ---- tracks ----

void VehiclePhysics::UpdateTracks() {
  if (Physics_Tracks_EnableCorrectSweepDirections.value.i != 0) {
    // The turn centre comes first because the sweep directions and the speed scales both read it.
    // UpdateControl then runs on this tick's values.
    UpdateTrackTurnCentre();
    UpdateTrackSweepDirections();
    UpdateTrackRollerSpeedScales();
    for (VehicleTrack* t : m_tracks) t->UpdateControl();
  } else {
    // In this order the control step still works with the directions and speed factors from before
    // this call.
    for (VehicleTrack* t : m_tracks) t->UpdateControl();
    UpdateTrackTurnCentre();
    UpdateTrackRollerSpeedScales();
    UpdateTrackSweepDirections();
  }
}

// Gate for the speed scales and sweeps. The exact comparison works because UpdateTrackTurnCentre
// copies the raw centre unchanged when there is no curve; turning on the spot counts even if both
// centres coincide.
bool VehiclePhysics::TurnCentreMoved() const { return !(m_turnCentre == m_rawTurnCentre) || driveState.turn.sign != 0; }

// Works in the body frame (relative to the centre of mass, body axes): the rollers' local points, the
// centres and the offsets all live there.
void VehiclePhysics::UpdateTrackTurnCentre() {
  const btMatrix3x3& r = m_rigidBody->getCenterOfMassTransform().getBasis();
  const btVector3 up = m_localUp;
  // The box starts at the body's origin, so the centre of mass is always inside it: rollers from z
  // 1 to 3 give a box from 0 to 3 with its centre at 1.5.
  btVector3 mn(0, 0, 0), mx(0, 0, 0);
  btVector3 sideSum(0, 0, 0);
  u32 grounded = 0;
  for (const VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) {
      // Suspension length plus radius reaches the roller's outermost point, below the car, or
      // above it for an inverted roller.
      const f32 travel = t->m_rollerLength[i] + t->m_radius[i];
      const btVector3 p = t->m_localPoint[i] - (t->IsInverted(i) ? -travel : travel) * up;
      mn.setMin(p);
      mx.setMax(p);
      // Rollers in the air still widen the box but have no say in the direction.
      if (!t->m_groundObject[i]) continue;
      // The direction the roller runs in (across its sweep toward the turn centre): up x it points to
      // the side, where a curve's centre lies. The side friction axis would put the centre ahead or
      // behind the car, and every roller would then run one way and the tank would not turn.
      const btVector3 side = r.transpose() * t->m_rolling[i];
      sideSum += t->IsAuger() && driveState.forward.sign < 0 ? -side : side;
      ++grounded;
    }
  }
  // With no roller on the ground both centres keep their last values, and the division below never
  // sees 0.
  if (grounded == 0) return;
  m_rawTurnCentre = (mn + mx) * 0.5f;
  const btVector3 half = (mx - mn) * 0.5f;
  const f32 w = std::fabs(half.dot(m_localRight));
  const f32 lh = std::fabs(half.dot(m_localForward));
  const f32 d = 3.0f * w;
  const btVector3 meanSide = sideSum / static_cast<f32>(grounded);
  const bool experimental = Physics_Track_ExperimentalLogic.value.i != 0;
  const bool turning = driveState.turn.sign != 0;
  // On the spot the experimental logic eases the centre toward the raw one by a fixed fraction per
  // call.
  if (experimental && turning) {
    m_turnCentre += (m_rawTurnCentre - m_turnCentre) * Physics_TracksTurnCenterLerpCoef.value.f;
  } else {
    // Restarting from the raw centre each tick is essential: the curve offset subtracted at the
    // end would otherwise pile up.
    m_turnCentre = m_rawTurnCentre;
  }
  // A track base of half width 0.2 or less gets no curve. Returning here leaves both centres
  // equal, so the rollers run straight.
  if (trackSteering == 0.0f || !(w > 0.2f) || turning) return;
  f32 weight = 0.0f, rim = 0.0f;
  for (const VehicleTrack* t : m_tracks) {
    weight += t->m_steerRadiusCoefficient;
    rim += std::fabs(t->GetAverageRadius() * t->MeanSpeedFactor() * t->MeanSpin());
  }
  const f32 count = static_cast<f32>(m_tracks.Size());
  weight /= count;
  rim /= count;
  // The half width cancels out, leaving weight * 3 * half length / steering: weight 1, half length
  // 2 and steering 0.5 give 12.
  f32 turnRadius = weight * d * (lh / w) / std::fabs(trackSteering);
  const f32 rampTime = Car_Physics_Tracks_TimeToMaxSteer.value.f;
  if (m_trackSteerRampTime < rampTime) {
    // The ramp advances in proportion to drive force and runs in real time when that equals the
    // reference. A quarter of the way through, the radius is four times its final value, so the
    // curve tightens gradually.
    m_trackSteerRampTime += StepTime() * driveForce / Car_Physics_Tracks_EnginePowerReferenceForSteering.value.f;
    const f32 fraction = std::max(std::min(m_trackSteerRampTime / rampTime, 1.0f), 0.0f);
    // Without drive the ramp stands still: the curve then keeps its widest radius (no division by 0).
    turnRadius = fraction > 0.0f ? turnRadius / fraction : FLT_MAX;
  }
  const f32 wide = 1.5f * w;
  // The experimental floor of 1.5 half widths keeps the centre outside the tracks.
  const f32 k = experimental ? std::max(wide, Car_Physics_Tracks_MinTurnRadius.value.f)
                             : Car_Physics_Tracks_MinTurnRadius.value.f;
  const f32 l = rim * 0.072f;
  f32 m;
  // At a rim speed of 20, l is 1.44 and radius 12 grows to 17.28, with the minimum applied last.
  // For l up to 1 the minimum comes before the scaling, so the result may drop below it: rim speed
  // 5 gives 4.32 even with a minimum of 5.
  if (l > 1.0f) {
    m = std::max(turnRadius * l, k);
  } else {
    const f32 l2 = std::max(turnRadius, k) * l;
    m = experimental && wide > l2 ? wide : l2;
  }
  if (!std::isfinite(m)) m = FLT_MAX * 0.5f;
  f32 sigma = trackSteering > 0.0f ? 1.0f : -1.0f;
  if (reverseSteeringAllowed && driveState.forward.sign < 0) sigma = -sigma;
  // With up along +y and rolling along +z the cross product is +x, so positive steering moves the
  // centre toward -x. The mean direction is not renormalised, so rollers that disagree shorten the
  // offset.
  m_turnCentre -= sigma * m * up.cross(meanSide);
}

// Gives each roller a speed proportional to its signed distance from the turn centre, the furthest
// getting 1. A centre 10 to the side with tracks at 8.5 and 11.5 gives about 0.74 and 1; on the
// spot, tracks at 1.5 either side give -1 and 1.
void VehiclePhysics::UpdateTrackRollerSpeedScales() {
  // The reset comes before the early return, so driving straight leaves every roller at full
  // speed.
  for (VehicleTrack* t : m_tracks)
    for (u32 i = 0; i < t->GetRollerCount(); ++i) t->m_speedFactor[i] = 1.0f;
  if (!TurnCentreMoved()) return;
  const bool turning = driveState.turn.sign != 0;
  const f32 sign = trackSteering > 0.0f ? 1.0f : (trackSteering < 0.0f ? -1.0f : 0.0f);
  // A curve's centre lies beside the car, past every roller: all run forward, the inner ones slower,
  // so the side is taken from the centre toward the car. On the spot the sides of the car run
  // opposite ways.
  btVector3 e = m_rawTurnCentre - m_turnCentre;
  // On the spot the two centres differ by nothing or only by the easing lag, which tells no side,
  // so the car's right axis and the steering sign decide. With zero steering the vector is zero
  // and no roller is reversed.
  if ((turning && Physics_Track_ExperimentalLogic.value.i != 0) || e.length2() < kVehicleTinyLengthSq)
    e = -m_localRight * sign;
  f32 largest = 0.0f;
  for (VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) {
      const btVector3 offset = t->m_localPoint[i] - m_turnCentre;
      // Height differences between rollers must not count as turning radius.
      const btVector3 h = offset - offset.dot(m_localUp) * m_localUp;
      f32 d = h.length();
      if (d > kVehicleEpsilon) d *= offset.dot(e) < 0.0f ? -1.0f : 1.0f;
      t->m_speedFactor[i] = d;
      largest = std::max(largest, std::fabs(d));
    }
  }
  // Needs a second pass because the largest distance is known only after all rollers are measured.
  for (VehicleTrack* t : m_tracks)
    for (u32 i = 0; i < t->GetRollerCount(); ++i)
      t->m_speedFactor[i] = largest > 0.0f ? t->m_speedFactor[i] / largest : 1.0f;
}

// Turns each grounded roller's sweep toward the turn centre, then rebuilds its side and drive
// directions in the contact plane.
void VehiclePhysics::UpdateTrackSweepDirections() {
  if (!TurnCentreMoved()) return;
  const btMatrix3x3& r = m_rigidBody->getCenterOfMassTransform().getBasis();
  for (VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) {
      if (!t->m_groundObject[i]) continue;
      const btVector3 axis = t->IsInverted(i) ? m_localUp : -m_localUp;
      btVector3 c = m_turnCentre - t->m_localPoint[i];
      // The sweep is a line rather than an arrow, so the nearer of its two senses is taken and it
      // never swings by more than 90 degrees.
      if (c.dot(t->m_sweep[i]) < 0.0f) c = -c;
      c -= c.dot(axis) * axis;
      // A roller within about 0.1 of the centre has no reliable direction and keeps its old sweep.
      if (!(c.length2() > 0.010000001f)) continue;
      // Saved before the overwrite: with the setting off, the contact frame is still built from
      // the old sweep, unless that was zero.
      const btVector3 previous = t->m_sweep[i];
      t->m_sweep[i] = c.normalized();
      const btVector3 along =
          Physics_Tracks_EnableCorrectSweepDirections.value.i != 0 || previous.isZero() ? t->m_sweep[i] : previous;
      // The sweep points at the turn centre: the roller's side friction acts along it and its drive
      // across it, so the track turns about the centre.
      const btVector3& n = t->m_groundNormal[i];
      btVector3 lateral = r * along;
      lateral -= lateral.dot(n) * n;
      // A sweep almost parallel to the ground normal leaves nothing in the contact plane to
      // normalise, so the old contact directions stay.
      if (lateral.length2() < kVehicleTinyLengthSq) continue;
      lateral.normalize();
      btVector3 rolling = lateral.cross(n).normalized();
      // Keep the drive's sense: the roller still rolls the way its contact frame did.
      if (rolling.dot(t->m_rolling[i]) < 0.0f) {
        // Both are flipped together, which keeps rolling equal to lateral x normal.
        lateral = -lateral;
        rolling = -rolling;
      }
      t->m_lateral[i] = lateral;
      t->m_rolling[i] = rolling;
    }
  }
}

void VehiclePhysics::CapAngularSpeed() {
  if (!BodyDynamic() || m_rigidBody->isStaticOrKinematicObject()) return;
  btVector3 omega = m_rigidBody->getAngularVelocity();
  const f32 cap = car_maxAngularSpeed.value.f;
  if (omega.length2() > cap * cap) {
    // Scales the length only, so the car keeps its spin axis.
    omega = omega / omega.length() * cap;
    m_rigidBody->setAngularVelocity(omega);
  }
  // Works on the speed already capped: a spin of 14 with cap 10 and damping 0.05 ends at 9.5. The
  // factor applies per call, not per second, and a car on its side or roof in flight is not
  // damped.
  if (!hasGroundContact && GetWorldUpAxis().y() > kUprightForFlyDamping)
    m_rigidBody->setAngularVelocity(omega * (1.0f - car_flyAngularDamping.value.f));
}

// ---- hovers ----

void VehiclePhysics::UpdateHoverGroups() {
  if (m_hovers.Empty()) return;
  m_hoverGroups[0] = HoverGroup{};
  // Index 0 collects the ordinary hovers and index 1 the platforms; LimitGroupAcceleration relies
  // on the same split.
  m_hoverGroups[1] = HoverGroup{};
  for (const VehicleHover* h : m_hovers) {
    HoverGroup& g = m_hoverGroups[h->IsPlatform() ? 1 : 0];
    for (u32 i = 0; i < h->GetJetCount(); ++i) {
      const btVector3& p = h->Jet(i).pointInCar;
      if (g.count == 0 && i == 0) {
        g.min = g.max = p;
      } else {
        g.min.setMin(p);
        g.max.setMax(p);
      }
    }
    // Raised only after the jets are read, because a count of 0 marks the group's first unit,
    // whose first jet starts the box.
    ++g.count;
    g.points += h->GetJetCount();
  }
  for (HoverGroup& g : m_hoverGroups) g.centre = (g.min + g.max) * 0.5f;
}

// Adds onto the limits passed in, so the caller must supply a fresh struct for each group.
void VehiclePhysics::LimitGroupAcceleration(bool platform, HoverAccelerationLimits& limits) const {
  const HoverGroup& group = m_hoverGroups[platform ? 1 : 0];
  // Small groups are divided as if they had 4 hovers or 2 platforms. Two hovers of 8 each give 16
  // / 4 = 4, while six give 48 / 6 = 8, the plain mean.
  const f32 divisor = std::max(static_cast<f32>(group.count), platform ? 2.0f : 4.0f);
  const f32 power = driveForce * 0.001f;
  for (const VehicleHover* h : m_hovers) {
    if (h->IsPlatform() != platform) continue;
    const HoverParams& p = h->Params();
    limits.x += (power * p.tractionX + p.tractionOffsetX) / divisor;
    limits.z += (power * p.tractionZ + p.tractionOffsetZ) / divisor;
    limits.turn += (power * p.tractionRot + p.tractionOffsetRot) / divisor;
  }
  const f32 inverseMass = m_rigidBody->getInvMass();
  // Only the two linear values become accelerations; the turn value is compared with its limit
  // undivided by mass.
  limits.x *= inverseMass;
  limits.z *= inverseMass;
  const f32 xz = (platform ? Car_Physics_HoverPlatforms_XZAccelLimiter : Car_Physics_Hovers_XZAccelLimiter).value.f;
  const f32 rot = (platform ? Car_Physics_HoverPlatforms_RotAccelLimiter : Car_Physics_Hovers_RotAccelLimiter).value.f;
  // An acceleration of 8 against a limit of 6 gives a factor of 0.75. At or under the limit the
  // factor keeps its starting value.
  if (limits.x > xz) limits.xFactor = xz / limits.x;
  if (limits.z > xz) limits.zFactor = xz / limits.z;
  if (limits.turn > rot) limits.turnFactor = rot / limits.turn;
}

void VehiclePhysics::LimitHoverAcceleration(HoverAccelerationLimits& limits) const {
  LimitGroupAcceleration(false, limits);
}

void VehiclePhysics::LimitHoverPlatformAcceleration(HoverAccelerationLimits& limits) const {
  LimitGroupAcceleration(true, limits);
}

void VehiclePhysics::UpdateHovers() {
  m_hoverStabilizationEnabled = false;
  if (m_hovers.Empty()) return;
  HoverAccelerationLimits limits[2];
  // Both groups are evaluated before the first hover applies its forces, since the factors depend
  // on the whole group.
  LimitHoverAcceleration(limits[0]);
  LimitHoverPlatformAcceleration(limits[1]);
  bool near = false;
  for (VehicleHover* h : m_hovers) {
    const HoverAccelerationLimits& l = limits[h->IsPlatform() ? 1 : 0];
    h->SetMultipliers(l.zFactor, l.xFactor, l.turnFactor);
    h->UpdateForces();
    if (h->GetMinHitDistance() < Car_Hover_StabilizationHeight.value.f) near = true;
    // One hover close to the ground is enough: near stays true for the rest of the loop, so the
    // flag ends true unless inputs are suppressed.
    m_hoverStabilizationEnabled = !inputsSuppressed && near;
  }
}

// ---- propellers ----

void VehiclePhysics::UpdatePropellerStability() {
  const f32 floor = Physics_Propeller_StableFloorValue.value.f;
  u32 stableGroups = 0;
  for (VehiclePropellerGroup* g : m_propellerGroups) {
    // Each call restores 0.01 and each contact costs 0.03, so 0.5 with one contact becomes 0.48.
    // Capping at 1 before subtracting makes a contact count even at full stability.
    const f32 s = ClampRange(std::min(g->GetStability() + 0.01f, 1.0f) - 0.03f * static_cast<f32>(g->GetContactCount()),
                             0.0f, 1.0f);
    g->SetStability(s);
    if (s >= floor) ++stableGroups;
  }
  f32 sum = 0.0f;
  u32 steady = 0, steadyCoaxial = 0;
  for (const VehiclePropeller* p : m_propellers) {
    const f32 t = p->GetThrust();
    sum += t;
    if (t >= floor) {
      ++steady;
      if (p->IsCoaxial()) ++steadyCoaxial;
    }
  }
  meanPropellerThrust = m_propellers.Empty() ? 0.0f : sum / static_cast<f32>(m_propellers.Size());
  // One steady coaxial propeller, one stable group or two steady propellers are each enough to
  // count as stable.
  propellerUnstable = !m_propellers.Empty() && steady <= 1 && stableGroups == 0 && steadyCoaxial == 0;
  // Runs after the mean thrust and the unstable flag are set, so those two describe the state
  // before this update.
  for (VehiclePropeller* p : m_propellers) p->Update();
  if (!inputsSuppressed) return;
  if (!m_propellers.Empty()) {
    f32 damping = 0.0f;
    for (const VehiclePropeller* p : m_propellers) damping += p->GetLinearDamping();
    damping /= static_cast<f32>(m_propellers.Size());
    // Must precede the compensation below, which reads the body's linear damping back.
    m_rigidBody->setDamping(ClampRange(damping, 0.0f, 1.0f), m_rigidBody->getAngularDamping());
  }
  if (!(smoothedLift > 0.0f || smoothedStrafe != 0.0f) || !BodyDynamic()) return;
  const btVector3 velocity = m_rigidBody->getLinearVelocity();
  const btVector3 h(velocity.x(), 0.0f, velocity.z());
  const f32 j = h.length();
  const f32* e = engineLimits.v;
  // The secondary speed is raised to at least 0 and then limited by the secondary cap.
  const f32 cap = std::min(std::max(e[EngineLimits::kSecondarySpeed], 0.0f), e[EngineLimits::kSecondaryCap]);
  const f32 dt = StepTime();
  // An up component below 0.97 means a tilt of more than about 14 degrees. The length test keeps h
  // / j from dividing by zero.
  if (j < cap && GetWorldUpAxis().y() < 0.97f && h.length2() >= kVehicleTinyLengthSq && dt > 0.0f) {
    // Damping of 1 would make the compensation infinite: it is held below.
    const f32 d = ClampRange(m_rigidBody->getLinearDamping(), 0.0f, 0.99f);
    // Bullet scales the velocity by (1 - d)^dt each step, and this force adds back roughly what
    // that takes. At speed 10 with d 0.5 and a step of 0.02 it adds about 0.14 per step.
    const btVector3 force = (h / j) * (j * std::pow(1.0f - d, -dt) - j) * Mass() / dt;
    m_rigidBody->applyCentralForce(force * m_rigidBody->getLinearFactor());
  }
}

void VehiclePhysics::UpdatePropellerCompensation() {
  u32 plain = 0;
  for (VehiclePropeller* p : m_propellers) {
    // Only the strongest group counts, and a start of 0 keeps the multiplier at 1 or more. An
    // offset of 2, factor 1 and range 4 give 0.5, so the multiplier is 1.5.
    f32 best = 0.0f;
    for (const VehiclePropellerGroup* g : m_propellerGroups) {
      const f32 r = g->BonusRange();
      const f32 m = p->IsCoaxial() ? g->CoaxialYawTorqueMul() : g->ClassicYawTorqueMul();
      const f32 dz = std::fabs(p->GetPointInCar().z() - g->GetCentreInCar().z());
      if (r > 0.0f) best = std::max(best, ClampRange(dz * m / r, 0.0f, r));
    }
    p->m_positionOffsetMultiplier = 1.0f + best;
    if (!p->IsCoaxial()) ++plain;
  }
  const btVector3 inverse = m_rigidBody->getInvInertiaDiagLocal();
  // An inverse of 0 marks an axis that cannot rotate; its inertia is set to 0 so that the factors
  // below fall back to 1.
  const btVector3 inertia(inverse.x() != 0.0f ? 1.0f / inverse.x() : 0.0f,
                          inverse.y() != 0.0f ? 1.0f / inverse.y() : 0.0f,
                          inverse.z() != 0.0f ? 1.0f / inverse.z() : 0.0f);
  const f32 mass = Mass();
  const f32 reach = Physics_Propeller_TensorCompensationMaxDistance.value.f;
  const f32 deadZone = Physics_Propeller_PosOffsetDeadZone.value.f;
  // Zero up to the dead zone, then distance over reach, held at 1. The value jumps at the edge:
  // with dead zone 0.5 and reach 5 it starts at about 0.1.
  auto extra = [&](f32 d) { return d > deadZone && reach > 0.0f ? std::min(d, reach) / reach : 0.0f; };
  for (VehiclePropeller* p : m_propellers) {
    const btVector3& at = p->GetLocalPosition();
    p->m_yawInertiaFactor =
        std::max(1.0f, std::sqrt(std::fabs(inertia.z() / mass)) * (1.0f + extra(std::fabs(at.x()))));
    // The root of inertia over mass is the radius of gyration: 4000 and 1000 give 2, which a
    // propeller at full reach doubles to 4. The factor never falls below 1.
    p->m_pitchInertiaFactor =
        std::max(1.0f, std::sqrt(std::fabs(inertia.x() / mass)) * (1.0f + extra(std::fabs(at.z()))));
  }
  // Needs at least two propellers that are not coaxial and no propeller group at all.
  propellerCompensation = plain >= 2 && m_propellerGroups.Empty();
  if (propellerCompensation)
    for (VehiclePropeller* p : m_propellers) p->m_positionOffsetMultiplier = 1.0f;
}
