// A wheel's solver rows on the vehicle's constraint: side contacts and slide points, suspension,
// drive and side friction, for rigid and soft wheels. CountRows and WriteRows follow the same tests
// so that the plan of getInfo1 and the rows of getInfo2 agree.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {
// Multiplied by the mass in WriteContactRows, so the limit grows with the vehicle.
constexpr f32 kSideContactReach = 10.0f;  // side contacts push with at most 10 × mass
constexpr f32 kSlideGripInContact = 20.0f;
constexpr f32 kCylinderDriveCfm = 0.5f;
constexpr f32 kSoftFrictionCfm = 0.5f;
// A soft wheel's friction point rises to the centre of mass between these up components (21.6° tilt).
constexpr f32 kSoftLiftStart = 0.93f;
// The inverse of 1 - 0.93, so the lift share falls from 1 to 0 exactly as the up component reaches
// 1; at 0.965 it is 0.5.
constexpr f32 kSoftLiftSlope = 14.285716f;

}  // namespace

bool VehicleWheel::GroundPassesFilter() const { return m_groundObject && m_vehicle->GroundAllowed(m_groundObject); }

bool VehicleWheel::DriveRowWanted() const {
  // A wheel without drive still gets the row under the hold brake, but only while the steering is
  // exactly zero.
  return m_driveFactor > 0.0f || (m_vehicle->holdBrake && m_vehicle->wheelSteering == 0.0f);
}

// Any change to a condition in the Write methods must be made here too. A rigid cylinder-friction
// wheel with two side contacts, no slide points, suspension contact and drive counts 2 + 1 + (1 +
// 2) + 1 = 7 rows.
void VehicleWheel::CountRows(u32& count) const {
  count += m_sideObjects.Size() + m_slidePoints.Size();
  if (!GroundPassesFilter()) return;
  if (m_contactKind != kNoContact) {
    ++count;
    // Matches the second, uncapped row of WriteSoftSuspensionRows.
    if (m_softSuspension && m_length < 0.0f) ++count;
  }
  if (DriveRowWanted()) count += 1 + (m_cylinderFriction ? m_sideObjects.Size() : 0u);
  ++count;
}

void VehicleWheel::WriteRows(VehicleRowWriter& rows) const {
  if (m_softSuspension) {
    WriteSoftContactRows(rows);
    // Side contacts and slide points come before this test because they don't depend on the ground
    // object.
    if (!GroundPassesFilter()) return;
    WriteSoftSuspensionRows(rows);
    WriteDriveRows(rows);
    WriteSoftSideFrictionRow(rows);
    return;
  }
  WriteContactRows(rows);
  if (!GroundPassesFilter()) return;
  WriteSuspensionRow(rows);
  WriteDriveRows(rows);
  WriteSideFrictionRow(rows);
}

void VehicleWheel::WriteContactRows(VehicleRowWriter& rows) const {
  const f32 mass = m_vehicle->BodyDynamic() ? m_vehicle->Mass() : FLT_MAX;
  // The separate FLT_MAX case keeps the product from overflowing to infinity for a body that is
  // not dynamic.
  const f32 push = m_vehicle->BodyDynamic() ? kSideContactReach * mass : FLT_MAX;
  for (u32 i = 0; i < m_sideObjects.Size(); ++i)
    rows.AtPoint(m_sideNormals[i], m_sidePoints[i], -m_sideDepths[i] * rows.Erp() * rows.Fps(), 0.0f, push);
  const f32 slide = m_vehicle->hasGroundContact ? kSlideGripInContact : Curve().sideSkid;
  for (u32 i = 0; i < m_slidePoints.Size(); ++i)
    rows.AtPoint(m_slideTangents[i], m_slidePoints[i], 0.0f, -slide, slide);
}

void VehicleWheel::WriteSoftContactRows(VehicleRowWriter& rows) const {
  const btMatrix3x3& r = m_vehicle->RigidBody()->getCenterOfMassTransform().getBasis();
  const btVector3 u = r * m_vehicle->GetLocalUpAxis();
  const btVector3 side = r * m_vehicle->GetLocalRightAxis();
  // Upright gives a = 1 and t = 0, lying on the side gives a = 0 and t = 1, so a tipped vehicle
  // keeps a push limit even where the normal runs along its up axis.
  const f32 a = std::fabs(u.y());
  const f32 t = std::min(side.y() * side.y() + (1.0f - a), 1.0f);
  const f32 mass = m_vehicle->Mass();
  for (u32 i = 0; i < m_sideObjects.Size(); ++i) {
    const btVector3& n = m_sideNormals[i];
    // Depth up to a tenth of the radius counts as none: with radius 0.5, a depth of 0.08 leaves
    // 0.03.
    const f32 depth = std::max(m_sideDepths[i] - 0.1f * m_radius, 0.0f);
    const btVector3 p = m_sidePoints[i] + depth * n;
    const btVector3 v = m_vehicle->VelocityAt(p);
    const f32 k = ClampRange(0.03f * n.dot(u - u.dot(v) * v), 0.0f, 1.0f);
    const f32 nu = n.dot(u);
    const f32 upper = (t + (k + 1.25f * a) * (1.0f - nu * nu) * (1.0f - nu * nu)) * m_contactReactionCoefficient * mass;
    rows.AtPoint(n, p, rows.Erp() * -0.8f * depth * rows.Fps(), 0.0f, 0.0f, upper);
  }
  // Slide friction vanishes while the vehicle is upright and reaches the full side skid when it
  // lies on its side.
  const f32 slide = (1.0f - u.y() * u.y()) * Curve().sideSkid;
  for (u32 i = 0; i < m_slidePoints.Size(); ++i) {
    const btVector3& tangent = m_slideTangents[i];
    rows.AtPoint(tangent, m_slidePoints[i] + m_sideDepths[i] * tangent, 0.0f, -slide, slide);
  }
}

void VehicleWheel::WriteSuspensionRow(VehicleRowWriter& rows) const {
  if (m_contactKind == kNoContact) return;
  const VehiclePhysics& v = *m_vehicle;
  const f32 s = 1.0f / std::sqrt(std::max(v.scale.y(), 0.5f));
  f32 cfm = 0.0f, factor, e = 0.0f, upper = FLT_MAX;
  if (m_contactKind == kContact) {
    const f32 ratio = m_restLength != 0.0f ? 4.0f * m_length / m_restLength : 1.0f;
    // Softness fades to zero over the last quarter of the rest length, so the spring hardens near
    // full compression. With rest length 0.4, a length of 0.05 gives ratio 0.5 and half the
    // softness.
    cfm = ratio <= 0.0f ? 0.0f : (ratio < 1.0f ? m_softness * ratio : m_softness);
    factor = s * m_springRate;
    e = m_activeOffset;
    const f32 cap = v.engineLimits.v[EngineLimits::kSuspensionCap];
    // A zero cap means no limit, and testing it first also avoids the division by zero.
    if (cap != 0.0f && v.engineValue / cap > 0.1f) {
      const f32 g = v.GravityVector().dot(btVector3(0, -1, 0));
      upper = (g / rows.Fps()) * cap * 0.5f;
    }
  } else {
    factor = s * rows.Erp();
  }
  // Positive when the spring is shorter than its target: offset 0.1, rest length 0.4, length 0.3
  // and no sink give 0.14, turned into a speed by Fps. The zero lower limit means the row can push
  // but not pull.
  const f32 error = ((1.0f + e) * m_restLength - m_length - GetSinkDepth()) * rows.Fps() * factor;
  rows.AtPoint(m_groundNormal, m_worldMount, error, cfm, 0.0f, upper);
}

void VehicleWheel::WriteSoftSuspensionRows(VehicleRowWriter& rows) const {
  if (m_contactKind == kNoContact) return;
  const VehiclePhysics& v = *m_vehicle;
  const btVector3& n = m_groundNormal;
  const f32 dt = v.StepTime();
  const f32 g = v.GravityVector().dot(btVector3(0, -1, 0));
  // The static load as an impulse for one step, either preset or this wheel's share of the weight.
  const f32 b = m_useStaticLoad ? dt * m_staticLoad : v.Mass() * g * m_loadShare * dt;
  const f32 w = (1.0f + m_activeOffset) * m_restLength - m_length - GetSinkDepth();
  const f32 error = m_springRate / std::sqrt(std::max(v.scale.y(), 0.5f)) * w * rows.Fps() -
                    v.VelocityAt(m_worldMount).dot(n) * m_dampingCoefficient;
  // The spring's part stops growing once the deflection passes m_maxLength.
  const f32 upper = std::min(std::fabs(w), m_maxLength) * m_springImpulseCoefficient + b * m_staticLoadCoefficient;
  rows.AtPoint(n, m_worldMount, error, m_softness, 0.0f, upper);
  if (m_length < 0.0f) rows.AtPoint(n, m_worldMount, -m_length, 0.0f, 0.0f, FLT_MAX);
}

void VehicleWheel::WriteDriveRows(VehicleRowWriter& rows) const {
  if (!DriveRowWanted()) return;
  const VehiclePhysics& v = *m_vehicle;
  f32 o = m_angularSpeed * m_radius;
  if (v.differentialSteering) o *= m_driveFactor;
  const f32 limit = m_longitudinalLimit;
  const f32 brake = v.driveState.forward.brake;
  // Full grip acts in the direction of the rim speed and only the brake's share against it: o =
  // 10, brake 0.3 and m = 1000 give -300 to 1000. A stopped rim gets the full grip both ways,
  // which holds the wheel.
  auto bounds = [o, brake](f32 m, f32& lo, f32& hi) {
    if (o > 0.0f) {
      lo = -brake * m;
      hi = m;
    } else if (o < 0.0f) {
      lo = -m;
      hi = brake * m;
    } else {
      lo = -m;
      hi = m;
    }
  };
  f32 lo, hi;
  bounds(limit, lo, hi);
  rows.AtPoint(m_rollingDirection, GetContactPoint(true), o, 0.0f, lo, hi);
  if (!m_cylinderFriction) return;
  const btVector3 side = v.RigidBody()->getCenterOfMassTransform().getBasis() * v.GetLocalRightAxis();
  for (u32 i = 0; i < m_sideObjects.Size(); ++i) {
    const btVector3& n = m_sideNormals[i];
    btVector3 axis = m_worldForward - m_worldForward.dot(n) * n;
    // A forward axis almost parallel to the normal leaves no usable projection to normalise, so
    // the rolling direction stands in.
    axis = axis.length2() > kVehicleTinyLengthSq ? axis.normalized() : m_rollingDirection;
    const f32 ns = n.dot(side);
    // Drive fades as the contact normal turns towards the vehicle's side axis: ns = 0.6 leaves
    // 0.64 of the limit.
    bounds((1.0f - ns * ns) * limit, lo, hi);
    const btVector3& p = m_sidePoints[i];
    rows.AtPoint(axis, p + RollCentreOffset(p), o, kCylinderDriveCfm, lo, hi);
  }
}

void VehicleWheel::WriteSideFrictionRow(VehicleRowWriter& rows) const {
  // Aims for zero lateral speed. The row is written even when UpdateTyreForces left the limit at
  // zero, since CountRows has counted it.
  rows.AtPoint(m_lateralDirection, GetContactPoint(true), 0.0f, 0.0f, -m_sideLimit, m_sideLimit);
}

void VehicleWheel::WriteSoftSideFrictionRow(VehicleRowWriter& rows) const {
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btVector3 u = t.getBasis() * m_vehicle->GetLocalUpAxis();
  const btVector3 c = m_worldMount + (m_length + m_radius) * m_worldDown;
  const f32 y = u.y();
  f32 f = y <= kSoftLiftStart ? 1.0f : (y >= 1.0f ? 0.0f : 1.0f - (y - kSoftLiftStart) * kSoftLiftSlope);
  f = std::max(ClampRange(f, 0.0f, 1.0f), m_rollCentreFraction);
  // The height of the centre of mass above c along the up axis, times the share. A share of 1 puts
  // the friction level with the centre of mass, where it has no lever arm to roll the vehicle.
  const f32 lift = f * (c - t.getOrigin()).dot(-u);
  rows.AtPoint(m_lateralDirection, c + lift * u, 0.0f, kSoftFrictionCfm, -m_sideLimit, m_sideLimit);
}
