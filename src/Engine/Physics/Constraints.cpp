/*
 * Joins two physics objects with Bullet constraints and reads the joint frames back. Each creator
 * turns the object frames into body frames, allocates a Bullet constraint, sets its limits and
 * hands it to CreateJoint. The frame getters run the same conversion backwards on the finished
 * constraint, so both directions depend on the offset held by the body's motion state. A null
 * object becomes Bullet's shared fixed body on the way in and is recognised by that body's address
 * on the way out.
 */
#include "Engine/Physics/Constraints.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;
// Far above any angle, so a span set to it is never reached.
constexpr f32 kFreeSpan = 1e18f;

// A given object must already have its body, because the constraint keeps a reference to it.
btRigidBody* BodyOf(RigidObject* object) {
  if (!object) return &btTypedConstraint::getFixedBody();
  CORE_CHECK(object->body != nullptr);
  return object->body;
}

// Removes the body's offset from an object frame. With an offset of (0, 1, 0) and no rotation, a
// frame at (0, 3, 0) comes out at (0, 2, 0).
btTransform LocalFrame(RigidObject* object, const Pose& frame) {
  if (!object) return ToBullet(frame);
  return object->motionState.offset.inverse() * ToBullet(frame);
}

bool Finite(f32 v) { return std::isfinite(v); }
bool FinitePose(const Pose& p) {
  return Finite(p.position.x) && Finite(p.position.y) && Finite(p.position.z) && Finite(p.rotation.x) &&
         Finite(p.rotation.y) && Finite(p.rotation.z) && Finite(p.rotation.w);
}

// The offset of the body on that side as its motion state holds it; identity for the fixed body.
btTransform BodyOffset(const btRigidBody& body) {
  const btMotionState* state = body.getMotionState();
  if (!state) return btTransform::getIdentity();
  // The cast is unchecked: a body with a motion state must carry an ObjectMotionState, or the
  // offset is read from unrelated memory.
  return static_cast<const ObjectMotionState*>(state)->offset;
}

// Undoes LocalFrame: offset × (offset⁻¹ × frame) gives the object frame again. The constraint type
// selects the downcast, so a new joint kind needs its own case here.
Pose FrameOnSide(const btTypedConstraint* c, bool sideA) {
  btTransform local;
  switch (c->getConstraintType()) {
    case POINT2POINT_CONSTRAINT_TYPE: {
      const btPoint2PointConstraint* p = static_cast<const btPoint2PointConstraint*>(c);
      // A ball joint stores two points and no axes, so the rotation returned for it is just that
      // of the offset.
      local = btTransform(btQuaternion::getIdentity(), sideA ? p->getPivotInA() : p->getPivotInB());
      break;
    }
    case HINGE_CONSTRAINT_TYPE: {
      // Const is dropped only to reach the frame accessors; nothing is written through the
      // pointer.
      btHingeConstraint* h = const_cast<btHingeConstraint*>(static_cast<const btHingeConstraint*>(c));
      local = sideA ? h->getAFrame() : h->getBFrame();
      break;
    }
    case CONETWIST_CONSTRAINT_TYPE: {
      const btConeTwistConstraint* t = static_cast<const btConeTwistConstraint*>(c);
      local = sideA ? t->getAFrame() : t->getBFrame();
      break;
    }
    case D6_SPRING_2_CONSTRAINT_TYPE: {
      btGeneric6DofSpring2Constraint* d =
          const_cast<btGeneric6DofSpring2Constraint*>(static_cast<const btGeneric6DofSpring2Constraint*>(c));
      local = sideA ? d->getFrameOffsetA() : d->getFrameOffsetB();
      break;
    }
    default: CORE_CHECK(false && "a joint frame of an unknown constraint kind");
  }
  const btRigidBody& body = sideA ? c->getRigidBodyA() : c->getRigidBodyB();
  Pose out = FromBullet(BodyOffset(body) * local);
  // Matrix products and the conversion to a quaternion leave rounding error, so the length is
  // brought back to one.
  out.rotation = out.rotation.Normalized();
  return out;
}

btConeTwistConstraint* NewConeTwist(const JointFrames& f) {
  return new btConeTwistConstraint(*f.bodyA, *f.bodyB, f.localA, f.localB);
}

// The false is Bullet's useReferenceFrameA, which sets the sign of the hinge angle that the lower
// and upper limits are compared with.
btHingeConstraint* NewHinge(const JointFrames& f) {
  return new btHingeConstraint(*f.bodyA, *f.bodyB, f.localA, f.localB, false);
}

}  // namespace

// Gives null for the fixed body, matching the null a creator accepts for that side. The user
// pointer of another body is read as its RigidObject.
RigidObject* Joint::GetObjectA() const {
  btRigidBody& body = constraint->getRigidBodyA();
  if (&body == &btTypedConstraint::getFixedBody()) return nullptr;
  return static_cast<RigidObject*>(body.getUserPointer());
}

RigidObject* Joint::GetObjectB() const {
  btRigidBody& body = constraint->getRigidBodyB();
  if (&body == &btTypedConstraint::getFixedBody()) return nullptr;
  return static_cast<RigidObject*>(body.getUserPointer());
}

namespace Physics {

JointFrames ComputeJointFrames(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB) {
  JointFrames out;
  out.bodyA = BodyOf(a);
  out.bodyB = BodyOf(b);
  out.localA = LocalFrame(a, frameA);
  out.localB = LocalFrame(b, frameB);
  return out;
}

Joint* CreateBallJoint(RigidObject* a, RigidObject* b, const Vec3& pivotA, const Vec3& pivotB) {
  // The pivots travel as full frames so that both the rotation and the translation of the offset
  // act on them; only the origins are used afterwards.
  const JointFrames f = ComputeJointFrames(a, b, Pose{pivotA, Quat::Identity()}, Pose{pivotB, Quat::Identity()});
  return CreateJoint(new btPoint2PointConstraint(*f.bodyA, *f.bodyB, f.localA.getOrigin(), f.localB.getOrigin()));
}

Joint* CreateConeTwist(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB, f32 twistSpan,
                       f32 swingSpan2, f32 swingSpan1) {
  btConeTwistConstraint* c = NewConeTwist(ComputeJointFrames(a, b, frameA, frameB));
  f32 twist = twistSpan;
  // The negated test also catches a value that is not a number, which locks the twist. For
  // example, −0.2 becomes 0 and 4.0 becomes the free span.
  if (!(twist > 0.0f)) {
    twist = 0.0f;
  } else if (twist >= kPi) {
    twist = kFreeSpan;
  }
  f32 s2 = swingSpan2;
  f32 s1 = swingSpan1;
  // A value that is not a number fails each comparison and so ends in the logged branch, as does a
  // mixed pair such as 0.5 and 4.0.
  const bool kept = s2 > 0.0f && s2 < kPi && s1 > 0.0f && s1 < kPi;
  if (kept) {
  } else if (s2 >= kPi && s1 >= kPi) {
    s2 = s1 = kFreeSpan;
  } else if (s2 <= 0.0f && s1 <= 0.0f) {
    s2 = s1 = 0.0f;
  } else {
    CORE_LOG(LOG_ERROR, "Physics::CreateConeTwist: swing limit invalid parameter");
    s2 = s1 = kFreeSpan;
  }
  // Bullet takes swing 1 before swing 2 and the twist last, the reverse of this function's
  // parameters. The other three numbers are softness, bias and relaxation.
  c->setLimit(s1, s2, twist, 0.95f, 0.3f, 0.95f);
  c->setDamping(0.01f);
  return CreateJoint(c);
}

void SetHingeLimit(btHingeConstraint* hinge, f32 lower, f32 upper) {
  const f32 twoPi = 2.0f * kPi;
  // Written so that a value that is not a number also frees the hinge.
  if (!(lower <= upper && std::fabs(lower) <= twoPi && std::fabs(upper) <= twoPi)) {
    // Bullet treats a lower limit above the upper one as no limit. A bound of 7 exceeds 2π, about
    // 6.283, and ends here, while equal bounds pass and hold the hinge at one angle.
    lower = 1.0f;
    upper = -1.0f;
  }
  // The library keeps the half range and the centre brought into [−π, π].
  hinge->setLimit(lower, upper, 1.0f, 0.3f, 1.0f);
}

Joint* CreateHinge(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB, f32 lower, f32 upper) {
  btHingeConstraint* c = NewHinge(ComputeJointFrames(a, b, frameA, frameB));
  SetHingeLimit(c, lower, upper);
  return CreateJoint(c);
}

Joint* CreateFixedJoint(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB) {
  const JointFrames f = ComputeJointFrames(a, b, frameA, frameB);
  btGeneric6DofSpring2Constraint* c =
      new btGeneric6DofSpring2Constraint(*f.bodyA, *f.bodyB, f.localA, f.localB, RO_XYZ);
  // Equal lower and upper limits lock an axis of this constraint; a lower limit above the upper
  // one would free it.
  c->setLinearLowerLimit(btVector3(0, 0, 0));
  c->setLinearUpperLimit(btVector3(0, 0, 0));
  c->setAngularLowerLimit(btVector3(0, 0, 0));
  c->setAngularUpperLimit(btVector3(0, 0, 0));
  return CreateJoint(c);
}

Joint* CreateJointFromDesc(RigidObject* a, RigidObject* b, const JointDesc& desc) {
  // An unknown kind returns before anything is allocated, as do the finite checks below, so no
  // rejection has a constraint to free.
  if (desc.m_kind != kJointHinge && desc.m_kind != kJointConeTwist) return nullptr;
  const Pose frameA{desc.m_frameAPosition, desc.m_frameARotation};
  const Pose frameB{desc.m_frameBPosition, desc.m_frameBRotation};
  // Model data is not trusted: a limit or frame that is not finite would poison the solver.
  if (!FinitePose(frameA) || !FinitePose(frameB) || !Finite(desc.m_limits[0]) || !Finite(desc.m_limits[1]) ||
      !Finite(desc.m_limits[2])) {
    CORE_LOG(LOG_ERROR,
             "Physics::CreateJointFromDesc: joint of kind %u between bodies %u and %u has a value that is "
             "not finite; no joint made",
             desc.m_kind, desc.m_parentBody, desc.m_childBody);
    return nullptr;
  }
  const JointFrames f = ComputeJointFrames(a, b, frameA, frameB);
  if (desc.m_kind == kJointConeTwist) {
    btConeTwistConstraint* c = NewConeTwist(f);
    // The record holds the twist first and Bullet wants it last, so the limits go in reversed.
    // They are passed as stored, without the lock and free mapping of CreateConeTwist.
    c->setLimit(desc.m_limits[2], desc.m_limits[1], desc.m_limits[0], 1.0f, 0.3f, 1.0f);
    c->setDamping(0.01f);
    return CreateJoint(c);
  }
  btHingeConstraint* c = NewHinge(f);
  // One limit gives a symmetric range: 0.5 allows −0.5 to 0.5. A negative limit puts the lower
  // bound above the upper one, which frees the hinge.
  c->setLimit(-desc.m_limits[0], desc.m_limits[0], 1.0f, 0.3f, 1.0f);
  return CreateJoint(c);
}

Pose GetJointFrameA(const Joint* joint) { return FrameOnSide(joint->constraint, true); }
Pose GetJointFrameB(const Joint* joint) { return FrameOnSide(joint->constraint, false); }

}  // namespace Physics
