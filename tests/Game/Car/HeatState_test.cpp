// The heat record on a parked car of the yard: rates between the still and fast values by the car's
// speed, the modifier rule, the perk outputs with the subtype coefficients, the race booster's catch-up
// cooling, the cooling hold that only moves out, and the heat-cleared notice (once; never for a
// replica owner; nothing at all while the part has no heat).
#include <cmath>

#include <string>

#include "CarTestSupport.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/HeatState.h"
#include "GameShared/ItemSubtypeSettings.h"

namespace Game_Car_HeatState_test {
namespace heatstate_test {

using car_test::CarFixture;

class HeatStateTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(m_car, nullptr);
    m_heat.enabled = 1;
    m_heat.maxHeat = 100.0f;
    m_heat.heatIncStill = 10.0f;
    m_heat.heatIncFast = 4.0f;
    m_heat.coolStill = 20.0f;
    m_heat.coolFast = 10.0f;
    m_heat.owner = m_car;
  }
  void TearDown() override {
    HeatServicesSlots() = HeatServices{};
    CarFixture::TearDown();
  }
  void Drive(f32 metresPerSecond) { m_car->SetLinearVelocity(Vec3(metresPerSecond, 0, 0)); }
  Car* m_car = nullptr;
  HeatState m_heat;
};

TEST_F(HeatStateTest, RatesMoveWithTheCarsSpeed) {
  // Gain threshold 80 km/h (22.2 m/s), cooling threshold 30 km/h (8.33 m/s).
  struct Case {
    f32 speed, gain, cool;
  };
  const Case cases[] = {
      {0.0f, 10.0f, 20.0f},
      {22.222223f * 0.5f, 7.0f, 10.0f},  // half the gain threshold; past the cooling one
      {4.1666667f, 10.0f - 6.0f * 4.1666667f / 22.222223f, 15.0f},
      {50.0f, 4.0f, 10.0f},
  };
  for (const Case& c : cases) {
    Drive(c.speed);
    ASSERT_NEAR(m_car->GetLinearVelocity().Length(), c.speed, 1e-3f);
    EXPECT_NEAR(m_heat.GainRate(0.0), c.gain, 1e-3f) << c.speed;
    EXPECT_NEAR(m_heat.CoolRate(), c.cool, 1e-3f) << c.speed;
  }
}

TEST_F(HeatStateTest, ModifiersAndPerkOutputs) {
  EXPECT_FLOAT_EQ(ApplyHeatModifier(10.0f, -1.0f), 5.0f);
  EXPECT_FLOAT_EQ(ApplyHeatModifier(10.0f, 0.5f), 15.0f);
  Drive(0.0f);
  HeatServicesSlots().subtypeCoefficients = [](i32, f32* inc, f32* dec) {
    *inc = 2.0f;
    *dec = 0.5f;
  };
  HeatServicesSlots().carModifiers = [](const Car&, HeatCarModifiers& m) {
    m.gain = 0.25f;
    m.cool[0] = 0.1f;
    m.cool[1] = 0.2f;
    m.cool[2] = 0.3f;
  };
  m_car->m_perkOutputs.heat = 0.5f;          // × 2 → +1
  m_car->m_perkOutputs.heatDecrease = -2.0f;  // × 0.5 → −1
  EXPECT_FLOAT_EQ(m_heat.GainRate(0.0), 10.0f * (1.0f + 1.25f));
  EXPECT_FLOAT_EQ(m_heat.CoolRate(), 20.0f / (1.0f + 0.4f));  // 0.6 − 1 = −0.4
  // The frozen-heart ability stops heat gain while it lasts.
  HeatServicesSlots().specialAbility = [](const Car&, i32* kind, f64* until) {
    *kind = 93;
    *until = 5.0;
    return true;
  };
  EXPECT_EQ(m_heat.GainRate(4.0), 0.0f);
  EXPECT_GT(m_heat.GainRate(6.0), 0.0f);
  m_car->m_perkOutputs = CarPerkOutputs{};
}

TEST_F(HeatStateTest, RaceBoosterBehindTheLeaderCoolsFaster) {
  Drive(0.0f);
  HeatServicesSlots().isBooster = [](const EngineEntity&) { return true; };
  HeatServicesSlots().raceCounter = [](i32 slot, u8* c) {
    *c = slot == 3 ? 5 : 0;  // the leader is 5 counters ahead; this car has no slot (counts 0)
    return true;
  };
  HeatServicesSlots().boosterRaceCooling = [](f32* per, f32* maximum) {
    *per = 0.1f;
    *maximum = 0.3f;
  };
  EXPECT_FLOAT_EQ(m_heat.CoolRate(), 20.0f * 1.3f);  // min(5 × 0.1, 0.3)
  HeatServicesSlots().raceCounter = [](i32, u8* c) {
    *c = 0;
    return true;
  };
  EXPECT_FLOAT_EQ(m_heat.CoolRate(), 20.0f);
}

TEST_F(HeatStateTest, HoldOverheatAndClearedOnce) {
  Drive(0.0f);
  EXPECT_FALSE(m_heat.AddHeat(1.0f, 5.0f, 10.0));  // 50
  EXPECT_DOUBLE_EQ(m_heat.coolResumeTime, 11.1);
  EXPECT_FALSE(m_heat.AddHeat(0.0f, 1.0f, 10.5));  // never pulled in
  EXPECT_DOUBLE_EQ(m_heat.coolResumeTime, 11.1);
  EXPECT_TRUE(m_heat.AddHeat(0.0f, 4.0f, 11.0));  // 100: overheated
  EXPECT_EQ(m_heat.overheated, 1);
  bool was = false;
  EXPECT_FALSE(m_heat.Update(1.0f, 11.05, &was));  // still held
  EXPECT_FLOAT_EQ(m_heat.heat, 100.0f);
  EXPECT_FALSE(m_heat.Update(2.0f, 11.2, &was));  // 60
  EXPECT_TRUE(m_heat.Update(5.0f, 12.0, &was));   // drains to 0: told once
  EXPECT_TRUE(was);
  EXPECT_FALSE(m_heat.Update(1.0f, 13.0, &was));
  EXPECT_EQ(m_heat.overheated, 0);
  // A replica owner is never told.
  m_car->m_stateFlags |= ENTITY_REPLICA;
  m_heat.AddHeat(0.0f, 1.0f, 20.0);
  EXPECT_FALSE(m_heat.Update(5.0f, 21.0, &was));
  EXPECT_EQ(m_heat.heat, 0.0f);
  m_car->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(HeatStateTest, WithoutHeatNothingHappens) {
  m_heat.enabled = 0;
  EXPECT_EQ(m_heat.GainRate(0.0), 0.0f);
  EXPECT_EQ(m_heat.CoolRate(), 0.0f);
  EXPECT_FALSE(m_heat.AddHeat(1.0f, 50.0f, 0.0));
  EXPECT_EQ(m_heat.heat, 0.0f);
  EXPECT_EQ(m_heat.HeatAfter(3.0f, 0.0), 0.0f);
  bool was = false;
  EXPECT_FALSE(m_heat.Update(1.0f, 5.0, &was));
}

// What the start-up gives the heat record: the cabin perk as the car's special ability (a frozen heart
// stops heat gain while its effect lasts), the game data's catch-up values for race boosters and its
// per-subtype factors of the perk heat outputs.
class HeatStartupTest : public CarFixture {};

TEST_F(HeatStartupTest, TheSubtypeFactorsOfTheGameDataScaleThePerkOutputs) {
  Put("gamedata/item_subtypes.xml", "<ItemSubtypes><Item name='Cannons'/><Item name='Miniguns'/></ItemSubtypes>");
  Put("gamedata/def/main.lua",
      std::string(car_test::kDefs) +
          "\nKepGameData = { ItemSubtypeSettings = {"
          " Cannons = { perk_machine_heat_inc_coef = 2, perk_machine_heat_dec_coef = 0.5 },"
          " Miniguns = { perk_machine_heat_dec_coef = 3 } } }\n");
  StartYard();
  ASSERT_TRUE(HeatServicesSlots().subtypeCoefficients) << "installed at start-up";
  ASSERT_EQ(ItemSubtypeSettings::Count(), 2u) << "read with the game data";
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_perkOutputs.heat = 0.5f;
  car->m_perkOutputs.heatDecrease = -1.0f;
  struct Case {
    i32 subtype;  // 1 Cannons, 2 Miniguns, 0 and 7 not listed
    f32 gain, cool;
  };
  const Case cases[] = {
      {1, 10.0f * (1.0f + 0.5f * 2.0f), 20.0f / (1.0f + 0.5f)},
      {2, 10.0f * (1.0f + 0.5f), 20.0f / (1.0f + 3.0f)},
      {0, 10.0f * (1.0f + 0.5f), 20.0f / 2.0f},
      {7, 10.0f * (1.0f + 0.5f), 20.0f / 2.0f},
  };
  for (const Case& c : cases) {
    HeatState heat;
    heat.enabled = 1;
    heat.heatIncStill = heat.heatIncFast = 10.0f;
    heat.coolStill = heat.coolFast = 20.0f;
    heat.owner = car;
    heat.itemSubtype = c.subtype;
    EXPECT_FLOAT_EQ(heat.GainRate(0.0), c.gain) << c.subtype;
    EXPECT_FLOAT_EQ(heat.CoolRate(), c.cool) << c.subtype;
  }
  car->m_perkOutputs = CarPerkOutputs{};
}

TEST_F(HeatStartupTest, TheCabinPerkAndTheGameDataReachTheHeat) {
  Put("gamedata/def/main.lua",
      std::string(car_test::kDefs) +
          "\nKepGameData = { booster_heat_dec_mul_race = 0.15, max_booster_heat_dec_mul_race = 0.6 }\n");
  StartYard();
  const HeatServices& s = HeatServicesSlots();
  ASSERT_TRUE(s.specialAbility && s.boosterRaceCooling) << "installed at start-up";
  f32 per = -1.0f, maximum = -1.0f;
  s.boosterRaceCooling(&per, &maximum);
  EXPECT_FLOAT_EQ(per, 0.15f);
  EXPECT_FLOAT_EQ(maximum, 0.6f);

  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  HeatState heat;
  heat.enabled = 1;
  heat.heatIncStill = heat.heatIncFast = 10.0f;
  heat.owner = car;
  i32 kind = -1;
  f64 until = -1.0;
  EXPECT_FALSE(s.specialAbility(*car, &kind, &until)) << "no cabin perk: no ability";
  PerkDef frozen;
  frozen.mechanics = PerkMechanic::FROZEN_HEART;
  car->perk.def = &frozen;
  car->perk.timer = 20.0;
  ASSERT_TRUE(s.specialAbility(*car, &kind, &until));
  EXPECT_EQ(kind, static_cast<i32>(PerkMechanic::FROZEN_HEART));
  EXPECT_DOUBLE_EQ(until, 20.0);
  EXPECT_EQ(heat.GainRate(19.0), 0.0f) << "while the frozen heart lasts";
  EXPECT_FLOAT_EQ(heat.GainRate(21.0), 10.0f);
  PerkDef other;
  other.mechanics = PerkMechanic::OVERHEAT_BUFF;
  car->perk.def = &other;
  EXPECT_FLOAT_EQ(heat.GainRate(19.0), 10.0f) << "another perk holds no heat back";
  car->perk.def = nullptr;
}

}  // namespace heatstate_test
}  // namespace Game_Car_HeatState_test
