// The cycle's marks on a weapon: the special effects' state by their update mode, the reload sound
// over a clip refill, and the barrel tilt limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Weapons_WeaponCycleEffects_test {
namespace {

const char* const kDefs = R"(
Def.CoolFx = { class = "Weapon", shooting_cooldown = 2, special_effect_update = "cooldown" }
Def.WorkFx = { class = "Weapon", ammo = 1, special_effect_update = "work" }
Def.PlainFx = { class = "Weapon" }
Def.ClipGun = { class = "Weapon", ammo = 90, clip_capacity = 30, ammo_refill_time = 1, one_ammo_is_clip = true,
                reload_sound = "clip_in", has_looped_reload_sound = true }
Def.Steep = { class = "Weapon", max_good_pitch = 60 }
Def.Rolled = { class = "Weapon", max_good_roll = 30 }
Def.Spready = { class = "Weapon", spread_stat = 2, spread_stat_max = 10, spread_moving_stability = 2,
               spread_flight_stability = 3, heat_max = 100, heat_inc = 10, heat_affect_start = 0.5,
               heat_affect_end = 1, heat_spread_mul = 1 }
Def.WideSpready = { class = "Weapon", spread_stat = 40, spread_stat_max = 60, spread_moving_stability = 2 }
Def.FastCool = { class = "Weapon", shooting_cooldown = 1, self_shooting_cooldown_mul_high_speed = -0.5 }
)";

std::vector<std::string> g_log;

class WeaponCycleEffects : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_log.clear();
    GetWeaponServices().playPartLoop = [](Car&, Weapon&, const char* key) { g_log.push_back(std::string("loop ") + key); };
    GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { g_log.push_back(std::string("play ") + key); };
    GetWeaponServices().stopPartLoop = [](Car&, Weapon&, const char* key) { g_log.push_back(std::string("stop ") + key); };
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  Weapon* Gun(const char* def, Car* car = nullptr) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    if (w && car) {
      EXPECT_TRUE(car->AddPart(w));
    }
    return w;
  }
};

TEST_F(WeaponCycleEffects, SpecialEffectsFollowTheirMode) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Weapon* cool = Gun("CoolFx");
  Weapon* work = Gun("WorkFx", car);  // a car's weapon spends its ammunition
  Weapon* plain = Gun("PlainFx");
  ASSERT_TRUE(cool && work && plain);
  EXPECT_FALSE(plain->SpecialEffectState().active);
  // The cooldown mode runs while cooling, its second parameter the share done.
  WeaponSpecialState st = cool->SpecialEffectState();
  EXPECT_TRUE(st.active);
  EXPECT_FALSE(st.run);
  EXPECT_EQ(st.d, 0.0f);
  cool->Cooldown().fraction = 0.25f;
  st = cool->SpecialEffectState();
  EXPECT_TRUE(st.run && st.show);
  EXPECT_FLOAT_EQ(st.d, 0.75f);
  EXPECT_EQ(st.e, 0.0f);
  // The work mode runs while a shot is loaded, outside the refill at full second parameter.
  st = work->SpecialEffectState();
  EXPECT_TRUE(st.run && st.show);
  EXPECT_EQ(st.d, 1.0f);
  ASSERT_TRUE(work->Ammo().Consume());
  ASSERT_FALSE(work->HasAmmo());
  st = work->SpecialEffectState();
  EXPECT_FALSE(st.run || st.show);
}

TEST_F(WeaponCycleEffects, TheReloadSoundRunsOncePerRefill) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Weapon* gun = Gun("ClipGun", car);
  ASSERT_TRUE(car && gun);
  gun->UpdateReloadSound();
  EXPECT_TRUE(g_log.empty());
  ASSERT_TRUE(gun->ForceRefill(0));
  ASSERT_TRUE(gun->IsRefilling());
  gun->UpdateReloadSound();
  gun->UpdateReloadSound();
  ASSERT_EQ(g_log, std::vector<std::string>{"loop reload_sound"});
  EXPECT_TRUE(gun->ReloadSoundRunning());
  // The refill ends: the loop stops, and the next refill starts it again.
  gun->Ammo().UpdateRefill(false, 1.0f, 2.0f);
  ASSERT_FALSE(gun->IsRefilling());
  gun->UpdateReloadSound();
  EXPECT_EQ(g_log.back(), "stop reload_sound");
  EXPECT_FALSE(gun->ReloadSoundRunning());
  ASSERT_TRUE(gun->ForceRefill(0));
  gun->UpdateReloadSound();
  EXPECT_EQ(g_log.back(), "loop reload_sound");
}

TEST_F(WeaponCycleEffects, ABarrelPastTheGoodPitchIsTiltedBadly) {
  Weapon* steep = Gun("Steep");
  Weapon* plain = Gun("PlainFx");
  ASSERT_TRUE(steep && plain);
  // Level barrels: 90 degrees from up, past 60.
  EXPECT_TRUE(steep->IsFireBoneTiltBad());
  EXPECT_FALSE(plain->IsFireBoneTiltBad());
  // Pointing 45 degrees up: 45 degrees from up, within 60.
  Transform up = At(Vec3(0, 2, 0));
  up.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), 0.785398f);
  steep->SetTransform(up);
  EXPECT_FALSE(steep->IsFireBoneTiltBad());
}

// Without an eye and a root bone the weapon's own up axis meets the roll limit.
TEST_F(WeaponCycleEffects, TheRollLimitTakesTheWeaponsUpAxis) {
  Weapon* plain = Gun("Rolled");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->IsWeaponTiltBad());
  Transform rolled = At(Vec3(0, 2, 0));
  rolled.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.785398f);
  plain->SetTransform(rolled);
  EXPECT_TRUE(plain->IsWeaponTiltBad());
}

// The cooldown blends from its duration at rest toward the high-speed one as the car nears the
// cooldown threshold speed, and the per-frame fall uses that blended duration.
TEST_F(WeaponCycleEffects, TheCooldownShortensWithTheCarsSpeed) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  Weapon* gun = Gun("FastCool", car);
  ASSERT_TRUE(car && gun);
  const f32 threshold = car->GetThresholdSpeedCooldown(false);
  ASSERT_GT(threshold, 0.0f);
  struct Case {
    f32 speedShare;
    f32 duration;
  };
  const Case cases[] = {{0.0f, 1.0f}, {0.5f, (1.0f + 1.0f / 1.5f) * 0.5f}, {1.0f, 1.0f / 1.5f}, {3.0f, 1.0f / 1.5f}};
  for (const Case& c : cases) {
    car->SetLinearVelocity(Vec3(c.speedShare * threshold, 0, 0));
    EXPECT_NEAR(gun->GetCooldownTimes(), c.duration, 1e-4f) << c.speedShare;
    gun->Cooldown().fraction = 1.0f;
    g_FrameTimer.gameDelta = 0.1f;
    gun->Think();
    EXPECT_NEAR(gun->Cooldown().fraction, 1.0f - 0.1f / c.duration, 1e-3f) << c.speedShare;
  }
}

// The spread limits widen with the car's speed (full stability factor at 120 km/h, the flight factor
// in the air) and with the heat past its start; the upper limit stays within 70 and a lower limit past
// it drops to it.
TEST_F(WeaponCycleEffects, SpreadLimitsFollowMovementAndHeat) {
  struct Case {
    const char* def;
    f32 kmh;
    bool airborne;
    f32 heat;
    f32 lower, upper;
  };
  const Case cases[] = {
      {"Spready", 0.0f, false, 0.0f, 2.0f, 10.0f},
      {"Spready", 120.0f, false, 0.0f, 4.0f, 20.0f},
      {"Spready", 120.0f, true, 0.0f, 6.0f, 30.0f},
      {"Spready", 0.0f, false, 50.0f, 2.0f, 10.0f},   // at the start: no widening yet
      {"Spready", 0.0f, false, 75.0f, 3.0f, 15.0f},   // half way: x 1.5
      {"Spready", 0.0f, false, 100.0f, 4.0f, 20.0f},  // at the end: x 2
      {"WideSpready", 120.0f, false, 0.0f, 70.0f, 70.0f},
  };
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    Weapon* gun = Gun(c.def, car);
    ASSERT_TRUE(car && gun);
    car->SetLinearVelocity(Vec3(c.kmh / 3.6f, 0, 0));
    car->m_airborne = c.airborne;
    gun->Heat().heat = c.heat;
    const SpreadLimits l = gun->ComputeSpreadLimits();
    EXPECT_NEAR(l.lower, c.lower, 1e-3f) << c.def << " " << c.kmh << " " << c.heat;
    EXPECT_NEAR(l.upper, c.upper, 1e-3f) << c.def << " " << c.kmh << " " << c.heat;
    car->Remove();
  }
}

}  // namespace
}  // namespace Game_Weapons_WeaponCycleEffects_test
