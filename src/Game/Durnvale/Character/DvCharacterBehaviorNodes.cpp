/*
 * Lets a behaviour tree steer a DvCharacter. Task nodes keep their progress in a state block and
 * write what they want (a move target, a point to aim at, whether to shoot) into the
 * DvCharacterTreeController; its UpdateCharacter then follows the route and turns those wishes
 * into the character's m_control. Sightings and damage go into EnemyMemory, from which SelectEnemy
 * picks whom to fight, while a count on the chosen enemy tells how many controllers hold it.
 * Function nodes answer questions about a character without changing it.
 * RegisterDvCharacterBehaviorTypes enters the controller, the tasks and the queries into the
 * registries, and the controller's type id guards the casts back to it.
 */
#include "Game/Durnvale/Character/DvCharacterBehaviorNodes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/GameEntity/NavPathFollow.h"

ClassDescriptor DvCharacterTreeController::s_class;

namespace {

using namespace BehaviorNodeTypes;

// The constant exists for its initialiser: the comma expression fills s_class during static
// initialisation and then yields true. The constructors only store the address of s_class, so they
// do not fill it themselves.
const bool s_descriptor =
    (Rtti::InitDescriptor(DvCharacterTreeController::s_class, StringView("DvCharacterTreeController"),
                          static_cast<u32>(sizeof(DvCharacterTreeController)), 16, &BehaviorControllerBase::s_class,
                          nullptr, nullptr),
     true);

// Height is left out, so a point straight above counts as reached. From (0, 0, 0) to (3, 10, 4)
// the result is 5.
f32 HorizontalDistance(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, z = a.z - b.z;
  return std::sqrt(x * x + z * z);
}
// Tests a box rather than a sphere: with d = 10, points 9 apart on all three axes are not far,
// although about 15.6 lies between them. A difference of exactly d on one axis is far.
bool FarOnSomeAxis(const Vec3& a, const Vec3& b, f32 d) {
  return std::fabs(a.x - b.x) >= d || std::fabs(a.y - b.y) >= d || std::fabs(a.z - b.z) >= d;
}
// How far a walk's target may move from its route's end before the route is planned again.
constexpr f32 kReplanDistance = 5.0f;
// Minus Z is ahead. The yaws in this code rest on the same convention: atan2(-x, -z) gives 0 for a
// direction along minus Z.
Vec3 Forward(const EngineEntity& e) { return e.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)); }

}  // namespace

// ---- the controller

DvCharacterTreeController::DvCharacterTreeController() { SetClass(&s_class); }

// The members are copied by hand, so a field added to the class must be added here too; otherwise
// an instance's controller would not take over the value held by the one it is copied from.
DvCharacterTreeController::DvCharacterTreeController(const DvCharacterTreeController& other)
    : BehaviorControllerBase(other),
      DvCharacterBehaviorController(other),
      moveTarget(other.moveTarget),
      route(other.route),
      moveMode(other.moveMode),
      headingWeight(other.headingWeight),
      pathHeading(other.pathHeading),
      navigationRevision(other.navigationRevision),
      nextPathCheck(other.nextPathCheck),
      scratch(other.scratch),
      detectRadius(other.detectRadius),
      selectionRadius(other.selectionRadius),
      aggroCallRadius(other.aggroCallRadius),
      aggroCallUpdateTime(other.aggroCallUpdateTime),
      aggroDistance(other.aggroDistance),
      maxEnemiesOnTarget(other.maxEnemiesOnTarget),
      nextAggroCallTime(other.nextAggroCallTime),
      hasEnemy(other.hasEnemy),
      aimPoint(other.aimPoint),
      aimDirection(other.aimDirection),
      shoot(other.shoot),
      aim(other.aim) {
  SetClass(&s_class);
  // Each instance's controller is copied from its tree's when the behaviour is set: the routes of its
  // walks then find their room made, not taken while the battle runs.
  route.Reserve(kRouteRoom);
  scratch.Reserve(kRouteRoom);
}

// The heading is left alone here. The next UpdateCharacter finds the route empty and sets
// headingWeight to 0, which takes the walking input away.
void DvCharacterTreeController::ResetMove() {
  moveTarget = Vec3();
  route.Clear();
  moveMode = kMoveNone;
}

// The capsule's radius grows with the vertical scale: a radius of 0.4 at scale 2 gives 0.8. Both
// walking nodes measure their arrival against this value.
f32 CharacterArrivalRadius(const DvCharacter& character) {
  return character.GetTransform().scale.y * character.m_params.capsuleRadius;
}

// Gathers the character's size, place and target into one request and hands it to FollowNavPath
// together with the controller's own route, scratch list, mesh revision and next check time. Those
// four stay in the controller between updates, so the walk carries on from where it stood.
void DvCharacterTreeController::FollowRoute(DvCharacter& character) {
  const Transform& t = character.GetTransform();
  NavPathFollowRequest r;
  r.mode = static_cast<i32>(moveMode);
  // The position given is the middle of the character's bounds in the world, not the entity's
  // origin.
  r.position = t.TransformPoint((character.LocalBoundsMin() + character.LocalBoundsMax()) * 0.5f);
  r.goal = moveTarget;
  // The destination stays the plain move target even when the goal below is shifted by a place in
  // the formation.
  r.destination = moveTarget;
  // A member of a squad moving in formation heads for its place in the formation, its way leaning the
  // squad's way.
  const EntitiesSquadMemberComponent* member = EntitiesSquadMemberComponentType::Get(&character);
  const EntitiesSquad* squad = member ? EntityIdTable::GetAs<EntitiesSquad>(member->squad) : nullptr;
  if (squad && squad->IsMoving()) {
    // With a move target of (10, 0, 0) and an offset of (2, 0, -1), this member's goal is (12, 0,
    // -1), so members given the same target do not crowd onto one point.
    if (const EntitiesSquad::Member* place = squad->FindMember(character.Handle())) r.goal = moveTarget + place->offset;
    const Vec3 d = squad->Destination() - squad->GetTransform().position;
    const f32 length = std::sqrt(d.x * d.x + d.z * d.z);
    // The length check keeps a squad that stands on its destination from dividing by zero; the
    // request then keeps its default heading.
    if (length > 1e-6f) r.heading = Vec3(d.x / length, 0.0f, d.z / length);
  }
  r.replanDistance = kReplanDistance;
  const f32 scale = t.scale.y;
  const f32 radius = character.m_params.capsuleRadius;
  // The capsule's full height is its straight part plus a radius at both ends. With radius 0.4,
  // straight height 1 and scale 1 that is 1.8, and the arrival box below reaches 2 to the sides
  // and 3.8 up and down.
  const f32 height = 2.0f * radius + character.m_params.capsuleHeight;
  r.arrivalHalf = Vec3(5.0f * radius * scale, height * scale + 2.0f, 5.0f * radius * scale);
  const Vec3 size = character.LocalBoundsMax() - character.LocalBoundsMin();
  // Three quarters of the full size is one and a half times the half size. The reach is kept
  // squared: bounds 1 wide and 1 deep at scale 1 give 0.5625 + 0.5625 = 1.125.
  const f32 rx = 0.75f * size.x * std::fabs(t.scale.x), rz = 0.75f * size.z * std::fabs(t.scale.z);
  r.straightReachSq = rx * rx + rz * rz;
  r.now = g_FrameTimer.gameTime;
  FollowNavPath(NavPathFollowState{route, scratch, navigationRevision, nextPathCheck}, r);
}

// Runs the controller's whole step in a fixed order: refresh the memory, follow the route, take
// the heading from that route, then write the controls. The heading therefore comes from the
// waypoints as this update's following left them.
void DvCharacterTreeController::UpdateCharacter(EngineEntity& entity) {
  DvCharacter* character = AsCharacter(&entity);
  if (!character) return;
  // What the character sees: enemies within the detect radius are spotted, known ones kept in sight
  // within the selection radius; then the memory lets go of what it may no longer hold.
  UpdateEnemyMemory(*character, detectRadius, selectionRadius, false, false);
  if (EnemyMemory* memory = EnemyMemory::Get(character)) memory->Prune();
  if (moveMode != kMoveNone) FollowRoute(*character);
  const Vec3 position = entity.GetTransform().position;
  if (DvCharacter_Ai_Draw.Int() > 0 && !route.Empty())
    DrawNavPath(DebugDrawQueue::ForScene(entity.GetScene()), position, route, g_FrameTimer.gameTime);
  // The route is stored backwards: index 0 is its end and Back() is the next waypoint. WalkNode
  // and RemainingLength rely on the same order.
  if (!route.Empty()) {
    const Vec3 next = route.Back().position;
    // A waypoint straight along minus Z has heading 0, and one straight along minus X has atan2(1,
    // 0), which is 90 degrees.
    pathHeading = std::atan2(-(next.x - position.x), -(next.z - position.z)) * 57.29578f;
    headingWeight = 1.0f;
  } else {
    headingWeight = 0.0f;
  }
  // A removed entity still has its memory and route brought up to date above, but its controls are
  // left as they were.
  if (entity.IsRemoved()) return;
  DvCharacterControlState& control = character->m_control;
  const bool facing = aimDirection.x != 0.0f || aimDirection.z != 0.0f;
  // A direction to aim at wins over the path, so a character that shoots while walking faces its
  // target. With neither, the yaw is 0 and yawRequest stays false, so that 0 is not a request to
  // turn.
  control.cameraYaw = facing ? std::atan2(-aimDirection.x, -aimDirection.z) * 57.29578f
                             : (headingWeight != 0.0f ? pathHeading : 0.0f);
  control.yawRequest = facing || headingWeight != 0.0f;
  control.forward = 0.0f;
  control.strafe = 0.0f;
  if (headingWeight != 0.0f) {
    // Facing elsewhere, the character walks the path sideways: the path's bearing from its facing.
    const f32 w = std::clamp(headingWeight, 0.0f, 1.0f);
    const f32 a = std::remainder(control.cameraYaw - pathHeading, 360.0f) * 0.017453292f;
    control.forward = std::cos(a) * w;
    // The control's strafe is positive to the right, and a path to the right lies at a negative
    // bearing (yaw grows to the left).
    control.strafe = -std::sin(a) * w;
  } else if (facing) {
    control.forward = 0.01f;  // turns on the spot
  }
  control.cameraPitch = 0.0f;
  control.mode = 0;
  // The aim values come from UpdateShootingNode, which clears them at the start of its Execute.
  // Once the tree stops running that node, its Abort is what clears them.
  control.aimPoint = aimPoint;
  control.fire = shoot != 0;
  // With a weapon active, this flag makes DvCharacter::ChooseLocomotionActivity pick the aiming
  // variants of standing, walking and running.
  control.aim = aim != 0;
  // Controls that the tree does not drive are put to rest at every update, so no value written
  // earlier by something else lives on.
  control.holdFacing = false;
  control.sprint = false;
  control.crouch = false;
  control.use = false;
}

// A null target is simply not valid, so callers can pass the result of an id lookup without
// checking it first. The two entities must also share at least one layer bit: masks 6 and 4 do,
// masks 2 and 4 do not.
bool IsValidBehaviorTarget(const EngineEntity* target, const EngineEntity& viewer) {
  return target && !(target->m_stateFlags & 0x30) && !(target->m_cinematicFlags & 0x02) &&
         (target->m_layerMask & viewer.m_layerMask) != 0;
}

// Only an explicit Friend entry makes the answer false. Other relationships, entities that are not
// BaseEntity, and a world without a table count as not friendly. The lookup goes from the group of
// a to the group of b, so the order of the arguments matters.
bool IsNotFriendly(const EngineEntity& a, const EngineEntity& b) {
  if (!a.IsA(BaseEntity::s_class) || !b.IsA(BaseEntity::s_class)) return true;
  const RelationshipTable* table = RelationshipTable::Get();
  if (!table) return true;
  return table->GetRelationship(static_cast<const BaseEntity&>(a).RelationshipGroup(),
                                static_cast<const BaseEntity&>(b).RelationshipGroup()) !=
         static_cast<u8>(Game::ERelationshipKind::Friend);
}

// The local handle is tried first; the network id finds the player when that handle leads to no
// entity.
EngineEntity* PlayerSlotEntity(const PlayerTable::Record& record) {
  if (EngineEntity* e = EntityIdTable::Get(record.entity)) return e;
  return EntityList::GetByNetworkId(record.entityNetId);
}

// Gives back the one place this controller takes in its enemy's count. The enemy id is cleared
// even when the entity is gone or carries no count, so a second call changes nothing, and the
// check for more than zero keeps the count from wrapping.
void DvCharacterTreeController::ReleaseEnemy() {
  EngineEntity* held = enemy != kNoEnemy ? EntityIdTable::Get(enemy) : nullptr;
  DvAggroStatusComponent* aggro = held ? DvAggroStatusComponentType::Get(held) : nullptr;
  if (aggro && aggro->enemies > 0) --aggro->enemies;
  enemy = kNoEnemy;
}

// A forced enemy wins outright. Otherwise the squad's target is the starting choice and the
// memory's entries may replace it. At the end the counts on the old and the new enemy are
// adjusted, so that this controller is counted on the enemy it holds and on no other.
EngineEntity* DvCharacterTreeController::SelectEnemy(DvCharacter& character) {
  EngineEntity* held = enemy != kNoEnemy ? EntityIdTable::Get(enemy) : nullptr;
  EngineEntity* chosen = GetForcedEnemy();
  if (!chosen) {
    const EnemyMemory* memory = EnemyMemory::Get(&character);
    const f64 now = g_FrameTimer.gameTime;
    const Vec3 at = character.GetTransform().position;
    // Squared in f64 because UpdateEnemyNode may pass the largest f32 as an unlimited distance:
    // its square, about 1.2e77, overflows an f32 but fits here.
    const f64 limit = static_cast<f64>(aggroDistance) * static_cast<f64>(aggroDistance);
    const f64 detect = static_cast<f64>(detectRadius) * static_cast<f64>(detectRadius);
    // The search starts from a sighting 30 seconds old, the same age at which entries are dropped
    // below, so the first entry newer than that beats the starting values.
    f64 bestTime = now - 30.0, bestDistance = limit;
    // A squad member starts from the squad's target; memory entries seen since may replace it.
    if (memory) {
      const EntitiesSquadMemberComponent* member = EntitiesSquadMemberComponentType::Get(&character);
      const EntitiesSquad* squad = member ? EntityIdTable::GetAs<EntitiesSquad>(member->squad) : nullptr;
      if (squad) chosen = squad->GetTarget();
    }
    for (u32 i = 0; memory && i < memory->entries.Size(); ++i) {
      const EnemyMemory::Entry& e = memory->entries[i];
      EngineEntity* candidate = EntityIdTable::Get(e.enemy);
      // The order of the tests matters: the validity check also rules out an id that no longer
      // resolves, and only then is the candidate dereferenced.
      if (!IsValidBehaviorTarget(candidate, character) || !IsNotFriendly(character, *candidate) || e.lastSeen < now - 30.0)
        continue;
      // A turret is fought through the car that carries it, never on its own.
      if (Gameplay().isTurret && Gameplay().isTurret(candidate)) continue;
      const Vec3 d = candidate->GetTransform().position - at;
      const f64 distance = static_cast<f64>(Dot(d, d));
      if (distance > limit) continue;
      // A new enemy is taken up only within the detect radius and while fewer than the cap of
      // others fight it; the one held is kept within the aggro distance.
      if (candidate != held) {
        // With a detect radius of 100 and an aggro distance of 200, an enemy at 150 is kept if it
        // is already held but is not newly taken up. The gap stops a character from dropping and
        // retaking an enemy at the edge.
        if (distance > detect) continue;
        const DvAggroStatusComponent* aggro = DvAggroStatusComponentType::Get(candidate);
        if (aggro && aggro->enemies >= maxEnemiesOnTarget) continue;
      }
      // More recent, or seen within a second of the best and nearer.
      if (e.lastSeen > bestTime || (std::fabs(e.lastSeen - bestTime) <= 1.0 && distance < bestDistance)) {
        chosen = candidate;
        bestTime = e.lastSeen;
        bestDistance = distance;
      }
    }
  }
  // The old enemy is released before the new one is counted, and an unchanged choice touches
  // neither, so repeated selection does not inflate the count.
  if (chosen != held) {
    ReleaseEnemy();
    // A world that keeps no aggro records counts nothing.
    if (chosen && DvAggroStatusComponentType::StorageOf(chosen))
      if (DvAggroStatusComponent* aggro = DvAggroStatusComponentType::GetOrAdd(chosen)) ++aggro->enemies;
  }
  // Written even when the choice is unchanged. If the former enemy's id no longer resolves and
  // nobody new was found, both sides compared as null above, and this line is what replaces the
  // dead id with kNoEnemy.
  enemy = chosen ? chosen->Handle() : kNoEnemy;
  hasEnemy = chosen != nullptr;
  return chosen;
}

namespace {
// Climbs from each entity to its root looking for the other one, at any depth. Both walks start at
// the parent, so an entity is not above or below itself. OnDamaged uses this to ignore hits
// between a carrier and what is attached to it.
bool AboveOrBelow(const EngineEntity* a, const EngineEntity* b) {
  for (const EngineEntity* p = a->Parent(); p; p = p->Parent())
    if (p == b) return true;
  for (const EngineEntity* p = b->Parent(); p; p = p->Parent())
    if (p == a) return true;
  return false;
}

// The overlap's allies: characters other than the hurt one that share a layer with it.
class AllyFilter final : public EntityQueryFilter {
 public:
  explicit AllyFilter(const EngineEntity& self) : m_self(self) {}
  // Returning true leaves the hit out. Friendship is not tested here; OnDamaged does that for the
  // hits that come through.
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override {
    return !hit || hit == &m_self || !(hit->m_layerMask & m_self.m_layerMask);
  }

 private:
  const EngineEntity& m_self;
};
// Passed to the overlap together with a box that reaches 5 up and 5 down, so the call covers 10 in
// height whatever its radius.
constexpr u32 kAggroCallQueryFlags = 0x40000;
constexpr f32 kAggroCallHalfHeight = 5.0f;
}  // namespace

// Remembers a hostile attacker for the hurt entity, then from time to time spreads the same memory
// to friends around it. Nothing is chosen here: the attacker becomes an enemy once SelectEnemy
// next reads the memory.
void DvCharacterTreeController::OnDamaged(EngineEntity& entity, const DamageInfo& damage, f32 amount) {
  EngineEntity* attacker = EntityIdTable::Get(damage.attackerHandle);
  if (!attacker || attacker == &entity || !IsNotFriendly(entity, *attacker) || AboveOrBelow(attacker, &entity)) return;
  if (!AggroTargetComponentType::Get(attacker) || !IsValidBehaviorTarget(attacker, entity)) return;
  // This comes before the time check below, so hits that raise no call are still remembered by the
  // one who was hurt.
  if (EnemyMemory* memory = EnemyMemory::Get(&entity)) memory->Remember(attacker, amount, false);
  const f64 now = g_FrameTimer.gameTime;
  const f32 r = aggroCallRadius;
  // A radius of 0, the default of the enemy node's pin, means no call at all, and the comparison
  // is written so that a radius that is not a number ends here too. With an update time of 5, a
  // call at 20 seconds blocks the next one until 25.
  if (now < nextAggroCallTime || !(r > 0.0f)) return;
  nextAggroCallTime = now + static_cast<f64>(aggroCallUpdateTime);
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  const PhysicsWorld* world = bodies ? bodies->World() : nullptr;
  if (!world) return;
  // The world-aligned box around the character's box of the radius, placed by its transform.
  const Transform& t = entity.GetTransform();
  // The extents start inside out, so the first corner replaces both of them.
  Vec3 lo(3.4e38f, 3.4e38f, 3.4e38f), hi(-3.4e38f, -3.4e38f, -3.4e38f);
  for (u32 corner = 0; corner < 8; ++corner) {
    // The three bits of the corner index choose the signs: corner 5 is binary 101 and gives (r,
    // -5, r). Turned 45 degrees about the vertical at scale 1, a radius of 10 ends up as a world
    // box reaching about 14.1 to the sides.
    const Vec3 local((corner & 1) ? r : -r, (corner & 2) ? kAggroCallHalfHeight : -kAggroCallHalfHeight,
                     (corner & 4) ? r : -r);
    const Vec3 p = t.TransformPoint(local);
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  QueryOrientedBox box;
  box.center = (lo + hi) * 0.5f;
  box.halfExtents = (hi - lo) * 0.5f;
  box.rotation = Quat::Identity();
  Vector<EntityQueryHit> hits;
  AllyFilter filter(entity);
  OverlapCollect(hits, world, box, kAggroCallQueryFlags, &filter, EntityCollectMode::PerEntity);
  for (const EntityQueryHit& h : hits) {
    EngineEntity* ally = h.entity;
    EnemyMemory* memory = ally ? EnemyMemory::Get(ally) : nullptr;
    // An ally needs a memory of its own and must be a friend of the hurt entity. The attacker is
    // checked again against this ally, because its layers can differ from those of the one who was
    // hurt.
    if (!memory || IsNotFriendly(entity, *ally) || !IsValidBehaviorTarget(attacker, *ally)) continue;
    memory->Remember(attacker, amount, false);
  }
}

// A zero aim point with neither shooting nor aiming means there is no target. With either flag
// set, even the origin is returned as a point. The out pointer may be null when only the answer
// matters.
bool DvCharacterTreeController::TargetPosition(Vec3* out) const {
  if (aimPoint == Vec3() && !shoot && !aim) return false;
  if (out) *out = aimPoint;
  return true;
}

namespace {

// ---- what every node works on

DvCharacter* Character(BehaviorContext& c) { return AsCharacter(EntityIdTable::Get(c.EntityHandle())); }
// Declared ahead because Controller below needs it, while the id itself is defined further down
// with the registration.
u16 ControllerTypeId();
// The instance's controller when its tree runs the character controller type.
DvCharacterTreeController* Controller(BehaviorContext& c) {
  const BehaviorTree* tree = c.owner ? c.owner->Tree() : nullptr;
  const BehaviorControllerRecord* record = tree ? tree->ControllerRecord() : nullptr;
  // The controller data is untyped memory, so the type id must match before the cast. A tree with
  // another controller, or with none, yields null, and the nodes treat that as a failure or skip
  // the controller part.
  if (!c.controllerData || !record || record->type.id != ControllerTypeId()) return nullptr;
  return static_cast<DvCharacterTreeController*>(reinterpret_cast<BehaviorControllerBase*>(c.controllerData));
}
// The fallback applies when the binding cannot be read, and is separate from the pin's default in
// the state block. JumpState, for instance, defaults flyTime to 1 while its node falls back to
// 0.5.
f32 FloatOr(const BehaviorBinding4& b, BehaviorContext& c, f32 fallback) {
  const f32* v = ReadAs<kBehaviorFloat>(b, c);
  return v ? *v : fallback;
}
BehaviorBinding4 FloatPin(f32 value) {
  BehaviorBinding4 b;
  b.f = value;
  return b;
}

// The squad's anchor when the character walks as a member of a moving squad.
bool SquadAnchor(DvCharacter& character, Vec3& anchor) {
  const EntitiesSquadMemberComponent* member = EntitiesSquadMemberComponentType::Get(&character);
  // UpdateSquadLinkNode clears the active flag when its update is disabled; such a member walks by
  // its own position rather than the squad's. On a false return the anchor is left unset.
  if (!member || !member->active) return false;
  EntitiesSquad* squad = EntityIdTable::GetAs<EntitiesSquad>(member->squad);
  if (!squad || !squad->IsMoving()) return false;
  anchor = squad->Centre();
  return true;
}

// ---- walking

struct WalkState {
  BehaviorBindingVec3 destination;
  u8 walking = 0;
};
// Pins are registered by their byte offset in the state, so the layout is held fixed here:
// inserting or widening a field stops the build instead of silently moving what follows.
static_assert(offsetof(WalkState, walking) == 32);

class WalkNode final : public BehaviorTaskNode {
 public:
  // The first call hands the destination to the controller and marks the walk as begun; the
  // walking itself happens in UpdateCharacter. Later calls refresh the target, so a moving
  // destination is followed, and check for arrival. Success leaves the route and move mode in
  // place, and a following walk can build on them.
  u8 Execute(BehaviorContext& c) override {
    WalkState& s = StateAs<WalkState>(c);
    DvCharacter* character = Character(c);
    DvCharacterTreeController* controller = Controller(c);
    const Vec3* destination = ReadAs<kBehaviorVec3>(s.destination, c);
    if (!destination || !character || !controller) return kBehaviorFailure;
    Vec3 from = character->GetTransform().position;
    Vec3 anchor;
    if (SquadAnchor(*character, anchor)) from = anchor;  // the member's offset from the anchor cancels out
    const f32 radius = CharacterArrivalRadius(*character);
    if (!s.walking) {
      // A route left from an earlier walk is kept while its end lies close to the new destination.
      // If it ended at (0, 0, 0), a destination of (9, 0, 9) keeps it and (10, 0, 0) discards it.
      if (!controller->route.Empty() && FarOnSomeAxis(controller->route[0].position, *destination, 10.0f))
        controller->ResetMove();
      // Already there: success comes before anything is handed to the controller.
      if (HorizontalDistance(*destination, from) < radius) return kBehaviorSuccess;
      controller->moveMode = DvCharacterTreeController::kMoveToTarget;
      controller->moveTarget = *destination;
      s.walking = 1;
      return kBehaviorRunning;
    }
    controller->moveTarget = *destination;
    // Arrived only within the radius: a route not yet planned (or one just passed) is no arrival, and a
    // target without a way is walked at straight.
    if (controller->route.Size() <= 1 && HorizontalDistance(*destination, from) < radius) {
      s.walking = 0;
      return kBehaviorSuccess;
    }
    return kBehaviorRunning;
  }
  // Unlike success, an abort also drops the route, so the character stops walking at the next
  // update. Clearing the flag makes a later Execute begin afresh.
  bool Abort(BehaviorContext& c) override {
    StateAs<WalkState>(c).walking = 0;
    if (DvCharacterTreeController* controller = Controller(c)) controller->ResetMove();
    return true;
  }
};

struct WalkRandomState {
  BehaviorBinding4 minDistance = FloatPin(1.0f);
  BehaviorBinding4 maxDistance = FloatPin(10.0f);
  BehaviorBindingVec3 direction;
  u8 moving = 0;
  // All bits set means that no route has been taken yet; Stop puts this value back.
  u32 routeVersion = 0xFFFFFFFFu;
};
static_assert(offsetof(WalkRandomState, direction) == 32 && offsetof(WalkRandomState, moving) == 64 &&
              offsetof(WalkRandomState, routeVersion) == 68);

// What is left to walk: from the character to the next waypoint, then along the route. (The route
// alone would count a last leg still to walk as done once the follower passed its start.)
f32 RemainingLength(const Vector<NavPathPoint>& route, const Vec3& position) {
  if (route.Empty()) return 0.0f;
  // For a route of (10, 0, 0) then (4, 0, 0) and a character at (1, 0, 0), the next waypoint is 3
  // away and the last leg is 6, giving 9. The sum does not depend on the storage order, but this
  // first leg must use Back().
  f32 length = (route.Back().position - position).Length();
  for (u32 i = 1; i < route.Size(); ++i) length += (route[i].position - route[i - 1].position).Length();
  return length;
}

class WalkRandomNode final : public BehaviorTaskNode {
 public:
  // Plans one route and walks it to its end. Unlike WalkNode it has no destination to plan towards
  // again, so a change of the navigation mesh ends the walk as a failure and a new attempt needs
  // another Execute.
  u8 Execute(BehaviorContext& c) override {
    WalkRandomState& s = StateAs<WalkRandomState>(c);
    DvCharacter* character = Character(c);
    DvCharacterTreeController* controller = Controller(c);
    SquadNavigation* nav = SquadNavigation::Get();
    if (!character || !controller) return kBehaviorFailure;
    // Both pointers are known to be valid here, so a walk whose navigation has vanished can also
    // clear its state and the controller's route.
    if (!nav) return Stop(s, *controller, kBehaviorFailure);
    if (!s.moving) {
      controller->ResetMove();
      const f32 lo = FloatOr(s.minDistance, c, 1.0f), hi = FloatOr(s.maxDistance, c, 10.0f);
      const Vec3* preferred = ReadAs<kBehaviorVec3>(s.direction, c);
      const Vec3 direction = preferred ? *preferred : Forward(*character);
      if (!nav->BuildAnyRoute(character->GetTransform().position, direction, lo, lo, hi, controller->route)) {
        // Whatever the failed planning may have put into the route is dropped, so that
        // UpdateCharacter does not head for it.
        controller->ResetMove();
        return kBehaviorFailure;
      }
      for (NavPathPoint& p : controller->route) p.flags |= DvCharacterTreeController::kRandomRouteFlag;
      controller->moveMode = DvCharacterTreeController::kMoveAlongRoute;
      controller->moveTarget = controller->route.Empty() ? Vec3() : controller->route[0].position;
      // Remembers which mesh the route belongs to; the check further down compares this with the
      // current revision.
      s.routeVersion = nav->Revision();
      s.moving = 1;
      return kBehaviorRunning;
    }
    // Arrival is tested before the mesh revision, so a walk that has just ended succeeds even if
    // the mesh was rebuilt in the same tick. An empty route has length 0 and counts as arrived.
    if (RemainingLength(controller->route, character->GetTransform().position) <= CharacterArrivalRadius(*character))
      return Stop(s, *controller, kBehaviorSuccess);
    if (nav->Revision() == s.routeVersion) return kBehaviorRunning;
    return Stop(s, *controller, kBehaviorFailure);  // the mesh was rebuilt under the route
  }
  bool Abort(BehaviorContext& c) override {
    StateAs<WalkRandomState>(c).moving = 0;
    if (DvCharacterTreeController* controller = Controller(c)) controller->ResetMove();
    return true;
  }

 private:
  // The common end of a walk: the state and the controller are both put back, so the next Execute
  // plans from nothing.
  static u8 Stop(WalkRandomState& s, DvCharacterTreeController& controller, u8 status) {
    s.moving = 0;
    s.routeVersion = 0xFFFFFFFFu;
    controller.ResetMove();
    return status;
  }
};

// ---- jumping, suicide, dodging

struct JumpState {
  BehaviorBindingVec3 destination;
  BehaviorBinding4 flyTime = FloatPin(1.0f);
  BehaviorBinding4 forceUse;
};
static_assert(offsetof(JumpState, flyTime) == 32 && offsetof(JumpState, forceUse) == 48);

// The gravity the character falls under: its body's, else the physics world's.
Vec3 CharacterGravity(const DvCharacter& character) {
  // The body's own gravity takes precedence, since it may differ from the world's. With neither a
  // body nor a world the result is zero, and a jump computed from it is a straight line at
  // constant speed.
  if (CharacterControllerInterface* body = character.Controller()) {
    const btVector3 g = body->GetGravity();
    return Vec3(g.x(), g.y(), g.z());
  }
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return Vec3();
  const btVector3& g = world->Gravity();
  return Vec3(g.x(), g.y(), g.z());
}

class JumpToPointNode final : public BehaviorTaskNode {
 public:
  // Works out one launch velocity and finishes in the same call; the node does not wait for the
  // landing. Without forceUse a character that cannot jump fails; with it, the jump goes ahead as
  // long as there is a body to launch.
  u8 Execute(BehaviorContext& c) override {
    JumpState& s = StateAs<JumpState>(c);
    DvCharacter* character = Character(c);
    const Vec3* destination = ReadAs<kBehaviorVec3>(s.destination, c);
    if (!destination || !character) return kBehaviorFailure;
    const bool possible = character->CanJump();
    const bool* force = ReadAs<kBehaviorBool>(s.forceUse, c);
    const bool forced = force && *force;
    if (!possible && !forced) return kBehaviorFailure;
    f32 t = FloatOr(s.flyTime, c, 0.5f);
    // Flight time is at least half a second, which also keeps the divisions below away from zero.
    // Written this way round, the test catches a value that is not a number as well.
    if (!(t > 0.5f)) t = 0.5f;
    // The launch that lands on the destination after t under gravity G: d / t - (t / 2) G.
    const Vec3 g = CharacterGravity(*character);
    const Vec3 d = *destination - character->GetTransform().position;
    // For a point 4 ahead at the same height, t = 1 and gravity -10, the launch is 4 forward and 0
    // + 5 up. After one second the climb of 5 and the fall of 5 cancel out.
    const Vec3 v = Vec3(d.x / t - 0.5f * t * g.x, d.y / t - 0.5f * t * g.y, d.z / t - 0.5f * t * g.z);
    if (possible || (character->Controller() && forced)) {
      character->m_jumped = true;
      character->InvokeJump(v);
    }
    return kBehaviorSuccess;
  }
};

struct SuicideState {
  BehaviorBinding4 delay;
};
class CommitSuicideNode final : public BehaviorTaskNode {
 public:
  // Either ends the character at once or sets a countdown that the character carries on itself, so
  // the node succeeds without waiting for the death.
  u8 Execute(BehaviorContext& c) override {
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    const f32* delay = ReadAs<kBehaviorFloat>(StateAs<SuicideState>(c).delay, c);
    const f64 now = g_FrameTimer.gameTime;
    // An unreadable, zero or negative delay means now. A replica does not act here, yet the node
    // still reports success.
    if (!delay || !(*delay > 0.0f)) {
      if (!character->IsReplica()) character->Suicide();
      return kBehaviorSuccess;
    }
    const f64 due = character->m_suicideCountdownEnd;
    if (due != 0.0) {
      // A running countdown can be shortened but not extended. With 2 seconds left, a delay of 5
      // changes nothing, while a delay of 1 moves the end forward. An overdue countdown counts as
      // 0 left and stays; an end time of 0 means none is running.
      const f64 left = due - now > 0.0 ? due - now : 0.0;
      if (left <= static_cast<f64>(*delay)) return kBehaviorSuccess;
    }
    character->m_suicideCountdownEnd = now + static_cast<f64>(*delay);
    ++CharacterFigures().acts.countdowns;
    return kBehaviorSuccess;
  }
};

struct DodgeState {
  BehaviorBindingVec3 direction;
  BehaviorBinding4 speed;
  BehaviorBinding4 time;
  u8 dodging = 0;
};
static_assert(offsetof(DodgeState, speed) == 32 && offsetof(DodgeState, time) == 48 &&
              offsetof(DodgeState, dodging) == 64);

class DodgeNode final : public BehaviorTaskNode {
 public:
  // Sets the character's dodge velocity and time once, then waits until m_dodge is zero again.
  // Nothing in this node clears that velocity: its return to zero is the signal that the dodge is
  // over.
  u8 Execute(BehaviorContext& c) override {
    DodgeState& s = StateAs<DodgeState>(c);
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    if (!s.dodging) {
      const Vec3* direction = ReadAs<kBehaviorVec3>(s.direction, c);
      // A zero direction is refused because a zero m_dodge already means that no dodge is running.
      if (!direction || *direction == Vec3()) return kBehaviorFailure;
      s.dodging = 1;
      character->m_dodgeTime = FloatOr(s.time, c, 0.0f);
      // A slowed character dodges slower; a positive modifier does not speed the dodge up.
      const f32 k = character->m_speedModifier < 0.0f ? 1.0f + character->m_speedModifier : 1.0f;
      // With a modifier of -0.25 a speed of 8 becomes 6; with +0.5 it stays 8. The direction is
      // not normalised, so its length scales the speed as well.
      const f32 speed = FloatOr(s.speed, c, 0.0f) * k;
      character->m_dodge = Vec3(direction->x * speed, direction->y * speed, direction->z * speed);
      return kBehaviorRunning;
    }
    if (character->m_dodge != Vec3()) return kBehaviorRunning;
    s.dodging = 0;
    return kBehaviorSuccess;
  }
  // Clears only the node's flag. The velocity and time already given to the character stay there.
  bool Abort(BehaviorContext& c) override {
    StateAs<DodgeState>(c).dodging = 0;
    return true;
  }
};

// ---- behaviour and settings

struct NameState {
  BehaviorBindingString name;
};
class SetBehaviorNode final : public BehaviorTaskNode {
 public:
  // Serves two kinds of owner: a character if the entity is one, otherwise a squad. An empty name
  // fails before either is touched.
  u8 Execute(BehaviorContext& c) override {
    const BehaviorString* name = ReadAs<kBehaviorString>(StateAs<NameState>(c).name, c);
    BehaviorScheduler* scheduler = BehaviorScheduler::Get();
    if (!scheduler || !name || !name->length) return kBehaviorFailure;
    // One switch, carrying the running instance's settings into the new one.
    ScriptTable settings = c.settings;
    const ScriptTable* carried = settings.IsValid() ? &settings : nullptr;
    // Success is reported as kBehaviorStop, because the tree running this node has just been
    // replaced; a refused switch is an ordinary failure and the current tree goes on.
    if (DvCharacter* character = Character(c))
      return character->SetBehavior(name->text, carried) ? kBehaviorStop : kBehaviorFailure;
    // A squad's tree switches the same way; a squad on its way out takes no new tree.
    EntitiesSquad* squad = EntityIdTable::GetAs<EntitiesSquad>(c.EntityHandle());
    if (!squad || squad->IsRemoved()) return kBehaviorFailure;
    return squad->SetBehavior(name->text, carried) ? kBehaviorStop : kBehaviorFailure;
  }
};

struct MaxSpeedState {
  BehaviorBinding4 walkMaxSpeed;
};
class SetMaxSpeedNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    // An unreadable pin falls back to the run speed as the walking limit. The check below refuses
    // infinities and NaN; zero and negative values pass.
    const f32 value = FloatOr(StateAs<MaxSpeedState>(c).walkMaxSpeed, c, character->m_params.runMaxSpeed);
    // A limit that is not a number would reach the movement step: refused.
    if (!std::isfinite(value)) return kBehaviorFailure;
    character->m_walkSpeedLimit = value;
    return kBehaviorSuccess;
  }
};

struct EnableState {
  BehaviorBinding4 enable;
};
class SetJetpackNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    const bool* on = ReadAs<kBehaviorBool>(StateAs<EnableState>(c).enable, c);
    // An unreadable pin switches the jetpack off. The character's animation follows the switch:
    // UpdateAnimationState enters its jetpack state when the jetpack becomes active.
    character->SetJetpackActive(on && *on);
    return kBehaviorSuccess;
  }
};

struct BoidsState {
  BehaviorBinding4 cohesion, separation, alignment;
  BehaviorBinding4 minUpdateTime = FloatPin(1.0f);
  BehaviorBinding4 maxUpdateTime = FloatPin(1.5f);
};
static_assert(offsetof(BoidsState, maxUpdateTime) == 64);
class SetBoidsNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    BoidsState& s = StateAs<BoidsState>(c);
    character->m_flockCohesion = FloatOr(s.cohesion, c, 0.0f);
    character->m_flockSeparation = FloatOr(s.separation, c, 0.0f);
    character->m_flockAlignment = FloatOr(s.alignment, c, 0.0f);
    character->m_flockPeriodMin = FloatOr(s.minUpdateTime, c, 0.7f);
    character->m_flockPeriodMax = FloatOr(s.maxUpdateTime, c, 1.3f);
    // Flocking is on as soon as one of the three weights is not zero, so running the node with all
    // three at zero is the way to turn it off.
    character->m_flockingEnabled = character->m_flockCohesion != 0.0f || character->m_flockSeparation != 0.0f ||
                                   character->m_flockAlignment != 0.0f;
    return kBehaviorSuccess;
  }
};

struct ImpulseState {
  BehaviorBindingVec3 impulse;
};
class ApplyImpulseNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    const Vec3* v = ReadAs<kBehaviorVec3>(StateAs<ImpulseState>(c).impulse, c);
    // An unreadable pin adds a zero vector. The value is handed on as a change of velocity: no
    // mass is taken into account here.
    const Vec3 impulse = v ? *v : Vec3();
    if (CharacterControllerInterface* body = character->Controller())
      body->AddVelocity(btVector3(impulse.x, impulse.y, impulse.z));
    return kBehaviorSuccess;
  }
};

// ---- combat and the squad link

template <u8 T>
void WriteOut(BehaviorBinding4& pin, const typename ValueOf<T>::type& value) {
  // Through room as wide as any value: the store copies by the type's width.
  alignas(16) u8 room[48] = {};
  // The room is zeroed first, so any bytes the store reads beyond the value's own size are zero
  // rather than stray memory.
  std::memcpy(room, &value, sizeof(value));
  BehaviorValueType::Get(T)->Write(&pin, room);
}
EngineEntity* EntityOf(const BehaviorBinding4& pin, BehaviorContext& c) {
  const u32* h = ReadAs<kBehaviorEntity>(pin, c, true);
  // Null covers both an unreadable pin and a handle whose entity is gone, so callers need a single
  // check.
  return h ? EntityIdTable::Get(*h) : nullptr;
}

struct EnemyState {
  BehaviorBinding4 enemy = NullReference<BehaviorBinding4>();
  BehaviorBinding4 aggroDistance = FloatPin(200.0f);
  BehaviorBinding4 updateTime = FloatPin(5.0f);
  BehaviorBinding4 detectRadius = FloatPin(100.0f);
  BehaviorBinding4 selectionRadius = FloatPin(150.0f);  // no pin shows it
  BehaviorBinding4 aggroCallRadius = FloatPin(0.0f);
  BehaviorBinding4 aggroCallUpdateTime = FloatPin(5.0f);
  // This pin is an unsigned count, so it is set through the integer member; FloatPin would store
  // the bits of a float.
  BehaviorBinding4 maxEnemiesOnTarget = [] {
    BehaviorBinding4 b;
    b.u = 100;
    return b;
  }();
  f64 lastUpdate = 0.0;
};
static_assert(offsetof(EnemyState, aggroDistance) == 16 && offsetof(EnemyState, updateTime) == 32 &&
              offsetof(EnemyState, detectRadius) == 48 && offsetof(EnemyState, selectionRadius) == 64 &&
              offsetof(EnemyState, aggroCallRadius) == 80 && offsetof(EnemyState, aggroCallUpdateTime) == 96 &&
              offsetof(EnemyState, maxEnemiesOnTarget) == 112 && offsetof(EnemyState, lastUpdate) == 128);

bool SeesEnemy(EngineEntity& viewer, EngineEntity& enemy) {
  // Without a line of sight hook nobody is seen. Any of the masked result bits being set also
  // counts as not seen.
  auto sight = Gameplay().lineOfSight;
  return sight && (sight(&viewer, &enemy) & 0xF1u) == 0;
}

class UpdateEnemyNode final : public BehaviorTaskNode {
 public:
  // Keeps the chosen enemy on a pin and passes the pins' radii to the controller. A valid enemy in
  // range is left alone until the update time has passed; after that the settings are written and
  // SelectEnemy chooses again. The node reports running rather than success, so it is meant to
  // stay active beside others.
  u8 Execute(BehaviorContext& c) override {
    EnemyState& s = StateAs<EnemyState>(c);
    DvCharacter* character = Character(c);
    DvCharacterTreeController* controller = Controller(c);
    if (!character || !controller) return kBehaviorFailure;
    const f64 now = g_FrameTimer.gameTime;
    EngineEntity* current = EntityOf(s.enemy, c);
    const f32 aggro = FloatOr(s.aggroDistance, c, 200.0f);
    bool keep = false;
    // The range is measured flat here, whereas SelectEnemy measures in three dimensions. With no
    // usable enemy this block is skipped, so the waiting time does not apply and a new one is
    // looked for at every Execute.
    if (IsValidBehaviorTarget(current, *character) && IsNotFriendly(*character, *current) &&
        HorizontalDistance(current->GetTransform().position, character->GetTransform().position) < aggro) {
      // A clock that has gone backwards counts as no time passed. With an update time of 5 and a
      // last update at 100, the enemy is left alone until 105.
      const f64 elapsed = now - s.lastUpdate > 0.0 ? now - s.lastUpdate : 0.0;
      if (elapsed < static_cast<f64>(FloatOr(s.updateTime, c, 5.0f))) return kBehaviorRunning;
      keep = SeesEnemy(*character, *current);
    }
    if (!keep) WriteOut<kBehaviorEntity>(s.enemy, kBehaviorNoEntity);
    // The settings must be in the controller before SelectEnemy below reads them. UpdateCharacter
    // and OnDamaged use them too, on later calls.
    controller->detectRadius = FloatOr(s.detectRadius, c, 100.0f);
    controller->selectionRadius = FloatOr(s.selectionRadius, c, 150.0f);
    controller->aggroCallRadius = FloatOr(s.aggroCallRadius, c, 0.0f);
    controller->aggroCallUpdateTime = FloatOr(s.aggroCallUpdateTime, c, 5.0f);
    const u32* most = ReadAs<kBehaviorUInt>(s.maxEnemiesOnTarget, c);
    // An unreadable pin means no cap on how many may fight one enemy.
    controller->maxEnemiesOnTarget = most ? *most : 0xFFFFFFFFu;
    // The pin is read a second time because the fallback differs: without a value the range check
    // above uses 200, while the selection gets the largest f32, in effect no limit.
    const f32* aggroPin = ReadAs<kBehaviorFloat>(s.aggroDistance, c);
    controller->aggroDistance = aggroPin ? *aggroPin : 3.4028235e38f;
    EngineEntity* chosen = controller->SelectEnemy(*character);
    WriteOut<kBehaviorEntity>(s.enemy, chosen ? chosen->Handle() : kBehaviorNoEntity);
    s.lastUpdate = now;
    return kBehaviorRunning;
  }
};

struct ShootingState {
  BehaviorBinding4 target = NullReference<BehaviorBinding4>();
  BehaviorBinding4 aimPos = NullReference<BehaviorBinding4>();
  BehaviorBinding4 shoot;
  BehaviorBinding4 aim;
  BehaviorBinding4 reactionTime = FloatPin(1.0f);
  BehaviorBinding4 aimPrediction;
  u8 burstPhase = 0;
  f64 nextPhaseSwitch = 0.0;
  f64 nextAimRefresh = 0.0;
};
static_assert(offsetof(ShootingState, aimPos) == 16 && offsetof(ShootingState, reactionTime) == 64 &&
              offsetof(ShootingState, burstPhase) == 96 && offsetof(ShootingState, nextPhaseSwitch) == 104 &&
              offsetof(ShootingState, nextAimRefresh) == 112);

bool BoolOr(const BehaviorBinding4& b, BehaviorContext& c, bool fallback) {
  const bool* v = ReadAs<kBehaviorBool>(b, c);
  return v ? *v : fallback;
}
// A unit direction along the ground: (3, 7, 4) becomes (0.6, 0, 0.8). Straight up or down leaves
// nothing to normalise and gives zero, which UpdateCharacter reads as no facing.
Vec3 Flat(const Vec3& d) {
  const Vec3 h(d.x, 0.0f, d.z);
  const f32 sq = h.LengthSq();
  if (!(sq > 1e-12f)) return Vec3();
  return h * (1.0f / std::sqrt(sq));
}
f32 DrawBetween(f32 lo, f32 hi) {
  // The factor is 2^-32, which maps a 32-bit number onto 0 to 1. A raw 2147483648 gives 0.5, so a
  // draw between 1 and 3 returns 2.
  const f32 u = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * 2.3283064365386963e-10);
  return lo + (hi - lo) * u;
}

class UpdateShootingNode final : public BehaviorTaskNode {
 public:
  // Tracks the target through the shooting component and fills the controller's aim and fire
  // wishes. The point the character turns to, the part it aims at and the led point are kept
  // apart: d sets the facing, p the permitted angle, and led goes into the final aim.
  u8 Execute(BehaviorContext& c) override {
    ShootingState& s = StateAs<ShootingState>(c);
    DvCharacter* character = Character(c);
    DvCharacterTreeController* controller = Controller(c);
    // Cleared before anything can return, so a lost target, a missing component or a switched-off
    // shoot pin leaves no old aim or trigger behind. The aim flag is the exception: it follows its
    // pin at once.
    if (controller) {
      controller->aimPoint = Vec3();
      controller->aimDirection = Vec3();
      controller->shoot = 0;
      controller->aim = BoolOr(s.aim, c, false);
    }
    DvCharacterShootingComponent* shooting = character ? DvCharacterShootingComponentType::Get(character) : nullptr;
    if (!shooting || !controller) return kBehaviorFailure;
    const f64 now = g_FrameTimer.gameTime;
    EngineEntity* target = EntityOf(s.target, c);
    // Called before the check for a missing target, so the component also learns that there is
    // none.
    shooting->SetTarget(target ? target->Handle() : kNoEntityHandle, FloatOr(s.reactionTime, c, 1.0f));
    if (!target) return kBehaviorRunning;
    const Vec3* given = ReadAs<kBehaviorVec3>(s.aimPos, c, true);
    Vec3 p = given ? *given : target->GetCenter();
    const Vec3 position = character->GetTransform().position;
    // The character turns to the target itself (or the given point); the part picked below only
    // moves where it aims and the bearing its shots are allowed within.
    const Vec3 d = p - position;
    DvCharacterWeapon* weapon = character->WeaponAt(character->m_activeWeapon);
    if (weapon && !given) {
      // A new part of the target at most once per the weapon's "change_target_part_time".
      if (now >= s.nextAimRefresh || shooting->trackedTarget != shooting->target) {
        shooting->targetPart = kNoEntityHandle;
        shooting->SelectTargetPart();
        s.nextAimRefresh = now + static_cast<f64>(weapon->m_aiSettings.changeTargetPartTime);
      }
      // If the part cannot be found, p stays the target's centre.
      if (EngineEntity* part = EntityIdTable::Get(shooting->targetPart)) p = part->GetCenter();
    }
    // With prediction on, the shot aims where the target will be when it arrives; the yaw error
    // below still measures the turn to the target itself.
    Vec3 led = p;
    if (weapon && BoolOr(s.aimPrediction, c, false) && weapon->m_ai.projectileSpeed != 0.0f)
      weapon->PredictLead(led, *target);
    // The aim follows the target whether or not the behaviour shoots, so sight and motion are tracked.
    const Vec3 aimed = shooting->ComputeAimPoint(led);
    // Without the shoot pin the controller's aim direction stays zero, so the character faces
    // along its path while the tracking above goes on.
    if (!BoolOr(s.shoot, c, false)) return kBehaviorRunning;
    // An unarmed character still turns to the target, but the trigger stays off.
    if (!weapon) {
      controller->aimPoint = p;
      controller->aimDirection = Flat(d);
      return kBehaviorRunning;
    }
    const DvCharacterWeapon::AiParams& ai = weapon->m_ai;
    const Vec3 local = character->GetTransform().rotation.InverseRotate(p - position);
    // Straight ahead is 0, since minus Z is forward in the character's own space. A point at local
    // (-1, 0, -1) gives atan2(1, 1), which is 45 degrees, too far off for a shot.
    const f32 yawError = std::atan2(-local.x, -local.z);
    bool mayFire = true;
    // Bursts need both a fire time and a pause time above zero; otherwise the weapon may fire
    // continuously. A fresh state has phase 0 and a switch time of 0, so the first pass flips
    // straight to firing and draws that burst's length.
    if (ai.fireMin > 0.0f && ai.pauseMin > 0.0f) {
      if (now >= s.nextPhaseSwitch) {
        s.burstPhase = s.burstPhase ? 0 : 1;
        const f32 length = s.burstPhase ? DrawBetween(ai.fireMin, ai.fireMax) : DrawBetween(ai.pauseMin, ai.pauseMax);
        s.nextPhaseSwitch = now + static_cast<f64>(length);
      }
      mayFire = s.burstPhase != 0;
    }
    controller->aimDirection = Flat(d);
    controller->aimPoint = aimed;
    // Fires only within a burst, with the target less than 30 degrees to either side, seen for
    // some time and with the ready time reached. Height difference plays no part in the angle.
    controller->shoot = mayFire && std::fabs(yawError * 57.295776f) < 30.0f && shooting->seenTime > 0.0f &&
                        shooting->readyTime <= now;
    return kBehaviorRunning;
  }
  bool Abort(BehaviorContext& c) override {
    ShootingState& s = StateAs<ShootingState>(c);
    if (DvCharacterTreeController* controller = Controller(c)) {
      controller->aimPoint = Vec3();
      controller->aimDirection = Vec3();
      controller->shoot = 0;
      controller->aim = 0;
    }
    // With the phase and its switch time back at zero, the next run begins with firing again.
    s.burstPhase = 0;
    s.nextPhaseSwitch = 0.0;
    return true;
  }
};

struct WeaponState {
  BehaviorBinding4 weaponIndex;
};
class SelectWeaponNode final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    DvCharacter* character = Character(c);
    if (!character) return kBehaviorFailure;
    const u32* index = ReadAs<kBehaviorUInt>(StateAs<WeaponState>(c).weaponIndex, c);
    // An unreadable pin selects weapon 0.
    const i32 wanted = index ? static_cast<i32>(*index) : 0;  // 0xFFFFFFFF: every weapon away (-1)
    // The weapon already in hand is a success without another selection.
    if (wanted == character->m_activeWeapon) return kBehaviorSuccess;
    return character->SelectWeapon(wanted) ? kBehaviorSuccess : kBehaviorFailure;
  }
};

struct SquadLinkState {
  BehaviorBinding4 squad = NullReference<BehaviorBinding4>();
  BehaviorBinding4 enemy = NullReference<BehaviorBinding4>();
  BehaviorBinding4 myEnemy = NullReference<BehaviorBinding4>();
  BehaviorBinding4 destination = NullReference<BehaviorBinding4>();
  BehaviorBinding4 moving = NullReference<BehaviorBinding4>();
  BehaviorBinding4 disableUpdate;
  // The enemy last passed on to the squad. It makes a report happen once per change instead of at
  // every tick.
  u32 lastReported = kBehaviorNoEntity;
};
static_assert(offsetof(SquadLinkState, myEnemy) == 32 && offsetof(SquadLinkState, destination) == 48 &&
              offsetof(SquadLinkState, moving) == 64 && offsetof(SquadLinkState, disableUpdate) == 80 &&
              offsetof(SquadLinkState, lastReported) == 96);

class UpdateSquadLinkNode final : public BehaviorTaskNode {
 public:
  // Copies the squad's state onto the pins and passes this character's own enemy on to the squad's
  // memory, so that one member's find can be used by the others.
  u8 Execute(BehaviorContext& c) override {
    SquadLinkState& s = StateAs<SquadLinkState>(c);
    // The outputs are emptied first: a character without a squad, or with the update disabled,
    // then shows no values from an earlier tick.
    WriteOut<kBehaviorEntity>(s.squad, kBehaviorNoEntity);
    WriteOut<kBehaviorEntity>(s.enemy, kBehaviorNoEntity);
    WriteOut<kBehaviorVec3>(s.destination, Vec3());
    WriteOut<kBehaviorBool>(s.moving, false);
    DvCharacter* character = Character(c);
    EntitiesSquadMemberComponent* member = character ? EntitiesSquadMemberComponentType::Get(character) : nullptr;
    EntitiesSquad* squad = member ? EntityIdTable::GetAs<EntitiesSquad>(member->squad) : nullptr;
    if (!squad) return kBehaviorFailure;
    const bool disabled = BoolOr(s.disableUpdate, c, false);
    // SquadAnchor reads this flag, so disabling the update also makes WalkNode measure from the
    // character itself.
    member->active = !disabled;
    if (disabled) return kBehaviorRunning;
    WriteOut<kBehaviorEntity>(s.squad, squad->Handle());
    WriteOut<kBehaviorVec3>(s.destination, squad->Destination());
    EngineEntity* squadEnemy = squad->GetTarget();
    WriteOut<kBehaviorEntity>(s.enemy, squadEnemy ? squadEnemy->Handle() : kBehaviorNoEntity);
    WriteOut<kBehaviorBool>(s.moving, squad->IsMoving());
    EngineEntity* mine = EntityOf(s.myEnemy, c);
    // The entities are compared, not the handles: a reported enemy that no longer exists resolves
    // to null and equals having none.
    EngineEntity* last = EntityIdTable::Get(s.lastReported);
    if (mine == last) return kBehaviorRunning;
    if (!mine) {
      // Forgetting the last report lets the same enemy be reported again after a gap.
      s.lastReported = kBehaviorNoEntity;
      return kBehaviorRunning;
    }
    EnemyMemory* memory = EnemyMemory::Get(squad);
    if (memory && IsValidBehaviorTarget(mine, *squad)) {
      const f64 now = g_FrameTimer.gameTime;
      EnemyMemory::Entry& e = memory->FindOrAdd(mine);
      // A report counts as one point of damage and a sighting at this moment, added to the squad's
      // existing entry or to a new one.
      e.damage += 1.0f;
      e.lastSeen = e.lastSpotted = e.lastHurt = now;
    }
    s.lastReported = mine->Handle();
    return kBehaviorRunning;
  }
};

// ---- character queries (function nodes)

DvCharacter* CharacterAt(const BehaviorBinding4& pin, BehaviorContext& c) { return AsCharacter(EntityOf(pin, c)); }

// The common shape of the queries: one entity pin as input and a result of type T. Evaluate
// returns false when there is no value to give, which differs from a value of false or zero.
template <u8 T>
struct CharacterQuery : FunctionOf<T> {
  BehaviorBinding4 input = NullReference<BehaviorBinding4>();
};

struct HasWeapon final : CharacterQuery<kBehaviorBool> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    if (!ch) return false;
    const DvCharacterWeapon* w = ch->m_activeWeapon >= 0 ? ch->WeaponAt(ch->m_activeWeapon) : nullptr;
    // A character without an active weapon, or whose weapon has either masked state bit set,
    // yields the value false; only a missing character yields no value.
    Out(out) = w && !(w->m_stateFlags & 0x11);
    return true;
  }
};
struct WeaponOptimalRange final : CharacterQuery<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    const DvCharacterWeapon* w = ch && ch->m_activeWeapon >= 0 ? ch->WeaponAt(ch->m_activeWeapon) : nullptr;
    if (!w) return false;
    Out(out) = w->m_ai.optimalRange;
    return true;
  }
};
struct CharacterVelocity final : CharacterQuery<kBehaviorVec3> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    if (!ch) return false;
    Out(out) = ch->GetLinearVelocity();
    Out(out).w = 0.0f;
    return true;
  }
};
struct CharacterMaxSpeed final : CharacterQuery<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    if (!ch) return false;
    Out(out) = ch->GetCurrentMaxSpeed();
    return true;
  }
};
struct TargetEnemiesCounter final : CharacterQuery<kBehaviorUInt> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = EntityOf(input, c);
    const DvAggroStatusComponent* aggro = e ? DvAggroStatusComponentType::Get(e) : nullptr;
    // An entity without the component gives no value rather than a count of 0.
    if (!aggro) return false;
    Out(out) = aggro->enemies;
    return true;
  }
};
struct EnemyAimPos final : CharacterQuery<kBehaviorVec3> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    // A car's point to aim at: its position plus the aim offset its control state carries.
    Car* car = AsCar(EntityOf(input, c));
    if (!car) return false;
    Out(out) = car->GetTransform().position + car->m_controlState.aimOffset;
    return true;
  }
};
struct CanAttackEnemy final : CharacterQuery<kBehaviorBool> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    BehaviorTreeScheduler* trees = ch ? BehaviorTreeScheduler::GetTrees() : nullptr;
    // The character asked about need not be the one running this tree, so its own instance is
    // looked up and its controller type checked before the cast. The answer is what its last
    // SelectEnemy left in hasEnemy; range and sight are not tested here.
    BehaviorTreeInstance* instance = trees ? trees->FindInstance(ch->Handle()) : nullptr;
    const BehaviorControllerRecord* record = instance ? instance->Tree()->ControllerRecord() : nullptr;
    if (!instance || !instance->Controller() || !record || record->type.id != ControllerTypeId()) return false;
    Out(out) = static_cast<DvCharacterTreeController*>(instance->Controller())->hasEnemy != 0;
    return true;
  }
};
struct JetpackEnabled final : CharacterQuery<kBehaviorBool> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    if (!ch) return false;
    Out(out) = ch->m_jetpackActive;
    return true;
  }
};
struct InTheAir final : CharacterQuery<kBehaviorBool> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    if (!ch) return false;
    CharacterControllerInterface* body = ch->Controller();
    // A character without a body counts as not in the air.
    Out(out) = body && !body->OnGround();
    return true;
  }
};
struct GroundPoint final : CharacterQuery<kBehaviorVec3> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    DvCharacter* ch = CharacterAt(input, c);
    if (!ch) return false;
    CharacterControllerInterface* body = ch->Controller();
    // Without a body the result is the origin, still reported as a value.
    const btVector3 g = body ? body->GetGroundPoint() : btVector3(0, 0, 0);
    Out(out) = Vec3(g.x(), g.y(), g.z());
    return true;
  }
};
struct ClosestEnemyPlayer final : CharacterQuery<kBehaviorEntity> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* self = EntityOf(input, c);
    // Written first, so finding nobody is a result in itself and not a missing value.
    Out(out) = kBehaviorNoEntity;
    if (!self || !self->IsA(BaseEntity::s_class)) return true;
    const Vec3 at = self->GetTransform().position;
    EngineEntity* best[2] = {nullptr, nullptr};
    f32 bestDistance[2] = {0.0f, 0.0f};
    for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
      const PlayerTable::Record& r = PlayerTable::At(slot);
      if (r.state != PlayerTable::PLAYER_ACTIVE) continue;
      EngineEntity* player = PlayerSlotEntity(r);
      if (!player || !IsNotFriendly(*self, *player)) continue;
      // Human players have rank 0 and bots rank 1, each with its own nearest. A human 50 away is
      // chosen over a bot 5 away; bots count only when no human qualifies, so they are skipped
      // once one is found.
      const u32 rank = r.bot ? 1u : 0u;
      if (rank == 1 && best[0]) continue;
      const Vec3 d = player->GetCenter() - at;
      // The squared distance is enough for comparing and saves the root.
      const f32 distance = Dot(d, d);
      if (!best[rank] || distance < bestDistance[rank]) {
        best[rank] = player;
        bestDistance[rank] = distance;
      }
    }
    EngineEntity* chosen = best[0] ? best[0] : best[1];
    if (chosen) Out(out) = chosen->Handle();
    return true;
  }
};

// Registers one query type. The static probe exists to measure where the input pin lies inside N.
// Both statics are made once per N and the pin list has room for one entry, so each N should be
// registered a single time.
template <class N>
void CharacterQueryType(const char* name, const char* description, const char* pin, u32 line) {
  static N probe;
  CORE_CHECK(probe.Output(N::kOutput) == &probe.output);
  static BehaviorPins<1> pins;
  pins.Add(pin, kBehaviorEntity, OffsetIn(probe, probe.input), &kBound);
  RegisterFunction({name, description, &Create<N>, nullptr, BehaviorNodeKind::Leaf, kBehaviorNoType, &pins.list,
                    __FILE__, line},
                   N::kOutput);
}

// ---- registration

const u16 s_controllerTypeId = BehaviorControllerRegistry::NextTypeId();
// Must stay below s_controllerTypeId: variables in one source file are initialised in order, and
// this copies the value.
const u16 s_requiredControllers[1] = {s_controllerTypeId};
// "Set Behavior" serves character and squad trees.
u16 s_switchControllers[2] = {s_controllerTypeId, 0};
u16 ControllerTypeId() { return s_controllerTypeId; }

// Constructs into raw memory, so the target must not already hold a live controller. The copy
// constructor also reserves the routes' room.
void CopyController(void* to, const void* from) {
  new (to) DvCharacterTreeController(*static_cast<const DvCharacterTreeController*>(from));
}
// If the release were missing or came after the destructor, the enemy's count would stay one too
// high, and a full count keeps other characters from choosing that enemy.
void DestroyController(void* object) {
  auto* controller = static_cast<DvCharacterTreeController*>(object);
  controller->ReleaseEnemy();  // the enemy is no longer fought by this one
  controller->~DvCharacterTreeController();
}
// The copy and destroy functions are handed over with the size and alignment, so the storage can
// manage the object without knowing its type. When no room is given, no controller is made.
void* CreateController(BehaviorControllerStorage& storage) {
  void* room = storage.Reserve(static_cast<u32>(sizeof(DvCharacterTreeController)),
                               static_cast<u32>(alignof(DvCharacterTreeController)), &CopyController, &DestroyController);
  if (!room) return nullptr;
  CORE_CHECK(reinterpret_cast<uintptr_t>(room) % alignof(DvCharacterTreeController) == 0);
  return new (room) DvCharacterTreeController();
}

BehaviorParameterEntry s_controllerRoom[1];
BehaviorParameterList s_controllerProperties(s_controllerRoom, 1);

// Narrowed to 16 bits, so a state block must stay below 64 KB.
#define DURN_PIN(State, member) static_cast<u16>(offsetof(State, member))

// A character node: it needs the character controller.
void CharacterTask(const char* name, const char* description, void* (*create)(BehaviorControllerStorage&),
                   void (*layout)(BehaviorControllerStorage&), BehaviorParameterList& pins, u32 line) {
  // Fills a task record bound to the character controller. The record keeps the address of the pin
  // list, so the caller's pins must outlive registration.
  BehaviorControllerRecord r;
  r.name = name;
  r.description = description;
  r.create = create;
  r.entries = &pins;
  r.type.layout = layout;
  r.type.kind = BehaviorNodeKind::Leaf;
  r.type.templateType = kBehaviorNoType;
  r.type.requiredControllers = s_requiredControllers;
  r.type.requiredControllerCount = 1;
  r.source = __FILE__;
  // One less than sizeof, which counts the terminating zero: "a.cpp" occupies 6 bytes and has
  // length 5.
  r.sourceLength = static_cast<u32>(sizeof(__FILE__) - 1);
  r.line = line;
  BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes).Add(r);
}

// The number is the room for pins and must cover the Add calls made below. These lists live for
// the whole run because the records point to them.
BehaviorPins<1> s_walkPins, s_suicidePins, s_namePins, s_speedPins, s_jetpackPins, s_impulsePins;
BehaviorPins<3> s_randomPins, s_jumpPins, s_dodgePins;
BehaviorPins<5> s_boidsPins;

}  // namespace

// Registers everything once; later calls return at once. Without the guard, the pins would be
// added a second time to lists of fixed size and the records would appear twice.
void RegisterDvCharacterBehaviorTypes() {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  BehaviorControllerRecord controller;
  controller.name = "DvCharacter";
  controller.description = "Orc character controller";
  controller.create = &CreateController;
  controller.destroy = &DestroyController;
  controller.entries = &s_controllerProperties;
  controller.type.id = s_controllerTypeId;
  controller.type.entityClass = &DvCharacter::s_class;
  controller.source = __FILE__;
  controller.sourceLength = static_cast<u32>(sizeof(__FILE__) - 1);
  controller.line = __LINE__;
  BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Add(controller);

  s_walkPins.Add("destination", kBehaviorVec3, DURN_PIN(WalkState, destination), &kInput);
  CharacterTask("Walk", "Walk to destination using navmesh.", &Create<WalkNode>, &Layout<WalkState>, s_walkPins.list,
                __LINE__);
  s_randomPins.Add("min_distance", kBehaviorFloat, DURN_PIN(WalkRandomState, minDistance), &kInput, "Min distance.")
      .Add("max_distance", kBehaviorFloat, DURN_PIN(WalkRandomState, maxDistance), &kInput, "Max distance.")
      .Add("direction", kBehaviorVec3, DURN_PIN(WalkRandomState, direction), &kInput, "Preferred direction.");
  CharacterTask("Walk Random", "Walk in random direction using navmesh.", &Create<WalkRandomNode>,
                &Layout<WalkRandomState>, s_randomPins.list, __LINE__);
  s_jumpPins.Add("destination", kBehaviorVec3, DURN_PIN(JumpState, destination), &kInput)
      .Add("flyTime", kBehaviorFloat, DURN_PIN(JumpState, flyTime), &kInput)
      .Add("forceUse", kBehaviorBool, DURN_PIN(JumpState, forceUse), &kInput);
  CharacterTask("Jump To Point", "Jump to selected point", &Create<JumpToPointNode>, &Layout<JumpState>,
                s_jumpPins.list, __LINE__);
  s_suicidePins.Add("delay", kBehaviorFloat, DURN_PIN(SuicideState, delay), &kInput, "delay before suicide.");
  CharacterTask("Commit Suicide", "Character specific node to commit suicide.", &Create<CommitSuicideNode>,
                &Layout<SuicideState>, s_suicidePins.list, __LINE__);
  s_dodgePins.Add("direction", kBehaviorVec3, DURN_PIN(DodgeState, direction), &kInput, "Dodge direction.")
      .Add("speed", kBehaviorFloat, DURN_PIN(DodgeState, speed), &kInput, "Dodge speed.")
      .Add("time", kBehaviorFloat, DURN_PIN(DodgeState, time), &kInput, "How far to dodge.");
  CharacterTask("Dodge", "Simply move character to specified direction.", &Create<DodgeNode>, &Layout<DodgeState>,
                s_dodgePins.list, __LINE__);
  s_namePins.Add("name", kBehaviorString, DURN_PIN(NameState, name), &kInput, "Behavior name");
  {
    // The squad type has to be registered first, because its id is then read into the second slot.
    // That slot holds 0 until here and must be filled before the record is added with a count of
    // 2.
    RegisterEntitiesSquadBehaviorType();
    s_switchControllers[1] = EntitiesSquadBehaviorRecord().type.id;
    BehaviorControllerRecord r;
    r.name = "Set Behavior";
    r.description = "Set different behavior.";
    r.create = &Create<SetBehaviorNode>;
    r.entries = &s_namePins.list;
    r.type.layout = &Layout<NameState, true>;
    r.type.requiredControllers = s_switchControllers;
    r.type.requiredControllerCount = 2;
    r.source = __FILE__;
    r.sourceLength = static_cast<u32>(sizeof(__FILE__) - 1);
    r.line = __LINE__;
    BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes).Add(r);
  }
  s_speedPins.Add("walkMaxSpeed", kBehaviorFloat, DURN_PIN(MaxSpeedState, walkMaxSpeed), &kInput,
                  "character walk max speed");
  CharacterTask("Set Character Max Speed", "Set character walk max speed.", &Create<SetMaxSpeedNode>,
                &Layout<MaxSpeedState>, s_speedPins.list, __LINE__);
  s_jetpackPins.Add("enable", kBehaviorBool, DURN_PIN(EnableState, enable), &kInput);
  CharacterTask("Set Enable Jetpack", "", &Create<SetJetpackNode>, &Layout<EnableState>, s_jetpackPins.list, __LINE__);
  s_boidsPins.Add("cohesion", kBehaviorFloat, DURN_PIN(BoidsState, cohesion), &kInput)
      .Add("separation", kBehaviorFloat, DURN_PIN(BoidsState, separation), &kInput)
      .Add("aligment", kBehaviorFloat, DURN_PIN(BoidsState, alignment), &kInput)
      .Add("minUpdateTime", kBehaviorFloat, DURN_PIN(BoidsState, minUpdateTime), &kInput)
      .Add("maxUpdateTime", kBehaviorFloat, DURN_PIN(BoidsState, maxUpdateTime), &kInput);
  CharacterTask("Set Boids Params", "Set boids algorithm params.", &Create<SetBoidsNode>, &Layout<BoidsState>,
                s_boidsPins.list, __LINE__);
  s_impulsePins.Add("impulse", kBehaviorVec3, DURN_PIN(ImpulseState, impulse), &kInput);
  CharacterTask("Apply Impulse To Character", "", &Create<ApplyImpulseNode>, &Layout<ImpulseState>,
                s_impulsePins.list, __LINE__);

  // Static although local to the function: the records keep pointing to these lists after it
  // returns. The same holds for the weapon, shooting and squad pins below.
  static BehaviorPins<8> s_enemyPins;
  s_enemyPins.Add("enemy", kBehaviorEntity, DURN_PIN(EnemyState, enemy), &kOutput)
      .Add("aggro_distance", kBehaviorFloat, DURN_PIN(EnemyState, aggroDistance), &kInput)
      .Add("detect_radius", kBehaviorFloat, DURN_PIN(EnemyState, detectRadius), &kInput)
      .Add("update_time", kBehaviorFloat, DURN_PIN(EnemyState, updateTime), &kInput, "How often to refresh enemy.")
      .Add("aggro_call_radius", kBehaviorFloat, DURN_PIN(EnemyState, aggroCallRadius), &kInput)
      .Add("aggro_call_update_time", kBehaviorFloat, DURN_PIN(EnemyState, aggroCallUpdateTime), &kInput,
           "How often to refresh aggro call.")
      .Add("max_enemies_on_target", kBehaviorUInt, DURN_PIN(EnemyState, maxEnemiesOnTarget), &kInput);
  CharacterTask("Update Character Enemy", "Select closest enemy (or most recent)", &Create<UpdateEnemyNode>,
                &Layout<EnemyState>, s_enemyPins.list, __LINE__);
  static BehaviorPins<6> s_shootingPins;
  s_shootingPins.Add("target", kBehaviorEntity, DURN_PIN(ShootingState, target), &kBound)
      .Add("aim_pos", kBehaviorVec3, DURN_PIN(ShootingState, aimPos), &kBound,
           "Use this position instead of just getting real targets chest pos.")
      .Add("shoot", kBehaviorBool, DURN_PIN(ShootingState, shoot), &kInput)
      .Add("aim", kBehaviorBool, DURN_PIN(ShootingState, aim), &kInput)
      .Add("reaction_time", kBehaviorFloat, DURN_PIN(ShootingState, reactionTime), &kInput,
           "Delay between when enemy you first notice enemy and shooting.")
      .Add("aim_prediction", kBehaviorBool, DURN_PIN(ShootingState, aimPrediction), &kInput, "enable aim prediction");
  CharacterTask("Update Character Shooting", "Shooting logic.", &Create<UpdateShootingNode>, &Layout<ShootingState>,
                s_shootingPins.list, __LINE__);
  static BehaviorPins<1> s_weaponPins;
  s_weaponPins.Add("weaponIndex", kBehaviorUInt, DURN_PIN(WeaponState, weaponIndex), &kInput,
                   "Индекс оружия в lua таблице");
  CharacterTask("Select Weapon", "Рукопашная атака перед собой.", &Create<SelectWeaponNode>, &Layout<WeaponState>,
                s_weaponPins.list, __LINE__);
  static BehaviorPins<6> s_squadPins;
  s_squadPins.Add("Squad Destination", kBehaviorVec3, DURN_PIN(SquadLinkState, destination), &kOutput)
      .Add("Squad", kBehaviorEntity, DURN_PIN(SquadLinkState, squad), &kOutput)
      .Add("Enemy", kBehaviorEntity, DURN_PIN(SquadLinkState, enemy), &kOutput)
      .Add("My Enemy", kBehaviorEntity, DURN_PIN(SquadLinkState, myEnemy), &kOutput)
      .Add("Squad Moving", kBehaviorBool, DURN_PIN(SquadLinkState, moving), &kOutput)
      .Add("Disable Update", kBehaviorBool, DURN_PIN(SquadLinkState, disableUpdate), &kInput);
  CharacterTask("Update Character Squad", "", &Create<UpdateSquadLinkNode>, &Layout<SquadLinkState>, s_squadPins.list,
                __LINE__);

  CharacterQueryType<HasWeapon>("Is Character Has Weapon", "Returns False if character has no weapon", "character",
                                __LINE__);
  CharacterQueryType<WeaponOptimalRange>("Get Character Weapon Optiman Range",
                                         "Returns optimal range of currently active weapon.", "character", __LINE__);
  CharacterQueryType<CharacterVelocity>("Get Character Velocity", "Returns character velocity.", "character", __LINE__);
  CharacterQueryType<CharacterMaxSpeed>("Get Character Max Speed", "Returns current max speed.", "character", __LINE__);
  CharacterQueryType<TargetEnemiesCounter>("Get Target Enemies Counter", "", "target", __LINE__);
  CharacterQueryType<EnemyAimPos>("Get Enemy Aim Pos", "Returns enemy aim pos.", "enemy", __LINE__);
  CharacterQueryType<CanAttackEnemy>("Can Character Attack Enemy", "", "character", __LINE__);
  CharacterQueryType<JetpackEnabled>("Is Characters Jetpack Enabled", "", "character", __LINE__);
  CharacterQueryType<InTheAir>("Is Character In The Air", "", "character", __LINE__);
  CharacterQueryType<GroundPoint>("Get Character Ground Point", "", "character", __LINE__);
  CharacterQueryType<ClosestEnemyPlayer>("Get Closest Enemy Player Entity",
                                         "Returns player entity closest to the self_entity", "self_entity", __LINE__);
}
