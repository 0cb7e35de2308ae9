/*
 * Maps a normalised time to eased progress through one switch over the curve type, and declares
 * the curve names to the reflection registry. Ease picks the formula: power curves go to the three
 * Pow helpers, bounce curves to EaseBounceOut, and the rest are computed in place. The piecewise
 * in-out curves work on a = 2x, with the in shape at half height below a = 1 and the out shape
 * above it. Calls share no mutable state.
 */
#include "Core/Utils/Curves/Easing.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Reflection/TypeRegistry.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;

// Starts from x and multiplies p - 1 times, so p must be at least 1; p = 0 would still give x.
f32 PowIn(f32 x, int p) {
  f32 r = x;
  for (int i = 1; i < p; ++i) r *= x;
  return r;
}
// Mirrors PowIn about the centre. An odd power keeps the sign of x - 1, so adding 1 is enough (x =
// 0.5, p = 3: -0.125 + 1 = 0.875); an even power loses it and needs the subtracting form (p = 2: 1
// - 0.25 = 0.75).
f32 PowOut(f32 x, int p) { return (p & 1) ? PowIn(x - 1.0f, p) + 1.0f : 1.0f - PowIn(1.0f - x, p); }
f32 PowInOut(f32 x, int p) {
  const f32 a = 2.0f * x;
  if (a < 1.0f) return PowIn(a, p) * 0.5f;
  return 1.0f - PowIn(2.0f - a, p) * 0.5f;
}

// Declared in the order data files list them: linear, the power groups, then sine, circular,
// exponential, elastic, back and bounce.
#define EASE(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
// The order here is not the numeric order, so each entry carries its enum value explicitly; a
// position in this table must not be used as an EasingType.
const EnumValueDecl kEasingNames[kEasingTypeCount] = {
    EASE("Linear", 0),          EASE("QuadraticIn", 4),
    EASE("QuadraticOut", 5),    EASE("QuadraticInOut", 6),
    EASE("CubicIn", 7),         EASE("CubicOut", 8),
    EASE("CubicInOut", 9),      EASE("QuarticIn", 10),
    EASE("QuarticOut", 11),     EASE("QuarticInOut", 12),
    EASE("QuinticIn", 13),      EASE("QuinticOut", 14),
    EASE("QuinticInOut", 15),   EASE("SineIn", 1),
    EASE("SineOut", 2),         EASE("SineInOut", 3),
    EASE("CircularIn", 19),     EASE("CircularOut", 20),
    EASE("CircularInOut", 21),  EASE("ExponentialIn", 16),
    EASE("ExponentialOut", 17), EASE("ExponentialInOut", 18),
    EASE("ElasticIn", 25),      EASE("ElasticOut", 26),
    EASE("ElasticInOut", 27),   EASE("BackIn", 22),
    EASE("BackOut", 23),        EASE("BackInOut", 24),
    EASE("BounceIn", 28),       EASE("BounceOut", 29),
    EASE("BounceInOut", 30),
};
#undef EASE

TypeInfo* DeclareEasingType(TypeRegistry& registry) {
  return registry.DeclareEnum(TypeKey::Make("EasingType", 4), kEasingNames, kEasingTypeCount,
                              registry.FindOrCreate("int32_t", 4), EnumInfo::kKindSerializable);
}
TypeDeclaration s_easingType(&DeclareEasingType, TypeKey::Make("EasingType", 4));

}  // namespace

// Four parabolas of equal steepness, 7.5625 being 2.75 squared. Each later one is shifted to its
// own low point (0.75, 0.9375, 0.984375), and neighbours meet at 1: x = 1 gives 7.5625 * 0.04545^2
// + 0.984375 = 1.
f32 EaseBounceOut(f32 x) {
  const f32 n = 7.5625f;
  if (x < 0.36363637f) return n * x * x;
  if (x < 0.72727275f) {
    x -= 0.54545456f;
    return n * x * x + 0.75f;
  }
  if (x < 0.9090909090909091f) {
    x -= 0.8181818f;
    return n * x * x + 0.9375f;
  }
  x -= 0.95454544f;
  return n * x * x + 0.984375f;
}

f32 Ease(EasingType type, f32 x) {
  const f32 a = 2.0f * x;
  switch (type) {
    case EASING_LINEAR: return x;
    case EASING_SINE_IN: return 1.0f - std::cos(x * kPi * 0.5f);
    case EASING_SINE_OUT: return std::sin(x * kPi * 0.5f);
    case EASING_SINE_IN_OUT: return (1.0f - std::cos(kPi * x)) * 0.5f;
    case EASING_QUADRATIC_IN: return PowIn(x, 2);
    case EASING_QUADRATIC_OUT: return PowOut(x, 2);
    case EASING_QUADRATIC_IN_OUT: return PowInOut(x, 2);
    case EASING_CUBIC_IN: return PowIn(x, 3);
    case EASING_CUBIC_OUT: return PowOut(x, 3);
    case EASING_CUBIC_IN_OUT: return PowInOut(x, 3);
    case EASING_QUARTIC_IN: return PowIn(x, 4);
    case EASING_QUARTIC_OUT: return PowOut(x, 4);
    case EASING_QUARTIC_IN_OUT: return PowInOut(x, 4);
    case EASING_QUINTIC_IN: return PowIn(x, 5);
    case EASING_QUINTIC_OUT: return PowOut(x, 5);
    case EASING_QUINTIC_IN_OUT: return PowInOut(x, 5);
    // The formula alone gives 2^-10, about 0.001, at x = 0, so the exact start is returned
    // separately.
    case EASING_EXPONENTIAL_IN: return x == 0.0f ? 0.0f : std::exp2(10.0f * x - 10.0f);
    case EASING_EXPONENTIAL_OUT: return x == 1.0f ? 1.0f : 1.0f - std::exp2(-10.0f * x);
    case EASING_EXPONENTIAL_IN_OUT:
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      if (a < 1.0f) return std::exp2(10.0f * a - 10.0f) * 0.5f;
      return (2.0f - std::exp2(-10.0f * a + 10.0f)) * 0.5f;
    // The root needs x within -1..1; further out it is NaN.
    case EASING_CIRCULAR_IN: return 1.0f - std::sqrt(1.0f - x * x);
    case EASING_CIRCULAR_OUT: return std::sqrt(1.0f - (x - 1.0f) * (x - 1.0f));
    case EASING_CIRCULAR_IN_OUT:
      if (a < 1.0f) return (1.0f - std::sqrt(1.0f - a * a)) * 0.5f;
      return (std::sqrt(1.0f - (a - 2.0f) * (a - 2.0f)) + 1.0f) * 0.5f;
    case EASING_BACK_IN: {
      const f32 c1 = 1.70158f, c3 = 2.70158f;
      // c3 is c1 + 1, so x = 1 gives 1. Below x = c1 / c3, about 0.63, the result is negative:
      // about -0.088 at x = 0.5.
      return x * x * (c3 * x - c1);
    }
    case EASING_BACK_OUT: {
      const f32 c1 = 1.70158f, c3 = 2.70158f, t = x - 1.0f;
      return 1.0f + t * t * (c3 * t + c1);
    }
    case EASING_BACK_IN_OUT: {
      // (c2 + 1) / 2 and c2 / 2 with c2 = 1.70158 × 1.525.
      const f32 k1 = 1.7974547f, k2 = 1.2974547f;
      // k1 - k2 is 0.5, so both halves reach 0.5 at a = 1.
      if (a < 1.0f) return a * a * (k1 * a - k2);
      const f32 t = a - 2.0f;
      return t * t * (k1 * t + k2) + 1.0f;
    }
    case EASING_ELASTIC_IN:
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      // 20.94395 is 2 pi / 0.3, a period of 0.3, and 0.075 is a quarter of it, which puts the sine
      // at its extreme when x reaches 1.
      return -std::exp2(10.0f * x - 10.0f) * std::sin((x - 1.0f - 0.075f) * 20.94395f);
    case EASING_ELASTIC_OUT:
      if (x == 0.0f) return 0.0f;
      // Without this the decaying wave would end near 1.0005 instead of 1.
      if (x == 1.0f) return 1.0f;
      return std::exp2(-10.0f * x) * std::sin((x - 0.075f) * 20.94395f) + 1.0f;
    case EASING_ELASTIC_IN_OUT:
      if (x == 0.0f) return 0.0f;
      if (x == 1.0f) return 1.0f;
      // The period is 0.45 in units of a, with 0.1125 as its quarter; both halves give 0.5 at a =
      // 1.
      if (a < 1.0f) return -std::exp2(10.0f * a - 10.0f) * std::sin((a - 1.0f - 0.1125f) * 13.962634f) * 0.5f;
      return std::exp2(-10.0f * a + 10.0f) * std::sin((a - 1.0f - 0.1125f) * 13.962634f) * 0.5f + 1.0f;
    case EASING_BOUNCE_IN: return 1.0f - EaseBounceOut(1.0f - x);
    case EASING_BOUNCE_OUT: return EaseBounceOut(x);
    case EASING_BOUNCE_IN_OUT:
      if (x < 0.5f) return (1.0f - EaseBounceOut(1.0f - a)) * 0.5f;
      return (EaseBounceOut(a - 1.0f) + 1.0f) * 0.5f;
  }
  // Each enumerator returns above, so only a value outside 0..30 gets here, for instance through
  // the i32 overload's cast.
  CORE_TRAP();
  return x;
}
