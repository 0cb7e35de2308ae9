/*
 * Stores placements and combines them, as parent-child products and their inverses, and converts
 * them to and from matrices. The setters trap bad values in debug builds, and most combining
 * functions store their results through them; FromRigidMatrix and RigidTransform write fields
 * directly. Multiply and MultiplyInverse work on quaternions while no scale component is negative,
 * and otherwise go through scaled matrices and recover the rotation from the resulting rows.
 */
#include "Core/Math/Transform.h"

#include <cmath>

#include "Core/Base/Assert.h"

void Transform::SetRotation(const Quat& q) {
  CORE_DEBUG_CHECK(q.IsUnit());
  rotation = q;
}

void Transform::SetPosition(const Vec3& p) {
  CORE_DEBUG_CHECK(p.IsValid());
  position = p;
}

void Transform::SetScale(const Vec3& s) {
  CORE_DEBUG_CHECK(IsValidScale(s));
  scale = s;
}

void Transform::Set(const Vec3& p, const Quat& q, const Vec3& s) {
  SetPosition(p);
  SetRotation(q);
  SetScale(s);
}

void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
  SetPosition(p);
  SetRotation(q);
  scale = Vec3::One();
}

Matrix4 Transform::ToMatrix() const {
  // Tighter than the rule in SetRotation: a length of 1.005 is accepted there, but its square,
  // about 1.010, traps here.
  CORE_DEBUG_CHECK(rotation.IsUnitSq(1e-4f));
  Matrix4 r = rotation.ToMatrix();
  r.SetRow(3, Vec4(position, 1.0f));
  return r;
}

// Undoes TransformPoint step by step in reverse. The division comes last because the scale acts
// along the local axes, which are reached only after the rotation is undone.
Vec3 Transform::InverseTransformPoint(const Vec3& world) const {
  CORE_DEBUG_CHECK(scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f);
  const Vec3 v = rotation.InverseRotate(world - position);
  return {v.x / scale.x, v.y / scale.y, v.z / scale.z, 0.0f};
}

Vec3 Transform::InverseTransformDirection(const Vec3& world) const {
  CORE_DEBUG_CHECK(scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f);
  const Vec3 v = rotation.InverseRotate(world);
  return {v.x / scale.x, v.y / scale.y, v.z / scale.z, 0.0f};
}

namespace {

// Determinant of the 3x3 block with these rows; negative means the axes are mirrored.
f32 Triple(const Vec3& a, const Vec3& b, const Vec3& c) { return Dot(Cross(a, b), c); }

// The rotation of three axis rows, normalised; the identity when it degenerates.
Quat RotationOfRows(const Vec3& r0, const Vec3& r1, const Vec3& r2) {
  const Quat q = Quat::FromRows(r0, r1, r2);
  // A NaN length also fails this comparison and gives the identity.
  return q.LengthSq() > 1e-12f ? q.Normalized() : Quat::Identity();
}

// Two negative components amount to a half turn, not a mirror, yet they count here too and take
// the matrix route.
bool HasNegative(const Vec3& s) { return s.x < 0.0f || s.y < 0.0f || s.z < 0.0f; }

// Rows normalised (zero when degenerate), negated where the scale component is negative; then the
// rotation of those rows.
Quat RotationOfScaledRows(Vec3 rows[3], const Vec3& s) {
  const f32 sc[3] = {s.x, s.y, s.z};
  for (u32 i = 0; i < 3; ++i) {
    rows[i] = rows[i].Normalized();
    // Normalising drops the size of the scale but keeps its sign. With scale.x = -2 and no
    // rotation, row 0 is (-2, 0, 0), becomes (-1, 0, 0), and the flip restores the axis (1, 0, 0).
    if (sc[i] < 0.0f) rows[i] = -rows[i];
  }
  return RotationOfRows(rows[0], rows[1], rows[2]);
}

}  // namespace

Transform Transform::FromRigidMatrix(const Matrix4& m) {
  const Vec3 r0 = m.Axis(0), r1 = m.Axis(1), r2 = m.Axis(2);
  CORE_DEBUG_CHECK(std::fabs(r0.Length() - 1.0f) <= 0.01f && std::fabs(r1.Length() - 1.0f) <= 0.01f &&
                   std::fabs(r2.Length() - 1.0f) <= 0.01f);
  // A quaternion cannot express a reflection, so mirrored axes must go through Decompose.
  CORE_DEBUG_CHECK(Triple(r0, r1, r2) >= 0.0f);
  Transform t;
  t.rotation = RotationOfRows(r0, r1, r2);
  t.position = m.Translation();
  return t;
}

Transform Transform::Decompose(const Matrix4& m) {
  Vec3 rows[3] = {m.Axis(0), m.Axis(1), m.Axis(2)};
  Vec3 s(rows[0].Length(), rows[1].Length(), rows[2].Length());
  // Which axis was mirrored cannot be told from the matrix, so x takes the sign. Rows (1, 0, 0),
  // (0, 1, 0), (0, 0, -2) give scale (-1, 1, 2) and a half turn about y, which compose back to the
  // same matrix.
  if (Triple(rows[0], rows[1], rows[2]) < 0.0f) {
    s.x = -s.x;
    rows[0] = -rows[0];
  }
  for (Vec3& r : rows) r = r.Normalized();
  Transform t;
  t.Set(m.Translation(), RotationOfRows(rows[0], rows[1], rows[2]), s);
  return t;
}

Transform Transform::FromPositionDirectionScale(const Vec3& position, const Vec3& direction, const Vec3& scale) {
  Transform t;
  t.Set(position, Quat::FromMatrix(Matrix4::FromDirection(direction)), scale);
  return t;
}

Transform Transform::Multiply(const Transform& local, const Transform& parent) {
  Transform t;
  const Vec3 s = local.scale * parent.scale;
  const Vec3 p = parent.position + parent.rotation.Rotate(parent.scale * local.position);
  if (!HasNegative(local.scale) && !HasNegative(parent.scale)) {
    // The right-hand factor acts first, hence local on the right. The product is not renormalised,
    // so length errors multiply along a chain of parents.
    t.SetRotation(parent.rotation * local.rotation);
  } else {
    // A mirror reverses the sense of a turn, which the quaternion product would miss. Under a
    // parent scaled (-1, 1, 1), a child turned +90 degrees about z ends up at -90 degrees.
    const Matrix4 r = local.ToMatrixWithScale() * parent.ToMatrixWithScale();
    Vec3 rows[3] = {r.Axis(0), r.Axis(1), r.Axis(2)};
    t.SetRotation(RotationOfScaledRows(rows, s));
  }
  t.SetScale(s);
  t.SetPosition(p);
  return t;
}

Transform Transform::MultiplyInverse(const Transform& world, const Transform& parent) {
  Transform t;
  const Vec3 s(world.scale.x / parent.scale.x, world.scale.y / parent.scale.y, world.scale.z / parent.scale.z);
  if (!HasNegative(world.scale) && !HasNegative(parent.scale)) {
    CORE_DEBUG_CHECK(std::isfinite(1.0f / parent.scale.x) && std::isfinite(1.0f / parent.scale.y) &&
                     std::isfinite(1.0f / parent.scale.z));
    // The conjugate is the inverse only for a unit rotation. With an unrotated parent at (10, 0,
    // 0) and scale 2, a world position (14, 0, 0) and scale 6 become (2, 0, 0) and 3.
    const Quat inv = parent.rotation.Conjugate();
    const Vec3 d = inv.Rotate(world.position - parent.position);
    t.Set(Vec3(d.x / parent.scale.x, d.y / parent.scale.y, d.z / parent.scale.z), inv * world.rotation, s);
    return t;
  }
  // Upper 3x3 of the parent inverted through its cofactors (zero rows for a zero determinant).
  const Matrix4 pm = parent.ToMatrixWithScale();
  // The parent's translation is left out because only the axis rows of the product are read; the
  // position is worked out separately below.
  const Vec3 a = pm.Axis(0), b = pm.Axis(1), c = pm.Axis(2);
  const f32 det = Triple(a, b, c);
  Matrix4 inv;
  if (det != 0.0f) {
    const f32 k = 1.0f / det;
    // Columns of the inverse are the cross products of the rows.
    const Vec3 c0 = Cross(b, c) * k, c1 = Cross(c, a) * k, c2 = Cross(a, b) * k;
    inv =
        Matrix4(Vec4(c0.x, c1.x, c2.x, 0.0f), Vec4(c0.y, c1.y, c2.y, 0.0f), Vec4(c0.z, c1.z, c2.z, 0.0f), Vec4::UnitW);
  } else {
    inv.m[3][3] = 1.0f;
  }
  // With row vectors world = local x parent, so the parent's inverse goes on the right.
  const Matrix4 r = world.ToMatrixWithScale() * inv;
  Vec3 rows[3] = {r.Axis(0), r.Axis(1), r.Axis(2)};
  const Quat q = RotationOfScaledRows(rows, s);
  t.Set(parent.InverseTransformPoint(world.position), q, s);
  return t;
}

RigidTransform RigidTransform::Multiply(const RigidTransform& a, const RigidTransform& b) {
  RigidTransform r;
  r.rotation = a.rotation * b.rotation;
  // The w of b enters as the scalar part, which the conjugation keeps apart from x, y and z; the
  // result takes its w from a.
  const Quat t(b.translation.x, b.translation.y, b.translation.z, b.translation.w);
  const Quat v = (a.rotation * t) * a.rotation.Conjugate();
  r.translation = Vec4(a.translation.x + v.x, a.translation.y + v.y, a.translation.z + v.z, a.translation.w);
  return r;
}
