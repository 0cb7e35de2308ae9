// The blowing decoration's charge toward the drive value and the damage display's counting: shown
// at once without a window, summed within a window that only damage above 1 opens, held, blanked.
#include "Game/CarParts/Decorations/ReactiveDecor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/GameEntity/AnimatedFixture.h"

namespace Game_CarParts_Decorations_ReactiveDecor_test {
namespace {

TEST(BlowingCharge, FollowsTheDriveWithinItsRates) {
  const struct {
    f32 charge, drive, deadZone, front, back, dt, expected;
  } cases[] = {
      {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f},    // both rates 0: the charge never moves
      {0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.1f, 0.05f},   // a large difference at the rate limit
      {0.0f, 0.05f, 0.0f, 2.0f, 1.0f, 0.1f, 0.005f}, // a small one closes at delta per second
      {0.5f, 0.1f, 0.2f, 2.0f, 0.3f, 0.1f, 0.47f},   // at or below the dead zone: down at the back rate
      {0.0005f, 0.0f, 0.0f, 2.0f, 1.0f, 0.1f, 0.0f}, // below 0.001 counts as 0
      {0.99f, 1.0f, 0.0f, 100.0f, 1.0f, 1.0f, 1.0f}, // held to 1
  };
  for (const auto& c : cases)
    EXPECT_NEAR(BlowingChargeStep(c.charge, c.drive, c.deadZone, c.front, c.back, c.dt), c.expected, 1e-6f)
        << c.charge << " " << c.drive << " " << c.deadZone;
}

TEST(DamageCounter, WithoutAWindowEachAmountShowsAndHolds) {
  DamageCounterState s;
  s.maxValue = 0.0f;
  s.timeout = 1.0f;
  s.fadeOut = 0.5f;
  EXPECT_TRUE(s.Step(10.0, 0.0f)) << "max value 0: 0 <= shown at once, work starts";
  EXPECT_EQ(s.state, 1);
  EXPECT_FALSE(s.Step(10.5, 50.0f));
  EXPECT_TRUE(s.Step(11.0, 50.0f) == false && s.state == 2) << "the timeout blanks it";
  EXPECT_EQ(s.shown, 0.0f);
  s.Step(11.5, 60.0f);
  EXPECT_EQ(s.state, 0) << "counting again";
  EXPECT_EQ(s.baseline, 60.0f) << "from the damage total of that moment";
}

TEST(DamageCounter, AWindowSumsAmountsAboveOneAndFreezesWhenItCloses) {
  DamageCounterState s;
  s.maxValue = 1000.0f;
  s.accumulate = 0.5f;
  s.timeout = 2.0f;
  s.fadeOut = 1.0f;
  EXPECT_FALSE(s.Step(10.0, 1.0f));
  EXPECT_FALSE(s.accumulating) << "1 or less does not open the window";
  EXPECT_FALSE(s.Step(10.1, 30.0f));
  EXPECT_TRUE(s.accumulating);
  EXPECT_DOUBLE_EQ(s.deadline, 10.6);
  EXPECT_FALSE(s.Step(10.3, 75.0f));
  EXPECT_EQ(s.shown, 75.0f);
  EXPECT_TRUE(s.Step(10.6, 80.0f)) << "the window closed: held";
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.baseline, 80.0f);
  // The maximum reached closes it at once.
  DamageCounterState capped;
  capped.maxValue = 40.0f;
  capped.accumulate = 5.0f;
  capped.Step(1.0, 100.0f);
  EXPECT_EQ(capped.shown, 40.0f);
  EXPECT_TRUE(capped.Step(1.1, 100.0f));
}

const char* const kDecorDefs = R"(
Def.EffectEntity = { class = "EffectEntity" }
Def.DamageDisplay = { class = "NumericDisplayDecor", max_value = 999, timeout = 1, work_effect = "fx/display_work",
                      work_sound = "display_work" }
Def.DisplayDigit = { class = "BaseEntity", model = "models/display_digit" }
Def.PrecachedDisplay = { class = "NumericDisplayDecor", work_effect = "fx/display_work", digit_def = "DisplayDigit" }
Def.Blower = { class = "BlowingLogicDecor", work_effect = "fx/blow" }
Def.LoudBlower = { class = "BlowingLogicDecor", blowing_logic_front_speed_coef = 2, blowing_logic_back_speed_coef = 1,
                   work_sound = "blow_loop" }
Def.QuickBlower = { class = "BlowingLogicDecor", blowing_logic_front_speed_coef = 2, blowing_logic_back_speed_coef = 1 }
)";

class ReactiveDecorTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDecorDefs);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
  }
};

// Loading a decoration's definition loads its work effect; the display's loads its digit model with
// every digit skin besides.
TEST_F(ReactiveDecorTest, PrecacheLoadsTheWorkEffectAndTheDisplaysDigits) {
  const auto id = [](const char* n) { return NameTable::Intern(StringView(n)); };
  const auto precache = [&](const char* defName) {
    PreservedAssetSet set;
    const EntityDef* def = EntityDefTable::Get()->Find(id(defName));
    EXPECT_NE(def, nullptr) << defName;
    if (def) {
      EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
    }
    return set;
  };
  const auto has = [](const std::vector<u32>& v, u32 x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  const PreservedAssetSet display = precache("PrecachedDisplay");
  EXPECT_TRUE(has(display.effects, id("fx/display_work")));
  EXPECT_TRUE(has(display.models, id("models/display_digit")));
  for (const char* skin : {"0", "5", "9", "-"})
    EXPECT_NE(std::find(display.skinnedModels.begin(), display.skinnedModels.end(),
                        PreservedAssetSet::Skinned{id("models/display_digit"), id(skin)}),
              display.skinnedModels.end())
        << skin;
  const PreservedAssetSet blower = precache("Blower");
  EXPECT_TRUE(has(blower.effects, id("fx/blow")));
  EXPECT_FALSE(has(blower.models, id("models/display_digit")));
}

// The display's work sound runs with its work effect: started for a new number, stopped when the effect
// ends; a wrecked display stops it and drops the effect.
TEST_F(ReactiveDecorTest, DisplayWorkSoundFollowsItsEffect) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  NumericDisplayDecor* display = static_cast<NumericDisplayDecor*>(Make("DamageDisplay", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && display && display->IsA(NumericDisplayDecor::s_class));
  ASSERT_TRUE(car->AddPart(display));
  display->StartWork();
  EXPECT_TRUE(display->WorkSoundOn());
  // Without a loaded particle system the effect plays out at once, and the sound goes with it.
  EXPECT_EQ(EffectEntity::FromHandle(display->WorkEffect()), nullptr);
  display->Think();
  EXPECT_FALSE(display->WorkSoundOn()) << "the effect ended: the sound stops";
  display->StartWork();
  ASSERT_TRUE(display->WorkSoundOn());
  display->OnDestroyed(DamageInfo());
  EXPECT_FALSE(display->WorkSoundOn()) << "a wrecked display is silent";
  EXPECT_EQ(display->WorkEffect(), kNoEntityHandle);
}

// The blower's ACTIVE sequence plays at the charge's rate: standing still (but not stopped) at no
// charge, at half speed at charge 0.5.
TEST_F(ReactiveDecorTest, BlowerAnimationPlaysAtTheChargesRate) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  BlowingLogicDecor* blower = static_cast<BlowingLogicDecor*>(Make("QuickBlower", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && blower && blower->IsA(BlowingLogicDecor::s_class));
  ASSERT_TRUE(car->AddPart(blower));
  animtest::Rig rig;
  AnimSequence active = animtest::Sequence(2, 1.0f);  // ACTIVE
  AnimModel model{rig.skeleton};
  model.AddSequence(&active);
  blower->SetAnimationModel(&model);
  blower->StartActivity(2, true);
  car->m_controlState.thirdValue = 1.0f;
  blower->UpdateCharge(0.5f);
  EXPECT_FLOAT_EQ(blower->Charge(), 0.5f);
  EXPECT_FLOAT_EQ(blower->PlaybackRate(), 0.5f);
  car->m_controlState.thirdValue = 0.0f;
  blower->UpdateCharge(1.0f);
  EXPECT_EQ(blower->Charge(), 0.0f);
  EXPECT_EQ(blower->PlaybackRate(), kStillPlayback) << "held, not stopped";
  EXPECT_EQ(blower->CurrentActivity(), 2);
}

// The blower's work loop starts on the car once the charge rises, its "blowing_charge" follows the
// charge while it works, and it stops when the charge is back at 0.
TEST_F(ReactiveDecorTest, BlowerWorkSoundCarriesTheCharge) {
  FakeSoundSystem sound;
  sound.cueReach[NameTable::Intern(StringView("blow_loop"))] = 100.0f;  // heard from the listener at the origin
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  BlowingLogicDecor* blower = static_cast<BlowingLogicDecor*>(Make("LoudBlower", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && blower && blower->IsA(BlowingLogicDecor::s_class));
  ASSERT_TRUE(car->AddPart(blower));
  animtest::Rig rig;
  AnimSequence active = animtest::Sequence(2, 1.0f);  // ACTIVE
  AnimModel model{rig.skeleton};
  model.AddSequence(&active);
  blower->SetAnimationModel(&model);
  blower->StartActivity(2, true);
  const u32 charge = NameTable::Intern(StringView("blowing_charge"));
  car->m_controlState.thirdValue = 1.0f;
  g_FrameTimer.gameDelta = 0.25f;
  blower->Think();
  ASSERT_TRUE(blower->IsWorking());
  const FakeSoundSystem::Instance* loop = sound.Live(blower->WorkCue());
  ASSERT_NE(loop, nullptr) << "the work loop started on the car";
  EXPECT_EQ(loop->cue, NameTable::Intern(StringView("blow_loop")));
  ASSERT_EQ(loop->params.count(charge), 1u);
  EXPECT_FLOAT_EQ(loop->params.at(charge), 0.25f) << "a step of 1 (the gap, under the rate) x 0.25 s";
  blower->Think();
  EXPECT_FLOAT_EQ(loop->params.at(charge), 0.4375f) << "it follows the charge";
  car->m_controlState.thirdValue = 0.0f;
  g_FrameTimer.gameDelta = 1.0f;
  blower->Think();
  EXPECT_FALSE(blower->IsWorking());
  EXPECT_EQ(blower->WorkCue(), -1);
  EXPECT_EQ(loop->state, CUE_INSTANCE_STOPPED) << "the loop stops with the work";
  g_FrameTimer.gameDelta = 0.0f;
}

}  // namespace
}  // namespace Game_CarParts_Decorations_ReactiveDecor_test
