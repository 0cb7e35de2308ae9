// [SECTION] hit filter and callbacks
// [SECTION] construction and game-side operations
// [SECTION] the sub-step: sleeping, player step, step up / forward / down, ground snap and probe
// [SECTION] recovery
// [SECTION] creation
#include "Engine/Physics/CharacterController.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectManager.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

constexpr f32 kTinyLength2 = 1.4210855e-14f;  // squared lengths at or below this count as zero
// Compared both with plain speeds and with squared lengths; as a squared length it stands for
// about 0.00035 units.
constexpr f32 kEpsilon = 1.1920929e-7f;
constexpr f32 kProbePeriod = 0.2f;    // seconds between ground probes
constexpr f32 kStepDownReach = 0.2f;  // how far below its fall the step down looks for ground
// Penetration allowance handed to the forward sweep; the up and down sweeps pass none.
constexpr f32 kForwardPenetration = 0.1f;
constexpr f32 kSleepAfter = 2.0f;  // seconds at rest before a ghost wants to sleep

// Relies on the user pointer that creation sets. It may be null, so callers test the result before
// reading flags or groups.
const RigidObject* ObjectOf(const btCollisionObject* o) { return static_cast<const RigidObject*>(o->getUserPointer()); }

bool IsCharacter(const btCollisionObject* o) {
  const RigidObject* r = ObjectOf(o);
  return r && r->ghost != nullptr;
}

// Both sides must agree. With self in group 4 and mask 1, and other in group 1 and mask 3, the
// first test passes (1 & 1) but the second fails (4 & 3 is 0), so the pair is refused.
bool GroupsAdmit(const RigidObject* self, const RigidObject* other) {
  return (other->groupBit & self->collisionMask) != 0 && (self->groupBit & other->collisionMask) != 0;
}

// The two kinds differ on objects without contact response: a sweep still stops at those that are
// characters, a probe passes through them all.
enum class FilterKind { kSweep, kProbe };

// The candidates a character's sweeps and probes may hit.
bool PassesHitFilter(const btCollisionObject* candidate, const btCollisionObject* ghost, const RigidObject* self,
                     u32 sweepMask, FilterKind kind) {
  if (candidate == ghost) return false;
  const RigidObject* r = ObjectOf(candidate);
  if (!r) return false;
  // The sweep mask narrows the choice on top of the mutual group test; an object must pass both.
  if ((r->groupBit & sweepMask) == 0 || !GroupsAdmit(self, r)) return false;
  if (r->flags & kObjectSensor) return false;
  const int flags = candidate->getCollisionFlags();
  if (flags & btCollisionObject::CF_NO_CONTACT_RESPONSE) {
    if (kind == FilterKind::kProbe) return false;
    if (!(flags & btCollisionObject::CF_CHARACTER_OBJECT)) return false;
  }
  return true;
}

// Second gate, applied to hits already found. A character that is itself a sensor has its hits
// refused here, so its sweeps end with no object and it moves through everything.
bool AcceptsHit(const btCollisionObject* hit, const RigidObject* self) {
  const RigidObject* r = ObjectOf(hit);
  return r && GroupsAdmit(self, r) && !(self->flags & kObjectSensor);
}

// What the character's sweeps and probes share: whose they are, what they may hit, what they found.
struct CharacterQuery {
  const btCollisionObject* ghost = nullptr;
  const RigidObject* self = nullptr;
  u32 sweepMask = 0;
  const btCollisionObject* object = nullptr;
  btVector3 normal{0, 0, 0};
  btVector3 point{0, 0, 0};
  const Material* material = nullptr;

  bool Passes(btBroadphaseProxy* proxy, FilterKind kind) const {
    return PassesHitFilter(static_cast<const btCollisionObject*>(proxy->m_clientObject), ghost, self, sweepMask, kind);
  }
  // The hit's material: the walk knows the leaf (a compound's child), the shape info the triangle.
  void TakeMaterial(const QueryWalkContext& context, const btCollisionWorld::LocalShapeInfo* info) {
    // Needs `object` to be set before the call: a hit without a leaf falls back to that object's
    // own shape.
    const btCollisionShape* leaf = context.leaf ? context.leaf : object->getCollisionShape();
    material = Physics::HitMaterial(leaf, info ? info->m_shapePart : 0, info ? info->m_triangleIndex : 0);
  }
};

struct CharacterSweep final : QuerySweepCallback, CharacterQuery {
  enum class Rule { kClosestNotMe, kGround };

  // Chooses the slope test in addSingleResult: kClosestNotMe measures the normal against
  // `direction`, kGround against `up` with a ray as second opinion.
  Rule rule = Rule::kClosestNotMe;
  btVector3 direction{0, 1, 0};  // closest-not-me: a hit counts when its normal · direction >= minSlopeCos
  f32 minSlopeCos = 0.0f;
  // Ground rule: the ray tried against a too-steep hit.
  btVector3 rayFrom{0, 0, 0}, rayTo{0, 0, 0};
  btVector3 up{0, 1, 0};

  bool needsCollision(btBroadphaseProxy* proxy) const override { return Passes(proxy, FilterKind::kSweep); }

  // A rounded capsule touching an edge can report a slanted normal although the surface is flat.
  // With a limit of 0.7, an edge normal of 0.4 fails, but a ray that strikes the flat top of the
  // same object reads 1.0 and the hit counts as ground.
  bool SteepGroundHolds(const btCollisionObject* hit) const {
    struct Ray final : btCollisionWorld::ClosestRayResultCallback {
      Ray(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
    } ray(rayFrom, rayTo);
    Physics::RayTestObject(rayFrom, rayTo, const_cast<btCollisionObject*>(hit), ray);
    if (!ray.hasHit()) return false;
    const btVector3 n = ray.m_hitNormalWorld;
    return !n.fuzzyZero() && n.dot(up) >= minSlopeCos;
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    // A refused hit leaves the stored fraction and object alone, so a farther hit can still be
    // accepted.
    if (r.m_hitCollisionObject == ghost) return 1.0f;
    const btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (rule == Rule::kClosestNotMe) {
      if (direction.dot(n) < minSlopeCos) return 1.0f;
    } else if (n.dot(up) < minSlopeCos && !SteepGroundHolds(r.m_hitCollisionObject)) {
      return 1.0f;
    }
    if (!AcceptsHit(r.m_hitCollisionObject, self)) return 1.0f;
    // On equal fractions the hit found first stays.
    if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    object = r.m_hitCollisionObject;
    normal = n;
    point = r.m_hitPointLocal;
    TakeMaterial(context, r.m_localShapeInfo);
    return r.m_hitFraction;
  }
};

struct GroundRay final : QueryRayCallback, CharacterQuery {
  btVector3 from{0, 0, 0}, to{0, 0, 0};

  bool needsCollision(btBroadphaseProxy* proxy) const override { return Passes(proxy, FilterKind::kProbe); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    // The ray applies no slope limit: a steep surface is reported as ground too, unlike in the
    // sweep's ground rule.
    if (r.m_collisionObject == ghost || !AcceptsHit(r.m_collisionObject, self)) return m_closestHitFraction;
    if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    // Bullet's hasHit() looks at this field, while the controller reads `object`; both are set
    // together.
    m_collisionObject = r.m_collisionObject;
    object = r.m_collisionObject;
    normal = normalInWorld ? r.m_hitNormalLocal : context.localBasis * r.m_hitNormalLocal;
    normal.safeNormalize();
    point.setInterpolate3(from, to, r.m_hitFraction);
    TakeMaterial(context, r.m_localShapeInfo);
    return r.m_hitFraction;
  }
};

// Keeps the base of the power in Kept between 0 and 1; a negative base with a fractional dt would
// give NaN.
f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// (1 - damping)^dt, the share of a velocity left after dt.
f32 Kept(f32 damping, f32 dt) { return std::pow(1.0f - damping, dt); }

}  // namespace

// ---- [SECTION] construction and game-side operations ----

CharacterController::CharacterController(PhysicsWorld* world, btPairCachingGhostObject* ghost)
    : m_ghost(ghost), m_world(world) {
  if (world) {
    const btVector3 g = world->Gravity();
    // A world without gravity gives a zero direction instead of a division by zero. The strength
    // is not taken here; it comes through SetGravity.
    m_gravityDirection = g.length2() <= 1e-12f ? btVector3(0, 0, 0) : g.normalized();
  }
}

// The step cylinder is the controller's own. The main shape and the ghost are used but not deleted
// here.
CharacterController::~CharacterController() { delete m_stepShape; }

// Recomputes what derives from the shape: radius, half height and the cylinder for forward sweeps.
// It must run again after any change to the shape, and a null shape leaves zero sizes and no
// cylinder.
void CharacterController::ReadShape() {
  delete m_stepShape;
  m_stepShape = nullptr;
  m_radius = m_halfHeight = 0.0f;
  if (!m_shape) return;
  if (m_shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
    const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(m_shape);
    m_radius = capsule->getRadius();
    // Half of the straight part without the caps, so centre to foot is radius plus half height
    // throughout the controller.
    m_halfHeight = capsule->getHalfHeight();
  } else {
    // Any other convex shape: its bounds about the up axis.
    btVector3 mn, mx;
    m_shape->getAabb(btTransform::getIdentity(), mn, mx);
    const btVector3 half = (mx - mn) * 0.5f;
    // Bounds of 1.0 × 1.8 × 0.6 give half sizes 0.5, 0.9 and 0.3: radius 0.5 and half height 0.4,
    // which add up to 0.9 again. A shape flatter than it is wide gets half height 0 and counts as
    // a sphere of that radius.
    m_radius = std::max(half.x(), half.z());
    m_halfHeight = std::max(half.y() - m_radius, 0.0f);
  }
  // As tall and wide as the capsule but with straight sides: radius 0.4 and half height 0.5 give
  // half sizes 0.4, 0.9, 0.4.
  m_stepShape = new btCylinderShape(btVector3(m_radius, m_radius + m_halfHeight, m_radius));
  m_stepShape->setMargin(0.0f);  // the outer size stays
}

// Gives the shape to the controller alone; the ghost's collision shape is set separately, as
// CreateCharacter does with the same capsule.
void CharacterController::SetShape(btConvexShape* shape) {
  m_shape = shape;
  ReadShape();
}

// The height is that of the straight part: 1.0 with radius 0.4 makes a capsule 1.8 tall overall. A
// shape must have been set before.
void CharacterController::SetHeight(f32 h) {
  CORE_CHECK(m_shape != nullptr);
  if (m_shape->getShapeType() != CAPSULE_SHAPE_PROXYTYPE) {
    CORE_LOG(LOG_ERROR, "CharacterController::SetHeight: the shape (type %d) is not a capsule; height %.3f ignored",
             m_shape->getShapeType(), static_cast<double>(h));
    return;
  }
  // The capsule keeps its half height in its implicit dimensions; scaling them is the only setter.
  struct Capsule : btCapsuleShape {
    void SetHalfHeight(f32 half) { m_implicitShapeDimensions[getUpAxis()] = half; }
  };
  static_cast<Capsule*>(static_cast<btCapsuleShape*>(m_shape))->SetHalfHeight(h * 0.5f);
  // The radius, half height and step cylinder still describe the old height until they are read
  // again.
  ReadShape();
}

// Takes a displacement for one sub-step, not a speed: StepForward adds it whole, without
// multiplying by dt.
void CharacterController::SetWalkDirection(const btVector3& displacement) {
  m_walk = displacement;
  m_walkDirection = displacement.length2() <= kTinyLength2 ? btVector3(0, 0, 0) : displacement.normalized();
  // PlayerStep returns early for a sleeping ghost, so a real walk request has to wake it first.
  if (displacement.length2() > kEpsilon && !m_ghost->isStaticOrKinematicObject()) m_ghost->activate();
}

void CharacterController::SetOrientation(const btQuaternion& rotation) {
  m_ghost->getWorldTransform().setRotation(rotation);
  // Read back from the matrix, which yields a unit quaternion even if the one given was scaled.
  m_orientation = m_ghost->getWorldTransform().getRotation();
}

// The controller's own m_position is not touched: the next updateAction loads it from the ghost. A
// position set after that load is overwritten by WriteGhostTransform.
void CharacterController::SetPosition(const btVector3& position) { m_ghost->getWorldTransform().setOrigin(position); }

// Differs from AddVelocity in that it also makes the next ground probe due. Leaving the ground
// keeps the next sub-step's ground friction from eating into the new velocity.
void CharacterController::Jump(const btVector3& velocity) {
  m_probeTimer = kProbePeriod;
  m_probeHit = false;
  m_onGround = false;
  m_velocity += velocity;
}

void CharacterController::AddVelocity(const btVector3& velocity) {
  m_probeHit = false;
  m_onGround = false;
  m_velocity += velocity;
}

// The vertical speed must be practically zero, which it is once StepDown or GroundSnap has set it
// to 0 on landing. Without a ground object the answer is false even if m_onGround is still set.
bool CharacterController::OnGround() const {
  return m_groundObject != nullptr && m_onGround && std::fabs(m_velocity.y()) < kEpsilon;
}

// Turns the ghost along with the axis, by the rotation that takes the old up to the new one. If
// either is zero there is no such rotation and the orientation stays.
void CharacterController::SetUp(const btVector3& v) {
  if (v == m_up) return;
  const btVector3 old = m_up;
  m_up = v.length2() > 0.0f ? v.normalized() : btVector3(0, 0, 0);
  btQuaternion turn = btQuaternion::getIdentity();
  if (!old.fuzzyZero() && !m_up.fuzzyZero()) {
    if (old.dot(m_up) < -0.9999999f) {
      // Opposite: a half turn about an axis perpendicular to the new up.
      btVector3 axis;
      // Picks the two components that cannot both be near zero, so the axis can be normalized. For
      // a new up of (0, -1, 0), z is 0 and the axis becomes (1, 0, 0).
      if (std::fabs(m_up.z()) > 0.70710677f) {
        axis = btVector3(0, -m_up.z(), m_up.y());
      } else {
        axis = btVector3(-m_up.y(), m_up.x(), 0);
      }
      turn = btQuaternion(axis.normalized(), SIMD_PI);
    } else {
      turn = shortestArcQuat(old, m_up);
    }
  }
  btTransform& t = m_ghost->getWorldTransform();
  t.setRotation(turn * t.getRotation());
  m_orientation = t.getRotation();
}

// A damping is the share lost per second: 0.1 leaves 0.9 of a velocity after one second and about
// 0.949 after half a second, however the time is divided into sub-steps.
void CharacterController::SetAngularDamping(f32 damping) { m_angularDamping = Clamp01(damping); }
void CharacterController::SetLinearDamping(f32 damping) { m_linearDamping = Clamp01(damping); }

void CharacterController::SetGravity(const btVector3& gravity) {
  m_gravity = gravity.length();
  // Zero gravity sets the strength to 0 but keeps the last direction, which the ground snap and
  // probe go on using.
  if (!gravity.isZero()) m_gravityDirection = gravity / m_gravity;
}

// Affects ResolvePenetrations alone: sweeps and probes can still hit the object.
void CharacterController::SetIgnoredObject(RigidObject* object) {
  m_ignored = object ? object->CollisionObject() : nullptr;
}

RigidObject* CharacterController::GetIgnoredObject() const {
  return m_ignored ? const_cast<RigidObject*>(ObjectOf(m_ignored)) : nullptr;
}

void CharacterController::Reset() {
  m_probeHit = false;
  m_velocity = m_walk = m_angularVelocity = btVector3(0, 0, 0);
  m_groundObject = nullptr;
  m_groundMaterial = nullptr;
  // A full timer makes the next probe due at once, and with no ground object OnGround answers
  // false until ground is found again.
  m_probeTimer = kProbePeriod;
}

void CharacterController::SetMaxSlope(f32 radians) {
  m_maxSlope = radians;
  // Kept as a cosine because normals are compared by dot product: a limit of 45 degrees is 0.707,
  // so a surface tilted by 30 degrees (0.866) passes.
  m_maxSlopeCos = std::cos(radians);
}

// Reads through the stored pointers, so it has to run while the collision objects of destroyed
// bodies still exist.
void CharacterController::DropDestroyedReferences() {
  if (m_groundObject && (!ObjectOf(m_groundObject) || ObjectOf(m_groundObject)->IsDestroyed())) {
    m_groundObject = nullptr;
    m_groundMaterial = nullptr;
  }
  if (m_ignored && (!ObjectOf(m_ignored) || ObjectOf(m_ignored)->IsDestroyed())) m_ignored = nullptr;
}

// ---- [SECTION] the sub-step ----

void CharacterController::updateAction(btCollisionWorld* world, btScalar dt) {
  // The sub-step works on these copies. The ghost keeps its old transform until
  // WriteGhostTransform, so the results must be written back before anything reads the ghost's new
  // place.
  m_position = m_ghost->getWorldTransform().getOrigin();
  m_orientation = m_ghost->getWorldTransform().getRotation();
  // Arms the recovery passes for this sub-step; RecoverStep disarms it when nothing overlaps or
  // the pass limit is reached.
  m_recoveryPending = true;
  m_stepOffset = 0.0f;
  Sleeping(dt);
  PlayerStep(world, dt);
}

// Keeps the rest timer and the activation state by hand. The first part counts time at rest, the
// second turns that time into a state; going from WANTS_DEACTIVATION to sleep is left to the
// library's island handling.
void CharacterController::Sleeping(f32 dt) {
  btPairCachingGhostObject& g = *m_ghost;
  int state = g.getActivationState();
  if (state != ISLAND_SLEEPING && state != DISABLE_DEACTIVATION) {
    // Resting as the library's bodies rest: both speeds below their thresholds.
    const bool resting = GetLinearVelocity().length2() < 0.64f && m_angularVelocity.length2() < 1.0f;
    if (resting) {
      g.setDeactivationTime(g.getDeactivationTime() + dt);
    } else {
      g.setDeactivationTime(0.0f);
      // State 0 is passing: with the timer at 0 the block below sets ACTIVE_TAG in the same call,
      // which also takes a moving ghost out of WANTS_DEACTIVATION.
      g.setActivationState(0);
    }
  }
  state = g.getActivationState();
  if (state != DISABLE_DEACTIVATION) {
    if (gDisableDeactivation) {
      g.setActivationState(ACTIVE_TAG);
    } else if (state != ISLAND_SLEEPING && state != WANTS_DEACTIVATION) {
      if (g.getDeactivationTime() <= kSleepAfter) {
        g.setActivationState(ACTIVE_TAG);
      } else if (state == ACTIVE_TAG) {
        g.setActivationState(WANTS_DEACTIVATION);
      }
    }
  }
  // A sleeper loses its speeds, so it starts from rest when woken.
  if (g.getActivationState() == ISLAND_SLEEPING) m_velocity = m_angularVelocity = btVector3(0, 0, 0);
}

// Order matters: velocity is settled first, then the body is lifted, moved forward and put down.
// The lift lets the forward sweep pass over low obstacles, and the step down takes it back.
void CharacterController::PlayerStep(btCollisionWorld* world, f32 dt) {
  const int state = m_ghost->getActivationState();
  if (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION) return;
  m_recoveryPasses = 0;
  m_probeTimer += dt;

  m_angularVelocity *= Kept(m_angularDamping, dt);
  // Guards the division by the speed below.
  if (!m_angularVelocity.isZero()) {
    const f32 speed = m_angularVelocity.length();
    const btQuaternion turn(m_angularVelocity / speed, speed * dt);
    m_orientation = (turn * m_orientation).normalized();
  }

  // The walk displacement is this sub-step's chosen move, set afresh before every sub-step: damping
  // it would only scale walking by a factor of the sub-step's length. Damping takes away momentum the
  // character was given (jumps, pushes, air steering), never the fall that gravity drives: that is
  // bounded by the fall speed alone.
  if (m_onGround) m_velocity *= Kept(m_groundFriction, dt);
  const f32 fall = m_gravity > 0.0f ? m_gravityDirection.dot(m_velocity) : 0.0f;
  // With gravity straight down and velocity (3, -10, 0), the fall is (0, -10, 0) and the rest (3,
  // 0, 0). If damping keeps 0.9, the result is (2.7, -10, 0).
  if (fall > 0.0f) {
    const btVector3 falling = m_gravityDirection * fall;
    m_velocity = falling + (m_velocity - falling) * Kept(m_linearDamping, dt);
  } else {
    m_velocity *= Kept(m_linearDamping, dt);
  }
  m_velocity += m_gravityDirection * (m_gravity * dt);
  const f32 speed2 = m_velocity.length2();
  // Caps the length of the whole velocity, sideways and upward parts included, and keeps its
  // direction: at a limit of 25, (0, -40, 30) has length 50 and becomes (0, -20, 15).
  if (speed2 >= kTinyLength2 && speed2 > m_fallSpeed * m_fallSpeed) m_velocity *= m_fallSpeed / std::sqrt(speed2);

  StepUp(world, dt);
  StepForward(world, dt);
  // m_swept chooses between two ways of finding ground: a shape sweep in every sub-step, or
  // periodic rays whose answer is reused in between.
  if (m_swept) {
    StepDown(world, dt);
  } else {
    GroundSnap(world, dt);
  }
  // Runs last because GroundProbe tests the timer. The excess carries over: 0.21 becomes 0.01, so
  // the probes keep their average pace.
  if (m_probeTimer >= kProbePeriod) m_probeTimer = std::max(m_probeTimer - kProbePeriod, 0.0f);
}

void CharacterController::StepUp(btCollisionWorld* world, f32 dt) {
  const f32 rise = m_up.dot(m_velocity) * dt;
  // Without sweeps only a rise is applied here; GroundSnap handles the fall.
  if (!m_swept) {
    if (m_velocity.y() > 0.0f) m_position += m_up * rise;
    return;
  }
  // A standing character has a negative vertical speed here, since gravity was just added, so it
  // gets the lift. One that is rising gets none.
  const f32 s = m_velocity.y() < 0.0f ? m_stepHeight : 0.0f;
  const btVector3 target = m_position + m_up * (rise + s);
  if (m_position.distance2(target) >= kTinyLength2) {
    CharacterSweep sweep;
    sweep.ghost = m_ghost;
    sweep.self = m_owner;
    sweep.sweepMask = m_sweepMask;
    // Downward direction: a hit counts when its surface faces down within the slope limit, which
    // means ceilings. Walls do not stop the lift.
    sweep.direction = -m_up;
    sweep.minSlopeCos = m_maxSlopeCos;
    Physics::WalkSweep(world, m_shape, btTransform(m_orientation, m_position), btTransform(m_orientation, target),
                       sweep, &sweep.context);
    if (sweep.object && sweep.m_closestHitFraction < 1.0f) {
      const f32 f = sweep.m_closestHitFraction;
      if (sweep.normal.dot(m_up) > 0.0f) {
        m_stepOffset = f * s;
        m_position.setInterpolate3(m_position, target, f);
      }
      // Ends the rise at the ceiling; with the vertical speed at 0, StepDown no longer returns
      // early in this sub-step.
      if (m_velocity.y() > 0.0f) {
        m_velocity.setY(0.0f);
        m_stepOffset = m_stepHeight;
      }
      return;
    }
  }
  // Remembered so that StepDown can add the lift to its way down.
  m_stepOffset = s;
  m_position = target;
}

void CharacterController::StepForward(btCollisionWorld* world, f32 dt) {
  const btVector3 horizontal = (m_velocity - m_up * m_up.dot(m_velocity)) * dt;
  if (!m_swept) {
    // No sweep in this mode: the move may end inside an obstacle, and the recovery passes push it
    // out.
    m_position += horizontal + m_walk;
    return;
  }
  btVector3 target = m_position + m_walk + horizontal;
  f32 remaining = 1.0f;
  // The first pass reaches the obstacle, the second follows the target WallResponse gives. A hit
  // at 0.4 leaves 0.6 for it; what a second hit cuts off is dropped.
  for (int pass = 0; pass < 2 && remaining > 0.01f; ++pass) {
    if (m_position.distance2(target) < kTinyLength2) return;
    CharacterSweep sweep;
    sweep.ghost = m_ghost;
    sweep.self = m_owner;
    sweep.sweepMask = m_sweepMask;
    // Points against the move, so surfaces facing along it are ignored. It needs no normalizing
    // because with a limit of 0 just the sign counts.
    sweep.direction = m_position - target;
    sweep.minSlopeCos = 0.0f;
    Physics::WalkSweep(world, m_stepShape, btTransform(m_orientation, m_position), btTransform(m_orientation, target),
                       sweep, &sweep.context, kForwardPenetration);
    if (!(sweep.object && sweep.m_closestHitFraction < 1.0f)) {
      m_position = target;
      return;
    }
    const f32 f = sweep.m_closestHitFraction;
    remaining -= f;
    // Must precede WallResponse, which measures the leftover move from the new position.
    m_position.setInterpolate3(m_position, target, f);
    WallResponse(sweep.normal, target);
    if (m_position.distance2(target) <= kEpsilon) return;
  }
}

// Mirrors the leftover direction at the wall and splits it into p, along the normal, and q, along
// the wall. Direction (0.6, 0, 0.8) against normal (-1, 0, 0) mirrors to (-0.6, 0, 0.8), so p is
// (-0.6, 0, 0) and q is (0, 0, 0.8).
void CharacterController::WallResponse(const btVector3& n, btVector3& target) {
  const btVector3 d = target - m_position;
  const f32 length = d.length();
  if (length <= kEpsilon) return;
  // Read before the next line strips the horizontal velocity; the slide below gives part of it
  // back.
  const f32 horizontalSpeed = (m_velocity - m_up * m_up.dot(m_velocity)).length();
  m_velocity = m_up * m_up.dot(m_velocity);
  const btVector3 dir = d / length;
  btVector3 r = dir - n * (2.0f * dir.dot(n));
  r.safeNormalize();
  const btVector3 p = n * r.dot(n);
  const btVector3 q = r - p;
  target = m_position;
  // Going by what they scale, m_stepTangent sets the move away from the wall and m_stepNormal the
  // slide along it.
  if (m_stepTangent != 0.0f) target += p * (m_stepTangent * length);
  if (m_stepNormal != 0.0f) {
    target += q * (m_stepNormal * length);
    m_velocity += q * (m_stepNormal * horizontalSpeed);
  }
}

void CharacterController::StepDown(btCollisionWorld* world, f32 dt) {
  m_groundObject = nullptr;
  m_groundMaterial = nullptr;
  if (m_velocity.y() > 0.0f) return;
  // Undoes the lift and adds the fall: at -6 per second and dt 1/60 the fall is 0.1, so with a
  // lift of 0.3 the drop is 0.4 and the sweep looks 0.6 down.
  const f32 drop = (m_velocity.y() < 0.0f ? -m_velocity.y() * dt : 0.0f) + m_stepOffset;
  const btVector3 target = m_position - m_up * drop;
  const btVector3 end = target - m_up * kStepDownReach;
  CharacterSweep sweep;
  sweep.ghost = m_ghost;
  sweep.self = m_owner;
  sweep.sweepMask = m_sweepMask;
  sweep.rule = CharacterSweep::Rule::kGround;
  sweep.up = m_up;
  sweep.minSlopeCos = m_maxSlopeCos;
  // The lowest point of the capsule moved one radius ahead in the walking direction, so the ray
  // samples the surface the character is stepping onto.
  const btVector3 foot = -m_up * (m_radius + m_halfHeight) + m_walkDirection * m_radius;
  sweep.rayFrom = m_position + foot;
  sweep.rayTo = end + foot;
  if (m_position.distance2(end) >= kTinyLength2) {
    Physics::WalkSweep(world, m_shape, btTransform(m_orientation, m_position), btTransform(m_orientation, end), sweep,
                       &sweep.context);
  }
  if (sweep.object && sweep.m_closestHitFraction < 1.0f) {
    m_groundObject = sweep.object;
    m_groundMaterial = sweep.material;
    // The fraction belongs to the way to `end`, not to `target`: ground within the extra reach
    // pulls the character down to it, which holds it to descending slopes and stairs.
    m_position.setInterpolate3(m_position, end, sweep.m_closestHitFraction);
    m_velocity.setY(0.0f);
    m_onGround = true;
  } else {
    // Without ground it falls by the drop alone; the extra reach was just for looking.
    m_position = target;
    m_onGround = false;
  }
}

void CharacterController::GroundSnap(btCollisionWorld* world, f32 dt) {
  if (m_velocity.y() > 0.0f && !m_groundHold) {
    m_groundObject = nullptr;
    m_groundMaterial = nullptr;
    return;
  }
  // Where the character would be without ground. A rise gets here only with m_groundHold and then
  // uses a fixed speed of 1 along gravity.
  const btVector3 e = m_velocity.y() > 0.0f ? m_position + m_gravityDirection * dt
                                            : m_position + m_gravityDirection * (std::fabs(m_velocity.y()) * dt);
  GroundProbe(world, e);
  // The answer may come from an earlier sub-step, as GroundProbe keeps it until the next probe is
  // due.
  if (m_probeHit) {
    if (m_groundHold) return;
    if (!m_onGround) {
      m_position.setY(e.y());
      // Lands once the fall reaches the standing height: with ground at 0 and 0.9 from centre to
      // foot, 0.85 lands and 0.95 goes on falling.
      m_onGround = m_standHeight >= e.y();
    }
    if (m_onGround) {
      m_velocity.setY(0.0f);
      const btVector3 v = m_position - m_groundPoint - m_up * (m_radius + m_halfHeight);
      // Projects the way from the probed point to the foot onto the ground plane, so the height
      // follows a slope between probes. On level ground the y part is 0; with normal (-0.6, 0.8,
      // 0) and an offset of (1, 0, 0) it is 0.48.
      const btVector3 along = v - m_groundNormal * m_groundNormal.dot(v);
      m_position.setY(m_standHeight + along.y());
    }
    return;
  }
  m_onGround = false;
  m_position = e;
  m_groundObject = nullptr;
  m_groundMaterial = nullptr;
  m_groundPoint = btVector3(0, 0, 0);
}

void CharacterController::GroundProbe(btCollisionWorld* world, const btVector3& towards) {
  if (m_probeTimer < kProbePeriod) return;
  m_probeHit = false;
  m_groundObject = nullptr;
  m_groundMaterial = nullptr;
  const btVector3 delta = towards - m_position;
  const btVector3 direction = delta.length2() <= kTinyLength2 ? m_gravityDirection : delta.normalized();
  // The distance fallen in one probe period of 0.2 s: half of g × 0.04, plus speed × 0.2. At 9.8
  // and 10 down that is 0.196 + 2, so ground is seen before the fall reaches it.
  const f32 fall = m_velocity.y() > 0.0f ? 0.0f : m_gravity * 0.02f - m_velocity.y() * 0.2f;
  // Starts at the centre, so the first part reaches half a body's half height below the foot.
  const f32 length = 1.5f * (m_radius + m_halfHeight) + fall + m_probeExtension;
  GroundRay ray;
  ray.ghost = m_ghost;
  ray.self = m_owner;
  ray.sweepMask = m_sweepMask;
  ray.from = m_position;
  ray.to = m_position + direction * length;
  bool eligible = false;
  for (int i = 0; i < m_ghost->getNumOverlappingObjects(); ++i) {
    btCollisionObject* o = m_ghost->getOverlappingObject(i);
    // Other characters are no ground to stand on. The rest share one ray callback, so the closest
    // hit among them wins.
    if (IsCharacter(o) || !ray.needsCollision(o->getBroadphaseHandle())) continue;
    eligible = true;
    Physics::RayTestObject(ray.from, ray.to, o, ray, &ray.context);
  }
  // The overlap list covers just the ghost's surroundings. A fast fall that finds nothing there
  // searches the whole world along the ray.
  if (!eligible && m_velocity.dot(m_gravityDirection) > 10.0f)
    Physics::WalkRay(world, ray.from, ray.to, ray, &ray.context);
  if (!ray.object) return;
  m_probeHit = true;
  m_groundObject = ray.object;
  m_groundMaterial = ray.material;
  m_groundNormal = ray.normal;
  m_groundPoint = ray.point;
  // The height of the centre when the foot rests on the probed point.
  m_standHeight = m_groundPoint.y() + m_radius + m_halfHeight;
}

// ---- [SECTION] recovery ----

bool CharacterController::PushCharacters(btVector3& c) const {
  bool moved = false;
  btBroadphasePairArray& pairs = m_ghost->getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    const btCollisionObject* a = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
    const btCollisionObject* b = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
    if (!IsCharacter(a) || !IsCharacter(b)) continue;
    const btVector3 e = a->getWorldTransform().getOrigin() - b->getWorldTransform().getOrigin();
    const f32 g = e.length();
    // Pushes apart characters whose centres are closer than this controller's radius, not those
    // that merely touch.
    if (g > m_radius) continue;
    btVector3 t = e - m_up * m_up.dot(e);
    // The push is sideways to the up axis. Centres exactly above each other give no direction, so
    // the walk direction or a fixed axis decides.
    if (t.length2() > kTinyLength2) {
      t.normalize();
    } else if (!m_walkDirection.isZero()) {
      t = -m_walkDirection;
    } else {
      t = btVector3(1, 0, 0);
    }
    // t points from b to a; the sign makes it point away from the other character whichever side
    // of the pair the ghost is on.
    const btVector3 u = a == m_ghost ? t : -t;
    const f32 along = c.dot(u);
    // Adds just what is missing: with radius 0.4 and distance 0.3, 0.1 is needed, and if earlier
    // pushes gave 0.06 along u, 0.04 is added. Neighbours on the same side do not add up.
    if (along < m_radius - g) c += u * (m_radius - g - along);
    moved = true;
  }
  return moved;
}

bool CharacterController::ResolvePenetrations(btVector3& d) const {
  bool moved = false;
  btBroadphasePairArray& pairs = m_ghost->getOverlappingPairCache()->getOverlappingPairArray();
  btManifoldArray manifolds;
  for (int i = 0; i < pairs.size(); ++i) {
    const btBroadphasePair& pair = pairs[i];
    // No algorithm means the pair has no contacts to read.
    if (!pair.m_algorithm) continue;
    const btCollisionObject* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const btCollisionObject* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (m_ignored && (a == m_ignored || b == m_ignored)) continue;
    const btCollisionObject* other = a == m_ghost ? b : a;
    if (!other->hasContactResponse() && !IsCharacter(other)) continue;
    const RigidObject* ra = ObjectOf(a);
    const RigidObject* rb = ObjectOf(b);
    if (!ra || !rb || !GroupsAdmit(ra, rb) || (ra->flags & kObjectSensor)) continue;
    // Bullet appends to the array, so the previous pair's manifolds must go first.
    manifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(manifolds);
    for (int m = 0; m < manifolds.size(); ++m) {
      const btPersistentManifold* manifold = manifolds[m];
      // Bullet's normal points from body 1 towards body 0. The sign turns it from the ghost into
      // the other object, so a negative distance times n leads out of the overlap.
      const f32 sign = manifold->getBody0() == m_ghost ? -1.0f : 1.0f;
      for (int p = 0; p < manifold->getNumContacts(); ++p) {
        const btManifoldPoint& pt = manifold->getContactPoint(p);
        const f32 distance = pt.getDistance();
        // Overlaps up to m_maxPenetration are left alone, so resting contact does not keep the
        // recovery busy.
        if (!(distance < -m_maxPenetration)) continue;
        const btVector3 n = pt.m_normalWorldOnB * sign;
        const f32 along = d.dot(n);
        // Keeps the deepest need per direction: for a floor, n is (0, -1, 0), and a distance of
        // -0.05 lifts d by 0.05. A second contact of -0.05 adds nothing, one of -0.08 adds 0.03.
        if (distance < along) d += n * (distance - along);
        moved = true;
      }
    }
  }
  return moved;
}

// One pass: pushes and corrections change m_position, not the ghost. Before another pass the ghost
// must be written and RefreshBroadphase run, or the same contacts would be corrected again.
void CharacterController::RecoverStep(btCollisionWorld*) {
  if (!m_recoveryPending) return;
  btVector3 push(0, 0, 0);
  const bool pushed = PushCharacters(push);
  m_position += push;
  btVector3 correction(0, 0, 0);
  const bool corrected = ResolvePenetrations(correction);
  m_position += correction;
  ++m_recoveryPasses;
  m_recoveryPending = pushed || corrected;
  // Ends recovery in places too tight to resolve, where the corrections would go on without end.
  if (m_recoveryPasses >= m_maxRecoveryPasses) m_recoveryPending = false;
}

void CharacterController::WriteGhostTransform() { m_ghost->setWorldTransform(btTransform(m_orientation, m_position)); }

void CharacterController::ApplyTransform(btCollisionWorld*) { WriteGhostTransform(); }

void CharacterController::RefreshBroadphase(btCollisionWorld* world, bool) {
  // Once recovery is settled no pass will read the contacts, so the dispatch is spared.
  if (!m_recoveryPending || !m_shape || !m_ghost->getBroadphaseHandle()) return;
  btVector3 mn, mx;
  m_shape->getAabb(m_ghost->getWorldTransform(), mn, mx);
  world->getBroadphase()->setAabb(m_ghost->getBroadphaseHandle(), mn, mx, world->getDispatcher());
  // The contact points recovery reads, at the ghost's present place.
  world->getDispatcher()->dispatchAllCollisionPairs(m_ghost->getOverlappingPairCache(), world->getDispatchInfo(),
                                                    world->getDispatcher());
}

// ---- [SECTION] creation ----

namespace Physics {

// Builds the object, ghost and controller and links them to one another. There is no shape yet:
// the caller must give one to both controller and ghost before the character can step.
RigidObject* CreateCharacterObject(PhysicsWorld* world, const Pose& transform, const Pose& offset,
                                   bool noContactResponse, u32 layerMask, u32 sweepMask) {
  RigidObject* object = AllocRigidObject(transform, offset, kCharacterGroup, layerMask);
  btPairCachingGhostObject* ghost = new btPairCachingGhostObject();
  int flags = btCollisionObject::CF_CHARACTER_OBJECT;
  if (noContactResponse) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  ghost->setCollisionFlags(flags);
  // ObjectOf depends on this link; without it the filters would refuse the character as unknown.
  ghost->setUserPointer(object);
  ghost->setUserIndex3(0);
  btTransform body;
  object->motionState.getWorldTransform(body);
  ghost->setWorldTransform(body);
  object->ghost = ghost;
  CharacterController* controller = new CharacterController(world, ghost);
  controller->SetOwner(object);
  // The ground probe reaches no further than the capsule and the fall need: no extension of its own.
  controller->SetProbeExtension(0.0f);
  controller->SetSweepMask(sweepMask);
  object->controller = controller;
  object->flags |= kObjectMoving;
  Manager().AddCharacter(object);
  return object;
}

CharacterControllerInterface* CreateCharacter(PhysicsWorld* world, const Pose& transform, const Pose& offset,
                                              f32 height, f32 radius, bool noContactResponse, u32 layerMask,
                                              u32 sweepMask, const Material* material) {
  RigidObject* object = CreateCharacterObject(world, transform, offset, noContactResponse, layerMask, sweepMask);
  if (!object) return nullptr;
  // The height leaves out the caps: radius 0.4 and height 1.0 stand 1.8 tall.
  btCapsuleShape* capsule = NewSmallShape<btCapsuleShape>(radius, height);
  SetShapeMaterial(capsule, material);
  object->controller->SetShape(capsule);
  object->ghost->setCollisionShape(capsule);
  // Comes after the shape is set, because Bullet takes an object's broadphase box from its shape.
  // With a null world the character is made but joins none.
  if (world) world->AddObject(object);
  return object->controller;
}

}  // namespace Physics
