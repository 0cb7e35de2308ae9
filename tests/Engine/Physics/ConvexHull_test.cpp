/*
 * Checks the convex hull builder on clouds whose hull is known or can be verified by geometry.
 * Tests feed points to BuildConvexHull and pass the result to a shared helper, which confirms that
 * the counts agree, the indices are in range and the triangles face outward. Other cases make sure
 * that bad input empties the result, that a result can be reused, and that threads can build at
 * the same time.
 */
#include "Engine/Physics/ConvexHull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "PhysicsTestLog.h"

namespace Engine_Physics_ConvexHull_test {
namespace {

std::vector<Vec3> CubeCorners(f32 h = 1.0f) {
  std::vector<Vec3> p;
  // The bits of i choose the signs of x, y and z: i = 5 has bits 0 and 2 set and gives (h, −h, h).
  for (int i = 0; i < 8; ++i) p.emplace_back(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
  return p;
}

// Every triangle faces away from the centroid of the hull's vertices, and every vertex is used.
void ExpectOutwardClosedHull(const ConvexHullResult& r) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. Call it after a
  // successful build, since the centroid below divides by the vertex count.
  ASSERT_EQ(r.m_indexCount, r.m_indices.Size());
  ASSERT_EQ(r.m_vertexCount, r.m_vertices.Size());
  ASSERT_EQ(r.m_indexCount, r.m_triangleCount * 3);
  // The mean of the vertices of a solid hull lies strictly inside it, which makes it a sound
  // reference for telling outward from inward.
  Vec3 c(0, 0, 0);
  for (const Vec3& v : r.m_vertices) c = Vec3(c.x + v.x, c.y + v.y, c.z + v.z);
  c = Vec3(c.x / r.m_vertexCount, c.y / r.m_vertexCount, c.z / r.m_vertexCount);
  std::vector<int> used(r.m_vertexCount, 0);
  for (u32 t = 0; t < r.m_triangleCount; ++t) {
    const u32 ia = r.m_indices[3 * t], ib = r.m_indices[3 * t + 1], ic = r.m_indices[3 * t + 2];
    // The range checks come first because the indices are used to address both arrays right after.
    ASSERT_LT(ia, r.m_vertexCount);
    ASSERT_LT(ib, r.m_vertexCount);
    ASSERT_LT(ic, r.m_vertexCount);
    used[ia] = used[ib] = used[ic] = 1;
    const Vec3 &a = r.m_vertices[ia], &b = r.m_vertices[ib], &d = r.m_vertices[ic];
    const f32 e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const f32 e2[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
    const f32 n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // n is the cross product of the two edges, so the winding order sets its sign. Its dot product
    // with the vector from the centroid to the triangle is positive only when n points away from
    // the inside; swapping two indices would make it negative.
    const f32 out = n[0] * (a.x - c.x) + n[1] * (a.y - c.y) + n[2] * (a.z - c.z);
    EXPECT_GT(out, 0.0f) << "triangle " << t << " faces inward";
  }
  for (u32 i = 0; i < r.m_vertexCount; ++i) EXPECT_EQ(r.m_vertices[i].w, 0.0f);
  for (int u : used) EXPECT_EQ(u, 1);
}

TEST(ConvexHull, CubeCornersGiveTwelveOutwardTriangles) {
  const std::vector<Vec3> p = CubeCorners();
  ConvexHullResult r;
  ASSERT_TRUE(BuildConvexHull(r, p.data(), static_cast<u32>(p.size())));
  EXPECT_EQ(r.m_vertexCount, 8u);
  // Six square faces split into two triangles each give 12, and three indices for each triangle
  // give 36.
  EXPECT_EQ(r.m_triangleCount, 12u);
  EXPECT_EQ(r.m_indexCount, 36u);
  ExpectOutwardClosedHull(r);
}

TEST(ConvexHull, InnerAndRepeatedPointsNeverAppear) {
  struct Case {
    const char* name;
    std::vector<Vec3> extra;
  } cases[] = {
      {"centre", {Vec3(0, 0, 0)}},
      {"inner cloud", {Vec3(0.5f, 0.1f, -0.3f), Vec3(-0.9f, 0.9f, 0.2f), Vec3(0.0f, -0.99f, 0.99f)}},
      {"repeated corners", {Vec3(1, 1, 1), Vec3(-1, -1, -1), Vec3(1, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> p = CubeCorners();
    // Put among the corners and not after them, so a builder that simply kept the first eight
    // points would fail.
    p.insert(p.begin() + 3, c.extra.begin(), c.extra.end());
    ConvexHullResult r;
    ASSERT_TRUE(BuildConvexHull(r, p.data(), static_cast<u32>(p.size())));
    EXPECT_EQ(r.m_vertexCount, 8u);
    EXPECT_EQ(r.m_triangleCount, 12u);
    for (const Vec3& v : r.m_vertices) {
      // Compared exactly: hull vertices must be the input points themselves, not rounded or nudged
      // copies.
      EXPECT_EQ(std::fabs(v.x), 1.0f);
      EXPECT_EQ(std::fabs(v.y), 1.0f);
      EXPECT_EQ(std::fabs(v.z), 1.0f);
    }
    ExpectOutwardClosedHull(r);
  }
}

TEST(ConvexHull, DegenerateInputIsRefusedWithAnErrorAndAnEmptyResult) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
  } cases[] = {
      {"none", {}},
      {"three points", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}},
      {"four coplanar", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0)}},
      {"collinear", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0)}},
      {"all equal", {Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2)}},
      {"not finite", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, NAN)}},
      // Ordinary corners beside one far beyond any shape (the builder ran for minutes on such a cloud).
      {"far beyond any shape",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(0, 0, 1), Vec3(-6.9e9f, -6.9e9f, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvexHullResult r;
    // A hull from before must not survive a failed build.
    const std::vector<Vec3> cube = CubeCorners();
    ASSERT_TRUE(BuildConvexHull(r, cube.data(), 8));
    // Created after the cube's build, so that it counts errors from the failing build alone.
    test::PhysicsLog log;
    EXPECT_FALSE(BuildConvexHull(r, c.points.data(), static_cast<u32>(c.points.size())));
    EXPECT_GE(log.Errors("BuildConvexHull"), 1);
    EXPECT_EQ(r.m_vertexCount, 0u);
    EXPECT_EQ(r.m_indexCount, 0u);
    EXPECT_EQ(r.m_triangleCount, 0u);
    EXPECT_TRUE(r.m_vertices.Empty());
    EXPECT_TRUE(r.m_indices.Empty());
  }
}

TEST(ConvexHull, ASecondBuildReplacesTheFirstAndThreadsBuildApart) {
  ConvexHullResult r;
  const std::vector<Vec3> big = CubeCorners(3.0f);
  ASSERT_TRUE(BuildConvexHull(r, big.data(), 8));
  const std::vector<Vec3> tetra = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  ASSERT_TRUE(BuildConvexHull(r, tetra.data(), 4));
  // Smaller than the first hull on purpose: anything left of the cube's 8 vertices and 12
  // triangles would show in the counts.
  EXPECT_EQ(r.m_vertexCount, 4u);
  EXPECT_EQ(r.m_triangleCount, 4u);
  ExpectOutwardClosedHull(r);

  // Each thread has its own qhull state: builds on four threads at once all come out whole.
  std::vector<std::thread> threads;
  // One int per thread, sized before the threads start, so that they write to separate elements. A
  // vector<bool> would pack the flags into shared words and make those writes race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t, &ok] {
      int good = 0;
      for (int i = 0; i < 50; ++i) {
        std::vector<Vec3> p = CubeCorners(1.0f + t);
        // Moves from 0 to 0.098 along x, always well inside the smallest cube, so the hull must
        // keep its 8 corners.
        p.emplace_back(0.1f * i / 50.0f, 0, 0);
        ConvexHullResult local;
        // The chain adds 1 only if all of it holds, and the count of 8 is tested before vertex 0
        // is read. Threads use cubes of half size 1 to 4, so a squared x of 9 in the thread
        // expecting 4 would reveal another thread's data.
        good += BuildConvexHull(local, p.data(), static_cast<u32>(p.size())) && local.m_vertexCount == 8 &&
                local.m_triangleCount == 12 && local.m_vertices[0].x * local.m_vertices[0].x == (1.0f + t) * (1.0f + t);
      }
      ok[t] = good;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 50) << "thread " << t;
}

TEST(ConvexHull, SphereCloudHullContainsEveryPoint) {
  std::vector<Vec3> p;
  u32 seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits are scaled to [0, 1) and then to [−1, 1), so the points fill a cube. The
    // fixed seed repeats the same number sequence on each run.
    return (seed >> 8) / 16777216.0f * 2.0f - 1.0f;
  };
  for (int i = 0; i < 500; ++i) p.emplace_back(next(), next(), next());
  ConvexHullResult r;
  ASSERT_TRUE(BuildConvexHull(r, p.data(), static_cast<u32>(p.size())));
  ExpectOutwardClosedHull(r);
  // Every input point lies on the inner side of (or on) every triangle's plane.
  for (u32 t = 0; t < r.m_triangleCount; ++t) {
    const Vec3 &a = r.m_vertices[r.m_indices[3 * t]], &b = r.m_vertices[r.m_indices[3 * t + 1]],
               &d = r.m_vertices[r.m_indices[3 * t + 2]];
    const f32 e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const f32 e2[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
    const f32 n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // n is not normalised, so the left side is the distance from the plane times twice the
    // triangle's area, and the tolerance scales with it.
    for (const Vec3& q : p) ASSERT_LE(n[0] * (q.x - a.x) + n[1] * (q.y - a.y) + n[2] * (q.z - a.z), 1e-4f);
  }
}

}  // namespace
}  // namespace Engine_Physics_ConvexHull_test
