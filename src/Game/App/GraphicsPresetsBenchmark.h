// The measuring half of the video-options presets window: how fast this GPU renders each desktop
// preset at four resolutions, which preset fits a refresh rate, and the record the GPU database keeps.
//
// `UpdateBenchmark` advances a run by one step per frame: 16 GPU benchmark runs at a resolution, then
// for each of the presets Low..High 512 warm-up frames and sampling until the mean of the newest 512 GPU
// frame times moves by at most 5 %; after the fourth resolution every preset variable and the main
// window are put back as they were before `Run`. The six variables that distort a measurement (vsync,
// the frame cap, dynamic resolution, DLSS, FSR, render scale) are overridden while measuring and put
// back after each step. The window's drawing waits for the tool UI; the renderer's benchmark and timing
// come through `PresetBenchmarkServices`.
//
// Main thread only.
#pragma once
#include <string>
#include <vector>

#include "Core/Console/CVar.h"

class PresetBenchmarkServices {
 public:
  virtual ~PresetBenchmarkServices() = default;
  virtual void WaitGpuIdle() = 0;
  virtual void StartGpuBenchmark(u32 width, u32 height) = 0;
  // True once the running benchmark has finished; its duration in seconds.
  virtual bool GpuBenchmarkFinished(f64& seconds) = 0;
  // The latest GPU frame time in milliseconds (0 without a timing record).
  virtual f64 GpuFrameTimeMs() = 0;
  virtual void SetMainWindow(u32 width, u32 height, u32 mode) = 0;
  virtual void GetMainWindow(u32& width, u32& height, u32& mode) = 0;
};

struct GpuPresetTimes {
  f32 benchmarkMs = 0;
  f32 presetMs[4] = {};  // Low, Fair, Good, High
};

inline constexpr u32 kBenchmarkResolutions[4][2] = {{1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
inline constexpr f32 kBenchmarkRefreshRates[4] = {30, 60, 120, 240};

// Saves and overrides the six variables into `list` (a missing one traps).
void ApplyBenchmarkConditions(CVarBackup& list);
// From High down to Low, the first whose predicted time fits 909.0909 / refresh rate ms; else
// "UltraLowQuality".
const char* ExpectedQuality(const f32 predictedMs[4], f32 refreshRate);

class PresetBenchmark {
 public:
  enum State : u32 { IDLE = 0, GPU_BENCHMARK = 1, COLLECT_PRESETS = 2 };
  explicit PresetBenchmark(PresetBenchmarkServices& services) : m_services(services) {}
  void Run();
  void UpdateBenchmark();
  State GetState() const { return m_state; }
  const GpuPresetTimes& Times(u32 resolution) const { return m_times[resolution]; }

 private:
  static constexpr u32 kRuns = 16;
  static constexpr u32 kSamples = 512;
  static constexpr u32 kWarmUpFrames = 512;

  void StepBenchmark();
  void StepPresets();

  PresetBenchmarkServices& m_services;
  State m_state = IDLE;
  u32 m_resolution = 0;
  u32 m_preset = 0;
  bool m_benchmarkRunning = false;
  u32 m_runs = 0;
  f32 m_runSumMs = 0;
  f64 m_samples[kSamples] = {};
  u32 m_sampleIndex = 0;
  u32 m_sampleCount = 0;
  f64 m_previousAverage = 0;
  u32 m_warmUp = 0;
  bool m_presetApplied = false;
  CVarBackup m_conditions;
  u32 m_savedWidth = 0, m_savedHeight = 0, m_savedMode = 0;
  std::vector<std::pair<CVar*, std::string>> m_savedSettings;
  GpuPresetTimes m_times[4];
};
