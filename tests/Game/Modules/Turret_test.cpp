// The turret in a running world, driven frame by frame: the shot cadence at short and long frames,
// the airstrike rate, barrels in turn, ammunition and the suicide blast rules, the health scale, the
// collective groups, the script control of its aim, the target chooser through every state, the
// harpoon path check, and the shot notification's replay on a replica.
#include <gtest/gtest.h>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/App/GameLogic.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/CarWelds.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace Game_Modules_Turret_test {
namespace {

const char* const kTurretDefs = R"(
Def.TurretShot = { class = "CarPart" }
Def.RopeShot = { class = "CarPart", rope_def = "SomeRope" }
Def.TestTurret = { class = "Turret", fire_rate = 600, rot_speed = 3600, health = 100, damageable = true,
                   projectile = "TurretShot", blast_damage = 50, blast_radius = 4, damage = 12 }
Def.SlowTurret = { class = "Turret", fire_rate = 60, health = 100, damageable = true, projectile = "TurretShot" }
Def.LeadTurret = { class = "Turret", fire_rate = 60, health = 100, projectile = "TurretShot", projectile_speed = 50,
                   high_precision = true }
Def.OneShot = { class = "Turret", fire_rate = 600, ammo = 1, health = 100, damageable = true, projectile = "TurretShot",
                explode_on_killed = true }
Def.OneShotBoom = { class = "Turret", fire_rate = 600, ammo = 1, health = 100, damageable = true,
                    projectile = "TurretShot", explode_on_suicide = true }
Def.EmptyTurret = { class = "Turret", fire_rate = 600, ammo = 0, health = 100, damageable = true, projectile = "TurretShot" }
Def.GroupTurret = { class = "Turret", fire_rate = 600, collective_switching = 9, health = 100, projectile = "TurretShot",
                    use_type = "switch" }
Def.HarpoonTurret = { class = "Turret", fire_rate = 60, health = 100, projectile = "RopeShot" }
Def.ShakingHarpoon = { class = "Turret", fire_rate = 60, health = 100, projectile = "RopeShot",
                       being_damaged_by_vib = "vib_rope_damage" }
Def.ConsoleTurret = { class = "Turret", health = 100, projectile = "TurretShot", console_health_coef = 2 }
Def.TurretMissile = { class = "HomingMissile" }
Def.MissileTurret = { class = "Turret", fire_rate = 600, health = 100, projectile = "TurretMissile" }
Def.Plate = { class = "CarPart", health = 100, damageable = true }
Def.LevelBound = { class = "NavMeshBound" }
Def.EffectEntity = { class = "EffectEntity" }
Def.LobTurret = { class = "Turret", fire_rate = 60, health = 100, projectile = "TurretShot", projectile_launch_angle = 30 }
Def.FlashTurret = { class = "Turret", fire_rate = 600, health = 100, projectile = "TurretShot", shot_effect = "fx_muzzle",
                    multiple_shot_effect = "fx_multi", airstrike_work_effect = "fx_air" }
Def.NoShotTurret = { class = "Turret", fire_rate = 600, health = 100, projectile = "NoSuchShot" }
Def.RedDye = { class = "BaseEntity", dye = "red" }
Def.UseTurret = { class = "Turret", health = 100, damageable = true, projectile = "TurretShot", use_type = "switch" }
Def.FixedTurret = { class = "Turret", health = 100, projectile = "TurretShot", static_obstacle = true }
Def.LimitedTurret = { class = "Turret", fire_rate = 60, rot_speed = 3600, health = 100, projectile = "TurretShot",
                      max_yaw = 30, min_yaw = -30, max_pitch = 10, min_pitch = -200 }
Def.SwappedTurret = { class = "Turret", health = 100, projectile = "TurretShot", max_yaw = -40, min_yaw = 40 }
Def.BodyTurret = { class = "Turret", health = 100, projectile = "TurretShot",
                   physics = { solid_type = 2, static = true, mass = 100 } }
Def.LeviathanTurret = { class = "Turret", health = 100, projectile = "TurretShot", leviathan_damage_coef = 2 }
Def.RadarTurret = { class = "Turret", health = 100, projectile = "TurretShot", is_radar_detectable = true }
Def.OpenTurret = { class = "Turret", health = 100, damageable = true, projectile = "TurretShot", obstacle = false }
)";

struct Launch {
  u32 turret;
  u32 barrel;
  Vec3 at;
  Quat rotation;
  i32 givenId;
};
std::vector<Launch> g_launches;
i32 g_nextId = 7000;
EngineEntity* g_chosen = nullptr;
u32 g_chooserCalls = 0;
bool g_pathClear = true;
std::vector<std::vector<u8>> g_notifications;

i32 FakeLaunch(Turret& t, const EntityDef&, const Transform& frame, i32 id) {
  g_launches.push_back({t.Handle(), t.CurrentBarrel(), frame.position, frame.rotation, id});
  return t.IsReplica() ? id : g_nextId++;
}
EngineEntity* FakeChooser(Turret&, u32, f32, EngineEntity*, EngineEntity*) {
  ++g_chooserCalls;
  return g_chosen;
}
bool FakeTrace(Turret&, const Vec3&, const Vec3&, u32 mask) {
  EXPECT_EQ(mask, 0x20008007u);
  return g_pathClear;
}
bool FakeSend(EngineEntity*, u32 number, const ::BitStream* payload) {
  EXPECT_EQ(number, 0u);
  g_notifications.emplace_back(payload->data, payload->data + payload->BytesUsed());
  return true;
}

// Records the blasts the turrets deal.
struct RecordedBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override {
    blasts.push_back(p.damage);
    leviathanCoefs.push_back(p.leviathanCoef);
  }
  std::vector<f32> blasts;
  std::vector<f32> leviathanCoefs;
};
RecordedBlasts g_blasts;

class TurretTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kTurretDefs);
    StartYard();
    g_launches.clear();
    g_nextId = 7000;
    g_notifications.clear();
    g_chosen = nullptr;
    g_chooserCalls = 0;
    g_pathClear = true;
    saved = GetTurretServices();
    GetTurretServices() = TurretServices{};
    GetTurretServices().launch = &FakeLaunch;
    GetTurretServices().chooseTarget = &FakeChooser;
    GetTurretServices().traceLineClear = &FakeTrace;
    savedSend = Gameplay().sendEntityNotification;
    savedBlasts = BlastServices::Get();
    g_blasts.blasts.clear();
    g_blasts.leviathanCoefs.clear();
    BlastServices::Set(&g_blasts);
    g_FrameTimer.gameTime = 100.0;
    // The fire bones of a four-barrel model.
    for (u32 i = 0; i < 4; ++i) {
      char name[16];
      snprintf(name, sizeof name, "fire_0%u", i + 1);
      AddBone(m_fourBarrels, name, Vec3(0.5f * static_cast<f32>(i), 1.0f, 0.0f));
    }
    AddBone(m_twoBarrels, "root", Vec3());
    AddBone(m_twoBarrels, "fire_01", Vec3(-0.5f, 1, 0));
    AddBone(m_twoBarrels, "fire_02", Vec3(0.5f, 1, 0));
  }
  void TearDown() override {
    GetTurretServices() = saved;
    Gameplay().sendEntityNotification = savedSend;
    BlastServices::Set(savedBlasts);
    CarFixture::TearDown();
  }
  BlastServices* savedBlasts = nullptr;
  Turret* MakeTurret(const char* def, const Vec3& at = Vec3(0, 0, 0), RenderModel* model = nullptr) {
    Turret* t = AsTurret(Make(def, At(at), model));
    EXPECT_NE(t, nullptr) << def;
    if (t && model) t->OnRenderModelChanged();
    return t;
  }
  void Frame(Turret& t, f32 dt) {
    g_FrameTimer.gameDelta = dt;
    g_FrameTimer.gameTime += dt;
    t.Think();
  }
  TurretServices saved;
  bool (*savedSend)(EngineEntity*, u32, const ::BitStream*) = nullptr;
  RenderModel m_fourBarrels, m_twoBarrels;
  std::unique_ptr<particletest::FakeParticles> m_particles;
};

// 600 shots a minute: at 0.04 s frames the overshoot carries over (a shot every 0.1 s on average);
// at 0.25 s frames one shot a frame and the debt is dropped.
TEST_F(TurretTest, CadenceCarriesTheOvershootAndFiresAtMostOncePerFrame) {
  Turret* t = MakeTurret("TestTurret");
  ASSERT_TRUE(t);
  t->ForceWantFire(true);
  const f32 expected[] = {0.06f, 0.02f, 0.08f, 0.04f};
  const u32 shots[] = {1, 1, 2, 2};
  for (u32 i = 0; i < 4; ++i) {
    Frame(*t, 0.04f);
    EXPECT_NEAR(t->ShotCooldown(), expected[i], 1e-5f) << i;
    EXPECT_EQ(g_launches.size(), shots[i]) << i;
  }
  Turret* slow = MakeTurret("TestTurret");
  slow->ForceWantFire(true);
  const size_t before = g_launches.size();
  for (u32 i = 0; i < 4; ++i) {
    Frame(*slow, 0.25f);
    EXPECT_EQ(slow->ShotCooldown(), 0.0f);
  }
  EXPECT_EQ(g_launches.size() - before, 4u);
}

TEST_F(TurretTest, AirstrikeRateAndFramesFallAroundTheTurret) {
  Turret* t = MakeTurret("SlowTurret", Vec3(10, 0, -20));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->CadenceRate(), 60.0f);
  t->SetAirstrikeRadius(10.0f);
  EXPECT_NEAR(t->CadenceRate(), 18.849558f, 1e-4f);
  t->SetAirstrikeRadius(0.1f);
  EXPECT_EQ(t->CadenceRate(), 1.0f);
  t->SetAirstrikeRadius(1000.0f);
  EXPECT_EQ(t->CadenceRate(), 600.0f);
  // The frame: the two shared draws give distance and bearing, the height is the level's top + 15,
  // and it looks straight down.
  t->SetAirstrikeRadius(10.0f);
  SharedRandom::Seed(1);
  const Transform f = t->LaunchFrame(0);
  EXPECT_EQ(f.position.y, 4096.0f + 15.0f);
  const f32 d = std::hypot(f.position.x - 10.0f, f.position.z + 20.0f);
  EXPECT_LE(d, 10.0f);
  const Vec3 forward = f.rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_NEAR(forward.y, -1.0f, 1e-4f);
  // The airstrike fires by time alone, without a target.
  Frame(*t, 0.1f);
  EXPECT_TRUE(t->AimResult().wantFire);
  EXPECT_EQ(g_launches.size(), 1u);
}

// A positive launch pitch turns a shot's frame up about its right axis; none leaves it level.
TEST_F(TurretTest, LaunchPitchTurnsTheShotUp) {
  struct Case {
    const char* def;
    f32 rise;  // sine of the shot's elevation
  };
  for (const Case& c : {Case{"LobTurret", 0.5f}, Case{"SlowTurret", 0.0f}}) {
    Turret* t = MakeTurret(c.def);
    ASSERT_TRUE(t) << c.def;
    const Transform f = t->LaunchFrame(0);
    const Vec3 forward = f.rotation.Rotate(Vec3(0, 0, -1));
    const Vec3 level = t->Aim().Direction(t->GetTransform());
    EXPECT_NEAR(forward.y, c.rise, 1e-4f) << c.def;
    EXPECT_NEAR(forward.x * level.x + forward.z * level.z, std::sqrt(1.0f - c.rise * c.rise), 1e-4f) << c.def;
  }
}

// The program's level top is the top of the level's bounds: an airstrike starts 15 above it.
TEST_F(TurretTest, AirstrikesStartAboveTheLevelsBounds) {
  ASSERT_NE(saved.levelTop, nullptr) << "installed with the game logic";
  GetTurretServices().levelTop = saved.levelTop;
  Turret* t = MakeTurret("SlowTurret", Vec3(10, 0, -20));
  ASSERT_TRUE(t);
  t->SetAirstrikeRadius(10.0f);
  EXPECT_EQ(t->LaunchFrame(0).position.y, 4096.0f + 15.0f) << "a level without bounds";
  ASSERT_NE(Make("LevelBound", At(Vec3(0, 300, 0)), nullptr), nullptr);
  EXPECT_FLOAT_EQ(t->LaunchFrame(0).position.y, 300.5f + 15.0f);
}

TEST_F(TurretTest, BarrelsTakeTurns) {
  Turret* four = MakeTurret("TestTurret", Vec3(0, 0, 0), &m_fourBarrels);
  Turret* two = MakeTurret("TestTurret", Vec3(0, 0, 0), &m_twoBarrels);
  Turret* bare = MakeTurret("TestTurret", Vec3(3, 0, 0));
  ASSERT_TRUE(four && two && bare);
  EXPECT_EQ(four->BarrelCount(), 4u);
  EXPECT_EQ(two->BarrelCount(), 2u);
  EXPECT_EQ(bare->BarrelCount(), 1u);
  two->ForceWantFire(true);
  std::vector<u32> barrels;
  for (u32 i = 0; i < 4; ++i) {
    barrels.push_back(two->CurrentBarrel());
    Frame(*two, 0.1f);
  }
  EXPECT_EQ(barrels, (std::vector<u32>{0, 1, 0, 1}));
  ASSERT_EQ(g_launches.size(), 4u);
  EXPECT_EQ(g_launches[1].barrel, 1u);
  // A barrel past the turret's fires nothing.
  bare->Fire(-1, 1, nullptr);
  EXPECT_EQ(g_launches.size(), 4u);
}

// Ammo 1: one shot, then the suicide with bit 17, which only "explode_on_suicide" turns into a blast.
TEST_F(TurretTest, LastShotDestroysTheTurretAndTheBlastRulesHold) {
  struct Case {
    const char* def;
    bool exploded;
  } cases[] = {{"OneShot", false}, {"OneShotBoom", true}};
  for (const Case& c : cases) {
    Turret* t = MakeTurret(c.def);
    ASSERT_TRUE(t);
    const EntityHandle h = t->Handle();
    t->ForceWantFire(true);
    const size_t before = g_launches.size();
    Frame(*t, 0.05f);
    EXPECT_EQ(g_launches.size() - before, 1u) << c.def;
    Turret* still = AsTurret(EntityIdTable::Get(h));
    EXPECT_TRUE(!still || (still->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) << c.def;
    EXPECT_EQ(g_blasts.blasts.size(), c.exploded ? 1u : 0u) << c.def;
    g_blasts.blasts.clear();
  }
  // Ammo 0 at spawn never passes the gate and never destroys itself.
  Turret* empty = MakeTurret("EmptyTurret");
  empty->ForceWantFire(true);
  for (int i = 0; i < 5; ++i) Frame(*empty, 0.1f);
  EXPECT_FALSE(empty->CanAct());
  EXPECT_FALSE(empty->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  EXPECT_EQ(g_launches.size(), 2u);
}

TEST_F(TurretTest, KilledByDamageExplodesOnceUnlessTheFlagForbidsIt) {
  Turret* t = MakeTurret("OneShot");
  Turret* shooter = MakeTurret("SlowTurret", Vec3(30, 0, 0));
  ASSERT_TRUE(t && shooter);
  t->SetLeviathanDamageMultiplier(2.0f);
  ModuleEffects::Reset();
  DamageInfo d(shooter, shooter, 1000.0f, DMG_DIRECT);
  HealthComponent::ApplyDamageToEntity(t, d);
  EXPECT_TRUE(t->HasExploded());
  ASSERT_FALSE(g_blasts.leviathanCoefs.empty());
  EXPECT_FLOAT_EQ(g_blasts.leviathanCoefs[0], 2.0f * t->Weapon().leviathanDamageCoef)
      << "the deployer's leviathan factor goes with the death blast";
  // Once, with the death blast's damage x the weapon damage scale.
  HealthComponent::ApplyDamageToEntity(t, d);
  EXPECT_EQ(g_blasts.blasts.size(), 1u);
  Turret* u = MakeTurret("OneShot");
  DamageInfo quiet(shooter, shooter, 1000.0f, DMG_DIRECT | Turret::kNoKillBlastFlag);
  HealthComponent::ApplyDamageToEntity(u, quiet);
  EXPECT_FALSE(u->HasExploded());
  // The battle's tally takes the one blast, not the quiet death.
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::TurretBlasts), 1u);
}

TEST_F(TurretTest, HealthScaleKeepsTheShare) {
  Turret* t = MakeTurret("TestTurret");
  ASSERT_TRUE(t);
  HealthComponent::SetHealth(t, 50.0f);
  t->SetHealthScale(2.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(t), 200.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(t), 100.0f);
  // Relative to the stored scale: 3 after 2 is x1.5.
  t->SetHealthScale(3.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(t), 300.0f);
  // A scale of 0, then another: the zero does not poison the next one (no division by it).
  t->SetHealthScale(0.0f);
  t->SetHealthScale(1.0f);
  EXPECT_TRUE(std::isfinite(HealthComponent::GetMaxHealth(t)));
  // Range multipliers follow the modifier rule.
  const f32 maxRange = t->Weapon().maxRange;
  t->ApplyMaxRangeMultiplier(-1.0f);
  EXPECT_FLOAT_EQ(t->Weapon().maxRange, maxRange / 2.0f);
  t->SetWeaponDamageScale(-2.0f);
  EXPECT_EQ(t->WeaponDamageScale(), 0.0f);
  // The console's coefficient applies only with the console modifiers on.
  CVar* console = CVar::Find(StringView("car_applyConsoleModifiers"));
  ASSERT_NE(console, nullptr);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(MakeTurret("ConsoleTurret")), 100.0f);
  console->ParseValue(StringView("1"));
  Turret* boosted = MakeTurret("ConsoleTurret");
  console->ResetToDefault();
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(boosted), 200.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(boosted), 200.0f);
}

// The rules' scales reach a turret at its spawn, while they run; outside a running battle it keeps its own.
bool g_rulesRunning = false;
bool FakeRulesScales(i32, f32* damage, f32* health) {
  if (!g_rulesRunning) return false;
  *damage = 0.5f;
  *health = 2.0f;
  return true;
}
TEST_F(TurretTest, TheRulesScalesApplyAtSpawnWhileTheBattleRuns) {
  GetTurretServices().scalesFor = &FakeRulesScales;
  for (const bool running : {false, true}) {
    g_rulesRunning = running;
    Turret* t = MakeTurret("TestTurret");
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->WeaponDamageScale(), running ? 0.5f : 1.0f) << running;
    EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(t), running ? 200.0f : 100.0f) << running;
    EXPECT_FLOAT_EQ(HealthComponent::GetHealth(t), HealthComponent::GetMaxHealth(t)) << "full health stays full";
  }
  g_rulesRunning = false;
}

// What a turret carries from its spawn: the obstacle its keys name, and for a damageable one the
// records that make it a target that burns and books its damage.
TEST_F(TurretTest, SpawnAddsTheObstacleAndTheRecordsOfADamageableTurret) {
  struct Case {
    const char* def;
    bool dynamicObstacle, staticObstacle, damageable;
  };
  for (const Case& c : {Case{"TestTurret", true, false, true}, Case{"FixedTurret", false, true, false},
                        Case{"OpenTurret", false, false, true}}) {
    Turret* t = MakeTurret(c.def);
    ASSERT_TRUE(t) << c.def;
    EXPECT_EQ(DynamicObstacleComponentType::Get(t) != nullptr, c.dynamicObstacle) << c.def;
    EXPECT_EQ(StaticObstacleComponentType::Get(t) != nullptr, c.staticObstacle) << c.def;
    EXPECT_EQ(AggroTargetComponentType::Get(t) != nullptr, c.damageable) << c.def;
    EXPECT_EQ(CalcinationComponentType::Get(t) != nullptr, c.damageable) << c.def;
    EXPECT_EQ(DamageCollectorComponentType::Get(t) != nullptr, c.damageable) << c.def;
    EXPECT_NE(HealthEffectComponentType::Get(t), nullptr) << c.def;
    EXPECT_NE(AssistTrackingComponentType::Get(t), nullptr) << c.def;
    EXPECT_NE(ItemTagComponentType::Get(t), nullptr) << c.def;
  }
}

TEST_F(TurretTest, CollectiveGroupIsClampedStartsOffAndSwitchesTogether) {
  Turret* a = MakeTurret("GroupTurret");
  Turret* b = MakeTurret("GroupTurret");
  Turret* other = MakeTurret("TestTurret");
  ASSERT_TRUE(a && b && other);
  EXPECT_EQ(a->CollectiveGroup(), 8u);
  EXPECT_FALSE(a->CanAct());
  EXPECT_TRUE(other->CanAct());
  // Using one (its usable record's callback) switches the group.
  UsableComponent* use = UsableComponentType::Get(a);
  ASSERT_TRUE(use && use->onUsed);
  use->onUsed(use->onUsedContext, *a, kNoEntityHandle);
  EXPECT_EQ(Turret::CollectiveSwitches(a->World()), 0x80);
  EXPECT_TRUE(a->CanAct());
  EXPECT_TRUE(b->CanAct());
  b->CollectiveSwitch();
  EXPECT_FALSE(a->CanAct());
  EXPECT_TRUE(other->CanAct());
}

TEST_F(TurretTest, ScriptControlAimsFiresAndHandsBack) {
  Turret* t = MakeTurret("TestTurret");
  ASSERT_TRUE(t);
  // Aiming alone never fires.
  t->ForceAimToPoint(Vec3(0, 0, -30), 0.0f);
  for (int i = 0; i < 3; ++i) Frame(*t, 0.1f);
  EXPECT_TRUE(g_launches.empty());
  EXPECT_NEAR(t->Aim().yaw, 0.0f, 1e-3f);
  // A point that is not a point is refused and the last one kept.
  t->ForceAimToPoint(Vec3(NAN, 0, 0), 0.0f);
  EXPECT_EQ(t->ScriptAimPoint().z, -30.0f);
  t->ForceAimToPoint(Vec3(1, 2, 3), 1.0f);
  EXPECT_EQ(t->ScriptAimPoint().z, -30.0f);
  t->ForceWantFire(true);
  Frame(*t, 0.1f);
  EXPECT_EQ(g_launches.size(), 1u);
  // The shot leaves along the aim (no spread in this definition).
  EXPECT_NEAR(g_launches[0].rotation.Rotate(Vec3(0, 0, -1)).z, -1.0f, 1e-3f);
  t->CancelScriptShooting();
  EXPECT_FALSE(t->ScriptControl());
  Frame(*t, 0.1f);
  EXPECT_EQ(g_launches.size(), 1u);  // no target of its own
  EXPECT_GT(g_chooserCalls, 0u);
  // The HUD record comes once and goes.
  TurretScript::ShowInHud(*t, true);
  TurretScript::ShowInHud(*t, true);
  EXPECT_NE(HudComponentType::Get(t), nullptr);
  TurretScript::ShowInHud(*t, false);
  EXPECT_EQ(HudComponentType::Get(t), nullptr);
}

// The program's aim solver is the AI's aim and fire model: it holds fire for its first reaction
// (0.8 to 1.2 s), then fires once the turret points at its aim; a "high_precision" turret leads a
// moving target by the shot's flight time with no error (a car crossing at 10 m/s, 50 m/s shots).
// A target the turret cannot see is not fired at.
bool g_seen = true;
bool FakeSight(Turret&, EngineEntity&) { return g_seen; }
TEST_F(TurretTest, AimModelReactsThenLeadsAMovingTarget) {
  GetTurretServices().solveAim = &TurretAimModel;
  GetTurretServices().visible = &FakeSight;
  for (const bool seen : {true, false}) {
    g_seen = seen;
    Turret* t = MakeTurret("LeadTurret");
    Car* crossing = MakeCar(Vec3(20, 0, 0));
    ASSERT_TRUE(t && crossing);
    EXPECT_TRUE(t->HighPrecision());
    g_chosen = crossing;
    btRigidBody* body = crossing->GetRigidObject()->mainBody->body;
    ASSERT_NE(body, nullptr);
    Frame(*t, 0.1f);
    ASSERT_EQ(t->CurrentTarget(), crossing);
    EXPECT_FALSE(t->AimResult().wantFire) << "the first reaction";
    EXPECT_NEAR(t->AimResult().aimPoint.z, crossing->GetTargetPoint().z, 1e-3f) << "standing: no lead";
    body->activate(true);
    body->setLinearVelocity(btVector3(0, 0, 10));
    for (int i = 0; i < 13; ++i) Frame(*t, 0.1f);
    EXPECT_EQ(t->AimResult().wantFire, seen) << seen;
    if (!seen) {
      crossing->Remove();
      t->Remove();
      continue;
    }
    const Vec3 aim = t->AimResult().aimPoint;
    const Vec3 at = crossing->GetTargetPoint();
    const Vec3 origin = t->BoxCentre() + t->Aim().Direction(t->GetTransform());
    const f32 flight = (at - origin).Length() / 50.0f;
    EXPECT_NEAR(aim.z - at.z, 10.0f * flight, 0.3f) << "led along the target's path";
    EXPECT_NEAR(aim.x, at.x, 1e-3f);
  }
}

// The AI drives the turret through its states: idle without a target, aiming and firing at the
// chosen one, holding fire while its aura of type 32 or its start time forbid acting, and back to
// idle when the target goes.
TEST_F(TurretTest, ChooserDrivesTheTurretThroughEveryState) {
  Turret* t = MakeTurret("SlowTurret");
  Turret* enemy = MakeTurret("SlowTurret", Vec3(20, 0, 0));
  ASSERT_TRUE(t && enemy);
  t->SetActiveFrom(g_FrameTimer.gameTime + 0.5);
  g_chosen = enemy;
  Frame(*t, 0.1f);
  EXPECT_FALSE(t->CanAct());
  EXPECT_EQ(t->CurrentTarget(), nullptr);  // not acting: no choice
  for (int i = 0; i < 5; ++i) Frame(*t, 0.1f);
  EXPECT_EQ(t->CurrentTarget(), enemy);
  EXPECT_TRUE(t->IsShooting());
  EXPECT_EQ(g_launches.size(), 1u);
  EXPECT_NEAR(t->AimResult().aimPoint.x, 20.0f, 1e-3f);
  // Turning toward (20, 0, 0) from forward (0, 0, -1) is a yaw of -90 degrees.
  for (int i = 0; i < 10; ++i) Frame(*t, 0.1f);
  EXPECT_NEAR(t->Aim().yaw, -90.0f, 0.5f);
  g_chosen = nullptr;
  Frame(*t, 0.1f);
  EXPECT_EQ(t->CurrentTarget(), nullptr);
  EXPECT_FALSE(t->IsShooting());
  const size_t shots = g_launches.size();
  for (int i = 0; i < 20; ++i) Frame(*t, 0.1f);
  EXPECT_EQ(g_launches.size(), shots);
}

// A harpoon's target is fired at only once a path check (at most every 0.2 s) finds its line clear.
TEST_F(TurretTest, HarpoonWaitsForAClearPath) {
  Turret* t = MakeTurret("HarpoonTurret");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->IsHarpoon());
  Turret* target = MakeTurret("SlowTurret", Vec3(0, 0, -10));
  g_pathClear = false;
  EXPECT_FALSE(t->CheckHarpoonPath(*target));
  EXPECT_FALSE(t->CheckHarpoonPath(*target));  // within 0.2 s: blocked without a trace
  g_pathClear = true;
  g_FrameTimer.gameTime += 0.1;
  EXPECT_FALSE(t->CheckHarpoonPath(*target));
  g_FrameTimer.gameTime += 0.15;
  EXPECT_TRUE(t->CheckHarpoonPath(*target));
}

// The default sight is the world's shared answer for the pair, reused up to 0.5 s: a seen target stays
// seen between traces (the aim pauses its fire at every unseen frame), a wall hides it once the answer
// is renewed, and it is seen again once the wall is gone.
TEST_F(TurretTest, CachedSightHoldsBetweenTracesAndWallsHide) {
  Turret* t = MakeTurret("SlowTurret");
  Turret* target = MakeTurret("SlowTurret", Vec3(0, 0, -10));
  ASSERT_TRUE(t && target);
  GameEntityServices* services = FindGameEntityServices(t->World());
  ASSERT_NE(services, nullptr);
  services->visibility.Purge(t->Handle());
  EXPECT_TRUE(TurretCachedSight(*t, *target)) << "nothing between";
  for (int frame = 0; frame < 5; ++frame) {
    g_FrameTimer.gameTime += 0.04;
    EXPECT_TRUE(TurretCachedSight(*t, *target)) << "frame " << frame << " between traces";
  }
  ShapeDesc d;
  d.m_kind = kShapeBox;
  d.m_halfExtents = Vec3(2, 2, 0.5f);
  d.m_material = Physics::DefaultMaterial();
  RigidObject* wall = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{Vec3(0, 0, -5), Quat::Identity()},
                                                          Vec3::One(), &d, 1, 0, 1, 0.0f, 0.0f, 0.0f);
  ASSERT_NE(wall, nullptr);
  g_FrameTimer.gameTime += 0.6;
  EXPECT_FALSE(TurretCachedSight(*t, *target)) << "behind the wall";
  g_FrameTimer.gameTime += 0.1;
  EXPECT_FALSE(TurretCachedSight(*t, *target)) << "still behind it";
  wall->Destroy();
  g_FrameTimer.gameTime += 0.6;
  EXPECT_TRUE(TurretCachedSight(*t, *target)) << "the wall is gone";
}

// The shot notification: compact id, barrel, packed position and rotation, scale; a replica replays
// it with the server's frame, and refuses a barrel it does not have.
TEST_F(TurretTest, ShotNotificationReplaysOnTheReplica) {
  Gameplay().sendEntityNotification = &FakeSend;
  Turret* server = MakeTurret("TestTurret", Vec3(0, 0, 0), &m_twoBarrels);
  Turret* client = MakeTurret("TestTurret", Vec3(0, 0, 0), &m_twoBarrels);
  ASSERT_TRUE(server && client);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(server, 4100, 0);
  EngineFlags::SetBattleClient(wasClient);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->ForceWantFire(true);
  Frame(*server, 0.1f);
  Frame(*server, 0.1f);
  ASSERT_EQ(g_notifications.size(), 2u);
  for (const std::vector<u8>& n : g_notifications) {
    ::BitStream in(n.data(), static_cast<u32>(n.size()));
    client->OnEntityNotification(0, in);
  }
  ASSERT_EQ(g_launches.size(), 4u);
  EXPECT_EQ(g_launches[2].givenId, 7000);
  EXPECT_EQ(g_launches[3].givenId, 7001);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_NEAR((g_launches[2 + i].at - g_launches[i].at).Length(), 0.0f, 0.02f) << i;
    EXPECT_GT(std::fabs(g_launches[2 + i].rotation.w * g_launches[i].rotation.w +
                        g_launches[2 + i].rotation.x * g_launches[i].rotation.x +
                        g_launches[2 + i].rotation.y * g_launches[i].rotation.y +
                        g_launches[2 + i].rotation.z * g_launches[i].rotation.z),
              0.999f);
  }
  // A barrel past the replica's, a cut record: no shot.
  Turret* single = MakeTurret("TestTurret");
  single->m_stateFlags |= ENTITY_REPLICA;
  ::BitStream second(g_notifications[1].data(), static_cast<u32>(g_notifications[1].size()));
  single->OnEntityNotification(0, second);
  ::BitStream cut(g_notifications[0].data(), 5);
  client->OnEntityNotification(0, cut);
  EXPECT_EQ(g_launches.size(), 4u);
  EntityList::Remove(server);
}

TEST_F(TurretTest, NetStateRoundTripsAndRefusesForgedRecords) {
  Turret* server = MakeTurret("TestTurret");
  Turret* client = MakeTurret("TestTurret");
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->SetAirstrikeRadius(12.5f);
  server->SetRopeDamage(7.0f, 1.0f);
  server->SetManualLock(true);
  TurretScript::ShowInHud(*server, true);
  HealthComponent::SetHealth(server, 40.0f);
  ::BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  server->WriteNetState(context, w);
  ::BitStream in(out.data, out.BytesUsed());
  ::BitStream base;
  BitStreamDelta r(nullptr, &base, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(context, r));
  EXPECT_NEAR(HealthComponent::GetHealth(client), 40.0f, 0.01f);
  EXPECT_NE(HudComponentType::Get(client), nullptr);
  // A forged record (a mask bit no writer sets) fails the stream and leaves the state.
  ::BitStream forged;
  forged.WriteBits(out.data, out.bitsUsed);
  Turret* other = MakeTurret("TestTurret");
  other->m_stateFlags |= ENTITY_REPLICA;
  ::BitStream junk(out.data, 3);
  ::BitStream base2;
  BitStreamDelta bad(nullptr, &base2, nullptr, &junk);
  EXPECT_FALSE(other->ReadNetState(context, bad));
  EXPECT_EQ(HudComponentType::Get(other), nullptr);
}

// The dye, the usable record (only for a client whose player may use the turret) and the calcination
// reach the replica; a client the turret is not enabled for loses its usable record.
TEST_F(TurretTest, NetStateCarriesTheDyeTheUsableRecordAndTheCalcination) {
  Turret* server = MakeTurret("UseTurret");
  ASSERT_TRUE(server);
  const EntityDef* red = EntityDefTable::Get()->Find(NameTable::Intern(StringView("RedDye")));
  ASSERT_NE(red, nullptr);
  DyeingComponentType::GetOrAdd(server)->SetDye(red);
  CalcinationComponent* heat = CalcinationComponentType::Get(server);
  ASSERT_NE(heat, nullptr);
  heat->current = 0.5f;
  UsableComponent* use = UsableComponentType::Get(server);
  ASSERT_NE(use, nullptr);
  use->enabledMask = 1u << 3;  // only the player in slot 3
  struct Case {
    i32 clientSlot;
    bool usable;
  };
  for (const Case& c : {Case{3, true}, Case{4, false}}) {
    Turret* client = MakeTurret("UseTurret");
    ASSERT_TRUE(client);
    client->m_stateFlags |= ENTITY_REPLICA;
    ASSERT_NE(UsableComponentType::Get(client), nullptr) << "its definition made one";
    ::BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = c.clientSlot;
    server->WriteNetState(context, w);
    ::BitStream in(out.data, out.BytesUsed());
    ::BitStream base;
    BitStreamDelta r(nullptr, &base, nullptr, &in);
    ASSERT_TRUE(client->ReadNetState(context, r)) << c.clientSlot;
    const DyeingComponent* dye = DyeingComponentType::Get(client);
    ASSERT_NE(dye, nullptr) << c.clientSlot;
    EXPECT_EQ(dye->definition, red->index) << c.clientSlot;
    EXPECT_EQ(dye->dye, String("red")) << c.clientSlot;
    ASSERT_NE(CalcinationComponentType::Get(client), nullptr) << c.clientSlot;
    EXPECT_NEAR(CalcinationComponentType::Get(client)->current, 0.5f, 2.0f / 255.0f) << "quantised" << c.clientSlot;
    EXPECT_EQ(UsableComponentType::Get(client) != nullptr, c.usable) << c.clientSlot;
  }
}

TEST_F(TurretTest, MissingProjectileFiresNothingButSpendsTheCadence) {
  Turret* t = MakeTurret("NoShotTurret");
  ASSERT_TRUE(t);
  t->ForceWantFire(true);
  Frame(*t, 0.05f);
  EXPECT_TRUE(g_launches.empty());
  EXPECT_NEAR(t->ShotCooldown(), 0.05f, 1e-5f);
}

namespace Game_Modules_Turret_test {
namespace {

// A rope tick hurts the hooked part or a part welded to it, whichever has the most health, passing
// over parts that hand their damage on while another one stands.
TEST_F(TurretTest, RopeTickHurtsTheStrongestWeldedPart) {
  InstallTurretRopeServices();
  const TurretServices& s = GetTurretServices();
  ASSERT_NE(s.ropeDamageTarget, nullptr);
  const auto plate = [this](f32 health, f32 transmission, f32 x) {
    EngineEntity* p = Make("Plate", At(Vec3(x, 0, 0)), nullptr);
    EXPECT_NE(p, nullptr);
    HealthComponent::SetMaxHealth(p, 200.0f);
    HealthComponent::SetHealth(p, health);
    if (HealthComponent* h = HealthComponentType::Get(p)) h->resists.damageTransmission = transmission;
    return p;
  };
  EngineEntity* hooked = plate(50.0f, 0.0f, 0.0f);
  EngineEntity* strong = plate(90.0f, 0.5f, 1.0f);
  EngineEntity* middle = plate(70.0f, 0.0f, 2.0f);
  EngineEntity* apart = plate(150.0f, 0.0f, 3.0f);
  ASSERT_TRUE(hooked && strong && middle && apart);
  ASSERT_TRUE(HealthComponentType::Get(hooked));
  ASSERT_TRUE(WeldEntities(hooked, strong));
  ASSERT_TRUE(WeldEntities(middle, hooked));
  EXPECT_EQ(s.ropeDamageTarget(*hooked), middle) << "the strongest hands damage on; an unwelded part is no choice";
  middle->m_stateFlags |= ENTITY_DEAD;
  EXPECT_EQ(s.ropeDamageTarget(*hooked), hooked) << "a dying neighbour is passed over";
  HealthComponentType::Get(hooked)->resists.damageTransmission = 0.2f;
  EXPECT_EQ(s.ropeDamageTarget(*hooked), strong) << "when every part hands damage on, the most health";
  Turret* notAPart = MakeTurret("SlowTurret");
  ASSERT_TRUE(notAPart);
  EXPECT_EQ(s.ropeDamageTarget(*notAPart), notAPart);
}

// The program's launch: a turret's homing missile homes on the turret's priority target.
// The turret's shots take the projectile keys of its own definition.
TEST_F(TurretTest, ProjectileBlockComesFromItsDefinition) {
  Turret* t = MakeTurret("TestTurret");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Projectile().damage, 12.0f);
  EXPECT_EQ(t->Projectile().blast_damage, 50.0f);
  EXPECT_EQ(t->Projectile().blast_radius, 4.0f);
}

// Under the rules of a game mode a turret acts only while the battle runs (stage 5).
TEST_F(TurretTest, RulesOfAModeLetItActOnlyWhileTheBattleRuns) {
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  static i32 s_stage;
  g.rulesGameplayKind = [] { return 3; };
  g.rulesBattleState = [] { return s_stage; };
  Turret* t = MakeTurret("TestTurret");
  ASSERT_TRUE(t);
  t->ForceAimToPoint(Vec3(0, 0, -20), 0.0f);
  t->ForceWantFire(true);
  s_stage = 4;
  Frame(*t, 0.1f);
  EXPECT_FALSE(t->CanAct());
  EXPECT_TRUE(g_launches.empty());
  s_stage = 5;
  Frame(*t, 0.1f);
  EXPECT_EQ(g_launches.size(), 1u);
  g.rulesGameplayKind = [] { return 0; };
  s_stage = 6;
  EXPECT_TRUE(t->CanAct()) << "without a game mode the stage does not matter";
  g = saved;
}

// Under the rules' "deployables die with their owner", a turret goes once its owner car dies or is
// gone; without the rule, and while the owner lives, it stays.
bool g_dieWithOwner = false;
bool DieWithOwner() { return g_dieWithOwner; }
TEST_F(TurretTest, UnderTheRuleATurretGoesWithItsOwner) {
  GetTurretServices().deployablesDieWithOwner = &DieWithOwner;
  struct Case {
    bool rule;
    bool killOwner;
    bool removed;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    g_dieWithOwner = c.rule;
    Turret* t = MakeTurret("SlowTurret");
    Car* owner = MakeCar(Vec3(0, 0.3f, 20), false, false);
    ASSERT_TRUE(t && owner);
    t->SetOwner(owner);
    Frame(*t, 0.1f);
    ASSERT_FALSE(t->IsRemoved()) << "a living owner keeps it";
    if (c.killOwner) owner->m_stateFlags |= ENTITY_DEAD;
    Frame(*t, 0.1f);
    EXPECT_EQ(t->IsRemoved(), c.removed) << c.rule << c.killOwner;
  }
}

// Each fire bone carries its muzzle effect from the spawn (stopped) until the turret goes; a shot shows
// its muzzle visuals only where a camera is within 100 units.
Vec3 g_camera;
bool g_haveCamera = false;
bool FakeCamera(Vec3* out) {
  *out = g_camera;
  return g_haveCamera;
}
TEST_F(TurretTest, MuzzleEffectsPerBarrelShowNearACamera) {
  Turret* t = MakeTurret("FlashTurret", Vec3(0, 0, 0), &m_twoBarrels);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->BarrelCount(), 2u);
  EffectEntity* a = EffectEntity::FromHandle(t->ShotEffect(0));
  EffectEntity* b = EffectEntity::FromHandle(t->ShotEffect(1));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_FALSE(a->IsPlaying());
  CarPresentationHooks& view = CarPresentation();
  const auto savedCamera = view.mainCameraPosition;
  view.mainCameraPosition = &FakeCamera;
  struct Case {
    bool camera;
    Vec3 at;
    bool shown;
  };
  for (const Case& c : {Case{true, Vec3(0, 0, 50), true}, Case{true, Vec3(0, 0, 150), false}, Case{false, Vec3(), false}}) {
    g_haveCamera = c.camera;
    g_camera = c.at;
    EXPECT_EQ(t->MuzzleVisualsShown(), c.shown) << c.at.z;
  }
  view.mainCameraPosition = savedCamera;
  t->Remove();
  EXPECT_TRUE(a->IsRemoved() && b->IsRemoved()) << "the effects go with the turret";
  EXPECT_FALSE(t->MuzzleVisualsShown());
}

// An airstrike turret's work effect takes its radius / 100 (within [0, 1]) and whether it shoots; the
// effect is made with the turret and goes with it.
TEST_F(TurretTest, AirstrikeWorkEffectFollowsRadiusAndShooting) {
  struct Case {
    f32 radius;
    bool shooting;
    f32 p0, p1;
  };
  for (const Case& c : {Case{10.0f, true, 0.1f, 1.0f}, Case{250.0f, false, 1.0f, 0.0f}, Case{-5.0f, true, 0.0f, 1.0f},
                        Case{NAN, false, 0.0f, 0.0f}}) {
    f32 p[2] = {-1.0f, -1.0f};
    AirstrikeEffectParams(c.radius, c.shooting, p);
    EXPECT_NEAR(p[0], c.p0, 1e-6f) << c.radius;
    EXPECT_EQ(p[1], c.p1) << c.radius;
  }
  Turret* t = MakeTurret("FlashTurret");
  ASSERT_TRUE(t);
  EffectEntity* fx = EffectEntity::FromHandle(t->AirstrikeWorkEffect());
  ASSERT_NE(fx, nullptr);
  t->SetAirstrikeRadius(10.0f);
  // cl_debugWeapons shows the area around the turret and each strike's point.
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(t->GetScene());
  queue.Clear();
  debug->SetInt(1);
  Frame(*t, 0.1f);
  debug->SetInt(0);
  Vector<DebugDrawQueue::Entry> drawn;
  queue.Snapshot(drawn);
  queue.Clear();
  ASSERT_EQ(drawn.Size(), 2u) << "the area and the strike";
  EXPECT_EQ(drawn[0].radius, 10.0f);
  EXPECT_NEAR(drawn[1].from.y, 4096.0f + 15.0f, 1e-3f);
  t->Remove();
  EXPECT_TRUE(fx->IsRemoved());
  Turret* plain = MakeTurret("SlowTurret");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->AirstrikeWorkEffect(), kNoEntityHandle) << "none named";
}

// The car that destroys a turret keeps the kill.
TEST_F(TurretTest, TheKillerCarKeepsTheKill) {
  Turret* t = MakeTurret("SlowTurret");
  Car* car = MakeCar(Vec3(0, 0.3f, 20), false, false);
  ASSERT_TRUE(t && car);
  car->m_lastKillTime = 0.0;
  DamageInfo shot(car, car, 1000.0f, DMG_DIRECT);
  HealthComponent::ApplyDamageToEntity(t, shot);
  ASSERT_TRUE(t->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD));
  EXPECT_EQ(car->m_lastKillTime, g_FrameTimer.gameTime);
}

// The owner car's drone perk shows on its turret only while the perk works and the lock was manual;
// another perk, or one without the effect, leaves the effect alone.
TEST_F(TurretTest, TheOwnersDronePerkShowsOnlyWhileItWorksUnderAManualLock) {
  // The particles outlive the fixture's scene, which releases the effect's item when it shuts.
  m_particles = std::make_unique<particletest::FakeParticles>();
  m_particles->Add("fx_drone_perk", true, 1, 2.0f, PARTICLE_EFFECT_LOOPED);
  Turret* t = MakeTurret("SlowTurret");
  Car* car = MakeCar(Vec3(0, 0.3f, 20), false, false);
  ASSERT_TRUE(t && car);
  t->SetOwner(car);
  EffectEntity* fx = EffectEntity::FromHandle(t->WorkEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Parent(), t);
  EXPECT_FALSE(fx->IsPlaying());
  PerkDef perk;
  perk.mechanics = PerkMechanic::RATMASTER;
  perk.droneEffect = NameTable::Intern(StringView("fx_drone_perk"));
  car->perk.def = &perk;
  struct Case {
    PerkMechanic mechanic;
    i32 state;
    bool manual;
    bool shown;
  };
  for (const Case& c : {Case{PerkMechanic::RATMASTER, 2, true, true}, Case{PerkMechanic::RATMASTER, 1, true, false},
                        Case{PerkMechanic::RATMASTER, 2, false, false}, Case{PerkMechanic::WALL_HACK, 2, true, false}}) {
    perk.mechanics = c.mechanic;
    car->perk.stack = c.state;
    t->SetManualLock(c.manual);
    Frame(*t, 0.05f);
    EXPECT_EQ(fx->IsPlaying(), c.shown) << c.state << " " << c.manual;
    if (c.shown) {
      EXPECT_EQ(fx->RequestedEffect(), perk.droneEffect);
    }
  }
  // Shown again, then a perk without the effect: nothing is touched.
  perk.mechanics = PerkMechanic::RATMASTER;
  car->perk.stack = 2;
  t->SetManualLock(true);
  Frame(*t, 0.05f);
  ASSERT_TRUE(fx->IsPlaying());
  perk.droneEffect = 0;
  car->perk.stack = 0;
  Frame(*t, 0.05f);
  EXPECT_TRUE(fx->IsPlaying());
  car->perk.def = nullptr;
  t->Remove();
  EXPECT_TRUE(fx->IsRemoved()) << "the effect goes with the turret";
}

// Records the haptic events and answers the local player.
struct RecordedHaptics final : HitPresentationServices {
  EngineEntity* LocalPlayerEntity() const override { return me; }
  bool RumbleEnabled() const override { return enabled; }
  void Haptic(const HapticRequest& h) override { sent.push_back(h); }
  EngineEntity* me = nullptr;
  bool enabled = true;
  std::vector<HapticRequest> sent;
};
EngineEntity* g_hooked = nullptr;
EngineEntity* FakeHooked(EngineEntity&) { return g_hooked; }

// A rope that hurts the local player's car (through one of its parts) shakes the player's pad with the
// definition's event; a rope on another car, a rope that does no damage or haptics switched off
// send nothing.
TEST_F(TurretTest, HarpoonRopesOnThePlayersCarSendTheHapticEvent) {
  RecordedHaptics haptics;
  HitPresentationServices::Install(&haptics);
  GetTurretServices().ropeHooked = &FakeHooked;
  Car* mine = MakeCar(Vec3(0, 0.3f, 20), false, false);
  Car* other = MakeCar(Vec3(20, 0.3f, 20), false, false);
  EngineEntity* myPart = Make("Plate", At(Vec3(0, 1, 20)), nullptr);
  EngineEntity* otherPart = Make("Plate", At(Vec3(20, 1, 20)), nullptr);
  Turret* t = MakeTurret("ShakingHarpoon");
  EngineEntity* rope = Make("Plate", At(Vec3(0, 1, 10)), nullptr);
  ASSERT_TRUE(mine && other && myPart && otherPart && t && rope);
  ASSERT_TRUE(mine->AttachChild(myPart, 0) && other->AttachChild(otherPart, 0));
  haptics.me = mine;
  t->OnRopeAttached(*rope);
  struct Case {
    EngineEntity* hooked;
    f32 ropeDamage;
    bool enabled;
    bool sent;
  };
  for (const Case& c : {Case{myPart, 5.0f, true, true}, Case{otherPart, 5.0f, true, false},
                        Case{myPart, 0.0f, true, false}, Case{myPart, 5.0f, false, false}}) {
    g_hooked = c.hooked;
    t->SetRopeDamage(c.ropeDamage, 1.0f);
    haptics.enabled = c.enabled;
    haptics.sent.clear();
    Frame(*t, 0.05f);
    ASSERT_EQ(haptics.sent.size(), c.sent ? 1u : 0u) << c.ropeDamage << " " << c.enabled;
    if (c.sent) {
      EXPECT_EQ(haptics.sent[0].entity, mine) << "the top of the hooked chain";
      EXPECT_EQ(haptics.sent[0].soundName, NameTable::Intern(StringView("vib_rope_damage")));
    }
  }
  HitPresentationServices::Install(nullptr);
  g_hooked = nullptr;
}

std::vector<BlowEffectPlay> g_blows;
std::vector<std::pair<HitEvent, HitGeometry>> g_blastEvents;
bool RecordBlastEvent(u32, const HitEvent& e, const HitGeometry& g) {
  g_blastEvents.emplace_back(e, g);
  return true;
}

// A dying turret plays its death effects (a suicide's as such), and its death blast is shown with the
// turret's own definition, facing up; a death without the blast shows none.
TEST_F(TurretTest, DeathPlaysTheBlowEffectsAndShowsTheBlast) {
  g_blows.clear();
  g_blastEvents.clear();
  BlowEffects::SetPlayer([](const BlowEffectPlay& play) { g_blows.push_back(play); });
  ProjectileEventHookTable& events = ProjectileEvents();
  const auto savedBlast = events.presentBlast;
  events.presentBlast = &RecordBlastEvent;
  struct Case {
    const char* def;
    bool suicide;
    bool blastShown;
  };
  for (const Case& c : {Case{"OneShot", false, true}, Case{"OneShotBoom", true, true}, Case{"SlowTurret", false, false}}) {
    g_blows.clear();
    g_blastEvents.clear();
    Turret* t = MakeTurret(c.def);
    Turret* shooter = MakeTurret("SlowTurret", Vec3(30, 0, 0));
    ASSERT_TRUE(t && shooter);
    if (c.suicide) {
      t->Suicide(false);
    } else {
      DamageInfo d(shooter, shooter, 1000.0f, DMG_DIRECT);
      HealthComponent::ApplyDamageToEntity(t, d);
    }
    ASSERT_EQ(g_blows.size(), 1u) << c.def;
    EXPECT_EQ(g_blows[0].entity, t) << c.def;
    EXPECT_EQ(g_blows[0].params.suicide, c.suicide) << c.def;
    ASSERT_EQ(g_blastEvents.size(), c.blastShown ? 1u : 0u) << c.def;
    if (c.blastShown) {
      EXPECT_EQ(g_blastEvents[0].first.defIndex, t->Def()->index) << c.def;
      EXPECT_EQ(g_blastEvents[0].second.normal, Vec3(0, 1, 0)) << c.def;
      EXPECT_EQ(g_blastEvents[0].second.radius, t->Projectile().blast_radius) << c.def;
    }
  }
  events.presentBlast = savedBlast;
  BlowEffects::SetPlayer(nullptr);
}

// A removed turret leaves no sight answer about itself in the world's cache.
TEST_F(TurretTest, RemovalDropsItsSightAnswers) {
  Turret* t = MakeTurret("SlowTurret");
  Turret* other = MakeTurret("SlowTurret", Vec3(0, 0, -10));
  ASSERT_TRUE(t && other);
  GameEntityServices* services = FindGameEntityServices(t->World());
  ASSERT_NE(services, nullptr);
  ASSERT_GE(services->visibility.Insert(t->Handle(), other->Handle(), g_FrameTimer.gameTime), 0);
  t->Remove();
  EXPECT_EQ(services->visibility.Find(t->Handle(), other->Handle()), -1);
}

// A unit's shot hangs from the unit that launched it, so a harpoon's rope ties to the turret.
TEST_F(TurretTest, AUnitsShotIsAnchoredAtTheUnit) {
  Turret* t = MakeTurret("MissileTurret");
  Turret* owner = MakeTurret("SlowTurret", Vec3(0, 0, 30));
  ASSERT_TRUE(t && owner);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("TurretMissile"));
  ASSERT_NE(def, nullptr);
  EngineEntity* spawned = nullptr;
  SpawnUnitProjectile(*t, owner->Handle(), *def, t->GetTransform(), -1, t->Projectile(), ShotModifiers{}, 1, &spawned);
  ASSERT_TRUE(spawned && spawned->IsA(Projectile::s_class));
  const Projectile* shot = static_cast<const Projectile*>(spawned);
  EXPECT_EQ(shot->harpoonAnchor, t->Handle());
  EXPECT_EQ(shot->GetOwnerHandle(), owner->Handle());
}

// The launched missile also carries the turret's leviathan multiplier times its gun's.
TEST_F(TurretTest, HomingMissilesHomeOnThePriorityTarget) {
  GetTurretServices().launch = &SpawnTurretProjectile;
  Turret* t = MakeTurret("MissileTurret");
  Turret* priority = MakeTurret("SlowTurret", Vec3(0, 0, -20));
  ASSERT_TRUE(t && priority);
  t->SetLeviathanDamageMultiplier(0.5f);
  t->SetPriorityTarget(priority);
  t->ForceAimToPoint(Vec3(0, 0, -20), 0.0f);
  t->ForceWantFire(true);
  const u32 before = HomingMissileRegistry::Count();
  Frame(*t, 0.1f);
  ASSERT_EQ(HomingMissileRegistry::Count(), before + 1);
  HomingMissile* m = HomingMissileRegistry::At(HomingMissileRegistry::Count() - 1);
  EXPECT_EQ(m->Target(), priority);
  EXPECT_TRUE(m->lockedLaunch);
  EXPECT_FLOAT_EQ(m->params.shot_coef, t->Projectile().shot_coef * 0.5f * t->Weapon().leviathanDamageCoef);
}


// A harpoon fires at its target only on a path check that finds the line clear: between checks
// (0.2 s) the path counts as blocked even when the last check was clear.
TEST_F(TurretTest, HarpoonFiresOnlyOnAPathCheckThatFindsItClear) {
  Turret* t = MakeTurret("HarpoonTurret");
  Car* enemy = MakeCar(Vec3(0, 0.3f, -10), false, false);
  ASSERT_TRUE(t && enemy);
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  RelationshipTable::Get()->SetRelationship(1, 5, static_cast<u8>(Game::ERelationshipKind::Enemy));
  t->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(5);
  EnemyMemory* memory = EnemyMemory::Get(t);
  ASSERT_NE(memory, nullptr);
  struct Step {
    bool pathClear;
    bool wantFire;
  } steps[] = {
      {true, true},    // the first check traces and finds it clear
      {true, false},   // 0.05 s later: between checks
      {true, false},
      {true, false},
      {true, true},    // 0.2 s after the first check
      {false, false},  // between checks, even though the line is clear
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    g_pathClear = steps[i].pathClear;
    memory->Remember(enemy, 0.0f, false);
    Frame(*t, 0.05f);
    ASSERT_EQ(t->CurrentTarget(), enemy) << i;
    EXPECT_EQ(t->AimResult().wantFire, steps[i].wantFire) << i;
  }
}

// The memory forgets the dead and friends on every server frame, whether the turret acts or not.
TEST_F(TurretTest, EnemyMemoryForgetsTheDeadAndFriendsEveryFrame) {
  Turret* t = MakeTurret("SlowTurret");
  Turret* foe = MakeTurret("SlowTurret", Vec3(20, 0, 0));
  Turret* dead = MakeTurret("SlowTurret", Vec3(-20, 0, 0));
  Turret* mate = MakeTurret("SlowTurret", Vec3(0, 0, 20));
  ASSERT_TRUE(t && foe && dead && mate);
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  RelationshipTable::Get()->SetRelationship(1, 5, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  t->SetRelationshipGroup(1);
  foe->SetRelationshipGroup(5);
  dead->SetRelationshipGroup(5);
  mate->SetRelationshipGroup(1);
  t->SetActiveFrom(g_FrameTimer.gameTime + 100.0);  // not acting
  EnemyMemory* memory = EnemyMemory::Get(t);
  ASSERT_NE(memory, nullptr);
  for (EngineEntity* e : {static_cast<EngineEntity*>(foe), static_cast<EngineEntity*>(dead),
                          static_cast<EngineEntity*>(mate)})
    memory->FindOrAdd(e).lastSeen = g_FrameTimer.gameTime;
  dead->m_stateFlags |= ENTITY_DEAD;
  Frame(*t, 0.05f);
  EXPECT_NE(memory->Find(foe->Handle()), nullptr);
  EXPECT_EQ(memory->Find(dead->Handle()), nullptr);
  EXPECT_EQ(memory->Find(mate->Handle()), nullptr);
}

// Rope ticks name the owner as the attacker, or the turret itself when it has none.
TEST_F(TurretTest, RopeTickNamesTheShooter) {
  GetTurretServices().ropeHooked = &FakeHooked;
  static std::vector<EntityHandle> attackers;
  for (const bool owned : {true, false}) {
    attackers.clear();
    Turret* t = MakeTurret("HarpoonTurret");
    Car* owner = owned ? MakeCar(Vec3(0, 0.3f, 20), false, false) : nullptr;
    EngineEntity* plate = Make("Plate", At(Vec3(0, 1, -10)), nullptr);
    EngineEntity* rope = Make("Plate", At(Vec3(0, 1, -5)), nullptr);
    ASSERT_TRUE(t && plate && rope);
    if (owner) t->SetOwner(owner);
    HealthComponent* health = HealthComponentType::Get(plate);
    ASSERT_NE(health, nullptr);
    health->damagedListeners.Add(plate->Handle(), [](EngineEntity*, EngineEntity*, const DamageInfo& d, f32) {
      attackers.push_back(d.attackerHandle);
    });
    g_hooked = plate;
    t->OnRopeAttached(*rope);
    t->SetRopeDamage(5.0f, 1.0f);
    t->ForceWantFire(false);
    Frame(*t, 0.05f);
    ASSERT_EQ(attackers.size(), 1u) << owned;
    EXPECT_EQ(attackers[0], owned ? owner->Handle() : t->Handle()) << owned;
  }
  g_hooked = nullptr;
}


// The turret's own sight refreshes its memory first (within 0.85 and 1.3 of its range); only then is
// the owner's memory merged in, so an enemy the owner knows beyond the turret's sight reaches the
// chooser instead of being forgotten by the scan.
struct ScanWitness {
  EntityHandle far = kNoEntityHandle;
  std::vector<std::pair<f32, f32>> radii;
  std::vector<bool> farKnownAtScan, farKnownAtChoice;
} g_scan;
void RecordingScan(Turret& t, f32 see, f32 forget) {
  g_scan.radii.emplace_back(see, forget);
  EnemyMemory* m = EnemyMemory::Get(&t);
  g_scan.farKnownAtScan.push_back(m && m->Find(g_scan.far));
  if (m) m->Forget(g_scan.far);  // the sight forgets what lies beyond its reach
}
EngineEntity* WitnessChooser(Turret& t, u32, f32, EngineEntity*, EngineEntity*) {
  const EnemyMemory* m = EnemyMemory::Get(&t);
  g_scan.farKnownAtChoice.push_back(m && m->Find(g_scan.far));
  return nullptr;
}
TEST_F(TurretTest, TheOwnersMemoryJoinsAfterTheTurretsOwnScan) {
  Turret* t = MakeTurret("SlowTurret");
  Turret* owner = MakeTurret("SlowTurret", Vec3(0, 0, 30));
  Turret* far = MakeTurret("SlowTurret", Vec3(0, 0, 400));
  ASSERT_TRUE(t && owner && far);
  t->SetOwner(owner);
  EnemyMemory* ownerMemory = EnemyMemory::Get(owner);
  ASSERT_NE(ownerMemory, nullptr);
  ownerMemory->FindOrAdd(far).lastSeen = g_FrameTimer.gameTime;
  g_scan = ScanWitness{};
  g_scan.far = far->Handle();
  GetTurretServices().scanMemory = &RecordingScan;
  GetTurretServices().chooseTarget = &WitnessChooser;
  Frame(*t, 0.05f);
  const f32 range = t->Weapon().optimalRange;
  ASSERT_EQ(g_scan.radii.size(), 1u);
  EXPECT_FLOAT_EQ(g_scan.radii[0].first, 0.85f * range);
  EXPECT_FLOAT_EQ(g_scan.radii[0].second, 1.3f * range);
  ASSERT_EQ(g_scan.farKnownAtChoice.size(), 1u);
  EXPECT_FALSE(g_scan.farKnownAtScan[0]);
  EXPECT_TRUE(g_scan.farKnownAtChoice[0]);
  EXPECT_NE(EnemyMemory::Get(t)->Find(far->Handle()), nullptr);
}

// A harpoon's memory is brought up to date before it picks: its own scan, then its owner's memory, so
// an enemy only the owner has seen becomes its target.
TEST_F(TurretTest, AHarpoonPicksFromItsOwnScanAndItsOwnersMemory) {
  Turret* t = MakeTurret("HarpoonTurret");
  Turret* owner = MakeTurret("SlowTurret", Vec3(0, 0, 30));
  Car* enemy = MakeCar(Vec3(0, 0.3f, -10), false, false);
  ASSERT_TRUE(t && owner && enemy);
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  RelationshipTable::Get()->SetRelationship(1, 5, static_cast<u8>(Game::ERelationshipKind::Enemy));
  t->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(5);
  t->SetOwner(owner);
  EnemyMemory* ownerMemory = EnemyMemory::Get(owner);
  ASSERT_NE(ownerMemory, nullptr);
  g_scan = ScanWitness{};
  GetTurretServices().scanMemory = &RecordingScan;
  g_pathClear = true;
  ownerMemory->Remember(enemy, 0.0f, false);
  Frame(*t, 0.05f);
  const f32 range = t->Weapon().optimalRange;
  ASSERT_EQ(g_scan.radii.size(), 1u) << "the harpoon's own scan ran";
  EXPECT_FLOAT_EQ(g_scan.radii[0].first, 0.85f * range);
  EXPECT_FLOAT_EQ(g_scan.radii[0].second, 1.3f * range);
  EXPECT_NE(EnemyMemory::Get(t)->Find(enemy->Handle()), nullptr);
  EXPECT_EQ(t->CurrentTarget(), enemy);
}

// A turret's outline is applied on its first think and again whenever the local player changes, in
// the new player's colours; a removed turret leaves the watch list.
std::vector<std::pair<EngineEntity*, i32>> g_turretOutlines;
i32 g_outlineLocal = -1;
void RecordTurretOutline(EngineEntity* target, bool show, i32 colour) {
  if (show) g_turretOutlines.emplace_back(target, colour);
}
TEST_F(TurretTest, OutlineFollowsTheFirstThinkAndEachNewLocalPlayer) {
  struct Guard {
    GameplayHooks saved = Gameplay();
    ~Guard() {
      Gameplay() = saved;
      OutlineComponent::SetSetter(nullptr);
    }
  } guard;
  Gameplay().rulesExist = [] { return true; };
  Gameplay().rulesModeByte = [] { return 2; };
  Gameplay().localPlayerSlot = [] { return g_outlineLocal; };
  Gameplay().playerInUse = [](i32) { return false; };
  Gameplay().playerGroup = [](i32) { return 2; };
  OutlineComponent::SetSetter(&RecordTurretOutline);
  g_turretOutlines.clear();
  g_outlineLocal = -1;
  const u32 watchedBefore = DvBaseEntity::PlayerChangeListSize();
  Turret* t = MakeTurret("SlowTurret");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(OutlineComponentType::Get(t), nullptr);
  EXPECT_EQ(DvBaseEntity::PlayerChangeListSize(), watchedBefore + 1);
  PlayerIndexComponent::SetPlayerIndex(t, 4);
  Frame(*t, 0.05f);
  Frame(*t, 0.05f);
  ASSERT_EQ(g_turretOutlines.size(), 1u);  // once, on the first think
  EXPECT_EQ(g_turretOutlines[0], std::make_pair(static_cast<EngineEntity*>(t), 2));
  g_outlineLocal = 4;  // the turret's own player now watches
  DvBaseEntity::RunPlayerChangeList();
  ASSERT_EQ(g_turretOutlines.size(), 2u);
  EXPECT_EQ(g_turretOutlines[1], std::make_pair(static_cast<EngineEntity*>(t), 0));
  t->Remove();
  EXPECT_EQ(DvBaseEntity::PlayerChangeListSize(), watchedBefore);
  DvBaseEntity::RunPlayerChangeList();
  EXPECT_EQ(g_turretOutlines.size(), 2u);
}

// The level's "OnDeath" wiring of a turret fires when it is killed, with the killer as activator; a
// turret without wiring queues nothing.
TEST_F(TurretTest, DeathFiresTheLevelsOnDeathWiring) {
  Turret* wired = MakeTurret("SlowTurret");
  Turret* plain = MakeTurret("SlowTurret", Vec3(10, 0, 0));
  Turret* killer = MakeTurret("SlowTurret", Vec3(30, 0, 0));
  ASSERT_TRUE(wired && plain && killer);
  bool listed = false;
  for (const PropertyTable* table = wired->GetPropertyTable(); table; table = table->base)
    for (u32 i = 0; i < table->count; ++i)
      if (StringView(table->rows[i].name) == StringView("OnDeath")) listed = true;
  EXPECT_TRUE(listed);
  const char* xml = "<ActionEvent Guid=\"11111111-2222-3333-4444-555555555555\" "
                    "Target=\"00000000-0000-0000-0000-000000000002\" Action=\"Open\"/>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
  ASSERT_TRUE(ActionEventSpawner::ReadFromXml(wired->m_deadEvent, doc.DocumentElement(), "wired"));
  ActionEventQueue& queue = wired->World()->Container().Events();
  queue.Clear();
  DamageInfo d(killer, killer, 1000.0f, DMG_DIRECT);
  HealthComponent::ApplyDamageToEntity(plain, d);
  EXPECT_EQ(queue.Count(), 0u);
  HealthComponent::ApplyDamageToEntity(wired, d);
  ASSERT_EQ(queue.Count(), 1u);
  queue.Clear();
}

// The program's radar rule: a turret whose definition sets "is_radar_detectable" is seen by the radar
// list only at close range, until a harpoon hooking an enemy clears the flag; other turrets are not.
TEST_F(TurretTest, FlaggedTurretsAreSeenByTheRadarOnlyUpClose) {
  const auto closeOnly = Gameplay().radarCloseRangeOnly;
  ASSERT_NE(closeOnly, nullptr);
  Turret* flagged = MakeTurret("RadarTurret");
  Turret* plain = MakeTurret("SlowTurret", Vec3(10, 0, 0));
  ASSERT_TRUE(flagged && plain);
  EXPECT_TRUE(closeOnly(flagged));
  EXPECT_FALSE(closeOnly(plain));
  EXPECT_FALSE(closeOnly(nullptr));
}

// A level that places a turret loads its three effects with it; a turret that names none adds none.
TEST_F(TurretTest, PrecacheTakesTheTurretsEffects) {
  EXPECT_EQ(PrecacheHandlerTable::Find(&Turret::s_class), &Turret::Precache);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("FlashTurret"));
  ASSERT_NE(def, nullptr);
  PreservedAssetSet set;
  Turret::Precache(set, *def, nullptr);
  for (const char* fx : {"fx_muzzle", "fx_multi", "fx_air"})
    EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(fx)), set.effects.end()) << fx;
  PreservedAssetSet bare;
  Turret::Precache(bare, *EntityDefTable::Get()->Find(NameTable::Intern("SlowTurret")), nullptr);
  EXPECT_TRUE(bare.effects.empty());
}

// Like a car's, a turret's damage reaches the rules (and the combat log).
std::vector<EngineEntity*> g_turretRulesDamaged;
TEST_F(TurretTest, ItsDamageReachesTheRules) {
  const GameplayHooks savedHooks = Gameplay();
  Gameplay().rulesExist = [] { return true; };
  Gameplay().rulesDamage = [](EngineEntity* owner, const DamageInfo&, bool, f32) {
    g_turretRulesDamaged.push_back(owner);
  };
  g_turretRulesDamaged.clear();
  Turret* t = MakeTurret("SlowTurret");
  Turret* shooter = MakeTurret("SlowTurret", Vec3(30, 0, 0));
  if (t && shooter) HealthComponent::ApplyDamageToEntity(t, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  Gameplay() = savedHooks;
  ASSERT_TRUE(t && shooter);
  EXPECT_EQ(g_turretRulesDamaged, std::vector<EngineEntity*>{t});
}

// The aim limits come from the definition: each within its bound, a swapped pair put right; the gun
// turns toward its target only as far as they allow.
TEST_F(TurretTest, AimLimitsComeFromTheDefinition) {
  struct Case {
    const char* def;
    f32 yawMin, yawMax, pitchMin, pitchMax;
  } cases[] = {{"SlowTurret", -180.0f, 180.0f, -89.0f, 89.0f},
               {"LimitedTurret", -30.0f, 30.0f, -89.0f, 10.0f},
               {"SwappedTurret", -40.0f, 40.0f, -89.0f, 89.0f}};
  for (const Case& c : cases) {
    Turret* t = MakeTurret(c.def);
    ASSERT_NE(t, nullptr) << c.def;
    EXPECT_FLOAT_EQ(t->Aim().yawMin, c.yawMin) << c.def;
    EXPECT_FLOAT_EQ(t->Aim().yawMax, c.yawMax) << c.def;
    EXPECT_FLOAT_EQ(t->Aim().pitchMin, c.pitchMin) << c.def;
    EXPECT_FLOAT_EQ(t->Aim().pitchMax, c.pitchMax) << c.def;
  }
  Turret* t = MakeTurret("LimitedTurret");
  Turret* enemy = MakeTurret("SlowTurret", Vec3(20, 0, 0));
  ASSERT_TRUE(t && enemy);
  g_chosen = enemy;
  for (int i = 0; i < 10; ++i) Frame(*t, 0.1f);
  EXPECT_FLOAT_EQ(t->Aim().yaw, -30.0f);  // the target lies at -90
}

// A turret's body takes part in the world's pair filtering (so that a pair it must not touch can be
// filtered out).
TEST_F(TurretTest, TheBodyJoinsThePairFilter) {
  Turret* t = MakeTurret("BodyTurret");
  ASSERT_NE(t, nullptr);
  t->InitPhysics();  // the fixture makes its entities without physics
  const RigidObject* body = t->GetRigidObject() ? t->GetRigidObject()->mainBody : nullptr;
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body->flags & kObjectPairFilter, 0u);
}

// A turret's shots carry its leviathan coefficient: the placer's multiplier times the weapon block's
// "leviathan_damage_coef" (a negative product deals nothing).
TEST_F(TurretTest, ShotsCarryTheLeviathanCoefficient) {
  Turret* t = MakeTurret("LeviathanTurret");
  ASSERT_NE(t, nullptr);
  struct Case {
    f32 multiplier, coefficient;
  } cases[] = {{1.0f, 2.0f}, {3.0f, 6.0f}, {-1.0f, 0.0f}};
  for (const Case& c : cases) {
    t->SetLeviathanDamageMultiplier(c.multiplier);
    EXPECT_FLOAT_EQ(TurretShotModifiers(*t).shotCoefFactor, c.coefficient) << c.multiplier;
  }
}

}  // namespace
}  // namespace Game_Modules_Turret_test
}  // namespace
}  // namespace Game_Modules_Turret_test
