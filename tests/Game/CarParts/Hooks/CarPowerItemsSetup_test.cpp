// A spawned car's power distribution reads its parts' item definitions through what start-up installs:
// a cabin part's "power" joins the budget, parts with "power_require" are its consumers (the lowest
// "power_exhaust_priority" goes first), their category counts the usage, and a leviathan's subtype
// rule raises a subtype's demands past the threshold.
#include "Game/CarParts/Hooks/CarPowerItemsSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Game/Car/CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Game/Car/Services/CarPower.h"
#include "../../../GameShared/FakeGameDefinitions.h"

extern CVar Car_LeviathanPowerBonus;

namespace Game_CarParts_Hooks_CarPowerItemsSetup_test {
namespace {

const char* const kPowerDefs = R"(
Def.PowerCabin = { class = "CarPart", tonnage = 4000, power = 10, physics = { mass = 500 } }
Def.PlainPower = { class = "CarPart", power = 40, physics = { mass = 50 } }
Def.Radar = { class = "CarPart", power_require = 6, power_exhaust_priority = 1, ui_part_filter = "3_Hardware",
              physics = { mass = 20 } }
Def.Jammer = { class = "CarPart", power_require = 6, power_exhaust_priority = 2, ui_part_filter = "4_Movement",
               physics = { mass = 20 } }
)";

class CarPowerItems : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kPowerDefs);
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
  }
  PowerComponent* Add(const char* def) {
    EngineEntity* part = Make(def, At(Vec3(0, 1, 0)), nullptr);
    if (!part || !m_car || !m_car->AddPart(part)) return nullptr;
    return FindPowerComponent(part);
  }
  Car* m_car = nullptr;
};

TEST_F(CarPowerItems, TheCabinsPowerFeedsTheConsumersInPriorityOrder) {
  ASSERT_NE(CarPowerParts().item, nullptr) << "installed at start-up";
  ASSERT_NE(CarPowerParts().computeDemands, nullptr) << "installed at start-up";
  ASSERT_NE(m_car, nullptr);
  ASSERT_NE(Add("PowerCabin"), nullptr);
  ASSERT_NE(Add("PlainPower"), nullptr);  // "power" of a part without a cabin's keys adds nothing
  PowerComponent* radar = Add("Radar");
  PowerComponent* jammer = Add("Jammer");
  ASSERT_TRUE(radar && jammer);
  m_car->DistributePowerNow();
  EXPECT_EQ(radar->demand, 6);
  EXPECT_EQ(jammer->demand, 6);
  EXPECT_TRUE(radar->on);
  EXPECT_FALSE(jammer->on) << "a budget of 10 carries one of the two";
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 6);
  EXPECT_EQ(m_car->m_powerUsageByCategory[2], 6);
  EXPECT_EQ(m_car->m_powerUsageByCategory[3], 0);
  // The wheels need no power: they are no consumers and stay on.
  for (u32 i = 1; i <= 4; ++i)
    if (const PowerComponent* wheel = FindPowerComponent(m_car->PartAt(i))) {
      EXPECT_TRUE(wheel->on) << i;
    }
  // A second cabin doubles the budget and both run.
  ASSERT_NE(Add("PowerCabin"), nullptr);
  m_car->DistributePowerNow();
  EXPECT_TRUE(radar->on && jammer->on);
  EXPECT_EQ(m_car->m_powerUsageByCategory[3], 6);
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 12);
}

TEST_F(CarPowerItems, ALeviathanPaysMoreForOneSubtypePastTheThreshold) {
  ASSERT_NE(m_car, nullptr);
  PowerComponent* radar = Add("Radar");
  PowerComponent* jammer = Add("Jammer");
  ASSERT_TRUE(radar && jammer);
  // Without the game data both items share the "no subtype" sum: the first in the demand list's order
  // (by definition) needs 6, the second passes 10 and costs 12.
  m_car->m_carClass = 1;
  m_car->DistributePowerNow();
  EXPECT_EQ(std::min(radar->demand, jammer->demand), 6);
  EXPECT_EQ(std::max(radar->demand, jammer->demand), 12);
  ASSERT_GE(Car_LeviathanPowerBonus.Int(), 18);
  EXPECT_TRUE(radar->on && jammer->on) << "the leviathan's bonus carries both";
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 18);
  m_car->m_carClass = 0;
  m_car->DistributePowerNow();
  EXPECT_EQ(radar->demand, 6) << "another car keeps the item's requirement";
  EXPECT_EQ(jammer->demand, 6);
}

bool SameItem(const CarPowerItem& a, const CarPowerItem& b) {
  return a.definition == b.definition && a.cabinPower == b.cabinPower && a.hasCabin == b.hasCabin &&
         a.powerRequire == b.powerRequire && a.subtype == b.subtype && a.category == b.category &&
         a.weaponLike == b.weaponLike && a.deployActive == b.deployActive;
}

// The kept answer is the full read's, at the first read, at every later one, and after the installed
// game data changes (an item table that leaves a part out, then none again).
TEST_F(CarPowerItems, TheKeptItemAnswersAsTheFullReadThroughAGameDataChange) {
  ASSERT_NE(m_car, nullptr);
  for (const char* def : {"PowerCabin", "PlainPower", "Radar", "Jammer"}) ASSERT_NE(Add(def), nullptr) << def;
  auto compare = [&](const char* when) {
    for (u32 i = 0; i < m_car->PartCount(); ++i) {
      EngineEntity* part = m_car->PartAt(i);
      PowerComponent* power = FindPowerComponent(part);
      ASSERT_NE(power, nullptr) << when << " " << i;
      for (u32 round = 0; round < 2; ++round) {
        CarPowerItem full, kept;
        const bool fullIs = ReadCarPowerItem(part, &full);
        const bool keptIs = ReadCarPowerItemKept(part, power, &kept);
        ASSERT_EQ(fullIs, keptIs) << when << " " << i << " " << round;
        if (fullIs) {
          EXPECT_TRUE(SameItem(full, kept)) << when << " " << i << " " << round;
        }
      }
    }
  };
  compare("first");
  CarPowerItem radar;
  ASSERT_TRUE(ReadCarPowerItem(m_car->PartAt(m_car->PartCount() - 2), &radar));
  EXPECT_EQ(radar.powerRequire, 6);
  EXPECT_EQ(radar.category, 2);
  // Game data that holds only the cabin: the other parts are no items any more.
  auto defs = std::make_unique<settingstest::FakeGameDefinitions>();  // installed while it lives
  defs->AddItem("PowerCabin");
  compare("installed");
  EngineEntity* jammer = m_car->PartAt(m_car->PartCount() - 1);
  CarPowerItem out;
  EXPECT_FALSE(ReadCarPowerItemKept(jammer, FindPowerComponent(jammer), &out));
  m_car->DistributePowerNow();
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 0) << "no item asks for power";
  defs.reset();
  compare("removed");
  EXPECT_TRUE(ReadCarPowerItemKept(jammer, FindPowerComponent(jammer), &out));
  EXPECT_EQ(out.powerRequire, 6);
  m_car->DistributePowerNow();
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 6) << "the budget of 10 carries one of the two again";
}

TEST(CarPowerDemands, TheSubtypeRuleAppliesToLeviathansOnly) {
  CoreStartup();
  CVarRegistry::Init();  // the rule's two settings take their defaults
  struct Case {
    bool leviathan;
    i32 expected[4];
  };
  CarPowerItem items[4];
  const i32 subtypes[4] = {1, 1, 2, 1};
  const i32 needs[4] = {6, 6, 6, 3};
  const CarPowerItem* list[4];
  for (u32 i = 0; i < 4; ++i) {
    items[i].subtype = subtypes[i];
    items[i].powerRequire = needs[i];
    list[i] = &items[i];
  }
  // Threshold 10, factor 2: the second of subtype 1 passes 10 (12), the fourth too (6 + 12 + 3 > 10).
  for (const Case& c : {Case{true, {6, 12, 6, 6}}, Case{false, {6, 6, 6, 3}}}) {
    i32 demands[4] = {};
    ComputeCarPowerDemands(list, 4, c.leviathan, demands);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(demands[i], c.expected[i]) << c.leviathan << " " << i;
  }
}

}  // namespace
}  // namespace Game_CarParts_Hooks_CarPowerItemsSetup_test
