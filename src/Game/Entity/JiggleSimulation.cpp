// [SECTION] bodies
// [SECTION] joints: refresh and rows
// [SECTION] the step and the solver
#include "Game/Entity/JiggleSimulation.h"

#include <cmath>

namespace {
constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kTwoPi = 2.0f * kPi;
constexpr f32 kEpsilon = 1.1920929e-7f;
// The reciprocal of kSubStep as a float: 1/60 rounds up a little, so its inverse falls just short
// of 60.
constexpr f32 kFramesPerSecond = 59.999996f;
// Share of a limit error removed per second (times the frame rate); the limit softness scales it.
constexpr f32 kLimitErrorReduction = 0.2f;
constexpr f32 kMaxAngularSpeed = 47.12389f;  // π/4 per sub-step

f32 WrapAngle(f32 a) {
  // fmod keeps the sign and leaves less than a full turn, so one correction is enough: 3.5π
  // becomes 1.5π, then -0.5π.
  a = std::fmod(a, kTwoPi);
  if (a < -kPi)
    a += kTwoPi;
  else if (a > kPi)
    a -= kTwoPi;
  return a;
}

// An angle past the ±π seam is taken on the side of the nearer limit.
f32 AngleTowardsLimits(f32 a, f32 lower, f32 upper) {
  if (lower >= upper) return a;
  if (a < lower) {
    const f32 toLower = std::fabs(WrapAngle(lower - a)), toUpper = std::fabs(WrapAngle(upper - a));
    // With limits 2.5 to 3.0 and an angle of -3.0, the lower limit is 0.78 away around the circle
    // and the upper 0.28. The angle becomes 3.28, just above the upper limit instead of far below
    // the lower one.
    return toLower < toUpper ? a : a + kTwoPi;
  }
  if (a > upper) {
    const f32 toUpper = std::fabs(WrapAngle(a - upper)), toLower = std::fabs(WrapAngle(a - lower));
    return toUpper < toLower ? a : a - kTwoPi;
  }
  return a;
}

// The error keeps its sign, negative below the lower limit and positive above the upper, and
// AxisTarget takes the push direction from it. Limits of ±0.1 at position -0.15 give state 2 and
// error -0.05.
void ClassifyLinear(JiggleAxis& axis) {
  axis.limitState = 0;
  axis.limitError = 0.0f;
  if (axis.lower > axis.upper) return;
  if (axis.position < axis.lower) {
    axis.limitState = 2;
    axis.limitError = axis.position - axis.lower;
  } else if (axis.position > axis.upper) {
    axis.limitState = 1;
    axis.limitError = axis.position - axis.upper;
  }
}

void ClassifyAngular(JiggleAxis& axis) {
  axis.limitState = 0;
  axis.limitError = 0.0f;
  if (axis.lower > axis.upper) return;
  // The shifted angle is stored back, so a spring row on this axis reads the same value as the
  // limit test.
  axis.position = AngleTowardsLimits(axis.position, axis.lower, axis.upper);
  if (axis.position < axis.lower) {
    axis.limitState = 2;
    axis.limitError = WrapAngle(axis.position - axis.lower);
  } else if (axis.position > axis.upper) {
    axis.limitState = 1;
    axis.limitError = WrapAngle(axis.position - axis.upper);
  }
}

// Angles (X, then Y, then Z about the moved axes) of a rotation; at ±90° on Y the Z angle is fixed at 0.
Vec3 EulerXYZ(const Quat& q) {
  const f32 r02 = 2.0f * (q.x * q.z + q.w * q.y);
  // Near ±90° on Y the terms for X and Z both shrink to zero and only their combined turn is
  // defined, so X takes all of it. The early return also keeps asin within its domain.
  if (r02 >= 1.0f - 1e-6f || r02 <= -1.0f + 1e-6f) {
    const f32 r21 = 2.0f * (q.y * q.z + q.w * q.x), r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    return Vec3(std::atan2(r21, r11), r02 > 0.0f ? kPi * 0.5f : -kPi * 0.5f, 0.0f);
  }
  const f32 r12 = 2.0f * (q.y * q.z - q.w * q.x), r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  const f32 r01 = 2.0f * (q.x * q.y - q.w * q.z), r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  return Vec3(std::atan2(-r12, r22), std::asin(r02), std::atan2(-r01, r00));
}

Vec3 Mul3(const Vec3* m, const Vec3& v) { return Vec3(Dot(m[0], v), Dot(m[1], v), Dot(m[2], v)); }

JiggleFrame Interpolate(const JiggleFrame& a, const JiggleFrame& b, f32 t) {
  return {a.position + (b.position - a.position) * t, Quat::Slerp(a.rotation, b.rotation, t).Normalized()};
}
}  // namespace

f32 JiggleAngleTowardsLimits(f32 angle, f32 lower, f32 upper) { return AngleTowardsLimits(angle, lower, upper); }

// ---- [SECTION] bodies

void JiggleBody::UpdateWorldInverseInertia() {
  // Depends on the rotation, and Solve reads the stored rows, so this has to run again after each
  // change of frame.rotation.
  const Vec3 ax = frame.rotation.Rotate(Vec3(1, 0, 0)), ay = frame.rotation.Rotate(Vec3(0, 1, 0)),
             az = frame.rotation.Rotate(Vec3(0, 0, 1));
  // R diag(i) Rᵀ with the local axes as R's columns.
  const Vec3 c[3] = {ax, ay, az};
  const f32 d[3] = {inverseInertia.x, inverseInertia.y, inverseInertia.z};
  for (u32 r = 0; r < 3; ++r) {
    f32 row[3] = {0, 0, 0};
    for (u32 k = 0; k < 3; ++k) {
      const f32 rk = r == 0 ? c[k].x : r == 1 ? c[k].y : c[k].z;
      row[0] += rk * d[k] * c[k].x;
      row[1] += rk * d[k] * c[k].y;
      row[2] += rk * d[k] * c[k].z;
    }
    worldInverseInertia[r] = Vec3(row[0], row[1], row[2]);
  }
}

void JiggleBody::Place(const JiggleFrame& f) {
  // Measured from the old rotation, so it must be computed before `frame` is overwritten.
  const Quat turn = (f.rotation.Normalized() * frame.rotation.Conjugate()).Normalized();
  linearVelocity = turn.Rotate(linearVelocity);
  angularVelocity = turn.Rotate(angularVelocity);
  savedLinearVelocity = turn.Rotate(savedLinearVelocity);
  savedAngularVelocity = turn.Rotate(savedAngularVelocity);
  frame = {f.position, f.rotation.Normalized()};
  // The saved state moves too; otherwise the rollback at the start of the next StepPhysics would
  // undo the placement.
  savedFrame = frame;
  UpdateWorldInverseInertia();
}

u32 JiggleSystem::AddBody(const JiggleFrame& frame, f32 mass, const Vec3& inertia, const Vec3& acceleration) {
  JiggleBody& b = m_bodies.EmplaceBack();
  b.frame = {frame.position, frame.rotation.Normalized()};
  b.savedFrame = b.frame;
  b.inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
  // An axis with almost no inertia gets 0 and cannot be turned by the solver, which avoids a huge
  // inverse. An inertia of 0.02 gives 50.
  auto inv = [](f32 i) { return i > kEpsilon ? 1.0f / i : 0.0f; };
  b.inverseInertia = mass > 0.0f ? Vec3(inv(inertia.x), inv(inertia.y), inv(inertia.z)) : Vec3();
  b.acceleration = acceleration;
  b.weightForce = acceleration * mass;
  b.UpdateWorldInverseInertia();
  return m_bodies.Size() - 1;
}

u32 JiggleSystem::AddJoint(u32 a, u32 b, const JiggleFrame& frameInA, const JiggleFrame& frameInB) {
  CORE_CHECK(a < m_bodies.Size() && b < m_bodies.Size());
  JiggleJoint& j = m_joints.EmplaceBack();
  // Bodies are held by index, so joints stay valid when the body vector grows.
  j.bodyA = a;
  j.bodyB = b;
  j.frameInA = frameInA;
  j.frameInB = frameInB;
  return m_joints.Size() - 1;
}

// ---- [SECTION] joints: refresh and rows

u32 JiggleJoint::CountRows(const JiggleBody* bodies) {
  // Must run before FillRows in the same sub-step: that method is const and uses the world frames,
  // weights, angular axes and limit states stored here.
  const JiggleBody& a = bodies[bodyA];
  const JiggleBody& b = bodies[bodyB];
  worldA = a.frame * frameInA;
  worldB = b.frame * frameInB;
  const Vec3 diff = worldB.position - worldA.position;
  const Vec3 axesA[3] = {worldA.rotation.Rotate(Vec3(1, 0, 0)), worldA.rotation.Rotate(Vec3(0, 1, 0)),
                         worldA.rotation.Rotate(Vec3(0, 0, 1))};
  for (u32 i = 0; i < 3; ++i) {
    linear[i].position = Dot(diff, axesA[i]);
    ClassifyLinear(linear[i]);
  }
  const Vec3 angles = EulerXYZ((worldA.rotation.Conjugate() * worldB.rotation).Normalized());
  angular[0].position = angles.x;
  angular[1].position = angles.y;
  angular[2].position = angles.z;
  for (JiggleAxis& axis : angular) ClassifyAngular(axis);
  const Vec3 zB = worldB.rotation.Rotate(Vec3(0, 0, 1));
  // Y stands perpendicular to B's Z and A's X, and the other two are completed from it. When both
  // frames agree, this yields the plain X, Y and Z axes.
  angularAxes[1] = Cross(zB, axesA[0]).Normalized();
  angularAxes[0] = Cross(angularAxes[1], zB).Normalized();
  angularAxes[2] = Cross(axesA[0], angularAxes[1]).Normalized();
  const f32 sum = a.inverseMass + b.inverseMass;
  // The anchor leans to the frame of the body with the larger inverse mass: 3 and 1 give weights
  // 0.75 and 0.25. Two immovable bodies share evenly, which avoids dividing by zero.
  weightA = sum > 0.0f ? a.inverseMass / sum : 0.5f;
  weightB = 1.0f - weightA;
  hasStaticBody = a.inverseMass < kEpsilon || b.inverseMass < kEpsilon;
  u32 rows = 0;
  // This condition must match the skip tests in FillRows, because Solve sizes the row buffer from
  // this count.
  for (const JiggleAxis& axis : linear) rows += axis.limitState != 0 || axis.springEnabled;
  for (const JiggleAxis& axis : angular) rows += axis.limitState != 0 || axis.springEnabled;
  return rows;
}

namespace {
// Target of a row in relative velocity (A minus B along the row), with its impulse bounds. A positive
// target moves the axis position down.
void AxisTarget(const JiggleAxis& axis, f32 fps, JiggleConstraintRow& row) {
  if (axis.limitState != 0) {
    // An error of 0.05 m at softness 1 asks for 0.2 × 60 × 0.05 = 0.6 m/s, which closes 0.01 m, a
    // fifth of the error, in one sub-step. An exceeded limit takes the row, so the spring is left
    // out meanwhile.
    row.rhs = kLimitErrorReduction * fps * axis.softness * axis.limitError;
    row.bounce = axis.bounce;
    if (axis.limitState == 1)
      row.lowerLimit = 0.0f;  // pushes back only
    else
      row.upperLimit = 0.0f;
    return;
  }
  const f32 a = axis.position * axis.stiffness;
  row.rhs = axis.damping * fps * (a * 0.1f);  // the spring as a motor towards its rest position
  // The impulse bound is the spring force times one sub-step. Position 0.1 and stiffness 50 give a
  // force of 5 and at most 0.083 per sub-step, however high the target velocity is.
  const f32 maxImpulse = std::fabs(a) / fps;
  row.lowerLimit = -maxImpulse;
  row.upperLimit = maxImpulse;
}
}  // namespace

u32 JiggleJoint::FillRows(const JiggleBody* bodies, f32 fps, JiggleConstraintRow* rows) const {
  const JiggleBody& a = bodies[bodyA];
  const JiggleBody& b = bodies[bodyB];
  const Vec3 anchor = worldA.position * weightA + worldB.position * weightB;
  const Vec3 rA = anchor - a.frame.position, rB = anchor - b.frame.position;
  u32 n = 0;
  for (u32 i = 0; i < 3; ++i) {
    const JiggleAxis& axis = linear[i];
    if (axis.limitState == 0 && !axis.springEnabled) continue;
    JiggleConstraintRow& row = rows[n++];
    // The buffer is reused between steps, so old impulses and bounds must be cleared before the
    // row is filled.
    row = JiggleConstraintRow{};
    const Vec3 dir = worldA.rotation.Rotate(i == 0 ? Vec3(1, 0, 0) : i == 1 ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    row.linearA = dir;
    row.angularA = Cross(rA, dir);
    row.angularB = Cross(rB, dir);
    AxisTarget(axis, fps, row);
  }
  // These rows leave linearA at zero, so masses drop out and only the inertias resist.
  for (u32 i = 0; i < 3; ++i) {
    const JiggleAxis& axis = angular[i];
    if (axis.limitState == 0 && !axis.springEnabled) continue;
    JiggleConstraintRow& row = rows[n++];
    row = JiggleConstraintRow{};
    row.angularA = angularAxes[i];
    row.angularB = angularAxes[i];
    AxisTarget(axis, fps, row);
  }
  return n;
}

// ---- [SECTION] the step and the solver

void JiggleSystem::StepPhysics(f32 dt) {
  // Discards the partial sub-step shown last time. Its time is still in the accumulator and is
  // simulated again below.
  if (m_hasRemainder) {
    for (JiggleBody& b : m_bodies) {
      b.frame = b.savedFrame;
      b.linearVelocity = b.savedLinearVelocity;
      b.angularVelocity = b.savedAngularVelocity;
      b.UpdateWorldInverseInertia();
    }
    m_hasRemainder = false;
  }
  m_accumulator += dt;
  u32 n = 0;
  // Starting from an empty accumulator, a dt of 0.04 gives two whole sub-steps and a remainder of
  // about 0.0067; m_lastSubSteps is then 3.
  while (m_accumulator >= kSubStep) {
    m_accumulator -= kSubStep;
    ++n;
  }
  const f32 r = m_accumulator;
  m_lastSubSteps = n + (r > 0.0f ? 1 : 0);
  if (n == 0 && r <= 0.0f) return;
  const f32 covered = static_cast<f32>(n) * kSubStep + r;
  if (m_hasDriver) {
    // Taken after the rollback, so the root starts from the end of the last whole sub-step, which
    // is where `covered` begins.
    m_driver.start = m_bodies[m_driver.body].frame;
    m_driver.end = {m_driver.target.position, m_driver.target.rotation.Normalized()};
  }
  // Added once and cleared at the end, so the same force acts in every sub-step of this call.
  for (JiggleBody& b : m_bodies) b.force += b.weightForce;
  for (u32 k = 1; k <= n; ++k) SubStep(k, covered);
  if (r > 0.0f) {
    for (JiggleBody& b : m_bodies) {
      b.savedFrame = b.frame;
      b.savedLinearVelocity = b.linearVelocity;
      b.savedAngularVelocity = b.angularVelocity;
    }
    // A full-length sub-step, of which only the share t is shown: a remainder of 0.0067 gives t =
    // 0.4. Velocities are not blended; the rollback restores them.
    SubStep(n + 1, covered);
    const f32 t = r * kFramesPerSecond;
    for (JiggleBody& b : m_bodies) b.frame = Interpolate(b.savedFrame, b.frame, t);
    m_hasRemainder = true;
  }
  for (JiggleBody& b : m_bodies) b.force = b.torque = Vec3();
}

void JiggleSystem::SubStep(u32 k, f32 covered) {
  if (m_hasDriver) {
    JiggleBody& root = m_bodies[m_driver.body];
    // The fraction may pass 1 in the extra sub-step. With 0.04 covered, sub-steps 2 and 3 sit at
    // 0.833 and 1.25, and blending them by 0.4 puts the position at 1.0, exactly on the target.
    root.frame = Interpolate(m_driver.start, m_driver.end, static_cast<f32>(k) / (60.0f * covered));
    root.UpdateWorldInverseInertia();
  }
  for (JiggleBody& b : m_bodies) {
    // Sixty sub-steps multiply up to 1 - damping, so 0.1 leaves 90% of the speed after one second.
    b.linearVelocity *= std::pow(1.0f - b.linearDamping, kSubStep);
    b.angularVelocity *= std::pow(1.0f - b.angularDamping, kSubStep);
  }
  // Velocities are solved first and then move the bodies, so the limit corrections already act in
  // this sub-step.
  Solve();
  const f32 h = kSubStep;
  for (JiggleBody& b : m_bodies) {
    if (b.inverseMass <= 0.0f) continue;
    b.frame.position += b.linearVelocity * h;
    f32 w = b.angularVelocity.Length();
    Vec3 axisPart;
    // Caps the turn of one sub-step at 45°. Only the rotation applied here is limited; the stored
    // angular velocity stays as it is.
    if (w * h > kPi * 0.25f) {
      axisPart = b.angularVelocity * (kMaxAngularSpeed / w);
      w = kMaxAngularSpeed;
    } else {
      axisPart = b.angularVelocity;
    }
    // This is sin(wh/2)/w. Below 0.001 rad/s the first two series terms replace it, so a body at
    // rest gets h/2 instead of 0/0.
    const f32 f = w < 0.001f ? 0.008333334f - 9.6450634e-8f * w * w : std::sin(w * h * 0.5f) / w;
    const Quat dq(axisPart.x * f, axisPart.y * f, axisPart.z * f, std::cos(w * h * 0.5f));
    // The turn multiplies from the left because the angular velocity is in world space.
    b.frame.rotation = (dq * b.frame.rotation).Normalized();
    b.UpdateWorldInverseInertia();
  }
}

void JiggleSystem::Solve() {
  // Slot 0: the shared fixed body.
  m_slots.Resize(1);
  m_slots[0] = {Vec3(), Vec3(), Vec3(), Vec3(), 0.0f, nullptr};
  for (JiggleBody& b : m_bodies) {
    // Immovable bodies share slot 0, whose velocity is zero, so a driven root influences its
    // joints by its position only.
    if (b.inverseMass <= 0.0f) {
      b.solverIndex = 0;
      continue;
    }
    b.solverIndex = static_cast<i32>(m_slots.Size());
    const Vec3 v = b.linearVelocity + b.force * (b.inverseMass * kSubStep);
    const Vec3 w = b.angularVelocity + Mul3(b.worldInverseInertia, b.torque) * kSubStep;
    m_slots.PushBack({v, w, Vec3(), Vec3(), b.inverseMass, b.worldInverseInertia});
  }
  u32 total = 0;
  // Counting comes first so that the buffer reaches its full size before FillRows writes into it
  // through a raw pointer.
  for (JiggleJoint& j : m_joints) total += j.CountRows(m_bodies.Data());
  m_rows.Resize(total);
  u32 at = 0;
  for (JiggleJoint& j : m_joints) {
    const u32 first = at;
    const u32 count = j.FillRows(m_bodies.Data(), kFramesPerSecond, m_rows.Data() + first);
    for (u32 i = first; i < first + count; ++i) {
      m_rows[i].slotA = static_cast<u32>(m_bodies[j.bodyA].solverIndex);
      m_rows[i].slotB = static_cast<u32>(m_bodies[j.bodyB].solverIndex);
    }
    at += count;
  }
  for (JiggleConstraintRow& row : m_rows) {
    const Slot& a = m_slots[row.slotA];
    const Slot& b = m_slots[row.slotB];
    row.responseA = a.worldInverseInertia ? Mul3(a.worldInverseInertia, row.angularA) : Vec3();
    row.responseB = b.worldInverseInertia ? Mul3(b.worldInverseInertia, row.angularB) : Vec3();
    const f32 k = a.inverseMass * Dot(row.linearA, row.linearA) + b.inverseMass * Dot(row.linearA, row.linearA) +
                  Dot(row.angularA, row.responseA) + Dot(row.angularB, row.responseB);
    // Zero when neither side can respond, as between two immovable bodies; the row then produces
    // no impulse.
    row.inverseEffectiveMass = std::fabs(k) > kEpsilon ? 1.0f / k : 0.0f;
    const f32 relative = Dot(row.linearA, a.linear) + Dot(row.angularA, a.angular) - Dot(row.linearA, b.linear) -
                         Dot(row.angularB, b.angular);
    f32 target = row.rhs;
    if (row.bounce > 0.0f) {  // an approaching axis is sent back with a share of its speed
      // A zero lower bound marks an axis above its upper limit, where a negative relative velocity
      // means it is still moving outward. At -2 with bounce 0.5 the target becomes at least 1.
      if (row.lowerLimit == 0.0f && relative < 0.0f) target = std::fmax(target, -row.bounce * relative);
      if (row.upperLimit == 0.0f && relative > 0.0f) target = std::fmin(target, -row.bounce * relative);
    }
    // From here on rhs is an impulse, no longer a velocity.
    row.rhs = (target - relative) * row.inverseEffectiveMass;
  }
  // Each row sees the changes made by the rows before it and disturbs them in turn, so the passes
  // repeat to spread the impulses along a chain.
  for (u32 iteration = 0; iteration < kIterations; ++iteration) {
    for (JiggleConstraintRow& row : m_rows) {
      Slot& a = m_slots[row.slotA];
      Slot& b = m_slots[row.slotB];
      const f32 along = Dot(row.linearA, a.deltaLinear) + Dot(row.angularA, a.deltaAngular) -
                        Dot(row.linearA, b.deltaLinear) - Dot(row.angularB, b.deltaAngular);
      f32 delta = row.rhs - row.accumulated * row.cfm - along * row.inverseEffectiveMass;
      f32 next = row.accumulated + delta;
      // The running total is clamped, not the single change, so a later pass can take back earlier
      // impulse. With a lower bound of 0, a total of 0.5 and a change of -0.8 end at 0, and only
      // -0.5 is applied.
      next = next < row.lowerLimit ? row.lowerLimit : next > row.upperLimit ? row.upperLimit : next;
      delta = next - row.accumulated;
      row.accumulated = next;
      // Slot 0 must stay at zero, since every immovable body reads it.
      if (row.slotA != 0) {
        a.deltaLinear += row.linearA * (a.inverseMass * delta);
        a.deltaAngular += row.responseA * delta;
      }
      if (row.slotB != 0) {
        b.deltaLinear -= row.linearA * (b.inverseMass * delta);
        b.deltaAngular -= row.responseB * delta;
      }
    }
  }
  for (JiggleBody& b : m_bodies) {
    // Bodies in slot 0 keep their own velocities. The index is reset for all, as slots are handed
    // out anew in each sub-step.
    if (b.solverIndex > 0) {
      const Slot& s = m_slots[static_cast<u32>(b.solverIndex)];
      b.linearVelocity = s.linear + s.deltaLinear;
      b.angularVelocity = s.angular + s.deltaAngular;
    }
    b.solverIndex = -1;
  }
}
