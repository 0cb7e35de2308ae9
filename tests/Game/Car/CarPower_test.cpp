// The car's power budget among its consumers: the lowest priorities go first, a budget met exactly
// keeps everyone on, parts that cannot be switched stay marked out of the first pass, a mob car only
// learns its demands, and the usage counts skip weapons.
#include <map>

#include "CarTestSupport.h"
#include "Game/Car/Services/CarPower.h"

namespace Game_Car_CarPower_test {
namespace carpower_test {

using car_test::CarFixture;

struct Fake {
  std::map<EngineEntity*, PowerComponent> power;
  std::map<EngineEntity*, CarPowerItem> items;
  std::map<const void*, i32> demand;
};
Fake* s_fake = nullptr;

class CarPower : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_fake = &m_fake;
    CarPowerParts().component = [](EngineEntity* e) -> PowerComponent* {
      auto it = s_fake->power.find(e);
      return it == s_fake->power.end() ? nullptr : &it->second;
    };
    CarPowerParts().item = [](EngineEntity* e, CarPowerItem* out) {
      auto it = s_fake->items.find(e);
      if (it == s_fake->items.end()) return false;
      *out = it->second;
      return true;
    };
    CarPowerParts().readItem = nullptr;  // every read goes to the fake's answers
    CarPowerParts().computeDemands = [](const CarPowerItem* const* items, u32 n, bool, i32* out) {
      for (u32 i = 0; i < n; ++i) out[i] = s_fake->demand[items[i]->definition];
    };
    m_car = MakeCar(Vec3(0, 0.3f, 0));
  }
  void TearDown() override {
    CarPowerParts() = CarPowerPartsService{};
    s_fake = nullptr;
    CarFixture::TearDown();
  }
  // Part i of the car (1..4, the wheels) as a consumer.
  PowerComponent& Consumer(u32 i, i32 priority, i32 demand, bool switchable = true, i32 category = 2,
                           bool weapon = false) {
    EngineEntity* part = m_car->PartAt(i);
    static int defs[8];
    CarPowerItem item;
    item.definition = &defs[i];
    item.powerRequire = 1;
    item.category = category;
    item.weaponLike = weapon;
    m_fake.items[part] = item;
    m_fake.demand[&defs[i]] = demand;
    PowerComponent& p = m_fake.power[part];
    p.entity = part;
    p.priority = priority;
    p.switchable = switchable;
    return p;
  }
  Fake m_fake;
  Car* m_car = nullptr;
};

TEST_F(CarPower, LowestPriorityGoesFirstAndAnExactBudgetKeepsAll) {
  ASSERT_NE(m_car, nullptr);
  m_car->m_cabinPowerOutput = 10;
  PowerComponent& first = Consumer(1, 1, 6);
  PowerComponent& second = Consumer(2, 2, 6);
  m_car->DistributePowerNow();
  EXPECT_EQ(first.demand, 6);
  EXPECT_TRUE(first.on);
  EXPECT_FALSE(second.on);
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 6);
  EXPECT_EQ(m_car->m_powerUsageByCategory[2], 6);
  // A cabin's own power joins the budget: 10 + 2 covers both exactly.
  CarPowerItem cabin;
  cabin.hasCabin = true;
  cabin.cabinPower = 2;
  m_fake.items[m_car->PartAt(0)] = cabin;
  m_fake.power[m_car->PartAt(0)].entity = m_car->PartAt(0);
  m_car->DistributePowerNow();
  EXPECT_TRUE(first.on);
  EXPECT_TRUE(second.on);
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 12);
}

TEST_F(CarPower, UnswitchableWeaponsAndMobs) {
  ASSERT_NE(m_car, nullptr);
  m_car->m_cabinPowerOutput = 10;
  // The high-priority consumer cannot be switched in the first pass; the last pass still cuts it.
  PowerComponent& low = Consumer(1, 1, 6, true, 3, true);
  PowerComponent& fixed = Consumer(2, 5, 6, false);
  m_car->DistributePowerNow();
  EXPECT_FALSE(low.on);
  EXPECT_TRUE(fixed.on);
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 6);
  // A weapon's power is not counted as non-weapon usage.
  fixed.demand = 0;
  m_fake.demand.clear();
  Consumer(2, 5, 0, false);
  m_car->DistributePowerNow();
  EXPECT_TRUE(low.on);
  EXPECT_EQ(m_car->m_nonWeaponPowerUsage, 0);
  EXPECT_EQ(m_car->m_powerUsageByCategory[3], 0);
  // A mob car learns its demands and switches nothing.
  m_car->m_mobIndex = 4;
  low.on = false;
  Consumer(1, 1, 3, true, 3, true);
  m_car->DistributePowerNow();
  EXPECT_EQ(low.demand, 3);
  EXPECT_FALSE(low.on);
}

}  // namespace carpower_test
}  // namespace Game_Car_CarPower_test
