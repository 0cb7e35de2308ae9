// Following a path over the ground navigation mesh, shared by the squads' and the characters'
// behaviour controllers: the path is planned when it is empty or (mode 1) its end strayed from the
// goal, points are passed inside an arrival box around the follower, corner points are skipped while
// the line past them is clear, and a blocked line re-plans once a second, either the whole way
// (mode 1) or only the leg up to the next route corner (mode 2). Without a navigation mesh the
// follower heads straight from point to point.
//
// The path is kept in reverse: element 0 is the final point, the last element the next one.
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

class DebugDrawQueue;

struct NavPathFollowRequest {
  enum Mode : i32 { kNone = 0, kPlanToGoal = 1, kKeepPath = 2 };
  i32 mode = kNone;
  Vec3 position;     // the follower's centre
  Vec3 goal;         // where mode 1 plans to
  Vec3 destination;  // planned to when the goal has no way, and the last resort of an empty path
  Vec3 heading;      // preferred horizontal direction of the path's start (zero: none)
  f32 replanDistance = 10.0f;
  Vec3 arrivalHalf;              // half extents of the arrival box; ten times that for wide points
  f32 straightReachSq = 0.0f;    // without a mesh: a point nearer than this (horizontally) is passed
  f64 now = 0.0;                 // game seconds
};

// The controller's fields the follower works on.
struct NavPathFollowState {
  Vector<NavPathPoint>& path;
  Vector<NavPathPoint>& scratch;
  u32& navigationRevision;
  f64& nextPathCheck;
};

// One step of the follower; does nothing in mode 0.
void FollowNavPath(const NavPathFollowState& state, const NavPathFollowRequest& request);

// The path as white lines from `from` to the next point and on to the final one, each end half a
// metre up.
void DrawNavPath(DebugDrawQueue& queue, const Vec3& from, const Vector<NavPathPoint>& path, f64 time);
