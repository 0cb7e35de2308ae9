// The leg model: frame, probe and sinking, the support constraint and its second body, the step
// animation and the traction rows.
#include "Engine/VehiclePhysics/VehicleLeg.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"

namespace {
// Cosine of 60 degrees: a hit whose normal has a smaller world y is too steep to count as ground,
// both for the support probe and for foot placement.
constexpr f32 kLegMinNormalY = 0.5f;
constexpr f32 kLegSoil = 2500.0f;
constexpr f32 kLegSoilShare = 0.8f;
constexpr f32 kPi = 3.14159265358979f;
const btVector3 kWorldUp(0, 1, 0);

// Dereferences the object, so a stored pointer must be tested while its memory still exists. Null,
// an object without a user pointer and one marked destroyed all give false.
bool UsableObject(const btCollisionObject* object) {
  const RigidObject* r = object ? static_cast<const RigidObject*>(object->getUserPointer()) : nullptr;
  return r && !r->IsDestroyed();
}

// Returns a body the leg can push back on. Static, kinematic and massless objects give null, which
// WantFor turns into Bullet's shared fixed body.
btRigidBody* DynamicBody(const btCollisionObject* object) {
  if (!UsableObject(object)) return nullptr;
  btRigidBody* rb = const_cast<btRigidBody*>(btRigidBody::upcast(object));
  return rb && !rb->isStaticOrKinematicObject() && rb->getInvMass() > 0.0f ? rb : nullptr;
}
}  // namespace

// ---- the support constraint ----

VehicleLegConstraint::VehicleLegConstraint(VehicleLeg* leg, btRigidBody& car, btRigidBody& second)
    : btTypedConstraint(static_cast<btTypedConstraintType>(kVehicleConstraintType), car, second), m_leg(leg) {
  // The leg must not snap under load, so the breaking threshold is unreachable. Feedback has to be
  // on because GetContactImpulse reads the applied impulse.
  setBreakingImpulseThreshold(FLT_MAX);
  enableFeedback(true);
  setDbgDrawSize(0.05f);
}

// The decision is stored in m_row so that getInfo2 fills exactly the row announced here.
void VehicleLegConstraint::getInfo1(btConstraintInfo1* info) {
  m_row = m_leg->m_contact != nullptr;
  info->m_numConstraintRows = m_row ? 1 : 0;
  info->nub = 0;
}

// Writes one push-only row along the ground normal, acting on the car at the mount. The lower
// limit of 0 lets the leg press the car away from the ground but not pull it down.
void VehicleLegConstraint::getInfo2(btConstraintInfo2* info) {
  if (!m_row) return;
  const VehicleLeg& leg = *m_leg;
  const btVector3& n = leg.m_normal;
  const btVector3 r = leg.m_worldMount - getRigidBodyA().getCenterOfMassPosition();
  const btVector3 angular = r.cross(n);
  for (int k = 0; k < 3; ++k) {
    info->m_J1linearAxis[k] = n[k];
    info->m_J1angularAxis[k] = angular[k];
  }
  // A real second body gets the opposite push, with its lever taken from the foot position
  // m_current instead of the mount.
  if (&getRigidBodyB() != &btTypedConstraint::getFixedBody() && info->m_J2linearAxis) {
    const btVector3 r2 = leg.m_current - getRigidBodyB().getCenterOfMassPosition();
    const btVector3 a2 = r2.cross(-n);
    for (int k = 0; k < 3; ++k) {
      info->m_J2linearAxis[k] = -n[k];
      info->m_J2angularAxis[k] = a2[k];
    }
  }
  info->cfm[0] = leg.Cfm();
  // The error becomes a target speed. With a soft margin of 0.5, distance 0.4, no sinking, 60
  // steps per second and erp 0.2 it is 0.1 * 60 * 0.2 = 1.2. Sinking lowers the height the leg
  // holds. A distance beyond the margin gives a negative target, so the car may settle toward the
  // ground before the row pushes.
  info->m_constraintError[0] = (leg.GetSoftMargin() - leg.m_distance - leg.GetSinkDepth()) * info->fps * leg.Erp();
  info->m_lowerLimit[0] = 0.0f;
  info->m_upperLimit[0] = FLT_MAX;
  Physics::CheckConstraintRows(this, info, 1);
}

// ---- the support slot ----

LegSupportSlot::LegSupportSlot(VehiclePhysics* vehicle, void* owner, Factory factory)
    : m_vehicle(vehicle), m_owner(owner), m_factory(factory) {}

// The constraint must leave the world before it is deleted, or the world would keep a dangling
// pointer. The vehicle and its world therefore have to outlive a slot that is still registered.
LegSupportSlot::~LegSupportSlot() {
  Remove();
  delete m_constraint;
}

// A Bullet constraint is bound to its two bodies at construction, so changing the second body
// means replacing the whole object. If the car is not in the world, the new constraint is kept
// unregistered and a later Apply adds it.
void LegSupportSlot::Build(btRigidBody& second) {
  Remove();
  delete m_constraint;
  m_constraint = m_factory(m_owner, *m_vehicle->RigidBody(), second);
  m_second = &second;
  m_wanted = &second;
  if (m_vehicle->RigidBody()->isInWorld()) {
    // Passing false keeps collisions between the car and the second body enabled.
    m_vehicle->world->Dynamics()->addConstraint(m_constraint, false);
    m_inWorld = true;
  }
}

// Unregisters but keeps the object, so the accessors still find a constraint; Apply builds a new
// one once the car is in the world.
void LegSupportSlot::Remove() {
  if (!m_inWorld || !m_constraint) return;
  m_vehicle->world->Dynamics()->removeConstraint(m_constraint);
  m_inWorld = false;
}

// Carries out the change that WantFor recorded. Returns true when the constraint was rebuilt,
// which invalidates earlier pointers to it.
bool LegSupportSlot::Apply() {
  btRigidBody* wanted = m_wanted ? m_wanted : &btTypedConstraint::getFixedBody();
  // A second body about to be freed must leave the constraint now, whatever the probe wanted.
  if (m_second != &btTypedConstraint::getFixedBody() && !UsableObject(m_second))
    wanted = &btTypedConstraint::getFixedBody();
  // Nothing to do if the body is unchanged and the constraint is registered, or cannot be because
  // the car is out of the world. After Remove, a car still in the world fails this test and gets
  // its constraint back.
  if (wanted == m_second && (m_inWorld || !m_vehicle->RigidBody()->isInWorld())) return false;
  Build(*wanted);
  return true;
}

// Records a wish and leaves the world untouched. Unless refreshEngineLimits is set and the car is
// in the world, the wish is reset to the current second body, so the next Apply does not switch
// bodies.
void LegSupportSlot::WantFor(const btCollisionObject* contact) {
  m_wanted = m_second;
  if (!m_vehicle->refreshEngineLimits || !m_vehicle->RigidBody()->isInWorld()) return;
  btRigidBody* dynamic = contact ? DynamicBody(contact) : nullptr;
  m_wanted = dynamic ? dynamic : &btTypedConstraint::getFixedBody();
}

// Advances the sink depth by one tick. Here t is both the sinking speed and the ceiling for the
// depth; the ground's resistance enters as an acceleration through rate.
void UpdateLegSink(LegSinkState& sink, const VehiclePhysics& v, f32 dt, bool contact, f32 t, f32 footRadius, f32 ratioA,
                   const btVector3& footPoint) {
  const f32 m = v.BodyDynamic() ? v.Mass() : FLT_MAX;
  const f32 area = kPi * footRadius * footRadius;
  const f32 g = v.GravityVector().length();
  auto rate = [&](f32 x) {
    if (!(area > 0.0f) || !(m < FLT_MAX)) return 0.0f;  // no foot or no mass: no sinking
    const f32 p = g * m * 0.5f / area;
    // The floor of 1 takes over for pressures below 5000 and keeps 1 / q from exceeding 1.
    const f32 q = std::max(0.0002f * p, 1.0f);
    const f32 c = ratioA != 0.0f ? kLegSoil : 0.0f;
    return ((c / kLegSoilShare) * g * area * x - 1.0f / q) * p * p * 3.9999996e-8f / m;
  };
  // The ceiling jumps up to t at once but drops by at most dt per tick: from 0.3 with t = 0.1 and
  // dt = 0.02 it becomes 0.28, while t = 0.5 would lift it straight to 0.5.
  sink.maxDepth += std::max(-dt, t - sink.maxDepth);
  if (contact) {
    // Samples the acceleration at the start depth and at two estimates for the middle of the tick,
    // then averages them, in the manner of a Runge-Kutta step for a second-order equation.
    const f32 r1 = rate(sink.depth);
    const f32 r2 = rate(sink.depth + t * dt * 0.5f);
    const f32 r3 = rate(sink.depth + dt * 0.5f * (t + dt * 0.5f * r1));
    sink.depth += t * dt + dt * dt * (r1 + r2 + r3) / 6.0f;
  } else {
    // Off the ground the depth recovers by half a unit per second.
    sink.depth -= dt * 0.5f;
  }
  sink.depth = std::min(std::max(sink.depth, 0.0f), sink.maxDepth);
  // A NaN passes through the min and max above unchanged, so it has to be caught here or it would
  // stay in the depth for good.
  if (!std::isfinite(sink.depth)) sink.depth = 0.0f;
  sink.point = footPoint;
  sink.updated = true;
}

// ---- construction ----

namespace {
btTypedConstraint* MakeLegConstraint(void* owner, btRigidBody& car, btRigidBody& second) {
  return new VehicleLegConstraint(static_cast<VehicleLeg*>(owner), car, second);
}
}  // namespace

// The vehicle's rigid body and centre of mass frame must exist already, since the setters and
// Build read them. The constraint starts against the fixed body, and the distance starts at full
// extension, meaning no ground yet.
VehicleLeg::VehicleLeg(VehiclePhysics* vehicle, const LegDesc& desc)
    : m_vehicle(vehicle), m_desc(desc), m_support(vehicle, this, &MakeLegConstraint) {
  SetMountPoint(desc.mountPoint);
  SetFootPoint(desc.footPoint);
  SetStepCentre(desc.footPoint);
  m_distance = desc.suspensionLength;
  m_support.Build(btTypedConstraint::getFixedBody());
}

VehicleLeg::~VehicleLeg() = default;

bool VehicleLeg::ApplyPendingConstraint() { return m_support.Apply(); }
void VehicleLeg::RemoveConstraintFromWorld() { m_support.Remove(); }

// Bullet's body transform sits at the centre of mass, so car points are converted into that frame.
// The results are cached: if the centre of mass moves, the point setters must run again.
void VehicleLeg::PlacePoint(const btVector3& carPoint, btVector3& local) const {
  local = m_vehicle->CentreOfMassFrame().invXform(carPoint);
}

void VehicleLeg::SetMountPoint(const btVector3& carPoint) {
  m_mountInCar = carPoint;
  PlacePoint(carPoint, m_localMount);
  // Refreshed here too, so the world mount is valid before the first UpdateFrame.
  m_worldMount = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localMount;
}
void VehicleLeg::SetFootPoint(const btVector3& carPoint) {
  m_desc.footPoint = carPoint;
  PlacePoint(carPoint, m_localFoot);
}
void VehicleLeg::SetStepCentre(const btVector3& carPoint) {
  m_stepCentreInCar = carPoint;
  PlacePoint(carPoint, m_localStepCentre);
}

// Replaces the four suspension values and leaves the rest of the description alone. The probe
// reach follows at the next DetectContact, the bounds at the next UpdateBounds.
void VehicleLeg::ApplySuspensionPreset(const SuspensionPreset& p) {
  m_desc.suspensionLength = p.maxLength;
  m_desc.softMargin = p.restLength;
  m_desc.cfm = p.softness;
  m_desc.erp = p.springRate;
}

// Scales by the ratio of the new scale to the vehicle's current one, so it must run before the
// vehicle stores the new scale; afterwards the ratio would be 1. Going from 1 to 2 doubles the
// lengths. A current scale of 0 on an axis leaves its values unchanged. Mount and foot points are
// not touched.
void VehicleLeg::SetScale(const btVector3& scale) {
  const btVector3& c = m_vehicle->scale;
  const f32 kx = c.x() != 0.0f ? std::fabs(scale.x() / c.x()) : 1.0f;
  const f32 ky = c.y() != 0.0f ? std::fabs(scale.y() / c.y()) : 1.0f;
  m_desc.footRadius *= kx;
  m_desc.suspensionLength *= ky;
  m_desc.height *= ky;
  m_desc.softMargin *= ky;
  m_desc.footProbeOffset *= ky;
  UpdateBounds();
}

f32 VehicleLeg::GetSinkDepth() const { return VehicleWheel::SoftGround() ? m_sink.depth : 0.0f; }

// The solver's scalar impulse for the support row, turned along the current normal; zero without a
// contact.
btVector3 VehicleLeg::GetContactImpulse() const {
  return m_support.Constraint() && m_contact ? m_support.Constraint()->getAppliedImpulse() * m_normal
                                             : btVector3(0, 0, 0);
}

// Without a contact the result is the full suspension length, so callers can read it as a fully
// extended leg.
f32 VehicleLeg::GetContactInfo(WheelContactInfo& out) const {
  out = WheelContactInfo{};
  out.value = m_desc.suspensionLength;
  if (m_contact && m_contact->getUserPointer()) {
    out.object = m_contact->getUserPointer();
    out.point = m_worldMount + (m_desc.footRadius + m_distance) * m_down;
    out.normal = m_normal;
    out.value = m_distance;
  }
  return out.value;
}

// Clearing the contact also removes the support row, because getInfo1 tests m_contact. It has to
// run before the destroyed object is freed.
void VehicleLeg::ForgetDestroyedContacts() {
  if (m_contact && !UsableObject(m_contact)) {
    m_contact = nullptr;
    m_partIndex = -1;
  }
}

// ---- frame, probe, sinking ----

void VehicleLeg::UpdateFrame() {
  // DetectContact, UpdateStep and WriteRows use the axes and world points set here, so this must
  // run first after the body has moved.
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btMatrix3x3& r = t.getBasis();
  m_forward = (r * m_vehicle->GetLocalForwardAxis()).normalized();
  m_left = (r * -m_vehicle->GetLocalRightAxis()).normalized();
  // The cross product gives down: with right = +x and forward = -z, left is -x and (-x) x (-z) =
  // -y.
  m_down = m_left.cross(m_forward).normalized();
  m_worldMount = t * m_localMount;
  m_worldFoot = t * m_localFoot;
  m_worldStepCentre = t * m_localStepCentre;
}

void VehicleLeg::UpdateBounds() {
  const VehiclePhysics& v = *m_vehicle;
  const f32 r = m_desc.footRadius;
  const f32 above = m_desc.height;
  // Room below the mount for the leg at its longest: with amplitude 0.5, height 1 and suspension
  // 0.4 this is 1.9, more than the probe's reach of 1.4 for a non-negative amplitude.
  const f32 below = (1.0f + car_legsWaggleAmplitude.value.f) * m_desc.height + m_desc.suspensionLength;
  btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
  // The three bits of k choose the side on each axis, giving the eight corners of the box in the
  // body's frame. Taking the min and max keeps the bounds right whichever way the local axes
  // point.
  for (int k = 0; k < 8; ++k) {
    const btVector3 p = m_localMount + v.GetLocalRightAxis() * ((k & 1) ? r : -r) +
                        v.GetLocalUpAxis() * ((k & 2) ? above : -below) + v.GetLocalForwardAxis() * ((k & 4) ? r : -r);
    mn.setMin(p);
    mx.setMax(p);
  }
  m_boundsMin = mn;
  m_boundsMax = mx;
}

// Uses the vehicle's shared ray callback, so a probe overwrites the hits of the one before; read
// them before probing again. Only the vehicle's gear candidates are tested, so that list must be
// current.
void VehicleLeg::ProbeInto(const btVector3& from, f32 reach) {
  VehicleRayCallback& ray = m_vehicle->RayCallback();
  ray.Reset(from, from + reach * m_down, VehicleSolverSettings::Global().supportMask, m_vehicle->body->layerMask);
  for (const btCollisionObject* object : m_vehicle->GearCandidates())
    if (ray.Accepts(object)) ray.TestObject(object);
}

// Finds the nearest usable ground under the mount and stores it for the support row, the traction
// rows and the sinking.
void VehicleLeg::DetectContact() {
  m_contact = nullptr;
  m_partIndex = -1;
  m_distance = m_desc.suspensionLength;
  const f32 reach = m_desc.suspensionLength + m_desc.height;
  ProbeInto(m_worldMount, reach);
  const VehicleRayCallback& ray = m_vehicle->RayCallback();
  bool taken = false;
  for (u32 h = 0; h < ray.HitCount(); ++h) {
    if (!UsableObject(ray.Object(h)) || ray.Normal(h).y() < kLegMinNormalY) continue;
    // The leg's height is taken off, so 0 means ground exactly one height below the mount and
    // negative means closer. With suspension 0.5 and height 1 the reach is 1.5, and a hit at
    // fraction 0.8 gives 1.2 - 1 = 0.2.
    const f32 d = reach * ray.Fraction(h) - m_desc.height;
    // The flag lets the first usable hit through even at full reach, where d equals the initial
    // m_distance and would fail the comparison.
    if (taken && !(d < m_distance)) continue;
    taken = true;
    m_contact = ray.Object(h);
    m_partIndex = 0;
    m_normal = ray.Normal(h);
    m_distance = d;
  }
  if (VehicleWheel::SoftGround()) {
    UpdateLegSink(m_sink, *m_vehicle, m_vehicle->StepTime(), m_contact != nullptr,
                  std::fabs(m_sinkRatioA + m_sinkRatioB) * m_desc.height, m_desc.footRadius, m_sinkRatioA,
                  m_worldMount + m_distance * m_down);
  } else {
    // Dropping the state keeps an old depth from returning when soft ground is switched on again.
    m_sink = LegSinkState{};
  }
  // Only a change of the wanted body rebuilds the constraint (applied on the main thread).
  m_support.WantFor(m_contact);
}

// Slides the point along the car's down axis to the mount's level, then probes downward and keeps
// the nearest usable hit. On failure it returns false and leaves out untouched.
bool VehicleLeg::FindFootPlacement(const btVector3& point, btVector3& out) {
  const btVector3 from = point - (point - m_worldMount).dot(m_down) * m_down;
  ProbeInto(from, m_desc.height + m_desc.suspensionLength + m_desc.footProbeOffset);
  const VehicleRayCallback& ray = m_vehicle->RayCallback();
  f32 best = FLT_MAX;
  for (u32 h = 0; h < ray.HitCount(); ++h) {
    if (!UsableObject(ray.Object(h)) || ray.Normal(h).y() < kLegMinNormalY || !(ray.Fraction(h) < best)) continue;
    best = ray.Fraction(h);
    out = ray.Point(h);
  }
  return best < FLT_MAX;
}

// ---- stepping ----

void VehicleLeg::UpdateStep() {
  VehiclePhysics& v = *m_vehicle;
  const btRigidBody* body = v.RigidBody();
  // Braking wins over drive and comes out negative: a brake of 0.3 gives -0.3 whatever the drive
  // value is.
  auto command = [](const LegsEngineAxis& a) { return a.brake > 0.0f ? -a.brake : a.drive; };
  m_forwardCommand = command(v.legsEngine.forward);
  m_turnCommand = command(v.legsEngine.turn);
  m_strafeCommand = command(v.legsEngine.lateral);
  const btVector3& neutral = m_worldFoot;
  const btVector3& reference = m_desc.spiderStepMode ? m_worldStepCentre : neutral;
  const f32 r = m_desc.footRadius;
  // Moves a point along down into the plane through the neutral foot, so height differences do not
  // count as the foot lagging behind.
  auto project = [this, &neutral](const btVector3& p) { return p - (p - neutral).dot(m_down) * m_down; };
  btVector3 projected = project(m_current);
  btVector3 o = projected - reference;
  // With r = 0.3, an offset of (0.25, 0, 0.25) is still near, while (0.29, 0.29, 0.29) fits the
  // box but is 0.50 long, over the 0.42 limit, and counts as far.
  bool far = std::fabs(o.x()) > r || std::fabs(o.y()) > r || std::fabs(o.z()) > r || o.length() > 1.41f * r;
  const btVector3 velocity = body->getLinearVelocity();
  const f32 maxSpeed = v.totalSpeedLimit;
  const f32 w = maxSpeed > 0.0f ? velocity.dot(kWorldUp) / maxSpeed : 0.0f;
  // Zero when level or rising; falling at half the speed limit gives a magnitude of 0.25.
  m_fallFactor = std::min(w, 0.0f) * std::min(w, 0.0f) * static_cast<f32>(SignOf(w));
  const f32 dt = v.StepTime();
  btVector3 found;
  // The foot goes from planted to ready, lifts off, swings, and then plants or searches for
  // ground. Lift-off and swing are handled after the switch, so a ready foot that is far starts
  // swinging in the same tick.
  switch (m_state) {
    case kStart:
      m_current = m_start = m_target = neutral;
      if (FindFootPlacement(neutral, found)) {
        m_current = found;
        m_state = kPlanted;
        m_stepped = true;
      } else {
        m_state = kSearching;
      }
      break;
    case kPlanted: {
      // Velocity of the car's body at the foot. A dot product with o that is not positive means
      // the body is not moving toward the foot, so the lag will not shrink.
      const btVector3 u = velocity + body->getAngularVelocity().cross(m_current - body->getCenterOfMassPosition());
      if (((far && u.length() > 0.1f) || ((projected - neutral).length2() > 0.1f * r && u.dot(o) <= 0.0f)) &&
          (o.length() > 0.71f * r || u.length2() > 0.0001f))
        m_state = kReady;
      break;
    }
    case kReady:
      if (far) m_state = kLiftOff;
      break;
    default: break;
  }
  if (m_state == kLiftOff) {
    m_timer = 0.0f;
    m_start = m_current;
    // Aims at where the neutral point will be when the swing ends: at 5 m/s and a step time of 0.2
    // that is 1 m ahead.
    btVector3 predicted = neutral + velocity * m_desc.stepTime;
    const btVector3 ahead = predicted - reference;
    const btVector3 along = velocity - velocity.dot(m_down) * m_down;
    // Applies when the aim lies behind the reference against the travel direction, which can
    // happen when spider mode measures from the step centre. An offset of 0.5 with r = 0.3 is
    // shortened to 0.3.
    if (ahead.dot(along) < 0.0f && ahead.length() > r) predicted -= ahead.normalized() * (ahead.length() - r);
    const f32 yaw = body->getAngularVelocity().dot(-m_down);
    // In a fast turn the aim is rotated about the centre of mass by half the angle turned during
    // the swing: 2 rad/s over 0.4 s gives 0.4 rad.
    if (std::fabs(yaw) > 1.0f) {
      const btVector3 centre = body->getCenterOfMassPosition();
      predicted = centre + (predicted - centre).rotate(-m_down, yaw * m_desc.stepTime * 0.5f);
    }
    // With no ground at the aim the foot still swings there; the probe at the end of the swing
    // decides whether it can land.
    m_target = FindFootPlacement(predicted, found) ? found : predicted;
    m_state = kSwinging;
  }
  if (m_state == kSwinging) {
    m_timer += dt;
    // A step time of zero skips the interpolation and goes straight to landing, which also avoids
    // dividing by zero.
    if (m_timer <= m_desc.stepTime && m_desc.stepTime > 0.0f) {
      m_current = m_start + (m_target - m_start) * (m_timer / m_desc.stepTime);
    } else {
      btVector3 pulled = m_target;
      const btVector3 d = project(m_target) - reference;
      // The car may have moved differently than predicted, so the landing point is pulled back to
      // within r of the reference as it is now and probed again.
      if (d.length() > r) pulled -= d.normalized() * (d.length() - r);
      if (FindFootPlacement(pulled, found)) {
        m_current = found;
        m_state = kPlanted;
        m_stepped = true;
      } else {
        m_start = reference;
        m_state = kSearching;
      }
    }
  } else if (m_state == kSearching) {
    // Once the neutral point is more than about 0.32 (the root of 0.1) from where the search
    // began, ground found there starts a proper step, handled next tick. Until then the foot hangs
    // at the neutral point.
    if ((m_start - neutral).length2() > 0.1f) {
      if (FindFootPlacement(neutral, found)) {
        m_state = kLiftOff;
      } else {
        m_current = neutral;
      }
    } else if (FindFootPlacement(neutral, found)) {
      // Started from the neutral point: ground found there plants the foot at once.
      m_current = found;
      m_state = kPlanted;
        m_stepped = true;
    }
  }
  m_previousVelocity = velocity;
}

// ---- rows ----

bool VehicleLeg::RowsWanted() const { return m_contact && m_vehicle->GroundAllowed(m_contact); }

// Must agree with WriteRows under the same conditions: forward, turn and side rows, plus the
// stabilizer row when no turn is commanded and it is not disabled.
u32 VehicleLeg::RowCount() const {
  if (!RowsWanted()) return 0;
  return m_turnCommand == 0.0f && !m_desc.disableRotaryStabilizer ? 4u : 3u;
}

void VehicleLeg::WriteRows(VehicleRowWriter& rows) const {
  if (!RowsWanted()) return;
  const VehiclePhysics& v = *m_vehicle;
  const btRigidBody* body = v.RigidBody();
  const btVector3 centre = body->getCenterOfMassPosition();
  const btVector3 r = m_worldMount - centre;
  const btVector3 velocity = body->getLinearVelocity();
  const bool slopeOk = m_normal.dot(kWorldUp) > m_desc.walkableSlopeCos;
  // Scales target speeds by how upright the car is: the factor maps asin's quarter turn to 1. A 30
  // degree tilt gives 60 / 90 = 0.67, and an exponent of 2 makes it 0.44. Ground beyond the
  // walkable slope gives 0. The min keeps rounding above 1 from making asin return NaN.
  const f32 slope =
      slopeOk ? std::pow(std::asin(std::min(std::fabs(kWorldUp.dot(m_down)), 1.0f)) * 0.63661975f, m_desc.slopeExponent)
              : 0.0f;
  const bool single = v.LegCount() == 1;
  const f32 overload = v.engineLimits.v[EngineLimits::kDrivePower];
  const f32 maxSpeed = v.totalSpeedLimit;
  auto traction = [&](const btVector3& axis, f32 cmd, f32 speed, f32 force, f32 clampSpeed) {
    // Traction gets a lever arm only for a lone leg that is not turning; otherwise the row is
    // purely linear and puts no torque on the car.
    const btVector3 angular = m_turnCommand == 0.0f && single ? r.cross(axis) : btVector3(0, 0, 0);
    // With no command the row brakes toward zero speed, with full force up to 0.2 m/s along the
    // axis and half force above that.
    if (cmd == 0.0f) {
      const f32 along = std::fabs(velocity.dot(axis));
      const f32 limit = std::fabs(along - 0.1f) <= 0.1f ? force : 0.5f * force;
      rows.Full(axis, angular, 0.0f, -std::fabs(limit), std::fabs(limit));
      return;
    }
    // The slope factor applies when the motion climbs; level and downhill motion keep the full
    // target speed.
    const f32 s = speed * kWorldUp.dot(axis) > 0.0f ? slope : 1.0f;
    const f32 error = ClampRange(speed * s, -clampSpeed, clampSpeed);
    const f32 p = force * overload;
    const f32 q = cmd * force;
    // Force in the commanded direction scales with the command, the opposite direction with the
    // drive power limit. For force 1000, command 0.5 and limit 0.8 the range is -800 to 500;
    // command -0.5 gives -500 to 800.
    if (cmd > 0.0f) {
      rows.Full(axis, angular, error, -p, q);
    } else {
      rows.Full(axis, angular, error, q, p);
    }
  };
  traction(m_forward, m_forwardCommand, v.legsEngine.forward.speed, m_desc.tractionForward, maxSpeed);
  // Crossing r with this tangent below yields an axis along down whose length is the mount's
  // horizontal distance from the centre. A mount 2 m out gives length 2, so the row works in speed
  // at the mount. A mount under the centre gives a zero axis, but the row is still written to
  // match RowCount.
  btVector3 n = m_down.cross(r);
  n = n.length2() >= kVehicleTinyLengthSq ? n.normalized()
                                          : btVector3(0, 0, 0);  // a mount under the centre turns nothing
  // The turn acts about the car's vertical only. The lever's height above the centre of mass would tilt
  // each leg's turn axis toward its mount; legs at different distances from the centre want different
  // yaw rates for one target, and the solver would reconcile them by rolling and pitching the car.
  const btVector3 turnAxis = r.cross(n).dot(m_down) * m_down;
  if (m_turnCommand == 0.0f) {
    // The damping limit grows with the car's spin and reaches its full value at about 3.3 rad/s.
    const f32 limit =
        std::min(body->getAngularVelocity().length() * 0.3f, 1.0f) * m_desc.rotationDamping * m_desc.tractionTurn;
    rows.Full(btVector3(0, 0, 0), turnAxis, 0.0f, -std::fabs(limit), std::fabs(limit));
  } else {
    const f32 turnSpeed = v.legsEngine.turn.speed;
    // The sign is flipped because the turn axis points down, while the turn speed is taken about
    // the car's up.
    const f32 error =
        -static_cast<f32>(SignOf(turnSpeed)) * std::min(std::fabs(turnSpeed * slope), m_desc.maxSteeringSpeed);
    // Blends from the damping share at a tiny command upward: full command with damping 0.4 gives
    // 0.6 * 0.3 + 0.4 = 0.58 of the turn traction.
    const f32 limit = (std::fabs(m_turnCommand) * (1.0f - m_desc.rotationDamping) * 0.3f + m_desc.rotationDamping) *
                      m_desc.tractionTurn;
    rows.Full(btVector3(0, 0, 0), turnAxis, error, -std::fabs(limit), std::fabs(limit));
  }
  traction(m_left, m_strafeCommand, v.legsEngine.lateral.speed, m_desc.tractionSide, m_desc.maxStrafingSpeed);
  // Holds the heading while no turn is commanded. Unlike the damping row above, its limit does not
  // depend on the spin, so it also resists slow drift.
  if (m_turnCommand == 0.0f && !m_desc.disableRotaryStabilizer) {
    const btVector3 axis = v.GetWorldUpAxis() * v.scale;
    const f32 limit = std::fabs(m_desc.rotaryStabilizerTraction);
    rows.Full(btVector3(0, 0, 0), axis, 0.0f, -limit, limit);
  }
}
