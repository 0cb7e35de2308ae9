// The two longer combat states. SNIPER_ATTACK keeps a long-range main weapon at its range: it backs out
// of the blind spot around the bot with the route's end in clear line with the enemy, climbs or
// re-enters the 3D mesh while flying, and takes one side step per reload. DEPLOYER brings the bot to
// where its deployer skill can place towards the enemy and then keeps it between the skill's ranges.
// Aiming, firing and the placing itself belong to the weapon update and the skill.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavRouteChecks.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiStateParts.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/GameEntity/GameEntityServices.h"

// Turns the situation around the bot into goals and drives, one numbered step at a time. Each call
// measures the bot and its enemy afresh, checks the guards that hand control back to ROOT, and
// then either sets a goal and yields or changes step. What lasts between calls sits in CarAi: the
// goal, stateTimer, sidestepUsed. SniperAttack branches on the snapshot from Measure and acts
// through BackOff, Pursue and PointGoalAt, while Deployer asks the skill for its ranges and drives
// with its own local helper.
extern CVar car_aiSniperBlindSpotRange;

namespace caraistates {
namespace {
constexpr i32 kYield = StateMachine::kYield;
constexpr f32 kMinBackOff = 5.0f;

// Snapshot taken once per SniperAttack call, so the branches of a step judge the same distances. D
// is the distance between the box centres, D2 its square and S the shot distance.
struct SniperView {
  EngineEntity* enemy = nullptr;
  Vec3 centre, enemyCentre;
  f32 S = 0.0f, D2 = 0.0f, D = 0.0f;
  bool inReach = false, canShoot = false, inBlindSpot = false, facing = false;
  bool recharging = false, anyHit = false, misplaced = false, canSidestep = false, flying = false;
  f32 rechargeLeft = 0.0f;
  f32 blindSpot = 15.0f;
  Vec3 toEnemyH;
  // The 3D mesh, measured only while flying over a ready mesh.
  bool outsideMesh = false, lowDown = false, roomUp = false;
  // Both stay 0 while the bot is outside the mesh, which is why step 3 asks for the sector half
  // size again before steering back in.
  f32 h = 0.0f, up = 0.0f;
};

CarPart* MainWeapon(const CarAi& ai) {
  EngineEntity* w = EntityIdTable::Get(ai.primaryWeapon);
  return w && w->IsA(CarPart::s_class) && !w->IsRemoved() ? static_cast<CarPart*>(w) : nullptr;
}

SniperView Measure(CarAi& ai, EngineEntity& enemy) {
  SniperView v;
  v.enemy = &enemy;
  v.centre = BoxCentreOf(*ai.car);
  v.enemyCentre = BoxCentreOf(enemy);
  v.S = ai.GetShotDistance();
  v.D2 = (v.enemyCentre - v.centre).LengthSq();
  v.D = std::sqrt(v.D2);
  const f32 minD = ai.GetMinShotDistance();
  // 1.21 is 1.1 squared, so the comparison needs no root: with a shot distance of 100 m the enemy
  // is in reach up to 110 m.
  v.inReach = v.D2 <= 1.21f * v.S * v.S && ai.CanEngage(&enemy);
  v.canShoot = v.inReach && v.D2 >= minD * minD;
  const MobDef* def = MobDefAt(ai.car->m_mobIndex);
  v.blindSpot = def ? def->sniperBlindSpotRange : car_aiSniperBlindSpotRange.Float();
  v.inBlindSpot = v.D2 < v.blindSpot * v.blindSpot;
  const Vec3 fwdH = HorizontalUnit(ai.Forward().Xyz());
  v.toEnemyH = HorizontalUnit(v.enemyCentre - v.centre);
  // An enemy straight above or below has no horizontal direction. The bot's own heading stands in,
  // so it counts as facing the enemy.
  if (v.toEnemyH.LengthSq() == 0.0f) v.toEnemyH = fwdH;
  // A dot product above 0.99 means within about 8 degrees of the enemy's bearing.
  v.facing = Dot(v.toEnemyH, fwdH) > 0.99f;
  if (CarPart* w = MainWeapon(ai); w && CarAiWeapons().recharging) v.recharging = CarAiWeapons().recharging(*w, &v.rechargeLeft);
  v.anyHit = ai.CanAnyWeaponHitEnemy();
  // The bot already points at the enemy with a loaded weapon and still nothing can hit, so turning
  // won't help and it has to move.
  v.misplaced = !v.recharging && v.facing && !v.anyHit;
  v.flying = ai.IsFlying();
  v.canSidestep = (CarAiServices().canStrafe && CarAiServices().canStrafe(*ai.car)) || v.flying;
  const CarAiFlightService& f = CarAiFlight();
  if (v.flying && f.ready && f.ready(*ai.car) && f.isPointInside) {
    v.outsideMesh = !f.isPointInside(*ai.car, v.centre);
    if (!v.outsideMesh && f.traceFreeDistance) {
      v.h = f.minSectorHalfSize ? f.minSectorHalfSize(*ai.car) : 0.0f;
      v.up = f.traceFreeDistance(*ai.car, v.centre, Vec3(0, 1, 0));
      const f32 down = f.traceFreeDistance(*ai.car, v.centre, Vec3(0, -1, 0));
      v.lowDown = down < 0.5f * v.S;
      // A climb stops h below the ceiling and must itself be longer than h. With h = 2 and 10 m
      // free above, the climb is 8 m.
      v.roomUp = v.up - v.h > v.h;
    }
  }
  return v;
}

// Backs off `length` metres along `direction`, the route's end keeping a clear ground line to the enemy.
void BackOff(CarAi& ai, const SniperView& v, f32 length, const Vec3& direction) {
  StraightLineCheck line(Vec4(v.enemyCentre, 1.0f), ai.navMeshType);
  RandomDriveRequest r;
  r.targetLength = length;
  r.minDeadEndLength = 0.25f * length;
  r.minRadius = std::min(0.25f * length, 2.0f);
  r.trimLength = 0.0f;
  r.direction = Vec4(direction, 0.0f);
  r.check = &line;
  r.retryWithoutCheck = 1;
  ai.DriveAway(r);
}
void Pursue(CarAi& ai, const EngineEntity& enemy, bool projectTo3d) {
  CarAiGoal g = PursueGoal(ai, enemy);
  g.projectTo3d = projectTo3d ? 1 : 0;
  ai.SetGoal(g, true);
}
void PointGoalAt(CarAi& ai, const Vec3& p) {
  CarAiGoal g;
  g.kind = GOAL_POINT;
  g.position = Vec4(p, 0.0f);
  ai.SetGoal(g, true);
}
}  // namespace

// Step 0 sorts the bot into facing (3), closing in or backing to the minimum distance (1), or
// leaving a bad place (2). Steps 4, 5 and 6 are short moves started from 3: side step, return to
// the mesh, climb.
i32 SniperAttack(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  // 0x01 is raised when the current enemy changes, 0x04 when the bot strays from its area and 0x40
  // when it takes a new sniper spot. Each calls for a fresh choice in ROOT.
  if (CommonGuard(ai) || (ai.aiFlags & (0x01 | 0x04 | 0x40)) || !(ai.weaponFlags & kWeaponSniper) || !enemy)
    return ReturnToRoot(ai);
  const f64 now = g_FrameTimer.gameTime;
  const SniperView v = Measure(ai, *enemy);
  const Vec3 away = (v.centre - v.enemyCentre).Normalized();
  switch (*sub) {
    case 0:
      if (v.canShoot) {
        ai.SetGoal(FaceGoal(ai, *enemy), true);
        return ai.stateMachine.SetSubState(3);
      }
      ai.ClearGoal();
      return ai.stateMachine.SetSubState(v.inBlindSpot ? 2 : 1);
    case 1:
      if (v.inBlindSpot) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(2);
      }
      if (v.canShoot) {
        // In range but with no weapon able to hit, a flying bot keeps closing in with projectTo3d
        // off, instead of switching to facing from a place where it can't fire.
        if (v.flying && !v.anyHit) {
          if (ai.goal.kind != GOAL_PURSUIT_ENTITY || ai.goal.entity != enemy->Handle()) Pursue(ai, *enemy, false);
          ai.goal.projectTo3d = 0;
          return kYield;
        }
        return ai.stateMachine.SetSubState(0);
      }
      // The pursuit has done its work once the enemy is in reach. Left active, it would hold up
      // the back-off below and carry the bot further inside the minimum distance.
      if (ai.goal.kind == GOAL_PURSUIT_ENTITY && v.inReach) ai.ClearGoal();
      if (GoalActive(ai)) return kYield;
      if (v.inReach) {
        // Closer than the minimum distance: out to 1.1 × it.
        BackOff(ai, v, 1.1f * ai.GetMinShotDistance() - v.D, away);
      } else {
        Pursue(ai, *enemy, v.flying);
      }
      return kYield;
    case 2:
      // The 4 s limit lets a back-off that never finishes be replaced by a newly measured one.
      if (GoalActive(ai) && now < ai.stateTimer) return kYield;
      if (v.inBlindSpot) {
        // Out of the blind spot that made the bot back off (its own range), by at least 5 m.
        BackOff(ai, v, std::max(1.1f * v.blindSpot - v.D, kMinBackOff), away);
        ai.stateTimer = now + 4.0;
        return kYield;
      }
      if (v.misplaced) {
        BackOff(ai, v, v.D, v.toEnemyH * -1.0f);
        ai.stateTimer = now + 4.0;
        return kYield;
      }
      return ai.stateMachine.SetSubState(0);
    case 3: {
      if (!v.canShoot) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(1);
      }
      if (v.inBlindSpot || v.misplaced) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(2);
      }
      const CarAiFlightService& f = CarAiFlight();
      if (v.outsideMesh) {
        Vec3 closest;
        if (f.findClosestPoint && f.findClosestPoint(*ai.car, v.centre, closest)) {
          const f32 h = f.minSectorHalfSize ? f.minSectorHalfSize(*ai.car) : 0.0f;
          // The mesh's closest point lies on its border, so the goal is pushed on by h in the same
          // direction to end inside it.
          PointGoalAt(ai, closest + (closest - v.centre).Normalized() * h);
          return ai.stateMachine.SetSubState(5);
        }
      }
      // Step 6 gives up when the bot faces the enemy and can't hit. The same test here keeps a
      // reloading bot from starting a climb that would end at once.
      if (v.lowDown && v.roomUp && (!v.facing || v.anyHit)) {
        const Vec3 vel = ai.car->GetLinearVelocity();
        PointGoalAt(ai, v.centre + Vec3(vel.x, v.up - v.h, vel.z));
        return ai.stateMachine.SetSubState(6);
      }
      if (v.canSidestep && MainWeapon(ai)) {
        // The flag is set before the side is chosen, so a failed choice also uses up this reload's
        // step. It is cleared once the weapon is loaded.
        if (v.recharging && !ai.sidestepUsed) {
          ai.sidestepUsed = 1;
          const f32 s = ai.ChooseSideStep(Vec4(v.centre, 0.0f));
          if (s != 0.0f) {
            CarAiGoal g = FaceGoal(ai, *enemy);
            g.kind = GOAL_HOLD_AND_FACE;
            g.position = Vec4(v.centre, 0.0f);
            // The sign of s carries the side and is kept in the radius, which is why step 4
            // compares with its absolute value. A step of 5 m counts as done after 4 m.
            g.radius = 0.8f * s;
            ai.SetGoal(g, true);
            return ai.stateMachine.SetSubState(4);
          }
        }
        if (!v.recharging) ai.sidestepUsed = 0;
      }
      if (!GoalActive(ai)) ai.SetGoal(FaceGoal(ai, *enemy), true);
      return kYield;
    }
    case 4:
      if (!v.canShoot) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(1);
      }
      if (v.inBlindSpot) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(2);
      }
      if (ai.goal.kind != GOAL_HOLD_AND_FACE) {
        ai.ApplyGoal(CarAiGoal());
        return kYield;
      }
      if (ai.stuck) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(0);
      }
      // The step also ends with less than 0.3 s of reload left, so that the bot is back to facing
      // the enemy when the weapon is ready.
      if ((v.centre - ai.goal.position.Xyz()).Length() > std::fabs(ai.goal.radius) ||
          (MainWeapon(ai) && v.rechargeLeft < 0.3f)) {
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(3);
      }
      return kYield;
    case 5: {
      const CarAiFlightService& f = CarAiFlight();
      const bool ready = f.ready && f.ready(*ai.car);
      if (v.flying && GoalActive(ai) && ready && f.isPointInside && !f.isPointInside(*ai.car, v.centre)) return kYield;
      ai.ClearGoal();
      return ai.stateMachine.SetSubState(0);
    }
    case 6:
      if (!v.canShoot || (v.facing && !v.anyHit)) {
        Pursue(ai, *enemy, false);
        return ai.stateMachine.SetSubState(1);
      }
      if (v.flying && GoalActive(ai) && v.roomUp) return kYield;
      ai.ClearGoal();
      return ai.stateMachine.SetSubState(0);
    default: return 0;
  }
}

// Step 1 pursues until the skill can place, step 2 adjusts the distance for placing at the enemy,
// and step 4 holds the bot in the ring between the skill's ranges.
i32 Deployer(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* enemy = Enemy(ai);
  EngineEntity* skill = EntityIdTable::Get(ai.deployerSkill);
  if (!enemy || (ai.driveFlags & kDriveHasWeapon) || !(ai.weaponFlags & kWeaponDeployer) || !skill || CommonGuard(ai) ||
      ai.IsLiftTargetInRange())
    return ReturnToRoot(ai);
  const f64 now = g_FrameTimer.gameTime;
  CarAiDeployerInfo d;
  if (CarAiServices().deployerInfo) CarAiServices().deployerInfo(*skill, *enemy, &d);
  const bool busy = now < d.busyUntil;
  const bool selfPlaced = d.mode == 1 || (d.mode == 2 && d.placementFlag);
  bool visible = true;
  if (GameEntityServices* services = FindGameEntityServices(ai.car->World()))
    visible = (services->visibility.CheckVisible(ai.car->Handle(), enemy->Handle(), 0.5f, now) & 0xF1u) == 0;
  const Vec3 p = ai.car->GetTransform().position, e = enemy->GetTransform().position;
  const Vec3 fwdH = HorizontalUnit(ai.Forward().Xyz());
  const Vec3 toEnemy = HorizontalUnit(e - p);
  // Horizontal perpendicular to the enemy's bearing, flipped to the side the bot already heads
  // for, so circling needs no turn about.
  Vec3 side(toEnemy.z, 0.0f, -toEnemy.x);
  if (Dot(side, ai.Forward().Xyz()) < 0.0f) side = side * -1.0f;
  const f32 G = HorizontalDist(p, e);
  auto drive = [&](f32 deadEnd, f32 target, f32 minRadius, f32 trim, const Vec3& dir, NavFilterCheck* check, bool retry) {
    RandomDriveRequest r;
    r.minDeadEndLength = deadEnd;
    r.targetLength = target;
    r.minRadius = minRadius;
    r.trimLength = trim;
    r.direction = Vec4(dir, 0.0f);
    r.check = check;
    r.retryWithoutCheck = retry ? 1 : 0;
    ai.DriveAway(r);
  };
  auto pursue = [&]() {
    if (!GoalActive(ai)) ai.SetGoal(PursueGoal(ai, *enemy), true);
  };
  switch (*sub) {
    case 0:
      ai.ClearGoal();
      if (busy) return ai.stateMachine.SetSubState(4);
      if (selfPlaced) return ai.stateMachine.SetSubState(d.canDeploy ? 4 : 1);
      return ai.stateMachine.SetSubState(d.canDeploy && visible ? 2 : 1);
    case 1:
      if (busy || (d.canDeploy && (selfPlaced || visible))) return ai.stateMachine.SetSubState(0);
      pursue();
      return kYield;
    case 2: {
      if (d.mode == 1 || !d.canDeploy || !visible) return ai.stateMachine.SetSubState(0);
      if (GoalActive(ai)) return kYield;
      const f32 s = G;
      // Maps distance to a pull from -1 (away) to 1 (towards). With a deploy distance of 40 m, an
      // enemy at 40 m gives 1, at 20 m gives 0 and the bot drives sideways, and at 5 m gives
      // -0.75, mostly away with a quarter of its heading mixed in.
      const f32 k = d.deployDistance > 0.0f ? std::clamp(2.0f * s / d.deployDistance - 1.0f, -1.0f, 1.0f) : 1.0f;
      const Vec3 dir = std::fabs(k) > 0.5f ? toEnemy * k + fwdH * (1.0f - std::fabs(k)) : side;
      drive(0.1f * s, 0.25f * s, std::min(0.1f * s, 10.0f), 5.0f, dir, nullptr, false);
      return kYield;
    }
    case 3: {
      if (!(busy || (d.mode == 1 && d.canDeploy))) return ai.stateMachine.SetSubState(0);
      if (GoalActive(ai)) return kYield;
      const f32 R = d.deployDistance;
      drive(0.5f * R, 2.0f * R, std::min(0.5f * R, 10.0f), 10.0f, fwdH + side, nullptr, false);
      return kYield;
    }
    case 4: {
      if (!(busy || (selfPlaced && d.canDeploy))) return ai.stateMachine.SetSubState(0);
      if (GoalActive(ai)) return kYield;
      const f32 r1 = d.innerRange, r2 = d.outerRange;
      // The margins turn the bot before it leaves the ring: for ranges 10 and 50 it acts below 12
      // m and above 40 m. At 5 m it drives 30 + 10 - 5 = 35 m away.
      if (G < 1.2f * r1 || G > 0.8f * r2) {
        const f32 length = std::max((r1 + r2) * 0.5f + r1 - G, 4.0f);
        const bool tooNear = G < 1.2f * r1;
        drive(0.25f * length, length, std::min(0.25f * length, tooNear ? 20.0f : 10.0f), 10.0f,
              tooNear ? toEnemy * -1.0f : toEnemy, nullptr, false);
        return kYield;
      }
      // Circling inside the ring, keeping the clear line the bot has now when the skill needs one.
      RingCheck ring(Vec4(e, 1.0f), r1 * r1, r2 * r2);
      StraightLineCheck line(Vec4(e, 1.0f), ai.navMeshType);
      CombinedCheck all;
      all.Add(&ring);
      NavigationSystem* nav = NavigationSystem::Get();
      if (d.lineFlag && nav && nav->Layer(NAVMESH_MEDIUM).Built() &&
          !nav->NavRaycast(NAVMESH_MEDIUM, Vec4(p, 1.0f), Vec4(e, 1.0f), nullptr))
        all.Add(&line);
      // A target the bot cannot reach now keeps the drive's end where the target cannot be reached either.
      NavUnreachableCondition unreachable(Vec4(e, 1.0f), ai.navMeshType);
      f32 reach = 0.0f;
      // The type is compared with the count before it is cast and used to pick a layer.
      // GetDistance failing is what marks the target as unreachable.
      if (nav && ai.navMeshType < static_cast<u32>(NAVMESH_TYPE_COUNT) &&
          nav->Layer(static_cast<ENavMeshType>(ai.navMeshType)).Built() &&
          !nav->GetDistance(static_cast<ENavMeshType>(ai.navMeshType), Vec4(p, 1.0f), Vec4(e, 1.0f), reach, 0))
        all.Add(&unreachable);
      drive(11.25f, 45.0f, 10.0f, 5.0f, fwdH + side, &all, true);
      return kYield;
    }
    default: return 0;
  }
}
}  // namespace caraistates
