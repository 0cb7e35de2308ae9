// The squad's path controller: a move without a navigation mesh steers straight at the target; with one
// it plans, arrives within its box, re-plans when the target moves 10 or more, and re-plans a blocked
// leg without ever losing the path's final point; the squad's think follows the next waypoint.
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

#include <gtest/gtest.h>

#include <vector>

namespace Game_GameEntity_EntitiesSquadBehaviorController_test {
namespace {

NavPathPoint Point(const Vec3& at, u32 flags = 0) {
  NavPathPoint p;
  p.position = at;
  p.flags = flags;
  return p;
}

// A mesh that answers with the routes and blocked lines a test gives it.
class ScriptedNavigation final : public SquadNavigation {
 public:
  bool FindPlaceForRespawn(const Vec3&, const Vec3&, Vec3&) override { return false; }
  bool FindRandomPointAroundCircle(const Vec3&, f32, Vec3&) override { return false; }
  bool BuildRoute(const Vec3& from, const Vec3& to, Vector<NavPathPoint>& out, const Vec3&) override {
    ++routes;
    lastTo = to;
    if (!routeFound) return false;
    // Reversed as the controller keeps it: the destination first, a midpoint, then the start.
    out.PushBack(Point(to));
    out.PushBack(Point((from + to) * 0.5f));
    out.PushBack(Point(from));
    return true;
  }
  bool IsLineBlocked(const Vec3&, const Vec3&) override { return blocked; }
  u32 Revision() const override { return 7; }
  int routes = 0;
  Vec3 lastTo;
  bool routeFound = true;
  bool blocked = false;
};

const Vec3 kBoxMin(-1, -1, -1), kBoxMax(1, 1, 1);

TEST(EntitiesSquadController, WithoutAMeshItSteersStraightAtTheTarget) {
  EntitiesSquadBehaviorController c;
  EXPECT_EQ(c.scriptReference, EntitiesSquadBehaviorController::kNoScriptReference);
  c.moveTarget = Vec3(20, 0, 0);
  c.moveState = EntitiesSquadBehaviorController::kPlan;
  c.UpdatePath(Vec3(), kBoxMin, kBoxMax, 1.0);
  ASSERT_EQ(c.path.Size(), 1u);
  EXPECT_EQ(c.NextWaypoint().position, Vec3(20, 0, 0));
  EXPECT_TRUE(c.NextWaypoint().flags & NavPathPoint::kDestination);
  // Reached horizontally within 1.5 half-diagonals of the box (squared 4.5), whatever the height.
  c.UpdatePath(Vec3(17.8f, 5, 0), kBoxMin, kBoxMax, 1.1);
  EXPECT_EQ(c.path.Size(), 1u) << "2.2 away";
  c.UpdatePath(Vec3(18.6f, 5, 0), kBoxMin, kBoxMax, 1.2);
  EXPECT_TRUE(c.path.Empty()) << "1.4 away";
  c.ResetMove();
  EXPECT_EQ(c.moveState, EntitiesSquadBehaviorController::kIdle);
}

TEST(EntitiesSquadController, WithAMeshItPlansArrivesWithinItsBoxAndFollowsAMovedTarget) {
  ScriptedNavigation nav;
  SquadNavigation::Set(&nav);
  EntitiesSquadBehaviorController c;
  c.moveTarget = Vec3(60, 0, 0);
  c.moveState = EntitiesSquadBehaviorController::kPlan;
  c.UpdatePath(Vec3(), kBoxMin, kBoxMax, 1.0);
  ASSERT_EQ(c.path.Size(), 2u) << "the point under the squad is dropped";
  EXPECT_EQ(c.navigationRevision, 7u);
  EXPECT_TRUE(c.path[0].flags & NavPathPoint::kDestination);
  EXPECT_EQ(c.NextWaypoint().position, Vec3(30, 0, 0));

  struct Case {
    Vec3 squad;
    u32 left;  // waypoints after the step
  };
  const Case cases[] = {
      {Vec3(14.99f, 0, 0), 2},  // the midpoint is 15.01 away: outside the box
      {Vec3(15, 0, 0), 1},      // exactly 15 away on one axis: inside
  };
  for (const Case& k : cases) {
    c.UpdatePath(k.squad, kBoxMin, kBoxMax, 2.0);
    EXPECT_EQ(c.path.Size(), k.left) << k.squad.x;
  }
  EXPECT_DOUBLE_EQ(c.nextReplanTime, 2.2) << "reaching a waypoint defers re-planning";

  // A target moved 9.99 on every axis keeps the path; 10 on one axis plans anew.
  const int planned = nav.routes;
  c.moveTarget = Vec3(69.99f, 9.99f, 9.99f);
  c.UpdatePath(Vec3(20, 0, 0), kBoxMin, kBoxMax, 3.0);
  EXPECT_EQ(nav.routes, planned);
  c.moveTarget = Vec3(60, 0, 10);
  c.UpdatePath(Vec3(20, 0, 0), kBoxMin, kBoxMax, 3.1);
  EXPECT_EQ(nav.routes, planned + 1);
  EXPECT_EQ(c.path[0].position, Vec3(60, 0, 10));

  // No route: straight at the target.
  nav.routeFound = false;
  c.moveTarget = Vec3(0, 0, 90);
  c.UpdatePath(Vec3(20, 0, 0), kBoxMin, kBoxMax, 3.2);
  ASSERT_EQ(c.path.Size(), 1u);
  EXPECT_EQ(c.NextWaypoint().position, Vec3(0, 0, 90));
  SquadNavigation::Set(nullptr);
}

TEST(EntitiesSquadController, ABlockedLegIsReplannedAtMostOnceASecondAndKeepsTheFinalPoint) {
  ScriptedNavigation nav;
  SquadNavigation::Set(&nav);
  EntitiesSquadBehaviorController c;
  c.moveState = EntitiesSquadBehaviorController::kReplanLeg;
  c.moveTarget = Vec3(100, 0, 0);
  c.path.PushBack(Point(Vec3(100, 0, 0), NavPathPoint::kDestination));
  c.path.PushBack(Point(Vec3(80, 0, 0), NavPathPoint::kRouteCorner));
  c.path.PushBack(Point(Vec3(60, 0, 0)));
  c.path.PushBack(Point(Vec3(40, 0, 0)));
  nav.blocked = true;
  c.UpdatePath(Vec3(), kBoxMin, kBoxMax, 5.0);
  EXPECT_EQ(nav.routes, 1);
  EXPECT_EQ(nav.lastTo, Vec3(80, 0, 0)) << "back to the last route corner";
  ASSERT_EQ(c.path.Size(), 3u);
  EXPECT_EQ(c.path[0].position, Vec3(100, 0, 0));
  EXPECT_TRUE(c.path[0].flags & NavPathPoint::kDestination);
  EXPECT_EQ(c.path[1].position, Vec3(80, 0, 0));
  EXPECT_EQ(c.NextWaypoint().position, Vec3(40, 0, 0)) << "the new leg's midpoint";
  EXPECT_FALSE(c.NextWaypoint().flags & NavPathPoint::kDestination);
  EXPECT_DOUBLE_EQ(c.nextReplanTime, 6.0);
  c.UpdatePath(Vec3(), kBoxMin, kBoxMax, 5.5);
  EXPECT_EQ(nav.routes, 1) << "not again within the second";
  c.UpdatePath(Vec3(), kBoxMin, kBoxMax, 6.0);
  EXPECT_EQ(nav.routes, 2);
  EXPECT_EQ(c.path[0].position, Vec3(100, 0, 0));
  SquadNavigation::Set(nullptr);
}

}  // namespace
}  // namespace Game_GameEntity_EntitiesSquadBehaviorController_test
