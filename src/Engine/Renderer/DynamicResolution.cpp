/*
 * Steers the render scale by feeding measured frame times back into it. SetupPass copies the
 * settings and timings into a graph record, and ResolveScale reads that record back, adds one
 * sample to the ring, evaluates and picks the scale. SetupPass therefore has to run first on the
 * same graph. The record holds a plain pointer to the controller, which must stay alive until
 * ResolveScale has run.
 */
#include "Engine/Renderer/DynamicResolution.h"

#include <algorithm>
#include <cmath>

#include "Engine/Renderer/RenderGraph.h"

u32 DynamicResolutionFrameRecord::Type() {
  // Drawn once on the first call, so filing and finding the record use the same type number.
  static const u32 type = NextFrameRecordType();
  return type;
}

DynamicResolutionSettings DynamicResolutionFrameRecord::Settings() const {
  DynamicResolutionSettings s;
  s.budget = budget;
  s.streakLength = streakLength;
  s.headroom = headroom;
  s.weightDecay = weightDecay;
  s.hysteresis = hysteresis;
  s.increaseRate = increaseRate;
  s.fixedScale = fixedScale;
  s.budgetFromDisplay = budgetFromDisplay != 0;
  s.testMode = testMode != 0;
  return s;
}

void DynamicResolution::AddSample(f32 scale, f64 mainTime, f64 secondTime, f64 thirdTime) {
  // m_write is the next slot to fill; once the ring is full it is also the oldest sample.
  Sample& s = m_ring[m_write];
  s.scale = scale;
  s.times[0] = mainTime;
  s.times[1] = secondTime;
  s.times[2] = thirdTime;
  m_write = (m_write + 1) % kRingSize;
  if (m_count < kRingSize) ++m_count;
}

void DynamicResolution::Evaluate(const DynamicResolutionSettings& settings) {
  if (m_count == 0) return;
  // A budget of 16 with headroom 0.1 gives a = 14.4 and b = 12.96.
  const f64 a = settings.budget * (1.0 - settings.headroom);
  const f64 b = a * (1.0 - settings.headroom);

  f64 sum = 0.0, total = 0.0, w = 1.0;
  u32 counted = 0, streak = 0;
  bool streakEnded = false;
  for (u32 i = 0; i < m_count; ++i) {
    const Sample& s = SampleAt(i);
    // Also skips a NaN time.
    if (!(s.times[0] > 0.0)) continue;
    // Late only when the main time misses its limit while the other two fit theirs. Skipped
    // samples neither extend nor reset the streak.
    const bool over = s.times[0] > a && s.times[1] <= a && s.times[2] <= b;
    streak = over ? streak + 1 : 0;
    // Takes the main time to grow with the square of the scale: at scale 1, a time of 22.5 against
    // 14.4 suggests sqrt(0.64) = 0.8.
    sum += w * std::sqrt(a / s.times[0]) * s.scale;
    total += w;
    w *= settings.weightDecay;
    ++counted;
    if (streak >= settings.streakLength) {
      streakEnded = true;
      break;
    }
  }
  if (counted == 0 || !(total > 0.0)) return;
  f64 h = sum / total;
  // A negative or non-finite budget must not leave the scale undefined.
  if (!std::isfinite(h)) return;

  const f64 current = m_current;
  // Equal counts mean that no counted sample was on time. This branch bypasses the hysteresis
  // band. Resetting m_count alone empties the ring, because SampleAt works back from m_write.
  if (streakEnded && streak == counted) {
    // The frames are all late: act on them at once and start measuring afresh.
    m_count = 0;
  } else if (settings.hysteresis > 0.0 && current * (1.0 - settings.hysteresis) < h &&
             h < current * (1.0 + settings.hysteresis)) {
    h = current;
  } else if (h > current) {
    // From 0.8 towards 0.9 at rate 0.9 the scale moves to 0.89.
    h = current + (h - current) * settings.increaseRate;
  }
  m_current = static_cast<f32>(std::clamp(h, f64(kMinScale), f64(kMaxScale)));
}

f32 DynamicResolution::SweepScale(u32 frame) {
  const u32 k = frame % 100;
  // Frame 0 gives 1.0, frame 50 gives 0.4 and frame 75 gives 0.7.
  return static_cast<f32>(std::fabs(0.02 * k - 1.0) * 0.6 + 0.4);
}

f32 DynamicResolution::ChooseRenderScale(bool testMode, u32 frame, f32 fixedScale) const {
  if (testMode) return SweepScale(frame);
  if (fixedScale > 0.0f) return fixedScale;
  return m_current;
}

DynamicResolutionFrameRecord* DynamicResolution::SetupPass(RenderGraph& graph,
                                                           const DynamicResolutionSettings& settings,
                                                           const DynamicResolutionFrameTimes& times) {
  DynamicResolutionFrameRecord* r = graph.NewRecord<DynamicResolutionFrameRecord>(DynamicResolutionFrameRecord::Type());
  r->controller = this;
  r->budget = static_cast<f32>(settings.budget);
  r->fixedScale = settings.fixedScale;
  r->budgetFromDisplay = settings.budgetFromDisplay ? 1 : 0;
  r->testMode = settings.testMode ? 1 : 0;
  r->streakLength = settings.streakLength;
  r->headroom = static_cast<f32>(settings.headroom);
  r->weightDecay = static_cast<f32>(settings.weightDecay);
  r->hysteresis = static_cast<f32>(settings.hysteresis);
  r->increaseRate = static_cast<f32>(settings.increaseRate);
  r->times = times;
  return r;
}

f32 DynamicResolution::ResolveScale(const RenderGraph& graph, u32 frame) {
  const DynamicResolutionFrameRecord* r =
      graph.FindRecord<DynamicResolutionFrameRecord>(DynamicResolutionFrameRecord::Type());
  if (!r) return 1.0f;
  DynamicResolution& drs = *r->controller;
  const DynamicResolutionFrameTimes& t = r->times;
  // Added before Evaluate can change the current scale. The waits are subtracted so that idle time
  // does not count as work.
  drs.AddSample(drs.CurrentScale(), t.gpu - t.gpuBarrierWait, t.frame - t.gameThreadWait, t.renderThread);
  drs.Evaluate(r->Settings());
  return drs.ChooseRenderScale(r->testMode != 0, frame, r->fixedScale);
}
