#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <cmath>
#include <memory>

#include "Core/Math/SharedRandom.h"
#include "Game/AI/Navigation/Navigation.h"
#include "NavTestLevel.h"

namespace Game_AI_NavQueries_test {
namespace navqueries_test {
using navtest::NavTestLevel;

struct Ground {
  NavTestLevel level;
  std::unique_ptr<NavigationSystem> nav = std::make_unique<NavigationSystem>();
  explicit Ground(bool withLink = false) {
    if (withLink) {
      // A wide link (6 m, radius 3) from the plain west of the island up onto its top.
      level.groundLinks.push_back({Vec3(22.0f, Height(22.0f, 40.0f), 40.0f), Vec3(40.0f, 14.0f, 40.0f), 6.0f});
    }
    nav->SetLevelSource(&level);
    EXPECT_TRUE(nav->Generate());
  }
  static f32 Height(f32 x, f32 z) { return 0.8f * std::sin(x * 0.06f) * std::cos(z * 0.05f); }
  u16 FlagsAt(const Vec4& p) {
    const f32 point[3] = {p.x, p.y, p.z};
    const dtPolyRef ref = nav->Layer(NAVMESH_MEDIUM).NearestFloodPolygon(point);
    u16 flags = 0;
    if (ref) nav->Layer(NAVMESH_MEDIUM).NavMesh()->getPolyFlags(ref, &flags);
    return flags;
  }
};

Ground& Plain() {
  static Ground* g = new Ground();
  return *g;
}

Vec4 P(const Vec3& v) { return Vec4(v, 1.0f); }
Vec4 P(f32 x, f32 z) { return Vec4(x, Ground::Height(x, z), z, 1.0f); }

bool InBox(const Vec4& p, f32 cx, f32 cz, f32 half) {
  return std::fabs(p.x - cx) < half && std::fabs(p.z - cz) < half;
}

// Every waypoint and every leg's mid point lies outside the forbidden box at (-40, -40).
void ExpectOffForbidden(const NavRoute& route) {
  for (u32 i = 0; i < route.Size(); ++i) {
    EXPECT_FALSE(InBox(route[i].position, -40.0f, -40.0f, 6.0f)) << "point " << i;
    if (i + 1 < route.Size()) {
      const Vec4 a = route[i].position, b = route[i + 1].position;
      EXPECT_FALSE(InBox(Vec4((a.x + b.x) * 0.5f, 0, (a.z + b.z) * 0.5f, 1), -40.0f, -40.0f, 6.0f)) << "leg " << i;
    }
  }
}

struct Refuse final : NavFilterCheck {
  bool AcceptPoint(const f32*) override { return false; }
  bool AcceptArea(u8) override { return true; }
};
struct EastOnly final : NavFilterCheck {
  bool AcceptPoint(const f32* p) override { return p[0] > 2.0f; }
  bool AcceptArea(u8) override { return true; }
};

}  // namespace navqueries_test

using namespace navqueries_test;

// A route through the wall's gap: destination first, every point a mesh corner, the final one marked,
// the next to reach at the start, and never through the forbidden box.
TEST(NavRouteQueries, RouteThroughTheGapAvoidsTheForbiddenBox) {
  Ground& g = Plain();
  struct Case {
    Vec4 start, end;
  } cases[] = {
      {P(NavTestLevel::West()), P(NavTestLevel::East())},
      {P(-40.0f, -20.0f), P(-40.0f, -60.0f)},  // straight across the forbidden box
  };
  for (const Case& c : cases) {
    NavRoute route;
    ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, c.start, c.end, route, Vec4(0, 0, 0, 0), false, false));
    ASSERT_GE(route.Size(), 2u);
    EXPECT_EQ(route.NavMeshType(), static_cast<u32>(NAVMESH_MEDIUM));
    EXPECT_EQ(route[0].flags, 0x42u);
    for (u32 i = 1; i < route.Size(); ++i) EXPECT_EQ(route[i].flags, 0x40u);
    for (u32 i = 0; i < route.Size(); ++i) EXPECT_NE(route[i].link, 0u) << "each corner keeps its own polygon";
    const Vec4 next = route[route.Size() - 1].position;
    EXPECT_NEAR(next.x, c.start.x, 0.5f);
    EXPECT_NEAR(next.z, c.start.z, 0.5f);
    const Vec4 fin = route[0].position;
    EXPECT_NEAR(fin.x, c.end.x, 0.5f);
    EXPECT_NEAR(fin.z, c.end.z, 0.5f);
    ExpectOffForbidden(route);
  }
  // The wall is crossed only within the gap.
  NavRoute route;
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(NavTestLevel::West()), P(NavTestLevel::East()), route,
                                Vec4(0, 0, 0, 0), false, false));
  for (u32 i = 0; i + 1 < route.Size(); ++i) {
    const Vec4 a = route[i].position, b = route[i + 1].position;
    if ((a.x < 0) != (b.x < 0)) {
      const f32 z = a.z + (b.z - a.z) * (0 - a.x) / (b.x - a.x);
      EXPECT_LT(std::fabs(z), 12.0f);
    }
  }
}

// A mover standing in the forbidden box may leave it; an end off the mesh within reach of a polygon
// still gives a route, with the exact end added only when asked.
TEST(NavRouteQueries, ForbiddenStartAndFarEnd) {
  Ground& g = Plain();
  NavRoute out;
  EXPECT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(NavTestLevel::InForbidden()), P(NavTestLevel::West()), out,
                                Vec4(0, 0, 0, 0), false, false));
  EXPECT_FALSE(out.Empty());

  const Vec4 far(0.0f, 0.5f, 30.0f, 1.0f);  // inside the wall, off the mesh
  NavRoute plain, exact;
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(-20.0f, 40.0f), far, plain, Vec4(0, 0, 0, 0), false, false));
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(-20.0f, 40.0f), far, exact, Vec4(0, 0, 0, 0), true, false));
  EXPECT_LT(plain[0].position.x, -3.0f);  // the mesh's edge before the wall
  EXPECT_EQ(plain[0].flags, 0x42u);
  ASSERT_EQ(exact.Size(), plain.Size() + 1);
  EXPECT_EQ(exact[0].flags, 0x02u);
  EXPECT_EQ(exact[0].link, 0u);
  EXPECT_EQ(exact[0].position.x, 0.0f);
  EXPECT_EQ(exact[0].position.z, 30.0f);
  EXPECT_EQ(exact[1].flags, 0x40u);
  // A route is only appended to, and not touched on failure.
  NavRoute kept;
  kept.Add(Vec4(1, 2, 3, 1), 7, 0);
  EXPECT_FALSE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(NavTestLevel::IslandTop()), P(NavTestLevel::West()), kept,
                                 Vec4(0, 0, 0, 0), false, false));
  EXPECT_EQ(kept.Size(), 1u);
  EXPECT_EQ(kept[0].flags, 7u);
}

// The heading search reaches the same end as the library's; a heading under 0.1 changes nothing, and
// a heading to the south near the start bends the first leg that way.
TEST(NavRouteQueries, HeadingPreference) {
  Ground& g = Plain();
  const Vec4 start = P(-20.0f, 30.0f), end = P(-20.0f, 50.0f);
  NavRoute none, tiny, south;
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, start, end, none, Vec4(0, 0, 0, 0), false, false));
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, start, end, tiny, Vec4(0, 0, 0.09f, 0), false, false));
  ASSERT_EQ(none.Size(), tiny.Size());
  for (u32 i = 0; i < none.Size(); ++i) EXPECT_EQ(none[i].position.x, tiny[i].position.x);
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, start, end, south, Vec4(0, 0, -10.0f, 0), false, false));
  EXPECT_NEAR(south[0].position.z, end.z, 0.5f);
  EXPECT_NEAR(south[0].position.x, end.x, 0.5f);
  ExpectOffForbidden(south);
  // The heading route is never shorter than the straight one and stays within reason of it.
  EXPECT_GE(south.Length() + 1e-3f, none.Length());
  EXPECT_LT(south.Length(), 2.0f * none.Length());
  // Through the gap with a heading: the heading search ends at the end polygon as the library's does.
  NavRoute across;
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(NavTestLevel::West()), P(NavTestLevel::East()), across,
                                Vec4(10, 0, 0, 0), false, false));
  EXPECT_NEAR(across[0].position.x, NavTestLevel::East().x, 0.5f);
  EXPECT_NEAR(across[0].position.z, NavTestLevel::East().z, 0.5f);
}

TEST(NavRouteQueries, DistanceTable) {
  Ground& g = Plain();
  struct Case {
    Vec4 a, b;
    bool found;
    f32 least, most;
  } cases[] = {
      {P(NavTestLevel::West()), P(NavTestLevel::East()), true, 113.0f, 140.0f},  // round by the gap
      {P(-40.0f, 40.0f), P(-39.0f, 40.0f), true, 0.99f, 1.01f},                   // one polygon: straight
      {P(NavTestLevel::West()), P(NavTestLevel::IslandTop()), false, -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    f32 d = 123.0f;
    EXPECT_EQ(g.nav->GetDistance(NAVMESH_MEDIUM, c.a, c.b, d, 0), c.found);
    EXPECT_GE(d, c.least);
    EXPECT_LE(d, c.most);
  }
}

// The walk: a zero target length goes to the start polygon's centre; a longer walk ends far enough
// away, off the forbidden box, and a random direction follows the shared random state.
TEST(NavRouteQueries, AnyRoute) {
  Ground& g = Plain();
  const Vec4 start = P(-20.0f, 30.0f);
  NavRoute centre;
  ASSERT_TRUE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, Vec4(1, 0, 0, 0), 0, 0, 0, centre, 0, nullptr));
  EXPECT_EQ(centre[0].flags & 0x02u, 0x02u);
  EXPECT_LT(std::hypot(centre[0].position.x - start.x, centre[0].position.z - start.z), 40.0f);

  struct Case {
    Vec4 dir;
  } cases[] = {{Vec4(0, 0, -1, 0)}, {Vec4(-1, 0, 0, 0)}, {Vec4(0, 0, 0, 0)}};
  for (const Case& c : cases) {
    NavRoute route;
    ASSERT_TRUE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, c.dir, 15.0f, 10.0f, 30.0f, route, 0, nullptr));
    const Vec4 end = route[0].position;
    EXPECT_GE(std::hypot(end.x - start.x, end.z - start.z), 14.0f);
    EXPECT_EQ(route[0].flags & 0x02u, 0x02u);
    ExpectOffForbidden(route);
  }
  NavRoute first, second;
  SharedRandom::Seed(77);
  ASSERT_TRUE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, Vec4(0, 0, 0, 0), 15.0f, 10.0f, 30.0f, first, 0, nullptr));
  SharedRandom::Seed(77);
  ASSERT_TRUE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, Vec4(0, 0, 0, 0), 15.0f, 10.0f, 30.0f, second, 0, nullptr));
  ASSERT_EQ(first.Size(), second.Size());
  EXPECT_EQ(first[0].position.x, second[0].position.x);

  // Trimming shortens the route by about the trim length and never below the dead-end length.
  NavRoute whole, trimmed;
  ASSERT_TRUE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, Vec4(0, 0, 1, 0), 15.0f, 10.0f, 60.0f, whole, 0, nullptr));
  ASSERT_TRUE(
      g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, Vec4(0, 0, 1, 0), 15.0f, 10.0f, 60.0f, trimmed, 20.0f, nullptr));
  EXPECT_LT(trimmed.Length(), whole.Length());
  EXPECT_GE(trimmed.Length(), 10.0f);
  EXPECT_LE(whole.Length() - trimmed.Length(), 22.0f + 1e-3f);

  // A check that refuses every polygon leaves no start; the unreachable island top has none either.
  Refuse refuse;
  NavRoute none;
  EXPECT_FALSE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, start, Vec4(1, 0, 0, 0), 5, 5, 30, none, 0, &refuse));
  EXPECT_FALSE(g.nav->BuildAnyRoute(NAVMESH_MEDIUM, P(NavTestLevel::IslandTop()), Vec4(1, 0, 0, 0), 5, 5, 30, none,
                                    0, nullptr));
  EXPECT_TRUE(none.Empty());
}

// A route over the wide link: link start (0x44), the climb corner above it (0x48), the far end (0x50).
// Such a route is left alone by the shift; one without the extra corner keeps the mover's offset.
TEST(NavRouteQueries, WideLinkRouteAndShift) {
  Ground g(true);
  NavRoute route;
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(-20.0f, 40.0f), P(NavTestLevel::IslandTop()), route,
                                Vec4(0, 0, 0, 0), false, true));
  i32 at = -1;
  for (u32 i = 0; i < route.Size(); ++i) {
    if (route[i].flags == 0x44u) at = static_cast<i32>(i);
  }
  ASSERT_GE(at, 2);
  const NavWaypoint& start = route[static_cast<u32>(at)];
  const NavWaypoint& extra = route[static_cast<u32>(at - 1)];
  const NavWaypoint& far = route[static_cast<u32>(at - 2)];
  EXPECT_EQ(extra.flags, 0x48u);
  EXPECT_EQ(far.flags & 0x50u, 0x50u);
  EXPECT_FLOAT_EQ(extra.position.x, start.position.x);
  EXPECT_FLOAT_EQ(extra.position.y, far.position.y);
  EXPECT_GT(far.position.y, start.position.y + 10.0f);

  // Without the return links allowed the forward link is still used, and then the shift applies.
  NavRoute plain;
  ASSERT_TRUE(g.nav->BuildRoute(NAVMESH_MEDIUM, P(-20.0f, 40.0f), P(NavTestLevel::IslandTop()), plain,
                                Vec4(0, 0, 0, 0), false, false));
  while (plain.Size() > 2 && plain[plain.Size() - 1].flags != 0x44u) {
    NavRoute shorter;  // drop the reached points, as a follower does
    for (u32 i = 0; i + 1 < plain.Size(); ++i) shorter.Add(plain[i].position, plain[i].flags, plain[i].link);
    shorter.SetNavMeshType(plain.NavMeshType());
    plain = shorter;
  }
  ASSERT_EQ(plain[plain.Size() - 1].flags, 0x44u);
  const Vec4 s0 = plain[plain.Size() - 1].position, t0 = plain[plain.Size() - 2].position;
  struct Case {
    f32 side;
    f32 moved;
  } cases[] = {{5.0f, 1.0f}, {-5.0f, 1.0f}, {0.5f, 0.5f}};
  for (const Case& c : cases) {
    NavRoute r = plain;
    // The mover stands beside the link's start, `side` metres across it (the link runs along +x).
    g.nav->ShiftRouteAcrossWideLink(Vec4(s0.x, s0.y, s0.z - c.side, 1.0f), r);
    const Vec4 s1 = r[r.Size() - 1].position, t1 = r[r.Size() - 2].position;
    EXPECT_NEAR(std::hypot(s1.x - s0.x, s1.z - s0.z), c.moved, 1e-3f);
    EXPECT_NEAR(std::hypot(t1.x - t0.x, t1.z - t0.z), c.moved, 1e-3f);
    EXPECT_NEAR(s1.z - s0.z, t1.z - t0.z, 1e-4f);
  }
  NavRoute withExtra = route;
  while (withExtra.Size() > 2 && withExtra[withExtra.Size() - 1].flags != 0x44u) {
    NavRoute shorter;
    for (u32 i = 0; i + 1 < withExtra.Size(); ++i)
      shorter.Add(withExtra[i].position, withExtra[i].flags, withExtra[i].link);
    shorter.SetNavMeshType(withExtra.NavMeshType());
    withExtra = shorter;
  }
  const Vec4 before = withExtra[withExtra.Size() - 1].position;
  g.nav->ShiftRouteAcrossWideLink(Vec4(before.x, before.y, before.z - 5.0f, 1.0f), withExtra);
  EXPECT_EQ(withExtra[withExtra.Size() - 1].position.z, before.z);

  // The link is found by its stored end points and exact radius only.
  const Vec3 front(22.0f, Ground::Height(22.0f, 40.0f), 40.0f);
  Vec4 a, b;
  EXPECT_TRUE(g.nav->FindOffMeshLink(NAVMESH_MEDIUM, Vec4(front, 1), Vec4(40, 14, 40, 1), 3.0f, &a, &b));
  EXPECT_NEAR(a.x, 22.0f, 1.0f);
  EXPECT_NEAR(b.y, 14.0f, 1.0f);
  EXPECT_FALSE(g.nav->FindOffMeshLink(NAVMESH_MEDIUM, Vec4(front, 1), Vec4(40, 14, 40, 1), 3.0001f, &a, &b));
  EXPECT_TRUE(g.nav->FindOffMeshLink(NAVMESH_MEDIUM, Vec4(40, 14, 40, 1), Vec4(front, 1), 1.0f, nullptr, nullptr));
}

TEST(NavPointQueries, RaycastTable) {
  Ground& g = Plain();
  struct Case {
    Vec4 a, b;
    bool blocked;
    bool reachesEnd;
  } cases[] = {
      {P(-40.0f, 40.0f), P(-20.0f, 30.0f), false, true},   // open plain
      {P(-20.0f, 40.0f), P(20.0f, 40.0f), true, false},    // through the wall
      {P(NavTestLevel::InForbidden()), P(-40.0f, -25.0f), false, true},  // out of the forbidden box
      {P(-40.0f, -25.0f), P(NavTestLevel::InForbidden()), true, false},  // into it
  };
  for (const Case& c : cases) {
    f32 t = -1.0f;
    EXPECT_EQ(g.nav->NavRaycast(NAVMESH_MEDIUM, c.a, c.b, &t), c.blocked);
    if (c.reachesEnd) {
      EXPECT_GE(t, 1.0f);
    } else {
      EXPECT_LT(t, 0.9999f);
    }
  }
  // Below the island's top: the ray ends at its x and z on the plain, not on the top's polygons.
  EXPECT_TRUE(g.nav->NavRaycast(NAVMESH_MEDIUM, P(20.0f, 40.0f), P(NavTestLevel::IslandTop()), nullptr));
}

TEST(NavPointQueries, RandomAndNearestPlaces) {
  Ground& g = Plain();
  SharedRandom::Seed(5);
  for (u32 i = 0; i < 40; ++i) {
    Vec4 p;
    ASSERT_TRUE(g.nav->FindRandomPointAround(NAVMESH_MEDIUM, P(NavTestLevel::InCostly()), 10.0f, p, true));
    EXPECT_EQ(g.FlagsAt(p) & 0x60u, 0u) << p.x << " " << p.z;
    EXPECT_LT(std::hypot(p.x - NavTestLevel::InCostly().x, p.z - NavTestLevel::InCostly().z), 40.0f);
  }
  Vec4 p;
  EXPECT_FALSE(g.nav->FindRandomPointAround(NAVMESH_MEDIUM, Vec4(NAN, 0, 0, 1), 10.0f, p, false));

  Refuse refuse;
  Vec4 out(9, 9, 9, 9);
  EXPECT_FALSE(g.nav->FindNearestPlace(NAVMESH_MEDIUM, P(-20.0f, 30.0f), Vec4(10, 10, 10, 0), &out, &refuse));
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  // Over a polygon the nearest place is the point itself; a check refusing the western polygons
  // moves it east.
  EastOnly east;
  EXPECT_TRUE(g.nav->FindNearestPlace(NAVMESH_MEDIUM, P(-20.0f, 0.0f), Vec4(30, 10, 30, 0), &out, nullptr));
  EXPECT_NEAR(out.x, -20.0f, 0.01f);
  EXPECT_TRUE(g.nav->FindNearestPlace(NAVMESH_MEDIUM, P(-20.0f, 0.0f), Vec4(30, 10, 30, 0), &out, &east));
  EXPECT_GT(out.x, -19.0f);
  EXPECT_TRUE(g.nav->FindNearestPlace(NAVMESH_MEDIUM, P(-20.0f, 30.0f), Vec4(10, 10, 10, 0), nullptr, nullptr));
}

// The arc samples one average tile apart: none for angle 0, the whole circle without repeating the
// first angle, and a half turn per step for a radius below half a tile.
TEST(NavPointQueries, TilesCentersOnArc) {
  Ground& g = Plain();
  const dtNavMeshParams* params = g.nav->Layer(NAVMESH_MEDIUM).NavMesh()->getParams();
  const f32 tile = (params->tileWidth + params->tileHeight) * 0.5f;
  const Vec4 centre = P(0.0f, 0.0f);
  struct Case {
    f32 radius, angle;
    u32 samples;
  } cases[] = {
      {20.0f, 0.0f, 0u},
      {tile * 0.25f, 360.0f, 2u},
      {40.0f, 360.0f, static_cast<u32>(std::floor(6.2831853f / (2.0f * std::asin(tile * 0.5f / 40.0f)) + 0.5f))},
      {40.0f, 90.0f, static_cast<u32>(std::floor(1.5707963f / (2.0f * std::asin(tile * 0.5f / 40.0f)) + 0.5f))},
  };
  for (const Case& c : cases) {
    Vector<Vec4> out;
    g.nav->FindTilesCentersOnArc(NAVMESH_MEDIUM, centre, Vec4(0, 0, -1, 0), c.radius, c.angle, out);
    EXPECT_GE(out.Size(), c.samples);
    if (c.samples == 0) {
      EXPECT_EQ(out.Size(), 0u);
    }
    for (const Vec4& v : out) {
      // Each entry is a tile's centre: half a tile off the grid lines.
      const f32 fx = (v.x - params->orig[0]) / params->tileWidth;
      EXPECT_NEAR(fx - std::floor(fx), 0.5f, 0.02f);
    }
  }
  Vector<Vec4> none;
  g.nav->FindTilesCentersOnArc(NAVMESH_MEDIUM, centre, Vec4(0, 0, -1, 0), NAN, 360.0f, none);
  g.nav->FindTilesCentersOnArc(NAVMESH_MEDIUM, centre, Vec4(0, 0, -1, 0), 20.0f, 1e30f, none);
  EXPECT_EQ(none.Size(), 0u);
}

// A kind that is not built answers each query's failure at once.
TEST(NavPointQueries, EmptyOwnerAnswersFailure) {
  NavigationSystem nav;
  NavRoute route;
  f32 d = 0.0f;
  Vec4 p;
  EXPECT_FALSE(nav.BuildRoute(NAVMESH_LARGE, Vec4(0, 0, 0, 1), Vec4(1, 0, 1, 1), route, Vec4(0, 0, 0, 0), true, true));
  EXPECT_FALSE(nav.BuildAnyRoute(NAVMESH_LARGE, Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 0), 1, 1, 1, route, 0, nullptr));
  EXPECT_FALSE(nav.GetDistance(NAVMESH_LARGE, Vec4(0, 0, 0, 1), Vec4(1, 0, 1, 1), d, 0));
  EXPECT_EQ(d, -1.0f);
  EXPECT_TRUE(nav.NavRaycast(NAVMESH_LARGE, Vec4(0, 0, 0, 1), Vec4(1, 0, 1, 1), nullptr));
  EXPECT_FALSE(nav.FindRandomPointAround(NAVMESH_LARGE, Vec4(0, 0, 0, 1), 5, p, false));
  EXPECT_FALSE(nav.FindNearestPlace(NAVMESH_LARGE, Vec4(0, 0, 0, 1), Vec4(5, 5, 5, 0), &p, nullptr));
  EXPECT_TRUE(route.Empty());
}
}  // namespace Game_AI_NavQueries_test
