/*
 * Moves and turns objects along the points of a path and sends the state of those movements to
 * clients. A record per object holds a path time (`parameter`) and the clock time it was taken at,
 * and the current place is worked out from both when needed, so nothing is accumulated per frame.
 * Non-kinematic objects are advanced in Update; kinematic bodies are advanced in OnPhysicsPreStep,
 * carry the bodies touching their trigger, and Update then copies their pose to the entity. Script
 * methods start, stop, reverse, pace and turn; Write and Read must handle the fields in the same
 * order.
 */
#include "Game/WorldEntities/EntityMovers.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/Services/MoverServices.h"
#include "Core/Math/Finite.h"

DURN_RTTI_CLASS(EntitiesMoversManager, RttiBase);

namespace {

constexpr u32 kNoneIndex = 0xFFFFu;  // the replicated "no trigger definition"

// An entity's name in the form "%.*s" needs. A null entity gives empty text, so log lines can name
// something that may be missing. The view does not own the text, so use it while the entity is
// alive.
struct NameText {
  explicit NameText(const EngineEntity* e) : view(e ? e->GetNameVirtual() : StringView()) {}
  int len() const { return static_cast<int>(view.len); }
  const char* ptr() const { return view.ptr ? view.ptr : ""; }
  StringView view;
};
// Expands to two arguments, length then pointer, and evaluates `n` twice, so pass a plain
// variable.
#define NAME_ARGS(n) (n).len(), (n).ptr()

// Null unless the entity has a live physics body, which lets callers test one pointer instead of
// the component, the object, the body and its destroyed state.
RigidObject* MainBody(const EngineEntity* e) {
  if (!e) return nullptr;
  const RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(e);
  RigidObject* o = c ? c->mainBody : nullptr;
  return o && o->body && !o->IsDestroyed() ? o : nullptr;
}

// The object frame of a body (the motion state's world) with a normalised orientation.
Pose BodyPose(const RigidObject& o) {
  const btVector3& p = o.motionState.world.getOrigin();
  Quat q = Physics::QuatFromBasis(o.motionState.world.getBasis());
  // A zero quaternion has no direction to normalise, so identity takes its place.
  q = q.LengthSq() > 0.0f ? q.Normalized() : Quat::Identity();
  return Pose{Vec3(p.x(), p.y(), p.z()), q};
}

}  // namespace

EntitiesMoversManager::EntitiesMoversManager(EntityWorld* world, MoverServices* services)
    : m_world(world), m_services(services) {
  // Now and MarkChanged use the services without a null check, so they must be there from the
  // start and outlive the manager.
  CORE_CHECK(services != nullptr);
  SetClass(&s_class);
}

// The script system must not keep a named object that is about to be destroyed.
EntitiesMoversManager::~EntitiesMoversManager() { Withdraw(); }

f64 EntitiesMoversManager::Now() const { return m_services->NowSeconds(); }
void EntitiesMoversManager::MarkChanged() { m_services->MarkChanged(); }

void EntitiesMoversManager::Reset() {
  m_records.Clear();
  MarkChanged();
}

// ---- references ----

Game::EntityReference EntitiesMoversManager::MakeReference(const EngineEntity* e) {
  return Game::MakeEntityReference(e);
}

EngineEntity* EntitiesMoversManager::Resolve(const Game::EntityReference& ref) {
  return Game::ResolveEntityReference(ref);
}

// A linear search. A handle that resolves to null cannot match, since `object` is not null here.
// The pointer leads into m_records, so do not hold it across a change in the number of records.
MoverRecord* EntitiesMoversManager::Find(const EngineEntity* object) {
  if (!object) return nullptr;
  for (MoverRecord& r : m_records)
    if (EntityIdTable::Get(r.movingObject) == object) return &r;
  return nullptr;
}

// The common entry of the actions that need an existing record. It logs the reason itself, so a
// caller just returns on null; `action` and `noRecord` serve the log text alone.
MoverRecord* EntitiesMoversManager::RecordOf(EngineEntity* object, const char* action, const char* noRecord) {
  if (!object) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover.%s. Invalid move object.", action);
    return nullptr;
  }
  MoverRecord* r = Find(object);
  if (!r) {
    const NameText n(object);
    CORE_LOG(LOG_ERROR, "LogicEntityMover.%s. %s for object '%.*s'.", action, noRecord, NAME_ARGS(n));
  }
  return r;
}

// ---- starting ----

bool EntitiesMoversManager::InitMovingObject(MoverRecord& r, EngineEntity* object) {
  // The record is what gets replicated, with the object named by its GUID, and both sides work out
  // the motion from it. An object with a network id of its own is therefore refused.
  if (object->NetworkId() != kNoNetworkId) {
    const NameText n(object);
    CORE_LOG(LOG_ERROR,
             "LogicEntityMover. Moving object must not be synchronized over the network for LogicEntityMover '%.*s'.",
             NAME_ARGS(n));
    return false;
  }
  r.movingObject = object->Handle();
  if (const RigidObject* body = MainBody(object)) {
    // Seeds the pose that CarryRiders subtracts, so the first step measures from where the body
    // stands now.
    const Pose pose = BodyPose(*body);
    r.lastBodyPosition = pose.position;
    r.lastBodyOrientation = pose.rotation;
    // This flag picks the route: 1 is advanced from OnPhysicsPreStep, 0 from Update. On clients
    // Read sets it from the state.
    r.kinematic = (body->flags & kObjectKinematic) ? 1 : 0;
  } else {
    r.lastBodyPosition = object->GetTransform().position;
    r.lastBodyOrientation = object->GetTransform().rotation;
  }
  return true;
}

// Needs r.movingObject and r.movingTime to be set already. All checks come before r.points is
// touched, so a refused path leaves the old points in place.
bool EntitiesMoversManager::InitPath(MoverRecord& r, EngineEntity* path) {
  EngineEntity* object = EntityIdTable::Get(r.movingObject);
  if (!object || object->IsRemoved()) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover.InitPath. Incorrect moving object.");
    return false;
  }
  if (!path || !path->IsA(PathObject::s_class)) {
    CORE_LOG(LOG_ERROR, "Cannot find path for LogicEntityMover.");
    return false;
  }
  const Vector<PathPoint>& points = static_cast<PathObject*>(path)->Path().Points();
  // One point makes no leg, so there would be nothing to move along.
  if (points.Size() < 2) {
    const NameText n(object);
    CORE_LOG(LOG_ERROR, "Not enough points to build mover path LogicEntityMover for '%.*s'.", NAME_ARGS(n));
    return false;
  }
  for (const PathPoint& p : points) {
    if (IsFinite(p.world)) continue;
    const NameText n(path);
    CORE_LOG(LOG_ERROR, "LogicEntityMover.InitPath. Path '%.*s' has a point that is not finite.", NAME_ARGS(n));
    return false;
  }
  r.points.Clear();
  r.points.Reserve(points.Size());
  // movingTime is the time of one leg, not of the whole path: four points at 2 s get the times 0,
  // 2, 4 and 6, and the total is 6.
  for (u32 i = 0; i < points.Size(); ++i)
    r.points.PushBack(MoverPathPoint{points[i].world, static_cast<f32>(i) * r.movingTime});
  r.totalTime = r.points.Back().time;
  // The object jumps to the first point at once, whatever path time the record holds.
  object->SetPos(r.points[0].position);
  return true;
}

void EntitiesMoversManager::RefreshPath(MoverRecord& r, EngineEntity* path, f32 movingTime) {
  if (EngineEntity* old = Resolve(r.path)) {
    // For the path already in use nothing is rebuilt: the points and progress stay, and the
    // `movingTime` passed in is not taken.
    if (old == path) return;
    const NameText n(path);
    CORE_LOG(LOG_WARNING, "LogicEntityMover.RefreshPath. Used different path '%.*s'.", NAME_ARGS(n));
  }
  if (!path) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover.RefreshPath. Invalid new path.");
    return;
  }
  const f32 previous = r.movingTime;
  // InitPath computes the point times from the record's pace, so the new pace has to go in first.
  r.movingTime = movingTime;
  MarkChanged();
  if (InitPath(r, path)) {
    r.path = MakeReference(path);
  } else {
    r.movingTime = previous;  // the points keep the times they were made with
  }
}

// Starts a new record or restarts the object's existing one, which keeps an object from having
// two. `triggerDef` is looked at just for a new record.
bool EntitiesMoversManager::StartMove(EngineEntity* object, EngineEntity* path, StringView triggerDef, f32 movingTime,
                                      bool smooth, i32 mode) {
  if (!object) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover.ActionStartMove. Invalid move object.");
    return false;
  }
  if (!IsFinite(movingTime) || movingTime < 0.0f) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover.ActionStartMove. movingTime must be finite and not negative.");
    return false;
  }
  MoverRecord* r = Find(object);
  if (r) {
    RefreshPath(*r, path, movingTime);
  } else {
    // Write sends the number of records in one byte, so this limit must stay within 255.
    if (m_records.Size() >= kMaxRecords) {
      const NameText n(object);
      CORE_LOG(LOG_ERROR, "LogicEntityMover.ActionStartMove. No more than %u movers: '%.*s' refused.", kMaxRecords,
               NAME_ARGS(n));
      return false;
    }
    // The record is built aside and added after its checks, so a refused start leaves nothing
    // behind. The order matters: InitPath looks the object up through the handle InitMovingObject
    // stored, and SpawnTrigger needs the kinematic flag.
    MoverRecord fresh;
    if (!InitMovingObject(fresh, object)) return false;
    fresh.movingTime = movingTime;
    if (!InitPath(fresh, path)) return false;
    if (triggerDef.len > 0) {
      const EntityDefTable* table = EntityDefTable::Get();
      const EntityDef* def = table ? table->Find(NameTable::Intern(triggerDef)) : nullptr;
      if (def) {
        // The result is not checked: a mover whose trigger cannot be made still moves, but carries
        // no riders.
        SpawnTrigger(fresh, *def);
      } else {
        CORE_LOG(LOG_ERROR, "SpawnTrigger. Failed to find trigger volume def: '%.*s'.",
                 static_cast<int>(triggerDef.len), triggerDef.ptr);
      }
    }
    fresh.path = MakeReference(path);
    fresh.smooth = smooth;
    m_records.PushBack(std::move(fresh));
    r = &m_records.Back();
    MarkChanged();
  }
  r->mode = mode;
  r->smooth = smooth;
  // Stop must run before `reverse` is cleared, because it folds the elapsed time in by the old
  // direction. A mover going back from 5 for 2 s is at 3; with the flag cleared first it would be
  // taken to be at 7. The restart then goes on from 3.
  Stop(*r);
  r->startTime = Now();
  r->reverse = false;
  const NameText n(object);
  CORE_LOG(LOG_INFO, "LogicEntityMover moves '%.*s' in %.1f s (mode %d)", NAME_ARGS(n), static_cast<double>(movingTime), mode);
  return true;
}

// The path time now, not held to the path: EvaluatePath recognises a passed end by a value outside
// the range. A startTime of 0 means standing still. From parameter 4, started 2 s ago, the result
// is 6, or 2 in reverse. A start time ahead of the clock counts as no time elapsed.
f32 EntitiesMoversManager::PathTime(const MoverRecord& r) const {
  const f64 elapsed = r.startTime != 0.0 ? std::max(0.0, Now() - r.startTime) : 0.0;
  return static_cast<f32>(r.reverse ? r.parameter - elapsed : r.parameter + elapsed);
}

void EntitiesMoversManager::Stop(MoverRecord& r) {
  // The place is read before startTime is cleared, since PathTime would otherwise ignore the time
  // run so far. The clamp keeps a stopped mover on its path.
  r.parameter = std::clamp(PathTime(r), 0.0f, std::max(r.totalTime, 0.0f));
  r.startTime = 0.0;
  MarkChanged();
}

void EntitiesMoversManager::ReverseStartMove(EngineEntity* object) {
  MoverRecord* r = RecordOf(object, "ActionReverseStartMove", "Hasn`t logic mover");
  if (!r) return;
  // Freezes the place reached in the old direction; the way back then starts from there instead of
  // from the path's end.
  Stop(*r);
  r->startTime = Now();
  r->reverse = true;
}

void EntitiesMoversManager::StopMove(EngineEntity* object) {
  MoverRecord* r = RecordOf(object, "ActionStopMove", "Hasn`t logic mover");
  if (!r) return;
  Stop(*r);
}

void EntitiesMoversManager::SetMovingTime(EngineEntity* object, f32 movingTime) {
  MoverRecord* r = RecordOf(object, "ActionSetMovingTime", "No logic mover");
  if (!r) return;
  // Written as a negated comparison so that NaN is refused too. Zero is refused here, although
  // StartMove accepts it.
  if (!(movingTime > 0.0f) || !IsFinite(movingTime)) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover.ActionSetMovingTime. movingTime should not be negative or equal to zero.");
    return;
  }
  const f32 reached = std::max(PathTime(*r), 0.0f);
  // The share of the path already covered is kept, so the object does not jump. Three points at 2
  // s a leg with 1 s done give 1/4; at 6 s a leg the total is 12 and the parameter becomes 3,
  // still halfway along the first leg.
  const f32 fraction = r->totalTime > 0.0f ? std::min(reached, r->totalTime) / r->totalTime : 0.0f;
  r->movingTime = movingTime;
  for (u32 i = 0; i < r->points.Size(); ++i) r->points[i].time = static_cast<f32>(i) * movingTime;
  r->totalTime = r->points.Empty() ? 0.0f : static_cast<f32>(r->points.Size() - 1) * movingTime;
  r->parameter = r->totalTime * fraction;
  // The time run so far is now inside the parameter, so a running mover counts afresh from here. A
  // stopped one must keep its 0, or it would start moving.
  if (r->startTime != 0.0) r->startTime = Now();
  MarkChanged();
  const NameText n(object);
  CORE_LOG(LOG_INFO, "LogicEntityMover paces '%.*s' at %.1f s a leg", NAME_ARGS(n), static_cast<double>(movingTime));
}

// ---- rotation ----

void EntitiesMoversManager::StartRot(EngineEntity* object, const Vec3& angles, f32 duration, i32 count) {
  MoverRecord* r = RecordOf(object, "ActionStartRot", "No logic mover");
  if (!r) return;
  if (!IsFinite(angles) || !IsFinite(duration) || duration < 0.0f) {
    CORE_LOG(LOG_ERROR,
             "LogicEntityMover.ActionStartRot. Angles and duration must be finite, the duration not negative.");
    return;
  }
  // A turn in progress is not interrupted or replaced; the new request is dropped.
  if (r->rotating) return;
  r->rotationStep = Quat::FromEulerDegrees(angles.x, angles.y, angles.z);
  // A count of 0 is treated as 1. A negative count also gives a single step, because
  // ComputeRotation goes on just while the remaining count is above 0.
  r->rotationCount = count == 0 ? 1 : count;
  r->rotationsLeft = r->rotationCount;
  r->rotationDuration = duration;
  StartRotation(*r, object->GetTransform().rotation);
  const NameText n(object);
  CORE_LOG(LOG_INFO, "LogicEntityMover turns '%.*s' by %.0f %.0f %.0f in %.1f s, %d times", NAME_ARGS(n),
           static_cast<double>(angles.x), static_cast<double>(angles.y), static_cast<double>(angles.z),
           static_cast<double>(duration), r->rotationCount);
}

// Begins a single step. The end time is stored, not the start, and ComputeRotation derives the
// progress from it. It does nothing while `rotating` is set.
void EntitiesMoversManager::StartRotation(MoverRecord& r, const Quat& from) {
  if (r.rotating) return;
  r.rotating = true;
  r.rotationEndTime = Now() + r.rotationDuration;
  r.rotationStart = from;
  MarkChanged();
}

// Writes the orientation for this moment into `t`. Without authority a finished step is held at
// its target, since ending it or starting the next is left to the side that has authority.
void EntitiesMoversManager::ComputeRotation(MoverRecord& r, Transform& t) {
  Quat target = r.rotationStep * r.rotationStart;
  // A product of almost no length cannot be normalised, so identity is the target then.
  target = target.LengthSq() <= 1e-12f ? Quat::Identity() : target.Normalized();
  const f64 now = Now();
  if (m_services->HasAuthority() && now >= r.rotationEndTime) {
    // Has to be cleared before StartRotation below, which returns at once while it is set.
    r.rotating = false;
    t.rotation = target;
    --r.rotationsLeft;
    if (r.rotationsLeft > 0) {
      StartRotation(r, target);  // from the orientation the step ended in
    } else {
      MarkChanged();
    }
    return;
  }
  if (r.rotationDuration == 0.0f) {
    t.rotation = r.rotationStart;  // a client holds the start until the server's state ends the step
    return;
  }
  // With a duration of 4 s and 1 s left the blend is 1 - 1/4 = 0.75. Past the end `left` is held
  // at 0, so the blend stays at 1.
  const f64 left = std::max(0.0, r.rotationEndTime - now);
  t.rotation = Quat::Slerp(r.rotationStart, target, static_cast<f32>(1.0 - left / r.rotationDuration));
}

// ---- the path ----

Vec3 EntitiesMoversManager::EvaluatePath(MoverRecord& r) {
  CORE_CHECK(!r.points.Empty());
  f32 g = PathTime(r);
  // An end was passed. A time equal to an end does not count yet. With a total of 6 and a time of
  // 6.1, round starts again at 0, back-and-forth turns and heads down from 6, and the remaining
  // mode stops at 6. The extra 0.1 is dropped. The record itself changes, so evaluating a path is
  // not a pure read.
  if (g < 0.0f || g > r.totalTime) {
    const f32 c = std::clamp(g, 0.0f, std::max(r.totalTime, 0.0f));
    const f64 now = Now();
    if (r.mode == MoverRecord::kRound) {
      r.startTime = now;
      r.parameter = r.reverse ? r.totalTime : 0.0f;
    } else if (r.mode == MoverRecord::kBackAndForth) {
      r.startTime = now;
      r.reverse = !r.reverse;
      r.parameter = c;
    } else {
      r.startTime = 0.0;
      r.parameter = c;
    }
    MarkChanged();
    g = r.parameter;
  }
  const u32 last = r.points.Size() - 1;
  u32 e = last;
  // Finds the first point later than `g`; the leg runs from the one before it. With times 0, 2, 4,
  // 6 and g = 3 the leg is 1 to 2 and f is 0.5. At g = 6 no point is later, so `e` stays the last
  // point, the leg is 2 to 3 and f is 1.
  for (u32 i = 0; i <= last; ++i) {
    if (r.points[i].time > g) {
      e = i;
      break;
    }
  }
  // The test for 0 keeps the unsigned subtraction from wrapping round.
  const u32 s = std::min(e > 0 ? e - 1 : 0u, last);
  Vec3 out = r.points[s].position;
  if (r.movingTime != 0.0f) {
    const f32 f = (g - r.points[s].time) / r.movingTime;
    if (!r.smooth) {
      out = r.points[s].position + (r.points[e].position - r.points[s].position) * f;
    } else {
      // The curve needs a point on both sides of the leg; at the path's ends the end point is
      // repeated. The index is signed so that -1 clamps to 0 instead of wrapping.
      auto at = [&](i64 i) { return r.points[static_cast<u32>(std::clamp<i64>(i, 0, last))].position; };
      const Vec3 p0 = at(static_cast<i64>(s) - 1), p1 = at(s), p2 = at(static_cast<i64>(s) + 1),
                 p3 = at(static_cast<i64>(s) + 2);
      // On a leg of practically no length the curve could still swing out towards the neighbouring
      // points, so the object is held on p1.
      const bool same =
          std::fabs(p1.x - p2.x) < 0.001f && std::fabs(p1.y - p2.y) < 0.001f && std::fabs(p1.z - p2.z) < 0.001f;
      if (!same) {
        const f32 f2 = f * f, f3 = f2 * f;
        // A Catmull-Rom curve, which passes through the path points: f = 0 gives p1 and f = 1
        // gives p2. Halfway, p1 and p2 weigh 0.5625 each and p0 and p3 -0.0625 each.
        out = (p0 * (2.0f * f2 - f3 - f) + p1 * (3.0f * f3 - 5.0f * f2 + 2.0f) + p2 * (-3.0f * f3 + 4.0f * f2 + f) +
               p3 * (f3 - f2)) *
              0.5f;
      } else {
        out = p1;
      }
    }
  }
  // Update checks that a body position has w = 0, so nothing from the arithmetic may remain there.
  out.w = 0.0f;
  CORE_CHECK(IsFinite(out));
  return out;
}

// Movement and turning are independent, and parts of `t` that are not driven stay as passed in.
// The result says whether to write `t` back, so an idle mover leaves its object's transform alone.
bool EntitiesMoversManager::ComputeTransform(MoverRecord& r, Transform& t) {
  bool changed = false;
  if (Resolve(r.path) && r.startTime != 0.0 && r.movingTime != 0.0f && !r.points.Empty()) {
    t.position = EvaluatePath(r);
    changed = true;
  }
  // A step of duration 0 ends where this process decides (see ComputeRotation), so it never stays
  // rotating and blocks later steps.
  if (r.rotating && (r.rotationDuration != 0.0f || m_services->HasAuthority())) {
    ComputeRotation(r, t);
    changed = true;
  }
  return changed;
}

// ---- every frame ----

void EntitiesMoversManager::Update() {
  for (MoverRecord& r : m_records) {
    EngineEntity* object = EntityIdTable::Get(r.movingObject);
    if (!object || object->IsRemoved()) continue;
    // Non-kinematic objects are advanced here. Kinematic ones were advanced before the physics
    // step, so below the entity just follows its body.
    if (!r.kinematic) {
      Transform t = object->GetTransform();
      if (ComputeTransform(r, t)) object->SetTransform(t);
      continue;
    }
    const RigidObject* body = MainBody(object);
    if (!body) continue;
    const Pose pose = BodyPose(*body);
    CORE_CHECK(IsFinite(pose.position) && pose.position.w == 0.0f);
    // The entity's own transform is the base because a body pose has no scale.
    Transform t = object->GetTransform();
    t.position = pose.position;
    t.rotation = pose.rotation;
    object->SetTransform(t);
  }
}

// Runs before the physics step so that the step already sees the new poses of the kinematic bodies
// and their riders.
void EntitiesMoversManager::OnPhysicsPreStep() {
  for (MoverRecord& r : m_records)
    if (r.kinematic) KinematicStep(r);
}

// The order is fixed: move the body, carry the riders by the difference from the saved pose, then
// save the new pose. Saving it earlier would make that difference zero and leave the riders
// behind.
void EntitiesMoversManager::KinematicStep(MoverRecord& r) {
  EngineEntity* object = EntityIdTable::Get(r.movingObject);
  if (!object || object->IsRemoved()) return;
  RigidObject* body = MainBody(object);
  if (!body) return;
  Transform t = object->GetTransform();
  if (ComputeTransform(r, t)) body->SetPhysicsPose(Pose{t.position, t.rotation}, true);
  CarryRiders(r, *body);
  const Pose pose = BodyPose(*body);
  r.lastBodyPosition = pose.position;
  r.lastBodyOrientation = pose.rotation;
}

// Riders get the body's shift but not its turn: if the body rose by 0.1, a rider at height 2 goes
// to 2.1 with its orientation unchanged. Without a trigger nobody is carried.
void EntitiesMoversManager::CarryRiders(MoverRecord& r, RigidObject& body) {
  const Vec3 d = BodyPose(body).position - r.lastBodyPosition;
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
  EngineEntity* trigger = Resolve(r.trigger);
  if (!trigger || !trigger->IsA(KinematicTrigger::s_class)) return;
  for (EntityHandle h : static_cast<KinematicTrigger*>(trigger)->Touching()) {
    EngineEntity* rider = EntityIdTable::Get(h);
    if (!rider || rider->IsRemoved()) continue;
    RigidObject* o = MainBody(rider);
    if (!o) continue;
    const Pose pose = BodyPose(*o);
    o->SetPhysicsPose(Pose{pose.position + d, pose.rotation}, true);
  }
}

// Makes the volume whose touching entities CarryRiders moves. On failure the record is left as it
// was, without a new trigger.
bool EntitiesMoversManager::SpawnTrigger(MoverRecord& r, const EntityDef& def) {
  EngineEntity* object = EntityIdTable::Get(r.movingObject);
  if (!object || object->IsRemoved() || !object->World()) return false;
  const NameText objectName(object);
  const char* defName = NameTable::GetText(def.nameId);
  if (!defName) defName = "";
  // Riders are carried in KinematicStep, which other objects do not go through.
  if (!r.kinematic) {
    CORE_LOG(
        LOG_ERROR,
        "SpawnTrigger. Cannot spawn trigger volume '%s' for non-physics object '%.*s'. The object's physics must be "
        "kinematic in order to be moved.",
        defName, NAME_ARGS(objectName));
    return false;
  }
  if (!def.classRecord || !def.classRecord->IsA(KinematicTrigger::s_class)) {
    CORE_LOG(LOG_ERROR, "SpawnTrigger. Trigger volume def '%s' was not of type '%s'.", defName, "KinematicTrigger");
    return false;
  }
  // Created without physics, which follows in InitPhysics once the trigger hangs on the moving
  // object.
  EngineEntity* trigger = object->World()->Container().CreateEntity(
      &def, KinematicTrigger::s_class, Guid(), 0, object->m_layerMask, nullptr, object->GetTransform(),
      ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  if (!trigger) {
    CORE_LOG(LOG_ERROR, "SpawnTrigger. Failed to spawn trigger volume from def: '%s' for '%.*s'.", defName,
             NAME_ARGS(objectName));
    return false;
  }
  // Creation may already have given the trigger a parent; it must leave that one before it joins
  // the object.
  if (EngineEntity* parent = trigger->Parent()) parent->DetachChild(trigger);
  object->AttachChild(trigger, 0);
  trigger->InitPhysics();
  r.trigger = MakeReference(trigger);
  // Write sends this index so that a client can spawn a trigger from the same definition.
  r.triggerDefIndex = static_cast<i32>(def.index);
  return true;
}

// ---- replicated state ----

void EntitiesMoversManager::Write(BitStreamDelta& s) {
  s.WriteU8Sticky(static_cast<u8>(m_records.Size()));
  for (MoverRecord& r : m_records) {
    s.WriteFloat(r.movingTime);
    const EngineEntity* object = EntityIdTable::Get(r.movingObject);
    Guid guid;
    // For an object that is gone the default Guid goes out, which Read does not look up.
    if (object && !object->IsRemoved()) guid = object->m_guid;
    s.WriteBytes(guid.bytes, 16);
    u32 pathId = 0;
    if (const EngineEntity* path = Resolve(r.path)) {
      if (path->NetworkId() != kNoNetworkId) {
        // Shifted by one so that 0 can mean no path: network id 0 goes out as 1, and 41 as 42.
        pathId = path->NetworkId() + 1;
      } else if (!r.pathIdReported) {
        // The reader takes the number as a network id: a handle there would name another entity.
        r.pathIdReported = true;
        const NameText p(path), o(object);
        CORE_LOG(LOG_ERROR, "LogicEntityMover. Path '%.*s' of '%.*s' has no network id; clients get no path.",
                 NAME_ARGS(p), NAME_ARGS(o));
      }
    }
    s.WriteVarUInt32(pathId);
    s.WriteBits(r.kinematic ? 1u : 0u, 1);
    s.WriteU16(r.triggerDefIndex < 0 ? static_cast<u16>(kNoneIndex) : static_cast<u16>(r.triggerDefIndex));
    s.WriteBool(r.reverse);
    s.WriteFloat(r.parameter);
    // Times go out on the sender's clock and Read converts them. A 0 must arrive as 0, as it means
    // standing still.
    s.WriteFloat(static_cast<f32>(r.startTime));
    s.WriteFloat(static_cast<f32>(r.rotationEndTime));
    s.WriteUInt32(PackQuaternion32(r.rotationStart));
    s.WriteBool(r.rotating);
    s.WriteBits(static_cast<u32>(r.mode) & 3u, 2);
    s.WriteBool(r.smooth);
    s.WriteFloat(r.rotationDuration);
    s.WriteUInt32(PackQuaternion32(r.rotationStep));
    // The remaining steps are not sent; counting them down is up to the side with authority.
    s.WriteUInt32(static_cast<u32>(r.rotationCount));
  }
}

namespace {
// Raw values of one mover, held here until the whole state has been read and checked, so a bad
// state changes no record.
struct WireRecord {
  f32 movingTime, parameter, startTime, rotationEndTime, rotationDuration;
  Guid guid;
  u32 pathId, kinematic, triggerDefIndex, mode, rotationCount, rotationStart, rotationStep;
  bool reverse, rotating, smooth;
};
}  // namespace

bool EntitiesMoversManager::Read(const SnapshotContext& context, BitStreamDelta& s) {
  const u32 count = s.ReadU8Sticky();
  WireRecord wire[kMaxRecords + 1];
  for (u32 i = 0; i < count && !s.failed; ++i) {
    WireRecord& w = wire[i];
    w.movingTime = s.ReadFloat();
    s.ReadBytes(w.guid.bytes, 16);
    w.pathId = s.ReadVarUInt32();
    w.kinematic = s.ReadBits(1);
    w.triggerDefIndex = s.ReadU16();
    w.reverse = s.ReadBool();
    w.parameter = s.ReadFloat();
    w.startTime = s.ReadFloat();
    w.rotationEndTime = s.ReadFloat();
    w.rotationStart = s.ReadUInt32();
    w.rotating = s.ReadBool();
    w.mode = s.ReadBits(2);
    w.smooth = s.ReadBool();
    w.rotationDuration = s.ReadFloat();
    w.rotationStep = s.ReadUInt32();
    w.rotationCount = s.ReadUInt32();
  }
  if (s.failed) {
    CORE_LOG(LOG_ERROR, "LogicEntityMover. The movers' state is cut short; nothing applied.");
    return false;
  }
  // All movers are checked before the first is applied. Negative times are refused for a leg and a
  // turn, and so is a mode above kBackAndForth.
  for (u32 i = 0; i < count; ++i) {
    const WireRecord& w = wire[i];
    const bool finite = IsFinite(w.movingTime) && w.movingTime >= 0.0f && IsFinite(w.parameter) &&
                        IsFinite(w.startTime) && IsFinite(w.rotationEndTime) && IsFinite(w.rotationDuration) &&
                        w.rotationDuration >= 0.0f;
    if (!finite || w.mode > MoverRecord::kBackAndForth) {
      CORE_LOG(LOG_ERROR,
               "LogicEntityMover. Mover %u of the state has a time that is not finite or mode %u; nothing "
               "applied.",
               i, w.mode);
      return false;
    }
  }

  // Records are matched by position in the state. Resizing keeps the existing ones, and with them
  // the points and the references to path and trigger that the stream does not carry in full.
  m_records.Resize(count);
  for (u32 i = 0; i < count; ++i) {
    const WireRecord& w = wire[i];
    MoverRecord& r = m_records[i];
    r.movingTime = w.movingTime;
    EngineEntity* object = nullptr;
    static const Guid kNull;
    if (m_world && std::memcmp(w.guid.bytes, kNull.bytes, 16) != 0)
      object = m_world->Container().FindEntityByGuid(w.guid);
    // Without a usable object the record still takes its values, and Update and KinematicStep skip
    // it.
    if (object && (object->IsRemoved() || !object->IsA(BaseEntity::s_class))) object = nullptr;
    r.movingObject = object ? object->Handle() : kNoEntityHandle;
    if (w.pathId != 0 && object) {
      // A path or object that does not resolve (yet) is looked for again with the next state.
      if (EngineEntity* path = EntityList::GetByNetworkId(w.pathId - 1); path && !path->IsRemoved())
        RefreshPath(r, path, w.movingTime);
    }
    // Set before the trigger is handled, because SpawnTrigger refuses a record that is not
    // kinematic.
    r.kinematic = static_cast<i32>(w.kinematic);
    if (w.triggerDefIndex != kNoneIndex) {
      r.triggerDefIndex = static_cast<i32>(w.triggerDefIndex);
      // A trigger that still resolves is kept, so repeated states do not spawn more of them. A
      // failed spawn is tried again with the next state.
      if (!Resolve(r.trigger)) {
        const EntityDefTable* table = EntityDefTable::Get();
        if (!table || w.triggerDefIndex >= table->Count()) {
          CORE_LOG(LOG_ERROR, "SpawnTrigger. Invalid def index of trigger volume: %u.", w.triggerDefIndex);
        } else {
          SpawnTrigger(r, *table->At(w.triggerDefIndex));
        }
      }
    } else {
      r.triggerDefIndex = -1;
    }
    r.reverse = w.reverse;
    r.parameter = w.parameter;
    // 0 means standing still, so it bypasses the clock conversion, which could turn it into a
    // running time.
    r.startTime = w.startTime != 0.0f ? m_services->ServerToLocalTime(w.startTime, context.serverTime) : 0.0;
    r.rotationEndTime =
        w.rotationEndTime != 0.0f ? m_services->ServerToLocalTime(w.rotationEndTime, context.serverTime) : 0.0;
    r.rotationStart = UnpackQuaternion32(w.rotationStart);
    // The new state says the turn is over. ComputeTransform will skip rotation from now on, so the
    // orientation is brought up to date one last time. This must come before r.rotating takes the
    // new value.
    if (r.rotating && !w.rotating && object) {
      Transform t = object->GetTransform();
      ComputeRotation(r, t);
      object->SetTransform(t);
    }
    r.rotating = w.rotating;
    r.mode = static_cast<i32>(w.mode);
    r.smooth = w.smooth;
    r.rotationDuration = w.rotationDuration;
    r.rotationStep = UnpackQuaternion32(w.rotationStep);
    r.rotationCount = static_cast<i32>(w.rotationCount);
  }
  return true;
}

// ---- the script object "LogicEntityMover" ----

bool EntitiesMoversManager::Publish() {
  // The flag records whether registration worked, so Withdraw does not take away a name this
  // object did not get.
  m_published = RegisterScriptObject(this, StringView(kScriptName));
  return m_published;
}

// May be called repeatedly: the flag makes later calls do nothing. The script system may already
// be gone at shutdown, hence the null check.
void EntitiesMoversManager::Withdraw() {
  if (!m_published) return;
  m_published = false;
  if (ScriptSystem* scripts = ScriptSystem::Get()) scripts->WithdrawNamedObject(StringView(kScriptName));
}

namespace {

// Every method reads all its arguments (the readers may raise) before it acts.
EntitiesMoversManager* Movers(ScriptMethodArgs& a) {
  // Argument 0 is the object the script called the method on. The class is passed to GetObject,
  // and the cast relies on it.
  return static_cast<EntitiesMoversManager*>(a.GetObject(0, EntitiesMoversManager::s_class));
}
EngineEntity* EntityArg(ScriptMethodArgs& a, i32 i) {
  return static_cast<EngineEntity*>(a.GetObject(i, BaseEntity::s_class));
}

// The mode is a template parameter because a method table entry holds a plain function pointer;
// three script names share this body.
template <i32 kMode>
void StartMoveMethod(ScriptMethodArgs& a) {
  EntitiesMoversManager* movers = Movers(a);
  EngineEntity* object = EntityArg(a, 1);
  EngineEntity* path = EntityArg(a, 2);
  const char* def = a.GetString(3);
  const f32 movingTime = a.GetFloat(4);
  const bool smooth = a.GetBool(5);
  if (!movers) return;
  // A null string becomes an empty view, which StartMove takes as no trigger wanted.
  movers->StartMove(object, path, def ? StringView(def, static_cast<u32>(std::strlen(def))) : StringView(), movingTime,
                    smooth, kMode);
}

void ReverseStartMoveMethod(ScriptMethodArgs& a) {
  EntitiesMoversManager* movers = Movers(a);
  EngineEntity* object = EntityArg(a, 1);
  if (movers) movers->ReverseStartMove(object);
}

void StopMoveMethod(ScriptMethodArgs& a) {
  EntitiesMoversManager* movers = Movers(a);
  EngineEntity* object = EntityArg(a, 1);
  if (movers) movers->StopMove(object);
}

void StartRotMethod(ScriptMethodArgs& a) {
  EntitiesMoversManager* movers = Movers(a);
  EngineEntity* object = EntityArg(a, 1);
  const Vec3 angles = a.GetVec3(2);
  const f32 duration = a.GetFloat(3);
  const i32 count = a.GetInt(4);
  if (movers) movers->StartRot(object, angles, duration, count);
}

void SetMovingTimeMethod(ScriptMethodArgs& a) {
  EntitiesMoversManager* movers = Movers(a);
  EngineEntity* object = EntityArg(a, 1);
  const f32 movingTime = a.GetFloat(2);
  if (movers) movers->SetMovingTime(object, movingTime);
}

// Scripts call the methods by these names, so renaming one breaks its callers. The null pair ends
// the table and must stay last.
const ScriptMethodDesc kMoverMethods[] = {
    {"ActionStartMove", &StartMoveMethod<MoverRecord::kOnce>},
    {"ActionRoundMove", &StartMoveMethod<MoverRecord::kRound>},
    {"ActionBackAndForthMove", &StartMoveMethod<MoverRecord::kBackAndForth>},
    {"ActionReverseStartMove", &ReverseStartMoveMethod},
    {"ActionStopMove", &StopMoveMethod},
    {"ActionStartRot", &StartRotMethod},
    {"ActionSetMovingTime", &SetMovingTimeMethod},
    {nullptr, nullptr},
};
// A namespace-scope object, so the table is tied to the class during static initialisation,
// without a call from elsewhere.
ScriptMethodRegistration s_moverMethods(&EntitiesMoversManager::s_class, kMoverMethods);

}  // namespace
