// Time-window smoothing of two-dimensional camera input (mouse or stick deltas): the last 64 frames'
// samples in a ring, and per frame the input moved over the last `window` seconds spread over this
// frame's duration. One smoother per input source, used on one thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class InputSmoother {
 public:
  static constexpr u32 kSampleCount = 64;

  struct Sample {
    f32 duration;
    f32 a;
    f32 b;
  };

  // Records this frame's sample, then returns (a, b) unchanged when window <= 0, else the sum of the
  // samples of the last window seconds (the oldest one in part) times duration / window.
  Vec2 Smooth(f32 duration, Vec2 sample, f32 window);

  i32 NextSlot() const { return m_next; }

 private:
  Sample m_samples[kSampleCount] = {};
  i32 m_next = 0;
};
