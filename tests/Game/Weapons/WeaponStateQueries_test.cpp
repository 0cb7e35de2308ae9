// The small reads the HUD and the weapons' own steps make of a weapon or a part: the flag of a main
// projectile that leaves an area, a handle list resolved through the handle table, the aim's perk mark
// and the shredder's work time through the part's own query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/DebugTableRows.h"
#include "Game/GameEntity/DebugTable.h"
#include "Game/CarModules/CarSkill.h"
#include "Game/Weapons/ShredderGun.h"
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

// The shredder answers a work time of 0 while it cools down and 1 otherwise, asked as a part; cooling
// down it is not ready even with its ammunition. A plain part has no work period; a module keeps its
// own answer.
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
