/*
 * Moves a follower along a path stored back to front, one step per call. FollowNavPath plans when
 * there is no usable path; otherwise it looks at the last element and drops it when it is reached,
 * overtaken or can be cut short, or calls Replan when the line to it is blocked. Replan gets
 * routes from Plan and, when only a leg is renewed, lays it over the remaining points with
 * StackLeg. The path, scratch buffer, revision and check time belong to the caller and are changed
 * through references.
 */
#include "Game/GameEntity/NavPathFollow.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Engine/Renderer/DebugDrawQueue.h"

namespace {
f32 HorizontalDistanceSq(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, z = a.z - b.z;
  return x * x + z * z;
}
f32 DistanceSq(const Vec3& a, const Vec3& b) { return Dot(a - b, a - b); }
// Within `half` of the centre on every axis (the box's faces included).
bool InsideBox(const Vec3& p, const Vec3& centre, const Vec3& half) {
  return std::fabs(p.x - centre.x) <= half.x && std::fabs(p.y - centre.y) <= half.y &&
         std::fabs(p.z - centre.z) <= half.z;
}
// A test per axis, not a distance: with d = 10 an offset of (9, 9, 9) is not far, though it is
// about 15.6 long.
bool FarOnSomeAxis(const Vec3& a, const Vec3& b, f32 d) {
  return std::fabs(a.x - b.x) >= d || std::fabs(a.y - b.y) >= d || std::fabs(a.z - b.z) >= d;
}
constexpr f32 kWideArrivalScale = 10.0f;
// Squared, to match HorizontalDistanceSq: points up to 3 m away.
constexpr f32 kSmoothingDistanceSq = 9.0f;
constexpr f64 kReachedCheckDelay = 0.2;
constexpr f64 kBlockedCheckDelay = 1.0;

void Pop(Vector<NavPathPoint>& path) {
  CORE_CHECK(!path.Empty());
  path.PopBack();
}

// The re-planned leg goes in front of what is left, bit 1 cleared; its far end is left out when it is
// the next point already (the same polygon, or without polygons within 0.1 m).
void StackLeg(const NavPathFollowState& s) {
  // A reference into the path, so it must not be used after the first PushBack below, which may
  // move the storage.
  const NavPathPoint& next = s.path.Back();
  NavPathPoint end = s.scratch[0];
  const bool same = next.polygon && end.polygon ? next.polygon == end.polygon
                                                : HorizontalDistanceSq(next.position, end.position) <= 0.01f;
  end.flags &= ~static_cast<u32>(NavPathPoint::kDestination);
  if (!same) s.path.PushBack(end);
  // Both lists run from far to near, so appending in order keeps the next point last: path [G, C]
  // and leg [C, m, n] give [G, C, m, n].
  for (u32 i = 1; i < s.scratch.Size(); ++i) {
    NavPathPoint point = s.scratch[i];
    point.flags &= ~static_cast<u32>(NavPathPoint::kDestination);
    s.path.PushBack(point);
  }
}

// On failure `out` is left empty, which Replan relies on when it tests for an empty path; a route
// without points counts as a failure.
bool Plan(SquadNavigation& nav, const NavPathFollowRequest& r, const Vec3& to, Vector<NavPathPoint>& out) {
  out.Clear();
  if (nav.BuildRoute(r.position, to, out, r.heading) && !out.Empty()) return true;
  out.Clear();
  return false;
}

void Replan(const NavPathFollowState& s, const NavPathFollowRequest& r, SquadNavigation* nav) {
  const Vec3& p = r.position;
  if (r.mode == NavPathFollowRequest::kKeepPath) {
    // A follower in this mode that has no path is not given one here.
    if (s.path.Empty() || !nav || !nav->IsLineBlocked(p, s.path.Back().position)) return;
    while (s.path.Size() > 1 && !(s.path.Back().flags & NavPathPoint::kRouteCorner)) Pop(s.path);
    if (Plan(*nav, r, s.path.Back().position, s.scratch)) {
      StackLeg(s);
      s.navigationRevision = nav->Revision();
    }
    if (s.path.Size() > 1) Pop(s.path);  // the point under the follower
  } else if (r.mode == NavPathFollowRequest::kPlanToGoal) {
    s.path.Clear();
    // No way to the goal (a formation place): the destination itself.
    const bool planned = nav && (Plan(*nav, r, r.goal, s.path) ||
                                 (r.goal != r.destination && Plan(*nav, r, r.destination, s.path)));
    if (planned) {
      s.navigationRevision = nav->Revision();
      // Element 0 is the route's end; the mark keeps FollowNavPath from skipping it as a corner.
      s.path[0].flags |= NavPathPoint::kDestination;
      if (s.path.Size() > 1) Pop(s.path);
    }
    // Also reached without a mesh, since nothing was planned then.
    if (s.path.Empty()) {
      // No way at all: straight at the destination.
      NavPathPoint target;
      target.position = r.destination;
      target.flags = NavPathPoint::kDestination;
      s.path.PushBack(target);
    }
  }
}
}  // namespace

void FollowNavPath(const NavPathFollowState& s, const NavPathFollowRequest& r) {
  if (r.mode == NavPathFollowRequest::kNone) return;
  SquadNavigation* nav = SquadNavigation::Get();
  const Vec3& p = r.position;
  const bool plan = s.path.Empty() || (r.mode == NavPathFollowRequest::kPlanToGoal &&
                                       FarOnSomeAxis(s.path[0].position, r.goal, r.replanDistance));
  if (plan) {
    // Planning uses up this step; the new path is followed from the next call on.
    Replan(s, r, nav);
    return;
  }
  if (!nav) {
    const f32 toNext = HorizontalDistanceSq(p, s.path.Back().position);
    if (toNext < r.straightReachSq) {
      // Otherwise a point is overtaken once the one after it is nearer: at 5 m and 4 m, 25 > 16
      // drops the first.
      Pop(s.path);
    } else if (s.path.Size() >= 2 && HorizontalDistanceSq(p, s.path[s.path.Size() - 2].position) < toNext) {
      Pop(s.path);
    }
    return;
  }
  while (!s.path.Empty()) {
    // A copy, so it stays valid when the path is popped.
    const NavPathPoint w = s.path.Back();
    const Vec3 half = (w.flags & NavPathPoint::kWideArrival) ? r.arrivalHalf * kWideArrivalScale : r.arrivalHalf;
    if (InsideBox(w.position, p, half)) {
      // Puts off the reaction to a blocked line towards the new next point; it also replaces a
      // longer wait left by an earlier re-plan.
      s.nextPathCheck = r.now + kReachedCheckDelay;
      Pop(s.path);
      return;
    }
    if (w.flags & NavPathPoint::kNearerOfTwo) {
      if (s.path.Size() >= 2 && DistanceSq(w.position, p) > DistanceSq(s.path[s.path.Size() - 2].position, p))
        Pop(s.path);
      return;
    }
    // Such points are left only through the arrival box; neither a blocked line nor a short cut is
    // considered.
    if (w.flags & (NavPathPoint::kWideArrival | NavPathPoint::kWait)) return;
    if (nav->IsLineBlocked(p, w.position)) {
      if (r.now < s.nextPathCheck) return;
      // Set before the attempt, so a failed plan also waits a second before this branch tries
      // again.
      s.nextPathCheck = r.now + kBlockedCheckDelay;
      Replan(s, r, nav);
      return;
    }
    // The line is clear: a point the follower is about to pass anyway is skipped.
    if (s.path.Size() < 2 || (w.flags & NavPathPoint::kDestination)) return;
    const Vec3 v = s.path[s.path.Size() - 2].position;
    if (HorizontalDistanceSq(v, p) > kSmoothingDistanceSq || nav->IsLineBlocked(p, v)) return;
    // The loop then tests the new next point, so one call can skip several.
    Pop(s.path);
  }
}

void DrawNavPath(DebugDrawQueue& queue, const Vec3& from, const Vector<NavPathPoint>& path, f64 time) {
  const Vec3 lift(0, 0.5f, 0);
  Vec3 a = from + lift;
  // Walks from the next point to the final one; testing before the decrement keeps the unsigned
  // index from wrapping on an empty path.
  for (u32 i = path.Size(); i-- > 0;) {
    const Vec3 b = path[i].position + lift;
    queue.Add(DebugDrawQueue::Line(a, b, 0xffffffffu), time);
    a = b;
  }
}
