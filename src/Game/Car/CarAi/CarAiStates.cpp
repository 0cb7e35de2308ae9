// The bot controller's behaviours: the behaviour set-up with its parameters, the situation update before
// the state machine runs, the damage reaction, the current enemy choice, ROOT, the combat states and
// the state table. The movement, objective, area and retreat states are in CarAiMoveStates.cpp, the
// sniper and deployer states in CarAiSniperStates.cpp.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/CarAiStateParts.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/AiAnchor.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/PathOutline.h"

// Decides what a bot does and whom it fights. SetBehavior fills the parameters from defaults, the
// mob definition and the spawn table, then starts the state machine in ROOT. UpdateBehavior
// refreshes the enemy, the sniper spot, the areas and the bits in aiFlags, and then runs the
// machine. Root reads those bits and picks a state; a state whose guard fails goes back to Root
// for another choice. OnDamaged feeds the enemy memory and the damaging area that the next update
// reads.
extern CVar ai_difficulty;
extern CVar CarAi_CanLiftOverturned;

namespace caraistates {
constexpr i32 kYield = StateMachine::kYield;

// Middle of the local bounds carried into the world, so it follows the body's rotation and differs
// from the transform's position when the model's origin is off centre.
Vec3 BoxCentreOf(const EngineEntity& e) {
  return e.GetTransform().TransformPoint((e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f);
}
// Scale is applied, while rotation is left out because it doesn't change a length.
f32 DiagonalOf(const EngineEntity& e) { return ((e.m_localBoundsMax - e.m_localBoundsMin) * e.GetTransform().scale).Length(); }
bool Hidden(const EngineEntity& e) { return (e.m_stateFlags & (ENTITY_DEAD | kEntityStateNotTargetable)) != 0; }
bool Stealthed(const EngineEntity& e) { return e.IsA(BaseEntity::s_class) && static_cast<const BaseEntity&>(e).IsStealthed(); }
f32 HorizontalDist(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
// Returns a zero vector when the horizontal part is shorter than about a millionth, which avoids
// dividing by zero. Callers get no direction for a target straight above.
Vec3 HorizontalUnit(const Vec3& v) {
  const f32 sq = v.x * v.x + v.z * v.z;
  if (sq <= 1e-12f) return Vec3();
  const f32 inv = 1.0f / std::sqrt(sq);
  return Vec3(v.x * inv, 0.0f, v.z * inv);
}
// Without a rules callback the mode is -1, and RulesExist reads any negative number as no rules.
i32 ModeNumber() { return CarAiServices().modeNumber ? CarAiServices().modeNumber() : -1; }
bool RulesExist() { return ModeNumber() >= 0; }
// The common filter for targets: present, neither dead nor marked untargetable, on a layer shared
// with the car, and not stealthed. It reads ai.car, which must be set; the entity itself may be
// null.
bool ValidCandidate(const CarAi& ai, EngineEntity* e) {
  return e && !e->IsRemoved() && !Hidden(*e) && (e->m_layerMask & ai.car->m_layerMask) != 0 && !Stealthed(*e);
}
CarAi& Ai(void* owner) { return *static_cast<CarAi*>(owner); }
EngineEntity* Enemy(const CarAi& ai) { return EntityIdTable::Get(ai.currentEnemy); }
// The same three conditions as LeaveChecks. A condition added here alone would send a state to
// ROOT, which would pick that state again instead of one that leaves the area.
bool CommonGuard(const CarAi& ai) {
  return EntityIdTable::Get(ai.leaveAreaTarget) || ai.inWarningVolume || EntityIdTable::Get(ai.damagingArea);
}
i32 ReturnToRoot(CarAi& ai) { return ai.stateMachine.SetState(STATE_ROOT); }
// The target's definition marks it as low priority for bots ("has_lowered_priority_for_ai").
bool LoweredForAi(const EngineEntity& e) {
  const EntityDef* def = e.Def();
  bool lowered = false;
  if (def && def->scriptTable) def->scriptTable->GetBool("has_lowered_priority_for_ai", lowered);
  return lowered;
}

// ---- ROOT ----

i32 AttackChoice(CarAi& ai, u8 remembered, bool fallback) {
  if (ai.weaponFlags & (kWeaponSpear | kWeaponSaw)) return ai.stateMachine.SetState(STATE_RAM_ATTACK);
  if (ai.weaponFlags & kWeaponSniper) return ai.stateMachine.SetState(STATE_SNIPER_ATTACK);
  if (ai.driveFlags & kDriveHasWeapon) return ai.stateMachine.SetState(STATE_ATTACK);
  if (ai.weaponFlags & kWeaponDeployer) return ai.stateMachine.SetState(STATE_DEPLOYER);
  if (!fallback) return -1;
  return ai.stateMachine.SetState((remembered & 0x20) ? STATE_KAMIKAZE : STATE_RAM_ATTACK);
}
// The leave checks; -1 when none applies.
i32 LeaveChecks(CarAi& ai) {
  if (EntityIdTable::Get(ai.leaveAreaTarget)) return ai.stateMachine.SetState(STATE_LEAVE_AREA);
  if (ai.inWarningVolume) return ai.stateMachine.SetState(STATE_LEAVE_WARNING_VOLUME);
  if (EntityIdTable::Get(ai.damagingArea)) return ai.stateMachine.SetState(STATE_LEAVE_DAMAGING_AREA);
  return -1;
}
bool LiftTargetInRange(const CarAi& ai) { return ai.IsLiftTargetInRange(); }
bool Overturned(const Car& c) { return CarAiServices().isOverturned && CarAiServices().isOverturned(c); }

// The hub of the state machine. It doesn't act itself; it maps behaviour, flags, weapons and enemy
// to the next state and returns what SetState gives.
i32 Root(void* owner, i32*) {
  CarAi& ai = Ai(owner);
  ai.forceGround = 0;
  const u8 remembered = ai.aiFlags;
  // These requests for a new choice are answered by being here. Left set, 0x01 would make the
  // attack states return to ROOT at once. The copy in remembered keeps the flags as they were on
  // entry.
  ai.aiFlags = static_cast<u8>(ai.aiFlags & ~(0x01 | 0x02 | 0x40));
  const bool E = Enemy(ai) != nullptr;
  const bool LT = LiftTargetInRange(ai);
  i32 r;
  switch (ai.behavior) {
    case BEHAVIOR_BRIGAND:
      if (remembered & 0x04) return ai.stateMachine.SetState(STATE_EVADE);
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (LT) return ai.stateMachine.SetState(STATE_LIFT_JACK_TEAMMATE);
      if (E) return AttackChoice(ai, remembered, true);
      return ai.stateMachine.SetState(STATE_PATROL);
    case BEHAVIOR_COMPANION:
      // A companion whose chief is gone has nothing to guard. It drops its behaviour, and
      // UpdateBehavior then skips it from the next update on.
      if (!EntityIdTable::Get(ai.chief)) {
        ai.ClearGoal();
        ai.SetBehavior(BEHAVIOR_NONE, nullptr);
        return StateMachine::kDone;
      }
      if ((r = LeaveChecks(ai)) >= 0) return r;
      // Too far from the chief, going back comes before fighting, but leaving a dangerous area
      // comes before both.
      if (remembered & 0x04) return ai.stateMachine.SetState(STATE_RETURN_TO_CHIEF);
      if ((ai.driveFlags & kDriveHasWeapon) && E) return ai.stateMachine.SetState(STATE_ATTACK);
      return ai.stateMachine.SetState(STATE_FOLLOW_CHIEF);
    case BEHAVIOR_ASSAULT: {
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (LT) return ai.stateMachine.SetState(STATE_LIFT_JACK_TEAMMATE);
      const i32 d = ai_difficulty.Int();
      if (d < 0) return 0;
      if (d == 0) {
        if (!E) return ai.stateMachine.SetState(STATE_ROAM);
        r = AttackChoice(ai, remembered, false);
        return r >= 0 ? r : ai.stateMachine.SetState(STATE_RAM_ATTACK);
      }
      // Bit 0x02 says the bot is on a capture objective, and RamAttack then refuses enemies
      // outside the zones. It is cleared before the attack choices so that these fights have no
      // such limit, and set again with the capture state.
      ai.aiFlags2 = static_cast<u8>(ai.aiFlags2 & ~0x02);
      if ((ai.driveFlags & kDriveHasWeapon) && E) {
        if (ai.weaponFlags & (kWeaponSpear | kWeaponSaw)) return ai.stateMachine.SetState(STATE_RAM_ATTACK);
        if (ai.weaponFlags & kWeaponSniper) return ai.stateMachine.SetState(STATE_SNIPER_ATTACK);
        return ai.stateMachine.SetState(STATE_ATTACK);
      }
      const bool captureOnly = CarAiServices().captureOnly && CarAiServices().captureOnly();
      // The index runs from 0 to 99, so 80 to 99 pass: one choice in five goes for a chase or a
      // base patrol instead of the capture. In a capture-only game no number is drawn.
      if (!captureOnly && SharedRandom::NextIndex(100) > 79) {
        if (!(ai.driveFlags & kDriveHasWeapon) && E && ai.CanChaseTarget(Enemy(ai)))
          return ai.stateMachine.SetState(STATE_RAM_ATTACK);
        return ai.stateMachine.SetState(STATE_PATROL_BASE);
      }
      ai.aiFlags2 |= 0x02;
      return ai.stateMachine.SetState(STATE_CAPTURE_CONTROL_POINT);
    }
    case BEHAVIOR_CONQUER:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (LT) return ai.stateMachine.SetState(STATE_LIFT_JACK_TEAMMATE);
      ai.aiFlags2 = static_cast<u8>(ai.aiFlags2 & ~0x02);
      // Fallback is off, so a bot without a usable weapon gets -1 and goes on to conquer instead
      // of ramming.
      if (E && (r = AttackChoice(ai, remembered, false)) >= 0) return r;
      ai.aiFlags2 |= 0x02;
      return ai.stateMachine.SetState(STATE_CONQUER);
    case BEHAVIOR_DOMINATION:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (LT) return ai.stateMachine.SetState(STATE_LIFT_JACK_TEAMMATE);
      if (E) {
        if ((r = AttackChoice(ai, remembered, false)) >= 0) return r;
        if (ai.CanChaseTarget(Enemy(ai))) return ai.stateMachine.SetState(STATE_RAM_ATTACK);
      }
      return ai.stateMachine.SetState(STATE_CAPTURE_DOMINATION_POINT);
    case BEHAVIOR_EXPLORER:
    case BEHAVIOR_INVADER:
    case BEHAVIOR_HUNTER:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (LT) return ai.stateMachine.SetState(STATE_LIFT_JACK_TEAMMATE);
      if (E) return AttackChoice(ai, remembered, true);
      return ai.stateMachine.SetState(STATE_EXPLORE);
    case BEHAVIOR_LEVIATHAN:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (E) return ai.stateMachine.SetState((ai.driveFlags & kDriveHasWeapon) ? STATE_ATTACK : STATE_RAM_ATTACK);
      return ai.stateMachine.SetState(STATE_EXPLORE);
    case BEHAVIOR_CARAVAN: return ai.stateMachine.SetState(STATE_CARAVAN_PATH);
    case BEHAVIOR_CARAVAN_HUNTER:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (E) {
        if (ai.weaponFlags & (kWeaponSpear | kWeaponSaw)) return ai.stateMachine.SetState(STATE_RAM_ATTACK);
        if (ai.weaponFlags & kWeaponSniper) return ai.stateMachine.SetState(STATE_SNIPER_ATTACK);
        // Bit 0x10 means that the current enemy is a caravan car. A moving convoy is driven along
        // with; other enemies get the ordinary attack.
        if (ai.driveFlags & kDriveHasWeapon)
          return ai.stateMachine.SetState((remembered & 0x10) ? STATE_PURSUIT_ATTACK : STATE_ATTACK);
        if (ai.weaponFlags & kWeaponDeployer) return ai.stateMachine.SetState(STATE_DEPLOYER);
        return ai.stateMachine.SetState(STATE_RAM_ATTACK);
      }
      return ai.stateMachine.SetState(STATE_EXPLORE);
    case BEHAVIOR_KAMIKAZE:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      return ai.stateMachine.SetState(E ? STATE_KAMIKAZE : STATE_EXPLORE);
    case BEHAVIOR_KAMIKAZE_COMPANION:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      return ai.stateMachine.SetState(E ? STATE_KAMIKAZE : STATE_FOLLOW_CHIEF);
    case BEHAVIOR_RETREAT:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      return ai.stateMachine.SetState(STATE_RETREAT);
    case BEHAVIOR_SNIPER:
      if ((r = LeaveChecks(ai)) >= 0) return r;
      // With a spot held the bot goes there whether or not it has an enemy, since Snipe works
      // without one.
      if ((ai.weaponFlags & kWeaponSniper) && EntityIdTable::Get(ai.sniperSpot)) return ai.stateMachine.SetState(STATE_SNIPE);
      if (E) return AttackChoice(ai, remembered, true);
      return ai.stateMachine.SetState(STATE_PATROL);
    case BEHAVIOR_PVP: {
      if ((r = LeaveChecks(ai)) >= 0) return r;
      if (LT) return ai.stateMachine.SetState(STATE_LIFT_JACK_TEAMMATE);
      const i32 mode = ModeNumber();
      bool chase = false;
      // An unarmed bot in a mode with points mostly earns its keep by capturing. With an enemy it
      // can chase, a draw of 0.4 or more, about 60 percent, sends it after the enemy through the
      // attack choice below. Without an enemy nothing is drawn.
      if (!(ai.weaponFlags & kWeaponArmed) && RulesExist() && (mode == 1 || mode == 3 || mode == 14)) {
        if (E && SharedRandom::NextFloat() >= 0.4f && ai.CanChaseTarget(Enemy(ai))) chase = true;
        if (!chase) {
          ai.aiFlags2 |= 0x02;
          return ai.stateMachine.SetState(mode == 1 ? STATE_CAPTURE_CONTROL_POINT : STATE_CAPTURE_DOMINATION_POINT);
        }
      }
      if (E) return AttackChoice(ai, remembered, true);
      if (mode == 1) return ai.stateMachine.SetState(STATE_CAPTURE_CONTROL_POINT);
      if (mode == 2) return ai.stateMachine.SetState(STATE_CONQUER);
      if (mode == 3 || mode == 14) return ai.stateMachine.SetState(STATE_CAPTURE_DOMINATION_POINT);
      return ai.stateMachine.SetState(STATE_EXPLORE);
    }
    case BEHAVIOR_STATIONARY_SHOOTER:
      // A damaging area isn't checked here, in step with StationaryAttack, whose guard leaves it
      // out too. The bot holds its post under such damage.
      if (EntityIdTable::Get(ai.leaveAreaTarget)) return ai.stateMachine.SetState(STATE_LEAVE_AREA);
      if (ai.inWarningVolume) return ai.stateMachine.SetState(STATE_LEAVE_WARNING_VOLUME);
      if (E)
        return ai.stateMachine.SetState(
            ((ai.weaponFlags & (kWeaponSniper | kWeaponDeployer)) || (ai.driveFlags & kDriveHasWeapon)) ? STATE_STATIONARY_ATTACK
                                                                                                           : STATE_RAM_ATTACK);
      return ai.stateMachine.SetState(STATE_ROAM);
    default: return 0;
  }
}

// ---- combat states ----

CarAiGoal PursueGoal(const CarAi& ai, const EngineEntity& enemy) {
  CarAiGoal g;
  g.kind = GOAL_PURSUIT_ENTITY;
  g.entity = enemy.Handle();
  g.position = Vec4(BoxCentreOf(enemy), 0.0f);
  (void)ai;
  return g;
}
CarAiGoal FaceGoal(const CarAi& ai, const EngineEntity& enemy) {
  CarAiGoal g;
  g.kind = GOAL_TURN_TO_ENTITY;
  g.entity = enemy.Handle();
  g.position = Vec4(enemy.GetTransform().position, 0.0f);
  // A directional weapon sits turned on the car, so the car must turn the other way for the weapon
  // to point ahead: a yaw of 0.5 asks for a face angle of -0.5. Other weapons want the nose on the
  // enemy.
  g.faceAngle = (ai.weaponFlags & kWeaponDirectional) ? -ai.mainWeaponYaw : 0.0f;
  return g;
}
bool GoalActive(const CarAi& ai) { return ai.goal.kind != GOAL_NONE; }

// Step 0 sorts by distance, 1 circles, 2 pursues, 3 backs off, and 4 turns on the spot when the
// goal is off the mesh. Leaving a step takes a different distance than entering it, so the bot
// doesn't flip between two steps at one limit.
i32 Attack(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  if (CommonGuard(ai) || (ai.aiFlags & (0x01 | 0x04)) || !(ai.driveFlags & kDriveHasWeapon) || !enemy) return ReturnToRoot(ai);
  const Vec3 pos = ai.car->GetTransform().position;
  const Vec3 fwd = ai.Forward().Xyz();
  const Vec3 ep = enemy->GetTransform().position;
  const Vec3 toEnemy = HorizontalUnit(ep - pos);
  // Perpendicular to the enemy's bearing, on the side the bot already heads for. For a caravan car
  // it follows that car's own heading instead and counts three times, which makes the bot run
  // alongside.
  Vec3 side(-toEnemy.z, 0.0f, toEnemy.x);
  if (Dot(side, fwd) < 0.0f) side = side * -1.0f;
  if (ai.aiFlags & 0x10) {
    const Vec3 efwd = enemy->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
    if (Dot(side, efwd) < 0.0f) side = side * -1.0f;
    side = side * 3.0f;
  }
  f32 S = ai.GetShotDistance();
  // Leviathans and companions fight from two thirds of the distance: 100 m becomes 66 m, and the
  // bands below shrink with it.
  if (ai.behavior == BEHAVIOR_LEVIATHAN || ai.behavior == BEHAVIOR_COMPANION) S *= 0.66f;
  const f32 G = HorizontalDist(pos, ep);
  const f32 D2 = (ep - pos).LengthSq();
  // For S = 100 m: back off under 20 m and until past 60 m, pursue beyond 70 m and until under 50
  // m, circle in between. Bringing any two of these together would make the bot switch back and
  // forth.
  const bool far = G > 0.6f * S, near = G < 0.5f * S, veryNear = G < 0.2f * S, tooFar = G > 0.7f * S;
  const bool flying = ai.IsFlying();
  // A flying enemy high above is fought from below; any other is chased up to where it is.
  const bool enemyFlies = enemy->IsA(Car::s_class) && static_cast<const Car*>(enemy)->CountActivePropellers() > 0;
  const bool tooHigh = !flying && std::fabs(ep.y - pos.y) > 12.0f && !enemyFlies;
  const bool lineOfFire = ai.CanEngage(enemy);
  // The minimum is compared with the full distance, height included, while the bands above use the
  // horizontal one.
  const f32 minD = ai.GetMinShotDistance();
  // The band limit compares the horizontal distance with twice the shot distance.
  const bool inBand = lineOfFire && D2 > minD * minD && G < 2.0f * S;
  const bool noGunReach = flying && !ai.CanAnyWeaponHitEnemy();
  RandomDriveRequest approach;
  // At 50 m from the enemy this asks for a drive of 25 m with dead ends of at least 5 m. Close in,
  // the target length stays at 10 m so the bot keeps moving.
  approach.minDeadEndLength = std::min(0.1f * G, 150.0f);
  approach.targetLength = std::max(0.5f * G, 10.0f);
  approach.minRadius = std::min(approach.minDeadEndLength, 10.0f);
  approach.trimLength = 1.0f;
  // Forward, sideways and half towards the enemy: the path curves around the target and slowly
  // closes in, without a sharp turn at the start.
  approach.direction = Vec4(fwd + side + toEnemy * 0.5f, 0.0f);
  RandomDriveRequest backOff;
  backOff.minDeadEndLength = std::min(0.1f * S, 150.0f);
  backOff.targetLength = std::max(0.5f * S, 30.0f);
  backOff.minRadius = std::min(backOff.minDeadEndLength, 10.0f);
  backOff.trimLength = 10.0f;
  backOff.direction = Vec4(fwd - toEnemy + side, 0.0f);
  // One leg of the circling. On the ground DriveAway picks the route; in the air a point is set
  // directly, with the enemy as the entity to face, so the bot can move sideways and still aim.
  auto approachStep = [&]() {
    if (!flying) {
      ai.DriveAway(approach);
      return;
    }
    const Vec3 d = approach.direction.Xyz().Normalized();
    const Vec3 centre = BoxCentreOf(*ai.car);
    // Used as it stands when there is no ready mesh or no free point is found. The distance is the
    // short dead-end length, not the full leg.
    Vec3 p = centre + d * approach.minDeadEndLength;
    // On a ready 3D mesh the point is a free one that far along the way.
    const CarAiFlightService& f = CarAiFlight();
    if (ai.FlightAgent() && f.ready && f.ready(*ai.car) && f.findRandomPos) {
      Vec3 free;
      if (f.findRandomPos(*ai.car, free, centre, d, approach.targetLength, approach.targetLength)) p = free;
    }
    CarAiGoal g;
    g.kind = GOAL_FACE_ENTITY;
    g.entity = enemy->Handle();
    g.position = Vec4(p, 0.0f);
    ai.SetGoal(g, true);
  };
  auto pursue = [&](bool project) {
    CarAiGoal g = PursueGoal(ai, *enemy);
    g.projectTo3d = project ? 1 : 0;
    ai.SetGoal(g, true);
  };
  const bool offMesh = ai.goalOffMesh != 0;
  switch (*sub) {
    case 0:
      if (veryNear && !tooHigh) {
        ai.DriveAway(backOff);
        return ai.stateMachine.SetSubState(3);
      }
      if (!tooFar && !tooHigh) {
        approachStep();
        return ai.stateMachine.SetSubState(1);
      }
      pursue(ai.car->CountActivePropellers() > 0);
      return ai.stateMachine.SetSubState(2);
    case 1:
      if (!offMesh) {
        if (veryNear && !tooHigh) {
          backOff.direction = Vec4(fwd - toEnemy * 0.5f + side, 0.0f);
          ai.DriveAway(backOff);
          return ai.stateMachine.SetSubState(3);
        }
        if (tooFar || tooHigh || !lineOfFire || noGunReach) {
          // Projection into the 3D mesh is dropped when no gun can reach.
          pursue(flying && !noGunReach);
          return ai.stateMachine.SetSubState(2);
        }
        if (!GoalActive(ai)) approachStep();
        return kYield;
      }
      if (inBand) {
        ai.SetGoal(FaceGoal(ai, *enemy), true);
        return ai.stateMachine.SetSubState(4);
      }
      return kYield;
    case 2:
      // Off the mesh no new route is asked for. If the enemy is in the band, the bot stops and
      // turns towards it instead.
      if (offMesh && inBand) {
        ai.SetGoal(FaceGoal(ai, *enemy), true);
        return ai.stateMachine.SetSubState(4);
      }
      if (!offMesh && near && !tooHigh && lineOfFire) {
        if (!noGunReach) {
          approachStep();
          return ai.stateMachine.SetSubState(1);
        }
        // The pursuit goes on without projection rather than starting to circle where no gun
        // reaches.
        ai.goal.projectTo3d = 0;
      }
      if (!GoalActive(ai)) pursue(false);
      return kYield;
    case 3:
      if (!offMesh) {
        if (far && !tooHigh) {
          approachStep();
          return ai.stateMachine.SetSubState(1);
        }
        if (!GoalActive(ai)) ai.DriveAway(backOff);
        return kYield;
      }
      if (inBand) {
        ai.SetGoal(FaceGoal(ai, *enemy), true);
        return ai.stateMachine.SetSubState(4);
      }
      return kYield;
    case 4:
      // Back on the mesh the normal distance bands apply again, so step 0 sorts the bot anew.
      if (!offMesh) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(0);
      }
      if (!inBand) {
        ai.ApplyGoal(CarAiGoal());
        return ai.stateMachine.SetSubState(2);
      }
      if (!GoalActive(ai)) ai.SetGoal(FaceGoal(ai, *enemy), true);
      return kYield;
    default: return 0;
  }
}

// Step 2 catches up by leading the enemy and step 1 drives along with it. The enemy's forward
// direction, not the line towards it, steers the drive, so the two run side by side.
i32 PursuitAttack(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  if (CommonGuard(ai) || (ai.aiFlags & (0x01 | 0x04)) || !(ai.driveFlags & kDriveHasWeapon) || !enemy) return ReturnToRoot(ai);
  const f64 now = g_FrameTimer.gameTime;
  // The pace distance follows the target's size: a 12 m car gives 24 m even if the weapon reaches
  // 100 m. The drives then aim for 48 m, with dead ends of at least 12 m.
  const f32 A = std::min(ai.GetShotDistance(), 2.0f * DiagonalOf(*enemy));
  const f32 H = HorizontalDist(ai.car->GetTransform().position, BoxCentreOf(*enemy));
  RandomDriveRequest r;
  r.minDeadEndLength = 0.5f * A;
  r.targetLength = 2.0f * A;
  r.minRadius = std::min(0.5f * A, 1.0f);
  r.trimLength = 1.0f;
  r.direction = Vec4(enemy->GetTransform().rotation.Rotate(Vec3(0, 0, -1)), 0.0f);
  auto lead = [&]() {
    CarAiGoal g;
    g.kind = GOAL_LEAD_ENTITY;
    g.entity = enemy->Handle();
    g.position = Vec4(BoxCentreOf(*enemy), 0.0f);
    ai.SetGoal(g, true);
  };
  switch (*sub) {
    case 0:
      if (H >= A) {
        lead();
        return ai.stateMachine.SetSubState(2);
      }
      ai.DriveAway(r);
      // The drive is renewed after 0.6 s at the latest, because the enemy's heading may have
      // changed since the direction was taken.
      ai.stateTimer = now + 0.6;
      return ai.stateMachine.SetSubState(1);
    case 1:
      // Leaving takes 1.1 times the distance at which step 2 hands over. With 24 m the bot starts
      // driving along below 24 m and goes back to leading above 26.4 m.
      if (H > 1.1f * A) {
        lead();
        return ai.stateMachine.SetSubState(2);
      }
      if (GoalActive(ai) && now < ai.stateTimer) return kYield;
      ai.DriveAway(r);
      ai.stateTimer = now + 0.6;
      return kYield;
    case 2:
      if (H >= A) {
        if (!GoalActive(ai)) lead();
        return kYield;
      }
      ai.DriveAway(r);
      ai.stateTimer = now + 0.6;
      return ai.stateMachine.SetSubState(1);
    default: return 0;
  }
}

// Step 0 starts the charge, 1 pursues until contact, and 2 backs away to gain room for the next
// one.
i32 RamAttack(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  if ((ai.aiFlags & 0x04) || !enemy || (ai.aiFlags & (0x01 | 0x20)) || CommonGuard(ai)) return ReturnToRoot(ai);
  // This bit and 0x01 in aiFlags2 below are one-time requests for a new choice. Each is cleared as
  // it is answered; otherwise ramming would end again on the next run.
  if (ai.aiFlags & 0x80) {
    ai.aiFlags = static_cast<u8>(ai.aiFlags & ~0x80);
    return ReturnToRoot(ai);
  }
  if (ai.aiFlags2 & 0x01) {
    ai.aiFlags2 = static_cast<u8>(ai.aiFlags2 & ~0x01);
    return ReturnToRoot(ai);
  }
  const f64 now = g_FrameTimer.gameTime;
  // On a capture objective the bot rams only an enemy standing in one of the mode's zones.
  if ((ai.aiFlags2 & 0x02) && RulesExist()) {
    const i32 mode = ModeNumber();
    bool checked = true, inZone = false;
    if (mode == 1)
      inZone = CarAi::IsInZone(*enemy, kZoneControl);
    else if (mode == 2)
      inZone = CarAi::IsInZone(*enemy, kZoneConquer) || CarAi::IsInZone(*enemy, kZoneRivalry);
    else if (mode == 3 || mode == 14)
      inZone = CarAi::IsInZone(*enemy, kZoneDomination);
    else
      checked = false;
    if (checked && !inZone) {
      // The enemy is dropped by hand, so its change flag goes too and ROOT finds no enemy, which
      // leads it back to the objective.
      ai.aiFlags = static_cast<u8>(ai.aiFlags & ~0x01);
      ai.currentEnemy = kNoEntityHandle;
      ai.enemyChoiceTime = now;
      return ReturnToRoot(ai);
    }
  }
  switch (*sub) {
    case 0:
      ai.SetGoal(PursueGoal(ai, *enemy), true);
      return ai.stateMachine.SetSubState(1);
    case 1: {
      // Contact: the enemy's body touches the car (their boxes overlap within a metre).
      const f32 reach = (DiagonalOf(*ai.car) + DiagonalOf(*enemy)) * 0.5f;
      // 0.36 is 0.6 squared. Diagonals of 5 m and 7 m give a reach of 6 m, and contact counts when
      // the box centres are closer than 3.6 m.
      const bool contact = (BoxCentreOf(*enemy) - BoxCentreOf(*ai.car)).LengthSq() < reach * reach * 0.36f;
      // A bot with a saw in front keeps pushing into its enemy, and is never stuck while it saws.
      if (!ai.outgoingRamBot && EntityIdTable::Get(ai.frontSaw)) {
        if (contact) {
          // Pushing against an enemy looks like being stuck. Refreshing these values during
          // contact keeps the stuck handling and the suicide timer from acting on it.
          ai.stuck = 0;
          ai.stuckTimer = 3.0f;
          ai.suicideTimer = 0.0f;
        }
        if (!GoalActive(ai)) ai.SetGoal(PursueGoal(ai, *enemy), true);
        return kYield;
      }
      if (contact) {
        const f32 size = DiagonalOf(*ai.car);
        // At least 5 m of run-up: a 6 m car backs 5 m, a 10 m car 7.5 m.
        const f32 d = std::max(5.0f, 0.75f * size);
        const Vec3 fwd = ai.Forward().Xyz();
        const Vec3 centre = BoxCentreOf(*ai.car);
        NavigationSystem* nav = NavigationSystem::Get();
        f32 t = 0.0f;
        if (nav && nav->Layer(NAVMESH_MEDIUM).Built() &&
            nav->NavRaycast(NAVMESH_MEDIUM, Vec4(centre, 0.0f), Vec4(centre - fwd * (0.5f * size), 0.0f), &t)) {
          // No room behind on the mesh: off sideways instead.
          RandomDriveRequest aside;
          // Forward crossed with up gives the right-hand side: heading (0, 0, -1) yields (1, 0,
          // 0).
          aside.direction = Vec4(Cross(fwd, Vec3(0, 1, 0)), 0.0f);
          aside.minDeadEndLength = 0.25f * d;
          aside.targetLength = d;
          aside.minRadius = std::min(0.25f * d, 2.0f);
          aside.trimLength = 0.0f;
          ai.DriveAway(aside);
        } else {
          CarAiGoal g;
          g.kind = GOAL_POINT;
          g.position = Vec4(centre - fwd * d, 0.0f);
          ai.SetGoal(g, true);
          // Set after the goal for the straight reverse; step 2 clears it before the next charge.
          ai.reverseWithoutSteering = 1;
        }
        // Bounds the retreat to 2.5 s, so a blocked car charges again instead of waiting for its
        // goal.
        ai.stateTimer = now + 2.5;
        return ai.stateMachine.SetSubState(2);
      }
      if (!GoalActive(ai)) ai.SetGoal(PursueGoal(ai, *enemy), true);
      return kYield;
    }
    case 2:
      if (GoalActive(ai) && now < ai.stateTimer) return kYield;
      ai.reverseWithoutSteering = 0;
      return ai.stateMachine.SetSubState(0);
    default: return 0;
  }
}

// Drives to the spot, then turns on it towards whichever enemy is current. Taking another spot
// raises 0x40, which ends this state through the guard, and ROOT enters it again for the new
// place.
i32 Snipe(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* spot = EntityIdTable::Get(ai.sniperSpot);
  if (CommonGuard(ai) || (ai.aiFlags & (0x01 | 0x40)) || !(ai.weaponFlags & kWeaponSniper) || !spot) return ReturnToRoot(ai);
  EngineEntity* enemy = Enemy(ai);
  switch (*sub) {
    case 0: {
      CarAiGoal g;
      g.kind = GOAL_POINT;
      g.position = Vec4(spot->GetTransform().position, 0.0f);
      g.stopAtEnd = 1;
      ai.SetGoal(g, true);
      return ai.stateMachine.SetSubState(1);
    }
    // Nothing is aimed at until 0x08 is set in aiFlags; up to then the bot just follows its goal.
    case 1: return (ai.aiFlags & 0x08) ? ai.stateMachine.SetSubState(2) : kYield;
    case 2:
      if (enemy) {
        // The goal is replaced only when the kind or the enemy differs, so a turn under way isn't
        // restarted on each run.
        if (ai.goal.kind != GOAL_TURN_TO_ENTITY || ai.goal.entity != enemy->Handle()) ai.SetGoal(FaceGoal(ai, *enemy), true);
        // Refreshed on each run, since the weapon's yaw may differ from when the goal was made.
        ai.goal.faceAngle = (ai.weaponFlags & kWeaponDirectional) ? -ai.mainWeaponYaw : 0.0f;
      } else {
        ai.ApplyGoal(CarAiGoal());
      }
      return kYield;
    default: return 0;
  }
}

// Approaches until the enemy is inside the area radius and can be engaged, then turns on the spot.
// The guard also checks the behaviour itself, so a new behaviour ends this state.
i32 StationaryAttack(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  if (EntityIdTable::Get(ai.leaveAreaTarget) || ai.inWarningVolume || ai.behavior != BEHAVIOR_STATIONARY_SHOOTER ||
      !(ai.driveFlags & kDriveHasWeapon) || !enemy)
    return ReturnToRoot(ai);
  const f32 d2 = (enemy->GetTransform().position - ai.car->GetTransform().position).LengthSq();
  // The range is measured from the car, not from a fixed centre. SetBehavior gives 50 m unless
  // patrolRadius says otherwise.
  const bool inRange = d2 <= ai.areaRadius * ai.areaRadius && ai.CanEngage(enemy);
  switch (*sub) {
    case 0:
      ai.SetGoal(PursueGoal(ai, *enemy), true);
      return ai.stateMachine.SetSubState(1);
    case 1:
      if (inRange) {
        ai.SetGoal(FaceGoal(ai, *enemy), true);
        return ai.stateMachine.SetSubState(2);
      }
      if (!GoalActive(ai)) ai.SetGoal(PursueGoal(ai, *enemy), true);
      return kYield;
    case 2:
      if (!inRange) {
        ai.SetGoal(PursueGoal(ai, *enemy), true);
        return ai.stateMachine.SetSubState(1);
      }
      if (!GoalActive(ai)) ai.SetGoal(FaceGoal(ai, *enemy), true);
      return kYield;
    default: return 0;
  }
}

// Pursues, asks for the delayed suicide once near enough, and keeps pursuing in step 2, where no
// second request is made.
i32 Kamikaze(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  if (!enemy || (ai.aiFlags & 0x01) || CommonGuard(ai)) return ReturnToRoot(ai);
  const f64 now = g_FrameTimer.gameTime;
  switch (*sub) {
    case 0:
      ai.SetGoal(PursueGoal(ai, *enemy), true);
      return ai.stateMachine.SetSubState(1);
    case 1: {
      if (!GoalActive(ai)) ai.SetGoal(PursueGoal(ai, *enemy), true);
      // The chase runs from the start, but the charge isn't set off before fireStartTime.
      if (now < ai.fireStartTime) return kYield;
      const f32 d2 = (enemy->GetTransform().position - ai.car->GetTransform().position).LengthSq();
      // Within 5 m the bot is probably pressed against its enemy, so the stuck and suicide timers
      // are reset as in RamAttack. Between 5 and 10 m the request alone is made.
      if (d2 < 25.0f) {
        ai.stuck = 0;
        ai.stuckTimer = 3.0f;
        ai.suicideTimer = 0.0f;
        ai.car->RequestDelayedSuicide();
        return ai.stateMachine.SetSubState(2);
      }
      if (d2 < 100.0f) {
        ai.car->RequestDelayedSuicide();
        return ai.stateMachine.SetSubState(2);
      }
      return kYield;
    }
    case 2:
      if (!GoalActive(ai)) ai.SetGoal(PursueGoal(ai, *enemy), true);
      return kYield;
    default: return 0;
  }
}

}  // namespace caraistates

using namespace caraistates;


void CarAi::RegisterStates() {
  using Cb = StateMachine::Callback;
  Cb callbacks[STATE_COUNT];
  // An id without a function keeps a null callback but is still registered below, so that ids and
  // table places agree. A new state needs its line here, or it stays null.
  for (Cb& c : callbacks) c = nullptr;
  callbacks[STATE_ROOT] = &Root;
  callbacks[STATE_ATTACK] = &Attack;
  callbacks[STATE_SNIPER_ATTACK] = &SniperAttack;
  callbacks[STATE_DEPLOYER] = &Deployer;
  callbacks[STATE_RAM_ATTACK] = &RamAttack;
  callbacks[STATE_PURSUIT_ATTACK] = &PursuitAttack;
  callbacks[STATE_SNIPE] = &Snipe;
  callbacks[STATE_STATIONARY_ATTACK] = &StationaryAttack;
  callbacks[STATE_KAMIKAZE] = &Kamikaze;
  callbacks[STATE_PATROL] = &Patrol;
  callbacks[STATE_PATROL_BASE] = &PatrolBase;
  callbacks[STATE_EVADE] = &Evade;
  callbacks[STATE_FOLLOW_CHIEF] = &FollowChief;
  callbacks[STATE_RETURN_TO_CHIEF] = &ReturnToChief;
  callbacks[STATE_CAPTURE_CONTROL_POINT] = &CaptureControlPoint;
  callbacks[STATE_CAPTURE_DOMINATION_POINT] = &CaptureDominationPoint;
  callbacks[STATE_ROAM] = &Roam;
  callbacks[STATE_CONQUER] = &Conquer;
  callbacks[STATE_EXPLORE] = &Explore;
  callbacks[STATE_CARAVAN_PATH] = &CaravanPath;
  callbacks[STATE_LEAVE_AREA] = &LeaveArea;
  callbacks[STATE_RETREAT] = &Retreat;
  callbacks[STATE_LEAVE_WARNING_VOLUME] = &LeaveWarningVolume;
  callbacks[STATE_LEAVE_DAMAGING_AREA] = &LeaveDamagingArea;
  callbacks[STATE_LIFT_JACK_TEAMMATE] = &LiftJackTeammate;
  for (i32 id = 0; id < STATE_COUNT; ++id) stateMachine.AddState(static_cast<u32>(id), callbacks[id], CarAiStateName(id));
}

// ---- behaviour set-up ----

void CarAi::SetBehavior(u32 kind, const ScriptTable* P) {
  if (!car) return;
  const f64 now = g_FrameTimer.gameTime;
  const bool params = P && P->IsValid();
  // A bot is given its behaviour once its car is assembled: the parameters below read the car's view.
  RefreshStructure();
  // A leviathan spawned in the leviathan mode is told to invade: it becomes that mode's leviathan.
  if (kind == BEHAVIOR_INVADER && CarAiServices().spawnKind && CarAiServices().spawnKind(*car) == 1 && ModeNumber() == 5)
    kind = BEHAVIOR_LEVIATHAN;
  behavior = kind;
  // Cleared for each new behaviour, so radii, chief or targets of the previous one don't leak into
  // it. The cases below set just what they need.
  areaCentre = Vec4();
  areaRadius = evadeRadius = chiefGuardRadius = kamikazeCriticalHealth = 0.0f;
  fightZone = chief = caravanPath = kNoEntityHandle;
  primaryTarget = kNoEntityHandle;
  canTurnBack = 1;
  moveDirAllowed = ignoreNonPrimaryEnemies = enemiesAreNoObstacles = findLowHpEnemy = outgoingRamBot = retreatForever = 0;
  auto readBool = [&](const char* key, u8& out) {
    bool b = false;
    if (params && P->GetBool(key, b)) out = b ? 1 : 0;
  };
  auto readFloat = [&](const char* key, f32& out) {
    f32 f = 0.0f;
    // Script values are outside input: values that are not finite are refused.
    if (params && P->GetFloat(key, f) && std::isfinite(f)) out = f;
  };
  // A missing key and an id that no longer resolves both give null; the callers then check the
  // type before storing the handle.
  auto readEntity = [&](const char* key) -> EngineEntity* {
    i32 id = -1;
    if (!params || !P->GetInt(key, id)) return nullptr;
    return EntityIdTable::Get(static_cast<EntityHandle>(id));
  };
  const MobDef* mobDef = MobDefAt(car->m_mobIndex);
  const ScriptTable* M = mobDef && mobDef->table.IsValid() ? &mobDef->table : nullptr;
  auto mobBool = [&](const char* key, u8& out) {
    bool b = false;
    if (M && M->GetBool(key, b)) out = b ? 1 : 0;
  };
  const Vec4 here(car->GetTransform().position, 0.0f);
  switch (kind) {
    case BEHAVIOR_BRIGAND: {
      areaCentre = here;
      areaRadius = 50.0f;
      Vec3 c;
      if (params && P->GetVec3("patrolCenter", c) && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z))
        areaCentre = Vec4(c, 0.0f);
      // The mob's evade radius comes first and the spawn table may replace it: 80 from the mob and
      // 120 from the table give 120. A named fight area found below overrides both, along with the
      // patrol values.
      if (f32 f = 0.0f; M && M->GetFloat("evadeRadius", f) && std::isfinite(f)) evadeRadius = f;
      readFloat("patrolRadius", areaRadius);
      readFloat("evadeRadius", evadeRadius);
      // A mob fight area's brigand keeps to the area: its place, reach and inner zone.
      const char* areaName = nullptr;
      CarAiFightArea area;
      if (params && P->GetString("fightArea", areaName) && areaName && *areaName && CarAiServices().fightArea &&
          CarAiServices().fightArea(areaName, &area)) {
        areaCentre = Vec4(area.position, 0.0f);
        areaRadius = area.patrolRadius;
        evadeRadius = area.evadeRadius;
        EngineEntity* zone = EntityIdTable::Get(area.innerArea);
        // Only an outline can serve as the zone. When it is set, UpdateBehavior tests the outline
        // in place of the evade radius.
        fightZone = zone && zone->IsA(PathObject::s_class) ? zone->Handle() : kNoEntityHandle;
      }
      break;
    }
    case BEHAVIOR_COMPANION:
    case BEHAVIOR_KAMIKAZE_COMPANION: {
      i32 id = -1;
      if (!params || !P->GetInt("chiefId", id))
        CORE_LOG(LOG_ERROR, "%.*s:CarAi. not setuped 'chiefId' for behavior 'companion'",
                 static_cast<int>(car->GetName().size()), car->GetName().data() ? car->GetName().data() : "");
      EngineEntity* c = id >= 0 ? EntityIdTable::Get(static_cast<EntityHandle>(id)) : nullptr;
      if (!c || !c->IsA(BaseEntity::s_class)) {
        CORE_LOG(LOG_ERROR, "%.*s:CarAi. cannot find entity with 'chiefId' == %d", static_cast<int>(car->GetName().size()),
                 car->GetName().data() ? car->GetName().data() : "", id);
        // With no chief the bot ends up without a behaviour, and the start of the state machine at
        // the end is skipped.
        behavior = BEHAVIOR_NONE;
        break;
      }
      chief = c->Handle();
      evadeRadius = 150.0f;
      readFloat("evadeRadius", evadeRadius);
      // Copied after the table was read, so a script value of 80 sets both radii to 80. One sends
      // the bot back to its chief, the other widens its search for enemies.
      chiefGuardRadius = evadeRadius;
      fightZone = kNoEntityHandle;
      ClearGoal();
      break;
    }
    case BEHAVIOR_ASSAULT:
    case BEHAVIOR_CONQUER:
    case BEHAVIOR_PVP: {
      areaCentre = here;
      areaRadius = 150.0f;
      const CarAiRulesService& rules = CarAiServices();
      // Without zone callbacks the area stays 150 m around the spawn place.
      if (!rules.zoneCount || !rules.zoneAt) break;
      CarAiZone z;
      // Conquer: the first conquer point, then the first rivalry point in its place.
      if (kind != BEHAVIOR_ASSAULT) {
        for (u32 zoneKind : {static_cast<u32>(kZoneConquer), static_cast<u32>(kZoneRivalry)}) {
          if (rules.zoneCount(zoneKind) > 0 && rules.zoneAt(zoneKind, 0, &z)) {
            areaCentre = Vec4(z.position, 0.0f);
            areaRadius = z.radius;
          }
        }
      }
      // Assault: the first live friendly control point on the car's layers, a little beyond its radius.
      if (kind != BEHAVIOR_CONQUER) {
        const u32 n = rules.zoneCount(kZoneControl);
        for (u32 i = 0; i < n; ++i) {
          if (!rules.zoneAt(kZoneControl, i, &z) || (z.layerMask & car->m_layerMask) == 0) continue;
          EngineEntity* point = EntityIdTable::Get(z.entity);
          if (!point || point->IsRemoved() || !point->IsA(BaseEntity::s_class) ||
              GetEntitiesRelationship(car, point) != static_cast<u8>(Game::ERelationshipKind::Friend))
            continue;
          areaCentre = Vec4(z.position, 0.0f);
          // A radius of 60 m gives 72 m; one of 30 m would give 36 m and is raised to 50 m.
          areaRadius = std::max(1.2f * z.radius, 50.0f);
          break;
        }
      }
      break;
    }
    case BEHAVIOR_WEAPON_TEST: ClearGoal(); break;
    case BEHAVIOR_INVADER:
    case BEHAVIOR_LEVIATHAN:
      if (params) {
        EngineEntity* t = readEntity("primaryEnemyEntityId");
        primaryTarget = t && t->IsA(BaseEntity::s_class) ? t->Handle() : kNoEntityHandle;
        mobBool("ignoreNonPrimaryEnemies", ignoreNonPrimaryEnemies);
        readBool("ignoreNonPrimaryEnemies", ignoreNonPrimaryEnemies);
        if (EngineEntity* pt = EntityIdTable::Get(primaryTarget)) {
          // The target is written into memory as if just seen and hurt, so the bot knows it
          // without having met it.
          if (EnemyMemory* memory = EnemyMemory::Get(car); memory && memory->IsRememberable(pt)) {
            EnemyMemory::Entry& e = memory->FindOrAdd(pt);
            e.damage += 1.0f;
            e.lastSeen = e.lastHurt = now;
          }
        }
        // An unarmed bot can hurt its one target only by touching it, so enemies must not be
        // steered around.
        if (ignoreNonPrimaryEnemies && !(driveFlags & kDriveHasWeapon)) enemiesAreNoObstacles = 1;
      }
      break;
    case BEHAVIOR_CARAVAN:
      if (params) {
        EngineEntity* path = readEntity("caravanPathEntityId");
        caravanPath = path && path->IsA(PathObject::s_class) ? path->Handle() : kNoEntityHandle;
        readBool("caravanCanMoveBack", moveDirAllowed);
        readBool("caravanCanTurnBack", canTurnBack);
      }
      break;
    case BEHAVIOR_CARAVAN_HUNTER:
      mobBool("ignoreNonPrimaryEnemies", ignoreNonPrimaryEnemies);
      readBool("ignoreNonPrimaryEnemies", ignoreNonPrimaryEnemies);
      break;
    case BEHAVIOR_RETREAT: {
      Vec3 c;
      if (params && P->GetVec3("retreatPoint", c) && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z))
        areaCentre = Vec4(c, 0.0f);
      f32 t = 30.0f;
      readFloat("retreatTime", t);
      readBool("retreatForever", retreatForever);
      // Without a retreatTime the retreat lasts 30 s from now.
      retreatEndTime = now + t;
      break;
    }
    case BEHAVIOR_SNIPER:
      if (params) {
        EngineEntity* spot = readEntity("sniperSpotId");
        designatedSniperSpot = spot && spot->IsA(AiAnchor::s_class) ? spot->Handle() : kNoEntityHandle;
      }
      break;
    case BEHAVIOR_STATIONARY_SHOOTER:
      if (params) {
        areaRadius = 50.0f;
        readFloat("patrolRadius", areaRadius);
      }
      break;
    case BEHAVIOR_DOMINATION:
    case BEHAVIOR_EXPLORER:
    case BEHAVIOR_HUNTER:
    case BEHAVIOR_KAMIKAZE: break;
    default:
      // Switching off also drops the goal, the enemy and the related flags, so that nothing is
      // acted on afterwards.
      behavior = BEHAVIOR_NONE;
      ClearGoal();
      aiFlags = static_cast<u8>(aiFlags & ~(0x01 | 0x08));
      currentEnemy = kNoEntityHandle;
      enemyChoiceTime = now;
      break;
  }
  mobBool("findLowHpEnemy", findLowHpEnemy);
  // Kilometres per hour to metres per second: a limit of 36 becomes 10.
  if (f32 kmh = 0.0f; M && M->GetFloat("speed_limit", kmh) && std::isfinite(kmh)) speedLimit = kmh * 0.2777778f;
  readBool("findLowHpEnemy", findLowHpEnemy);
  readFloat("kamikaze_critical_health", kamikazeCriticalHealth);
  readBool("outgoing_ram_bot", outgoingRamBot);
  // Bots with neither gun nor deployer, and those with a saw, fight by contact; avoiding enemies
  // would keep them from hitting.
  if ((!(driveFlags & kDriveHasWeapon) && !(weaponFlags & kWeaponDeployer)) || (weaponFlags & kWeaponSaw))
    enemiesAreNoObstacles = 1;
  if (behavior != BEHAVIOR_NONE) {
    // Starts from ROOT whatever state was active, because the old state's choice was made for
    // other parameters.
    stateMachine.SetState(STATE_ROOT);
    Wake();
  }
}

// ---- situation ----

bool CarAi::CanChaseTarget(EngineEntity* target) const {
  if (!target) return false;
  const bool targetFlies = target->IsA(Car::s_class) && static_cast<Car*>(target)->CountActivePropellers() > 0;
  if (IsFlying()) return targetFlies;
  if (targetFlies) return false;
  return true;
}

namespace caraistates {
// Context handed through the car walk as a plain pointer; it must outlive the walk. With bestSq at
// the largest float, the first match is always taken.
struct CaravanSearch {
  const CarAi* ai;
  Car* best = nullptr;
  f32 bestSq = FLT_MAX;
};
// Returns true in each case so that the walk goes on to the last car. Distance is horizontal, and
// on a tie the car met first stays.
bool CaravanVisit(EngineEntity* e, void* context) {
  CaravanSearch& x = *static_cast<CaravanSearch*>(context);
  if (!e || e == x.ai->car || !e->IsA(Car::s_class) || e->IsRemoved() || Hidden(*e)) return true;
  if ((e->m_layerMask & x.ai->car->m_layerMask) == 0) return true;
  if (GetEntitiesRelationship(x.ai->car, e) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return true;
  Car* other = static_cast<Car*>(e);
  if (other->m_ai.behavior != BEHAVIOR_CARAVAN) return true;
  const Vec3 d = other->GetTransform().position - x.ai->car->GetTransform().position;
  const f32 sq = d.x * d.x + d.z * d.z;
  if (sq < x.bestSq) {
    x.bestSq = sq;
    x.best = other;
  }
  return true;
}
struct TeammateSearch {
  const CarAi* ai;
  f32 radiusSq;
  Car* best = nullptr;
  f32 bestSq = FLT_MAX;
};
bool TeammateVisit(EngineEntity* e, void* context) {
  TeammateSearch& x = *static_cast<TeammateSearch*>(context);
  if (!e || e == x.ai->car || !e->IsA(Car::s_class) || e->IsRemoved()) return true;
  if (GetEntitiesRelationship(x.ai->car, e) != static_cast<u8>(Game::ERelationshipKind::Friend)) return true;
  Car* other = static_cast<Car*>(e);
  // The callback's absence makes Overturned false, so no teammate is then found.
  if (!Overturned(*other)) return true;
  const Vec3 d = other->GetTransform().position - x.ai->car->GetTransform().position;
  const f32 sq = d.x * d.x + d.z * d.z;
  if (sq <= x.radiusSq && sq < x.bestSq) {
    x.bestSq = sq;
    x.best = other;
  }
  return true;
}
}  // namespace caraistates

Car* CarAi::FindNearestOverturnedTeammate() const {
  f32 radius = -1.0f;
  if (!car || !CarAiServices().liftTeammates || !Gameplay().forEachCar) return nullptr;
  CarAiServices().liftTeammates(&radius);
  // Written as a negated comparison so that a radius that isn't a number is refused as well as the
  // untouched -1.
  if (!(radius >= 0.0f)) return nullptr;
  TeammateSearch x{this, radius * radius};
  Gameplay().forEachCar(car->World(), &TeammateVisit, &x);
  return x.best;
}

// Matches by place, not by id: areaCentre must be a copy of the point's centre, equal within a
// millimetre on each axis. Returns -1 when none fits.
i32 CarAi::FindHomeDominationPoint() const {
  const CarAiRulesService& rules = CarAiServices();
  if (!rules.dominationPointCount || !rules.dominationPointCentre) return -1;
  const u32 n = rules.dominationPointCount();
  for (u32 i = 0; i < n; ++i) {
    const Vec3 c = rules.dominationPointCentre(i);
    if (std::fabs(c.x - areaCentre.x) < 0.001f && std::fabs(c.y - areaCentre.y) < 0.001f &&
        std::fabs(c.z - areaCentre.z) < 0.001f)
      return static_cast<i32>(i);
  }
  return -1;
}

// Whether the bot itself is fit to help: lifting switched on, wheels on the ground, not
// overturned, and the rules allowing it.
bool CarAi::CanLiftTeammates() const {
  if (!car || !CarAi_CanLiftOverturned.Int() || IsFlying() || Overturned(*car)) return false;
  f32 radius = 0.0f;
  return CarAiServices().liftTeammates && CarAiServices().liftTeammates(&radius);
}

bool CarAi::IsLiftTargetInRange() const {
  EngineEntity* e = EntityIdTable::Get(liftTarget);
  if (!car || !e || e->IsRemoved() || !e->IsA(Car::s_class) || !CarAiServices().liftTeammates) return false;
  const Car& other = *static_cast<const Car*>(e);
  if (!Overturned(other) || (CarAiServices().isBeingLifted && CarAiServices().isBeingLifted(other))) return false;
  f32 radius = -1.0f;
  CarAiServices().liftTeammates(&radius);
  // Without gameplay rules there is no lift radius.
  if (!(radius >= 0.0f)) return false;
  // Height counts here, unlike in the search for a teammate, and a distance equal to the radius is
  // still in range.
  return (other.GetTransform().position - car->GetTransform().position).LengthSq() <= radius * radius;
}

Car* CarAi::FindNearestEnemyCaravan() const {
  if (!car || !Gameplay().forEachCar) return nullptr;
  CaravanSearch x{this};
  Gameplay().forEachCar(car->World(), &CaravanVisit, &x);
  return x.best;
}

Vec4 CarAi::GetGuardPosition() const {
  if (behavior == BEHAVIOR_COMPANION)
    if (EngineEntity* c = EntityIdTable::Get(chief)) return Vec4(c->GetTransform().position, 0.0f);
  return Position();
}

// Decides whether the last choice stands. It writes nothing, so enemyChoiceTime keeps the moment
// of the choice and the ages below grow until a new one is made.
bool CarAi::KeepCurrentEnemy() {
  EngineEntity* enemy = EntityIdTable::Get(currentEnemy);
  if (!ValidCandidate(*this, enemy)) return false;
  const bool companion = behavior == BEHAVIOR_COMPANION;
  const f32 S = GetShotDistance();
  Vec4 anchor = Position();
  f32 reach = S + (companion ? chiefGuardRadius : S);
  if (companion)
    if (EngineEntity* c = EntityIdTable::Get(chief)) anchor = Vec4(c->GetTransform().position, 0.0f);
  const f64 now = g_FrameTimer.gameTime;
  if (behavior == BEHAVIOR_PVP) {
    EnemyMemory* memory = EnemyMemory::Get(car);
    bool anySeen = false, currentSeen = false;
    if (memory)
      for (const EnemyMemory::Entry& e : memory->entries)
        if (now - e.lastSpotted < 0.1) {
          anySeen = true;
          if (e.enemy == currentEnemy) currentSeen = true;
        }
    if (anySeen && !currentSeen) return false;
  } else {
    if (HorizontalDist(anchor.Xyz(), enemy->GetTransform().position) < reach) return false;
    const f64 t = std::max(now - enemyChoiceTime, 0.0);
    if ((companion || behavior == BEHAVIOR_KAMIKAZE_COMPANION) && t >= 5.0) return false;
    // An invader out of reach of a base gives it up after 2 s for a new choice.
    if (behavior == BEHAVIOR_INVADER && enemy->IsA(DvBaseEntity::s_class) && t >= 2.0) return false;
  }
  // A bot that can't shoot or deploy holds on only to a target it can physically follow.
  return (driveFlags & kDriveHasWeapon) || (weaponFlags & kWeaponDeployer) || CanChaseTarget(enemy);
}

// Sources are tried in order of authority: the scripted enemy, the exclusive primary target, the
// present enemy, then memory or sight, players' cars and last the primary target or a caravan. A
// change raises 0x01, which makes the combat states return to ROOT.
EntityHandle CarAi::UpdateCurrentEnemy() {
  const f64 now = g_FrameTimer.gameTime;
  EnemyMemory* memory = EnemyMemory::Get(car);
  // The chief's knowledge is merged first, so a companion can react to enemies that only its chief
  // has met.
  if (EngineEntity* c = EntityIdTable::Get(chief); c && memory) memory->AbsorbFrom(c);
  EngineEntity* result = nullptr;
  EngineEntity* scripted = EntityIdTable::Get(scriptedEnemy);
  if (ValidCandidate(*this, scripted)) {
    result = scripted;
  } else if (!aggressive) {
    aiFlags = static_cast<u8>(aiFlags & ~0x01);
    currentEnemy = kNoEntityHandle;
    enemyChoiceTime = now;
    return kNoEntityHandle;
  } else if (ignoreNonPrimaryEnemies && primaryTarget != kNoEntityHandle) {
    EngineEntity* pt = EntityIdTable::Get(primaryTarget);
    result = ValidCandidate(*this, pt) ? pt : nullptr;
  } else {
    // Returns early without touching enemyChoiceTime, which KeepCurrentEnemy needs to measure how
    // long the choice has stood.
    if (KeepCurrentEnemy()) return currentEnemy;
    if (behavior == BEHAVIOR_CARAVAN_HUNTER && ignoreNonPrimaryEnemies) result = FindNearestEnemyCaravan();
  }
  if (!result && aggressive && !ValidCandidate(*this, scripted) && !(ignoreNonPrimaryEnemies && primaryTarget != kNoEntityHandle)) {
    const bool companion = behavior == BEHAVIOR_COMPANION;
    const f32 S = GetShotDistance();
    const Vec4 anchor = GetGuardPosition();
    // With a shot distance of 100 m most bots search 200 m around themselves, while a companion
    // with a guard radius of 150 m searches 250 m around its chief. Seeking the lowest health
    // lifts the limit.
    const f32 R = S + (companion ? chiefGuardRadius : S);
    const f32 limit = findLowHpEnemy ? FLT_MAX : R * R;
    const bool pvpArmed = behavior == BEHAVIOR_PVP && (weaponFlags & kWeaponArmed);
    const EngineEntity* chiefEntity = EntityIdTable::Get(chief);
    f64 bestKnown = now - 30.0;
    f32 bestValue = limit;
    bool bestLowered = false;
    if (memory && !pvpArmed) {
      for (const EnemyMemory::Entry& e : memory->entries) {
        // Invaders and leviathans take the primary target only when nothing else is found; it
        // comes back as a fallback below.
        if ((behavior == BEHAVIOR_INVADER || behavior == BEHAVIOR_LEVIATHAN) && e.enemy == primaryTarget) continue;
        EngineEntity* t = EntityIdTable::Get(e.enemy);
        if (!ValidCandidate(*this, t)) continue;
        const bool unarmed = !(driveFlags & kDriveHasWeapon) && !(weaponFlags & kWeaponDeployer) &&
                             behavior != BEHAVIOR_KAMIKAZE && behavior != BEHAVIOR_KAMIKAZE_COMPANION;
        // For an unarmed bot the question is whether it can follow the target; for an armed one
        // the target's definition decides.
        const bool lowered = unarmed ? !CanChaseTarget(t) : LoweredForAi(*t);
        const i32 mode = ModeNumber();
        if (lowered && (mode == 1 || mode == 3 || mode == 14)) continue;
        // A low-priority target may be picked when there is nothing yet, but it never replaces an
        // ordinary one.
        if (lowered && result && !bestLowered) continue;
        // A companion fights only what its radar or its chief's shows.
        if ((companion || behavior == BEHAVIOR_KAMIKAZE_COMPANION) && !IsEntityVisibleOnRadar(t, car) &&
            !(chiefEntity && IsEntityVisibleOnRadar(t, chiefEntity)))
          continue;
        f32 v;
        if (findLowHpEnemy) {
          const HealthComponent* h = HealthComponentType::Get(t);
          // A target without a health component counts as 0 and thus sorts ahead of those with
          // health left.
          v = h ? h->Health() : 0.0f;
        } else {
          v = (t->GetTransform().position - anchor.Xyz()).LengthSq();
        }
        if (!(e.lastSeen > now - 30.0) || !(v < limit)) continue;
        // The fresher sighting wins, but within one second the smaller value does. If the best was
        // seen at 10.0 s from 50 m and another at 9.5 s from 30 m, the second wins with 900
        // against 2500, and 9.5 s becomes the time to beat.
        if (e.lastSeen > bestKnown || (e.lastSeen > bestKnown - 1.0 && v < bestValue)) {
          result = t;
          bestKnown = e.lastSeen;
          bestValue = v;
          bestLowered = lowered;
        }
      }
    } else if (pvpArmed) {
      // The random pick among the enemies seen this frame, else among the players' enemy cars; at the
      // lowest difficulty bots are picked before human players whenever there is one.
      constexpr u32 kMax = EnemyMemory::kMaxEntries > 32 ? EnemyMemory::kMaxEntries : 32;
      EntityHandle seen[kMax];
      bool notHuman[kMax];
      u32 count = 0;
      auto consider = [&](EngineEntity* t) {
        if (count >= kMax || !ValidCandidate(*this, t) ||
            GetEntitiesRelationship(car, t) != static_cast<u8>(Game::ERelationshipKind::Enemy))
          return;
        const i32 slot = Gameplay().controllingPlayer ? Gameplay().controllingPlayer(t) : -1;
        // An entity with no controlling player counts as not human, just like a player slot run by
        // a bot.
        notHuman[count] = slot < 0 || (Gameplay().playerIsBot && Gameplay().playerIsBot(slot));
        seen[count++] = t->Handle();
      };
      if (memory)
        for (const EnemyMemory::Entry& e : memory->entries)
          if (e.lastSpotted >= now - g_FrameTimer.gameDelta) consider(EntityIdTable::Get(e.enemy));
      if (count == 0 && Gameplay().playerEntity)
        for (i32 slot = 0; slot < 32; ++slot) {
          EngineEntity* p = Gameplay().playerEntity(slot);
          if (p && p != car && p->IsA(Car::s_class)) consider(p);
        }
      if (ai_difficulty.Int() == 0) {
        u32 kept = 0;
        for (u32 i = 0; i < count; ++i)
          if (notHuman[i]) seen[kept++] = seen[i];
        if (kept > 0) count = kept;
      }
      if (count > 0) result = EntityIdTable::Get(seen[SharedRandom::NextIndex(count)]);
    }
    // Hunters and kamikazes fall back to the players' cars.
    if (!result && (behavior == BEHAVIOR_HUNTER || behavior == BEHAVIOR_KAMIKAZE) && Gameplay().playerEntity) {
      f32 best = FLT_MAX;
      const i32 mode = ModeNumber();
      for (i32 slot = 0; slot < 32; ++slot) {
        EngineEntity* p = Gameplay().playerEntity(slot);
        if (!p || p == car || !p->IsA(Car::s_class) || !ValidCandidate(*this, p)) continue;
        if (GetEntitiesRelationship(car, p) != static_cast<u8>(Game::ERelationshipKind::Enemy)) continue;
        const bool lowered = !(driveFlags & kDriveHasWeapon) && !(weaponFlags & kWeaponDeployer) &&
                             behavior != BEHAVIOR_KAMIKAZE && !CanChaseTarget(p);
        if (lowered && (mode == 1 || mode == 3 || mode == 14) && result && !bestLowered) continue;
        f32 v;
        if (findLowHpEnemy) {
          const HealthComponent* h = HealthComponentType::Get(p);
          v = h ? h->Health() : 0.0f;
        } else {
          v = (p->GetTransform().position - car->GetTransform().position).LengthSq();
        }
        if (v < best) {
          best = v;
          result = p;
          bestLowered = lowered;
        }
      }
    }
  }
  // Reached by invaders whose memory held nothing else, and a second look at the exclusive primary
  // target.
  if (!result) {
    EngineEntity* pt = EntityIdTable::Get(primaryTarget);
    if (ValidCandidate(*this, pt)) result = pt;
  }
  if (!result && behavior == BEHAVIOR_CARAVAN_HUNTER) result = FindNearestEnemyCaravan();
  const EntityHandle handle = result ? result->Handle() : kNoEntityHandle;
  if (!result)
    aiFlags = static_cast<u8>(aiFlags & ~0x01);
  else if (handle != currentEnemy)
    aiFlags |= 0x01;
  currentEnemy = handle;
  enemyChoiceTime = now;
  return handle;
}

// Keeps the bot's handle and the anchor's occupant in agreement: whoever changes one must change
// the other, or a spot stays taken by a bot that has left it.
void CarAi::UpdateSniperSpot() {
  auto anchorOf = [](EntityHandle h) -> AiAnchor* {
    EngineEntity* e = EntityIdTable::Get(h);
    return e && !e->IsRemoved() && e->IsA(AiAnchor::s_class) ? static_cast<AiAnchor*>(e) : nullptr;
  };
  auto take = [&](AiAnchor& spot) {
    // The old spot is released before the new handle overwrites it; afterwards there would be no
    // way to find it.
    if (AiAnchor* held = anchorOf(sniperSpot)) held->occupant = kNoEntityHandle;
    sniperSpot = spot.Handle();
    spot.occupant = car->Handle();
    aiFlags |= 0x40;
  };
  // A bot that has lost its sniper weapon gives its spot back, so that another can use it.
  if (!car || !(weaponFlags & kWeaponSniper)) {
    if (AiAnchor* held = anchorOf(sniperSpot)) held->occupant = kNoEntityHandle;
    sniperSpot = kNoEntityHandle;
    return;
  }
  const i32 group = car->RelationshipGroup();
  AiAnchor* designated = anchorOf(designatedSniperSpot);
  // A designated spot replaces a nearer one already held, but only when it is free and of the same
  // group. Comparing handles avoids taking the same spot again.
  if (designated && designated->Handle() != sniperSpot && designated->IsFree() && designated->RelationshipGroup() == group) {
    take(*designated);
    return;
  }
  if (anchorOf(sniperSpot)) return;
  const Vec3 c = BoxCentreOf(*car);
  AiAnchor* best = nullptr;
  f32 bestSq = FLT_MAX;
  for (AiAnchor* a : AiAnchor::All()) {
    if (a->IsRemoved() || a->RelationshipGroup() != group || !a->IsFree()) continue;
    const Vec3 p = a->GetTransform().position;
    const f32 sq = (p.x - c.x) * (p.x - c.x) + (p.z - c.z) * (p.z - c.z);
    // The limit is 1000 m, squared, measured horizontally from the car's box centre.
    if (sq < 1.0e6f && sq < bestSq) {
      bestSq = sq;
      best = a;
    }
  }
  if (best) take(*best);
}

// The order counts: enemy and spot first, since the flags depend on them, then the areas, and the
// state machine last, so that its guards read this update's values.
void CarAi::UpdateBehavior() {
  if (behavior == BEHAVIOR_NONE || behavior == BEHAVIOR_WEAPON_TEST) return;
  UpdateCurrentEnemy();
  UpdateSniperSpot();
  // These three describe the present moment and are worked out anew below. 0x01 and 0x40 are left
  // alone because they wait for ROOT to answer them.
  aiFlags = static_cast<u8>(aiFlags & ~(0x04 | 0x10 | 0x20));
  if (EngineEntity* e = EntityIdTable::Get(currentEnemy); e && e->IsA(Car::s_class) &&
                                                          static_cast<Car*>(e)->m_ai.behavior == BEHAVIOR_CARAVAN)
    aiFlags |= 0x10;
  if (kamikazeCriticalHealth > 0.0f) {
    // Meant for a bot with no other way to fight. With a threshold of 0.25, 20 of 100 health gives
    // 0.2 and sets 0x20, provided gun, deployer, spear and front saw are all gone.
    const HealthComponent* h = HealthComponentType::Get(car);
    if (h && h->MaxHealth() > 0.0f && h->Health() / h->MaxHealth() < kamikazeCriticalHealth &&
        !(driveFlags & kDriveHasWeapon) && !(weaponFlags & (kWeaponDeployer | kWeaponSpear)) && !EntityIdTable::Get(frontSaw))
      aiFlags |= 0x20;
  }
  // The forbidden area the bot stands in is the one to leave.
  leaveAreaTarget = CarAiServices().forbiddenAreaAt ? CarAiServices().forbiddenAreaAt(car->GetTransform().position)
                                                    : kNoEntityHandle;
  // The teammate to lift: kept while in reach, else the nearest overturned one.
  if (CanLiftTeammates()) {
    // Dropping the handle first lets the next lines search at once, so a teammate back on its
    // wheels is replaced in the same update.
    if (!IsLiftTargetInRange()) liftTarget = kNoEntityHandle;
    if (!EntityIdTable::Get(liftTarget)) {
      Car* t = FindNearestOverturnedTeammate();
      liftTarget = t ? t->Handle() : kNoEntityHandle;
    }
  } else {
    liftTarget = kNoEntityHandle;
  }
  // The area is remembered by OnDamaged and forgotten here as soon as the bot is outside it.
  if (!IsInsideDamagingArea()) damagingArea = kNoEntityHandle;
  // Listed by a warning volume of the world: the way out is the volume's.
  {
    Vec3 exitDirection;
    f32 exitDistance = 0.0f;
    // Only the yes or no is kept; the direction and distance are passed because the call fills
    // them.
    inWarningVolume = CarAiServices().warningVolumeExit && CarAiServices().warningVolumeExit(*car, &exitDirection, &exitDistance);
  }
  const Vec3 pos = car->GetTransform().position;
  if (behavior == BEHAVIOR_BRIGAND) {
    EngineEntity* zone = EntityIdTable::Get(fightZone);
    if (zone && zone->IsA(PathObject::s_class)) {
      // With an outline the radius isn't looked at, even if it is set. Without one, a radius of 0
      // means the brigand may go anywhere.
      if (!PathOutlineContains(static_cast<const PathObject*>(zone)->Path(), pos)) aiFlags |= 0x04;
    } else if (evadeRadius > 0.0f && HorizontalDist(pos, areaCentre.Xyz()) > evadeRadius) {
      aiFlags |= 0x04;
    }
  } else if (behavior == BEHAVIOR_COMPANION) {
    // Measured from the chief's present place, so the limit travels with it. A chief that is gone
    // raises no flag here; ROOT ends the behaviour.
    if (EngineEntity* c = EntityIdTable::Get(chief); c && HorizontalDist(pos, c->GetTransform().position) > evadeRadius)
      aiFlags |= 0x04;
  } else {
    UpdateDominationArea();
  }
  stateMachine.Run();
}

// Records who hurt the bot and what area did it. It changes no state itself; the next
// UpdateBehavior draws the consequences.
void CarAi::OnDamaged(const DamageInfo& damage) {
  if (!car) return;
  EngineEntity* attacker = EntityIdTable::Get(damage.attackerHandle);
  // Only entities that AI aggression may target are remembered; damage of kind 0x08 counts only from
  // a player's car.
  const bool aggroTarget = attacker && AggroTargetComponentType::Get(attacker) != nullptr;
  const bool kindCounts = !damage.Has(0x08u) ||
                          (attacker && attacker->IsA(Car::s_class) && GetEntityPlayerIndex(attacker) >= 0);
  if (attacker && attacker != car && aggroTarget && kindCounts &&
      GetEntitiesRelationship(car, attacker) != static_cast<u8>(Game::ERelationshipKind::Friend)) {
    if (EnemyMemory* memory = EnemyMemory::Get(car)) {
      const i32 slot = GetEntityPlayerIndex(car);
      // Damage to a player's car from a non-player counts as 0. The attacker is still remembered
      // as seen, but lastHurt isn't touched.
      const f32 amount = slot >= 0 && GetEntityPlayerIndex(attacker) < 0 ? 0.0f : damage.amount;
      if (memory->IsRememberable(attacker)) {
        EnemyMemory::Entry& e = memory->FindOrAdd(attacker);
        e.damage += amount;
        e.lastSeen = g_FrameTimer.gameTime;
        if (amount > 0.0f) e.lastHurt = g_FrameTimer.gameTime;
      }
    }
  }
  EngineEntity* dealer = EntityIdTable::Get(damage.dealerHandle);
  // Without a separate dealer the attacker stands in, so that the timer and the area lookup below
  // have something to ask.
  if (!dealer) dealer = attacker;
  // Damage from a player shows that the bot is in a fight, which restarts its suicide countdown.
  if (dealer && GetEntityPlayerIndex(dealer) >= 0) suicideTimer = 0.0f;
  // The area that hurts the bot; a nearer one already known stays.
  EngineEntity* area = dealer && CarAiServices().damagingAreaOf ? CarAiServices().damagingAreaOf(*dealer) : nullptr;
  if (area && area->Handle() != damagingArea) {
    const Vec3 c = car->GetTransform().TransformPoint((car->m_localBoundsMin + car->m_localBoundsMax) * 0.5f);
    auto flat = [&](const EngineEntity& e) {
      const Vec3 p = e.GetTransform().position;
      return (p.x - c.x) * (p.x - c.x) + (p.z - c.z) * (p.z - c.z);
    };
    const EngineEntity* current = EntityIdTable::Get(damagingArea);
    // Replaced only by a strictly nearer area, measured horizontally from the car's box centre; a
    // known area whose entity is gone gives way to any.
    if (!current || flat(*current) > flat(*area)) damagingArea = area->Handle();
  }
}
