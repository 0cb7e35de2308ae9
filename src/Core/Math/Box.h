// Boxes: `Aabb` {min, max} and `OrientedBox` {centre, half extents, rotation}.
// Plain values; no thread rules.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct Aabb {
  Vec3 min;
  Vec3 max;

  constexpr Vec3 Centre() const { return (min + max) * 0.5f; }
  constexpr Vec3 HalfExtents() const { return (max - min) * 0.5f; }
  constexpr bool Contains(const Vec3& p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
  }

  // Where a ray from `origin` along `direction` enters the box, testing the faces that face the ray
  // axis by axis in the order z, y, x, each within [0, maxDistance] of the origin. False when none is
  // hit (a ray that starts inside finds no face ahead of it); `out` holds the last candidate.
  static bool RayEntryPoint(const Aabb& box, const Vec3& origin, const Vec3& direction, f32 maxDistance, Vec3& out);
};

struct OrientedBox {
  Vec3 centre;       // w = 0
  Vec3 halfExtents;  // along the box's own axes; w not used
  Quat rotation;

  // The local box placed by a matrix: rotation of the normalised axes (degenerate axes become zero),
  // half extents scaled by the axis lengths, centre = the local centre transformed (w = 0).
  static OrientedBox FromAabbAndMatrix(const Aabb& local, const Matrix4& m);
  static void FromAabbAndMatrix(OrientedBox& out, const Aabb& local, const Matrix4& m) {
    out = FromAabbAndMatrix(local, m);
  }

  // Separating-axis test of two boxes (touching counts as intersecting).
  static bool Intersects(const OrientedBox& a, const OrientedBox& b);
  // The point, taken into the box's frame, lies within the half extents on every axis (the faces
  // included).
  bool Contains(const Vec3& point) const;
};
