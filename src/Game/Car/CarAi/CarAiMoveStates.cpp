// The bot's states outside a fight, and its escape, retreat and suicide rules.
//
// Sections: [zones] capture-zone look-ups; [move] PATROL, PATROL_BASE, EVADE, the chief states, the
// captures, ROAM, EXPLORE, CARAVAN_PATH and LIFT_JACK_TEAMMATE; [leave] the three escape states and
// RETREAT; [rules] the player sight test and the suicide rules.
//
// Most states keep the car moving with short drive-away requests held inside a ring around their
// centre and switch to a straight point goal once the car has strayed too far. A state whose guard
// fails returns to ROOT in the same think.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavRouteChecks.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiStateParts.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/EntityPath.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/GameEntityServices.h"

// Runs the bot's non-combat behaviour as state functions that a state machine calls with the owner
// and its current sub-state. Sub-state 0 usually sets things up; later ones yield while the goal
// on the CarAi is active, then renew it, change state or return to ROOT. The patrols, EVADE,
// CONQUER, the domination capture and RETREAT share areaCentre and areaRadius.
// UpdateDominationArea rewrites that pair and raises aiFlags bit 0x02, on which the patrols and
// the domination capture go back to ROOT to start afresh. The suicide rules stand apart from the
// states, keep their own timers and share the player sight test with RETREAT.
extern CVar car_liftingJackRadius;

namespace caraistates {
namespace {
constexpr i32 kYield = StateMachine::kYield;
constexpr f32 kDegToRad = 0.017453292f;
// Shared by the lost-weapons and the stuck rule, though each counts on its own timer.
constexpr f32 kSuicideAfterSeconds = 15.0f;

f64 Now() { return g_FrameTimer.gameTime; }
Vec3 Pos(const CarAi& ai) { return ai.car->GetTransform().position; }
f32 HorizontalSq(const Vec3& v) { return v.x * v.x + v.z * v.z; }
f32 CarSize(const CarAi& ai) { return DiagonalOf(*ai.car); }
bool Enemies(const EngineEntity& a, const EngineEntity& b) {
  return GetEntitiesRelationship(&a, &b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}
bool Friends(const EngineEntity& a, const EngineEntity& b) {
  return GetEntitiesRelationship(&a, &b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}

// Clears the enemy handle together with bit 0x01 and stamps the choice time, so the three never
// disagree about whether an enemy is held.
void DropEnemy(CarAi& ai) {
  ai.aiFlags = static_cast<u8>(ai.aiFlags & ~0x01);
  ai.currentEnemy = kNoEntityHandle;
  ai.enemyChoiceTime = Now();
}
// Empties the memory of seen enemies, which DropEnemy leaves alone; a state that wants the bot to
// disengage fully needs both calls. A car without a memory is passed over.
void ForgetAllEnemies(CarAi& ai) {
  if (EnemyMemory* memory = EnemyMemory::Get(ai.car)) memory->entries.Clear();
}
// Builds a fresh goal, so any field not set here, slow included, falls back to its default. A
// caller that wants a slow drive must set the flag after this call.
void PointGoal(CarAi& ai, const Vec4& position, f32 radius) {
  CarAiGoal g;
  g.kind = GOAL_POINT;
  g.position = position;
  g.radius = radius;
  ai.SetGoal(g, true);
}
// The position is the chief's place at the moment of the call; the entity handle is what ties the
// goal to the chief as he moves.
void FollowGoal(CarAi& ai, const EngineEntity& chief) {
  CarAiGoal g;
  g.kind = GOAL_FOLLOW_ENTITY;
  g.entity = chief.Handle();
  g.position = Vec4(chief.GetTransform().position, 0.0f);
  ai.SetGoal(g, true);
}
// The car's forward axis turned about the vertical by a yaw drawn in [−a, a) degrees.
Vec3 TurnedByRandomYaw(const Vec3& v, f32 degrees) {
  // A draw of 0.75 with 30 degrees gives 0.75 * 60 - 30 = 15 degrees. The y component passes
  // through unturned, so a sloping direction stays sloping.
  const f32 yaw = (SharedRandom::NextFloat() * 2.0f * degrees - degrees) * kDegToRad;
  const f32 c = std::cos(yaw), s = std::sin(yaw);
  return Vec3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}
// The request keeps a bare pointer to the check. The callers pass a RingCheck from their own
// stack, so the request must not be kept beyond the block that made the ring.
RandomDriveRequest Request(f32 minDeadEnd, f32 target, f32 minRadius, f32 trim, const Vec3& direction,
                           NavFilterCheck* check = nullptr) {
  RandomDriveRequest r;
  r.minDeadEndLength = minDeadEnd;
  r.targetLength = target;
  r.minRadius = minRadius;
  r.trimLength = trim;
  r.direction = Vec4(direction, 0.0f);
  r.check = check;
  return r;
}
// False when the primary weapon is gone or is not a car part. Without a usability service, a
// weapon that exists counts as usable.
bool MainWeaponUsable(const CarAi& ai) {
  EngineEntity* w = EntityIdTable::Get(ai.primaryWeapon);
  if (!w || !w->IsA(CarPart::s_class)) return false;
  return !CarAiWeapons().isUsable || CarAiWeapons().isUsable(*static_cast<CarPart*>(w));
}
// Armed reads weaponFlags while HasGun reads driveFlags. The two can differ, and the capture
// states test both for different decisions, so they are not interchangeable.
bool Armed(const CarAi& ai) { return (ai.weaponFlags & kWeaponArmed) != 0; }
bool HasGun(const CarAi& ai) { return (ai.driveFlags & kDriveHasWeapon) != 0; }
// The rest of a ROAM or EXPLORE leg: on while the goal is 15 m off or more.
i32 WanderOn(CarAi& ai) {
  if (GoalActive(ai) && HorizontalDist(Pos(ai), ai.goal.position.Xyz()) >= 15.0f) return kYield;
  // Going back to sub-state 0 makes the next think pick a new leg, before the car has come to a
  // halt at the old goal.
  ai.stateMachine.SetSubState(0);
  return kYield;
}
// The map's box from the landscape (centred on the origin); false without one.
bool LandscapeBox(Vec3& lo, Vec3& hi) {
  // A landscape with no sectors is refused as well, since it would give a box of no width. On
  // false, lo and hi keep what the caller put in them, and ApplySuicideRules relies on that for
  // its default bounds.
  HeightFieldTerrain t;
  if (!LandscapeQueries::heightField || !LandscapeQueries::heightField(&t) || t.sectorsX == 0 || t.sectorsZ == 0)
    return false;
  // Half the width: 64 sectors of 16 cells at a spacing of 2 give 64 * 16 * 2 * 0.5 = 1024 on
  // either side of the origin.
  const f32 hx = static_cast<f32>(t.sectorsX) * 16.0f * t.spacing * 0.5f;
  const f32 hz = static_cast<f32>(t.sectorsZ) * 16.0f * t.spacing * 0.5f;
  lo = Vec3(-hx, t.minHeight, -hz);
  hi = Vec3(hx, t.maxHeight, hz);
  return true;
}
}  // namespace

// ---- [zones] ----

}  // namespace caraistates

using namespace caraistates;

// True when the entity lies strictly inside an enabled zone of this kind that shares a layer with
// it and is not held by its enemy. The distance is three-dimensional, so height counts too.
bool CarAi::IsInZone(const EngineEntity& entity, u32 kind) {
  // A car with running propellers is never in a zone, however close it is.
  if (entity.IsA(Car::s_class) && static_cast<const Car&>(entity).CountActivePropellers() > 0) return false;
  const CarAiRulesService& rules = CarAiServices();
  if (!rules.zoneCount || !rules.zoneAt) return false;
  const u32 n = rules.zoneCount(kind);
  const Vec3 p = entity.GetTransform().position;
  for (u32 i = 0; i < n; ++i) {
    CarAiZone z;
    if (!rules.zoneAt(kind, i, &z) || z.disabled || (z.layerMask & entity.m_layerMask) == 0) continue;
    // A zone whose entity cannot be found is still tested; only one known to be an enemy's is
    // passed over.
    if (EngineEntity* ze = EntityIdTable::Get(z.entity); ze && Enemies(entity, *ze)) continue;
    if ((z.position - p).LengthSq() < z.radius * z.radius) return true;
  }
  return false;
}

// Takes the first match in index order, not the nearest, so the answer is steady between thinks
// while ownership stays the same. On false, position and radius are left untouched.
bool CarAi::FindEnemyControlPoint(Vec4& position, f32& radius) const {
  const CarAiRulesService& rules = CarAiServices();
  if (!car || !rules.zoneCount || !rules.zoneAt) return false;
  const u32 n = rules.zoneCount(kZoneControl);
  for (u32 i = 0; i < n; ++i) {
    CarAiZone z;
    if (!rules.zoneAt(kZoneControl, i, &z) || z.disabled || (z.layerMask & car->m_layerMask) == 0) continue;
    EngineEntity* ze = EntityIdTable::Get(z.entity);
    // Unlike IsInZone, a zone without a live entity is skipped here, because its side cannot be
    // told.
    if (!ze || !Enemies(*car, *ze)) continue;
    position = Vec4(z.position, 0.0f);
    radius = z.radius;
    return true;
  }
  return false;
}

bool CarAi::IsInsideDamagingArea() const {
  EngineEntity* area = EntityIdTable::Get(damagingArea);
  if (!car || !area) return false;
  const Vec3 c = BoxCentreOf(*car), a = area->GetTransform().position;
  const f32 dx = c.x - a.x, dz = c.z - a.z;
  // Half the car's diagonal is added so that the car counts as inside while its edge may still
  // touch the area, not just its centre. Height is ignored.
  const f32 reach = GetDamagingAreaRadius() + 0.5f * DiagonalOf(*car);
  return std::sqrt(dx * dx + dz * dz) <= reach;
}

// Asks the rules service first and falls back to half the area's diagonal; 0 means there is no
// area.
f32 CarAi::GetDamagingAreaRadius() const {
  EngineEntity* area = EntityIdTable::Get(damagingArea);
  if (!area) return 0.0f;
  if (CarAiServices().damagingAreaRadius) return CarAiServices().damagingAreaRadius(*area);
  return DiagonalOf(*area) * 0.5f;
}

namespace caraistates {

// ---- [move] ----

namespace {
// Bit 0x02 is raised by UpdateDominationArea after it moves the area, so a patrol ends here
// instead of circling the old centre.
bool PatrolGuard(CarAi& ai) {
  return (ai.aiFlags & (0x02 | 0x04 | 0x40)) || Enemy(ai) || CommonGuard(ai) || ai.IsLiftTargetInRange();
}
// The second sub-state of both patrols: the point goal runs until the car is near the centre.
i32 PatrolHome(CarAi& ai) {
  const Vec3 p = Pos(ai), c = ai.areaCentre.Xyz();
  const f32 r = ai.areaRadius;
  // Near means under 3 m of height difference and within 0.8 of the radius, as 0.64 is 0.8
  // squared: for a radius of 50 the goal is cut short at 40 m. A goal that has ended by itself
  // also lets the bot go on.
  if (GoalActive(ai) && (std::fabs(p.y - c.y) >= 3.0f || HorizontalSq(p - c) >= 0.64f * r * r)) return kYield;
  if (GoalActive(ai)) ai.ClearGoal();
  return ai.stateMachine.SetSubState(1);
}
}  // namespace

i32 Patrol(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (PatrolGuard(ai)) return ReturnToRoot(ai);
  switch (*sub) {
    case 0: ai.ClearGoal(); return ai.stateMachine.SetSubState(1);
    case 1: {
      if (GoalActive(ai)) return kYield;
      const f32 r = ai.areaRadius;
      const Vec3 p = Pos(ai), c = ai.areaCentre.Xyz();
      const f32 g = HorizontalSq(c - p);
      // The bands are squared: beyond 2r the bot drives straight home, from 0.7r outwards its legs
      // point at the centre, and nearer in it wanders ahead. With r = 50 that is 100 m and 35 m.
      if (r > 0.0f && g > 4.0f * r * r) {
        PointGoal(ai, ai.areaCentre, 0.0f);
        ai.stateMachine.SetSubState(2);
      } else if (r > 0.0f) {
        const Vec3 dir = g >= 0.49f * r * r ? HorizontalUnit(c - p) : TurnedByRandomYaw(ai.Forward().Xyz(), 30.0f);
        // For r = 50 this asks for a leg of 15 m, a dead end of at least 5 m and a minimum radius
        // of 1 m.
        ai.DriveAway(Request(0.1f * r, 0.3f * r, std::min(0.1f * r, 1.0f), 0.0f, dir));
      } else if (g > CarSize(ai) * CarSize(ai)) {
        PointGoal(ai, ai.areaCentre, 0.0f);
      }
      // Set after the branches so that it falls on the goal just made; set earlier, it would be
      // lost when that goal replaced the old one.
      ai.goal.slow = 1;
      return kYield;
    }
    case 2: return PatrolHome(ai);
    default: return 0;
  }
}

i32 PatrolBase(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  // In the think that entered it, an enemy in sight does not send the bot back: ROOT chose the patrol
  // with that enemy about (an unarmed bot that would not ram it, no point to take), and handing the bot
  // straight back would bounce it between the two until the machine gives up and leaves it idle.
  const bool entered = ai.stateMachine.EntryCounter() <= 2;
  if (entered ? (ai.aiFlags & (0x02 | 0x04 | 0x40)) || CommonGuard(ai) || ai.IsLiftTargetInRange() : PatrolGuard(ai))
    return ReturnToRoot(ai);
  switch (*sub) {
    case 0: ai.ClearGoal(); return ai.stateMachine.SetSubState(1);
    case 1: {
      if (GoalActive(ai)) return kYield;
      const f32 r = ai.areaRadius;
      const Vec3 p = Pos(ai), c = ai.areaCentre.Xyz();
      // Full distance here, where PATROL measures on the ground plane, so a bot far above or below
      // the centre also counts as strayed.
      const f32 e = (c - p).LengthSq();
      if (r > 0.0f && e > 4.0f * r * r) {
        PointGoal(ai, ai.areaCentre, 0.5f * r);
        ai.stateMachine.SetSubState(2);
      } else if (r > 0.0f && e >= 0.49f * r * r) {
        // Heading home, the route's end stays nearer the centre than twice the car is now.
        RingCheck ring(ai.areaCentre, 0.0f, 4.0f * e);
        ai.DriveAway(Request(0.15f * r, 0.6f * r, std::min(0.15f * r, 1.0f), 0.0f, TurnedByRandomYaw(c - p, 10.0f), &ring));
      } else if (r > 0.0f) {
        // Near the centre the whole patrol circle is allowed: for r = 50 the route may end up to
        // 50 m out on a leg of 35 m.
        RingCheck ring(ai.areaCentre, 0.0f, r * r);
        ai.DriveAway(Request(0.15f * r, 0.7f * r, std::min(0.15f * r, 1.0f), 0.0f,
                             TurnedByRandomYaw(ai.Forward().Xyz(), 30.0f), &ring));
      } else if (HorizontalSq(c - p) > CarSize(ai) * CarSize(ai)) {
        PointGoal(ai, ai.areaCentre, 0.0f);
      }
      ai.goal.slow = 1;
      return kYield;
    }
    case 2: return PatrolHome(ai);
    default: return 0;
  }
}

// Has no guard, so neither an enemy nor a flag cuts it short; it ends only by arriving or by
// losing its goal.
i32 Evade(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  switch (*sub) {
    case 0:
      ai.route.Clear();
      PointGoal(ai, ai.areaCentre, 0.0f);
      return ai.stateMachine.SetSubState(1);
    case 1: {
      // Repeated on each think of the drive, because an enemy may be chosen again on the way.
      DropEnemy(ai);
      if (GoalActive(ai)) {
        const Vec3 p = Pos(ai), c = ai.areaCentre.Xyz();
        // Half the smaller radius counts as home: an evade radius of 60 and an area radius of 40
        // give m = 40 and an end within 20 m of the centre.
        const f32 m = std::min(ai.evadeRadius, ai.areaRadius);
        if (!(std::fabs(p.y - c.y) < 3.0f && HorizontalSq(p - c) < m * m * 0.25f)) return kYield;
      }
      // Done before ROOT runs, so that its choice does not start from the enemies the bot has just
      // fled.
      ForgetAllEnemies(ai);
      return ReturnToRoot(ai);
    }
    default: return 0;
  }
}

i32 FollowChief(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* chief = EntityIdTable::Get(ai.chief);
  // A bot without a gun keeps following with an enemy about, since it has nothing to shoot with;
  // the kamikaze companion is the exception and breaks off.
  const bool ignoresEnemy = !HasGun(ai) && ai.behavior != BEHAVIOR_KAMIKAZE_COMPANION;
  if (!chief || (ai.aiFlags & 0x04) || CommonGuard(ai) || (Enemy(ai) && !ignoresEnemy)) return ReturnToRoot(ai);
  switch (*sub) {
    case 0: FollowGoal(ai, *chief); return ai.stateMachine.SetSubState(1);
    case 1:
      // The follow goal is renewed whenever it ends, so the bot stays with a chief who stops and
      // drives on.
      if (!GoalActive(ai)) FollowGoal(ai, *chief);
      return kYield;
    default: return 0;
  }
}

i32 ReturnToChief(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* chief = EntityIdTable::Get(ai.chief);
  if (!chief || CommonGuard(ai)) return ReturnToRoot(ai);
  switch (*sub) {
    case 0: FollowGoal(ai, *chief); return ai.stateMachine.SetSubState(1);
    case 1:
      // Enemies are wiped on each think of the way back, so nothing seen on the road pulls the bot
      // into a fight before it is with its chief.
      ForgetAllEnemies(ai);
      DropEnemy(ai);
      // While bit 0x04 is up the bot stays in this state even beside the chief. FOLLOW_CHIEF
      // leaves on the same bit, so returning early would only send it round again.
      if (ai.aiFlags & 0x04) return kYield;
      // 900 is 30 m squared, measured on the ground plane.
      if (HorizontalSq(chief->GetTransform().position - Pos(ai)) < 900.0f) return ReturnToRoot(ai);
      return kYield;
    default: return 0;
  }
}

namespace {
// The capture zone's numbers: the far test and the goal radius, the drive's dead end and ring, and the
// sniper's own far test and goal radius.
struct CaptureNumbers {
  // The Sq members are factors on the squared radius and the others on the plain radius, so 0.49
  // and 0.7 describe the same distance. Changing one of such a pair means working out the other
  // again.
  f32 farSq, goalRadius, deadEnd, ringSq, sniperFarSq, sniperGoalRadius;
};
// Sub-state 1 of CAPTURE_CONTROL_POINT and CONQUER: inside the zone the bot circles on drive-away legs
// held inside it; outside it heads for the zone.
i32 HoldZone(CarAi& ai, const Vec4& zone, f32 r, const CaptureNumbers& k) {
  const Vec3 p = Pos(ai), c = zone.Xyz();
  // Runs before the goal test so that the flag drops as soon as the car is outside the zone, even
  // in the middle of a leg. It can only clear the flag here, not raise it.
  if (ai.forceGround) ai.forceGround = r * r > (c - p).LengthSq() ? 1 : 0;
  if (GoalActive(ai)) return kYield;
  if (!Armed(ai)) DropEnemy(ai);
  const f32 g = (c - p).LengthSq();
  ai.forceGround = r * r > HorizontalSq(c - p + ai.car->GetLinearVelocity()) ? 1 : 0;
  if ((ai.weaponFlags & kWeaponSniper) && MainWeaponUsable(ai)) {
    if (g >= k.sniperFarSq * r * r) return kYield;
    PointGoal(ai, zone, k.sniperGoalRadius * r);
    return kYield;
  }
  // With r = 40, CAPTURE_CONTROL_POINT heads for the zone from 28 m outwards with a goal radius of
  // 28 m, and CONQUER from 32 m with 24 m.
  if (g >= k.farSq * r * r) {
    PointGoal(ai, zone, k.goalRadius * r);
    return kYield;
  }
  // With r = 40 the route must end within 28 m of the centre for CAPTURE_CONTROL_POINT and within
  // 32 m for CONQUER, so that the bot does not circle out of the zone.
  RingCheck ring(zone, 0.0f, k.ringSq * r * r);
  ai.DriveAway(Request(k.deadEnd * r, r, std::min(k.deadEnd * r, 1.0f), 1.0f, ai.Forward().Xyz(), &ring));
  return kYield;
}
}  // namespace

i32 CaptureControlPoint(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (CommonGuard(ai) || ai.IsLiftTargetInRange()) return ReturnToRoot(ai);
  // A bot with a gun leaves to fight. One without keeps capturing, unless it is wholly unarmed and
  // the enemy sits in a control zone, when it rams him.
  if (EngineEntity* enemy = Enemy(ai)) {
    if (HasGun(ai)) return ReturnToRoot(ai);
    if (!Armed(ai) && CarAi::IsInZone(*enemy, kZoneControl)) return ai.stateMachine.SetState(STATE_RAM_ATTACK);
  }
  Vec4 point;
  f32 r = 0.0f;
  // Looked up afresh on each think, because the point can change hands while the bot is under way.
  const bool found = ai.FindEnemyControlPoint(point, r);
  switch (*sub) {
    case 0:
      if (!found) return ai.stateMachine.SetState(STATE_PATROL_BASE);
      PointGoal(ai, point, 0.5f * r);
      return ai.stateMachine.SetSubState(1);
    case 1:
      // HoldZone makes the same test, but it is not reached while a goal is active, so the flag
      // has to be checked here as well.
      if (ai.forceGround && found) ai.forceGround = r * r > (point.Xyz() - Pos(ai)).LengthSq() ? 1 : 0;
      if (GoalActive(ai)) return kYield;
      // No enemy point is left, most simply because the last one has been taken, so the bot falls
      // back to guarding its base.
      if (!found) return ai.stateMachine.SetState(STATE_PATROL_BASE);
      return HoldZone(ai, point, r, CaptureNumbers{0.49f, 0.7f, 0.3f, 0.49f, 0.49f, 0.7f});
    default: return 0;
  }
}

// Works on the area stored in the CarAi rather than on a zone look-up, so it goes on holding that
// place whoever owns it.
i32 Conquer(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (CommonGuard(ai) || ai.IsLiftTargetInRange()) return ReturnToRoot(ai);
  if (EngineEntity* enemy = Enemy(ai)) {
    if (HasGun(ai)) return ReturnToRoot(ai);
    if (!Armed(ai) && (CarAi::IsInZone(*enemy, kZoneConquer) || CarAi::IsInZone(*enemy, kZoneRivalry)))
      return ai.stateMachine.SetState(STATE_RAM_ATTACK);
  }
  const f32 r = ai.areaRadius;
  switch (*sub) {
    case 0: PointGoal(ai, ai.areaCentre, 0.7f * r); return ai.stateMachine.SetSubState(1);
    case 1: return HoldZone(ai, ai.areaCentre, r, CaptureNumbers{0.64f, 0.6f, 0.2f, 0.64f, 0.49f, 0.7f});
    default: return 0;
  }
}

i32 CaptureDominationPoint(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if ((ai.aiFlags & (0x02 | 0x04 | 0x40)) || CommonGuard(ai) || ai.IsLiftTargetInRange()) return ReturnToRoot(ai);
  if (EngineEntity* enemy = Enemy(ai)) {
    if (Armed(ai)) return ReturnToRoot(ai);
    // Outside pvp an enemy worth chasing takes the bot off the point. A pvp bot stays and rams
    // only an enemy inside a domination zone.
    if (ai.behavior != BEHAVIOR_PVP && ai.CanChaseTarget(enemy)) return ReturnToRoot(ai);
    if (CarAi::IsInZone(*enemy, kZoneDomination)) return ai.stateMachine.SetState(STATE_RAM_ATTACK);
  }
  const f32 r = ai.areaRadius;
  const Vec3 p = Pos(ai), c = ai.areaCentre.Xyz();
  const f32 e = (c - p).LengthSq();
  switch (*sub) {
    case 0: ai.ClearGoal(); return ai.stateMachine.SetSubState(1);
    case 1: {
      if (ai.forceGround) ai.forceGround = r * r > e ? 1 : 0;
      if (GoalActive(ai)) return kYield;
      // Judged by where the car will be one second on at its present velocity: 20 m out and moving
      // outwards at 15 m/s gives 35 m, so with r = 30 the flag is already off.
      ai.forceGround = r * r > HorizontalSq(p + ai.car->GetLinearVelocity() - c) ? 1 : 0;
      if (r > 0.0f) {
        if (e > r * r) {
          ai.forceGround = 0;
          PointGoal(ai, ai.areaCentre, 0.7f * r);
          ai.stateMachine.SetSubState(2);
        } else if (e >= 0.64f * r * r) {
          // Near the rim the ring is a little wider than the car's own distance, so that a route
          // inwards can be found, but never wider than the zone. With r = 50, a car at 42 m gets
          // 46.2 m and one at 48 m gets 50 m.
          const f32 m = std::min(1.1f * std::sqrt(e), r);
          RingCheck ring(ai.areaCentre, 0.0f, m * m);
          ai.DriveAway(Request(0.2f * r, 0.6f * r, std::min(0.2f * r, 1.0f), 1.0f, c - p, &ring));
        } else {
          RingCheck ring(ai.areaCentre, 0.0f, 0.64f * r * r);
          ai.DriveAway(Request(0.2f * r, 0.7f * r, std::min(0.2f * r, 1.0f), 1.0f, ai.Forward().Xyz(), &ring));
        }
      } else if (e > CarSize(ai) * CarSize(ai)) {
        PointGoal(ai, ai.areaCentre, 0.0f);
      }
      ai.goal.slow = 1;
      return kYield;
    }
    case 2:
      // The drive in ends at 0.8 of the radius, well inside the rim, so the bot does not flip
      // between this sub-state and the one before.
      if (GoalActive(ai) && e >= 0.64f * r * r) return kYield;
      ai.ClearGoal();
      return ai.stateMachine.SetSubState(1);
    default: return 0;
  }
}

i32 Roam(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (ai.IsLiftTargetInRange()) return ReturnToRoot(ai);
  switch (*sub) {
    case 0: {
      // The last enemy and the last friendly control point on the car's layers.
      Vec3 E, F;
      bool haveE = false, haveF = false;
      const CarAiRulesService& rules = CarAiServices();
      const u32 n = rules.zoneCount && rules.zoneAt ? rules.zoneCount(kZoneControl) : 0;
      for (u32 i = 0; i < n; ++i) {
        CarAiZone z;
        if (!rules.zoneAt(kZoneControl, i, &z) || z.disabled || (z.layerMask & ai.car->m_layerMask) == 0) continue;
        EngineEntity* ze = EntityIdTable::Get(z.entity);
        if (!ze) continue;
        if (Enemies(*ai.car, *ze)) {
          E = z.position;
          haveE = true;
        } else if (Friends(*ai.car, *ze)) {
          F = z.position;
          haveF = true;
        }
      }
      Vec3 mid, dir;
      f32 span = 500.0f;
      // With both points known the bot works the ground between them; otherwise mid stays at the
      // origin, the span at 500 m and dir at zero.
      if (haveE && haveF) {
        mid = (E + F) * 0.5f;
        dir = HorizontalUnit(E - F);
        span = (E - F).Length();
      }
      const Vec3 p = Pos(ai);
      const f32 f = HorizontalSq(mid - p);
      NavigationSystem* nav = NavigationSystem::Get();
      // An unknown mesh type falls back to the medium one, which keeps the layer look-up in range.
      const u32 type = ai.navMeshType <= static_cast<u32>(NAVMESH_LARGE) ? ai.navMeshType : static_cast<u32>(NAVMESH_MEDIUM);
      if (nav && nav->Layer(static_cast<i32>(type)).Built()) {
        // Within 50 m of the middle the bot keeps near it; beyond 60 m it may land farther off.
        const f32 k = f > 50.0f * 50.0f ? 0.1f : 0.05f;
        // Shifts the search centre sideways to the line between the two points, so that repeated
        // legs differ. With the points 400 m apart the shift is up to 20 m near the middle and 40
        // m farther away; with dir at zero there is no shift.
        const f32 jitter = (SharedRandom::NextFloat() * 2.0f * k - k) * span;
        const Vec3 across(-dir.z, 0.0f, dir.x);
        const Vec4 centre(mid + across * jitter, 1.0f);
        // For a span of 400 m the search radius is 80 m close to the middle and 160 m from beyond
        // 60 m.
        const f32 radius = f > 60.0f * 60.0f ? 0.4f * span : 0.2f * span;
        Vec4 found;
        if (nav->FindRandomPointAround(static_cast<ENavMeshType>(type), centre, radius, found, true)) {
          PointGoal(ai, Vec4(found.Xyz(), 0.0f), 0.0f);
          return ai.stateMachine.SetSubState(1);
        }
      }
      // Reached without a built mesh or when no point was found. A span of 400 m asks for a dead
      // end of 40 m and a leg of 100 m, towards the middle only if that is over 50 m away.
      const f32 deadEnd = std::min(0.1f * span, 100.0f);
      ai.DriveAway(Request(deadEnd, 0.25f * span, std::min(deadEnd, 1.0f), 10.0f,
                           f > 2500.0f ? (mid - p).Normalized() : Vec3()));
      return ai.stateMachine.SetSubState(1);
    }
    case 1: return WanderOn(ai);
    default: return 0;
  }
}

i32 Explore(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (Enemy(ai) || CommonGuard(ai) || ai.IsLiftTargetInRange()) return ReturnToRoot(ai);
  switch (*sub) {
    case 0: {
      Vec3 lo, hi;
      f32 span = 1000.0f;
      Vec3 dir;
      const Vec3 p = Pos(ai);
      if (LandscapeBox(lo, hi)) {
        span = std::max(hi.x - lo.x, hi.z - lo.z);
        // Within 250 m of an edge the bot turns back towards the centre.
        if (p.x < lo.x + 250.0f || p.x > hi.x - 250.0f || p.z < lo.z + 250.0f || p.z > hi.z - 250.0f)
          dir = HorizontalUnit(Vec3() - p);
      }
      // Legs are half the map's longer side, with that side held between 100 and 1000 m: a 2000 m
      // map gives d = 500, a dead end of 125 m and a minimum radius of 20 m.
      const f32 d = std::clamp(span, 100.0f, 1000.0f) * 0.5f;
      ai.DriveAway(Request(0.25f * d, d, std::min(0.25f * d, 20.0f), 10.0f, dir));
      return ai.stateMachine.SetSubState(1);
    }
    case 1: return WanderOn(ai);
    default: return 0;
  }
}

i32 CaravanPath(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  switch (*sub) {
    case 0: {
      EngineEntity* path = EntityIdTable::Get(ai.caravanPath);
      // A lost path ends the behaviour through sub-state 2, the same way as a finished one.
      if (!path) return ai.stateMachine.SetSubState(2);
      CarAiGoal g;
      g.kind = GOAL_PATH;
      g.entity = path->Handle();
      if (path->IsA(PathObject::s_class)) {
        const EntityPath& points = static_cast<PathObject*>(path)->Path();
        // The last point of the path serves as the goal's position, and an empty path leaves it at
        // its default.
        if (points.Count() > 0) g.position = Vec4(points.Points()[points.Count() - 1].world, 0.0f);
      }
      g.stopAtEnd = 1;
      g.ignoreObstacles = 2;  // convoy watch
      ai.SetGoal(g, true);
      return ai.stateMachine.SetSubState(1);
    }
    // Bit 0x08 is the one RETREAT reads as goal reached.
    case 1: return (ai.aiFlags & 0x08) ? ai.stateMachine.SetSubState(2) : kYield;
    case 2: ai.SetBehavior(BEHAVIOR_NONE, nullptr); return StateMachine::kDone;
    default: return 0;
  }
}

i32 LiftJackTeammate(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* target = EntityIdTable::Get(ai.liftTarget);
  if (EntityIdTable::Get(ai.leaveAreaTarget) || ai.inWarningVolume || !ai.IsLiftTargetInRange() || !target)
    return ReturnToRoot(ai);
  // Aims at the centre of the target's box, and is issued again when the goal has ended or points
  // at some other entity.
  auto pursue = [&]() {
    CarAiGoal g;
    g.kind = GOAL_PURSUIT_ENTITY;
    g.entity = target->Handle();
    g.position = Vec4(BoxCentreOf(*target), 0.0f);
    ai.SetGoal(g, true);
  };
  switch (*sub) {
    case 0: pursue(); return ai.stateMachine.SetSubState(1);
    case 1: {
      // The reach is the jack's radius (the program's plain 0.2 × radius against a squared distance
      // would leave the bot short of every car).
      const f32 reach = car_liftingJackRadius.Float();
      if ((target->GetTransform().position - Pos(ai)).LengthSq() <= reach * reach) {
        if (CarUse().liftWithJack) CarUse().liftWithJack(*static_cast<Car*>(target), *ai.car);
        // The handle is cleared so that the job is finished: the state's own guard fails without a
        // target.
        ai.liftTarget = kNoEntityHandle;
        return ReturnToRoot(ai);
      }
      if (!GoalActive(ai) || ai.goal.entity != target->Handle()) pursue();
      return kYield;
    }
    default: return 0;
  }
}

// ---- [leave] ----

i32 LeaveArea(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  EngineEntity* area = EntityIdTable::Get(ai.leaveAreaTarget);
  if (!area) return ReturnToRoot(ai);
  // Distances grow with the area's diagonal: 12 m gives a dead end of 3 m and a leg of 9 m, 40 m
  // gives the capped 5 m and 30 m. The direction is the area's own -Z axis, wherever the car
  // stands.
  const f32 x = DiagonalOf(*area);
  const RandomDriveRequest r =
      Request(std::min(0.25f * x, 5.0f), 0.75f * x, 0.0f, 0.0f, area->GetTransform().rotation.Rotate(Vec3(0, 0, -1)));
  switch (*sub) {
    case 0: ai.DriveAway(r); return ai.stateMachine.SetSubState(1);
    case 1:
      if (!GoalActive(ai)) ai.DriveAway(r);
      return kYield;
    default: return 0;
  }
}

i32 LeaveWarningVolume(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  Vec3 direction;
  f32 distance = 0.0f;
  // The exit is asked for on each think, so a renewed leg starts from the car's present place, and
  // the state ends once the service reports no exit.
  if (!CarAiServices().warningVolumeExit || !CarAiServices().warningVolumeExit(*ai.car, &direction, &distance))
    return ReturnToRoot(ai);
  // The car's own diagonal is added to the distance so that the whole car gets clear, not just its
  // centre.
  const RandomDriveRequest r = Request(distance, distance + CarSize(ai), 0.0f, 0.0f, direction);
  switch (*sub) {
    case 0: ai.DriveAway(r); return ai.stateMachine.SetSubState(1);
    case 1:
      if (!GoalActive(ai)) ai.DriveAway(r);
      return kYield;
    default: return 0;
  }
}

i32 LeaveDamagingArea(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (!ai.IsInsideDamagingArea()) return ReturnToRoot(ai);
  // The same reach that IsInsideDamagingArea tests. No straight line across that circle is longer
  // than 2m, so a full leg gets out from any spot: a radius of 10 and a car of 4 give m = 12 and a
  // leg of 24.
  const f32 m = ai.GetDamagingAreaRadius() + 0.5f * CarSize(ai);
  const RandomDriveRequest r = Request(m, 2.0f * m, 0.0f, 0.0f, ai.Forward().Xyz());
  switch (*sub) {
    case 0: ai.DriveAway(r); return ai.stateMachine.SetSubState(1);
    case 1:
      if (!GoalActive(ai)) ai.DriveAway(r);
      return kYield;
    default: return 0;
  }
}

namespace {
// An area centre of exactly zero stands for no retreat point, so the map's origin itself cannot be
// one.
bool HasRetreatPoint(const CarAi& ai) { return ai.areaCentre.x != 0.0f || ai.areaCentre.y != 0.0f || ai.areaCentre.z != 0.0f; }

// Away from the enemy players' cars, sideways to the line towards them.
Vec3 FleeDirection(const CarAi& ai) {
  Vec3 sum;
  u32 n = 0;
  for (i32 slot = 0; Gameplay().playerEntity && slot < 32; ++slot) {
    EngineEntity* p = Gameplay().playerEntity(slot);
    if (!p || p == ai.car || !p->IsA(Car::s_class) || (p->m_stateFlags & 0x30) != 0) continue;
    if ((p->m_layerMask & ai.car->m_layerMask) == 0 || !Enemies(*ai.car, *p)) continue;
    sum += p->GetTransform().position;
    ++n;
  }
  // With no enemy player's car to flee from, the request gets a zero direction.
  if (n == 0) return Vec3();
  const Vec3 a = sum * (1.0f / static_cast<f32>(n));
  const Vec3 t = HorizontalUnit(ai.Forward().Xyz());
  const Vec3 u = HorizontalUnit(a - Pos(ai));
  const Vec3 perp(u.z, 0.0f, -u.x);
  // Takes the side nearer to the car's heading, so that it need not turn round: heading (0,0,1)
  // with the enemies straight ahead gives (1,0,1), a swerve of 45 degrees. The sum is not of unit
  // length.
  return Dot(perp, t) >= 0.0f ? t + perp : t - perp;
}

// The car is removed in here, so a caller should return the result at once and not touch the car
// again.
i32 RemoveRetreated(CarAi& ai, const char* reason) {
  Car* car = ai.car;
  const StringView name = car->GetName();
  CORE_LOG(LOG_INFO, "CarAi '%.*s' removed because it retreated (%s).", static_cast<int>(name.size()),
           name.data() ? name.data() : "", reason);
  // The controller is settled before the car goes.
  ai.route.Clear();
  ai.ClearGoal();
  ai.SetBehavior(BEHAVIOR_NONE, nullptr);
  car->Remove();
  return StateMachine::kDone;
}
}  // namespace

i32 Retreat(void* owner, i32* sub) {
  CarAi& ai = Ai(owner);
  if (CommonGuard(ai)) return ReturnToRoot(ai);
  const f64 now = Now();
  switch (*sub) {
    case 0:
      if (HasRetreatPoint(ai)) {
        ai.route.Clear();
        PointGoal(ai, ai.areaCentre, 0.0f);
        // An arrival bit left from an earlier goal would make sub-state 2 take this retreat as
        // already finished.
        ai.aiFlags = static_cast<u8>(ai.aiFlags & ~0x08);
        return ai.stateMachine.SetSubState(2);
      }
      return ai.stateMachine.SetSubState(1);
    case 1:
      ai.DriveAway(Request(25.0f, 100.0f, 20.0f, 10.0f, FleeDirection(ai)));
      // Bounds an endless retreat's leg: after 20 s without arriving, sub-state 2 drops the goal
      // and picks a new flight direction.
      if (ai.retreatForever) ai.stateTimer = now + 20.0;
      return ai.stateMachine.SetSubState(2);
    case 2: {
      const bool reached = (ai.aiFlags & 0x08) != 0;
      // An endless retreat only alternates between sub-states 1 and 2 and never gets to the
      // removals below.
      if (ai.retreatForever) {
        if (!reached && now < ai.stateTimer) return kYield;
        ai.ClearGoal();
        return ai.stateMachine.SetSubState(1);
      }
      if (now >= ai.retreatEndTime) return RemoveRetreated(ai, "timer");
      // In sight of a player the bot vanishes only at its retreat point or when its time is up;
      // one without a point flees on with another leg. Out of sight it is removed at once, even if
      // it has hardly set off.
      if (ai.IsSeenByPlayer()) {
        if (!reached) return kYield;
        if (!HasRetreatPoint(ai)) return ai.stateMachine.SetSubState(1);
        return RemoveRetreated(ai, "goal reached");
      }
      return RemoveRetreated(ai, "hide from players");
    }
    default: return 0;
  }
}
}  // namespace caraistates

// ---- [rules] ----

bool CarAi::IsSeenByPlayer() const {
  if (!car || !Gameplay().playerEntity) return false;
  GameEntityServices* services = FindGameEntityServices(car->World());
  for (i32 slot = 0; slot < 32; ++slot) {
    EngineEntity* p = Gameplay().playerEntity(slot);
    // Players of either side count as watchers; only the car itself and removed entities are left
    // out.
    if (!p || p == car || p->IsRemoved()) continue;
    // Without a visibility cache every player counts as seeing the car.
    if (!services) return true;
    const u32 bits = services->visibility.CheckVisible(p->Handle(), car->Handle(), 0.5f, g_FrameTimer.gameTime);
    // One player with none of these bits set is enough; the remaining slots are not asked.
    if ((bits & 0xF1u) == 0) return true;
  }
  return false;
}

void CarAi::ApplySuicideRules() {
  if (!car || (car->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) return;
  // The view need not end in a zero byte, so the log lines print it with an explicit length, and a
  // null pointer is replaced by an empty text.
  const StringView name = car->GetName();
  const int nameLength = static_cast<int>(name.size());
  const char* nameText = name.data() ? name.data() : "";
  const f32 dt = g_FrameTimer.gameDelta;
  Vec3 lo(-4096.0f, -1024.0f, -4096.0f), hi(4096.0f, 1024.0f, 4096.0f);
  // The result is ignored on purpose: without a landscape the defaults set just above stay in
  // force.
  LandscapeBox(lo, hi);
  lo = lo - Vec3(15.0f, 15.0f, 15.0f);
  // The margin is 15 m all round but 115 m upwards, leaving room for cars in the air: a top height
  // of 200 m allows 315 m.
  hi = hi + Vec3(15.0f, 115.0f, 15.0f);
  const Vec3 p = car->GetTransform().position;
  if (p.x < lo.x || p.y < lo.y || p.z < lo.z || p.x > hi.x || p.y > hi.y || p.z > hi.z) {
    CORE_LOG(LOG_INFO, "CarAi '%.*s' suicide because of scene out of bound", nameLength, nameText);
    car->Suicide(false, false, false);
    return;
  }
  // The bounds rule above holds for every live car, while the rules from here on skip one with a
  // negative mob index.
  if (car->m_mobIndex < 0) return;
  if (behavior == BEHAVIOR_LEVIATHAN || behavior == BEHAVIOR_CARAVAN) return;
  // Matches a hunter that once had a weapon and has none now; one that never had a weapon does not
  // count.
  if (behavior == BEHAVIOR_CARAVAN_HUNTER && (driveFlags & (kDriveHadWeapon | kDriveHasWeapon)) == kDriveHadWeapon &&
      !(weaponFlags & kWeaponDeployer)) {
    unarmedTimer += dt;
    if (unarmedTimer > kSuicideAfterSeconds) {
      CORE_LOG(LOG_INFO, "CarAi '%.*s' suicide because of lost all weapons", nameLength, nameText);
      car->Suicide(false, false, false);
      return;
    }
  }
  // Despite its name, this is true when the car is being driven but hardly moves: the controls add
  // up to at least 0.1 while its speed is below 1 m/s.
  const bool moving = std::fabs(control.throttle + control.strafe) >= 0.1f && car->GetLinearVelocity().LengthSq() < 1.0f;
  const i32 spawnKind = CarAiServices().spawnKind ? CarAiServices().spawnKind(*car) : 0;
  // The time counts only while no player sees the car, and only if it has no movers or pushes
  // without getting anywhere. Any break sets it back to zero, so the 15 seconds must be unbroken.
  if (((driveFlags & kDriveHasMovers) && !moving) || IsSeenByPlayer() || spawnKind == 1) {
    suicideTimer = 0.0f;
    return;
  }
  suicideTimer += dt;
  if (suicideTimer > kSuicideAfterSeconds) {
    CORE_LOG(LOG_INFO, "CarAi '%.*s' suicide because of stuck near (%.3f %.3f %.3f).", nameLength, nameText, p.x, p.y, p.z);
    car->Suicide(false, false, false);
  }
}

// ---- the domination zone ----

void CarAi::UpdateDominationArea() {
  if (!car) return;
  const CarAiRulesService& rules = CarAiServices();
  if (behavior == BEHAVIOR_PVP) {
    // A pvp bot plays the domination objective only in the domination modes (or without rules), and
    // not while it has a gun and an enemy.
    const i32 mode = rules.modeNumber ? rules.modeNumber() : -1;
    if (mode != -1 && mode != 3 && mode != 14) return;
    if ((weaponFlags & kWeaponArmed) && EntityIdTable::Get(currentEnemy)) return;
  } else if (behavior != BEHAVIOR_DOMINATION) {
    return;
  }
  const u32 n = rules.zoneCount && rules.zoneAt ? rules.zoneCount(kZoneDomination) : 0u;
  // With no domination zones the bot is given a 50 m circle around the place where it stands.
  if (n == 0) {
    areaCentre = Vec4(car->GetTransform().position, 0.0f);
    areaRadius = 50.0f;
    aiFlags |= 0x02;
    return;
  }
  CarAiZone z;
  const i32 home = FindHomeDominationPoint();
  // Without a home point any zone is drawn at random, so another call may send the bot elsewhere.
  if (home < 0) {
    if (!rules.zoneAt(kZoneDomination, SharedRandom::NextIndex(n), &z)) return;
    areaCentre = Vec4(z.position, 0.0f);
    areaRadius = z.radius;
    aiFlags |= 0x02;
    return;
  }
  const i32 group = car->RelationshipGroup();
  i32 owner = -1, capturing = -1;
  if (!rules.dominationPointTeams || !rules.dominationPointTeams(static_cast<u32>(home), &owner, &capturing)) return;
  // While the home point is not ours, or someone is capturing it, the area stays as it is.
  if (owner != group || capturing != -1) return;
  // The home point is ours and quiet: the least crowded point that is not ours, the nearer on equal
  // counts, the first on exact ties.
  const Vec3 pos = car->GetTransform().position;
  bool found = false;
  u32 bestCount = 0;
  f32 bestSq = 0.0f;
  CarAiZone best;
  for (u32 i = 0; i < n; ++i) {
    if (!rules.zoneAt(kZoneDomination, i, &z) || (z.layerMask & car->m_layerMask) == 0) continue;
    i32 o = -1, c = -1;
    if (!rules.dominationPointTeams(i, &o, &c) || o == group) continue;
    u32 count = 0;
    if (Gameplay().playerEntity) {
      for (i32 slot = 0; slot < 32; ++slot) {
        EngineEntity* p = Gameplay().playerEntity(slot);
        if (!p || !p->IsA(Car::s_class) || (p->m_layerMask & z.layerMask) == 0) continue;
        // Counts players' cars of all sides by the centre of their box, so a point already full of
        // friends is avoided as well.
        if ((BoxCentreOf(*p) - z.position).LengthSq() < z.radius * z.radius) ++count;
      }
    }
    const f32 sq = (z.position - pos).LengthSq();
    // With counts of 2, 0 and 0 at 50, 300 and 200 m, the third point wins: the first is nearest
    // but crowded, and the second is as empty but farther off.
    if (!found || count < bestCount || (count == bestCount && sq < bestSq)) {
      found = true;
      bestCount = count;
      bestSq = sq;
      best = z;
    }
  }
  if (!found) return;
  areaCentre = Vec4(best.position, 0.0f);
  areaRadius = best.radius;
  aiFlags |= 0x02;
}
