// The single-shot family's cycle: tension releases below and above the minimum charge with the
// floating burst, the over-pull burst, hold-to-charge cancels, the per-burst shared draw, a charge's
// record on the wire and the charge notification a client copy hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/Scene.h"
#include "Game/App/WeaponHooks.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/WeaponTally.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Weapons_SingleShotWeapon_test {
namespace {

const char* const kSingleDefs = R"(
Def.Bow = { class = "SingleShotWeapon", charging_time = 1, tension_mechanic = true, tension_min_charge = 0.5,
            floating_burst_size = 2, burst_size = 7, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
            pull_trigger_time = 1 }
Def.TurretBow = { class = "SingleShotWeapon", charging_time = 1, tension_mechanic = true, ammo = 10, fire_rate = 600,
                  rot_speed = 100, min_rot_speed = 20 }
Def.Holder = { class = "SingleShotWeapon", charging_time = 1, charging_need_hold = true, burst_size = 2, ammo = 10,
               fire_rate = 600, shooting_cooldown = 1 }
Def.Cannon = { class = "SingleShotWeapon", burst_size = 3, ammo = 10, fire_rate = 600, shooting_cooldown = 1 }
Def.Chime = { class = "SingleShotWeapon", charging_time = 1, charging_need_hold = true, burst_size = 1, ammo = 10,
              fire_rate = 600, shooting_cooldown = 1, charge_end_sound = "end", emission_delay = 0.5 }

Def.Drum = { class = "SingleShotWeapon", revolver = true, auto_fire_entire_clip = true, burst_size = 1, ammo = 9,
             clip_capacity = 3, one_ammo_is_clip = false, ammo_refill_time = 5, fire_rate = 600,
             shooting_cooldown = 0.2 }
Def.TimedDrum = { class = "SingleShotWeapon", revolver = true, auto_fire_entire_clip = true, burst_size = 1, ammo = 9,
                  clip_capacity = 3, one_ammo_is_clip = false, ammo_refill_time = 5, fire_rate = 600,
                  shooting_cooldown = 0.5, shot_waiting_time = 0.3 }
Def.Bomb = { class = "SingleShotWeapon", charging_time = 0.5, tension_mechanic = true, burst_size = 2, ammo = 10,
             fire_rate = 600, shooting_cooldown = 1, pull_trigger_time = 0.5, forced_launch_self_explode = true,
             forced_launch_damage_mul = 0.5, forced_launch_blast_impulse_mul = 1 }
Def.Longbow = { class = "SingleShotWeapon", charging_time = 2, tension_mechanic = true, burst_size = 1, ammo = 10,
                fire_rate = 600, shooting_cooldown = 1, pull_trigger_time = 1 }
Def.Mine = { class = "SingleShotWeapon", barrel_detonation_radius = 4, burst_size = 2, ammo = 10, fire_rate = 600,
             shooting_cooldown = 1 }
Def.Cooler = { class = "SingleShotWeapon", burst_size = 1, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
               cooldown_sound = "cooler_cue", has_looped_cooldown_sound = true }
Def.Turner = { class = "SingleShotWeapon", burst_size = 1, ammo = 10, fire_rate = 600, shooting_cooldown = 1.2,
               single_shot_cooldown_anim = true, transition_cooldown_sound = "turn_cue",
               has_looped_transition_cooldown_sound = true }
Def.Hatches = { class = "SingleShotWeapon", charging_time = 2, tension_mechanic = true, floating_burst_size = 1,
                burst_size = 6, ammo = 10, fire_rate = 600, shooting_cooldown = 1.2, pull_trigger_time = 1 }
Def.Burster = { class = "SingleShotWeapon", burst_size = 3, ammo = 10, fire_rate = 60, shooting_cooldown = 1 }
Def.Braker = { class = "SingleShotWeapon", charging_time = 1, charging_need_hold = true, burst_size = 1, ammo = 10,
               fire_rate = 600, shooting_cooldown = 1, owner_handbrake_on_charge = true,
               control_animated_mock_on_fire = true, control_animated_mock_on_charge = true }
Def.Glower = { class = "SingleShotWeapon", burst_size = 1, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
               has_special_perk_activity = true }
Def.EffectEntity = { class = "EffectEntity" }
Perk = Perk or {}
Perk.ExtraShots = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "burst_size", mod_target = "self",
    mod_type = "add", mod_value = 2.7 } } } } }
Perk.Machined = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "fire_rate", mod_target = "self",
    mod_type = "multiply", mod_value = 1 },
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "rotation_speed", mod_target = "self",
    mod_type = "multiply", mod_value = 0.5 },
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "damage", mod_target = "self",
    mod_type = "multiply", mod_value = 0.5 },
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "blast_damage", mod_target = "self",
    mod_type = "multiply", mod_value = 1 },
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "projectile_speed", mod_target = "self",
    mod_type = "multiply", mod_value = 0.25 },
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "spread", mod_target = "self",
    mod_type = "multiply", mod_value = 1 },
  { trigger_type = "ALWAYS", result_type = "APPLY_MODIFIER", mod_value_type = "damage", mod_target = "car",
    mod_type = "multiply", mod_value = 5 } } } } }
Def.ScatterBow = { class = "SingleShotWeapon", charging_time = 2, tension_mechanic = true, burst_size = 1, ammo = 10,
                   fire_rate = 600, shooting_cooldown = 1, pull_trigger_time = 1, spread_stat = 2,
                   spread_stat_max = 10, spread_charge = 4 }
Perk.CountsShots = { perk_stages = { { stage_type = "SHOT_COUNTER", max_stack = 10, max_value = 1 } } }
Def.FloatBow = { class = "SingleShotWeapon", charging_time = 2, tension_mechanic = true, burst_size = 1, ammo = 10,
                 fire_rate = 600, shooting_cooldown = 1, pull_trigger_time = 1, pellet_count = 5,
                 floating_pellet_count = true }
Def.Scatter = { class = "SingleShotWeapon", burst_size = 1, ammo = 10, fire_rate = 60, shooting_cooldown = 1,
                spread_stat = 4, spread_stat_max = 10 }
Perk.Glowing = { perk_stages = { { stage_type = "SHOT_COUNTER", need_perk_effect = true, flag = true,
                                   max_stack = 1 } } }
Def.Lone = { class = "SingleShotWeapon", burst_size = 1, ammo = 10, fire_rate = 60, shooting_cooldown = 1 }
Def.Shell = { class = "EngineEntity" }
Def.Six = { class = "SingleShotWeapon", shell_def = "Shell", revolver = true, burst_size = 1, ammo = 12, clip_capacity = 3,
            one_ammo_is_clip = false, fire_rate = 600, shooting_cooldown = 0.2 }
Def.Switcher = { class = "SingleShotWeapon", charging_time = 2, tension_mechanic = true, burst_size = 1, ammo = 10,
                 fire_rate = 600, shooting_cooldown = 1, pull_trigger_time = 1,
                 alternation_projectile_types_by_tension = true, projectile_type_switching_limit_by_tension = 0.5 }
Def.Rationed = { class = "SingleShotWeapon", burst_size = 1, ammo = 10, fire_rate = 600, shooting_cooldown = 0.5,
                 ai_fire_rate_restriction = 30 }
Def.Sparker = { class = "SingleShotWeapon", charging_time = 1, charging_need_hold = true, burst_size = 1, ammo = 10,
                fire_rate = 600, shooting_cooldown = 1, charge_effect = "fx/charge", fire_ready_effect = "fx/ready" }
Def.Closer = { class = "SingleShotWeapon", burst_size = 2, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
               burst_last_sound = "close_cue" }
Def.SpecialCloser = { class = "SingleShotWeapon", burst_size = 2, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
                      burst_last_sound = "close_cue", last_bullet_in_burst_damage_mul = 0.5 }
Def.Preloaded = { class = "SingleShotWeapon", charge_effect = "fx/charge", fire_ready_effect = "fx/ready",
                  projectile_type_switching_effect = "fx/switch", overheat_effect = "fx/hot" }
Def.PreloadedHarpoon = { class = "HarpoonGun", charge_effect = "fx/harpoon_charge" }
Def.Refunder = { class = "SingleShotWeapon", revolver = true, auto_refundable_clip = true, burst_size = 1, ammo = 9,
                 clip_capacity = 3, one_ammo_is_clip = false, fire_rate = 600, shooting_cooldown = 0.2,
                 ammo_refund_time = 2, ammo_refund_time_max = 10 }
Def.QuickRefunder = { class = "SingleShotWeapon", revolver = true, auto_refundable_clip = true, burst_size = 1,
                      ammo = 9, clip_capacity = 3, one_ammo_is_clip = false, fire_rate = 600, shooting_cooldown = 0.2,
                      ammo_refund_time = 0.25, ammo_refund_time_max = 10 }
Def.Spinner = { class = "SingleShotWeapon", revolver = true, auto_fire_entire_clip = true, burst_size = 1, ammo = 9,
                clip_capacity = 3, one_ammo_is_clip = false, ammo_refill_time = 5, fire_rate = 600,
                shooting_cooldown = 0.2, speedup_time = 0.5, slowdown_time = 1,
                single_shot_weapon_rotating_loop = "spin_cue", perk_light_1 = "Lamp", perk_light_2 = "Lamp" }
Def.Lamp = { class = "PointLight" }
Def.RestingSpinner = { class = "SingleShotWeapon", revolver = true, auto_fire_entire_clip = true, burst_size = 1,
                       ammo = 9, clip_capacity = 3, one_ammo_is_clip = false, fire_rate = 600, shooting_cooldown = 0.2 }
Def.GunDigit = { class = "BaseEntity", model = "models/gun_digit" }
Def.Counter = { class = "SingleShotWeapon", burst_size = 3, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
                digit_def = "GunDigit" }
Def.Dropper = { class = "SingleShotWeapon", burst_size = 2, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
                detach_after_activation = true }
Def.BeatBow = { class = "SingleShotWeapon", charging_time = 2, tension_mechanic = true, burst_size = 1, ammo = 10,
                fire_rate = 600, shooting_cooldown = 1, pull_trigger_time = 1, special_params = { { speed = 1 } } }
Def.Sentry = { class = "SingleShotWeapon", innate_ai = true, burst_size = 1, ammo = 10, fire_rate = 600,
               shooting_cooldown = 1 }
Def.Spotter = { class = "SingleShotWeapon", innate_ai = true, ai_aim_highlight_duration = 0.5, burst_size = 1,
                ammo = 10, fire_rate = 600, shooting_cooldown = 1 }
Def.Leaner = { class = "SingleShotWeapon", burst_size = 3, wrecked_burst_size = 1, ammo = 10, fire_rate = 600,
               shooting_cooldown = 1, max_good_pitch = 45 }
)";

std::vector<std::string> g_heard;

AnimSequence Sequence(i32 activity, f32 seconds) {
  AnimSequence s;
  s.activity = activity;
  s.duration = seconds;
  s.boneCount = 1;
  s.keyCount = 1;
  s.keys.Resize(1);
  s.touches.Resize(1, 0);
  return s;
}

class SingleShot : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSingleDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    ASSERT_NE(m_car, nullptr);
  }
  SingleShotWeapon* Gun(const char* def, bool onCar = true) {
    EngineEntity* e = Make(def, At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(SingleShotWeapon::s_class)) << def;
    if (!e || !e->IsA(SingleShotWeapon::s_class)) return nullptr;
    if (onCar) {
      EXPECT_TRUE(m_car->AddPart(e));
    }
    return static_cast<SingleShotWeapon*>(e);
  }
  static void Run(SingleShotWeapon& w, f64 seconds) {
    const f32 dt = 1.0f / 60.0f;
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      w.Cooldown().Update(dt, 0.0f);
      w.StepCycle(dt);
    }
  }
  // The cycle and the charge sounds, as the weapon's frame runs them.
  static void RunHeard(SingleShotWeapon& w, f64 seconds) {
    const f32 dt = 1.0f / 60.0f;
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      w.Cooldown().Update(dt, 0.0f);
      w.StepCycle(dt);
      w.UpdateChargeSounds();
    }
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarPowerParts() = m_savedPower;
    CarFixture::TearDown();
  }
  // The part's power switches it off: a power component of its own, switched off by the budget.
  void SwitchOff(Weapon& w) {
    m_off.entity = &w;
    m_off.on = false;
    static PowerComponent* s_off;
    s_off = &m_off;
    CarPowerParts().component = [](EngineEntity* e) { return e == s_off->entity ? s_off : nullptr; };
    ASSERT_TRUE(w.IsPartBlocked());
  }
  Car* m_car = nullptr;
  PowerComponent m_off;
  CarPowerPartsService m_savedPower = CarPowerParts();
};

TEST_F(SingleShot, TensionReleases) {
  SingleShotWeapon* bow = Gun("Bow");
  ASSERT_NE(bow, nullptr);
  EXPECT_TRUE(bow->HasTensionMechanic());
  ResetWeaponActionTally();
  const WeaponActions& tally = WeaponActionTally();
  // Released at 40 % of the charge with a minimum of 50 %: nothing fires and nothing is paid.
  bow->SetTrigger(true);
  Run(*bow, 0.4);
  ASSERT_TRUE(bow->IsCharging());
  bow->SetTrigger(false);
  Run(*bow, 0.1);
  EXPECT_EQ(bow->ShotsFired(), 0u);
  EXPECT_FALSE(bow->IsCoolingDown());
  EXPECT_EQ(tally.tensionShots, 0u) << "a release short of the minimum is no shot";
  // At 60 %: the floating burst, 2 + (7 - 2) x 0.6 = 5 shots, then a full cooldown.
  bow->SetTrigger(true);
  Run(*bow, 0.6);
  bow->SetTrigger(false);
  Run(*bow, 0.5);
  EXPECT_EQ(bow->BurstSize(), 5);
  EXPECT_EQ(bow->ShotsFired(), 5u);
  EXPECT_TRUE(bow->IsCoolingDown());
  EXPECT_EQ(tally.tensionShots, 1u);
  EXPECT_EQ(tally.tensionPulls, 0u) << "let go within the charge: the pull never began";
  // Held past the pull time after a full charge: the full burst goes by itself.
  Run(*bow, 1.5);
  ASSERT_FALSE(bow->IsCoolingDown());
  const u32 before = bow->ShotsFired();
  bow->SetTrigger(true);
  Run(*bow, 3.0);  // 1 s of charge, 1 s of pull, 7 shots 0.1 s apart
  EXPECT_EQ(bow->ShotsFired(), before + 7);
  EXPECT_EQ(tally.tensionPulls, 1u);
  EXPECT_EQ(tally.overPulls, 1u);
  EXPECT_EQ(tally.tensionShots, 1u) << "the shot held past the full tension is not one let go";
}

// A tension weapon turns from "min_rot_speed" toward "rot_speed" by its remaining charge while it
// charges, and at full speed otherwise; a plain charged weapon keeps its speed.
TEST_F(SingleShot, TensionChargeSlowsTheTurret) {
  SingleShotWeapon* bow = Gun("TurretBow");
  ASSERT_NE(bow, nullptr);
  EXPECT_FLOAT_EQ(bow->GetRotationSpeed(), 100.0f);
  bow->SetTrigger(true);
  Run(*bow, 0.25);
  ASSERT_TRUE(bow->IsCharging());
  const f32 left = bow->GetRemainingChargeFraction();
  EXPECT_GT(left, 0.0f);
  EXPECT_LT(left, 1.0f);
  EXPECT_NEAR(bow->GetRotationSpeed(), 20.0f + 80.0f * left, 1e-3f);
  bow->SetTrigger(false);
  Run(*bow, 0.5);
  ASSERT_FALSE(bow->IsCharging());
  EXPECT_FLOAT_EQ(bow->GetRotationSpeed(), 100.0f);
  SingleShotWeapon* holder = Gun("Holder");
  holder->SetTrigger(true);
  Run(*holder, 0.25);
  ASSERT_TRUE(holder->IsCharging());
  EXPECT_FLOAT_EQ(holder->GetRotationSpeed(), holder->Params().rotSpeed);
}

TEST_F(SingleShot, HoldToChargeAndPlainBursts) {
  SingleShotWeapon* holder = Gun("Holder");
  holder->SetTrigger(true);
  Run(*holder, 0.5);
  holder->SetTrigger(false);
  Run(*holder, 0.1);
  EXPECT_FALSE(holder->IsCharging()) << "let go early: cancelled";
  EXPECT_EQ(holder->ShotsFired(), 0u);
  EXPECT_FALSE(holder->IsCoolingDown());
  holder->SetTrigger(true);
  Run(*holder, 1.3);
  EXPECT_EQ(holder->ShotsFired(), 2u);
  SingleShotWeapon* cannon = Gun("Cannon");
  cannon->SetTrigger(true);
  Run(*cannon, 0.5);
  EXPECT_EQ(cannon->ShotsFired(), 3u) << "a press is one burst";
  EXPECT_TRUE(cannon->IsCoolingDown());
  // The per-burst draw from the shared generator: seed 1 gives (279470273 - 1) x 2^-31 - 1.
  SingleShotWeapon* drawn = Gun("Cannon");
  SharedRandom::Seed(1);
  ASSERT_TRUE(drawn->BeginBurst());
  EXPECT_NEAR(drawn->BurstRandom(), -0.8698f, 1e-4f);
}

TEST_F(SingleShot, WireAndNotifications) {
  SingleShotWeapon* bow = Gun("Bow");
  SingleShotWeapon* copy = Gun("Bow", false);
  copy->m_stateFlags |= ENTITY_REPLICA;
  // A charge under way travels with its end time on the server's clock, read back on the local one.
  const auto roundTrip = [&] {
    bow->SetTrigger(true);
    Run(*bow, 0.05);
    bow->SetTrigger(false);
    BitStream out, c;
    BitStreamDelta w(nullptr, &c, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;
    bow->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &in);
    SnapshotContext read;
    read.serverTime = g_FrameTimer.gameTime;
    return copy->ReadNetState(read, r);
  };
  ASSERT_TRUE(roundTrip());
  EXPECT_TRUE(copy->IsCharging());
  EXPECT_NEAR(copy->ChargeEndTime(), bow->ChargeEndTime(), 1e-2);
  // Notification 6 starts the charge on the copy; a short payload is refused.
  SingleShotWeapon* client = Gun("Bow", false);
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream shortPayload;
  client->OnEntityNotification(6, shortPayload);
  EXPECT_FALSE(client->IsCharging());
  BitStream payload;
  payload.WriteFloat(0.75f);
  BitStream in(payload.data, payload.BytesUsed());
  client->OnEntityNotification(6, in);
  EXPECT_TRUE(client->IsCharging());
  EXPECT_FLOAT_EQ(client->ChargeTime(), 0.75f);
}

TEST_F(SingleShot, ChargeSoundsAndEmission) {
  g_heard.clear();
  WeaponServices& s = GetWeaponServices();
  s.playPartSound = [](Car&, Weapon&, const char* key) { g_heard.push_back(std::string("play ") + key); };
  s.playPartLoop = [](Car&, Weapon&, const char* key) { g_heard.push_back(std::string("loop ") + key); };
  const auto heard = [](const char* what) {
    return static_cast<int>(std::count(g_heard.begin(), g_heard.end(), std::string(what)));
  };
  SingleShotWeapon* chime = Gun("Chime");
  ASSERT_NE(chime, nullptr);
  chime->SetEmissionIntensityMechanics(kEmissionCharge);
  // A charge let go at half: the loop and the start play once, then the cancel.
  chime->SetTrigger(true);
  RunHeard(*chime, 0.5);
  EXPECT_EQ(heard("loop charge_loop_sound"), 1);
  EXPECT_EQ(heard("play charge_start_sound"), 1);
  // Half of a 1 s charge with 0.5 s of emission delay: still dark; at 0.75 s half lit.
  EXPECT_FLOAT_EQ(chime->CalcEmissionIntensity(), 0.0f);
  RunHeard(*chime, 0.25);
  EXPECT_NEAR(chime->CalcEmissionIntensity(), 0.5f, 0.05f);
  chime->SetTrigger(false);
  RunHeard(*chime, 0.1);
  EXPECT_EQ(heard("play charge_cancel_sound"), 1);
  EXPECT_EQ(heard("play charge_end_sound"), 0);
  EXPECT_FLOAT_EQ(chime->CalcEmissionIntensity(), 0.0f);
  // A charge that fires (a burst of one shot, over within the frame): no cancel.
  g_heard.clear();
  chime->SetTrigger(true);
  RunHeard(*chime, 1.2);
  EXPECT_EQ(chime->ShotsFired(), 1u);
  EXPECT_EQ(heard("play charge_cancel_sound"), 0);
  EXPECT_EQ(heard("play charge_start_sound"), 1);
}

// A tension gun's 0.5 s opening plays at 0.25 over a 2 s charge, then the draw loops; a burst gun's
// shots keep BURST playing and its last one plays BURST_LAST.
TEST_F(SingleShot, ModelActivities) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), open = Sequence(7, 0.5f), tension = Sequence(15, 1.0f);
  for (const AnimSequence* a : {&idle, &open, &tension}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  EngineEntity* e = Make("Longbow", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* bow = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(bow));
  bow->SetAnimationModel(&animation);
  const f32 dt = 1.0f / 60.0f;
  const auto frames = [&](SingleShotWeapon& w, f64 seconds) {
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      w.Cooldown().Update(dt, 0.0f);
      w.StepCycle(dt);
      w.UpdateAnimation();
      w.Controller()->Update(dt, false);
    }
  };
  frames(*bow, 0.1);
  EXPECT_EQ(bow->CurrentActivity(), 1);
  bow->SetTrigger(true);
  frames(*bow, 0.1);
  EXPECT_EQ(bow->CurrentActivity(), 7);
  EXPECT_FLOAT_EQ(bow->Controller()->Rate(), 0.25f);
  frames(*bow, 2.0);
  EXPECT_EQ(bow->CurrentActivity(), 15) << "the opening ended with the charge";
  EXPECT_FLOAT_EQ(bow->Controller()->Rate(), 1.0f);
  bow->SetTrigger(false);
  frames(*bow, 0.1);
  EXPECT_EQ(bow->CurrentActivity(), 1);

  AnimModel bursts{skeleton};
  AnimSequence bIdle = Sequence(1, 1.0f), burst = Sequence(20, 0.3f), burstLast = Sequence(21, 0.3f);
  for (const AnimSequence* a : {&bIdle, &burst, &burstLast}) bursts.AddSequence(a);
  RenderModel burstModel = model;
  burstModel.animation = &bursts;
  EngineEntity* g = Make("Burster", At(Vec3(0, 2, 0)), &burstModel);
  ASSERT_TRUE(g && g->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(g);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&bursts);
  WeaponShotEffects shot;
  shot.Set(kShotFirstOfBurst, true);
  gun->PlayShotAnimation(shot);
  EXPECT_EQ(gun->CurrentActivity(), 20);
  for (int i = 0; i < 9; ++i) gun->Controller()->Update(dt, false);
  const f32 into = gun->Controller()->Time();
  ASSERT_GT(into, 0.4f);
  gun->PlayShotAnimation(WeaponShotEffects{});
  EXPECT_EQ(gun->CurrentActivity(), 20);
  EXPECT_FLOAT_EQ(gun->Controller()->Time(), into) << "a later shot keeps the burst's pose going, not from its start";
  for (int i = 0; i < 30; ++i) gun->Controller()->Update(dt, false);
  gun->PlayShotAnimation(WeaponShotEffects{});
  gun->Controller()->Update(dt, false);
  EXPECT_EQ(gun->CurrentActivity(), 20) << "a pose that ran out stays current through the burst";
  WeaponShotEffects last;
  last.Set(kShotLastOfBurst, true);
  gun->PlayShotAnimation(last);
  EXPECT_EQ(gun->CurrentActivity(), 21);
}

// A plain gun's opening that runs out before its charge completes is held at its end, not replayed.
TEST_F(SingleShot, ARunOutOpeningHoldsUntilTheChargeEnds) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), open = Sequence(7, 0.3f);
  for (const AnimSequence* a : {&idle, &open}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  EngineEntity* e = Make("Holder", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  const f32 dt = 1.0f / 60.0f;
  gun->SetTrigger(true);
  for (int i = 0; i < 54; ++i) {  // 0.9 s of a 1 s charge
    g_FrameTimer.gameTime += dt;
    gun->Cooldown().Update(dt, 0.0f);
    gun->StepCycle(dt);
    gun->UpdateAnimation();
    gun->Controller()->Update(dt, false);
    ASSERT_TRUE(gun->IsCharging());
    if (i < 24) continue;  // past the 0.3 s opening from here on
    ASSERT_EQ(gun->CurrentActivity(), 7) << "frame " << i;
    ASSERT_GT(gun->Controller()->Time(), 0.99f) << "frame " << i << ": the opening is held at its end";
  }
}

// One press of a whole-clip revolver fires the clip burst after burst; with a waiting time shorter
// than the cooldown the clip is emptied into a refill after the first; a blocking component does the same.
TEST_F(SingleShot, RevolverAutoFire) {
  SingleShotWeapon* drum = Gun("Drum");
  ASSERT_NE(drum, nullptr);
  drum->SetTrigger(true);
  Run(*drum, 0.05);
  drum->SetTrigger(false);
  EXPECT_TRUE(drum->AutoFireArmed());
  Run(*drum, 1.5);
  EXPECT_EQ(drum->ShotsFired(), 3u) << "the whole clip";
  EXPECT_FALSE(drum->AutoFireArmed());
  SingleShotWeapon* timed = Gun("TimedDrum");
  timed->SetTrigger(true);
  Run(*timed, 0.05);
  timed->SetTrigger(false);
  Run(*timed, 1.0);
  EXPECT_EQ(timed->ShotsFired(), 1u) << "the waiting time ran out during the cooldown";
  EXPECT_FALSE(timed->AutoFireArmed());
  EXPECT_TRUE(timed->IsRefilling());
  SingleShotWeapon* blocked = Gun("Drum");
  blocked->SetTrigger(true);
  Run(*blocked, 0.05);
  blocked->SetTrigger(false);
  SwitchOff(*blocked);
  Run(*blocked, 0.5);
  EXPECT_EQ(blocked->ShotsFired(), 1u);
  EXPECT_FALSE(blocked->AutoFireArmed());
  EXPECT_TRUE(blocked->IsRefilling());
}

// Held past the full tension, a self-exploding charge detonates at the weapon with the multipliers + 1,
// spends one burst's ammunition, fires nothing and cools down.
TEST_F(SingleShot, OverPullSelfExplodes) {
  static std::vector<std::pair<f32, f32>> blasts;
  blasts.clear();
  GetWeaponServices().detonateAtWeapon = [](Weapon&, f32 damage, f32 impulse) { blasts.emplace_back(damage, impulse); };
  SingleShotWeapon* bomb = Gun("Bomb");
  ASSERT_NE(bomb, nullptr);
  const i32 ammo = bomb->GetAmmo();
  ResetWeaponActionTally();
  bomb->SetTrigger(true);
  Run(*bomb, 1.3);
  ASSERT_EQ(blasts.size(), 1u);
  // The summary counts the burst in the barrel and the charge that ended without a burst.
  EXPECT_EQ(WeaponActionTally().barrelBursts, 1u);
  EXPECT_EQ(WeaponActionTally().failedCharges, 1u);
  EXPECT_EQ(WeaponActionTally().overPulls, 1u);
  EXPECT_FLOAT_EQ(blasts[0].first, 1.5f);
  EXPECT_FLOAT_EQ(blasts[0].second, 2.0f);
  EXPECT_EQ(bomb->ShotsFired(), 0u);
  EXPECT_EQ(bomb->GetAmmo(), ammo - 1);
  EXPECT_TRUE(bomb->IsCoolingDown());
  EXPECT_FALSE(bomb->IsCharging());
}

// A barrel charge goes off for an enemy car within its radius of the fire bone (one burst's ammunition,
// a full cooldown, no shot), never for a friend, and waits out the cooldown before it can go again.
TEST_F(SingleShot, BarrelDetonatesForEnemiesInRange) {
  static u32 blasts = 0;
  blasts = 0;
  GetWeaponServices().detonateAtWeapon = [](Weapon&, f32 damage, f32 impulse) {
    EXPECT_FLOAT_EQ(damage, 1.0f);
    EXPECT_FLOAT_EQ(impulse, 1.0f);
    ++blasts;
  };
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  m_car->m_relationshipGroup = 1;
  SingleShotWeapon* mine = Gun("Mine");
  ASSERT_NE(mine, nullptr);
  Car* other = MakeCar(Vec3(0, 0.3f, 3.0f));
  ASSERT_NE(other, nullptr);
  other->m_relationshipGroup = 2;
  for (EngineEntity* e = other->FirstChild(); e; e = e->NextSibling())
    if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->m_relationshipGroup = 2;
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Friend)));
  const i32 ammo = mine->GetAmmo();
  Run(*mine, 0.1);
  EXPECT_EQ(blasts, 0u) << "a friend within the radius";
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  Run(*mine, 0.1);
  EXPECT_EQ(blasts, 1u);
  EXPECT_EQ(mine->GetAmmo(), ammo - 1);
  EXPECT_TRUE(mine->IsCoolingDown());
  EXPECT_EQ(mine->ShotsFired(), 0u);
  Run(*mine, 0.5);
  EXPECT_EQ(blasts, 1u) << "cooling down";
  Run(*mine, 0.7);
  EXPECT_EQ(blasts, 2u) << "the cooldown over, the enemy still near";
  relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Neutral));
}

// A shot arms the cooldown sound: it loops from the rest pose with "has_ammo" set, and ends with the
// cooldown; a blocking component ends it at once.
TEST_F(SingleShot, LoopedCooldownSoundFollowsTheCooldown) {
  FakeSoundSystem sound;
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), cooldown = Sequence(37, 0.4f);
  for (const AnimSequence* a : {&idle, &cooldown}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  EngineEntity* e = Make("Cooler", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  const f32 dt = 1.0f / 60.0f;
  const auto frames = [&](f64 seconds) {
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      gun->Cooldown().Update(dt, 0.0f);
      gun->StepCycle(dt);
      gun->UpdateAnimation();
      gun->UpdateCooldownSounds();
      gun->Controller()->Update(dt, false);
    }
  };
  frames(0.1);
  EXPECT_EQ(gun->CooldownCue(), -1) << "nothing fired yet";
  gun->SetTrigger(true);
  frames(0.1);
  gun->SetTrigger(false);
  ASSERT_EQ(gun->ShotsFired(), 1u);
  ASSERT_TRUE(gun->IsCoolingDown());
  const i32 cue = gun->CooldownCue();
  ASSERT_GE(cue, 0);
  const FakeSoundSystem::Instance* i = sound.Live(cue);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->cue, NameTable::Intern("cooler_cue"));
  EXPECT_FLOAT_EQ(i->params.at(NameTable::Intern("has_ammo")), 1.0f);
  EXPECT_FALSE(gun->CooldownSoundPending());
  frames(0.5);
  EXPECT_TRUE(sound.IsEventValid(cue)) << "still cooling down";
  frames(0.6);
  EXPECT_FALSE(gun->IsCoolingDown());
  EXPECT_FALSE(sound.IsEventValid(cue)) << "the loop ends with the cooldown";
  EXPECT_EQ(gun->CooldownCue(), -1);
  // A second shot, then a blocking component mid-cooldown.
  gun->SetTrigger(true);
  frames(0.1);
  gun->SetTrigger(false);
  const i32 second = gun->CooldownCue();
  ASSERT_GE(second, 0);
  SwitchOff(*gun);
  frames(0.1);
  EXPECT_FALSE(sound.IsEventValid(second));
  EXPECT_EQ(gun->CooldownCue(), -1);
}

// With a single cooldown pose, the transition into it plays the transition sound; the clip is slowed
// to end with the cooldown less the pose, the cue's "cooldown_speed" follows the stretch, and the loop
// ends when the clip does.
TEST_F(SingleShot, TransitionCooldownSoundStretchesTheClip) {
  FakeSoundSystem sound;
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), fire = Sequence(16, 0.1f), cooldown = Sequence(37, 0.2f),
               turn = Sequence(kTransitionActivity, 0.5f);
  turn.transitionFrom = 16;
  turn.transitionTo = 37;
  for (const AnimSequence* a : {&idle, &fire, &cooldown, &turn}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  EngineEntity* e = Make("Turner", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  const f32 dt = 1.0f / 60.0f;
  const auto frame = [&] {
    g_FrameTimer.gameTime += dt;
    gun->Cooldown().Update(dt, 0.0f);
    gun->StepCycle(dt);
    gun->UpdateAnimation();
    gun->UpdateCooldownSounds();
    gun->Controller()->Update(dt, false);
  };
  frame();
  gun->SetTrigger(true);
  i32 cue = -1;
  for (i32 n = 0; n < 60 && cue < 0; ++n) {
    frame();
    cue = gun->TransitionCooldownCue();
  }
  gun->SetTrigger(false);
  ASSERT_GE(cue, 0) << "the transition sound started";
  frame();
  ASSERT_EQ(gun->Controller()->Current(), &turn);
  const f32 rate = gun->Controller()->Rate();
  EXPECT_LT(rate, 1.0f) << "more cooldown is left than the clip lasts";
  EXPECT_GT(rate, 0.0f);
  EXPECT_NEAR(sound.Live(cue)->params.at(NameTable::Intern("cooldown_speed")), SingleShotCooldownSpeedParam(1.0f / rate),
              1e-4f);
  EXPECT_FLOAT_EQ(sound.Live(cue)->params.at(NameTable::Intern("has_ammo")), 1.0f);
  // The clip ends about when the cooldown less the pose's 0.2 s does.
  f32 endsAt = -1.0f;
  for (i32 n = 0; n < 120 && gun->Controller()->Current() == &turn; ++n) frame();
  endsAt = gun->Cooldown().fraction * gun->GetCooldownTimes();
  EXPECT_NEAR(endsAt, 0.2f, 0.05f);
  frame();
  EXPECT_FALSE(sound.IsEventValid(cue)) << "the loop ends with the transition clip";
  EXPECT_EQ(gun->TransitionCooldownCue(), -1);
}

// Six hatches over a 2 s charge open as the floating burst grows (6 per second at most), each one with
// its sound and the sixth with the last one; they stay open through the burst and the first 0.2 s of
// the cooldown, then close within a quarter of the rest.
TEST_F(SingleShot, HatchesFollowChargeAndCooldown) {
  static std::vector<std::string> sounds;
  sounds.clear();
  GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { sounds.emplace_back(key); };
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), open = Sequence(7, 1.0f);
  for (const AnimSequence* a : {&idle, &open}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  EngineEntity* e = Make("Hatches", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  static const FrameCommand attack{0.0f, EFrameCommand::AttackStart, nullptr};
  gun->SetFrameCommands(&idle, &attack, 1);
  gun->SetFrameCommands(&open, &attack, 1);
  // The test model has no mesh to find fire bones on: the six barrels are given by hand.
  auto& barrels = const_cast<Weapon::FireBoneList&>(gun->FireBones());
  while (barrels.Size() < 6) barrels.PushBack(Weapon::FireBone{0, 0});
  const f32 dt = 1.0f / 60.0f;
  const auto frames = [&](f64 seconds) {
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      g_FrameTimer.gameDelta = dt;
      gun->Cooldown().Update(dt, 0.0f);
      gun->StepCycle(dt);
      gun->UpdateAnimation();
      gun->Controller()->Update(dt, false);
    }
  };
  const auto count = [](const char* key) { return std::count(sounds.begin(), sounds.end(), std::string(key)); };
  frames(0.1);
  EXPECT_FLOAT_EQ(gun->HatchPosition(), 0.0f);
  gun->SetTrigger(true);
  frames(0.3);
  EXPECT_EQ(gun->CurrentActivity(), 7);
  EXPECT_NEAR(gun->HatchPosition(), 1.0f, 1e-4f) << "the floating burst's first hatch";
  frames(0.3);
  EXPECT_NEAR(gun->HatchPosition(), 2.0f, 1e-4f) << "1 + 5 x 0.3 of the charge, reached at 6 a second";
  frames(1.7);
  EXPECT_NEAR(gun->HatchPosition(), 6.0f, 1e-4f);
  EXPECT_EQ(count("hatch_open_sound"), 5);
  EXPECT_EQ(count("hatch_open_last_sound"), 1);
  gun->SetTrigger(false);
  for (i32 n = 0; n < 120 && !gun->IsCoolingDown(); ++n) frames(dt);
  ASSERT_TRUE(gun->IsCoolingDown());
  EXPECT_EQ(gun->ShotsFired(), 6u);
  EXPECT_NEAR(gun->HatchPosition(), 6.0f, 1e-4f) << "open through the burst";
  frames(0.15);
  EXPECT_NEAR(gun->HatchPosition(), 6.0f, 1e-4f) << "open for the first 0.2 s of the cooldown";
  EXPECT_EQ(count("hatch_close_sound"), 0);
  frames(0.2);
  EXPECT_GT(gun->HatchPosition(), 0.0f);
  frames(0.15);
  EXPECT_FLOAT_EQ(gun->HatchPosition(), 0.0f) << "closed within a quarter of the remaining second";
  EXPECT_EQ(count("hatch_close_sound"), 6);
  EXPECT_TRUE(gun->IsCoolingDown());
}

TEST(SingleShotCooldownSpeed, FollowsTheStretch) {
  const struct {
    f32 stretch, param;
  } cases[] = {{0.2f, 0.0f}, {0.5f, 0.0f}, {1.25f, 0.5f}, {2.0f, 1.0f}, {3.0f, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(SingleShotCooldownSpeedParam(c.stretch), c.param, 1e-6f) << c.stretch;
}

TEST(SingleShotShells, DrumOrder) {
  // eject_shell by chamber for a clip of 6, and eject_shells of a clip of 4.
  const u32 six[6] = {2, 1, 6, 5, 4, 3};
  for (u32 h = 0; h < 6; ++h) EXPECT_EQ(SingleShotShellIndex(6, h), six[h]) << h;
  const u32 four[4] = {1, 4, 3, 2};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(SingleShotShellsIndex(4, i), four[i]) << i;
}

}  // namespace
// What the weapon's perk does to a burst as it begins, fires and ends.
TEST_F(SingleShot, PerksShapeTheBurst) {
  using M = PerkMechanic;
  struct Case {
    M mechanic;
    i32 stacks;
    f32 value;
    i32 burst;       // the burst begun
    i32 stacksAfter;  // once it has been fired
    bool allBarrels;  // its shots leave from every barrel at once
    bool perkFlag;    // its first shot is a perk shot
  };
  const Case cases[] = {
      {M::SWARM_HARASS, 0, 2.7f, 3, 2, false, false},  // the value becomes the stacks
      {M::WAITING_BOOST_CHARGING, 3, 0.0f, 3, 2, false, false},
      {M::SHOOT_FROM_ALL_BARRELS_PER_STACK, 2, 0.0f, 5, 1, true, false},  // + perk_max_value, one stack spent
      {M::SHOOT_FROM_ALL_BARRELS_PER_STACK, 0, 0.0f, 3, 0, false, false},
      {M::CLEAN_IT_FIRST, 2, 0.0f, 4, 0, false, true},  // a full stack: one more shot, the first a perk shot
      {M::CLEAN_IT_FIRST, 1, 0.0f, 3, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mechanic));
    SingleShotWeapon* gun = Gun("Cannon");
    ASSERT_NE(gun, nullptr);
    PerkDef perk;
    perk.mechanics = c.mechanic;
    perk.max_stack = 2;
    perk.perk_max_value = 2.0f;
    gun->SetPerk(&perk);
    gun->perk.stack = c.stacks;
    gun->perk.value = c.value;
    ASSERT_TRUE(gun->BeginBurst());
    EXPECT_EQ(gun->BurstSize(), c.burst);
    EXPECT_EQ(gun->AllBarrelsArmed(), c.allBarrels);
    if (c.mechanic == M::SWARM_HARASS) {
      EXPECT_EQ(gun->perk.value, 0.0f);
    }
    Run(*gun, 1.0 / 60.0);
    ASSERT_GE(gun->ShotsFired(), 1u);
    EXPECT_EQ((gun->LastShot().flags & 2) != 0, c.perkFlag);
    EXPECT_EQ(gun->LastShot().fireBone == WeaponShotEffects::kAllBarrels, c.allBarrels);
    Run(*gun, 1.0);
    EXPECT_EQ(gun->ShotsFired(), static_cast<u32>(c.burst));
    EXPECT_EQ(gun->perk.stack, c.stacksAfter);
    EXPECT_FALSE(gun->AllBarrelsArmed());
    gun->SetPerk(nullptr);
  }
}

// The burst's closing sound says whether an omega burst ended on a plain shot (0) or on its special one,
// and any other burst's end is 1.
TEST_F(SingleShot, BurstLastSoundTellsAPlainOmegaEnd) {
  const struct {
    const char* def;
    PerkMechanic mechanic;
    f32 burstShot;
  } cases[] = {{"Closer", PerkMechanic::OMEGA_OF_BURST, 0.0f},
               {"Closer", PerkMechanic::NONE, 1.0f},
               {"SpecialCloser", PerkMechanic::OMEGA_OF_BURST, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    SCOPED_TRACE(static_cast<int>(c.mechanic));
    FakeSoundSystem sound;
    SingleShotWeapon* gun = Gun(c.def);
    ASSERT_NE(gun, nullptr);
    PerkDef perk;
    perk.mechanics = c.mechanic;
    perk.max_stack = 2;
    gun->SetPerk(c.mechanic == PerkMechanic::NONE ? nullptr : &perk);
    ASSERT_TRUE(gun->BeginBurst());
    Run(*gun, 1.0);
    ASSERT_EQ(gun->ShotsFired(), 2u);
    const FakeSoundSystem::Instance* closing = nullptr;
    u32 closings = 0;
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == NameTable::Intern("close_cue")) {
        closing = i;
        ++closings;
      }
    ASSERT_EQ(closings, 1u) << "one closing sound a burst";
    const auto it = closing->params.find(NameTable::Intern("burst_shot"));
    ASSERT_NE(it, closing->params.end());
    EXPECT_EQ(it->second, c.burstShot);
    gun->SetPerk(nullptr);
    gun->Remove();
  }
}

// A level loads what a single-shot gun and its families show: their charge, fire-ready and switch
// effects beside the weapon's own.
TEST_F(SingleShot, LevelsPreloadTheChargeReadyAndSwitchEffects) {
  const struct {
    const char* def;
    std::vector<const char*> effects;
  } cases[] = {{"Preloaded", {"fx/charge", "fx/ready", "fx/switch", "fx/hot"}},
               {"PreloadedHarpoon", {"fx/harpoon_charge"}},
               {"Sparker", {"fx/charge", "fx/ready"}}};
  for (const auto& c : cases) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(c.def));
    ASSERT_NE(def, nullptr) << c.def;
    PreservedAssetSet set;
    EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr)) << c.def;
    for (const char* e : c.effects)
      EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(e)), set.effects.end())
          << c.def << " " << e;
  }
}

// A whole-clip revolver with the special-projectile burst perk winds its spin (the perk value) up over
// "speedup_time" while it auto-fires and down over "slowdown_time" after, loops its rotation sound and
// FIRE while it spins; the shot loop and the light level follow the armed auto-fire.
TEST_F(SingleShot, RotatingDrumSpinsWithTheAutoFire) {
  FakeSoundSystem sound;
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  std::vector<AnimSequence> poses = {Sequence(1, 1.0f), Sequence(16, 0.3f), Sequence(18, 0.3f)};
  for (const AnimSequence& a : poses) animation.AddSequence(&a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.boneNames.PushBack(NameTable::Intern("barrels_1_move"));
  model.boneNames.PushBack(NameTable::Intern("barrels_2_move"));
  model.animation = &animation;
  static std::vector<std::string> loops;
  loops.clear();
  GetWeaponServices().playPartLoop = [](Car&, Weapon&, const char* key) { loops.push_back(std::string("+") + key); };
  GetWeaponServices().stopPartLoop = [](Car&, Weapon&, const char* key) { loops.push_back(std::string("-") + key); };
  EngineEntity* e = Make("Spinner", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  PerkDef perk;
  perk.mechanics = PerkMechanic::BURST_SPECIAL_PROJECTILE_TYPE;
  perk.max_stack = 2;
  gun->SetPerk(&perk);
  const f32 dt = 1.0f / 60.0f;
  const auto frames = [&](f64 seconds) {
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      g_FrameTimer.gameDelta = dt;
      gun->Cooldown().Update(dt, 0.0f);
      gun->StepCycle(dt);
      gun->UpdateAnimation();
      gun->Controller()->Update(dt, false);
    }
  };
  const auto spinning = [&] {
    u32 n = 0;
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == NameTable::Intern("spin_cue") && i->state != CUE_INSTANCE_STOPPED) ++n;
    return n;
  };
  const auto lamp = [](EntityHandle h) {
    EngineEntity* l = EntityIdTable::Get(h);
    return l && l->IsA(PointLight::s_class) ? static_cast<PointLight*>(l) : nullptr;
  };
  g_FrameTimer.gameDelta = 0.0f;
  gun->Think();  // the model is ready: the perk lights are made, dark, on their bones
  for (u32 i = 0; i < 2; ++i) {
    PointLight* l = lamp(gun->PerkLight(i));
    ASSERT_NE(l, nullptr) << i;
    EXPECT_EQ(l->Parent(), gun);
    EXPECT_EQ(l->m_intensityScale, 0.0f);
  }
  EXPECT_NE(gun->PerkLight(0), gun->PerkLight(1));
  frames(0.1);
  EXPECT_EQ(gun->PerkValue(), 0.0f);
  EXPECT_EQ(spinning(), 0u);
  ASSERT_TRUE(gun->BeginBurst());
  ASSERT_TRUE(gun->AutoFireArmed());
  frames(0.25);
  EXPECT_NEAR(gun->PerkValue(), 0.5f, 2.0f * dt / 0.5f);
  EXPECT_EQ(gun->CurrentActivity(), 16) << "FIRE while it spins, the perk inactive";
  EXPECT_EQ(spinning(), 1u);
  EXPECT_NEAR(gun->RotationLightLevel(), 0.125f, 2.0f * dt);
  EXPECT_FLOAT_EQ(lamp(gun->PerkLight(0))->m_intensityScale, gun->RotationLightLevel());
  ASSERT_LT(gun->PerkProgress(), 2.0f);
  EXPECT_FLOAT_EQ(lamp(gun->PerkLight(1))->m_intensityScale, gun->RotationLightLevel()) << "joins the rise";
  EXPECT_NE(std::find(loops.begin(), loops.end(), "+shot_loop_sound"), loops.end());
  // The clip runs out and the auto-fire disarms: the spin falls at 1 a second and the sound ends with it.
  frames(0.5);
  ASSERT_FALSE(gun->AutoFireArmed());
  const f32 wound = gun->PerkValue();
  ASSERT_GT(wound, 0.5f);
  loops.clear();
  // The level is falling now: the first light follows it, the second keeps its peak until the end.
  const f32 peak = lamp(gun->PerkLight(1))->m_intensityScale;
  const f32 falling = gun->RotationLightLevel();
  ASSERT_GT(falling, 0.05f);
  ASSERT_LT(falling, peak);
  frames(0.05);
  EXPECT_FLOAT_EQ(lamp(gun->PerkLight(0))->m_intensityScale, gun->RotationLightLevel());
  EXPECT_LT(gun->RotationLightLevel(), falling);
  EXPECT_FLOAT_EQ(lamp(gun->PerkLight(1))->m_intensityScale, peak);
  frames(0.2);
  EXPECT_NEAR(gun->PerkValue(), wound - 0.25f, 2.0f * dt);
  EXPECT_EQ(loops.back(), "-shot_loop_sound");
  frames(1.0);
  EXPECT_EQ(gun->PerkValue(), 0.0f);
  EXPECT_EQ(spinning(), 0u);
  EXPECT_EQ(gun->RotationLightLevel(), 0.0f);
  EXPECT_EQ(lamp(gun->PerkLight(0))->m_intensityScale, 0.0f);
  EXPECT_EQ(lamp(gun->PerkLight(1))->m_intensityScale, 0.0f) << "dark with the first";
  gun->SetPerk(nullptr);
}

// At rest the drum settles by its state: IDLE with a shot loaded or after OPEN and CLOSE; without one
// (refilling) a FIRE_SPECIAL closes on a perk gone off and a FIRE opens on a perk come on, each with
// the perk's feedback; anything else rests in IDLE.
TEST_F(SingleShot, RotatingDrumOpensAndClosesOnThePerkAtRest) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  std::vector<AnimSequence> poses = {Sequence(1, 1.0f), Sequence(7, 0.2f), Sequence(8, 0.2f), Sequence(16, 0.2f),
                                     Sequence(18, 0.2f)};
  for (const AnimSequence& a : poses) animation.AddSequence(&a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  static std::vector<u32> heard;
  heard.clear();
  const CarPartPerkPresentationServices saved = CarPartPerkPresentation();
  CarPartPerkPresentation().carSound = [](Car&, CarPart&, u32 cue) { heard.push_back(cue); };
  PerkDef perk;
  perk.mechanics = PerkMechanic::BURST_SPECIAL_PROJECTILE_TYPE;
  perk.activateSound = NameTable::Intern("perk_on_cue");
  perk.deactivateSound = NameTable::Intern("perk_off_cue");
  const struct {
    i32 finished;
    bool loaded, active;
    i32 next;
    const char* feedback;
  } cases[] = {{16, true, true, 1, nullptr},       {18, false, false, 8, "perk_off_cue"},
               {16, false, true, 7, "perk_on_cue"}, {16, false, false, 1, nullptr},
               {18, false, true, 1, nullptr},       {7, false, true, 1, nullptr},
               {8, false, false, 1, nullptr}};
  const f32 dt = 1.0f / 60.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finished);
    SCOPED_TRACE(c.loaded ? "loaded" : "refilling");
    SCOPED_TRACE(c.active ? "perk on" : "perk off");
    EngineEntity* e = Make("RestingSpinner", At(Vec3(0, 2, 0)), &model);
    ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
    auto* gun = static_cast<SingleShotWeapon*>(e);
    ASSERT_TRUE(m_car->AddPart(gun));
    gun->SetAnimationModel(&animation);
    gun->SetPerk(&perk);
    gun->m_perkActive = c.active;
    gun->Ammo().refilling = !c.loaded;
    if (!c.loaded) gun->Ammo().clip = 0;
    ASSERT_EQ(gun->HasAmmo() && !gun->IsRefilling(), c.loaded);
    gun->StartActivity(c.finished, false);
    // Played to its end, not past it (the update after the end clears the activity).
    for (i32 f = 0; f < 40 && !gun->IsActivityFinished(); ++f) {
      g_FrameTimer.gameTime += dt;
      gun->Controller()->Update(dt, false);
    }
    ASSERT_TRUE(gun->IsActivityFinished());
    ASSERT_EQ(gun->CurrentActivity(), c.finished);
    heard.clear();
    g_FrameTimer.gameDelta = dt;
    gun->UpdateAnimation();
    EXPECT_EQ(gun->CurrentActivity(), c.next);
    EXPECT_EQ(heard, c.feedback ? std::vector<u32>{NameTable::Intern(c.feedback)} : std::vector<u32>{});
    gun->SetPerk(nullptr);
  }
  CarPartPerkPresentation() = saved;
}

// A burst cut short (the gun overheats) hands its unfired shots to an accurate-burst stage of the
// part's perk component; a burst that fires out, or a stage of another kind, hands nothing.
TEST_F(SingleShot, ACutBurstReportsItsUnfiredShotsToAnAccurateBurstStage) {
  static WeaponPerkStage stage;
  static std::vector<u32> unfired;
  GetWeaponServices().perkComponentStage = [](Weapon&) { return &stage; };
  GetWeaponServices().perkStageUnfiredShots = [](Weapon&, u32 n) { unfired.push_back(n); };
  const struct {
    i32 kind;
    bool overheat;
    std::vector<u32> reported;
  } cases[] = {{12, true, {2}}, {12, false, {}}, {10, true, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(c.overheat ? "cut short" : "fired out");
    stage = WeaponPerkStage{};
    stage.kind = c.kind;
    unfired.clear();
    SingleShotWeapon* gun = Gun("Cannon");
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->BeginBurst());
    Run(*gun, 1.0 / 60.0);
    ASSERT_EQ(gun->ShotsFired(), 1u);
    if (c.overheat) gun->Heat().overheated = 1;
    Run(*gun, 0.5);
    EXPECT_FALSE(gun->IsBursting());
    EXPECT_EQ(gun->ShotsFired(), c.overheat ? 1u : 3u);
    EXPECT_EQ(unfired, c.reported);
    gun->Remove();
  }
}

// A part its power switches off cannot start firing (block reason 32), ends a running burst at once
// and drops a charge without firing it.
TEST_F(SingleShot, APowerBlockStopsTheCycle) {
  SingleShotWeapon* cannon = Gun("Cannon");
  ASSERT_NE(cannon, nullptr);
  ASSERT_TRUE(cannon->BeginBurst());
  Run(*cannon, 1.0 / 60.0);
  ASSERT_EQ(cannon->ShotsFired(), 1u);
  SwitchOff(*cannon);
  EXPECT_EQ(cannon->GetFireBlockReasons() & 32, 32);
  Run(*cannon, 0.5);
  EXPECT_EQ(cannon->ShotsFired(), 1u);
  EXPECT_FALSE(cannon->IsBursting());
  SingleShotWeapon* holder = Gun("Holder");
  ASSERT_NE(holder, nullptr);
  holder->SetTrigger(true);
  Run(*holder, 0.25);
  ASSERT_TRUE(holder->IsCharging());
  SwitchOff(*holder);
  Run(*holder, 1.0 / 60.0);
  EXPECT_FALSE(holder->IsCharging());
  Run(*holder, 1.0);
  EXPECT_EQ(holder->ShotsFired(), 0u);
}

// A model manager with the digit model, and a gun model with two digit bones, both outliving the
// fixture's entities.
class SingleShotDigits : public SingleShot {
 protected:
  SingleShotDigits() {
    RenderModel& digit = models.Add("models/gun_digit", 1, 0);
    for (u32 i = 0; i < 11; ++i) digit.skinNames.PushBack(NameTable::Intern(StringView(kSkins + i, 1)));
    for (const char* b : {"root", "digit_01", "digit_02"}) gunModel.boneNames.PushBack(NameTable::Intern(b));
  }
  SingleShotWeapon* Counter(i32 ammo) {
    EngineEntity* e = Make("Counter", At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
    if (!e || !e->IsA(SingleShotWeapon::s_class)) return nullptr;
    auto* w = static_cast<SingleShotWeapon*>(e);
    w->SetRenderModel(&gunModel, 0, false);
    EXPECT_TRUE(m_car->AddPart(w));
    w->Ammo().count = ammo;
    w->MakeDigitDisplay();
    return w;
  }
  // What the places show, the leftmost first ('-' blank).
  static std::string Shown(const SingleShotWeapon& w) {
    std::string out;
    for (u32 i = 0; i < w.DigitDisplay().digits.Size(); ++i) {
      const i32 skin = w.DigitDisplay().SkinShown(i);
      out += skin >= 0 && skin < 11 ? kSkins[skin] : '?';
    }
    return out;
  }
  static void Frames(SingleShotWeapon& w, f64 seconds) {
    const f32 dt = 1.0f / 60.0f;
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      w.Cooldown().Update(dt, 0.0f);
      w.StepCycle(dt);
      w.UpdateDigitDisplay();
    }
  }
  static constexpr const char* kSkins = "0123456789-";
  entitytest::FakeModelManager models;
  RenderModel gunModel;
};

// A gun with digits shows its next burst at rest, counts it down shot by shot, shows 0 through the
// cooldown and the burst again once the cooldown is over; without a loaded shot it shows 0.
TEST_F(SingleShotDigits, ShowTheBurstAndCountItsShotsDown) {
  SingleShotWeapon* counter = Counter(10);
  ASSERT_NE(counter, nullptr);
  ASSERT_EQ(counter->DigitDisplay().digits.Size(), 2u);
  Frames(*counter, 1.0 / 60.0);
  EXPECT_EQ(Shown(*counter), "-3");
  ASSERT_TRUE(counter->BeginBurst());
  Frames(*counter, 0.05);
  ASSERT_EQ(counter->ShotsFired(), 1u);
  EXPECT_EQ(Shown(*counter), "-2");
  Frames(*counter, 0.1);
  ASSERT_EQ(counter->ShotsFired(), 2u);
  EXPECT_EQ(Shown(*counter), "-1");
  Frames(*counter, 0.1);
  ASSERT_EQ(counter->ShotsFired(), 3u);
  ASSERT_TRUE(counter->IsCoolingDown());
  EXPECT_EQ(counter->DigitDisplay().value, 0u);
  Frames(*counter, 0.5);
  EXPECT_EQ(counter->DigitDisplay().value, 0u) << "cooling down";
  Frames(*counter, 0.6);
  ASSERT_FALSE(counter->IsCoolingDown());
  EXPECT_EQ(Shown(*counter), "-3");

  SingleShotWeapon* empty = Counter(0);
  ASSERT_NE(empty, nullptr);
  empty->Ammo().clip = 0;
  ASSERT_FALSE(empty->HasAmmo());
  Frames(*empty, 0.1);
  EXPECT_EQ(empty->DigitDisplay().value, 0u);
}

// A gun with digits shows its model lit while it may fire and dark while its power blocks it, even
// when its own glow says otherwise.
class SingleShotDigitsGlow : public SingleShotDigits {
 protected:
  static f32 EmissionWord(SingleShotWeapon& w) {
    MeshItem* item = MeshItemOf(w);
    if (!item) return -1.0f;
    f32 v = -1.0f;
    std::memcpy(&v, &item->customData[4 * 1 + 1], sizeof(v));
    return v;
  }
};

TEST_F(SingleShotDigitsGlow, ABlockedGunWithDigitsGoesDark) {
  SingleShotWeapon* counter = Counter(10);
  ASSERT_NE(counter, nullptr);
  ASSERT_TRUE(counter->HasMeshItem());
  ASSERT_EQ(counter->DigitDisplay().digits.Size(), 2u);
  counter->SetModelEmission(0.25f);
  ASSERT_FLOAT_EQ(EmissionWord(*counter), 0.25f);
  Frames(*counter, 1.0 / 60.0);
  EXPECT_FLOAT_EQ(EmissionWord(*counter), 1.0f);
  SwitchOff(*counter);
  Frames(*counter, 1.0 / 60.0);
  EXPECT_FLOAT_EQ(EmissionWord(*counter), 0.0f);
  EXPECT_EQ(counter->DigitDisplay().value, 0u);
  m_off.on = true;
  Frames(*counter, 1.0 / 60.0);
  EXPECT_FLOAT_EQ(EmissionWord(*counter), 1.0f);
  EXPECT_EQ(Shown(*counter), "-3");
}

TEST_F(SingleShot, WaitingBoostLengthensTheCharge) {
  SingleShotWeapon* holder = Gun("Holder");
  PerkDef perk;
  perk.mechanics = PerkMechanic::WAITING_BOOST_CHARGING;
  perk.max_stack = 3;
  perk.perk_param = 1.0f;
  holder->SetPerk(&perk);
  holder->perk.stack = 1;
  holder->SetTrigger(true);
  Run(*holder, 0.1);
  ASSERT_TRUE(holder->IsCharging());
  EXPECT_FLOAT_EQ(holder->ChargeTime(), 2.0f) << "1 s x (1 + 1)";
  holder->perk.stack = 0;
  holder->SetTrigger(false);
  Run(*holder, 0.1);
  holder->SetTrigger(true);
  Run(*holder, 0.1);
  EXPECT_FLOAT_EQ(holder->ChargeTime(), 1.0f) << "no stacks, no boost";
  holder->SetPerk(nullptr);
}

TEST_F(SingleShot, OverPullWithTheOverheatPerkBurnsInsteadOfFiring) {
  g_heard.clear();
  WeaponServices& s = GetWeaponServices();
  s.playPartSound = [](Car&, Weapon&, const char* key) { g_heard.push_back(key); };
  SingleShotWeapon* bow = Gun("Longbow");
  PerkDef perk;
  perk.mechanics = PerkMechanic::TENSION_OVERHEAT;
  perk.perk_param = 30.0f;
  bow->SetPerk(&perk);
  bow->SetTrigger(true);
  Run(*bow, 3.2);  // 2 s of charge, 1 s of pull, then held past the full tension
  EXPECT_EQ(bow->ShotsFired(), 0u);
  EXPECT_FALSE(bow->IsCharging());
  EXPECT_TRUE(bow->IsCoolingDown()) << "the failed charge pays its cooldown";
  EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), std::string("overheat_sound")), 1);
  bow->SetPerk(nullptr);
  // The weapon-test bot lets go at the full tension: a full shot, never the over-pull.
  m_car->m_ai.behavior = BEHAVIOR_WEAPON_TEST;
  SingleShotWeapon* tested = Gun("Longbow");
  tested->SetPerk(&perk);
  tested->SetTrigger(true);
  Run(*tested, 3.2);
  EXPECT_EQ(tested->ShotsFired(), 1u);
  EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), std::string("overheat_sound")), 1) << "no second burn";
  tested->SetPerk(nullptr);
  m_car->m_ai.behavior = BEHAVIOR_NONE;
}

TEST_F(SingleShot, OverPullWithTheSacrificialPerkFiresAndCoolsDownLonger) {
  SingleShotWeapon* bow = Gun("Longbow");
  PerkDef perk;
  perk.mechanics = PerkMechanic::SACRIFICIAL_SHOOTING;
  perk.perk_duration = 2.0f;
  bow->SetPerk(&perk);
  EXPECT_FLOAT_EQ(bow->GetCooldownTimes(), 1.0f);
  bow->SetTrigger(true);
  Run(*bow, 3.2);  // 2 s of charge, 1 s of pull, then held past the full tension
  bow->SetTrigger(false);
  EXPECT_EQ(bow->ShotsFired(), 1u) << "the sacrifice still fires its burst";
  EXPECT_EQ(bow->perk.stack, 1);
  ASSERT_TRUE(bow->IsCoolingDown());
  EXPECT_FLOAT_EQ(bow->GetCooldownTimes(), 3.0f) << "1 s computed + 2 s of the perk";
  Run(*bow, 2.5);
  EXPECT_TRUE(bow->IsCoolingDown()) << "a plain 1 s cooldown would be over";
  Run(*bow, 0.6);
  EXPECT_FALSE(bow->IsCoolingDown());
  EXPECT_FLOAT_EQ(bow->GetCooldownTimes(), 1.0f) << "the longer cooldown holds for one cooldown only";
  bow->SetPerk(nullptr);
}

TEST_F(SingleShot, AiFireRateRestrictionHoldsForACarItsAiDrives) {
  // 30 shots a minute: after a burst, a request within 2 s is dropped, not queued.
  struct Case {
    const char* name;
    bool carAi;
    u32 shotsAfterSecondPress;
  };
  for (const Case& c : {Case{"player-driven car", false, 2u}, Case{"car driven by its AI", true, 1u}}) {
    SCOPED_TRACE(c.name);
    m_car->m_aiActive = c.carAi;
    SingleShotWeapon* gun = Gun("Rationed");
    ASSERT_TRUE(gun->OnTriggerPressed());
    Run(*gun, 0.7);  // the shot and its 0.5 s cooldown
    ASSERT_EQ(gun->ShotsFired(), 1u);
    ASSERT_TRUE(gun->OnTriggerPressed());
    Run(*gun, 0.2);
    EXPECT_EQ(gun->ShotsFired(), c.shotsAfterSecondPress);
    Run(*gun, 2.0);
    EXPECT_EQ(gun->ShotsFired(), c.shotsAfterSecondPress) << "no request is kept for later";
  }
  m_car->m_aiActive = false;
}

TEST_F(SingleShot, StageBurstBonusAddsWholeShots) {
  SingleShotWeapon* cannon = Gun("Cannon");
  const PerkDef* perk = PerkDefTable::Get().Find(NameTable::Intern("ExtraShots"));
  ASSERT_NE(perk, nullptr);
  PerkComponent* stage = PerkComponent::CreateForPart(perk, *cannon);
  ASSERT_NE(stage, nullptr);
  stage->Update(nullptr);
  ASSERT_TRUE(cannon->BeginBurst());
  EXPECT_EQ(cannon->BurstSize(), 5) << "3 + the whole part of 2.7";
  Run(*cannon, 1.0);
  EXPECT_EQ(cannon->ShotsFired(), 5u);
}

// The weapon's own perk stage machine: its modifiers on the weapon itself speed the fire rate and the
// turret, raise the shot's damage (the blast by its own modifier too) and projectile speed, and widen
// the spread limits; a modifier aimed at the car leaves the weapon alone.
TEST_F(SingleShot, TheWeaponsPerkMachineModifiesItsShots) {
  SingleShotWeapon* gun = Gun("Scatter");
  ASSERT_NE(gun, nullptr);
  const f32 turn = gun->GetRotationSpeed();
  ShotModifiers before;
  gun->BuildShotModifiers(before, 0, 0, 1, nullptr);
  EXPECT_FLOAT_EQ(gun->GetFireRateMultiplier(), 1.0f);
  EXPECT_FLOAT_EQ(before.damageFactor, 1.0f);
  EXPECT_FLOAT_EQ(before.blastDamageFactor, 1.0f);
  EXPECT_FLOAT_EQ(gun->ComputeSpreadLimits().upper, 10.0f);

  const PerkDef* perk = PerkDefTable::Get().Find(NameTable::Intern("Machined"));
  ASSERT_NE(perk, nullptr);
  PerkComponent* stage = PerkComponent::CreateForPart(perk, *gun);
  ASSERT_NE(stage, nullptr);
  stage->Update(nullptr);
  EXPECT_FLOAT_EQ(gun->GetFireRateMultiplier(), 2.0f);
  EXPECT_FLOAT_EQ(gun->GetRotationSpeed(), turn * 1.5f);
  ShotModifiers after;
  gun->BuildShotModifiers(after, 0, 0, 1, nullptr);
  EXPECT_FLOAT_EQ(after.damageFactor, 1.5f);
  EXPECT_FLOAT_EQ(after.blastDamageFactor, 3.0f);  // its own modifier on top of the shot's damage
  EXPECT_FLOAT_EQ(after.speedFactor, 1.25f);
  const SpreadLimits limits = gun->ComputeSpreadLimits();
  EXPECT_FLOAT_EQ(limits.lower, 8.0f);
  EXPECT_FLOAT_EQ(limits.upper, 20.0f);
}

// A tension weapon's spread limits widen by "spread_charge" as its charge comes; the all-barrels-
// after-charge perk counts only the share of the charge after its window.
TEST_F(SingleShot, ATensionChargeWidensTheSpreadLimits) {
  SingleShotWeapon* bow = Gun("ScatterBow");
  ASSERT_NE(bow, nullptr);
  const SpreadLimits rest = bow->ComputeSpreadLimits();
  EXPECT_FLOAT_EQ(rest.lower, 2.0f);
  EXPECT_FLOAT_EQ(rest.upper, 10.0f);
  bow->SetTrigger(true);
  Run(*bow, 1.0);  // half of the 2 s charge
  ASSERT_TRUE(bow->IsCharging());
  const f32 c = 1.0f - bow->GetRemainingChargeFraction();
  ASSERT_NEAR(c, 0.5f, 0.05f);
  const SpreadLimits charging = bow->ComputeSpreadLimits();
  EXPECT_NEAR(charging.lower, 2.0f + 4.0f * c, 1e-4f);
  EXPECT_NEAR(charging.upper, 10.0f + 4.0f * c, 1e-4f);
  PerkDef perk;
  perk.mechanics = PerkMechanic::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE;
  perk.perk_duration = 0.5f;  // a quarter of the charge
  bow->SetPerk(&perk);
  const f32 after = (c - 0.25f) / 0.75f;
  const SpreadLimits windowed = bow->ComputeSpreadLimits();
  EXPECT_NEAR(windowed.lower, 2.0f + 4.0f * after, 1e-4f);
  EXPECT_NEAR(windowed.upper, 10.0f + 4.0f * after, 1e-4f);
  bow->SetPerk(nullptr);
}

// The weapon's perk stage machine sees every shot the weapon fires: a shot-counting stage stacks up
// once a shot and takes the shot's number.
TEST_F(SingleShot, ThePerkMachineCountsTheWeaponsShots) {
  SingleShotWeapon* cannon = Gun("Cannon");
  ASSERT_NE(cannon, nullptr);
  const PerkDef* perk = PerkDefTable::Get().Find(NameTable::Intern("CountsShots"));
  ASSERT_NE(perk, nullptr);
  PerkComponent* stage = PerkComponent::CreateForPart(perk, *cannon);
  ASSERT_NE(stage, nullptr);
  stage->Update(nullptr);
  ASSERT_EQ(stage->stacks, 0);
  cannon->SetTrigger(true);
  Run(*cannon, 1.0);
  cannon->SetTrigger(false);
  ASSERT_GT(cannon->ShotsFired(), 0u);
  EXPECT_EQ(stage->stacks, static_cast<i32>(std::min(cannon->ShotsFired(), 10u)));
  EXPECT_EQ(stage->lastShotNumber, cannon->ShotsFired());
}

// "floating_pellet_count": a tension weapon's pellets come with its charge, one at none and all five
// at a full one; a weapon without tension keeps its count.
TEST_F(SingleShot, FloatingPelletsComeWithTheCharge) {
  SingleShotWeapon* bow = Gun("FloatBow");
  ASSERT_NE(bow, nullptr);
  ASSERT_TRUE(bow->Params().floatingPelletCount);
  EXPECT_EQ(bow->ShotPelletCount(false, true), 1u) << "at rest nothing is charged";
  bow->SetTrigger(true);
  Run(*bow, 1.0);
  ASSERT_TRUE(bow->IsCharging());
  const f32 c = 1.0f - bow->GetRemainingChargeFraction();
  EXPECT_EQ(bow->ShotPelletCount(false, true), static_cast<u32>(std::floor(c * 4.0f)) + 1u);
  EXPECT_EQ(bow->ShotPelletCount(false, false), 5u) << "tension suppressed: the plain count";
  EXPECT_FALSE(Gun("Cannon")->Params().floatingPelletCount);
}

TEST_F(SingleShot, CarFireRateModifierSpeedsOnlyBurstGuns) {
  // The car's modifier answer for the item: a value, or none when it leaves the item out.
  static f32 g_mul = 0.0f;
  static bool g_applies = false;
  CarItemServices& items = CarItems();
  const auto saved = items.perkParameter;
  items.perkParameter = [](const Car&, const DamageItems::ItemRef&, const char* key, f32* out) {
    if (!g_applies || std::string(key) != "fire_rate_mul") return false;
    *out = g_mul;
    return true;
  };
  struct Case {
    const char* def;  // 60 shots a minute
    bool applies;
    f32 mul, period;
  };
  for (const Case& c : {Case{"Burster", true, 0.5f, 1.0f / 1.5f}, Case{"Burster", true, -1.0f, 2.0f},
                        Case{"Burster", false, 0.5f, 1.0f}, Case{"Lone", true, 0.5f, 1.0f}}) {
    SCOPED_TRACE(std::string(c.def) + (c.applies ? " modified " : " left out ") + std::to_string(c.mul));
    g_applies = c.applies;
    g_mul = c.mul;
    SingleShotWeapon* gun = Gun(c.def);
    gun->UpdateFireInterval();
    EXPECT_FLOAT_EQ(gun->ShotPeriod(), c.period);
  }
  items.perkParameter = saved;
}

// A revolver's drum turns one chamber after each FIRE that marks its attack, back to the first
// chamber after the last one of the clip; a FIRE without the mark leaves the drum.
TEST_F(SingleShot, RevolverDrumTurnsAChamberPerShot) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), fire = Sequence(16, 0.1f);
  for (const AnimSequence* a : {&idle, &fire}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "FIRE marks its attack" : "FIRE without the mark");
    EngineEntity* e = Make("Six", At(Vec3(0, 2, 0)), &model);
    ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
    auto* gun = static_cast<SingleShotWeapon*>(e);
    ASSERT_TRUE(m_car->AddPart(gun));
    gun->SetAnimationModel(&animation);
    static const FrameCommand attack{0.0f, EFrameCommand::AttackStart, nullptr};
    gun->SetFrameCommands(&fire, marked ? &attack : nullptr, marked ? 1 : 0);
    const f32 dt = 1.0f / 60.0f;
    std::vector<f32> chambers;
    for (i32 shot = 0; shot < 4; ++shot) {
      gun->StartActivity(16, false);
      for (i32 f = 0; f < 12; ++f) {
        g_FrameTimer.gameTime += dt;
        gun->UpdateAnimation();
        gun->Controller()->Update(dt, false);
      }
      EXPECT_EQ(gun->CurrentActivity(), 1) << "back to IDLE after FIRE";
      chambers.push_back(gun->HatchPosition());
    }
    EXPECT_EQ(chambers, marked ? std::vector<f32>({1, 2, 0, 1}) : std::vector<f32>({0, 0, 0, 0}));
  }
}

// A refundable revolver's drum: each finished FIRE turns it one chamber and throws that chamber's
// shell, a finished reload pose of the chamber turns it two more, and while a refund runs the
// chamber's reload pose starts so that it ends with the refund (sped up when the refund is shorter).
TEST_F(SingleShot, RefundDrumTurnsAndTimesItsReloadToTheRefund) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  std::vector<AnimSequence> poses = {Sequence(1, 1.0f), Sequence(16, 0.1f)};
  for (i32 a = 51; a <= 56; ++a) poses.push_back(Sequence(a, a < 54 ? 0.2f : 0.5f));
  for (const AnimSequence& a : poses) animation.AddSequence(&a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  g_heard.clear();
  GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { g_heard.push_back(key); };
  const f32 dt = 1.0f / 60.0f;
  const auto make = [&](const char* def) {
    EngineEntity* e = Make(def, At(Vec3(0, 2, 0)), &model);
    EXPECT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
    auto* gun = static_cast<SingleShotWeapon*>(e);
    EXPECT_TRUE(m_car->AddPart(gun));
    gun->SetAnimationModel(&animation);
    return gun;
  };
  const auto play = [&](SingleShotWeapon& gun, i32 activity) {
    gun.StartActivity(activity, false);
    // Past its end, not past what the drum starts after it.
    const i32 frames = activity >= 54 ? 33 : 9;
    for (i32 f = 0; f < frames; ++f) {
      g_FrameTimer.gameTime += dt;
      gun.UpdateAnimation();
      gun.Controller()->Update(dt, false);
    }
  };
  SingleShotWeapon* gun = make("Refunder");
  ASSERT_NE(gun, nullptr);
  struct Step {
    i32 finished;  // the activity played to its end
    f32 chamber;
    i32 next;      // what the drum starts after it
  };
  const Step steps[] = {{16, 1, 52}, {16, 2, 53}, {16, 0, 51}, {54, 2, 1}, {55, 2, 1}, {16, 0, 51}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.finished);
    play(*gun, st.finished);
    EXPECT_EQ(gun->HatchPosition(), st.chamber);
    EXPECT_EQ(gun->CurrentActivity(), st.next);
  }
  EXPECT_TRUE(g_heard.empty()) << "no refund ran";

  const struct {
    const char* def;
    f32 startsAfter;  // seconds into the refund
    f32 rate;
  } refunds[] = {{"Refunder", 1.5f, 1.0f}, {"QuickRefunder", 0.0f, 2.0f}};
  for (const auto& r : refunds) {
    SCOPED_TRACE(r.def);
    g_heard.clear();
    SingleShotWeapon* refunding = make(r.def);
    ASSERT_NE(refunding, nullptr);
    refunding->Ammo().clip = 2;
    f32 startedAt = -1.0f, rate = 0.0f;
    for (f32 t = 0.0f; t < 2.5f && startedAt < 0.0f; t += dt) {
      g_FrameTimer.gameTime += dt;
      refunding->UpdateAmmoRefund(1.0f, dt);
      refunding->UpdateAnimation();
      if (refunding->CurrentActivity() == 54) {
        startedAt = t;
        rate = refunding->Controller()->Rate();
      }
      refunding->Controller()->Update(dt, false);
    }
    ASSERT_GE(startedAt, 0.0f) << "the first chamber's reload pose";
    EXPECT_NEAR(startedAt, r.startsAfter, 2.0f * dt);
    EXPECT_FLOAT_EQ(rate, r.rate);
    EXPECT_EQ(g_heard, std::vector<std::string>({"refund_sound"}));
  }
}

// A refund back into a revolver's drum is a round its clip loaded: the battle's tally counts each
// chamber it fills, and nothing once the drum is full.
TEST_F(SingleShot, ARefundBackIntoTheDrumIsARoundTheClipLoaded) {
  EngineEntity* e = Make("QuickRefunder", At(Vec3(0, 2, 0)), nullptr);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->Ammo().clip = 1;
  ResetWeaponActionTally();
  const f32 dt = 1.0f / 60.0f;
  for (i32 f = 0; f < 600; ++f) {
    g_FrameTimer.gameTime += dt;
    gun->UpdateAmmoRefund(1.0f, dt);
  }
  EXPECT_EQ(gun->Ammo().clip, 3u) << "two chambers refunded in 10 s";
  EXPECT_EQ(WeaponActionTally().reloads, 2u);
}

// A FIRE that marks its attack throws the shell of the drum's chamber (chamber 0 of 3: "shells_02");
// any other activity throws "shells_01".
TEST_F(SingleShot, RevolverShotThrowsItsChambersShell) {
  static i32 g_shells = 0;
  g_shells = 0;
  GetWeaponServices().spawnShell = [](Weapon&, u32, const Transform&, const Vec3&, bool) { ++g_shells; };
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), fire = Sequence(16, 0.1f);
  for (const AnimSequence* a : {&idle, &fire}) animation.AddSequence(a);
  RenderModel model;
  for (const char* bone : {"root", "shells_02"}) model.boneNames.PushBack(NameTable::Intern(bone));
  model.animation = &animation;
  EngineEntity* e = Make("Six", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  static const FrameCommand attack{0.0f, EFrameCommand::AttackStart, nullptr};
  gun->SetFrameCommands(&fire, &attack, 1);
  const FrameCommand eject{0.0f, EFrameCommand::EjectShell, nullptr};
  gun->StartActivity(1, true);
  gun->OnAnimFrameCommand(eject, 0.0f);
  EXPECT_EQ(g_shells, 0) << "IDLE throws \"shells_01\", which this model lacks";
  gun->StartActivity(16, false);
  gun->OnAnimFrameCommand(eject, 0.0f);
  EXPECT_EQ(g_shells, 1);
}

// A tension charge past the switching limit leaves the opening for the drawn pose and marks the
// projectile change, heard only where a view of the world is near.
TEST_F(SingleShot, TensionChargePastTheSwitchingLimitChangesPose) {
  g_heard.clear();
  GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { g_heard.push_back(key); };
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), open = Sequence(7, 0.5f), tension = Sequence(15, 1.0f);
  for (const AnimSequence* a : {&idle, &open, &tension}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  Scene* scene = m_car->GetScene();
  ASSERT_NE(scene, nullptr);
  SceneView* v = nullptr;
  for (const bool viewed : {false, true}) {
    SCOPED_TRACE(viewed ? "a view beside the car" : "no view");
    if (viewed) {
      v = scene->CreateView({});
      scene->Update(0.0f, 1);
      v->MarkRendered(1);
      const Vec4 planes[6] = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, -1, 0}, {0, 0, 1, 100}};
      v->SetCamera(m_car->GetTransform().position + Vec3(0, 0, 5), planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
    }
    g_heard.clear();
    EngineEntity* e = Make("Switcher", At(Vec3(0, 2, 0)), &model);
    ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
    auto* bow = static_cast<SingleShotWeapon*>(e);
    ASSERT_TRUE(m_car->AddPart(bow));
    bow->SetAnimationModel(&animation);
    const f32 dt = 1.0f / 60.0f;
    const auto frames = [&](f64 seconds) {
      for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
        g_FrameTimer.gameTime += dt;
        bow->Cooldown().Update(dt, 0.0f);
        bow->StepCycle(dt);
        bow->UpdateAnimation();
        bow->Controller()->Update(dt, false);
      }
    };
    frames(0.1);
    bow->SetTrigger(true);
    frames(0.5);
    EXPECT_EQ(bow->CurrentActivity(), 7) << "a quarter of the charge: still opening";
    EXPECT_FLOAT_EQ(bow->Controller()->Rate(), 0.25f) << "the opening lasts the charge";
    frames(0.6);  // past half the charge
    EXPECT_EQ(bow->CurrentActivity(), 15);
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), std::string("projectile_type_switching_sound")),
              viewed ? 1 : 0);
    bow->SetTrigger(false);
    frames(0.1);
  }
  scene->ReleaseView(v);
  v->ReleaseNow();
}

TEST_F(SingleShot, TensionFractionAndTheBeatWindow) {
  SingleShotWeapon* bow = Gun("Longbow");
  EXPECT_FLOAT_EQ(bow->GetRemainingTensionFraction(), 0.0f) << "no pull has begun";
  bow->SetTrigger(true);
  Run(*bow, 2.5);  // half the pull
  ASSERT_TRUE(bow->IsCharging());
  EXPECT_NEAR(bow->GetRemainingTensionFraction(), 0.5f, 0.02f);
  PerkDef perk;
  perk.mechanics = PerkMechanic::SHOOTING_TO_THE_BEAT;
  perk.perk_duration = 0.75f;  // the window keeps a quarter of the pull
  bow->SetPerk(&perk);
  EXPECT_FLOAT_EQ(bow->GetRemainingTensionFraction(), 1.0f) << "0.5 s left of a 0.25 s window, clamped";
  bow->SetPerk(nullptr);
  SingleShotWeapon* cannon = Gun("Cannon");
  EXPECT_FLOAT_EQ(cannon->GetRemainingTensionFraction(), 1.0f) << "no tension";
}

TEST_F(SingleShot, HandbrakeMockAndDetachKeys) {
  SingleShotWeapon* braker = Gun("Braker");
  EXPECT_EQ(braker->EmissionMechanics(), kEmissionFire) << "the first of two mock keys keeps the mechanic";
  EXPECT_FALSE(braker->WantsOwnerHandbrake());
  EXPECT_FALSE(m_car->PartWantsHandbrake());
  braker->SetTrigger(true);
  Run(*braker, 0.2);
  ASSERT_TRUE(braker->IsCharging());
  EXPECT_TRUE(braker->WantsOwnerHandbrake());
  EXPECT_TRUE(m_car->PartWantsHandbrake()) << "the car holds still while the gun charges";
  EXPECT_TRUE(m_car->IsBraking());
  braker->SetTrigger(false);
  Run(*braker, 0.1);
  EXPECT_FALSE(m_car->PartWantsHandbrake()) << "a cancelled charge lets the car go";
  SingleShotWeapon* holder = Gun("Holder");
  holder->SetTrigger(true);
  Run(*holder, 0.2);
  ASSERT_TRUE(holder->IsCharging());
  EXPECT_FALSE(holder->WantsOwnerHandbrake());
  EXPECT_FALSE(m_car->PartWantsHandbrake()) << "a charge without the key never brakes";
  static int detached = 0;
  detached = 0;
  GetWeaponServices().detachFromCar = [](Weapon&) { ++detached; };
  SingleShotWeapon* dropper = Gun("Dropper");
  ASSERT_TRUE(dropper->BeginBurst());
  Run(*dropper, 0.5);
  EXPECT_EQ(dropper->ShotsFired(), 2u);
  EXPECT_EQ(detached, 1) << "once, as the burst ends";
  // The game's own hook: the gun breaks off its car once its burst is over.
  GetWeaponServices().detachFromCar = &DetachWeaponFromCar;
  SingleShotWeapon* drop = Gun("Dropper");
  drop->m_setupFlags |= kEntityDamageable;
  HealthComponent* health = HealthComponentType::GetOrAdd(drop);
  HealthComponent::SetMaxHealth(drop, 50.0f);
  HealthComponent::SetHealth(drop, 50.0f);
  ASSERT_TRUE(drop->BeginBurst());
  Run(*drop, 0.05);
  ASSERT_TRUE(drop->IsBursting()) << "one shot of two";
  EXPECT_FALSE(drop->m_stateFlags & ENTITY_DEAD);
  Run(*drop, 0.5);
  EXPECT_EQ(drop->ShotsFired(), 2u);
  EXPECT_EQ(health->Health(), 0.0f);
  EXPECT_TRUE(drop->m_stateFlags & ENTITY_DEAD);
}

TEST_F(SingleShot, SpecialPerkActivityFollowsThePerk) {
  AnimSkeleton skeleton;
  AnimModel animation{skeleton};
  AnimSequence idle = Sequence(1, 1.0f), active = Sequence(2, 1.0f);
  for (const AnimSequence* a : {&idle, &active}) animation.AddSequence(a);
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern("root"));
  model.animation = &animation;
  EngineEntity* e = Make("Glower", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->SetAnimationModel(&animation);
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), 1);
  // The weapon's own perk state does not drive the pose: a waiting-boost burst sets its active flag only.
  PerkDef perk;
  perk.mechanics = PerkMechanic::WAITING_BOOST_CHARGING;
  perk.max_stack = 3;
  gun->SetPerk(&perk);
  ASSERT_TRUE(gun->BeginBurst());
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), 1);
  gun->SetPerk(nullptr);
  // The part's perk component showing its perk at work turns the idle pose into ACTIVE.
  const PerkDef* glowing = PerkDefTable::Get().Find(NameTable::Intern("Glowing"));
  ASSERT_NE(glowing, nullptr);
  PerkComponent* stage = PerkComponent::CreateForPart(glowing, *gun);
  ASSERT_NE(stage, nullptr);
  stage->Update(nullptr);
  ASSERT_TRUE(stage->IsPerkEffectActive());
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), 2);
  gun->Controller()->Update(0.2f, false);
  gun->UpdateAnimation();
  EXPECT_EQ(gun->CurrentActivity(), 2) << "the playing pose is kept";
}

class SingleShotEffects : public SingleShot {
 protected:
  particletest::FakeParticles particles;
};

TEST_F(SingleShotEffects, ChargeEffectsSitOnTheirBonesAndPlayWithTheCharge) {
  particles.Add("fx/charge", true);
  particles.Add("fx/ready", true);
  RenderModel model;
  for (const char* bone : {"root", "charge_fx", "barrel", "charge_fx_3", "fire_ready_fx_01"})
    model.boneNames.PushBack(NameTable::Intern(bone));
  EngineEntity* e = Make("Sparker", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(e && e->IsA(SingleShotWeapon::s_class));
  auto* gun = static_cast<SingleShotWeapon*>(e);
  ASSERT_TRUE(m_car->AddPart(gun));
  gun->Think();  // made once the model is in
  ASSERT_EQ(gun->ChargeEffectCount(), 2u) << "charge_fx and charge_fx_3; a missing suffix is skipped";
  EffectEntity* first = EffectEntity::FromHandle(gun->ChargeEffect(0));
  EffectEntity* second = EffectEntity::FromHandle(gun->ChargeEffect(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Parent(), gun);
  EXPECT_EQ(first->RequestedEffect(), NameTable::Intern("fx/charge"));
  EXPECT_FALSE(first->IsPlaying()) << "stopped until a charge";
  EffectEntity* ready = EffectEntity::FromHandle(gun->FireReadyEffect());
  ASSERT_NE(ready, nullptr);
  EXPECT_TRUE(ready->IsPlaying()) << "loaded: ready to fire";
  gun->Think();
  EXPECT_TRUE(ready->IsPlaying());
  gun->SetTrigger(true);
  Run(*gun, 0.1);
  ASSERT_TRUE(gun->IsCharging());
  EXPECT_TRUE(first->IsPlaying());
  EXPECT_TRUE(second->IsPlaying());
  Run(*gun, 0.4);
  gun->UpdateChargeSounds();
  const f32 left = gun->GetRemainingChargeFraction();
  ASSERT_NEAR(left, 0.5f, 0.02f);
  EXPECT_FLOAT_EQ(first->GetFirstUserParam(), (0.8f - left) * 1.25f) << "the effects brighten with the charge";
  EXPECT_FLOAT_EQ(second->GetFirstUserParam(), (0.8f - left) * 1.25f);
  gun->SetTrigger(false);  // a hold-to-charge gun let go: the charge is cancelled
  Run(*gun, 0.05);
  ASSERT_FALSE(gun->IsCharging());
  gun->UpdateChargeSounds();
  EXPECT_FALSE(first->IsPlaying()) << "the charge ended: its effects stop";
  EXPECT_FALSE(second->IsPlaying());
  gun->SetTrigger(true);
  Run(*gun, 0.1);
  ASSERT_TRUE(first->IsPlaying()) << "a new charge plays them again";
  gun->OnDestroyed(DamageInfo());
  EXPECT_FALSE(first->IsPlaying());
  EXPECT_FALSE(second->IsPlaying());
}

// The beat perk's second charge loop starts once per charge, when the pull begins to count down, and
// only for a gun with more than one projectile.
TEST_F(SingleShot, TheBeatPerksSecondLoopStartsWithThePull) {
  struct Case {
    const char* def;
    bool beat;
    int heard;
  };
  const Case cases[] = {{"BeatBow", true, 1}, {"BeatBow", false, 0}, {"Longbow", true, 0}};
  WeaponServices& s = GetWeaponServices();
  s.playPartLoop = [](Car&, Weapon&, const char* key) { g_heard.push_back(std::string("loop ") + key); };
  const auto second = [] {
    return static_cast<int>(std::count(g_heard.begin(), g_heard.end(), std::string("loop charge_loop_sound_2")));
  };
  PerkDef perk;
  perk.mechanics = PerkMechanic::SHOOTING_TO_THE_BEAT;
  perk.max_stack = 3;
  for (const Case& c : cases) {
    g_heard.clear();
    SingleShotWeapon* bow = Gun(c.def);
    ASSERT_NE(bow, nullptr);
    if (c.beat) bow->SetPerk(&perk);
    bow->SetTrigger(true);
    RunHeard(*bow, 1.9);
    EXPECT_EQ(second(), 0) << c.def << ": the 2 s charge is still running";
    RunHeard(*bow, 0.5);
    ASSERT_TRUE(bow->IsCharging()) << c.def << ": held in the pull";
    EXPECT_EQ(second(), c.heard) << c.def << (c.beat ? " with" : " without") << " the perk";
    bow->SetPerk(nullptr);
    bow->SetTrigger(false);
    RunHeard(*bow, 0.1);
  }
}

// A fire bone that leans past "max_good_pitch" makes the next burst a weak one.
TEST_F(SingleShot, ALeaningFireBoneMakesTheShotWeak) {
  SingleShotWeapon* level = Gun("Cannon");
  SingleShotWeapon* leaner = Gun("Leaner");
  ASSERT_TRUE(level && leaner);
  level->Think();
  leaner->Think();
  EXPECT_FALSE(level->IsFamilyFlagSet());
  EXPECT_EQ(level->BurstSizeRule(), 3);
  EXPECT_TRUE(leaner->IsFamilyFlagSet()) << "a level barrel is 90 degrees from up, past a 45 degree limit";
  EXPECT_EQ(leaner->BurstSizeRule(), 1) << "held to wrecked_burst_size";
}

// A gun its own AI drives asks to fire only when its barrel points at the AI's aim point, and fires
// on that request.
TEST_F(SingleShot, TheAiRequestsFireWhenTheBarrelPointsAtItsAim) {
  struct Case {
    Vec3 aim;
    bool fires;
  };
  const Case cases[] = {{Vec3(0, 2, -50), true}, {Vec3(0.5f, 2, -50), true}, {Vec3(50, 2, -50), false},
                        {Vec3(0, 2, 50), false}};
  for (const Case& c : cases) {
    SingleShotWeapon* gun = Gun("Sentry");
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->IsAiDriven());
    EXPECT_FALSE(gun->OnTriggerPressed()) << "a press never fires an AI's gun";
    gun->SetAiAimPoint(c.aim);
    gun->AiFireRequest(nullptr);
    EXPECT_EQ(gun->FireRequestPending(), c.fires) << c.aim.x << " " << c.aim.z;
    Run(*gun, 0.1);
    EXPECT_EQ(gun->ShotsFired(), c.fires ? 1u : 0u) << c.aim.x << " " << c.aim.z;
    gun->Remove();
  }
}

// With an aim highlight the AI sweeps its aim from the target's place to where it will be over the
// highlight's time, shows it on the wire's highlight record, and asks to fire once at the sweep's end.
TEST_F(SingleShot, TheAiHighlightSweepsBeforeItFires) {
  Car* target = MakeCar(Vec3(0, 2, -40), false, false);
  ASSERT_NE(target, nullptr);
  SingleShotWeapon* gun = Gun("Spotter");
  ASSERT_NE(gun, nullptr);
  gun->SetAiAimPoint(target->GetTransform().position);
  gun->AiFireRequest(target);
  ASSERT_TRUE(gun->AiHighlightRunning());
  EXPECT_FALSE(gun->FireRequestPending()) << "no shot before the sweep";
  EXPECT_DOUBLE_EQ(gun->AimHighlightTime(), g_FrameTimer.gameTime + 0.5);
  const f32 dt = 1.0f / 60.0f;
  for (int i = 0; i < 29; ++i) {
    g_FrameTimer.gameTime += dt;
    gun->AiFireRequest(target);
    ASSERT_FALSE(gun->FireRequestPending()) << "frame " << i;
  }
  g_FrameTimer.gameTime += 2 * dt;
  gun->AiFireRequest(target);
  EXPECT_TRUE(gun->FireRequestPending()) << "the sweep's end asks to fire";
  EXPECT_FALSE(gun->AiHighlightRunning());
  Run(*gun, 0.1);
  EXPECT_EQ(gun->ShotsFired(), 1u);
  gun->AiFireRequest(target);
  EXPECT_FALSE(gun->AiHighlightRunning()) << "cooling down: no new sweep";
}

}  // namespace Game_Weapons_SingleShotWeapon_test
