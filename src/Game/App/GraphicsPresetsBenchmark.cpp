/*
 * Works as a state machine that the caller polls: `Run` records the window and the variables'
 * texts, and each `UpdateBenchmark` call then advances one of two stages without blocking for a
 * whole measurement. The stages alternate per resolution, handing over through `m_state`, and
 * share `m_conditions`, which each stage fills before measuring and restores afterwards. Results
 * go to `m_times`, which `ExpectedQuality` does not read: it judges times passed in by its caller.
 */
#include "Game/App/GraphicsPresetsBenchmark.h"

#include <cmath>
#include <cstdlib>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Game/App/GraphicsPresets.h"

namespace {

CVar& Required(const char* name) {
  CVar* v = CVar::Find(StringView(name));
  CORE_CHECK(v != nullptr);
  return *v;
}

}  // namespace

void ApplyBenchmarkConditions(CVarBackup& list) {
  const std::pair<const char*, const char*> conditions[] = {{"r_vsync", "0"},
                                                            {"cl_maxActiveFps", "1000"},
                                                            {"Client.DynamicResolution", "0"},
                                                            {"MainView.DLSS.Mode", "0"},
                                                            {"MainView.FSR", "0"},
                                                            {"MainView.RenderScale", "1"}};
  for (const auto& [name, value] : conditions) {
    CVar& v = Required(name);
    list.Save(&v);
    // Float variables take the number clamped to their own range, so a maximum below 1 yields that
    // maximum.
    if (v.Type() == CVAR_FLOAT) {
      const f32 want = static_cast<f32>(std::atof(value));
      const f32 lo = v.Minimum().f, hi = v.Maximum().f;
      v.SetFloat(want < lo ? lo : (want > hi ? hi : want));
    } else {
      v.SetString(StringView(value));
    }
  }
}

const char* ExpectedQuality(const f32 predictedMs[4], f32 refreshRate) {
  static const char* const kNames[4] = {"Low", "Fair", "Good", "High"};
  // At 60 Hz the budget is about 15.15 ms, a little under the full 16.67 ms frame.
  const f32 budget = 909.0909f / refreshRate;
  for (u32 i = 4; i-- > 0;)
    if (predictedMs[i] <= budget) return kNames[i];
  return "UltraLowQuality";
}

void PresetBenchmark::Run() {
  // A second call during a run is ignored; otherwise it would save benchmark values as the
  // settings to return to.
  if (m_state != IDLE) return;
  m_savedSettings.clear();
  m_services.GetMainWindow(m_savedWidth, m_savedHeight, m_savedMode);
  const GraphicsPreset& current = CaptureGraphicsSettings();
  for (const CVarBinding& b : current.Bindings()) m_savedSettings.emplace_back(b.variable, b.variable->GetString());
  m_resolution = 0;
  m_preset = 0;
  m_state = GPU_BENCHMARK;
}

void PresetBenchmark::UpdateBenchmark() {
  if (m_state == GPU_BENCHMARK)
    StepBenchmark();
  else if (m_state == COLLECT_PRESETS)
    StepPresets();
}

void PresetBenchmark::StepBenchmark() {
  if (!m_benchmarkRunning) {
    if (m_runs == 0) ApplyBenchmarkConditions(m_conditions);
    m_services.WaitGpuIdle();
    m_services.StartGpuBenchmark(kBenchmarkResolutions[m_resolution][0], kBenchmarkResolutions[m_resolution][1]);
    m_benchmarkRunning = true;
  }
  f64 seconds = 0;
  if (!m_services.GpuBenchmarkFinished(seconds)) return;
  m_benchmarkRunning = false;
  m_runSumMs += static_cast<f32>(seconds * 1000.0);
  if (++m_runs < kRuns) return;
  m_conditions.Restore();
  // 0.0625 is 1/16, the mean over `kRuns`; the two must change together.
  m_times[m_resolution].benchmarkMs = m_runSumMs * 0.0625f;
  m_runs = 0;
  m_runSumMs = 0;
  m_preset = 0;
  m_state = COLLECT_PRESETS;
}

void PresetBenchmark::StepPresets() {
  m_services.SetMainWindow(kBenchmarkResolutions[m_resolution][0], kBenchmarkResolutions[m_resolution][1], 1);
  if (!m_presetApplied) {
    ApplyGraphicsPresetValues(m_preset);
    // Must follow the preset, which itself writes vsync, render scale, DLSS and FSR and would undo
    // the overrides.
    ApplyBenchmarkConditions(m_conditions);
    m_warmUp = kWarmUpFrames;
    m_presetApplied = true;
    m_sampleIndex = 0;
    m_sampleCount = 0;
    m_previousAverage = 0;
  }
  if (m_warmUp > 0) {
    if (m_warmUp == kWarmUpFrames - 1) m_services.WaitGpuIdle();
    --m_warmUp;
    return;
  }
  m_samples[m_sampleIndex] = m_services.GpuFrameTimeMs();
  m_sampleIndex = (m_sampleIndex + 1) % kSamples;
  if (m_sampleCount < kSamples) ++m_sampleCount;
  // Nothing is judged until the ring is full; after that each frame replaces the oldest sample.
  if (m_sampleCount < kSamples) return;
  f64 sum = 0;
  for (f64 s : m_samples) sum += s;
  const f64 average = sum * (1.0 / kSamples);
  const f64 former = m_previousAverage;
  m_previousAverage = average;
  // The first full window is compared with 0, so any positive mean needs at least one more frame.
  // Later, a mean of 10 ms after 10.4 passes, as 0.4 is within 0.5.
  if (std::fabs(average - former) > 0.05 * average) return;
  m_times[m_resolution].presetMs[m_preset] = static_cast<f32>(average);
  m_conditions.Restore();
  m_presetApplied = false;
  if (++m_preset < 4) return;
  m_preset = 0;
  if (++m_resolution < 4) {
    m_state = GPU_BENCHMARK;
    return;
  }
  m_services.SetMainWindow(m_savedWidth, m_savedHeight, m_savedMode);
  // Undoes the last preset, since `m_conditions` only brought back that preset's values.
  for (const auto& [variable, text] : m_savedSettings) variable->SetString(StringView(text.c_str()));
  m_resolution = 0;
  m_state = IDLE;
}
