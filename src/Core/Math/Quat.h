// Rotation quaternions (x, y, z, w) and the engine's angle conventions.
//
// Products are Hamilton products: q * r applies r first, then q; rotating v gives q v q* with 0 as the
// result's fourth component. Matrices are row-major with row vectors (see Matrix4.h); the
// quaternion-to-matrix rows of `Quat::ToMatrix` are the one conversion the whole layer uses.
//
// Yaw-pitch-roll (degrees) is the engine's one Euler convention: yaw turns about y, pitch about x,
// roll about z, and `Quat::FromYawPitchRoll` equals `Matrix4::FromEulerDegrees` turned into a
// quaternion. `Quat::FromEuler` (radians, x then y then z) is a different convention used by effects.
// Validity checks on unit length are debug traps (broken invariants of the caller). Plain values; no
// thread rules.
#pragma once
#include <cmath>

#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct Matrix4;

struct alignas(16) Quat {
  f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  constexpr Quat() = default;
  constexpr Quat(f32 m_x, f32 m_y, f32 m_z, f32 m_w) : x(m_x), y(m_y), z(m_z), w(m_w) {}

  static constexpr Quat Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

  constexpr f32 LengthSq() const { return x * x + y * y + z * z + w * w; }
  f32 Length() const { return std::sqrt(LengthSq()); }
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w); }
  // Finite and of unit length within 0.01: the rule a transform's rotation must keep.
  bool IsUnit() const { return IsFinite() && std::fabs(Length() - 1.0f) < 0.01f; }
  // |length^2 - 1| below `tolerance` (1e-4 where matrices are built from it).
  bool IsUnitSq(f32 tolerance) const { return std::fabs(LengthSq() - 1.0f) < tolerance; }

  constexpr Quat Conjugate() const { return {-x, -y, -z, w}; }
  // Unit length; the identity when the squared length is at most 1e-12.
  Quat Normalized() const;

  constexpr Quat operator-() const { return {-x, -y, -z, -w}; }
  constexpr bool operator==(const Quat& o) const = default;

  // Hamilton product a * b: applies b first, then a.
  friend constexpr Quat operator*(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }

  // q v q* with v taken as (x, y, z, 0); the result's w is 0.
  Vec3 Rotate(const Vec3& v) const;
  // The same with the conjugate: into the frame the rotation describes.
  Vec3 InverseRotate(const Vec3& v) const { return Conjugate().Rotate(v); }

  // The rotation matrix (rows 0-2 the rotated axes, row 3 (0, 0, 0, 1)).
  Matrix4 ToMatrix() const;

  // Of the upper 3x3 rows of a matrix: the trace method when the trace is positive, else from the
  // largest diagonal element (successors {1, 2, 0}). Not normalised: unit for orthonormal rows.
  static Quat FromMatrix(const Matrix4& m);
  static Quat FromRows(const Vec3& row0, const Vec3& row1, const Vec3& row2);

  // Degrees (a0, a1, a2) = (yaw, pitch, roll); each angle halved; with p, q and r the halves of the
  // second, first and third angle: x = sp cr cq - cp sr sq, y = sp sr cq + cp cr sq,
  // z = cp sr cq + sp cr sq, w = cp cr cq - sp sr sq.
  static Quat FromYawPitchRoll(f32 yawDeg, f32 pitchDeg, f32 rollDeg);
  static Quat FromEulerDegrees(f32 a0, f32 a1, f32 a2) { return FromYawPitchRoll(a0, a1, a2); }
  // The same convention in radians.
  static Quat FromYawPitchRollRadians(f32 yaw, f32 pitch, f32 roll);
  // The inverse: (yaw, pitch, roll) in degrees as `Matrix4::ToEulerDegrees` of the rotation matrix;
  // the quaternion must be of unit length within 1e-4 (debug trap).
  Vec3 ToYawPitchRoll() const;
  Vec3 ToEulerDegrees() const { return ToYawPitchRoll(); }

  // Radians (ax, ay, az): about x by ax, then about y by ay, then about z by az
  // (qz(az) * qy(ay) * qx(ax)).
  static Quat FromEuler(f32 ax, f32 ay, f32 az);

  // Rotation by `angle` radians about a unit axis.
  static Quat FromAxisAngle(const Vec3& axis, f32 angle);

  // Spherical blend along the shorter arc (`to` negated when the cosine is below 0); a normalised
  // linear blend when |cos| > 0.94; the identity when the result degenerates. t is not clamped.
  static Quat Slerp(const Quat& from, const Quat& to, f32 t);
  static void Slerp(Quat& out, const Quat& from, const Quat& to, f32 t) { out = Slerp(from, to, t); }

  // Spline through q1 .. q2 with q0 and q3 as outer controls:
  // A1 = slerp(q0, q1, t + 1), A2 = slerp(q1, q2, t), A3 = slerp(q2, q3, t - 1),
  // B1 = slerp(A1, A2, t / 2 + 0.5), B2 = slerp(A2, A3, t / 2), result slerp(B1, B2, t).
  static Quat CatmullRom(f32 t, const Quat& q0, const Quat& q1, const Quat& q2, const Quat& q3);
};
static_assert(sizeof(Quat) == 16, "Quat is four floats");

// When x^2 + y^2 + z^2 > 0: angle 2 acos(w clamped to [-1, 1]) and axis (x, y, z) over its length;
// else angle 0 and axis (1, 0, 0). Angle in radians.
void QuatToAxisAngle(const Quat& q, Vec3& axis, f32& angle);

// Three angles in radians (yaw, pitch, roll) -> the rotation quaternion and the three rows of its
// matrix (each row's w 0).
void RotationFromYawPitchRoll(f32 yaw, f32 pitch, f32 roll, Quat& rotation, Vec3 rows[3]);

// Other names of the same conversions.
inline Quat EulerToQuaternion(f32 yawDeg, f32 pitchDeg, f32 rollDeg) {
  return Quat::FromYawPitchRoll(yawDeg, pitchDeg, rollDeg);
}
Quat MatrixToQuaternion(const Matrix4& m);
