/*
 * Checks the geometry of a water area: the grid mesh of its surface, the points of its physics
 * hull, and the small rules for material names and splashes. An area shape is built from corner
 * points, then cut into square cells that share vertices and give two triangles each where the
 * area covers them. Indices have 16 bits, so the cell size has to grow when an area would need too
 * many vertices. Hull points are made separately, by moving a convex piece into the local space of
 * the entity's transform.
 */
#include "Game/GameEntity/WaterSurface.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Core/Math/Quat.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/GameEntity/AreaShape.h"

namespace Game_GameEntity_WaterSurface_test {
namespace {

// The corners go round the rectangle in order, from (x0, z0) by way of (x1, z0). Crossing them
// over would give a self-intersecting outline, which makes no mesh.
AreaShape Rectangle(f32 x0, f32 z0, f32 x1, f32 z1, f32 y) {
  const Vec4 p[] = {{x0, y, z0, 0}, {x1, y, z0, 0}, {x1, y, z1, 0}, {x0, y, z1, 0}};
  AreaShape shape;
  shape.Build(p, 4, "water");
  return shape;
}

// Columns and rows are the side lengths divided by the cell size, rounded up. With c columns and r
// rows a full rectangle has (c + 1)(r + 1) vertices and 2cr triangles: 40.5 x 20 gives 3 x 1
// cells, so 4 x 2 = 8 vertices and 6 triangles.
TEST(WaterSurface, GridTable) {
  struct Case {
    f32 width, depth;
    u32 vertices, triangles;
  };
  // 100 x 100: 5 x 5 cells, 36 vertices, 50 triangles; a width of 40 gives 2 columns, 40.5 gives 3.
  const Case cases[] = {{100, 100, 36, 50}, {40, 20, 6, 4}, {40.5f, 20, 8, 6}, {20, 20, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WaterSurfaceGrid grid;
    WaterSurfaceMesh mesh;
    ASSERT_TRUE(BuildWaterSurfaceMesh(Rectangle(0, 0, c.width, c.depth, 3.0f), kWaterCellSize, "pond", grid, mesh));
    EXPECT_EQ(mesh.vertexCount, c.vertices);
    EXPECT_EQ(mesh.triangleCount, c.triangles);
    EXPECT_EQ(mesh.indices.Size(), c.triangles * 3);
    EXPECT_EQ(grid.height, 3.0f);
    EXPECT_EQ(grid.width, c.width);
    for (const Vec4& v : mesh.vertices) EXPECT_EQ(v.y, 3.0f);
    for (u16 i : mesh.indices) EXPECT_LT(i, mesh.vertexCount);
  }
}

TEST(WaterSurface, TrianglesOfACellFaceUpAndShareTheDiagonal) {
  WaterSurfaceGrid grid;
  WaterSurfaceMesh mesh;
  ASSERT_TRUE(BuildWaterSurfaceMesh(Rectangle(10, 10, 30, 30, 0.0f), kWaterCellSize, "cell", grid, mesh));
  ASSERT_EQ(mesh.vertexCount, 4u);
  // Corners 1 (10,10), 2 (30,10), 3 (10,30), 4 (30,30) become vertices 0..3; the triangles are
  // (2, 3, 1) and (3, 2, 4).
  const std::vector<u16> expected = {1, 2, 0, 2, 1, 3};
  // The shared edge joins vertices 1 and 2 and is walked in opposite directions by the two
  // triangles, so both have the same winding. Changing the order in just one of them would turn it
  // over.
  EXPECT_EQ(std::vector<u16>(mesh.indices.begin(), mesh.indices.end()), expected);
  EXPECT_EQ(mesh.vertices[0], Vec4(10, 0, 10, 0));
  EXPECT_EQ(mesh.vertices[1], Vec4(30, 0, 10, 0));
  EXPECT_EQ(mesh.vertices[2], Vec4(10, 0, 30, 0));
  EXPECT_EQ(mesh.vertices[3], Vec4(30, 0, 30, 0));
}

TEST(WaterSurface, TriangleCoversOnlyItsCells) {
  // The triangle (0,0), (100,0), (0,100) leaves the cells beyond its diagonal uncovered.
  const Vec4 p[] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 100, 0}};
  AreaShape shape;
  shape.Build(p, 3, "wedge");
  WaterSurfaceGrid grid;
  WaterSurfaceMesh mesh;
  // A cell that the area touches at a single point still counts as covered. In row 1 the diagonal
  // starts at (80, 20), yet the cell from x = 80 to 100 is included, which makes five cells.
  ASSERT_TRUE(BuildWaterSurfaceMesh(shape, kWaterCellSize, "wedge", grid, mesh));
  // Rows 0..4 cover 5, 5, 4, 3, 2 cells (each row reaches the diagonal at its lower border).
  EXPECT_EQ(mesh.triangleCount, 2u * (5 + 5 + 4 + 3 + 2));
  for (const Vec4& v : mesh.vertices) {
    // The outermost covered cells reach one cell beyond the diagonal in both directions: the last
    // cell of row 1 has its far corner at (100, 40), so the sum is 140.
    EXPECT_LE(v.x + v.z, 140.0f);
    EXPECT_FALSE(v.x == 100.0f && v.z == 100.0f);
  }
}

// 16-bit indices hold 65,536 vertices: a 6,000-unit square at 20-unit cells would need 301^2.
TEST(WaterSurface, LargeAreaUsesLargerCellsInsteadOfWrappingIndices) {
  TestLog log;
  WaterSurfaceGrid grid;
  WaterSurfaceMesh mesh;
  ASSERT_TRUE(BuildWaterSurfaceMesh(Rectangle(0, 0, 6000, 6000, 0.0f), kWaterCellSize, "sea", grid, mesh));
  // At 20 units the side has 300 cells and the grid 301 x 301 = 90,601 vertices, too many for 16
  // bits. At 40 units it has 150 cells and 151 x 151 = 22,801.
  EXPECT_EQ(mesh.cellSize, 40.0f);
  EXPECT_EQ(mesh.vertexCount, 151u * 151u);
  EXPECT_LE(mesh.vertexCount, kWaterMaxVertices);
  EXPECT_TRUE(
      log.Has(LOG_WARNING, "'sea': 6000 x 6000 is too large for 20-unit cells; the surface uses 40-unit cells"));
  std::set<u16> used(mesh.indices.begin(), mesh.indices.end());
  // Each vertex is used by some triangle. Wrapped indices would have left the vertices past the
  // 16-bit range unused.
  EXPECT_EQ(used.size(), mesh.vertexCount);
  // The largest grid that still fits keeps the standard cell: 255 x 255 cells, 65,536 vertices.
  ASSERT_TRUE(BuildWaterSurfaceMesh(Rectangle(0, 0, 5100, 5100, 0.0f), kWaterCellSize, "lake", grid, mesh));
  EXPECT_EQ(mesh.cellSize, kWaterCellSize);
  // The last index is 65,535, the largest value a u16 can hold. One more row or column would not
  // fit.
  EXPECT_EQ(mesh.vertexCount, 65536u);
}

TEST(WaterSurface, NoMeshWithoutTriangles) {
  // The outline crosses itself at (5, 5), and its two halves have opposite signed areas that
  // cancel out.
  const Vec4 eight[] = {{0, 0, 0, 0}, {10, 0, 10, 0}, {10, 0, 0, 0}, {0, 0, 10, 0}};
  AreaShape shape;
  shape.Build(eight, 4, "eight");
  WaterSurfaceGrid grid;
  WaterSurfaceMesh mesh;
  EXPECT_FALSE(BuildWaterSurfaceMesh(shape, kWaterCellSize, "eight", grid, mesh));
  EXPECT_EQ(mesh.vertexCount, 0u);
}

TEST(WaterSurface, HullHeightsAndPoints) {
  AreaShape shape = Rectangle(0, 0, 10, 10, 10.0f);
  // The bottom is the area's height less the depth and a margin: 10 - 2 - 0.1 = 7.9. With the flag
  // set the height itself is returned, and a shape without an area falls back to the height passed
  // in.
  EXPECT_FLOAT_EQ(WaterPhysicsBottomHeight(shape, 0.0f, false, 2.0f), 7.9f);
  EXPECT_FLOAT_EQ(WaterPhysicsBottomHeight(shape, 0.0f, true, 2.0f), 10.0f);
  EXPECT_FLOAT_EQ(WaterPhysicsBottomHeight(AreaShape(), 4.0f, true, 2.0f), 4.0f);

  Transform t;
  t.position = Vec3(0, 5, 0);
  t.scale = Vec3(2, 1, 2);
  Vector<Vec4> piece;
  piece.PushBack(Vec4(4, 0, 6, 0));
  Vector<Vec3> points;
  // Each corner gives two points, the upper at the given height and the lower one depth below. The
  // position is subtracted and the scale divided out: x = 4 / 2 = 2, z = 6 / 2 = 3, y = 7.9 - 5 =
  // 2.9, and then 2.9 - 3 = -0.1.
  ASSERT_TRUE(BuildWaterHullPoints(piece, 7.9f, 3.0f, t, "pond", points));
  ASSERT_EQ(points.Size(), 2u);
  EXPECT_FLOAT_EQ(points[0].x, 2.0f);
  EXPECT_NEAR(points[0].y, 2.9f, 1e-5f);
  EXPECT_FLOAT_EQ(points[0].z, 3.0f);
  EXPECT_NEAR(points[1].y, -0.1f, 1e-5f);
}

TEST(WaterSurface, ZeroOrNonFiniteScaleMakesNoHull) {
  // The points are divided by the scale, so a zero, NaN or infinite factor on one axis is enough
  // to refuse the whole hull. The output stays empty and the error names the volume.
  for (Vec3 scale : {Vec3(0, 1, 1), Vec3(1, std::nanf(""), 1), Vec3(1, 1, INFINITY)}) {
    TestLog log;
    Transform t;
    t.scale = scale;
    Vector<Vec4> piece;
    piece.PushBack(Vec4(1, 0, 1, 0));
    Vector<Vec3> points;
    EXPECT_FALSE(BuildWaterHullPoints(piece, 0.0f, 1.0f, t, "bad", points));
    EXPECT_TRUE(points.Empty());
    EXPECT_TRUE(log.Has(LOG_ERROR, "WaterVolume 'bad': scale"));
  }
}

TEST(WaterSurface, MaterialsAndSplashes) {
  EXPECT_STREQ(WaterMaterialName(0), "Water");
  EXPECT_STREQ(WaterMaterialName(1), "Acid");
  EXPECT_STREQ(WaterMaterialName(2), "WaterRusty");
  // Types outside the table give an empty name, for negative values too.
  EXPECT_STREQ(WaterMaterialName(7), "");
  EXPECT_STREQ(WaterMaterialName(-1), "");
  // The limit is given in km/h and the vertical speed in m/s: 40 km/h is about 11.1 m/s, so 10
  // stays below it and 12 passes.
  EXPECT_FALSE(WaterCarSplashes(-10.0f, 40.0f));
  EXPECT_TRUE(WaterCarSplashes(-12.0f, 40.0f));
  const f32 side6 = 6.0f / std::sqrt(3.0f), side15 = 1.5f / std::sqrt(3.0f);
  // The strength is a third of the box diagonal, at most 1. A cube with a side of 6 / sqrt(3) has
  // the diagonal 6, which gives 2 and is cut to 1; the diagonal 1.5 gives 0.5.
  EXPECT_FLOAT_EQ(WaterSplashStrength(Aabb{Vec3(), Vec3(side6, side6, side6)}), 1.0f);
  EXPECT_NEAR(WaterSplashStrength(Aabb{Vec3(), Vec3(side15, side15, side15)}), 0.5f, 1e-6f);
}

}  // namespace
}  // namespace Game_GameEntity_WaterSurface_test
