/*
 * Builds a car's physics as a constraint between its rigid body and the library's fixed body, and
 * owns the running-gear units that hang on it. Adding or removing a unit edits one of the pointer
 * lists and raises the flags that mark the gear and the weight distribution as changed; a walking
 * leg also relinks its neighbours. The lifecycle calls keep the constraints in step with the body:
 * leg constraints change in PreStep, a dying body is let go in DropDestroyedReferences, and
 * RemoveFromWorld takes everything out and queues the vehicle for release. m_bodyGone ties the
 * last two together, so the vehicle's own constraint is removed once.
 */
#include "Engine/VehiclePhysics/VehiclePhysics.h"

#include <btBulletDynamicsCommon.h>

#include <atomic>
#include <cfloat>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

// The instance is built on the first call and shared by all callers in the process, so a change
// made through the reference reaches every vehicle that reads it.
VehicleSolverSettings& VehicleSolverSettings::Global() {
  static VehicleSolverSettings settings;
  return settings;
}

namespace VehicleInternal {
// Brings an angle in radians into -pi to pi by shifting it up by pi, taking the remainder of a
// full turn and shifting back. For 4.712 the shifted value is 7.854, the remainder 1.571 and the
// result -1.571. Angles already in range return unchanged, so both ends are kept; a NaN fails the
// range test and comes out as NaN.
f32 WrapAngle(f32 angle) {
  constexpr f32 kPi = 3.14159265358979f;
  constexpr f32 kTwoPi = 6.28318530717959f;
  if (angle >= -kPi && angle <= kPi) return angle;
  f32 a = std::fmod(angle + kPi, kTwoPi);
  // fmod keeps the sign of its dividend, so angles below -pi leave a negative remainder: -4 gives
  // -0.858, which becomes 5.425 here and 2.283 on return.
  if (a < 0.0f) a += kTwoPi;
  return a - kPi;
}
}  // namespace VehicleInternal

// The object must already have its rigid body: the constraint base, m_rigidBody and the ray
// callback all take it during initialisation, before the constructor's own body runs.
VehiclePhysics::VehiclePhysics(PhysicsWorld* owner, RigidObject* object)
    : btTypedConstraint(static_cast<btTypedConstraintType>(kVehicleConstraintType), *object->body,
                        btTypedConstraint::getFixedBody()),
      IVehiclePhysics(owner),
      m_rigidBody(object->body),
      m_rayCallback(object->body) {
  // The solver disables a constraint whose impulse reaches its breaking threshold; the largest
  // float keeps a hard landing from switching the vehicle off.
  setBreakingImpulseThreshold(FLT_MAX);
  setDbgDrawSize(0.05f);
  body = object;
  m_localRight = btVector3(1, 0, 0);
  m_localUp = btVector3(0, 1, 0);
  m_localForward = btVector3(0, 0, -1);
  // The candidates of the running gear's contact tests keep their room between steps; this much
  // covers a car among other cars and cover, so that its first contacts allocate nothing.
  m_gearCandidates.Reserve(32);
}

// Units are deleted directly, without the Remove calls, so no neighbours are relinked and no flags
// raised on a vehicle that is going away.
VehiclePhysics::~VehiclePhysics() {
  for (VehicleWheel* w : m_wheels) delete w;
  m_wheels.Clear();
  for (VehicleTrack* t : m_tracks) delete t;
  m_tracks.Clear();
  for (VehicleHover* h : m_hovers) delete h;
  m_hovers.Clear();
  for (VehicleLeg* l : m_legs) delete l;
  m_legs.Clear();
  for (VehicleVerticalLeg* l : m_verticalLegs) delete l;
  m_verticalLegs.Clear();
  for (VehiclePropeller* p : m_propellers) delete p;
  m_propellers.Clear();
  for (VehiclePropellerGroup* g : m_propellerGroups) delete g;
  m_propellerGroups.Clear();
}

// ---- axes and ground ----

btVector3 VehiclePhysics::BodyToWorldVector(const btVector3& v) const {
  // Only the rotation is applied, so this suits directions; a point would also need the body's
  // origin.
  return m_rigidBody->getWorldTransform().getBasis() * v;
}
btVector3 VehiclePhysics::GetWorldForwardAxis() const { return BodyToWorldVector(m_localForward); }
btVector3 VehiclePhysics::GetWorldRightAxis() const { return BodyToWorldVector(m_localRight); }
btVector3 VehiclePhysics::GetWorldUpAxis() const { return BodyToWorldVector(m_localUp); }

// Blends the ground normals of touching wheels and track rollers, renormalising after each one. A
// later normal therefore weighs as much as all earlier ones together: two of (0,1,0) followed by
// (1,0,0) give about (0.71,0.71,0), where a plain average would lean less. The result is the zero
// vector when none of them touches, so callers must handle that before using it as a direction.
btVector3 VehiclePhysics::GetGroundNormal() const {
  btVector3 sum(0, 0, 0);
  for (const VehicleWheel* w : m_wheels) {
    if (!w->m_groundObject) continue;
    sum += w->m_groundNormal;
    // Opposed normals can cancel to almost nothing, and normalising that would divide by a length
    // near zero.
    if (sum.length2() >= kVehicleTinyLengthSq) sum.normalize();
  }
  for (const VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) {
      if (!t->m_groundObject[i]) continue;
      sum += t->m_groundNormal[i];
      if (sum.length2() >= kVehicleTinyLengthSq) sum.normalize();
    }
  }
  return sum;
}

// Overwrites the spin of every wheel and track roller at once, whatever each had before.
void VehiclePhysics::SetWheelSpinSpeed(f32 speed) {
  if (!std::isfinite(speed)) {
    // The flag is shared by all vehicles, and the atomic exchange lets just one caller log even
    // when several threads arrive together.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      CORE_LOG(LOG_WARNING, "VehiclePhysics::SetWheelSpinSpeed: spin speed %f is not finite; 0 is used",
               static_cast<double>(speed));
    speed = 0.0f;
  }
  wheelSpinSpeed = speed;
  for (VehicleWheel* w : m_wheels) w->m_angularSpeed = speed;
  for (VehicleTrack* t : m_tracks)
    for (u32 i = 0; i < t->GetRollerCount(); ++i) t->m_spin[i] = speed;
}

// ---- running-gear lists ----

VehicleWheel* VehiclePhysics::AddWheel(const WheelDesc& desc) {
  // The vehicle owns the new wheel; callers get a plain pointer that is valid until RemoveWheel or
  // the vehicle's destruction. m_index must equal the wheel's place in m_wheels, which RemoveWheel
  // restores after its swap.
  VehicleWheel* wheel = new VehicleWheel(this, desc);
  wheel->m_index = static_cast<i32>(m_wheels.Size());
  m_wheels.PushBack(wheel);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  // One soft wheel that uses a static load is enough to turn static loads on for the whole
  // vehicle.
  if (desc.suspension.softSuspension && desc.suspension.useStaticLoad) staticLoadsEnabled = true;
  return wheel;
}

// Deletes the wheel and fills its slot with the last one, so the list stays dense but its order
// may change. Removing wheel 1 of four moves wheel 3 into slot 1 and renumbers it to 1; an index
// saved by a caller can then name another wheel. The wheel must belong to this vehicle.
void VehiclePhysics::RemoveWheel(VehicleWheel* wheel) {
  u32 at = 0;
  while (at < m_wheels.Size() && m_wheels[at] != wheel) ++at;
  CORE_CHECK(at < m_wheels.Size());
  delete wheel;
  const u32 last = m_wheels.Size() - 1;
  if (at != last) {
    m_wheels[at] = m_wheels[last];
    m_wheels[at]->m_index = static_cast<i32>(at);
  }
  m_wheels.PopBack();
  runningGearChanged = true;
  m_weightDistributionDirty = true;
}

// Returns null when the roller count is out of range, so callers must check the result before
// using the track.
VehicleTrack* VehiclePhysics::AddTrack(const TrackDesc& desc) {
  // The middle-roller and per-roller arrays hold at most eight rollers, and a track without any has no
  // middle: both come from definitions, so they are refused rather than trusted.
  if (desc.rollerCount == 0 || desc.rollerCount > kMaxTrackRollers) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::AddTrack: a track needs 1 to %u rollers, not %u; the track is not added",
             kMaxTrackRollers, desc.rollerCount);
    return nullptr;
  }
  VehicleTrack* track = new VehicleTrack(this, desc);
  m_tracks.PushBack(track);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  if (track->IsAuger()) ++m_augerCount;
  return track;
}

void VehiclePhysics::RemoveTrack(VehicleTrack* track) {
  u32 at = 0;
  while (at < m_tracks.Size() && m_tracks[at] != track) ++at;
  CORE_CHECK(at < m_tracks.Size());
  // The type must be read before the delete; this undoes the count AddTrack made.
  if (track->IsAuger()) --m_augerCount;
  delete track;
  const u32 last = m_tracks.Size() - 1;
  if (at != last) m_tracks[at] = m_tracks[last];
  m_tracks.PopBack();
  runningGearChanged = true;
  m_weightDistributionDirty = true;
}

VehicleHover* VehiclePhysics::AddHover(const HoverDesc& desc) {
  // Jet arrays hold eight; a jet without radius or height has no cushion and a probe of no length.
  const HoverDescBlock& b = desc.normal;
  // Writing the tests as !(x > 0) also refuses NaN, which fails every comparison; isfinite then
  // catches positive infinity.
  if (b.jetCount == 0 || b.jetCount > kMaxHoverJets || !(b.params.radius > 0.0f) || !(b.params.height > 0.0f) ||
      !std::isfinite(b.params.radius) || !std::isfinite(b.params.height)) {
    CORE_LOG(LOG_ERROR,
             "VehiclePhysics::AddHover: a hover needs 1 to %u jets and a positive radius and height, not %u jets, "
             "radius %g, height %g; the hover is not added",
             kMaxHoverJets, b.jetCount, static_cast<double>(b.params.radius), static_cast<double>(b.params.height));
    return nullptr;
  }
  VehicleHover* hover = new VehicleHover(this, desc);
  m_hovers.PushBack(hover);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  return hover;
}

void VehiclePhysics::RemoveHover(VehicleHover* hover) {
  u32 at = 0;
  while (at < m_hovers.Size() && m_hovers[at] != hover) ++at;
  CORE_CHECK(at < m_hovers.Size());
  delete hover;
  const u32 last = m_hovers.Size() - 1;
  if (at != last) m_hovers[at] = m_hovers[last];
  m_hovers.PopBack();
  runningGearChanged = true;
  m_weightDistributionDirty = true;
}

namespace {
// Removal for units that store no index of their own: the last element takes the freed slot, so
// the order may change. The element must be in the list and is deleted here, so the caller has to
// finish with it first.
template <typename T>
void SwapRemove(Vector<T*>& list, T* element) {
  u32 at = 0;
  while (at < list.Size() && list[at] != element) ++at;
  CORE_CHECK(at < list.Size());
  delete element;
  const u32 last = list.Size() - 1;
  if (at != last) list[at] = list[last];
  list.PopBack();
}
}  // namespace

VehicleLeg* VehiclePhysics::AddLeg(const LegDesc& desc) {
  // The negated comparisons refuse NaN as well as zero and negative sizes, and the caller gets
  // null.
  if (!(desc.footRadius > 0.0f) || !(desc.height > 0.0f) || !std::isfinite(desc.footRadius) ||
      !std::isfinite(desc.height)) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::AddLeg: foot radius %g and height %g must be positive; the leg is not added",
             static_cast<double>(desc.footRadius), static_cast<double>(desc.height));
    return nullptr;
  }
  VehicleLeg* leg = new VehicleLeg(this, desc);
  m_legs.PushBack(leg);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  RebuildLegNeighbours();
  return leg;
}

void VehiclePhysics::RemoveLeg(VehicleLeg* leg) {
  // The support constraint leaves the library's world while the leg still exists, since SwapRemove
  // deletes the leg.
  leg->RemoveConstraintFromWorld();
  SwapRemove(m_legs, leg);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  // Neighbour lists hold indices into m_legs, and the swap may have moved a leg, so they are all
  // rebuilt rather than patched.
  RebuildLegNeighbours();
}

// Links the legs into a ring around the car. Each leg picks the one nearest to it
// counter-clockwise, seen from above, and the link is stored on both sides. With feet at the
// corners of a square, each picks the corner 90 degrees on (cosine 0) over the opposite one
// (cosine -1), and so ends with two neighbours. With two legs each picks the other, so each list
// holds the same index twice.
void VehiclePhysics::RebuildLegNeighbours() {
  for (VehicleLeg* l : m_legs) l->Neighbours().Clear();
  const btTransform& t = m_rigidBody->getCenterOfMassTransform();
  const btVector3 up = t.getBasis() * btVector3(0, 1, 0);
  const btVector3 origin = body->motionState.world.getOrigin();
  auto dir = [&](const VehicleLeg* l) {
    const btVector3 d = t * l->GetLocalFoot() - origin;
    // A foot exactly at the origin has no direction; its zero vector is kept, since normalising it
    // would divide by zero.
    return d.length2() > 0.0f ? d.normalized() : d;
  };
  const u32 n = m_legs.Size();
  for (u32 j = 0; j < n; ++j) {
    const btVector3 dj = dir(m_legs[j]);
    i32 best = -1;
    f32 bestCos = -FLT_MAX;
    for (u32 k = 0; k < n; ++k) {
      if (k == j) continue;
      const btVector3 dk = dir(m_legs[k]);
      // A negative product means the other foot lies clockwise of this one. Feet straight ahead or
      // exactly opposite give zero and stay candidates.
      if (dj.cross(dk).dot(up) < 0.0f) continue;
      const f32 c = dj.dot(dk);
      if (c > bestCos) {
        bestCos = c;
        best = static_cast<i32>(k);
      }
    }
    // No leg lies counter-clockwise when all feet are within a half turn and this is the last of
    // them. It then takes the foot pointing furthest away, which closes the ring: with feet at 0,
    // 45 and 90 degrees, the one at 90 picks the one at 0.
    if (best < 0) {
      f32 least = 1.0f;
      for (u32 k = 0; k < n; ++k) {
        if (k == j) continue;
        const f32 c = dj.dot(dir(m_legs[k]));
        if (c < least) {
          least = c;
          best = static_cast<i32>(k);
        }
      }
    }
    // A single leg finds no partner, and its list stays empty.
    if (best < 0) continue;
    m_legs[j]->Neighbours().PushBack(static_cast<u32>(best));
    m_legs[static_cast<u32>(best)]->Neighbours().PushBack(j);
  }
}

VehicleVerticalLeg* VehiclePhysics::AddVerticalLeg(const VerticalLegDesc& desc) {
  if (!(desc.stepRadius > 0.0f) || !(desc.height > 0.0f) || !std::isfinite(desc.stepRadius) ||
      !std::isfinite(desc.height)) {
    CORE_LOG(LOG_ERROR,
             "VehiclePhysics::AddVerticalLeg: step radius %g and height %g must be positive; the leg is not added",
             static_cast<double>(desc.stepRadius), static_cast<double>(desc.height));
    return nullptr;
  }
  VehicleVerticalLeg* leg = new VehicleVerticalLeg(this, desc);
  m_verticalLegs.PushBack(leg);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  // Vertical legs get no neighbour links; a change in their number marks the walker controller
  // instead.
  m_walkerControllerDirty = true;
  return leg;
}

void VehiclePhysics::RemoveVerticalLeg(VehicleVerticalLeg* leg) {
  // As with walking legs, the constraint must be out of the library's world before the leg is
  // deleted.
  leg->RemoveConstraintFromWorld();
  SwapRemove(m_verticalLegs, leg);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  m_walkerControllerDirty = true;
}

VehiclePropeller* VehiclePhysics::AddPropeller(const PropellerDesc& desc) {
  VehiclePropeller* propeller = new VehiclePropeller(this, desc);
  m_propellers.PushBack(propeller);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  return propeller;
}

void VehiclePhysics::RemovePropeller(VehiclePropeller* propeller) {
  SwapRemove(m_propellers, propeller);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
}

VehiclePropellerGroup* VehiclePhysics::AddPropellerGroup(const PropellerGroupDesc& desc) {
  VehiclePropellerGroup* group = new VehiclePropellerGroup(this, desc);
  m_propellerGroups.PushBack(group);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  return group;
}

void VehiclePhysics::RemovePropellerGroup(VehiclePropellerGroup* group) {
  SwapRemove(m_propellerGroups, group);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
}

void VehiclePhysics::GetHoverFootprint(f32& length, f32& width) const {
  const HoverGroup& g = m_hoverGroups[0];
  // Length runs along Z and width along X, in line with the forward and right axes set in the
  // constructor.
  length = g.max.z() - g.min.z();
  width = g.max.x() - g.min.x();
}

void VehiclePhysics::GetHoverPlatformFootprint(f32& length, f32& width) const {
  const HoverGroup& g = m_hoverGroups[1];
  length = g.max.z() - g.min.z();
  width = g.max.x() - g.min.x();
}

// ---- body values ----

f32 VehiclePhysics::StepTime() const { return world->FixedStep(); }

bool VehiclePhysics::BodyDynamic() const {
  return (body->flags & kObjectMoving) != 0 && m_rigidBody->getInvMass() != 0.0f;
}

// The library stores the inverse mass, with 0 for a body that forces can't move. Such a body
// reports the largest float instead of dividing by zero; an inverse of 0.0005 gives 2000.
f32 VehiclePhysics::Mass() const {
  const f32 inverse = m_rigidBody->getInvMass();
  return inverse != 0.0f ? 1.0f / inverse : FLT_MAX;
}

const btVector3& VehiclePhysics::CentreOfMass() const { return m_rigidBody->getCenterOfMassPosition(); }

// Adds the spin's share to the linear velocity. The library expects the offset from the centre of
// mass in world axes, hence the subtraction: at 2 rad/s of yaw, a point 1.5 units out from the
// axis moves 3 units per second relative to the centre.
btVector3 VehiclePhysics::VelocityAt(const btVector3& worldPoint) const {
  return m_rigidBody->getVelocityInLocalPoint(worldPoint - m_rigidBody->getCenterOfMassPosition());
}

btVector3 VehiclePhysics::GravityVector() const { return m_rigidBody->getGravity(); }

btTransform VehiclePhysics::CentreOfMassFrame() const { return body->motionState.offset; }

// A car without wheels answers false, the same as one with front wheels only.
bool VehiclePhysics::HasRearWheel() const {
  for (const VehicleWheel* w : m_wheels)
    if (!w->IsFront()) return true;
  return false;
}

bool VehiclePhysics::HasFixedWheel() const {
  for (const VehicleWheel* w : m_wheels)
    if (!w->IsSteerable()) return true;
  return false;
}

bool VehiclePhysics::GroundAllowed(const btCollisionObject* object) const {
  // The world keeps no per-island traction table: every island allows traction.
  return object != nullptr;
}

// ---- lifecycle ----

void VehiclePhysics::PreStep(u32) {
  // Once the body is gone its constraints are already out of the world, so there is nothing left
  // to prepare.
  if (m_bodyGone) return;
  PreStepCleanup();
  // The legs' support constraints change bodies here, on the world's thread, never inside a
  // pre-update that may run on a worker.
  for (VehicleLeg* l : m_legs) l->ApplyPendingConstraint();
  for (VehicleVerticalLeg* l : m_verticalLegs) l->ApplyPendingConstraint();
}

void VehiclePhysics::PostStep(u32) {
  if (!m_bodyGone) AdvanceSpinAngles();
}

void VehiclePhysics::DropDestroyedReferences() {
  if (m_bodyGone) return;
  // A dying body is handled while it can still be reached: removing a constraint makes the library
  // update the bodies it joins, so this has to happen before the body is freed.
  if (body->IsDestroyed()) {
    for (VehicleLeg* l : m_legs) l->RemoveConstraintFromWorld();
    for (VehicleVerticalLeg* l : m_verticalLegs) l->RemoveConstraintFromWorld();
    world->Dynamics()->removeConstraint(this);
    // From here on PreStep and PostStep do nothing, and RemoveFromWorld skips the removal just
    // done.
    m_bodyGone = true;
    return;
  }
  PreStepCleanup();
  // A leg standing on an object about to be freed lets go of it before it goes.
  for (VehicleLeg* l : m_legs) l->ApplyPendingConstraint();
  for (VehicleVerticalLeg* l : m_verticalLegs) l->ApplyPendingConstraint();
  for (VehicleVerticalLeg* l : m_verticalLegs) l->ApplyPendingConstraint();
}

void VehiclePhysics::RemoveFromWorld() {
  // A dying body no longer stands in the world, but the vehicle still does: it leaves the registry,
  // the world's list and the library's world all the same, and is queued, or it would leak and keep
  // naming the body.
  if (!m_bodyGone && !body->IsDestroyed()) CORE_CHECK(body->world != nullptr);
  for (VehicleLeg* l : m_legs) l->RemoveConstraintFromWorld();
  for (VehicleVerticalLeg* l : m_verticalLegs) l->RemoveConstraintFromWorld();
  VehicleRegistry::Get().Remove(this);
  world->RemoveVehicle(this);
  // Skipped when DropDestroyedReferences has already taken the constraint out.
  if (!m_bodyGone) world->Dynamics()->removeConstraint(this);
  // Members are still read on the next line, so the queue must not destroy the vehicle within this
  // call.
  VehiclePool::QueueRelease(this);
  // The vehicle takes its body out along with itself, and does so last, after the constraints that
  // refer to it have left the world. A body that is being destroyed or has no world is left alone.
  if (!m_bodyGone && !body->IsDestroyed() && body->world) body->world->RemoveObject(body);
}
