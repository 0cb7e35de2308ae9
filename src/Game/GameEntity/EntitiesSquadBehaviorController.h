// The controller that the behaviour trees attach to a squad's behaviour instance: the squad's nodes
// write a move target into it and set its move state; every think of the squad runs `UpdatePath`,
// which plans a path on the navigation mesh, advances along it as the squad's centre reaches
// waypoints, smooths it and re-plans blocked legs. The squad then moves its formation towards the next
// waypoint. Without a navigation mesh the squad steers straight at its target.
//
// The path is kept in reverse: element 0 is the final point, the last element the next waypoint.
// Main thread only.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/AI/BehaviorControllerRegistry.h"

class EngineEntity;

// One waypoint of a navigation path.
struct NavPathPoint {
  enum Flags : u32 {
    kDestination = 0x2,  // the final point of a newly planned path
    kWideArrival = 0x4,  // reached within a box ten times larger; no line tests
    kNearerOfTwo = 0x8,  // the nearer of it and the one after it is taken
    kWait = 0x10,        // the squad does not advance past it
    kRouteCorner = 0x80  // kept when a leg is re-planned
  };
  Vec3 position;
  u32 flags = 0;
  u32 reserved = 0;
  u64 polygon = 0;  // 0: none
};

// What a squad and its controller ask of the level's ground navigation mesh; the navigation layer
// installs it. Without it the formation is laid out where the squad stands, members spawn at the
// squad's position and the squad steers straight at its target.
class SquadNavigation {
 public:
  // The mesh point nearest to `point` within the box of `halfExtents` around it.
  virtual bool FindPlaceForRespawn(const Vec3& point, const Vec3& halfExtents, Vec3& found) = 0;
  // A random mesh point within `radius` of `centre`.
  virtual bool FindRandomPointAroundCircle(const Vec3& centre, f32 radius, Vec3& found) = 0;
  // A path from `from` to `to`, stored in reverse as the controller keeps it (element 0 at `to`),
  // its start leaning toward the horizontal `heading` (zero: any way); false when there is none.
  virtual bool BuildRoute(const Vec3& from, const Vec3& to, Vector<NavPathPoint>& out, const Vec3& heading) = 0;
  virtual bool IsLineBlocked(const Vec3& from, const Vec3& to) = 0;
  // A route walking away from `from` toward `direction` (any way when zero) until `targetLength` is
  // walked and its end lies `minRadius` away, stored in reverse as BuildRoute stores it; false when
  // there is none.
  virtual bool BuildAnyRoute(const Vec3& /*from*/, const Vec3& /*direction*/, f32 /*minRadius*/,
                             f32 /*minDeadEndLength*/, f32 /*targetLength*/, Vector<NavPathPoint>& /*out*/) {
    return false;
  }
  // Counts the mesh's changes.
  virtual u32 Revision() const = 0;

  static SquadNavigation* Get();
  static void Set(SquadNavigation* navigation);

 protected:
  ~SquadNavigation() = default;
};

class alignas(16) EntitiesSquadBehaviorController : public BehaviorControllerBase {
 public:
  static ClassDescriptor s_class;
  enum MoveState : i32 { kIdle = 0, kPlan = 1, kReplanLeg = 2 };
  static constexpr i32 kNoScriptReference = -2;
  // A target this far from the path's end on any axis gets a new path.
  static constexpr f32 kReplanDistance = 10.0f;

  EntitiesSquadBehaviorController();
  // A copy has no script reference of its own.
  EntitiesSquadBehaviorController(const EntitiesSquadBehaviorController& other);
  EntitiesSquadBehaviorController& operator=(const EntitiesSquadBehaviorController&) = delete;

  void ResetMove();
  // The per-think step for the squad at `position` with the box `boundsMin`..`boundsMax`, at game
  // time `now`; called while the move state is not idle.
  void UpdatePath(const Vec3& position, const Vec3& boundsMin, const Vec3& boundsMax, f64 now);
  // The next waypoint: a call on an empty path is a broken invariant.
  const NavPathPoint& NextWaypoint() const;

  i32 scriptReference = kNoScriptReference;
  Vec3 moveTarget;
  Vector<NavPathPoint> path;
  u32 navigationRevision = 0;
  i32 moveState = kIdle;
  f64 nextReplanTime = 0.0;
  Vector<NavPathPoint> scratch;
  u8 updated = 0;

};

// Registers the squad's behaviour type, "EntitiesSquad", in behaviour registry 2: its controllers
// are made in the behaviour system's storage and drive an `EntitiesSquad`. Later calls do nothing.
void RegisterEntitiesSquadBehaviorType();
// The record registered (its type id is drawn once, before registration).
const BehaviorControllerRecord& EntitiesSquadBehaviorRecord();
