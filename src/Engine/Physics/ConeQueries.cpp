/*
 * Tells whether a point lies in a finite cone and finds a point of an axis-aligned box that the
 * cone holds. The body overload gets its world box from Bullet and hands it to the box overload,
 * which tests its candidates with InCone. `out` is written only when the result is true.
 */
#include "Engine/Physics/ConeQueries.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
Vec3 Clamp(const Vec3& p, const Vec3& mn, const Vec3& mx) {
  return Vec3(std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y), std::clamp(p.z, mn.z, mx.z));
}
}  // namespace

namespace Physics {

// With a unit axis, along / dist is the cosine of the angle off the axis: for d = (3, 4, 0) and
// the axis on x, 3 >= 5 × cos 60° = 2.5 counts as inside.
bool InCone(const Vec3& p, const Vec3& apex, const Vec3& axis, f32 length, f32 halfAngle) {
  const Vec3 d = p - apex;
  const f32 along = Dot(d, axis);
  const f32 dist = d.Length();
  if (dist <= 1e-6f) return true;
  if (along < 0.0f || along > length) return false;
  return along >= dist * std::cos(halfAngle) - 1e-6f;
}

bool ConeClosestPoint(const Vec3& mn, const Vec3& mx, const Vec3& apex, const Vec3& axis, f32 length, f32 halfAngle,
                      Vec3* out) {
  if (!Finite(mn) || !Finite(mx) || !Finite(apex) || !Finite(axis) || !std::isfinite(length) ||
      !std::isfinite(halfAngle) || length <= 0.0f)
    return false;
  const Vec3 nearest = Clamp(apex, mn, mx);
  if (InCone(nearest, apex, axis, length, halfAngle)) {
    *out = nearest;
    return true;
  }
  // The box's points nearest the axis, from the apex outwards: the first one inside the cone.
  constexpr int kSteps = 32;
  Vec3 inBox;
  bool found = false;
  // Starts at 1 because step 0 would give `nearest` again, which has just failed.
  for (int k = 1; k <= kSteps && !found; ++k) {
    inBox = Clamp(apex + axis * (length * static_cast<f32>(k) / kSteps), mn, mx);
    found = InCone(inBox, apex, axis, length, halfAngle);
  }
  if (!found) return false;
  // The box and the cone are convex: the segment between the two box points leaves the cone once.
  f32 lo = 0.0f, hi = 1.0f;
  // `hi` stays on the side that passed and `lo` on the side that failed, so the result is taken
  // from `hi`.
  for (int i = 0; i < 24; ++i) {
    const f32 mid = 0.5f * (lo + hi);
    if (InCone(nearest + (inBox - nearest) * mid, apex, axis, length, halfAngle))
      hi = mid;
    else
      lo = mid;
  }
  *out = nearest + (inBox - nearest) * hi;
  return true;
}

bool ConeClosestPoint(const RigidObject& piece, const Vec3& apex, const Vec3& axis, f32 length, f32 halfAngle,
                      Vec3* out) {
  const btCollisionObject* object = piece.CollisionObject();
  if (!object || !object->getCollisionShape()) return false;
  btVector3 mn, mx;
  object->getCollisionShape()->getAabb(object->getWorldTransform(), mn, mx);
  return ConeClosestPoint(Vec3(mn.x(), mn.y(), mn.z()), Vec3(mx.x(), mx.y(), mx.z()), apex, axis, length, halfAngle,
                          out);
}

}  // namespace Physics
