#include "Game/GameEntity/CarScreenEffects.h"

#include <gtest/gtest.h>

namespace Game_GameEntity_CarScreenEffects_test {
namespace {

TEST(CarScreenEffects, LatestShowsAndTheEarlierReturnsWhenItEnds) {
  CarScreenEffects effects;
  CarScreenState car;
  f32 strength = 0.0f;
  EXPECT_EQ(effects.Update(&car, 0, strength), -1);
  car.statusWord = 1;  // acid
  EXPECT_EQ(effects.Update(&car, 0, strength), kScreenAcid);
  car.statusWord |= 4;  // heat needs calcination too
  EXPECT_EQ(effects.Update(&car, 0, strength), kScreenAcid);
  car.calcination = 0.5f;
  EXPECT_EQ(effects.Update(&car, 0, strength), kScreenHeat);
  EXPECT_EQ(strength, -1.0f);
  car.statusWord = 1;
  EXPECT_EQ(effects.Update(&car, 0, strength), kScreenAcid);
  ASSERT_EQ(effects.Active().Size(), 1u);
}

TEST(CarScreenEffects, StrengthIsTheLastPassingTest) {
  CarScreenEffects effects;
  CarScreenState car;
  car.frost = 0.3f;
  f32 strength = 0.0f;
  EXPECT_EQ(effects.Update(&car, 0, strength), kScreenFrost);
  EXPECT_EQ(strength, 0.3f);
  car.statusWord = 1;
  // Frost stays listed first and acid is appended after it: acid shows with the strength its test wrote.
  EXPECT_EQ(effects.Update(&car, 0, strength), kScreenAcid);
  EXPECT_EQ(strength, -1.0f);
  // Forcing frost without a car shows it at full strength; unforced rows leave without a car.
  CarScreenEffects debug;
  EXPECT_EQ(debug.Update(nullptr, 1u << kScreenFrost, strength), kScreenFrost);
  EXPECT_EQ(strength, 1.0f);
  EXPECT_EQ(effects.Update(nullptr, 0, strength), -1);
}

TEST(CarScreenEffects, RowTests) {
  f32 s;
  CarScreenState car;
  car.auraType11 = true;
  EXPECT_TRUE(CarScreenRowActive(kScreenElectro, car, s));
  car.statusWord = 8;
  EXPECT_FALSE(CarScreenRowActive(kScreenElectro, car, s));
  car.auraType38Or27 = true;
  EXPECT_TRUE(CarScreenRowActive(kScreenElectro, car, s));
  car.stealthAlert = car.alertSourceAlive = true;
  EXPECT_FALSE(CarScreenRowActive(kScreenStealthAlert, car, s));
  car.alertSourceRadarActive = true;
  EXPECT_TRUE(CarScreenRowActive(kScreenStealthAlert, car, s));
  EXPECT_STREQ(CarScreenEffectName(kScreenHeat), "particles/gameplay/heat_screen_effect");
}

TEST(CarScreenEffects, StrengthsAndParameters) {
  EXPECT_EQ(ScreenEffectParameter(1.5f, 0.2f), 1.0f);
  EXPECT_EQ(ScreenEffectParameter(-1.0f, 0.2f), 0.2f);
  EXPECT_EQ(ScreenEffectParameter(0.4f, 0.2f), 0.4f);
  // At the remap distance from the edge 0, at the edge 0.5, beyond it up to 1.
  EXPECT_EQ(SuddenDeathRemapStrength(10.0f, 10.0f), 0.0f);
  EXPECT_EQ(SuddenDeathRemapStrength(0.0f, 10.0f), 0.5f);
  EXPECT_EQ(SuddenDeathRemapStrength(-30.0f, 10.0f), 1.0f);
  EXPECT_EQ(SuddenDeathRemapStrength(5.0f, 0.0f), 1.0f);
}

}  // namespace
}  // namespace Game_GameEntity_CarScreenEffects_test
