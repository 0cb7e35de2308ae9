/*
 * Answers ray and overlap queries on boxes and places a local box in space by a matrix. The
 * oriented tests work in a box's own frame: Contains rotates the point into it, and Intersects
 * expresses the second box in the frame of the first.
 */
#include "Core/Math/Box.h"

#include <cmath>

bool Aabb::RayEntryPoint(const Aabb& box, const Vec3& o, const Vec3& d, f32 maxDistance, Vec3& out) {
  const f32 org[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
  const f32 lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
  for (int axis = 2; axis >= 0; --axis) {
    if (dir[axis] == 0.0f) continue;
    const f32 face = dir[axis] > 0.0f ? lo[axis] : hi[axis];
    // Measured in lengths of the direction, so maxDistance is a true distance only for a unit
    // direction. For a box from 0 to 1, origin (0.5, 0.5, -2) and direction (0, 0, 1), the z face
    // gives t = 2 and the point (0.5, 0.5, 0).
    const f32 t = (face - org[axis]) / dir[axis];
    // The negated form also rejects a NaN t.
    if (!(t >= 0.0f && t <= maxDistance)) continue;
    out = o + d * t;
    const f32 p[3] = {out.x, out.y, out.z};
    bool inside = true;
    // The face's own axis is left out, as rounding may put the point slightly off the face.
    for (int other = 0; other < 3; ++other)
      if (other != axis && (p[other] < lo[other] || p[other] > hi[other])) inside = false;
    if (inside) return true;
  }
  return false;
}

OrientedBox OrientedBox::FromAabbAndMatrix(const Aabb& local, const Matrix4& m) {
  const Vec3 x = m.Axis(0), y = m.Axis(1), z = m.Axis(2);
  OrientedBox b;
  b.rotation = Quat::FromRows(x.Normalized(), y.Normalized(), z.Normalized());
  const Vec3 h = local.HalfExtents();
  // The rotation carries no scale, so it moves into the extents: half extent 1 on an axis of
  // length 2 becomes 2.
  b.halfExtents = Vec3(h.x * x.Length(), h.y * y.Length(), h.z * z.Length());
  const Vec3 c = local.Centre();
  b.centre = x * c.x + y * c.y + z * c.z + m.Translation();
  b.centre.w = 0.0f;
  return b;
}

bool OrientedBox::Contains(const Vec3& point) const {
  const Vec3 local = rotation.InverseRotate(Vec3(point.x - centre.x, point.y - centre.y, point.z - centre.z, 0.0f));
  return std::fabs(local.x) <= halfExtents.x && std::fabs(local.y) <= halfExtents.y &&
         std::fabs(local.z) <= halfExtents.z;
}

// Tries 15 axes: three of a, three of b and their nine cross products. One axis with a gap proves
// the boxes apart.
bool OrientedBox::Intersects(const OrientedBox& a, const OrientedBox& b) {
  const Matrix4 ma = a.rotation.ToMatrix(), mb = b.rotation.ToMatrix();
  const Vec3 ua[3] = {ma.Axis(0), ma.Axis(1), ma.Axis(2)};
  const Vec3 ub[3] = {mb.Axis(0), mb.Axis(1), mb.Axis(2)};
  const f32 ea[3] = {a.halfExtents.x, a.halfExtents.y, a.halfExtents.z};
  const f32 eb[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
  // r[i][j]: b's axis j in a's frame; the small term keeps near-parallel edge pairs from producing a
  // false separation out of a zero cross product.
  constexpr f32 kEpsilon = 1e-6f;
  f32 r[3][3], ar[3][3];
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 3; ++j) {
      r[i][j] = Dot(ua[i], ub[j]);
      ar[i][j] = std::fabs(r[i][j]) + kEpsilon;
    }
  const Vec3 d = b.centre - a.centre;
  const f32 t[3] = {Dot(d, ua[0]), Dot(d, ua[1]), Dot(d, ua[2])};
  for (u32 i = 0; i < 3; ++i)
    if (std::fabs(t[i]) > ea[i] + eb[0] * ar[i][0] + eb[1] * ar[i][1] + eb[2] * ar[i][2]) return false;
  for (u32 j = 0; j < 3; ++j) {
    // The centre offset along b's axis j, derived from its components in a's frame.
    const f32 tj = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
    if (std::fabs(tj) > eb[j] + ea[0] * ar[0][j] + ea[1] * ar[1][j] + ea[2] * ar[2][j]) return false;
  }
  for (u32 i = 0; i < 3; ++i) {
    const u32 i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (u32 j = 0; j < 3; ++j) {
      const u32 j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      // The axis is perpendicular to a's axis i and b's axis j, so those two extents add nothing
      // to the radii.
      const f32 ra = ea[i1] * ar[i2][j] + ea[i2] * ar[i1][j];
      const f32 rb = eb[j1] * ar[i][j2] + eb[j2] * ar[i][j1];
      if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return false;
    }
  }
  return true;
}
