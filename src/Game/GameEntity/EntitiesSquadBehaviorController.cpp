/*
 * Lets the behaviour system create, copy and destroy squad controllers in its own storage, and
 * keeps the movement state of each one. Registration adds one record whose create function
 * reserves room in a given storage and constructs the controller there; the storage also receives
 * the matching copy and destroy functions. Once a target and a move state are set, UpdatePath
 * packs them with the squad's position and box into a request and hands it to FollowNavPath
 * together with the controller's path.
 */
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

#include <cstdint>
#include <new>

#include "Core/Base/Assert.h"
#include "Game/AI/BehaviorControllerRegistry.h"
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/NavPathFollow.h"

namespace {
SquadNavigation* s_navigation = nullptr;

constexpr f32 kArrivalHalf = 15.0f;  // a wide point's box is ten times that
constexpr u32 kSquadBehaviorRegistry = BehaviorControllerRegistry::kControllers;
constexpr u32 kSquadParameterRoom = 9;

// The record points at the list and the list at this array, so both have static lifetime.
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
  // Only the destructor runs; the memory belongs to the storage that reserved it.
  controller->~EntitiesSquadBehaviorController();
}

void* CreateSquadController(BehaviorControllerStorage& storage) {
  void* room = storage.Reserve(static_cast<u32>(sizeof(EntitiesSquadBehaviorController)),
                               static_cast<u32>(alignof(EntitiesSquadBehaviorController)), &CopySquadController,
                               &DestroySquadController);
  if (!room) return nullptr;
  // The class is aligned to 16 bytes, and constructing it at a less aligned address would be
  // undefined behaviour.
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
  // The comma expression runs Add once, on the first call, and yields true whatever Add does.
  static const bool s_registered =
      (BehaviorControllerRegistry::Get(kSquadBehaviorRegistry).Add(EntitiesSquadBehaviorRecord()), true);
  (void)s_registered;
}

SquadNavigation* SquadNavigation::Get() { return s_navigation; }
// Only the pointer is kept, so the installed object must outlive its use here or be replaced by
// null first.
void SquadNavigation::Set(SquadNavigation* navigation) { s_navigation = navigation; }

EntitiesSquadBehaviorController::EntitiesSquadBehaviorController() { SetClass(&s_class); }

// The list leaves out scriptReference, which therefore starts as kNoScriptReference; a field added
// to the class must be named here too, or copies silently get its default.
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

// Leaves the re-plan time and mesh revision as they were. NextWaypoint must not be called again
// until a new path exists.
void EntitiesSquadBehaviorController::ResetMove() {
  moveTarget = Vec3();
  path.Clear();
  moveState = kIdle;
}

const NavPathPoint& EntitiesSquadBehaviorController::NextWaypoint() const {
  CORE_CHECK(!path.Empty());
  return path.Back();
}

void EntitiesSquadBehaviorController::UpdatePath(const Vec3& p, const Vec3& boundsMin, const Vec3& boundsMax, f64 now) {
  NavPathFollowRequest r;
  r.mode = moveState;
  r.position = p;
  r.goal = moveTarget;
  r.destination = moveTarget;
  r.replanDistance = kReplanDistance;
  r.arrivalHalf = Vec3(kArrivalHalf, kArrivalHalf, kArrivalHalf);
  // Straight steering: a waypoint counts as reached within 1.5 half-diagonals of the box.
  const f32 rx = 0.75f * (boundsMax.x - boundsMin.x), rz = 0.75f * (boundsMax.z - boundsMin.z);
  // Height plays no part. A box 40 by 40 gives rx = rz = 30 and a squared reach of 1800, about
  // 42.4 units.
  r.straightReachSq = rx * rx + rz * rz;
  r.now = now;
  FollowNavPath(NavPathFollowState{path, scratch, navigationRevision, nextReplanTime}, r);
}
