// The wheel model: construction, frame and steering, the ground, water and side probes, the contact
// frame, body bounds and the sinking into soft ground. The tyre update is WheelTyre.cpp, the solver
// rows WheelRows.cpp.
#include "Engine/VehiclePhysics/VehicleWheel.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehicleContactQuery.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"

#if defined(DURN_SANITIZE)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Read with relaxed ordering because nothing else is published through it; a wheel on another
// thread may see a change slightly late.
std::atomic<bool> s_softGround{true};

// A rigid wheel this short (and below its rest length) has bottomed out (m).
constexpr f32 kBottomedOutLength = 0.01f;
// Soft wheels: the probe reaches this fraction past the wheel; the suspension's pull in the air (g).
constexpr f32 kSoftProbeOvershoot = 0.25f;
constexpr f32 kSoftAirPull = 2.5f;
// Acceleration towards the rest length per metre of deviation, for a soft wheel under an
// overturned chassis.
constexpr f32 kUpsideDownSpring = 600.0f;
// Side cylinder: 1.2 × half width, 0.9 (with cylinder friction) or 0.8 of the radius; Bullet's margin.
constexpr f32 kSideCylinderWidth = 1.2f;
constexpr f32 kSideCylinderFriction = 0.9f;
constexpr f32 kSideCylinderPlain = 0.8f;
constexpr f32 kSideCylinderMargin = 0.04f;
// Side contacts shorter than this press a soft wheel's suspension not (m).
constexpr f32 kSideDeadZone = 0.05f;
// The water probe starts this far above the wheel's lowest point (m).
constexpr f32 kWaterProbeHeight = 6.0f;
// Soil density behind the sinking (kg/m³) and its share of the load.
constexpr f32 kSoilDensity = 2500.0f;
constexpr f32 kSoilShare = 0.8f;

btVector3 Horizontal(const btVector3& v) { return btVector3(v.x(), 0.0f, v.z()); }

// The first vector of the library's plane space of n.
btVector3 PlaneTangent(const btVector3& n) {
  // Choosing the branch by the size of n.z keeps the divisor away from zero: for a unit n the sum
  // a is at least about 0.5 either way. The ground normal (0, 1, 0) gives (-1, 0, 0).
  if (std::fabs(n.z()) <= 0.70710677f) {
    const f32 a = n.x() * n.x() + n.y() * n.y();
    return btVector3(-n.y(), n.x(), 0.0f) / std::sqrt(a);
  }
  const f32 a = n.y() * n.y() + n.z() * n.z();
  return btVector3(0.0f, -n.z(), n.y()) / std::sqrt(a);
}

// Linear velocity plus spin times arm at a world point. Anything that is not a rigid body counts
// as standing still.
btVector3 ObjectVelocityAt(const btCollisionObject* object, const btVector3& point) {
  const btRigidBody* rb = btRigidBody::upcast(object);
  if (!rb) return btVector3(0, 0, 0);
  return rb->getLinearVelocity() + rb->getAngularVelocity().cross(point - rb->getCenterOfMassPosition());
}

// Used when a side contact stands in for the ground, where no child or triangle index is at hand:
// a compound answers with its first child, an empty compound with null.
const Material* ShapeFirstMaterial(const btCollisionShape* shape) {
  if (shape->isCompound()) {
    const btCompoundShape* c = static_cast<const btCompoundShape*>(shape);
    return c->getNumChildShapes() > 0 ? Physics::HitMaterial(c->getChildShape(0), 0, 0) : nullptr;
  }
  return Physics::HitMaterial(shape, 0, 0);
}

}  // namespace

void VehicleWheel::SetSoftGround(bool on) { s_softGround.store(on, std::memory_order_relaxed); }
bool VehicleWheel::SoftGround() { return s_softGround.load(std::memory_order_relaxed); }

// ---- construction and settings ----

VehicleWheel::VehicleWheel(VehiclePhysics* vehicle, const WheelDesc& desc) : m_vehicle(vehicle) {
  // The side-contact and slide lists keep their room between steps: a new car's wheel reserves what
  // a crowded contact needs at once instead of growing through its first battle seconds.
  constexpr u32 kContactRoom = 16;
  m_sideObjects.Reserve(kContactRoom);
  m_sidePoints.Reserve(kContactRoom);
  m_sideNormals.Reserve(kContactRoom);
  m_sideDepths.Reserve(kContactRoom);
  m_slidePoints.Reserve(kContactRoom);
  m_slideTangents.Reserve(kContactRoom);
  m_centreInCar = desc.centrePoint;
  m_mountInCar = desc.mountPoint;
  // Both setters go through the vehicle's centre-of-mass frame and rigid body, so these must exist
  // before a wheel is constructed.
  SetCentrePoint(desc.centrePoint);
  SetMountPoint(desc.mountPoint);
  m_front = desc.front;
  m_steerable = desc.steerable;
  m_radius = desc.radius;
  m_halfWidth = desc.width * 0.5f;
  m_ownerPart = desc.ownerPart;
  m_slopePower = desc.slopePower;
  m_steeringLock = desc.steeringLock;
  m_cylinderFriction = desc.cylinderFriction;
  m_contactReactionCoefficient = desc.contactReactionCoefficient;
  m_waterPaddle = desc.waterPaddle;
  ApplySuspensionPreset(desc.suspension);
  // Has to follow the preset call, which stores the fraction unclamped.
  m_rollCentreFraction = std::min(std::max(desc.suspension.rollCentreFraction, 0.0f), 1.0f);
  // Starts fully extended, which needs the maximum length the preset has just set.
  m_length = m_maxLength;
  m_previousLength = m_renderLength = m_length;
  SetTyrePresets(desc.tyrePresets, desc.tyrePresetCount);
}

// Changes settings only. The current length stays until the next contact detection, and the bounds
// keep the old maximum length until UpdateBounds runs.
void VehicleWheel::ApplySuspensionPreset(const SuspensionPreset& p) {
  m_rollCentreFraction = p.rollCentreFraction;
  m_maxLength = p.maxLength;
  m_restLength = p.restLength;
  m_softness = p.softness;
  m_springRate = p.springRate;
  m_activeGain = p.activeGain;
  m_activeMax = p.activeMax;
  m_activeMin = p.activeMin;
  m_activeRate = p.activeRate;
  m_springImpulseCoefficient = p.springImpulseCoefficient;
  m_dampingCoefficient = p.dampingCoefficient;
  m_staticLoadCoefficient = p.staticLoadCoefficient;
  m_activeSuspension = p.activeSuspension;
  m_softSuspension = p.softSuspension;
  m_useStaticLoad = p.useStaticLoad;
}

// Replaces the whole list but keeps the chosen index. If the new list is too short for that index,
// Curve() falls back to zero grip until a valid index is set.
void VehicleWheel::SetTyrePresets(const TyreGripPreset* presets, u32 count) {
  m_curves.Resize(count, TyreGripCurve{});
  for (u32 i = 0; i < count; ++i) m_curves[i] = TyreGripCurve::Compile(presets[i]);
}

void VehicleWheel::SetTyrePresetIndex(i32 index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index < 0 || static_cast<u32>(index) >= m_curves.Size()) {
    CORE_LOG(LOG_ERROR, "VehicleWheel::SetTyrePresetIndex: preset %d of %u does not exist; %d stays", index,
             m_curves.Size(), m_presetIndex);
    return;
  }
  m_presetIndex = index;
}

const TyreGripCurve& VehicleWheel::Curve() const {
  static const TyreGripCurve kNoGrip{};
  // The cast makes a negative index fail the same range test. The fallback is static, so the
  // returned reference stays valid for a wheel without presets.
  return static_cast<u32>(m_presetIndex) < m_curves.Size() ? m_curves[static_cast<u32>(m_presetIndex)] : kNoGrip;
}

// Without a valid preset the threshold is 0, so any sideways speed counts as sliding.
bool VehicleWheel::IsSideSliding() const { return std::fabs(m_lateralSpeed) > Curve().gripToSkidSideDelta; }

void VehicleWheel::SetSinkRatioA(f32 ratio) { m_sinkRatioA = std::fabs(ratio); }
void VehicleWheel::SetSinkRatioB(f32 ratio) { m_sinkRatioB = std::fabs(ratio); }
f32 VehicleWheel::GetSinkDepth() const { return SoftGround() ? m_sinkDepth : 0.0f; }

void VehicleWheel::SetMountPoint(const btVector3& point) {
  m_mountInCar = point;
  PlaceCarPoint(point, m_localMount, m_worldMount);
}

void VehicleWheel::SetCentrePoint(const btVector3& point) {
  m_centreInCar = point;
  PlaceCarPoint(point, m_localCentre, m_worldCentre);
}

void VehicleWheel::PlaceCarPoint(const btVector3& carPoint, btVector3& local, btVector3& world) const {
  // The local point is the lasting one, which UpdateFrame carries into the world each tick; the
  // world point is set here as well so that it is current before the next UpdateFrame.
  local = m_vehicle->CentreOfMassFrame().invXform(carPoint);
  world = m_vehicle->RigidBody()->getCenterOfMassTransform() * local;
}

void VehicleWheel::SetScale(const btVector3& scale) {
  // The new scale is applied relative to the one the vehicle still holds, so this must run before
  // the vehicle stores the new value. Going from 1 to 2 in y turns a radius of 0.5 into 1.0;
  // running it after the store would give a ratio of 1 and change nothing.
  const btVector3& current = m_vehicle->scale;
  auto ratio = [](f32 a, f32 b) { return b != 0.0f ? a / b : 1.0f; };
  const f32 kx = ratio(scale.x(), current.x());
  const f32 ky = ratio(scale.y(), current.y());
  m_halfWidth *= kx;
  m_radius *= ky;
  m_maxLength *= ky;
  m_restLength *= ky;
  UpdateBounds();
}

f32 VehicleWheel::GetContactInfo(WheelContactInfo& out) {
  out = WheelContactInfo{};
  // Contacts with anything but a rigid body leave object, material, point and normal at their
  // defaults; the value is filled in either way.
  if (m_groundObject && m_groundObject->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
    out.object = m_groundObject->getUserPointer();
    out.material = m_groundMaterial;
    // Uses the render length rather than the physics length, so the point can differ from
    // GetBottomPoint().
    out.point = m_worldMount + (m_renderLength + m_radius) * m_worldDown;
    out.normal = m_groundNormal;
  }
  out.value = GetSinkDepth() + m_renderLength;
  return out.value;
}

void VehicleWheel::ForgetDestroyedContacts() {
  if (!m_groundObject) return;
  // The ground pointer is raw and outlives the detection that set it, and this check reads the
  // object's record, so it must run while that record is still valid memory.
  const RigidObject* r = static_cast<const RigidObject*>(m_groundObject->getUserPointer());
  if (r && r->IsDestroyed()) {
    m_groundObject = nullptr;
    m_groundMaterial = nullptr;
  }
}

// ---- frame and steering ----

f32 VehicleWheel::GetSteerAngle() const {
  if (!IsSteerable()) return 0.0f;
  const f32 s = m_vehicle->wheelSteering;
  // The sign of the steering input picks the side's limit, and the tighter of that limit and the
  // wheel's own lock scales the input. With a lock of 0.6, a limit of 1 and an input of -0.5, a
  // front wheel gets -0.3 and a rear wheel +0.3.
  const f32 limit = s > 0.0f ? m_steerLimitPositive : m_steerLimitNegative;
  const f32 angle = std::min(limit, m_steeringLock) * s;
  // Rear wheels turn the opposite way, so both axles steer the car into the same curve.
  return m_front ? angle : -angle;
}

void VehicleWheel::UpdateSteerLimits(const btVector3& rightPoint, const btVector3& leftPoint) {
  // Each limit is the share of the distance from point to mount that lies along the car's length.
  // An offset of (1.5, 0, 2) is 2.5 long and gives 2 / 2.5 = 0.8.
  m_steerLimitNegative = 1.0f;
  m_steerLimitPositive = 1.0f;
  auto limitFrom = [this](const btVector3& p, f32& limit) {
    const btVector3 d = m_mountInCar - p;
    // A point nearer than about 0.32 m leaves the limit at 1, which also keeps the division away
    // from zero.
    if (d.length2() > 0.1f) limit = std::fabs(d.z() / d.length());
  };
  limitFrom(rightPoint, m_steerLimitNegative);
  limitFrom(leftPoint, m_steerLimitPositive);
}

void VehicleWheel::UpdateFrame() {
  // Call it after the body has moved and before DetectContact: the probes, the side cylinder and
  // the contact frame are all built from these world vectors.
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btMatrix3x3& r = t.getBasis();
  m_worldMount = t * m_localMount;
  m_worldCentre = t * m_localCentre;
  m_worldDown = r * (-m_vehicle->GetLocalUpAxis());
  // The steering turns about the chassis up axis before the body rotation is applied, so the
  // forward and axle vectors stay perpendicular to the suspension direction.
  const btQuaternion steer(m_vehicle->GetLocalUpAxis(), GetSteerAngle());
  m_worldForward = r * quatRotate(steer, m_vehicle->GetLocalForwardAxis());
  m_worldAxle = r * quatRotate(steer, m_vehicle->GetLocalRightAxis());
}

void VehicleWheel::UpdateBounds() {
  // The larger of radius and half width serves both horizontal directions, so the box does not
  // depend on the steering angle.
  const f32 c = std::max(m_radius, m_halfWidth);
  const btVector3 side = m_vehicle->GetLocalRightAxis();
  const btVector3 down = -m_vehicle->GetLocalUpAxis();
  const btVector3 forward = m_vehicle->GetLocalForwardAxis();
  btVector3 mn(FLT_MAX, FLT_MAX, FLT_MAX), mx(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  // The three low bits of i pick the corner. With a radius and a maximum length of 0.5 the box
  // runs from 0.5 above the mount to 1.0 below it, in body axes.
  for (int i = 0; i < 8; ++i) {
    const f32 a = (i & 1) ? c : -c;
    const f32 b = (i & 2) ? m_maxLength + m_radius : -m_radius;
    const f32 f = (i & 4) ? c : -c;
    const btVector3 p = m_localMount + side * a + down * b + forward * f;
    mn.setMin(p);
    mx.setMax(p);
  }
  m_boundsMin = mn;
  m_boundsMax = mx;
}

btVector3 VehicleWheel::RollCentreOffset(const btVector3& point) const {
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btVector3 u = t.getBasis() * m_vehicle->GetLocalUpAxis();
  // How far the point lies below the centre of mass along the chassis up axis; negative when it
  // lies above.
  const f32 d = -u.dot(point - t.getOrigin());
  const f32 f = m_rollCentreFraction;
  // A fraction of 1 raises the point to the height of the centre of mass, which takes away the arm
  // that rolls the car; 0 leaves it at the ground. With 0.25 and a point 0.8 m below, the lift is
  // 0.2 m. Values outside [0, 1] act as the nearer end.
  const f32 lift = f <= 0.0f ? 0.0f : (f >= 1.0f ? d : f * d);
  return lift * u;
}

btVector3 VehicleWheel::GetContactPoint(bool lifted) const {
  const btVector3 p = m_worldMount + (m_length + m_radius) * m_worldDown;
  return lifted ? p + RollCentreOffset(p) : p;
}

// ---- contact detection ----

void VehicleWheel::DetectContact() {
  // The order of steps matters: the length guess sets how far the ground probe reaches, the side
  // cylinder sits at the length that probe leaves, and the contact frame needs both results.
  // Sinking and the suspension hit come last because the contact frame can still change the length
  // and the ground.
  const btTransform& t = m_vehicle->RigidBody()->getCenterOfMassTransform();
  const btVector3 u = t.getBasis() * m_vehicle->GetLocalUpAxis();
  // Both flags describe the previous tick's contact, so they are read before the ground is
  // cleared.
  const bool upsideDown = !m_groundObject && u.y() < 0.0f;
  const bool hadGround = m_groundObject != nullptr;
  m_previousLength = m_length;
  m_groundObject = nullptr;
  m_groundMaterial = nullptr;

  if (!m_softSuspension) {
    // A rigid wheel probes its whole travel and stays fully extended if nothing is hit.
    m_length = m_maxLength;
  } else {
    const f32 dt = m_vehicle->StepTime();
    const btVector3 gravity = m_vehicle->GravityVector();
    f32 acceleration;
    if (upsideDown) {
      // A positive length speed shortens the suspension. A wheel longer than its rest length is
      // accelerated inwards, and halving the speed each tick damps the swing.
      m_lengthSpeed *= 0.5f;
      acceleration = std::fabs(u.y()) * (m_length - m_restLength) * kUpsideDownSpring + gravity.dot(u) -
                     8.0f * m_velocitySample.y();
    } else {
      // The speed builds up only while the wheel is dropping: losing the ground or reaching full
      // travel starts it again from zero.
      if (hadGround || m_length >= m_maxLength) m_lengthSpeed = 0.0f;
      // Negative, so the wheel extends. With gravity 10 and a step of 0.02 s, the first airborne
      // tick reaches a speed of -0.5 and lengthens the suspension by 0.01 m.
      acceleration = -kSoftAirPull * gravity.length();
    }
    m_lengthSpeed += acceleration * dt;
    m_length = std::min(std::max(m_length - m_lengthSpeed * dt, 0.0f), m_maxLength);
  }
  m_contactKind = kNoContact;
  ProbeGround(upsideDown);
  ProbeWater();
  QuerySideContacts();
  // Runs before SetContactFrame, which may promote a side contact to ground on a soft wheel; such
  // a wheel therefore still gets its slide points.
  if (!m_groundObject) CollectSlidePoints();
  SetContactFrame(u);
  if (SoftGround() && m_vehicle->BodyDynamic()) {
    IntegrateSinking(m_vehicle->StepTime(), m_groundObject != nullptr);
  } else {
    // Clearing the depths keeps an old value from returning when the switch goes on again or the
    // body becomes dynamic.
    m_sinkDepth = m_allowedSinkDepth = 0.0f;
    m_sinkSimulated = 0;
  }
  if (m_groundObject) m_lengthSpeed = 0.0f;
  const f32 step = m_vehicle->StepTime();
  // Shortening from 0.50 to 0.48 m in 0.02 s gives 1 m/s. The step is tested because a zero step
  // would divide by zero.
  const f32 compression = m_groundObject && step > 0.0f ? (m_previousLength - m_length) / step : 0.0f;
  m_suspensionHit = compression > 0.0f ? u * compression : btVector3(0, 0, 0);
}

void VehicleWheel::ProbeGround(bool) {
  // The callback belongs to the vehicle and ProbeWater resets it, so the hits have to be used up
  // before this method returns.
  VehicleRayCallback& ray = m_vehicle->RayCallback();
  const btVector3 end = m_worldMount + (m_length + m_radius) * m_worldDown;
  btVector3 from = m_worldMount;
  btVector3 to = end;
  if (m_softSuspension) {
    from = m_worldCentre;
    const btVector3 along = end - m_worldCentre;
    // The direction is normalised, so the overshoot is the same distance however long the probe
    // is. The length test guards against normalising a zero vector.
    to = along.length2() > 0.0f ? end + kSoftProbeOvershoot * along.normalized() : end;
  }
  ray.Reset(from, to, VehicleSolverSettings::Global().supportMask, m_vehicle->body->layerMask);
  for (const btCollisionObject* object : m_vehicle->GearCandidates())
    if (ray.Accepts(object)) ray.TestObject(object);
  bool chosen = false;
  for (u32 i = 0; i < ray.HitCount(); ++i) {
    const btVector3& n = ray.Normal(i);
    // Surfaces too steep to carry the car are ignored here, except by wheels with cylinder
    // friction.
    if (!m_cylinderFriction && n.y() < VehicleSolverSettings::Global().minSupportNormalY) continue;
    // The suspension length that would put the wheel's lowest point on the hit: 0.8 m below the
    // mount with a radius of 0.5 gives 0.3. Projecting on the down axis matters for the soft
    // probe, which may run at an angle to it.
    const f32 d = (ray.Point(i) - m_worldMount).dot(m_worldDown) - m_radius;
    // Keeps the shortest length. The first hit is compared with the maximum only, since a soft
    // wheel's guess may already be shorter than a valid hit. The negated tests also reject NaN.
    if (!(d <= m_maxLength) || (chosen && !(d < m_length))) continue;
    const RigidObject* r = static_cast<const RigidObject*>(ray.Object(i)->getUserPointer());
    if (!r || r->IsDestroyed()) continue;
    chosen = true;
    m_groundObject = ray.Object(i);
    m_groundMaterial = ray.HitMaterialAt(i);
    // Written only on a hit, so a wheel in the air keeps its last normal for SetContactFrame.
    m_groundNormal = n;
    m_length = d;
  }
}

void VehicleWheel::ProbeWater() {
  // Measured at full extension whatever the current length, with the radius taken along world down
  // because the water ray is vertical.
  const btVector3 bottom = m_worldMount + m_maxLength * m_worldDown - btVector3(0.0f, m_radius, 0.0f);
  VehicleRayCallback& ray = m_vehicle->RayCallback();
  ray.Reset(bottom + btVector3(0.0f, kWaterProbeHeight, 0.0f), bottom, VehicleSolverSettings::Global().waterMask,
            m_vehicle->body->layerMask);
  for (const btCollisionObject* object : m_vehicle->WheelCandidates())
    if (ray.Accepts(object)) ray.TestObject(object);
  if (ray.HitCount() == 0) {
    m_buoyancyGripFactor = 1.0f;
    return;
  }
  f32 f = 1.0f;
  // The smallest fraction is the hit nearest the top of the ray, so the highest water surface
  // counts.
  for (u32 i = 0; i < ray.HitCount(); ++i) f = std::min(f, ray.Fraction(i));
  // The factor 3 / radius is the 6 m probe height divided by the wheel's diameter, so without the
  // base value b is the submerged share of the wheel; changing the probe height means changing the
  // 3. With radius 0.5 and a fraction of 0.9 the water is 0.6 m deep, b is 0.6 and the grip factor
  // 0.55.
  const f32 b = (3.0f / m_radius) * (1.0f - f) + Car_Physics_BaseFrictionBuoyancy.value.f;
  m_buoyancyGripFactor = b <= 0.0f ? 1.0f : (b >= 1.0f ? 0.25f : 1.0f - 0.75f * b);
}

void VehicleWheel::QuerySideContacts() {
  m_sideObjects.Clear();
  m_sidePoints.Clear();
  m_sideNormals.Clear();
  m_sideDepths.Clear();
  m_slidePoints.Clear();
  m_slideTangents.Clear();
  // Tested after the lists are cleared, so such a body reports no side contacts instead of the
  // last tick's.
  if (m_vehicle->body->flags & kObjectCollidesWithNothing) return;
  const f32 h = (m_cylinderFriction ? kSideCylinderFriction : kSideCylinderPlain) * m_radius;
  btCylinderShapeX cylinder(btVector3(kSideCylinderWidth * m_halfWidth, h, h));
  cylinder.setMargin(kSideCylinderMargin);
  // The constructor takes rows, so axle, down and forward become the columns. In this order they
  // form a right-handed rotation, with the cylinder's x axis along the axle.
  const btMatrix3x3 basis(m_worldAxle.x(), m_worldDown.x(), m_worldForward.x(), m_worldAxle.y(), m_worldDown.y(),
                          m_worldForward.y(), m_worldAxle.z(), m_worldDown.z(), m_worldForward.z());
  btCollisionObject query;
  query.setCollisionShape(&cylinder);
  // Placed at the length the ground probe has just found.
  query.setWorldTransform(btTransform(basis, m_worldMount + m_length * m_worldDown));
  VehicleInternal::SideContactLists out;
  // The four lists run in parallel: one index means the same contact in each.
  out.objects = &m_sideObjects;
  out.points = &m_sidePoints;
  out.normals = &m_sideNormals;
  out.depths = &m_sideDepths;
  VehicleInternal::QueryCylinderContacts(*m_vehicle, query, out);
}

void VehicleWheel::CollectSlidePoints() {
  VehicleInternal::AppendSlidePoints(*m_vehicle, m_sideObjects, m_sidePoints, m_sideNormals, m_slidePoints,
                                     m_slideTangents);
}

void VehicleWheel::SetContactFrame(const btVector3& u) {
  const btVector3 worldUp(0, 1, 0);
  // How far side contacts may move the suspension: 1 while the chassis is not rolled, about 0.5 at
  // a 30 degree roll, 0 on its side. If the wheel's heading is vertical, the horizontal part of
  // the chassis up axis replaces it.
  auto sideDamping = [&]() {
    btVector3 h = Horizontal(m_worldForward);
    if (h.length2() < kVehicleTinyLengthSq) h = Horizontal(u);
    if (h.length2() < kVehicleTinyLengthSq) return 0.0f;
    h.normalize();
    btVector3 c = worldUp.cross(h);
    c.normalize();
    return std::min(std::max(1.0f - std::fabs(c.dot(u)), 0.0f), 1.0f);
  };
  const bool probeHit = m_groundObject != nullptr;
  if (probeHit) {
    m_contactKind = kContact;
    if (!m_softSuspension) {
      if (m_length < m_restLength && m_length <= kBottomedOutLength) m_contactKind = kBottomedOut;
    } else {
      const f32 k = sideDamping();
      for (u32 i = 0; i < m_sideObjects.Size(); ++i) {
        // Only the part of the depth beyond the dead zone counts. A depth of -0.08 with its normal
        // along the chassis up axis and no roll shortens the suspension by 0.03 m.
        const f32 depth = m_sideDepths[i];
        m_length += m_sideNormals[i].dot(u) * k * static_cast<f32>(SignOf(depth)) *
                    std::max(std::fabs(depth) - kSideDeadZone, 0.0f);
      }
    }
  } else if (m_softSuspension && !m_sideObjects.Empty()) {
    // With no ray hit, the first side contact stands in as the ground of a soft wheel, and every
    // side depth moves the length without a dead zone.
    m_contactKind = kContact;
    m_groundObject = m_sideObjects[0];
    m_groundMaterial = ShapeFirstMaterial(m_groundObject->getCollisionShape());
    const f32 k = sideDamping();
    for (u32 i = 0; i < m_sideObjects.Size(); ++i) m_length += m_sideNormals[i].dot(u) * m_sideDepths[i] * k;
  }
  if (m_cylinderFriction) {
    const btVector3 side =
        m_vehicle->RigidBody()->getCenterOfMassTransform().getBasis() * m_vehicle->GetLocalRightAxis();
    btVector3 sum(0, 0, 0);
    for (u32 i = 0; i < m_sideNormals.Size(); ++i) {
      const btVector3& n = m_sideNormals[i];
      // Contacts pressing from above are left out, and the part along the chassis side axis is
      // removed so that a kerb or wall does not tilt the normal sideways.
      if (n.dot(u) > 0.0f) sum += n - n.dot(side) * side;
    }
    if (sum.length2() >= kVehicleTinyLengthSq) {
      m_groundNormal = sum.normalized();
    } else if (m_softSuspension && !probeHit) {
      // Without a ray hit the stored normal is from an earlier tick, so world up replaces it.
      m_groundNormal = worldUp;
    }
  }
  if (m_groundNormal.length2() < kVehicleTinyLengthSq) m_groundNormal = worldUp;
  // On flat ground with forward (0, 0, -1) this gives (-1, 0, 0), and the rolling direction below
  // comes out as (0, 0, -1) again. The axle steps in when forward runs along the normal and the
  // product vanishes.
  btVector3 lateral = m_groundNormal.cross(m_worldForward);
  if (lateral.length2() < kVehicleTinyLengthSq) lateral = m_worldAxle;
  m_lateralDirection = lateral.normalized();
  m_rollingDirection = m_lateralDirection.cross(m_groundNormal).normalized();
}

// ---- sinking ----

void VehicleWheel::IntegrateSinking(f32 dt, bool ground) {
  VehicleInternal::SinkInputs in;
  in.radius = m_radius;
  in.width = 2.0f * m_halfWidth;
  in.load = m_vehicle->Mass() * m_loadShare * m_staticLoadCoefficient;
  // The rest length shifted by the active suspension and capped at full travel, times the impulse
  // coefficient: 0.25 m, no offset and 20 give 5.
  in.spring = std::min(std::fabs((1.0f + m_activeOffset) * m_restLength), m_maxLength) * m_springImpulseCoefficient;
  in.ratioA = m_sinkRatioA;
  in.ratioB = m_sinkRatioB;
  in.gravity = m_vehicle->GravityVector().length();
  VehicleInternal::IntegrateSink(in, dt, ground, m_sinkDepth, m_allowedSinkDepth);
  m_sinkSimulated = 1;
  m_sinkPoint = m_worldMount + m_renderLength * m_worldDown;
}

// ---- shared pieces of the probe-style units ----

namespace VehicleInternal {

namespace {
constexpr size_t kLineBytes = 64;
// The mask works only while the line size is a power of two. 100 bytes become 128; 0 stays 0.
size_t WholeLines(size_t size) { return (size + kLineBytes - 1) & ~(kLineBytes - 1); }
// The innermost tally alive on this thread; draws made by other threads do not reach it.
thread_local LineDrawTally* t_tally = nullptr;

// Freed blocks of up to kKeptLines lines are kept by their line count for the next block of that size:
// cars die and respawn all battle, and each car's running gear holds a few dozen such lists and a unit
// object per wheel, track or leg (a wheel is 13 lines). At most kKeptPerSize blocks of a size are kept
// (a battle's cars' worth); the rest go back to the heap.
class CacheLineAllocator final : public IAllocator {
 public:
  static constexpr size_t kKeptLines = 32;
  static constexpr u32 kKeptPerSize = 2048;

  void* Allocate(size_t size, size_t alignment) override {
    const size_t bytes = WholeLines(size);
    if (Kept* k = KeptFor(bytes, alignment)) {
      // Counted before the list is looked at, so a block that has to come from the heap counts as
      // well. Sizes above the kept range are not tallied.
      if (t_tally) t_tally->OnTake(static_cast<u32>(bytes / kLineBytes));
      // The lock ends with this block, so the heap is called without holding it.
      LockGuard<SpinLock> g(k->lock);
      if (KeptBlock* b = k->head) {
        k->head = b->next;
        --k->count;
        Unpoison(b, bytes);
        return b;
      }
    }
    // Aligned to a line even when less was asked for, since the block may later be kept and handed
    // to another caller of the same size.
    return GlobalHeap::Alloc(bytes, std::max(alignment, kLineBytes));
  }
  void Free(void* block, size_t size, size_t alignment) override {
    if (!block) return;
    // Size and alignment must match those given to Allocate: they select the list, and the heap
    // gets the same rounded size back.
    const size_t bytes = WholeLines(size);
    if (Kept* k = KeptFor(bytes, alignment)) {
      if (t_tally) t_tally->OnGive(static_cast<u32>(bytes / kLineBytes));
      LockGuard<SpinLock> g(k->lock);
      if (k->count < kKeptPerSize) {
        // The link is written into the freed block itself, so keeping a block needs no further
        // memory.
        k->head = new (block) KeptBlock{k->head};
        ++k->count;
        // A kept block is free memory: in the sanitizer build a read through a stale pointer faults
        // here as it would on a block given back to the heap.
        Poison(static_cast<u8*>(block) + sizeof(KeptBlock), bytes - sizeof(KeptBlock));
        return;
      }
    }
    GlobalHeap::FreeSized(block, bytes, std::max(alignment, kLineBytes));
  }
  u32 KeptCount(size_t size) const {
    const size_t lines = WholeLines(size) / kLineBytes;
    return lines >= 1 && lines <= kKeptLines ? m_kept[lines - 1].count : 0;
  }

 private:
  struct KeptBlock {
    KeptBlock* next;
  };
#if defined(DURN_SANITIZE)
  static void Poison(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
  static void Unpoison(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
  static void Poison(void*, size_t) {}
  static void Unpoison(void*, size_t) {}
#endif
  struct Kept {
    SpinLock lock;
    KeptBlock* head = nullptr;
    u32 count = 0;
  };
  Kept* KeptFor(size_t bytes, size_t alignment) {
    const size_t lines = bytes / kLineBytes;
    // Expects bytes already rounded to whole lines. A block of 13 lines, 832 bytes, uses entry 12;
    // larger or more strictly aligned requests go straight to the heap.
    return alignment <= kLineBytes && lines >= 1 && lines <= kKeptLines ? &m_kept[lines - 1] : nullptr;
  }
  // What is kept stays until the process ends (the allocator is never torn down: lists of cars that
  // outlive every other static give their blocks back to it).
  Kept m_kept[kKeptLines];
};

CacheLineAllocator& Lines() {
  alignas(CacheLineAllocator) static unsigned char storage[sizeof(CacheLineAllocator)];
  // Placement into static storage means no destructor runs at exit, and building it on first use
  // makes it ready for other static objects.
  static CacheLineAllocator* allocator = new (storage) CacheLineAllocator();
  return *allocator;
}
}  // namespace

IAllocator* LineAllocator() { return &Lines(); }
u32 LineBlocksKept(size_t size) { return Lines().KeptCount(size); }
size_t LineBlocksKeptUpTo() { return CacheLineAllocator::kKeptLines * kLineBytes; }
void* LineAllocate(size_t size, size_t alignment) { return Lines().Allocate(size, alignment); }
void LineFree(void* block, size_t size, size_t alignment) { Lines().Free(block, size, alignment); }

u32 KeepLineBlocks(u32 lines, u32 count) {
  if (lines < 1 || lines > CacheLineAllocator::kKeptLines) return 0;
  count = std::min(count, CacheLineAllocator::kKeptPerSize);
  if (Lines().KeptCount(lines * kLineBytes) >= count) return 0;
  // Chained through themselves while taken (a block is at least a line).
  struct Link {
    Link* next;
  };
  Link* taken = nullptr;
  // All blocks are taken before any is given back; returning each at once would only cycle one
  // block. Blocks already kept are drawn first, so asking for 50 with 10 kept adds 40.
  for (u32 i = 0; i < count; ++i) taken = new (Lines().Allocate(lines * kLineBytes, kLineBytes)) Link{taken};
  while (Link* b = taken) {
    // Read before Free, which overwrites the link with its own.
    taken = b->next;
    Lines().Free(b, lines * kLineBytes, kLineBytes);
  }
  return count;
}

static_assert(LineDrawTally::kSizes == CacheLineAllocator::kKeptLines);
// Tallies nest like a stack: only the innermost counts, so they must end in reverse order on the
// thread that made them.
LineDrawTally::LineDrawTally() : m_outer(t_tally) { t_tally = this; }
LineDrawTally::~LineDrawTally() { t_tally = m_outer; }
void LineDrawTally::OnTake(u32 lines) {
  // Signed because blocks taken before the tally began may be given back during it. Take, take,
  // give, take leaves a peak of 2.
  i32& held = m_held[lines - 1];
  ++held;
  if (held > 0 && static_cast<u32>(held) > m_peak[lines - 1]) m_peak[lines - 1] = static_cast<u32>(held);
}
void LineDrawTally::OnGive(u32 lines) { --m_held[lines - 1]; }

void QueryCylinderContacts(const VehiclePhysics& vehicle, const btCollisionObject& query, const SideContactLists& out) {
  QueryCylinderContacts(vehicle, query, out, vehicle.GearCandidates(), VehicleSolverSettings::Global().supportMask);
}

// Contacts are added to the caller's lists without clearing them first.
void QueryCylinderContacts(const VehiclePhysics& vehicle, const btCollisionObject& query, const SideContactLists& out,
                           const Vector<const btCollisionObject*>& candidates, u32 mask) {
  const btCollisionObject* own = vehicle.RigidBody();
  VehicleContactQuery contacts(vehicle.world, own, &query, mask, vehicle.body->layerMask, out);
  for (const btCollisionObject* object : candidates) {
    if (VehicleProbeAccepts(own, object, mask, vehicle.body->layerMask)) contacts.CollideWithObject(object);
  }
}

void AppendSlidePoints(const VehiclePhysics& vehicle, const Vector<const btCollisionObject*>& objects,
                       const Vector<btVector3>& points, const Vector<btVector3>& normals,
                       Vector<btVector3>& slidePoints, Vector<btVector3>& slideTangents) {
  for (u32 i = 0; i < objects.Size(); ++i) {
    const btVector3& p = points[i];
    const btVector3& n = normals[i];
    const btVector3 rel = ObjectVelocityAt(objects[i], p) - vehicle.VelocityAt(p);
    // Removes the part along the normal: a relative velocity of (3, -1, 0) over the normal (0, 1,
    // 0) leaves (3, 0, 0), stored as (1, 0, 0). Almost no slip gives no direction, so any unit
    // tangent of the plane is taken.
    btVector3 tangent = rel - rel.dot(n) * n;
    tangent = tangent.length2() <= kVehicleEpsilon ? PlaneTangent(n) : tangent.normalized();
    slidePoints.PushBack(p);
    slideTangents.PushBack(tangent);
  }
}

f32 SinkRate(const SinkInputs& in, f32 x) {
  const f32 r = in.radius;
  const f32 w = in.width;
  const f32 load = in.load;
  // The negated comparisons also catch NaN, and they keep both divisions below away from zero.
  if (!(load > 0.0f) || !std::isfinite(load) || !(r > 0.0f)) return 0.0f;
  // The cosine of half the angle the sunken arc spans, for a depth held within the radius. With
  // radius 0.5 and depth 0.25 it is 0.5, so theta is about 2.09 and the segment area about 0.154
  // m².
  const f32 e = std::min(std::max(1.0f - std::min(std::max(x, 0.0f), r) / r, -1.0f), 1.0f);
  const f32 theta = 2.0f * std::acos(e);
  // Past one radius the segment stays a half disc and the displaced volume grows linearly instead.
  const f32 h = std::max(x - r, 0.0f);
  const f32 volume = (r * r * (theta - std::sin(theta)) * 0.5f + w * h) * w;
  const f32 rho = (in.ratioA + in.ratioB) != 0.0f ? kSoilDensity : 0.0f;
  // Positive means the wheel is pushed deeper; displaced soil and spring work against it. At depth
  // 0 with load 400 and spring 5 the rate is (80 - 5) / 400 = 0.1875.
  return ((1.0f - kSoilShare) * load - in.gravity * (rho / kSoilShare) * volume - in.spring) / load;
}

void IntegrateSink(const SinkInputs& in, f32 dt, bool ground, f32& depth, f32& allowed) {
  const f32 target = std::fabs(in.ratioA + in.ratioB) * in.radius;
  // The allowed depth jumps up to a larger target at once but shrinks by at most 0.5 m/s, so
  // leaving soft ground lifts the wheel gradually: from 0.1 towards 0 in 0.02 s it reaches 0.09.
  allowed += std::max(-0.5f * dt, target - allowed);
  if (ground) {
    // The position part of a Runge-Kutta step that treats SinkRate as an acceleration. The
    // starting speed is the target value on every tick; no sinking speed is carried over.
    const f32 k1 = SinkRate(in, depth);
    const f32 k2 = SinkRate(in, depth + dt * 0.5f * target);
    const f32 k3 = SinkRate(in, depth + dt * 0.5f * (target + dt * 0.5f * k1));
    depth += std::max(dt * target + dt * dt / 6.0f * (k1 + k2 + k3), -FLT_MAX);
  } else {
    depth -= dt * 0.5f;
  }
  depth = std::min(std::max(depth, 0.0f), allowed);
  // Comes after the clamp because NaN passes through min and max unchanged and would otherwise
  // stay in the stored depth.
  if (!std::isfinite(depth)) depth = 0.0f;
}

}  // namespace VehicleInternal
