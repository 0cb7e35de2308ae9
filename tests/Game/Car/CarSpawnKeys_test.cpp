// The cabin-level keys a car's spawn reads from its definition: the power keys (the cabin's output
// from the start, the low-speed power defaulting to it, km/h into m/s) and the walker keys that reach
// the vehicle's walker controller (jump values only while jumping is enabled, absent keys kept), and
// the cabin's own deployer.
#include "CarTestSupport.h"
#include "Engine/Entity/ModelFiles.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Projectile/Calcination.h"

namespace Game_Car_CarSpawnKeys_test {
namespace carspawnkeys_test {

// These entries are a fragment, not a whole Lua chunk: there are no outer braces and each entry
// ends with a comma, because SetUp splices the text into the table that car_test::kDefs already
// opens and closes. A new test car goes here as one more entry with a trailing comma. Keys left
// out matter as much as those given, since several tests check what an absent key yields.
const char* const kSpawnDefs = R"(
  PoweredCar = { class = "Car", physics = { material = "Default", mass = 1500 }, power = 12,
                 power_output_change_delay = 0.5, power_output_speed_threshold = 36 },
  LowSpeedCar = { class = "Car", power = 12, power_on_low_speed = 20 },
  JumpWalkerCar = { class = "Car", physics = { material = "Default", mass = 1500 },
                    walkers_count_legs_min = 2, walkers_count_legs_max = 6,
                    walkers_rot_speed_drop_coef = 0.25, walkers_rot_speed_log_power = 1.5,
                    walkers_traction_drop_coef = 0.75, walkers_traction_log_power = 2.5,
                    walkers_jump_enable = true, walkers_jump_tension_time = 1.25, walkers_jump_cooldown = 4,
                    walkers_jump_time = 0.6, walkers_jump_on_damage_timeout = 3,
                    walkers_ignore_car_construction = true },
  KnownDebrisCar = { class = "Car", detach_parts_material = "Default" },
  OddDebrisCar = { class = "Car", detach_parts_material = "Marzipan" },
  SpellShieldCar = { class = "Car", spell_def = "Heal", shield_def = "Bubble" },
  ModelessDeployerCar = { class = "Car", deploy_def = "TestDrone", deployment_mode = "none" },
  StealthDeployerCar = { class = "Car", deploy_def = "TestDrone", deployment_mode = "manual", has_stealth = true },
  ManualDeployerCar = { class = "Car", deploy_def = "TestDrone", deployment_mode = "manual" },
  AutoDeployerCar = { class = "Car", deploy_def = "TestDrone", deployment_mode = "automatic_ally_near",
                      autodeployer_max_distance = -3, deployer_auraspell = "NoSuchAura" },
  FarAutoDeployerCar = { class = "Car", deploy_def = "TestDrone", deployment_mode = "automatic_ally_near",
                         autodeployer_max_distance = 12 },
  GroundedWalkerCar = { class = "Car", walkers_count_legs_min = 3, walkers_jump_tension_time = 1.25 },
  LostModelCar = { class = "Car", model = "models/nowhere/lost_body" },
  ArmouredCar = { class = "Car", damageable = true, health = 100 },
)";

class CarSpawnKeys : public car_test::CarFixture {
 protected:
  // Order matters: the base fixture is set up first, then the extended definitions are put in
  // place, and StartYard comes last so that the yard starts with them.
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    // The insertion goes just before the last closing brace, so the new entries become members of
    // the table that brace closes. If kDefs held no brace, rfind would return npos and insert
    // would throw std::out_of_range.
    defs.insert(defs.rfind('}'), kSpawnDefs);
    Put("gamedata/def/main.lua", defs);
    StartYard();
  }
};

// Three definitions separate the cases: "power" alone, "power" with its own low-speed value, and
// TestCar, whose cabin output is expected to be 0. None of them needs a cabin part or InitPhysics,
// so the values are there from the spawn itself.
TEST_F(CarSpawnKeys, PowerKeysGiveTheCabinOutput) {
  Car* powered = AsCar(Make("PoweredCar", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(powered, nullptr);
  EXPECT_EQ(powered->m_cabinPowerOutput, 12);
  EXPECT_EQ(powered->m_cabinPowerMax, 12);
  EXPECT_EQ(powered->m_powerOnLowSpeed, 12);  // defaults to "power"
  EXPECT_FLOAT_EQ(powered->m_powerOutputChangeDelay, 0.5f);
  // The key is given in km/h and the field holds m/s: 36 / 3.6 = 10. The tolerance allows for
  // rounding in the conversion.
  EXPECT_NEAR(powered->m_powerOutputSpeedThreshold, 10.0f, 1e-5f);  // 36 km/h
  Car* lowSpeed = AsCar(Make("LowSpeedCar", At(Vec3(5, 1, 0)), nullptr));
  ASSERT_NE(lowSpeed, nullptr);
  EXPECT_EQ(lowSpeed->m_cabinPowerOutput, 12);
  // An explicit "power_on_low_speed" wins over the default, so this car has 20 here while its
  // normal output stays at 12.
  EXPECT_EQ(lowSpeed->m_powerOnLowSpeed, 20);
  Car* plain = AsCar(Make("TestCar", At(Vec3(10, 1, 0)), nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->m_cabinPowerOutput, 0);
}

// This follows the keys the whole way, from the definition through the car to the vehicle's own
// fields. The car therefore needs a chassis, a cabin and four vertical legs before InitPhysics,
// and the vehicle is fetched after that call.
TEST_F(CarSpawnKeys, WalkerKeysReachTheVehicle) {
  Car* car = AsCar(Make("JumpWalkerCar", At(Vec3(0, 1.2f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1.2f, 0)), nullptr)));
  for (const Vec3& at : {Vec3(-0.8f, 0.8f, -1), Vec3(0.8f, 0.8f, -1), Vec3(-0.8f, 0.8f, 1), Vec3(0.8f, 0.8f, 1)})
    EXPECT_TRUE(car->AddPart(Make("TestVerticalLeg", At(Vec3(0, 1.2f, 0) + at), &m_verticalLeg)));
  InitPhysics(car);
  const IVehiclePhysics* v = car->Vehicle();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->walkerLegCountLow, 2);
  EXPECT_EQ(v->walkerLegCountHigh, 6);
  // The vehicle's field names differ from the keys: the drop coefficient lands in the field ending
  // in High and the log power in the plain one. The four values for rotation and traction all
  // differ, so a mix-up between any two of them fails the test.
  EXPECT_FLOAT_EQ(v->walkerRotationExponentHigh, 0.25f);
  EXPECT_FLOAT_EQ(v->walkerRotationExponent, 1.5f);
  EXPECT_FLOAT_EQ(v->walkerTractionExponentHigh, 0.75f);
  EXPECT_FLOAT_EQ(v->walkerTractionExponent, 2.5f);
  EXPECT_TRUE(v->walkerRulesDisabled);
  EXPECT_TRUE(v->dashEnabled);
  EXPECT_FLOAT_EQ(v->dashChargeTime, 1.25f);
  EXPECT_FLOAT_EQ(v->dashCooldownTime, 4.0f);
  EXPECT_FLOAT_EQ(v->dashPushDuration, 0.6f);
  EXPECT_FLOAT_EQ(v->dashImpulseScale, 0.0f);  // an absent jump key is 0 while jumping is enabled
  // This is the value of "walkers_jump_on_damage_timeout", 3 in the definition, under the
  // vehicle's own name for it.
  EXPECT_FLOAT_EQ(v->walkerHoldDamping, 3.0f);
}

// ReadCarWalkerKeys is called directly here, with no car. The constants are filled beforehand with
// values the definition does not contain (9, 0.5 and 7), so a field that still holds its value
// afterwards was left alone by the reader, while the minimum leg count changes to 3.
TEST_F(CarSpawnKeys, JumpKeysNeedJumpingAndAbsentKeysKeepValues) {
  CarDriveConstants d;
  d.walkerLegCountHigh = 9;
  d.walkerTractionExponent = 0.5f;
  d.dash[0] = 7.0f;
  ReadCarWalkerKeys(DefTable("GroundedWalkerCar"), d);
  EXPECT_EQ(d.walkerLegCountLow, 3);
  EXPECT_EQ(d.walkerLegCountHigh, 9);
  EXPECT_FLOAT_EQ(d.walkerTractionExponent, 0.5f);
  EXPECT_FALSE(d.dashEnabled);
  EXPECT_FLOAT_EQ(d.dash[0], 7.0f);  // the tension time is not read without "walkers_jump_enable"
  EXPECT_FALSE(d.walkerRulesDisabled);
}

TEST_F(CarSpawnKeys, DetachedPartsTakeAKnownMaterialOrNone) {
  Car* known = AsCar(Make("KnownDebrisCar", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(known, nullptr);
  EXPECT_GE(known->m_detachPartsMaterial, 0);
  LogCapture log(LOG_WARNING);
  Car* odd = AsCar(Make("OddDebrisCar", At(Vec3(5, 1, 0)), nullptr));
  ASSERT_NE(odd, nullptr);
  // An unknown material name is stored as -1, whereas a found one gives an index of 0 or more. The
  // spawn still succeeds, with a warning.
  EXPECT_EQ(odd->m_detachPartsMaterial, -1);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Def 'OddDebrisCar.detach_part_material' contains invalid material name."));
}

// A car whose model cannot be had leaves at once; one that asked for none (its maker gives it one) stays.
TEST_F(CarSpawnKeys, ACarWhoseModelCannotBeHadRemovesItself) {
  // Without a model manager nothing was tried: the car waits for whoever made it to give it one.
  ASSERT_EQ(ModelManager::Get(), nullptr);
  EngineEntity* untried = Make("LostModelCar", At(Vec3(-5, 1, 0)), nullptr);
  ASSERT_NE(untried, nullptr);
  EXPECT_FALSE(untried->IsRemoved());
  // The model files' manager tries (and fails) to load the lost model.
  ModelFileManager::InstallDefault();
  // The destructor removes the manager even when an ASSERT below returns early. Without it the
  // manager would outlive this test, and the check above that none is installed would fail on a
  // repeated run in the same process.
  struct Uninstall {
    ~Uninstall() { ModelFileManager::RemoveDefault(); }
  } uninstall;
  LogCapture log;
  EngineEntity* lost = Make("LostModelCar", At(Vec3(0, 1, 0)), nullptr);
  // Make still returns the entity although the car has already removed itself during its spawn, so
  // a caller has to check IsRemoved and not just for null.
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(lost->IsRemoved());
  EXPECT_TRUE(log.Has(LOG_ERROR, "LostModelCar without render model! Spawn failed!"));
  EngineEntity* bare = Make("TestCar", At(Vec3(5, 1, 0)), nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->IsRemoved());
  EXPECT_FALSE(log.Has(LOG_ERROR, "TestCar without render model! Spawn failed!"));
}

// From its spawn a car keeps its heat, the auras on it (with the car's answers) and who damaged it.
TEST_F(CarSpawnKeys, ACarHoldsItsHeatItsAurasAndItsDamageFromItsSpawn) {
  Car* car = AsCar(Make("ArmouredCar", At(Vec3(0, 1, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1, 0)), nullptr)));
  car->RecalcParams();
  ASSERT_NE(CalcinationComponentType::Get(car), nullptr);
  EXPECT_TRUE(ApplyCalcination(kNoEntityHandle, car, 50.0f));
  EXPECT_GT(CalcinationComponentType::Get(car)->GetCalcination(g_FrameTimer.gameTime), 0.0f);
  const AuraHolderComponent* auras = AuraHolderComponent::Get(car);
  ASSERT_NE(auras, nullptr);
  EXPECT_NE(auras->onAuraAdded, nullptr);
  EXPECT_NE(auras->canAcceptAura, nullptr);
  const DamageCollectorComponent* collector = DamageCollectorComponentType::Get(car);
  ASSERT_NE(collector, nullptr);
  // The list is checked empty before the hit, so the single entry found after it must come from
  // that one application of damage.
  EXPECT_TRUE(collector->entries.Empty());
  // Past the spawn's protection (a car is spared up to its protection time, 0 here).
  const f64 savedTime = g_FrameTimer.gameTime;
  // The clock is global, so it is moved to 100 s for the one damage call and put back straight
  // after. No assertion stands between the two assignments, as an early return there would leave
  // the changed time to later tests.
  g_FrameTimer.gameTime = 100.0;
  HealthComponent::ApplyDamageToEntity(car, DamageInfo(car, nullptr, 10.0f, DMG_DIRECT));
  g_FrameTimer.gameTime = savedTime;
  ASSERT_EQ(collector->entries.Size(), 1u);
  EXPECT_GT(collector->entries[0].damage, 0.0f);
}

// The count is tested first by direct calls, with the deployment mode passed in separately from
// the definition. A spell and a shield make 2; a deployer counts with mode 1, so with stealth it
// makes 2 as well; with mode 0 the same "deploy_def" adds nothing and the result is 0.
TEST_F(CarSpawnKeys, MoreThanOneActiveSkillIsAnErrorAndAllAreKept) {
  const struct {
    const char* def;
    i32 mode;
    u32 skills;
  } cases[] = {
      {"SpellShieldCar", 0, 2}, {"ModelessDeployerCar", 0, 0}, {"StealthDeployerCar", 1, 2}, {"TestCar", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    EXPECT_EQ(CountCabinActiveSkills(DefTable(c.def), StringView(c.def), c.mode), c.skills);
  }
  // The spawn counts them.
  LogCapture log;
  // The capture above starts after the direct calls, so the messages checked from here on come
  // from the spawns. Both are reports and not refusals: the cars are still made.
  ASSERT_NE(Make("SpellShieldCar", At(Vec3(0, 1, 0)), nullptr), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpellShieldCar have 2 active skills, but should have at most one."));
  ASSERT_NE(Make("ModelessDeployerCar", At(Vec3(5, 1, 0)), nullptr), nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING, "ModelessDeployerCar is deployer, but deployment_mode is none or empty"));
}

// A deployer needs both "deploy_def" and a usable mode, hence the modeless car and the plain one
// end up alike, without any. The cars stand 5 m apart along x.
TEST_F(CarSpawnKeys, CabinDeployerComesFromTheDefinitionWithAMode) {
  LogCapture log(LOG_WARNING);
  Car* manual = AsCar(Make("ManualDeployerCar", At(Vec3(0, 1, 0)), nullptr));
  Car* modeless = AsCar(Make("ModelessDeployerCar", At(Vec3(5, 1, 0)), nullptr));
  Car* automatic = AsCar(Make("AutoDeployerCar", At(Vec3(10, 1, 0)), nullptr));
  Car* far = AsCar(Make("FarAutoDeployerCar", At(Vec3(15, 1, 0)), nullptr));
  Car* plain = AsCar(Make("TestCar", At(Vec3(20, 1, 0)), nullptr));
  ASSERT_TRUE(manual && modeless && automatic && far && plain);
  ASSERT_NE(manual->GetDeployer(), nullptr);
  EXPECT_EQ(manual->m_ability.deployerPresent, 1u);
  EXPECT_EQ(GetDeployer(manual), manual->GetDeployer());
  EXPECT_EQ(manual->GetDeployer()->kind, kDeployDrone);
  // The link runs both ways: the car hands out its deployer, and the deployer finds its way back
  // to the same car.
  EXPECT_EQ(manual->GetDeployer()->FindCar(), manual);
  EXPECT_FALSE(manual->m_autoDeployer);
  EXPECT_TRUE(manual->HasAbility());
  for (Car* none : {modeless, plain}) {
    EXPECT_EQ(none->GetDeployer(), nullptr);
    EXPECT_EQ(GetDeployer(none), nullptr);
    EXPECT_EQ(none->m_ability.deployerPresent, 0u);
  }
  // Automatic: the distance never goes below 0; both aura keys take a place, an unusable one as null.
  ASSERT_NE(automatic->GetDeployer(), nullptr);
  EXPECT_TRUE(automatic->m_autoDeployer);
  // The definition asks for -3, which is raised to 0; the other automatic car's 12 passes through
  // unchanged below.
  EXPECT_EQ(automatic->m_autoDeployerMaxDistance, 0.0f);
  ASSERT_EQ(automatic->m_deployerAuras.Size(), 2u);
  // The list has two places although this definition sets one aura key, so code walking
  // m_deployerAuras must expect null entries.
  EXPECT_EQ(automatic->m_deployerAuras[0], nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING, "AutoDeployerCar NoSuchAura should have 'target' == SELF and aura"));
  EXPECT_TRUE(far->m_autoDeployer);
  EXPECT_EQ(far->m_autoDeployerMaxDistance, 12.0f);
}

// Nothing is really deployed here. The test writes the deployer's units and slots by hand to reach
// two states: a spent charge without a living unit, and a unit still standing when its car goes.
TEST_F(CarSpawnKeys, CabinDeployerRunsWithTheCarSkillAndLeavesWithTheCar) {
  Car* car = AsCar(Make("ManualDeployerCar", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  DeployerLogic* deployer = car->GetDeployer();
  ASSERT_NE(deployer, nullptr);
  EXPECT_TRUE(car->IsAbilityReady());
  // A spent charge whose unit is gone: the skill update starts the deployer's cooldown.
  EngineEntity* gone = Make("TestCabin", At(Vec3(4, 1, 0)), nullptr);
  ASSERT_NE(gone, nullptr);
  deployer->units.PushBack(Game::MakeEntityReference(gone));
  // Setting unitsDeployed to deploymentSize marks the first slot's charge as fully used. The
  // reference is taken while the unit still exists, and the unit is removed afterwards, so the
  // next skill update finds a reference to something gone.
  deployer->slots[0].unitsDeployed = deployer->deploymentSize;
  gone->Remove();
  car->UpdateSkill(0.016f);
  EXPECT_GT(car->m_deployerTimer->cooldownEnd, g_FrameTimer.gameTime);
  EXPECT_FALSE(car->IsAbilityReady());
  // The car's removal takes the units still standing with it.
  EngineEntity* standing = Make("TestCabin", At(Vec3(8, 1, 0)), nullptr);
  ASSERT_NE(standing, nullptr);
  deployer->units.PushBack(Game::MakeEntityReference(standing));
  // Removal clears the car's deployer as well as its units, so the local deployer pointer must not
  // be used past this call. The car itself can still be read for the checks that follow.
  car->Remove();
  EXPECT_TRUE(standing->IsRemoved());
  EXPECT_EQ(car->GetDeployer(), nullptr);
  EXPECT_EQ(car->m_ability.deployerPresent, 0u);
}

}  // namespace carspawnkeys_test
}  // namespace Game_Car_CarSpawnKeys_test
