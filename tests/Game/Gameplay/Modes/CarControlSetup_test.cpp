// The game logic's start gives the car controllers their answers; the server's hero command switches a
// hand-triggered hero on once its bar is full, and never another kind.
#include <gtest/gtest.h>

#include "Game/Gameplay/Modes/CarControlSetup.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Control/CarController.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_CarControlSetup_test {
namespace carcontrol_test {

class CarControlSetup : public GameLogicLevelTest {};

TEST_F(CarControlSetup, TheStartInstallsTheControllersAnswersAndTheEndRemovesThem) {
  Put("gamedata/def/main.lua", "Def = { Floor = { class = \"Clip\" } }");
  const CarControllerServices& s = CarControlServices();
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_NE(s.acceptsSuicide, nullptr);
  EXPECT_NE(s.despawn, nullptr);
  EXPECT_NE(s.activateHero, nullptr);
  EXPECT_NE(s.sideBoost, nullptr);
  EXPECT_NE(s.groupDoubleTap, nullptr);
  EXPECT_NE(s.clearIdleTimer, nullptr);
  EXPECT_NE(s.gamepadWeaponGroups, nullptr);
  EXPECT_NE(s.quickMsgWheelOpen, nullptr);
  // A bare car: no movers, no rotors, no steered missile, no rules list; with no UI the wheel is shut.
  Car car;
  EXPECT_FALSE(s.steersByCamera(car));
  EXPECT_FALSE(s.isHelicopter(car));
  car.m_carClass = 2;
  EXPECT_TRUE(s.isHelicopter(car));
  car.m_controlledEntityMode = 1;
  EXPECT_EQ(s.missileControlState(car), 1);
  const u8* entries = nullptr;
  EXPECT_EQ(s.gamepadWeaponGroups(&entries), 0u);
  EXPECT_FALSE(s.quickMsgWheelOpen());
  GameLogic::Shutdown();
  EXPECT_EQ(s.despawn, nullptr);
  EXPECT_EQ(s.activateHero, nullptr);
  EXPECT_EQ(s.groupDoubleTap, nullptr);
  EXPECT_EQ(s.quickMsgWheelOpen, nullptr);
}

TEST(CarControlAnswers, OnlyAFullHandTriggeredHeroSwitchesOnAndOnlyOnce) {
  CarHeroDef def;
  def.activation_threshold = 50.0f;
  def.max_value = 100.0f;
  struct Case {
    bool manual;
    f32 energy;
    bool on;
  } cases[] = {
      {true, 50.0f, true},   // full: on
      {true, 49.0f, false},  // not yet
      {false, 100.0f, false},  // switches on by itself, never by the command
  };
  for (const Case& k : cases) {
    Car car;
    def.manual_trigger = k.manual;
    car.m_hero.def = &def;
    car.m_hero.energy = k.energy;
    EXPECT_EQ(CarControlAnswers::ActivateHero(car), k.on) << k.manual << " " << k.energy;
    EXPECT_EQ(car.m_hero.active, k.on);
    EXPECT_FALSE(CarControlAnswers::ActivateHero(car));  // at most once
  }
  Car none;
  EXPECT_FALSE(CarControlAnswers::ActivateHero(none));  // no hero definition
}

}  // namespace carcontrol_test
}  // namespace Game_Gameplay_Modes_CarControlSetup_test
