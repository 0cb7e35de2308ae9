/*
 * Converts rotations between quaternions, matrices, Euler angles and axis-angle form, and blends
 * between them. Degrees are converted to radians before the yaw-pitch-roll builder runs, while
 * reading those angles back goes through the rotation matrix. Both routes from a matrix end in
 * FromRows, and CatmullRom is built wholly from Slerp. The functions keep no state, and several
 * rely on unit-length input without checking it.
 */
#include "Core/Math/Quat.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Math/Angles.h"
#include "Core/Math/Matrix4.h"

// A NaN component makes the comparison false, so the result is NaN, not the identity.
Quat Quat::Normalized() const {
  const f32 sq = LengthSq();
  if (sq <= 1e-12f) return Identity();
  const f32 inv = 1.0f / std::sqrt(sq);
  return {x * inv, y * inv, z * inv, w * inv};
}

Vec3 Quat::Rotate(const Vec3& v) const {
  const Quat p(v.x, v.y, v.z, 0.0f);
  const Quat r = (*this * p) * Conjugate();
  return {r.x, r.y, r.z, 0.0f};
}

Matrix4 Quat::ToMatrix() const {
  const f32 xx = x * x, yy = y * y, zz = z * z;
  const f32 xy = x * y, xz = x * z, yz = y * z;
  const f32 wx = w * x, wy = w * y, wz = w * z;
  Matrix4 r;
  r.SetRow(0, {1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f});
  r.SetRow(1, {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f});
  r.SetRow(2, {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f});
  r.SetRow(3, {0.0f, 0.0f, 0.0f, 1.0f});
  return r;
}

Quat Quat::FromRows(const Vec3& row0, const Vec3& row1, const Vec3& row2) {
  const f32 e[3][3] = {{row0.x, row0.y, row0.z}, {row1.x, row1.y, row1.z}, {row2.x, row2.y, row2.z}};
  const f32 trace = e[0][0] + e[1][1] + e[2][2];
  Quat q;
  // For orthonormal rows the trace is 4w^2 - 1, so s is 2|w| and each difference below is 4w times
  // one component. The identity has trace 3: s = 2, w = 1, k = 0.25.
  if (trace > 0.0f) {
    const f32 s = std::sqrt(trace + 1.0f);
    q.w = 0.5f * s;
    const f32 k = 0.5f / s;
    q.x = (e[1][2] - e[2][1]) * k;
    q.y = (e[2][0] - e[0][2]) * k;
    q.z = (e[0][1] - e[1][0]) * k;
    return q;
  }
  static constexpr u32 kNext[3] = {1, 2, 0};
  u32 i = 0;
  // Starting from the largest diagonal element keeps the divisor s away from zero for a rotation.
  // A half turn about x has diagonal (1, -1, -1): i = 0, s = 2, giving (1, 0, 0, 0).
  if (e[1][1] > e[0][0]) i = 1;
  if (e[2][2] > e[i][i]) i = 2;
  const u32 j = kNext[i];
  const u32 k = kNext[j];
  f32 v[3];
  const f32 s = std::sqrt(e[i][i] - e[j][j] - e[k][k] + 1.0f);
  v[i] = 0.5f * s;
  // A zero s only comes from a degenerate (zero) block; keep the result finite.
  const f32 h = s != 0.0f ? 0.5f / s : 0.0f;
  q.w = (e[j][k] - e[k][j]) * h;
  v[j] = (e[i][j] + e[j][i]) * h;
  v[k] = (e[i][k] + e[k][i]) * h;
  q.x = v[0];
  q.y = v[1];
  q.z = v[2];
  return q;
}

Quat Quat::FromMatrix(const Matrix4& m) { return FromRows(m.Axis(0), m.Axis(1), m.Axis(2)); }

Quat MatrixToQuaternion(const Matrix4& m) { return Quat::FromMatrix(m); }

// Expanded form of qz(roll) * qx(pitch) * qy(yaw), so yaw is applied first and roll last.
Quat Quat::FromYawPitchRollRadians(f32 yaw, f32 pitch, f32 roll) {
  const f32 q = yaw * 0.5f, p = pitch * 0.5f, r = roll * 0.5f;
  const f32 sp = std::sin(p), cp = std::cos(p);
  const f32 sq = std::sin(q), cq = std::cos(q);
  const f32 sr = std::sin(r), cr = std::cos(r);
  return {sp * cr * cq - cp * sr * sq, sp * sr * cq + cp * cr * sq, cp * sr * cq + sp * cr * sq,
          cp * cr * cq - sp * sr * sq};
}

Quat Quat::FromYawPitchRoll(f32 yawDeg, f32 pitchDeg, f32 rollDeg) {
  return FromYawPitchRollRadians(DegToRad(yawDeg), DegToRad(pitchDeg), DegToRad(rollDeg));
}

Vec3 Quat::ToYawPitchRoll() const {
  CORE_DEBUG_CHECK(IsFinite() && IsUnitSq(1e-4f));
  return ToMatrix().ToEulerDegrees();
}

Quat Quat::FromEuler(f32 ax, f32 ay, f32 az) {
  const f32 a = ax * 0.5f, b = ay * 0.5f, g = az * 0.5f;
  const f32 sa = std::sin(a), ca = std::cos(a);
  const f32 sb = std::sin(b), cb = std::cos(b);
  const f32 sg = std::sin(g), cg = std::cos(g);
  return {cg * cb * sa - sg * sb * ca, cg * sb * ca + sg * cb * sa, sg * cb * ca - cg * sb * sa,
          cg * cb * ca + sg * sb * sa};
}

// The axis is not normalised here; any other length than 1 gives a non-unit quaternion unless the
// sine is 0.
Quat Quat::FromAxisAngle(const Vec3& axis, f32 angle) {
  const f32 h = angle * 0.5f;
  const f32 s = std::sin(h);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

Quat Quat::Slerp(const Quat& from, const Quat& to, f32 t) {
  f32 cosine = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
  Quat b = to;
  // q and -q are the same rotation, so flipping one end picks the shorter arc without changing the
  // target.
  if (cosine < 0.0f) {
    cosine = -cosine;
    b = -to;
  }
  f32 k0, k1;
  // Close to 1 the sine of the angle tends to 0 and its reciprocal blows up. At the 0.94 limit the
  // sine is still about 0.34.
  if (cosine > 0.94f) {
    k0 = 1.0f - t;
    k1 = t;
  } else {
    const f32 angle = std::acos(cosine);
    const f32 inv = 1.0f / std::sin(angle);
    k0 = std::sin((1.0f - t) * angle) * inv;
    k1 = std::sin(t * angle) * inv;
  }
  const Quat r(from.x * k0 + b.x * k1, from.y * k0 + b.y * k1, from.z * k0 + b.z * k1, from.w * k0 + b.w * k1);
  if (cosine > 0.94f) return r.Normalized();  // identity when the blend degenerates
  // NaN input fails both cosine comparisons, reaches this branch and ends here as the identity.
  if (!r.IsFinite() || r.LengthSq() <= 1e-12f) return Identity();
  return r;
}

// Needs Slerp to extrapolate, since t + 1 and t - 1 leave [0, 1]. For unit keys, t = 0 collapses
// the blends to q1 and t = 1 to q2, up to sign.
Quat Quat::CatmullRom(f32 t, const Quat& q0, const Quat& q1, const Quat& q2, const Quat& q3) {
  const Quat a1 = Slerp(q0, q1, t + 1.0f);
  const Quat a2 = Slerp(q1, q2, t);
  const Quat a3 = Slerp(q2, q3, t - 1.0f);
  const Quat b1 = Slerp(a1, a2, t * 0.5f + 0.5f);
  const Quat b2 = Slerp(a2, a3, t * 0.5f);
  return Slerp(b1, b2, t);
}

void QuatToAxisAngle(const Quat& q, Vec3& axis, f32& angle) {
  const f32 sq = q.x * q.x + q.y * q.y + q.z * q.z;
  if (sq > 0.0f) {
    // Rounding can push w just past 1, where acos returns NaN. A negative w gives an angle above
    // pi, not the shorter turn the other way.
    const f32 w = q.w < -1.0f ? -1.0f : q.w > 1.0f ? 1.0f : q.w;
    angle = 2.0f * std::acos(w);
    const f32 inv = 1.0f / std::sqrt(sq);
    axis = {q.x * inv, q.y * inv, q.z * inv, 0.0f};
  } else {
    angle = 0.0f;
    axis = {1.0f, 0.0f, 0.0f, 0.0f};
  }
}

void RotationFromYawPitchRoll(f32 yaw, f32 pitch, f32 roll, Quat& rotation, Vec3 rows[3]) {
  rotation = Quat::FromYawPitchRollRadians(yaw, pitch, roll);
  const Matrix4 m = rotation.ToMatrix();
  for (u32 i = 0; i < 3; ++i) rows[i] = m.Axis(i);
}
