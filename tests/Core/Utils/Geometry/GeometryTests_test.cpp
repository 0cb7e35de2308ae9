/*
 * Checks three geometry routines, each first on small cases with known answers and then on seeded
 * random input against an independent calculation. The ray test is compared with a plane and
 * barycentric solution in double, the box overlap with a separating-axis test, and the tree
 * queries with a scan over the items. Random cases too close to a boundary are skipped, because
 * rounding could decide them either way. Counters at the end make sure that enough cases of the
 * wanted kind were left.
 */
#include "Core/Utils/Geometry/GeometryTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "Core/Math/Quat.h"

namespace Core_Utils_Geometry_GeometryTests_test {
namespace {

// A right triangle in the plane z = 0: a point of that plane is in it when x and y are not
// negative and x + y is at most 1.
const Vec3 kTri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(RayTriangle, Cases) {
  struct Case {
    Vec3 origin, direction;
    bool hit;
    f32 t;
  };
  // t counts in lengths of the direction, which need not be normalized: from height 5 with
  // direction -2 the hit is at 2.5. Both faces count, and so do edges and vertices. A start on the
  // triangle or within 1e-6 of it is a miss, so a ray leaving a surface does not hit that surface.
  const Case cases[] = {
      {{0.25f, 0.25f, 5}, {0, 0, -1}, true, 5.0f},
      {{0.25f, 0.25f, -3}, {0, 0, 1}, true, 3.0f},  // back face
      {{0.25f, 0.25f, 5}, {0, 0, -2}, true, 2.5f},  // in units of the direction
      {{0.25f, 0.25f, 5}, {0, 0, 1}, false, 0},     // pointing away
      {{-1, 0.25f, 0}, {1, 0, 0}, false, 0},        // in the plane
      {{-1, 0.25f, 1}, {1, 0, 1e-7f}, false, 0},    // nearly parallel
      {{0.5f, 0, 1}, {0, 0, -1}, true, 1.0f},       // on edge ab
      {{0.5f, 0.5f, 1}, {0, 0, -1}, true, 1.0f},    // on the hypotenuse
      {{0, 0, 2}, {0, 0, -1}, true, 2.0f},          // at a vertex
      {{0.6f, 0.6f, 1}, {0, 0, -1}, false, 0},      // beyond the hypotenuse
      {{-0.01f, 0.5f, 1}, {0, 0, -1}, false, 0},
      {{0.25f, 0.25f, 0}, {0, 0, -1}, false, 0},       // starts on the triangle
      {{0.25f, 0.25f, 1e-7f}, {0, 0, -1}, false, 0},   // within 1e-6
      {{0.25f, 0.25f, 1e9f}, {0, 0, -1}, true, 1e9f},  // no upper bound
      {{2, 2, 1}, {-1.75f, -1.75f, -1}, true, 1.0f},   // slanted
  };
  for (const Case& c : cases) {
    // A value no case expects, so that a write to t on a miss is noticed.
    f32 t = -123.0f;
    EXPECT_EQ(RayTriangleIntersect(c.origin, c.direction, kTri, t), c.hit)
        << c.origin.x << "," << c.origin.y << "," << c.origin.z;
    if (c.hit)
      EXPECT_NEAR(t, c.t, c.t * 1e-6f);
    else
      EXPECT_EQ(t, -123.0f);  // untouched on a miss
  }
  // Three points on one line span no area, so there is no normal to hit against.
  const Vec3 degenerate[3] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
  f32 t;
  EXPECT_FALSE(RayTriangleIntersect({0.5f, 0.5f, 1}, {0, 0, -1}, degenerate, t));
}

TEST(RayTriangle, AgreesWithPlaneAndBarycentricReference) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> u(-2, 2);
  int hits = 0;
  for (int i = 0; i < 4000; ++i) {
    const Vec3 tri[3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
    // Aim near the triangle (inside or just outside), and away from it a quarter of the time.
    const Vec3 o{u(rng) * 3, u(rng) * 3, u(rng) * 3};
    // Both weights fall between -0.8 and 1.6, so the aimed point is sometimes in the triangle and
    // sometimes beyond an edge.
    const f32 r1 = (u(rng) + 1) * 0.6f - 0.2f, r2 = (u(rng) + 1) * 0.6f - 0.2f;
    // The direction runs from the origin exactly to the aimed point, so the plane is met at t near
    // 1.
    Vec3 d = tri[0] + (tri[1] - tri[0]) * r1 + (tri[2] - tri[0]) * r2 - o;
    // Turning the ray round puts the plane at t near -1, which must be a miss.
    if (i % 4 == 0) d = -d;
    // Reference in double: plane hit, then barycentric coordinates.
    auto D = [](const Vec3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
    auto sub = [](std::array<double, 3> a, std::array<double, 3> b) {
      return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
      return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](std::array<double, 3> a, std::array<double, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto a = D(tri[0]), e1 = sub(D(tri[1]), a), e2 = sub(D(tri[2]), a), n = cross(e1, e2);
    const double denom = dot(n, D(d));
    // A small product means a ray almost parallel to the plane or a very small triangle; dividing
    // by it would make t unreliable.
    if (std::fabs(denom) < 1e-3) continue;
    const double t = dot(n, sub(a, D(o))) / denom;
    const std::array<double, 3> hitPoint{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    const auto r = sub(hitPoint, a);
    // Writes r as bv * e1 + bw * e2 and takes the dot product with e1 and with e2. That gives two
    // equations in two unknowns, solved below by Cramer's rule with den as the determinant.
    const double d00 = dot(e1, e1), d01 = dot(e1, e2), d11 = dot(e2, e2), d20 = dot(r, e1), d21 = dot(r, e2);
    const double den = d00 * d11 - d01 * d01;
    const double bv = (d11 * d20 - d01 * d21) / den, bw = (d00 * d21 - d01 * d20) / den;
    // Skip cases too close to an edge or the origin for float rounding to decide.
    if (std::fabs(bv) < 1e-3 || std::fabs(bw) < 1e-3 || std::fabs(1 - bv - bw) < 1e-3 || std::fabs(t) < 1e-3) continue;
    // The third weight is 1 - bv - bw, so the point is inside when all three are positive, and in
    // front of the origin when t is.
    const bool expect = bv > 0 && bw > 0 && bv + bw < 1 && t > 0;
    f32 got = 0;
    ASSERT_EQ(RayTriangleIntersect(o, d, tri, got), expect) << i;
    if (expect) {
      EXPECT_NEAR(got, t, 1e-3 * std::fmax(1.0, std::fabs(t))) << i;
      ++hits;
    }
  }
  // Guards against the skips and turned rays leaving too few real hits for the comparison to mean
  // much.
  EXPECT_GT(hits, 200);
}

// Scale is fixed at 1, so the local bounds keep their size in the world.
Matrix4 Place(const Quat& q, Vec3 at) { return Matrix4::Compose(Vec3(1, 1, 1), q, at); }
const Aabb kUnit{{-1, -1, -1}, {1, 1, 1}};

TEST(OrientedBoxes, Cases) {
  const Quat id = Quat::Identity();
  const Quat z45 = Quat::FromAxisAngle({0, 0, 1}, 0.78539816f);
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(id, {})));
  // The distance 2 equals the two half sizes, and contact counts as overlap.
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(id, {2, 0, 0})));  // faces touch
  EXPECT_FALSE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(id, {2.01f, 0, 0})));
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(id, {2, 2, 2})));  // corners touch
  EXPECT_FALSE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(id, {2, 2, 2.01f})));
  // Turned by 45 degrees, the cube reaches √2, about 1.414, along x. The limit is therefore 2.414:
  // 2.3 overlaps and 2.5 does not.
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(z45, {2.3f, 0, 0})));  // a corner reaches in
  EXPECT_FALSE(OrientedBoxesOverlap(kUnit, Place(id, {}), kUnit, Place(z45, {2.5f, 0, 0})));
  // One box wholly inside the other.
  const Aabb tiny{{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}};
  // No faces or edges cross here, so a test that looked just for crossings would fail. Both
  // argument orders are tried.
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(z45, {}), tiny, Place(id, {0.2f, 0, 0})));
  EXPECT_TRUE(OrientedBoxesOverlap(tiny, Place(id, {0.2f, 0, 0}), kUnit, Place(z45, {})));
  // A plus sign: no corner of either lies in the other, only edges cross.
  const Aabb alongX{{-3, -0.5f, -0.5f}, {3, 0.5f, 0.5f}}, alongY{{-0.5f, -3, -0.4f}, {0.5f, 3, 0.4f}};
  EXPECT_TRUE(OrientedBoxesOverlap(alongX, Place(id, {}), alongY, Place(id, {})));
  // The half thicknesses along z are 0.5 and 0.4, so the bars part beyond 0.9.
  EXPECT_FALSE(OrientedBoxesOverlap(alongX, Place(id, {}), alongY, Place(id, {0, 0, 0.95f})));
  // Off-centre local bounds are honoured.
  const Aabb shifted{{4, 4, 4}, {5, 5, 5}};
  EXPECT_FALSE(OrientedBoxesOverlap(kUnit, Place(id, {}), shifted, Place(id, {})));
  // The local centre is 4.5 on each axis, so this translation brings the box to the origin.
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(id, {}), shifted, Place(id, {-4.5f, -4.5f, -4.5f})));
  // A flat box (zero thickness) through the middle.
  const Aabb sheet{{-2, -2, 0}, {2, 2, 0}};
  // The turn about z leaves the sheet in the plane z = 0, so one of its extents stays exactly
  // zero.
  EXPECT_TRUE(OrientedBoxesOverlap(kUnit, Place(id, {}), sheet, Place(z45, {})));
}

// Reference: the 15-axis separating test; returns the largest separation (negative when overlapping).
f32 SatSeparation(const Aabb& a, const Matrix4& ma, const Aabb& b, const Matrix4& mb) {
  // Three face directions of each box and the nine products of their edge pairs.
  Vec3 axes[15];
  u32 n = 0;
  for (u32 i = 0; i < 3; ++i) axes[n++] = ma.Axis(i);
  for (u32 i = 0; i < 3; ++i) axes[n++] = mb.Axis(i);
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 3; ++j) {
      const Vec3 c = Cross(ma.Axis(i), mb.Axis(j));
      // Nearly parallel edges give a product close to zero, which has no usable direction.
      // Dropping it loses nothing of weight, as the face directions cover that case.
      if (c.LengthSq() > 1e-6f) axes[n++] = c.Normalized();
    }
  auto project = [](const Aabb& box, const Matrix4& m, const Vec3& axis, f32& lo, f32& hi) {
    lo = 3e38f, hi = -3e38f;
    for (u32 k = 0; k < 8; ++k) {
      // The three low bits of k choose min or max per axis, so 0 to 7 gives the eight corners.
      const Vec3 p{(k & 1) ? box.min.x : box.max.x, (k & 2) ? box.min.y : box.max.y, (k & 4) ? box.min.z : box.max.z};
      const f32 d = Dot(m.TransformPoint(p), axis);
      lo = std::fmin(lo, d), hi = std::fmax(hi, d);
    }
  };
  f32 best = -3e38f;
  for (u32 i = 0; i < n; ++i) {
    f32 al, ah, bl, bh;
    project(a, ma, axes[i], al, ah);
    project(b, mb, axes[i], bl, bh);
    // The gap on one axis is positive when the intervals are apart: [-1, 1] and [1.5, 3.5] give
    // max(0.5, -4.5) = 0.5. The largest gap over the axes is kept, since a single separating axis
    // is enough to prove the boxes apart.
    best = std::fmax(best, std::fmax(bl - ah, al - bh));
  }
  return best;
}

TEST(OrientedBoxes, AgreeWithSeparatingAxes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> u(-1, 1), ext(0.1f, 2.0f);
  int overlaps = 0, apart = 0;
  for (int i = 0; i < 3000; ++i) {
    // Each side is drawn on its own, so the boxes are usually not centred on their local origin.
    const Aabb a{{-ext(rng), -ext(rng), -ext(rng)}, {ext(rng), ext(rng), ext(rng)}};
    const Aabb b{{-ext(rng), -ext(rng), -ext(rng)}, {ext(rng), ext(rng), ext(rng)}};
    const Matrix4 ma =
        Place(Quat::FromYawPitchRoll(u(rng) * 180, u(rng) * 180, u(rng) * 180), {u(rng), u(rng), u(rng)});
    const Matrix4 mb =
        Place(Quat::FromYawPitchRoll(u(rng) * 180, u(rng) * 180, u(rng) * 180), {u(rng) * 4, u(rng) * 4, u(rng) * 4});
    const f32 sep = SatSeparation(a, ma, b, mb);
    // Within 1e-3 of touching, the two float calculations may disagree.
    if (std::fabs(sep) < 1e-3f) continue;
    const bool expect = sep < 0;
    ASSERT_EQ(OrientedBoxesOverlap(a, ma, b, mb), expect) << i << " separation " << sep;
    // Swapping the boxes must not change the answer.
    ASSERT_EQ(OrientedBoxesOverlap(b, mb, a, ma), expect) << i;
    (expect ? overlaps : apart)++;
  }
  // Both outcomes need a fair share; otherwise a routine with one constant answer would hardly be
  // tested.
  EXPECT_GT(overlaps, 300);
  EXPECT_GT(apart, 300);
}

BvhNode Item(Vec3 mn, Vec3 mx, u32 id) {
  BvhNode n{};
  n.min = mn, n.max = mx;
  // A junk skip count: the build has to overwrite it, with -1 in a leaf.
  n.skip = 12345;
  // The other two values derive from the id, so a payload that was copied partly or mixed with
  // another is noticed in CheckSubtree.
  n.payload[0] = id, n.payload[1] = id * 7, n.payload[2] = ~id;
  return n;
}

// Checks the tree shape over nodes [at, at + size) and collects the leaf payloads; returns the size.
u32 CheckSubtree(const BvhTree& t, u32 at, std::vector<u32>& leaves) {
  // Nodes lie in depth-first order: a node, its whole left subtree, then its right one. No child
  // index is stored, so the right child is found through the size of the left subtree.
  const BvhNode& n = t.nodes[at];
  if (n.skip == -1) {
    EXPECT_EQ(n.payload[1], n.payload[0] * 7);
    EXPECT_EQ(n.payload[2], ~n.payload[0]);
    leaves.push_back(n.payload[0]);
    return 1;
  }
  // An inner node spans at least itself and two leaves.
  EXPECT_GE(n.skip, 3);
  const u32 left = CheckSubtree(t, at + 1, leaves);
  const u32 right = CheckSubtree(t, at + 1 + left, leaves);
  // The skip count is the size of the whole subtree including the node, so adding it to the node's
  // index leads to what follows the subtree.
  EXPECT_EQ(static_cast<u32>(n.skip), 1 + left + right);
  // The box holds both children's boxes.
  for (const BvhNode* c : {&t.nodes[at + 1], &t.nodes[at + 1 + left]}) {
    // Containment is enough here; the exact union is checked in TwoItems.
    EXPECT_TRUE(n.min.x <= c->min.x && n.min.y <= c->min.y && n.min.z <= c->min.z);
    EXPECT_TRUE(n.max.x >= c->max.x && n.max.y >= c->max.y && n.max.z >= c->max.z);
  }
  return static_cast<u32>(n.skip);
}

TEST(Bvh, TwoItems) {
  BvhNode items[2] = {Item({0, 0, 0}, {1, 1, 1}, 0), Item({4, -1, 0}, {5, 0, 2}, 1)};
  BvhTree t;
  BvhBuildAll(t, items, 2);
  // Splitting n items down to single leaves takes n - 1 inner nodes, so the total is 2n - 1.
  ASSERT_EQ(t.Count(), 3u);
  EXPECT_EQ(t.nodes[0].skip, 3);
  EXPECT_EQ(t.nodes[0].min, Vec3(0, -1, 0));
  EXPECT_EQ(t.nodes[0].max, Vec3(5, 1, 2));
  EXPECT_EQ(t.nodes[1].skip, -1);
  EXPECT_EQ(t.nodes[2].skip, -1);
  // The item right of the mean goes first.
  EXPECT_EQ(t.nodes[1].payload[0], 1u);
  EXPECT_EQ(t.nodes[2].payload[0], 0u);

  BvhNode one[1] = {Item({0, 0, 0}, {1, 1, 1}, 9)};
  // The same tree is built again, so nodes of the earlier build must be gone.
  BvhBuildAll(t, one, 1);
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.nodes[0].skip, -1);
  BvhBuildAll(t, one, 0);
  EXPECT_EQ(t.Count(), 0u);
}

TEST(Bvh, IdenticalCentresSplitInTheMiddle) {
  std::vector<BvhNode> items;
  // The boxes grow in x but share the centre 0. No item lies to one side of the mean, and without
  // a fallback the split would put all of them in one half and never end.
  for (u32 i = 0; i < 8; ++i) items.push_back(Item({-1.0f * (i + 1), -1, -1}, {1.0f * (i + 1), 1, 1}, i));
  BvhTree t;
  BvhBuildAll(t, items.data(), 8);
  ASSERT_EQ(t.Count(), 15u);
  // 8 → 4 + 4 → 2 + 2: the left subtree of the root has 7 nodes.
  EXPECT_EQ(t.nodes[0].skip, 15);
  EXPECT_EQ(t.nodes[1].skip, 7);
  // The right subtree starts at 1 + 7 = 8 and has 2 * 4 - 1 = 7 nodes as well.
  EXPECT_EQ(t.nodes[8].skip, 7);
  std::vector<u32> leaves;
  CheckSubtree(t, 0, leaves);
  EXPECT_EQ(leaves, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));  // nothing moved
}

TEST(Bvh, CoversEveryItemOnceAndAnswersQueries) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<f32> pos(-50, 50), size(0.1f, 3);
  // Odd sizes force halves of unequal size somewhere in the tree.
  for (u32 n : {3u, 5u, 17u, 100u, 1000u}) {
    std::vector<BvhNode> items;
    for (u32 i = 0; i < n; ++i) {
      // Spread mostly along x so the split axis varies between levels.
      const Vec3 c{pos(rng), pos(rng) * 0.3f, pos(rng) * 0.1f};
      const Vec3 h{size(rng), size(rng), size(rng)};
      items.push_back(Item(c - h, c + h, i));
    }
    // The build gets the array through a mutable pointer, so the brute-force scan works on a copy
    // taken before.
    const std::vector<BvhNode> original = items;
    BvhTree t;
    BvhBuildAll(t, items.data(), n);
    ASSERT_EQ(t.Count(), 2 * n - 1);
    std::vector<u32> leaves;
    EXPECT_EQ(CheckSubtree(t, 0, leaves), 2 * n - 1);
    // The node count alone would not notice one item lost and another stored twice.
    std::vector<int> seen(n, 0);
    for (u32 id : leaves) ++seen[id];
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "item " << i << " of " << n;

    // A stackless walk with the skip counts finds exactly the boxes a brute-force scan finds.
    for (int q = 0; q < 20; ++q) {
      const Vec3 p{pos(rng), pos(rng) * 0.3f, pos(rng) * 0.1f};
      std::vector<u32> brute, walked;
      for (const BvhNode& it : original)
        if (Aabb{it.min, it.max}.Contains(p)) brute.push_back(it.payload[0]);
      // The index just moves forward, so no stack is needed. A leaf advances by 1; an inner node
      // that holds the point also advances by 1, to its left child; one that does not is passed
      // with its whole subtree. At index 1 with skip 7, for example, the walk goes on at 8. This
      // is correct only while each box holds its children's boxes.
      for (u32 i = 0; i < t.Count();) {
        const BvhNode& node = t.nodes[i];
        const bool in = Aabb{node.min, node.max}.Contains(p);
        if (node.skip == -1) {
          if (in) walked.push_back(node.payload[0]);
          ++i;
        } else {
          i += in ? 1 : static_cast<u32>(node.skip);
        }
      }
      // The scan finds items in input order and the walk in tree order, so both are sorted before
      // the comparison.
      std::sort(brute.begin(), brute.end());
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked, brute);
    }
  }
}

}  // namespace
}  // namespace Core_Utils_Geometry_GeometryTests_test
