// The bot's goal conditions: the ring's open bounds, the conjunction, and the reachability condition
// over a generated level, with and without navigation.
#include "Game/AI/Navigation/NavRouteChecks.h"

#include <gtest/gtest.h>

#include "Game/AI/Navigation/Navigation.h"
#include "NavTestLevel.h"

namespace Game_AI_NavRouteChecks_test {
namespace {
using navtest::NavTestLevel;

bool At(NavFilterCheck& c, const Vec3& p) {
  const f32 point[3] = {p.x, p.y, p.z};
  return c.AcceptPoint(point);
}

TEST(GoalConditions, RingBoundsAreOpenAndTheConjunctionStopsAtTheFirstRefusal) {
  DistanceRingCondition ring(Vec4(1.0f, 2.0f, 3.0f, 1.0f), 4.0f, 16.0f);  // radii 2 and 4
  struct Case {
    Vec3 p;
    bool in;
  } cases[] = {
      {Vec3(1, 2, 3), false}, {Vec3(3, 2, 3), false},    // centre; on the inner radius
      {Vec3(1, 2, 6), true},  {Vec3(1, 5, 3), true},     // 3 m away, along z and along the height
      {Vec3(5, 2, 3), false}, {Vec3(1, 2, 7.5f), false},  // on the outer radius; beyond it
  };
  for (const Case& c : cases) EXPECT_EQ(At(ring, c.p), c.in) << c.p.x << " " << c.p.y << " " << c.p.z;

  AllConditions none;
  EXPECT_TRUE(At(none, Vec3(100, 0, 0)));
  EXPECT_TRUE(none.AcceptArea(3));

  struct Counting final : NavFilterCheck {
    bool answer = true;
    int calls = 0;
    bool AcceptPoint(const f32*) override {
      ++calls;
      return answer;
    }
    bool AcceptArea(u8) override { return true; }
  } later;
  AllConditions both;
  both.Add(&ring);
  both.Add(&later);
  EXPECT_FALSE(At(both, Vec3(1, 2, 3)));
  EXPECT_EQ(later.calls, 0);  // the ring refused first
  EXPECT_TRUE(At(both, Vec3(1, 2, 6)));
  later.answer = false;
  EXPECT_FALSE(At(both, Vec3(1, 2, 6)));
  EXPECT_EQ(later.calls, 2);
}

TEST(GoalConditions, UnreachableOnlyWhereTheMeshSaysSo) {
  const Vec4 island(NavTestLevel::IslandTop(), 1.0f);
  NavUnreachableCondition toIsland(island, NAVMESH_MEDIUM);
  NavUnreachableCondition toEast(Vec4(NavTestLevel::East(), 1.0f), NAVMESH_MEDIUM);
  NavUnreachableCondition badLayer(island, 7);
  ASSERT_EQ(NavigationSystem::Get(), nullptr);
  EXPECT_FALSE(At(toIsland, NavTestLevel::West()));  // no navigation: never satisfied

  NavTestLevel level;
  NavigationSystem& nav = NavigationSystem::Create();
  nav.SetLevelSource(&level);
  EXPECT_FALSE(At(toIsland, NavTestLevel::West()));  // no mesh for the layer yet
  ASSERT_TRUE(nav.Generate());
  EXPECT_TRUE(At(toIsland, NavTestLevel::West()));
  EXPECT_FALSE(At(toEast, NavTestLevel::West()));  // round by the gap
  EXPECT_FALSE(At(badLayer, NavTestLevel::West()));
  nav.SetLevelSource(nullptr);
  NavigationSystem::Destroy();
}

}  // namespace
}  // namespace Game_AI_NavRouteChecks_test
