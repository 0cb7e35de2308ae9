#include <gtest/gtest.h>

#include <string>

#include "Core/Utils/Misc/TestLog.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "NavMeshLevels.h"

namespace Game_WorldEntities_NavMesh3dPerformance_test {
namespace navmesh3dperformance_test {
using navtest::BoxLevel;

int Lines(TestLog& log, const std::string& part) { return log.Count(LOG_INFO, part); }

}  // namespace navmesh3dperformance_test

using namespace navmesh3dperformance_test;

// With a cube of half size 3072 the test box edge is 6082.56 m: 10,000 m cuts no ray, 5,000 one piece
// per ray and 1,000 six; each query logs one line per distance that has calls, the route search only
// where routes were found.
TEST(NavMesh3dPerformance, RaysPiecesAndLines) {
  BoxLevel level;
  level.sources.push_back(Vec3(0, 0, 0));
  NavMesh3d mesh;
  mesh.SetLevel(&level);
  ASSERT_TRUE(mesh.GenerateBlocking(3072.0f, false, nullptr));
  ASSERT_TRUE(mesh.IsReady());
  Vector<NavMesh3d::TestRay> rays;
  mesh.MakeTestRays(rays);
  ASSERT_EQ(rays.Size(), 600u);
  const f32 w = 3072.0f * 0.99f;
  // Every ray starts on the test box, runs straight into it and is as long as its edge.
  for (const NavMesh3d::TestRay& r : rays) {
    const f32 on = std::fabs(r.start.x * r.direction.x + r.start.y * r.direction.y + r.start.z * r.direction.z);
    EXPECT_NEAR(on, w, 1e-2f);
    EXPECT_LT(r.start.x * r.direction.x + r.start.y * r.direction.y + r.start.z * r.direction.z, 0.0f);
    EXPECT_EQ(r.direction.LengthSq(), 1.0f);
    EXPECT_EQ(r.length, 2 * w);
  }
  EXPECT_EQ(rays[0].direction.z, -1.0f);    // the +z face first
  EXPECT_EQ(rays[599].direction.z, 1.0f);   // the -z face last
  EXPECT_EQ(rays[200].direction.x, 1.0f);   // the third face is -x
  struct Case {
    f32 distance;
    u32 pieces;
  };
  for (const Case& c : {Case{10000.0f, 0}, Case{5000.0f, 600}, Case{1000.0f, 3600}}) {
    Vector<NavMesh3d::TestRay> pieces;
    mesh.SplitTestRays(rays, c.distance, false, pieces);
    EXPECT_EQ(pieces.Size(), c.pieces) << c.distance;
  }
  TestLog log;
  mesh.TestPerformance();
  EXPECT_EQ(Lines(log, "distance 10000.000"), 0);
  for (const char* query : {"Test Raycast performance: distance 5000.000, amount 600,",
                            "Test FindRandomPos performance: distance 5000.000, amount 600,",
                            "Test WorldToSector performance: distance 5000.000, amount 600, max time",
                            "Test WorldToSector (with points outside of navmesh) performance: distance 5000.000, amount 600,",
                            "Test search of path performance: distance 5000.000, amount 600, average start time",
                            "Test Raycast performance: distance 1000.000, amount 3600,",
                            "Test WorldToSector (with points outside of navmesh) performance: distance 1000.000, amount 3600,"})
    EXPECT_EQ(Lines(log, query), 1) << query;
  EXPECT_EQ(Lines(log, "Test "), 10);
}

// On a mesh with a wall the snapped starts lie inside their sectors, routes are searched and counted
// only when found; a mesh that is generating or empty gives no line at all.
TEST(NavMesh3dPerformance, SnappedStartsAndSilentMeshes) {
  BoxLevel level;
  level.WallWithHole();
  level.sources.push_back(Vec3(-50, -50, -50));
  NavMesh3d mesh;
  mesh.SetLevel(&level);
  ASSERT_TRUE(mesh.GenerateBlocking(96.0f, false, nullptr));
  Vector<NavMesh3d::TestRay> rays, snapped;
  mesh.MakeTestRays(rays);
  mesh.SplitTestRays(rays, 50.0f, true, snapped);
  ASSERT_FALSE(snapped.Empty());
  for (const NavMesh3d::TestRay& r : snapped) EXPECT_GE(mesh.FindContainingSector(r.start), 0);
  {
    TestLog log;
    mesh.TestPerformance();
    // The cube edge (190 m) is below every test distance.
    EXPECT_EQ(Lines(log, "Test "), 0);
  }
  NavMesh3d big;
  big.SetLevel(&level);
  ASSERT_TRUE(big.GenerateBlocking(1536.0f, false, nullptr));
  {
    TestLog log;
    big.TestPerformance();
    EXPECT_EQ(Lines(log, "Test Raycast performance: distance 1000.000, amount 1800,"), 1);
    EXPECT_EQ(Lines(log, "Test search of path performance: distance 1000.000"), 1);
  }
  NavMesh3d generating;
  generating.SetLevel(&level);
  ASSERT_TRUE(generating.StartGeneration(1536.0f, false, nullptr));
  NavMesh3d empty;
  {
    TestLog log;
    generating.TestPerformance();
    empty.TestPerformance();
    EXPECT_EQ(Lines(log, "Test "), 0);
  }
  generating.CancelGeneration();
}
}  // namespace Game_WorldEntities_NavMesh3dPerformance_test
