/*
 * Builds, combines, inverts and decomposes 4x4 matrices for row vectors: a vector multiplies from
 * the left, rows 0 to 2 are the axes and row 3 is the translation. In a product a * b, a therefore
 * acts first. The angle functions form a pair, with ToYawPitchRoll reading back the elements that
 * FromYawPitchRoll writes.
 */
#include "Core/Math/Matrix4.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Math/Angles.h"

const Matrix4& Matrix4::Identity() {
  static const Matrix4 kIdentity = [] {
    Matrix4 r;
    for (u32 i = 0; i < 4; ++i) r.m[i][i] = Vec4::UnitW.w;
    return r;
  }();
  return kIdentity;
}

const Matrix4& Matrix4::Zero() {
  // Relies on default construction giving zeros, as does Identity, which writes only the diagonal.
  static const Matrix4 kZero;
  return kZero;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// The fourth column is ignored and nothing is divided by w, so a projection needs Transform
// instead.
Vec3 Matrix4::TransformPoint(const Vec3& p) const {
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2], 0.0f};
}

Vec3 Matrix4::TransformVector(const Vec3& v) const {
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2], 0.0f};
}

Vec4 Matrix4::Transform(const Vec4& v) const {
  f32 o[4];
  for (u32 j = 0; j < 4; ++j) o[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + v.w * m[3][j];
  return {o[0], o[1], o[2], o[3]};
}

Matrix4 Matrix4::Transposed() const {
  Matrix4 r;
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
  return r;
}

// Scale acts first, then rotation, then translation. The scale's w fills the off-diagonal places,
// so it must be 0 or the axes mix; the translation's w must be 0 for the last row to end in 1.
Matrix4 Matrix4::Compose(const Vec4& scale, const Quat& rotation, const Vec4& translation) {
  CORE_DEBUG_CHECK(rotation.IsUnitSq(1e-4f));
  const Matrix4 rot = rotation.ToMatrix();
  const f32 s[3][4] = {
      {scale.x, scale.w, scale.w, scale.w}, {scale.w, scale.y, scale.w, scale.w}, {scale.w, scale.w, scale.z, scale.w}};
  Matrix4 r;
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 4; ++j)
      r.m[i][j] = s[i][0] * rot.m[0][j] + s[i][1] * rot.m[1][j] + s[i][2] * rot.m[2][j] + s[i][3] * rot.m[3][j];
  r.SetRow(3, translation + Vec4::UnitW);
  return r;
}

namespace {

// The 2x2 minors of the top (s) and bottom (c) row pairs; the determinant and the cofactors of
// the inverse are both built from them (Laplace expansion).
struct RowPairMinors {
  f32 s0, s1, s2, s3, s4, s5;
  f32 c0, c1, c2, c3, c4, c5;

  explicit RowPairMinors(const f32 (&m)[4][4])
      : s0(m[0][0] * m[1][1] - m[1][0] * m[0][1]),
        s1(m[0][0] * m[1][2] - m[1][0] * m[0][2]),
        s2(m[0][0] * m[1][3] - m[1][0] * m[0][3]),
        s3(m[0][1] * m[1][2] - m[1][1] * m[0][2]),
        s4(m[0][1] * m[1][3] - m[1][1] * m[0][3]),
        s5(m[0][2] * m[1][3] - m[1][2] * m[0][3]),
        c0(m[2][0] * m[3][1] - m[3][0] * m[2][1]),
        c1(m[2][0] * m[3][2] - m[3][0] * m[2][2]),
        c2(m[2][0] * m[3][3] - m[3][0] * m[2][3]),
        c3(m[2][1] * m[3][2] - m[3][1] * m[2][2]),
        c4(m[2][1] * m[3][3] - m[3][1] * m[2][3]),
        c5(m[2][2] * m[3][3] - m[3][2] * m[2][3]) {}

  f32 Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

}  // namespace

f32 Matrix4::Determinant() const { return RowPairMinors(m).Determinant(); }

Matrix4 Matrix4::Inverse(const Matrix4& a) {
  const auto& m = a.m;
  const RowPairMinors k(m);
  // Binds by position, so these names must follow the declaration order of the members in
  // RowPairMinors.
  const auto [s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5] = k;
  const f32 det = k.Determinant();
  // A singular matrix, or one whose determinant overflows or is NaN, gives the zero matrix. The
  // test is for exact zero, so a nearly singular matrix is still inverted.
  if (det == 0.0f || !std::isfinite(det)) return Zero();
  const f32 inv = 1.0f / det;
  Matrix4 r;
  auto& o = r.m;
  // Cofactors over the determinant. Columns 0 and 1 combine the bottom minors with rows 1 and 0,
  // columns 2 and 3 the top minors with rows 3 and 2.
  o[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
  o[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
  o[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
  o[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
  o[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
  o[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
  o[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
  o[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
  o[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
  o[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
  o[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
  o[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
  o[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
  o[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
  o[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
  o[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
  return r;
}

// Lengths carry no sign, so a mirrored axis reports a positive scale.
Vec3 Matrix4::GetScale() const { return {Axis(0).Length(), Axis(1).Length(), Axis(2).Length(), 0.0f}; }

// Brings each axis row to unit length on its own; the angles between the rows stay as they were.
Matrix4& Matrix4::Orthonormalize() {
  for (u32 r = 0; r < 3; ++r) {
    const Vec3 a = Axis(r);
    const f32 sq = a.LengthSq();
    // A row no longer than about 1e-6 becomes zero instead of being blown up by the division.
    if (sq <= 1e-12f) {
      SetRow(r, Vec4());
      continue;
    }
    const f32 inv = 1.0f / std::sqrt(sq);
    m[r][0] = a.x * inv;
    m[r][1] = a.y * inv;
    m[r][2] = a.z * inv;
  }
  return *this;
}

// The inverse of a rigid transform, valid only for unit, perpendicular axes: the rotation is
// transposed and the translation is projected on each axis and negated. With identity axes,
// translation (5, 0, 0) becomes (-5, 0, 0).
Matrix4 Matrix4::ToTransposed3x4(const Matrix4& a) {
  Matrix4 r;
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
  for (u32 j = 0; j < 3; ++j) r.m[3][j] = -(a.m[3][0] * a.m[j][0] + a.m[3][1] * a.m[j][1] + a.m[3][2] * a.m[j][2]);
  r.m[3][3] = 1.0f;
  return r;
}

Matrix4 Matrix4::FromDirection(const Vec3& d) {
  CORE_DEBUG_CHECK(std::fabs(d.LengthSq() - 1.0f) <= 0.01f);
  Vec3 up = WorldAxes::Up;
  // Within about 8 degrees of the up axis the cross product below would get too short, so x stands
  // in for up.
  if (std::fabs(std::fabs(Dot(d, up)) - 1.0f) <= 0.01f) up = Vec3(1.0f, 0.0f, 0.0f);
  const Vec3 row2(-d.x, -d.y, -d.z);
  const Vec3 row0 = Cross(up, row2).Normalized();
  // Needs no normalising, as both factors are unit length and perpendicular.
  const Vec3 row1 = Cross(row2, row0);
  return Matrix4(Vec4(row0, 0.0f), Vec4(row1, 0.0f), Vec4(row2, 0.0f), Vec4::UnitW);
}

// For row vectors this is yaw about y, then pitch about x, then roll about z. Element [1][2] is
// the plain sine of the pitch, which ToYawPitchRoll starts from.
Matrix4 Matrix4::FromYawPitchRoll(f32 yaw, f32 pitch, f32 roll) {
  const f32 sy = std::sin(yaw), cy = std::cos(yaw);
  const f32 sp = std::sin(pitch), cp = std::cos(pitch);
  const f32 sr = std::sin(roll), cr = std::cos(roll);
  return Matrix4(Vec4(cr * cy - sr * sp * sy, cy * sr + sp * cr * sy, -sy * cp, 0.0f),
                 Vec4(-sr * cp, cr * cp, sp, 0.0f), Vec4(sr * sp * cy + cr * sy, sr * sy - sp * cr * cy, cy * cp, 0.0f),
                 Vec4::UnitW);
}

Matrix4 Matrix4::FromEulerDegrees(f32 yaw, f32 pitch, f32 roll) {
  return FromYawPitchRoll(DegToRad(yaw), DegToRad(pitch), DegToRad(roll));
}

namespace {
// Rounding noise near 0 and +-1 would otherwise pick the wrong branch at the poles.
f32 Snap(f32 e) {
  if (std::fabs(e) < 1e-5f) return 0.0f;
  // Also pulls values slightly beyond 1 back to it, which keeps asin within its domain and lets
  // the pole test compare exactly.
  if (e > 0.99999f) return 1.0f;
  if (e < -0.99999f) return -1.0f;
  return e;
}
}  // namespace

Vec3 Matrix4::ToYawPitchRoll() const {
  const f32 m12 = Snap(m[1][2]);
  const f32 pitch = std::asin(m12);
  // At the poles the cosine of the pitch is 0 and only a combination of yaw and roll is left, so
  // roll takes it all. Yaw 30, pitch 90, roll 20 degrees comes back as yaw 0, roll 50.
  if (m12 == 1.0f || m12 == -1.0f) return {0.0f, pitch, std::atan2(Snap(m[0][1]), Snap(m[0][0])), 0.0f};
  const f32 yaw = std::atan2(-Snap(m[0][2]), Snap(m[2][2]));
  const f32 roll = std::atan2(-Snap(m[1][0]), Snap(m[1][1]));
  return {yaw, pitch, roll, 0.0f};
}

Vec3 Matrix4::ToEulerDegrees() const {
  const Vec3 r = ToYawPitchRoll();
  return {RadToDeg(r.x), RadToDeg(r.y), RadToDeg(r.z), 0.0f};
}

// The camera axes go into the columns, and row 3 moves the eye to the origin. With the eye at (0,
// 0, -5), the target at the origin and y up, the target lands at z = 5. Up must not be parallel to
// the viewing direction, or the cross product vanishes.
Matrix4 Matrix4::LookAtLH(const Vec3& eye, const Vec3& target, const Vec3& up) {
  const Vec3 f = (target - eye).Normalized();
  const Vec3 r = Cross(up, f).Normalized();
  const Vec3 u = Cross(f, r);
  return Matrix4(Vec4(r.x, u.x, f.x, 0.0f), Vec4(r.y, u.y, f.y, 0.0f), Vec4(r.z, u.z, f.z, 0.0f),
                 Vec4(-Dot(eye, r), -Dot(eye, u), -Dot(eye, f), 1.0f));
}
