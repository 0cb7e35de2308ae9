// The tyre: the compiled grip curves, the per-tick tyre update (slip, grip and skid with hysteresis,
// the two friction limits scaled by load, mass, tilt, water and support count, paddling, the brake
// hold, the spin), the active suspension and the drive reserve the drive state asks for.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {
// The smooth curve's exponent and the root that puts its peak at the side delta.
constexpr f32 kSmoothExponent = 2.375f;
constexpr f32 kSmoothPeakRoot = 0.87451506f;
// Contact-point speeds at or below these use the static side grip (simplified, smooth; m/s).
constexpr f32 kSimplifiedStaticSpeed = 0.1f;
constexpr f32 kSmoothStaticSpeed = 10.0f;
constexpr f32 kVelocitySamplePeriod = 0.1f;
constexpr f32 kYawRateCap = 2.0f;
constexpr f32 kYawDamping = 0.985f;
// The spin moves towards its target by at most this many rad/s per second.
constexpr f32 kSpinRate = 40.0f;
constexpr f32 kMinSupports = 4.0f;

}  // namespace

TyreGripCurve TyreGripCurve::FromPreset(const TyreGripPreset& p) {
  TyreGripCurve c;
  c.sideGrip = p.sideGripFriction;
  c.forwardGrip = p.forwardGripFriction;
  c.sideSkid = p.sideSkidFriction;
  c.forwardSkid = p.forwardSkidFriction;
  c.gripToSkidForwardDelta = p.gripToSkidForwardDelta;
  c.gripToSkidSideDelta = p.gripToSkidSideDelta;
  c.skidToGripForwardDelta = p.skidToGripForwardDelta;
  c.skidToGripSideDelta = p.skidToGripSideDelta;
  return c;
}

TyreGripCurve TyreGripCurve::Compile(const TyreGripPreset& p) {
  TyreGripCurve c = FromPreset(p);
  const f32 g = c.sideGrip;
  const f32 s = c.sideSkid;
  if (Car_Physics_SimplifiedPacejkaSideFriction.value.i != 0) {
    if (g == s) {
      // The hyperbola degenerates to the constant grip (its formula would divide by zero).
      c.curveK1 = 0.0f;
      c.curveK2 = 0.0f;
      c.curveK3 = g;
      return c;
    }
    const f32 k = c.gripToSkidForwardDelta;
    const f32 q = 1.0f / (g - s);
    c.curveK1 = g * s * (100.0f - k) * q;
    c.curveK2 = -q * (g * k - s * 100.0f);
    c.curveK3 = 0.0f;
    return c;
  }
  const f32 k = c.gripToSkidSideDelta;
  c.curveK3 = kSmoothExponent;
  if (k > 0.0f) {
    c.curveK1 = kSmoothPeakRoot / k;
    c.curveK2 = (1.0f + std::pow(c.curveK1 * k, kSmoothExponent)) * g / k;
  }
  return c;
}

f32 TyreGripCurve::SideFriction(f32 x, bool simplified) const {
  if (simplified) {
    if (x <= gripToSkidSideDelta) return gripToSkidSideDelta > 0.0f ? x * sideGrip / gripToSkidSideDelta : sideGrip;
    const f32 denominator = x + curveK2;
    const f32 value = denominator != 0.0f ? curveK1 / denominator + curveK3 : curveK3;
    // Never outside what the preset allows.
    return ClampRange(value, 0.0f, std::max(sideGrip, sideSkid));
  }
  return curveK2 * x / (1.0f + std::pow(curveK1 * x, curveK3));
}

void VehicleWheel::UpdateTyreForces() {
  VehiclePhysics& v = *m_vehicle;
  btRigidBody* body = v.RigidBody();
  const f32 dt = v.StepTime();
  const DriveGroup& forward = v.driveState.forward;
  if (v.inputsSuppressed) m_driveFactor = m_groundObject ? 0.0f : 1.0f;
  const btVector3 c = m_worldMount + (m_length + m_radius) * m_worldDown;
  const btVector3 vel = v.VelocityAt(c);
  m_longitudinalLimit = 0.0f;
  m_sideLimit = 0.0f;
  // A chassis that is not dynamic has no mass to scale the friction by (the largest float times the
  // tyre's factors is no limit): its tyres take no part.
  if (!v.BodyDynamic()) {
    m_previousContactVelocity = vel;
    return;
  }

  m_sampleTimer += dt;
  if (m_sampleTimer >= kVelocitySamplePeriod) {
    m_sampleTimer = 0.0f;
    const btVector3 delta = vel - m_previousContactVelocity;
    const btMatrix3x3& r = body->getCenterOfMassTransform().getBasis();
    m_velocitySample = btVector3(delta.dot(r * v.GetLocalRightAxis()), delta.dot(r * v.GetLocalUpAxis()),
                                 -delta.dot(r * v.GetLocalForwardAxis()));
  }

  const TyreGripCurve& curve = Curve();
  bool spinning = false;
  const bool simplified = Car_Physics_SimplifiedPacejkaSideFriction.value.i != 0;
  if (!m_groundObject) {
    if (m_buoyancyGripFactor < 1.0f && v.BodyDynamic() && !body->isKinematicObject()) {
      const btVector3 paddle = m_angularSpeed * m_worldForward * m_waterPaddle;
      body->applyForce(paddle, c - body->getCenterOfMassPosition());
    }
  } else if (m_cylinderFriction || m_worldDown.dot(btVector3(0, -1, 0)) >= 0.5f) {
    m_slipSpeed = m_radius * m_angularSpeed - vel.dot(m_worldForward);
    m_lateralSpeed = vel.dot(m_worldAxle);
    const f32 d = static_cast<f32>(forward.sign);
    spinning = d * m_slipSpeed > curve.gripToSkidForwardDelta;
    if (std::fabs(m_slipSpeed) > curve.gripToSkidForwardDelta ||
        std::fabs(m_lateralSpeed) > curve.gripToSkidSideDelta) {
      m_skidding = 1;
    } else if (std::fabs(m_slipSpeed) <= curve.skidToGripForwardDelta &&
               std::fabs(m_lateralSpeed) <= curve.skidToGripSideDelta) {
      m_skidding = 0;
    }
    f32 longitudinal = m_skidding ? curve.forwardSkid : curve.forwardGrip;
    f32 side;
    const f32 speed = vel.length();
    if (speed <= (simplified ? kSimplifiedStaticSpeed : kSmoothStaticSpeed)) {
      side = m_skidding ? curve.sideSkid : curve.sideGrip;
    } else if (simplified) {
      side = curve.SideFriction(100.0f * std::fabs(m_lateralSpeed) / speed, true);
    } else {
      side = curve.SideFriction(std::fabs(m_lateralSpeed), false);
    }
    const f32 load = 2.0f * m_loadShare;
    const f32 massScale = v.Mass() / car_frictionNormalMass.value.f;
    f32 tilt = std::fabs(m_worldDown.dot(btVector3(0, -1, 0)));
    if (m_cylinderFriction) tilt = std::pow(tilt, m_slopePower);
    longitudinal *= load * massScale * tilt;
    side *= load * massScale * tilt;
    if (std::fabs(m_angularSpeed) <= kVehicleEpsilon && vel.length2() > 1.0f) {
      const f32 a = (longitudinal + side) * 0.5f;
      const btVector3 n = vel.normalized();
      longitudinal = std::fabs(n.dot(m_worldForward)) * a;
      side = std::fabs(n.dot(m_worldAxle)) * a;
    }
    btVector3 omega = body->getAngularVelocity();
    omega.setY(ClampRange(omega.y(), -kYawRateCap, kYawRateCap));
    body->setAngularVelocity(omega);
    const f32 s = m_angularSpeed > 0.0f ? 1.0f : -1.0f;
    const btVector3 row2 = body->getCenterOfMassTransform().getBasis()[2];
    const btVector3 vb = body->getLinearVelocity();
    const f32 row2Len = row2.length();
    if (std::fabs(m_angularSpeed) > kVehicleEpsilon && d > 0.0f && row2Len > 0.0f &&
        omega.y() * (-s) * (vb.x() * row2.z() + vb.z() * row2.x()) / row2Len < 0.0f &&
        omega.y() * v.wheelSteering <= 0.0f)
      body->setDamping(ClampRange(body->getLinearDamping(), 0.0f, 1.0f), kYawDamping);
    const f32 critical = Car_Physics_CriticalBuoyancySpeed.value.f * kKmhToMs;
    f32 water = critical != 0.0f ? 1.0f + speed * (m_buoyancyGripFactor - 1.0f) / critical : m_buoyancyGripFactor;
    water = std::min(std::max(water, m_buoyancyGripFactor), 1.0f);
    m_longitudinalLimit = longitudinal * water;
    m_sideLimit = side * water;
  }
  const f32 supports = kMinSupports / std::max(static_cast<f32>(v.contactCount), kMinSupports);
  m_longitudinalLimit *= supports;
  m_sideLimit *= supports;
  if (!std::isfinite(m_longitudinalLimit)) m_longitudinalLimit = m_skidding ? curve.forwardSkid : curve.forwardGrip;

  bool hold = v.holdBrake;
  if (Car_Physics_HandbrakeRear.value.i != 0) {
    if (m_front && v.HasRearWheel()) hold = false;
  } else if (IsSteerable() && forward.drive > 0.0f && v.HasFixedWheel()) {
    hold = false;
  }
  const f32 maxStep = kSpinRate * dt;
  if ((hold && !v.inputsSuppressed) || (v.inputsSuppressed && !m_groundObject)) {
    m_angularSpeed = 0.0f;
  } else if (spinning) {
    const f32 q = std::min(curve.skidToGripForwardDelta, curve.gripToSkidForwardDelta) * 0.5f;
    const f32 u = vel.dot(m_worldForward);
    const f32 target = forward.sign > 0 ? std::max(std::min((u + q) / m_radius, m_angularSpeed), 0.0f)
                                        : std::min(std::max((u - q) / m_radius, m_angularSpeed), 0.0f);
    m_angularSpeed += ClampRange(target - m_angularSpeed, -maxStep, maxStep);
  } else {
    const f32 t = forward.signedSpeed;
    if (SignOf(m_angularSpeed) == SignOf(t)) {
      m_angularSpeed += ClampRange(t / m_radius - m_angularSpeed, -maxStep, maxStep);
    } else {
      m_angularSpeed = t;  // the drive's speed itself, not divided by the radius
    }
  }
  // A braked wheel keeps none of the spin its drive ran up above the ground's speed. Its drive row
  // targets its rim speed with the full grip as the forward limit, so a rim still spinning down at
  // kSpinRate pushed the car on against the brake: a car braking from wheelspin gained speed for
  // half a second before it slowed at all.
  if (forward.brake > 0.0f && forward.sign != 0 && m_groundObject && !hold) {
    const f32 ground = vel.dot(m_worldForward) / m_radius;
    if (forward.sign > 0 && m_angularSpeed > ground) m_angularSpeed = std::max(ground, 0.0f);
    if (forward.sign < 0 && m_angularSpeed < ground) m_angularSpeed = std::min(ground, 0.0f);
  }
  if (!std::isfinite(m_angularSpeed)) m_angularSpeed = 0.0f;
  m_brakeHoldEngaged = hold && !v.inputsSuppressed ? 1 : 0;
  m_previousContactVelocity = vel;
  if (m_activeSuspension) {
    UpdateActiveSuspension();
  } else {
    m_activeOffset = 0.0f;
  }
}

void VehicleWheel::UpdateActiveSuspension() {
  const VehiclePhysics& v = *m_vehicle;
  const f32 a = m_activeOffset * std::pow(0.8f, v.StepTime());
  const btVector3 half = (v.GearBoxMax() - v.GearBoxMin()) * 0.5f;
  const f32 invX = half.x() > 0.1f ? 1.0f / half.x() : 0.0f;
  const f32 invZ = half.z() > 0.1f ? 1.0f / half.z() : 0.0f;
  const btVector3& centre = v.GearBoxCentre();
  f32 t = ((m_mountInCar.x() - centre.x()) * m_velocitySample.x() * invX +
           (m_mountInCar.z() - centre.z()) * m_velocitySample.z() * invZ) *
          m_activeGain;
  t = std::min(std::max(t, m_activeMin), m_activeMax);
  const f32 e = (t - a) * std::fabs(t - a);
  const f32 limit = m_activeRate / v.Mass();
  m_activeOffset = ClampRange(e, -limit, limit) + a;
}

f32 VehicleWheel::GetDriveReserve(bool alongRolling) const {
  if (!m_groundObject || m_driveFactor < 1.0f) return 0.0f;
  const VehiclePhysics& v = *m_vehicle;
  f32 b = 0.0f;
  if (alongRolling) {
    btVector3 u = v.VelocityAt(m_worldMount + (m_length + m_radius) * m_worldDown);
    if (u.y() > 0.0f) u.setY(u.y() * (1.0f - ClampRange(v.Mass() * 1e-4f, 0.0f, 1.0f)));
    b = u.dot(m_rollingDirection);
  }
  const DriveGroup& g = alongRolling ? v.driveState.forward : v.driveState.lateral;
  const f32 e = (g.signedSpeed - b) * static_cast<f32>(SignOf(static_cast<f32>(g.sign)));
  return std::max(e, 0.0f) * (alongRolling ? m_longitudinalLimit : m_sideLimit);
}
