// The propeller model (probe, thrust and forces, rows) and the propeller group's contact probe.
#include "Engine/VehiclePhysics/VehiclePropeller.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"

namespace {
constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kHalfPi = 1.5707964f;
const btVector3 kUp(0, 1, 0);

f32 Sgn(f32 x) { return static_cast<f32>(SignOf(x)); }

// The length test keeps normalized() away from a near-zero vector. The fallback is returned as it
// is, so the caller must pass a unit vector if it needs one.
btVector3 UnitOr(const btVector3& v, const btVector3& fallback) {
  return v.length2() >= kVehicleTinyLengthSq ? v.normalized() : fallback;
}

// 0 up to `coef` x top, 1 from top, linear between.
f32 BrakeRamp(f32 x, f32 top) {
  // With a coefficient of 0.5 and a top of 20, the ramp starts at 10 and gives 0.5 at 15. The
  // division is reached only when x lies strictly between `from` and `top`, so the divisor is
  // positive. Update passes squared speeds in some calls, and the coefficient then applies to the
  // square.
  const f32 k = Physics_Propeller_BrakingSpeedCoef.value.f;
  const f32 from = k * top;
  if (x <= from) return 0.0f;
  if (x >= top) return 1.0f;
  return (x - from) / (top - from);
}

// The safe margin of a probe: the library's 0.04, or a tenth of the smallest extent when less.
f32 SafeMargin(f32 smallest) { return std::min(0.04f, 0.1f * smallest); }

// The query object lives on the stack for this one call. The lists point straight at the arrays of
// `out`, which Info and WriteRows later read by a common index. The candidates come from the
// vehicle, so its list must be gathered before a probe runs.
void QueryProbe(const VehiclePhysics& v, const btCollisionShape& shape, const btTransform& at, PropellerContacts& out) {
  btCollisionObject query;
  query.setCollisionShape(const_cast<btCollisionShape*>(&shape));
  query.setWorldTransform(at);
  VehicleInternal::SideContactLists lists;
  lists.objects = &out.objects;
  lists.points = &out.points;
  lists.normals = &out.normals;
  lists.depths = &out.depths;
  VehicleInternal::QueryCylinderContacts(v, query, lists, v.PropellerCandidates(),
                                         VehicleSolverSettings::Global().supportMask);
}

// The axes become the columns of the matrix, so a shape's local X lies along the car's right, its
// Y along the car's up and its Z along the car's forward axis.
btMatrix3x3 CarAxes(const VehiclePhysics& v) {
  const btVector3 r = v.GetWorldRightAxis(), u = v.GetWorldUpAxis(), f = v.GetWorldForwardAxis();
  return btMatrix3x3(r.x(), u.x(), f.x(), r.y(), u.y(), f.y(), r.z(), u.z(), f.z());
}

// Visits the eight corners, with the three bits of k choosing the sign along right, up and
// forward. `across` serves both right and forward, `along` only up. The huge starting values make
// the first corner replace both bounds.
void BoxBounds(const VehiclePhysics& v, const btVector3& centre, f32 across, f32 along, btVector3& mn, btVector3& mx) {
  mn = btVector3(1e18f, 1e18f, 1e18f);
  mx = btVector3(-1e18f, -1e18f, -1e18f);
  for (int k = 0; k < 8; ++k) {
    const btVector3 p = centre + v.GetLocalRightAxis() * ((k & 1) ? across : -across) +
                        v.GetLocalUpAxis() * ((k & 2) ? along : -along) +
                        v.GetLocalForwardAxis() * ((k & 4) ? across : -across);
    mn.setMin(p);
    mx.setMax(p);
  }
}
}  // namespace

// ---- contacts ----

void PropellerContacts::Clear() {
  // All four arrays are emptied together, because one index must name the same contact in each of
  // them.
  objects.Clear();
  points.Clear();
  normals.Clear();
  depths.Clear();
}

// Adds to what `out` already holds, so points of several propellers can be collected in one array.
void PropellerContacts::AppendPoints(Vector<btVector3>& out) const {
  out.Reserve(out.Size() + points.Size());
  for (const btVector3& p : points) out.PushBack(p);
}

// `out` is reset first, so an index past the end or an object without a user pointer leaves no
// stale data behind. The normal is handed out reversed from the stored one. A return of 0 can also
// mean that the contact lies exactly at `from`.
f32 PropellerContacts::Info(u32 index, const btVector3& from, WheelContactInfo& out) const {
  out = WheelContactInfo{};
  if (index >= objects.Size() || !objects[index]->getUserPointer()) return 0.0f;
  out.object = objects[index]->getUserPointer();
  out.point = points[index];
  out.normal = -normals[index];
  out.value = (points[index] - from).length();
  return out.value;
}

// ---- propeller ----

VehiclePropeller::VehiclePropeller(VehiclePhysics* vehicle, const PropellerDesc& d) : m_vehicle(vehicle) {
  m_radius = d.radius;
  m_halfHeight = d.halfHeight;
  m_totalTractionMinMul = d.totalTractionMinMul;
  m_rollStabilizationAngle = d.rollStabilizationAngle;
  m_hoverModeBrakingTraction = d.hoverModeBrakingTraction;
  m_hoverModeStabilizationAngle = d.hoverModeStabilizationAngle;
  m_sideVelocityDampingForce = d.sideVelocityDampingForce;
  m_upVelocityDampingForce = d.upVelocityDampingForce;
  m_rollStabilizationTorque = d.rollStabilizationTorque;
  m_yawDamping = d.yawDamping;
  m_linearDamping = d.linearDamping;
  m_maxUpSpeedMod = d.maxUpSpeedMod;
  m_maxFlightSpeed = d.maxFlightSpeed;
  m_upForceLimiter = d.upForceLimiter;
  m_coaxial = d.coaxial;
  m_spaceShipMode = d.spaceShipMode;
  m_rollStabilizationDisabled = d.rollStabilizationDisabled;
  m_torques = d.torques;
  // Needs m_vehicle and its rigid body, since the mount point is turned into body and world
  // positions at once.
  SetMountPoint(d.centre);
}

void VehiclePropeller::SetBodyTorques(const BodyTorques& t) { m_torques = t; }

void VehiclePropeller::SetMountPoint(const btVector3& carPoint) {
  m_pointInCar = carPoint;
  // Car coordinates are measured from the car's origin, body coordinates from the centre of mass.
  // With the centre of mass at (0, 1, 0) and no rotation, a car point (0, 3, 0) becomes (0, 2, 0).
  // The bounds are built from this position but are not refreshed here.
  m_localPosition = m_vehicle->CentreOfMassFrame().invXform(carPoint);
  m_worldPosition = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localPosition;
}

// Multiplies by the ratio of the new scale to the vehicle's current one, so it must run before the
// vehicle's own scale is overwritten. Going from 1 to 2 doubles the radius, but if the vehicle
// already held 2 the ratio would be 1. The absolute value keeps sizes positive under mirroring,
// and a zero component leaves the size alone. The mount point is not rescaled.
void VehiclePropeller::SetScale(const btVector3& scale) {
  const btVector3& c = m_vehicle->scale;
  m_radius *= c.x() != 0.0f ? std::fabs(scale.x() / c.x()) : 1.0f;
  m_halfHeight *= c.y() != 0.0f ? std::fabs(scale.y() / c.y()) : 1.0f;
  UpdateBounds();
}

// Must follow a move of the body and precede DetectContacts and Update, which place the probe and
// the force at m_worldPosition.
void VehiclePropeller::UpdateFrame() {
  m_worldPosition = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localPosition;
}

void VehiclePropeller::UpdateBounds() {
  const f32 a = 1.2f * m_radius;
  const f32 b = std::max(1.2f * m_halfHeight, a);
  BoxBounds(*m_vehicle, m_localPosition, b, a, m_boundsMin, m_boundsMax);
}

// Clearing comes before the early return, so a car that collides with nothing ends with no
// contacts and its stability can recover in Update. The probe follows the car's axes and not
// m_thrustAxis.
void VehiclePropeller::DetectContacts() {
  m_contacts.Clear();
  if (m_vehicle->body->flags & kObjectCollidesWithNothing) return;
  const btVector3 half(m_radius, m_halfHeight, m_radius);
  btCylinderShape cylinder(half);
  // A thin cylinder needs a margin smaller than the library's default: a half height of 0.1 gives
  // 0.01.
  cylinder.setMargin(SafeMargin(std::min(m_radius, m_halfHeight)));
  QueryProbe(*m_vehicle, cylinder, btTransform(CarAxes(*m_vehicle), m_worldPosition), m_contacts);
}

f32 VehiclePropeller::SpeedCap() const {
  const f32 cap = m_spaceShipMode ? m_maxFlightSpeed : m_vehicle->secondarySpeedCap;
  // A cap of 0 divides every speed term: the smallest drive limit stands in.
  return std::max(cap, 1e-4f);
}

// Turns the contacts of DetectContacts and the vehicle's smoothed inputs into m_thrust, the
// propeller's axes and one force on the body. CountRows and WriteRows read those results, so they
// must run after it. The stability and command filters move by a fixed fraction per call, not by
// dt, so their speed depends on how often it is called.
void VehiclePropeller::Update() {
  VehiclePhysics& v = *m_vehicle;
  btRigidBody* body = v.RigidBody();
  const f32 dt = v.StepTime();
  const bool active = v.BodyDynamic() && body->isInWorld();
  const f32 mass = v.Mass();
  const f32 weight = active ? mass * (body->getGravity() * body->getLinearFactor()).length() : FLT_MAX;
  // The suppression flag read as a count; the car only ever passes 0 or 1, which both divide by 1.
  const f32 n = 1.0f;
  const btVector3 vel = body->getLinearVelocity();
  const btVector3 F = v.GetWorldForwardAxis(), R = v.GetWorldRightAxis(), U = v.GetWorldUpAxis();
  f32 L = v.smoothedLift;
  const f32 vmax = SpeedCap();
  const btVector3& A = m_thrustAxis;

  // Each call restores 0.01 and each contact takes 0.03. From 1, two contacts give 0.94, and six
  // calls without contact bring it back to 1.
  m_stability =
      ClampRange(std::min(m_stability + 0.01f, 1.0f) - 0.03f * static_cast<f32>(m_contacts.Size()), 0.0f, 1.0f);
  // Hits count only while the car is tipped well over or upside down, and never in spaceship mode.
  const f32 hits = !m_spaceShipMode && U.dot(kUp) < 0.1f ? static_cast<f32>(m_hitCount) : 0.0f;
  // Reset even when the hits were ignored, so that they cannot be charged to a later call.
  m_hitCount = 0;
  m_tiltStability = ClampRange(std::min(m_tiltStability + 0.01f, 1.0f) - 0.03f * hits, 0.0f, 1.0f);
  // Either stability at 0 makes the thrust exactly 0. Then no force is applied and WriteRows
  // leaves only the contact rows.
  m_thrust = m_stability * m_tiltStability * m_thrustShare * v.auxDriveForce * 0.001f / n;

  // Builds axes around the thrust axis by removing from the car's forward its part along A. If the
  // car's forward is parallel to A nothing usable remains, and the car's up takes its place. For a
  // level car with thrust straight up the results are simply the car's forward, right and up.
  btVector3 base = F - F.dot(A) * A;
  if (base.length2() < kVehicleTinyLengthSq) base = U - U.dot(A) * A;
  m_forwardAxis = UnitOr(base, btVector3(0, 0, -1));
  m_sideAxis = UnitOr(m_forwardAxis.cross(A), R);
  m_tiltAxis = UnitOr(U - U.dot(m_sideAxis) * m_sideAxis, R);

  const f32 p = F.dot(m_forwardAxis);
  const f32 q = U.dot(m_sideAxis);
  f32 c;
  if (!v.suppressedBrake && !v.propellerAltControl) {
    const f32 h = m_tiltAxis.x() * m_forwardAxis.x() + m_tiltAxis.z() * m_forwardAxis.z();
    // For a level car p is 1 and both q and h are 0, so the command equals the throttle. Once the
    // car rolls, q is no longer 0 and wheel steering feeds in as well. The value is capped above
    // but not below.
    c = std::min((1.0f - q) * p * h - q * v.wheelSteering + p * v.smoothedThrottle, 1.0f);
  } else {
    c = m_forwardAxis.dot(m_tiltAxis);
  }
  // Moves 2% of the remaining way per call: a steady target of 1 gives 0.02, then 0.0396. The load
  // factor below follows the same scheme at 23%, towards 1 for a level car and less as the nose
  // leaves the propeller's plane or the car rolls.
  m_forwardCommand += (c - m_forwardCommand) * 0.02f;
  m_loadFactor += (std::min(p * p, 1.0f) * ClampRange(R.dot(m_sideAxis), 0.35f, 1.0f) - m_loadFactor) * 0.23f;

  f32 boost = 1.0f;
  if (L > 0.0f && U.dot(kUp) > 0.0f) {
    // Only motion against the thrust counts, so climbing leaves the boost at 1. Sinking at half
    // the cap gives 1 + 4 x 0.25 = 2, and at the cap or faster 5.
    const f32 d = std::min(vel.dot(A) / vmax, 0.0f);
    boost = 1.0f + 4.0f * std::min(d * d, 1.0f);
  }
  const f32 load = v.propellerAltControl ? 1.0f : m_loadFactor;
  // The part that carries the car: with boost, load, stability and share all 1 it equals the
  // weight.
  f32 hold = boost * weight * load * m_stability * m_thrustShare / n;
  if (L < 0.0f) hold *= m_totalTractionMinMul;
  const f32 liftCap = weight * m_upForceLimiter / n;
  // The drive part is clamped to between 0 and liftCap before L multiplies it, so the sign of L
  // decides its direction. Alternative control also passes negative L, which makes the term pull
  // against the thrust axis.
  auto liftTerm = [&](f32 k) { return std::min(std::max(m_torques.upForceMul * m_thrust * k, 0.0f), liftCap) * L; };
  // Maps a lift input of -1..1 to 0..1, so a neutral input gives 0.5.
  const f32 altLoad = (L + 1.0f) * 0.5f;
  const f32 lift = L > 0.0f ? liftTerm(v.propellerAltControl ? altLoad : m_loadFactor) : 0.0f;

  const f32 u = U.dot(kUp);
  // Chooses how much lift joins the holding force. Without lift or strafe input, in braking or in
  // alternative control, the force is hold plus any lift allowed. The other branches are for
  // lifting or strafing and weaken or drop the lift according to the car's attitude.
  if ((L <= 0.0f && v.smoothedStrafe == 0.0f) || v.suppressedBrake || v.propellerAltControl) {
    m_upForce = hold * A;
    if (u > 0.0f && (L > 0.0f || v.propellerAltControl))
      m_upForce += liftTerm(v.propellerAltControl ? altLoad : m_loadFactor) * A;
  } else if ((u >= 0.97f && v.propellerHoverHold > 0.0f) || m_forwardAxis.dot(m_tiltAxis) < 0.0f) {
    const f32 fa = F.dot(A);
    // For a thrust axis leaning towards the car's forward, the share starts at 0.3 and reaches 1
    // at a dot product of 0.15. At 0.075 it is 0.65.
    const f32 r = fa <= 0.0f ? 1.0f : ClampRange(4.6666665f * fa + 0.3f, 0.3f, 1.0f);
    m_upForce = hold * A + r * lift * A;
  } else if (u <= 0.85f) {
    m_upForce = hold * A + 0.3f * lift * A;
  } else {
    // Close to upright, neither the load factor nor the lift term is used. A negative lift input
    // scales the force by its size, so -0.5 halves it before m_totalTractionMinMul.
    f32 k = weight * m_stability * m_thrustShare * boost / n;
    if (L < 0.0f) k *= std::fabs(L) * m_totalTractionMinMul;
    m_upForce = k * A;
  }

  if (v.propellerUnstable) {
    const f32 fall = Physics_Propeller_ControlLossFallTime.value.f;
    m_controlLossTime = std::min(m_controlLossTime + dt, fall);
    // The force is first cut to the weight, then blended towards the floor as the timer runs. With
    // a weight of 100, a floor of 20, an exponent of 1 and a quarter of the fall time gone, 100
    // becomes 80. A force already below the floor is not raised.
    f32 f = std::min(m_upForce.length(), weight);
    const f32 floor = weight * Physics_Propeller_ControlLossMinUpForceCoef.value.f;
    if (f > floor)
      f += std::pow(m_controlLossTime / fall, Physics_Propeller_ControlLossUpForcePow.value.f) * (floor - f);
    m_upForce = f * A;
  } else {
    // Restarting the timer makes the next loss of control fade from the beginning.
    m_controlLossTime = 0.0f;
  }
  // Overrides everything above, the control-loss fade included. Neither stability nor thrust share
  // enters, so each propeller gives half the weight by itself.
  if (v.engineLimits.v[EngineLimits::kReversePower] <= 0.2f) m_upForce = 0.5f * weight / n * A;

  // Must stay below the up-force code, which still needs the real lift input. From here on the
  // throttle plays its part.
  if (v.propellerAltControl) L = v.smoothedThrottle;
  f32 m;
  btVector3 forwardDirection = m_forwardAxis;
  if (!m_spaceShipMode) {
    m = L > 0.0f ? 1.0f : 0.15f;
  } else {
    forwardDirection = F;
    // Negative input works only while the car moves forward and fades to nothing at rest. With a
    // cap of 36, a forward speed of 5 and L at -1, the factor is 0.5 x 0.5 x -1 = -0.25 before the
    // bias is added.
    m = L >= 0.0f ? L : ClampRange(3.6f / vmax * F.dot(vel), 0.0f, 1.0f) * 0.5f * L;
    m = ClampRange(m + v.propellerLiftBias, -1.0f, 1.0f);
  }
  // Under alternative control this comes to half the throttle.
  const f32 e = v.propellerAltControl ? (v.smoothedThrottle + 1.0f) * 0.5f - 0.5f : m_forwardCommand;
  f32 f = m_torques.forwardForceMul * m * m_thrust * e;
  if (!v.suppressedBrake && u > 0.85f && u <= 1.0f && v.propellerHoverHold <= 0.0f) {
    // Near upright the force keeps at least the size g in its own direction. An exact zero takes
    // the negative branch and becomes -g.
    const f32 g = std::fabs(L * m_thrust * m_torques.forwardForceMul * 0.45f);
    f = f > 0.0f ? std::max(f, g) : std::min(f, -g);
  }
  if (!m_spaceShipMode) {
    if (f < 0.0f) f *= 0.25f;
    m_forwardForce = f * forwardDirection;
  } else {
    // Spaceship mode pushes along the car's own forward by m alone; the command e and the minimum
    // above have no part in it.
    m_forwardForce = m * F * m_torques.forwardForceMul * m_thrust;
  }

  const f32 sideInput = ClampRange(v.propellerSideInput + v.smoothedStrafe, -1.0f, 1.0f);
  f32 sideCommand = (-Sgn(v.smoothedStrafe) == Sgn(q) || -Sgn(v.propellerSideInput) == Sgn(q)) ? sideInput : 0.35f;
  // A zero command would remove the side force altogether, so a rolled car keeps 0.35 of it.
  if (sideCommand == 0.0f) sideCommand = 0.35f;
  f32 sf = m_torques.sideForceMul * m_thrust * q;
  if (!v.suppressedBrake && sideInput != 0.0f) {
    // The command's size enters here and again in the final product, so a command of 0.5 brings
    // the minimum down to a quarter.
    const f32 g =
        std::fabs(sideCommand) * m_torques.sideForceMul * Physics_Propeller_SideForceClampCoef.value.f * m_thrust;
    sf = sf > 0.0f ? std::max(sf, g) : std::min(sf, -g);
  }
  m_sideForce = std::fabs(sideCommand) * sf * m_sideAxis;

  btVector3 brake(0, 0, 0);
  if (!m_spaceShipMode) {
    // Across the thrust axis, braking grows until at the speed cap it equals the summed sizes of
    // the forward and side forces. The 0.1 test is on squared speed.
    const btVector3 h = vel - vel.dot(A) * A;
    if (h.length2() > 0.1f)
      brake += h.normalized() * (m_forwardForce.length() + m_sideForce.length()) * BrakeRamp(h.length2(), vmax * vmax);
    // Rising straight along the axis at its limit cancels the up force. Sinking that fast makes
    // the dot product -1, so subtracting the brake doubles the up force instead.
    const f32 va = vel.dot(A);
    if (std::fabs(va) > 0.1f)
      brake += vel.normalized().dot(A) * m_upForce * BrakeRamp(std::fabs(va), vmax * m_maxUpSpeedMod);
  } else if (vel.length2() > 0.1f) {
    brake += vel.normalized() * (m_upForce.length() + m_forwardForce.length() + m_sideForce.length()) *
             BrakeRamp(vel.length2(), vmax * vmax);
  }
  m_totalForce = m_upForce + m_forwardForce + m_sideForce - brake;
  if (m_thrust != 0.0f && m_totalForce.length2() >= kVehicleTinyLengthSq && active) {
    const btVector3 origin = body->getCenterOfMassPosition();
    // applyForce takes an offset from the centre of mass. A propeller within the dead zone
    // sideways gets a zero offset, so its force causes no torque; farther out the scaled offset
    // does turn the car.
    const btVector3 o = m_worldPosition - origin;
    const btVector3 across = o - o.dot(U) * U;
    const btVector3 at = across.length() <= Physics_Propeller_PosOffsetDeadZone.value.f
                             ? btVector3(0, 0, 0)
                             : Physics_Propeller_PosOffsetMul.value.f * o;
    body->applyForce(m_totalForce, at);
  }
}

// ---- rows ----

bool VehiclePropeller::RollRowWanted() const {
  // Must agree with the roll branches of WriteRows: with stabilization off and no strafe or side
  // input, no roll row is written.
  const VehiclePhysics& v = *m_vehicle;
  const bool off = v.propellerRollStabilizationOff || m_rollStabilizationDisabled;
  return !(off && v.smoothedStrafe == 0.0f && v.propellerSideInput == 0.0f);
}

// The solver reserves rows from this count before WriteRows fills them, so both must test the same
// conditions on the same state. A change to a condition in one has to be made in the other.
// Contacts come before the early return because their rows are written even without thrust.
void VehiclePropeller::CountRows(u32& count) const {
  const VehiclePhysics& v = *m_vehicle;
  count += m_contacts.Size();
  if (m_thrust == 0.0f) return;
  const btVector3 vel = v.RigidBody()->getLinearVelocity();
  if (!v.suppressedBrake) {
    count += 1 + (RollRowWanted() ? 1u : 0u);
  } else {
    count += 2 + (vel.length2() >= kVehicleTinyLengthSq ? 1u : 0u) + (v.smoothedLift == 0.0f ? 1u : 0u);
  }
  ++count;  // yaw
  if (v.propellerUnstable && RowStability() >= Physics_Propeller_StableFloorValue.value.f) ++count;
  if (Sgn(m_sideAxis.dot(vel)) != Sgn(m_sideAxis.dot(v.GetWorldUpAxis()))) ++count;
  ++count;  // vertical damping
}

void VehiclePropeller::WriteStrafeRoll(VehicleRowWriter& rows, f32 t, f32 d, f32 s) const {
  const VehiclePhysics& v = *m_vehicle;
  const btRigidBody* body = v.RigidBody();
  const btVector3 F = v.GetWorldForwardAxis();
  const f32 wf = body->getAngularVelocity().dot(F);
  f32 limit = m_torques.roll * m_thrust * m_yawInertiaFactor;
  // When the body rolls against the wanted direction d, the target is pushed further and the limit
  // raised to match. With t = -0.5, d = -1 and a roll rate of 0.4, t becomes -0.9 and the limit
  // grows by 270.
  if (std::fabs(wf) > 0.1f && Sgn(wf) != d) {
    t -= wf;
    limit += 300.0f * std::fabs(t);
  }
  limit = std::fabs(limit);
  rows.Angular(F * s, t * s * 0.5f * rows.Fps() * rows.Erp(), -limit, limit);
}

void VehiclePropeller::WriteRows(VehicleRowWriter& rows) const {
  const VehiclePhysics& v = *m_vehicle;
  const btRigidBody* body = v.RigidBody();
  // The roll and pitch rows multiply axis and target by the same s, so the requested rate does not
  // depend on the car's scale. The minimum of 0.5 keeps the axes of tiny cars from vanishing.
  const f32 s = std::max(v.scale.y(), 0.5f);
  const f32 fps = rows.Fps(), erp = rows.Erp();
  const btVector3 vel = body->getLinearVelocity();
  const btVector3 F = v.GetWorldForwardAxis(), U = v.GetWorldUpAxis();
  const f32 vmax = SpeedCap();
  const f32 mass = v.Mass();
  const f32 Q = RowStability();
  if (m_thrust != 0.0f) {
    if (!v.suppressedBrake) {
      const bool off = v.propellerRollStabilizationOff || m_rollStabilizationDisabled;
      if (!off) {
        if (v.propellerSideInput == 0.0f && v.smoothedStrafe == 0.0f) {
          const f32 r = -U.dot(m_sideAxis);
          const f32 w = -ClampRange(m_sideAxis.dot(vel) / vmax, -1.0f, 1.0f);
          // This is the sine of the stabilization angle: 30 degrees gives 0.5. Once the roll
          // exceeds it, e is 0 and the row only levels the car. Below it, steering at speed adds a
          // bank of at most 0.5, which `up` fades out as the car tips over.
          const f32 c = std::cos(kHalfPi - m_rollStabilizationAngle * kDegToRad);
          const f32 e = std::fabs(c) < std::fabs(r)
                            ? 0.0f
                            : ClampRange(40.0f * (r - c) * v.propellerSteering * w * w, -0.5f, 0.5f);
          const f32 up = ClampRange(U.dot(kUp), 0.0f, 1.0f);
          const f32 limit =
              std::fabs((v.propellerSteering * v.propellerSteering * up * 250.0f + m_rollStabilizationTorque) *
                        m_thrust * m_yawInertiaFactor);
          rows.Angular(F * s, (e * up + r) * s * fps * erp, -limit, limit);
        } else if (v.propellerSideInput == 0.0f) {
          // The current roll is subtracted, so the target vanishes at the wanted lean. Full strafe
          // settles where the dot product of up and side is -0.5, a lean of 30 degrees.
          WriteStrafeRoll(rows, -0.49999997f * v.smoothedStrafe - U.dot(m_sideAxis), -Sgn(v.smoothedStrafe), s);
        } else {
          // No roll angle is fed back here, so the car keeps rolling for as long as the input is
          // held.
          const f32 t = -v.propellerSideInput;
          WriteStrafeRoll(rows, t, Sgn(t), s);
        }
      } else if (v.smoothedStrafe != 0.0f || v.propellerSideInput != 0.0f) {
        const f32 t = -v.smoothedStrafe - v.propellerSideInput;
        WriteStrafeRoll(rows, t, Sgn(t), s);
      }
      const f32 input = v.propellerAltControl ? v.auxInput : v.smoothedThrottle;
      const f32 limit = std::fabs(m_torques.pitch * m_thrust);
      rows.Angular(-m_sideAxis * s, input * s * 0.5f * fps * erp, -limit, limit);
    } else {
      if (v.smoothedStrafe == 0.0f) {
        // Asks for a lean against the drift. With an angle of 30 degrees and a drift at the cap
        // along the side axis, w is -1 and the target is cos(120 degrees) = -0.5, which tilts the
        // up axis away from the motion. The factor |w| makes the correction fade out at rest.
        const f32 w = -ClampRange(m_sideAxis.dot(vel) / vmax, -1.0f, 1.0f);
        const f32 a =
            (w <= 0.0f ? 90.0f + m_hoverModeStabilizationAngle : 90.0f - m_hoverModeStabilizationAngle) * kDegToRad;
        const f32 limit = std::fabs(m_pitchInertiaFactor * m_torques.roll * m_thrust);
        rows.Angular(F * s, (std::cos(a) - U.dot(m_sideAxis)) * std::fabs(w) * s * 0.3f * fps * erp, -limit, limit);
      } else {
        WriteStrafeRoll(rows, -0.49999997f * v.smoothedStrafe - U.dot(m_sideAxis), -Sgn(v.smoothedStrafe), s);
      }
      // The same idea for forward drift, but w is not clamped, so the correction keeps growing
      // above the cap.
      const f32 w = -m_forwardAxis.dot(vel) / vmax;
      const f32 a =
          (w > 0.0f ? 90.0f - m_hoverModeStabilizationAngle : 90.0f + m_hoverModeStabilizationAngle) * kDegToRad;
      const f32 pitchLimit = std::fabs(m_pitchInertiaFactor * m_torques.pitch * m_thrust);
      rows.Angular(-m_sideAxis * s, (std::cos(a) - m_forwardAxis.dot(U)) * std::fabs(w) * s * 0.3f * fps * erp,
                   -pitchLimit, pitchLimit);
      if (vel.length2() >= kVehicleTinyLengthSq) {
        // Grows with the square of speed: half the cap gives 0.25. The length test above protects
        // normalized() and is repeated in CountRows.
        const f32 k = vel.length2() / (vmax * vmax);
        const f32 limit = std::fabs(k * m_hoverModeBrakingTraction * m_thrust);
        rows.Linear(vel.normalized() * s, -k * fps * erp, 0.0f, -limit, limit);
      }
      if (v.smoothedLift == 0.0f) {
        const f32 limit = std::fabs(U.dot(kUp) * mass * 0.05f * m_thrust);
        rows.Linear(m_thrustAxis * s, -vel.dot(m_thrustAxis) * fps * erp, 0.0f, -limit, limit);
      }
    }
    f32 y = 2.0f * v.propellerSteering;
    if (m_spaceShipMode && v.propellerSideInput != 0.0f) y *= 0.5f;
    // With the tilt axis pointing down, a turn about it would look reversed from above, so the
    // sign is flipped.
    if (m_tiltAxis.y() <= 0.0f) y = -y;
    const f32 ps = v.propellerSteering;
    // Steering raises the limit from the damping share upwards: with m_yawDamping at 0.2 the mix
    // is 0.2 without steering and 0.24 + 0.2 = 0.44 at full steering. Uprightness counts as at
    // least 0.15, so some yaw control remains on the side.
    const f32 yawLimit =
        std::fabs(std::max(std::fabs(U.dot(kUp)), 0.15f) * ((1.0f - m_yawDamping) * 0.3f * ps * ps + m_yawDamping) * Q *
                  s * m_positionOffsetMultiplier * m_torques.yaw * m_thrust);
    rows.Angular(m_tiltAxis * s, y * s, -yawLimit, yawLimit);
    if (v.propellerUnstable && Q >= Physics_Propeller_StableFloorValue.value.f) {
      const f32 lo = Physics_Propeller_ControlLossMinMass.value.f, hi = Physics_Propeller_ControlLossMaxMass.value.f;
      // Equal mass limits would divide by zero, so they select the heavy-car coefficient. With
      // limits of 10 and 30, a mass of 20 lies halfway between the two coefficients.
      const f32 t = hi == lo ? 1.0f : ClampRange((mass - lo) / (hi - lo), 0.0f, 1.0f);
      const f32 mlo = Physics_Propeller_ControlLossMinMassRotCoef.value.f;
      const f32 m = mlo + (Physics_Propeller_ControlLossMaxMassRotCoef.value.f - mlo) * t;
      const f32 limit =
          std::fabs(m_thrust * m_torques.yaw * Physics_Propeller_TailPropellerCrashYawTorqueMul.value.f * Q * m);
      rows.Angular(U * s, -10.0f * Q, -limit, limit);
    }
    const f32 sv = m_sideAxis.dot(vel);
    if (Sgn(sv) != Sgn(m_sideAxis.dot(U))) {
      // Written when the sideways motion does not match the way the car leans. One limit stays at
      // 0, so the row can only slow the motion and never speed it up.
      const f32 f = m_sideVelocityDampingForce * m_thrust * vel.length2() / (vmax * vmax);
      rows.Linear(m_sideAxis * s, 0.0f, 0.0f, sv > 0.0f ? -f : 0.0f, sv < 0.0f ? f : 0.0f);
    }
    // Damps in the same one-sided way along the car's up. At zero speed both limits are 0, but the
    // row is still written because CountRows has counted it.
    const f32 w = U.dot(vel);
    const f32 f = m_upVelocityDampingForce * m_thrust * (w / vmax) * (w / vmax);
    rows.Linear(U * s, 0.0f, 0.0f, w > 0.0f ? -f : 0.0f, w < 0.0f ? f : 0.0f);
  }
  // At full stability a contact may push with a third of the mass, at zero stability with five
  // sixths, so a propeller jammed against something is pushed out harder. The lower limit of 0
  // lets contacts push but not pull.
  const f32 upper = (1.0f - m_stability) * (1.0f - m_stability) * mass * 0.5f + mass * 0.33333334f;
  for (u32 i = 0; i < m_contacts.Size(); ++i) {
    const btVector3& nrm = m_contacts.normals[i];
    const f32 depth = m_contacts.depths[i];
    rows.AtPoint(nrm, m_contacts.points[i] + depth * nrm, -depth * fps * erp, 0.0f, upper);
  }
}

// ---- group ----

VehiclePropellerGroup::VehiclePropellerGroup(VehiclePhysics* vehicle, const PropellerGroupDesc& d)
    : m_vehicle(vehicle),
      m_radius(d.radius),
      m_height(d.height),
      m_bonusRange(d.bonusRange),
      m_coaxialYawTorqueMul(d.coaxialYawTorqueMul),
      m_classicYawTorqueMul(d.classicYawTorqueMul) {
  SetCentre(d.centre);
}

void VehiclePropellerGroup::SetCentre(const btVector3& carPoint) {
  m_centreInCar = carPoint;
  m_localCentre = m_vehicle->CentreOfMassFrame().invXform(carPoint);
  m_worldCentre = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localCentre;
}

// Uses the same ratio as the propeller's SetScale, so it too must run before the vehicle takes the
// new scale.
void VehiclePropellerGroup::SetScale(const btVector3& scale) {
  const btVector3& c = m_vehicle->scale;
  m_radius *= c.x() != 0.0f ? std::fabs(scale.x() / c.x()) : 1.0f;
  m_height *= c.y() != 0.0f ? std::fabs(scale.y() / c.y()) : 1.0f;
  UpdateBounds();
}

void VehiclePropellerGroup::UpdateFrame() {
  m_worldCentre = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localCentre;
}

void VehiclePropellerGroup::UpdateBounds() {
  // The group's height lies across the car, as in its probe. Taking at least the radius for `b`
  // makes the box cover the round section along the car's forward as well.
  const f32 a = 2.0f * m_radius;
  const f32 b = std::max(2.0f * m_height, a);
  BoxBounds(*m_vehicle, m_localCentre, b, a, m_boundsMin, m_boundsMax);
}

void VehiclePropellerGroup::DetectContacts() {
  m_contacts.Clear();
  if (m_vehicle->body->flags & kObjectCollidesWithNothing) return;
  // Written as a negated comparison so that a NaN size is rejected along with zero and negative
  // ones.
  if (!(m_radius > 0.0f) || !(m_height > 0.0f)) return;  // no probe without extent
  // The X variant lays the cylinder's axis along the car's right, with m_height as the half
  // length, while the single propeller's probe stands along the car's up.
  btCylinderShapeX cylinder(btVector3(m_height, m_radius, m_radius));
  cylinder.setMargin(SafeMargin(std::min(m_radius, m_height)));
  QueryProbe(*m_vehicle, cylinder, btTransform(CarAxes(*m_vehicle), m_worldCentre), m_contacts);
}
