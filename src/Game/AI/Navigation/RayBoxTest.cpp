/*
 * Moves the ray into the box's local space, narrows its parameter interval against the three axis
 * slabs, and turns the surviving local parameter back into a length along the caller's ray; the
 * output distance is written only on a hit.
 */
#include "Game/AI/Navigation/RayBoxTest.h"

#include <cmath>
#include <limits>

namespace {
constexpr f32 kMaxLocalReach = 50.0f;

f32 Clamped(f32 v) {
  constexpr f32 inf = std::numeric_limits<f32>::infinity();
  if (std::isnan(v)) return 0.0f;  // 0 / 0: the origin lies on the slab's face
  return v < -inf ? -inf : (v > inf ? inf : v);
}
f32 At(const Vec3& v, u32 i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
}  // namespace

bool RayHitsTransformedBox(const Vec3& origin, const Vec3& direction, const Vec3& boxMin, const Vec3& boxMax,
                           const Transform& transform, f32& distance) {
  const Vec3& s = transform.scale;
  for (u32 i = 0; i < 3; ++i)
    if (!(At(s, i) != 0.0f) || !std::isfinite(At(s, i))) return false;
  const Vec3 o = transform.InverseTransformPoint(origin);
  Vec3 d = transform.InverseTransformDirection(direction);
  const f32 sq = d.LengthSq();
  d = sq <= 1e-12f ? Vec3() : d * (1.0f / std::sqrt(sq));
  f32 nearT = -std::numeric_limits<f32>::infinity(), farT = std::numeric_limits<f32>::infinity();
  for (u32 i = 0; i < 3; ++i) {
    const f32 t1 = Clamped((At(boxMin, i) - At(o, i)) / At(d, i));
    const f32 t2 = Clamped((At(boxMax, i) - At(o, i)) / At(d, i));
    nearT = std::fmax(nearT, std::fmin(t1, t2));
    farT = std::fmin(farT, std::fmax(t1, t2));
  }
  if (nearT > farT) return false;
  f32 t = nearT;
  // A negative nearT with farT at or above 0 puts the origin inside the box, so the exit face
  // counts: nearT = -2 and farT = 3 give t = 3.
  if (nearT < 0.0f) {
    if (farT < 0.0f) return false;
    t = farT;
  }
  if (t > kMaxLocalReach) return false;
  distance = t * Dot(transform.TransformDirection(d), direction);
  return true;
}
