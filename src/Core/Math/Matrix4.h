// 4 x 4 single-precision matrices: four rows of four floats, row-major. Rows 0-2 are the axes, row 3
// the translation; points are row vectors (p' = p . M), so a child's matrix times its parent's gives
// the child's world matrix.
//
// The shared constants (`Identity`, `Zero`) are built once on first use (thread-safe local statics).
// Invariant checks (unit rotations and directions) are debug traps. Plain values; no thread rules.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct alignas(16) Matrix4 {
  f32 m[4][4] = {};  // m[row][column]

  constexpr Matrix4() = default;
  constexpr Matrix4(const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3) {
    SetRow(0, r0);
    SetRow(1, r1);
    SetRow(2, r2);
    SetRow(3, r3);
  }

  static const Matrix4& Identity();
  static const Matrix4& Zero();

  constexpr Vec4 Row(u32 r) const { return {m[r][0], m[r][1], m[r][2], m[r][3]}; }
  constexpr void SetRow(u32 r, const Vec4& v) {
    m[r][0] = v.x;
    m[r][1] = v.y;
    m[r][2] = v.z;
    m[r][3] = v.w;
  }
  // Row r's x, y, z with w 0: an axis (r = 0-2) or the translation (r = 3).
  constexpr Vec3 Axis(u32 r) const { return {m[r][0], m[r][1], m[r][2], 0.0f}; }
  constexpr Vec3 Translation() const { return Axis(3); }
  constexpr void SetAxis(u32 r, const Vec3& v, f32 w) { SetRow(r, Vec4(v, w)); }

  constexpr bool operator==(const Matrix4& o) const {
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c)
        if (m[r][c] != o.m[r][c]) return false;
    return true;
  }

  // a . b: with row vectors, a applied first, then b.
  friend Matrix4 operator*(const Matrix4& a, const Matrix4& b);

  // p . M with p = (x, y, z, 1); the result's w is 0.
  Vec3 TransformPoint(const Vec3& p) const;
  // v . M with v = (x, y, z, 0): the axes only.
  Vec3 TransformVector(const Vec3& v) const;
  Vec4 Transform(const Vec4& v) const;
  Matrix4 Transposed() const;

  // Rows = the rotation's axes times the scale components, row 3 = translation + (0, 0, 0, 1): out =
  // S x R(q) with S holding scale x, y, z on its diagonal and the scale's fourth component elsewhere
  // in rows 0-2 (a plain diagonal for the usual w = 0). The rotation's squared length must be within
  // 1e-4 of 1 (debug trap).
  static Matrix4 Compose(const Vec4& scale, const Quat& rotation, const Vec4& translation);
  static Matrix4 Compose(const Vec3& scale, const Quat& rotation, const Vec3& translation) {
    return Compose(Vec4(scale.x, scale.y, scale.z, scale.w), rotation,
                   Vec4(translation.x, translation.y, translation.z, translation.w));
  }
  static void Compose(Matrix4& out, const Vec4& scale, const Quat& rotation, const Vec4& translation) {
    out = Compose(scale, rotation, translation);
  }
  // Compose of a record's scale, rotation and position (any record with those members).
  template <typename Record>
  static Matrix4 FromPositionRotationScale(const Record& r) {
    return Compose(r.scale, r.rotation, r.position);
  }

  // General inverse by cofactors; a zero determinant gives the zero matrix.
  static Matrix4 Inverse(const Matrix4& a);
  static void Inverse(const Matrix4& a, Matrix4& out) { out = Inverse(a); }
  f32 Determinant() const;

  // The lengths of the three axis rows.
  Vec3 GetScale() const;
  // Normalises each axis row in place; a row whose squared length is at most 1e-12 becomes zero.
  Matrix4& Orthonormalize();

  // For a rigid M its inverse: the upper 3x3 transposed, row 3 = -(t . row j) for j = 0-2, fourth
  // column (0, 0, 0, 1). M's fourth column is never read; scale or shear is not detected.
  static Matrix4 ToTransposed3x4(const Matrix4& a);

  // Basis whose third axis is the negated unit direction: up = +Y, or +X when |dot(d, up)| is within
  // 0.01 of 1; row0 = normalise(cross(up, row2)), row1 = cross(row2, row0), row3 = (0, 0, 0, 1).
  // |d|^2 must be within 0.01 of 1 (debug trap).
  static Matrix4 FromDirection(const Vec3& direction);

  // The engine's Euler rotation, degrees: rows (cr cy - sr sp sy, cy sr + sp cr sy, -sy cp),
  // (-sr cp, cr cp, sp), (sr sp cy + cr sy, sr sy - sp cr cy, cy cp); yaw about y, pitch about x,
  // roll about z; equal to the matrix of `Quat::FromYawPitchRoll`.
  static Matrix4 FromEulerDegrees(f32 yaw, f32 pitch, f32 roll);
  // The same convention with the angles in radians (the inverse of `ToYawPitchRoll`).
  static Matrix4 FromYawPitchRoll(f32 yaw, f32 pitch, f32 roll);
  // The inverse, in degrees: elements within 1e-5 of 0 count as 0 and above 0.99999 in magnitude as
  // +-1; at pitch +-90 the yaw is 0 and the roll takes the rest. Result (yaw, pitch, roll).
  Vec3 ToEulerDegrees() const;
  // The same in radians (pitch +-pi/2 at the poles).
  Vec3 ToYawPitchRoll() const;

  // Left-handed view matrix for row vectors: forward = normalise(target - eye), right =
  // normalise(cross(up, forward)), up' = cross(forward, right) as columns 0-2; last row
  // (-dot(eye, right), -dot(eye, up'), -dot(eye, forward), 1); last column (0, 0, 0, 1). A vector
  // whose squared length is at most 1e-12 becomes zero instead of being normalised.
  static Matrix4 LookAtLH(const Vec3& eye, const Vec3& target, const Vec3& up);
  static void LookAtLH(Matrix4& out, const Vec3& eye, const Vec3& target, const Vec3& up) {
    out = LookAtLH(eye, target, up);
  }
  static Matrix4 LookAt(const Vec3& eye, const Vec3& target, const Vec3& up) { return LookAtLH(eye, target, up); }
};
static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen floats");

// Other names of the same functions.
inline Matrix4 EulerToMatrix(f32 yawDeg, f32 pitchDeg, f32 rollDeg) {
  return Matrix4::FromEulerDegrees(yawDeg, pitchDeg, rollDeg);
}
inline void MatrixFromYawPitchRoll(Matrix4& out, f32 yawDeg, f32 pitchDeg, f32 rollDeg) {
  out = Matrix4::FromEulerDegrees(yawDeg, pitchDeg, rollDeg);
}
inline Vec3 MatrixToEuler(const Matrix4& m) { return m.ToEulerDegrees(); }
inline Matrix4 LookAtLH(const Vec3& eye, const Vec3& target, const Vec3& up) {
  return Matrix4::LookAtLH(eye, target, up);
}
inline Matrix4 MakeLookAtMatrix(const Vec3& eye, const Vec3& target, const Vec3& up) {
  return Matrix4::LookAtLH(eye, target, up);
}
inline void MatrixLookAt(Matrix4& out, const Vec3& eye, const Vec3& target, const Vec3& up) {
  out = Matrix4::LookAtLH(eye, target, up);
}
