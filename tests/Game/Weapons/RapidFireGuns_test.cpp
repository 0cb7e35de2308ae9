// The automatic gun's rate by heat and its one shot a think, the rotary gun's spin and rate, the
// ambivalent gun's queued use and the gravity gun's push, pull and throw decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Weapons/AmbivalentGun.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/AmmoStore.h"
#include "Game/Weapons/AutoGun.h"
#include "Game/Weapons/GravityGun.h"
#include "Game/Weapons/MiniGun.h"
#include "Game/Weapons/WeaponShotEffects.h"
#include "Game/GameEntity/AnimatedFixture.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Weapons_RapidFireGuns_test {
namespace {

const char* const kDefs = R"(
Def.Auto = { class = "AutoGun", fire_rate = 600, ammo = 100 }
Def.Flamer = { class = "AutoGun", fire_rate = 600, ammo = 100, shot_effect = "fx/flash", shot2_effect = "fx/stream",
               perk_shot2_effect = "fx/stream_perk" }
Def.Torch = { class = "AutoGun", fire_rate = 600, ammo = 100, is_flamethrower = true, shot2_effect = "fx/stream" }
Def.PerkRotary = { class = "MiniGun", fire_rate = 600, ammo = 100, special_params = { { damage = 10 } } }
Def.LoudRotary = { class = "MiniGun", fire_rate = 600, ammo = 100, shot_loop_sound = "loop", shot_once_sound = "once" }
Def.Volley = { class = "AutoGun", fire_rate = 600, ammo = 100, launch_projectiles_from_all_barrels = true }
Def.Rotary = { class = "MiniGun", fire_rate = 600, slow_fire_rate = 300, speedup_time = 2, ammo = 100 }
Def.EvenRotary = { class = "MiniGun", fire_rate = 600, speedup_time = 2, ammo = 100 }
Def.SpinningRotary = { class = "MiniGun", fire_rate = 600, slow_fire_rate = 300, speedup_time = 2, ammo = 100,
                       rotation_effect = "fx/barrel_spin" }
Def.EffectEntity = { class = "EffectEntity" }
Def.LockingAuto = { class = "AutoGun", fire_rate = 600, ammo = 100, lock_control_on_overheat = true }
Def.FastRotary = { class = "MiniGun", fire_rate = 600, slow_fire_rate = 300, speedup_time = 2, ammo = 100,
                   anim_acceleration_on_fire_rate = true }
Def.FastEvenRotary = { class = "MiniGun", fire_rate = 600, speedup_time = 2, ammo = 100,
                       anim_acceleration_on_fire_rate = true }
Def.AimedRotary = { class = "MiniGun", fire_rate = 600, ammo = 100, alt_ui_aim_type = "shotgun",
                    control_animated_mock_on_heating = true }
Def.MisaimedRotary = { class = "MiniGun", fire_rate = 600, ammo = 100, alt_ui_aim_type = "nonsense" }
Def.TwoWay = { class = "AmbivalentGun", fire_rate = 120, ammo = 100, shooting_cooldown = 1 }
Def.AiTwoWay = { class = "AmbivalentGun", fire_rate = 120, ammo = 100, shooting_cooldown = 1, innate_ai = true }
Def.AiAuto = { class = "AutoGun", fire_rate = 600, ammo = 100, innate_ai = true }
Def.SightRotary = { class = "MiniGun", fire_rate = 600, slow_fire_rate = 300, speedup_time = 1, slowdown_time = 1,
                    ammo = 100, need_artillery_aim = true }
Def.SwitchRotary = { class = "MiniGun", fire_rate = 600, slow_fire_rate = 300, speedup_time = 2, ammo = 100,
                     alt_mode_switching = true, anim_acceleration_on_fire_rate = true }
)";

TEST(AutoGunRate, FollowsTheHeatBetweenItsBounds) {
  const struct {
    f32 ratio, lower, upper, rate;
  } cases[] = {
      {0.7f, 0.5f, 0.9f, 900.0f},   // halfway between the bounds
      {0.4f, 0.5f, 0.9f, 600.0f},   // below the lower bound
      {0.95f, 0.5f, 0.9f, 1200.0f}, // past the upper bound: the second rate
      {0.7f, 0.0f, 0.0f, 600.0f},   // no bounds
      {0.7f, 0.9f, 0.5f, 600.0f},   // crossed bounds: no change
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(AutoGunFireRate(600.0f, 1200.0f, c.ratio, c.lower, c.upper), c.rate) << c.ratio;
  EXPECT_FLOAT_EQ(AutoGunStreamLength(true, 4.0f, 10.0f), 0.4f);
  EXPECT_FLOAT_EQ(AutoGunStreamLength(false, 4.0f, 10.0f), 1.0f);
}

TEST(AutoGunLoopHeat, FollowsTheHeatBetweenTheFireRateBounds) {
  const struct {
    f32 ratio, lower, upper;
    bool overheated;
    f32 heat;
  } cases[] = {
      {0.7f, 0.5f, 0.9f, false, 0.5f}, {0.4f, 0.5f, 0.9f, false, 0.0f}, {0.95f, 0.5f, 0.9f, false, 1.0f},
      {0.7f, 0.5f, 0.9f, true, 0.0f},  {0.7f, 0.0f, 0.0f, false, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(AutoGunLoopHeat(c.ratio, c.lower, c.upper, c.overheated), c.heat) << c.ratio << " " << c.overheated;
}

TEST(MiniGunBarrels, TheNextBarrelAndStrongFinishSkippingTheLast) {
  const struct {
    u32 current, count;
    bool skipLast;
    u32 next;
  } cases[] = {{0, 4, false, 1}, {3, 4, false, 0}, {2, 4, true, 0}, {1, 4, true, 2}, {0, 1, true, 0}, {0, 0, false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(MiniGunNextBarrel(c.current, c.count, c.skipLast), c.next) << c.current << "/" << c.count << " " << c.skipLast;
}

TEST(MiniGunRate, FollowsTheSpin) {
  EXPECT_FLOAT_EQ(MiniGunFireRate(1200.0f, 300.0f, 0.5f), 750.0f);
  EXPECT_FLOAT_EQ(60.0f / MiniGunFireRate(1200.0f, 300.0f, 0.5f), 0.08f);
  EXPECT_FLOAT_EQ(MiniGunFireRate(1200.0f, 300.0f, 0.0f), 300.0f);
  EXPECT_FLOAT_EQ(MiniGunFireRate(1200.0f, 300.0f, 1.0f), 1200.0f);
}

TEST(MiniGunAnimation, SpeedFollowsTheSpinAndEachShotsFireFitsItsInterval) {
  const struct {
    f32 rate, second, spin, speed;
  } speeds[] = {
      {600.0f, 300.0f, 0.0f, 1.0f},  // at rest: normal speed
      {600.0f, 300.0f, 0.5f, 2.0f},  // k = 2
      {600.0f, 300.0f, 1.0f, 3.0f},
      {600.0f, 0.0f, 1.0f, 2.0f},    // no second rate: k = 1
      {600.0f, 300.0f, 4.0f, 3.0f},  // a spin past 1 counts as 1
  };
  for (const auto& c : speeds) EXPECT_FLOAT_EQ(MiniGunAnimationSpeed(c.rate, c.second, c.spin), c.speed) << c.spin;
  EXPECT_FLOAT_EQ(MiniGunShotPlaybackRate(0.5f, 0.1f, 1.0f), 5.0f) << "a 0.5 s FIRE in a 0.1 s interval";
  EXPECT_FLOAT_EQ(MiniGunShotPlaybackRate(0.5f, 0.1f, 2.0f), 2.5f);
  EXPECT_EQ(MiniGunShotPlaybackRate(0.0f, 0.1f, 1.0f), 0.0f) << "no sequence";
  EXPECT_EQ(MiniGunShotPlaybackRate(0.5f, 0.0f, 1.0f), 1.0f) << "no interval";
}

TEST(MiniGunSpinStep, SpinsUpAndDown) {
  MiniGunSpin s;
  u32 thinks = 0;
  while (s.spin < 1.0f && thinks < 200) {
    s.Step(false, false, 0.02f, 2.0f, 1.0f);
    ++thinks;
    if (s.spin < 1.0f) {
      EXPECT_EQ(s.state, kSpinUp) << "not ready before full spin without spin-up";
    }
  }
  EXPECT_NEAR(static_cast<f32>(thinks), 100.0f, 1.0f);
  EXPECT_EQ(s.state, kSpinReady);
  MiniGunSpin early;
  early.Step(false, true, 0.02f, 2.0f, 1.0f);
  EXPECT_EQ(early.state, kSpinReady) << "with spin-up the gun is ready at once";
  // Released at 0.3 with a spin-down of 1 s: spinning down, then stopped after 0.3 s.
  MiniGunSpin down;
  down.spin = 0.3f;
  for (u32 i = 0; i < 14; ++i) {
    down.Step(true, false, 0.02f, 2.0f, 1.0f);
    EXPECT_EQ(down.state, kSpinDown) << i;
  }
  down.Step(true, false, 0.02f, 2.0f, 1.0f);
  down.Step(true, false, 0.02f, 2.0f, 1.0f);
  EXPECT_EQ(down.state, kSpinStopped);
  EXPECT_EQ(down.spin, 0.0f);
  MiniGunSpin none;
  none.spin = 0.5f;
  none.Step(true, false, 0.02f, 2.0f, 0.0f);
  EXPECT_EQ(none.state, kSpinStopped) << "no spin-down time: stopped at once";
}

TEST(MiniGunSwitchEffect, MessageCarriesTheHashAndTheNetworkId) {
  BitStream m;
  MiniGun::WriteEmitSwitchEffect(m, 0x01020304u);
  BitStream in(m.data, m.BytesUsed());
  u8 id = 0;
  u32 hash = 0, networkId = 0;
  ASSERT_TRUE(in.ReadU8(id) && in.ReadUInt32(hash) && in.ReadUInt32(networkId));
  EXPECT_EQ(id, 164);
  EXPECT_EQ(hash, GameRpcManager::RpcHash(StringView("EmitSwitchEffect")));
  EXPECT_EQ(networkId, 0x01020304u);
  EXPECT_EQ(m.BytesUsed(), 9u);
}

class RapidFireTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
  }
  template <class T>
  T* Gun(const char* def, Car* car, T* (*as)(EngineEntity*)) {
    T* g = as(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(g, nullptr);
    if (g && car) {
      EXPECT_TRUE(car->AddPart(g));
    }
    return g;
  }
};

// The stream effects load with the gun, after the weapon's own; a gun without them loads none.
TEST_F(RapidFireTest, AutoGunPrecacheAddsItsStreamEffects) {
  const auto effects = [](const char* defName) {
    PreservedAssetSet set;
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(defName));
    EXPECT_NE(def, nullptr) << defName;
    if (def) {
      EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
    }
    return set.effects;
  };
  const auto has = [](const std::vector<u32>& v, const char* name) {
    return std::find(v.begin(), v.end(), NameTable::Intern(name)) != v.end();
  };
  const std::vector<u32> flamer = effects("Flamer");
  EXPECT_TRUE(has(flamer, "fx/flash")) << "the weapon's own effects first";
  EXPECT_TRUE(has(flamer, "fx/stream"));
  EXPECT_TRUE(has(flamer, "fx/stream_perk"));
  EXPECT_FALSE(has(effects("Auto"), "fx/stream"));
}

TEST_F(RapidFireTest, AutoGunFiresOneShotAThinkAndCarriesItsTimer) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AutoGun* gun = Gun("Auto", car, &AsAutoGun);
  ASSERT_TRUE(car && gun);
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.1f) << "600 a minute";
  gun->SetTrigger(true);
  gun->UpdateFiring(0.25f);
  EXPECT_EQ(gun->ShotsFired(), 1u) << "never two shots in one think";
  EXPECT_EQ(gun->FireTimer(), 0.0f);
  gun->UpdateFiring(0.05f);
  EXPECT_EQ(gun->ShotsFired(), 2u);
  EXPECT_FLOAT_EQ(gun->FireTimer(), 0.05f);
  gun->SetTrigger(false);
  gun->UpdateFiring(0.05f);
  EXPECT_EQ(gun->ShotsFired(), 2u);
  EXPECT_FALSE(gun->IsFiring());
  // Without a car the trigger means nothing.
  AutoGun* loose = Gun("Auto", nullptr, &AsAutoGun);
  ASSERT_NE(loose, nullptr);
  loose->SetTrigger(true);
  loose->UpdateFiring(0.25f);
  EXPECT_EQ(loose->ShotsFired(), 0u);
}

// A player's gun fires while the player holds its group's fire input and stops when it is let go: no
// command releases it. A bot's gun (no player slot) keeps the trigger it was given.
TEST_F(RapidFireTest, APlayersGunFollowsTheHeldFireInputOfItsGroup) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  AutoGun* gun = Gun("Auto", car, &AsAutoGun);
  ASSERT_TRUE(car && gun);
  ASSERT_TRUE(car->m_vehicle) << "a car without its vehicle never fires a group";
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  WeaponGroupComponentType::GetOrAdd(gun)->SetGroup(1);
  const u32 before = gun->ShotsFired();
  car->m_controlState.fireMask = 1u << 1;
  for (int i = 0; i < 10; ++i) gun->Think();
  EXPECT_TRUE(gun->TriggerHeld());
  EXPECT_GT(gun->ShotsFired(), before);
  car->m_controlState.fireMask = 1u << 2;  // another group held, this one let go
  gun->Think();
  EXPECT_FALSE(gun->TriggerHeld());
  const u32 held = gun->ShotsFired();
  for (int i = 0; i < 10; ++i) gun->Think();
  EXPECT_EQ(gun->ShotsFired(), held);
  // Without a player slot the input is not read.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, -1));
  gun->SetTrigger(true);
  car->m_controlState.fireMask = 0;
  gun->Think();
  EXPECT_TRUE(gun->TriggerHeld());
}

// The car's loops as the guns start and stop them: the loop names now playing.
std::set<std::string> g_loops;

// The firing loop plays while the gun fires, not while the car's parking brake is forced; a wrecked
// gun stops every loop it holds and is reset; a gun launching from all barrels fires them together.
TEST_F(RapidFireTest, GunsLoopsFollowFiringAndStopWhenWrecked) {
  g_loops.clear();
  GetWeaponServices().playPartLoop = [](Car&, Weapon&, const char* key) { g_loops.insert(key); };
  const auto variantLoop = GetWeaponServices().playVariantLoop;
  GetWeaponServices().playVariantLoop = [](Car&, Weapon&, const char* key, bool, f32) { g_loops.insert(key); };
  GetWeaponServices().stopPartLoop = [](Car&, Weapon&, const char* key) { g_loops.erase(key); };
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AutoGun* gun = Gun("Auto", car, &AsAutoGun);
  MiniGun* rotary = Gun("EvenRotary", car, &AsMiniGun);
  ASSERT_TRUE(car && gun && rotary);
  g_FrameTimer.gameDelta = 0.05f;
  gun->SetTrigger(true);
  rotary->SetTrigger(true);
  gun->Think();
  rotary->Think();
  EXPECT_TRUE(g_loops.count("shot_grain_sound")) << "firing: the grain loop plays";
  EXPECT_TRUE(g_loops.count("minigun_rotating_loop")) << "spinning up: the rotation loop plays";
  car->m_parkingBrakeForced = true;
  gun->Think();
  EXPECT_FALSE(g_loops.count("shot_grain_sound")) << "silent while the parking brake is forced";
  car->m_parkingBrakeForced = false;
  gun->Think();
  ASSERT_TRUE(g_loops.count("shot_grain_sound"));
  gun->OnDestroyed(DamageInfo());
  rotary->OnDestroyed(DamageInfo());
  EXPECT_TRUE(g_loops.empty()) << "a wrecked gun holds no loop";
  EXPECT_FALSE(gun->IsFiring());
  EXPECT_EQ(gun->FireTimer(), 0.0f);
  EXPECT_EQ(rotary->Spin(), 0.0f);
  EXPECT_EQ(rotary->SpinState(), kSpinStopped);

  AutoGun* volley = Gun("Volley", car, &AsAutoGun);
  ASSERT_NE(volley, nullptr);
  volley->SetTrigger(true);
  volley->UpdateFiring(0.25f);
  ASSERT_EQ(volley->ShotsFired(), 1u);
  EXPECT_EQ(volley->LastShot().fireBone, WeaponShotEffects::kAllBarrels);
  gun->SetTrigger(true);
  gun->UpdateFiring(0.25f);
  EXPECT_NE(gun->LastShot().fireBone, WeaponShotEffects::kAllBarrels) << "a plain gun fires one barrel";
  GetWeaponServices().playPartLoop = nullptr;
  GetWeaponServices().playVariantLoop = variantLoop;
  GetWeaponServices().stopPartLoop = nullptr;
}

// A flamethrower's stream and loop take the perk variant while its car's FIRE_GOD perk runs or its
// LONG_RANGE perk holds its flag; a plain gun does not. The loop carries the variant and the heat, and
// the tail sound plays as soon as the firing stops.
TEST_F(RapidFireTest, AFlamethrowerTakesItsCarsPerkVariantIntoItsLoop) {
  static std::vector<std::pair<bool, f32>> loops;
  static std::vector<std::string> sounds;
  loops.clear();
  sounds.clear();
  const WeaponServices saved = GetWeaponServices();
  GetWeaponServices().playVariantLoop = [](Car&, Weapon&, const char*, bool variant, f32 heat) {
    loops.emplace_back(variant, heat);
  };
  GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { sounds.emplace_back(key); };
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AutoGun* torch = Gun("Torch", car, &AsAutoGun);
  AutoGun* plain = Gun("Auto", car, &AsAutoGun);
  ASSERT_TRUE(car && torch && plain);
  PerkDef fireGod, longRange;
  fireGod.mechanics = PerkMechanic::FIRE_GOD;
  longRange.mechanics = PerkMechanic::LONG_RANGE;
  const f64 now = g_FrameTimer.gameTime;
  car->perk.def = &fireGod;
  car->perk.timer = now + 1.0;
  EXPECT_TRUE(AutoGunPerkVariant(true, *torch, car, now));
  EXPECT_FALSE(AutoGunPerkVariant(false, *plain, car, now)) << "not a flamethrower";
  car->perk.timer = now - 1.0;
  EXPECT_FALSE(AutoGunPerkVariant(true, *torch, car, now)) << "the perk's time is over";
  car->perk.def = &longRange;
  car->perk.active = false;
  EXPECT_FALSE(AutoGunPerkVariant(true, *torch, car, now));
  car->perk.active = true;
  EXPECT_TRUE(AutoGunPerkVariant(true, *torch, car, now));

  g_FrameTimer.gameDelta = 0.05f;
  torch->SetTrigger(true);
  torch->Think();
  ASSERT_FALSE(loops.empty());
  EXPECT_TRUE(loops.back().first) << "the loop in the perk variant";
  EXPECT_FLOAT_EQ(loops.back().second, 0.0f) << "no heat bounds: no heat";
  EXPECT_TRUE(torch->PerkVariant());
  torch->SetTrigger(false);
  torch->Think();
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "shot_tail_sound"), 1) << "the tail at the first still think";
  torch->Think();
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "shot_tail_sound"), 1) << "once";
  car->perk.def = nullptr;
  GetWeaponServices() = saved;
}

// With GREAT_SPECIAL_SHOT the rotary gun fires its first mode, and its second once the perk's counter
// reaches the threshold (the counter starts again); a gun with a firing loop plays no one-shot sound at
// full spin.
TEST_F(RapidFireTest, TheRotaryGunsPerkModeAndItsOneShotSound) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  MiniGun* gun = Gun("PerkRotary", car, &AsMiniGun);
  MiniGun* loud = Gun("LoudRotary", car, &AsMiniGun);
  ASSERT_TRUE(car && gun && loud);
  ASSERT_EQ(gun->ProjectileDescriptionCount(), 2u);
  PerkDef special;
  special.mechanics = PerkMechanic::GREAT_SPECIAL_SHOT;
  special.max_stack = 2;
  gun->SetPerk(&special);
  g_FrameTimer.gameDelta = 0.05f;
  gun->SetTrigger(true);
  gun->perk.stack = 2;
  gun->Think();
  ASSERT_EQ(gun->ShotsFired(), 1u);
  EXPECT_EQ(gun->LastShot().projectileIndex, 1) << "the counter at its threshold: the second mode";
  EXPECT_EQ(gun->perk.stack, 0) << "and the counter starts again";
  for (int i = 0; i < 3 && gun->ShotsFired() < 2u; ++i) gun->Think();
  ASSERT_EQ(gun->ShotsFired(), 2u);
  EXPECT_EQ(gun->LastShot().projectileIndex, 0) << "below it: the first mode";

  loud->SetTrigger(true);
  loud->Think();
  ASSERT_EQ(loud->ShotsFired(), 1u);
  ASSERT_GE(loud->Spin(), 1.0f);
  EXPECT_FALSE(WeaponShotEffects::FromShot(loud->LastShot()).Has(kShotOneShotSound)) << "the loop plays instead";
  gun->SetPerk(nullptr);
}

// The car's fire-rate aura shortens both guns' intervals as it does the base weapon's: 600 a minute on
// a doubled aura is 0.05 s; a loose gun takes a factor of 1.
TEST_F(RapidFireTest, TheCarsFireRateAuraJoinsBothGunsIntervals) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AutoGun* gun = Gun("Auto", car, &AsAutoGun);
  MiniGun* rotary = Gun("EvenRotary", car, &AsMiniGun);
  AutoGun* loose = Gun("Auto", nullptr, &AsAutoGun);
  ASSERT_TRUE(car && gun && rotary && loose);
  car->m_auraModifiers.fireRateMul = 2.0f;
  EXPECT_FLOAT_EQ(gun->UpdateFireInterval(), 1200.0f);
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.05f);
  EXPECT_FLOAT_EQ(rotary->UpdateFireInterval(), 1200.0f);
  EXPECT_FLOAT_EQ(rotary->ShotPeriod(), 0.05f);
  EXPECT_FLOAT_EQ(loose->UpdateFireInterval(), 600.0f);
  EXPECT_FLOAT_EQ(loose->ShotPeriod(), 0.1f);
  // A halved aura slows them; a zero one leaves the last period in place.
  car->m_auraModifiers.fireRateMul = 0.5f;
  gun->UpdateFireInterval();
  rotary->UpdateFireInterval();
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.2f);
  EXPECT_FLOAT_EQ(rotary->ShotPeriod(), 0.2f);
  car->m_auraModifiers.fireRateMul = 0.0f;
  gun->UpdateFireInterval();
  rotary->UpdateFireInterval();
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.2f);
  EXPECT_FLOAT_EQ(rotary->ShotPeriod(), 0.2f);
}

TEST_F(RapidFireTest, MiniGunWithEqualRatesWaitsForFullSpin) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  MiniGun* even = Gun("EvenRotary", car, &AsMiniGun);
  MiniGun* spun = Gun("Rotary", car, &AsMiniGun);
  ASSERT_TRUE(car && even && spun);
  EXPECT_FALSE(even->HasSpinUp());
  EXPECT_TRUE(spun->HasSpinUp());
  even->SetTrigger(true);
  spun->SetTrigger(true);
  even->UpdateSpin(0.02f);
  even->UpdateFiring(0.02f);
  spun->UpdateSpin(0.02f);
  spun->UpdateFireInterval();
  spun->UpdateFiring(0.02f);
  EXPECT_EQ(even->ShotsFired(), 0u) << "equal rates: not before full spin";
  EXPECT_EQ(spun->ShotsFired(), 1u) << "different rates: fires from the first think";
  EXPECT_EQ(spun->SpinState(), kSpinFiringUp);
  EXPECT_NEAR(spun->ShotPeriod(), 60.0f / MiniGunFireRate(600.0f, 300.0f, 0.01f), 1e-4f);
  for (u32 i = 0; i < 101; ++i) {
    even->UpdateSpin(0.02f);
    even->UpdateFiring(0.02f);
  }
  EXPECT_GT(even->ShotsFired(), 0u);
  EXPECT_EQ(even->SpinState(), kSpinFiringFull);
  EXPECT_FALSE(even->ToggleAltMode()) << "no alternate mode switching";
}

// A rotary gun with a ballistic sight answers the sight's queries by its spin: 2 while the barrels
// turn, 0 at rest or spinning down; it tells it has the sight; the local player's sight shows while it
// turns. A gun without the sight answers 0 to both.
TEST_F(RapidFireTest, MiniGunWithASightShowsItWhileItsBarrelsTurn) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  MiniGun* sighted = Gun("SightRotary", car, &AsMiniGun);
  MiniGun* plain = Gun("Rotary", car, &AsMiniGun);
  ASSERT_TRUE(car && sighted && plain);
  ArtilleryComponent* sight = ArtilleryComponentType::Get(sighted);
  ASSERT_NE(sight, nullptr);
  static Car* s_car = nullptr;
  s_car = car;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_car : nullptr; };
  EXPECT_EQ(sighted->ModeQuery(1), 1);
  EXPECT_EQ(plain->ModeQuery(1), 0);
  EXPECT_EQ(sighted->ModeQuery(0), 0) << "at rest";
  EXPECT_EQ(sighted->ModeQuery(7), 0);
  sighted->SetTrigger(true);
  plain->SetTrigger(true);
  for (int i = 0; i < 3; ++i) {
    sighted->Think();
    plain->Think();
  }
  EXPECT_NE(sighted->SpinState(), kSpinStopped);
  EXPECT_EQ(sighted->ModeQuery(0), 2) << "turning";
  EXPECT_EQ(plain->ModeQuery(0), 0) << "no sight";
  EXPECT_TRUE(sight->enabled);
  sighted->SetTrigger(false);
  sighted->Think();
  EXPECT_EQ(sighted->SpinState(), kSpinDown);
  EXPECT_EQ(sighted->ModeQuery(0), 0) << "spinning down";
  EXPECT_FALSE(sight->enabled);
  Gameplay().localPlayerSlot = nullptr;
  Gameplay().playerEntity = nullptr;
}

// A two-bone barrel model with IDLE and a 0.5 s FIRE.
struct BarrelRig {
  AnimSkeleton skeleton;
  AnimSequence idle = animtest::Sequence(kActivityIdle, 2.0f),
               fire = animtest::Sequence(FindActivity(StringView("FIRE")), 0.5f);
  AnimModel model{skeleton};
  BarrelRig() {
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("barrels"), 0, BoneTransform{});
    model.AddSequence(&idle);
    model.AddSequence(&fire);
  }
};

// An accelerating gun's barrels speed up with the spin and each shot's FIRE fits one interval; a gun
// without spin-up cannot accelerate and turns its barrels with its own FIRE at a steady speed.
TEST_F(RapidFireTest, AcceleratedMiniGunSpeedsItsBarrelsWithTheSpin) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  MiniGun* fast = Gun("FastRotary", car, &AsMiniGun);
  MiniGun* steady = Gun("FastEvenRotary", car, &AsMiniGun);
  ASSERT_TRUE(car && fast && steady);
  EXPECT_TRUE(fast->AnimAcceleration());
  EXPECT_FALSE(steady->AnimAcceleration()) << "equal rates: no spin-up, no acceleration";
  BarrelRig rig;
  fast->SetAnimationModel(&rig.model);
  steady->SetAnimationModel(&rig.model);
  EXPECT_TRUE(fast->BaseActivity());
  EXPECT_FALSE(steady->BaseActivity()) << "its barrels turn with its own FIRE";
  fast->SetTrigger(true);
  for (u32 i = 0; i < 50; ++i) fast->UpdateSpin(0.02f);
  ASSERT_NEAR(fast->Spin(), 0.5f, 1e-4f);
  fast->UpdateAnimation();
  EXPECT_NEAR(fast->AnimationSpeed(), 2.0f, 1e-3f) << "k = 2 at half spin";
  fast->UpdateFireInterval();
  fast->StartActivity(FindActivity(StringView("FIRE")), false);
  fast->PlayShotAnimation(WeaponShotEffects{});
  EXPECT_NEAR(fast->PlaybackRate(), 0.5f / fast->ShotPeriod(), 1e-3f);
  steady->SetTrigger(true);
  steady->UpdateSpin(0.02f);
  steady->UpdateAnimation();
  EXPECT_FLOAT_EQ(steady->AnimationSpeed(), 1.0f);
  EXPECT_EQ(steady->CurrentActivity(), FindActivity(StringView("FIRE"))) << "spinning: its own FIRE turns";
}

TEST(AutoGunIdle, AFrameControlledIdleShowsTheSpentClip) {
  const struct {
    bool refilling;
    u32 capacity, left;
    i32 frame;
  } cases[] = {
      {false, 10, 3, 7},   // seven of ten spent
      {false, 10, 10, 0},  // a full clip
      {false, 10, 0, 0},   // none left
      {true, 10, 3, 0},    // refilling
      {false, 0, 5, -1},   // no clip: the clock runs it
      {false, 10, 12, 0},  // more left than it holds
  };
  for (const auto& c : cases)
    EXPECT_EQ(AutoGunIdleFrame(c.refilling, c.capacity, c.left), c.frame) << c.capacity << " " << c.left;
}

TEST(MiniGunCooldown, TheCooldownEndsAsTheHeatClears) {
  const struct {
    f32 seconds, heat, cool, rate;
  } cases[] = {
      {2.0f, 50.0f, 10.0f, 0.4f},  // 5 s to cool: a 2 s sequence at 0.4
      {2.0f, 10.0f, 10.0f, 2.0f},
      {0.0f, 50.0f, 10.0f, 1.0f},  // no sequence
      {2.0f, 0.0f, 10.0f, 1.0f},   // cool already
      {2.0f, 50.0f, 0.0f, 1.0f},   // no cooling
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(MiniGunCooldownPlaybackRate(c.seconds, c.heat, c.cool), c.rate) << c.seconds << " " << c.heat;
}

// A sequence of `keys` key frames that its owner positions.
AnimSequence FrameSequence(EActivity activity, u32 keys) {
  AnimSequence s = animtest::Sequence(activity, 1.0f);
  s.keyCount = keys;
  s.keys.Resize(keys * s.boneCount);
  s.controlKind = AnimSequence::kAnimControlFrame;
  return s;
}

// The clip gun's frame-controlled IDLE stands at the spent part of the clip and the clock does not
// move it; refilling puts it at 0.
TEST_F(RapidFireTest, AutoGunHoldsItsFrameControlledIdleAtTheSpentClip) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AutoGun* gun = Gun("Auto", car, &AsAutoGun);
  ASSERT_TRUE(car && gun);
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  skeleton.AddBone(StringView("clip"), 0, BoneTransform{});
  AnimSequence idle = FrameSequence(kActivityIdle, 11), turn = animtest::Sequence(FindActivity(StringView("RELOAD")), 5.0f),
               close = animtest::Sequence(kActivityClose, 1.0f);
  AnimModel model{skeleton};
  for (const AnimSequence* q : {&idle, &turn, &close}) model.AddSequence(q);
  gun->SetAnimationModel(&model);
  AmmoStore& ammo = gun->Ammo();
  ammo.refilling = false;
  ammo.clipCapacity = 10;
  ammo.clip = 3;
  gun->UpdateAnimation();
  ASSERT_EQ(gun->CurrentActivity(), kActivityIdle);
  ASSERT_TRUE(gun->IsCurrentSequenceFrameControlled());
  EXPECT_NEAR(gun->Controller()->Time(), 0.7f, 1e-5f) << "frame 7 of 0..10";
  gun->ThinkFor(0.25f);
  EXPECT_NEAR(gun->Controller()->Time(), 0.7f, 1e-5f) << "held where it was put";
  ammo.clip = 9;
  gun->UpdateAnimation();
  EXPECT_NEAR(gun->Controller()->Time(), 0.1f, 1e-5f);
  ammo.clipCapacity = 0;
  gun->UpdateAnimation();
  EXPECT_FALSE(gun->Controller()->Held()) << "no clip: the clock runs it";
  gun->ThinkFor(0.25f);
  EXPECT_GT(gun->Controller()->Time(), 0.1f + 0.2f);
  gun->StartActivity(kActivityClose, false);
  EXPECT_FALSE(gun->SetCurrentSequencePosition(0.5f)) << "a sequence the clock runs cannot be positioned";
  EXPECT_FALSE(gun->Controller()->Held());
}

// The rotary gun's animation branches: an accelerating gun's frame-controlled sequence stands at the
// spin; a mode-switching gun turns with its mode's FIRE while it spins; overheated, COOLDOWN plays so
// that it ends as the heat clears.
TEST_F(RapidFireTest, MiniGunAnimatesItsSpinItsModeAndItsCooldown) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  MiniGun* fast = Gun("FastRotary", car, &AsMiniGun);
  MiniGun* switching = Gun("SwitchRotary", car, &AsMiniGun);
  ASSERT_TRUE(car && fast && switching);
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  skeleton.AddBone(StringView("barrels"), 0, BoneTransform{});
  const EActivity kFire = FindActivity(StringView("FIRE")), kCooldown = FindActivity(StringView("COOLDOWN"));
  AnimSequence idle = FrameSequence(kActivityIdle, 11), fire = animtest::Sequence(kFire, 0.5f),
               cooldown = animtest::Sequence(kCooldown, 2.0f);
  AnimModel model{skeleton};
  for (const AnimSequence* q : {&idle, &fire, &cooldown}) model.AddSequence(q);
  fast->SetAnimationModel(&model);
  switching->SetAnimationModel(&model);

  fast->StartActivity(kActivityIdle, true);
  fast->SetTrigger(true);
  for (u32 i = 0; i < 50; ++i) fast->UpdateSpin(0.02f);
  fast->UpdateAnimation();
  EXPECT_NEAR(fast->Controller()->Time(), fast->Spin(), 1e-4f) << "the frame-controlled IDLE stands at the spin";

  switching->UpdateAnimation();
  EXPECT_EQ(switching->CurrentActivity(), kActivityIdle) << "at rest";
  switching->SetTrigger(true);
  switching->UpdateSpin(0.02f);
  ASSERT_NE(switching->SpinState(), kSpinStopped);
  switching->UpdateAnimation();
  EXPECT_EQ(switching->CurrentActivity(), kFire) << "mode 0 turns with FIRE while it spins";

  fast->SetTrigger(false);
  WeaponHeat& heat = fast->Heat();
  heat.enabled = true;
  heat.coolStill = heat.coolFast = 10.0f;
  heat.heat = 50.0f;
  heat.overheated = 1;
  ASSERT_GT(heat.CoolRate(), 0.0f);
  fast->UpdateAnimation();
  EXPECT_EQ(fast->CurrentActivity(), kCooldown);
  EXPECT_NEAR(fast->PlaybackRate(), MiniGunCooldownPlaybackRate(2.0f, 50.0f, heat.CoolRate()), 1e-4f);
  EXPECT_NE(fast->PlaybackRate(), 1.0f);
}

// A rotating clip: FIRE_LAST empties it with the clip loop running, RELOAD runs while the clip refills,
// CLOSE starts once the refill has no more left than CLOSE lasts, and IDLE follows. Without a clip
// animation a gun that locks on overheat is CLOSE while overheated.
TEST_F(RapidFireTest, AutoGunAnimatesItsClipThroughTheRefill) {
  g_loops.clear();
  GetWeaponServices().playPartLoop = [](Car&, Weapon&, const char* key) { g_loops.insert(key); };
  const auto variantLoop = GetWeaponServices().playVariantLoop;
  GetWeaponServices().playVariantLoop = [](Car&, Weapon&, const char* key, bool, f32) { g_loops.insert(key); };
  GetWeaponServices().stopPartLoop = [](Car&, Weapon&, const char* key) { g_loops.erase(key); };
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AutoGun* gun = Gun("Auto", car, &AsAutoGun);
  AutoGun* locking = Gun("LockingAuto", car, &AsAutoGun);
  ASSERT_TRUE(car && gun && locking);
  const EActivity reload = FindActivity(StringView("RELOAD")), fireLast = FindActivity(StringView("FIRE_LAST"));
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  skeleton.AddBone(StringView("clip"), 0, BoneTransform{});
  AnimSequence idle = animtest::Sequence(kActivityIdle, 2.0f), last = animtest::Sequence(fireLast, 0.2f),
               turn = animtest::Sequence(reload, 5.0f), close = animtest::Sequence(kActivityClose, 1.0f);
  AnimModel clipModel{skeleton}, lockModel{skeleton};
  for (const AnimSequence* q : {&idle, &last, &turn, &close}) clipModel.AddSequence(q);
  for (const AnimSequence* q : {&idle, &close}) lockModel.AddSequence(q);
  gun->SetAnimationModel(&clipModel);
  locking->SetAnimationModel(&lockModel);

  AmmoStore& ammo = gun->Ammo();
  ammo.refilling = true;
  ammo.refillProgress = 1.0f;
  ammo.currentRefillDuration = 3.0f;
  gun->StartActivity(fireLast, false);
  gun->UpdateAnimation();
  EXPECT_TRUE(g_loops.count("autogun_reload_clip_rotating_loop")) << "the clip turns while it empties";
  gun->ThinkFor(0.3f);  // FIRE_LAST ends
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), reload);
  ammo.refillProgress = 0.5f;  // 1.5 s left, CLOSE lasts 1 s
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), reload);
  ammo.refillProgress = 0.3f;  // 0.9 s left
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), kActivityClose);
  EXPECT_FALSE(g_loops.count("autogun_reload_clip_rotating_loop"));
  ammo.refilling = false;
  gun->ThinkFor(1.1f);
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), kActivityIdle);

  locking->Heat().overheated = 1;
  locking->UpdateAnimation();
  EXPECT_EQ(locking->CurrentActivity(), kActivityClose);
  locking->Heat().overheated = 0;
  locking->UpdateAnimation();
  EXPECT_EQ(locking->CurrentActivity(), kActivityIdle);
  GetWeaponServices().playPartLoop = nullptr;
  GetWeaponServices().playVariantLoop = variantLoop;
  GetWeaponServices().stopPartLoop = nullptr;
}

// The rotation effect sits on each rotation bone the model has and follows the spin; a wrecked gun
// stops them.
// The effects get items whose parameters can be read; the library outlives the level's teardown.
class RotaryEffectsTest : public RapidFireTest {
 protected:
  particletest::FakeParticles particles;
};

TEST_F(RotaryEffectsTest, MiniGunRotationEffectsSitOnTheirBonesAndFollowTheSpin) {
  particles.Add("fx/barrel_spin", true);
  RenderModel model;
  for (const char* bone : {"root", "rotation_fx_01", "barrel", "rotation_fx_03"})
    model.boneNames.PushBack(NameTable::Intern(bone));
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  MiniGun* gun = AsMiniGun(Make("SpinningRotary", At(Vec3(0, 2, 0)), &model));
  ASSERT_TRUE(car && gun);
  ASSERT_TRUE(car->AddPart(gun));
  gun->SetTrigger(true);
  g_FrameTimer.gameDelta = 0.5f;
  gun->Think();  // the model came after the spawn: made once it is there
  ASSERT_EQ(gun->RotationEffectCount(), 2u) << "one on each rotation bone of the model";
  EffectEntity* first = EffectEntity::FromHandle(gun->RotationEffect(0));
  EffectEntity* second = EffectEntity::FromHandle(gun->RotationEffect(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Parent(), gun);
  EXPECT_EQ(first->RequestedEffect(), NameTable::Intern("fx/barrel_spin"));
  EXPECT_NEAR(gun->Spin(), 0.25f, 1e-6f);
  EXPECT_NEAR(first->GetFirstUserParam(), 0.25f, 1e-6f);
  EXPECT_NEAR(second->GetFirstUserParam(), 0.25f, 1e-6f);
  gun->OnDestroyed(DamageInfo());
  EXPECT_FALSE(first->IsPlaying());
  EXPECT_FALSE(second->IsPlaying());
  g_FrameTimer.gameDelta = 0.0f;
}

// The alternate mode's aim marker by name, in any case; a name of no marker gives none (0); the glow's
// mechanics by "control_animated_mock_on_heating".
TEST_F(RapidFireTest, MiniGunAltAimTypeByName) {
  MiniGun* aimed = Gun("AimedRotary", nullptr, &AsMiniGun);
  MiniGun* misaimed = Gun("MisaimedRotary", nullptr, &AsMiniGun);
  ASSERT_TRUE(aimed && misaimed);
  EXPECT_EQ(aimed->AltAimType(), 2);
  EXPECT_EQ(misaimed->AltAimType(), 0);
  EXPECT_EQ(aimed->GetHudAimType(), aimed->GetAimType()) << "no mode switching: the gun's own marker";
  EXPECT_EQ(aimed->EmissionMechanics(), kEmissionHeat) << "its glow follows the heat";
  EXPECT_EQ(misaimed->EmissionMechanics(), kEmissionNone);
}

TEST_F(RapidFireTest, AmbivalentGunQueuesAUseAndRefusesItOnCooldown) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AmbivalentGun* gun = Gun("TwoWay", car, &AsAmbivalentGun);
  ASSERT_TRUE(car && gun);
  EXPECT_TRUE(gun->Use());
  EXPECT_TRUE(gun->ShotQueued());
  EXPECT_FALSE(gun->Use()) << "one queued shot at a time";
  gun->Think();
  EXPECT_EQ(gun->ShotsFired(), 1u);
  EXPECT_FALSE(gun->ShotQueued());
  ASSERT_TRUE(gun->IsCoolingDown());
  const f64 notified = gun->LastNotifiedTime();
  g_FrameTimer.gameTime += 0.1;
  EXPECT_FALSE(gun->Use()) << "refused while the cooldown runs";
  EXPECT_GT(gun->LastNotifiedTime(), notified) << "and the refusal is reported";
  EXPECT_FALSE(gun->ShotQueued());
  AmbivalentGun* loose = Gun("TwoWay", nullptr, &AsAmbivalentGun);
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->Use()) << "no car";
}

// The car's fire command reaches both ways of the two-way gun: the press is its use (a shot queued
// through the car's part activation) and the held key its trigger. A second press while the cooldown
// runs is refused and reported; a wreck forgets its queued and scheduled shots.
TEST_F(RapidFireTest, AmbivalentGunTakesTheCarsPressAsItsUse) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AmbivalentGun* gun = Gun("TwoWay", car, &AsAmbivalentGun);
  ASSERT_TRUE(car && gun && CarWeapons().fire);
  CarWeapons().fire(*car, *gun, true);
  EXPECT_TRUE(gun->ShotQueued()) << "the press went through the car's part activation";
  EXPECT_TRUE(gun->TriggerHeld()) << "and the held key is its trigger";
  gun->Think();
  EXPECT_EQ(gun->ShotsFired(), 1u) << "the queued shot and the trigger make one shot";
  EXPECT_DOUBLE_EQ(gun->NextAutomaticShot(), 10.0 + gun->ShotPeriod());
  ASSERT_TRUE(gun->IsCoolingDown());
  const f64 notified = gun->LastNotifiedTime();
  g_FrameTimer.gameTime += 0.1;
  CarWeapons().fire(*car, *gun, true);
  EXPECT_FALSE(gun->ShotQueued());
  EXPECT_GT(gun->LastNotifiedTime(), notified) << "the refused press is reported";
  CarWeapons().fire(*car, *gun, false);
  EXPECT_FALSE(gun->TriggerHeld());
  EXPECT_FALSE(gun->ShotQueued()) << "a release uses nothing";

  AmbivalentGun* other = Gun("TwoWay", car, &AsAmbivalentGun);
  ASSERT_NE(other, nullptr);
  car->OnPartActivated(*other, 0, 1);
  EXPECT_TRUE(other->ShotQueued()) << "any activation of the part is a use";
  other->SetTrigger(true);
  other->Think();
  ASSERT_NE(other->NextAutomaticShot(), 0.0);
  other->Use();
  other->OnDestroyed(DamageInfo());
  EXPECT_FALSE(other->ShotQueued());
  EXPECT_EQ(other->NextAutomaticShot(), 0.0);
}

// A gun its own AI drives answers only the AI's fire request: the car's press is no use of it and the
// held key no trigger, so with the AI not firing nothing goes off. The same guns without the AI fire.
TEST_F(RapidFireTest, AGunOnItsOwnFireRequestIgnoresTheCarsKey) {
  const struct {
    const char* def;
    bool ownRequest;
  } cases[] = {{"TwoWay", false}, {"AiTwoWay", true}, {"Auto", false}, {"AiAuto", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    Weapon* gun = AsWeapon(Make(c.def, At(Vec3(0, 2, 0)), nullptr));
    ASSERT_TRUE(car && gun && CarWeapons().fire);
    ASSERT_TRUE(car->AddPart(gun));
    EXPECT_EQ(gun->UsesOwnFireRequest(), c.ownRequest);
    if (AmbivalentGun* two = AsAmbivalentGun(gun)) {
      const f64 notified = two->LastNotifiedTime();
      EXPECT_EQ(two->Use(), !c.ownRequest);
      EXPECT_EQ(two->ShotQueued(), !c.ownRequest);
      EXPECT_EQ(two->LastNotifiedTime(), notified) << "a use it never takes is not a refusal";
    }
    CarWeapons().fire(*car, *gun, true);
    EXPECT_FALSE(gun->OwnFireRequest());
    EXPECT_EQ(gun->FireRequested(), !c.ownRequest);
    for (int i = 0; i < 5; ++i) {
      g_FrameTimer.gameTime += 0.02;
      gun->Think();
    }
    EXPECT_EQ(gun->ShotsFired() > 0, !c.ownRequest);
  }
}

// Once nothing else runs the two-way gun is back in its looped IDLE.
TEST_F(RapidFireTest, AmbivalentGunReturnsToIdle) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  AmbivalentGun* gun = Gun("TwoWay", car, &AsAmbivalentGun);
  ASSERT_TRUE(car && gun);
  BarrelRig rig;
  gun->SetAnimationModel(&rig.model);
  const EActivity fire = FindActivity(StringView("FIRE"));
  gun->StartActivity(fire, false);
  gun->Think();
  EXPECT_EQ(gun->CurrentActivity(), fire) << "a running FIRE is left alone";
  gun->ThinkFor(0.6f);
  gun->Think();
  EXPECT_EQ(gun->CurrentActivity(), kActivityIdle);
  gun->ThinkFor(2.5f);
  EXPECT_FALSE(gun->IsActivityFinished()) << "looped";
}

// The gravity gun's decisions over a press held for `thinks` frames of 0.1 s from t = 10.
struct GravityRun {
  GravityGunLogic logic;
  GravityGunInputs in;
  bool pullOn = false;
  GravityGunActions Think(bool pressed) {
    in.pressed = pressed;
    const GravityGunActions a = logic.Step(in, pullOn);
    if (a.pullSwitch >= 0) pullOn = a.pullSwitch == 1;
    in.now += 0.1;
    return a;
  }
};
GravityRun PushPullGun() {
  GravityRun r;
  r.in.now = 10.0;
  r.in.hasCar = r.in.ready = r.in.canPush = r.in.canPull = true;
  r.in.chargingTime = 1.0f;
  r.logic.startPullFraction = 0.5f;
  r.logic.trappedChargingTime = 2.0f;
  r.logic.pullCooldownTime = 3.0f;
  return r;
}

TEST(GravityGunDecisions, TapPushesAtFullStrength) {
  GravityRun r = PushPullGun();
  GravityGunActions a = r.Think(true);
  EXPECT_TRUE(r.logic.charging);
  EXPECT_LT(a.pushStrength, 0.0f) << "held: no push yet";
  EXPECT_EQ(a.pullSwitch, 0) << "not pulling before the start fraction";
  a = r.Think(false);
  EXPECT_FLOAT_EQ(a.pushStrength, 1.0f);
  EXPECT_TRUE(a.startCooldown);
  EXPECT_FALSE(r.logic.charging);
}

TEST(GravityGunDecisions, HoldPullsAndATrapIsHeldThenThrown) {
  GravityRun r = PushPullGun();
  GravityGunActions a;
  for (u32 i = 0; i < 6 && !r.pullOn; ++i) a = r.Think(true);
  EXPECT_TRUE(r.pullOn) << "the emitter pulls once half the charge is done";
  EXPECT_LE(r.logic.ChargeProgress(r.in.now - 0.1, 1.0f), 0.5f);
  // The pull traps a target: the charge ends, the cooldown starts and the target is held.
  r.in.trapped = true;
  a = r.Think(true);
  EXPECT_TRUE(a.startCooldown);
  EXPECT_TRUE(r.logic.pullingHold);
  EXPECT_FALSE(r.logic.charging);
  // A new charge throws it with the share of its charge done.
  r.in.now += 0.5;
  a = r.Think(true);
  EXPECT_TRUE(r.logic.pushTrappedMode);
  EXPECT_DOUBLE_EQ(r.logic.chargeEnd, r.in.now - 0.1 + 2.0);
  for (u32 i = 0; i < 4; ++i) a = r.Think(true);
  a = r.Think(false);
  EXPECT_NEAR(a.pushStrength, 0.5f / 2.0f + 0.0f, 0.06f) << "released after a quarter of the throw's charge";
  EXPECT_TRUE(a.startCooldown);
  // The target gone: the hold ends and the pull cooldown starts.
  r.in.trapped = false;
  r.Think(false);
  EXPECT_FALSE(r.logic.pullingHold);
  EXPECT_GT(r.logic.pullCooldownEnd, r.in.now);
}

TEST(GravityGunDecisions, EdgeCases) {
  // Charge time 0: the emitter never pulls, r is 0.
  GravityRun zero = PushPullGun();
  zero.in.chargingTime = 0.0f;
  const GravityGunActions z = zero.Think(true);
  EXPECT_EQ(z.pullSwitch, -1);
  EXPECT_EQ(zero.logic.ChargeProgress(zero.in.now, 0.0f), 0.0f);
  // Start fraction 1: the pull begins with the charge, so a tap no longer pushes at full strength.
  GravityRun eager = PushPullGun();
  eager.logic.startPullFraction = 1.0f;
  EXPECT_EQ(eager.Think(true).pullSwitch, 1);
  const GravityGunActions tap = eager.Think(false);
  EXPECT_LT(tap.pushStrength, 0.0f);
  EXPECT_GT(eager.logic.pullCooldownEnd, eager.in.now) << "a pull ended without a trap: the pull cooldown";
  // A new charge during the pull cooldown pushes at once at full strength.
  const GravityGunActions now = eager.Think(true);
  EXPECT_FLOAT_EQ(now.pushStrength, 1.0f);
  // Pull only: never pushes, and its pull's end starts the weapon cooldown.
  GravityRun pull = PushPullGun();
  pull.in.canPush = false;
  pull.Think(true);
  const GravityGunActions end = pull.Think(false);
  EXPECT_LT(end.pushStrength, 0.0f);
  EXPECT_TRUE(end.startCooldown);
}

}  // namespace
}  // namespace Game_Weapons_RapidFireGuns_test
