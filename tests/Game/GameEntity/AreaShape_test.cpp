/*
 * Checks how an outline in the xz plane is judged convex, concave or invalid, cut into triangles,
 * split into convex pieces and sampled for random points. Outline turns coordinate pairs into
 * points, Built runs them through AreaShape::Build, and Xz turns a resulting piece back into pairs
 * for comparison. An L of area 300 recurs as the concave case. Rejected outlines must come back
 * with no triangles and no pieces. Tests that expect a message create their TestLog before
 * building, and the random test works on the state of the generator behind AreaRandom.
 */
#include "Game/GameEntity/AreaShape.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/Misc/TestLog.h"

namespace Game_GameEntity_AreaShape_test {
namespace {

// Order is kept because it decides the winding; height and w stay 0.
std::vector<Vec4> Outline(std::initializer_list<std::pair<f32, f32>> xz) {
  std::vector<Vec4> points;
  for (auto [x, z] : xz) points.emplace_back(x, 0.0f, z, 0.0f);
  return points;
}

// The name is what the log messages quote, so tests that look for a message pass their own.
AreaShape Built(const std::vector<Vec4>& points, const char* name = "area") {
  AreaShape shape;
  shape.Build(points.data(), static_cast<u32>(points.size()), name);
  return shape;
}

std::vector<std::pair<f32, f32>> Xz(const Vector<Vec4>& piece) {
  std::vector<std::pair<f32, f32>> out;
  for (const Vec4& p : piece) out.emplace_back(p.x, p.z);
  return out;
}

TEST(AreaShape, OutlinesTable) {
  struct Case {
    const char* what;
    std::vector<Vec4> points;
    i32 convexity, winding;
    size_t triangles;
    f32 area;
  };
  // A valid outline of n corners here gives n - 2 triangles: 2 for the square, 4 for the L, whose
  // area is 20 * 10 + 10 * 10 = 300. The figure eight crosses itself at (5, 5), and the
  // zero-length edge comes from repeating (10, 0).
  const Case cases[] = {
      {"square", Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), kAreaConvex, 1, 2, 100.0f},
      {"square reversed", Outline({{0, 10}, {10, 10}, {10, 0}, {0, 0}}), kAreaConvex, 0, 2, 100.0f},
      {"figure eight", Outline({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), kAreaInvalid, kAreaInvalid, 0, 0.0f},
      {"two points", Outline({{0, 0}, {10, 0}}), kAreaInvalid, kAreaInvalid, 0, 0.0f},
      {"zero-length edge", Outline({{0, 0}, {10, 0}, {10, 0}, {0, 10}}), kAreaInvalid, kAreaInvalid, 0, 0.0f},
      {"L shape", Outline({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}), kAreaConcave, 1, 4, 300.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AreaShape shape = Built(c.points);
    EXPECT_EQ(shape.Convexity(), c.convexity);
    EXPECT_EQ(shape.Winding(), c.winding);
    EXPECT_EQ(shape.Triangles().Size(), c.triangles);
    EXPECT_NEAR(shape.TotalArea(), c.area, 1e-3f);
  }
}

TEST(AreaShape, CollinearCornerIsWarnedAndSkipped) {
  TestLog log;
  // Point 1, (5, 0), lies on the straight line from (0, 0) to (10, 0), so its corner has no area.
  // The outline stays usable and the full 100 is still covered.
  AreaShape shape = Built(Outline({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}), "pond");
  EXPECT_EQ(shape.Convexity(), kAreaConvex);
  EXPECT_NEAR(shape.TotalArea(), 100.0f, 1e-3f);
  EXPECT_TRUE(log.Has(LOG_WARNING, "'pond' has zero triangle near pointIdx 1. ignore it"));
  for (const AreaTriangle& t : shape.Triangles()) EXPECT_GT(t.area, 0.0f);
}

TEST(AreaShape, TrianglesKeepTheLongestEdgeFirst) {
  AreaShape shape = Built(Outline({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}));
  for (const AreaTriangle& t : shape.Triangles()) {
    // The edge from corner 0 to corner 1 may tie with another but not be shorter: sides 10, 10 and
    // 14.1 must start with the 14.1 one. The indices refer to the six outline points.
    const f32 a = (t.corners[1] - t.corners[0]).Xyz().Length();
    EXPECT_GE(a, (t.corners[2] - t.corners[1]).Xyz().Length());
    EXPECT_GE(a, (t.corners[0] - t.corners[2]).Xyz().Length());
    for (i32 i : t.indices) EXPECT_TRUE(i >= 0 && i < 6);
  }
}

TEST(AreaShape, LShapePartitionsIntoThreePiecesInOrder) {
  AreaShape shape = Built(Outline({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}));
  Vector<Vector<Vec4>> pieces = shape.ConvexPartition("L");
  ASSERT_EQ(pieces.Size(), 3u);
  using P = std::vector<std::pair<f32, f32>>;
  // The pieces cover 100, 150 and 50, together the full 300. Order and first corner are compared
  // too, so a different but equally valid split fails here.
  EXPECT_EQ(Xz(pieces[0]), (P{{0, 0}, {20, 0}, {20, 10}}));
  EXPECT_EQ(Xz(pieces[1]), (P{{10, 10}, {10, 20}, {0, 20}, {0, 0}}));
  EXPECT_EQ(Xz(pieces[2]), (P{{0, 0}, {20, 10}, {10, 10}}));
  for (const auto& piece : pieces) EXPECT_TRUE(AreaShape::IsConvex(piece.Data(), piece.Size()));
}

TEST(AreaShape, PartitionOfConvexAndInvalidShapes) {
  // A convex shape comes back whole as one piece; an invalid one gives an empty list, which
  // callers must expect.
  EXPECT_EQ(Built(Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}})).ConvexPartition("sq").Size(), 1u);
  EXPECT_EQ(Built(Outline({{0, 0}, {10, 10}, {10, 0}, {0, 10}})).ConvexPartition("eight").Size(), 0u);
}

// The reversed square whose leftmost vertex is a collinear point on its left edge passes validation but
// its winding is read from that flat turn, so every true corner looks reflex and ear clipping can never
// finish: level data must not be able to stop the game here.
TEST(AreaShape, OutlineThatCannotBeClippedIsLoggedAndInvalid) {
  TestLog log;
  AreaShape shape = Built(Outline({{0, 5}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}), "stuck");
  EXPECT_TRUE(log.Has(LOG_ERROR, "'stuck' could not be cut into triangles"));
  // Giving up leaves no partial result: triangles and area are cleared along with the convexity,
  // so the partition has nothing to work on.
  EXPECT_EQ(shape.Convexity(), kAreaInvalid);
  EXPECT_EQ(shape.Triangles().Size(), 0u);
  EXPECT_EQ(shape.TotalArea(), 0.0f);
  EXPECT_EQ(shape.ConvexPartition("stuck").Size(), 0u);
}

TEST(AreaShape, NonFiniteOutlineIsInvalid) {
  TestLog log;
  std::vector<Vec4> points = Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // NaN makes every ordered comparison false, so the geometric tests could not be relied on to
  // reject it; one bad coordinate is enough to refuse the outline.
  points[2].z = std::nanf("");
  AreaShape shape = Built(points, "nan");
  EXPECT_EQ(shape.Convexity(), kAreaInvalid);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'nan' has a point that is not a finite number"));
}

TEST(AreaShape, OutlineWithTooManyPointsIsRefused) {
  std::vector<Vec4> circle;
  // The loop includes the limit, which gives 1025 points. Dividing by 1025 keeps the last point
  // from repeating the first.
  for (u32 i = 0; i <= AreaShape::kMaxVertices; ++i) {
    const f32 a = 6.2831853f * static_cast<f32>(i) / static_cast<f32>(AreaShape::kMaxVertices + 1);
    circle.emplace_back(100.0f * std::cos(a), 0.0f, 100.0f * std::sin(a), 0.0f);
  }
  TestLog log;
  AreaShape shape = Built(circle, "ring");
  EXPECT_EQ(shape.Convexity(), kAreaInvalid);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'ring' has 1025 points, more than 1024"));
  // Exactly 1024 points are still accepted, and the wider gap left by the removed point keeps the
  // ring convex.
  circle.pop_back();
  EXPECT_EQ(Built(circle, "ring").Convexity(), kAreaConvex);
}

TEST(AreaShape, PartitionBudgetIsCapped) {
  // Small outlines get n^4 steps: 3^4 = 81 and 6^4 = 1296. The capped value below is 64128064,
  // which fits in 32 bits.
  EXPECT_EQ(AreaPartitionBudget(3), 81u);
  EXPECT_EQ(AreaPartitionBudget(6), 1296u);
  // n^4 for 1000 vertices would be 10^12 steps.
  EXPECT_EQ(AreaPartitionBudget(1000), 64u * 1001u * 1001u);
}

TEST(AreaShape, ContainsPointCountsEdgesAsInside) {
  AreaShape shape = Built(Outline({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}));
  struct Q {
    f32 x, z;
    bool inside;
  };
  // (15, 15) lies in the notch of the L, while (10, 15) is on the notch's edge and counts as
  // inside. The last query allows a tolerance of less than 0.01 at the left edge.
  const Q queries[] = {{5, 5, true},  {15, 5, true},  {5, 15, true}, {15, 15, false}, {10, 0, true},
                       {20, 5, true}, {10, 15, true}, {0, 0, true},  {25, 5, false},  {-0.01f, 5, false}};
  for (const Q& q : queries) EXPECT_EQ(shape.ContainsPoint(Vec4(q.x, 0, q.z, 0)), q.inside) << q.x << "," << q.z;
  EXPECT_FALSE(AreaShape().ContainsPoint(Vec4()));
}

TEST(AreaShape, IsConvexNeedsATurn) {
  const std::vector<Vec4> line = Outline({{0, 0}, {5, 0}, {10, 0}});
  // Three points in a line never turn, so they are not convex; a null pointer with count 0 is a
  // valid call that gives false.
  EXPECT_FALSE(AreaShape::IsConvex(line.data(), 3));
  EXPECT_FALSE(AreaShape::IsConvex(nullptr, 0));
  const std::vector<Vec4> tri = Outline({{0, 0}, {5, 0}, {0, 5}});
  EXPECT_TRUE(AreaShape::IsConvex(tri.data(), 3));
}

TEST(AreaShape, RandomPointsStayInsideAndUseTheirOwnGenerator) {
  AreaShape shape = Built(Outline({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}));
  // Drawing area points must leave the global generator untouched, so that it does not shift other
  // random sequences.
  const u32 shared = LehmerRandom::Global().State();
  const u32 before = AreaRandom().State();
  int upper = 0;
  for (int i = 0; i < 2000; ++i) {
    const Vec4 p = shape.RandomPoint();
    ASSERT_TRUE(shape.ContainsPoint(p)) << p.x << "," << p.z;
    // Counts the points in the upper arm. With 2000 draws the share has a standard deviation of
    // about 0.01, so the tolerance of 0.05 leaves ample room.
    upper += p.z > 10.0f;
  }
  EXPECT_EQ(LehmerRandom::Global().State(), shared);
  EXPECT_NE(AreaRandom().State(), before);
  // The arm above z = 10 is a third of the area.
  EXPECT_NEAR(upper / 2000.0, 1.0 / 3.0, 0.05);
  // An invalid outline keeps its vertices and falls back to them: from state 1 the first draw is
  // 279470272, which is 1 mod 3.
  AreaRandom().Seed(1);
  // The repeated point makes the outline invalid, so index 1 picks a vertex, (10, 0). A shape with
  // no vertices at all returns the zero vector.
  AreaShape flat = Built(Outline({{0, 0}, {10, 0}, {10, 0}}));
  EXPECT_EQ(flat.RandomPoint(), Vec4(10, 0, 0, 0));
  EXPECT_EQ(AreaShape().RandomPoint(), Vec4());
}

}  // namespace
}  // namespace Game_GameEntity_AreaShape_test
