#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Game/AI/Navigation/RayBoxTest.h"
#include "Game/AI/Navigation/RoadSystem.h"

namespace Game_AI_RoadSystem_test {
namespace roadsystem_test {

// A small network: a square of four nodes (0 at the origin, 1 at (100, 0, 0), 2 at (100, 0, 100),
// 3 at (0, 0, 100)) with roads 0-1 (class 0), 1-2, 2-3, 3-0 and a diagonal 0-2 of class 1; every road
// has a midpoint so that the pieces matter.
struct Net {
  std::unique_ptr<RoadSystem> roads = std::make_unique<RoadSystem>();
  std::vector<Vec4> points;
  std::vector<RoadSegment> segments;
  std::vector<Vec4> nodes;
  void Road(u32 a, u32 b, u32 costClass, u32 pieces = 2) {
    RoadSegment s;
    s.first = static_cast<u32>(points.size());
    for (u32 i = 0; i <= pieces; ++i) points.push_back(Vec4::Lerp(nodes[a], nodes[b], static_cast<f32>(i) / pieces));
    s.last = static_cast<u32>(points.size()) - 1;
    s.costClass = costClass;
    s.startNode = a;
    s.endNode = b;
    segments.push_back(s);
  }
  bool Build() {
    return roads->SetNetwork(points.data(), static_cast<u32>(points.size()), segments.data(),
                             static_cast<u32>(segments.size()), nodes.data(), static_cast<u32>(nodes.size()));
  }
  static Net Square(u32 diagonalClass = 1) {
    Net n;
    n.nodes = {Vec4(0, 0, 0, 0), Vec4(100, 0, 0, 0), Vec4(100, 0, 100, 0), Vec4(0, 0, 100, 0)};
    n.Road(0, 1, 0);
    n.Road(1, 2, 0);
    n.Road(2, 3, 0);
    n.Road(3, 0, 0);
    n.Road(0, 2, diagonalClass);
    EXPECT_TRUE(n.Build());
    return n;
  }
};

bool Near(const Vec4& a, const Vec4& b) { return (a.Xyz() - b.Xyz()).Length() < 1e-3f; }

TEST(RoadSystemTest, EmptyNetworkFailsQuietly) {
  RoadSystem roads;
  RoadNearest n;
  NavRoute route;
  EXPECT_FALSE(roads.FindNearest(Vec4(), n));
  EXPECT_EQ(roads.BlockNear(Vec4(), 100.0f), -1);
  EXPECT_FALSE(roads.FindPath(Vec4(), Vec4(1, 0, 1, 0), route));
  EXPECT_FALSE(roads.FindAnyPath(Vec4(), 10.0f, 50.0f, Vec4(1, 0, 0, 0), route));
  EXPECT_EQ(roads.Revision(), 0);
  EXPECT_TRUE(route.Empty());
}

TEST(RoadSystemTest, BrokenNetworksAreRefusedWhole) {
  struct Case {
    const char* why;
    void (*spoil)(Net&);
  };
  const Case cases[] = {
      {"node out of range", [](Net& n) { n.segments[1].endNode = 9; }},
      {"point out of range", [](Net& n) { n.segments[2].last = 999; }},
      {"one point only", [](Net& n) { n.segments[0].last = n.segments[0].first; }},
      {"cost class", [](Net& n) { n.segments[0].costClass = 2; }},
      {"not finite", [](Net& n) { n.points[3].x = std::numeric_limits<f32>::quiet_NaN(); }},
  };
  for (const Case& c : cases) {
    Net n = Net::Square();
    c.spoil(n);
    EXPECT_FALSE(n.Build()) << c.why;
    EXPECT_TRUE(n.roads->Segments().Empty()) << c.why;
  }
}

TEST(RoadSystemTest, LinksAndLengthsAreDerived) {
  Net n = Net::Square();
  const RoadSystem& r = *n.roads;
  ASSERT_EQ(r.Links().Size(), 10u);
  // Node 0: road 0 starts, road 3 ends, road 4 starts there.
  EXPECT_EQ(r.Nodes()[0].firstLink, 0u);
  EXPECT_EQ(r.Nodes()[0].lastLink, 2u);
  EXPECT_EQ(r.Links()[1].segment, 3u);
  EXPECT_EQ(r.Links()[1].reversed, 1);
  EXPECT_NEAR(r.Segments()[4].length, 100.0f * std::sqrt(2.0f), 1e-3f);
}

TEST(RoadSystemTest, BlockedSegmentsAreInvisibleAndBlockNearKeepsItsRadius) {
  Net n = Net::Square();
  RoadNearest near;
  ASSERT_TRUE(n.roads->FindNearest(Vec4(50, 0, 3, 0), near));
  EXPECT_EQ(near.segment, 0u);
  // 6 m from the nearest road with radius 5: nothing, the revision stays.
  EXPECT_EQ(n.roads->BlockNear(Vec4(50, 0, 6, 0), 5.0f), -1);
  EXPECT_EQ(n.roads->Revision(), 0);
  EXPECT_EQ(n.roads->BlockNear(Vec4(50, 0, 3, 0), 5.0f), 0);
  EXPECT_EQ(n.roads->Revision(), 1);
  ASSERT_TRUE(n.roads->FindNearest(Vec4(50, 0, 3, 0), near));
  EXPECT_NE(near.segment, 0u);  // snaps to another road
  n.roads->UnblockAll();
  EXPECT_EQ(n.roads->Revision(), 2);
  EXPECT_EQ(n.roads->Segments()[0].blocked, 0);
}

TEST(RoadSystemTest, SameSegmentRouteIsTheInSegmentPoints) {
  // One class-0 road with no junction between the two points: start near its first quarter, goal near
  // its third; the route holds the midpoint only between the projections.
  Net n = Net::Square();
  NavRoute route;
  ASSERT_TRUE(n.roads->FindPath(Vec4(20, 0, 1, 0), Vec4(80, 0, 1, 0), route));
  ASSERT_EQ(route.Size(), 5u);
  EXPECT_TRUE(Near(route[0].position, Vec4(80, 0, 1, 0)));  // goal first
  EXPECT_TRUE(Near(route[1].position, Vec4(80, 0, 0, 0)));
  EXPECT_TRUE(Near(route[2].position, Vec4(50, 0, 0, 0)));
  EXPECT_EQ(route[2].flags, RoadSystem::kRouteFlag);
  EXPECT_EQ(route[2].link, 0u);
  EXPECT_TRUE(Near(route[3].position, Vec4(20, 0, 0, 0)));
  EXPECT_TRUE(Near(route[4].position, Vec4(20, 0, 1, 0)));  // start last, flags 0
  EXPECT_EQ(route[4].flags, 0u);
}

TEST(RoadSystemTest, CostClassesChooseTheRoute) {
  // From node 0's side to node 2: the class-1 diagonal (141 m × 3) loses to the two sides (200 m);
  // as class 0 it wins.
  for (u32 diagonalClass : {1u, 0u}) {
    Net n = Net::Square(diagonalClass);
    NavRoute route;
    ASSERT_TRUE(n.roads->FindPath(Vec4(1, 0, -1, 0), Vec4(101, 0, 101, 0), route));
    bool viaDiagonal = false, viaCorner = false;
    for (u32 i = 0; i < route.Size(); ++i) {
      if (Near(route[i].position, Vec4(50, 0, 50, 0))) viaDiagonal = true;
      if (Near(route[i].position, Vec4(100, 0, 0, 0)) || Near(route[i].position, Vec4(0, 0, 100, 0))) viaCorner = true;
    }
    EXPECT_EQ(viaDiagonal, diagonalClass == 0) << diagonalClass;
    EXPECT_EQ(viaCorner, diagonalClass == 1) << diagonalClass;
    EXPECT_TRUE(Near(route[route.Size() - 1].position, Vec4(1, 0, -1, 0)));
  }
}

TEST(RoadSystemTest, RouteAcrossNodesTakesEveryPolylinePointOnce) {
  Net n = Net::Square();
  NavRoute route;
  // From the middle of road 0 to the middle of road 1 through node 1.
  ASSERT_TRUE(n.roads->FindPath(Vec4(40, 0, 0, 0), Vec4(100, 0, 50, 0), route));
  std::vector<Vec4> expect = {Vec4(100, 0, 50, 0), Vec4(100, 0, 0, 0), Vec4(50, 0, 0, 0), Vec4(40, 0, 0, 0)};
  ASSERT_EQ(route.Size(), expect.size());
  for (u32 i = 0; i < route.Size(); ++i) EXPECT_TRUE(Near(route[i].position, expect[i])) << i;
  EXPECT_EQ(route[1].link, 1u);  // the corner is taken from the goal's road
}

TEST(RoadSystemTest, BlockedRoadsAreRoutedRound) {
  Net n = Net::Square();
  n.roads->SetSegmentBlocked(1, true);
  NavRoute route;
  ASSERT_TRUE(n.roads->FindPath(Vec4(50, 0, -1, 0), Vec4(101, 0, 60, 0), route));
  // The goal snaps to another road (road 1 is invisible) and no point of road 1 is used.
  for (u32 i = 1; i < route.Size(); ++i) EXPECT_NE(route[i].link, 1u) << i;
  n.roads->SetSegmentBlocked(0, true);
  n.roads->SetSegmentBlocked(2, true);
  n.roads->SetSegmentBlocked(3, true);
  n.roads->SetSegmentBlocked(4, true);
  EXPECT_FALSE(n.roads->FindPath(Vec4(50, 0, -1, 0), Vec4(101, 0, 60, 0), route));
}

TEST(RoadSystemTest, WalkEndsAtTheFarNodeOfASingleRoad) {
  Net n;
  n.nodes = {Vec4(0, 0, 0, 0), Vec4(100, 0, 0, 0)};
  n.Road(0, 1, 0, 4);
  ASSERT_TRUE(n.Build());
  NavRoute route;
  ASSERT_TRUE(n.roads->FindAnyPath(Vec4(0, 0, 0, 0), 10.0f, 30.0f, Vec4(1, 0, 0, 0), route));
  EXPECT_TRUE(Near(route[0].position, Vec4(100, 0, 0, 0)));
  EXPECT_TRUE(Near(route[route.Size() - 1].position, Vec4()));
  // The far node, 75, 50, 25, the start node as the road's point, then the start itself.
  EXPECT_EQ(route.Size(), 6u);
}

TEST(RoadSystemTest, WalkPrefersTheStraightestRoadAndBacksOutOfDeadEnds) {
  // From node 0 east to node 1, then a short spur straight on (node 2, a dead end 10 m further) and a
  // long road north (node 3, 150 m). The spur is the straightest continuation but dead-ends below the
  // minimum length, so the walk backs out and takes the long road.
  Net n;
  n.nodes = {Vec4(0, 0, 0, 0), Vec4(50, 0, 0, 0), Vec4(60, 0, 0, 0), Vec4(50, 0, -150, 0)};
  n.Road(0, 1, 0);
  n.Road(1, 2, 0);
  n.Road(1, 3, 0);
  ASSERT_TRUE(n.Build());
  NavRoute route;
  ASSERT_TRUE(n.roads->FindAnyPath(Vec4(0, 0, 0, 0), 100.0f, 150.0f, Vec4(0, 0, -1, 0), route));
  EXPECT_TRUE(Near(route[0].position, n.nodes[3]));
  // With a small minimum the spur's dead end is long enough.
  ASSERT_TRUE(n.roads->FindAnyPath(Vec4(0, 0, 0, 0), 20.0f, 150.0f, Vec4(0, 0, -1, 0), route));
  EXPECT_TRUE(Near(route[0].position, n.nodes[2]));
  // A walk that can only dead-end short of its minimum fails.
  EXPECT_FALSE(n.roads->FindAnyPath(Vec4(0, 0, 0, 0), 1000.0f, 2000.0f, Vec4(0, 0, -1, 0), route));
}

TEST(RoadSystemTest, ResetReleasesTheNetwork) {
  Net n = Net::Square();
  n.roads->BlockNear(Vec4(50, 0, 0, 0), 5.0f);
  n.roads->DebugStart() = Vec4(1, 2, 3, 0);
  n.roads->DebugRoute().Add(Vec4(), 0, 0);
  n.roads->Reset();
  EXPECT_TRUE(n.roads->Segments().Empty());
  EXPECT_TRUE(n.roads->Nodes().Empty());
  EXPECT_EQ(n.roads->Revision(), 0);
  EXPECT_EQ(n.roads->DebugStart(), Vec4());
  EXPECT_TRUE(n.roads->DebugRoute().Empty());
}

// ---- the ray against a placed box ----

Transform Placed(const Vec3& position, const Vec3& scale, const Quat& rotation = Quat::Identity()) {
  Transform t;
  t.position = position;
  t.rotation = rotation;
  t.scale = scale;
  return t;
}

TEST(RayHitsTransformedBoxTest, Table) {
  const Vec3 lo(-1, -1, -1), hi(1, 1, 1);
  struct Case {
    const char* why;
    Vec3 origin, direction;
    Transform placement;
    bool hit;
    f32 distance;
  };
  const Case cases[] = {
      {"ahead", Vec3(0, 0, -10), Vec3(0, 0, 1), Placed(Vec3(), Vec3(1, 1, 1)), true, 9.0f},
      {"inside: the exit", Vec3(0, 0, 0), Vec3(0, 0, 1), Placed(Vec3(), Vec3(1, 1, 1)), true, 1.0f},
      {"behind", Vec3(0, 0, 10), Vec3(0, 0, 1), Placed(Vec3(), Vec3(1, 1, 1)), false, 0.0f},
      {"60 local units ahead", Vec3(0, 0, -61), Vec3(0, 0, 1), Placed(Vec3(), Vec3(1, 1, 1)), false, 0.0f},
      {"scale 2: local 10 is world 20", Vec3(0, 0, -22), Vec3(0, 0, 1), Placed(Vec3(), Vec3(2, 2, 2)), true, 20.0f},
      {"parallel outside the slab", Vec3(0, 5, -10), Vec3(0, 0, 1), Placed(Vec3(), Vec3(1, 1, 1)), false, 0.0f},
      {"zero scale", Vec3(0, 0, -10), Vec3(0, 0, 1), Placed(Vec3(), Vec3(1, 0, 1)), false, 0.0f},
      {"turned box", Vec3(-10, 0, 0), Vec3(1, 0, 0), Placed(Vec3(), Vec3(1, 1, 4), Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f)), true, 6.0f},
  };
  for (const Case& c : cases) {
    f32 d = -1.0f;
    EXPECT_EQ(RayHitsTransformedBox(c.origin, c.direction, lo, hi, c.placement, d), c.hit) << c.why;
    if (c.hit) {
      EXPECT_NEAR(d, c.distance, 1e-3f) << c.why;
    }
  }
}

}  // namespace roadsystem_test
}  // namespace Game_AI_RoadSystem_test
