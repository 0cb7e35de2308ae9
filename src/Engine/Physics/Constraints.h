// The joint factory: two frames given in the objects' own frames become the physics library's local
// constraint frames, one of five constraint kinds is built with the program's limits and handed to
// `Physics::CreateJoint`. Either object may be null: that side hangs on the library's shared fixed body
// and its frame is read as a world frame. Angles in radians. Main thread, like the object life cycle.
#pragma once
#include <LinearMath/btTransform.h>

#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsObject.h"

class btRigidBody;
class btHingeConstraint;

// A ragdoll joint as a collision model stores it: the two frames, the kind and three limits.
using JointDesc = CollisionJointRecord;
enum JointDescKind : u8 { kJointHinge = 0, kJointConeTwist = 1 };

struct JointFrames {
  btRigidBody* bodyA = nullptr;
  btRigidBody* bodyB = nullptr;
  btTransform localA;
  btTransform localB;
};

namespace Physics {
// A frame of an object becomes the frame relative to its body's centre of mass (offset⁻¹ × frame); a
// side without an object takes the fixed body and the frame as it stands.
JointFrames ComputeJointFrames(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB);

Joint* CreateBallJoint(RigidObject* a, RigidObject* b, const Vec3& pivotA, const Vec3& pivotB);
// Twist not above 0 locks, at least π frees (1e18). Swings both in (0, π) are kept, both ≥ π free,
// both ≤ 0 locked; any other pair is logged and frees both.
Joint* CreateConeTwist(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB, f32 twistSpan,
                       f32 swingSpan2, f32 swingSpan1);
Joint* CreateHinge(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB, f32 lower, f32 upper);
// lower > upper, |lower| or |upper| above 2π, or a value that is not finite leaves the hinge free.
void SetHingeLimit(btHingeConstraint* hinge, f32 lower, f32 upper);
// All six axes locked.
Joint* CreateFixedJoint(RigidObject* a, RigidObject* b, const Pose& frameA, const Pose& frameB);
// A model's joint record: kind 0 a hinge over [−limit 1, limit 1], kind 1 a cone twist over the three
// limits. Null, with an ERROR, for another kind or for a frame or limit that is not finite.
Joint* CreateJointFromDesc(RigidObject* a, RigidObject* b, const JointDesc& desc);

// The joint's frame on that side in that object's frame (the fixed body's frame is the world frame).
Pose GetJointFrameA(const Joint* joint);
Pose GetJointFrameB(const Joint* joint);
}  // namespace Physics
