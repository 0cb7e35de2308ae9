// A skill answers the weapon-style queries the HUD, the input and the AI ask of it: cooldown length and
// remainder, the cooling test, the reset, the timer's length and remainder (never negative) and the
// module group. The skill's own timer holds the values.
#include <gtest/gtest.h>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Weapons_SkillAccessors_test {
namespace {

const char* const kSkillDefs = R"(
Def.AccessorSkill = { class = "CarSkill" }
)";

class SkillAccessors : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Rtti::RegisterClass(&CarSkill::s_class);
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSkillDefs);
    StartYard();
    g_FrameTimer.gameTime = 50.0;
  }
};

TEST_F(SkillAccessors, CooldownAndTimerQueriesAcrossTheirEnds) {
  CarSkill* s = AsCarSkill(Make("AccessorSkill", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(s), 5u);
  s->timer.cooldown = 4.0f;
  s->timer.workTime = 6.0f;
  s->StartWork(2.0f, 0.0f);
  EXPECT_EQ(s->GetWorkTime(), 2.0f) << "the running period's length while the timer runs";
  EXPECT_FLOAT_EQ(s->GetWorkLeft(), 2.0f);
  s->StartCooldown();
  EXPECT_EQ(s->GetWorkTime(), 6.0f) << "a cooldown clears the timer: the idle length";
  struct Step {
    f64 at;
    bool cooling;
    f32 left, length;
  } const steps[] = {
      {50.0, true, 4.0f, 4.0f},
      {53.0, true, 1.0f, 4.0f},
      {54.0, false, 0.0f, 4.0f},  // the end itself no longer cools
      {60.0, false, 0.0f, 4.0f},
  };
  for (const Step& st : steps) {
    g_FrameTimer.gameTime = st.at;
    EXPECT_EQ(s->IsCoolingDown(), st.cooling) << st.at;
    EXPECT_NEAR(s->GetCooldownLeft(), st.left, 1e-5f) << st.at;
    EXPECT_EQ(s->GetCooldownTime(), st.length) << st.at;
    EXPECT_GE(s->GetWorkLeft(), 0.0f) << st.at;
  }
  // A reset during a longer cooldown than the base: not cooling at once, the base length again.
  s->timer.cooldown = 9.0f;
  s->StartCooldown();
  s->timer.cooldown = 2.0f;
  EXPECT_EQ(s->GetCooldownTime(), 9.0f);
  s->ResetCooldown();
  EXPECT_FALSE(s->IsCoolingDown());
  EXPECT_EQ(s->GetCooldownLeft(), 0.0f);
  EXPECT_EQ(s->GetCooldownTime(), 2.0f);
  // A timer whose end passed long ago still reads 0, not a negative remainder.
  s->StartWork(1.0f, 0.0f);
  g_FrameTimer.gameTime += 100.0;
  EXPECT_EQ(s->GetWorkLeft(), 0.0f);
}

}  // namespace
}  // namespace Game_Weapons_SkillAccessors_test
