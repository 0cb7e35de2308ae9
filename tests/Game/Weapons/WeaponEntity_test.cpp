// Weapons as parts of cars in a running game logic: the definition read at spawn, the AI-driven
// test, the car's ammunition pools, the refund timer, the heat contributors of the other parts, the
// emission mechanics, the car's fire groups, the snapshot record between two copies and the
// notifications a client copy receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "GameShared/CarHeroDef.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarModifiers.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponPerkAnswers.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Car/CarPartStateQueries.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Weapons_WeaponEntity_test {
namespace {

const char* const kWeaponDefs = R"(
Def.TestGun = { class = "Weapon", fire_rate = 600, ammo = 10 }
Def.SecondGun = { class = "Weapon", secondary_weapon = true }
Def.InnateGun = { class = "Weapon", innate_ai = true, ai_aim_highlight_duration = 2 }
Def.WideGun = { class = "Weapon", max_yaw = 200, zero_pitch = 95, max_deployed_entities = 9 }
Def.NarrowGun = { class = "Weapon", max_yaw = -5, max_pitch = -10, min_pitch = 20, max_deployed_entities = -3 }
Def.FixedGun = { class = "Weapon", fixed_barrel = true, max_yaw = 90, pitch_coef = 2 }
Def.BothKeys = { class = "Weapon", ammo = 5, deploy_ammo = 2 }
Def.RocketGun = { class = "Weapon", car_ammo_type = "rocket" }
Def.AmmoCar = { class = "Car", car_ammo = { rocket = { max = 3, starting = 3 }, bullet = { max = -4, starting = 2 } },
               physics = { mass = 1500 } }
Def.RefundGun = { class = "Weapon", ammo = 10, ammo_refund_time = 2, ammo_refund_time_mul = 0.5,
                  ammo_refund_time_max = 5 }
Def.HotGun = { class = "Weapon", heat_inc = 10, heat_max = 25, heat_dec = 5, control_animated_mock_on_cooldown = true,
               shooting_cooldown = 1 }
Def.HeatModule = { class = "CarPart", heat_inc_mul = 0.2 }
Def.LimitedTurret = { class = "Weapon", innate_ai = true, min_yaw = -90, max_yaw = 90, rot_speed = 600,
                      spread_rot_inc = 0.1, spread_stat_max = 70 }
Def.FreeTurret = { class = "Weapon", innate_ai = true, rot_speed = 60 }
Def.SwiftCar = { class = "Car", weapon_rotation_speed_add = 30, physics = { material = "Default", mass = 1500 } }
Def.Clip64 = { class = "Weapon", ammo = 640, clip_capacity = 64, one_ammo_is_clip = false, ammo_refill_time = 1 }
Def.UnlimitedRefund = { class = "Weapon", ammo_refund_time = 1, ammo_refund_time_max = 5 }
Def.SpreadGun = { class = "Weapon", fire_rate = 120, spread_stat = 2, spread_stat_max = 10, spread_inc = 3,
                  spread_dec = 4 }
Def.AimGun = { class = "Weapon", ui_aim_type = "tank" }
Def.BuffGun = { class = "Weapon", rot_speed_high_speed_mul = 0.5, shooting_cooldown_mul_weapons_health = 0.2,
                ui_aim_type = "Target_Lock" }
Def.SpeedBuffPart = { class = "CarPart", max_speed_for_buff = 80, min_speed_for_buff = 20 }
Def.SlowBuffPart = { class = "CarPart", max_speed_for_buff = 20, min_speed_for_buff = 80, ui_aim_type = "" }
Def.PowerBuffPart = { class = "CarPart", perk_engine_power_divider = 2, perk_engine_power_degree = 1 }
Def.HalfPowerPart = { class = "CarPart", perk_engine_power_divider = 2 }
Def.ShortGun = { class = "Weapon", fire_restriction_trace_length = 1, ui_aim_type = "no_such_marker" }
Def.Flash = { class = "CarPart", color = "255 128 0", rad = 3, time = 0.001, flicker = "zazm", power = 2 }
Def.BadFlash = { class = "CarPart", color = "no colour at all" }
Def.FlashGun = { class = "Weapon", muzzleflash = "Flash", perk_muzzleflash = "BadFlash", shell_def = "Flash",
                 special_shell_def = "Missing", shell_impulse = 4, turn_sound = "turn" }
Def.QuietGun = { class = "Weapon", hud_need_show_sticky_bomb_aura_progress = false }
Def.NoBoxGun = { class = "Weapon", check_restriction_overlap = true, projectile = "Missing" }
Def.Looping = { class = "Weapon", projectile = "Looping", shot_effect = "fx/shot", overheat_effect = "fx/hot",
                special_params = { { projectile = "9bad" }, { projectile = "FlashGun" } } }
Def.BurstGun = { class = "Weapon", burst_size = 3, fire_rate = 60 }
Def.BarrelsGun = { class = "Weapon", ammo = 5, launch_projectiles_from_all_barrels = true }
Def.SchemeGun = { class = "Weapon", ammo = 3, predeploy_special_scheme = true }
Def.DrumScheme = { class = "Weapon", ammo = 6, clip_capacity = 3, one_ammo_is_clip = false,
                   single_pre_deploy_revolver_scheme = true }
Def.ReloadingDeployer = { class = "Weapon", ammo = 5, reload_on_destruction_deployed_entities = true }
Def.PlainReloadGun = { class = "Weapon", ammo = 60, clip_capacity = 30, one_ammo_is_clip = false,
                       ammo_refill_time = 3, reload_sound_adjust = false }
Def.SpellGun = { class = "Weapon", spell = "Sting", spell2 = "Slow" }
Def.ScatterPerkGun = { class = "Weapon", ammo = 10, pellet_count = 3 }
Def.ModeGun = { class = "Weapon", ammo = 10, heat_inc = 10, heat_max = 50 }
Def.TallySlug = { class = "Tracer" }
Def.TallyRail = { class = "Weapon", ammo = 10, projectile = "TallySlug" }
Def.TallySpiralShell = { class = "ProjectileSpiral" }
Def.TallySpiral = { class = "Weapon", ammo = 10, projectile = "TallySpiralShell" }
Def.TallyFlakShell = { class = "Projectile", pellet_def = "TallySlug" }
Def.TallyFlak = { class = "Weapon", ammo = 10, projectile = "TallyFlakShell" }
Def.TallyPlainShell = { class = "Projectile", pellet_def = "" }
Def.TallyPlain = { class = "Weapon", ammo = 10, projectile = "TallyPlainShell" }
Def.ClipGun = { class = "Weapon", ammo = 60, clip_capacity = 30, one_ammo_is_clip = false, ammo_refill_time = 3,
                rot_speed = 90 }
)";

struct SoundLog {
  std::vector<std::string> played;
};
SoundLog g_sounds;

class WeaponEntity : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kWeaponDefs);
    StartYard();
    g_sounds = SoundLog{};
    GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { g_sounds.played.push_back(key); };
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    sv_weaponAi.SetInt(1);
    CarFixture::TearDown();
  }
  // Frames whose think pass reads the game time step and a new frame number.
  static void ThinkFrames(u32 count) {
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    for (u32 i = 0; i < count; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, false);
    }
    g_FrameTimer.gameDelta = 0.0f;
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

// The battle's tally names a weapon by what its main shot does: one that resolves at once (a tracer
// definition), a spiral, a shell that lets out sub-shots; a shell without a sub-shot definition counts
// for the weapon's class as any plain shell does.
TEST_F(WeaponEntity, TheTallyFamilyFollowsTheMainShot) {
  struct Case {
    const char* def;
    const char* family;
  } cases[] = {{"TallyRail", "InstantShot"}, {"TallySpiral", "Spiral"}, {"TallyFlak", "SubShot"}};
  for (const Case& c : cases) {
    Weapon* w = Gun(c.def);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WeaponTallyFamilyOf(*w), FamilyTally::WeaponFamily(c.family)) << c.def;
  }
  Weapon* plain = Gun("TallyPlain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(WeaponTallyFamilyOf(*plain), WeaponTallyFamilyOf(*Gun("TestGun")));
}

TEST_F(WeaponEntity, DefinitionAtSpawn) {
  EXPECT_EQ(WeaponGroupComponent::GetGroup(Gun("TestGun")), 1u);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(Gun("SecondGun")), 2u);
  Weapon* innate = Gun("InnateGun");
  EXPECT_EQ(WeaponGroupComponent::GetGroup(innate), 6u);
  EXPECT_TRUE(innate->IsAiDriven());
  EXPECT_TRUE(innate->NetLayout().highlight);

  const WeaponRotationLimits wide = Gun("WideGun")->RotationLimits();
  EXPECT_EQ(wide.maxYaw, 180.0f);
  EXPECT_EQ(wide.minYaw, -180.0f);
  EXPECT_EQ(wide.zeroPitch, 89.0f);
  EXPECT_EQ(wide.maxPitch, 89.0f);
  EXPECT_EQ(wide.minPitch, -40.0f);
  EXPECT_EQ(Gun("WideGun")->MaxDeployedEntities(), 4u);
  Weapon* narrow = Gun("NarrowGun");
  EXPECT_EQ(narrow->RotationLimits().maxYaw, 0.0f);
  EXPECT_EQ(narrow->RotationLimits().minYaw, 0.0f);    // its default -max yaw, 5, clamped to 0
  EXPECT_EQ(narrow->RotationLimits().maxPitch, 0.0f);  // raised to the zero pitch
  EXPECT_EQ(narrow->RotationLimits().minPitch, 0.0f);  // lowered to it
  EXPECT_EQ(narrow->MaxDeployedEntities(), 0u);
  const WeaponRotationLimits fixed = Gun("FixedGun")->RotationLimits();
  EXPECT_EQ(fixed.maxYaw, 0.0f);
  EXPECT_EQ(fixed.minPitch, 0.0f);
  EXPECT_EQ(fixed.pitchCoef, 1.0f);  // not read with a fixed barrel
  EXPECT_EQ(Gun("FixedGun")->GetRotationSpeed(), 0.0f);

  EXPECT_STREQ(Gun("BothKeys")->GetAmmoKey(), "deploy_ammo");
  EXPECT_STREQ(Gun("TestGun")->GetAmmoKey(), "ammo");
  EXPECT_FALSE(Gun("TestGun")->HasLimitedAmmo() == false);
  EXPECT_FLOAT_EQ(Gun("TestGun")->ShotPeriod(), 0.1f);
}

TEST_F(WeaponEntity, AiDrivenByTheConsoleVariable) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("TestGun", car);
  Weapon* loose = Gun("TestGun");
  struct Case {
    i32 mode;
    u8 carClass;
    bool onCar, loose;
  } cases[] = {
      {0, 1, false, false},  // 0: none
      {2, 0, true, true},    // 2: every weapon, with a car or not
      {1, 0, false, false},  // 1: a plain design's weapons are the player's
      {1, 1, true, false},   // 1: a leviathan design's are the AI's
  };
  for (const Case& c : cases) {
    sv_weaponAi.SetInt(c.mode);
    car->m_carClass = c.carClass;
    EXPECT_EQ(gun->IsAiDriven(), c.onCar) << c.mode << " " << int(c.carClass);
    EXPECT_EQ(loose->IsAiDriven(), c.loose) << c.mode;
  }
  car->m_carClass = 0;
}

TEST_F(WeaponEntity, CarPoolsFeedTheCarKinds) {
  Car* car = AsCar(Make("AmmoCar", At(Vec3(0, 1, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->m_script.ammoMax[kCarAmmoRocket], 3);
  EXPECT_EQ(car->m_script.ammo[kCarAmmoBullet], 0);  // a negative entry is 0
  Weapon* gun = Gun("RocketGun", car);
  EXPECT_EQ(gun->Ammo().GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(gun->Ammo().Consume());
  EXPECT_EQ(car->m_script.ammo[kCarAmmoRocket], 0);
  EXPECT_FALSE(gun->Ammo().Consume());
  EXPECT_FALSE(gun->HasAmmo());
  EXPECT_FALSE(gun->IsReadyToFire());
  ASSERT_TRUE(car->RemovePart(gun));
  if (gun->Parent()) gun->Parent()->DetachChild(gun);
  EXPECT_EQ(gun->Ammo().GetCount(), 0);  // detached: no pool
}

TEST_F(WeaponEntity, RefundTimesGrowToTheirMaximum) {
  Weapon* gun = Gun("RefundGun");
  gun->Ammo().count = 2;
  std::vector<f32> durations;
  f32 last = 0.0f;
  for (int frame = 0; frame < 30 * 40 && durations.size() < 4; ++frame) {
    gun->UpdateAmmoRefund(1.0f, 1.0f / 30.0f);
    const f32 d = gun->GetRefundDuration();
    if (d > 0.0f && last == 0.0f) durations.push_back(d);
    last = d;
  }

  ASSERT_EQ(durations.size(), 4u);
  EXPECT_FLOAT_EQ(durations[0], 2.0f);
  EXPECT_FLOAT_EQ(durations[1], 3.0f);
  EXPECT_FLOAT_EQ(durations[2], 4.5f);
  EXPECT_FLOAT_EQ(durations[3], 5.0f);
  EXPECT_EQ(gun->Ammo().count, 5);  // one unit back per refund
  // Running out resets the count.
  gun->Ammo().count = 0;
  gun->UpdateAmmoRefund(1.0f, 0.1f);
  EXPECT_EQ(gun->RefundCount(), 0u);
  EXPECT_EQ(gun->GetRefundDuration(), 0.0f);
}

// The HUD's reads of a part: buff indicator kinds with the cooldown kind winning, the aim type in any
// case with unknown names stored as none; and the refund as a step timer.
TEST_F(WeaponEntity, PartStateQueries) {
  struct Case {
    const char* def;
    i32 buff, aim;
  } cases[] = {
      {"BuffGun", 2, 11},      {"SpeedBuffPart", 1, 0}, {"SlowBuffPart", 0, 0}, {"PowerBuffPart", 1, 0},
      {"HalfPowerPart", 0, 0}, {"AimGun", 0, 3},        {"ShortGun", 0, 0},
  };
  for (const Case& c : cases) {
    CarPart* part = AsCarPart(Make(c.def, At(Vec3(0, 2, 0)), nullptr));
    ASSERT_NE(part, nullptr) << c.def;
    EXPECT_EQ(part->GetBuffIndicatorKind(), c.buff) << c.def;
    EXPECT_EQ(part->GetUiAimType(), c.aim) << c.def;
  }
  EXPECT_EQ(CarPartStateQueries::ParseUiAimType("gravitygun"), 17);
  EXPECT_EQ(CarPartStateQueries::ParseUiAimType("no_such_marker"), 18);
  EXPECT_EQ(CarPartStateQueries::ParseUiAimType("TARGET_UNSTABLE_LOCK_AND_SOME_MORE_TEXT"), 18);
  EXPECT_EQ(CarPartStateQueries::ParseUiAimType(nullptr), 18);

  Weapon* gun = Gun("RefundGun");
  EXPECT_FALSE(gun->IsStepTimerRunning());
  EXPECT_FLOAT_EQ(gun->GetStepTimerDoneShare(), 1.0f);
  EXPECT_FLOAT_EQ(gun->GetStepTimerRatio(), 1.0f);  // no base length
  gun->Ammo().count = 2;
  gun->UpdateAmmoRefund(2.0f, 0.1f);  // twice the rate: a 2 s refund takes 1 s
  ASSERT_TRUE(gun->IsStepTimerRunning());
  EXPECT_FLOAT_EQ(gun->GetStepTimerLength(), 1.0f);
  EXPECT_FLOAT_EQ(gun->GetStepTimerRatio(), 0.5f);
  EXPECT_NEAR(gun->GetStepTimerDoneShare(), 0.1f, 1e-5f);
  gun->UpdateAmmoRefund(0.5f, 0.1f);  // half the rate: 4 s against 2 clamps at 1
  EXPECT_FLOAT_EQ(gun->GetStepTimerLength(), 4.0f);
  EXPECT_FLOAT_EQ(gun->GetStepTimerRatio(), 1.0f);

  // The last projectile: none for null, by handle without a network id, then resolved while alive.
  gun->SetLastProjectile(nullptr);
  EXPECT_EQ(gun->LastProjectile().index, -1);
  EXPECT_EQ(Game::ResolveEntityReference(gun->LastProjectile()), nullptr);
  CarPart* shell = AsCarPart(Make("HeatModule", At(Vec3(0, 3, 0)), nullptr));
  ASSERT_NE(shell, nullptr);
  gun->SetLastProjectile(shell);
  if (shell->NetworkId() == kNoNetworkId) {
    EXPECT_EQ(gun->LastProjectile().kind, 1);
    EXPECT_EQ(gun->LastProjectile().index, static_cast<i32>(shell->Handle()));
  } else {
    EXPECT_EQ(gun->LastProjectile().kind, 0);
    EXPECT_EQ(gun->LastProjectile().index, static_cast<i32>(shell->NetworkId()));
  }
  EXPECT_EQ(Game::ResolveEntityReference(gun->LastProjectile()), shell);
}

TEST_F(WeaponEntity, HeatFromTheOtherPartsAndTheEmission) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("HotGun", car);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 10.0f);
  ASSERT_TRUE(car->AddPart(Make("HeatModule", At(Vec3(0, 2, 0)), nullptr)));
  // The car's parts refresh reads the weapon's parameters again.
  car->RefreshParts(true);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 12.0f);
  // COOLDOWN: right after a shot 0, rising to 1 as the cooldown runs out.
  EXPECT_EQ(gun->EmissionMechanics(), kEmissionCooldown);
  gun->Fire(0, 0, 1);
  EXPECT_TRUE(gun->IsCoolingDown());
  EXPECT_FLOAT_EQ(gun->CalcEmissionIntensity(), 0.0f);
  gun->SetEmissionIntensityMechanics(kEmissionFire);  // logged; the first one stays
  EXPECT_EQ(gun->EmissionMechanics(), kEmissionCooldown);
  gun->ReduceCooldown(0.25f);
  EXPECT_FLOAT_EQ(gun->CalcEmissionIntensity(), 0.25f);
  // The part's glow update (what the part's push runs) is the weapon's mechanics, kept in the part's field.
  CarPart* asPart = gun;
  asPart->m_emissionIntensity = 1.0f;
  asPart->UpdateEmissionIntensity();
  EXPECT_FLOAT_EQ(asPart->m_emissionIntensity, 0.25f);
  gun->ReduceCooldown(5.0f);
  EXPECT_EQ(gun->Cooldown().fraction, 0.0f);
  gun->ReduceCooldown(-5.0f);
  EXPECT_EQ(gun->Cooldown().fraction, 1.0f);
  // Heat: three shots overheat it (36 >= 25); the overheat sound plays on every car, and the car's
  // overheat-buff perk counts the weapon until its heat clears.
  static PerkDef buff;
  buff.mechanics = PerkMechanic::OVERHEAT_BUFF;
  buff.max_stack = 3;
  car->perk.def = &buff;
  gun->Fire(0, 0, 1);
  gun->Fire(0, 0, 1);
  EXPECT_TRUE(gun->IsOverheated());
  EXPECT_EQ(car->perk.stack, 1);
  ThinkFrames(1);
  EXPECT_NE(std::find(g_sounds.played.begin(), g_sounds.played.end(), "overheat_sound"), g_sounds.played.end());
  ThinkFrames(60 * 12);
  EXPECT_EQ(gun->GetHeat(), 0.0f);
  EXPECT_FALSE(gun->IsOverheated());
  EXPECT_EQ(car->perk.stack, 0);
  car->perk.def = nullptr;
  EXPECT_EQ(gun->Cooldown().fraction, 0.0f);
}

TEST_F(WeaponEntity, CarFireGroupsSetTheTrigger) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* first = Gun("TestGun", car);
  Weapon* second = Gun("SecondGun", car);
  ASSERT_TRUE(CarWeapons().fire && CarWeapons().isFiringPart);
  car->FireGroupParts(1, true);
  EXPECT_TRUE(first->TriggerHeld());
  EXPECT_FALSE(second->TriggerHeld());
  car->FireGroupParts(1, false);
  EXPECT_FALSE(first->TriggerHeld());
  EXPECT_TRUE(CarRefresh().isWeapon(*first));
  // The automatic loop on the car: 600 shots per minute at 60 frames per second is a shot every 6
  // frames, out of the weapon's own ten.
  first->SetTrigger(true);
  u32 shots = 0;
  for (int f = 0; f < 60; ++f) shots += first->AutomaticFireStep(1.0f / 60.0f);
  EXPECT_EQ(shots, 10u);
  EXPECT_FALSE(first->HasAmmo());
  EXPECT_FALSE(first->AutomaticFireStep(1.0f));
}

TEST_F(WeaponEntity, SnapshotRecordBetweenTwoCopies) {
  Weapon* server = Gun("ClipGun");
  Weapon* client = Gun("ClipGun");
  server->Ammo().clip = 17;
  server->Ammo().count = 12;
  server->Heat().heat = 3.0f;
  server->Cooldown().fraction = 0.5f;
  server->SetTurretAngles(30.0f, 10.0f);
  SnapshotContext context;
  context.clientSlot = 32;  // every client: owner group, and turret angles for a turret within (0, 150) deg/s
  EXPECT_EQ(server->NetGroupFlags(32, 0.0f), kWeaponGroupOwner | kWeaponGroupTurret);
  EXPECT_EQ(server->NetGroupFlags(3, 40000.0f) & kWeaponGroupTurret, 0);  // 200 m and no owner
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  server->WriteNetState(context, w);
  BitStream in(out.data, out.BytesUsed()), readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(context, r));
  EXPECT_EQ(client->Ammo().clip, 17u);
  EXPECT_EQ(client->Ammo().count, 12);
  EXPECT_EQ(client->GetHeat(), 3.0f);
  EXPECT_NEAR(client->Cooldown().fraction, 0.5f, 1.0f / 255.0f);
  EXPECT_NEAR(client->TurretYaw(), 30.0f, 0.02f);
  // A turret within rotation speed / 6 + 10 = 25 degrees keeps its own angles.
  client->SetTurretAngles(10.0f, 10.0f);
  BitStream out2, copy2;
  BitStreamDelta w2(nullptr, &copy2, &out2, nullptr);
  server->WriteNetState(context, w2);
  BitStream in2(out2.data, out2.BytesUsed()), readCopy2;
  BitStreamDelta r2(nullptr, &readCopy2, nullptr, &in2);
  ASSERT_TRUE(client->ReadNetState(context, r2));
  EXPECT_EQ(client->TurretYaw(), 10.0f);
}

// The reach grid in battle: a barrel whose segment from the pivot to the muzzle crosses the car's own
// chassis is blocked in that direction and free turned the other way or raised.
TEST_F(WeaponEntity, BarrelsThroughTheOwnCarAreBlocked) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  // 5 cm behind the chassis' back face, facing away: a model-less barrel runs 0.1 m back from the
  // muzzle, into the chassis.
  Weapon* gun = AsWeapon(Make("FreeTurret", At(Vec3(0, 2, -2.05f)), nullptr));
  ASSERT_TRUE(gun && car->AddPart(gun));
  EXPECT_FALSE(gun->IsBarrelBlocked(0.0f, 0.0f));  // no part collision yet
  ThinkFrames(1);
  ASSERT_NE(car->HitObject(), nullptr);
  EXPECT_TRUE(gun->IsBarrelBlocked(0.0f, 0.0f));
  EXPECT_FALSE(gun->IsBarrelBlocked(180.0f, 0.0f));
  EXPECT_FALSE(gun->IsBarrelBlocked(0.0f, 80.0f));  // raised: it runs down behind the face
  // The grid's fill tests its rest direction against the chassis: blocked, so nothing is reachable.
  EXPECT_EQ(gun->UpdateReachGrid(2), 1);
  EXPECT_EQ(gun->UpdateReachGrid(0), 2);
  // The design check takes the barrel test from the weapons: without it nothing is blocked.
  const CarWeaponsService saved = CarWeapons();
  CarWeapons().checkBarrelBlocked = nullptr;
  EXPECT_TRUE(car->CheckCarPartsCollision(true, nullptr, nullptr));
  InstallWeaponServices();
  {
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(car->CheckCarPartsCollision(true, nullptr, nullptr));
    EXPECT_TRUE(log.Has(LOG_ERROR, "barrel collision"));
  }
  CarWeapons() = saved;
}

// The turret's body counts as well: a hit box on its turret bone, 0.8 m ahead of the pivot, is free
// looking away from the car and meets the chassis turned back toward it (the barrel alone never does).
TEST_F(WeaponEntity, TheTurretBodyOnItsBoneIsBlockedByTheOwnCar) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = AsWeapon(Make("FreeTurret", At(Vec3(0, 2, -3.0f)), nullptr));
  ASSERT_TRUE(gun && car->AddPart(gun));
  ThinkFrames(1);
  ASSERT_NE(car->HitObject(), nullptr);
  ASSERT_FALSE(gun->IsBarrelBlocked(180.0f, 0.0f)) << "the barrel alone is free both ways";
  RenderModel model;
  model.name = NameTable::Intern(StringView("models/turret"));
  model.boneNames.PushBack(NameTable::Intern(StringView("root")));
  model.boneNames.PushBack(NameTable::Intern(StringView("turret")));
  model.inverseBind.PushBack(Matrix4::Identity());
  model.inverseBind.PushBack(Matrix4::Identity());
  ModelPose pose;
  pose.model = &model;
  pose.bones.PushBack(Matrix4::Identity());
  pose.bones.PushBack(Matrix4::Identity());
  EngineEntity* entity = gun;  // the model's own pose, not the animation's
  RenderModel* const ownModel = entity->m_renderModel;
  ModelPose* const ownPose = entity->m_pose;
  entity->m_renderModel = &model;
  entity->m_pose = &pose;
  CollisionShapeRecord body{};
  body.m_rotation = Quat::Identity();
  body.m_position = Vec3(0, 0, -0.8f);
  body.m_type = kCollisionBox;
  body.m_usage = kCollisionUsageHitCollision;
  body.m_boneName = "turret";
  body.m_materialName = "";
  body.m_params.m_floats[0] = body.m_params.m_floats[1] = body.m_params.m_floats[2] = 0.3f;
  ASSERT_EQ(HitCollision::Create(gun, car->HitObject()->m_world, &body, 1, HitCollision::kSelectHitGroup, 0), 1u);
  EXPECT_FALSE(gun->IsBarrelBlocked(0.0f, 0.0f));
  EXPECT_TRUE(gun->IsBarrelBlocked(180.0f, 0.0f));
  HitCollision::Destroy(gun);
  entity->m_renderModel = ownModel;
  entity->m_pose = ownPose;
}

// The deployed entities and the pending reloads reach the client copy by network id (one without an id
// as none), and a shorter list cuts the copy's; the car's look-around sends and takes the turret angles
// of a turret too fast for them otherwise.
TEST_F(WeaponEntity, SnapshotCarriesDeployedEntitiesAndLookAround) {
  Weapon* server = Gun("TestGun");
  Weapon* client = Gun("TestGun");
  EngineEntity* mine = Make("HeatModule", At(Vec3(4, 2, 0)), nullptr);
  EngineEntity* local = Make("HeatModule", At(Vec3(6, 2, 0)), nullptr);
  ASSERT_TRUE(mine && local);
  EntityList::AddForceId(mine, kNoNetworkId, 0);
  ASSERT_NE(mine->NetworkId(), kNoNetworkId);
  server->AddDeployedEntity(mine, 0.0f);
  server->AddDeployedEntity(local, 0.0f);
  server->SetPendingDeployReloads(3);
  server->SetStickyBombAura(Game::MakeEntityReference(mine));
  SnapshotContext context;
  context.clientSlot = 32;
  const auto roundTrip = [&](Weapon* from, Weapon* to) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    from->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), readCopy;
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
    return to->ReadNetState(context, r);
  };
  ASSERT_TRUE(roundTrip(server, client));
  ASSERT_EQ(client->DeployedCount(), 2u);
  EXPECT_EQ(client->DeployedAt(0), mine);
  EXPECT_EQ(client->DeployedAt(1), nullptr);
  EXPECT_EQ(client->PendingDeployReloads(), 3);
  EXPECT_EQ(Game::ResolveEntityReference(client->StickyBombAura()), mine) << "the tracked aura goes by network id";
  // An aura known only by handle means nothing on the client: it arrives as none.
  server->SetStickyBombAura(Game::MakeEntityReference(local));
  ASSERT_TRUE(roundTrip(server, client));
  EXPECT_EQ(client->StickyBombAura().index, -1);
  ASSERT_TRUE(roundTrip(Gun("TestGun"), client));
  EXPECT_EQ(client->DeployedCount(), 0u);
  EntityList::Remove(mine);

  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* fast = Gun("LimitedTurret", car);
  ASSERT_GT(fast->GetRotationSpeed(), 150.0f);
  EXPECT_EQ(fast->NetGroupFlags(3, 0.0f) & kWeaponGroupTurret, 0);
  car->m_controlState.lookAround = true;
  EXPECT_NE(fast->NetGroupFlags(3, 0.0f) & kWeaponGroupTurret, 0);
  EXPECT_EQ(fast->NetGroupFlags(3, 40000.0f) & kWeaponGroupTurret, 0);  // still not beyond 200 m
  // A copy on a looking-around car takes even a small difference.
  Car* otherCar = MakeCar(Vec3(10, 1, 0));
  Weapon* copy = Gun("LimitedTurret", otherCar);
  otherCar->m_controlState.lookAround = true;
  fast->SetTurretAngles(20.0f, 0.0f);
  copy->SetTurretAngles(15.0f, 0.0f);
  ASSERT_TRUE(roundTrip(fast, copy));
  EXPECT_NEAR(copy->TurretYaw(), 20.0f, 0.02f);
}

// The record's times come on the server's clock and go onto the client's; a 0 stays 0.
TEST_F(WeaponEntity, SnapshotTimesMoveToTheLocalClock) {
  Weapon* server = Gun("InnateGun");
  Weapon* client = Gun("InnateGun");
  ASSERT_TRUE(server->NetLayout().highlight);
  server->SetAimHighlight(Vec3(1, 2, 3), Vec3(4, 5, 6), 1000.5);
  SnapshotContext context;
  context.clientSlot = 32;
  context.serverTime = 1000.0;
  const f64 savedTime = g_FrameTimer.gameTime;
  g_FrameTimer.gameTime = 20.0;
  const auto roundTrip = [&] {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    server->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), readCopy;
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(context, r);
  };
  ASSERT_TRUE(roundTrip());
  EXPECT_NEAR(client->AimHighlightTime(), 20.5, 1e-3);
  server->SetAimHighlight(Vec3(1, 2, 3), Vec3(4, 5, 6), 0.0);
  ASSERT_TRUE(roundTrip());
  EXPECT_EQ(client->AimHighlightTime(), 0.0);
  g_FrameTimer.gameTime = savedTime;
}

TEST_F(WeaponEntity, NotificationsOnAClientCopy) {
  Weapon* client = Gun("HotGun");
  WeaponShotRecord shot;
  shot.period = 0.5f;
  shot.fireBone = 0;
  BitStream payload;
  WriteWeaponShotRecord(shot, false, payload);
  BitStream in(payload.data, payload.BytesUsed());
  client->OnEntityNotification(0, in);
  EXPECT_EQ(client->ShotsFired(), 1u);
  EXPECT_FLOAT_EQ(client->GetHeat(), 10.0f);
  EXPECT_FLOAT_EQ(client->ShotPeriod(), 0.5f);
  // A cut shot record is dropped; an unknown number reads nothing.
  BitStream cut(payload.data, 3);
  client->OnEntityNotification(0, cut);
  EXPECT_EQ(client->ShotsFired(), 1u);
  BitStream other(payload.data, payload.BytesUsed());
  client->OnEntityNotification(42, other);
  EXPECT_EQ(other.readOffset, 0u);
  EXPECT_EQ(client->ShotsFired(), 1u);
  // Notification 1, the refused-shot feedback, stamps the time.
  const f64 savedTime = g_FrameTimer.gameTime;
  g_FrameTimer.gameTime = 7.25;
  BitStream none;
  client->OnEntityNotification(1, none);
  EXPECT_EQ(client->LastNotifiedTime(), 7.25);
  g_FrameTimer.gameTime = savedTime;
}

TEST_F(WeaponEntity, TurretLimitsAndTheShorterWay) {
  sv_weaponDynAngle.SetInt(0);
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* limited = Gun("LimitedTurret", car);
  // A target straight behind: the turret goes to the nearer limit and never snaps to the target.
  const Vec3 eye = limited->GetEyePosition();
  limited->SetAiAimPoint(Vec3(eye.x - 1.0f, eye.y, eye.z + 50.0f));
  for (int i = 0; i < 60; ++i) limited->UpdateTurret(1.0f / 60.0f);
  EXPECT_NEAR(std::fabs(limited->TurretYaw()), 90.0f, 0.01f);
  EXPECT_GT(limited->Params().spreadRotInc, 0.0f);
  // Unlimited yaw: from 170 to -170 the turret takes the 20 degrees across 180.
  Weapon* free = Gun("FreeTurret", car);
  free->SetTurretAngles(170.0f, 0.0f);
  const Vec3 e2 = free->GetEyePosition();
  const f32 a = -170.0f * 0.017453292f;
  free->SetAiAimPoint(Vec3(e2.x - std::sin(a) * 50.0f, e2.y, e2.z - std::cos(a) * 50.0f));
  free->UpdateTurret(0.1f);  // 6 degrees
  EXPECT_NEAR(free->TurretYaw(), 176.0f, 0.01f);
  for (int i = 0; i < 3; ++i) free->UpdateTurret(0.1f);
  EXPECT_NEAR(free->TurretYaw(), -170.0f, 0.05f);
  // A non-finite aim point keeps the turret where it is (and is reported once).
  free->SetAiAimPoint(Vec3(std::nanf(""), 0.0f, 0.0f));
  free->UpdateTurret(0.1f);
  EXPECT_NEAR(free->TurretYaw(), -170.0f, 0.05f);
  sv_weaponDynAngle.SetInt(1);
}

// A fixed barrel's aim point lies 100 m along its first barrel's launch frame and turns with the barrel:
// it does not hold the direction it had (the frame turned to the accepted aim point would, since that
// point is the aim point of the frame before).
TEST_F(WeaponEntity, AFixedBarrelAimsAlongItsBarrelAndTurnsWithIt) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("FixedGun", car);
  ASSERT_TRUE(car && gun && gun->FixedBarrel());
  gun->UpdateTurret(0.1f);
  gun->UpdateAimPoint();
  EXPECT_NEAR((gun->TurretAimPoint() - Vec3(0, 2, -100)).Length(), 0.0f, 1e-3f);
  EXPECT_NEAR((gun->GetAimPoint() - Vec3(0, 2, -100)).Length(), 0.0f, 1e-3f);
  // Turned a quarter to the left, the aim goes with the barrel.
  Transform turned = gun->GetTransform();
  turned.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707963f);
  gun->SetTransform(turned);
  gun->UpdateTurret(0.1f);
  EXPECT_NEAR((gun->TurretAimPoint() - Vec3(-100, 2, 0)).Length(), 0.0f, 1e-2f);
}

// The cabin's rotation bonus speeds every turret of the car; one that outweighs the turret's own speed
// holds it still.
TEST_F(WeaponEntity, TheCarsRotationBonusTurnsItsTurretsFaster) {
  sv_weaponDynAngle.SetInt(0);
  Car* car = AsCar(Make("SwiftCar", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->m_weaponRotationSpeedAdd, 30.0f);
  Weapon* gun = Gun("FreeTurret", car);
  ASSERT_NE(gun, nullptr);
  const Vec3 eye = gun->GetEyePosition();
  gun->SetAiAimPoint(Vec3(eye.x - 50.0f, eye.y, eye.z));  // yaw 90
  gun->UpdateTurret(0.1f);
  EXPECT_NEAR(gun->TurretYaw(), 9.0f, 0.01f) << "(60 + 30) degrees a second";
  car->m_weaponRotationSpeedAdd = -100.0f;
  gun->UpdateTurret(0.1f);
  EXPECT_NEAR(gun->TurretYaw(), 9.0f, 0.01f);
  sv_weaponDynAngle.SetInt(1);
}

// What the bots read of a weapon through the start-up's services: heat over its maximum, and the shot
// cooldown or a clip refill with the seconds left, and a fixed barrel the car turns to aim; a part that
// is no weapon reads cold, ready and not fixed.
TEST_F(WeaponEntity, TheBotsReadHeatAndRechargeOfTheWeapon) {
  InstallCarAiRules();
  const CarAiWeaponService& bots = CarAiWeapons();
  ASSERT_NE(bots.heatRatio, nullptr);
  ASSERT_NE(bots.recharging, nullptr);
  ASSERT_NE(bots.isDirectional, nullptr);
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* hot = Gun("HotGun", car);
  ASSERT_NE(hot, nullptr);
  f32 left = -1.0f;
  EXPECT_EQ(bots.heatRatio(*hot), 0.0f);
  EXPECT_FALSE(bots.recharging(*hot, &left));
  hot->Fire(0, 0, 1);
  EXPECT_NEAR(bots.heatRatio(*hot), hot->GetHeat() / 25.0f, 1e-6f);
  EXPECT_GT(bots.heatRatio(*hot), 0.0f);
  ASSERT_TRUE(bots.recharging(*hot, &left)) << "the shot cooldown";
  EXPECT_FLOAT_EQ(left, hot->GetCooldownRemaining());
  EXPECT_GT(left, 0.0f);
  Weapon* clip = Gun("ClipGun", car);
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(clip->ForceRefill(0));
  ASSERT_TRUE(clip->IsRefilling());
  ASSERT_TRUE(bots.recharging(*clip, &left)) << "the refill";
  EXPECT_GT(left, 0.0f);
  EXPECT_LE(left, 3.0f + 1e-4f);
  EXPECT_EQ(bots.heatRatio(*clip), 0.0f) << "no heat: maximum 0";
  Weapon* fixed = Gun("FixedGun", car);
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(bots.isDirectional(*fixed));
  EXPECT_FALSE(bots.isDirectional(*clip));
  CarPart* plain = AsCarPart(Make("HeatModule", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(bots.heatRatio(*plain), 0.0f);
  EXPECT_FALSE(bots.recharging(*plain, &left));
  EXPECT_FALSE(bots.isDirectional(*plain));
  RemoveCarAiRules();
  EXPECT_EQ(CarAiWeapons().heatRatio, nullptr);
  EXPECT_EQ(CarAiWeapons().recharging, nullptr);
}

// The indicator schemes besides a full-width clip: all barrels at once, the pre-deploy special scheme,
// a single drum model and deployed entities awaiting their reload. Four indicators; a set bit is spent.
TEST_F(WeaponEntity, IndicatorMaskSchemes) {
  struct Case {
    const char* def;
    i32 count;     // the store's count (-2: as spawned)
    u32 clip;      // loaded shots (ignored without a clip)
    bool cooling;  // a cooldown runs
    u64 mask;
  } cases[] = {
      {"BarrelsGun", 5, 0, false, 0x0},   // enough for every indicator
      {"BarrelsGun", 1, 0, false, 0xE},   // less than two: as many as barrels (one, at the root)
      {"BarrelsGun", 0, 0, false, 0xF},   // none
      {"SchemeGun", 3, 0, false, 0x0},
      {"SchemeGun", 3, 0, true, 0x1},     // bit 0: the cooldown
      {"SchemeGun", 1, 0, false, 0x4},    // bit 2: the last charge
      {"SchemeGun", 0, 0, true, 0xF},     // nothing left: every model, and no cooldown bit of its own
      {"DrumScheme", 6, 3, false, 0x0},   // a drum of three shown by fewer models: shown while loaded
      {"DrumScheme", 0, 0, false, 0xF},   // empty and nothing to refill
      {"DrumScheme", 0, 2, false, 0x0},   // the drum still holds shots
  };
  for (const Case& c : cases) {
    Weapon* gun = Gun(c.def);
    ASSERT_NE(gun, nullptr) << c.def;
    gun->Ammo().count = c.count;
    if (gun->Ammo().clipCapacity != 0) {
      gun->Ammo().clip = c.clip;
      gun->Ammo().refilling = false;
    }
    if (c.cooling) gun->ReduceCooldown(-1.0f);
    EXPECT_EQ(gun->GetIndicatorMask(4, false), c.mask) << c.def << " count " << c.count << " clip " << c.clip;
  }
  // Deployed entities keep every model away until their reload timer has run out.
  Weapon* deployer = Gun("ReloadingDeployer");
  EXPECT_EQ(deployer->GetIndicatorMask(4, false), 0x0u);
  g_FrameTimer.gameTime = 10.0;
  deployer->SetReloadOnDestruction(2.0f, 11.0);
  EXPECT_EQ(deployer->GetIndicatorMask(4, false), 0xFu);
  g_FrameTimer.gameTime = 11.5;
  EXPECT_EQ(deployer->GetIndicatorMask(4, false), 0x0u);
  g_FrameTimer.gameTime = 0.0;
}

// The directions a turret can take are found again when a client's copy of the car takes new parts
// from the car's state; the authority's grid stands (its fill goes on from where it is).
TEST_F(WeaponEntity, AReplicasPartsRefreshRebuildsTheReachGrid) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("ClipGun", car);
  ASSERT_TRUE(car && gun);
  for (int i = 0; i < 400 && !gun->AimGrid().Complete(); ++i) ThinkFrames(1);
  ASSERT_TRUE(gun->AimGrid().Complete());
  const i32 row = 8, column = 18;  // the rest direction
  ASSERT_TRUE(gun->AimGrid().IsFree(row, column));
  car->RefreshParts(false);
  EXPECT_TRUE(gun->AimGrid().Complete());
  gun->m_stateFlags |= ENTITY_REPLICA;
  car->RefreshParts(false);
  EXPECT_FALSE(gun->AimGrid().Complete());
  EXPECT_EQ(gun->AimGrid().At(row, column), 0u);  // untested again
  gun->m_stateFlags &= ~ENTITY_REPLICA;
}

// Cars and their guns are made again at every respawn: the next car of a design and its gun take the
// blocks the gone ones gave back, start as new ones do and fill their reach grid as the first did.
TEST_F(WeaponEntity, AGoneCarsGunGivesItsBlockToTheNextGunWhichStartsCleanAndFillsAsTheFirstDid) {
  const auto fill = [](Weapon* gun) {
    for (int i = 0; i < 400 && !gun->AimGrid().Complete(); ++i) ThinkFrames(1);
    std::vector<u32> cells;
    for (i32 r = 0; r < WeaponAimGrid::kRows; ++r)
      for (i32 c = 0; c < WeaponAimGrid::kColumns; ++c) cells.push_back(gun->AimGrid().At(r, c));
    return cells;
  };
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* first = Gun("ClipGun", car);
  ASSERT_TRUE(car && first);
  const auto clipAtStart = first->Ammo().clip;
  const std::vector<u32> grid = fill(first);
  ASSERT_TRUE(first->AimGrid().Complete());
  first->Ammo().clip = clipAtStart - 1;
  const void* gunBlock = first;
  const void* carBlock = car;
  const EntityHandle gone = first->Handle();
  first->Remove();
  car->Remove();
  Frames(2, true);  // the frame's end sweeps the removed entities
  ASSERT_EQ(EntityIdTable::Get(gone), nullptr);

  Car* nextCar = MakeCar(Vec3(0, 1, 0));
  Weapon* next = Gun("ClipGun", nextCar);
  ASSERT_TRUE(nextCar && next);
  EXPECT_EQ(static_cast<const void*>(nextCar), carBlock);
  EXPECT_EQ(static_cast<const void*>(next), gunBlock);
  EXPECT_FALSE(next->AimGrid().Complete());
  EXPECT_EQ(next->AimGrid().FrontierSize(), 0u);
  EXPECT_EQ(next->AimGrid().At(8, 18), WeaponAimGrid::kUntested);
  EXPECT_EQ(next->Ammo().clip, clipAtStart);
  EXPECT_EQ(fill(next), grid);
}

TEST_F(WeaponEntity, IndicatorMaskAndUnlimitedRefund) {
  // A clip of 64 with 64 indicators: every spent shot a bit, without overflowing the mask.
  Weapon* big = Gun("Clip64");
  EXPECT_EQ(big->GetIndicatorMask(64, false), 0u);
  big->Ammo().clip = 61;
  EXPECT_EQ(big->GetIndicatorMask(64, false), 7u);
  big->Ammo().clip = 0;
  EXPECT_EQ(big->GetIndicatorMask(64, false), ~u64(0));
  // "-1 means unlimited": the refund of an unlimited store gives nothing back and never traps.
  Weapon* unlimited = Gun("UnlimitedRefund");
  ASSERT_FALSE(unlimited->HasLimitedAmmo());
  for (int i = 0; i < 200; ++i) unlimited->UpdateAmmoRefund(1.0f, 0.1f);
  EXPECT_EQ(unlimited->Ammo().count, -1);
  EXPECT_GT(unlimited->RefundCount(), 0u);
  unlimited->OnOwnerCarKill(3, true, 3, 2.0f);
  EXPECT_EQ(unlimited->Ammo().count, -1);
  // Kills count toward the perk's stack: 2 of 3 only count, 2 more complete one stack (one grant of
  // 2 units) and leave 1.
  Weapon* limited = Gun("TestGun");
  limited->Ammo().count = 5;
  limited->OnOwnerCarKill(2, true, 3, 2.0f);
  EXPECT_EQ(limited->Ammo().count, 5);
  limited->OnOwnerCarKill(2, true, 3, 2.0f);
  EXPECT_EQ(limited->Ammo().count, 7);
  EXPECT_EQ(limited->perk.stack, 1);
  limited->OnOwnerCarKill(8, true, 3, 2.0f);  // three stacks at once
  EXPECT_EQ(limited->Ammo().count, 10);       // 7 + 6, held at the maximum
  EXPECT_EQ(limited->perk.stack, 0);
}

// A car destroyed by one of a car's parts reaches every part of that car through the health road; only
// weapons whose perk and the killer's perk are both the ammunition recovery take the grant.
TEST_F(WeaponEntity, ACarKillRecoversAmmunitionOnTheKillersCar) {
  static PerkDef recovery;
  recovery = PerkDef{};
  recovery.mechanics = PerkMechanic::RECOVERY_AMMO_AFTER_DESTRUCTION;
  recovery.max_stack = 1;
  recovery.perk_param = 2.0f;
  static PerkDef other;
  other = PerkDef{};
  other.mechanics = PerkMechanic::BLOODTHIRSTY;
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  Weapon* killer = Gun("TestGun", car);
  Weapon* mate = Gun("TestGun", car);
  Weapon* plain = Gun("TestGun", car);
  ASSERT_TRUE(killer && mate && plain);
  car->OnStructureChanged();
  killer->perk.def = &recovery;
  mate->perk.def = &recovery;
  plain->perk.def = &other;
  for (Weapon* w : {killer, mate, plain}) w->Ammo().count = 5;
  auto victim = [this](f32 x) {
    Car* v = MakeCar(Vec3(x, 1, 30));
    EXPECT_TRUE(v->SetRelationshipGroup(2));
    HealthComponentType::GetOrAdd(v);
    v->m_setupFlags |= kEntityDamageable;
    HealthComponent::SetMaxHealth(v, 10.0f);
    HealthComponent::SetHealth(v, 10.0f);
    v->m_damage.invulnerableUntil = -1.0;  // no spawn protection at game time 0
    return v;
  };
  Car* first = victim(0);
  HealthComponent::ApplyDamageToEntity(first, DamageInfo(killer, killer, 5.0f, DMG_DIRECT));
  EXPECT_EQ(mate->Ammo().count, 5);  // damage that does not kill grants nothing
  HealthComponent::ApplyDamageToEntity(first, DamageInfo(killer, killer, 50.0f, DMG_DIRECT));
  EXPECT_EQ(killer->Ammo().count, 7);
  EXPECT_EQ(mate->Ammo().count, 7);
  EXPECT_EQ(plain->Ammo().count, 5);
  // A killer without the perk grants nothing, even to weapons that carry it.
  Car* second = victim(10);
  HealthComponent::ApplyDamageToEntity(second, DamageInfo(plain, plain, 50.0f, DMG_DIRECT));
  EXPECT_EQ(killer->Ammo().count, 7);
  EXPECT_EQ(mate->Ammo().count, 7);
}

// The car hero's ammunition addend counts for every item; its multiplier only where it may act.
TEST_F(WeaponEntity, HeroAddsToTheAmmunitionMaximum) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("TestGun", car);
  ASSERT_EQ(gun->Ammo().maximum, 10);
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("WeaponHeroParams = { ammo_add = 3, ammo_mul = 0.5 }", "=test", false));
  static CarHeroDef hero;
  hero = CarHeroDef{};
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("WeaponHeroParams", hero.params));
  // A subtype restriction on the addend does not hold it back.
  hero.restrictions.PushBack({NameTable::Intern("ammo_add"), u64{1} << 5});
  car->m_hero.def = &hero;
  gun->ReadPartParams(false);
  EXPECT_EQ(gun->Ammo().maximum, 18);  // 10 + 3 + ceil(10 x 0.5)
  // Restricted to a subtype the gun's item lacks, the multiplier gives nothing.
  hero.restrictions.PushBack({NameTable::Intern("ammo_mul"), u64{1} << 5});
  gun->ReadPartParams(false);
  EXPECT_EQ(gun->Ammo().maximum, 13);
  car->m_hero.def = nullptr;
  hero.params.Release();
}

// The game mode's modifiers that the rules give the car's player reach the weapon's ammunition and
// heat through the car's parts refresh; a change of mode keeps the share of ammunition left.
TEST_F(WeaponEntity, TheModesModifiersReachAmmunitionAndHeat) {
  static CarModifierSet doubled, plain;
  doubled = CarModifierSet{};
  plain = CarModifierSet{};
  const auto add = [](CarModifierSet& set, const char* key, u8 kind, f32 value) {
    CarModifier m;
    m.kind = kind;
    m.value = value;
    set.Add(StringView(key)).modifiers.PushBack(std::move(m));
  };
  add(doubled, "ammo", CarModifier::kFactor, 1.0f);
  add(doubled, "heat_inc", CarModifier::kFactor, -1.0f);
  add(doubled, "heat_max", CarModifier::kAdditive, 10.0f);
  add(plain, "heat_dec", CarModifier::kOverride, 4.0f);
  static const CarModifierSet* current = nullptr;
  current = nullptr;
  // The hooks are put back however the test ends.
  struct Restore {
    GameplayHooks gameplay = Gameplay();
    CarItemServices items = CarItems();
    ~Restore() {
      Gameplay() = gameplay;
      CarItems() = items;
    }
  } restore;
  Gameplay().playerCarModifiers = [](i32) { return current; };
  CarItems().itemDefinition = [](const DamageItems::ItemRef& item, u32* def, i32* subtype) {
    if (item.name != NameTable::Intern("mode_gun_item")) return false;
    if (def) *def = item.name;
    if (subtype) *subtype = 0;
    return true;
  };
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("ModeGun");
  ASSERT_TRUE(car && gun);
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("mode_gun_item");
  SetEntityKepItem(gun, item);
  ASSERT_TRUE(car->AddPart(gun));
  ThinkFrames(1);
  EXPECT_EQ(gun->Ammo().maximum, 10);  // no mode yet
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 10.0f);

  current = &doubled;
  ThinkFrames(1);
  EXPECT_EQ(gun->Ammo().maximum, 20);
  EXPECT_EQ(gun->Ammo().count, 20);  // it was full: it stays full
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 5.0f);
  EXPECT_FLOAT_EQ(gun->Heat().maxHeat, 60.0f);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(gun->Ammo().Consume());
  ASSERT_EQ(gun->Ammo().count, 15);

  // Another mode: three quarters left of the new maximum, rounded up.
  current = &plain;
  ThinkFrames(1);
  EXPECT_EQ(gun->Ammo().maximum, 10);
  EXPECT_EQ(gun->Ammo().count, 8);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 10.0f);
  EXPECT_FLOAT_EQ(gun->Heat().maxHeat, 50.0f);
  EXPECT_FLOAT_EQ(gun->Heat().coolFast, 4.0f);

  // An item that names no definition takes none of the mode's values.
  current = &doubled;
  SetEntityKepItem(gun, DamageItems::ItemRef{});
  ThinkFrames(1);
  EXPECT_EQ(gun->Ammo().maximum, 10);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 10.0f);
}

TEST_F(WeaponEntity, SpreadGrowsPerShotAndFallsAfterTheHold) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Weapon* gun = Gun("SpreadGun");
  ASSERT_TRUE(car && gun);
  gun->UpdateSpreadLimits();
  EXPECT_EQ(gun->GetSpread(), 2.0f);
  g_FrameTimer.gameTime = 10.0;
  // Off its car the weapon takes no shot at all.
  EXPECT_FALSE(gun->Fire(0, 0, 1));
  EXPECT_EQ(gun->GetSpread(), 2.0f);
  EXPECT_EQ(gun->NextShotTime(), 0.0);
  ASSERT_TRUE(car->AddPart(gun));
  EXPECT_TRUE(gun->Fire(0, 0, 1));
  EXPECT_EQ(gun->GetSpread(), 5.0f);
  for (int i = 0; i < 4; ++i) gun->Fire(0, 0, 1);
  EXPECT_EQ(gun->GetSpread(), 10.0f);  // held at "spread_stat_max"
  gun->DecaySpread(0.25f, 10.4);       // the hold of one shot period (0.5 s) has not passed
  EXPECT_EQ(gun->GetSpread(), 10.0f);
  gun->DecaySpread(0.25f, 10.75);  // 0.25 s past the hold at 4 degrees per second
  EXPECT_FLOAT_EQ(gun->GetSpread(), 9.0f);
  gun->DecaySpread(5.0f, 20.0);
  EXPECT_EQ(gun->GetSpread(), 2.0f);  // never below "spread_stat"
}

// While a clip refills faster than its "ammo_refill_time", the reload sound hears the speed-up as
// "reload_speed" and the model paces its animation to match; without "reload_sound_adjust" neither.
TEST_F(WeaponEntity, TheReloadSoundFollowsTheRefillSpeed) {
  struct Heard {
    std::string key, param;
    f32 value = -1.0f;
  };
  static Heard heard;
  heard = Heard{};
  GetWeaponServices().partSoundParam = [](Car&, Weapon&, const char* key, const char* param, f32 value) {
    heard = Heard{key, param, value};
  };
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gun = Gun("ClipGun", car);
  ASSERT_TRUE(car && gun);
  gun->Ammo().clip = 0;
  gun->Ammo().refilling = true;
  gun->Ammo().refillProgress = 1.0f;
  gun->Ammo().currentRefillDuration = 1.5f;  // twice as fast as the definition's 3 s
  gun->UpdateReloadSound();
  EXPECT_EQ(heard.key, "reload_sound");
  EXPECT_EQ(heard.param, "reload_speed");
  EXPECT_FLOAT_EQ(heard.value, 0.5f);
  EXPECT_FLOAT_EQ(gun->AnimationSpeed(), 2.0f);

  heard = Heard{};
  Weapon* plain = Gun("PlainReloadGun", car);
  ASSERT_NE(plain, nullptr);
  plain->Ammo().clip = 0;
  plain->Ammo().refilling = true;
  plain->Ammo().refillProgress = 1.0f;
  plain->Ammo().currentRefillDuration = 1.5f;
  plain->UpdateReloadSound();
  EXPECT_TRUE(heard.key.empty());
  EXPECT_FLOAT_EQ(plain->AnimationSpeed(), 1.0f);
}

// A shot carries the weapon's "spell" and "spell2" to what it hits; a spell-caster perk with stacks,
// and a projectile-spell perk at full stack whose draw comes in under "perk_param", send the perk's
// spell in place of the first.
TEST_F(WeaponEntity, ShotsCarryTheWeaponsSpells) {
  const char* const spells =
      "<SpellList><Spell name=\"Sting\" aura=\"STUN\" duration=\"1\"/>"
      "<Spell name=\"Slow\" aura=\"SLOW_MOVEMENT\" duration=\"1\"/>"
      "<Spell name=\"Surge\" aura=\"STUN\" duration=\"2\"/></SpellList>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(spells, std::strlen(spells)));
  SpellDefTable::Get().Load(doc);
  struct Clear {
    ~Clear() { SpellDefTable::Get().Clear(); }
  } clear;
  const SpellDef* sting = SpellDefTable::Get().FindByName(StringView("Sting"));
  const SpellDef* slow = SpellDefTable::Get().FindByName(StringView("Slow"));
  const SpellDef* surge = SpellDefTable::Get().FindByName(StringView("Surge"));
  ASSERT_TRUE(sting && slow && surge);
  Weapon* gun = Gun("SpellGun");
  ShotModifiers plain;
  EXPECT_FALSE(gun->BuildShotModifiers(plain, 0, 0, 1, nullptr));
  EXPECT_EQ(plain.hitSpells[0], sting);
  EXPECT_EQ(plain.hitSpells[1], slow);

  static PerkDef caster;
  caster = PerkDef{};
  caster.mechanics = PerkMechanic::SPELL_CASTER;
  caster.spell = NameTable::Intern("Surge");
  gun->SetPerk(&caster);
  gun->perk.stack = 1;
  ShotModifiers cast;
  EXPECT_TRUE(gun->BuildShotModifiers(cast, 0, 0, 1, nullptr));
  EXPECT_EQ(cast.hitSpells[0], surge);
  EXPECT_EQ(cast.hitSpells[1], slow);

  // A draw always under 2 and never under 0: the stack decides alone.
  static PerkDef projectile;
  projectile = PerkDef{};
  projectile.mechanics = PerkMechanic::PROJECTILE_SPELL;
  projectile.spell = NameTable::Intern("Surge");
  projectile.max_stack = 3;
  for (const f32 chance : {2.0f, 0.0f}) {
    projectile.perk_param = chance;
    gun->SetPerk(&projectile);
    gun->perk.stack = 3;
    ShotModifiers m;
    EXPECT_EQ(gun->BuildShotModifiers(m, 0, 0, 1, nullptr), chance > 1.0f) << chance;
    EXPECT_EQ(m.hitSpells[0], chance > 1.0f ? surge : sting) << chance;
  }
  gun->perk.stack = 2;  // below the full stack: no draw, the weapon's own spell
  ShotModifiers early;
  EXPECT_FALSE(gun->BuildShotModifiers(early, 0, 0, 1, nullptr));
  EXPECT_EQ(early.hitSpells[0], sting);
  gun->SetPerk(nullptr);
}

// A perk shot takes its perk's "perk_pellet_count_override" per barrel, held so that the shot stays
// within 64 pellets; other shots keep "pellet_count".
TEST_F(WeaponEntity, APerkShotTakesThePerksPelletCount) {
  static f32 override = 0.0f;
  GetWeaponServices().itemKey = [](const Weapon&, bool perk, const char* key, f32* out) {
    if (!perk || std::string(key) != "perk_pellet_count_override") return false;
    *out = override;
    return true;
  };
  Weapon* gun = Gun("ScatterPerkGun");
  ASSERT_NE(gun, nullptr);
  static PerkDef perk;
  perk = PerkDef{};
  perk.mechanics = PerkMechanic::CLEAN_IT_FIRST;
  gun->SetPerk(&perk);
  struct Case {
    f32 override;
    bool perkShot;
    u32 pellets;
  } cases[] = {{12.0f, true, 12u}, {12.0f, false, 3u}, {0.0f, true, 3u}, {1000.0f, true, 64u}, {-2.0f, true, 3u}};
  for (const Case& c : cases) {
    override = c.override;
    EXPECT_EQ(gun->ShotPelletCount(c.perkShot, false), c.pellets) << c.override << " " << c.perkShot;
  }
  gun->SetPerk(nullptr);
  override = 12.0f;
  EXPECT_EQ(gun->ShotPelletCount(true, false), 3u) << "no perk, no override";
}

// A patient shooter that has not yet waited its time holds the perk's own upper spread limit and
// settles at the perk's own rate.
TEST_F(WeaponEntity, APatientShooterKeepsThePerksSpread) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Weapon* gun = Gun("SpreadGun", car);
  ASSERT_TRUE(car && gun);
  GetWeaponServices().itemKey = [](const Weapon&, bool perk, const char* key, f32* out) {
    if (!perk) return false;
    if (std::string(key) == "perk_spread") *out = 3.0f;
    else if (std::string(key) == "spread_dec") *out = 1.0f;
    else return false;
    return true;
  };
  static PerkDef patient;
  patient = PerkDef{};
  patient.mechanics = PerkMechanic::PATIENT_SHOOTER;
  patient.perk_max_value = 5.0f;
  gun->SetPerk(&patient);
  gun->perk.value = 2.0f;  // still waiting
  SpreadLimits l = gun->ComputeSpreadLimits();
  EXPECT_FLOAT_EQ(l.upper, 3.0f);
  EXPECT_FLOAT_EQ(l.lower, 2.0f);
  gun->perk.value = 6.0f;  // waited: the weapon's own limits
  l = gun->ComputeSpreadLimits();
  EXPECT_FLOAT_EQ(l.upper, 10.0f);
  // At the perk's value exactly: the weapon's limits, the perk's rate (1 per second, not 4).
  gun->perk.value = 5.0f;
  g_FrameTimer.gameTime = 10.0;
  for (int shot = 0; shot < 2; ++shot) {
    ASSERT_TRUE(gun->Fire(0, 0, 1));
    gun->perk.value = 5.0f;  // a launch would spend the wait; this one keeps it
  }
  ASSERT_EQ(gun->GetSpread(), 8.0f);
  gun->DecaySpread(0.25f, 10.75);  // 0.25 s past the hold of one shot period
  EXPECT_FLOAT_EQ(gun->GetSpread(), 7.75f);
  gun->SetPerk(nullptr);
  g_FrameTimer.gameTime = 0.0;
}

// While the car's scope is active its source's spread multiplier widens both limits by the percent
// rule (a negative one narrows them); the scope off, or a zoom window that has closed, takes it away.
TEST_F(WeaponEntity, TheScopeSpreadMultiplierHoldsOnlyWhileTheScopeIsActive) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Weapon* gun = Gun("SpreadGun");
  ASSERT_TRUE(car && gun && car->AddPart(gun));
  SniperMode& scope = car->m_sniperMode;
  g_FrameTimer.gameTime = 10.0;
  struct Case {
    f32 mul;
    bool on;
    f64 zoomStart;
    f32 lower, upper;
  } cases[] = {
      {0.5f, true, -1.0e30, 3.0f, 15.0f},     // on: (1 + 0.5) x both limits
      {-1.0f, true, -1.0e30, 1.0f, 5.0f},     // on: a negative sum divides by (1 - m)
      {0.5f, false, -1.0e30, 2.0f, 10.0f},    // off: the definition's limits
      {0.5f, false, 9.9, 3.0f, 15.0f},        // off but still zooming: active
      {0.5f, false, 9.7, 2.0f, 10.0f},        // the zoom window closed at 9.9
  };
  for (const Case& c : cases) {
    scope.spreadMul = c.mul;
    scope.on = c.on;
    scope.switchFrame = g_FrameTimer.frameCounter + 1;  // no switch in this frame
    scope.zoomStartTime = c.zoomStart;
    const SpreadLimits l = gun->ComputeSpreadLimits();
    EXPECT_FLOAT_EQ(l.lower, c.lower) << c.mul << " " << c.on << " " << c.zoomStart;
    EXPECT_FLOAT_EQ(l.upper, c.upper) << c.mul << " " << c.on << " " << c.zoomStart;
  }
  scope.on = false;
  scope.spreadMul = 0.0f;
}

// The presentation keys at spawn: the muzzle flashes (a bad colour is -1 and reported, a missing power
// reported), the shells by existing def, the overlap restriction switched off without a box, and bounds that cover every turret yaw.
TEST_F(WeaponEntity, PresentationAndOverlapKeysAtSpawn) {
  Weapon* gun = Gun("FlashGun");
  const WeaponPresentationKeys& p = gun->Presentation();
  EXPECT_EQ(p.flash.color & 0x00FFFFFFu, 0x00FF8000u);
  EXPECT_EQ(p.flash.radius, 3.0f);
  EXPECT_EQ(p.flash.time, 0.01f);  // held at its least
  EXPECT_STREQ(p.flash.flicker, "zazm");
  EXPECT_EQ(p.flash.power, 2.0f);
  EXPECT_EQ(p.perkFlash.color, 0xFFFFFFFFu);
  EXPECT_TRUE(p.hasPerkFlash);
  EXPECT_NE(p.shellDef, 0u);
  EXPECT_EQ(p.specialShellDef, 0u);
  EXPECT_EQ(p.shellImpulse, 4.0f);
  EXPECT_TRUE(p.hasTurnSound);
  EXPECT_FALSE(p.hasAimBeam);
  Weapon* plain = Gun("TestGun");
  EXPECT_EQ(plain->Presentation().flash.def, 0u);
  EXPECT_STREQ(plain->Presentation().flash.flicker, "za");
  EXPECT_FALSE(plain->Presentation().hasPerkFlash);
  // Unsaid, a shell leaves at 1 m/s, the HUD shows the sticky-bomb aura and the reload sound adjusts.
  EXPECT_EQ(plain->Presentation().shellImpulse, 1.0f);
  EXPECT_TRUE(plain->Presentation().showStickyBombAuraProgress);
  EXPECT_TRUE(plain->Presentation().reloadSoundAdjust);
  EXPECT_FALSE(Gun("QuietGun")->Presentation().showStickyBombAuraProgress);
  EXPECT_FALSE(Gun("NoBoxGun")->OverlapRestrictionChecked());
  EXPECT_EQ(plain->m_localBoundsMin.x, plain->m_localBoundsMin.z);
  EXPECT_EQ(plain->m_localBoundsMax.x, -plain->m_localBoundsMin.x);
}

// A weapon def's precache: its projectile defs (a def naming itself stops at the depth guard), the
// defs of "special_params" that pass the name check, and the named effects.
TEST_F(WeaponEntity, PrecacheCollectsDefsAndEffects) {
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("Looping"));
  ASSERT_NE(def, nullptr);
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
  const auto has = [&set](const char* name) {
    return std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(name)) != set.effects.end();
  };
  EXPECT_TRUE(has("fx/shot"));
  EXPECT_TRUE(has("fx/hot"));
  EXPECT_FALSE(has("fx/none"));
}

// The perk state adds to the burst (value or stacks times "burst_add") and the fire-rate factor; a
// single shot is never a burst; "PIPING_HOT" fills the stacks when an overheat ends.
TEST_F(WeaponEntity, PerkStateInBurstAndRate) {
  Weapon* gun = Gun("BurstGun");
  const_cast<WeaponParams&>(gun->Params()).burstAdd = 1.5f;
  const_cast<WeaponParams&>(gun->Params()).perkFireRateMul = 0.5f;
  EXPECT_EQ(gun->GetBurstSize(0), static_cast<i32>(gun->Params().burstSize));
  const auto perkOf = [](PerkMechanic m) {
    PerkDef d;
    d.mechanics = m;
    d.max_stack = 5;
    return d;
  };
  const PerkDef stackBuff = perkOf(PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF);
  const PerkDef valueBuff = perkOf(PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF);
  const PerkDef pipingHot = perkOf(PerkMechanic::PIPING_HOT);
  gun->SetPerk(&stackBuff);
  gun->perk.stack = 2;
  EXPECT_EQ(gun->GetBurstSize(3), 6);  // 3 + 2 x 1.5
  EXPECT_EQ(gun->GetBurstSize(1), 1);
  EXPECT_FLOAT_EQ(gun->GetFireRateMultiplier(), 2.0f);
  gun->SetPerk(&valueBuff);
  gun->perk.value = 1.0f;
  EXPECT_EQ(gun->GetBurstSize(4), 5);  // truncated 5.5
  gun->perk.value = 1.0e20f;
  EXPECT_EQ(gun->GetBurstSize(4), 1000000000);  // held in the integer range
  gun->SetPerk(&pipingHot);
  EXPECT_EQ(gun->GetBurstSize(4), 4);
  gun->OnHeatCleared(false);
  EXPECT_EQ(gun->PerkStacks(), 0);
  gun->OnHeatCleared(true);
  EXPECT_EQ(gun->PerkStacks(), 5);
}

// "CALCINATION_TRANSFER": an overheat heats a weapon that carries a heat state and arms its stack; a
// weapon without one is left as it was.
TEST_F(WeaponEntity, AnOverheatWithCalcinationTransferHeatsTheWeapon) {
  PerkDef transfer;
  transfer.mechanics = PerkMechanic::CALCINATION_TRANSFER;
  transfer.max_stack = 3;
  Weapon* hot = Gun("TestGun");
  Weapon* bare = Gun("TestGun");
  ASSERT_TRUE(hot && bare);
  hot->SetPerk(&transfer);
  bare->SetPerk(&transfer);
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(hot);
  ASSERT_NE(heat, nullptr);
  CalcinationComponentType::Remove(bare);
  ASSERT_EQ(CalcinationComponentType::Get(bare), nullptr);
  EXPECT_EQ(heat->GetCalcination(g_FrameTimer.gameTime), 0.0f);
  hot->OnOverheated();
  bare->OnOverheated();
  EXPECT_GT(heat->GetCalcination(g_FrameTimer.gameTime), 0.0f);
  EXPECT_EQ(hot->PerkStacks(), 1);
  EXPECT_EQ(bare->PerkStacks(), 0);
}

// With `cl_debugWeapons` 3 every barrel's line of fire is drawn for one frame: a blocked one to its hit
// point with a small sphere there, a free one to the end of its trace.
TEST_F(WeaponEntity, TheDebugViewDrawsTheLinesOfFire) {
  struct Drawn {
    std::vector<std::pair<Vec3, Vec3>> lines;
    std::vector<std::pair<Vec3, f32>> spheres;
  };
  static Drawn drawn;
  drawn = Drawn{};
  ProjectileFeedback& feedback = GetProjectileFeedback();
  struct Restore {
    ProjectileFeedback saved = GetProjectileFeedback();
    CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
    ~Restore() {
      GetProjectileFeedback() = saved;
      if (debug) debug->SetInt(0);
    }
  } restore;
  ASSERT_NE(restore.debug, nullptr);
  feedback.debugTimedLine = [](const Vec3& from, const Vec3& to, u32, f32) { drawn.lines.push_back({from, to}); };
  feedback.debugTimedSphere = [](const Vec3& c, f32 r, u32, f32) { drawn.spheres.push_back({c, r}); };
  Car* car = MakeCar(Vec3(0, 1, 0));
  Transform down = At(Vec3(20, 2, 0));
  down.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), -1.5707964f);
  Weapon* gun = AsWeapon(Make("AimGun", down, nullptr));
  Weapon* level = AsWeapon(Make("AimGun", At(Vec3(20, 2, 0)), nullptr));
  ASSERT_TRUE(car && gun && level && car->AddPart(gun) && car->AddPart(level));
  ThinkFrames(1);
  ASSERT_NE(car->HitObject(), nullptr);
  restore.debug->SetInt(3);
  drawn = Drawn{};
  Vec3 hit;
  ASSERT_TRUE(gun->IsFireRestricted(&hit));
  ASSERT_EQ(drawn.lines.size(), 1u);
  EXPECT_NEAR(drawn.lines[0].second.y, hit.y, 1e-4f);
  ASSERT_EQ(drawn.spheres.size(), 1u);
  EXPECT_FLOAT_EQ(drawn.spheres[0].second, 0.02f);
  ASSERT_FALSE(level->IsFireRestricted());
  ASSERT_EQ(drawn.lines.size(), 2u);
  EXPECT_GT(std::fabs(drawn.lines[1].second.z - drawn.lines[1].first.z), 1.0f);  // out along the barrel
  EXPECT_EQ(drawn.spheres.size(), 1u);
  // Off, nothing is drawn.
  restore.debug->SetInt(0);
  ThinkFrames(1);
  drawn = Drawn{};
  gun->IsFireRestricted();
  EXPECT_TRUE(drawn.lines.empty());
}

// The car's fire-rate aura joins the shot period: doubled, the gun fires twice as often; on no car the
// factor is 1.
TEST_F(WeaponEntity, TheCarsFireRateAuraShortensTheShotPeriod) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ASSERT_NE(car, nullptr);
  Weapon* gun = Gun("TestGun", car);
  Weapon* loose = Gun("TestGun");
  ASSERT_TRUE(gun && loose);
  car->m_auraModifiers.fireRateMul = 2.0f;
  EXPECT_FLOAT_EQ(gun->UpdateFireInterval(), 1200.0f);
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.05f);
  EXPECT_FLOAT_EQ(loose->UpdateFireInterval(), 600.0f);
  EXPECT_FLOAT_EQ(loose->ShotPeriod(), 0.1f);
  // A coefficient of 0 gives no rate: the gun keeps the period it had.
  car->m_auraModifiers.fireRateMul = 0.0f;
  gun->UpdateFireInterval();
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.05f);
}

// The line of fire: the floor under a barrel that points down blocks it, the same barrel held level
// does not, a trace length short of the floor does not, and outside the weapon's own think frame the
// answer is always no.
TEST_F(WeaponEntity, FireRestrictionByTheWorldAhead) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Transform down = At(Vec3(20, 2, 0));
  down.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), -1.5707964f);
  Weapon* gun = AsWeapon(Make("AimGun", down, nullptr));
  Weapon* level = AsWeapon(Make("AimGun", At(Vec3(20, 2, 0)), nullptr));
  Weapon* shortGun = AsWeapon(Make("ShortGun", down, nullptr));
  // Behind the car and turned to face it: the world trace passes the own car, its parts do not.
  Transform back = At(Vec3(0, 2, -4.5f));
  back.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.1415927f);
  Weapon* facing = AsWeapon(Make("AimGun", back, nullptr));
  ASSERT_TRUE(gun && level && shortGun && facing);
  ASSERT_TRUE(car->AddPart(gun) && car->AddPart(level) && car->AddPart(shortGun) && car->AddPart(facing));
  EXPECT_EQ(gun->GetAimType(), 3);
  EXPECT_EQ(shortGun->GetAimType(), 18);  // an unknown marker is none
  EXPECT_FALSE(gun->IsFireRestricted());  // not thought in this frame
  ThinkFrames(1);
  ASSERT_NE(car->HitObject(), nullptr);  // the car's part collision, made by its think
  Vec3 hit(9, 9, 9);
  EXPECT_TRUE(gun->IsFireRestricted(&hit));
  EXPECT_NEAR(hit.y, 0.0f, 0.05f);
  EXPECT_NEAR(hit.x, 20.0f, 0.01f);
  EXPECT_NE(gun->GetStatusFlags() & 4, 0);
  EXPECT_FALSE(level->IsFireRestricted());
  EXPECT_EQ(level->GetStatusFlags() & 4, 0);
  EXPECT_FALSE(shortGun->IsFireRestricted());
  // Ready to fire while restricted unless the weapon checks the box ahead of its muzzle.
  EXPECT_TRUE(gun->IsReadyToFire());
  struct Overlap : Weapon {
    using Weapon::m_checkRestrictionOverlap;
  };
  gun->*&Overlap::m_checkRestrictionOverlap = true;
  EXPECT_FALSE(gun->IsReadyToFire());
  level->*&Overlap::m_checkRestrictionOverlap = true;
  EXPECT_TRUE(level->IsReadyToFire());
  gun->*&Overlap::m_checkRestrictionOverlap = false;
  level->*&Overlap::m_checkRestrictionOverlap = false;
  EXPECT_TRUE(facing->IsFireRestricted(&hit));
  EXPECT_NEAR(hit.z, -2.0f, 0.05f);  // the chassis' back face
  // On the local player's car the crosshair of a restricted weapon is where its line of fire ends.
  EXPECT_GT(gun->GetAimPoint().y, 1.0f);  // not the local car yet: the turret's own point
  static Car* s_local = nullptr;
  s_local = car;
  GameplayHooks& hooks = Gameplay();
  const GameplayHooks saved = hooks;
  hooks.localPlayerSlot = [] { return 0; };
  hooks.playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_local : nullptr; };
  ThinkFrames(1);
  EXPECT_NEAR(gun->GetAimPoint().y, 0.0f, 0.05f);
  EXPECT_NEAR(gun->GetAimPoint().x, 20.0f, 0.01f);
  hooks = saved;
  // A frame later without a think pass the cached answer is not used.
  ++g_FrameTimer.frameCounter;
  EXPECT_FALSE(gun->IsFireRestricted());
}

// The part perks' limited-ammunition flag: set while a live weapon of the car counts its rounds.
TEST_F(WeaponEntity, CarHasLimitedAmmoWhileALiveWeaponCountsRounds) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  EXPECT_FALSE(CarHasLimitedAmmo(*car));  // no weapon
  Weapon* unlimited = Gun("UnlimitedRefund", car);
  ASSERT_TRUE(unlimited && !unlimited->HasLimitedAmmo());
  EXPECT_FALSE(CarHasLimitedAmmo(*car));
  Weapon* counted = Gun("TestGun", car);
  ASSERT_TRUE(counted && counted->HasLimitedAmmo());
  EXPECT_TRUE(CarHasLimitedAmmo(*car));
  counted->Remove();
  EXPECT_FALSE(CarHasLimitedAmmo(*car));
}

}  // namespace
}  // namespace Game_Weapons_WeaponEntity_test
