// The laser's charge and damage per think, the sky-ray column's foot, timers and targets, and the sonic
// blaster's rating coefficient and cone test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Weapons/LaserGun.h"
#include "Game/Weapons/SkyRayWeapon.h"
#include "Game/Weapons/SonicBlaster.h"

namespace Game_Weapons_BeamWeapons_test {
namespace {

TEST(LaserGun, ChargesUpThenDischarges) {
  LaserCharge c;
  c.Step(true, 0.5f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamCharging);
  EXPECT_FLOAT_EQ(c.charge, 0.5f);
  c.Step(true, 0.5f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamCharged);
  c.Step(false, 1.0f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamDischarging);
  EXPECT_FLOAT_EQ(c.charge, 0.5f);
  c.Step(false, 1.0f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamIdle);
  LaserCharge instant;
  instant.Step(true, 0.01f, 0.0f, 0.0f);
  EXPECT_EQ(instant.state, kBeamCharged) << "no spin-up: charged at once";
  instant.Step(false, 0.01f, 0.0f, 0.0f);
  EXPECT_EQ(instant.state, kBeamIdle);
  EXPECT_EQ(instant.charge, 0.0f);
}

TEST(LaserGun, DamagePerThink) {
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 1, 1, 1, 1, 1, 0.0f), 2.0f) << "100 per second, a 0.02 s think";
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 1, 1, 1, 1, 1, 0.5f), 3.0f) << "modifier 0.5: x 1.5";
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 1, 1, 1, 1, 1, -1.0f), 1.0f) << "modifier -1: / 2";
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 2, 1.5f, 1, 1, 1, 0.0f), 6.0f);
  EXPECT_EQ(LaserDamage(100.0f, 0.02f, 1, NAN, 1, 1, 1, 0.0f), 0.0f) << "a factor that is no number deals nothing";
}

TEST(SkyRay, TheFootFollowsTheAimAtItsHorizontalSpeed) {
  const Vec3 foot(0, 0, 0), aim(10, 5, 0);
  const Vec3 step = SkyRayStep(foot, aim, 10.0f, 1.0f / 60.0f, false);
  EXPECT_NEAR(step.x, 1.0f / 6.0f, 1e-5f) << "at most 1/6 m a think at 10 m/s and 60 thinks a second";
  EXPECT_NEAR(step.y, 0.5f / 6.0f, 1e-5f) << "the vertical part moves with the same share";
  const Vec3 up = SkyRayStep(foot, Vec3(0, 50, 0), 10.0f, 1.0f / 60.0f, false);
  EXPECT_FLOAT_EQ(up.y, 50.0f) << "height differences do not slow it";
  EXPECT_FLOAT_EQ(SkyRayStep(foot, aim, -1.0f, 0.01f, false).x, 10.0f) << "a negative speed jumps";
  EXPECT_FLOAT_EQ(SkyRayStep(foot, aim, 10.0f, 0.01f, true).x, 10.0f) << "the first think jumps";
}

TEST(SkyRay, TargetsAreHitOnEntryThenEveryHalfSecond) {
  f32 timer = 0.0f;
  u32 hits = 0;
  for (u32 i = 0; i < 60; ++i) hits += SkyRayTimerStep(timer, 1.0f / 60.0f) ? 1 : 0;  // one second inside
  EXPECT_EQ(hits, 2u) << "at once and after 0.5 s";
  Vector<SkyRayTarget> old;
  old.PushBack(SkyRayTarget{7, 0.3f, false, false});
  old.PushBack(SkyRayTarget{9, 0.1f, false, false});
  Vector<SkyRayTarget> hitsNow;
  hitsNow.PushBack(SkyRayTarget{9, 0.0f, true, false});
  hitsNow.PushBack(SkyRayTarget{11, 0.0f, false, true});
  SkyRayRebuildTargets(old, hitsNow);
  EXPECT_FLOAT_EQ(hitsNow[0].timer, 0.1f) << "a target still inside keeps its timer";
  EXPECT_EQ(hitsNow[1].timer, 0.0f) << "a new one starts at 0";
  EXPECT_TRUE(hitsNow[0].flagA);
}

TEST(SonicBlaster, RatingCoefficientBrackets) {
  const ImpulseCoefEntry table[] = {{10, 2.0f}, {20, 4.0f}, {0, 9.0f}};
  const struct {
    i32 rating;
    f32 coefficient;
  } cases[] = {
      {15, 3.0f},  // interpolated between 10 and 20
      {20, 4.0f},  // a rating equal to a key takes it as the upper bracket: 10 .. 20 at 20
      {30, 4.0f},  // no upper key: the lower value
      {5, 1.0f},   // the nearest lower key is 0
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SonicImpulseCoefficient(table, 3, c.rating), c.coefficient) << c.rating;
  const ImpulseCoefEntry above[] = {{10, 2.0f}};
  EXPECT_FLOAT_EQ(SonicImpulseCoefficient(above, 1, 3), 2.0f) << "no lower key: the upper value";
  EXPECT_FLOAT_EQ(SonicImpulseCoefficient(nullptr, 0, 3), 1.0f);
}

TEST(SonicBlaster, ConeReach) {
  const Vec3 ahead(0, 0, -1);
  const f32 angle = 0.7853982f;  // 45 degrees
  EXPECT_TRUE(SonicConeReaches(Vec3(0, 0, -10), 1.0f, ahead, angle, 20.0f));
  EXPECT_FALSE(SonicConeReaches(Vec3(0, 0, -30), 1.0f, ahead, angle, 20.0f)) << "beyond the length";
  EXPECT_FALSE(SonicConeReaches(Vec3(10, 0, 0), 1.0f, ahead, angle, 20.0f)) << "to the side";
  EXPECT_TRUE(SonicConeReaches(Vec3(10, 0, -9), 1.0f, ahead, angle, 20.0f)) << "inside the angle plus the sphere";
  EXPECT_TRUE(SonicConeReaches(Vec3(0, 0, 1), 2.0f, ahead, angle, 20.0f)) << "a sphere holding the muzzle skips the angle";
}

const char* const kDefs = R"(
Def.Laser = { class = "LaserGun", fire_rate = 600, damage = 100, speedup_time = 0.5, ammo = 100 }
Def.Sonic = { class = "SonicBlaster", charging_time = 1, ammo = 100, sonic_blast_angle = 120,
              blast_impulse = 10, blast_impulse_coef = { [10] = 2, [20] = 4 } }
)";

class BeamWeaponTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 20.0;
  }
};

TEST_F(BeamWeaponTest, LaserChargesBeforeFiringAndSonicChargeCompletesIntoABlast) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  LaserGun* laser = AsLaserGun(Make("Laser", At(Vec3(0, 2, 0)), nullptr));
  SonicBlaster* sonic = AsSonicBlaster(Make("Sonic", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(laser && sonic && car->AddPart(laser) && car->AddPart(sonic));
  laser->SetTrigger(true);
  laser->UpdateFiring(0.25f);
  EXPECT_EQ(laser->BeamState(), kBeamCharging);
  laser->UpdateFiring(0.25f);
  EXPECT_EQ(laser->BeamState(), kBeamFiring) << "charged and able: the beam fires";
  EXPECT_EQ(laser->BreakableLevel(), 2);
  laser->SetTrigger(false);
  laser->UpdateFiring(0.1f);
  EXPECT_EQ(laser->BeamState(), kBeamIdle) << "no spin-down time";

  EXPECT_FLOAT_EQ(sonic->BlastAngle(), 90.0f * 0.017453292f) << "the angle is held to 90 degrees";
  EXPECT_FLOAT_EQ(sonic->BlastImpulse(), 20.0f) << "rating 0: no lower key, the upper key 10's value 2";
  sonic->SetTrigger(true);
  sonic->UpdateCharge();
  EXPECT_DOUBLE_EQ(sonic->ChargeEnd(), 21.0);
  g_FrameTimer.gameTime = 20.5;
  sonic->SetTrigger(false);
  sonic->UpdateCharge();
  EXPECT_EQ(sonic->ChargeEnd(), 0.0) << "released before the end: cancelled";
  sonic->SetTrigger(true);
  sonic->UpdateCharge();
  g_FrameTimer.gameTime = 21.6;
  sonic->UpdateCharge();
  EXPECT_EQ(sonic->BlastsFired(), 1u);
  EXPECT_EQ(sonic->ChargeEnd(), 0.0);
}

}  // namespace
}  // namespace Game_Weapons_BeamWeapons_test
