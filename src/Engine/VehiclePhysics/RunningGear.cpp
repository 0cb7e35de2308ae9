// The running gear's tick: forget contacts with dying objects, move every element's frame with the
// body, gather from the broadphase what each kind of running gear may touch (a few boxes per vehicle,
// not one per element), let every element find its contacts, count them, probe under the car in anchor
// mode. After the step: the wheels' spin angles; each rendered frame: the visual blend.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {

// One full turn in radians, the amount a previous angle is shifted by when the new one has wrapped
// past it.
constexpr f32 kTwoPi = 6.28318530717959f;
// Flags of objects the running gear never stands on: ship motors, objects that take no contacts and
// two of the game's own marks.
constexpr u32 kNoGearContactFlags = 0x4000u | 0x10u | 0x40000u | 0x10000u;
// The water query reaches this far above the wheels (m).
constexpr f32 kWaterQueryRise = 6.0f;
// The anchor probe's reach below the body (m).
constexpr f32 kAnchorReach = 10.0f;
// A wheel's ground estimate below this (rad/s) leaves an undriven wheel's spin as it is.
constexpr f32 kGroundSpinThreshold = 0.1f;

// A null object, or one without a RigidObject behind its user pointer, counts as not dying.
bool IsDying(const btCollisionObject* object) {
  const RigidObject* r = object ? static_cast<const RigidObject*>(object->getUserPointer()) : nullptr;
  return r && r->IsDestroyed();
}

// Collects the objects of one broadphase box that pass the running gear's filter.
struct CandidateCollector final : btDbvt::ICollide {
  const btCollisionObject* own = nullptr;
  const RigidObject* ownObject = nullptr;
  // The mask and the output list change with each query, while the own body and object are set
  // once per gather. Process uses the pointers unchecked, so they must be set before a tree is
  // walked.
  u32 mask = 0;
  Vector<const btCollisionObject*>* out = nullptr;
  // Bullet calls this for each tree leaf whose volume overlaps the query box; in btDbvtBroadphase
  // a leaf's data is the object's proxy.
  void Process(const btDbvtNode* leaf) override {
    const btBroadphaseProxy* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object == own) return;
    const RigidObject* other = static_cast<const RigidObject*>(object->getUserPointer());
    // The flag and mask tests below read the RigidObject, so a collision object without one is
    // skipped.
    if (!other) return;
    // The world's pair rule covers the groups, masks and layers of both sides.
    if (!PhysicsObjectsPair(object, own)) return;
    if (other->flags & kNoGearContactFlags) return;
    // Both sides must agree: the object's group has to be in the query's mask, and its own
    // collision mask has to accept the vehicle's group. A group bit of 0x2 fails a mask of 0x5.
    if ((other->groupBit & mask) == 0 || (other->collisionMask & ownObject->groupBit) == 0) return;
    out->PushBack(object);
  }
};

// Turns a box in the body's frame into a world-aligned box and widens mn and mx to include it. The
// two corners only ever grow, so the caller starts them inverted, at +1e18 and -1e18.
void GrowWorldBox(const btTransform& body, const btVector3& localMin, const btVector3& localMax, btVector3& mn,
                  btVector3& mx) {
  const btVector3 centre = body * ((localMin + localMax) * 0.5f);
  const btVector3 half = (localMax - localMin) * 0.5f;
  // The absolute rotation gives the half extents of the turned box without visiting its eight
  // corners: half sizes (1, 0.5, 2) under a 90 degree yaw become (2, 0.5, 1).
  const btMatrix3x3 a = body.getBasis().absolute();
  const btVector3 extent(a[0].dot(half), a[1].dot(half), a[2].dot(half));
  mn.setMin(centre - extent);
  mx.setMax(centre + extent);
}

}  // namespace

void VehiclePhysics::PreStepCleanup() {
  for (VehicleWheel* w : m_wheels) w->ForgetDestroyedContacts();
  for (VehicleTrack* t : m_tracks) t->ForgetDestroyedContacts();
  for (VehicleHover* h : m_hovers) h->ForgetDestroyedContacts();
  for (VehicleLeg* l : m_legs) l->ForgetDestroyedContacts();
  for (VehicleVerticalLeg* l : m_verticalLegs) l->ForgetDestroyedContacts();
  // Object and point are cleared together, as in ProbeAnchor, so that a null anchor object goes
  // with a zero point.
  if (IsDying(m_anchorObject)) {
    m_anchorObject = nullptr;
    m_anchorPoint.setZero();
  }
}

// The order matters: frames follow the body first, then the candidate lists are refilled, and only
// then do the elements look for contacts, so that they run against this tick's pose and lists.
void VehiclePhysics::UpdateRunningGear() {
  for (VehicleWheel* w : m_wheels) w->UpdateFrame();
  for (VehicleTrack* t : m_tracks) t->UpdateFrame();
  for (VehicleHover* h : m_hovers) h->UpdateFrame();
  for (VehicleLeg* l : m_legs) l->UpdateFrame();
  for (VehicleVerticalLeg* l : m_verticalLegs) l->UpdateFrame();
  for (VehiclePropeller* p : m_propellers) p->UpdateFrame();
  for (VehiclePropellerGroup* g : m_propellerGroups) g->UpdateFrame();
  GatherContactCandidates();
  // Both counts are rebuilt from zero each tick. A wheel is one gear point, a track adds one per
  // roller and a hover one per jet: four wheels and two tracks of six rollers make 16.
  contactCount = 0;
  gearPointCount = m_wheels.Size();
  for (VehicleWheel* w : m_wheels) {
    w->DetectContact();
    if (w->m_groundObject) ++contactCount;
  }
  for (VehicleTrack* t : m_tracks) {
    t->DetectContact();
    contactCount += t->GroundedRollers();
    gearPointCount += t->GetRollerCount();
  }
  for (VehicleHover* h : m_hovers) {
    h->DetectContact();
    contactCount += h->GroundedJets();
    gearPointCount += h->GetJetCount();
  }
  for (VehicleLeg* l : m_legs) {
    l->DetectContact();
    if (l->GetContactObject()) ++contactCount;
    ++gearPointCount;
  }
  // A grounded vertical leg raises contactCount but adds no gear point, so contactCount may exceed
  // gearPointCount.
  for (VehicleVerticalLeg* l : m_verticalLegs) {
    l->DetectContact();
    if (l->GetContactObject()) ++contactCount;
  }
  for (VehiclePropeller* p : m_propellers) p->DetectContacts();
  for (VehiclePropellerGroup* g : m_propellerGroups) g->DetectContacts();
  if (anchorMode) ProbeAnchor();
  // Propeller contacts and the anchor probe stay out of the count, so a vehicle touching something
  // with its propellers alone has no ground contact here.
  hasGroundContact = contactCount > 0;
}

void VehiclePhysics::GatherContactCandidates() {
  // The bounds are kept in the body's frame, so motion does not outdate them. Code that changes
  // the running gear has to raise this flag, or the queries below go on using the old boxes.
  if (runningGearChanged) {
    runningGearChanged = false;
    for (VehicleWheel* w : m_wheels) w->UpdateBounds();
    for (VehicleTrack* tr : m_tracks) tr->UpdateBounds();
    for (VehicleLeg* l : m_legs) l->UpdateBounds();
    for (VehicleVerticalLeg* l : m_verticalLegs) l->UpdateBounds();
    for (VehicleHover* h : m_hovers) h->UpdateBounds();
    for (VehiclePropeller* p : m_propellers) p->UpdateBounds();
    for (VehiclePropellerGroup* g : m_propellerGroups) g->UpdateBounds();
  }
  // Cleared ahead of the early return below, so a kind of running gear the vehicle lacks leaves an
  // empty list and not last tick's pointers.
  m_gearCandidates.Clear();
  m_wheelCandidates.Clear();
  m_hoverCandidates.Clear();
  m_propellerCandidates.Clear();
  const btTransform& t = m_rigidBody->getCenterOfMassTransform();
  const btDbvtBroadphase* broadphase = world->Broadphase();
  CandidateCollector collect;
  collect.own = m_rigidBody;
  collect.ownObject = body;
  // Appends to the output list without clearing it or looking for duplicates. Both trees of the
  // broadphase are walked, since Bullet keeps moving and resting objects apart, and m_treeStack is
  // lent to the walk as its node stack.
  auto query = [&](const btVector3& lo, const btVector3& hi, u32 mask, Vector<const btCollisionObject*>& out) {
    collect.mask = mask;
    collect.out = &out;
    const btDbvtVolume volume = btDbvtVolume::FromMM(lo, hi);
    for (const btDbvt& tree : broadphase->m_sets) tree.collideTVNoStackAlloc(tree.m_root, volume, m_treeStack, collect);
  };
  const VehicleSolverSettings& settings = VehicleSolverSettings::Global();
  if (!m_hovers.Empty()) {
    // Starts inverted so that the first hover's box sets both corners.
    btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
    for (const VehicleHover* h : m_hovers) GrowWorldBox(t, h->m_boundsMin, h->m_boundsMax, mn, mx);
    // Hovers get ground and water in a single list, whereas the wheels' water candidates are kept
    // apart from their ground.
    query(mn, mx, settings.supportMask | settings.waterMask, m_hoverCandidates);
  }
  if (!m_propellers.Empty()) {
    btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
    for (const VehiclePropeller* p : m_propellers) GrowWorldBox(t, p->m_boundsMin, p->m_boundsMax, mn, mx);
    query(mn, mx, settings.supportMask, m_propellerCandidates);
  }
  if (!m_propellerGroups.Empty()) {
    btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
    for (const VehiclePropellerGroup* g : m_propellerGroups) GrowWorldBox(t, g->m_boundsMin, g->m_boundsMax, mn, mx);
    // Shares the list with the single propellers, so an object that overlaps both boxes is listed
    // twice.
    query(mn, mx, settings.supportMask, m_propellerCandidates);
  }
  // Without any of these the box would stay inverted, so there is nothing to query.
  if (m_wheels.Empty() && m_tracks.Empty() && m_legs.Empty() && m_verticalLegs.Empty()) return;
  btVector3 mn(1e18f, 1e18f, 1e18f), mx(-1e18f, -1e18f, -1e18f);
  for (const VehicleWheel* w : m_wheels) GrowWorldBox(t, w->m_boundsMin, w->m_boundsMax, mn, mx);
  for (const VehicleTrack* tr : m_tracks) GrowWorldBox(t, tr->m_boundsMin, tr->m_boundsMax, mn, mx);
  for (const VehicleLeg* l : m_legs) GrowWorldBox(t, l->m_boundsMin, l->m_boundsMax, mn, mx);
  for (const VehicleVerticalLeg* l : m_verticalLegs) GrowWorldBox(t, l->m_boundsMin, l->m_boundsMax, mn, mx);
  query(mn, mx, settings.supportMask, m_gearCandidates);
  // Only the top is raised: a box from -1 to 0 in height asks for water from -1 to 6. The box also
  // spans the tracks and legs, not the wheels alone.
  if (!m_wheels.Empty()) query(mn, mx + btVector3(0.0f, kWaterQueryRise, 0.0f), settings.waterMask, m_wheelCandidates);
}

void VehiclePhysics::QueryWorld(const btVector3& from, const btVector3& to, QueryRayCallback& callback) const {
  world->Dynamics()->rayTest(from, to, callback);
}

// Casts from the centre of mass straight down in world axes, however the body is tilted, and keeps
// the nearest living hit. Without one the anchor stays null with a zero point.
void VehiclePhysics::ProbeAnchor() {
  m_anchorPoint.setZero();
  m_anchorObject = nullptr;
  const btVector3 from = m_rigidBody->getWorldTransform().getOrigin();
  const btVector3 to = from + btVector3(0.0f, -kAnchorReach, 0.0f);
  m_rayCallback.Reset(from, to, VehicleSolverSettings::Global().supportMask, body->layerMask);
  QueryWorld(from, to, m_rayCallback);
  f32 best = FLT_MAX;
  for (u32 i = 0; i < m_rayCallback.HitCount(); ++i) {
    const btCollisionObject* object = m_rayCallback.Object(i);
    // The hits are not taken to be in order of distance. Fractions 0.6, 0.3 and 0.4 leave the
    // second hit, 3 m below with a reach of 10 m; at equal fractions the earlier hit stays.
    if (!object || IsDying(object) || !(m_rayCallback.Fraction(i) < best)) continue;
    best = m_rayCallback.Fraction(i);
    m_anchorObject = object;
    m_anchorPoint = m_rayCallback.Point(i);
  }
}

// Picks each wheel's visible spin speed from its drive and the ground passing under it, then
// advances the angle. The previous angle is kept for InterpolateVisuals to blend from.
void VehiclePhysics::AdvanceSpinAngles() {
  const f32 dt = StepTime();
  // Both hold the signed speed of greatest magnitude. They are reset before the wheels because
  // AdvanceTrackSpin continues from the value the wheels leave.
  maxRimSpeed = 0.0f;
  maxAugerSpinSpeed = 0.0f;
  for (VehicleWheel* w : m_wheels) {
    w->m_previousAngle = w->m_angle;
    f32 t = w->m_angularSpeed;
    // The spin of a wheel rolling without slip: 10 m/s along its forward direction on a 0.5 m
    // radius gives 20 rad/s. A zero radius gives no finite number, which the isfinite test below
    // keeps out of the angle.
    const f32 ground = VelocityAt(w->GetContactPoint(false)).dot(w->m_worldForward) / w->m_radius;
    // An undriven wheel follows the ground. A driven one takes the ground's speed only when it is
    // faster in the same direction: with ground at 20, a spin of 15 becomes 20, while 25
    // (wheelspin) and -5 (reverse) stay.
    if (w->m_driveFactor == 0.0f) {
      if (std::fabs(ground) > kGroundSpinThreshold) t = ground;
    } else if (std::fabs(t) > kVehicleEpsilon && std::fabs(t) < std::fabs(ground) && SignOf(t) == SignOf(ground)) {
      t = ground;
    }
    if (!std::isfinite(t)) t = 0.0f;
    const f32 rim = t * w->m_radius;
    if (std::fabs(rim) > std::fabs(maxRimSpeed)) maxRimSpeed = rim;
    w->m_angle = VehicleInternal::WrapAngle(w->m_angle + t * dt);
    w->m_visualAngularSpeed = t;
    // The previous angle trails the new one in the direction of the spin, so the blend turns the short way.
    if (t > 0.0f && w->m_previousAngle > w->m_angle) w->m_previousAngle -= kTwoPi;
    // Turning backwards from 0.1 to 6.2, the previous angle becomes about 6.38, so the blend goes
    // back 0.18 rad and not forward almost a full turn.
    if (t <= 0.0f && w->m_previousAngle < w->m_angle) w->m_previousAngle += kTwoPi;
  }
  AdvanceTrackSpin(dt);
  // Scales the vertical velocity by (1 - k) to the power dt, with k being 0.2 less the propellers'
  // mean damping. A mean of 0.05 leaves 85% of it after a second; a mean above 0.2 makes k
  // negative and the speed grows. The clamp keeps a negative base out of pow.
  if (inputsSuppressed && !m_propellers.Empty() && BodyDynamic()) {
    f32 m = 0.0f;
    for (const VehiclePropeller* p : m_propellers) m += p->GetLinearDamping();
    const f32 k = 0.2f - m / static_cast<f32>(m_propellers.Size());
    if (k != 0.0f) {
      btVector3 v = m_rigidBody->getLinearVelocity();
      v.setY(v.y() * std::pow(ClampRange(1.0f - k, 0.0f, FLT_MAX), dt));
      m_rigidBody->setLinearVelocity(v);
    }
  }
}

namespace {
// Unwraps `previous` so that the blend from it to `current` turns the way the spin goes.
void TrailAngle(f32 speed, f32 current, f32& previous) {
  // Turning forwards from 6.2 to 0.1, the previous angle becomes about -0.08. This has to run
  // after the new angle is wrapped.
  if (speed > 0.0f && previous > current) previous -= kTwoPi;
  if (speed <= 0.0f && previous < current) previous += kTwoPi;
}
// The ground's speed replaces a drive speed of the same sign that it exceeds.
f32 WithGroundEstimate(f32 drive, f32 ground) {
  // A drive of practically zero gives zero even while the ground moves, so a stopped track does
  // not turn as the vehicle slides. Otherwise a drive of 5 becomes 8 over ground at 8 and stays 5
  // over ground at -8.
  if (std::fabs(drive) <= 0.001f) return 0.0f;
  return std::fabs(ground) > std::fabs(drive) && SignOf(ground) == SignOf(drive) ? ground : drive;
}
}  // namespace

// Joins a forward speed a and a sideways speed b into one signed spin speed: the length of (a, b)
// times a factor that depends on how their ratio compares with the slope of the spiral, whose sine
// is pitch.
f32 AugerSpeedMix(f32 a, f32 b, f32 pitch, bool flag) {
  // A pitch of ±1 (a screw at 90 degrees) has no finite ratio: it is held just inside the range.
  pitch = ClampRange(pitch, -0.999f, 0.999f);
  f32 d;
  if (std::fabs(a) > 0.01f) {
    const f32 root = std::sqrt(1.0f - pitch * pitch);
    // Turns the sine into the tangent, to be comparable with a / b: a pitch of 0.6 gives 0.75.
    const f32 g = pitch / root;
    // With b at 0 the huge ratio stands in for infinity, and the result comes out as a itself: -4
    // gives -4.
    const f32 e = b != 0.0f ? a / b : (a > 0.0f ? FLT_MAX : -FLT_MAX);
    if (e >= 0.0f) {
      // Divides the smaller ratio by the larger. With a = 3, b = 4 and pitch 0.6 both are 0.75, so
      // q is 1 and the result is about 0 with the flag and 10 without it.
      const f32 q = e >= g ? (e != 0.0f ? g / e : 0.0f) : (g != 0.0f ? e / g : 0.0f);
      d = flag ? 1.0f - q : 1.0f + q;
    } else {
      const f32 sp = pitch > 0.0f ? 1.0f : (pitch < 0.0f ? -1.0f : 0.0f);
      // With opposite signs only the direction is chosen. At pitch 0.6 the second limit is 2: a =
      // -1, b = 2 has a ratio of -0.5, which gives -1 here and +2.24 after the sign of a below; a
      // = -3, b = 1 gives -3.16.
      d = (e + g > 0.0f || (sp + pitch) / root + e > 0.0f) ? -1.0f : 1.0f;
    }
    // The ratio is the same for (a, b) and (-a, -b), so the sign of a is put back here.
    d *= a >= 0.0f ? 1.0f : -1.0f;
  } else {
    d = std::fabs(b) > 0.01f ? static_cast<f32>(SignOf(b)) : 0.0f;
  }
  return std::sqrt(a * a + b * b) * d;
}

// Advances three things per track: the scroll angle, the spin of each roller and the looped
// position of the shoes, plus the orientation of a ball-shaped auger. It expects maxRimSpeed and
// maxAugerSpinSpeed to have been reset by AdvanceSpinAngles.
void VehiclePhysics::AdvanceTrackSpin(f32 dt) {
  for (VehicleTrack* tr : m_tracks) {
    const u32 n = tr->GetRollerCount();
    tr->m_previousOrientation = tr->m_orientation;
    tr->m_previousScroll = tr->m_scroll;
    tr->m_previousScrollPosition = tr->m_scrollPosition;
    const f32 drive = tr->MeanSpeedFactor() * tr->MeanSpin();
    const f32 radius = tr->GetAverageRadius();
    const btVector3 middleVelocity = VelocityAt(tr->GetMiddlePoint());
    // The default makes -l.z() equal 1, so a plain track keeps its whole drive. An auger splits
    // it: a direction of (1, 0, 1) turns a drive of 10 into about 7.07 forward and 7.07 sideways.
    btVector3 l(0, 0, -1);
    if (tr->IsAuger()) {
      const btVector3& a = driveState.augerDirection;
      l = a.length2() >= kVehicleTinyLengthSq ? -a.normalized() : btVector3(0, 0, -1);
    }
    const f32 groundForward = radius > 0.0f ? tr->m_worldForward.dot(middleVelocity) / radius : 0.0f;
    const f32 w = WithGroundEstimate(-l.z() * drive, groundForward);
    f32 scrollSpeed = -w;
    f32 side = 0.0f;
    btQuaternion turn = btQuaternion::getIdentity();
    if (tr->IsAuger()) {
      const f32 groundSide = radius > 0.0f ? tr->m_worldSide.dot(middleVelocity) / radius : 0.0f;
      const f32 d = WithGroundEstimate(-l.x() * drive, groundSide);
      const f32 spin = radius * d;
      if (std::fabs(spin) > std::fabs(maxAugerSpinSpeed)) maxAugerSpinSpeed = spin;
      // The mirroring comes after maxAugerSpinSpeed is taken, so that value does not depend on
      // which way the spiral is wound.
      side = tr->m_mirrored ? -d : d;
      scrollSpeed = -AugerSpeedMix(w, side, tr->m_spiralSine, tr->m_sideFlag != 0);
      if (tr->m_sphere) {
        // A ball-shaped auger rolls with the ground under its first grounded roller.
        const btVector3 up(0, 1, 0);
        btVector3 axis(0, 0, 0);
        f32 angle = 0.0f;
        for (u32 i = 0; i < tr->GetRollerCount(); ++i) {
          if (!tr->m_groundObject[i] || !GroundAllowed(tr->m_groundObject[i])) continue;
          const btVector3 g = VelocityAt(tr->GetFirstContactPoint());
          // The axis lies level, across the motion: moving along z at 5 m/s gives (-5, 0, 0), and
          // a 0.5 m ball turns 0.2 rad in 0.02 s.
          axis = g.cross(up);
          angle = radius > 0.0f ? dt * g.length() / radius : 0.0f;
          break;
        }
        // Reached when no roller has an allowed ground, and also when the contact point is still
        // or moves straight up or down, as the cross product is then zero. The drive turns the
        // ball instead.
        if (axis.length2() < kVehicleTinyLengthSq) {
          axis = -tr->m_worldSide + tr->m_worldForward * l.x();
          angle = drive * dt;
        }
        if (axis.length2() >= kVehicleTinyLengthSq && angle != 0.0f) turn = btQuaternion(axis.normalized(), angle);
      }
    }
    f32 rim = 0.0f;
    for (u32 i = 0; i < n; ++i) {
      tr->m_previousSpinAngle[i] = tr->m_spinAngle[i];
      const f32 r = tr->m_radius[i];
      // Every roller uses the track's first contact point but its own radius, so smaller rollers
      // turn faster over the same ground.
      const f32 ground = r > 0.0f ? VelocityAt(tr->GetFirstContactPoint()).dot(tr->m_worldForward) / r : 0.0f;
      f32 speed = WithGroundEstimate(tr->MeanSpin() * tr->m_speedFactor[i], ground);
      if (tr->IsAuger()) speed = AugerSpeedMix(speed, side, tr->m_spiralSine, tr->m_sideFlag != 0);
      if (!std::isfinite(speed)) speed = 0.0f;
      tr->m_spinAngle[i] = VehicleInternal::WrapAngle(tr->m_spinAngle[i] + speed * dt);
      TrailAngle(speed, tr->m_spinAngle[i], tr->m_previousSpinAngle[i]);
      // Sums to the mean rim speed of the rollers, which also moves the shoes below.
      rim += speed * r / static_cast<f32>(n);
    }
    if (std::fabs(rim) > std::fabs(maxRimSpeed)) maxRimSpeed = rim;
    if (!std::isfinite(scrollSpeed)) scrollSpeed = 0.0f;
    tr->m_scroll = VehicleInternal::WrapAngle(tr->m_scroll + scrollSpeed * dt);
    btQuaternion q = tr->m_orientation * turn;
    // Normalised every tick so that rounding does not build up over repeated products; a product
    // of almost no length falls back to identity.
    tr->m_orientation = q.length2() > 1e-12f ? q.normalized() : btQuaternion::getIdentity();
    TrailAngle(scrollSpeed, tr->m_scroll, tr->m_previousScroll);
    const f32 cap = tr->m_trackShoeSpeed;
    // The step is a fraction of the track's length, with the speed capped: a rim speed of 4 under
    // a cap of 3, over 0.02 s on a 6 m track, advances 0.01.
    const f32 advance = tr->m_length > 0.0f ? ClampRange(rim, -cap, cap) * dt / tr->m_length : 0.0f;
    f32 position = advance + tr->m_scrollPosition + 1.0f;
    // Drops whole loops: 0.02 with an advance of -0.05 becomes 0.97. The previous position is then
    // moved to 1.02, so the blend runs back by 0.05.
    position -= std::floor(position);
    if (!std::isfinite(position)) position = 0.0f;
    tr->m_scrollPosition = position;
    if (rim > 0.0f && tr->m_previousScrollPosition > position) tr->m_previousScrollPosition -= 1.0f;
    if (rim <= 0.0f && tr->m_previousScrollPosition < position) tr->m_previousScrollPosition += 1.0f;
  }
}

// At t = 0 this shows the previous tick and at 1 the latest. Plain linear blends of angles work
// because AdvanceSpinAngles has already put each previous angle on the proper side of the new one.
void VehiclePhysics::InterpolateVisuals(f32 t) {
  const f32 s = 1.0f - t;
  interpolatedWheelSteering = previousWheelSteering + (wheelSteering - previousWheelSteering) * t;
  for (VehicleWheel* w : m_wheels) {
    // Wrapped after blending, since the shifted previous angle may lie outside the wrapped range.
    w->m_visualAngle = VehicleInternal::WrapAngle(s * w->m_previousAngle + t * w->m_angle);
    w->m_renderLength = w->m_previousLength + (w->m_length - w->m_previousLength) * t;
  }
  for (VehicleVerticalLeg* l : m_verticalLegs) l->Interpolate(t);
  for (VehicleTrack* tr : m_tracks) {
    for (u32 i = 0; i < tr->GetRollerCount(); ++i)
      tr->m_renderSpin[i] = VehicleInternal::WrapAngle(s * tr->m_previousSpinAngle[i] + t * tr->m_spinAngle[i]);
    tr->m_renderScroll = VehicleInternal::WrapAngle(s * tr->m_previousScroll + t * tr->m_scroll);
    f32 position = s * tr->m_previousScrollPosition + t * tr->m_scrollPosition + 1.0f;
    tr->m_renderScrollPosition = position - std::floor(position);
    // Quaternions need no such shift of the previous value, as Bullet's slerp takes the shorter
    // way round.
    btQuaternion q = tr->m_previousOrientation.slerp(tr->m_orientation, t);
    tr->m_renderOrientation = q.length2() > 1e-12f ? q.normalized() : btQuaternion::getIdentity();
  }
}

namespace {
// The closest point of a solid cylinder (centre, unit axis, radius, half width) to `p` and the signed
// distance to it (negative inside: the depth to the nearer face).
f32 CylinderClosest(const btVector3& p, const btVector3& centre, const btVector3& axis, f32 radius, f32 halfWidth,
                    btVector3& closest) {
  const btVector3 d = p - centre;
  // Splits the offset into a part along the axis and a radial part, which holds only for an axis
  // of unit length.
  const f32 along = d.dot(axis);
  const btVector3 radial = d - along * axis;
  const f32 rho = radial.length();
  btVector3 out(0, 0, 0), unused(0, 0, 0);
  // A point on the axis has no radial direction of its own, so any perpendicular to the axis
  // serves.
  if (rho > 1e-6f) out = radial / rho;
  else btPlaneSpace1(axis, out, unused);
  if (rho <= radius && std::fabs(along) <= halfWidth) {
    // The nearer surface wins, the flat face on a tie. With radius 0.5 and half width 0.2, a point
    // 0.45 out and 0.1 along is 0.05 from the rim and 0.1 from the face, so the result is -0.05.
    const f32 toRim = radius - rho, toFace = halfWidth - std::fabs(along);
    if (toRim < toFace) {
      closest = centre + along * axis + radius * out;
      return -toRim;
    }
    closest = centre + (along < 0.0f ? -halfWidth : halfWidth) * axis + radial;
    return -toFace;
  }
  // Outside, each part is limited on its own: for the same cylinder, a point 0.8 out and 0.6 along
  // is 0.3 and 0.4 beyond it, a distance of 0.5.
  closest = centre + std::min(std::max(along, -halfWidth), halfWidth) * axis + std::min(rho, radius) * out;
  return (p - closest).length();
}
}  // namespace

// Tests the wheels and track rollers as solid cylinders and reports each one within reach, so a
// track can be reported once per roller. A point inside has a negative distance and counts as a
// hit for any radius.
void VehiclePhysics::QueryMoversNear(const btVector3& point, f32 radius, MoverHitCollector& collector) const {
  if (!m_rigidBody) return;
  // A radius of zero or less still needs some tolerance for a point lying on the surface, here 5
  // mm.
  const f32 reach = radius > 0.0f ? radius : 0.005f;
  // From the body's pose now, not the last tick's copies: the query may come between ticks.
  const btTransform& t = m_rigidBody->getCenterOfMassTransform();
  const btMatrix3x3& r = t.getBasis();
  const btVector3 down = r * (-GetLocalUpAxis());
  btVector3 closest;
  for (const VehicleWheel* w : m_wheels) {
    // The axle is steered about the body's up axis before it is taken into the world, and the
    // centre hangs from the mount by the wheel's current length.
    const btQuaternion steer(GetLocalUpAxis(), w->GetSteerAngle());
    const btVector3 axle = (r * quatRotate(steer, GetLocalRightAxis())).normalized();
    const btVector3 centre = t * w->m_localMount + w->m_length * down;
    const f32 d = CylinderClosest(point, centre, axle, w->m_radius, w->m_halfWidth, closest);
    if (d <= reach) collector.OnHit(w->m_ownerPart, closest, point, d);
  }
  const btVector3 side = (r * GetLocalRightAxis()).normalized();
  for (const VehicleTrack* k : m_tracks)
    for (u32 i = 0; i < k->m_rollerCount; ++i) {
      // An inverted roller extends from its mount towards the body's up side, so its length is
      // applied the other way.
      const btVector3 rollerDown = k->m_inverted[i] ? -down : down;
      const btVector3 centre = t * k->m_localPoint[i] + k->m_rollerLength[i] * rollerDown;
      const f32 d = CylinderClosest(point, centre, side, k->m_radius[i], k->m_halfWidth, closest);
      if (d <= reach) collector.OnHit(k->m_ownerPart, closest, point, d);
    }
}
