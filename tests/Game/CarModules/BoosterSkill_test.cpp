// The booster on a car: pulse mode's boost and cooldown, hold mode's key, ammunition rate and empty
// stock, side boosters on the steering, the thrust values and the glow's fade.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/CarModules/BoosterSkill.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_CarModules_BoosterSkill_test {
namespace {

// Pulse mode is what a definition gets when it leaves out activate_hold. These entries are
// appended to the shared car definitions, because both go into the same main.lua.
const char* const kBoosterDefs = R"(
Def.Pulse = { class = "BoosterSkill" }
Def.Hold = { class = "BoosterSkill", activate_hold = true, fire_rate = 120, ammo = 3 }
Def.Side = { class = "BoosterSkill", activate_hold = true, strafe_left = true }
)";

class BoosterSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The definitions are put in place before StartYard, so the yard starts with the booster
    // entries known.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBoosterDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    // Matches the default dt of Step, which moves only gameTime. The timer is global, so TearDown
    // sets the delta back to 0.
    g_FrameTimer.gameDelta = 0.25f;
  }
  void TearDown() override {
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  BoosterSkill* Booster(const char* def, Car* car) {
    BoosterSkill* b = AsBoosterSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(b, nullptr) << def;
    if (b && car) {
      EXPECT_TRUE(car->AddPart(b));
    }
    return b;
  }
  static void Step(BoosterSkill* b, f64 dt = 0.25) {
    // Time moves first, so Think already sees the new time.
    g_FrameTimer.gameTime += dt;
    b->Think();
  }
};

TEST_F(BoosterSkillTest, ThrustValues) {
  // A modifier of -1 halves the value, 10 / (1 + 1) = 5, while +0.5 below multiplies it, 10 * 1.5
  // = 15.
  EXPECT_FLOAT_EQ(BoosterSkill::BoostValue(10, 0, 0, -1.0f), 5.0f);
  EXPECT_FLOAT_EQ(BoosterSkill::BoostValue(10, 0, 0, 0.5f), 15.0f);
  // 0.02 * 5000 = 100 takes the place of the base 10; adding the two would give 110.
  EXPECT_FLOAT_EQ(BoosterSkill::BoostValue(10, 0.02f, 5000, 0.0f), 100.0f);
}

TEST_F(BoosterSkillTest, PulseBoostsForTheWorkTimeThenCools) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Pulse", car);
  ASSERT_NE(b, nullptr);
  // Set by hand so the times below are known: the boost starts at 10.0 and its 1 s ends at 11.0.
  b->timer.workTime = 1.0f;
  b->timer.cooldown = 5.0f;
  EXPECT_FALSE(Booster("Pulse", nullptr)->RequestActivation(true));  // no car
  ASSERT_TRUE(b->RequestActivation(true));
  EXPECT_TRUE(b->IsActive());
  EXPECT_FALSE(b->RequestActivation(true));  // already boosting
  Step(b, 0.5);
  EXPECT_TRUE(b->IsActive());
  EXPECT_FLOAT_EQ(b->emission, 0.5f);
  // The time is now exactly 11.0, and the boost is already over: the end of the work time is not
  // part of it. The 5 s cooldown follows in the same Think.
  Step(b, 0.5);
  EXPECT_FALSE(b->IsActive());
  EXPECT_TRUE(b->IsCoolingDown());
  EXPECT_FALSE(b->RequestActivation(true));  // cooling down
}

// fire_rate 120: one unit every 0.5 s of holding; the stock of 3 runs out.
TEST_F(BoosterSkillTest, HoldModeSpendsAtTheFireRate) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Hold", car);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->RequestActivation(true));  // hold mode ignores presses
  ASSERT_EQ(b->GetAmmo(), 3);
  const u32 group = WeaponGroupComponent::GetGroup(b);
  // The fire mask has one bit for each weapon group, so this holds only the booster's own key.
  car->m_controlState.fireMask = static_cast<u8>(1u << group);
  // The first unit goes at once, at 10.25. The next is due 0.5 s later, so the stock still reads 2
  // at 10.5 and drops to 1 at 10.75.
  Step(b);
  EXPECT_TRUE(b->IsActive());
  EXPECT_EQ(b->GetAmmo(), 2);
  Step(b);
  EXPECT_EQ(b->GetAmmo(), 2);
  Step(b);
  EXPECT_EQ(b->GetAmmo(), 1);
  car->m_controlState.fireMask = 0;
  Step(b);
  EXPECT_FALSE(b->IsActive());
}

TEST_F(BoosterSkillTest, EmptyStockNeverBoosts) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Hold", car);
  ASSERT_NE(b, nullptr);
  b->ammo.count = 0;  // spent
  EXPECT_FALSE(b->HasAmmo());
  // All group keys are held, so only the empty stock can keep the booster off.
  car->m_controlState.fireMask = 0xFF;
  Step(b);
  EXPECT_FALSE(b->IsActive());
}

TEST_F(BoosterSkillTest, SideBoosterFollowsTheSteering) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  BoosterSkill* b = Booster("Side", car);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(b), 0u);
  car->m_controlState.fireMask = 0xFF;  // group keys do nothing
  Step(b);
  EXPECT_FALSE(b->IsActive());
  // Axis 1 is the steering, and negative values drive a strafe_left booster. Crossing straight to
  // +0.5 below stops it in the next Think.
  car->m_controlState.axes[1] = -0.5f;
  Step(b);
  EXPECT_TRUE(b->IsActive());
  car->m_controlState.axes[1] = 0.5f;
  Step(b);
  EXPECT_FALSE(b->IsActive());
}

}  // namespace
}  // namespace Game_CarModules_BoosterSkill_test
