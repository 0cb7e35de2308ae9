// The controller that a character's behaviour tree drives it through ("DvCharacter" in the behaviour
// controller registry), and the task nodes that fill it: walking to a point or along a random route
// over the ground navigation mesh, jumping, dodging, pushing, speed, jetpack and flocking settings,
// scheduled suicide and switching the character's behaviour. The nodes only fill the controller's
// movement request; each frame of the character the controller turns the request into the
// character's frame input (plans the way to a target, follows the route).
//
// The route is kept in reverse: element 0 is the final point, the last element the next waypoint.
// Main thread only.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/AI/BehaviorControllerRegistry.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"

class DvCharacter;
namespace PlayerTable {
struct Record;
}

class alignas(16) DvCharacterTreeController final : public BehaviorControllerBase,
                                                    public DvCharacterBehaviorController {
 public:
  static ClassDescriptor s_class;
  enum MoveMode : u32 { kMoveNone = 0, kMoveToTarget = 1, kMoveAlongRoute = 2 };
  // Route points flagged so are the ones a random walk laid.
  static constexpr u32 kRandomRouteFlag = 0x80;
  // Route points an instance keeps room for (a walk across a small map; a longer one grows it).
  static constexpr u32 kRouteRoom = 64;

  DvCharacterTreeController();
  DvCharacterTreeController(const DvCharacterTreeController& other);
  DvCharacterTreeController& operator=(const DvCharacterTreeController&) = delete;

  // The movement request back to none: target zero, route empty, mode 0.
  void ResetMove();
  void UpdateCharacter(EngineEntity& character) override;
  bool TargetPosition(Vec3* out) const override;
  u64 TreeFrames() const override { return treeFrames; }
  // The character was hurt: an attacker it may fight (not itself, no friend, neither above nor below
  // it, targetable, alive, visible and on a shared layer) is remembered with the damage; while the
  // aggro call radius is set and its cooldown has run out, the friendly characters with an enemy memory
  // inside the box of that radius (5 m up and down) around it hear of the attacker too.
  void OnDamaged(EngineEntity& character, const DamageInfo& damage, f32 amount) override;
  // The character's enemy from its enemy memory under the selection parameters: a forced enemy that
  // is alive first, else the most recently seen valid, hostile one within 30 s and the aggro distance
  // (seen within 1 s of each other: the nearer); one not held already must lie within the detect
  // radius and have fewer than the cap of others fighting it. Kept as `enemy`, with the has-enemy
  // flag; the chosen enemy's aggro count takes this one in, the one dropped lets it go.
  EngineEntity* SelectEnemy(DvCharacter& character);
  // Drops the held enemy, and this one from the enemy's count of those fighting it.
  void ReleaseEnemy();

  // ---- movement request
  Vec3 moveTarget;
  Vector<NavPathPoint> route;
  u32 moveMode = kMoveNone;
  // 1 while the route holds a point, and the yaw toward it (degrees).
  f32 headingWeight = 0.0f;
  f32 pathHeading = 0.0f;
  u32 navigationRevision = 0;
  f64 nextPathCheck = 0.0;  // game seconds: the earliest re-plan of a blocked line
  Vector<NavPathPoint> scratch;

  // ---- enemy selection and aim (the combat nodes)
  f32 detectRadius = 100.0f;
  f32 selectionRadius = 150.0f;
  f32 aggroCallRadius = 0.0f;
  f32 aggroCallUpdateTime = 5.0f;
  f32 aggroDistance = 200.0f;
  u32 maxEnemiesOnTarget = 0xFFFFFFFFu;
  f64 nextAggroCallTime = 0.0;  // game seconds
  u8 hasEnemy = 0;
  Vec3 aimPoint;
  Vec3 aimDirection;
  u8 shoot = 0;
  u8 aim = 0;

 private:
  // Mode 1 plans to the target (a squad member's place in its moving formation; the target itself
  // when that has no way; straight at it when neither has), mode 2 keeps to the laid route; points
  // are passed inside the arrival box that the capsule's size sets.
  void FollowRoute(DvCharacter& character);
};

// Whether `target` may be fought by `viewer`: alive, targetable, not excluded from enemy memories,
// and sharing a layer with it.
bool IsValidBehaviorTarget(const EngineEntity* target, const EngineEntity& viewer);
// Not friends: both game entities whose groups the relationship table calls friends are friendly;
// any other pair is not.
bool IsNotFriendly(const EngineEntity& a, const EngineEntity& b);
// A player slot's entity: the one its handle names while that resolves, else the one of its network
// id (a client may learn the id before the entity arrives, and then keeps a handle to nothing).
EngineEntity* PlayerSlotEntity(const PlayerTable::Record& record);

// The character's arrival radius: its scale's second component times its capsule radius.
f32 CharacterArrivalRadius(const DvCharacter& character);

// Registers the controller type "DvCharacter" in behaviour registry 2 and the character nodes in
// registry 0. Later calls do nothing.
void RegisterDvCharacterBehaviorTypes();
