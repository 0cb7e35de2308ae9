// The small rigid-body simulation behind jiggle bones: bodies with mass and diagonal inertia, joints
// with six axes (three linear, three angular) that carry limits and springs, and a sequential-impulse
// solver with 10 iterations at a fixed sub-step of 1/60 s. No collision, no contact; separate from the
// world physics. A `JiggleSystem` owns its bodies, its joints and its row buffer (re-used between
// steps, so a step allocates nothing once the rows have grown to the joints' needs).
//
// Frames are a position and a unit rotation. Velocities are world-space. A body of mass 0 (the root
// body that follows the animation) is immovable for the solver and is placed by its driver.
//
// `StepPhysics` (dt) runs the whole sub-steps in dt plus the time left over from earlier calls; a
// remainder r is simulated as one more sub-step whose result is shown interpolated by r × 60 and thrown
// away at the start of the next call, so the motion does not depend on how frames split the time.
//
// Main thread (the entity animation pass); one system is never stepped from two threads at once.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct JiggleFrame {
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 TransformPoint(const Vec3& p) const { return position + rotation.Rotate(p); }
  JiggleFrame operator*(const JiggleFrame& local) const {  // this frame, then the local one inside it
    return {TransformPoint(local.position), (rotation * local.rotation).Normalized()};
  }
  JiggleFrame Inverse() const {
    const Quat c = rotation.Conjugate();
    return {-c.Rotate(position), c};
  }
};

struct JiggleBody {
  JiggleFrame savedFrame;  // at the end of the last whole sub-step
  Vec3 savedLinearVelocity, savedAngularVelocity;
  JiggleFrame frame;
  f32 inverseMass = 0.0f;  // 0: immovable
  Vec3 inverseInertia;     // per local axis; 0 where the inertia is not above 1.1920929e-7
  Vec3 worldInverseInertia[3];
  Vec3 acceleration;  // constant; weight force = mass × acceleration
  Vec3 weightForce;
  Vec3 force, torque;        // accumulators, cleared after every step
  f32 linearDamping = 0.1f;  // fraction of the velocity lost per second
  f32 angularDamping = 0.1f;
  Vec3 linearVelocity, angularVelocity;
  i32 solverIndex = -1;

  void UpdateWorldInverseInertia();
  // Moves the body to `f`, turning its velocities with it (the motion relative to the body stays).
  void Place(const JiggleFrame& f);
};

// One axis of a joint. Lower > upper means free.
// Exposed for the tests of the ±π seam: an angle brought to the side of the nearer limit.
f32 JiggleAngleTowardsLimits(f32 angle, f32 lower, f32 upper);
struct JiggleAxis {
  f32 lower = 0.0f, upper = 0.0f;
  f32 softness = 1.0f;  // [0, 1]
  f32 bounce = 0.0f;    // ≥ 0
  f32 limitError = 0.0f;
  f32 position = 0.0f;  // metres or radians
  u8 limitState = 0;    // 0 free, 1 above upper, 2 below lower
  u8 springEnabled = 0;
  f32 stiffness = 0.0f;
  f32 damping = 1.0f;
  f32 motorTargetVelocity = 0.0f;
  f32 motorMaxForce = 0.0f;
};

// A scalar constraint of the solver.
struct JiggleConstraintRow {
  Vec3 angularA, linearA, angularB;
  Vec3 responseA, responseB;  // the angular parts through the world inverse inertias
  f32 accumulated = 0.0f;
  f32 inverseEffectiveMass = 0.0f;
  f32 rhs = 0.0f;
  f32 cfm = 0.0f;
  f32 bounce = 0.0f;  // limit rows: share of the approaching velocity sent back
  f32 lowerLimit = -3.4028235e38f, upperLimit = 3.4028235e38f;
  u32 slotA = 0, slotB = 0;
};

struct JiggleJoint {
  u32 bodyA = 0, bodyB = 0;
  JiggleFrame frameInA, frameInB;
  JiggleAxis linear[3], angular[3];  // X, Y, Z
  // Computed by Refresh.
  JiggleFrame worldA, worldB;
  Vec3 angularAxes[3];
  f32 weightA = 0.5f, weightB = 0.5f;
  bool hasStaticBody = false;

  // Refreshes the joint's frames and axis states and returns its row count.
  u32 CountRows(const JiggleBody* bodies);
  // Fills the rows counted last; returns their number.
  u32 FillRows(const JiggleBody* bodies, f32 framesPerSecond, JiggleConstraintRow* rows) const;
};

// Drives a zero-mass body: the target frame for the end of the next step.
struct JiggleDriver {
  u32 body = 0;
  JiggleFrame target;
  JiggleFrame start, end;  // of the current step
};

class JiggleSystem {
 public:
  static constexpr f32 kSubStep = 1.0f / 60.0f;
  static constexpr u32 kIterations = 10;

  // Returns the body's index. Mass 0 makes it immovable.
  u32 AddBody(const JiggleFrame& frame, f32 mass, const Vec3& inertia, const Vec3& acceleration);
  u32 AddJoint(u32 a, u32 b, const JiggleFrame& frameInA, const JiggleFrame& frameInB);
  void SetDriver(u32 body) { m_driver.body = body, m_driver.target = m_bodies[body].frame, m_hasDriver = true; }
  void SetDriverTarget(const JiggleFrame& target) { m_driver.target = target; }

  void StepPhysics(f32 dt);

  JiggleBody& Body(u32 i) { return m_bodies[i]; }
  const JiggleBody& Body(u32 i) const { return m_bodies[i]; }
  JiggleJoint& Joint(u32 i) { return m_joints[i]; }
  u32 BodyCount() const { return m_bodies.Size(); }
  u32 JointCount() const { return m_joints.Size(); }
  f32 Accumulator() const { return m_accumulator; }
  // Sub-steps run by the last StepPhysics, the extra one for a remainder included.
  u32 LastSubSteps() const { return m_lastSubSteps; }

 private:
  void SubStep(u32 k, f32 coveredTime);
  void Solve();

  Vector<JiggleBody> m_bodies;
  Vector<JiggleJoint> m_joints;
  Vector<JiggleConstraintRow> m_rows;
  struct Slot {
    Vec3 linear, angular, deltaLinear, deltaAngular;
    f32 inverseMass;
    const Vec3* worldInverseInertia;
  };
  Vector<Slot> m_slots;
  JiggleDriver m_driver;
  bool m_hasDriver = false;
  bool m_hasRemainder = false;
  f32 m_accumulator = 0.0f;
  u32 m_lastSubSteps = 0;
};
