#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "Core/Base/Assert.h"
#include "Game/AI/BehaviorControllerRegistry.h"
#include "Game/GameEntity/EntitiesSquad.h"

namespace {
SquadNavigation* s_navigation = nullptr;

f32 HorizontalDistanceSq(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, z = a.z - b.z;
  return x * x + z * z;
}
f32 DistanceSq(const Vec3& a, const Vec3& b) { return Dot(a - b, a - b); }
// Within `half` of the centre on every axis (the box's faces included).
bool InsideBox(const Vec3& p, const Vec3& centre, f32 half) {
  return std::fabs(p.x - centre.x) <= half && std::fabs(p.y - centre.y) <= half && std::fabs(p.z - centre.z) <= half;
}
bool FarOnSomeAxis(const Vec3& a, const Vec3& b, f32 d) {
  return std::fabs(a.x - b.x) >= d || std::fabs(a.y - b.y) >= d || std::fabs(a.z - b.z) >= d;
}
constexpr f32 kArrivalHalf = 15.0f;
constexpr f32 kWideArrivalHalf = 150.0f;
constexpr f32 kSmoothingDistanceSq = 9.0f;
constexpr f64 kReachedReplanDelay = 0.2;
constexpr f64 kBlockedReplanDelay = 1.0;
constexpr u32 kSquadBehaviorRegistry = BehaviorControllerRegistry::kControllers;
constexpr u32 kSquadParameterRoom = 9;

BehaviorParameterEntry s_squadParameterRoom[kSquadParameterRoom];
BehaviorParameterList s_squadParameters(s_squadParameterRoom, kSquadParameterRoom);
const u16 s_squadTypeId = BehaviorControllerRegistry::NextTypeId();

void CopySquadController(void* to, const void* from) {
  const auto& source = *static_cast<const EntitiesSquadBehaviorController*>(from);
  CORE_CHECK(source.IsA(EntitiesSquadBehaviorController::s_class));
  new (to) EntitiesSquadBehaviorController(source);
}

// The destructor releases the path buffers and, through the base, a script reference when it has one.
void DestroySquadController(void* object) {
  auto* controller = static_cast<EntitiesSquadBehaviorController*>(object);
  CORE_CHECK(controller->IsA(EntitiesSquadBehaviorController::s_class));
  controller->~EntitiesSquadBehaviorController();
}

void* CreateSquadController(BehaviorControllerStorage& storage) {
  void* room = storage.Reserve(static_cast<u32>(sizeof(EntitiesSquadBehaviorController)),
                               static_cast<u32>(alignof(EntitiesSquadBehaviorController)), &CopySquadController,
                               &DestroySquadController);
  if (!room) return nullptr;
  CORE_CHECK(reinterpret_cast<uintptr_t>(room) % alignof(EntitiesSquadBehaviorController) == 0);
  return new (room) EntitiesSquadBehaviorController();
}

BehaviorControllerRecord MakeSquadRecord() {
  BehaviorControllerRecord r;
  r.name = "EntitiesSquad";
  r.description = "Entities squad controller";
  r.create = &CreateSquadController;
  r.destroy = &DestroySquadController;
  r.entries = &s_squadParameters;
  r.type.id = s_squadTypeId;
  r.type.entityClass = &EntitiesSquad::s_class;
  r.source = __FILE__;
  r.sourceLength = static_cast<u32>(sizeof(__FILE__) - 1);
  r.line = __LINE__;
  return r;
}
}  // namespace

const BehaviorControllerRecord& EntitiesSquadBehaviorRecord() {
  static const BehaviorControllerRecord s_record = MakeSquadRecord();
  return s_record;
}

void RegisterEntitiesSquadBehaviorType() {
  static const bool s_registered =
      (BehaviorControllerRegistry::Get(kSquadBehaviorRegistry).Add(EntitiesSquadBehaviorRecord()), true);
  (void)s_registered;
}

SquadNavigation* SquadNavigation::Get() { return s_navigation; }
void SquadNavigation::Set(SquadNavigation* navigation) { s_navigation = navigation; }

EntitiesSquadBehaviorController::EntitiesSquadBehaviorController() { SetClass(&s_class); }

EntitiesSquadBehaviorController::EntitiesSquadBehaviorController(const EntitiesSquadBehaviorController& other)
    : BehaviorControllerBase(other),
      moveTarget(other.moveTarget),
      path(other.path),
      navigationRevision(other.navigationRevision),
      moveState(other.moveState),
      nextReplanTime(other.nextReplanTime),
      scratch(other.scratch),
      updated(other.updated) {
  SetClass(&s_class);
}

void EntitiesSquadBehaviorController::ResetMove() {
  moveTarget = Vec3();
  path.Clear();
  moveState = kIdle;
}

const NavPathPoint& EntitiesSquadBehaviorController::NextWaypoint() const {
  CORE_CHECK(!path.Empty());
  return path.Back();
}

void EntitiesSquadBehaviorController::Pop() {
  CORE_CHECK(!path.Empty());
  path.PopBack();
}

void EntitiesSquadBehaviorController::UpdatePath(const Vec3& p, const Vec3& boundsMin, const Vec3& boundsMax, f64 now) {
  SquadNavigation* nav = SquadNavigation::Get();
  const bool plan =
      path.Empty() || (moveState == kPlan && FarOnSomeAxis(path[0].position, moveTarget, kReplanDistance));
  if (plan) {
    Act(p, nav);
    return;
  }
  if (!nav) {
    // Straight steering: a waypoint counts as reached within 1.5 half-diagonals of the box.
    const f32 rx = 0.75f * (boundsMax.x - boundsMin.x), rz = 0.75f * (boundsMax.z - boundsMin.z);
    const f32 reachSq = rx * rx + rz * rz;
    const f32 toNext = HorizontalDistanceSq(p, path.Back().position);
    if (toNext < reachSq) {
      Pop();
    } else if (path.Size() >= 2 && HorizontalDistanceSq(p, path[path.Size() - 2].position) < toNext) {
      Pop();
    }
    return;
  }
  while (!path.Empty()) {
    const NavPathPoint w = path.Back();
    const f32 half = (w.flags & NavPathPoint::kWideArrival) ? kWideArrivalHalf : kArrivalHalf;
    if (InsideBox(w.position, p, half)) {
      nextReplanTime = now + kReachedReplanDelay;
      Pop();
      return;
    }
    if (w.flags & NavPathPoint::kNearerOfTwo) {
      if (path.Size() >= 2 && DistanceSq(w.position, p) > DistanceSq(path[path.Size() - 2].position, p)) Pop();
      return;
    }
    if (w.flags & (NavPathPoint::kWideArrival | NavPathPoint::kWait)) return;
    if (nav->IsLineBlocked(p, w.position)) {
      if (now < nextReplanTime) return;
      nextReplanTime = now + kBlockedReplanDelay;
      Act(p, nav);
      return;
    }
    // The line is clear: a waypoint the squad is about to pass anyway is skipped.
    if (path.Size() < 2 || (w.flags & NavPathPoint::kDestination)) return;
    const Vec3 v = path[path.Size() - 2].position;
    if (HorizontalDistanceSq(v, p) > kSmoothingDistanceSq || nav->IsLineBlocked(p, v)) return;
    Pop();
  }
}

void EntitiesSquadBehaviorController::Act(const Vec3& p, SquadNavigation* nav) {
  if (moveState == kReplanLeg) {
    if (path.Empty() || !nav || !nav->IsLineBlocked(p, path.Back().position)) return;
    while (path.Size() > 1 && !(path.Back().flags & NavPathPoint::kRouteCorner)) Pop();
    scratch.Clear();
    if (nav->BuildRoute(p, path.Back().position, scratch) && !scratch.Empty()) {
      StackLeg();
      navigationRevision = nav->Revision();
    }
    if (path.Size() > 1) Pop();  // the point under the squad
  } else if (moveState == kPlan) {
    path.Clear();
    if (nav && nav->BuildRoute(p, moveTarget, path) && !path.Empty()) {
      navigationRevision = nav->Revision();
      path[0].flags |= NavPathPoint::kDestination;
      if (path.Size() > 1) Pop();
    }
    if (path.Empty()) {
      NavPathPoint target;
      target.position = moveTarget;
      target.flags = NavPathPoint::kDestination;
      path.PushBack(target);
    }
  }
}

void EntitiesSquadBehaviorController::StackLeg() {
  const NavPathPoint& next = path.Back();
  NavPathPoint end = scratch[0];
  const bool same = next.polygon && end.polygon ? next.polygon == end.polygon
                                                : HorizontalDistanceSq(next.position, end.position) <= 0.01f;
  end.flags &= ~static_cast<u32>(NavPathPoint::kDestination);
  if (!same) path.PushBack(end);
  for (u32 i = 1; i < scratch.Size(); ++i) {
    NavPathPoint point = scratch[i];
    point.flags &= ~static_cast<u32>(NavPathPoint::kDestination);
    path.PushBack(point);
  }
}
