// The battle's car hero figures: open only during a battle, one record a slot kept in slot order,
// the hero's name fixed at the first counted event, energy and activations counted by the hero.
#include "Game/Car/CarHeroStats.h"

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Car_CarHeroStats_test {
namespace {

using car_test::CarFixture;

Car* s_cars[32] = {};

class CarHeroStatsStore : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_saved = Gameplay();
    for (Car*& c : s_cars) c = nullptr;
    Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    def.name = NameTable::Intern(StringView("hero_rogue"));
    def.max_value = 100.0f;
  }
  void TearDown() override {
    CarHeroStats::Deactivate();
    Gameplay() = m_saved;
    CarFixture::TearDown();
  }
  Car* HeroCar(u32 slot, bool withHero = true) {
    Car* car = MakeCar(Vec3(static_cast<f32>(slot) * 10.0f, 0.3f, 0));
    EXPECT_NE(car, nullptr);
    if (withHero) car->m_hero.def = &def;
    car->m_hero.owner = car->Handle();
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    s_cars[slot] = car;
    return car;
  }
  CarHeroDef def;
  GameplayHooks m_saved;
};

TEST_F(CarHeroStatsStore, RecordsExistOnlyWhileOpenAndStaySortedBySlot) {
  for (u32 slot : {7u, 2u, 5u}) HeroCar(slot);
  HeroCar(9, false);
  EXPECT_EQ(CarHeroStats::Find(7), nullptr);  // closed: nothing is counted
  CarHeroStats::Activate();
  for (u32 slot : {7u, 2u, 5u}) ASSERT_NE(CarHeroStats::Find(slot), nullptr);
  const Vector<CarHeroStatsRecord>& records = CarHeroStats::Records();
  ASSERT_EQ(records.Size(), 3u);
  EXPECT_EQ(records[0].slot, 2u);
  EXPECT_EQ(records[1].slot, 5u);
  EXPECT_EQ(records[2].slot, 7u);
  EXPECT_EQ(CarHeroStats::Find(5), &records[1]);  // found again, not made twice
  EXPECT_EQ(records[1].heroName, def.name);
  EXPECT_EQ(CarHeroStats::Find(32), nullptr);
  EXPECT_EQ(CarHeroStats::Find(9), nullptr);   // a car without a hero
  EXPECT_EQ(CarHeroStats::Find(11), nullptr);  // no car
  EXPECT_EQ(records.Size(), 3u);
  CarHeroStats::Activate();  // a second battle start begins again
  EXPECT_EQ(CarHeroStats::Records().Size(), 0u);
}

TEST_F(CarHeroStatsStore, TheHeroCountsGainedEnergyAndSwitchesOnDuringTheBattleOnly) {
  Car* car = HeroCar(3);
  car->m_hero.AddEnergy(10.0f);  // before the battle start: not counted
  CarHeroStats::Activate();
  car->m_hero.AddEnergy(25.0f);
  car->m_hero.AddEnergy(200.0f);  // held at the maximum: only what was added counts
  car->m_hero.AddEnergy(-30.0f);  // a loss is no gain
  car->m_hero.SetActive(true);
  car->m_hero.SetActive(true);  // already on
  car->m_hero.SetActive(false);
  car->m_hero.SetActive(true);
  const CarHeroStatsRecord* r = CarHeroStats::Find(3);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->totalEnergy, 90.0f);
  EXPECT_EQ(r->activationCount, 2u);
  CarHeroStats::Deactivate();
  EXPECT_EQ(CarHeroStats::Find(3), nullptr);
}

}  // namespace
}  // namespace Game_Car_CarHeroStats_test
