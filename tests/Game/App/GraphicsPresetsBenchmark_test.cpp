// The presets benchmark over fake renderer services: a whole run, what it leaves behind, and the
// expected-quality choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Game/App/GraphicsPresets.h"
#include "Game/App/GraphicsPresetsBenchmark.h"

namespace Game_App_GraphicsPresetsBenchmark_test {
namespace {

// Stands in for the renderer so that a whole benchmark run can be stepped through without a GPU,
// and checks the quality choice on plain numbers. Each fake answer is fixed, so the measured times
// are known beforehand, while the benchmark sizes and the window state are recorded for the test
// to read. The run is started once and then advanced by repeated updates until it is idle again.
// Snapshots of all console variables from before and after show whether it put them back.
struct FakeServices : PresetBenchmarkServices {
  u32 width = 1600, height = 900, mode = 2;
  u32 idleWaits = 0;
  std::vector<std::string> benchmarks;
  f64 frameMs = 10;
  void WaitGpuIdle() override { ++idleWaits; }
  void StartGpuBenchmark(u32 w, u32 h) override { benchmarks.push_back(std::to_string(w) + "x" + std::to_string(h)); }
  bool GpuBenchmarkFinished(f64& seconds) override {
    // It reports completion at the first poll. The 0.004 seconds must come out as 4 ms in the
    // results, which checks the conversion.
    seconds = 0.004;
    return true;
  }
  f64 GpuFrameTimeMs() override { return frameMs; }
  void SetMainWindow(u32 w, u32 h, u32 m) override { width = w, height = h, mode = m; }
  void GetMainWindow(u32& w, u32& h, u32& m) override { w = width, h = height, m = mode; }
};

// Copies names and values in registry order, so two snapshots can be compared index by index.
std::vector<std::pair<std::string, std::string>> Snapshot() {
  std::vector<std::pair<std::string, std::string>> out;
  for (u32 i = 0; i < CVarRegistry::Count(); ++i)
    out.emplace_back(CVarRegistry::At(i)->Name(), CVarRegistry::At(i)->GetString());
  return out;
}

TEST(PresetBenchmarkTest, AWholeRunMeasuresAndPutsEverythingBack) {
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  ResetGraphicsPresetsForTest();
  RegisterGraphicsPresets();
  // These values differ from the vsync 0 and scale 1 expected while presets are collected, so a
  // run that failed to restore them would show up in the second snapshot.
  CVar::Find("r_vsync")->SetInt(2);
  CVar::Find("MainView.RenderScale")->SetFloat(0.9f);
  CVar::Find("MainView.SSAO")->SetInt(1);
  const auto before = Snapshot();

  FakeServices services;
  PresetBenchmark bench(services);
  bench.Run();
  // Run only enters the first state; the updates below do the work.
  ASSERT_EQ(bench.GetState(), PresetBenchmark::GPU_BENCHMARK);
  bool sawConditions = false;
  u32 steps = 0;
  // The step limit turns a benchmark that never finishes into a failed assertion instead of a
  // hang.
  while (bench.GetState() != PresetBenchmark::IDLE && steps < 100000) {
    bench.UpdateBenchmark();
    ++steps;
    if (bench.GetState() == PresetBenchmark::COLLECT_PRESETS && CVar::Find("r_vsync")->Int() == 0 &&
        CVar::Find("MainView.RenderScale")->Float() == 1.0f)
      sawConditions = true;
  }
  ASSERT_EQ(bench.GetState(), PresetBenchmark::IDLE);
  EXPECT_TRUE(sawConditions);
  EXPECT_EQ(services.benchmarks.size(), 64u);  // 16 runs at each of four resolutions
  EXPECT_EQ(services.benchmarks.front(), "1366x768");
  EXPECT_EQ(services.benchmarks.back(), "3840x2160");
  for (u32 r = 0; r < 4; ++r) {
    EXPECT_FLOAT_EQ(bench.Times(r).benchmarkMs, 4.0f);
    for (u32 p = 0; p < 4; ++p) EXPECT_FLOAT_EQ(bench.Times(r).presetMs[p], 10.0f);
  }
  EXPECT_EQ(services.width, 1600u);
  EXPECT_EQ(services.height, 900u);
  EXPECT_EQ(services.mode, 2u);
  const auto after = Snapshot();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << before[i].first;
  ResetGraphicsPresetsForTest();
  for (const char* name : {"r_vsync", "MainView.RenderScale", "MainView.SSAO"})
    CVar::Find(name)->SetString(CVar::Find(name)->DefaultText());
}

TEST(PresetBenchmarkTest, ExpectedQuality) {
  struct Case {
    f32 times[4];
    f32 rate;
    const char* quality;
  };
  // The times run from the lowest preset to the highest, and the highest one within the budget
  // wins. At 60 Hz 15 fits and 15.2 does not, which falls back to the 12 ms preset. At 240 Hz the
  // budget is about 3.79 ms, so only the 3 ms preset fits. With 16 ms as the best time at 60 Hz
  // nothing fits, and the ultra-low quality is chosen.
  const Case cases[] = {
      {{5, 8, 12, 15}, 60, "High"},
      {{5, 8, 12, 15.2f}, 60, "Good"},  // the budget at 60 Hz is 15.1515 ms
      {{16, 20, 25, 30}, 60, "UltraLowQuality"},
      {{16, 20, 25, 30}, 30, "High"},
      {{3, 4, 5, 6}, 240, "Low"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ExpectedQuality(c.times, c.rate), c.quality) << c.rate;
}

}  // namespace
}  // namespace Game_App_GraphicsPresetsBenchmark_test
