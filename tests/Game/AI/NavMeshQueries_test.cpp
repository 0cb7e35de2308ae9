// The ground mesh's script questions on meshes the navigation library builds from two planes: nearest
// points under area filters, straight-path distances and the tile centres along an arc.
#include "Game/AI/Navigation/NavMeshQueries.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Support/RecastTestMesh.h"

namespace Game_AI_NavMeshQueries_test {
namespace navqueries_test {

// Two 15 × 40 planes at height 0, x from -20 to -5 and from 5 to 20, with a gap between them.
rcConfig TwoPlaneSettings() {
  rcConfig cfg{};
  cfg.cs = 0.3f;
  cfg.ch = 0.2f;
  cfg.walkableSlopeAngle = 45.0f;
  cfg.walkableHeight = 10;
  cfg.walkableClimb = 4;
  cfg.walkableRadius = 0;
  cfg.maxEdgeLen = 40;
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8;
  cfg.mergeRegionArea = 400;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 1.8f;
  cfg.detailSampleMaxError = 0.2f;
  const float bmin[3] = {-20.0f, -1.0f, -20.0f};
  const float bmax[3] = {20.0f, 1.0f, 20.0f};
  rcVcopy(cfg.bmin, bmin);
  rcVcopy(cfg.bmax, bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  return cfg;
}
const float kVerts[] = {-20, 0, -20, -5, 0, -20, -5, 0, 20, -20, 0, 20,  // left
                        5,   0, -20, 20, 0, -20, 20, 0, 20, 5,   0, 20};  // right
const int kTris[] = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};

class NavMeshQueriesTest : public ::testing::Test {
 protected:
  // Every polygon walkable for the standard filter; the left plane's polygons get `leftArea`, the right
  // plane's `rightArea`.
  void MarkAreas(u8 leftArea, u8 rightArea) {
    dtNavMesh& mesh = const_cast<dtNavMesh&>(m_built.Mesh());
    const dtMeshTile* tile = m_built.Mesh().getTile(0);
    const dtPolyRef base = mesh.getPolyRefBase(tile);
    for (int i = 0; i < tile->header->polyCount; ++i) {
      const dtPoly& poly = tile->polys[i];
      f32 x = 0.0f;
      for (int v = 0; v < poly.vertCount; ++v) x += tile->verts[poly.verts[v] * 3];
      mesh.setPolyFlags(base | static_cast<dtPolyRef>(i), NavMeshQueries::kStandardIncludeFlags);
      mesh.setPolyArea(base | static_cast<dtPolyRef>(i), x < 0.0f ? leftArea : rightArea);
    }
  }
  bool Nearest(const Vec3& pos, const NavMeshQueries::AreaFilter& filter, Vec3& out) const {
    return NavMeshQueries::FindNearestPoint(m_built.Mesh(), m_built.Query(), pos, Vec3(50.0f, 50.0f, 50.0f), filter,
                                            out);
  }
  // The planes' inner edges come out one voxel (0.3) inside, at about x = ±5.2.
  RecastTestMesh m_built{kVerts, 8, kTris, 4, TwoPlaneSettings()};
};

TEST_F(NavMeshQueriesTest, AreaFlagsAndNames) {
  struct Case {
    u8 area;
    u32 flags;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {4, 8}, {16, 32}, {1 | 16, 2 | 32}, {63, 126}};
  for (const Case& c : cases) EXPECT_EQ(NavMeshQueries::AreaFlags(c.area), c.flags) << int(c.area);
  EXPECT_EQ(NavMeshQueries::AreaFlagByName("Water"), 4u);
  EXPECT_EQ(NavMeshQueries::AreaFlagByName("NoSpawnArea"), 32u);
  EXPECT_EQ(NavMeshQueries::AreaFlagByName("water"), 0u) << "names are exact";
  EXPECT_EQ(NavMeshQueries::AreaFlagByName(nullptr), 0u);

  NavMeshQueries::AreaFilter f;
  f.kind = NavMeshQueries::AreaFilter::kIncludeExclude;
  f.include = NavMeshQueries::AreaFlagByName("Default");
  EXPECT_TRUE(f.Passes(0));
  f.include = NavMeshQueries::AreaFlagByName("Connection");
  EXPECT_FALSE(f.Passes(0));
  f.include = 0;  // an empty includeArea admits nothing
  EXPECT_FALSE(f.Passes(0));
  f.include = NavMeshQueries::kAllAreaFlags;
  f.exclude = 4;
  EXPECT_FALSE(f.Passes(2));
  EXPECT_TRUE(f.Passes(1));
}

TEST_F(NavMeshQueriesTest, NearestPointsSkipWhatTheFilterRefuses) {
  ASSERT_TRUE(m_built.Built());
  MarkAreas(16, 2);  // left: no spawns; right: water
  const Vec3 onLeft(-10.0f, 0.0f, 3.0f);
  Vec3 p;
  NavMeshQueries::AreaFilter any;
  ASSERT_TRUE(Nearest(onLeft, any, p));
  EXPECT_NEAR(p.x, -10.0f, 0.05f) << "a respawn takes the point itself";
  NavMeshQueries::AreaFilter cargo;
  cargo.kind = NavMeshQueries::AreaFilter::kNoSpawnArea;
  ASSERT_TRUE(Nearest(onLeft, cargo, p));
  EXPECT_NEAR(p.x, 5.0f, 0.35f) << "cargo skips the no-spawn plane for the nearest edge of the other";
  EXPECT_NEAR(p.z, 3.0f, 0.05f);

  NavMeshQueries::AreaFilter water;
  water.kind = NavMeshQueries::AreaFilter::kIncludeExclude;
  water.include = NavMeshQueries::AreaFlagByName("Water");
  ASSERT_TRUE(Nearest(onLeft, water, p));
  EXPECT_NEAR(p.x, 5.0f, 0.35f);
  water.exclude = NavMeshQueries::AreaFlagByName("Water");
  EXPECT_FALSE(Nearest(onLeft, water, p));
  NavMeshQueries::AreaFilter none = water;
  none.include = 0;
  none.exclude = 0;
  EXPECT_FALSE(Nearest(onLeft, none, p));

  NavMeshQueries::AreaFilter all;
  EXPECT_FALSE(NavMeshQueries::FindNearestPoint(m_built.Mesh(), m_built.Query(), Vec3(std::nanf(""), 0.0f, 0.0f),
                                                Vec3(50.0f, 50.0f, 50.0f), all, p))
      << "a position that is not finite finds nothing";
}

TEST_F(NavMeshQueriesTest, DistancesFollowTheStraightPath) {
  MarkAreas(0, 0);
  f32 d = 0.0f;
  ASSERT_TRUE(NavMeshQueries::GetDistance(m_built.Query(), Vec3(-18.0f, 0.0f, 0.0f), Vec3(-8.0f, 0.0f, 0.0f), 0, d));
  EXPECT_NEAR(d, 10.0f, 0.05f);
  // Across the gap no path reaches the target polygon; far off the mesh there is no polygon.
  EXPECT_FALSE(NavMeshQueries::GetDistance(m_built.Query(), Vec3(-10.0f, 0.0f, 0.0f), Vec3(10.0f, 0.0f, 0.0f), 0, d));
  EXPECT_EQ(d, -1.0f);
  EXPECT_FALSE(NavMeshQueries::GetDistance(m_built.Query(), Vec3(-10.0f, 50.0f, 0.0f), Vec3(-8.0f, 0.0f, 0.0f), 0, d));
}

TEST_F(NavMeshQueriesTest, ArcsMeetTheTilesTheyCross) {
  // One tile over the whole mesh: its box centre, once, however many samples fall in it.
  Vector<Vec3> out;
  NavMeshQueries::FindTilesCentersOnArc(m_built.Mesh(), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), 10.0f, 360.0f,
                                        out);
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_NEAR(out[0].x, 0.0f, 0.5f);
  EXPECT_NEAR(out[0].z, 0.0f, 0.5f);
  struct Case {
    f32 radius, angle;
    u32 tiles;
  } cases[] = {
      {500.0f, 360.0f, 0},      // the whole arc lies off the mesh
      {0.0f, 0.0f, 1},          // a point-sized arc is its centre
      {1e30f, 360.0f, 0},       // samples are capped, not counted from the radius
      {std::nanf(""), 90.0f, 0},  // not finite: nothing
      {10.0f, -720.0f, 1},      // the span is held to one turn
  };
  for (const Case& c : cases) {
    out.Clear();
    NavMeshQueries::FindTilesCentersOnArc(m_built.Mesh(), Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f), c.radius,
                                          c.angle, out);
    EXPECT_EQ(out.Size(), c.tiles) << c.radius << " " << c.angle;
  }
}

}  // namespace navqueries_test
}  // namespace Game_AI_NavMeshQueries_test
