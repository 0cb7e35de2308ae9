// The drone: its definition clamps, the wire forms of yaw and circle slot, the hover height and the
// flight controller, the behaviour states driven by an AI chooser fake through every state, the launch
// and its crash, the fire cadence with designation and ammunition, and the net state's round trip.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Entity/EffectEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedFixture.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/CarPerks.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/ReplicaBodyCorrection.h"
#include "Game/Entity/PrecacheHandlers.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/App/GameLogic.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Projectile/ShotRoom.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/DyeingComponent.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/RadarVision.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_Modules_Quadrocopter_test {
namespace {

const char* const kDroneDefs = R"(
Def.DroneShot = { class = "CarPart" }
Def.Drone = { class = "Quadrocopter", health = 50, damageable = true, projectile = "DroneShot", fire_rate = 120,
              rot_speed = 3600, lin_speed = 90, launch_time = 0, circle_speed_coef = 0, impulse_scale = 2,
              shoot_target_priority = "imporant_part", behavior = "active" }
Def.OddDrone = { class = "Quadrocopter", health = 50, behavior = "Active", shoot_target_priority = "Imporant_part",
                 lin_speed = -5 }
Def.NoneDrone = { class = "Quadrocopter", health = 50, behavior = "NONE" }
Def.Follower = { class = "Quadrocopter", health = 50, behavior = "default", fly_height = 10 }
Def.Explorer = { class = "Quadrocopter", health = 50, behavior = "active", ignore_owners_death = true }
Def.Stealthy = { class = "Quadrocopter", health = 50, damageable = true, behavior = "static", idle_stealth_delay = 1 }
Def.Guard = { class = "Quadrocopter", health = 50, behavior = "static" }
Def.Circler = { class = "Quadrocopter", health = 50, behavior = "circle_owner" }
Def.ThreeShots = { class = "Quadrocopter", health = 50, damageable = true, projectile = "DroneShot", fire_rate = 120,
                   ammo = 3, behavior = "active" }
Def.Hunter = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 120, optimal_range = 10,
               behavior = "static" }
Def.SharpHunter = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 120, optimal_range = 10,
                    behavior = "static", high_precision = true }
Def.WheelHunter = { class = "Quadrocopter", health = 50, projectile = "DroneShot", behavior = "static",
                    shoot_target_priority = "wheel" }
Def.PartHunter = { class = "Quadrocopter", health = 50, projectile = "DroneShot", behavior = "static",
                   shoot_target_priority = "imporant_part" }
Def.GunHunter = { class = "Quadrocopter", health = 50, projectile = "DroneShot", behavior = "static",
                  shoot_target_priority = "weapon" }
Def.EffectEntity = { class = "EffectEntity" }
Def.BonusDrone = { class = "Quadrocopter", health = 50, behavior = "NONE", bonus_damage_at_start_coef = 2,
                   bonus_damage_at_start_duration = 1, bonus_damage_effect = "fx_bonus" }
Def.DroneMissile = { class = "HomingMissile" }
Def.LoadedDrone = { class = "Quadrocopter", projectile = "DroneMissile", aim_beam_effect = "fx_beam",
                    bonus_damage_effect = "fx_bonus", multiple_shot_effect = "fx_shot",
                    laser_designation_effect = "fx_laser" }
Def.MissileDrone = { class = "Quadrocopter", health = 50, projectile = "DroneMissile", behavior = "static" }
Def.DroneGun = { class = "Weapon", projectile = "DroneCarrierShell", fire_rate = 30, projectile_ttl = 2 }
Def.DroneCarrierShell = { class = "Projectile", quadrocopter_def = "Hunter", quadrocopter_work_time = 8 }
Def.ShooterGun = { class = "Weapon", projectile = "ShooterCarrierShell", fire_rate = 30, projectile_ttl = 2 }
Def.ShooterCarrierShell = { class = "Projectile", quadrocopter_def = "Shooter", quadrocopter_work_time = 20 }
Def.Shooter = { class = "Quadrocopter", health = 50, projectile = "ShooterShot", fire_rate = 120, projectile_ttl = 3,
                behavior = "static" }
Def.ShooterShot = { class = "Projectile" }
Def.TaggedDrone = { class = "Quadrocopter", health = 50, projectile = "DroneMissile", behavior = "static",
                    homing_missiles_target_part_tag = "engine" }
Def.BodyFollower = { class = "Quadrocopter", health = 50, behavior = "default", fly_height = 10, physics_radius = 0.5 }
Def.CrushedBomb = { class = "StickyBomb", health = 10, damageable = true }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
Def.Beamer = { class = "Quadrocopter", health = 50, damageable = true, projectile = "DroneShot", fire_rate = 120,
               laser_designation_duration = 1, behavior = "static", aim_beam_effect = "fx/aim_beam",
               laser_designation_effect = "fx/designation" }
Def.Spready = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 600, rot_speed = 3600,
                spread_stat = 10, behavior = "static" }
Def.Steady = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 600, rot_speed = 3600,
               behavior = "static" }
Def.Perfect = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 600, rot_speed = 3600,
                spread_stat = 10, perfect_aim = true, behavior = "static" }
Def.WidePerfect = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 600, rot_speed = 3600,
                    spread_stat = 60, perfect_aim = true, behavior = "static" }
Def.Designator = { class = "Quadrocopter", health = 50, damageable = true, projectile = "DroneShot", fire_rate = 120,
                   laser_designation_duration = 2, behavior = "active" }
Def.RedDye = { class = "BaseEntity", dye = "red" }
Def.FlashDrone = { class = "Quadrocopter", health = 50, projectile = "DroneShot", fire_rate = 120, optimal_range = 10,
                   behavior = "static", multiple_shot_effect = "fx_drone_flash" }
Def.ShellDrone = { class = "Quadrocopter", health = 50, projectile = "DroneShot", behavior = "NONE",
                   shell_def = "DroneShell" }
Def.HummingDrone = { class = "Quadrocopter", health = 50, behavior = "NONE", work_sound = "snd_drone_hum" }
Def.PickyDrone = { class = "Quadrocopter", health = 50, projectile = "DroneShot", optimal_range = 100,
                   behavior = "static" }
Def.PickTurret = { class = "Turret", health = 100, damageable = true }
Def.LeviathanDrone = { class = "Quadrocopter", health = 50, behavior = "NONE", projectile = "DroneShot",
                       leviathan_damage_coef = 2 }
Def.DroneShield = { class = "ProjectileShield", radius = 3 }
Def.ShieldedDrone = { class = "Quadrocopter", health = 50, behavior = "NONE", shield_def = "DroneShield" }
Def.BadShieldDrone = { class = "Quadrocopter", health = 50, behavior = "NONE", shield_def = "DroneShot" }
Def.QuietThreeShots = { class = "Quadrocopter", health = 50, damageable = true, projectile = "DroneShot",
                        fire_rate = 120, ammo = 3, behavior = "active", disable_suicide_effect_at_null_ammo = true }
)";

EngineEntity* g_enemy = nullptr;
EngineEntity* g_wall = nullptr;
u32 g_shots = 0;
// The AI's fakes: its sight puts the enemy into the drone's memory, its selector picks it for the gun.
void FakeSight(Quadrocopter& d, f32, bool) {
  if (EnemyMemory* m = g_enemy ? EnemyMemory::Get(&d) : nullptr) m->Remember(g_enemy, 0.0f, true);
}
std::vector<EngineEntity*> g_preferred;  // what the selector was given as the held target, per call
EngineEntity* FakeTarget(Quadrocopter&, EngineEntity* preferred, EngineEntity*, EngineEntity*) {
  g_preferred.push_back(preferred);
  return g_enemy;
}
EngineEntity* FakeContact(Quadrocopter&, u32 mask) {
  EXPECT_EQ(mask, 0x1010Fu);
  return g_wall;
}
std::vector<Vec3> g_shotDirections;
i32 FakeLaunch(Quadrocopter&, const EntityDef&, const Transform& frame, i32) {
  ++g_shots;
  g_shotDirections.push_back(frame.rotation.Rotate(Vec3(0, 0, -1)));
  return -1;
}

class DroneTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDroneDefs);
    StartYard();
    saved = GetQuadrocopterServices();
    GetQuadrocopterServices() = QuadrocopterServices{};
    GetQuadrocopterServices().refreshMemory = &FakeSight;
    GetQuadrocopterServices().chooseTarget = &FakeTarget;
    GetQuadrocopterServices().contact = &FakeContact;
    GetQuadrocopterServices().launch = &FakeLaunch;
    // The drones fly by their think unless a test gives them a body.
    GetQuadrocopterServices().createBody = [](Quadrocopter&, f32) { return false; };
    g_enemy = g_wall = nullptr;
    g_preferred.clear();
    g_shotDirections.clear();
    g_shots = 0;
    g_FrameTimer.gameTime = 50.0;
  }
  void TearDown() override {
    GetQuadrocopterServices() = saved;
    CarFixture::TearDown();
  }
  // Drones die with their owner: each gets one that stays (a drone of no behaviour far away).
  Quadrocopter* MakeDrone(const char* def, const Vec3& at = Vec3(0, 5, 0)) {
    Quadrocopter* d = AsQuadrocopter(Make(def, At(at), nullptr));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    if (!m_keeper) m_keeper = AsQuadrocopter(Make("NoneDrone", At(Vec3(200, 0, 200)), nullptr));
    d->SetOwner(m_keeper);
    return d;
  }
  Quadrocopter* m_keeper = nullptr;
  // Particles that outlive the fixture's scene (which releases effect items when it shuts).
  std::unique_ptr<particletest::FakeParticles> m_particles;
  void Frame(Quadrocopter& d, f32 dt) {
    g_FrameTimer.gameDelta = dt;
    g_FrameTimer.gameTime += dt;
    d.Think();
  }
  QuadrocopterServices saved;
};

// Out of sight of its target an attacking drone flies the 3D route: the point before the last steers
// it, a point reached within 3 m drops the last one, and the route is asked again at most once a
// second; a target in sight asks for none.
u32 g_pathAsks = 0;
Vec3 g_pathFrom;
bool FakePath(Quadrocopter&, const Vec3& from, const Vec3& to, const Vec3&, NavRoute& path) {
  ++g_pathAsks;
  g_pathFrom = from;
  path.Add(Vec4(to - Vec3(0, 0, 30), 0.0f), 0x40, 0);  // the route ends off the target, to tell it apart
  path.Add(Vec4(Vec3(40, 3, 40), 0.0f), 0x40, 0);
  path.Add(Vec4(from, 0.0f), 0x40, 0);
  return true;
}

TEST_F(DroneTest, AttackFliesTheRouteWhileTheTargetIsOutOfSight) {
  GetQuadrocopterServices().findPath = &FakePath;
  g_pathAsks = 0;
  Quadrocopter* d = MakeDrone("Drone", Vec3(0, 5, 0));
  ASSERT_TRUE(d);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  GameEntityServices* services = FindGameEntityServices(d->World());
  ASSERT_NE(services, nullptr);
  // An enemy far off; a fresh answer of the sight cache says it is hidden.
  Quadrocopter* enemy = MakeDrone("NoneDrone", Vec3(200, 0, 200));
  ASSERT_TRUE(enemy);
  g_enemy = enemy;
  const auto hide = [&] {
    services->visibility.Purge(d->Handle());
    services->visibility.Insert(d->Handle(), enemy->Handle(), g_FrameTimer.gameTime);
  };
  hide();
  Frame(*d, 0.05f);
  ASSERT_EQ(d->Machine().State(), DRONE_ATTACK);
  ASSERT_EQ(g_pathAsks, 1u);
  EXPECT_LT(g_pathFrom.y, 4.0f) << "asked from the drone lowered by its hover height";
  EXPECT_NEAR(d->TargetPoint().x, 40.0f, 1e-3f) << "the point before the last steers";
  EXPECT_NEAR(d->TargetPoint().z, 40.0f, 1e-3f);
  EXPECT_GT(d->TargetPoint().y, 3.0f);
  hide();
  Frame(*d, 0.05f);
  EXPECT_EQ(g_pathAsks, 1u) << "not asked again within a second";
  // Within 3 m of that point: it is reached, the destination steers next.
  Transform t = d->GetTransform();
  t.position = Vec3(41, 5, 41);
  d->SetTransform(t);
  hide();
  Frame(*d, 0.05f);
  EXPECT_EQ(g_pathAsks, 1u);
  EXPECT_NEAR(d->TargetPoint().x, 200.0f, 1e-3f);
  EXPECT_NEAR(d->TargetPoint().z, 170.0f, 1e-3f);
  // A second later and in sight: no route, the straight approach.
  g_FrameTimer.gameTime += 1.5;
  services->visibility.Purge(d->Handle());
  Frame(*d, 0.05f);
  EXPECT_EQ(g_pathAsks, 1u) << "in sight: no route asked";
  // Hidden again: a new route.
  hide();
  Frame(*d, 0.05f);
  EXPECT_EQ(g_pathAsks, 2u);
}

// With AI.CopterDebug on, the drone's combat step draws an arrow to its enemy, red for a foe of its
// owner; off, nothing.
TEST_F(DroneTest, CopterDebugArrowPointsAtTheEnemy) {
  Quadrocopter* d = MakeDrone("Drone", Vec3(0, 5, 0));
  Quadrocopter* enemy = MakeDrone("NoneDrone", Vec3(20, 0, 0));
  ASSERT_TRUE(d && enemy);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_enemy = enemy;
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(d->GetScene());
  queue.Clear();
  Frame(*d, 0.05f);
  ASSERT_EQ(d->Enemy(), enemy);
  EXPECT_EQ(queue.Size(), 0u) << "off by default";
  AI_CopterDebug.SetInt(1);
  Frame(*d, 0.05f);
  AI_CopterDebug.SetInt(0);
  Vector<DebugDrawQueue::Entry> shapes;
  queue.Snapshot(shapes);
  queue.Clear();
  ASSERT_EQ(shapes.Size(), 1u);
  EXPECT_EQ(shapes[0].kind, static_cast<u32>(DebugDrawQueue::kArrow));
  EXPECT_EQ(shapes[0].argb, 0xFFFF0000u);
  EXPECT_NEAR((shapes[0].to - enemy->GetTargetPoint()).Length(), 0.0f, 1e-3f);
}

// A flying drone loops IDLE once its opening has played; while it climbs out nothing starts it.
TEST_F(DroneTest, AFlyingDroneLoopsIdleAfterItsOpening) {
  animtest::Rig rig;  // a 10 s OPEN
  Quadrocopter* d = MakeDrone("Drone", Vec3(0, 1, 0));
  ASSERT_TRUE(d);
  d->SetAnimationModel(&rig.model);
  d->SetLaunch(Vec3(0, 10, 0), g_FrameTimer.gameTime + 0.1);
  Frame(*d, 0.05f);
  ASSERT_FALSE(d->HasBody());
  EXPECT_NE(d->CurrentActivity(), kActivityIdle) << "climbing out: nothing starts IDLE";
  for (int i = 0; i < 3 && !d->HasBody(); ++i) Frame(*d, 0.1f);
  ASSERT_TRUE(d->HasBody());
  d->StartActivity(kActivityOpen, false);
  Frame(*d, 0.05f);
  EXPECT_EQ(d->CurrentActivity(), kActivityOpen) << "the opening plays out first";
  Frame(*d, 11.0f);
  Frame(*d, 0.05f);
  EXPECT_EQ(d->CurrentActivity(), kActivityIdle);
}

// An exploring drone of a car heads out where the car aims (turned by at most 120 degrees), not
// where the drone itself faces.
TEST_F(DroneTest, ExploringDroneOfACarHeadsWhereTheCarAims) {
  SharedRandom::Seed(12345);
  Quadrocopter* d = MakeDrone("Explorer", Vec3(0, 5, 0));  // faces -z
  ASSERT_TRUE(d);
  d->SetOwner(nullptr);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  Frame(*d, 0.05f);
  ASSERT_EQ(d->Machine().State(), DRONE_EXPLORE);
  Car* car = MakeCar(Vec3(30, 0.3f, 0), false, false);
  ASSERT_TRUE(car);
  car->m_controlState.aimOffset = Vec3(0, 0, 40);  // the car aims along +z
  d->SetOwner(car);
  for (int i = 0; i < 12; ++i) {
    g_FrameTimer.gameTime += 3.0;  // the state timer has run out: the next frame takes a new goal
    Frame(*d, 0.05f);
    ASSERT_EQ(d->Machine().SubState(), 0);
    const Vec3 from = d->GetTransform().position;
    Frame(*d, 0.05f);
    ASSERT_EQ(d->Machine().State(), DRONE_EXPLORE);
    Vec3 out = d->TargetPoint() - from;
    out.y = 0.0f;
    ASSERT_GT(out.Length(), 14.0f);
    EXPECT_GE(out.Normalized().z, -0.5f - 1e-3f) << "goal " << i << " lies within 120 degrees of the car's aim";
  }
}

// The owner car's drone perk shows on the drone's owner effect while the perk works (state 2) and the
// drone was placed under a manual lock.
TEST_F(DroneTest, OwnerEffectShowsTheOwnersDronePerk) {
  m_particles = std::make_unique<particletest::FakeParticles>();
  m_particles->Add("fx_drone_perk", true, 1, 2.0f, PARTICLE_EFFECT_LOOPED);
  Quadrocopter* d = MakeDrone("NoneDrone");
  Car* car = MakeCar(Vec3(0, 0.3f, 20), false, false);
  ASSERT_TRUE(d && car);
  d->SetOwner(car);
  EffectEntity* fx = EffectEntity::FromHandle(d->OwnerEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Parent(), d);
  PerkDef perk;
  perk.mechanics = PerkMechanic::RATMASTER;
  perk.droneEffect = NameTable::Intern(StringView("fx_drone_perk"));
  car->perk.def = &perk;
  car->perk.stack = 2;
  struct Case {
    bool manual;
    i32 state;
    bool shown;
  };
  for (const Case& c : {Case{true, 2, true}, Case{false, 2, false}, Case{true, 2, true}, Case{true, 0, false}}) {
    d->SetManualLock(c.manual);
    car->perk.stack = c.state;
    Frame(*d, 0.05f);
    EXPECT_EQ(fx->IsPlaying(), c.shown) << c.manual << " " << c.state;
  }
  car->perk.def = nullptr;
  d->Remove();
  EXPECT_TRUE(fx->IsRemoved()) << "the effect goes with the drone";
}

TEST_F(DroneTest, DefinitionClampsAndNames) {
  Quadrocopter* d = MakeDrone("Drone");
  Quadrocopter* odd = MakeDrone("OddDrone");
  Quadrocopter* none = MakeDrone("NoneDrone");
  ASSERT_TRUE(d && odd && none);
  EXPECT_NEAR(d->SpeedLimit(), 25.0f, 1e-4f);
  EXPECT_EQ(odd->SpeedLimit(), 0.0f);
  EXPECT_EQ(d->LaunchTime(), 0.1f);
  EXPECT_EQ(d->CircleSpeedCoef(), 0.01f);
  EXPECT_EQ(d->ImpulseScale(), 1.0f);
  EXPECT_EQ(d->ShootTargetPriority(), 1);
  EXPECT_EQ(odd->ShootTargetPriority(), 4);
  EXPECT_EQ(d->Behaviour(), DRONE_ACTIVE);
  EXPECT_EQ(odd->Behaviour(), DRONE_DEFAULT);
  EXPECT_EQ(none->Behaviour(), DRONE_NONE);
  EXPECT_LE(d->DodgeDistance(), d->Weapon().optimalRange);
}

TEST(DroneWire, YawBytesSlotsAndHoverHeight) {
  EXPECT_EQ(PackDroneYaw(-180.0f), 0);
  EXPECT_EQ(PackDroneYaw(180.0f), 255);
  EXPECT_NEAR(UnpackDroneYaw(255), 180.0f, 1e-3f);
  EXPECT_NEAR(UnpackDroneYaw(PackDroneYaw(37.0f)), 37.0f, 0.71f);
  EXPECT_NEAR(DroneHoverHeight(10.0f, 10.0f), 8.3333f, 1e-3f);
  EXPECT_EQ(DroneHoverHeight(10.0f, 25.0f), 0.0f);
  EXPECT_EQ(DroneHoverHeight(10.0f, 40.0f), 0.0f);
  EXPECT_EQ(DroneHoverHeight(10.0f, 3.0f), 10.0f);
  EXPECT_EQ(DroneCircleSlot(Vec3(1, 0, 1), Vec3(1.0005f, 3, 1)), 0);
  // A quarter turn apart gives slots four apart.
  const u8 a = DroneCircleSlot(Vec3(0, 0, 0), Vec3(0, 0, 5));
  const u8 b = DroneCircleSlot(Vec3(0, 0, 0), Vec3(5, 0, 0));
  EXPECT_EQ((a + 16 - b) % 16 == 4 || (b + 16 - a) % 16 == 4, true) << int(a) << " " << int(b);
}

TEST(DroneFlight, ControllerClampsSpeedAndTurnRate) {
  DroneFlightInput in;
  in.position = Vec3(0, 0, 0);
  in.targetPoint = Vec3(100, 0, 0);
  in.speedLimit = 25.0f;
  in.yaw = 180.0f;
  DroneFlightOutput out = ComputeDroneFlight(in, 0.5f);
  EXPECT_NEAR(out.velocity.Length(), 25.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(HeadingOf(out.rotation)), 30.0f, 0.05f);  // 60 degrees a second for half a second
  in.targetPoint = Vec3(1, 0, 0);
  out = ComputeDroneFlight(in, 0.5f);
  EXPECT_NEAR(out.velocity.x, 2.0f, 1e-4f);  // gain 2 off a path
  in.onPath = true;
  out = ComputeDroneFlight(in, 0.5f);
  EXPECT_NEAR(out.velocity.x, 10.0f, 1e-4f);
  // A followed entity 10 m away: hover 8.33 m over it.
  in.onPath = false;
  in.hasHover = true;
  in.followPosition = Vec3(10, 0, 0);
  out = ComputeDroneFlight(in, 0.0f);
  EXPECT_NEAR(out.targetPoint.y, 8.3333f, 1e-3f);
  EXPECT_EQ(HeadingOf(out.rotation), HeadingOf(in.rotation));  // no turn at dt 0
}

// The AI's fakes drive each behaviour through its states.
TEST_F(DroneTest, BehavioursWalkTheirStates) {
  Quadrocopter* chief = MakeDrone("NoneDrone", Vec3(10, 0, 0));
  Quadrocopter* follower = MakeDrone("Follower");
  ASSERT_TRUE(chief && follower);
  follower->SetLaunch(Vec3(0, 0, 0), 0.0);
  follower->SetOwner(chief);
  follower->SetChief(chief);
  Frame(*follower, 0.05f);
  EXPECT_EQ(follower->Machine().State(), DRONE_FOLLOW_CHIEF);
  EXPECT_EQ(follower->FollowTarget(), chief);
  // The flight follows the chief: at 10 m the hover point is 8.33 m over it.
  EXPECT_NEAR(follower->TargetPoint().y, 8.3333f, 0.2f);

  // Active: with its owner present it attacks (the owner stands in for a missing enemy); alone it
  // explores until an enemy turns up.
  Quadrocopter* escort = MakeDrone("Drone");
  escort->SetLaunch(Vec3(0, 0, 0), 0.0);
  Frame(*escort, 0.05f);
  EXPECT_EQ(escort->Machine().State(), DRONE_ATTACK);
  Quadrocopter* active = MakeDrone("Explorer");
  active->SetOwner(nullptr);
  active->SetLaunch(Vec3(0, 0, 0), 0.0);
  Frame(*active, 0.05f);
  EXPECT_EQ(active->Machine().State(), DRONE_EXPLORE);
  EXPECT_EQ(active->Machine().SubState(), 1);
  g_enemy = chief;
  Frame(*active, 0.05f);
  Frame(*active, 0.05f);
  EXPECT_EQ(active->Machine().State(), DRONE_ATTACK);
  EXPECT_EQ(active->Enemy(), chief);

  Quadrocopter* guard = MakeDrone("Guard");
  guard->SetLaunch(Vec3(0, 0, 0), 0.0);
  Frame(*guard, 0.05f);
  EXPECT_EQ(guard->Machine().State(), DRONE_DEFEND);

  Quadrocopter* circler = MakeDrone("Circler", Vec3(0, 5, 5));
  circler->SetLaunch(Vec3(0, 0, 0), 0.0);
  circler->SetOwner(chief);
  circler->SetChief(chief);
  ModuleEffects::Reset();
  Frame(*circler, 0.05f);
  EXPECT_EQ(circler->Machine().State(), DRONE_CIRCLE_CHIEF);
  EXPECT_EQ(circler->Machine().SubState(), 1);
  // The battle's tally takes the slot once; circling on takes none.
  Frame(*circler, 0.05f);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::DronesCircling), 1u);

  // Without an owner the drone dies in its first think.
  Quadrocopter* orphan = MakeDrone("Guard");
  orphan->SetOwner(nullptr);
  Frame(*orphan, 0.05f);
  EXPECT_TRUE(orphan->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  // A default drone without a chief falls back to ROOT and stops behaving.
  Quadrocopter* lone = MakeDrone("Follower");
  lone->SetLaunch(Vec3(0, 0, 0), 0.0);
  Frame(*lone, 0.05f);
  EXPECT_EQ(lone->Behaviour(), DRONE_NONE);
}

TEST_F(DroneTest, LaunchFliesThenTakesItsBodyOrCrashes) {
  Quadrocopter* d = MakeDrone("Drone", Vec3(0, 1, 0));
  ASSERT_TRUE(d);
  d->SetLaunch(Vec3(0, 10, 0), g_FrameTimer.gameTime + 0.3);
  Frame(*d, 0.1f);
  EXPECT_NEAR(d->GetTransform().position.y, 2.0f, 1e-4f);
  EXPECT_FALSE(d->HasBody());
  for (int i = 0; i < 3; ++i) Frame(*d, 0.1f);
  EXPECT_TRUE(d->HasBody());
  // A drone launched into a wall dies by its own contact check, before it has a body.
  Quadrocopter* wall = MakeDrone("NoneDrone", Vec3(0, 1, -2));
  Quadrocopter* crash = MakeDrone("Drone", Vec3(0, 1, 0));
  crash->SetLaunch(Vec3(0, 0, -10), g_FrameTimer.gameTime + 1.0);
  g_wall = wall;
  Frame(*crash, 0.1f);
  EXPECT_TRUE(crash->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
}

// With the physics wrapper's body the controller flies in the pre-physics pass, once a step, and no
// longer in the think; the drone leaves the list with its body.
TEST_F(DroneTest, ABodyOfTheWrapperIsFlownByThePhysicsStep) {
  static u32 s_drives;
  s_drives = 0;
  GetQuadrocopterServices().createBody = [](Quadrocopter&, f32) { return true; };
  GetQuadrocopterServices().releaseBody = [](Quadrocopter&) {};
  GetQuadrocopterServices().driveBody = [](Quadrocopter&, const Vec3&, const Quat&) { ++s_drives; };
  Quadrocopter* d = MakeDrone("Drone", Vec3(0, 1, 0));
  ASSERT_TRUE(d);
  d->SetLaunch(Vec3(0, 10, 0), g_FrameTimer.gameTime + 0.1);
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(d));
  for (int i = 0; i < 3; ++i) Frame(*d, 0.1f);
  ASSERT_TRUE(d->HasBody());
  EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(d));
  EXPECT_EQ(s_drives, 0u) << "the think leaves the body to the step";
  EntityWorld* world = GameLogic::MainWorld();
  ASSERT_NE(world, nullptr);
  world->RunPrePhysics(1.0f / 30.0f, 0, 1);
  world->RunPrePhysics(1.0f / 30.0f, 1, 1);
  EXPECT_EQ(s_drives, 2u);
  d->Suicide();
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(d));
}

TEST_F(DroneTest, CadenceDesignationAndAmmunition) {
  ModuleEffects::Reset();
  Quadrocopter* target = MakeDrone("NoneDrone", Vec3(0, 5, -20));
  Quadrocopter* d = MakeDrone("ThreeShots");
  ASSERT_TRUE(target && d);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::DronesLaunched), 3u);  // the two and their owner
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_enemy = target;
  // 120 a minute: a shot every 0.5 s; the third one ends the drone.
  for (int i = 0; i < 10 && !(d->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); ++i) Frame(*d, 0.25f);
  EXPECT_EQ(g_shots, 3u);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::DroneShots), 3u);
  EXPECT_TRUE(d->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  // A designation of 2 s holds the first shot at a new target for 2 s.
  g_shots = 0;
  Quadrocopter* laser = MakeDrone("Designator");
  laser->SetLaunch(Vec3(0, 0, 0), 0.0);
  for (int i = 0; i < 7; ++i) Frame(*laser, 0.25f);
  EXPECT_EQ(g_shots, 0u);
  Frame(*laser, 0.25f);
  Frame(*laser, 0.25f);
  EXPECT_EQ(g_shots, 1u);
}

// A dying drone plays its death blow (a suicide's marked so), unless it spent its last shot and its
// definition keeps that end quiet.
std::vector<BlowEffectPlay> g_droneBlows;
TEST_F(DroneTest, DeathPlaysTheBlowUnlessTheLastShotEndsItQuietly) {
  BlowEffects::SetPlayer([](const BlowEffectPlay& play) { g_droneBlows.push_back(play); });
  struct Case {
    const char* def;
    bool shootsOut;
    u32 blows;
    bool suicide;
  } cases[] = {{"ThreeShots", true, 1, true}, {"QuietThreeShots", true, 0, false}, {"Drone", false, 1, false}};
  for (const Case& c : cases) {
    g_droneBlows.clear();
    Quadrocopter* target = MakeDrone("NoneDrone", Vec3(0, 5, -20));
    Quadrocopter* d = MakeDrone(c.def);
    ASSERT_TRUE(target && d) << c.def;
    d->SetLaunch(Vec3(0, 0, 0), 0.0);
    g_enemy = target;
    if (c.shootsOut) {
      for (int i = 0; i < 10 && !(d->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); ++i) Frame(*d, 0.25f);
    } else {
      Frame(*d, 0.25f);
      DamageInfo hit(target, target, 1000.0f, DMG_DIRECT);
      HealthComponent::ApplyDamageToEntity(d, hit);
    }
    EXPECT_TRUE(d->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) << c.def;
    ASSERT_EQ(g_droneBlows.size(), c.blows) << c.def;
    if (c.blows) {
      EXPECT_EQ(g_droneBlows[0].entity, d) << c.def;
      EXPECT_EQ(g_droneBlows[0].params.suicide, c.suicide) << c.def;
    }
    g_enemy = nullptr;
    target->Remove();
  }
  BlowEffects::SetPlayer(nullptr);
}

// A damageable drone books the damage each player dealt it (its kill and the assists are scored from
// that); one that takes no damage keeps no book.
TEST_F(DroneTest, ADamageableDroneBooksWhoHurtIt) {
  Quadrocopter* shooter = MakeDrone("NoneDrone", Vec3(0, 5, -20));
  Quadrocopter* d = MakeDrone("Drone");
  Quadrocopter* guard = MakeDrone("Guard", Vec3(10, 5, 0));
  ASSERT_TRUE(shooter && d && guard);
  PlayerIndexComponent::SetPlayerIndex(shooter, 5);
  EXPECT_EQ(DamageCollectorComponentType::Get(guard), nullptr);
  DamageInfo hit(shooter, shooter, 10.0f, DMG_DIRECT);
  HealthComponent::ApplyDamageToEntity(d, hit);
  const DamageCollectorComponent* book = DamageCollectorComponentType::Get(d);
  ASSERT_NE(book, nullptr);
  EXPECT_GT(book->ActiveDamage(5), 0.0f);
  EXPECT_EQ(book->ActiveDamage(6), 0.0f);
}

// A shot lights the muzzle flash at the barrel while a camera is within 100 m, and none farther.
Vec3 g_droneCamera;
TEST_F(DroneTest, ShotsFlashAtTheMuzzleOnlyNearACamera) {
  // The flash stays loading, so the one-shot effect waits instead of ending at once.
  particletest::FakeParticles particles;
  particles.Add("fx_drone_flash", false);
  CarPresentationHooks& view = CarPresentation();
  const auto saved = view.mainCameraPosition;
  view.mainCameraPosition = [](Vec3* out) { return *out = g_droneCamera, true; };
  const u32 flash = NameTable::Intern("fx_drone_flash");
  const auto flashes = [flash](const EngineEntity& d) {
    u32 n = 0;
    for (const EngineEntity* c = d.FirstChild(); c; c = c->NextSibling())
      if (const EffectEntity* fx = c->IsA(EffectEntity::s_class) ? static_cast<const EffectEntity*>(c) : nullptr)
        n += fx->RequestedEffect() == flash && !fx->IsRemoved();
    return n;
  };
  struct Case {
    f32 cameraDistance;
    bool flashed;
  } cases[] = {{50.0f, true}, {150.0f, false}};
  for (const Case& c : cases) {
    Quadrocopter* target = MakeDrone("NoneDrone", Vec3(0, 5, -5));
    Quadrocopter* d = MakeDrone("FlashDrone");
    ASSERT_TRUE(target && d);
    g_droneCamera = d->GetTransform().position + Vec3(c.cameraDistance, 0, 0);
    d->SetLaunch(Vec3(0, 0, 0), 0.0);
    g_enemy = target;
    g_shots = 0;
    while (g_shots == 0 && g_FrameTimer.gameTime < 60.0) Frame(*d, 0.1f);
    ASSERT_EQ(g_shots, 1u) << c.cameraDistance;
    EXPECT_EQ(flashes(*d) > 0, c.flashed) << c.cameraDistance;
    g_enemy = nullptr;
    d->Remove();
    target->Remove();
  }
  view.mainCameraPosition = saved;
}

// A shot ejects a case of "shell_def" from the barrel's "shells_0N" bone (the first barrel: "shells_01"),
// only at shell quality 2 and with a view within 20 m; a model without that bone ejects none.
std::vector<Vec3> g_droneShells;
TEST_F(DroneTest, ShellsLeaveTheBarrelsShellBoneNearAView) {
  QuadrocopterServices& s = GetQuadrocopterServices();
  const auto saved = s.spawnShell;
  s.spawnShell = [](Quadrocopter&, u32 def, const Transform& at, const Vec3&) {
    if (def == NameTable::Intern("DroneShell")) g_droneShells.push_back(at.position);
  };
  const i32 quality = cl_shellsQuality.Int();
  RenderModel withBone, withoutBone;
  AddBone(withBone, "root", Vec3());
  AddBone(withBone, "shells_01", Vec3(0.5f, 0, 0));
  AddBone(withoutBone, "root", Vec3());
  AddBone(withoutBone, "shells_02", Vec3(0.5f, 0, 0));
  Quadrocopter* d = AsQuadrocopter(Make("ShellDrone", At(Vec3(0, 5, 0)), &withBone));
  Quadrocopter* other = AsQuadrocopter(Make("ShellDrone", At(Vec3(5, 5, 0)), &withoutBone));
  ASSERT_TRUE(d && other);
  ASSERT_EQ(d->CurrentBarrel(), 0u);
  struct Case {
    Quadrocopter* drone;
    i32 quality;
    f32 viewSq;
    bool ejected;
  } cases[] = {{d, 2, 100.0f, true}, {d, 2, 900.0f, false}, {d, 1, 100.0f, false}, {other, 2, 100.0f, false}};
  for (const Case& c : cases) {
    g_droneShells.clear();
    cl_shellsQuality.SetInt(c.quality);
    c.drone->EjectShell(c.viewSq);
    EXPECT_EQ(g_droneShells.size(), c.ejected ? 1u : 0u) << c.quality << " " << c.viewSq << " " << (c.drone == d);
  }
  cl_shellsQuality.SetInt(quality);
  s.spawnShell = saved;
}

// The work sound starts once a listener comes within its reach, and only once while it plays.
TEST_F(DroneTest, WorkSoundStartsWithinItsReach) {
  FakeSoundSystem sound;
  sound.cueReach[NameTable::Intern("snd_drone_hum")] = 30.0f;
  Quadrocopter* d = MakeDrone("HummingDrone", Vec3(0, 5, 0));
  ASSERT_NE(d, nullptr);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  const auto hums = [&sound] {
    u32 n = 0;
    for (const FakeSoundSystem::Instance* i : sound.Started()) n += i->cue == NameTable::Intern("snd_drone_hum");
    return n;
  };
  sound.listener = Vec3(0, 5, 40);
  Frame(*d, 0.1f);
  EXPECT_EQ(hums(), 0u) << "40 m: out of reach";
  sound.listener = Vec3(0, 5, 20);
  Frame(*d, 0.1f);
  Frame(*d, 0.1f);
  EXPECT_EQ(hums(), 1u);
  EXPECT_TRUE(d->IsSoundEventPlaying(Quadrocopter::kWorkSoundChannel));
}

// Idle for the delay: stealthed; a shot or a hit restarts the delay.
TEST_F(DroneTest, IdleDroneTurnsStealthy) {
  Quadrocopter* d = MakeDrone("Stealthy");
  ASSERT_TRUE(d);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  for (int i = 0; i < 9; ++i) Frame(*d, 0.1f);
  EXPECT_FALSE(d->IsStealthed());
  for (int i = 0; i < 3; ++i) Frame(*d, 0.1f);
  EXPECT_TRUE(d->IsStealthed());
  Quadrocopter* shooter = MakeDrone("NoneDrone", Vec3(5, 5, 0));
  DamageInfo hit(shooter, shooter, 1.0f, DMG_DIRECT);
  HealthComponent::ApplyDamageToEntity(d, hit);
  Frame(*d, 0.1f);
  EXPECT_FALSE(d->IsStealthed());
}

// A stealthed drone vanishes for the local player only while that player is an enemy (not its owner)
// whose car is 35 m or more away, and shows again otherwise.
TEST_F(DroneTest, StealthedDroneHidesFromFarEnemies) {
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  Quadrocopter* d = MakeDrone("Stealthy");
  Car* car = MakeCar(Vec3(0, 0.3f, 100), false, false);
  ASSERT_TRUE(d && car);
  ASSERT_TRUE(d->SetRelationshipGroup(1));
  ASSERT_TRUE(car->SetRelationshipGroup(2));
  static EngineEntity* s_player = nullptr;
  s_player = car;
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  g.localPlayerSlot = [] { return 3; };
  g.playerEntity = [](i32 slot) { return slot == 3 ? s_player : nullptr; };
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  for (int i = 0; i < 12; ++i) Frame(*d, 0.1f);
  ASSERT_TRUE(d->IsStealthed());
  EXPECT_TRUE(d->HiddenByStealth()) << "an enemy car 100 m away does not see it";
  car->SetTransform(At(Vec3(0, 0.3f, 10)));
  Frame(*d, 0.1f);
  EXPECT_FALSE(d->HiddenByStealth()) << "within 35 m it shows";
  car->SetTransform(At(Vec3(0, 0.3f, 100)));
  Frame(*d, 0.1f);
  ASSERT_TRUE(d->HiddenByStealth());
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  Frame(*d, 0.1f);
  EXPECT_FALSE(d->HiddenByStealth()) << "friends always see it";
  g.localPlayerSlot = [] { return -1; };
  Frame(*d, 0.1f);
  EXPECT_FALSE(d->HiddenByStealth()) << "no local player: nothing is hidden";
  g = saved;
}

TEST_F(DroneTest, NetStateRoundTripsAndRefusesBadRecords) {
  Quadrocopter* server = MakeDrone("Circler", Vec3(3, 7, -2));
  Quadrocopter* client = MakeDrone("Circler", Vec3(0, 0, 0));
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->SetLaunch(Vec3(1, 2, 3), 1e9);
  ::BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  server->WriteNetState(context, w);
  ::BitStream in(out.data, out.BytesUsed());
  ::BitStream base;
  BitStreamDelta r(nullptr, &base, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(context, r));
  EXPECT_NEAR(client->GetTransform().position.x, 3.0f, 0.01f);
  EXPECT_NEAR(client->GetTransform().position.y, 7.0f, 0.01f);
  EXPECT_NEAR(client->Velocity().z, 3.0f, 0.05f);
  EXPECT_FALSE(client->HasBody());
  ::BitStream cut(out.data, 4);
  ::BitStream base2;
  BitStreamDelta bad(nullptr, &base2, nullptr, &cut);
  Quadrocopter* other = MakeDrone("Circler", Vec3(9, 9, 9));
  other->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_FALSE(other->ReadNetState(context, bad));
  EXPECT_NEAR(other->GetTransform().position.x, 9.0f, 1e-4f);
}

// A flying drone sends where its body is, also when the step moved the body after the entity last
// followed it. Read straight from the drone's own fields (the placement record ahead of them is left
// out here), as a copy without a correction record applies them.
TEST_F(DroneTest, NetStateSendsTheBodysPose) {
  GetQuadrocopterServices().createBody = nullptr;  // the program's own body and motor
  Quadrocopter* server = MakeDrone("Drone", Vec3(0, 1, 0));
  ASSERT_TRUE(server);
  server->SetLaunch(Vec3(0, 10, 0), g_FrameTimer.gameTime + 0.1);
  for (int i = 0; i < 3; ++i) Frame(*server, 0.1f);
  ASSERT_TRUE(server->HasBody());
  RigidObject* body = server->GetRigidObject() ? server->GetRigidObject()->mainBody : nullptr;
  ASSERT_NE(body, nullptr);
  const Vec3 bodyAt = server->GetTransform().position + Vec3(4.0f, 2.0f, -3.0f);
  body->SetPose(::Pose{bodyAt, Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f)});
  ASSERT_GT((server->GetTransform().position - bodyAt).Length(), 1.0f) << "the entity has not followed yet";
  const BaseEntity::NetStateHooks hooks = BaseEntity::s_netHooks;
  BaseEntity::s_netHooks = BaseEntity::NetStateHooks{};
  ::BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  server->WriteNetState(context, w);
  BaseEntity::s_netHooks = hooks;
  ::BitStream in(out.data, out.BytesUsed());
  ::BitStream base;
  BitStreamDelta r(nullptr, &base, nullptr, &in);
  EXPECT_EQ(r.ReadU8Sticky(), 1u);
  const Vec3 sent = ShortVec3::Unpack(r.Read64());
  const Quat q = UnpackQuaternion32(r.ReadUInt32());
  EXPECT_NEAR((sent - bodyAt).Length(), 0.0f, 0.05f);
  EXPECT_NEAR(std::fabs(q.y), std::sin(0.25f), 0.01f);
}

// The copy learns the dye the drone wears and whether a detector marks it, also when it holds no
// detection record of its own yet; a record the server dropped goes from the copy too.
TEST_F(DroneTest, NetStateCarriesTheDyeAndTheDetectorsMark) {
  const EntityDef* red = EntityDefTable::Get()->Find(NameTable::Intern(StringView("RedDye")));
  ASSERT_NE(red, nullptr);
  Quadrocopter* server = MakeDrone("Circler", Vec3(3, 7, -2));
  Quadrocopter* client = MakeDrone("Circler", Vec3(0, 0, 0));
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_NE(DyeingComponentType::StorageOf(server), nullptr);
  DyeingComponentType::GetOrAdd(server)->SetDye(red);
  StealthDetectionTargetComponent* seen = server->GetOrCreateStealthTarget();
  ASSERT_NE(seen, nullptr);
  seen->value = 1;
  const auto send = [&] {
    ::BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    server->WriteNetState(context, w);
    ::BitStream in(out.data, out.BytesUsed());
    ::BitStream base;
    BitStreamDelta r(nullptr, &base, nullptr, &in);
    return client->ReadNetState(context, r);
  };
  if (StealthDetectionTargetComponentType::Get(client)) StealthDetectionTargetComponentType::Remove(client);
  ASSERT_TRUE(send());
  const DyeingComponent* dye = DyeingComponentType::Get(client);
  ASSERT_NE(dye, nullptr);
  EXPECT_EQ(dye->definition, red->index);
  const StealthDetectionTargetComponent* mark = StealthDetectionTargetComponentType::Get(client);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->value, 1u);
  EXPECT_NEAR(client->GetTransform().position.y, 7.0f, 0.01f) << "the fields before the health still line up";
  StealthDetectionTargetComponentType::Remove(server);
  ASSERT_TRUE(send());
  EXPECT_EQ(StealthDetectionTargetComponentType::Get(client), nullptr);
}

// A flying copy blends the server's corrections into its body: a small error is kept for the blend
// (the copy stays where it was for now), a large one snaps at once; the record goes with the body.
TEST_F(DroneTest, AFlyingCopyBlendsSmallCorrectionsAndSnapsLargeOnes) {
  // Real sphere bodies, and the replicas' body correction as the program installs it.
  GetQuadrocopterServices().createBody = nullptr;
  const BaseEntity::BodyCorrectionHooks savedCorrection = BaseEntity::s_bodyCorrection;
  InstallReplicaBodyCorrection();
  Quadrocopter* server = MakeDrone("Circler", Vec3(0, 7, 0));
  Quadrocopter* client = MakeDrone("Circler", Vec3(0, 7, 0));
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->SetLaunch(Vec3(0, 0, 0), g_FrameTimer.gameTime - 1.0);
  Frame(*server, 0.05f);
  ASSERT_TRUE(server->HasBody());
  const auto send = [&](const Vec3& at) {
    Transform t = server->GetTransform();
    t.position = at;
    server->SetTransform(t);
    ::BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    server->WriteNetState(context, w);
    ::BitStream in(out.data, out.BytesUsed());
    ::BitStream base;
    BitStreamDelta r(nullptr, &base, nullptr, &in);
    return client->ReadNetState(context, r);
  };
  ASSERT_TRUE(send(Vec3(0, 7, 0)));
  ASSERT_TRUE(client->HasBody());
  const ClientPhysicsCorrection* correction = GetClientPhysicsCorrection(client);
  ASSERT_NE(correction, nullptr) << "a flying copy blends corrections";
  ASSERT_TRUE(send(Vec3(1, 7, 0)));
  EXPECT_NEAR(client->GetTransform().position.x, 0.0f, 0.05f) << "a 1 m error is blended, not snapped";
  EXPECT_TRUE(correction->IsActive());
  ASSERT_TRUE(send(Vec3(50, 7, 0)));
  EXPECT_NEAR(client->GetTransform().position.x, 50.0f, 0.05f) << "a 49 m error snaps";
  EXPECT_FALSE(correction->IsActive());
  BaseEntity::s_bodyCorrection = savedCorrection;
}

}  // namespace
}  // namespace Game_Modules_Quadrocopter_test

namespace Game_Modules_Quadrocopter_test {
namespace {

// The enemy is the memory's: the one seen last wins, a sighting within a second of the best goes to
// the nearer, and nothing seen more than 30 s ago, beyond five aim ranges or not targetable counts.
TEST_F(DroneTest, EnemyIsTheLastSeenOfTheMemory) {
  Quadrocopter* d = MakeDrone("Hunter");  // aim range 10: candidates up to 50 m
  Quadrocopter* nearby = MakeDrone("NoneDrone", Vec3(0, 5, -10));
  Quadrocopter* far = MakeDrone("NoneDrone", Vec3(0, 5, -40));
  Quadrocopter* tooFar = MakeDrone("NoneDrone", Vec3(0, 5, -60));
  ASSERT_TRUE(d && nearby && far && tooFar);
  EnemyMemory* memory = EnemyMemory::Get(d);
  ASSERT_NE(memory, nullptr);
  const f64 now = g_FrameTimer.gameTime;
  struct Sighting {
    EngineEntity* who;
    f64 ago;
  };
  struct Case {
    std::vector<Sighting> memory;  // in memory order
    bool nearbyUntargetable;
    EngineEntity* expected;
    const char* why;
  };
  const Case cases[] = {
      {{{nearby, 5.0}, {far, 2.0}, {tooFar, 0.1}}, false, far, "the later sighting wins; beyond 50 m never"},
      {{{far, 2.0}, {nearby, 2.5}}, false, nearby, "half a second older but nearer"},
      {{{far, 2.0}, {nearby, 3.5}}, false, far, "a second and a half older: the later one"},
      {{{nearby, 31.0}, {far, 40.0}}, false, nullptr, "nothing seen in the last 30 s"},
      {{{nearby, 0.5}, {far, 3.0}}, true, far, "a target no one may aim at is passed over"},
  };
  for (const Case& c : cases) {
    memory->entries.Clear();
    for (const Sighting& s : c.memory) memory->FindOrAdd(s.who).lastSeen = now - s.ago;
    if (c.nearbyUntargetable)
      nearby->m_stateFlags |= kEntityStateNotTargetable;
    else
      nearby->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
    d->ChooseEnemyFromMemory();
    EXPECT_EQ(d->Enemy(), c.expected) << c.why;
  }
}

// The gun's target is held 1.5 to 2.5 s after each change: the selector is handed it while held and
// nothing after.
TEST_F(DroneTest, TargetIsHeldAfterEachChange) {
  Quadrocopter* target = MakeDrone("NoneDrone", Vec3(0, 5, -5));
  Quadrocopter* d = MakeDrone("Hunter");
  ASSERT_TRUE(target && d);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_enemy = target;
  Frame(*d, 0.1f);
  ASSERT_EQ(d->Target(), target);
  const f64 hold = d->TargetHoldUntil() - g_FrameTimer.gameTime;
  EXPECT_GE(hold, 1.5);
  EXPECT_LT(hold, 2.5);
  ASSERT_FALSE(g_preferred.empty());
  EXPECT_EQ(g_preferred.back(), nullptr) << "nothing was held before the first choice";
  Frame(*d, 0.1f);
  EXPECT_EQ(g_preferred.back(), target);
  g_FrameTimer.gameTime += 2.5;
  Frame(*d, 0.1f);
  EXPECT_EQ(g_preferred.back(), nullptr) << "the hold ran out";
  EXPECT_EQ(d->Target(), target);
  EXPECT_LE(d->TargetHoldUntil(), g_FrameTimer.gameTime) << "the same target again starts no new hold";
}

// The program's aim solver is the AI's aim and fire model: no solution during its first reaction,
// then ready; a "high_precision" drone leads the gun's target by the shot's flight time from its
// targeting point 1 m along its gun (100 m/s shots, a car crossing at 10 m/s), with no error.
TEST_F(DroneTest, AimModelReactsThenLeadsAMovingTarget) {
  GetQuadrocopterServices().solveAim = &DroneAimModel;
  Quadrocopter* d = MakeDrone("SharpHunter");
  Car* crossing = MakeCar(Vec3(20, 0, 0));
  ASSERT_TRUE(d && crossing);
  EXPECT_TRUE(d->HighPrecision());
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_enemy = crossing;
  btRigidBody* body = crossing->GetRigidObject()->mainBody->body;
  ASSERT_NE(body, nullptr);
  body->activate(true);
  body->setLinearVelocity(btVector3(0, 0, 10));
  Frame(*d, 0.1f);
  ASSERT_EQ(d->Target(), crossing);
  EXPECT_FALSE(d->SolutionReady()) << "the first reaction";
  const Vec3 at = crossing->GetTargetPoint();
  const Vec3 origin = d->GetTargetPoint() + d->AimDirection();
  // The flight time once more to the led point.
  const f32 first = (at - origin).Length() / 100.0f;
  const f32 flight = (at + Vec3(0, 0, 10.0f * first) - origin).Length() / 100.0f;
  // (The drone moved and turned a little after it aimed within the frame.)
  EXPECT_NEAR(d->AimPoint().z - at.z, 10.0f * flight, 0.15f);
  EXPECT_NEAR(d->AimPoint().x, at.x, 1e-3f);
  for (int i = 0; i < 13 && !d->SolutionReady(); ++i) Frame(*d, 0.1f);
  EXPECT_TRUE(d->SolutionReady()) << "ready once the reaction passed and the gun points at the aim";
}

// "shoot_target_priority" picks the part of a target car the aim goes to: the nearest running gear
// for "wheel", the nearest important part for "imporant_part", none for "car" or where the car has no
// such part (a weapon here).
TEST_F(DroneTest, TargetPriorityAimsAtTheNearestPartOfItsKind) {
  Car* car = MakeCar(Vec3(20, 0, 0));
  ASSERT_NE(car, nullptr);
  CarPart* cabin = car->PartAt(0);
  ASSERT_NE(cabin, nullptr);
  cabin->m_important = true;
  const Vec3 eye(30, 1, 10);  // nearest the rear right wheel (21, 0.8, 1.4)
  struct Case {
    const char* def;
    EngineEntity* part;
  };
  CarPart* nearWheel = nullptr;
  f32 nearest = 1e30f;
  for (u32 i = 1; i < car->PartCount(); ++i) {
    CarPart* p = car->PartAt(i);
    if (p && (p->GetTargetPoint() - eye).LengthSq() < nearest) {
      nearest = (p->GetTargetPoint() - eye).LengthSq();
      nearWheel = p;
    }
  }
  ASSERT_NE(nearWheel, nullptr);
  ASSERT_NE(nearWheel->kind, kWheelNone);
  for (const Case& c : {Case{"WheelHunter", nearWheel}, Case{"PartHunter", cabin}, Case{"GunHunter", nullptr},
                        Case{"Hunter", nullptr}}) {
    Quadrocopter* d = MakeDrone(c.def);
    ASSERT_NE(d, nullptr) << c.def;
    EXPECT_EQ(DronePriorityPart(*d, *car, eye), c.part) << c.def;
    EXPECT_EQ(DronePriorityPart(*d, *d, eye), nullptr) << "not a car";
  }
  // The aim goes to the part's point.
  GetQuadrocopterServices().solveAim = &DroneAimModel;
  Quadrocopter* d = MakeDrone("PartHunter");
  ASSERT_NE(d, nullptr);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_enemy = car;
  Frame(*d, 0.1f);
  ASSERT_EQ(d->Target(), car);
  EXPECT_NEAR((d->AimPoint() - cabin->GetTargetPoint()).Length(), 0.0f, 1.0f);
}

// The level loads what a drone definition names: its four effects, and its projectile through the
// projectile's own class; the program registers the drone's routine.
TEST_F(DroneTest, PrecacheTakesTheEffectsAndTheProjectile) {
  EXPECT_EQ(PrecacheHandlerTable::Find(&Quadrocopter::s_class), &Quadrocopter::Precache);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("LoadedDrone"));
  ASSERT_NE(def, nullptr);
  PreservedAssetSet set;
  Quadrocopter::Precache(set, *def, nullptr);
  for (const char* fx : {"fx_beam", "fx_bonus", "fx_shot", "fx_laser"})
    EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(fx)), set.effects.end()) << fx;
  PreservedAssetSet bare;
  Quadrocopter::Precache(bare, *EntityDefTable::Get()->Find(NameTable::Intern("Hunter")), nullptr);
  EXPECT_TRUE(bare.effects.empty()) << "a drone without named effects adds none";
}

// A drone kind's first spawn reads no key its precache did not read already: a key's first read makes
// its string, which the first drone of a kind after the warm-up (a replica's, on a client) would make.
TEST_F(DroneTest, AFirstSpawnReadsNoKeyThePrecacheDidNotRead) {
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("BonusDrone"));
  ASSERT_NE(def, nullptr);
  ASSERT_NE(def->scriptTable, nullptr);
  lua_State* L = def->scriptTable->State();
  // Another animated entity and an effect spawn first, as they do in a battle before any drone, so
  // that only the drone's own reads are counted.
  ASSERT_NE(Make("DroneMissile", At(Vec3(100, 5, 100)), nullptr), nullptr);
  ASSERT_NE(EffectEntity::Spawn(NameTable::Intern("fx_bonus"), *GameLogic::MainWorld(), 3, false), nullptr);
  const i32 before = ScriptTable::KeptMissedKeys(L);
  PreservedAssetSet set;
  Quadrocopter::Precache(set, *def, nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(precached, before) << "the precache reads the absent keys too";
  Quadrocopter* d = AsQuadrocopter(Make("BonusDrone", At(Vec3(0, 5, 0)), nullptr));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
  EXPECT_NE(EffectEntity::FromHandle(d->StartBonusEffect()), nullptr) << "the drone itself still makes its effect";
}

// The start bonus's effect is made with the drone (stopped), shows while the bonus lasts and goes with
// the drone; a drone without a bonus has none.
TEST_F(DroneTest, StartBonusEffectShowsWhileTheBonusLasts) {
  Quadrocopter* d = MakeDrone("BonusDrone");
  ASSERT_NE(d, nullptr);
  EffectEntity* fx = EffectEntity::FromHandle(d->StartBonusEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_FALSE(fx->IsPlaying());
  const f64 end = d->StartBonusEnd();
  EXPECT_NEAR(end - g_FrameTimer.gameTime, 1.0, 1e-6);
  EXPECT_TRUE(d->StartBonusShows(end - 0.05));
  EXPECT_FALSE(d->StartBonusShows(end)) << "the bonus is over";
  Frame(*d, 0.1f);
  d->Remove();
  EXPECT_FALSE(d->StartBonusShows(end - 0.05)) << "a removed drone shows nothing";
  EXPECT_EQ(EffectEntity::FromHandle(d->StartBonusEffect()), nullptr);
  EXPECT_TRUE(fx->IsRemoved());
  Quadrocopter* plain = MakeDrone("Hunter");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->StartBonusEffect(), kNoEntityHandle) << "no bonus, no effect";
}

// A drone's homing missile homes on its primary enemy; without one, a drone with a part tag sends it
// to the gun's target; a drone with neither leaves the missile to its own search.
TEST_F(DroneTest, HomingMissilesTakeThePrimaryEnemyOrTheTarget) {
  Quadrocopter* primary = MakeDrone("NoneDrone", Vec3(0, 5, -10));
  Quadrocopter* target = MakeDrone("NoneDrone", Vec3(5, 5, -10));
  Quadrocopter* plain = MakeDrone("MissileDrone");
  Quadrocopter* tagged = MakeDrone("TaggedDrone");
  ASSERT_TRUE(primary && target && plain && tagged);
  EXPECT_NE(tagged->HomingPartTag(), 0u) << "an unknown tag still marks the drone";
  const auto missile = [this] { return AsHomingMissile(Make("DroneMissile", At(Vec3(0, 5, 0)), nullptr)); };
  // The gun's target comes from the selector in the drone's frame.
  g_enemy = target;
  for (Quadrocopter* d : {plain, tagged}) {
    d->SetLaunch(Vec3(0, 0, 0), 0.0);
    Frame(*d, 0.1f);
    ASSERT_EQ(d->Target(), target);
  }
  HomingMissile* m = missile();
  ASSERT_TRUE(m);
  plain->SetupLaunchedProjectile(*m);
  EXPECT_EQ(m->Target(), nullptr) << "no tag and no primary enemy: the missile searches";
  tagged->SetupLaunchedProjectile(*m);
  EXPECT_EQ(m->Target(), target);
  EXPECT_FALSE(m->lockedLaunch);
  plain->SetPrimaryEnemy(primary);
  HomingMissile* m2 = missile();
  ASSERT_TRUE(m2);
  plain->SetupLaunchedProjectile(*m2);
  EXPECT_EQ(m2->Target(), primary);
  EXPECT_TRUE(m2->lockedLaunch);
}

// The launch ends in a sphere body with its motor in the level's world; the physics step flies it
// toward the hover point over its chief, and the motor goes with the drone.
TEST_F(DroneTest, LaunchEndsInABodyThePhysicsStepFlies) {
  GetQuadrocopterServices().createBody = nullptr;
  Quadrocopter* chief = MakeDrone("NoneDrone", Vec3(10, 0, 0));
  Quadrocopter* d = MakeDrone("BodyFollower", Vec3(0, 5, 0));
  ASSERT_TRUE(chief && d);
  d->SetOwner(chief);
  d->SetChief(chief);
  d->SetLaunch(Vec3(0, 0, 0), g_FrameTimer.gameTime + 0.05);
  const auto frames = [this, d](int n) {
    for (int i = 0; i < n; ++i) {
      Frame(*d, 1.0f / 60.0f);
      PreparePhysicsStepJob(1.0f / 60.0f).Run();
    }
  };
  frames(6);
  ASSERT_TRUE(d->HasFlightBody());
  ASSERT_NE(d->FlightMotor(), nullptr);
  EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(d));
  const Vec3 start = d->GetTransform().position;
  frames(60);
  const Vec3 end = d->GetTransform().position;
  EXPECT_GT(end.x, start.x + 1.0f) << "toward the chief";
  EXPECT_GT(end.y, start.y + 0.5f) << "up toward the hover height";
  EXPECT_LT(end.y, 9.0f);
  d->Suicide();
  EXPECT_EQ(d->FlightMotor(), nullptr);
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(d));
}

// The drone leans against its velocity by the speed limit; one without a speed limit stands level
// instead of dividing by zero.
TEST(DroneFlight, TiltLeansAgainstTheVelocity) {
  DroneFlightInput in;
  in.position = Vec3(0, 0, 0);
  in.targetPoint = Vec3(100, 0, -100);
  in.speedLimit = 25.0f;
  DroneFlightOutput out = ComputeDroneFlight(in, 0.1f);
  EXPECT_NEAR(out.tilt[0], -out.velocity.x / 25.0f, 1e-6f);
  EXPECT_NEAR(out.tilt[1], -out.velocity.z / 25.0f, 1e-6f);
  EXPECT_LT(out.tilt[0], 0.0f);
  EXPECT_GT(out.tilt[1], 0.0f);
  in.speedLimit = 0.0f;
  out = ComputeDroneFlight(in, 0.1f);
  EXPECT_EQ(out.tilt[0], 0.0f);
  EXPECT_EQ(out.tilt[1], 0.0f);
}

// Before the view's camera the drone fades to 0.2 at 3 a second while the camera is within the
// radius (compared squared: 3.5 m fades at a radius of 3.6, 3.7 m does not) and comes back after.
Vec3 g_camera;
bool FakeCamera(Vec3* out) {
  *out = g_camera;
  return true;
}
TEST_F(DroneTest, CloseCameraFadesTheDrone) {
  const f32 radius = cam_quadrocopterTrancparencyRadius.Float();
  ASSERT_TRUE(cam_quadrocopterTrancparencyRadius.SetFloat(3.6f));
  GetQuadrocopterServices().fadeCamera = &FakeCamera;
  Quadrocopter* d = MakeDrone("Guard", Vec3(0, 5, 0));
  ASSERT_TRUE(d);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_camera = Vec3(0, 5, 3.5f);
  Frame(*d, 0.1f);
  EXPECT_NEAR(d->Opacity(), 0.7f, 1e-5f);
  for (int i = 0; i < 5; ++i) Frame(*d, 0.1f);
  EXPECT_NEAR(d->Opacity(), 0.2f, 1e-6f);
  g_camera = Vec3(0, 5, 3.7f);
  Frame(*d, 0.1f);
  EXPECT_NEAR(d->Opacity(), 0.5f, 1e-5f);
  for (int i = 0; i < 5; ++i) Frame(*d, 0.1f);
  EXPECT_EQ(d->Opacity(), 1.0f);
  cam_quadrocopterTrancparencyRadius.SetFloat(radius);
}

// A drone climbing out crushes the sticky bombs in its launch box when it is made to (and only then),
// and the car that shoots a drone down keeps the kill.
TEST_F(DroneTest, LaunchCrushesStickyBombsAndTheKillerCarKeepsTheKill) {
  Quadrocopter* crusher = MakeDrone("Drone", Vec3(0, 5, 0));
  Quadrocopter* gentle = MakeDrone("Drone", Vec3(30, 5, 0));
  EngineEntity* bomb = Make("CrushedBomb", At(Vec3(0, 5, 0.2f)), nullptr);
  EngineEntity* spared = Make("CrushedBomb", At(Vec3(30, 5, 0.2f)), nullptr);
  ASSERT_TRUE(crusher && gentle && bomb && spared);
  ASSERT_TRUE(HealthComponentType::Get(bomb));
  crusher->SetCrushStickyBombs(true);
  crusher->SetLaunch(Vec3(0, 0, 0), g_FrameTimer.gameTime + 1.0);
  gentle->SetLaunch(Vec3(0, 0, 0), g_FrameTimer.gameTime + 1.0);
  Frame(*crusher, 0.1f);
  Frame(*gentle, 0.1f);
  EXPECT_TRUE(bomb->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  EXPECT_FALSE(spared->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) << "without the flag bombs are left";
  EXPECT_FALSE(crusher->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  Car* car = MakeCar(Vec3(0, 0.3f, 20), false, false);
  ASSERT_TRUE(car);
  car->m_lastKillTime = 0.0;
  DamageInfo shot(car, car, 1000.0f, DMG_DIRECT);
  HealthComponent::ApplyDamageToEntity(crusher, shot);
  ASSERT_TRUE(crusher->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  EXPECT_EQ(car->m_lastKillTime, g_FrameTimer.gameTime);
}

// The designation beam shines while the drone designates its target and goes with the target; the aim
// beam shows in the frames with a shot only.
TEST_F(DroneTest, BeamsShowTheDesignationAndTheShots) {
  Quadrocopter* target = MakeDrone("NoneDrone", Vec3(0, 5, -20));
  Quadrocopter* d = MakeDrone("Beamer");
  ASSERT_TRUE(target && d);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  g_enemy = target;
  Frame(*d, 0.1f);
  EXPECT_NE(d->DesignationBeam(), kNoEntityHandle) << "designating";
  EXPECT_EQ(d->AimBeam(), kNoEntityHandle) << "no shot yet";
  while (g_shots == 0 && g_FrameTimer.gameTime < 60.0) Frame(*d, 0.1f);
  ASSERT_EQ(g_shots, 1u);
  EXPECT_NE(d->AimBeam(), kNoEntityHandle) << "the frame of the shot";
  Frame(*d, 0.1f);
  EXPECT_EQ(d->AimBeam(), kNoEntityHandle) << "a frame without a shot";
  g_enemy = nullptr;
  target->Suicide();
  for (int i = 0; i < 3; ++i) Frame(*d, 0.1f);
  EXPECT_EQ(d->DesignationBeam(), kNoEntityHandle) << "no target, no designation";
}

// A drone that turns stealthy carries a detection record from its spawn; a detector that marks it
// ends the stealth and starts the idle time again.
TEST_F(DroneTest, DetectionEndsTheStealthAndRestartsTheIdleTime) {
  Quadrocopter* d = MakeDrone("Stealthy");
  ASSERT_TRUE(d);
  StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(d);
  ASSERT_NE(seen, nullptr);
  d->SetLaunch(Vec3(0, 0, 0), 0.0);
  for (int i = 0; i < 12; ++i) Frame(*d, 0.1f);
  ASSERT_TRUE(d->IsStealthed());
  seen->value = 1;
  Frame(*d, 0.1f);
  EXPECT_FALSE(d->IsStealthed());
  EXPECT_EQ(seen->value, 0u) << "the mark is taken";
  for (int i = 0; i < 5; ++i) Frame(*d, 0.1f);
  EXPECT_FALSE(d->IsStealthed()) << "a full idle delay again";
  for (int i = 0; i < 6; ++i) Frame(*d, 0.1f);
  EXPECT_TRUE(d->IsStealthed());
}

// A drone's shots scatter within the weapon's spread around its aim; without spread they leave along it.
// With perfect aim a shot scattered within 15 degrees of the target point goes straight to it.
TEST_F(DroneTest, ShotsScatterWithinTheSpread) {
  Quadrocopter* target = MakeDrone("NoneDrone", Vec3(0, 5, -20));
  ASSERT_TRUE(target);
  g_enemy = target;
  for (const char* def : {"Spready", "Steady", "Perfect", "WidePerfect"}) {
    Quadrocopter* d = MakeDrone(def);
    ASSERT_TRUE(d);
    d->SetLaunch(Vec3(0, 0, 0), 0.0);
    for (int i = 0; i < 3; ++i) Frame(*d, 0.1f);  // the aim settles on the target
    g_shotDirections.clear();
    for (int i = 0; i < 20; ++i) Frame(*d, 0.1f);
    ASSERT_GE(g_shotDirections.size(), 10u) << def;
    f32 widest = 0.0f;
    for (const Vec3& dir : g_shotDirections)
      widest = std::max(widest, std::acos(std::clamp(Dot(dir.Normalized(), Vec3(0, 0, -1)), -1.0f, 1.0f)) * 57.29578f);
    const std::string name = def;
    if (name == "Spready") {
      EXPECT_LE(widest, 10.1f);
      EXPECT_GT(widest, 1.0f) << "the shots scatter";
    } else if (name == "WidePerfect") {
      EXPECT_GT(widest, 15.0f) << "perfect aim leaves a shot scattered beyond 15 degrees as it is";
      EXPECT_LE(widest, 60.1f);
    } else {
      EXPECT_LT(widest, 0.1f) << def << ": steady, or scattered within 15 degrees and sent to the exact point";
    }
    d->Suicide();
  }
}

// HUD marks may name a drone, and a spectator sees its team outline from its first think on (once:
// its player index and group come from the spawner after the spawn).
std::vector<std::pair<EngineEntity*, i32>> g_droneOutlines;
void RecordDroneOutline(EngineEntity* target, bool show, i32 colour) {
  if (show) g_droneOutlines.emplace_back(target, colour);
}
struct OutlineHooksGuard {
  GameplayHooks saved = Gameplay();
  ~OutlineHooksGuard() {
    Gameplay() = saved;
    OutlineComponent::SetSetter(nullptr);
  }
};
TEST_F(DroneTest, MarksMayNameItAndSpectatorsSeeItsOutlineFromItsFirstThink) {
  OutlineHooksGuard guard;
  Gameplay().rulesExist = [] { return true; };
  Gameplay().rulesModeByte = [] { return 1; };
  Gameplay().localPlayerSlot = [] { return -1; };
  Gameplay().playerGroup = [](i32) { return 2; };
  OutlineComponent::SetSetter(&RecordDroneOutline);
  g_droneOutlines.clear();
  Quadrocopter* d = MakeDrone("Guard");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(CustomHudMarkerComponentType::Get(d), nullptr);
  ASSERT_NE(OutlineComponentType::Get(d), nullptr);
  PlayerIndexComponent::SetPlayerIndex(d, 3);
  EXPECT_FALSE(d->OutlineRefreshed());
  EXPECT_TRUE(g_droneOutlines.empty());
  Frame(*d, 0.05f);
  EXPECT_TRUE(d->OutlineRefreshed());
  ASSERT_EQ(g_droneOutlines.size(), 1u);
  EXPECT_EQ(g_droneOutlines[0].first, d);
  EXPECT_EQ(g_droneOutlines[0].second, 2);  // an enemy team's colour
  Frame(*d, 0.05f);
  EXPECT_EQ(g_droneOutlines.size(), 1u);
}

// Like a car's, a drone's damage reaches the rules (and the combat log).
std::vector<EngineEntity*> g_rulesDamaged;
TEST_F(DroneTest, ItsDamageReachesTheRules) {
  OutlineHooksGuard guard;
  Gameplay().rulesExist = [] { return true; };
  Gameplay().rulesDamage = [](EngineEntity* owner, const DamageInfo&, bool, f32) { g_rulesDamaged.push_back(owner); };
  g_rulesDamaged.clear();
  Quadrocopter* shooter = MakeDrone("NoneDrone", Vec3(0, 5, -20));
  Quadrocopter* d = MakeDrone("Drone");
  ASSERT_TRUE(shooter && d);
  HealthComponent::ApplyDamageToEntity(d, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  EXPECT_EQ(g_rulesDamaged, std::vector<EngineEntity*>{d});
}

// The authority keeps the shield record the definition names; a name that is no projectile shield
// leaves the record without a definition; a drone that names none has no record.
TEST_F(DroneTest, TheDefinitionsShieldIsKeptOnTheAuthority) {
  struct Case {
    const char* def;
    bool record, shield;
  } cases[] = {{"ShieldedDrone", true, true}, {"BadShieldDrone", true, false}, {"NoneDrone", false, false}};
  for (const Case& c : cases) {
    Quadrocopter* d = MakeDrone(c.def);
    ASSERT_NE(d, nullptr) << c.def;
    const ShieldComponent* shield = ShieldComponentType::Get(d);
    EXPECT_EQ(shield != nullptr, c.record) << c.def;
    if (shield) {
      EXPECT_EQ(shield->record.shieldDef != nullptr, c.shield) << c.def;
      if (c.shield) {
        EXPECT_FLOAT_EQ(shield->record.radius, 3.0f);
      }
    }
  }
}

// The spawners' range modifiers follow the modifier rule (-1 halves, +1 doubles) on the gun's ranges and
// on its shot's distances alike.
TEST_F(DroneTest, RangeModifiersScaleTheGunAndItsShot) {
  Quadrocopter* d = MakeDrone("Hunter");
  ASSERT_NE(d, nullptr);
  const WeaponParams w = d->Weapon();
  const ProjectileParams p = d->Projectile();
  d->ApplyShotRangeModifier(-1.0f);
  d->ApplyAimRangeModifier(1.0f);
  EXPECT_FLOAT_EQ(d->Weapon().maxRange, w.maxRange / 2.0f);
  EXPECT_FLOAT_EQ(d->Projectile().max_range, p.max_range / 2.0f);
  EXPECT_FLOAT_EQ(d->Projectile().blast_max_range, p.blast_max_range / 2.0f);
  EXPECT_FLOAT_EQ(d->Weapon().optimalRange, w.optimalRange * 2.0f);
  EXPECT_FLOAT_EQ(d->Weapon().aiOptimalDist, w.aiOptimalDist * 2.0f);
  EXPECT_FLOAT_EQ(d->Projectile().optimal_range, p.optimal_range * 2.0f);
  EXPECT_FLOAT_EQ(d->Projectile().blast_optimal_range, p.blast_optimal_range * 2.0f);
}

// The spawner's enemy-priority mask reaches the gun's selector: with the turret bit a farther turret is
// taken over a nearer drone.
TEST_F(DroneTest, TheSelectorTakesThePriorityKindsFirst) {
  Quadrocopter* d = MakeDrone("PickyDrone");
  Quadrocopter* nearDrone = MakeDrone("NoneDrone", Vec3(0, 5, -10));
  EngineEntity* farTurret = Make("PickTurret", At(Vec3(0, 5, -50)), nullptr);
  ASSERT_TRUE(d && nearDrone && farTurret);
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  RelationshipTable::Get()->SetRelationship(1, 5, static_cast<u8>(Game::ERelationshipKind::Enemy));
  d->SetRelationshipGroup(1);
  nearDrone->SetRelationshipGroup(5);
  static_cast<BaseEntity*>(farTurret)->SetRelationshipGroup(5);
  EnemyMemory* memory = EnemyMemory::Get(d);
  ASSERT_NE(memory, nullptr);
  for (EngineEntity* e : {static_cast<EngineEntity*>(nearDrone), farTurret}) {
    EnemyMemory::Entry& entry = memory->FindOrAdd(e);
    entry.lastSeen = entry.lastSpotted = g_FrameTimer.gameTime;
  }
  EXPECT_EQ(DroneChooseTarget(*d, nullptr, nullptr, nullptr), nearDrone);
  d->SetTargetSelectorFlags(0x40u);
  EXPECT_EQ(DroneChooseTarget(*d, nullptr, nullptr, nullptr), farTurret);
}

// A drone's shots carry its leviathan coefficient: the spawner's multiplier times the weapon's
// "leviathan_damage_coef" (a negative product deals nothing).
TEST_F(DroneTest, ShotsCarryTheLeviathanCoefficient) {
  Quadrocopter* d = MakeDrone("LeviathanDrone");
  ASSERT_NE(d, nullptr);
  struct Case {
    f32 multiplier, coefficient;
  } cases[] = {{1.0f, 2.0f}, {3.0f, 6.0f}, {-1.0f, 0.0f}};
  for (const Case& c : cases) {
    d->SetLeviathanDamageMultiplier(c.multiplier);
    EXPECT_FLOAT_EQ(DroneShotModifiers(*d).shotCoefFactor, c.coefficient) << c.multiplier;
  }
}

// A car's drone launcher makes room for the drones its shots can have out at once (30 a minute for
// 8 s: 4) when the car reads its parts; a second read makes none; once the car is gone the next car's
// read hands its launcher back, and a car with the same launcher after it makes no room again.
TEST_F(DroneTest, ACarsLauncherMakesRoomForItsDronesOnceWhileItLives) {
  const u32 before = shotroom::CountedDrones();
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("DroneGun", At(Vec3(0, 2, 0)), nullptr)));
  car->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), before + 4);
  const u32 room = Rtti::RoomMade(Quadrocopter::s_class);
  EXPECT_GE(room, 4u);
  car->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), before + 4) << "a second read counts nothing";
  car->Remove();
  Car* next = MakeCar(Vec3(30, 1, 0));
  ASSERT_NE(next, nullptr);
  next->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), before) << "the gone car's launcher was handed back";
  ASSERT_TRUE(next->AddPart(Make("DroneGun", At(Vec3(30, 2, 0)), nullptr)));
  next->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), before + 4);
  EXPECT_EQ(Rtti::RoomMade(Quadrocopter::s_class), room) << "the same launcher again makes no more room";
}

// A wreck's launcher is handed back at the next car's read even where the wreck is not dead (a client's
// copy of a car is marked a wreck from the snapshot): the respawned car's launcher counts once.
TEST_F(DroneTest, AWrecksLauncherIsHandedBackThoughTheWreckIsNotDead) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  car->RefreshParts(false);  // hands back what cars gone before still counted
  const u32 before = shotroom::CountedDrones();
  ASSERT_TRUE(car->AddPart(Make("DroneGun", At(Vec3(0, 2, 0)), nullptr)));
  car->RefreshParts(false);
  ASSERT_EQ(shotroom::CountedDrones(), before + 4);
  car->m_wreck = true;
  ASSERT_EQ(car->m_stateFlags & ENTITY_DEAD, 0u);
  Car* next = MakeCar(Vec3(30, 1, 0));
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->AddPart(Make("DroneGun", At(Vec3(30, 2, 0)), nullptr)));
  next->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), before + 4) << "only the respawned car's launcher counts";
}

// The drones a launcher can let out (30 a minute for 20 s: 10) fire their own shells (2 a second each
// for 3 s: 60 beside the launcher's own 1 in flight): the car's read counts both, and its world gets
// room in the drones' and shells' lists and the physics records for all of them, so that the drones
// spawned up to that bound move no list. Once the car is gone, its drones' guns are handed back too.
TEST_F(DroneTest, ALaunchersDronesGunsAndTheirWorldRoomAreCountedWithIt) {
  EntityWorld* world = GameLogic::MainWorld();
  ASSERT_NE(world, nullptr);
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  // A read hands back what launchers of gone cars still counted.
  car->RefreshParts(false);
  const u32 shellsBefore = shotroom::CountedShells();
  const u32 dronesBefore = shotroom::CountedDrones();
  ASSERT_TRUE(car->AddPart(Make("ShooterGun", At(Vec3(0, 2, 0)), nullptr)));
  car->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), dronesBefore + 10);
  EXPECT_EQ(shotroom::CountedShells(), shellsBefore + 1 + 60);
  car->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedShells(), shellsBefore + 1 + 60) << "a second read counts nothing";
  EXPECT_GE(Rtti::RoomMade(Projectile::s_class), 1u + 60u) << "the drones' shells get class room";

  const Vector<EngineEntity*>* drones = world->Container().GetEntitiesOfClass(Quadrocopter::s_class);
  const Vector<EngineEntity*>* shells = world->Container().GetEntitiesOfClass(Projectile::s_class);
  ASSERT_NE(drones, nullptr);
  ASSERT_NE(shells, nullptr);
  EXPECT_GE(drones->Capacity(), shotroom::CountedDrones());
  EXPECT_GE(shells->Capacity(), shotroom::CountedShells());
  auto* bodies = EngineStorageOf<RigidObjectComponent>(*world);
  ASSERT_NE(bodies, nullptr);
  EXPECT_GE(bodies->Room(), bodies->Count() + shotroom::CountedShells() + shotroom::CountedDrones());
  // A drone's flight body joins the physics step's list, and every drone the world's drone list: both
  // hold the room before the first drone comes.
  EXPECT_GE(EntityPhysicsPrePostUpdateComponent::Room(*world), shotroom::CountedDrones());
  EXPECT_GE(Quadrocopter::RoomIn(world), shotroom::CountedDrones());

  const EngineEntity* const* before = drones->Data();
  std::vector<Quadrocopter*> made;
  // The drones' keeper is one of them.
  while (drones->Size() < shotroom::CountedDrones() && made.size() < 16)
    made.push_back(MakeDrone("Shooter", Vec3(5.0f * static_cast<f32>(made.size()), 5, 0)));
  EXPECT_EQ(drones->Data(), before) << "the drones up to the bound fit the list's room";
  EXPECT_EQ(drones->Size(), shotroom::CountedDrones());
  for (Quadrocopter* d : made) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Def()->Name(), StringView("Shooter"));
  }

  car->Remove();
  Car* next = MakeCar(Vec3(30, 1, 0));
  ASSERT_NE(next, nullptr);
  next->RefreshParts(false);
  EXPECT_EQ(shotroom::CountedDrones(), dronesBefore);
  EXPECT_EQ(shotroom::CountedShells(), shellsBefore) << "the drones' guns went with their launcher";
}

// The same read makes room for what each of those drones (10) adds at its spawn: its countdown, HUD mark,
// radar vision and attackers' records, its two effects, its flight motor and its launch and contact tests' hit
// lists. The drones up to the bound then take no new page or chunk for their records, and each holds
// them as before.
TEST_F(DroneTest, ALaunchersReadMakesRoomForWhatEachDroneAddsAtItsSpawn) {
  EntityWorld* world = GameLogic::MainWorld();
  ASSERT_NE(world, nullptr);
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  car->RefreshParts(false);
  auto* countdowns = AutoSuicideComponentType::StorageIn(world);
  auto* marks = CustomHudMarkerComponentType::StorageIn(world);
  auto* radar = RadarVisionComponentType::StorageIn(world);
  auto* assists = AssistTrackingComponentType::StorageIn(world);
  ASSERT_TRUE(countdowns && marks && radar && assists);
  const u32 dronesBefore = shotroom::CountedDrones();
  const u64 motors = Physics::SpaceShipPool().LiveCount();
  ASSERT_TRUE(car->AddPart(Make("ShooterGun", At(Vec3(0, 2, 0)), nullptr)));
  car->RefreshParts(false);
  const u32 drones = shotroom::CountedDrones() - dronesBefore;
  ASSERT_EQ(drones, 10u);
  EXPECT_GE(countdowns->Room(), countdowns->Count() + drones);
  EXPECT_GE(marks->Room(), marks->Count() + drones);
  EXPECT_GE(radar->Room(), radar->Count() + drones);
  EXPECT_GE(assists->Room(), assists->Count() + drones);
  EXPECT_GE(Rtti::RoomMade(EffectEntity::s_class), 2 * drones);
  EXPECT_GE(Physics::SpaceShipPool().PeakLiveCount(), motors + drones);
  EXPECT_GT(DroneHitListRoom(), 0u);

  const u64 radarPages = radar->Pool().BlockCount();
  const u64 assistPages = assists->Pool().BlockCount();
  const u32 marksRoom = marks->Room();
  std::vector<Quadrocopter*> made;
  // The drones' keeper is one of them.
  while (made.size() + 1 < drones)
    made.push_back(MakeDrone("Shooter", Vec3(5.0f * static_cast<f32>(made.size()), 5, 0)));
  made.push_back(m_keeper);
  EXPECT_EQ(radar->Pool().BlockCount(), radarPages) << "the radar records fit the pages made";
  EXPECT_EQ(assists->Pool().BlockCount(), assistPages) << "the attackers' records fit the pages made";
  EXPECT_EQ(marks->Room(), marksRoom) << "the HUD marks fit the chunk made";
  const CustomHudMarkerComponent* firstMark = CustomHudMarkerComponentType::Get(made[0]);
  // Their countdowns, as a drone-deploying shot starts them.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (Quadrocopter* d : made) AutoSuicideComponentType::GetOrAdd(d)->Start(20.0f, {});
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before) << "the countdowns fit the chunk made";
  EXPECT_EQ(CustomHudMarkerComponentType::Get(made[0]), firstMark);
  for (Quadrocopter* d : made) {
    ASSERT_NE(d, nullptr);
    const RadarVisionComponent* vision = RadarVisionComponent::Get(d);
    ASSERT_NE(vision, nullptr);
    EXPECT_EQ(vision->visionType, VISION_SHARED);
    EXPECT_NE(CustomHudMarkerComponentType::Get(d), nullptr);
    EXPECT_NE(EffectEntity::FromHandle(d->OwnerEffect()), nullptr);
    ASSERT_NE(AutoSuicideComponentType::Get(d), nullptr);
    EXPECT_EQ(AutoSuicideComponentType::Get(d)->delay, 20.0f);
  }
}

// A drone kind's gun read as a spawned drone reads it: its shell ("Projectile" when it names none),
// one shot every 60 / rate seconds, and the shell's life from the drone's own definition.
TEST_F(DroneTest, ADroneKindsGunIsReadAsItsSpawnReadsIt) {
  const EntityDefTable* defs = EntityDefTable::Get();
  ASSERT_NE(defs, nullptr);
  const EntityDef* shooter = defs->Find(NameTable::Intern("Shooter"));
  ASSERT_NE(shooter, nullptr);
  DroneGun gun;
  ASSERT_TRUE(DroneGunOf(*shooter, gun));
  EXPECT_EQ(gun.shell, defs->Find(NameTable::Intern("ShooterShot")));
  EXPECT_FLOAT_EQ(gun.shotsPerSecond, 2.0f);
  EXPECT_FLOAT_EQ(gun.launch.projectile_ttl, 3.0f);
  Quadrocopter* d = MakeDrone("Shooter");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Weapon().fireRate, 120.0f);
  EXPECT_EQ(d->Projectile().projectile_ttl, gun.launch.projectile_ttl);
}

}  // namespace
}  // namespace Game_Modules_Quadrocopter_test
