/*
 * Checks the easing curves through Ease, which takes a type number and a position, and through
 * EaseBounceOut, called directly. Some tests compare single points with values worked out by hand;
 * others sweep a curve and test a property such as mirror symmetry or steady rise. Several loops
 * do arithmetic on the enum values, so the order of EasingType is part of what is being relied on
 * here. The last tests look the enum up by name in the type registry and confirm that a number
 * past its end kills the process.
 */
#include "Core/Utils/Curves/Easing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Reflection/TypeRegistry.h"

namespace Core_Utils_Curves_Easing_test {
namespace {

// The in curve of each family. The mirror test derives the out and in-out types from these by
// adding 1 and 2.
constexpr EasingType kIn[] = {EASING_SINE_IN,    EASING_QUADRATIC_IN,   EASING_CUBIC_IN,    EASING_QUARTIC_IN,
                              EASING_QUINTIC_IN, EASING_EXPONENTIAL_IN, EASING_CIRCULAR_IN, EASING_BACK_IN,
                              EASING_ELASTIC_IN, EASING_BOUNCE_IN};

TEST(Easing, EveryCurveRunsFromZeroToOne) {
  for (i32 t = 0; t < static_cast<i32>(kEasingTypeCount); ++t) {
    EXPECT_NEAR(Ease(t, 0.0f), 0.0f, 2e-6f) << t;
    EXPECT_NEAR(Ease(t, 1.0f), 1.0f, 2e-6f) << t;
  }
  // These must hit the ends exactly. A plain 2^(10x - 10), which fits the 1/32 expected at 0.5
  // below, would still give about 0.001 at x = 0.
  for (EasingType t : {EASING_EXPONENTIAL_IN, EASING_EXPONENTIAL_OUT, EASING_EXPONENTIAL_IN_OUT, EASING_ELASTIC_IN,
                       EASING_ELASTIC_OUT, EASING_ELASTIC_IN_OUT}) {
    EXPECT_EQ(Ease(t, 0.0f), 0.0f) << t;
    EXPECT_EQ(Ease(t, 1.0f), 1.0f) << t;
  }
}

TEST(Easing, KnownValues) {
  EXPECT_FLOAT_EQ(Ease(EASING_QUADRATIC_IN_OUT, 0.5f), 0.5f);
  // With the usual overshoot constant 1.70158: 2.70158 * 0.125 - 1.70158 * 0.25 = -0.0876975, so
  // the curve dips below 0 before it rises.
  EXPECT_NEAR(Ease(EASING_BACK_IN, 0.5f), -0.0876975f, 1e-6f);
  EXPECT_FLOAT_EQ(Ease(EASING_BOUNCE_OUT, 0.5f), 0.765625f);
  EXPECT_FLOAT_EQ(EaseBounceOut(0.5f), 0.765625f);
  EXPECT_FLOAT_EQ(Ease(EASING_CUBIC_IN, 0.5f), 0.125f);
  EXPECT_FLOAT_EQ(Ease(EASING_QUINTIC_OUT, 0.5f), 1.0f - 0.03125f);
  EXPECT_NEAR(Ease(EASING_SINE_OUT, 0.5f), std::sqrt(0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(Ease(EASING_EXPONENTIAL_IN, 0.5f), 1.0f / 32.0f);
  EXPECT_FLOAT_EQ(Ease(EASING_EXPONENTIAL_IN_OUT, 0.5f), 0.5f);
  // 1 - sqrt(1 - 0.36) = 1 - 0.8.
  EXPECT_NEAR(Ease(EASING_CIRCULAR_IN, 0.6f), 0.2f, 1e-6f);
  // Elastic out overshoots 1 just after the start and settles.
  EXPECT_GT(Ease(EASING_ELASTIC_OUT, 0.1f), 1.0f);
  // The decay is 2^(-10 * 0.5), the phase 4.25 is 10 * 0.5 - 0.75, and 2.0943951 is a third of a
  // full turn.
  EXPECT_NEAR(Ease(EASING_ELASTIC_OUT, 0.5f), 1.0f + std::exp2(-5.0f) * std::sin(4.25f * 2.0943951f), 1e-5f);
  // Bounce out reaches the floor at each segment's end.
  EXPECT_NEAR(EaseBounceOut(0.36363637f), 0.75f + 7.5625f * std::pow(0.36363637f - 0.54545456f, 2.0f), 1e-6f);
  // The next three are the lowest points between touches of 1, at 6/11, 9/11 and 10.5/11, with
  // dips of 1/4, 1/16 and 1/64.
  EXPECT_NEAR(EaseBounceOut(0.54545456f), 0.75f, 1e-6f);
  EXPECT_NEAR(EaseBounceOut(0.8181818f), 0.9375f, 1e-6f);
  EXPECT_NEAR(EaseBounceOut(0.95454544f), 0.984375f, 1e-6f);
}

TEST(Easing, OutAndInOutMirrorTheIn) {
  for (EasingType in : kIn) {
    const EasingType out = static_cast<EasingType>(in + 1), inOut = static_cast<EasingType>(in + 2);
    // A step of 1/64 is exact in binary, so x lands on 1.0 itself and 1 - x carries no rounding.
    for (f32 x = 0.0f; x <= 1.0f; x += 1.0f / 64.0f) {
      EXPECT_NEAR(Ease(out, x), 1.0f - Ease(in, 1.0f - x), 2e-5f) << in << " x=" << x;
      // Symmetric about the middle.
      EXPECT_NEAR(Ease(inOut, 1.0f - x), 1.0f - Ease(inOut, x), 2e-5f) << inOut << " x=" << x;
    }
    // The first half of in-out is the in curve at double speed, halved (elastic and back use their own
    // period and overshoot).
    if (in != EASING_ELASTIC_IN && in != EASING_BOUNCE_IN && in != EASING_BACK_IN) {
      for (f32 x = 0.0f; x < 0.5f; x += 1.0f / 64.0f) EXPECT_NEAR(Ease(inOut, x), Ease(in, 2 * x) / 2, 2e-5f) << inOut;
    }
  }
}

TEST(Easing, CurvesWithoutOvershootRiseMonotonically) {
  // Relies on the enum listing the curves without overshoot first, up to the circular ones.
  for (i32 t = 0; t <= EASING_CIRCULAR_IN_OUT; ++t) {
    f32 prev = Ease(t, 0.0f);
    for (int i = 1; i <= 512; ++i) {
      const f32 v = Ease(t, i / 512.0f);
      EXPECT_GE(v, prev) << t << " at " << i;
      EXPECT_LE(v, 1.0f + 1e-6f) << t;
      prev = v;
    }
  }
  // Bounce out touches 1 and falls back three times.
  f32 prev = EaseBounceOut(0.0f);
  int bounces = 0;
  bool falling = false;
  for (int i = 1; i <= 512; ++i) {
    const f32 v = EaseBounceOut(i / 512.0f);
    // Counts the start of a fall, not each falling sample, so one dip spread over many steps
    // counts once.
    if (v < prev && !falling) ++bounces;
    falling = v < prev;
    EXPECT_LE(v, 1.0f + 1e-6f);
    prev = v;
  }
  EXPECT_EQ(bounces, 3);
}

TEST(Easing, OutsideZeroToOneRunsThroughTheFormulas) {
  EXPECT_FLOAT_EQ(Ease(EASING_LINEAR, -1.5f), -1.5f);
  EXPECT_FLOAT_EQ(Ease(EASING_QUADRATIC_IN, 2.0f), 4.0f);
  // 1 - (1 - 2)^3 = 2: the input is not clamped. For the same reason the circular curve below
  // takes the root of 1 - 4 and yields NaN.
  EXPECT_FLOAT_EQ(Ease(EASING_CUBIC_OUT, 2.0f), 2.0f);
  EXPECT_FLOAT_EQ(Ease(EASING_QUADRATIC_IN_OUT, 1.5f), 1.0f - 0.5f);
  EXPECT_TRUE(std::isnan(Ease(EASING_CIRCULAR_IN, 2.0f)));
}

TEST(Easing, ReflectedNames) {
  TypeInfo* t = TypeRegistry::Global().FindByName("EasingType");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->Enum(), nullptr);
  const EnumInfo& e = *t->Enum();
  ASSERT_EQ(e.Count(), kEasingTypeCount);
  EXPECT_STREQ(e.Entry(0).name, "Linear");
  EXPECT_STREQ(e.Entry(1).name, "QuadraticIn");
  EXPECT_STREQ(e.Entry(13).name, "SineIn");
  EXPECT_STREQ(e.Entry(30).name, "BounceInOut");
  const struct {
    const char* name;
    EasingType value;
  } names[] = {{"Linear", EASING_LINEAR},          {"SineInOut", EASING_SINE_IN_OUT},
               {"QuarticOut", EASING_QUARTIC_OUT}, {"ExponentialInOut", EASING_EXPONENTIAL_IN_OUT},
               {"CircularIn", EASING_CIRCULAR_IN}, {"BackInOut", EASING_BACK_IN_OUT},
               {"ElasticOut", EASING_ELASTIC_OUT}, {"BounceIn", EASING_BOUNCE_IN}};
  for (const auto& n : names) {
    i32 v = -1;
    EXPECT_TRUE(e.FromString(n.name, &v)) << n.name;
    EXPECT_EQ(v, n.value) << n.name;
    StaticString512_t text;
    EXPECT_TRUE(e.ToString(n.value, text));
    EXPECT_STREQ(text.c_str(), n.name);
  }
  // Each number below the count needs a name, so the enum can have no gaps.
  for (i32 v = 0; v < static_cast<i32>(kEasingTypeCount); ++v) EXPECT_NE(e.NameOf(v), nullptr) << v;
}

TEST(EasingDeathTest, UnknownTypeTraps) { EXPECT_DEATH(Ease(31, 0.5f), ""); }

}  // namespace
}  // namespace Core_Utils_Curves_Easing_test
