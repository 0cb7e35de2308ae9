// The reset-cooldown module: every other part's running cooldown ends, its own starts and never resets;
// refused on its own cooldown and off a car.
#include "Game/Modules/ResetCooldownSkill.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"

namespace Game_Modules_ResetCooldownSkill_test {
namespace {

// Runs car parts built from Lua definitions through activation and checks which cooldowns are
// running afterwards. The fixture writes the definitions, starts the yard and sets the game time
// once; its helper then makes each part and mounts it if a car is given. The test body never moves
// the clock, so a cooldown that ends does so through an activation, not through elapsed time.
const char* const kDefs = R"(
Def.Refresher = { class = "ResetCooldownSkill" }
Def.Plain = { class = "CarSkill" }
)";

class ResetCooldownTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 50.0;
  }
  // A null car leaves the part unmounted. A failed EXPECT does not stop the helper, so it can
  // return null and callers must assert before using the result.
  CarSkill* Skill(const char* def, Car* car) {
    CarSkill* s = AsCarSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr);
    if (s && car) {
      EXPECT_TRUE(car->AddPart(s));
    }
    // Set on the instance because neither definition above gives a cooldown length.
    if (s) s->timer.cooldown = 10.0f;
    return s;
  }
};

TEST_F(ResetCooldownTest, OtherPartsAreMadeReadyAndItsOwnCooldownStays) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarSkill* first = Skill("Refresher", car);
  CarSkill* second = Skill("Refresher", car);
  CarSkill* cooling = Skill("Plain", car);
  CarSkill* ready = Skill("Plain", car);
  ASSERT_TRUE(first && second && cooling && ready);
  cooling->StartCooldown();
  ASSERT_TRUE(cooling->IsCoolingDown());
  EXPECT_TRUE(first->RequestActivation(true));
  EXPECT_FALSE(cooling->IsCoolingDown()) << "its cooldown ended";
  EXPECT_FALSE(ready->IsCoolingDown()) << "a ready part is left as it is";
  EXPECT_TRUE(first->IsCoolingDown()) << "the skill's own cooldown started";
  // Kept so that the second skill's activation can be shown to leave this end time unchanged.
  const f64 firstEnd = first->timer.cooldownEnd;
  EXPECT_FALSE(first->RequestActivation(true)) << "refused while its own cooldown runs";
  EXPECT_TRUE(second->RequestActivation(true));
  EXPECT_EQ(first->timer.cooldownEnd, firstEnd) << "two such skills cannot refresh each other";
  CarSkill* loose = Skill("Refresher", nullptr);
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->RequestActivation(true)) << "off a car it can never be used";
}

}  // namespace
}  // namespace Game_Modules_ResetCooldownSkill_test
