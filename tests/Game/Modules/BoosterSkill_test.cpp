// The booster on a car: pulse mode's boost and cooldown, hold mode's key, ammunition rate and empty
// stock, side boosters on the steering, the thrust values and the glow's fade.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Core/Containers/NameTable.h"
#include "Game/CarParts/Hooks/CarPerkNumbers.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/AmmoStore.h"

namespace Game_Modules_BoosterSkill_test {
namespace {

const char* const kBoosterDefs = R"(
Def.Pulse = { class = "BoosterSkill" }
Def.Hold = { class = "BoosterSkill", activate_hold = true, fire_rate = 120, ammo = 3 }
Def.Side = { class = "BoosterSkill", activate_hold = true, strafe_left = true }
Def.BoostItem = { class = "BoosterSkill", boost_value = 80 }
Def.HeavyBoostItem = { class = "BoosterSkill", boost_value = 80, boost_value_relative_mass = 0.5 }
)";

class BoosterSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBoosterDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.25f;
  }
  void TearDown() override {
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  BoosterSkill* Booster(const char* def, Car* car) {
    BoosterSkill* b = AsBoosterSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(b, nullptr) << def;
    if (b && car) {
      EXPECT_TRUE(car->AddPart(b));
    }
    return b;
  }
  static void Step(BoosterSkill* b, f64 dt = 0.25) {
    g_FrameTimer.gameTime += dt;
    b->Think();
  }
};

TEST_F(BoosterSkillTest, ThrustValues) {
  EXPECT_FLOAT_EQ(BoosterSkill::BoostValue(10, 0, 0, -1.0f), 5.0f);
  EXPECT_FLOAT_EQ(BoosterSkill::BoostValue(10, 0, 0, 0.5f), 15.0f);
  EXPECT_FLOAT_EQ(BoosterSkill::BoostValue(10, 0.02f, 5000, 0.0f), 100.0f);
}

// The item's perk raises the thrust by its "boost_value_mul"; its "boost_heat_inc_mul" is not the
// item's to give and leaves the heat rate alone.
TEST_F(BoosterSkillTest, TheItemsPerkRaisesTheThrustNotTheHeatRate) {
  BoosterSkill* b = Booster("Hold", nullptr);
  ASSERT_NE(b, nullptr);
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("Hold");
  SetEntityKepItem(b, item);
  const BoosterItemServices savedItems = GetBoosterItemServices();
  const CarSkillServices savedSkills = GetCarSkillServices();
  GetBoosterItemServices().itemFloat = [](u32, const char* key, f32* out) {
    if (std::string(key) != "boost_value") return false;
    *out = 100.0f;
    return true;
  };
  CarSkillServices& skills = GetCarSkillServices();
  skills.itemDefinitionPerk = [](u32, u32* perk) {
    *perk = 7;
    return true;
  };
  skills.perkFloat = [](u32 perk, const char* key, f32* out) {
    if (perk != 7) return false;
    *out = std::string(key) == "boost_value_mul" ? 0.5f : std::string(key) == "boost_heat_inc_mul" ? 1.0f : 0.0f;
    return true;
  };
  b->ReadPartParams(SkillTimingArgs{});
  EXPECT_FLOAT_EQ(b->boostValue, 150.0f);
  EXPECT_FLOAT_EQ(b->heatIncMul, 1.0f);
  GetBoosterItemServices() = savedItems;
  skills = savedSkills;
}

// The installed item table gives the thrust from the item's own definition: its "boost_value", or the
// car's mass times "boost_value_relative_mass"; an item no definition names leaves the thrust at 0.
TEST_F(BoosterSkillTest, TheItemDefinitionGivesTheThrust) {
  CarPerkNumbers::Install();
  ASSERT_NE(GetBoosterItemServices().itemFloat, nullptr);
  Car* car = MakeCar(Vec3(0, 1, 0));
  struct Case {
    const char* item;
    bool onCar;
    bool byMass;
    f32 expected;
  } cases[] = {{"BoostItem", false, false, 80.0f}, {"HeavyBoostItem", false, false, 80.0f},
               {"HeavyBoostItem", true, true, 0.0f}, {"NoSuchItem", false, false, 0.0f}};
  for (const Case& c : cases) {
    BoosterSkill* b = Booster("Pulse", c.onCar ? car : nullptr);
    ASSERT_NE(b, nullptr);
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(c.item);
    SetEntityKepItem(b, item);
    b->ReadPartParams(SkillTimingArgs{});
    if (c.byMass) {
      f32 mass = car->GetPartMass(car);
      for (u32 k = 0; k < car->PartCount(); ++k) mass += car->GetPartMass(car->PartAt(k));
      ASSERT_GT(mass, 0.0f);
      EXPECT_FLOAT_EQ(b->boostValue, 0.5f * mass) << c.item;
    } else {
      EXPECT_FLOAT_EQ(b->boostValue, c.expected) << c.item;
    }
  }
  CarPerkNumbers::Remove();
  EXPECT_EQ(GetBoosterItemServices().itemFloat, nullptr);
}

TEST(BoosterSpeedFactorTest, FullUpToTheLimitNoneAtTheTarget) {
  struct Case {
    f32 speed, target, limit, degree, expected;
  } cases[] = {{100, 240, 130, 0.3f, 1.0f},  {130, 240, 130, 0.3f, 1.0f}, {185, 240, 130, 0.3f, 0.812252f},
               {240, 240, 130, 0.3f, 0.0f},  {300, 240, 130, 0.3f, 0.0f}, {300, 130, 130, 0.3f, 1.0f},
               {185, 240, 130, 3.0f, 0.125f}, {150, 100, 130, 0.3f, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(BoosterSpeedFactor(c.speed, c.target, c.limit, c.degree), c.expected, 1e-5f) << c.speed << " " << c.target;
}

// The car's drive update pushes with a boosting booster's thrust along its exhaust axis: in full at
// rest, less past the speed limit, halved against a friend, not at all when it does not boost.
TEST_F(BoosterSkillTest, TheDriveUpdatePushesWithTheThrust) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  BoosterSkill* b = Booster("Pulse", car);
  ASSERT_NE(b, nullptr);
  CarBehaviour().boosterThrust = &BoosterThrustOf;
  static bool friendNear;
  friendNear = false;
  CarBehaviour().touchesFriend = [](const Car&) { return friendNear; };
  btRigidBody* body = car->Vehicle()->body->body;
  b->boostValue = 1000.0f;
  b->timer.workTime = 5.0f;
  ASSERT_TRUE(b->RequestActivation(true));
  f32 thrust = 0.0f;
  Vec3 point, axis;
  ASSERT_TRUE(BoosterThrustOf(*b, &thrust, &point, &axis));
  EXPECT_FLOAT_EQ(thrust, 1000.0f);
  EXPECT_NEAR(axis.Length(), 1.0f, 1e-4f);
  auto push = [&](f32 kmh) {
    body->clearForces();
    car->m_driveModifiers.powerMultiplier = 1.0f;
    car->m_capturedLinearVelocity = Vec3(0, 0, kmh / 3.6f);
    car->ApplyBoosterThrust();
    const btVector3 f = body->getTotalForce();
    return Vec3(f.x(), f.y(), f.z());
  };
  const Vec3 rest = push(0.0f);
  EXPECT_NEAR(rest.x, axis.x * 1000.0f, 0.05f);
  EXPECT_NEAR(rest.y, axis.y * 1000.0f, 0.05f);
  EXPECT_NEAR(rest.z, axis.z * 1000.0f, 0.05f);
  EXPECT_NEAR(push(185.0f).Length(), 812.252f, 0.1f);
  EXPECT_NEAR(push(240.0f).Length(), 0.0f, 1e-3f);
  friendNear = true;
  EXPECT_NEAR(push(0.0f).Length(), 500.0f, 0.05f);
  friendNear = false;
  car->m_driveModifiers.powerMultiplier = 0.25f;
  body->clearForces();
  car->m_capturedLinearVelocity = Vec3();
  car->ApplyBoosterThrust();
  EXPECT_NEAR(Vec3(body->getTotalForce().x(), body->getTotalForce().y(), body->getTotalForce().z()).Length(), 250.0f, 0.05f);
  b->boosting = false;
  EXPECT_NEAR(push(0.0f).Length(), 0.0f, 1e-3f);
  CarBehaviour().boosterThrust = nullptr;
  CarBehaviour().touchesFriend = nullptr;
}

TEST_F(BoosterSkillTest, PulseBoostsForTheWorkTimeThenCools) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Pulse", car);
  ASSERT_NE(b, nullptr);
  b->timer.workTime = 1.0f;
  b->timer.cooldown = 5.0f;
  ModuleEffects::Reset();
  EXPECT_FALSE(Booster("Pulse", nullptr)->RequestActivation(true));  // no car
  ASSERT_TRUE(b->RequestActivation(true));
  EXPECT_TRUE(b->IsActive());
  EXPECT_FALSE(b->RequestActivation(true));  // already boosting
  Step(b, 0.5);
  EXPECT_TRUE(b->IsActive());
  EXPECT_FLOAT_EQ(b->emission, 0.5f);
  Step(b, 0.5);
  EXPECT_FALSE(b->IsActive());
  EXPECT_TRUE(b->IsCoolingDown());
  EXPECT_FALSE(b->RequestActivation(true));  // cooling down
  // Only the press that started a boost is in the battle's tally.
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::BoostsFired), 1u);
}

// fire_rate 120: one unit every 0.5 s of holding; the stock of 3 runs out.
TEST_F(BoosterSkillTest, HoldModeSpendsAtTheFireRate) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Hold", car);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->RequestActivation(true));  // hold mode ignores presses
  ASSERT_EQ(b->GetAmmo(), 3);
  const u32 group = WeaponGroupComponent::GetGroup(b);
  car->m_controlState.fireMask = static_cast<u8>(1u << group);
  Step(b);
  EXPECT_TRUE(b->IsActive());
  EXPECT_EQ(b->GetAmmo(), 2);
  Step(b);
  EXPECT_EQ(b->GetAmmo(), 2);
  Step(b);
  EXPECT_EQ(b->GetAmmo(), 1);
  car->m_controlState.fireMask = 0;
  Step(b);
  EXPECT_FALSE(b->IsActive());
}

// A held booster counts one activation in the battle's tally each time its key goes down, not each
// frame it is held.
TEST_F(BoosterSkillTest, HoldModeCountsAnActivationAtEachPressOfItsKey) {
  FamilyTally::ResetCounts();
  FamilyTally::BindClass(&CarSkill::s_class, FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Skill));
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Hold", car);
  ASSERT_NE(b, nullptr);
  const FamilyTally::Family skill = FamilyTally::ModuleFamily(FamilyTally::ModuleKind::Skill);
  ASSERT_EQ(FamilyTally::FamilyOf(b), skill);
  const u32 group = WeaponGroupComponent::GetGroup(b);
  car->m_controlState.fireMask = static_cast<u8>(1u << group);
  Step(b);
  Step(b);
  EXPECT_TRUE(b->IsActive());
  EXPECT_EQ(FamilyTally::Of(skill).activations, 1u);
  car->m_controlState.fireMask = 0;
  Step(b);
  EXPECT_EQ(FamilyTally::Of(skill).activations, 1u);
  car->m_controlState.fireMask = static_cast<u8>(1u << group);
  Step(b);
  EXPECT_EQ(FamilyTally::Of(skill).activations, 2u);
  FamilyTally::ResetCounts();
}

// A replica's store that comes back from empty (a client reading its car's parts again) leaves the
// power layout to the server: only the authoritative car lays it out.
TEST_F(BoosterSkillTest, AReplicasStoreBackFromEmptyLeavesThePowerLayoutToTheServer) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Hold", car);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->Def(), nullptr);
  car->m_stateFlags |= ENTITY_REPLICA;
  b->ammo.count = 0;
  const AmmoSetupSource source{b->Def()->scriptTable, "Hold", {}};
  b->ammo.Setup(source, "ammo", false, nullptr, nullptr, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(b->GetAmmo(), 3);
  car->m_stateFlags &= ~ENTITY_REPLICA;
}

TEST_F(BoosterSkillTest, EmptyStockNeverBoosts) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Hold", car);
  ASSERT_NE(b, nullptr);
  b->ammo.count = 0;  // spent
  EXPECT_FALSE(b->HasAmmo());
  car->m_controlState.fireMask = 0xFF;
  Step(b);
  EXPECT_FALSE(b->IsActive());
  // The car's parts refresh reads the booster again without filling its stock.
  car->RefreshParts(false);
  EXPECT_EQ(b->GetAmmo(), 0);
  Step(b);
  EXPECT_FALSE(b->IsActive());
  // A whole refill of the car's parts (a script's, the rules') fills it again.
  ASSERT_NE(CarScriptOps().refillPartsAmmo, nullptr);
  CarScriptOps().refillPartsAmmo(*car, 1.0f);
  EXPECT_EQ(b->GetAmmo(), 3);
  Step(b);
  EXPECT_TRUE(b->IsActive());
}

TEST_F(BoosterSkillTest, SideBoosterFollowsTheSteering) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Side", car);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(b), 0u);
  car->m_controlState.fireMask = 0xFF;  // group keys do nothing
  Step(b);
  EXPECT_FALSE(b->IsActive());
  car->m_controlState.axes[1] = -0.5f;
  Step(b);
  EXPECT_TRUE(b->IsActive());
  car->m_controlState.axes[1] = 0.5f;
  Step(b);
  EXPECT_FALSE(b->IsActive());
}

}  // namespace
}  // namespace Game_Modules_BoosterSkill_test
