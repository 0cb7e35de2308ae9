// The standard easing curves: a normalised time x (0 at the start of a transition, 1 at its end) to
// eased progress, in single precision. x is not clamped; values outside 0..1 run through the same
// formulas. `EasingType` is reflected (type registry name "EasingType") so that data can name a curve.
// Pure functions, any thread.
#pragma once
#include "Core/Base/Types.h"

enum EasingType : i32 {
  EASING_LINEAR = 0,
  EASING_SINE_IN = 1,
  EASING_SINE_OUT = 2,
  EASING_SINE_IN_OUT = 3,
  EASING_QUADRATIC_IN = 4,
  EASING_QUADRATIC_OUT = 5,
  EASING_QUADRATIC_IN_OUT = 6,
  EASING_CUBIC_IN = 7,
  EASING_CUBIC_OUT = 8,
  EASING_CUBIC_IN_OUT = 9,
  EASING_QUARTIC_IN = 10,
  EASING_QUARTIC_OUT = 11,
  EASING_QUARTIC_IN_OUT = 12,
  EASING_QUINTIC_IN = 13,
  EASING_QUINTIC_OUT = 14,
  EASING_QUINTIC_IN_OUT = 15,
  EASING_EXPONENTIAL_IN = 16,
  EASING_EXPONENTIAL_OUT = 17,
  EASING_EXPONENTIAL_IN_OUT = 18,
  EASING_CIRCULAR_IN = 19,
  EASING_CIRCULAR_OUT = 20,
  EASING_CIRCULAR_IN_OUT = 21,
  EASING_BACK_IN = 22,
  EASING_BACK_OUT = 23,
  EASING_BACK_IN_OUT = 24,
  EASING_ELASTIC_IN = 25,
  EASING_ELASTIC_OUT = 26,
  EASING_ELASTIC_IN_OUT = 27,
  EASING_BOUNCE_IN = 28,
  EASING_BOUNCE_OUT = 29,
  EASING_BOUNCE_IN_OUT = 30,
};
constexpr u32 kEasingTypeCount = 31;

// The eased value of x. A type outside 0..30 is a programming error and traps.
f32 Ease(EasingType type, f32 x);
inline f32 Ease(i32 type, f32 x) { return Ease(static_cast<EasingType>(type), x); }
// The bounce-out curve the three bounce variants share.
f32 EaseBounceOut(f32 x);
