// The overlay styles' settings file (built-in values, what a file changes, what it may not), the blink
// pattern animator and the packed material-effect words of a style.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarEffectsSettings.h"
#include "Game/Car/PatternAnimator.h"

namespace Game_Car_CarEffectOverlays_test {
namespace careffectoverlays_test {

// Checks overlay styles from their settings text to the words a car's look carries. The fixture
// loads small XML strings into the shared settings object and reads styles back through Overlay,
// while BuiltIn fills a separate local array for comparison. The later tests need no fixture: one
// drives a PatternAnimator through sampling, blinking and fading, the other recomputes a style's
// packed words by hand. Loaded styles stay in the shared object, so each fixture test loads its
// own text before reading from it.
struct CarEffectsSettingsFile : ::testing::Test {
  void SetUp() override {
    // An instance that already exists is borrowed; only one created here is destroyed in TearDown,
    // so other users of it keep theirs.
    if (!CarEffectsSettings::Exists()) {
      CarEffectsSettings::Create();
      owned = true;
    }
    fresh = CarEffectsSettings::Get();
  }
  void TearDown() override {
    if (owned) CarEffectsSettings::Destroy();
  }
  bool Load(const std::string& text) { return fresh->LoadFromText(text.data(), text.size(), StringView("test.xml")); }
  CarEffectsSettings* fresh = nullptr;
  bool owned = false;
};

TEST_F(CarEffectsSettingsFile, BuiltInTableAndWhatAFileChanges) {
  CarEffectOverlaySettings b[kCarEffectKinds];
  CarEffectsSettings::BuiltIn(b);
  EXPECT_FLOAT_EQ(b[kCarEffectAimDisable].colorB, 1.6f);
  EXPECT_STREQ(b[kCarEffectAimDisable].animPattern, "zzhhzzhhrrolm");
  EXPECT_FLOAT_EQ(b[kCarEffectCalcination].fadeTime, 1.5f);
  EXPECT_FLOAT_EQ(b[kCarEffectIgnition].luminanceEv100, 14.0f);
  // AimDisable appears twice on purpose: its first width has no number and reads as 0, so a 9
  // would show that the second element had been applied.
  ASSERT_TRUE(Load("<CarEffectsSetting><Frost colorR=\"0.6\" colorG=\"0.8\" colorB=\"1\" fadeTime=\"2\"/>"
                   "<AimDisable width=\"abc\" animTime=\"2.5xyz\"/><AimDisable width=\"9\"/></CarEffectsSetting>"));
  const CarEffectOverlaySettings& frost = fresh->Overlay(kCarEffectFrost);
  EXPECT_FLOAT_EQ(frost.colorR, 0.6f);
  EXPECT_FLOAT_EQ(frost.fadeTime, 2.0f);
  EXPECT_FLOAT_EQ(frost.width, 1.0f);  // absent: built-in
  const CarEffectOverlaySettings& aim = fresh->Overlay(kCarEffectAimDisable);
  EXPECT_FLOAT_EQ(aim.width, 0.0f);      // no leading number: 0; the first element counts
  EXPECT_FLOAT_EQ(aim.animTime, 2.5f);   // the leading number
  EXPECT_STREQ(aim.animPattern, "");     // no pattern attribute: the empty pattern
  // An absent element keeps its numbers but loses its pattern.
  EXPECT_FLOAT_EQ(fresh->Overlay(kCarEffectInvulnerability).animTime, 1.0f);
  EXPECT_STREQ(fresh->Overlay(kCarEffectInvulnerability).animPattern, "");
}

TEST_F(CarEffectsSettingsFile, RefusedValuesAndUnreadableFilesKeepWhatWasThere) {
  // Sets animTime to 2 as the value the cases below must leave in place; colorR is not named here,
  // so it stays at 0.04.
  ASSERT_TRUE(Load("<CarEffectsSetting><AimDisable animTime=\"2\" animPattern=\"az\"/></CarEffectsSetting>"));
  struct Case {
    const char* text;
    bool parses;
  } const cases[] = {
      {"<CarEffectsSetting><AimDisable animTime=\"0\" animPattern=\"az\"/></CarEffectsSetting>", true},
      {"<CarEffectsSetting><AimDisable animTime=\"-3\" colorR=\"inf\" animPattern=\"az\"/></CarEffectsSetting>", true},
      {"<CarEffectsSetting><AimDisable", false},
      {"<Other><AimDisable animTime=\"7\"/></Other>", false},
  };
  // The cases run on the same object without a reset, so a value let through by one would also
  // fail the checks of those after it.
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.text), c.parses) << c.text;
    EXPECT_FLOAT_EQ(fresh->Overlay(kCarEffectAimDisable).animTime, 2.0f) << c.text;
    EXPECT_FLOAT_EQ(fresh->Overlay(kCarEffectAimDisable).colorR, 0.04f) << c.text;
  }
  // A pattern longer than 64 letters is cut.
  ASSERT_TRUE(Load("<CarEffectsSetting><Frost animPattern=\"" + std::string(100, 'q') + "\"/></CarEffectsSetting>"));
  // strlen leaves out the terminator, so all 64 letters are kept and the zero follows them.
  EXPECT_EQ(std::strlen(fresh->Overlay(kCarEffectFrost).animPattern), 64u);
}

TEST(PatternAnimatorTest, SamplesBlinksAndFades) {
  PatternAnimator a;
  a.Init("m", 1.0f);
  // Letters step by 0.04 from a = 0: m is the twelfth step, 12 * 0.04 = 0.48, and z gives 25 *
  // 0.04 = 1.
  EXPECT_NEAR(a.Sample(0.3f), 0.48f, 1e-6f);
  a.Init("", 1.0f);
  EXPECT_FLOAT_EQ(a.Sample(0.3f), 1.0f);
  a.Init("az", 2.0f);
  // Half of the 2 second period lies midway between a (0) and z (1), hence 0.5.
  EXPECT_NEAR(a.Sample(1.0f), 0.5f, 1e-5f);
  EXPECT_NEAR(a.Sample(3.0f), 0.5f, 1e-5f);  // a period later
  a.Init("zz", 1.0f);
  f32 v = 0.0f;
  EXPECT_FALSE(a.Update(0.1f, 1.0f, false, &v));  // idle
  ASSERT_TRUE(a.Update(0.1f, 1.0f, true, &v));
  EXPECT_FLOAT_EQ(v, 1.0f);
  // The cause ends: down by dt / fadeTime a frame from the last value, then nothing.
  ASSERT_TRUE(a.Update(0.25f, 1.0f, false, &v));
  EXPECT_NEAR(v, 0.75f, 1e-6f);
  // These two frames go from 0.75 to 0.5 and 0.25; the next one reaches 0, which ends the effect
  // and makes Update return false.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(a.Update(0.25f, 1.0f, false, &v));
  EXPECT_FALSE(a.Update(0.25f, 1.0f, false, &v));
  EXPECT_FALSE(a.Running());
}

TEST(CarEffectLookTest, PacksColourLuminanceAndShadingHalves) {
  CarEffectOverlaySettings b[kCarEffectKinds];
  CarEffectsSettings::BuiltIn(b);
  const CarEffectOverlaySettings& s = b[kCarEffectAimDisable];
  const CarEffectLook look = Car::ComputeEffectLook(kCarEffectAimDisable, 0.5f);
  const f32 lum = 0.2126729f * s.colorR + 0.7151522f * s.colorG + 0.072175f * s.colorB;
  // Dividing by the colour's own luminance makes the brightness depend on luminanceEv100 alone,
  // whatever the colour's scale.
  const f32 k = std::exp2(s.luminanceEv100) * 0.125f / lum;
  // The small term avoids a division by zero for black. It also keeps the largest channel just
  // under full scale: a blue of 1.6 as the maximum gives slightly less than 1023 and truncates to
  // 1022.
  const f32 m = std::max(s.colorR, std::max(s.colorG, s.colorB)) + 1e-6f;
  // Red and green take 11 bits each and blue the low 10, so the shifts are 21 and 10.
  const u32 packed = static_cast<u32>(s.colorR / m * 2047.0f) << 21 | static_cast<u32>(s.colorG / m * 2047.0f) << 10 |
                     static_cast<u32>(s.colorB / m * 1023.0f);
  EXPECT_EQ(look.words[0], packed);
  f32 scale;
  // Word 1 holds the bits of a float, so they are copied rather than converted as an integer.
  std::memcpy(&scale, &look.words[1], 4);
  EXPECT_NEAR(scale, m * k * 0.5f, 1e-5f);
  // Widened before the shift, so a half with its top bit set cannot run into the sign bit of an
  // int.
  EXPECT_EQ(look.words[2], static_cast<u32>(FloatToHalf(s.width)) << 16 | FloatToHalf(s.fresnel));
  EXPECT_EQ(look.words[3], static_cast<u32>(FloatToHalf(s.scrollSpeed)) << 16 | FloatToHalf(s.tiling));
}

}  // namespace careffectoverlays_test
}  // namespace Game_Car_CarEffectOverlays_test
