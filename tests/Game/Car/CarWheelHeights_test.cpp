// Running gear of two heights: the shorter wheels that hang in the air form the suspended list, a list
// out of step with the contacts asks for a refresh after 2 seconds (and a mismatch that goes away in
// time does not), and the lift push's share for hopping wheels.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Entity/HealthComponent.h"

namespace Game_Car_CarWheelHeights_test {
namespace carwheelheights_test {

using car_test::CarFixture;

class CarWheelHeights : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The steering wheels stand 0.6 m tall, the plain ones 0.4 m; the plain ones carry the odometer
    // value, the steering ones the threshold-speed value.
    std::string defs = car_test::kDefs;
    const std::string wheel = "TestWheel = { class = \"CarPart\", type = \"Regular\",";
    const std::string steering = "TestSteering = { class = \"CarPart\", type = \"Steering\",";
    defs.replace(defs.find(wheel), wheel.size(), wheel + " tonnage_wheel_height = 0.4, odometer_mul = 0.5,");
    defs.replace(defs.find(steering), steering.size(),
                 steering + " tonnage_wheel_height = 0.6, threshold_speed_mul = 0.2,");
    defs.insert(defs.rfind('}'),
                "  LiftCabin = { class = \"CarPart\", is_autolifting_allowed = true, physics = { mass = 100 } },\n"
                "  HornCabin = { class = \"CarPart\", horn_snd = \"horn_a\", physics = { mass = 100 } },\n"
                "  HeavyCabin = { class = \"CarPart\", gravity_numerator_coef = 3, gravity_denominator_coef = 2,\n"
                "                 physics = { mass = 100 } },\n"
                "  LightCabin = { class = \"CarPart\", gravity_numerator_coef = 0.5, physics = { mass = 100 } },\n");
    Put("gamedata/def/main.lua", defs);
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    for (u32 i = 0; i < m_car->PartCount(); ++i) m_car->PartAt(i)->m_networkId = 900 + i;
    m_car->m_contacts.wheels.Resize(m_car->Wheels().Size());
    SetTouching(true, true);
  }
  // Front (steering) and rear wheels touching or not.
  void SetTouching(bool front, bool rear) {
    u32 touching = 0;
    for (u32 i = 0; i < m_car->Wheels().Size(); ++i) {
      const bool steering = AsCarPart(EntityIdTable::Get(m_car->Wheels()[i].part))->kind == kWheelSteering;
      m_car->m_contacts.wheels[i].ground.touching = steering ? front : rear;
      touching += steering ? front : rear;
    }
    m_car->m_contacts.touching = static_cast<i32>(touching);
  }
  u32 RearIdsListed() const {
    u32 n = 0;
    for (CarNetId id : m_car->m_netSetup.suspendedWheels) {
      for (u32 i = 0; i < m_car->PartCount(); ++i)
        if (static_cast<CarNetId>(m_car->PartAt(i)->NetworkId()) == id) n += m_car->PartAt(i)->kind == kWheelRegular;
    }
    return n;
  }
  Car* m_car = nullptr;
};

TEST_F(CarWheelHeights, ShorterWheelsInTheAirAreSuspended) {
  ASSERT_NE(m_car, nullptr);
  EXPECT_FLOAT_EQ(m_car->ComputeMaxWheelHeight(), 0.6f);
  m_car->RefreshParts(false);
  EXPECT_FLOAT_EQ(m_car->m_netSetup.maxWheelHeight, 0.6f);
  EXPECT_TRUE(m_car->m_netSetup.suspendedWheels.Empty());
  // The rear wheels lift off: they are suspended; the tallest ones never are, touching or not.
  SetTouching(false, false);
  m_car->m_contacts.touching = 1;  // the cabin's floor contact keeps the frame grounded
  m_car->RebuildSuspendedParts();
  EXPECT_EQ(m_car->m_netSetup.suspendedWheels.Size(), 2u);
  EXPECT_EQ(RearIdsListed(), 2u);
}

TEST_F(CarWheelHeights, AMismatchRefreshesAfterTwoSeconds) {
  ASSERT_NE(m_car, nullptr);
  m_car->RefreshParts(false);
  const f64 start = g_FrameTimer.gameTime;
  // The rear wheels hang, the list is empty: stale from now, refreshed 2 s later.
  SetTouching(true, false);
  EXPECT_FALSE(m_car->IsSuspendedListStale());
  g_FrameTimer.gameTime = start + 1.9;
  EXPECT_FALSE(m_car->IsSuspendedListStale());
  g_FrameTimer.gameTime = start + 2.0;
  EXPECT_TRUE(m_car->IsSuspendedListStale());
  m_car->RefreshParts(false);
  EXPECT_EQ(RearIdsListed(), 2u);
  EXPECT_FALSE(m_car->IsSuspendedListStale());
  // The rear wheels land (listed but touching): a mismatch; it disappears within 2 s and the
  // refresh is called off.
  SetTouching(true, true);
  g_FrameTimer.gameTime = start + 3.0;
  EXPECT_FALSE(m_car->IsSuspendedListStale());
  SetTouching(true, false);
  g_FrameTimer.gameTime = start + 4.0;
  EXPECT_FALSE(m_car->IsSuspendedListStale());
  g_FrameTimer.gameTime = start + 10.0;
  EXPECT_FALSE(m_car->IsSuspendedListStale());
}

TEST_F(CarWheelHeights, ARefreshKeepsTheHealthFractionAndReadsTheCarsValues) {
  ASSERT_NE(m_car, nullptr);
  HealthComponent* health = HealthComponentType::GetOrAdd(m_car);
  ASSERT_NE(health, nullptr);
  health->resists.maxHealth = 1000.0f;
  health->resists.health = 400.0f;
  m_car->m_params.health = 1500.0f;
  m_car->RefreshParts(true);
  // RecalcParams may compute the car's own maximum; whatever it is, 40 % of it stays.
  const f32 maximum = health->MaxHealth();
  EXPECT_GT(maximum, 0.0f);
  EXPECT_NEAR(health->Health(), 0.4f * maximum, 1e-3f);
  EXPECT_FLOAT_EQ(m_car->m_netSetup.initialHealth, maximum);
  EXPECT_FLOAT_EQ(m_car->m_outgoingContactDamageScale, 1.0f);
  // Two of the four driving wheels give the odometer value; the motor sound stays with the car.
  EXPECT_NEAR(m_car->m_odometerPerk, std::pow(0.5f, 1.5f) * 0.5f, 1e-6f);
  EXPECT_EQ(m_car->m_motorSoundPart, m_car->Handle());
  EXPECT_TRUE(m_car->m_partsRefreshed);
  // A wreck is not refreshed.
  m_car->m_partsRefreshed = false;
  m_car->m_wreck = true;
  m_car->RefreshParts(false);
  EXPECT_FALSE(m_car->m_partsRefreshed);
  m_car->m_wreck = false;
}

TEST_F(CarWheelHeights, WheelPerksShareOverTheDrivingPartsThatAreNotSuspended) {
  ASSERT_NE(m_car, nullptr);
  // All four on the ground: each value counts its two wheels of four, to the power 1.5.
  m_car->RefreshParts(false);
  const f32 half = std::pow(0.5f, 1.5f);
  EXPECT_NEAR(m_car->m_odometerPerk, half * 0.5f, 1e-6f);
  EXPECT_NEAR(m_car->m_thresholdSpeedPerk, half * 0.2f, 1e-6f);
  EXPECT_NEAR(m_car->GetThresholdSpeedMul(false), 1.0f + half * 0.2f, 1e-6f) << "the threshold speeds follow it";
  // The shorter rear wheels hang and are suspended: only the two steering wheels drive.
  SetTouching(true, false);
  m_car->RefreshParts(false);
  ASSERT_EQ(RearIdsListed(), 2u);
  EXPECT_EQ(m_car->m_odometerPerk, 0.0f);
  EXPECT_NEAR(m_car->m_thresholdSpeedPerk, 0.2f, 1e-6f);
  // The exponent follows the console value.
  CVar* power = CVar::Find(StringView("Car.WheelsPerks.CoefficientPower"));
  ASSERT_NE(power, nullptr);
  power->SetFloat(1.0f);
  SetTouching(true, true);
  m_car->RefreshParts(false);
  EXPECT_NEAR(m_car->m_odometerPerk, 0.25f, 1e-6f);
  power->ResetToDefault();
}

TEST_F(CarWheelHeights, ACabinThatAllowsAutoliftingLetsTheCarLiftItselfWhileItIsOn) {
  ASSERT_NE(m_car, nullptr);
  m_car->RefreshParts(false);
  EXPECT_FALSE(m_car->m_autoliftingAllowed);
  EngineEntity* cabin = Make("LiftCabin", At(Vec3(0, 1.3f, 0)), nullptr);
  ASSERT_TRUE(cabin && m_car->AddPart(cabin));
  m_car->RefreshParts(false);
  EXPECT_TRUE(m_car->m_autoliftingAllowed);
  ASSERT_TRUE(m_car->RemovePart(cabin));
  m_car->RefreshParts(false);
  EXPECT_FALSE(m_car->m_autoliftingAllowed);
}

TEST_F(CarWheelHeights, TheHornIsTheCabinsThatNamesOneAndItsDefinitionGoesToTheClients) {
  ASSERT_NE(m_car, nullptr);
  // No cabin names a horn: the car's own (none here), the index left for the car's definition.
  m_car->RefreshParts(true);
  EXPECT_EQ(m_car->m_hornSound, 0u);
  EXPECT_EQ(m_car->m_netSetup.hornIndex, -1);
  EngineEntity* cabin = Make("HornCabin", At(Vec3(0, 1.3f, 0)), nullptr);
  ASSERT_TRUE(cabin && m_car->AddPart(cabin));
  m_car->RefreshParts(true);
  EXPECT_EQ(m_car->m_hornSound, NameTable::Intern(StringView("horn_a")));
  const EntityDefTable* defs = EntityDefTable::Get();
  ASSERT_TRUE(defs && m_car->m_netSetup.hornIndex >= 0);
  EXPECT_EQ(defs->At(static_cast<u32>(m_car->m_netSetup.hornIndex)), cabin->Def());
}

TEST_F(CarWheelHeights, TheLastCabinsGravityCoefficientPullsTheBodyEachStep) {
  ASSERT_TRUE(m_car && m_car->Vehicle());
  const btRigidBody* body = btRigidBody::upcast(m_car->Vehicle()->body->CollisionObject());
  ASSERT_NE(body, nullptr);
  m_car->RefreshParts(false);
  m_car->PrePhysicsUpdate(1.0 / 60.0);
  const f32 plain = body->getGravity().y();
  ASSERT_LT(plain, 0.0f);
  // The denominator wins over the numerator of the same cabin; a later cabin's numerator over both.
  EngineEntity* heavy = Make("HeavyCabin", At(Vec3(0, 1.3f, 0)), nullptr);
  ASSERT_TRUE(heavy && m_car->AddPart(heavy));
  m_car->RefreshParts(false);
  m_car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_FLOAT_EQ(m_car->m_gravityCoef, 2.0f);
  EXPECT_NEAR(body->getGravity().y(), 2.0f * plain, 1e-4f);
  EngineEntity* light = Make("LightCabin", At(Vec3(0, 1.3f, 0.5f)), nullptr);
  ASSERT_TRUE(light && m_car->AddPart(light));
  m_car->RefreshParts(false);
  EXPECT_FLOAT_EQ(m_car->m_gravityCoef, 0.5f);
  // Without such cabins the pull is the plain one again.
  ASSERT_TRUE(m_car->RemovePart(heavy) && m_car->RemovePart(light));
  m_car->RefreshParts(false);
  m_car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR(body->getGravity().y(), plain, 1e-4f);
}

TEST(CarWheelHeightsPush, PerkMultiplierRule) {
  EXPECT_FLOAT_EQ(ApplyPerkMultiplier(10.0f, 1.0f), 20.0f);
  EXPECT_FLOAT_EQ(ApplyPerkMultiplier(10.0f, -1.0f), 5.0f);
  EXPECT_FLOAT_EQ(ApplyPerkMultiplier(10.0f, 0.0f), 10.0f);
}

TEST(CarWheelHeightsPush, HoppingWheelShare) {
  EXPECT_FLOAT_EQ(CarLiftPushFactor(0), 1.0f);
  EXPECT_FLOAT_EQ(CarLiftPushFactor(4), 1.0f);
  EXPECT_NEAR(CarLiftPushFactor(10), 0.36f, 1e-6f);
}

}  // namespace carwheelheights_test
}  // namespace Game_Car_CarWheelHeights_test
