// The dynamic resolution controller ("DRS"): turns the measured times of the last frames into a render
// scale in [0.4, 1.0] so that frames fit the frame-time budget. The renderer writes one sample per
// finished frame, then calls `Evaluate`; the scale it applies comes from `ChooseRenderScale`.
// Game thread only; plain data.
#pragma once
#include "Core/Base/Types.h"

struct DynamicResolutionSettings {
  // Target frame time, in the unit of the samples.
  f64 budget = 0.0;
  // Consecutive over-budget samples that end an evaluation.
  u32 streakLength = 2;
  // Fraction of the budget kept free.
  f64 headroom = 0.1;
  // Factor on the weight of each further sample.
  f64 weightDecay = 0.9;
  // Relative band around the current scale inside which the scale stays.
  f64 hysteresis = 0.02;
  // Fraction of an upward change applied per evaluation (decreases apply at once).
  f64 increaseRate = 0.9;
};

class DynamicResolution {
 public:
  static constexpr u32 kRingSize = 16;
  static constexpr f32 kMinScale = 0.4f;
  static constexpr f32 kMaxScale = 1.0f;

  struct Sample {
    f32 scale = 1.0f;
    // The main time and the two further times the renderer measures.
    f64 times[3] = {0.0, 0.0, 0.0};
  };

  // The sample of a finished frame, overwriting the oldest when the ring is full.
  void AddSample(f32 scale, f64 mainTime, f64 secondTime, f64 thirdTime);
  // Recomputes the current scale from the ring. No samples, or none with a positive main time, or a
  // budget that gives no finite scale, change nothing.
  void Evaluate(const DynamicResolutionSettings& settings);

  f32 CurrentScale() const { return m_current; }
  u32 SampleCount() const { return m_count; }
  // The i-th sample from the oldest.
  const Sample& SampleAt(u32 i) const { return m_ring[(m_write + kRingSize - m_count + i) % kRingSize]; }

  // The test sweep: a sawtooth between 0.4 and 1.0 with a period of 100 frames, frame 1 first.
  static f32 SweepScale(u32 frame);
  // The scale the renderer applies: the sweep in test mode, else a positive fixed scale, else the
  // controller's.
  f32 ChooseRenderScale(bool testMode, u32 frame, f32 fixedScale) const;

 private:
  Sample m_ring[kRingSize];
  u32 m_write = 0;
  u32 m_count = 0;
  f32 m_current = 1.0f;
};
