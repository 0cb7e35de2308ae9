// The fire group switches a rotor once per press: the release of the same key changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarWeapons.h"

namespace Game_Car_RotorFireGroup_test {
namespace {

class RotorFireGroupTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + R"(
Def.PressRotor = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.2, height = 0.3, switch_time = 1 }
)");
    StartYard();
  }
};

TEST_F(RotorFireGroupTest, APressSwitchesTheRotorAndTheReleaseDoesNot) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("PressRotor", At(Vec3(0, 1.9f, 0)), &m_rotor)));
  InitPhysics(car);
  HelicoptersPropeller* rotor = AsHelicoptersPropeller(car->PartAt(1));
  ASSERT_NE(rotor, nullptr);
  ASSERT_NE(CarWeapons().fire, nullptr);
  g_FrameTimer.gameTime = 10.0;
  CarWeapons().fire(*car, *rotor, true);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kStarting);
  g_FrameTimer.gameTime = 11.5;
  rotor->Think();
  ASSERT_EQ(rotor->GetState(), HelicoptersPropeller::kWorking);
  // The key comes up after the start completed: the rotor keeps working.
  CarWeapons().fire(*car, *rotor, false);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kWorking);
  CarWeapons().fire(*car, *rotor, true);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kStopping);
  car->Remove();
}

}  // namespace
}  // namespace Game_Car_RotorFireGroup_test
