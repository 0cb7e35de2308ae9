// The track model: construction, frame, roller probes, side contacts and slide points, sinking,
// bounds; the control update (velocity samples, the friction limits at the friction roller, the
// roller spins); the rows and the drive reserve the drive state asks for.
#include "Engine/VehiclePhysics/VehicleTrack.h"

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
// At or below this suspension length (m) a contact counts as bottomed out, and WriteRows then puts
// no upper bound on the roller's suspension row.
constexpr f32 kTrackBottomedOut = 0.01f;
// A drop of the suspension by more than this share of the rest length starts the bump timer (s).
constexpr f32 kBumpShare = 0.5f;
constexpr f32 kBumpTime = 0.3f;
// Scales the half width, so the side-contact cylinder reaches a fifth further out than the track
// itself.
constexpr f32 kTrackCylinderWidth = 1.2f;
// Share of the roller radius. The cylinder sits at the roller's hub, so its underside stays a
// fifth of the radius above the contact point.
constexpr f32 kTrackCylinderRadius = 0.8f;
constexpr f32 kTrackCylinderMargin = 0.04f;
// The drive and side rows act this far above the contact, along the car's up axis (m).
constexpr f32 kFrictionRise = 0.2f;
constexpr f32 kContactRowCfm = 0.8f;
// Bound of the slide rows while the car has ground contact; without it WriteRows takes the
// preset's side skid friction instead.
constexpr f32 kSlideGripInContact = 20.0f;
// Below this mean rim speed the track stands and its slide rows hold it (m/s).
constexpr f32 kStandingRimSpeed = 0.1f;
// Goes to Bullet as the angular damping, which is the share of spin lost per second and acts on
// all three axes: 0.985 leaves about 1.5% after one second.
constexpr f32 kYawDamping = 0.985f;
constexpr f32 kIdleDriveShare = 0.7f;

// A null object, or one with no user pointer, counts as dying too, so callers may use the
// RigidObject behind any object that passes.
bool Dying(const btCollisionObject* object) {
  const RigidObject* r = object ? static_cast<const RigidObject*>(object->getUserPointer()) : nullptr;
  return !r || r->IsDestroyed();
}

// Gives the zero vector for input too short to normalise, so a caller that needs a real direction
// must test for it, as DetectContact does with the lateral axis.
btVector3 Unit(const btVector3& v) {
  const f32 len2 = v.length2();
  return len2 >= kVehicleTinyLengthSq ? v / std::sqrt(len2) : btVector3(0, 0, 0);
}

f32 RatioOr1(f32 a, f32 b) { return b != 0.0f ? a / b : 1.0f; }
}  // namespace

// Fits K1 / (x + K2) + K3 through the side grip at x = k and the side skid at x = 100. With g = 2,
// s = 1 and k = 20, K1 is 160 and K2 is 60, which gives 160 / 80 = 2 at x = 20 and 160 / 160 = 1
// at x = 100.
TyreGripCurve CompileTrackCurve(const TyreGripPreset& p) {
  TyreGripCurve c = TyreGripCurve::FromPreset(p);
  const f32 g = c.sideGrip;
  const f32 s = c.sideSkid;
  const f32 k = c.gripToSkidForwardDelta;
  // Equal grip and skid would make the divisor g - s below zero.
  if (g == s) {
    c.curveK3 = g;  // the hyperbola degenerates to the constant grip
    return c;
  }
  c.curveK1 = g * s * (100.0f - k) / (g - s);
  c.curveK2 = (s * 100.0f - g * k) / (g - s);
  c.curveK3 = 0.0f;
  return c;
}

// ---- construction and settings ----

VehicleTrack::VehicleTrack(VehiclePhysics* vehicle, const TrackDesc& desc) : m_vehicle(vehicle) {
  m_sideFlag = desc.sideFlag;
  m_mirrored = desc.mirrored;
  // The per-roller arrays have a fixed size, so the count is cut here and every later loop relies
  // on it.
  m_rollerCount = std::min(desc.rollerCount, kMaxTrackRollers);
  m_maxAngularSpeed = desc.maxAngularSpeed;
  m_steerRadiusCoefficient = ClampRange(desc.steerRadiusCoefficient, 0.01f, 100.0f);
  m_clampSpeed = desc.clampSpeed;
  m_halfWidth = desc.width * 0.5f;
  m_ownerPart = desc.ownerPart;
  m_length = desc.length;
  m_trackShoeSpeed = desc.trackShoeSpeed;
  m_maxLength = desc.maxLength;
  m_restLength = desc.restLength;
  m_cfm = desc.cfm;
  m_erp = desc.erp;
  m_activeSensitivity = desc.activeSensitivity;
  m_activeClampHigh = desc.activeClampHigh;
  m_activeClampLow = desc.activeClampLow;
  m_activeInertia = desc.activeInertia;
  m_spiralSine = desc.spiralSine;
  m_turnFrictionMin = desc.turnFrictionMin;
  m_turnFrictionMax = desc.turnFrictionMax;
  m_auger = desc.auger;
  m_sphere = desc.auger ? desc.sphere : 0;
  // Covers the unused slots as well, so no vector in the arrays is left unset.
  for (u32 i = 0; i < kMaxTrackRollers; ++i) {
    m_localPoint[i] = m_pointInCar[i] = m_previousContactVelocity[i] = m_velocitySample[i] = btVector3(0, 0, 0);
    m_lateral[i] = m_rolling[i] = m_worldPoint[i] = m_sinkPoint[i] = btVector3(0, 0, 0);
    m_groundNormal[i] = btVector3(0, 1, 0);
    m_sweep[i] = btVector3(0, 0, 0);
  }
  for (u32 i = 0; i < m_rollerCount; ++i) {
    m_inverted[i] = desc.inverted[i];
    m_radius[i] = desc.radii[i];
    m_activeFactor[i] = 1.0f;
    m_speedFactor[i] = 1.0f;
    m_loadShare[i] = 1.0f / static_cast<f32>(m_rollerCount);
    // Needs the vehicle's rigid body and centre-of-mass frame to exist already, because the point
    // is turned into body and world space at once.
    SetPointPosition(i, desc.rollerPoints[i]);
    // Both lengths start fully extended, so the first probe measures its compression from the
    // maximum length.
    m_rollerLength[i] = m_previousRollerLength[i] = m_maxLength;
  }
  SetTyrePreset(desc.tyre);
  // Largest change of spin per tick, worked out once here: a reaction of 30 with a step of 0.02 s
  // gives 0.6. UpdateSpin uses the stored value.
  m_spinReactionStep = Car_Physics_Track_MaxReaction.value.f * vehicle->StepTime();
}

// Changes settings only. The roller lengths follow at the next probe and the bounds at the next
// UpdateBounds.
void VehicleTrack::ApplySuspensionPreset(const SuspensionPreset& p) {
  m_maxLength = p.maxLength;
  m_restLength = p.restLength;
  m_cfm = p.softness;
  m_erp = p.springRate;
  m_activeSensitivity = p.activeGain;
  m_activeClampHigh = p.activeMax;
  m_activeClampLow = p.activeMin;
  m_activeInertia = p.activeRate;
}

// The limits start at the raw grip values, without the mass and support scaling. They hold until
// UpdateTyreForces finds a grounded roller and replaces them.
void VehicleTrack::SetTyrePreset(const TyreGripPreset& preset) {
  m_preset = preset;
  m_curve = CompileTrackCurve(preset);
  m_longitudinalLimit = m_curve.forwardGrip;
  m_sideLimit = m_curve.sideGrip;
}

void VehicleTrack::SetSinkRatioA(u32 index, f32 value) {
  if (index < m_rollerCount) m_sinkRatioA[index] = std::fabs(value);
}
void VehicleTrack::SetSinkRatioB(u32 index, f32 value) {
  if (index < m_rollerCount) m_sinkRatioB[index] = std::fabs(value);
}

f32 VehicleTrack::GetSinkDepth(u32 index) const {
  return index < m_rollerCount && VehicleWheel::SoftGround() ? m_sinkDepth[index] : 0.0f;
}

btVector3 VehicleTrack::GetFirstContactPoint() const {
  if (m_rollerCount == 0) return btVector3(0, 0, 0);
  return m_worldPoint[0] + (m_rollerLength[0] + m_radius[0]) * Down(0);
}

f32 VehicleTrack::GetAverageRadius() const {
  if (m_rollerCount == 0) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) sum += m_radius[i];
  return sum / static_cast<f32>(m_rollerCount);
}

f32 VehicleTrack::GetRadius(u32 index) const { return index < m_rollerCount ? m_radius[index] : GetAverageRadius(); }

f32 VehicleTrack::MeanSpeedFactor() const {
  if (m_rollerCount == 0) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) sum += m_speedFactor[i];
  return sum / static_cast<f32>(m_rollerCount);
}

f32 VehicleTrack::MeanSpin() const {
  if (m_rollerCount == 0) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) sum += m_spin[i];
  return sum / static_cast<f32>(m_rollerCount);
}

// The spins are speeds divided by the radius, so users multiply the result by the radius again to
// get metres per second. An index past the last roller gives the product of the two means, which
// differs from GetTrackSpeed's mean of products: factors 1 and 2 with spins 1 and 3 give 3 here
// and 3.5 there.
f32 VehicleTrack::GetRimSpeed(u32 index) const {
  if (index < m_rollerCount) return m_speedFactor[index] * m_spin[index];
  return MeanSpeedFactor() * MeanSpin();
}

f32 VehicleTrack::GetTrackSpeed() const {
  if (m_rollerCount == 0) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) sum += GetRimSpeed(i);
  return sum / static_cast<f32>(m_rollerCount);
}

// Object, material, point and normal are filled only when the ground is a rigid body. The value is
// set for any valid index, and for a roller in the air it holds the full suspension length plus
// any sink depth.
f32 VehicleTrack::GetContactInfo(u32 index, WheelContactInfo& out) const {
  out = WheelContactInfo{};
  if (index >= m_rollerCount) return 0.0f;
  const btCollisionObject* g = m_groundObject[index];
  if (g && g->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
    out.object = g->getUserPointer();
    out.material = m_groundMaterial[index];
    out.point = ContactPoint(index);
    out.normal = m_groundNormal[index];
  }
  out.value = GetSinkDepth(index) + m_rollerLength[index];
  return out.value;
}

// Keeps the car, body and world copies of the point in step, so the world point is right even
// before the next UpdateFrame.
void VehicleTrack::SetPointPosition(u32 index, const btVector3& carPoint) {
  if (index >= m_rollerCount) return;
  m_pointInCar[index] = carPoint;
  m_localPoint[index] = m_vehicle->CentreOfMassFrame().invXform(carPoint);
  m_worldPoint[index] = m_vehicle->RigidBody()->getCenterOfMassTransform() * m_localPoint[index];
}

// Works from the ratio of the new scale to the vehicle's present one, so it has to run before the
// vehicle stores the new scale; afterwards the ratio is 1 and nothing changes. Going from 1 to 2
// doubles the sizes. A present scale of zero leaves them alone. The roller points are not scaled
// here.
void VehicleTrack::SetScale(const btVector3& scale) {
  const btVector3& current = m_vehicle->scale;
  const f32 kx = RatioOr1(scale.x(), current.x());
  const f32 ky = RatioOr1(scale.y(), current.y());
  m_halfWidth *= kx;
  m_length *= ky;
  m_maxLength *= ky;
  m_restLength *= ky;
  m_spiralSine *= ky;
  for (u32 i = 0; i < m_rollerCount; ++i) m_radius[i] *= ky;
  UpdateBounds();
}

// The middle is taken by index: with five rollers it is the contact point of roller 2, with four
// the average of rollers 1 and 2.
btVector3 VehicleTrack::GetMiddlePoint() const {
  const u32 n = m_rollerCount;
  if (n == 0) return btVector3(0, 0, 0);
  auto point = [this](u32 k) { return m_worldPoint[k] + (m_rollerLength[k] + m_radius[k]) * Down(k); };
  if (n & 1u) return point(n >> 1);
  return (point((n >> 1) - 1) + point(n >> 1)) * 0.5f;
}

// The contact kind keeps its old value, so readers must test the ground object first, as CountRows
// and WriteRows do.
void VehicleTrack::ForgetDestroyedContacts() {
  for (u32 i = 0; i < m_rollerCount; ++i) {
    if (m_groundObject[i] && Dying(m_groundObject[i])) {
      m_groundObject[i] = nullptr;
      m_groundMaterial[i] = nullptr;
    }
  }
}

u32 VehicleTrack::GroundedRollers() const {
  u32 n = 0;
  for (u32 i = 0; i < m_rollerCount; ++i)
    if (m_groundObject[i]) ++n;
  return n;
}

// ---- frame, contacts, bounds ----

void VehicleTrack::UpdateFrame() {
  // Has to run after the body has moved and before DetectContact, since the probes start from
  // these world points and the cylinders are set up on these axes.
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btMatrix3x3& r = t.getBasis();
  for (u32 i = 0; i < m_rollerCount; ++i) m_worldPoint[i] = t * m_localPoint[i];
  m_worldDown = r * (-m_vehicle->GetLocalUpAxis());
  m_worldForward = r * m_vehicle->GetLocalForwardAxis();
  m_worldSide = r * m_vehicle->GetLocalRightAxis();
}

// Casts from the hub over the radius plus the full suspension length. With radius 0.4 and maximum
// length 0.6, a hit at fraction 0.7 leaves a suspension length of 0.3. A hit inside the radius
// gives a negative length, which DetectContact treats as bottomed out.
void VehicleTrack::ProbeRoller(u32 i) {
  VehiclePhysics& v = *m_vehicle;
  m_groundObject[i] = nullptr;
  m_groundMaterial[i] = nullptr;
  // Saved before the reset below, because DetectContact gets the compression speed and the bump
  // test from the difference.
  m_previousRollerLength[i] = m_rollerLength[i];
  m_rollerLength[i] = m_maxLength;
  m_contactKind[i] = VehicleWheel::kNoContact;
  const f32 reach = m_radius[i] + m_maxLength;
  const btVector3 down = Down(i);
  VehicleRayCallback& ray = v.RayCallback();
  ray.Reset(m_worldPoint[i], m_worldPoint[i] + reach * down, VehicleSolverSettings::Global().supportMask,
            v.body->layerMask);
  for (const btCollisionObject* object : v.GearCandidates())
    if (ray.Accepts(object)) ray.TestObject(object);
  bool chosen = false;
  for (u32 h = 0; h < ray.HitCount(); ++h) {
    if (Dying(ray.Object(h))) continue;
    // Tested hit by hit against world up, so a steep face nearer than the ground is passed over
    // and does not end the search.
    if (ray.Normal(h).dot(btVector3(0, 1, 0)) < VehicleSolverSettings::Global().minSupportNormalY) continue;
    const f32 d = reach * ray.Fraction(h) - m_radius[i];
    // The first usable hit is taken whatever its length; a later one must be strictly shorter, so
    // equal hits keep the earlier object.
    if (chosen && !(d < m_rollerLength[i])) continue;
    chosen = true;
    m_groundObject[i] = ray.Object(h);
    m_groundMaterial[i] = ray.HitMaterialAt(h);
    m_groundNormal[i] = ray.Normal(h);
    m_rollerLength[i] = d;
  }
}

void VehicleTrack::DetectContact() {
  VehiclePhysics& v = *m_vehicle;
  const f32 dt = v.StepTime();
  const btVector3& augerDirection = v.driveState.augerDirection;
  m_suspensionHit = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) {
    ProbeRoller(i);
    // Keeps the fastest compression of all rollers: from 0.5 to 0.4 m in 0.02 s is 5 m/s.
    // Extension gives a negative value and leaves the zero in place.
    if (m_groundObject[i] && dt > 0.0f)
      m_suspensionHit = std::max(m_suspensionHit, (m_previousRollerLength[i] - m_rollerLength[i]) / dt);
    if (v.refreshEngineLimits) {
      // With a rest length of 0.4 the threshold is 0.2, so a jump from 0.6 to 0.35 starts the
      // timer. While it runs, WriteRows lifts the cap on the suspension rows.
      if (m_previousRollerLength[i] - m_rollerLength[i] > m_restLength * kBumpShare) m_bumpTimer = kBumpTime;
      if (m_bumpTimer > 0.0f) m_bumpTimer -= dt;
    }
    if (m_groundObject[i]) {
      // Ground beyond the rest length stays kNoContact: such a roller gets no suspension row but
      // still gets its drive and side rows.
      if (m_rollerLength[i] < m_restLength)
        m_contactKind[i] = m_rollerLength[i] <= kTrackBottomedOut ? VehicleWheel::kBottomedOut : VehicleWheel::kContact;
      btVector3 f = Forward(i);
      if (m_auger && v.driveState.turn.sign == 0) {
        // Without a present direction the last one still steers the axes. It is updated after the
        // loop, so all rollers of a tick see the same value.
        const btVector3 dir = augerDirection.length2() < kVehicleTinyLengthSq ? m_lastAugerDirection : augerDirection;
        // The direction (0, 0, 1) gives plain forward, and (1, 0, 0) gives the opposite of the
        // side axis.
        if (dir.length2() >= kVehicleTinyLengthSq) f = dir.z() * m_worldForward - dir.x() * m_worldSide;
      }
      // Both axes lie in the ground plane. With normal (0, 1, 0) and forward (0, 0, 1), lateral is
      // (1, 0, 0) and rolling comes back as (0, 0, 1). If forward runs along the normal the cross
      // product vanishes, hence the fallback to the side axis. Rollers in the air keep their old
      // axes.
      btVector3 lateral = Unit(m_groundNormal[i].cross(f));
      if (lateral.isZero()) lateral = m_worldSide;
      m_lateral[i] = lateral;
      m_rolling[i] = Unit(lateral.cross(m_groundNormal[i]));
    }
    if (VehicleWheel::SoftGround() && v.BodyDynamic()) {
      VehicleInternal::SinkInputs in;
      in.radius = m_radius[i];
      in.width = 2.0f * m_halfWidth;
      in.load = v.Mass() * m_loadShare[i];
      // Suspension length scaled by the active factor and held to the maximum: factor 1 and rest
      // length 0.3 give 0.6, cut to 0.5 if that is the maximum.
      in.spring = std::min(std::fabs((1.0f + m_activeFactor[i]) * m_restLength), m_maxLength);
      in.ratioA = m_sinkRatioA[i];
      in.ratioB = m_sinkRatioB[i];
      in.gravity = v.GravityVector().length();
      VehicleInternal::IntegrateSink(in, dt, m_groundObject[i] != nullptr, m_sinkDepth[i], m_allowedSinkDepth[i]);
      m_sinkSimulated[i] = 1;
      m_sinkPoint[i] = m_worldPoint[i] + m_rollerLength[i] * Down(i);
    } else {
      // Cleared so that sinking starts from zero when soft ground or a dynamic body comes back.
      m_sinkDepth[i] = 0.0f;
      m_allowedSinkDepth[i] = 0.0f;
      m_sinkSimulated[i] = 0;
    }
  }
  if (augerDirection.length2() >= kVehicleTinyLengthSq) m_lastAugerDirection = augerDirection;
  // With no forward or lateral command the remembered direction falls back to straight ahead.
  if (v.driveState.forward.sign == 0 && v.driveState.lateral.sign == 0) m_lastAugerDirection = btVector3(0, 0, 1);
  QuerySideContacts();
}

void VehicleTrack::QuerySideContacts() {
  // The lists are emptied before the early return, so a car that collides with nothing writes no
  // rows from old contacts.
  m_sideObjects.Clear();
  m_sidePoints.Clear();
  m_sideNormals.Clear();
  m_sideDepths.Clear();
  m_slidePoints.Clear();
  m_slideTangents.Clear();
  if (m_vehicle->body->flags & kObjectCollidesWithNothing) return;
  VehicleInternal::SideContactLists out;
  out.objects = &m_sideObjects;
  out.points = &m_sidePoints;
  out.normals = &m_sideNormals;
  out.depths = &m_sideDepths;
  for (u32 i = 0; i < m_rollerCount; ++i) {
    const f32 h = kTrackCylinderRadius * m_radius[i];
    btCylinderShapeX cylinder(btVector3(kTrackCylinderWidth * m_halfWidth, h, h));
    cylinder.setMargin(kTrackCylinderMargin);
    const btVector3 d = Down(i);
    const btVector3 f = Forward(i);
    const btVector3& s = m_worldSide;
    // The constructor takes rows, so side, down and forward become the columns. That lays the
    // cylinder's X axis along the car's side.
    const btMatrix3x3 basis(s.x(), d.x(), f.x(), s.y(), d.y(), f.y(), s.z(), d.z(), f.z());
    btCollisionObject query;
    // The collision object only points at the shape, so the query has to finish while the local
    // cylinder is alive.
    query.setCollisionShape(&cylinder);
    query.setWorldTransform(btTransform(basis, m_worldPoint[i] + m_rollerLength[i] * d));
    VehicleInternal::QueryCylinderContacts(*m_vehicle, query, out);
  }
  // Runs after all cylinders have been queried because it reads the finished side lists. With
  // every roller on the ground there are no slide points.
  for (u32 i = 0; i < m_rollerCount; ++i)
    if (!m_groundObject[i])
      VehicleInternal::AppendSlidePoints(*m_vehicle, m_sideObjects, m_sidePoints, m_sideNormals, m_slidePoints,
                                         m_slideTangents);
}

// Boxes the full travel of every roller in body space, whatever the present suspension length.
// With no rollers the minimum stays above the maximum.
void VehicleTrack::UpdateBounds() {
  const btVector3 side = m_vehicle->GetLocalRightAxis();
  const btVector3 down = -m_vehicle->GetLocalUpAxis();
  const btVector3 forward = m_vehicle->GetLocalForwardAxis();
  btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
  for (u32 i = 0; i < m_rollerCount; ++i) {
    const f32 c = std::max(m_radius[i], m_halfWidth);
    // Distances along the down axis. Radius 0.4 and maximum length 0.6 give -0.4 to 1.0, and an
    // inverted roller, whose travel goes up, gives -1.0 to 0.4.
    const f32 lo = m_inverted[i] ? -m_radius[i] - m_maxLength : -m_radius[i];
    const f32 hi = m_inverted[i] ? m_radius[i] : m_maxLength + m_radius[i];
    for (int k = 0; k < 8; ++k) {
      const btVector3 p =
          m_localPoint[i] + side * ((k & 1) ? c : -c) + down * ((k & 2) ? hi : lo) + forward * ((k & 4) ? c : -c);
      mn.setMin(p);
      mx.setMax(p);
    }
  }
  m_boundsMin = mn;
  m_boundsMax = mx;
}

// ---- control update ----

void VehicleTrack::UpdateControl() {
  // The order matters: the samples need last tick's contact velocities, which UpdateTyreForces
  // overwrites, and the friction limits are found from the spins as they stood before UpdateSpin.
  SampleVelocityChanges();
  UpdateTyreForces();
  UpdateSpin();
}

void VehicleTrack::SampleVelocityChanges() {
  VehiclePhysics& v = *m_vehicle;
  const btMatrix3x3& r = v.RigidBody()->getCenterOfMassTransform().getBasis();
  const btVector3 s = r * v.GetLocalRightAxis();
  const btVector3 u = r * v.GetLocalUpAxis();
  const btVector3 f = r * v.GetLocalForwardAxis();
  const bool sampling = Physics_Track_ExperimentalSuspension.value.i != 0;
  const f32 mass = v.Mass();
  // Largest change of the active factor per tick; a heavier car adapts more slowly, and a mass of
  // zero freezes the factor.
  const f32 step = mass > 0.0f ? m_activeInertia / mass : 0.0f;
  const btVector3 half = (v.GearBoxMax() - v.GearBoxMin()) * 0.5f;
  // A gear box with a half size of 0.1 or less gets 0, which drops that axis from the sum instead
  // of dividing by a tiny number.
  const f32 ix = half.x() > 0.1f ? 1.0f / half.x() : 0.0f;
  const f32 iz = half.z() > 0.1f ? 1.0f / half.z() : 0.0f;
  const btVector3& centre = v.GearBoxCentre();
  // Scales the per-tick velocity change to a step of 1/30 s, where this factor is 1.
  const f32 frames = 30.0f * v.StepTime();
  for (u32 i = 0; i < m_rollerCount; ++i) {
    if (!sampling || !m_groundObject[i]) {
      m_velocitySample[i].setZero();
    } else {
      const btVector3 delta = v.VelocityAt(ContactPoint(i)) - m_previousContactVelocity[i];
      m_velocitySample[i] = btVector3(delta.dot(s), delta.dot(u), -delta.dot(f));
    }
    // The active suspension's factor moves here, once per tick, rather than while rows are written.
    if (sampling && m_groundObject[i] && m_contactKind[i] != VehicleWheel::kNoContact) {
      // Weighs the velocity change by how far the roller lies from the gear centre. At the edge in
      // z, with a z sample of 0.5, frames of 1 and a sensitivity of 0.2, t becomes 1.1. WriteRows
      // multiplies the rest length by the factor that follows t.
      f32 t = ((m_pointInCar[i].x() - centre.x()) * m_velocitySample[i].x() * frames * ix +
               (m_pointInCar[i].z() - centre.z()) * m_velocitySample[i].z() * frames * iz) *
                  m_activeSensitivity +
              1.0f;
      t = std::min(std::max(t, m_activeClampLow), m_activeClampHigh);
      m_activeFactor[i] += ClampRange(t - m_activeFactor[i], -step, step);
    }
  }
}

// Picks the grounded roller nearest to the body's origin along the forward axis; its slip sets the
// limits that all rollers of the track share. Equal distances keep the lower index.
void VehicleTrack::UpdateTyreForces() {
  VehiclePhysics& v = *m_vehicle;
  btRigidBody* body = v.RigidBody();
  m_curve = CompileTrackCurve(m_preset);
  m_peakLiftSpeed = 0.0f;
  i32 friction = -1;
  f32 nearest = FLT_MAX;
  const btVector3 forwardAxis = v.GetLocalForwardAxis();
  btVector3 velocities[kMaxTrackRollers];
  for (u32 i = 0; i < m_rollerCount; ++i) {
    velocities[i] = v.VelocityAt(ContactPoint(i));
    if (!m_groundObject[i]) continue;
    const f32 along = std::fabs(m_localPoint[i].dot(forwardAxis));
    if (along < nearest) {
      nearest = along;
      friction = static_cast<i32>(i);
    }
    m_peakLiftSpeed = std::max(m_peakLiftSpeed, -Down(i).dot(velocities[i] - m_previousContactVelocity[i]));
  }
  // Stored for rollers in the air as well, and before the early returns, so the next tick compares
  // against a velocity one tick old.
  for (u32 i = 0; i < m_rollerCount; ++i) m_previousContactVelocity[i] = velocities[i];
  // With no roller on the ground, the limits, slip speeds and skid state keep their last values.
  if (friction < 0) return;

  const u32 p = static_cast<u32>(friction);
  const TyreGripCurve& c = m_curve;
  // A track tilted more than 60 degrees from upright gets no grip.
  if (Down(p).dot(btVector3(0, -1, 0)) < 0.5f) {
    m_longitudinalLimit = 0.0f;
    m_sideLimit = 0.0f;
    return;
  }
  const btVector3 vel = velocities[p];
  const f32 rim = GetRimSpeed(p);
  // Ground speed along the rolling axis minus the rim's speed: 5 m/s over a roller of radius 0.4
  // with a rate of 10 is a slip of 1 m/s.
  m_slipSpeed = vel.dot(m_rolling[p]) - m_radius[p] * rim;
  m_lateralSpeed = vel.dot(m_lateral[p]);
  // Two sets of thresholds keep the state from flickering. Exceeding either skidToGrip delta
  // starts a skid, and both speeds must be within the gripToSkid deltas to end it. With deltas of
  // 3 and 1, a slip of 2 leaves the state as it was.
  if (std::fabs(m_slipSpeed) > c.skidToGripForwardDelta || std::fabs(m_lateralSpeed) > c.skidToGripSideDelta) {
    m_skidding = 1;
  } else if (std::fabs(m_slipSpeed) <= c.gripToSkidForwardDelta && std::fabs(m_lateralSpeed) <= c.gripToSkidSideDelta) {
    m_skidding = 0;
  }
  f32 longitudinal = m_skidding ? c.forwardSkid : c.forwardGrip;
  f32 side = m_skidding ? c.sideSkid : c.sideGrip;
  const f32 speed = vel.length();
  if (Physics_Track_SimplifiedPacejkaSideFriction.value.i != 0) {
    if (speed <= 0.1f) {
      side = m_skidding ? c.sideSkid : c.sideGrip;
    } else {
      // The input is the sideways share of the motion in percent: 3 m/s sideways at a speed of 5
      // gives 60. The branch above avoids dividing by a speed near zero.
      side = c.SideFriction(100.0f * std::fabs(m_lateralSpeed) / speed, true);
    }
  }
  // A track that does not turn while the car moves faster than 1 m/s shares the mean grip by
  // direction of travel: a mean of 10 with direction parts 0.6 and 0.8 gives 6 along and 8 across.
  if (std::fabs(rim) <= kVehicleEpsilon && vel.length2() > 1.0f) {
    const f32 a = (longitudinal + side) * 0.5f;
    const btVector3 n = vel / speed;
    longitudinal = std::fabs(n.dot(m_rolling[p])) * a;
    side = std::fabs(n.dot(m_lateral[p])) * a;
  }
  const DriveState& ds = v.driveState;
  if (Physics_Track_ExperimentalLogic.value.i != 0 && v.BodyDynamic()) {
    btVector3 omega = body->getAngularVelocity();
    omega.setY(ClampRange(omega.y(), -m_maxAngularSpeed, m_maxAngularSpeed));
    body->setAngularVelocity(omega);
    const f32 trackSpeed = GetTrackSpeed();
    const f32 s = trackSpeed > 0.0f ? 1.0f : -1.0f;
    const btVector3 row2 = body->getCenterOfMassTransform().getBasis()[2];
    const btVector3 vb = body->getLinearVelocity();
    const f32 row2Len = row2.length();
    if (std::fabs(trackSpeed) > kVehicleEpsilon && ds.forward.sign > 0 && row2Len > 0.0f &&
        omega.y() * (-s) * (vb.x() * row2.z() + vb.z() * row2.x()) / row2Len < 0.0f &&
        omega.y() * v.trackSteering <= 0.0f)
      body->setDamping(ClampRange(body->getLinearDamping(), 0.0f, 1.0f), kYawDamping);
    if ((ds.forward.sign != 0 || ds.lateral.sign != 0) && ds.turn.sign != 0 && m_skidding && speed > 0.0f) {
      const f32 a = (side + longitudinal) * 0.5f;
      const f32 limit2 = v.forwardSpeedLimit * v.forwardSpeedLimit;
      const f32 f = limit2 > 0.0f ? ClampRange(vb.length2() / limit2, 0.0f, 1.0f) : 1.0f;
      // Goes from the maximum at rest to the minimum at the speed limit, by the square of the
      // speed. With 1.0 and 0.4, half the limit gives f = 0.25 and k = 0.85.
      const f32 k = m_turnFrictionMax + f * (m_turnFrictionMin - m_turnFrictionMax);
      const btVector3 n = vel / speed;
      longitudinal = std::fabs(n.dot(m_rolling[p])) * a * k;
      side = std::fabs(n.dot(m_lateral[p])) * a * k;
    }
  }
  const f32 massScale = v.Mass() / car_frictionNormalMass.value.f;
  longitudinal *= massScale;
  side *= massScale;
  // Shares the grip among the vehicle's gear points: four keep it whole, ten leave 0.4 of it for
  // each.
  const f32 supports = v.gearPointCount > 0 ? 4.0f / static_cast<f32>(v.gearPointCount) : 1.0f;
  longitudinal *= supports;
  side *= supports;
  if (v.inputsSuppressed) {
    longitudinal *= 0.5f;
    side *= 0.5f;
  }
  if (!std::isfinite(longitudinal))
    longitudinal = m_skidding ? m_preset.forwardSkidFriction : m_preset.forwardGripFriction;
  m_longitudinalLimit = longitudinal;
  m_sideLimit = side;
}

void VehicleTrack::UpdateSpin() {
  VehiclePhysics& v = *m_vehicle;
  const DriveState& ds = v.driveState;
  f32 s = 0.0f;
  bool driven = false;
  // The hold brake leaves the target at zero unless the track is an auger or a turn is being
  // driven.
  if (!v.holdBrake || m_auger || ds.turn.drive != 0.0f) {
    driven = true;
    if (ds.turn.sign != 0) {
      s = std::fabs(ds.turn.drive * ds.turn.signedSpeed);
    } else if (m_auger) {
      s = ds.overallSpeed;
    } else {
      s = ds.forward.signedSpeed;
    }
  }
  f32 turnCap = FLT_MAX;
  if (ds.turn.sign != 0) {
    const btTransform& t = v.RigidBody()->getCenterOfMassTransform();
    const btVector3 r = GetMiddlePoint() - t.getOrigin();
    const btVector3 w = (t.getBasis() * v.GetLocalUpAxis()) * m_maxAngularSpeed;
    turnCap = std::min(std::max(w.cross(r).length(), -m_clampSpeed), m_clampSpeed);
  }
  for (u32 i = 0; i < m_rollerCount; ++i) {
    f32 target = driven && m_radius[i] > 0.0f ? s / m_radius[i] : 0.0f;
    f32 upper = m_radius[i] > 0.0f ? v.forwardSpeedLimit / m_radius[i] : 0.0f;
    // With a limit of 10, a radius of 0.5 and a reverse ratio of 0.4, the spin may range from -8
    // to 20.
    f32 lower = -upper * v.reverseSpeedRatio;
    if (ds.turn.sign != 0) {
      upper = std::min(upper, turnCap);
      lower = std::max(lower, -turnCap);
    }
    target = std::min(std::max(target, lower), upper);
    // Only the magnitudes are compared, so a change of direction to an equal or smaller magnitude
    // also happens at once, while a larger one is approached by the reaction step.
    if (std::fabs(m_spin[i]) < std::fabs(target)) {
      m_spin[i] += ClampRange(target - m_spin[i], -m_spinReactionStep, m_spinReactionStep);
    } else {
      m_spin[i] = target;  // a track slows at once
    }
    if (!std::isfinite(m_spin[i])) m_spin[i] = 0.0f;
  }
}

// One roller on allowed ground is enough; the suspension, drive and side rows are then written for
// the other grounded rollers too.
bool VehicleTrack::PassesGroundFilter() const {
  for (u32 i = 0; i < m_rollerCount; ++i)
    if (m_groundObject[i] && m_vehicle->GroundAllowed(m_groundObject[i])) return true;
  return false;
}

f32 VehicleTrack::GetDriveReserve(bool alongRolling) const {
  if (m_rollerCount == 0) return 0.0f;
  const VehiclePhysics& v = *m_vehicle;
  const DriveState& ds = v.driveState;
  const f32 mass = v.BodyDynamic() ? v.Mass() : FLT_MAX;
  // Share of the upward part of the drive direction that still counts while the contact moves up:
  // 0.75 at a mass of 2500, none from 10000 on or for a body that is not dynamic.
  const f32 lift = 1.0f - ClampRange(mass * 1e-4f, 0.0f, 1.0f);
  f32 sum = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) {
    if (!m_groundObject[i]) continue;
    const btVector3 vel = v.VelocityAt(ContactPoint(i));
    f32 e;
    if (!m_auger) {
      btVector3 lateral = Unit(m_groundNormal[i].cross(Forward(i)));
      btVector3 d = alongRolling ? Unit(lateral.cross(m_groundNormal[i])) : lateral;
      if (vel.y() > 0.0f) d.setY(d.y() * lift);
      const DriveGroup& g = alongRolling ? ds.forward : ds.lateral;
      // How far the contact lags behind the wanted speed, positive in either direction: 10 wanted
      // at 6 gives 4, and so does -10 wanted at -6 with sign -1. Without a command it is 0.
      e = (g.signedSpeed * m_speedFactor[i] - d.dot(vel)) * static_cast<f32>(g.sign);
    } else {
      if (ds.augerDirection.length2() < kVehicleTinyLengthSq) continue;
      const btVector3 g = ds.augerDirection.normalized();
      btVector3 d = g.z() * Forward(i) - g.x() * m_worldSide;
      if (vel.y() > 0.1f) d.setY(d.y() * lift);
      e = std::max(std::fabs(ds.forward.signedSpeed), std::fabs(ds.lateral.signedSpeed)) * m_speedFactor[i] -
          d.dot(vel);
    }
    // A roller already faster than wanted adds nothing and does not reduce what the others give.
    if (e > 0.0f) sum += e * m_longitudinalLimit;
  }
  return sum / static_cast<f32>(m_rollerCount);
}

// ---- rows ----

bool VehicleTrack::Standing() const { return std::fabs(MeanSpeedFactor() * MeanSpin()) < kStandingRimSpeed; }

// Must use the same tests as WriteRows, and no state may change between the two, or the count will
// not match the rows written. Four grounded rollers, three of them in contact, with two side
// contacts and one slide point while standing, add 3 + 8 + 2 + 1 = 14. It adds to the count passed
// in.
void VehicleTrack::CountRows(u32& count) const {
  if (PassesGroundFilter()) {
    for (u32 i = 0; i < m_rollerCount; ++i) {
      if (!m_groundObject[i]) continue;
      if (m_contactKind[i] != VehicleWheel::kNoContact) ++count;
      count += 2;
    }
  }
  // Side contacts and slide points do not depend on the ground filter.
  count += m_sideObjects.Size();
  if (Standing()) count += m_slidePoints.Size();
}

void VehicleTrack::WriteRows(VehicleRowWriter& rows) const {
  const VehiclePhysics& v = *m_vehicle;
  const bool experimentalSuspension = Physics_Track_ExperimentalSuspension.value.i != 0;
  const bool experimentalLogic = Physics_Track_ExperimentalLogic.value.i != 0;
  const bool weighted = Physics_Track_WeightDistribution.value.i != 0;
  if (PassesGroundFilter()) {
    const f32 g = v.GravityVector().dot(btVector3(0, -1, 0));
    const f32 cap = v.engineLimits.v[EngineLimits::kSuspensionCap];
    for (u32 i = 0; i < m_rollerCount; ++i) {
      if (!m_groundObject[i] || m_contactKind[i] == VehicleWheel::kNoContact) continue;
      const f32 a = experimentalSuspension ? m_activeFactor[i] : 1.0f;
      // Turns the compression into a target speed: a rest length of 0.4 and a length of 0.3 at 60
      // fps with an erp of 0.2 ask for 1.2 m/s. Sink depth reduces it. The lower bound of zero
      // lets the row push the car but never pull it down.
      const f32 error = (a * m_restLength - m_rollerLength[i] - GetSinkDepth(i)) * rows.Fps() * m_erp;
      f32 upper = FLT_MAX;
      if (v.refreshEngineLimits && m_bumpTimer <= 0.0f && m_contactKind[i] != VehicleWheel::kBottomedOut)
        upper = (g / rows.Fps()) * cap * 0.5f;
      rows.AtPoint(m_groundNormal[i], m_worldPoint[i], error, m_cfm, 0.0f, upper);
    }
    const btVector3 up = v.RigidBody()->getCenterOfMassTransform().getBasis() * v.GetLocalUpAxis();
    const DriveState& ds = v.driveState;
    const f32 brake = std::max(ds.forward.brake, std::max(ds.lateral.brake, ds.turn.brake));
    const f32 sideScale = experimentalLogic ? Physics_Track_SideFrictionAngularAxisScale.value.f : 1.0f;
    for (u32 i = 0; i < m_rollerCount; ++i) {
      if (!m_groundObject[i]) continue;
      const btVector3 q = ContactPoint(i) + kFrictionRise * up;
      const f32 e = m_radius[i] * GetRimSpeed(i);
      f32 l = m_longitudinalLimit;
      f32 lo = -l, hi = l;
      if (experimentalLogic) {
        if (weighted) l *= 2.0f * m_loadShare[i];
        // A turning track may drive with the full limit but holds back only by the brake's share:
        // a limit of 100 and a brake of 0.3 give -30 to 100, mirrored in reverse. Without brake it
        // coasts.
        if (e > 0.0f) {
          lo = -brake * l;
          hi = l;
        } else if (e < 0.0f) {
          lo = -l;
          hi = brake * l;
        } else {
          lo = -kIdleDriveShare * l;
          hi = kIdleDriveShare * l;
        }
      }
      rows.AtPoint(m_rolling[i], q, e, 0.0f, lo, hi);
      // Twice the load share is exactly 1 for two equal rollers and 0.5 for four.
      const f32 side = weighted ? m_sideLimit * 2.0f * m_loadShare[i] : m_sideLimit;
      rows.AtPointScaled(m_lateral[i], q, 0.0f, 0.0f, -side, side, sideScale);
    }
  }
  for (u32 k = 0; k < m_sideObjects.Size(); ++k)
    rows.AtPoint(m_sideNormals[k], m_sidePoints[k], -m_sideDepths[k] * rows.Erp() * rows.Fps(), kContactRowCfm, 0.0f,
                 FLT_MAX);
  // A moving track writes no slide rows, which matches the test in CountRows.
  if (Standing()) {
    const f32 slide = v.hasGroundContact ? kSlideGripInContact : m_preset.sideSkidFriction;
    for (u32 k = 0; k < m_slidePoints.Size(); ++k)
      rows.AtPoint(m_slideTangents[k], m_slidePoints[k], 0.0f, kContactRowCfm, -slide, slide);
  }
}

// Averages the grip along the given axis. Two rollers with shares of 0.5, a grip of 10, aligned
// axes and speed factors of 1 sum to 10 and return 5. Rollers in the air count with the axes of
// their last contact.
f32 VehicleTrack::GetReverseWheelBonus(const btVector3& axis, bool alongRolling) const {
  if (m_rollerCount == 0) return 0.0f;
  const f32 grip = alongRolling ? m_longitudinalLimit : m_sideLimit;
  f32 sum = 0.0f;
  for (u32 i = 0; i < m_rollerCount; ++i) {
    const btVector3& d = alongRolling ? m_rolling[i] : m_lateral[i];
    sum += m_loadShare[i] * grip * d.dot(axis) * m_speedFactor[i];
  }
  return sum / static_cast<f32>(m_rollerCount);
}
