/*
 * Holds a ray-triangle test, an overlap test for two placed boxes and the builder of a bounding
 * volume tree. The box test carries the corners of each box into the other's frame and works there
 * with axis-aligned checks. The tree builder splits a range of items recursively, reordering the
 * caller's array on the way, and stores the nodes depth first in a single array. The three parts
 * share no state.
 */
#include "Core/Utils/Geometry/GeometryTests.h"

#include <cmath>
#include <utility>

#include "Core/Base/Assert.h"

bool RayTriangleIntersect(const Vec3& origin, const Vec3& direction, const Vec3 triangle[3], f32& outDistance) {
  const Vec3 e1 = triangle[1] - triangle[0];
  const Vec3 e2 = triangle[2] - triangle[0];
  const Vec3 p = Cross(direction, e2);
  const f32 det = Dot(e1, p);
  // A ray parallel to the plane or a collapsed triangle makes det vanish, and 1 / det would blow
  // up. Both signs pass, so the triangle is hit from either side.
  if (det > -1e-6f && det < 1e-6f) return false;
  const f32 inv = 1.0f / det;
  const Vec3 s = origin - triangle[0];
  // u and v weigh the edges e1 and e2 at the hit point, which lies inside when both are at least 0
  // and their sum is at most 1.
  const f32 u = Dot(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const Vec3 q = Cross(s, e1);
  const f32 v = Dot(direction, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  const f32 t = Dot(e2, q) * inv;
  // Written as a negation so that a NaN is rejected too. t counts in lengths of direction, hence
  // it is a distance only for a unit vector.
  if (!(t > 1e-6f)) return false;
  outDistance = t;
  return true;
}

namespace {

// A placed box: its local bounds and the rows of its transform.
struct Frame {
  Aabb box;
  Vec3 axis[3];
  Vec3 origin;

  Frame(const Aabb& b, const Matrix4& m) : box(b), axis{m.Axis(0), m.Axis(1), m.Axis(2)}, origin(m.Axis(3)) {}
  Vec3 ToWorld(const Vec3& p) const { return axis[0] * p.x + axis[1] * p.y + axis[2] * p.z + origin; }
  // Undoes ToWorld by dot products alone, which requires axes of unit length at right angles; a
  // scaled transform would give wrong coordinates.
  Vec3 ToLocal(const Vec3& q) const {
    const Vec3 d = q - origin;
    return {Dot(d, axis[0]), Dot(d, axis[1]), Dot(d, axis[2]), 0.0f};
  }
  // Corner k takes the max of an axis when that axis's bit of k is clear.
  Vec3 Corner(u32 k) const {
    return {(k & 1) ? box.min.x : box.max.x, (k & 2) ? box.min.y : box.max.y, (k & 4) ? box.min.z : box.max.z, 0.0f};
  }
};

// Separating-axis test of a segment against a box, all in the box's frame.
bool SegmentMeetsBox(const Aabb& box, const Vec3& p, const Vec3& q) {
  const Vec3 c = box.Centre(), h = box.HalfExtents();
  const Vec3 w = (q - p) * 0.5f;
  const Vec3 m = (p + q) * 0.5f - c;
  const f32 ax = std::fabs(w.x), ay = std::fabs(w.y), az = std::fabs(w.z);
  // Separation along the three box axes. The comparisons are strict, so mere touching counts as
  // meeting.
  if (std::fabs(m.x) > h.x + ax || std::fabs(m.y) > h.y + ay || std::fabs(m.z) > h.z + az) return false;
  // The remaining axes are the cross products of the segment with each box axis. For a segment of
  // zero length these read 0 > 0 and drop out.
  if (std::fabs(m.y * w.z - m.z * w.y) > h.y * az + h.z * ay) return false;
  if (std::fabs(m.z * w.x - m.x * w.z) > h.x * az + h.z * ax) return false;
  if (std::fabs(m.x * w.y - m.y * w.x) > h.x * ay + h.y * ax) return false;
  return true;
}

// Corner index pairs that differ in exactly one bit, which are the box's edges.
constexpr u8 kEdges[12][2] = {{2, 3}, {0, 2}, {0, 1}, {1, 3}, {3, 7}, {2, 6},
                              {0, 4}, {1, 5}, {5, 7}, {7, 6}, {6, 4}, {4, 5}};

Vec3 CentreOf(const BvhNode& n) { return (n.min + n.max) * 0.5f; }
f32 Lane(const Vec3& v, u32 axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

bool OrientedBoxesOverlap(const Aabb& aLocal, const Matrix4& aTransform, const Aabb& bLocal,
                          const Matrix4& bTransform) {
  const Frame a(aLocal, aTransform), b(bLocal, bTransform);
  Vec3 aInB[8], bInA[8];
  for (u32 k = 0; k < 8; ++k) {
    aInB[k] = b.ToLocal(a.ToWorld(a.Corner(k)));
    bInA[k] = a.ToLocal(b.ToWorld(b.Corner(k)));
  }
  for (u32 k = 0; k < 8; ++k)
    if (aLocal.Contains(bInA[k]) || bLocal.Contains(aInB[k])) return true;
  // Boxes can cross with no corner inside the other, like a plus sign; then an edge of one passes
  // through the other, so both directions are tested.
  for (const auto& e : kEdges)
    if (SegmentMeetsBox(aLocal, bInA[e[0]], bInA[e[1]]) || SegmentMeetsBox(bLocal, aInB[e[0]], aInB[e[1]])) return true;
  return false;
}

void BvhBuild(BvhTree& tree, BvhNode* items, u32 first, u32 end) {
  CORE_CHECK(end > first);
  const u32 n = end - first;
  // Ends the recursion, and also keeps n - 1 below from being zero.
  if (n == 1) {
    BvhNode leaf = items[first];
    leaf.skip = -1;
    tree.nodes.PushBack(leaf);
    return;
  }

  Vec3 mean;
  for (u32 i = first; i < end; ++i) mean += CentreOf(items[i]);
  mean *= 1.0f / static_cast<f32>(n);
  Vec3 var;
  for (u32 i = first; i < end; ++i) {
    const Vec3 d = CentreOf(items[i]) - mean;
    var += d * d;
  }
  var *= 1.0f / static_cast<f32>(n - 1);
  u32 axis = 0;
  // Picks the axis along which the centres spread most; on a tie the earlier axis stays.
  if (var.y > Lane(var, axis)) axis = 1;
  if (var.z > Lane(var, axis)) axis = 2;

  const f32 split = Lane(mean, axis);
  // Items in first..mid-1 have centres above the split, so the upper side comes first.
  u32 mid = first;
  for (u32 i = first; i < end; ++i) {
    if (Lane(CentreOf(items[i]), axis) > split) {
      std::swap(items[i], items[mid]);
      ++mid;
    }
  }
  // Replaces a lopsided split by the middle of the range: for 10 items from 0, mid 4 or 5 stands
  // and others become 5. Equal centres end up here too, and both halves are non-empty.
  if (mid <= first + n / 3 || mid >= end - 1 - n / 3) mid = first + n / 2;

  BvhNode inner{};
  inner.min = items[first].min;
  inner.max = items[first].max;
  for (u32 i = first + 1; i < end; ++i) {
    inner.min = {std::fmin(inner.min.x, items[i].min.x), std::fmin(inner.min.y, items[i].min.y),
                 std::fmin(inner.min.z, items[i].min.z), 0.0f};
    inner.max = {std::fmax(inner.max.x, items[i].max.x), std::fmax(inner.max.y, items[i].max.y),
                 std::fmax(inner.max.z, items[i].max.z), 0.0f};
  }
  // An index, not a reference, since the pushes in the recursion may move the array.
  const u32 at = tree.nodes.Size();
  tree.nodes.PushBack(inner);
  BvhBuild(tree, items, first, mid);
  BvhBuild(tree, items, mid, end);
  // Size of the whole subtree, so at + skip is the node after it. Two items give an inner node
  // with skip 3 and two leaves.
  tree.nodes[at].skip = static_cast<i32>(tree.nodes.Size() - at);
}

void BvhBuildAll(BvhTree& tree, BvhNode* items, u32 count) {
  tree.nodes.Clear();
  if (count == 0) return;
  // A tree over n items has 2n - 1 nodes, so this reserve covers them.
  tree.nodes.Reserve(2 * count);
  BvhBuild(tree, items, 0, count);
}
