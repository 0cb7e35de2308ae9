// Two cars of hostile groups on the yard: the bot given a behaviour sees the other car, makes it its
// enemy, pursues it and drives at it through its own control input; a car without behaviour does not
// think, and `ai_think` 0 stops every bot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "../CarTestSupport.h"

namespace Game_Car_CarAi_CarAiBattle_test {
namespace {
using car_test::CarFixture;

using CarAiBattle = car_test::HostilePairFixture;
}  // namespace

TEST_F(CarAiBattle, AHunterSeesItsEnemyPursuesItAndDrivesAtIt) {
  Pair();
  const f32 start = (enemy->GetTransform().position - bot->GetTransform().position).Length();
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  EXPECT_EQ(bot->m_ai.behavior, static_cast<u32>(BEHAVIOR_HUNTER));
  EXPECT_TRUE(bot->m_ai.driveFlags & kDriveHasMovers) << "the structure scan found the wheels";
  EXPECT_TRUE(bot->m_ai.driveFlags & kDriveUniform);
  Run(1);
  EXPECT_TRUE(bot->m_aiActive);
  ASSERT_NE(EnemyMemory::Get(bot), nullptr);
  EXPECT_NE(EnemyMemory::Get(bot)->Find(enemy->Handle()), nullptr) << "seen within 500 m";
  EXPECT_EQ(bot->m_ai.currentEnemy, enemy->Handle());
  // Unarmed: ROOT's attack choice falls back to ramming, which pursues the enemy.
  EXPECT_EQ(bot->m_ai.stateMachine.State(), static_cast<i32>(STATE_RAM_ATTACK));
  EXPECT_EQ(bot->m_ai.goal.kind, static_cast<u32>(GOAL_PURSUIT_ENTITY));
  EXPECT_EQ(bot->m_ai.goal.entity, enemy->Handle());
  EXPECT_FALSE(bot->m_ai.route.Empty());
  EXPECT_GT(bot->m_controlState.axes[0], 0.0f) << "throttle towards the enemy ahead";
  Run(180);
  const f32 now = (enemy->GetTransform().position - bot->GetTransform().position).Length();
  EXPECT_LT(now, start - 5.0f) << "the bot closed in";
  EXPECT_FALSE(enemy->m_aiActive) << "a car without behaviour or goal does not think";
  EXPECT_EQ(enemy->m_controlState.axes[0], 0.0f);
}

TEST_F(CarAiBattle, AiThinkZeroStopsTheBotAndItsControlGoesNeutralOnce) {
  Pair();
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  Run(2);
  ASSERT_TRUE(bot->m_aiActive);
  CVar* think = CVar::Find("ai_think");
  ASSERT_NE(think, nullptr);
  think->SetInt(0);
  Run(1);
  EXPECT_FALSE(bot->m_aiActive);
  EXPECT_EQ(bot->m_controlState.axes[0], 0.0f);
  EXPECT_EQ(bot->m_controlState.axes[1], 0.0f);
  think->SetInt(1);
  Run(1);
  EXPECT_TRUE(bot->m_aiActive);
}

TEST_F(CarAiBattle, GoalBookkeepingAndTheSpeedLimitOfZero) {
  Pair();
  CarAi& ai = bot->m_ai;
  ai.forceIgnoreObstacles = 1;
  ai.aiFlags |= 0x08;
  ai.brakeUntil = 99.0;
  CarAiGoal g;
  g.kind = GOAL_PATH;
  ai.route.Add(Vec4(1, 0, 1, 0), 0, 0);
  ai.SetGoal(g, false);
  EXPECT_EQ(ai.goal.stopAtEnd, 1) << "a PATH goal stops at its end";
  EXPECT_EQ(ai.goal.ignoreObstacles, 1) << "forced by the switch";
  EXPECT_EQ(ai.aiFlags & 0x08, 0);
  EXPECT_EQ(ai.brakeUntil, 0.0);
  EXPECT_EQ(ai.route.Size(), 1u) << "kept without clearRoute";
  ai.forceIgnoreObstacles = 0;
  // A pursuit of the same entity keeps its route; another entity clears it.
  ai.PursueEntity(enemy);
  ai.route.Add(Vec4(2, 0, 2, 0), 0, 0);
  ai.PursueEntity(enemy);
  EXPECT_EQ(ai.route.Size(), 1u);
  ai.PursueEntity(bot);
  EXPECT_TRUE(ai.route.Empty());
  // A driven bot limited to 0 stands with its handbrake on and is never stuck.
  ai.PursueEntity(enemy);
  ai.speedLimit = 0.0f;
  ai.stuck = 1;
  Run(3);
  EXPECT_EQ(bot->m_controlState.axes[0], 0.0f);
  EXPECT_TRUE(bot->m_controlState.flags[kControlHandbrake]);
  EXPECT_EQ(ai.stuck, 0);
  EXPECT_FLOAT_EQ(ai.stuckTimer, 3.0f);
}

TEST_F(CarAiBattle, OutsideValuesAreRefusedAndBrokenInputsEndSafely) {
  Pair();
  CarAi& ai = bot->m_ai;
  // Perception radii where the see radius is not below the forget radius see nothing.
  ai.UpdateEnemyMemory(0.0f, 0.0f, true, true);
  ai.UpdateEnemyMemory(600.0f, 550.0f, true, true);
  ASSERT_NE(EnemyMemory::Get(bot), nullptr);
  EXPECT_EQ(EnemyMemory::Get(bot)->Find(enemy->Handle()), nullptr);
  ai.UpdateEnemyMemory(500.0f, 550.0f, true, true);
  EXPECT_NE(EnemyMemory::Get(bot)->Find(enemy->Handle()), nullptr);
  // Without a ground mesh there is no side step to take.
  EXPECT_EQ(ai.ChooseSideStep(Vec4(bot->GetTransform().position, 0.0f)), 0.0f);
  // Script goals: a point that is not finite is refused, a path that is not there does nothing.
  ai.DriveToPoint(Vec4(NAN, 0, 0, 0), true);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
  ai.DriveAlongPath(nullptr, false, false);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
  ai.TurnToPoint(Vec4(0, 0, INFINITY, 0));
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
  ai.DriveToPoint(Vec4(10, 0, 10, 0), true);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  EXPECT_EQ(ai.goal.byScript, 1);
  EXPECT_TRUE(bot->m_script.ai.awake) << "a script goal wakes the bot";
  // A path goal on an entity that is no path (or a path without nodes) ends as no goal.
  CarAiGoal g;
  g.kind = GOAL_PATH;
  g.entity = enemy->Handle();
  ai.SetGoal(g, true);
  Run(1);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
  // A companion without a chief is no companion: its behaviour ends as NONE.
  ai.SetBehavior(BEHAVIOR_COMPANION, nullptr);
  EXPECT_EQ(ai.behavior, static_cast<u32>(BEHAVIOR_NONE));
  // Behaviour numbers outside the table are NONE.
  ai.SetBehavior(42, nullptr);
  EXPECT_EQ(ai.behavior, static_cast<u32>(BEHAVIOR_NONE));
  EXPECT_EQ(ai.currentEnemy, kNoEntityHandle);
}

TEST_F(CarAiBattle, TheRulesBotSetUpAndTheAimOfAnUnarmedBot) {
  Pair();
  // What the rules' bot set-up reaches: the behaviour of the bot's car, and ROOT at once.
  bot->m_ai.SetBehavior(BEHAVIOR_BRIGAND, nullptr);
  EXPECT_EQ(bot->m_ai.stateMachine.State(), static_cast<i32>(STATE_ROOT));
  EXPECT_FLOAT_EQ(bot->m_ai.areaRadius, 50.0f);
  EXPECT_EQ(bot->m_ai.enemiesAreNoObstacles, 1) << "an unarmed bot rams: enemies are no obstacles";
  Run(2);
  // Without a main weapon the bot aims 100 m ahead and fires nothing.
  const Vec3 ahead = bot->GetTransform().rotation.Rotate(Vec3(0, 0, -100));
  EXPECT_NEAR((bot->m_controlState.aimOffset - ahead).Length(), 0.0f, 0.05f) << "the car turns a little after the think";
  EXPECT_EQ(bot->m_controlState.fireMask, 0);
}


TEST_F(CarAiBattle, TheIdleHeadlightToggleWaitsTwoSecondsAfterTheSpawn) {
  Pair();
  CarAi& ai = bot->m_ai;
  bot->m_hasHeadlights = true;
  ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  ai.spawnTime = g_FrameTimer.gameTime;
  ai.nextLightsToggleTime = 0.0;
  Run(100);  // 1.67 s: no draw yet
  EXPECT_EQ(ai.nextLightsToggleTime, 0.0);
  Run(30);
  const f64 now = g_FrameTimer.gameTime;
  EXPECT_GT(ai.nextLightsToggleTime, now + 4.8) << "drawn once past 2 s (at most 0.17 s ago), next in 5 to 7 s";
  EXPECT_LE(ai.nextLightsToggleTime, now + 7.0);
}

namespace {
CarPart* s_repair = nullptr;
}  // namespace

TEST_F(CarAiBattle, AugersAreTheirOwnDriveAndTheFirstRepairModuleSetsTheActivationTime) {
  Pair();
  // Four augers: a uniform, non-wheel drive.
  Car* screw = AsCar(Make("TestCar", At(Vec3(20, 0.3f, 0)), &m_chassis));
  ASSERT_NE(screw, nullptr);
  ASSERT_TRUE(screw->AddPart(Make("TestCabin", At(Vec3(20, 0.3f, 0)), nullptr)));
  const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
  for (const Vec3& s : spots) ASSERT_TRUE(screw->AddPart(Make("TestAuger", At(Vec3(20, 0.3f, 0) + s), &m_wheel)));
  InitPhysics(screw);
  screw->m_ai.RefreshStructure();
  const u8 d = screw->m_ai.driveFlags;
  EXPECT_TRUE(d & kDriveHasMovers);
  EXPECT_TRUE(d & kDriveUniform) << "augers only";
  EXPECT_TRUE(d & kDriveNonWheel);
  // Four wheels and one auger: neither uniform nor a non-wheel drive.
  ASSERT_TRUE(bot->AddPart(Make("TestAuger", At(Vec3(0, 1.0f, 0)), &m_wheel)));
  bot->m_ai.RefreshStructure();
  EXPECT_TRUE(bot->m_ai.driveFlags & kDriveHasMovers);
  EXPECT_FALSE(bot->m_ai.driveFlags & kDriveUniform);
  EXPECT_FALSE(bot->m_ai.driveFlags & kDriveNonWheel);
  // A repair module on a car without a mob definition may be used at once; the time is set only once.
  s_repair = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(bot->AddPart(s_repair));
  CarAiWeaponService saved = CarAiWeapons();
  bot->m_ai.RefreshStructure();
  EXPECT_EQ(bot->m_ai.repairActivationTime, 0.0) << "no repair module known";
  CarAiWeapons().isRepairModule = [](const CarPart& p) { return &p == s_repair; };
  bot->m_mobIndex = -1;
  bot->m_ai.RefreshStructure();
  const f64 first = bot->m_ai.repairActivationTime;
  EXPECT_EQ(first, g_FrameTimer.gameTime);
  Run(30);
  bot->m_ai.RefreshStructure();
  EXPECT_EQ(bot->m_ai.repairActivationTime, first);
  CarAiWeapons() = saved;
  s_repair = nullptr;
}

namespace {
EntityHandle s_overturned = kNoEntityHandle;
u32 s_lifts = 0;
}  // namespace

TEST_F(CarAiBattle, ABotLiftsItsNearestOverturnedTeammateOnlyWithTheRulesSwitch) {
  Pair();
  Car* mate = MakeCar(Vec3(8, 0.3f, 0));
  Car* far = MakeCar(Vec3(-40, 0.3f, 0));
  ASSERT_NE(mate, nullptr);
  ASSERT_NE(far, nullptr);
  mate->m_relationshipGroup = 1;
  far->m_relationshipGroup = 1;
  ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  Run(2);
  CarAiRulesService saved = CarAiServices();
  CarUseHooks savedUse = CarUse();
  s_overturned = mate->Handle();
  s_lifts = 0;
  CarAiServices().isOverturned = [](const Car& c) { return c.Handle() == s_overturned; };
  CarUse().liftWithJack = [](Car& lifted, Car&) {
    if (lifted.Handle() == s_overturned) ++s_lifts;
  };
  bot->m_ai.SetBehavior(BEHAVIOR_BRIGAND, nullptr);
  // Without gameplay rules no bot lifts.
  EXPECT_EQ(bot->m_ai.FindNearestOverturnedTeammate(), nullptr);
  Run(1);
  EXPECT_EQ(s_lifts, 0u);
  CarAiServices().liftTeammates = [](f32* radius) {
    *radius = 15.0f;
    return true;
  };
  EXPECT_EQ(bot->m_ai.FindNearestOverturnedTeammate(), mate);
  s_overturned = far->Handle();
  EXPECT_EQ(bot->m_ai.FindNearestOverturnedTeammate(), nullptr) << "beyond the lift radius";
  s_overturned = mate->Handle();
  bot->m_ai.SetBehavior(BEHAVIOR_BRIGAND, nullptr);  // back to ROOT
  Run(1);
  EXPECT_EQ(s_lifts, 1u) << "ROOT went to the lift before the fight";
  // The console switch off: no lift target at all.
  CVar* can = CVar::Find("CarAi.CanLiftOverturned");
  ASSERT_NE(can, nullptr);
  can->SetInt(0);
  Run(1);
  EXPECT_EQ(bot->m_ai.liftTarget, kNoEntityHandle);
  EXPECT_EQ(s_lifts, 1u);
  can->SetInt(1);
  CarAiServices() = saved;
  CarUse() = savedUse;
}

TEST_F(CarAiBattle, TheHomeDominationPointIsTheOneAtTheAreaCentre) {
  Pair();
  CarAiRulesService saved = CarAiServices();
  CarAi& ai = bot->m_ai;
  EXPECT_EQ(ai.FindHomeDominationPoint(), -1) << "no points";
  CarAiServices().dominationPointCount = [] { return 3u; };
  CarAiServices().dominationPointCentre = [](u32 i) { return Vec3(10.0f * static_cast<f32>(i), 0.0f, 5.0f); };
  ai.areaCentre = Vec4(20.0f, 0.0f, 5.0005f, 0.0f);
  EXPECT_EQ(ai.FindHomeDominationPoint(), 2);
  ai.areaCentre = Vec4(20.0f, 0.0f, 5.01f, 0.0f);
  EXPECT_EQ(ai.FindHomeDominationPoint(), -1) << "off by more than 0.001";
  CarAiServices() = saved;
}

namespace {
CarPart* s_lockGun = nullptr;
EntityHandle s_locked = kNoEntityHandle;
f32 s_shotSpeed = 0.0f;
}  // namespace

TEST_F(CarAiBattle, RadarKnowsWithoutSeeingAndTheWeaponsLockAndBallisticReachChooseTargets) {
  Pair();
  CarAi& ai = bot->m_ai;
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  // 60 m off, beyond a 30 m see radius: only the radar makes it known, and never seen.
  RadarVisionComponent* radar = RadarVisionComponent::GetOrAdd(enemy);
  ASSERT_NE(radar, nullptr);
  radar->visionType = VISION_NONE;
  ai.UpdateEnemyMemory(30.0f, 550.0f, true, true);
  EXPECT_EQ(memory->Find(enemy->Handle()), nullptr) << "hidden from the radar";
  radar->visionType = VISION_ALWAYS;
  ai.UpdateEnemyMemory(30.0f, 550.0f, false, true);
  EXPECT_EQ(memory->Find(enemy->Handle()), nullptr) << "radar not asked";
  ai.UpdateEnemyMemory(30.0f, 550.0f, true, true);
  const EnemyMemory::Entry* e = memory->Find(enemy->Handle());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lastSeen, g_FrameTimer.gameTime);
  EXPECT_EQ(e->lastSpotted, 0.0) << "known, not seen";
  // A second enemy for the script's target; the gun is the main weapon.
  Car* other = MakeCar(Vec3(30, 0.3f, -40));
  ASSERT_NE(other, nullptr);
  other->m_relationshipGroup = 2;
  Run(2);
  s_lockGun = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(bot->AddPart(s_lockGun));
  CarAiWeaponService saved = CarAiWeapons();
  // The stand-in gun is no weapon part: the start-up's weapon answers are set aside for it.
  CarAiWeapons() = CarAiWeaponService();
  CarAiWeapons().isWeapon = [](const CarPart& p) { return &p == s_lockGun; };
  ai.RefreshStructure();
  ASSERT_EQ(ai.primaryWeapon, s_lockGun->Handle());
  EXPECT_EQ(ai.FindTarget(200.0f, enemy->Handle(), other->Handle(), false, true), other) << "the script's target first";
  CarAiWeapons().lockingOn = [](const CarPart&, EntityHandle t) { return t == s_locked; };
  s_locked = enemy->Handle();
  EXPECT_EQ(ai.FindTarget(200.0f, enemy->Handle(), other->Handle(), false, true), enemy) << "the locked target stays";
  // A ballistic shot of 20 m/s reaches about 41 m on the flat: the enemy 60 m off is out of reach.
  CarAiWeapons().lockingOn = nullptr;
  CarAiWeapons().ignoresReach = [](const CarPart&) { return false; };
  CarAiWeapons().ballistic = [](const CarPart&, f32* speed, f32* gravity) {
    *speed = s_shotSpeed;
    *gravity = 1.0f;
    return s_shotSpeed > 0.0f;
  };
  s_shotSpeed = 20.0f;
  EXPECT_FALSE(ai.IsValidTarget(enemy, 200.0f * 200.0f, false, true, s_lockGun));
  s_shotSpeed = 30.0f;
  EXPECT_TRUE(ai.IsValidTarget(enemy, 200.0f * 200.0f, false, true, s_lockGun));
  s_shotSpeed = 0.0f;
  EXPECT_FALSE(ai.IsValidTarget(enemy, 200.0f * 200.0f, false, true, s_lockGun)) << "not ballistic: reach unknown";
  EXPECT_TRUE(ai.IsValidTarget(enemy, 200.0f * 200.0f, false, true, nullptr)) << "no weapon, no reach test";
  CarAiWeapons() = saved;
  s_lockGun = nullptr;
  s_locked = kNoEntityHandle;
}

namespace {
CarPart* s_gun = nullptr;
}  // namespace

TEST_F(CarAiBattle, AnArmedBotAttacksAimsAndFiresItsMainWeaponsGroup) {
  Pair();
  s_gun = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_NE(s_gun, nullptr);
  ASSERT_TRUE(bot->AddPart(s_gun));
  WeaponGroupComponentType::GetOrAdd(s_gun)->group = 1;
  CarAiWeaponService saved = CarAiWeapons();
  // The stand-in gun is no weapon part: the start-up's weapon answers are set aside for it.
  CarAiWeapons() = CarAiWeaponService();
  CarAiWeapons().isWeapon = [](const CarPart& p) { return &p == s_gun; };
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  EXPECT_EQ(bot->m_ai.primaryWeapon, s_gun->Handle());
  EXPECT_TRUE(bot->m_ai.driveFlags & kDriveHasWeapon);
  EXPECT_TRUE(bot->m_ai.weaponFlags & kWeaponArmed);
  EXPECT_EQ(bot->m_ai.enemiesAreNoObstacles, 0) << "a gun bot steers around enemies";
  Run(1);
  EXPECT_EQ(bot->m_ai.stateMachine.State(), static_cast<i32>(STATE_ATTACK));
  EXPECT_EQ(bot->m_ai.aimState.target, enemy->Handle());
  EXPECT_FALSE(bot->m_ai.aimState.firing) << "the first attack waits a reaction time";
  u32 firingFrames = 0;
  for (u32 i = 0; i < 180; ++i) {
    Run(1);
    if (bot->m_controlState.fireMask & 0x02) ++firingFrames;
  }
  EXPECT_GT(firingFrames, 0u) << "group 1 fires once aimed";
  EXPECT_EQ(bot->m_controlState.fireMask & ~0x02, 0) << "no other group";
  const Vec3 toEnemy = enemy->GetTransform().position - bot->GetTransform().position;
  EXPECT_GT(Dot(bot->m_controlState.aimOffset.Normalized(), toEnemy.Normalized()), 0.95f) << "aimed at the enemy";
  // A gun that points away from the aim (its mount stuck sideways) holds its fire once its burst ends.
  CarAiWeapons().currentAimPoint = [](const CarPart& gun, Vec3* out) {
    const Transform& t = gun.GetTransform();
    *out = t.position + t.rotation.Rotate(Vec3(1, 0, 0)) * 100.0f + Vec3(0, 30, 0);
    return true;
  };
  u32 awayFiring = 0;
  for (u32 i = 0; i < 180; ++i) {
    Run(1);
    if (i >= 90 && (bot->m_controlState.fireMask & 0x02)) ++awayFiring;
  }
  EXPECT_EQ(awayFiring, 0u) << "never aimed";
  CarAiWeapons().currentAimPoint = nullptr;
  // A group outside 0..7 names no group: the aimed gun fires none (group 9 is not group 1).
  WeaponGroupComponentType::GetOrAdd(s_gun)->group = 9;
  u32 anyFire = 0;
  for (u32 i = 0; i < 120; ++i) {
    Run(1);
    anyFire |= bot->m_controlState.fireMask;
  }
  EXPECT_EQ(anyFire, 0u);
  CarAiWeapons() = saved;
  s_gun = nullptr;
}


TEST_F(CarAiBattle, TheBotAimsAtItsWeaponsOwnAimPointOnTheTarget) {
  Pair();
  s_gun = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(bot->AddPart(s_gun));
  CarAiWeaponService saved = CarAiWeapons();
  // The stand-in gun is no weapon part: the start-up's weapon answers are set aside for it.
  CarAiWeapons() = CarAiWeaponService();
  CarAiWeapons().isWeapon = [](const CarPart& p) { return &p == s_gun; };
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  Run(30);
  ASSERT_EQ(bot->m_ai.aimState.target, enemy->Handle());
  EXPECT_LT(bot->m_ai.aimState.aimPoint.y, enemy->GetTransform().position.y + 8.0f) << "at the bounds centre";
  // A weapon that aims 20 m over its target (as a mortar's marker would) is aimed there.
  CarAiWeapons().aimPointFor = [](const CarPart&, const EngineEntity& t, Vec3* out) {
    *out = t.GetTransform().position + Vec3(0, 20, 0);
    return true;
  };
  Run(2);
  EXPECT_GT(bot->m_ai.aimState.aimPoint.y, enemy->GetTransform().position.y + 12.0f);
  // A point that is not finite is not taken.
  CarAiWeapons().aimPointFor = [](const CarPart&, const EngineEntity&, Vec3* out) {
    *out = Vec3(NAN, 0, 0);
    return true;
  };
  Run(2);
  EXPECT_TRUE(std::isfinite(bot->m_ai.aimState.aimPoint.x));
  EXPECT_LT(bot->m_ai.aimState.aimPoint.y, enemy->GetTransform().position.y + 8.0f);
  CarAiWeapons() = saved;
  s_gun = nullptr;
}

TEST_F(CarAiBattle, AnArmedPvpBotWithNobodyInSightPicksNoEnemy) {
  Pair();
  s_gun = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(bot->AddPart(s_gun));
  CarAiWeaponService saved = CarAiWeapons();
  // The stand-in gun is no weapon part: the start-up's weapon answers are set aside for it.
  CarAiWeapons() = CarAiWeaponService();
  CarAiWeapons().isWeapon = [](const CarPart& p) { return &p == s_gun; };
  bot->m_ai.SetBehavior(BEHAVIOR_PVP, nullptr);
  ASSERT_TRUE(bot->m_ai.weaponFlags & kWeaponArmed);
  Run(2);
  EXPECT_EQ(bot->m_ai.currentEnemy, enemy->Handle()) << "the random pick among the one enemy in sight";
  // Out of every shared layer: no candidate at all, and the pick draws nothing.
  enemy->m_layerMask = 0x100;
  Run(2);
  EXPECT_EQ(bot->m_ai.currentEnemy, kNoEntityHandle);
  EXPECT_EQ(bot->m_ai.aiFlags & 0x01, 0);
  CarAiWeapons() = saved;
  s_gun = nullptr;
}


// With nobody in sight, an armed pvp bot draws among the players' enemy cars; at the lowest difficulty
// it draws among the bots' cars only while there is one.
TEST_F(CarAiBattle, AnArmedPvpBotWithNobodyInSightDrawsAmongThePlayersCars) {
  Pair();
  static Car* s_cars[2];
  s_cars[0] = enemy;
  s_cars[1] = MakeCar(Vec3(40, 0.3f, -60));
  ASSERT_NE(s_cars[1], nullptr);
  s_cars[1]->m_relationshipGroup = 2;
  s_gun = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(bot->AddPart(s_gun));
  CarAiWeaponService saved = CarAiWeapons();
  const GameplayHooks savedHooks = Gameplay();
  CarAiWeapons() = CarAiWeaponService();
  CarAiWeapons().isWeapon = [](const CarPart& p) { return &p == s_gun; };
  // Slot 0 is a human player's (the enemy), slot 1 a bot's.
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 || slot == 1 ? s_cars[slot] : nullptr; };
  Gameplay().controllingPlayer = [](const EngineEntity* e) { return e == s_cars[0] ? 0 : e == s_cars[1] ? 1 : -1; };
  Gameplay().playerIsBot = [](i32 slot) { return slot == 1; };
  CVar* difficulty = CVar::Find("ai_difficulty");
  ASSERT_NE(difficulty, nullptr);
  CarAi& ai = bot->m_ai;
  ai.SetBehavior(BEHAVIOR_PVP, nullptr);
  ASSERT_TRUE(ai.weaponFlags & kWeaponArmed);
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  const struct {
    i32 difficulty;
    bool humanDrawn, botDrawn;
  } rows[] = {{1, true, true}, {0, false, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "difficulty " << r.difficulty);
    difficulty->SetInt(r.difficulty);
    SharedRandom::Seed(17);
    bool human = false, other = false;
    for (int i = 0; i < 40; ++i) {
      memory->entries.Resize(0);
      ai.currentEnemy = kNoEntityHandle;
      const EntityHandle h = ai.UpdateCurrentEnemy();
      EXPECT_TRUE(h == s_cars[0]->Handle() || h == s_cars[1]->Handle());
      human = human || h == s_cars[0]->Handle();
      other = other || h == s_cars[1]->Handle();
    }
    EXPECT_EQ(human, r.humanDrawn);
    EXPECT_EQ(other, r.botDrawn);
  }
  // A friendly player's car is never drawn.
  s_cars[1]->m_relationshipGroup = 1;
  s_cars[0]->m_layerMask = 0x100;
  memory->entries.Resize(0);
  ai.currentEnemy = kNoEntityHandle;
  EXPECT_EQ(ai.UpdateCurrentEnemy(), kNoEntityHandle);
  difficulty->SetInt(1);
  Gameplay() = savedHooks;
  CarAiWeapons() = saved;
  s_gun = nullptr;
}

// A companion fights only enemies that its own radar or its chief's shows.
TEST_F(CarAiBattle, ACompanionIgnoresEnemiesNeitherItNorItsChiefHasRevealed) {
  Pair();
  Car* chief = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_NE(chief, nullptr);
  chief->m_relationshipGroup = 1;
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_COMPANION;
  ai.chief = chief->Handle();
  ai.chiefGuardRadius = 150.0f;
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  auto choose = [&]() {
    memory->entries.Resize(0);
    memory->FindOrAdd(enemy).lastSeen = g_FrameTimer.gameTime;
    ai.currentEnemy = kNoEntityHandle;
    return ai.UpdateCurrentEnemy();
  };
  EXPECT_EQ(choose(), enemy->Handle()) << "no radar vision of its own: every radar shows it";
  RadarVisionComponent::GetOrAdd(enemy)->visionType = VISION_NONE;
  EXPECT_EQ(choose(), kNoEntityHandle) << "shown to nobody";
  ai.behavior = BEHAVIOR_HUNTER;
  EXPECT_EQ(choose(), enemy->Handle()) << "other behaviours do not ask the radar";
}

TEST_F(CarAiBattle, StatesWaitingForTheirOwnWorkNeverLoopInOneThink) {
  Pair();
  CarAi& ai = bot->m_ai;
  // A brigand outside its area with an enemy in sight evades first, and keeps evading.
  ai.SetBehavior(BEHAVIOR_BRIGAND, nullptr);
  ai.evadeRadius = 5.0f;
  ai.areaCentre = Vec4(0, 0, 40, 0);
  Run(3);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_EVADE));
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  EXPECT_NEAR(ai.goal.position.z, 40.0f, 1e-4f) << "back towards its area";
  // An unarmed conquer bot with an enemy it could only ram goes for its objective and stays there.
  ai.SetBehavior(BEHAVIOR_CONQUER, nullptr);
  Run(3);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_CONQUER));
  EXPECT_FALSE(ai.stateMachine.Idle());
  // A retreat that no player sees leaves the battle in its first think.
  const EntityHandle handle = bot->Handle();
  ai.SetBehavior(BEHAVIOR_RETREAT, nullptr);
  Run(1);
  EngineEntity* gone = EntityIdTable::Get(handle);
  EXPECT_TRUE(gone == nullptr || gone->IsRemoved());
  bot = nullptr;
}


namespace {
EntityHandle s_area = kNoEntityHandle;
}  // namespace

TEST_F(CarAiBattle, ABotInAForbiddenAreaLeavesItBeforeFighting) {
  Pair();
  CarAiRulesService saved = CarAiServices();
  s_area = enemy->Handle();  // any live entity stands for the area
  CarAiServices().forbiddenAreaAt = [](const Vec3&) { return s_area; };
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  Run(2);
  EXPECT_EQ(bot->m_ai.leaveAreaTarget, enemy->Handle());
  EXPECT_EQ(bot->m_ai.stateMachine.State(), static_cast<i32>(STATE_LEAVE_AREA));
  s_area = kNoEntityHandle;
  Run(1);
  EXPECT_EQ(bot->m_ai.stateMachine.State(), static_cast<i32>(STATE_RAM_ATTACK)) << "out of the area: the fight";
  CarAiServices() = saved;
}

// Three assault bots against three brigands, all but the first assault bot armed with one real gun in
// group 1: seeded, 60 Hz, in one process, with one real control point held by the brigands. Every frame's cars (place,
// turn, control, state and enemy) go into a digest; two runs from a fresh level give the same digest, and
// in each the bots pick enemies of the other side, close in and fire their guns burst after burst. The sides turn hostile only at 5 s,
// so the brigands patrol first; the unarmed assault bot goes for the point; one assault bot is told at
// 45 s to retreat behind its start, watched by a player (the first brigand), and leaves the battle at its
// point or its time; a brigand thrown below the world at 60 s takes its own life.
namespace {
constexpr u32 kSide = 3;
CarPart* s_guns[2 * kSide] = {};
// A light gun that cannot kill a car in the battle's time, and the brigands' control point.
const char* const kBattleDefs = R"(
Def.BattleShell = { class = "Projectile" }
Def.BattleGun = { class = "SingleShotWeapon", shooting_cooldown = 1, ammo = 5000, projectile = "BattleShell", damage = 1,
                  projectile_speed = 300, ai_optimal_dist = 80 }
Def.BattleBase = { class = "ControlPoint", capture_radius = 10 }
)";

struct BattleResult {
  u32 digest = 0x811c9dc5u;
  f32 startGap = 0.0f, endGap = 0.0f;
  u32 firingFrames[2 * kSide] = {};
  bool crossEnemies = true;   // every enemy a bot held was of the other side
  u32 enemyFrames = 0;        // frames in which a bot held an enemy
  u32 statesSeen[2 * kSide] = {};  // bit s: the bot was in state s after a frame
  bool retreatedAway = false, suicided = false, othersStayed = true;
  i32 spent[2 * kSide] = {};  // rounds each real gun spent while its car was in the battle
};
constexpr u32 kRetreating = 2, kThrownOut = 2 * kSide - 1;
constexpr u32 kHostileFrame = 5 * 60, kRetreatFrame = 45 * 60, kThrowFrame = 60 * 60;
EngineEntity* s_watcher = nullptr;
u32 Seen(u32 state) { return 1u << state; }

void Mix(u32& h, const void* data, size_t size) {
  const u8* b = static_cast<const u8*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 16777619u;
}
}  // namespace

class CarAiEndToEnd : public CarAiBattle {
 protected:
  static f32 Gap(Car* const* cars) {
    // Over the pairs still in the battle.
    f32 sum = 0.0f;
    u32 pairs = 0;
    for (u32 a = 0; a < kSide; ++a)
      for (u32 b = kSide; b < 2 * kSide; ++b)
        if (cars[a] && cars[b]) {
          sum += (cars[a]->GetTransform().position - cars[b]->GetTransform().position).Length();
          ++pairs;
        }
    return pairs ? sum / static_cast<f32>(pairs) : 0.0f;
  }
  void Battle(u32 frames, BattleResult& out) {
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBattleDefs);
    StartYard();
    SharedRandom::Seed(1234);
    g_FrameTimer.frameCounter = 1000;
    Car* cars[2 * kSide] = {};
    for (u32 i = 0; i < 2 * kSide; ++i) {
      const Vec3 at(static_cast<f32>(i % kSide) * 12.0f - 12.0f, 0.3f, i < kSide ? 0.0f : -80.0f);
      cars[i] = MakeCar(at);
      ASSERT_NE(cars[i], nullptr);
      cars[i]->m_relationshipGroup = i < kSide ? 1 : 2;
      if (i == 0) continue;  // the unarmed assault bot
      s_guns[i] = AsCarPart(Make("BattleGun", At(at + Vec3(0, 1.2f, 0)), nullptr));
      ASSERT_NE(s_guns[i], nullptr);
      ASSERT_TRUE(cars[i]->AddPart(s_guns[i]));
      WeaponGroupComponentType::GetOrAdd(s_guns[i])->group = 1;
    }
    EntityHandle handles[2 * kSide];
    for (u32 i = 0; i < 2 * kSide; ++i) handles[i] = cars[i]->Handle();
    // The brigands' control point on their side.
    ControlPoint* point = ControlPoint::Cast(Make("BattleBase", At(Vec3(0, 0.3f, -80)), nullptr));
    ASSERT_NE(point, nullptr);
    point->m_relationshipGroup = 2;
    CarAiRulesService savedRules = CarAiServices();
    auto* const savedPlayers = Gameplay().playerEntity;
    // The frame's step, as the program's frame timer gives it (the guns' cooldowns run by it).
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    Run(10);  // the cars settle on their wheels
    for (u32 i = 0; i < 2 * kSide; ++i) cars[i]->m_ai.SetBehavior(i < kSide ? BEHAVIOR_ASSAULT : BEHAVIOR_BRIGAND, nullptr);
    out.startGap = Gap(cars);
    for (u32 f = 0; f < frames; ++f) {
      if (f == kHostileFrame) {
        EXPECT_TRUE(RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
      }
      if (f == kRetreatFrame) {
        s_watcher = cars[kSide];
        Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_watcher : nullptr; };
        CarAi& ai = cars[kRetreating]->m_ai;
        ai.SetBehavior(BEHAVIOR_RETREAT, nullptr);
        ai.areaCentre = Vec4(cars[kRetreating]->GetTransform().position + Vec3(0, 0, 60), 0.0f);
        ai.retreatEndTime = g_FrameTimer.gameTime + 8.0;
      }
      if (f == kThrowFrame) {
        Transform t = cars[kThrownOut]->GetTransform();
        t.position = Vec3(t.position.x, -1100.0f, t.position.z);
        cars[kThrownOut]->SetTransform(t);
      }
      Run(1);
      for (u32 i = 0; i < 2 * kSide; ++i) {
        // A bot that left the battle is gone from the table (or its wreck lies dead).
        EngineEntity* e = EntityIdTable::Get(handles[i]);
        if (!e || e->IsRemoved() || static_cast<Car*>(e)->IsKilled()) {
          if (i == kRetreating && f >= kRetreatFrame) out.retreatedAway = true;
          else if (i == kThrownOut && f >= kThrowFrame) out.suicided = true;
          else out.othersStayed = false;
          cars[i] = nullptr;
          continue;
        }
        Car* c = cars[i];
        const Transform& t = c->GetTransform();
        Mix(out.digest, &t.position, sizeof(t.position));
        Mix(out.digest, &t.rotation, sizeof(t.rotation));
        Mix(out.digest, c->m_controlState.axes, sizeof(c->m_controlState.axes));
        Mix(out.digest, &c->m_controlState.aimOffset, sizeof(c->m_controlState.aimOffset));
        Mix(out.digest, &c->m_controlState.fireMask, sizeof(c->m_controlState.fireMask));
        const i32 state = c->m_ai.stateMachine.State();
        Mix(out.digest, &state, sizeof(state));
        if (state >= 0 && state < 32) out.statesSeen[i] |= Seen(static_cast<u32>(state));
        // The enemy by its place in the battle, not by its handle, which a fresh level may number anew.
        i32 enemy = -1;
        for (u32 k = 0; k < 2 * kSide; ++k)
          if (handles[k] == c->m_ai.currentEnemy) enemy = static_cast<i32>(k);
        Mix(out.digest, &enemy, sizeof(enemy));
        if (c->m_ai.currentEnemy != kNoEntityHandle) {
          ++out.enemyFrames;
          if (enemy < 0 || (static_cast<u32>(enemy) < kSide) == (i < kSide)) out.crossEnemies = false;
        }
        if (c->m_controlState.fireMask & 0x02) ++out.firingFrames[i];
        if (const Weapon* w = s_guns[i] ? AsWeapon(s_guns[i]) : nullptr) out.spent[i] = 5000 - w->GetAmmo();
      }
    }
    out.endGap = Gap(cars);
    g_FrameTimer.gameDelta = 0.0f;
    CarAiServices() = savedRules;
    Gameplay().playerEntity = savedPlayers;
    s_watcher = nullptr;
    for (CarPart*& g : s_guns) g = nullptr;
  }
};

TEST_F(CarAiEndToEnd, ThreeAgainstThreeGiveOneDigestOverTwoRuns) {
  constexpr u32 kFrames = 90 * 60;
  BattleResult first, second;
  Battle(kFrames, first);
  if (HasFatalFailure()) return;
  // A fresh level and physics for the second run, as the fixture gives a test.
  CarFixture::TearDown();
  CarFixture::SetUp();
  Battle(kFrames, second);
  if (HasFatalFailure()) return;
  EXPECT_EQ(first.digest, second.digest) << "the same seed and start give the same battle";
  for (const BattleResult* r : {&first, &second}) {
    EXPECT_TRUE(r->crossEnemies) << "no bot took its own side for its enemy";
    EXPECT_GT(r->enemyFrames, kFrames) << "the bots picked enemies";
    EXPECT_LT(r->endGap, r->startGap - 10.0f) << "the sides closed in";
    u32 firing = 0;
    for (u32 n : r->firingFrames) firing += n > 0 ? 1u : 0u;
    EXPECT_GE(firing, kSide) << "bots fired once aimed";
    // A single-shot gun fires once per press: more rounds than guns means the bots let go and fired again.
    i32 spent = 0;
    for (i32 n : r->spent) spent += n;
    EXPECT_GT(spent, static_cast<i32>(2 * kSide)) << "the bots' fire reached their real guns, burst after burst";
    u32 brigands = 0;
    for (u32 i = kSide; i < 2 * kSide; ++i) brigands |= r->statesSeen[i];
    EXPECT_TRUE(brigands & Seen(STATE_PATROL)) << "the brigands patrolled before they saw anybody";
    EXPECT_TRUE(r->statesSeen[0] & Seen(STATE_CAPTURE_CONTROL_POINT)) << "the unarmed assault bot went for the point";
    EXPECT_TRUE(r->statesSeen[kRetreating] & Seen(STATE_RETREAT)) << "the bot told to retreat retreated";
    EXPECT_TRUE(r->retreatedAway) << "the retreating bot left the battle at its point, its time or out of sight";
    EXPECT_TRUE(r->suicided) << "below the world the brigand took its own life";
    EXPECT_TRUE(r->othersStayed) << "no other bot left";
  }
}

namespace {
EngineEntity* s_areas[2] = {nullptr, nullptr};
f32 s_areaRadius = 0.0f;
}  // namespace

// The area a hurting dealer stands for becomes the bot's damaging area unless one known is nearer;
// the bot is inside it while within its radius and half its own size, and forgets it once outside.
TEST_F(CarAiBattle, DamageFromAnAreaMakesItTheAreaToEscapeWhileTheBotStandsInIt) {
  Pair();
  CarAi& ai = bot->m_ai;
  Car* near = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(near, nullptr);
  near->m_relationshipGroup = 2;
  Run(2);
  CarAiRulesService saved = CarAiServices();
  s_areas[0] = enemy;  // 60 m off
  s_areas[1] = near;   // 20 m off
  CarAiServices().damagingAreaOf = [](EngineEntity& dealer) -> EngineEntity* {
    return &dealer == s_areas[0] || &dealer == s_areas[1] ? &dealer : nullptr;
  };
  CarAiServices().damagingAreaRadius = [](const EngineEntity&) { return s_areaRadius; };
  auto hurt = [&](EngineEntity* dealer) {
    DamageInfo d(dealer, dealer, 5.0f, 0);
    ai.OnDamaged(d);
  };
  hurt(bot);
  EXPECT_EQ(ai.damagingArea, kNoEntityHandle) << "no area";
  hurt(enemy);
  EXPECT_EQ(ai.damagingArea, enemy->Handle());
  hurt(near);
  EXPECT_EQ(ai.damagingArea, near->Handle()) << "the nearer area replaces it";
  hurt(enemy);
  EXPECT_EQ(ai.damagingArea, near->Handle()) << "a farther one does not";
  // Inside while the horizontal distance is within the radius and half the bot's diagonal.
  const Vec3 size = (bot->m_localBoundsMax - bot->m_localBoundsMin) * bot->GetTransform().scale;
  const Vec3 c = bot->GetTransform().TransformPoint((bot->m_localBoundsMin + bot->m_localBoundsMax) * 0.5f);
  const Vec3 a = near->GetTransform().position;
  const f32 gap = std::sqrt((a.x - c.x) * (a.x - c.x) + (a.z - c.z) * (a.z - c.z)) - 0.5f * size.Length();
  ASSERT_GT(gap, 1.0f);
  const struct {
    f32 radius;
    bool inside;
  } cases[] = {{gap + 5.0f, true}, {gap + 0.05f, true}, {gap - 0.05f, false}, {0.0f, false}};
  for (const auto& c : cases) {
    s_areaRadius = c.radius;
    EXPECT_EQ(ai.IsInsideDamagingArea(), c.inside) << c.radius;
  }
  s_areaRadius = 0.0f;
  ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  Run(1);
  EXPECT_EQ(ai.damagingArea, kNoEntityHandle) << "outside it: forgotten";
  CarAiServices() = saved;
  s_areas[0] = s_areas[1] = nullptr;
}
// Damage makes the attacker known only when AI aggression may target it; collision-kind damage
// counts only from a player's car.
TEST_F(CarAiBattle, DamageRemembersOnlyAggroTargets) {
  Pair();
  Car* other = MakeCar(Vec3(30, 0.3f, -40));
  ASSERT_NE(other, nullptr);
  other->m_relationshipGroup = 2;
  EngineEntity* crate = Make("Decor", At(Vec3(5, 1, 5)), nullptr);
  ASSERT_NE(crate, nullptr);
  Run(2);
  for (EngineEntity* e : {static_cast<EngineEntity*>(enemy), static_cast<EngineEntity*>(other)})
    if (AggroTargetComponentType::StorageOf(e)) AggroTargetComponentType::GetOrAdd(e);
  ASSERT_NE(AggroTargetComponentType::Get(enemy), nullptr);
  ASSERT_EQ(AggroTargetComponentType::Get(crate), nullptr);
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  memory->entries.Clear();
  const struct {
    EngineEntity* attacker;
    u32 flags;
    bool remembered;
  } cases[] = {{crate, 0u, false}, {other, 0x08u, false}, {enemy, 0u, true}, {other, 0u, true}};
  for (const auto& c : cases) {
    bot->m_ai.OnDamaged(DamageInfo(c.attacker, c.attacker, 5.0f, c.flags));
    EXPECT_EQ(memory->Find(c.attacker->Handle()) != nullptr, c.remembered) << c.flags;
  }
}
}  // namespace Game_Car_CarAi_CarAiBattle_test

namespace Game_Car_CarAi_CarAiBattle_test {
namespace {
CarAiZone s_dominationZone;
}  // namespace

// An unarmed pvp bot in a domination mode with no enemy in sight takes a domination point as its zone,
// drives there and stays inside it.
TEST_F(CarAiBattle, APvpBotWithoutAnEnemyDrivesIntoADominationPointAndStays) {
  Pair();
  CarAiRulesService saved = CarAiServices();
  // The other car far beyond the forget radius: nothing to fight.
  Transform t = enemy->GetTransform();
  t.position = Vec3(0, 0.3f, 3000);
  enemy->SetTransform(t);
  s_dominationZone = CarAiZone{kNoEntityHandle, Vec3(30, 0.3f, -40), 10.0f, 0xFFFFFFFFu, false};
  CarAiServices().modeNumber = [] { return 3; };
  CarAiServices().zoneCount = [](u32 kind) { return kind == kZoneDomination ? 1u : 0u; };
  CarAiServices().zoneAt = [](u32 kind, u32 i, CarAiZone* out) {
    if (kind != kZoneDomination || i != 0) return false;
    *out = s_dominationZone;
    return true;
  };
  CarAiServices().dominationPointCount = [] { return 1u; };
  CarAiServices().dominationPointCentre = [](u32) { return s_dominationZone.position; };
  CarAiServices().dominationPointTeams = [](u32, i32* owner, i32* capturing) {
    *owner = *capturing = -1;
    return true;
  };
  CarAi& ai = bot->m_ai;
  ai.SetBehavior(BEHAVIOR_PVP, nullptr);
  Run(2);
  EXPECT_EQ(ai.currentEnemy, kNoEntityHandle);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_CAPTURE_DOMINATION_POINT));
  EXPECT_EQ(ai.areaCentre.Xyz(), s_dominationZone.position);
  EXPECT_EQ(ai.areaRadius, 10.0f);
  // 20 s of driving: inside the point's radius, and still capturing there.
  u32 inside = 0;
  for (u32 second = 0; second < 20; ++second) {
    Run(60);
    if ((bot->GetTransform().position - s_dominationZone.position).LengthSq() < 100.0f) ++inside;
  }
  EXPECT_LT((bot->GetTransform().position - s_dominationZone.position).Length(), 10.0f);
  EXPECT_GE(inside, 5u) << "it stayed in the point";
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_CAPTURE_DOMINATION_POINT));
  CarAiServices() = saved;
}
}  // namespace Game_Car_CarAi_CarAiBattle_test

namespace Game_Car_CarAi_CarAiBattle_test {
namespace {
struct AvoidCase {
  const char* name;
  i32 mode;                  // goal.ignoreObstacles
  Vec3 blocker;              // where the other car stands (the bot at the origin, heading -z)
  f32 waypointZ;             // the waypoint straight ahead
  bool enemies = false, rammer = false;
  bool turns;                // the answer leaves the straight way
};
}  // namespace

// The avoidance walks the world's obstacle entries: a car standing in the way turns the bot aside unless
// obstacles are ignored, the blocker lies beyond the waypoint, or it is an enemy of a rammer; any entity
// with an obstacle entry counts, not only cars; a flyer keeps out of what hangs just above it.
TEST_F(CarAiBattle, TheAvoidanceSteersRoundTheWorldsObstacleEntries) {
  Pair();
  ASSERT_NE(DynamicObstacleComponentType::Get(enemy), nullptr) << "a car carries its obstacle entry";
  const DynamicObstacleComponent& entry = *DynamicObstacleComponentType::Get(enemy);
  EXPECT_FLOAT_EQ(entry.boxMin.x, enemy->m_localBoundsMin.x - 0.25f);
  EXPECT_FLOAT_EQ(entry.boxMax.y, enemy->m_localBoundsMax.y + 0.25f);
  const Vec3 home = bot->GetTransform().position;
  const AvoidCase cases[] = {
      {"a friend in the way", 0, Vec3(0, 0, -12), -30.0f, false, false, true},
      {"obstacles ignored", 1, Vec3(0, 0, -12), -30.0f, false, false, false},
      {"convoy watch only", 2, Vec3(0, 0, -8), -30.0f, false, false, false},
      {"beyond the waypoint", 0, Vec3(0, 0, -25), -10.0f, false, false, false},
      {"an enemy in the way", 0, Vec3(0, 0, -12), -30.0f, true, false, true},
      {"an enemy of a rammer", 0, Vec3(0, 0, -12), -30.0f, true, true, false},
  };
  RelationshipTable* relations = RelationshipTable::Get();
  for (const AvoidCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(relations->SetRelationship(
        1, 2, static_cast<u8>(c.enemies ? Game::ERelationshipKind::Enemy : Game::ERelationshipKind::Friend)));
    Transform t = enemy->GetTransform();
    t.position = home + c.blocker;
    enemy->SetTransform(t);
    CarAi& ai = bot->m_ai;
    ai.goal.ignoreObstacles = c.mode;
    ai.enemiesAreNoObstacles = c.rammer ? 1 : 0;
    ai.avoidDirection = Vec4();
    u8 friendAhead = 0;
    const Vec4 waypoint(home + Vec3(0, 0, c.waypointZ), 0.0f);
    const Vec4 dir = ai.ComputeGroundAvoidance(waypoint, std::fabs(c.waypointZ), friendAhead);
    EXPECT_NEAR(dir.Xyz().Length(), 1.0f, 1e-4f);
    if (c.turns) {
      EXPECT_LT(-dir.z, 0.99f) << "turned aside";
    } else {
      EXPECT_NEAR(-dir.z, 1.0f, 1e-4f) << "straight on";
    }
    if (c.mode == 2) {
      EXPECT_EQ(friendAhead, 1) << "a friend in a convoy car's way is reported";
    }
  }
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Friend)));
  bot->m_ai.goal.ignoreObstacles = 0;
  bot->m_ai.enemiesAreNoObstacles = 0;
  Transform away = enemy->GetTransform();
  away.position = home + Vec3(60, 0, 0);
  enemy->SetTransform(away);

  // A waypoint nearer than 1 m answers the plain direction and leaves the last answer alone.
  bot->m_ai.avoidDirection = Vec4(1, 0, 0, 0);
  u8 unused = 0;
  const Vec4 near = bot->m_ai.ComputeGroundAvoidance(Vec4(home + Vec3(0, 0, -0.5f), 0.0f), 0.5f, unused);
  EXPECT_NEAR(near.z, -1.0f, 1e-4f);
  EXPECT_EQ(bot->m_ai.avoidDirection.x, 1.0f);

  // Any entity with an entry is in the way: a crate of 4 m, its entry its own box.
  EngineEntity* crate = Make("Decor", At(home + Vec3(0, 0, -12)), nullptr);
  ASSERT_NE(crate, nullptr);
  DynamicObstacleComponent* box = DynamicObstacleComponentType::GetOrAdd(crate);
  box->boxMin = Vec3(-2, -2, -2);
  box->boxMax = Vec3(2, 2, 2);
  bot->m_ai.avoidDirection = Vec4();
  const Vec4 round = bot->m_ai.ComputeGroundAvoidance(Vec4(home + Vec3(0, 0, -30), 0.0f), 30.0f, unused);
  EXPECT_LT(-round.z, 0.99f) << "the crate turned the bot aside";

  // Flying up to a waypoint with the crate just overhead and room below: down, not into it.
  Transform over = crate->GetTransform();
  over.position = home + Vec3(0, 3.5f, 0);
  crate->SetTransform(over);
  crate->m_localBoundsMin = box->boxMin;
  crate->m_localBoundsMax = box->boxMax;
  bot->m_ai.avoidDirection = Vec4();
  const Vec4 climb = bot->m_ai.ComputeFlightAvoidance(Vec4(home + Vec3(0, 10, -30), 0.0f), 31.6f);
  EXPECT_LT(climb.y, 0.0f) << "no room above: the flyer goes down";
  // Nothing overhead: it climbs towards the waypoint.
  over.position = home + Vec3(0, 0, 80);
  crate->SetTransform(over);
  const Vec4 free = bot->m_ai.ComputeFlightAvoidance(Vec4(home + Vec3(0, 10, -30), 0.0f), 31.6f);
  EXPECT_GT(free.y, 0.0f);
}
}  // namespace Game_Car_CarAi_CarAiBattle_test
