// The small reads the HUD and the weapons' own steps make of a weapon or a part: the flag of a main
// projectile that leaves an area, a handle list resolved through the handle table, the aim's perk mark
// and the shredder's work time through the part's own query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Core/Containers/Vector.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/DebugTableRows.h"
#include "Game/GameEntity/DebugTable.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/ShredderGun.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Weapons_WeaponStateQueries_test {
namespace {

const char* const kDefs = R"(
Def.Shell = { class = "CarPart" }
Def.FireShell = { class = "CarPart", burning_area_def = "Shell" }
Def.FrostShell = { class = "CarPart", frost_area_def = "Shell" }
Def.BlankAreaShell = { class = "CarPart", burning_area_def = "" }
Def.PlainGun = { class = "Weapon", projectile = "Shell" }
Def.FireGun = { class = "Weapon", projectile = "FireShell" }
Def.FrostGun = { class = "Weapon", projectile = "FrostShell" }
Def.BlankGun = { class = "Weapon", projectile = "BlankAreaShell" }
Def.LostGun = { class = "Weapon", projectile = "NoSuchShell" }
Def.BareGun = { class = "Weapon" }
Def.Blade = { class = "ShredderGun", saw_damage = 10, saw_activate_fire_ready = true, shooting_cooldown = 5, ammo = 3 }
Def.Booster = { class = "CarSkill" }
Def.Bow = { class = "SingleShotWeapon", charging_time = 1, tension_mechanic = true, ammo = 10, fire_rate = 600,
            rot_speed = 100, min_rot_speed = 20, fixed_barrel = true, spread_dec = 7, clip_capacity = 3,
            one_ammo_is_clip = false, ammo_refill_time = 5, ammo_refund_time = 4, ammo_refund_time_max = 100,
            shooting_cooldown = 2, self_shooting_cooldown_mul_high_speed = 1, projectile_speed = 150,
            projectile_min_speed = 20, projectile_max_speed = 300, shooting_cooldown_mul_weapons_health = 0.5 }
Def.PlainBow = { class = "SingleShotWeapon", ammo = 10, fire_rate = 600, shooting_cooldown = 2 }
Def.WorkSaw = { class = "ChainSaw", saw_damage = 10, activate_click = true, charging_time = 1, saw_work_time = 2 }
Def.ProgressPart = { class = "CarPart", ui_aim_perk_type = "progress" }
Def.LoudProgressPart = { class = "CarPart", ui_aim_perk_type = "PROGRESS" }
Def.Progress2Part = { class = "CarPart", ui_aim_perk_type = "progress2" }
Def.ProgPart = { class = "CarPart", ui_aim_perk_type = "prog" }
)";

class WeaponStateQueries : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
  }
  Weapon* Gun(const char* def) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    return w;
  }
};

// The flag is set only by a main projectile whose definition names a burning or a frost area.
TEST_F(WeaponStateQueries, TheWeaponFlagMarksAProjectileThatLeavesAnArea) {
  struct Case {
    const char* def;
    u8 flag;
  } cases[] = {{"PlainGun", 0}, {"FireGun", 1}, {"FrostGun", 1}, {"BlankGun", 0}, {"LostGun", 0}, {"BareGun", 0}};
  for (const Case& c : cases) {
    Weapon* gun = Gun(c.def);
    ASSERT_NE(gun, nullptr) << c.def;
    EXPECT_EQ(gun->GetWeaponFlag(), c.flag) << c.def;
  }
}

// A list entry resolves while its entity lives with the generation the handle names; a reused
// generation, an index past the table and the empty handle do not; every call is one lookup.
TEST_F(WeaponStateQueries, HandleListEntriesResolveOnlyToTheirOwnEntity) {
  EngineEntity* a = Make("Shell", At(Vec3(0, 2, 0)), nullptr);
  EngineEntity* b = Make("Shell", At(Vec3(0, 3, 0)), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Vector<EntityHandle> handles;
  handles.PushBack(a->Handle());
  handles.PushBack(b->Handle());
  handles.PushBack(a->Handle() ^ (1u << 24));               // the slot of `a` under another generation
  handles.PushBack(EntityIdTable::SlotCount() | (1u << 24));  // past the table
  handles.PushBack(kNoEntityHandle);
  EngineEntity* const expected[] = {a, b, nullptr, nullptr, nullptr};

  EntityIdTable::ResetLookups();
  for (u32 i = 0; i < handles.Size(); ++i) EXPECT_EQ(Weapon::GetHandleEntity(handles, i), expected[i]) << i;
  EXPECT_EQ(EntityIdTable::Lookups(), handles.Size());
}

// The aim's perk mark: "progress" in any case shows the perk's progress (0), anything else or nothing
// another mark (1).
TEST_F(WeaponStateQueries, OnlyProgressShowsThePerksProgressOnTheAim) {
  struct Case {
    const char* def;
    i32 mark;
  } cases[] = {{"ProgressPart", 0}, {"LoudProgressPart", 0}, {"Progress2Part", 1}, {"ProgPart", 1}, {"Shell", 1}};
  for (const Case& c : cases) {
    const CarPart* part = AsCarPart(Make(c.def, At(Vec3(0, 2, 0)), nullptr));
    ASSERT_NE(part, nullptr) << c.def;
    EXPECT_EQ(part->m_uiAimPerkType, c.mark) << c.def;
  }
}

// The car debug window's node of a weapon part shows its ammunition, ranges, spread, heat and cooldown
// (the weapons' rows are there from start-up).
TEST_F(WeaponStateQueries, TheDebugWindowShowsAWeaponsAmmunitionHeatAndCooldown) {
  ASSERT_NE(CarDebugInfoWnd::Hooks().partRows, nullptr);
  ASSERT_NE(CarDebugInfoWnd::Hooks().ammunitionRows, nullptr);
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  Weapon* gun = Gun("Blade");
  ASSERT_NE(gun, nullptr);
  ASSERT_TRUE(car->AddPart(gun));
  ASSERT_TRUE(gun->HasLimitedAmmo());
  gun->Ammo().count = 2;
  WeaponHeat& heat = gun->Heat();
  heat.enabled = 1;
  heat.maxHeat = 100.0f;
  heat.heat = 40.0f;
  heat.coolStill = heat.coolFast = 4.0f;
  gun->Cooldown().fraction = 0.5f;
  CarDebugInfoWnd::Loaded() = true;
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  DebugTable table;
  CarDebugInfoWnd::Draw(table, car);
  auto under = [&](const char* node) { return car_test::RowsUnder(table, node); };
  EXPECT_EQ(under("ammunition"), "max ammo=3\nammo=2\n");
  const std::string h = under("heat");
  EXPECT_NE(h.find("heat=40.000000\nmax heat=100.000000\n"), std::string::npos) << h;
  const auto value = &car_test::RowValue;
  const f64 rate = value(h, "heat dec");
  ASSERT_GT(rate, 0.0) << h;
  EXPECT_NEAR(value(h, "cooling time"), 40.0 / rate, 1e-3) << h;
  EXPECT_NEAR(value(h, "cooling time max"), 100.0 / rate, 1e-3) << h;
  const std::string cooldown = under("cooldown");
  ASSERT_GT(value(cooldown, "duration"), 0.0) << cooldown;
  EXPECT_NEAR(value(cooldown, "left"), 0.5 * value(cooldown, "duration"), 1e-4) << cooldown;
  EXPECT_NE(table.Find("projectile range max"), nullptr);
  EXPECT_NE(under("spread").find("current spread="), std::string::npos);
  // Overheated, the node is drawn in the warning colour; a weapon without heat has no heat node.
  ASSERT_NE(table.Find("heat"), nullptr);
  EXPECT_FALSE(table.Find("heat")->warning);
  heat.overheated = 1;
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  CarDebugInfoWnd::Draw(table, car);
  ASSERT_NE(table.Find("heat"), nullptr);
  EXPECT_TRUE(table.Find("heat")->warning);
  heat.enabled = 0;
  CarDebugInfoWnd::Draw(table, car);
  EXPECT_EQ(table.Find("heat"), nullptr);
  CarDebugInfoWnd::Options() = CarDebugInfoOptions();
  CarDebugInfoWnd::Loaded() = false;
}

// The rest of a weapon part's node: its aim, projectile speeds, the speed and wear terms of its cooldown,
// its charge, clip refill and refund; a click saw's charge and work time. Rows a weapon has no data for
// stay out, and a closed timer shows "left / duration".
TEST_F(WeaponStateQueries, TheDebugWindowShowsAWeaponsChargeRefillRefundAndAim) {
  ASSERT_NE(GetWeaponServices().projectileBlock, nullptr);
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  auto* bow = static_cast<SingleShotWeapon*>(Gun("Bow"));
  Weapon* plain = Gun("PlainBow");
  CarPart* saw = AsCarPart(Make("WorkSaw", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(bow && plain && saw);
  ASSERT_TRUE(bow->IsA(SingleShotWeapon::s_class));
  ASSERT_TRUE(saw->IsA(ChainSaw::s_class));
  ASSERT_TRUE(car->AddPart(bow));
  ASSERT_TRUE(car->AddPart(plain));
  ASSERT_TRUE(car->AddPart(saw));
  car->RecalcParams();
  ASSERT_FLOAT_EQ(car->Params().weaponsHealthCooldownMul, 0.5f);
  HealthComponent* health = HealthComponentType::Get(car);
  ASSERT_NE(health, nullptr);
  health->resists.maxHealth = 200.0f;
  health->resists.health = 100.0f;

  // The bow charges for a quarter of a second: its turret slows while the tension builds.
  bow->SetTrigger(true);
  for (int i = 0; i < 15; ++i) {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    bow->StepCycle(1.0f / 60.0f);
  }
  ASSERT_TRUE(bow->IsCharging());
  AmmoStore& a = bow->Ammo();
  a.clip = 1;
  a.refilling = true;
  a.refillProgress = 0.25f;
  a.currentRefillDuration = 10.0f;
  auto& chain = static_cast<ChainSaw&>(*saw);
  chain.chargeEnd = g_FrameTimer.gameTime + 0.4;
  chain.workEnd = g_FrameTimer.gameTime + 1.5;

  auto draw = [&](CarPart& part, CarDebugInfoWnd::CarDebugMinorRequest request) {
    DebugTable table;
    CarDebugInfoWnd::MinorRequest() = request;
    CarDebugInfoWnd::Hooks().partRows(table, part, g_FrameTimer.gameTime);
    return table;
  };
  const auto open = CarDebugInfoWnd::CarDebugMinorRequest::OpenAll;
  const DebugTable b = draw(*bow, open), p = draw(*plain, open), s = draw(*saw, open);
  const auto value = &car_test::RowValue;
  const std::string charging = car_test::RowsUnder(b, "charging");
  EXPECT_NEAR(value(charging, "left"), 0.75, 0.02) << charging;
  EXPECT_NEAR(value(charging, "duration"), 1.0, 1e-4) << charging;
  EXPECT_EQ(car_test::RowsUnder(b, "clip refill"), "left=2.500000\nduration=5.000000\nspeed=10.000000\n");
  const f32 boost = std::min(0.5f / 0.65f, 1.0f);
  const std::string cooldown = car_test::RowsUnder(b, "cooldown");
  EXPECT_NE(cooldown.find("applied speed coef=0.000000\nlow speed cooldown=2.000000\nhigh speed cooldown=4.000000\n"),
            std::string::npos)
      << cooldown;
  EXPECT_NEAR(value(cooldown, "applied weapons health coef"), 0.5 * boost, 1e-4) << cooldown;
  EXPECT_NEAR(value(cooldown, "cur cooldown mul"), 1.0 + 0.5 * boost, 1e-4) << cooldown;
  struct Row {
    const DebugTable* table;
    const char* label;
    double value;  // -12345: the row is not drawn
  } rows[] = {
      {&b, "is directional weapon", 1},     {&p, "is directional weapon", -12345},
      {&b, "projectile speed", 150},         {&b, "projectile min speed", 20},
      {&b, "projectile max speed", 300},     {&b, "stat dec", 7},
      {&p, "rotation speed", -12345},        {&p, "charging", -12345},
      {&p, "clip refill", -12345},           {&p, "clip refund", -12345},
      {&p, "applied speed coef", -12345},    {&p, "projectile speed", 100},
      {&s, "projectile speed", -12345},      {&s, "clip refill", -12345},
  };
  for (const Row& r : rows) {
    const DebugTable::Row* row = r.table->Find(r.label);
    if (r.value == -12345) {
      EXPECT_EQ(row, nullptr) << r.label;
    } else {
      ASSERT_NE(row, nullptr) << r.label;
      EXPECT_NEAR(std::atof(row->value.Data()), r.value, 1e-4) << r.label;
    }
  }
  const DebugTable::Row* rotation = b.Find("rotation speed");
  ASSERT_NE(rotation, nullptr);
  const WeaponParams& params = bow->Params();
  const f32 f = bow->GetRemainingChargeFraction();
  ASSERT_GT(f, 0.0f);
  ASSERT_NE(params.minRotSpeed, params.rotSpeed);
  EXPECT_NEAR(std::atof(rotation->value.Data()), params.minRotSpeed + (params.rotSpeed - params.minRotSpeed) * f, 1e-3);
  EXPECT_EQ(car_test::RowsUnder(s, "charging"), "left=0.400000\nduration=1.000000\n");
  EXPECT_EQ(car_test::RowsUnder(s, "work time"), "left=1.500000\nduration=2.000000\n");

  // A refund under way: 4 s at twice the speed, one second in.
  a.refilling = false;
  bow->UpdateAmmoRefund(2.0f, 1.0f);
  ASSERT_TRUE(bow->IsRefunding());
  EXPECT_EQ(car_test::RowsUnder(draw(*bow, open), "clip refund"), "left=1.000000\nduration=4.000000\nspeed=2.000000\n");
  // Closed, each timer shows left / duration.
  const DebugTable closed = draw(*saw, CarDebugInfoWnd::CarDebugMinorRequest::CloseAll);
  ASSERT_NE(closed.Find("work time"), nullptr);
  EXPECT_STREQ(closed.Find("work time")->value.Data(), "1.50 / 2.00");
  EXPECT_STREQ(closed.Find("charging")->value.Data(), "0.40 / 1.00");
  EXPECT_EQ(car_test::RowsUnder(closed, "work time"), "");
  CarDebugInfoWnd::MinorRequest() = CarDebugInfoWnd::CarDebugMinorRequest::None;
}

// The shredder answers a work time of 0 while it cools down and 1 otherwise, asked as a part; cooling
// down it is not ready even with its ammunition. A plain part has no work period; a module keeps its
// own answer.
TEST_F(WeaponStateQueries, TheShredderWorksOnlyWhileItIsNotCoolingDown) {
  auto* gun = static_cast<ShredderGun*>(Gun("Blade"));
  ASSERT_NE(gun, nullptr);
  ASSERT_TRUE(gun->IsA(ShredderGun::s_class));
  const CarPart& asPart = *gun;
  ASSERT_TRUE(gun->HasAmmo());
  EXPECT_FLOAT_EQ(asPart.GetWorkTime(), 1.0f);
  EXPECT_TRUE(gun->FireReady());

  gun->Cooldown().fraction = 0.5f;
  ASSERT_TRUE(gun->IsCoolingDown());
  EXPECT_FLOAT_EQ(asPart.GetWorkTime(), 0.0f);
  EXPECT_TRUE(gun->HasAmmo());
  EXPECT_FALSE(gun->FireReady());

  gun->ResetCooldown();
  gun->Ammo().count = 0;
  EXPECT_FLOAT_EQ(asPart.GetWorkTime(), 1.0f);
  EXPECT_FALSE(gun->FireReady());

  const CarPart* plain = AsCarPart(Make("Shell", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetWorkTime(), 0.0f);
  EngineEntity* booster = Make("Booster", At(Vec3(0, 2, 0)), nullptr);
  ASSERT_NE(booster, nullptr);
  ASSERT_TRUE(booster->IsA(CarSkill::s_class));
  auto* skill = static_cast<CarSkill*>(booster);
  skill->timer.workTime = 4.0f;
  const CarPart& module = *skill;
  EXPECT_FLOAT_EQ(module.GetWorkTime(), 4.0f);
}

}  // namespace
}  // namespace Game_Weapons_WeaponStateQueries_test
