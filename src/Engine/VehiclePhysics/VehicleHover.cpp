// The hover model: geometry, frame and ground sensing of the jets; the force update (braking
// commands, traction, speed limits, support direction, jet heights and support impulses); the rows.
#include "Engine/VehiclePhysics/VehicleHover.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"

namespace {
// Mass above this adds no further support: UpdateForces takes the smaller of the vehicle's mass
// and this cap.
constexpr f32 kHoverMassCap = 8000.0f;
constexpr f32 kHoverImpulseGain = 3.0f;
constexpr f32 kGlideSpeed = 4.0f;
constexpr f32 kTurnGain = 2.5f;
// Change of a jet's hoveringCoef per second: from 0 to full support takes 2 s over static or
// kinematic ground, and the fall from 1 to 0 takes 5 s.
constexpr f32 kHoveringRise = 0.5f;
constexpr f32 kHoveringFall = -0.2f;
const btVector3 kWorldUp(0, 1, 0);

// Linear step from 0 at `a` to 1 at `b`: Ramp(15, 10, 30) is 0.25. With a equal to b one of the
// two tests returns first, so the division never sees a zero span.
f32 Ramp(f32 x, f32 a, f32 b) {
  if (x <= a) return 0.0f;
  if (x >= b) return 1.0f;
  return (x - a) / (b - a);
}
f32 Sign(f32 x) { return static_cast<f32>(SignOf(x)); }

bool Dying(const btCollisionObject* object) {
  const RigidObject* r = object ? static_cast<const RigidObject*>(object->getUserPointer()) : nullptr;
  return r && r->IsDestroyed();
}
}  // namespace

// The vehicle must already have its body and centre-of-mass frame, because SetJetPoint reads both.
// The jet count is capped to the array, while the heights are set in the unused slots too.
VehicleHover::VehicleHover(VehiclePhysics* vehicle, const HoverDesc& desc) : m_vehicle(vehicle) {
  m_jetCount = std::min(desc.normal.jetCount, kMaxHoverJets);
  m_params = desc.normal.params;
  m_platform = desc.platform;
  for (u32 i = 0; i < m_jetCount; ++i) SetJetPoint(i, desc.normal.jetPoints[i]);
  for (HoverJet& j : m_jets) {
    j.curMaxHeight = m_params.height;
    j.hardHeightNow = m_params.hardHeight;
  }
}

// Returns the hover height as the distance when the index is out of range or the jet has no rigid
// body under it. The normal is the reverse of the probe direction, not the surface's own normal.
f32 VehicleHover::GetContactInfo(u32 i, WheelContactInfo& out) const {
  out = WheelContactInfo{};
  out.value = m_params.height;
  if (i >= m_jetCount) return out.value;
  const HoverJet& j = m_jets[i];
  if (j.groundObject && j.groundObject->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
    out.object = j.groundObject->getUserPointer();
    out.material = j.groundMaterial;
    out.point = j.worldPoint + j.hitDistance * m_down;
    out.normal = -m_down;
    out.value = j.hitDistance;
  }
  return out.value;
}

// The length is checked before anything is written, so a short record changes nothing. Index 17 is
// the highest one read, hence 18 floats; entries 0, 5 and 8 to 12 are ignored. The jets take up
// new heights at the next UpdateForces.
bool VehicleHover::ApplyHoverParams(const f32* record, u32 count) {
  if (!record || count < 18) {
    CORE_LOG(LOG_ERROR, "VehicleHover::ApplyHoverParams: a record of %u floats is too short (18 needed); kept", count);
    return false;
  }
  m_params.hardHeight = record[1];
  m_params.height = record[2];
  m_cfm = record[3];
  // Zero or less means no override: WriteRows then uses the row writer's own value.
  m_erpOverride = record[4];
  m_params.suspensionClampHigh = record[6];
  m_params.suspensionClampLow = record[7];
  m_params.speedFactorSuspensionGain = record[13];
  m_params.speedFactorSuspensionSensitivity = record[14];
  m_params.accelFactorSuspensionGain = record[15];
  m_params.accelFactorSuspensionSensitivity = record[16];
  m_params.strafeSuspensionMul = record[17];
  return true;
}

// Recomputed from the stored terms, without the vertical scale and the platform's speed addition
// that UpdateForces applies. Terms of 0.3 and 0.1 give 1.4, which a high clamp of 1.2 cuts to 1.2.
// The index is not checked.
f32 VehicleHover::GetJetFactor(u32 i) const {
  const f32 g = 1.0f + m_jets[i].speedTerm + m_jets[i].accelerationTerm;
  return std::min(std::max(g, m_params.suspensionClampLow), m_params.suspensionClampHigh);
}

// FLT_MAX when no jet hit anything. Hits beyond the hover height count as well, since
// DetectContact records their distance without taking them as ground.
f32 VehicleHover::GetMinHitDistance() const {
  f32 d = FLT_MAX;
  for (u32 i = 0; i < m_jetCount; ++i) d = std::min(d, m_jets[i].hitDistance);
  return d;
}

// Stores the point in three frames: the car's, the body's centre-of-mass frame and the world.
// UpdateFrame later refreshes the world point from the body's one.
void VehicleHover::SetJetPoint(u32 i, const btVector3& carPoint) {
  if (i >= kMaxHoverJets) return;
  HoverJet& j = m_jets[i];
  j.pointInCar = carPoint;
  j.localPoint = m_vehicle->CentreOfMassFrame().invXform(carPoint);
  j.worldPoint = m_vehicle->RigidBody()->getCenterOfMassTransform() * j.localPoint;
}

// Works by the ratio to the vehicle's current scale, so it must run before that scale is
// overwritten. Going from 1 to 2 doubles the heights; with the new scale already stored the ratio
// would be 1 and nothing would change. A zero component counts as ratio 1.
void VehicleHover::SetScale(const btVector3& scale) {
  const btVector3& current = m_vehicle->scale;
  const f32 kx = current.x() != 0.0f ? scale.x() / current.x() : 1.0f;
  const f32 ky = current.y() != 0.0f ? scale.y() / current.y() : 1.0f;
  m_params.radius *= kx;
  m_params.height *= ky;
  m_params.hardHeight *= ky;
  for (HoverJet& j : m_jets) {
    // FLT_MAX marks a jet without a hit and must stay exactly that; scaling it up would give
    // infinity.
    if (j.hitDistance < FLT_MAX) j.hitDistance *= ky;
    j.hardHeightNow *= ky;
    j.curMaxHeight *= ky;
  }
  UpdateBounds();
}

// The ray may reach past the hover height, so a jet can know its distance to the ground before
// that ground supports it.
f32 VehicleHover::ProbeLength(u32 i) const {
  return std::max(m_jets[i].curMaxHeight, Car_Hover_StabilizationHeight.value.f);
}

// Drops pointers to objects marked destroyed, so the jet counts as ungrounded until the next
// DetectContact. The hit distance is kept.
void VehicleHover::ForgetDestroyedContacts() {
  for (u32 i = 0; i < m_jetCount; ++i) {
    if (Dying(m_jets[i].groundObject)) {
      m_jets[i].groundObject = nullptr;
      m_jets[i].groundMaterial = nullptr;
    }
  }
}

u32 VehicleHover::GroundedJets() const {
  u32 n = 0;
  for (u32 i = 0; i < m_jetCount; ++i)
    if (m_jets[i].groundObject) ++n;
  return n;
}

// Stricter than GroundedJets: at least one jet must stand on an object the vehicle accepts as
// ground. One such jet is enough for all grounded jets to get their support rows.
bool VehicleHover::HasGroundContact() const {
  for (u32 i = 0; i < m_jetCount; ++i)
    if (m_jets[i].groundObject && m_vehicle->GroundAllowed(m_jets[i].groundObject)) return true;
  return false;
}

// ---- frame, probes, bounds ----

void VehicleHover::UpdateFrame() {
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btMatrix3x3& r = t.getBasis();
  for (u32 i = 0; i < m_jetCount; ++i) m_jets[i].worldPoint = t * m_jets[i].localPoint;
  // A platform's jets point along the hull's own down axis and tilt with it; the others probe
  // straight down in the world.
  m_down = m_platform ? r * (-m_vehicle->GetLocalUpAxis()) : btVector3(0, -1, 0);
  btVector3 side = (r * m_vehicle->GetLocalForwardAxis()).cross(m_down);
  // With the nose pointing straight up or down the cross product nearly vanishes and cannot be
  // normalized, so the hull's right axis stands in.
  if (side.length2() < kVehicleTinyLengthSq) side = r * m_vehicle->GetLocalRightAxis();
  m_side = side.normalized();
  m_forward = m_down.cross(m_side).normalized();
}

// Encloses the probe volumes in the body's frame. The bits of k pick a corner: 1 the side, 2 the
// reach, 4 the forward direction, so k = 5 is +side, no reach, +forward. Without jets the box
// stays inverted, that is, empty.
void VehicleHover::UpdateBounds() {
  const btVector3 side = m_vehicle->GetLocalRightAxis();
  const btVector3 down = -m_vehicle->GetLocalUpAxis();
  const btVector3 forward = m_vehicle->GetLocalForwardAxis();
  btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
  const f32 r = m_params.radius;
  for (u32 i = 0; i < m_jetCount; ++i) {
    const f32 reach = ProbeLength(i);
    for (int k = 0; k < 8; ++k) {
      const btVector3 p = m_jets[i].localPoint + side * ((k & 1) ? r : -r) + down * ((k & 2) ? reach : 0.0f) +
                          forward * ((k & 4) ? r : -r);
      mn.setMin(p);
      mx.setMax(p);
    }
  }
  m_boundsMin = mn;
  m_boundsMax = mx;
}

// Finds the ground under the jets in two stages: a ray gives the distance and the ground object,
// then a cylinder gathers the contacts around a jet that found ground. It uses the directions and
// world points set by UpdateFrame, so that must have run for the current pose.
void VehicleHover::DetectContact() {
  VehiclePhysics& v = *m_vehicle;
  m_sideObjects.Clear();
  m_sidePoints.Clear();
  m_sideNormals.Clear();
  m_sideDepths.Clear();
  const f32 dt = v.StepTime();
  btVector3 o = v.RigidBody()->getLinearVelocity();
  // The probes start where the jet will be after one step, counting only motion across the probe
  // direction: 20 m/s at 1/60 s moves them 0.33 m. Motion along it would falsify the measured
  // distance.
  o = (o - o.dot(m_down) * m_down) * dt;
  const VehicleSolverSettings& settings = VehicleSolverSettings::Global();
  const u32 mask = settings.supportMask | settings.waterMask;
  VehicleInternal::SideContactLists out;
  out.objects = &m_sideObjects;
  out.points = &m_sidePoints;
  out.normals = &m_sideNormals;
  out.depths = &m_sideDepths;
  VehicleRayCallback& ray = v.RayCallback();
  for (u32 i = 0; i < m_jetCount; ++i) {
    HoverJet& j = m_jets[i];
    j.groundObject = nullptr;
    j.groundMaterial = nullptr;
    j.hitDistance = FLT_MAX;
    const f32 p = j.curMaxHeight;
    const f32 l = ProbeLength(i);
    const btVector3 from = j.worldPoint + o;
    ray.Reset(from, from + l * m_down, mask, v.body->layerMask);
    for (const btCollisionObject* object : v.HoverCandidates())
      if (ray.Accepts(object)) ray.TestObject(object);
    // Hits may come in any order and the nearest wins. With p = 2, hits at 3.0 and 1.5 first
    // record a distance only, then replace it and set the ground. The negated comparison also
    // drops a NaN.
    for (u32 h = 0; h < ray.HitCount(); ++h) {
      const f32 d = l * ray.Fraction(h);
      if (!(d < j.hitDistance)) continue;
      j.hitDistance = d;
      if (d < p) {
        j.groundObject = ray.Object(h);
        j.groundMaterial = ray.HitMaterialAt(h);
      }
    }
    // Without ground the jet keeps its hoveringCoef, so a short hop does not cost it the support
    // built up.
    if (!j.groundObject) continue;
    const f32 radius = m_params.radius;
    // The cylinder's axis is y, and its centre lies p/2 below the start, so it spans from the jet
    // point down to the hover height.
    const btVector3 half(radius, p * 0.5f, radius);
    btCylinderShape cylinder(half);
    const f32 smallest = std::min(half.x(), std::min(half.y(), half.z()));
    // The margin is a tenth of the smallest half extent, at most 0.04: an extent of 0.2 gives
    // 0.02. A fixed margin would swallow a thin cylinder.
    cylinder.setMargin(std::min(0.04f, 0.1f * smallest));
    const btVector3 a = -m_side, b = -m_down, c = -m_forward;
    // The constructor takes rows, so the axes are spread over them to become columns. Negating all
    // three keeps the basis right-handed with y opposite to the probe direction.
    const btMatrix3x3 basis(a.x(), b.x(), c.x(), a.y(), b.y(), c.y(), a.z(), b.z(), c.z());
    j.queryCentre = from + (p * 0.5f) * m_down;
    btCollisionObject query;
    query.setCollisionShape(&cylinder);
    query.setWorldTransform(btTransform(basis, j.queryCentre));
    VehicleInternal::QueryCylinderContacts(v, query, out, v.HoverCandidates(), mask);
    bool fixedGround = false;
    for (const btCollisionObject* object : m_sideObjects)
      if (object->getCollisionFlags() & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT))
        fixedGround = true;
    j.hoveringCoef = ClampRange(j.hoveringCoef + (fixedGround ? kHoveringRise : kHoveringFall) * dt, 0.0f, 1.0f);
  }
}

// ---- forces ----

btVector3 VehicleHover::SupportAxis(f32 tilt) const {
  // `tilt` is the cosine between the hull's up and the world's, so a smaller value is a steeper
  // hull. Past the critical angle support follows the hull, unless the slope dependence is on,
  // which weakens the impulse instead.
  if (Car_Hover_EnableForceOnSlopeDependence.value.i == 0 && tilt < m_params.criticalAngleCos)
    return m_vehicle->GetWorldUpAxis();
  return HardStopAxis();
}

btVector3 VehicleHover::HardStopAxis() const { return m_platform ? m_supportDirection : -m_down; }

// Runs once per step after DetectContact: it derives commands from input or braking, applies
// traction straight to the body's velocity, then sets the jets' heights and support impulses.
// Those impulses are only stored here; WriteRows hands them to the solver as row limits.
void VehicleHover::UpdateForces() {
  VehiclePhysics& v = *m_vehicle;
  btRigidBody* body = v.RigidBody();
  const HoverGroup& group = v.HoverGroupOf(m_platform != 0);
  // Divisor that shares the traction among the units. The floor means a depleted set does not make
  // up for its losses: a count of 2 against the floor of 4 yields half the traction.
  const f32 n = m_platform ? std::max(static_cast<f32>(v.GearElementCount()), 2.0f)
                           : std::max(static_cast<f32>(v.HoverGroupOf(false).count), 4.0f);
  const f32 m = m_platform ? std::max(static_cast<f32>(v.HoverGroupOf(true).count), 4.0f)
                           : std::max(static_cast<f32>(v.HoverGroupOf(false).points), 4.0f);
  m_powerFactor = v.driveForce * 0.001f;
  const bool dynamic = v.BodyDynamic();
  const btVector3 vel = dynamic ? body->getLinearVelocity() : btVector3(0, 0, 0);
  const btVector3 right = v.GetWorldRightAxis();
  const btVector3 up = v.GetWorldUpAxis();
  const btVector3 forward = v.GetWorldForwardAxis();
  auto project = [&](const btVector3& x) { return btVector3(x.dot(right), x.dot(up), -x.dot(forward)); };
  m_localVelocity = project(vel);
  // Must precede the next line, which overwrites the old velocity. WriteRows later reads the
  // stored value as the speed for turning.
  m_localVelocityChange = project(vel - m_previousVelocity);
  m_previousVelocity = vel;

  const f32 lo = m_platform ? 0.0f : Car_Hover_MinBrakingSpeed.value.f * kKmhToMs;
  const f32 hi = (m_platform ? m_params.maxBrakingSpeed : Car_Hover_MaxBrakingSpeed.value.f) * kKmhToMs;
  const f32 vF = vel.dot(forward);
  const f32 vS = vel.dot(right);
  const f32 forwardCommand = v.legsEngine.forward.drive;
  f32 f = forwardCommand;
  // Without a command the vehicle brakes itself with a command against its motion. For a platform
  // with an upper speed of 10 m/s, moving forward at 5 m/s gives -0.5. The ramp fades it out near
  // standstill, which avoids jitter around zero.
  if (f == 0.0f) f = -Sign(vF) * Ramp(std::fabs(vF), lo, hi);
  // WriteRows needs the last driving direction to steer the right way while coasting.
  if (m_platform && forwardCommand != 0.0f) m_lastForwardCommand = forwardCommand;
  f32 s = m_platform ? 0.0f : -v.legsEngine.lateral.drive;
  if (s == 0.0f) s = -Sign(vS) * Ramp(std::fabs(vS), lo, hi);

  const f32 c = up.dot(kWorldUp);
  const f32 maxSpeed = v.totalSpeedLimit;
  btVector3 traction(0, 0, 0);
  // No traction when the hull is upside down or no jet stands on accepted ground.
  if (c >= 0.0f && HasGroundContact()) {
    const f32 len2 = f * f + s * s;
    if (len2 > kVehicleEpsilon) {
      // Shortens the pair to the length of its larger part, so a diagonal is no stronger than a
      // straight command: (1, 1) becomes (0.707, 0.707).
      const f32 k = std::max(std::fabs(f), std::fabs(s)) / std::sqrt(len2);
      f *= k;
      s *= k;
    }
    f32 tz = m_powerFactor * m_params.tractionZ + m_params.tractionOffsetZ;
    f32 tx = m_powerFactor * m_params.tractionX + m_params.tractionOffsetX;
    if (m_platform) {
      if (forwardCommand == 0.0f) {
        tz = m_powerFactor * m_params.brakingTractionZ;
        tx = m_powerFactor * m_params.brakingTractionX;
        if (v.brake) {
          tz *= m_params.handBrakingTractionCoef;
          tx *= m_params.handBrakingTractionCoef;
        }
      } else {
        if (v.brake) {
          // The handbrake boost counts sliding sideways or backwards, whichever is faster, and
          // grows from the minimum speed up to the speed limit.
          const f32 w = std::max(std::fabs(vS), vF < 0.0f ? -vF : 0.0f);
          if (w > m_params.handBrakingMinSpeed) {
            const f32 r = Ramp(w, m_params.handBrakingMinSpeed, maxSpeed);
            tz += m_powerFactor * m_params.handBrakingTractionBoostZ * r;
            tx += m_powerFactor * m_params.handBrakingTractionBoostX * r;
          }
        }
        const f32 mass = std::min(v.Mass(), m_params.tractionBoostZMaxMass);
        // A minimum mass of zero switches the heavy-vehicle boost off and guards the division. At
        // twice the minimum mass an exponent of 1 doubles the forward traction.
        if (m_params.tractionBoostZMinMass > 0.0f && mass > m_params.tractionBoostZMinMass)
          tz *= std::pow(mass / m_params.tractionBoostZMinMass, m_params.tractionBoostZParam);
      }
    }
    traction = f * forward * tz * m_multiplierZ / n + s * right * tx * m_multiplierX / n;
    if (c < 0.999f) {
      // `d` points uphill within the hull's plane. Uphill traction fades out towards the critical
      // angle: with a critical cosine of 0.8 and c = 0.9, k is 0.5 and half of it is removed.
      // Downhill traction is untouched, and a nearly level hull is skipped because `d` vanishes
      // there.
      const btVector3 d = kWorldUp - c * up;
      const f32 td = traction.dot(d);
      const f32 d2 = d.length2();
      if (td > 0.0f && d2 > 0.0f) {
        const f32 span = 1.0f - m_params.criticalAngleCos;
        const f32 k = span > 0.0f ? std::min((1.0f - c) / span, 1.0f) : 1.0f;
        traction -= k * td / d2 * d;
      }
    }
  }
  const f32 speed = vel.length();
  if (speed > 0.1f) {
    const btVector3 e = Sign(s) * right;
    // Over a limit, just the part of the traction that would add speed is removed, so braking
    // keeps working.
    if (vel.dot(e) > maxSpeed * v.engineLimits.v[EngineLimits::kCapFactor] && traction.dot(e) > 0.0f)
      traction -= traction.dot(e) * e;
    const btVector3 dir = vel / speed;
    if (speed > maxSpeed && traction.dot(dir) > 0.0f) traction -= traction.dot(dir) * dir;
  }
  if (!v.inputsSuppressed && dynamic)
    body->setLinearVelocity(body->getLinearVelocity() +
                            (traction - vel) * body->getLinearFactor() * body->getInvMass());

  if (m_platform) {
    const btVector3 horizontal(vel.x(), 0.0f, vel.z());
    if (forwardCommand == 0.0f && v.legsEngine.turn.drive == 0.0f && c >= 0.8660254f &&
        horizontal.length() <= Car_HoverPlatform_MaxSpeedForStability.value.f) {
      // An idle, slow platform tilted by at most 30 degrees (cosine 0.866) eases its support a
      // tenth of the way to vertical per call. Otherwise support follows the hull at once.
      m_supportDirection = (m_supportDirection + (kWorldUp - m_supportDirection) * 0.1f).normalized();
    } else {
      m_supportDirection = -m_down;
    }
  }
  const f32 q = m_platform ? Ramp(speed, m_params.minSpeedForTurning, m_params.maxSpeedForTurning) : 0.0f;

  const f32 inverseMass = body->getInvMass();
  const btVector3 omega = body->getAngularVelocity();
  const btVector3 linear = body->getLinearVelocity();
  const btVector3& centre = body->getCenterOfMassPosition();
  const f32 width = group.max.x() - group.min.x();
  const f32 length = std::fabs(group.max.z() - group.min.z()) + m_params.hoversZoneLengthMod;
  const f32 verticalScale = v.scale.y();
  for (u32 i = 0; i < m_jetCount; ++i) {
    HoverJet& j = m_jets[i];
    // Restart from the unscaled heights, or the factor applied below would compound from step to
    // step.
    j.curMaxHeight = m_params.height;
    j.hardHeightNow = m_params.hardHeight;
    j.suspensionImpulse = 0.0f;
    // Forgetting the last impulse makes support build up from zero on the next contact. A platform
    // goes on to keep its height terms current in the air.
    if (!j.groundObject || v.inputsSuppressed) {
      j.previousImpulse = 0.0f;
      if (!m_platform) continue;
    }
    f32 g = 1.0f;
    if (width > 0.0f && length > 0.0f && maxSpeed > 0.0f) {
      const f32 dx = group.centre.x() - j.pointInCar.x();
      const f32 dz = group.centre.z() - j.pointInCar.z();
      // Signed square of the offset from the group's centre in half widths: an edge gives 1 or -1,
      // and halfway there 0.25 or -0.25. Jets on opposite sides thus react in opposite directions,
      // and those near the middle hardly at all.
      const f32 px = Sign(dx) * (2.0f * dx / std::fabs(width)) * (2.0f * dx / std::fabs(width));
      const f32 pz = Sign(dz) * (2.0f * dz / length) * (2.0f * dz / length);
      // Without drive there is no power to scale the acceleration term by.
      const f32 a = m_powerFactor != 0.0f ? m / m_powerFactor : 0.0f;
      const f32 o = m_platform ? -1.0f : 1.0f;
      const f32 strafeMul = v.smoothedStrafe == 0.0f ? m_params.strafeSuspensionMul : 1.0f;
      const f32 rawSpeed = ((m_localVelocity.x() / maxSpeed) * px * strafeMul + (m_localVelocity.z() / maxSpeed) * pz) *
                           o * m_params.speedFactorSuspensionGain;
      // Smoothing by a fixed fraction per call: a sensitivity of 0.1 closes a tenth of the gap.
      j.speedTerm += (rawSpeed - j.speedTerm) * m_params.speedFactorSuspensionSensitivity;
      const f32 rawAccel = (a * m_localVelocityChange.x() * px + a * m_localVelocityChange.z() * pz) * o *
                           m_params.accelFactorSuspensionGain;
      j.accelerationTerm += (rawAccel - j.accelerationTerm) * m_params.accelFactorSuspensionSensitivity;
      if (m_platform) {
        j.speedTerm *= 1.0f - q;
        j.accelerationTerm *= 1.0f - q;
      }
      f32 sum = j.speedTerm + j.accelerationTerm;
      if (verticalScale < 1.0f) sum *= verticalScale;
      g = std::min(std::max(sum + 1.0f, m_params.suspensionClampLow), m_params.suspensionClampHigh);
      // Added after the clamp, so a platform at speed may exceed the upper limit.
      if (m_platform) g += q * m_params.speedFactorWhenMoving;
    }
    j.curMaxHeight *= g;
    j.hardHeightNow *= g;
    if (!j.groundObject || v.inputsSuppressed || !dynamic) continue;
    const btVector3 axis = SupportAxis(c);
    // The point is lifted by one unit along world up. WriteRows applies the same lift, so impulse
    // and rows share one lever arm.
    const btVector3 r = (j.worldPoint + kWorldUp) - centre;
    // Inverse effective mass at the jet along the axis. With no lever it equals the body's inverse
    // mass; a lever raises it and so lowers the jet's impulse.
    const f32 denominator = inverseMass + axis.dot((body->getInvInertiaTensorWorld() * r.cross(axis)).cross(r));
    const f32 massFactor = denominator > 0.0f ? std::min(v.Mass(), kHoverMassCap) * inverseMass / denominator *
                                                    v.engineLimits.v[EngineLimits::kDrivePower]
                                              : 0.0f;
    const f32 height = j.curMaxHeight;
    // 0 at the full hover height, 1 at no distance: height 2 and a hit at 0.5 give 0.75.
    const f32 ratio = height > 0.0f ? std::max(height - j.hitDistance, 0.0f) / height : 0.0f;
    const f32 share = 1.0f / static_cast<f32>(m_jetCount);
    // The damping term takes support away while the point rises and adds some while it sinks. The
    // clamp that follows keeps the jet from pulling downwards.
    f32 impulse = share * j.hoveringCoef * massFactor * kHoverImpulseGain * ratio -
                  Car_Hover_Damping.value.f * axis.dot(linear + omega.cross(r));
    impulse = std::max(impulse, 0.0f);
    if (Car_Hover_EnableForceOnSlopeDependence.value.i != 0 && c < m_params.criticalAngleCos)
      impulse *= std::pow(std::asin(std::min(std::fabs(c), 1.0f)) * 0.63661975f, m_params.slopeExponent);
    impulse *= std::max(c, 0.0f);
    const f32 lerp = share * j.hoveringCoef * kHoverImpulseGain * massFactor * m_params.fling;
    // Only a rising impulse is eased; a falling one takes effect at once. m_skipLerp lifts the
    // easing for a single call and is cleared at the end.
    if (j.previousImpulse < impulse && !m_skipLerp) impulse = j.previousImpulse + (impulse - j.previousImpulse) * lerp;
    // A NaN stored in previousImpulse would otherwise carry over into later steps.
    if (!std::isfinite(impulse)) impulse = 0.0f;
    if (impulse < 0.0f) {
      static std::atomic<bool> logged{false};
      // The flag is shared by all vehicles and exchanged atomically, so concurrent updates log
      // this once per run.
      if (!logged.exchange(true))
        CORE_LOG(LOG_ERROR,
                 "suspensionImpulse = %0.3f, wierdLerpCoef = %0.3f, suspensionImpulseMassFactor = %0.3f, "
                 "impulseDenominator = %0.3f, overloadCoef = %0.3f, hoveringCoef = %0.3f, curMaxHeight = %0.3f, "
                 "m_fling = %0.3f",
                 static_cast<double>(impulse), static_cast<double>(lerp), static_cast<double>(massFactor),
                 static_cast<double>(denominator), static_cast<double>(v.engineLimits.v[EngineLimits::kDrivePower]),
                 static_cast<double>(j.hoveringCoef), static_cast<double>(j.curMaxHeight),
                 static_cast<double>(m_params.fling));
    }
    j.suspensionImpulse = impulse;
    j.previousImpulse = impulse;
  }
  m_skipLerp = false;
}

// ---- rows ----

void VehicleHover::CountRows(u32& count) const {
  // Must match WriteRows row for row. With 4 jets, 3 of them grounded, it adds 7: two per grounded
  // jet and one for turning. In the air it adds 5, and nothing when inputs are suppressed there.
  // Contacts must not change between the two calls.
  const bool suppressed = m_vehicle->inputsSuppressed;
  if (HasGroundContact()) {
    count += 2 * GroundedJets() + (suppressed ? 0u : 1u);
  } else if (!suppressed) {
    count += m_jetCount + 1;
  }
}

void VehicleHover::WriteRows(VehicleRowWriter& rows) const {
  const VehiclePhysics& v = *m_vehicle;
  const btRigidBody* body = v.RigidBody();
  const btVector3 up = v.GetWorldUpAxis();
  const f32 c = up.dot(kWorldUp);
  const f32 s = v.scale.y();
  const f32 erp = m_erpOverride > 0.0f ? m_erpOverride : rows.Erp();
  const f32 fps = rows.Fps();
  const btVector3& centre = rows.CentreOfMass();
  const bool ground = HasGroundContact();
  if (ground) {
    // Growth above scale 1 counts by its square root, so scale 4 stiffens the support by 2;
    // smaller scales count in full.
    const f32 scaleTerm = s > 1.0f ? std::sqrt(s) : s;
    for (u32 i = 0; i < m_jetCount; ++i) {
      const HoverJet& j = m_jets[i];
      if (!j.groundObject) continue;
      const btVector3 p = j.worldPoint + kWorldUp;
      // Depth below the hover height plus the hard height: heights of 2 and 0.3 with a hit at 1.5
      // give 0.8. Multiplying by the absolute value squares it to 0.64 but would keep a negative
      // sign.
      const f32 h = std::max(j.curMaxHeight - j.hitDistance, 0.0f) + j.hardHeightNow;
      rows.AtPoint(SupportAxis(c), p, erp * scaleTerm * fps * h * std::fabs(h), m_cfm, 0.0f, j.suspensionImpulse);
      // A second row stops the hull at the hard height. Its target speed is positive only when the
      // ground is closer than that, its lower limit of 0 rules out a pull, and a hull on its side
      // or upside down gets no force.
      rows.AtPoint(HardStopAxis(), p, (j.hardHeightNow - j.hitDistance) * fps * erp, m_cfm, 0.0f,
                   c > 0.0f ? FLT_MAX : 0.0f);
    }
  } else if (!v.inputsSuppressed) {
    const btVector3 omega = body->getAngularVelocity();
    const btVector3 linear = body->getLinearVelocity();
    for (u32 i = 0; i < m_jetCount; ++i) {
      const btVector3 r = (m_jets[i].worldPoint + kWorldUp) - centre;
      // The limit is below zero only while the point moves down, and the upper limit is 0. The row
      // can therefore brake a fall towards the glide speed but cannot push the vehicle down.
      const f32 lower = std::min(0.0f, -Car_Hover_Damping.value.f * (linear + omega.cross(r)).dot(m_down)) *
                        std::max(c, 0.0f) * m_params.gliding;
      rows.Linear(m_down, kGlideSpeed, 0.0f, lower, 0.0f);
    }
  }
  f32 t = v.legsEngine.turn.drive;
  if (!v.inputsSuppressed) {
    f32 d = m_params.rotDamping;
    btVector3 axis = kWorldUp;
    f32 k = std::max(static_cast<f32>(v.HoverGroupOf(false).count), 4.0f);
    if (m_platform) {
      axis = up;
      k = std::max(static_cast<f32>(v.GearElementCount()), 2.0f);
      // Zeroing the damping as well makes the torque limit 0, so an overturned platform gets no
      // turning at all.
      if (c < 0.0f) {
        t = 0.0f;
        d = 0.0f;
      }
      const f32 u = m_previousVelocity.length();
      const f32 forwardCommand = v.legsEngine.forward.drive;
      // Under drive the command itself scales the steering, so it flips in reverse. While
      // coasting, speed takes over: no turning below the minimum speed, and the last driving
      // direction gives the sign.
      const f32 forwardFactor =
          forwardCommand != 0.0f
              ? forwardCommand
              : Ramp(u, m_params.minSpeedForTurning, m_params.maxSpeedForTurning) * Sign(m_lastForwardCommand);
      const HoverGroup& g = v.HoverGroupOf(true);
      // When the group lies wholly on one side of the car, driving pulls it round: a centre at x =
      // 1.5 adds 0.15 to the turn.
      if (forwardCommand != 0.0f && (g.max.x() < 0.0f || g.min.x() > 0.0f))
        t = ClampRange(t + Sign(g.centre.x()) * std::min(std::fabs(g.centre.x()) * 0.1f, 1.0f), -1.0f, 1.0f);
      f32 critical = 1.0f;
      const f32 limit = v.totalSpeedLimit;
      const f32 sc = m_params.criticalSpeedForTurning;
      // Above the speed limit steering fades out towards the critical speed: limit 20, critical 30
      // and speed 25 give 0.5. A critical speed at or below the limit cuts it at once, and 0
      // disables the fade.
      if (sc != 0.0f && u > limit) critical = sc <= limit ? 0.0f : (u < sc ? 1.0f - (u - limit) / (sc - limit) : 0.0f);
      const f32 flight = ground ? 1.0f : m_params.turnDuringFlightCoef;
      t = t * critical * forwardFactor * flight;
    }
    // Torque limit of the turn row. With no steering the damping share `d` remains, and the row's
    // zero target then resists spin. With d = 0.5, full steering gives 0.15 + 0.5 = 0.65 of the
    // rotational traction, before the division by k.
    const f32 l = ((t * t * (1.0f - d) * 0.3f + d) * v.engineLimits.v[EngineLimits::kDrivePower] *
                   (m_powerFactor * m_params.tractionRot + m_params.tractionOffsetRot) * m_multiplierRot) /
                  k;
    rows.Angular(axis * s, t * kTurnGain * s, -std::fabs(l), std::fabs(l));
  }
  // Stored on every path; with inputs suppressed it is the raw turn command.
  m_turnOutput = t;
}
