// The turret's gate and its turn sound, and the weapon's own AI on a car: it does not run where it must not (and forgets its state), keeps a
// target between searches for 0.8 to 1.6 s, and spreads the car's weapons over the enemies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Engine/Entity/FakeSoundSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Tracer.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/WeaponAiKeys.h"
#include "Game/Weapons/WeaponComponents.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Engine/Entity/EntityDef.h"

namespace Game_Weapons_WeaponAi_test {
namespace {

const char* const kAiDefs = R"(
Def.AiGun = { class = "Weapon", innate_ai = true, rot_speed = 120, ai_optimal_dist = 200, max_range = 300 }
Def.RadarGun = { class = "Weapon", innate_ai = true, rot_speed = 120, ai_optimal_dist = 200, max_range = 300,
  ai_check_radar_vision = true }
Def.Deployer = { class = "Weapon", ai_deployment_shot_offset = 4, ai_deployment_shot_radius = 2 }
Def.ColumnGun = { class = "Weapon", need_artillery_aim = true }
Def.CellGun = { class = "Weapon" }
Def.PlayerTurret = { class = "Weapon", rot_speed = 90, turn_sound = "turret_turn" }
Def.AiRotary = { class = "MiniGun", innate_ai = true, fire_rate = 600, ammo = 100, ai_optimal_dist = 200, max_range = 300 }
Def.HoldCharger = { class = "SingleShotWeapon", innate_ai = true, fire_rate = 120, ammo = 10, charging_time = 1,
  charging_need_hold = true, ai_optimal_dist = 200, max_range = 300, ai_aiming_instant = true,
  ai_no_aim_direction_required = true, ai_min_rapid_burst_time = 0.2, ai_max_rapid_burst_time = 0.3 }
Def.TensionCharger = { class = "SingleShotWeapon", charging_time = 1, tension_mechanic = true }
Def.PlainCharged = { class = "SingleShotWeapon", charging_time = 1 }
Def.HoldWithoutCharge = { class = "SingleShotWeapon", charging_need_hold = true }
Def.AiSightRotary = { class = "MiniGun", innate_ai = true, need_artillery_aim = true, fire_rate = 600, ammo = 100,
  ai_optimal_dist = 200, max_range = 300 }
)";

class WeaponAi : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kAiDefs);
    StartYard();
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    // Every direction counts as reachable, so the choice alone is under test.
    sv_weaponDynAngle.SetInt(0);
  }
  void TearDown() override {
    sv_weaponDynAngle.SetInt(1);
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  Weapon* Gun(Car* car, const Vec3& at) {
    Weapon* w = AsWeapon(Make("AiGun", At(at), nullptr));
    EXPECT_NE(w, nullptr);
    if (w && car) {
      EXPECT_TRUE(car->AddPart(w));
      w->SetTransform(At(at));
    }
    return w;
  }
  Car* Enemy(const Vec3& at) {
    Car* c = MakeCar(at, false, false);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->SetRelationshipGroup(2);
    AggroTargetComponentType::GetOrAdd(c);
    return c;
  }
};

TEST_F(WeaponAi, DoesNotRunWhereItMustNot) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  Weapon* gun = Gun(car, Vec3(0, 2, 0));
  ASSERT_NE(gun, nullptr);
  ASSERT_NE(Enemy(Vec3(0, 1, -50)), nullptr);
  gun->SetAiAimPoint(Vec3(5, 5, 5));
  // Without the AI think bit the AI forgets its aim.
  car->EnableAiThink(false);
  ASSERT_TRUE(gun->IsAiSuppressed());
  gun->AiFireStep();
  EXPECT_EQ(gun->AiStateValue(), 3);
  EXPECT_EQ(gun->GetAimTarget(), Vec3());
  EXPECT_EQ(gun->AiTarget(), kNoEntityHandle);
  // With it, the enemy is taken.
  car->EnableAiThink(true);
  ASSERT_FALSE(gun->IsAiSuppressed());
  gun->AiFireStep();
  EXPECT_NE(gun->AiTarget(), kNoEntityHandle);
  EXPECT_EQ(gun->AiStateValue(), 0);
  // A playerless car whose AI does not fire the weapon's group keeps it quiet.
  car->m_script.ai.weaponGroupMask = 0;
  EXPECT_TRUE(gun->IsAiSuppressed());
  gun->AiFireStep();
  EXPECT_EQ(gun->AiTarget(), kNoEntityHandle);
}

// In the countdown before the battle the weapon AI of a frozen car stays quiet (a bot would otherwise
// kill cars that cannot move yet); the cars whose controller keeps driving then keep firing.
TEST_F(WeaponAi, WaitsForTheBattleToStart) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  Weapon* gun = Gun(car, Vec3(0, 2, 0));
  ASSERT_NE(gun, nullptr);
  ASSERT_NE(Enemy(Vec3(0, 1, -50)), nullptr);
  car->EnableAiThink(true);
  static bool s_preBattle = true;
  CarAiServices().preBattle = [] { return s_preBattle; };
  struct Case {
    u32 behavior;
    bool preBattle;
    bool suppressed;
  };
  const Case cases[] = {
      {BEHAVIOR_PVP, true, true},           {BEHAVIOR_NONE, true, true},
      {BEHAVIOR_COMPANION, true, false},    {BEHAVIOR_KAMIKAZE_COMPANION, true, false},
      {BEHAVIOR_CARAVAN, true, false},      {BEHAVIOR_PVP, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "behaviour " << c.behavior << " pre-battle " << c.preBattle);
    car->m_ai.behavior = c.behavior;
    s_preBattle = c.preBattle;
    gun->SetAiTarget(nullptr);
    EXPECT_EQ(gun->IsAiSuppressed(), c.suppressed);
    gun->AiFireStep();
    EXPECT_EQ(gun->AiTarget() == kNoEntityHandle, c.suppressed);
  }
  CarAiServices().preBattle = nullptr;
}

TEST_F(WeaponAi, KeepsItsTargetUntilTheRetargetTime) {
  EXPECT_DOUBLE_EQ(WeaponAiRetargetDelay(1), 0.8);
  EXPECT_NEAR(WeaponAiRetargetDelay(4294967290u), 1.6, 1e-6);
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  Weapon* gun = Gun(car, Vec3(0, 2, 0));
  ASSERT_NE(gun, nullptr);
  car->EnableAiThink(true);
  Car* far = Enemy(Vec3(0, 1, -80));
  Car* beyond = Enemy(Vec3(0, 1, 250));  // outside the AI range
  ASSERT_TRUE(far && beyond);
  const f64 start = g_FrameTimer.gameTime;
  gun->AiFireStep();
  ASSERT_EQ(gun->AiTarget(), far->Handle());
  const f64 wait = gun->AiRetargetTime() - start;
  EXPECT_GE(wait, 0.8);
  EXPECT_LT(wait, 1.6);
  // A nearer enemy appears: the fast turret keeps its target until the time comes, then takes it.
  Car* near = Enemy(Vec3(10, 1, -20));
  ASSERT_NE(near, nullptr);
  g_FrameTimer.gameTime = start + 0.75;
  gun->AiFireStep();
  EXPECT_EQ(gun->AiTarget(), far->Handle());
  g_FrameTimer.gameTime = gun->AiRetargetTime();
  gun->AiFireStep();
  EXPECT_EQ(gun->AiTarget(), near->Handle());
  // A target that dies is dropped at once.
  near->m_stateFlags |= ENTITY_DEAD;
  gun->AiFireStep();
  EXPECT_EQ(gun->AiTarget(), far->Handle());
  g_FrameTimer.gameTime = start;
}

// A weapon that heeds radar vision passes over an enemy its car does not detect; one that does not
// takes the nearer enemy all the same.
TEST_F(WeaponAi, RadarVisionHidesUndetectedEnemiesFromWeaponsThatHeedIt) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  car->EnableAiThink(true);
  Weapon* plain = Gun(car, Vec3(0, 2, 0));
  Weapon* radar = AsWeapon(Make("RadarGun", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(plain && radar && car->AddPart(radar));
  radar->SetTransform(At(Vec3(0, 2, 0)));
  EXPECT_TRUE(radar->Params().aiCheckRadarVision);
  EXPECT_FALSE(plain->Params().aiCheckRadarVision);
  Car* unseen = Enemy(Vec3(0, 1, -20));
  Car* seen = Enemy(Vec3(0, 1, -80));
  ASSERT_TRUE(unseen && seen);
  RadarVisionComponent* vision = RadarVisionComponentType::GetOrAdd(unseen);
  ASSERT_NE(vision, nullptr);
  vision->visionType = VISION_NONE;
  // Sight alone: detection is the flag's business here.
  GetWeaponServices().targetSeen = [](const Car&, EngineEntity&) { return true; };
  EXPECT_EQ(plain->FindAiTarget(*car), unseen);
  EXPECT_EQ(radar->FindAiTarget(*car), seen);
}

TEST_F(WeaponAi, TwoWeaponsOfACarPreferDifferentEnemies) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  ASSERT_NE(GunOrchestratorComponentType::GetOrAdd(car), nullptr);
  Weapon* right = Gun(car, Vec3(5, 2, 0));
  Weapon* left = Gun(car, Vec3(-5, 2, 0));
  ASSERT_TRUE(right && left);
  car->EnableAiThink(true);
  Car* a = Enemy(Vec3(10, 1, -30));
  Car* b = Enemy(Vec3(-12, 1, -40));
  ASSERT_TRUE(a && b);
  right->AiFireStep();
  ASSERT_EQ(right->AiTarget(), a->Handle());
  // The nearer enemy is claimed by the weapon nearer to it: the other takes the free one.
  left->AiFireStep();
  EXPECT_EQ(left->AiTarget(), b->Handle());
}

// A player's leviathan points its AI weapons at the enemy its bot mind chose, while that one is in
// range; out of range the weapon searches as any other (the nearer enemy).
TEST_F(WeaponAi, APlayersLeviathanTakesItsBotTarget) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  car->m_carClass = 1;
  Weapon* gun = Gun(car, Vec3(0, 2, 0));
  Car* near = Enemy(Vec3(0, 1, -30));
  Car* far = Enemy(Vec3(40, 1, -60));
  ASSERT_TRUE(gun && near && far);
  static Car* s_player = nullptr;
  s_player = car;
  GameplayHooks& hooks = Gameplay();
  const GameplayHooks saved = hooks;
  hooks.playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_player : nullptr; };
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 0));
  ASSERT_TRUE(car->IsLeviathanPlayerControlled());
  EXPECT_EQ(gun->FindAiTarget(*car), near);
  car->m_ai.currentEnemy = far->Handle();
  EXPECT_EQ(gun->FindAiTarget(*car), far);
  // Beyond the range (max(0.75 x 300, 200) = 225 m) the search decides.
  far->SetTransform(At(Vec3(0, 1, -400)));
  EXPECT_EQ(gun->FindAiTarget(*car), near);
  hooks = saved;
}

// A rotary gun with an artillery sight keeps only the first bit of its AI's fire request, and only
// while the AI holds an aim target; without the sight the request stays as the aim model left it.
TEST_F(WeaponAi, ASightedRotaryGunFiresOnlyAtAHeldTarget) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  car->EnableAiThink(true);
  ASSERT_NE(Enemy(Vec3(0, 1, -50)), nullptr);
  const struct {
    const char* def;
    bool sighted;
  } cases[] = {{"AiRotary", false}, {"AiSightRotary", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    Weapon* gun = AsWeapon(Make(c.def, At(Vec3(0, 2, 0)), nullptr));
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(car->AddPart(gun));
    ASSERT_EQ(ArtilleryComponentType::Get(gun) != nullptr, c.sighted);
    ASSERT_TRUE(gun->UsesOwnFireRequest());
    gun->AiFireStep();
    ASSERT_TRUE(gun->AiTargetResolves());
    const struct {
      u8 request;
      bool heldTarget;
      u8 kept;  // for the sighted gun
    } steps[] = {{3, true, 1}, {2, true, 0}, {1, true, 1}, {1, false, 0}};
    for (const auto& s : steps) {
      SCOPED_TRACE(int(s.request));
      if (!s.heldTarget) {
        car->EnableAiThink(false);
        gun->AiFireStep();  // the AI forgets its target
        car->EnableAiThink(true);
        ASSERT_FALSE(gun->AiTargetResolves());
      }
      gun->SetOwnFireRequest(s.request);
      gun->UpdateOwnFireRequest();
      EXPECT_EQ(gun->AiAim().firing, c.sighted ? s.kept : s.request);
      EXPECT_EQ(gun->OwnFireRequest(), c.sighted ? s.kept != 0 : true);
    }
  }
}

// A player's weapon aims at its car's aim point; one whose current shot is a hit-scan Tracer takes
// the car's aim target itself, a projectile of another class the plain aim point.
TEST_F(WeaponAi, AHitScanShotAimsAtTheCarsAimTarget) {
  static EntityDef s_tracerDef, s_shellDef;
  static ProjectileParams s_block;
  s_tracerDef.classRecord = &Tracer::s_class;
  s_shellDef.classRecord = &BaseEntity::s_class;
  GetWeaponServices().projectileBlock = [](const Weapon&, u32) -> const ProjectileParams* { return &s_block; };
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Car* target = Enemy(Vec3(0, 1, -40));
  Weapon* turret = AsWeapon(Make("PlayerTurret", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && target && turret && car->AddPart(turret));
  car->m_controlState.aimOffset = Vec3(30, 0, 0);
  car->m_controlState.aimTarget = target->Handle();
  car->m_controlState.aimTargetOffset = Vec3(0, 0.5f, 0);
  const Vec3 plain = car->GetAimPoint(false), onTarget = car->GetAimPoint(true);
  ASSERT_NE(plain, onTarget);
  s_block.projectile_def = &s_tracerDef;
  EXPECT_EQ(turret->GetAimTarget(), onTarget);
  s_block.projectile_def = &s_shellDef;
  EXPECT_EQ(turret->GetAimTarget(), plain);
  s_block.projectile_def = nullptr;
  EXPECT_EQ(turret->GetAimTarget(), plain);
}

// A player's turret holds still while its car is hidden or repaired in place, or while a playerless
// car's AI does not fire its group; the AI-driven one turns anyway. The turn cue runs near the
// listener only, saying which way the turret turns.
TEST_F(WeaponAi, TheTurretTurnsOnlyWhenItMay) {
  FakeSoundSystem sound;
  struct Call {
    bool play, horizontal;
  };
  static std::vector<Call> calls;
  calls.clear();
  GetWeaponServices().turnSound = [](Weapon&, Car*, bool play, bool, bool horizontal, bool) {
    calls.push_back({play, horizontal});
  };
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_NE(car, nullptr);
  Weapon* turret = AsWeapon(Make("PlayerTurret", At(Vec3(0, 2, 0)), nullptr));
  Weapon* ai = Gun(car, Vec3(0, 2, 0));
  ASSERT_TRUE(turret && ai && car->AddPart(turret));
  const Vec3 side = turret->GetEyePosition() + Vec3(50, 0, 0);
  car->m_controlState.aimOffset = side - car->GetTransform().position;
  ai->SetAiAimPoint(side);
  ASSERT_NE(car->GetAimPoint(false), Vec3());
  car->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  turret->UpdateTurret(0.1f);
  ai->UpdateTurret(0.1f);
  EXPECT_EQ(turret->TurretYaw(), 0.0f);
  EXPECT_NEAR(std::fabs(ai->TurretYaw()), 12.0f, 0.01f);
  car->m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_HIDDEN);
  car->m_script.ai.weaponGroupMask = 0;
  turret->UpdateTurret(0.1f);
  EXPECT_EQ(turret->TurretYaw(), 0.0f);
  EXPECT_TRUE(calls.empty());
  car->m_script.ai.weaponGroupMask = 0xFF;
  // The listener far away: the turret turns in silence.
  sound.listener = Vec3(0, 0, 500);
  turret->UpdateTurret(0.1f);
  EXPECT_NEAR(std::fabs(turret->TurretYaw()), 9.0f, 0.01f);
  EXPECT_TRUE(calls.empty());
  // Near it, the cue runs while the turret turns sideways and stops when it may not turn.
  sound.listener = Vec3(0, 0, 10);
  turret->UpdateTurret(0.1f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].play && calls[0].horizontal);
  car->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  turret->UpdateTurret(0.1f);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].play);
  car->m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_HIDDEN);
}

// A deploying weapon's bots aim beside the target, 4 m toward the weapon and 2 m around at the
// deployment angle, at the foot of the target; each shot turns the angle on by 90 to 270 degrees.
TEST_F(WeaponAi, DeploymentShotsLandAroundTheTarget) {
  Weapon* deployer = AsWeapon(Make("Deployer", At(Vec3(0, 2, 20)), nullptr));
  Weapon* plain = AsWeapon(Make("CellGun", At(Vec3(0, 2, 20)), nullptr));
  Car* target = Enemy(Vec3(0, 1, 0));
  ASSERT_TRUE(deployer && plain && target);
  const Vec3 centre = (target->m_localBoundsMin + target->m_localBoundsMax) * 0.5f + target->GetTransform().position;
  EXPECT_EQ(plain->GetAiDeploymentAimPoint(*target), centre);
  const Vec3 p = deployer->GetAiDeploymentAimPoint(*target);
  const Vec3 h = Vec3(-centre.x, 0.0f, 20.0f - centre.z).Normalized();
  EXPECT_NEAR(p.x, centre.x + h.x * 4.0f + 2.0f, 1e-4f);  // angle 0: the circle's +x point
  EXPECT_NEAR(p.z, centre.z + h.z * 4.0f, 1e-4f);
  EXPECT_NEAR(p.y, target->GetTransform().position.y + target->m_localBoundsMin.y + 0.25f, 1e-4f);
  deployer->AdvanceDeploymentAngle(1);
  EXPECT_NEAR(deployer->DeploymentAngle(), 1.5707964f, 1e-6f);
  deployer->AdvanceDeploymentAngle(2147483649u);  // the middle draw: another half turn
  EXPECT_NEAR(deployer->DeploymentAngle(), 1.5707964f * 3.0f, 1e-3f);
}

// The reach of an aim: one cell for a plain gun, any row of the column for an artillery aim.
TEST_F(WeaponAi, AnArtilleryAimNeedsAFreeColumn) {
  sv_weaponDynAngle.SetInt(1);
  Weapon* column = AsWeapon(Make("ColumnGun", At(Vec3(0, 2, 0)), nullptr));
  Weapon* cell = AsWeapon(Make("CellGun", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(column && cell);
  EXPECT_TRUE(column->AimsByColumn());
  EXPECT_FALSE(cell->AimsByColumn());
  // Straight ahead and level lies in row 8, column 18; only row 12 of that column is free.
  for (Weapon* w : {column, cell}) {
    for (i32 r = 0; r < WeaponAimGrid::kRows; ++r)
      for (i32 c = 0; c < WeaponAimGrid::kColumns; ++c) w->AimGrid().Set(r, c, WeaponAimGrid::kBlocked);
    w->AimGrid().Set(12, 18, WeaponAimGrid::kFree);
  }
  const Vec3 ahead(0, 2, -50);
  EXPECT_TRUE(column->IsPointReachable(ahead));
  EXPECT_FALSE(cell->IsPointReachable(ahead));
  cell->AimGrid().Set(8, 18, WeaponAimGrid::kFree);
  EXPECT_TRUE(cell->IsPointReachable(ahead));
}

// A weapon charged by holding its trigger is a charge weapon to the aim model, which then holds the
// AI's trigger through the whole charge (with the plain burst rhythm it let go after a short burst and
// each charge was dropped before it was done) and lets go once the charge has begun its burst.
TEST_F(WeaponAi, AHoldToChargeGunKeepsItsTriggerHeldThroughTheCharge) {
  const struct {
    const char* def;
    bool charge;
  } kinds[] = {{"HoldCharger", true}, {"TensionCharger", true}, {"PlainCharged", false}, {"HoldWithoutCharge", false}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.def);
    EngineEntity* e = Make(k.def, At(Vec3(0, 2, 0)), nullptr);
    ASSERT_TRUE(e && e->Def());
    WeaponAiKeys keys;
    ReadWeaponAiKeys(e->Def()->scriptTable, keys);
    EXPECT_EQ(keys.settings.chargeWeapon, k.charge);
  }
  struct Restore {
    ~Restore() { CarAiWeapons().aiSettings = nullptr; }
  } restore;
  CarAiWeapons().aiSettings = [](const CarPart& part, WeaponAiSettings& out) {
    WeaponAiKeys keys;
    ReadWeaponAiKeys(part.Def() ? part.Def()->scriptTable : nullptr, keys);
    out = keys.settings;
    out.fireRate = 120.0f;
  };
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  car->EnableAiThink(true);
  ASSERT_NE(Enemy(Vec3(0, 1, -50)), nullptr);
  EngineEntity* e = Make("HoldCharger", At(Vec3(0, 2, 0)), nullptr);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  SingleShotWeapon* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(car->AddPart(gun));
  const f32 dt = 1.0f / 30.0f;
  u32 charges = 0;
  bool was = false;
  for (int i = 0; i < 150 && gun->ShotsFired() == 0; ++i) {
    g_FrameTimer.gameTime += dt;
    gun->Cooldown().Update(dt, 0.0f);
    gun->AiFireStep();
    gun->StepCycle(dt);
    if (gun->IsCharging() && !was) ++charges;
    was = gun->IsCharging();
  }
  EXPECT_GT(gun->ShotsFired(), 0u);  // the charge was done and its burst fired
  EXPECT_EQ(charges, 1u);           // by the first charge, held to its end
}

}  // namespace
}  // namespace Game_Weapons_WeaponAi_test
