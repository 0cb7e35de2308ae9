// The spy cabin's name mask: active while the perk runs, broken by combat into its rest time (and not
// again after its end), and the masked name: a Lehmer draw among the viewer's active side, kept while
// that player stays active whatever the viewer's side, none for a side without active players.
#include "CarTestSupport.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPerks.h"
#include "Game/Players/NameMask.h"
#include "Game/Players/PlayerTable.h"

namespace Game_Car_CarNameMask_test {
namespace namemask_test {

class CarNameMask : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_def.mechanics = PerkMechanic::SPY_CABIN;
    m_def.perk_time = 5.0f;
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  }
  void TearDown() override {
    PlayerTable::Clear();
    CarFixture::TearDown();
  }
  static void Player(u32 slot, i32 group, const char* name) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = group;
    r.name.Assign(name);
  }
  PerkDef m_def;
  Car* m_car = nullptr;
};

TEST_F(CarNameMask, CombatBreaksTheMaskIntoItsRestTime) {
  ASSERT_NE(m_car, nullptr);
  const f64 now = g_FrameTimer.gameTime;
  EXPECT_FALSE(m_car->IsNameMaskActive());  // no perk
  m_car->perk.def = &m_def;
  m_car->perk.stack = 1;
  m_car->perk.timer = now + 10.0;
  EXPECT_TRUE(m_car->IsNameMaskActive());
  m_car->BreakNameMask();
  EXPECT_FALSE(m_car->IsNameMaskActive());
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_DOUBLE_EQ(m_car->perk.timer, now + 5.0);
  // Past its end time a break changes nothing.
  m_car->perk.stack = 1;
  m_car->perk.timer = now - 1.0;
  m_car->BreakNameMask();
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_DOUBLE_EQ(m_car->perk.timer, now - 1.0);
}

TEST_F(CarNameMask, TheMaskedNameIsDrawnOnceAndKept) {
  ASSERT_NE(m_car, nullptr);
  Player(3, 1, "ally");
  Player(5, 1, "other");
  Player(7, 2, "enemy");
  // A side without active players: none.
  EXPECT_EQ(PickNameMaskName(*m_car, 4), nullptr);
  EXPECT_EQ(m_car->m_nameMaskSlot, 0xFFFFFFFFu);
  // State 1: one draw gives 279470273, (state - 1) mod 2 = 0: the first of slots 3 and 5.
  SharedRandom::Seed(1);
  const char* name = PickNameMaskName(*m_car, 1);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "ally");
  EXPECT_EQ(SharedRandom::State(), 279470273u);
  // Kept while that player is active, even for a viewer of another side; no further draw.
  EXPECT_STREQ(PickNameMaskName(*m_car, 2), "ally");
  EXPECT_EQ(SharedRandom::State(), 279470273u);
  // Gone: a new draw among the viewer's side.
  PlayerTable::At(3).state = PlayerTable::PLAYER_LEFT;
  EXPECT_STREQ(PickNameMaskName(*m_car, 2), "enemy");
  EXPECT_EQ(m_car->m_nameMaskSlot, 7u);
}

}  // namespace namemask_test
}  // namespace Game_Car_CarNameMask_test
