// The nodes of a squad's behaviour tree: moving the squad over the navigation mesh (to a point or
// along a random route) by filling its controller's movement request, stopping it, choosing the
// squad's enemy from its enemy memory, and reading its health, its living members and the player
// nearest to a point. The squad's think follows the request (EntitiesSquadBehaviorController).
#include "Game/Durnvale/EntitiesSquadBehaviorNodes.h"

#include <cmath>
#include <cstddef>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/Durnvale/Character/DvCharacterBehaviorNodes.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

namespace {

using namespace BehaviorNodeTypes;
using Controller = EntitiesSquadBehaviorController;

EntitiesSquad* Squad(BehaviorContext& c) { return EntityIdTable::GetAs<EntitiesSquad>(c.EntityHandle()); }
// Null when the owner, tree, record or controller data is absent. The type id is compared first
// because the casts check nothing and would turn another controller type into a wrong pointer.
Controller* SquadController(BehaviorContext& c) {
  const BehaviorTree* tree = c.owner ? c.owner->Tree() : nullptr;
  const BehaviorControllerRecord* record = tree ? tree->ControllerRecord() : nullptr;
  if (!c.controllerData || !record || record->type.id != EntitiesSquadBehaviorRecord().type.id) return nullptr;
  return static_cast<Controller*>(reinterpret_cast<BehaviorControllerBase*>(c.controllerData));
}
// Callers pass the same number that the state gives its pin at the start, so the two defaults have
// to be changed together.
f32 FloatOr(const BehaviorBinding4& b, BehaviorContext& c, f32 fallback) {
  const f32* v = ReadAs<kBehaviorFloat>(b, c);
  return v ? *v : fallback;
}
BehaviorBinding4 FloatPin(f32 value) {
  BehaviorBinding4 b;
  b.f = value;
  return b;
}
f32 HorizontalDistance(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, z = a.z - b.z;
  return std::sqrt(x * x + z * z);
}
// A box test, not a radius: with d = 10, an offset of (9, 0, 9) still counts as near although it
// is about 12.7 long.
bool FarOnSomeAxis(const Vec3& a, const Vec3& b, f32 d) {
  return std::fabs(a.x - b.x) >= d || std::fabs(a.y - b.y) >= d || std::fabs(a.z - b.z) >= d;
}

// ---- moving

struct MoveState {
  BehaviorBindingVec3 destination;
  BehaviorBinding4 updateTimeout = FloatPin(3.0f);
  BehaviorBinding4 threshold = FloatPin(10.0f);
  u8 moving = 0;
  f64 nextUpdate = 0.0;
};
// Pins reach these members by byte offset. The destination binding takes 32 bytes and each float
// binding 16; nextUpdate is aligned up to 72 after the one-byte flag.
static_assert(offsetof(MoveState, updateTimeout) == 32 && offsetof(MoveState, threshold) == 48 &&
              offsetof(MoveState, moving) == 64 && offsetof(MoveState, nextUpdate) == 72);

// Starts a move on one execution and watches it on later ones. It only writes the request; arrival
// is judged from the controller's path and the squad's horizontal distance.
class MoveSquadNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    MoveState& s = StateAs<MoveState>(c);
    const f64 now = g_FrameTimer.gameTime;
    // After an update at game time 100 with the default timeout of 3, calls before 103 return
    // running without looking at the squad or the destination.
    if (now < s.nextUpdate) return kBehaviorRunning;
    EntitiesSquad* squad = Squad(c);
    Controller* controller = SquadController(c);
    const Vec3* destination = ReadAs<kBehaviorVec3>(s.destination, c);
    if (!destination || !squad || !controller) return kBehaviorFailure;
    const f32 threshold = FloatOr(s.threshold, c, 10.0f);
    s.nextUpdate = now + static_cast<f64>(FloatOr(s.updateTimeout, c, 3.0f));
    const f32 distance = HorizontalDistance(squad->GetTransform().position, *destination);
    if (!s.moving) {
      // path[0] is the goal end of the route. A leftover route whose goal is 10 or more away on
      // some axis was laid for another destination and is dropped.
      if (!controller->path.Empty() && FarOnSomeAxis(controller->path[0].position, *destination, 10.0f))
        controller->ResetMove();
      if (distance < threshold) return kBehaviorSuccess;
      controller->moveState = Controller::kPlan;
      controller->moveTarget = *destination;
      s.moving = 1;
      return kBehaviorRunning;
    }
    controller->moveTarget = *destination;
    // More than one point means that corners remain before the goal, so passing close to the goal
    // on the way is not yet an arrival.
    if (controller->path.Size() > 1) return kBehaviorRunning;
    // Arrived only within the threshold: an emptied route far from the goal is no arrival.
    if (distance >= threshold) {
      // With one point left the controller still has the goal to walk to, so a new plan is asked
      // for only once the path is empty.
      if (controller->path.Empty()) controller->moveState = Controller::kPlan;
      return kBehaviorRunning;
    }
    s.moving = 0;
    return kBehaviorSuccess;
  }
  // Clearing the flag makes the next run start afresh. The request is withdrawn too, or the
  // squad's think would go on following it.
  bool Abort(BehaviorContext& c) override {
    StateAs<MoveState>(c).moving = 0;
    if (Controller* controller = SquadController(c)) controller->ResetMove();
    return true;
  }
};

struct RandomState {
  BehaviorBinding4 minDistance = FloatPin(1.0f);
  BehaviorBinding4 maxDistance = FloatPin(10.0f);
  BehaviorBinding4 threshold = FloatPin(10.0f);
  BehaviorBindingVec3 direction;
  u8 moving = 0;
  // Navigation revision the route was laid on. It is read only while moving is set, and each start
  // rewrites it, so Abort can leave it.
  u32 routeVersion = 0xFFFFFFFFu;
};
static_assert(offsetof(RandomState, threshold) == 32 && offsetof(RandomState, direction) == 48 &&
              offsetof(RandomState, moving) == 80 && offsetof(RandomState, routeVersion) == 84);

// What is left to walk: from the squad to its next waypoint, then along the route.
f32 RemainingLength(const Vector<NavPathPoint>& path, const Vec3& position) {
  if (path.Empty()) return 0.0f;
  // The route is stored goal first, so Back() is the next waypoint. With points (0,0,0) and
  // (0,0,10) and the squad at (0,0,15), the result is 5 + 10 = 15.
  f32 length = (path.Back().position - position).Length();
  for (u32 i = 1; i < path.Size(); ++i) length += (path[i].position - path[i - 1].position).Length();
  return length;
}

// Builds a whole route and hands it to the controller, where the node above only names a target to
// plan for. Later executions are not throttled; they check the remaining length and the navigation
// revision.
class MoveSquadRandomNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    RandomState& s = StateAs<RandomState>(c);
    EntitiesSquad* squad = Squad(c);
    Controller* controller = SquadController(c);
    SquadNavigation* nav = SquadNavigation::Get();
    if (!squad || !controller) return kBehaviorFailure;
    if (!nav) return Stop(s, *controller, kBehaviorFailure);
    const Vec3 position = squad->GetTransform().position;
    if (!s.moving) {
      controller->ResetMove();
      const f32 lo = FloatOr(s.minDistance, c, 1.0f), hi = FloatOr(s.maxDistance, c, 10.0f);
      const Vec3* preferred = ReadAs<kBehaviorVec3>(s.direction, c);
      const Vec3 direction =
          preferred ? *preferred : squad->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
      if (!nav->BuildAnyRoute(position, direction, lo, lo, hi, controller->path)) {
        controller->ResetMove();
        return kBehaviorFailure;
      }
      for (NavPathPoint& p : controller->path) p.flags |= NavPathPoint::kRouteCorner;
      // Follow the laid route, re-planning only its blocked legs.
      controller->moveState = Controller::kReplanLeg;
      // The goal end of the route. The test for an empty path guards the index in case the builder
      // succeeds without giving any points.
      controller->moveTarget = controller->path.Empty() ? Vec3() : controller->path[0].position;
      controller->navigationRevision = nav->Revision();
      s.routeVersion = nav->Revision();
      s.moving = 1;
      return kBehaviorRunning;
    }
    // Tested before the revision, so a squad with 8 left to walk and a threshold of 10 succeeds
    // even if the navigation has changed meanwhile.
    if (RemainingLength(controller->path, position) <= FloatOr(s.threshold, c, 10.0f))
      return Stop(s, *controller, kBehaviorSuccess);
    // A changed revision ends the move with failure; a new route is laid only when the node runs
    // again.
    if (nav->Revision() == s.routeVersion) return kBehaviorRunning;
    return Stop(s, *controller, kBehaviorFailure);
  }
  bool Abort(BehaviorContext& c) override {
    StateAs<RandomState>(c).moving = 0;
    if (Controller* controller = SquadController(c)) controller->ResetMove();
    return true;
  }

 private:
  static u8 Stop(RandomState& s, Controller& controller, u8 status) {
    s.moving = 0;
    s.routeVersion = 0xFFFFFFFFu;
    controller.ResetMove();
    return status;
  }
};

class CancelMovingNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    if (EntitiesSquad* squad = Squad(c)) squad->CancelMoving();
    return kBehaviorSuccess;
  }
};

// ---- the squad's enemy

struct EnemyState {
  // Holds the last choice between executions, where it is checked again first, and is also the
  // node's output pin.
  BehaviorBinding4 enemy = NullReference<BehaviorBinding4>();
  BehaviorBinding4 aggroDistance = FloatPin(200.0f);
  BehaviorBinding4 updateTime = FloatPin(5.0f);
  f64 lastUpdate = 0.0;
};
static_assert(offsetof(EnemyState, updateTime) == 32 && offsetof(EnemyState, lastUpdate) == 48);

// Returns running while the current enemy still holds, and success after each new choice, even if
// nobody qualified. It fails only without a squad or an enemy memory.
class UpdateSquadEnemyNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    EnemyState& s = StateAs<EnemyState>(c);
    EntitiesSquad* squad = Squad(c);
    if (!squad) return kBehaviorFailure;
    const f64 now = g_FrameTimer.gameTime;
    const u32* h = ReadAs<kBehaviorEntity>(s.enemy, c, true);
    EngineEntity* current = h ? EntityIdTable::Get(*h) : nullptr;
    const f32 aggro = FloatOr(s.aggroDistance, c, 200.0f);
    const Vec3 at = squad->GetTransform().position;
    // The validity test has to come first, since current can be null and the later tests
    // dereference it. With the default update time of 5, an enemy chosen at 100 is kept without a
    // new search until 105.
    if (IsValidBehaviorTarget(current, *squad) && IsNotFriendly(*squad, *current) &&
        HorizontalDistance(current->GetTransform().position, at) < aggro &&
        now - s.lastUpdate < static_cast<f64>(FloatOr(s.updateTime, c, 5.0f)))
      return kBehaviorRunning;
    const EnemyMemory* memory = EnemyMemory::Get(squad);
    if (!memory) return kBehaviorFailure;
    // Squared because the loop compares squared lengths: 200 becomes 40000. Those lengths include
    // height, unlike the horizontal test above.
    const f64 limit = static_cast<f64>(aggro) * static_cast<f64>(aggro);
    f64 bestTime = now - 30.0, bestDistance = limit;
    EngineEntity* chosen = nullptr;
    for (const EnemyMemory::Entry& e : memory->entries) {
      EngineEntity* candidate = EntityIdTable::Get(e.enemy);
      if (!IsValidBehaviorTarget(candidate, *squad) || e.lastSeen < now - 30.0) continue;
      // A game entity hidden from its enemies (stealth) is never chosen; other entities never hide.
      if (candidate->IsA(BaseEntity::s_class) && static_cast<const BaseEntity*>(candidate)->IsStealthed()) continue;
      const Vec3 d = candidate->GetTransform().position - at;
      const f64 distance = static_cast<f64>(Dot(d, d));
      if (distance > limit) continue;
      // A later sighting wins outright, and one within 1 of the best time wins if it is nearer.
      // After an enemy seen at 95 with squared distance 400, one seen at 94.5 with 100 replaces
      // it; one seen at 93 does not.
      if (e.lastSeen > bestTime || (std::fabs(e.lastSeen - bestTime) <= 1.0 && distance < bestDistance)) {
        chosen = candidate;
        bestTime = e.lastSeen;
        bestDistance = distance;
      }
    }
    // Without a candidate the no-entity handle goes to both the pin and the squad, so an old
    // target is cleared.
    const u32 handle = chosen ? chosen->Handle() : kBehaviorNoEntity;
    BehaviorValueType::Get(kBehaviorEntity)->Write(&s.enemy, &handle);
    squad->SetTarget(handle);
    s.lastUpdate = now;
    return kBehaviorSuccess;
  }
};

// ---- function nodes

template <u8 T>
struct SquadQuery : FunctionOf<T> {
  BehaviorBinding4 squad = NullReference<BehaviorBinding4>();
  // Null when the pin yields no handle or the table finds no squad for it; the queries then return
  // false without writing their output.
  EntitiesSquad* Read(BehaviorContext& c) const {
    const u32* h = ReadAs<kBehaviorEntity>(squad, c, true);
    return h ? EntityIdTable::GetAs<EntitiesSquad>(*h) : nullptr;
  }
};
struct SquadMaxHealth final : SquadQuery<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EntitiesSquad* s = Read(c);
    if (!s) return false;
    Out(out) = s->MaxHealth();
    return true;
  }
};
struct SquadHealth final : SquadQuery<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EntitiesSquad* s = Read(c);
    if (!s) return false;
    Out(out) = s->Health();
    return true;
  }
};
struct SquadLiving final : SquadQuery<kBehaviorUInt> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EntitiesSquad* s = Read(c);
    if (!s) return false;
    Out(out) = s->LivingCount();
    return true;
  }
};
// Compares squared distances, which sort the same as real ones. Active players without an entity
// are skipped, and on a tie the lower slot wins.
struct ClosestPlayer final : FunctionOf<kBehaviorEntity> {
  BehaviorBindingVec3 point = NullReference<BehaviorBindingVec3>();
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* p = ReadAs<kBehaviorVec3>(point, c, true);
    const Vec3 at = p ? *p : Vec3();
    EngineEntity* best = nullptr;
    f32 bestDistance = 0.0f;
    for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
      const PlayerTable::Record& r = PlayerTable::At(slot);
      if (r.state != PlayerTable::PLAYER_ACTIVE) continue;
      EngineEntity* player = PlayerSlotEntity(r);
      if (!player) continue;
      const Vec3 d = player->GetCenter() - at;
      const f32 distance = Dot(d, d);
      // The first player is taken at whatever distance; without the !best test nothing could beat
      // the starting 0.
      if (!best || distance < bestDistance) {
        best = player;
        bestDistance = distance;
      }
    }
    // Finding no player still counts as an answer, so the call returns true and the reader has to
    // check for the no-entity handle.
    Out(out) = best ? best->Handle() : kBehaviorNoEntity;
    return true;
  }
};

// ---- registration

#define DURN_PIN(State, member) static_cast<u16>(offsetof(State, member))

// The records keep a pointer to this array, so it has to outlive them. Registration fills in the
// id before adding the first task.
u16 s_squadController[1];

// Builds and adds the registry record of one task node. The pin list is kept by address, which is
// why the callers' lists are static and not locals.
void SquadTask(const char* name, const char* description, void* (*create)(BehaviorControllerStorage&),
               void (*layout)(BehaviorControllerStorage&), BehaviorParameterList& pins, bool needsSquad, u32 line) {
  BehaviorControllerRecord r;
  r.name = name;
  r.description = description;
  r.create = create;
  r.entries = &pins;
  r.type.layout = layout;
  r.type.kind = BehaviorNodeKind::Leaf;
  r.type.templateType = kBehaviorNoType;
  if (needsSquad) {
    r.type.requiredControllers = s_squadController;
    r.type.requiredControllerCount = 1;
  }
  r.source = __FILE__;
  r.sourceLength = static_cast<u32>(sizeof(__FILE__) - 1);
  r.line = line;
  BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes).Add(r);
}

}  // namespace

// The flag makes later calls return at once, so no node is added twice. The controller's type is
// registered before its id is read.
void RegisterEntitiesSquadBehaviorNodes() {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  RegisterEntitiesSquadBehaviorType();
  s_squadController[0] = EntitiesSquadBehaviorRecord().type.id;

  static BehaviorPins<3> moveSquad, enemy;
  static BehaviorPins<1> cancel, maxHealth, health, living, closest;
  moveSquad.Add("destination", kBehaviorVec3, DURN_PIN(MoveState, destination), &kInput)
      .Add("update timeout", kBehaviorFloat, DURN_PIN(MoveState, updateTimeout), &kInput)
      .Add("goal threshold", kBehaviorFloat, DURN_PIN(MoveState, threshold), &kInput);
  SquadTask("Move Squad", "Move to destination using navmesh.", &Create<MoveSquadNode>, &Layout<MoveState>,
            moveSquad.list, true, __LINE__);
  // The pins in their list order: the threshold comes last although its binding lies before the
  // direction's.
  static BehaviorPins<4> moveRandomAll;
  moveRandomAll.Add("min_distance", kBehaviorFloat, DURN_PIN(RandomState, minDistance), &kInput, "Min distance.")
      .Add("max_distance", kBehaviorFloat, DURN_PIN(RandomState, maxDistance), &kInput, "Max distance.")
      .Add("direction", kBehaviorVec3, DURN_PIN(RandomState, direction), &kInput, "Preferred direction.")
      .Add("goal threshold", kBehaviorFloat, DURN_PIN(RandomState, threshold), &kInput);
  SquadTask("Move Squad Random", "Move in random direction using navmesh.", &Create<MoveSquadRandomNode>,
            &Layout<RandomState>, moveRandomAll.list, true, __LINE__);
  // There is no layout because the node keeps no state, and no required controller because Execute
  // goes through the squad itself.
  SquadTask("Cancel Moving", "Reset squad moving flag.", &Create<CancelMovingNode>, nullptr, cancel.list, false,
            __LINE__);
  {
    // The static object is there to measure the pin's offset on: these types have virtual methods,
    // where offsetof is not guaranteed to work.
    static SquadMaxHealth p;
    maxHealth.Add("Squad", kBehaviorEntity, OffsetIn(p, p.squad), &kBound);
    RegisterFunction({"Get Squad Max Health", "Returns max health from all members", &Create<SquadMaxHealth>, nullptr,
                      BehaviorNodeKind::Leaf, kBehaviorNoType, &maxHealth.list, __FILE__, __LINE__},
                     kBehaviorFloat);
    static SquadHealth q;
    health.Add("Squad", kBehaviorEntity, OffsetIn(q, q.squad), &kBound);
    RegisterFunction({"Get Squad Health", "Returns current squad health", &Create<SquadHealth>, nullptr,
                      BehaviorNodeKind::Leaf, kBehaviorNoType, &health.list, __FILE__, __LINE__},
                     kBehaviorFloat);
    static SquadLiving r;
    living.Add("Squad", kBehaviorEntity, OffsetIn(r, r.squad), &kBound);
    RegisterFunction({"Get Squad Living Members Num", "Returns current living members num", &Create<SquadLiving>,
                      nullptr, BehaviorNodeKind::Leaf, kBehaviorNoType, &living.list, __FILE__, __LINE__},
                     kBehaviorUInt);
    static ClosestPlayer t;
    closest.Add("Point", kBehaviorVec3, OffsetIn(t, t.point), &kBound);
    RegisterFunction({"Get Closest Player Entity", "Returns player entity closest to the point", &Create<ClosestPlayer>,
                      nullptr, BehaviorNodeKind::Leaf, kBehaviorNoType, &closest.list, __FILE__, __LINE__},
                     kBehaviorEntity);
  }
  enemy.Add("enemy", kBehaviorEntity, DURN_PIN(EnemyState, enemy), &kOutput)
      .Add("aggro_distance", kBehaviorFloat, DURN_PIN(EnemyState, aggroDistance), &kInput)
      .Add("update_time", kBehaviorFloat, DURN_PIN(EnemyState, updateTime), &kInput, "How often to refresh enemy.");
  SquadTask("Update Squad Enemy", "Select squad closest enemy", &Create<UpdateSquadEnemyNode>, &Layout<EnemyState>,
            enemy.list, true, __LINE__);
}
