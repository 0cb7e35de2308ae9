// The dynamic resolution controller ("DRS"): turns the measured times of the last frames into a render
// scale in [0.4, 1.0] so that frames fit the frame-time budget. Each frame `SetupPass` files the
// controller's record (its settings and the frame's timings) with the frame's render graph; the
// renderer's resolution step (`ResolveScale`) writes the sample of the finished frame from it, calls
// `Evaluate` and applies the scale `ChooseRenderScale` gives.
// Game thread only; plain data.
#pragma once
#include "Core/Base/Types.h"

class RenderGraph;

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
  // Used instead of the controller's scale when above 0.
  f32 fixedScale = 0.0f;
  // The budget came from the display's refresh.
  bool budgetFromDisplay = false;
  // The test sweep replaces the scale.
  bool testMode = false;
};

// The timings of the frame as the renderer publishes them, in the budget's unit.
struct DynamicResolutionFrameTimes {
  f64 frame = 0.0;
  f64 renderThread = 0.0;
  f64 gameThreadWait = 0.0;
  f64 gpu = 0.0;
  f64 gpuBarrierWait = 0.0;
};

class DynamicResolution;

// The controller's per-frame record in the render graph: the controller, its settings and the frame's
// timings, 80 bytes.
struct DynamicResolutionFrameRecord {
  DynamicResolution* controller;
  f32 budget;
  f32 fixedScale;
  u8 budgetFromDisplay;
  u8 testMode;
  u8 unused[2];
  u32 streakLength;
  f32 headroom;
  f32 weightDecay;
  f32 hysteresis;
  f32 increaseRate;
  DynamicResolutionFrameTimes times;

  // The record type the graph files it under.
  static u32 Type();
  DynamicResolutionSettings Settings() const;
};
static_assert(sizeof(DynamicResolutionFrameRecord) == 80);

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

  // Files this frame's record with the graph; a second one in the same frame is a broken invariant.
  DynamicResolutionFrameRecord* SetupPass(RenderGraph& graph, const DynamicResolutionSettings& settings,
                                          const DynamicResolutionFrameTimes& times);
  // The renderer's resolution step for a frame: with the graph's record, the sample {current scale,
  // GPU time less the barrier wait, frame time less the game thread's wait, render thread time} goes
  // into the record's controller, which evaluates and gives the scale to render at; without a record
  // the frame renders at scale 1.
  static f32 ResolveScale(const RenderGraph& graph, u32 frame);

 private:
  Sample m_ring[kRingSize];
  u32 m_write = 0;
  u32 m_count = 0;
  f32 m_current = 1.0f;
};
