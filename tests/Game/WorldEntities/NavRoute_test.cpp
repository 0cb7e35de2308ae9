#include "Game/AI/Navigation/NavRoute.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Memory/RecyclingAllocator.h"
#include "Engine/Renderer/DebugDrawView.h"

namespace Game_WorldEntities_NavRoute_test {
namespace {

NavRoute Route(std::initializer_list<NavWaypoint> points) {
  NavRoute r;
  for (const NavWaypoint& p : points) r.Add(p.position, p.flags, p.link);
  return r;
}

NavWaypoint At(f32 x, f32 y, f32 z, u32 flags = 0, u64 link = 0) {
  return NavWaypoint{Vec4(x, y, z, 0.0f), flags, link};
}

TEST(NavRoute, AppendDropsARepeatedJoinOnly) {
  struct Case {
    const char* why;
    NavWaypoint end;    // this route's last waypoint
    NavWaypoint first;  // the other route's first waypoint
    bool added;
  };
  const Case cases[] = {
      {"0.09 apart horizontally is the same place", At(0, 0, 0), At(0.09f, 5, 0), false},
      {"0.11 apart is another place", At(0, 0, 0), At(0.11f, 0, 0), true},
      {"height does not count", At(1, 0, 1), At(1, 40, 1), false},
      {"both linked: the same link is the same place", At(0, 0, 0, 0, 7), At(9, 0, 9, 0, 7), false},
      {"both linked: other links are other places, however close", At(0, 0, 0, 0, 7), At(0, 0, 0, 0, 8), true},
      {"one link only: distance decides", At(0, 0, 0, 0, 7), At(0.05f, 0, 0), false},
  };
  for (const Case& c : cases) {
    NavRoute route = Route({At(-5, 0, 0), c.end});
    const NavRoute other = Route({c.first, At(10, 0, 0, NavRoute::kFlagEnd | 1)});
    route.Append(other);
    SCOPED_TRACE(c.why);
    ASSERT_EQ(route.Size(), c.added ? 4u : 3u);
    if (c.added) {
      EXPECT_EQ(route[2].position.x, c.first.position.x);
    }
    // The joined end lost its end flag and kept the rest.
    EXPECT_EQ(route[route.Size() - 1].flags, 1u);
    EXPECT_FALSE(route.EndsWithFlag2());
  }
}

TEST(NavRoute, AppendToAnEmptyRouteCopiesFlags) {
  NavRoute route;
  route.Append(Route({At(0, 0, 0, NavRoute::kFlagEnd), At(1, 0, 0, NavRoute::kFlagEnd, 3)}));
  ASSERT_EQ(route.Size(), 2u);
  EXPECT_EQ(route[0].flags, NavRoute::kFlagEnd);
  EXPECT_EQ(route[1].link, 3u);
  EXPECT_TRUE(route.EndsWithFlag2());
}

TEST(NavRoute, AppendToItselfAppendsACopy) {
  NavRoute empty;
  empty.Append(empty);
  EXPECT_TRUE(empty.Empty());

  // Enough waypoints that joining grows the list, which would move what a direct append reads.
  NavRoute route;
  for (int i = 0; i < 5; ++i) route.Add(Vec4(f32(i), 0, 0, 0), NavRoute::kFlagEnd, 0);
  route.Append(route);
  ASSERT_EQ(route.Size(), 10u);  // (4,0,0) and (0,0,0) are far apart: nothing dropped
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(route[i].position.x, f32(i % 5)) << i;
  EXPECT_EQ(route[4].flags, NavRoute::kFlagEnd);
  EXPECT_EQ(route[5].flags, 0u);
}

TEST(NavRoute, LengthAndPenultimate) {
  EXPECT_EQ(NavRoute().Length(), 0.0f);
  const NavRoute one = Route({At(3, 4, 5)});
  EXPECT_EQ(one.Length(), 0.0f);
  EXPECT_EQ(one.Penultimate().position.x, 3.0f);
  const NavRoute three = Route({At(0, 0, 0), At(3, 4, 0), At(3, 4, 12)});
  EXPECT_FLOAT_EQ(three.Length(), 17.0f);
  EXPECT_EQ(three.Penultimate().position.y, 4.0f);
  EXPECT_EQ(three.Penultimate().position.z, 0.0f);
}

TEST(NavRoute, ReserveNeverShrinks) {
  NavRoute route;
  route.Reserve(32);
  route.Reserve(4);
  EXPECT_GE(route.Capacity(), 32u);
}

// A route that takes its storage from a keeping allocator gives the block back when it goes; the next
// route gets that very block with nothing of the last route in it, and a route longer than the block
// grows past it with every point kept.
TEST(NavRoute, StorageFromAKeepingAllocatorServesTheNextRouteEmpty) {
  RecyclingAllocator keep(4);
  const NavWaypoint* block = nullptr;
  {
    NavRoute gone;
    gone.TakeStorageFrom(&keep, 16);
    EXPECT_GE(gone.Capacity(), 16u);
    for (i32 i = 0; i < 5; ++i) gone.Add(Vec4(f32(i), 1, 2, 0), NavRoute::kFlagJump, 9);
    gone.SetNavMeshType(3);
    block = &gone[0];
  }
  EXPECT_EQ(keep.KeptCount(), 1u);
  {
    NavRoute next;
    next.TakeStorageFrom(&keep, 16);
    EXPECT_EQ(keep.KeptCount(), 0u);
    EXPECT_TRUE(next.Empty());
    EXPECT_EQ(next.NavMeshType(), 0u);
    next.Add(Vec4(7, 0, 0, 0), 0, 0);
    EXPECT_EQ(&next[0], block);
    EXPECT_EQ(next[0].flags, 0u);
    EXPECT_EQ(next[0].link, 0u);
    for (i32 i = 1; i < 40; ++i) next.Add(Vec4(f32(i), 0, 0, 0), 0, u64(i));
    ASSERT_EQ(next.Size(), 40u);
    EXPECT_EQ(next[0].position.x, 7.0f);
    for (u32 i = 1; i < 40; ++i) EXPECT_EQ(next[i].link, u64(i));
    // The block came back when the route outgrew it.
    EXPECT_EQ(keep.KeptCount(), 1u);
  }
  keep.ReleaseKept();
}

// A route that lets its storage go while it lives (a mover that stops for good) hands the block to the
// next route at once, and still works from the same allocator if it is used again.
TEST(NavRoute, AReleasedRouteGivesItsBlockToTheNextRoute) {
  RecyclingAllocator keep(4);
  NavRoute kept;
  kept.TakeStorageFrom(&keep, 16);
  for (i32 i = 0; i < 3; ++i) kept.Add(Vec4(f32(i), 0, 0, 0), NavRoute::kFlagEnd, 5);
  const NavWaypoint* block = &kept[0];
  kept.ReleaseStorage();
  EXPECT_TRUE(kept.Empty());
  EXPECT_EQ(kept.Capacity(), 0u);
  EXPECT_EQ(keep.KeptCount(), 1u);
  kept.ReleaseStorage();  // twice is nothing more
  EXPECT_EQ(keep.KeptCount(), 1u);
  {
    NavRoute next;
    next.TakeStorageFrom(&keep, 16);
    EXPECT_EQ(keep.KeptCount(), 0u);
    next.Add(Vec4(9, 0, 0, 0), 0, 0);
    EXPECT_EQ(&next[0], block);
  }
  // Used again, the released route grows once more.
  kept.Add(Vec4(1, 2, 3, 0), 0, 7);
  ASSERT_EQ(kept.Size(), 1u);
  EXPECT_EQ(kept[0].link, 7u);
  kept.ReleaseStorage();
  keep.ReleaseKept();
}

TEST(NavRouteDeathTest, EmptyRouteHasNoEnd) {
  EXPECT_DEATH(NavRoute().Penultimate(), "");
  EXPECT_DEATH(NavRoute().EndsWithFlag2(), "");
}

struct RecordingView final : DebugDrawView {
  enum Kind { Box, Line, Arrow };
  struct Shape {
    Kind kind;
    Vec3 a, b;
    u32 argb;
  };
  std::vector<Shape> shapes;
  void AddBox(const Vec3& c, const Vec3& size, u32 argb) override { shapes.push_back({Box, c, size, argb}); }
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { shapes.push_back({Line, from, to, argb}); }
  void AddArrow(const Vec3& from, const Vec3& to, u32 argb) override { shapes.push_back({Arrow, from, to, argb}); }
  void AddMarker(const Vec3&, f32, u32) override { ADD_FAILURE() << "a route draws no markers"; }
  void AddAxes(const Matrix4&) override { ADD_FAILURE() << "a route draws no axes"; }
};

TEST(NavRoute, DebugDrawMarkersByFlagAndJumpArcs) {
  const NavRoute route = Route({
      At(0, 0, 0),                           // plain
      At(10, 0, 0, NavRoute::kFlagJump),     // jump leg, "any flag"
      At(10, 0, 5, 0, 99),                   // linked
      At(10, 0, 6, NavRoute::kFlagEnd, 99),  // end flag wins over the link
  });
  RecordingView view;
  route.DebugDraw(view, 0xFF123456u);
  using K = RecordingView::Kind;
  // Per waypoint: its box, then the leg that arrives at it (two arrows for a jump).
  const std::vector<K> kinds = {K::Box, K::Box, K::Arrow, K::Arrow, K::Box, K::Line, K::Box, K::Line};
  ASSERT_EQ(view.shapes.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(view.shapes[i].kind, kinds[i]) << i;

  EXPECT_EQ(view.shapes[0].argb, NavRoute::kColourPlain);
  EXPECT_EQ(view.shapes[1].argb, NavRoute::kColourFlagged);
  EXPECT_EQ(view.shapes[4].argb, NavRoute::kColourLink);
  EXPECT_EQ(view.shapes[6].argb, NavRoute::kColourEnd);
  EXPECT_EQ(view.shapes[0].b.x, 0.4f);
  EXPECT_EQ(view.shapes[5].argb, 0xFF123456u);

  // A leg of 10: apex 10² × 0.00253125 + 3 above the midpoint.
  const RecordingView::Shape& up = view.shapes[2];
  const RecordingView::Shape& down = view.shapes[3];
  EXPECT_EQ(up.a.x, 0.0f);
  EXPECT_FLOAT_EQ(up.b.x, 5.0f);
  EXPECT_FLOAT_EQ(up.b.y, 3.253125f);
  EXPECT_EQ(down.a.y, up.b.y);
  EXPECT_EQ(down.b.x, 10.0f);
  EXPECT_EQ(up.argb, 0xFF123456u);
}

}  // namespace
}  // namespace Game_WorldEntities_NavRoute_test
