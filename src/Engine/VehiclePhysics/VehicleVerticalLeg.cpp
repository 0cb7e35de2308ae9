// The vertical leg: frame, probe, sinking, support constraint and its turn and traction rows.
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"
#include "Engine/VehiclePhysics/WalkerController.h"

namespace {
const btVector3 kUpAxis(0, 1, 0);

// Rejects a null object, one without a user pointer and one whose RigidObject is already
// destroyed. A non-null user pointer is cast without a check, so it must point to a RigidObject.
bool Usable(const btCollisionObject* object) {
  const RigidObject* r = object ? static_cast<const RigidObject*>(object->getUserPointer()) : nullptr;
  return r && !r->IsDestroyed();
}

// The support slot calls this through a plain function pointer. The owner is the leg the
// constructor passed as `this`, so the cast back must stay in step with that argument.
btTypedConstraint* MakeVerticalLegConstraint(void* owner, btRigidBody& car, btRigidBody& second) {
  return new VehicleVerticalLegConstraint(static_cast<VehicleVerticalLeg*>(owner), car, second);
}

// The slope term of the legs' traction rows.
f32 SlopeTerm(const btVector3& down, f32 exponent) {
  // The factor 0.63661975 is 2/pi, so the arcsine becomes a value from 0 to 1 before the exponent
  // applies. An upright leg gives 1; a down axis tilted 30 degrees from vertical has a dot of
  // 0.866, an angle of 60 degrees and a term of 0.667 at exponent 1. The min keeps rounding above
  // 1 from making asin return NaN.
  return std::pow(std::asin(std::min(std::fabs(kUpAxis.dot(down)), 1.0f)) * 0.63661975f, exponent);
}
}  // namespace

// ---- constraint ----

VehicleVerticalLegConstraint::VehicleVerticalLegConstraint(VehicleVerticalLeg* leg, btRigidBody& car,
                                                           btRigidBody& second)
    : btTypedConstraint(static_cast<btTypedConstraintType>(kVehicleConstraintType), car, second), m_leg(leg) {
  // The highest threshold keeps the solver from disabling the support under a hard landing.
  setBreakingImpulseThreshold(FLT_MAX);
  // GetContactImpulse reads the applied impulse, and Bullet asserts in debug builds that feedback
  // is enabled for that.
  enableFeedback(true);
  setDbgDrawSize(0.05f);
}

// Fixes the row count for this solve and remembers it in m_row, so getInfo2 fills exactly the row
// that was announced here.
void VehicleVerticalLegConstraint::getInfo1(btConstraintInfo1* info) {
  m_row = m_leg->m_contact != nullptr;
  info->m_numConstraintRows = m_row ? 1 : 0;
  info->nub = 0;
}

// Fills the single support row along the ground normal: Jacobians first, then the target velocity
// from the extension error, then the limits on how hard the leg may push or pull.
void VehicleVerticalLegConstraint::getInfo2(btConstraintInfo2* info) {
  if (!m_row) return;
  const VehicleVerticalLeg& leg = *m_leg;
  const VehiclePhysics& v = *leg.m_vehicle;
  const WalkerController& walker = v.Walker();
  const btRigidBody& car = getRigidBodyA();
  const btVector3& n = leg.m_normal;
  // The lever arm runs from the centre of mass to the mount, not to the contact point, so the
  // support force acts on the car at the mount.
  const btVector3 angular = (leg.m_worldMount - car.getCenterOfMassPosition()).cross(n);
  for (int k = 0; k < 3; ++k) {
    info->m_J1linearAxis[k] = n[k];
    info->m_J1angularAxis[k] = angular[k];
  }
  // The ground body takes the opposite force only in this mode and only when it is a real body, at
  // the second contact point. Otherwise the row moves the car alone.
  if (v.refreshEngineLimits && &getRigidBodyB() != &btTypedConstraint::getFixedBody() && info->m_J2linearAxis) {
    const btVector3 a2 = (leg.m_secondContactPoint - getRigidBodyB().getCenterOfMassPosition()).cross(-n);
    for (int k = 0; k < 3; ++k) {
      info->m_J2linearAxis[k] = -n[k];
      info->m_J2angularAxis[k] = a2[k];
    }
  }
  // A non-zero cfm softens the row, so the leg yields under load instead of holding its length
  // rigidly.
  info->cfm[0] = 0.7f;
  const btVector3 p = leg.m_desc.disablePressingContactImpact ? btVector3(0, 0, 0) : v.verticalLegPressing;
  const f32 b0 = v.engineLimits.v[EngineLimits::kBrake];
  // A mount exactly at the centre of mass has no direction; normalising it would divide by zero.
  const btVector3 nm = leg.m_localMount.length2() > 0.0f ? leg.m_localMount.normalized() : btVector3(0, 0, 0);
  // Legs on the side the pressing vector points to keep their strength and the opposite ones lose
  // it. With no pressing q is 1; a unit vector across the mount direction gives 0.75, and one
  // straight against it gives -0.25, which is raised to the brake limit.
  const f32 q = ClampRange(p.dot(nm) + 1.0f - 0.25f * p.length(), b0, 1.0f);
  // Falls to 0 when the car lies on its side or upside down. It enters the strength squared, so
  // such a car gets no support force.
  const f32 c = std::max(0.0f, v.GetWorldUpAxis().y());
  const f32 h = std::min(leg.m_distance, 1.0f);
  const f32 m = std::max(
      1.0f - std::fabs(nm.dot(v.verticalLegSupportAxis)) * 0.4f * car.getInvMass() * walker.stabilityCoef, 0.3f);
  const f32 m2 = std::max(m, 0.8f);
  const f32 r = walker.speedScale;
  const f32 x = v.verticalLegExtension;
  // The wanted extension: the walker's drive value scaled by its speed scale and the vehicle's
  // extension. As either scale drops below 1, b grows instead and lowers the target by up to the
  // full height.
  const f32 a = x * leg.driveValue * r * m2;
  const f32 b = ClampRange((1.0f - r) + (1.0f - x), 0.0f, 1.0f);
  // Multiplying by fps turns the length error into a velocity, and the 0.5 corrects half of it per
  // step. With both scales and m2 at 1, drive value 0.5, distance 0.4, an upright car and no
  // sinking, 60 steps a second give 0.1 * 60 * 0.5 = 3 m/s along the normal.
  info->m_constraintError[0] = (a - h * c * c - b * leg.m_desc.height - leg.GetSinkDepth()) * info->fps * m2 * 0.5f;
  const f32 w = v.BodyDynamic() ? 4.0f / car.getInvMass() : FLT_MAX;
  const f32 strength = std::min(std::max(q, 0.3f) * w * c * c * m, FLT_MAX);
  // A negative lower limit lets the leg also pull the car down towards the target, with at most a
  // share of the push strength. The states tested next forbid pulling.
  f32 lower = -0.5f * std::fabs(1.0f - r + a) * strength;
  if (walker.GetExternalFlagB() || v.inputsSuppressed || walker.recoveryActive || walker.IsDashActive()) lower = 0.0f;
  info->m_lowerLimit[0] = std::max(lower, -FLT_MAX);
  // During a dash both limits are 0, so the row stays in place but applies nothing.
  info->m_upperLimit[0] = walker.IsDashActive() ? 0.0f : strength;
  Physics::CheckConstraintRows(this, info, 1);
}

// ---- the leg ----

VehicleVerticalLeg::VehicleVerticalLeg(VehiclePhysics* vehicle, const VerticalLegDesc& desc)
    : m_vehicle(vehicle), m_desc(desc), m_support(vehicle, this, &MakeVerticalLegConstraint) {
  SetMountPoint(desc.mountPoint);
  SetFootPoint(desc.footPoint);
  // All three distances start equal, so the first Interpolate shows no jump.
  m_distance = m_previousDistance = m_renderDistance = desc.suspensionLength;
  m_support.Build(btTypedConstraint::getFixedBody());
}

// Keeps the point in car coordinates and derives the position relative to the centre of mass. The
// world mount is refreshed at once, while SetFootPoint leaves its world point to the next
// UpdateFrame.
void VehicleVerticalLeg::SetMountPoint(const btVector3& carPoint) {
  m_desc.mountPoint = carPoint;
  m_localMount = m_vehicle->CentreOfMassFrame().invXform(carPoint);
  m_worldMount = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localMount;
}

void VehicleVerticalLeg::SetFootPoint(const btVector3& carPoint) {
  m_desc.footPoint = carPoint;
  m_localFoot = m_vehicle->CentreOfMassFrame().invXform(carPoint);
}

// Multiplies by the ratio of the new scale to the vehicle's current one, so it must run before the
// vehicle stores the new scale; afterwards the ratio would be 1. Going from 2 to 1 halves the
// lengths. A current scale of 0 leaves them unchanged.
void VehicleVerticalLeg::SetScale(const btVector3& scale) {
  const btVector3& c = m_vehicle->scale;
  m_desc.stepRadius *= c.x() != 0.0f ? std::fabs(scale.x() / c.x()) : 1.0f;
  const f32 ky = c.y() != 0.0f ? std::fabs(scale.y() / c.y()) : 1.0f;
  m_desc.suspensionLength *= ky;
  m_desc.height *= ky;
  UpdateBounds();
}

// Without a usable contact the value is the full suspension length and the other fields keep their
// defaults.
f32 VehicleVerticalLeg::GetContactInfo(WheelContactInfo& out) const {
  out = WheelContactInfo{};
  out.value = m_desc.suspensionLength;
  if (m_contact && m_contact->getUserPointer()) {
    out.object = m_contact->getUserPointer();
    out.point = m_contactPoint;
    out.normal = m_normal;
    out.value = m_distance;
  }
  return out.value;
}

btVector3 VehicleVerticalLeg::GetContactImpulse() const {
  return m_support.Constraint() && m_contact ? m_support.Constraint()->getAppliedImpulse() * m_normal
                                             : btVector3(0, 0, 0);
}

// Clearing the pointer is enough to drop the support and traction rows, since both test it. The
// other contact fields keep their last values.
void VehicleVerticalLeg::ForgetDestroyedContacts() {
  if (m_contact && !Usable(m_contact)) {
    m_contact = nullptr;
    m_partIndex = -1;
  }
}

// Must run before DetectContact, which probes from the world mount. Left cross forward gives down,
// so swapping the operands would flip the axis.
void VehicleVerticalLeg::UpdateFrame() {
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btMatrix3x3& r = t.getBasis();
  m_forward = (r * m_vehicle->GetLocalForwardAxis()).normalized();
  m_left = (r * -m_vehicle->GetLocalRightAxis()).normalized();
  m_down = m_left.cross(m_forward).normalized();
  m_worldMount = t * m_localMount;
  m_worldFoot = t * m_localFoot;
}

void VehicleVerticalLeg::UpdateBounds() {
  const VehiclePhysics& v = *m_vehicle;
  // Generous half extents in the body frame, around the mount: with the default sizes 1.2 m
  // sideways and 6.5 m up and down.
  const f32 across = 4.0f * m_desc.stepRadius;
  const f32 along = 2.0f * m_desc.height + m_desc.suspensionLength + 4.0f;
  btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
  // The three low bits of k pick the sign on each axis, which visits all eight corners of the box.
  for (int k = 0; k < 8; ++k) {
    const btVector3 p = m_localMount + v.GetLocalRightAxis() * ((k & 1) ? across : -across) +
                        v.GetLocalUpAxis() * ((k & 2) ? along : -along) +
                        v.GetLocalForwardAxis() * ((k & 4) ? across : -across);
    mn.setMin(p);
    mx.setMax(p);
  }
  m_boundsMin = mn;
  m_boundsMax = mx;
}

// Starts from the state of a leg in the air, then lets the nearest acceptable ray hit replace it.
// The previous distance is saved first because Interpolate blends from it.
void VehicleVerticalLeg::DetectContact() {
  VehiclePhysics& v = *m_vehicle;
  m_previousContactPoint = m_contactPoint;
  m_previousDistance = m_distance;
  m_contact = nullptr;
  m_partIndex = -1;
  m_distance = m_desc.suspensionLength;
  const f32 full = m_desc.suspensionLength + m_desc.height + m_desc.additionalProbeLength;
  f32 reach = full;
  // With one or two legs the probe shortens with the square of the uprightness: at 60 degrees of
  // tilt it is a quarter, and on its side the car does not probe at all.
  if (v.VerticalLegCount() < 3) {
    const f32 up = std::max(0.0f, v.GetWorldUpAxis().y());
    reach *= up * up;
  }
  if (reach >= 0.01f) {
    const btVector3 down = -v.GetWorldUpAxis();
    VehicleRayCallback& ray = v.RayCallback();
    ray.Reset(m_worldMount, m_worldMount + reach * down, VehicleSolverSettings::Global().supportMask,
              v.body->layerMask);
    for (const btCollisionObject* object : v.GearCandidates())
      if (ray.Accepts(object)) ray.TestObject(object);
    // The first acceptable hit is taken whatever its distance. Comparing it with m_distance would
    // reject ground found only within the additional probe length.
    bool taken = false;
    for (u32 h = 0; h < ray.HitCount(); ++h) {
      // A normal with y of at least 0.5 means slopes up to 60 degrees; steeper faces do not carry
      // the leg.
      if (!Usable(ray.Object(h)) || ray.Normal(h).y() < 0.5f) continue;
      // Subtracting the height measures from the foot rather than the mount, so ground closer than
      // the leg's height gives a negative distance.
      const f32 d = full * ray.Fraction(h) - m_desc.height;
      if (taken && !(d < m_distance)) continue;
      taken = true;
      m_contact = ray.Object(h);
      m_partIndex = 0;
      m_normal = ray.Normal(h);
      m_contactPoint = ray.Point(h);
      m_distance = d;
    }
  }
  if (VehicleWheel::SoftGround()) {
    UpdateLegSink(m_sink, v, v.StepTime(), m_contact != nullptr,
                  std::fabs(m_sinkRatioA + m_sinkRatioB) * 0.25f * m_desc.height,
                  m_desc.verticalLeg ? m_desc.stepRadius : 0.25f, m_sinkRatioA, m_worldMount + m_distance * m_down);
  } else {
    // Resetting the state makes sinking start afresh if soft ground is switched on later.
    m_sink = LegSinkState{};
  }
  if (m_contact) m_secondContactPoint = m_contactPoint;
  // Called with null as well, so a leg that lost the ground passes that on. ApplyPendingConstraint
  // carries out the change later.
  m_support.WantFor(m_contact);
}

bool VehicleVerticalLeg::TractionRowsWanted() const {
  return m_contact && m_vehicle->GroundAllowed(m_contact) && !m_vehicle->Walker().externalFlagA;
}

// Writes a turn row even without ground contact, unless the walker is recovering, then a forward
// and a side row when traction is wanted.
void VehicleVerticalLeg::WriteRows(VehicleRowWriter& rows) const {
  const VehiclePhysics& v = *m_vehicle;
  if (v.inputsSuppressed) return;
  const WalkerController& walker = v.Walker();
  const btRigidBody* body = v.RigidBody();
  const f32 s = std::max(v.scale.y(), 0.5f);
  const btVector3 p = m_desc.disablePressingContactImpact ? btVector3(0, 0, 0) : v.verticalLegPressing;
  const f32 u = v.GetWorldUpAxis().y();
  const bool bias = m_walkState != 4 && !walker.GetExternalFlagB() && !v.verticalLegBias;
  // In this case the rows are still written, but with zero limits, so they have no effect.
  const bool single = walker.walkerCount == 1 && m_walkState == 3;
  const f32 overload = v.engineLimits.v[EngineLimits::kDrivePower];
  const f32 b0 = v.engineLimits.v[EngineLimits::kBrake];
  if (!walker.recoveryActive) {
    // Steering keeps its full rate until the up component falls below 0.7, then fades with the
    // square: 0.35 gives k = 0.5 and a quarter of the rate.
    const f32 k = u == 0.0f ? 0.0f : std::min(std::fabs(u) / 0.7f, 1.0f);
    const f32 maxSteer = m_desc.maxSteeringSpeed;
    f32 error =
        -(k * k * std::fabs(v.legsSteering) * ClampRange(walker.turnTracker.reference, -maxSteer, maxSteer) * s);
    if (bias) error += walker.turnTorque;
    const f32 up = std::max(u, 0.0f);
    const f32 limit =
        single ? 0.0f
               : std::fabs(overload * walker.rawTractionCoef * up * up * m_desc.tractionTurn * walker.tractionCoef);
    rows.Angular(btVector3(0, -1, 0) * s, error, -limit, limit);
  }
  if (!TractionRowsWanted()) return;
  const btVector3 velocity = body->getLinearVelocity();
  const f32 limitSpeed = v.totalSpeedLimit;
  // Writes one traction row whose limits depend on the sign of the target. The pressing share d
  // weakens only the direction against it: d = 0.2 leaves 0.8 of the strength on the negative side
  // and the full strength on the positive one.
  auto write = [&](const btVector3& axis, f32 target, f32 strength, f32 d, f32 speedCap, bool needBrake,
                   f32 brakeFactor, f32 brakeShare, f32 error) {
    const f32 a = ClampRange(1.0f - d, b0, 1.0f);
    const f32 c = ClampRange(1.0f + d, b0, 1.0f);
    f32 t = target;
    const f32 along = velocity.dot(axis);
    // Above the speed cap the current motion picks the limit case below. The error handed to the
    // row stays as it was.
    if (needBrake && std::fabs(along) > std::fabs(speedCap)) t = along;
    f32 lo, hi;
    if (t > 0.0f) {
      // Force against the target direction is limited to the brake share. With a share of 0 the
      // leg can drive but not brake.
      lo = -brakeShare * brakeFactor * strength * a;
      hi = strength * c;
    } else if (t < 0.0f) {
      lo = -strength * a;
      hi = strength * c * brakeShare * brakeFactor;
    } else {
      const f32 m = std::fabs(along) <= speedCap ? 1.0f : brakeFactor;
      lo = -strength * a * m;
      hi = strength * c * m;
    }
    // Sorting keeps the lower limit below the upper one even if a factor is negative.
    rows.Linear(axis, error, 0.0f, std::min(lo, hi), std::max(lo, hi));
  };
  // Left cross normal is the forward direction along the ground. If the two are parallel, the
  // body's forward axis stands in.
  btVector3 forwardAxis = m_left.cross(m_normal);
  forwardAxis = forwardAxis.length2() >= kVehicleTinyLengthSq ? forwardAxis.normalized() * s : m_forward * s;
  // The slope term applies only when the walker moves uphill; downhill and level motion keep a
  // factor of 1.
  const f32 g =
      walker.forwardTracker.reference * m_forward.dot(kUpAxis) > 0.0f ? SlopeTerm(m_down, m_desc.slopeExponent) : 1.0f;
  // The throttle gives only the size and the tracker's reference the direction: throttle 0.5 and
  // reference 10 on level ground give 5 m/s if the limit allows it.
  f32 t = std::fabs(v.smoothedThrottle) * ClampRange(g * walker.forwardTracker.reference, -limitSpeed, limitSpeed);
  f32 strength =
      overload * walker.rawTractionCoef * g * v.verticalLegTraction * m_desc.tractionForward * walker.tractionCoef;
  if (single) t = strength = 0.0f;
  const f32 e = walker.forwardTracker.brake != 0.0f || m_desc.needForwardBrake ? 1.0f : 0.0f;
  write(forwardAxis, t, std::fabs(strength), p.dot(btVector3(0, 0, -1)), limitSpeed, m_desc.needForwardBrake != 0,
        m_desc.forwardBrakeFactor, std::min(std::fabs(v.wheelSteering * v.smoothedStrafe) + e, 1.0f), t * s);

  btVector3 sideAxis = m_normal.cross(m_forward);
  sideAxis = sideAxis.length2() >= kVehicleTinyLengthSq ? sideAxis.normalized() * s : m_left * s;
  // The copied side command decides whether the strafe goes uphill, while the target speed comes
  // from the tracker.
  const f32 g2 = m_left.dot(kUpAxis) * sideCommand > 0.0f ? SlopeTerm(m_down, m_desc.slopeExponent) : 1.0f;
  const f32 maxStrafe = m_desc.maxStrafingSpeed;
  const f32 t2 = std::fabs(v.smoothedStrafe) * ClampRange(walker.sideTracker.reference, -maxStrafe, maxStrafe) * g2;
  f32 error2 = t2 * s;
  // Added to the row's error but not to t2, so the bias cannot change which limits are chosen.
  if (bias) error2 += walker.pitchTorque;
  f32 strength2 =
      overload * walker.rawTractionCoef * m_desc.tractionSide * v.verticalLegTraction * walker.tractionCoef * g2;
  if (single) strength2 = 0.0f;
  const f32 e2 = walker.sideTracker.brake != 0.0f || m_desc.needSideBrake ? 1.0f : 0.0f;
  write(sideAxis, t2, std::fabs(strength2), p.dot(btVector3(1, 0, 0)), maxStrafe, m_desc.needSideBrake != 0,
        m_desc.sideBrakeFactor, std::min(std::fabs(v.wheelSteering * v.smoothedThrottle) + e2, 1.0f), error2);
}
