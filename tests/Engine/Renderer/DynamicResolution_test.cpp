// The dynamic resolution controller: its decisions on tables of frame samples, the ring, and the
// scale the renderer applies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Renderer/DynamicResolution.h"
#include "Engine/Renderer/RenderGraph.h"
#include "Engine/Renderer/Renderer.h"

namespace Engine_Renderer_DynamicResolution_test {
namespace {

// One row of input, in the argument order of AddSample. The three times end up in times[0] to
// times[2] of the sample.
struct Frame {
  f32 scale;
  f64 main, second, third;
};

// Budget 10: the over-budget threshold A is 9 and the third time's threshold B is 8.1.
DynamicResolutionSettings Budget10() {
  // The other fields keep their defaults, and the expected scales in these tests depend on them.
  DynamicResolutionSettings s;
  s.budget = 10.0;
  return s;
}

// Two late frames at scale 1 bring the controller to 0.5 with an empty ring.
void StartAtHalf(DynamicResolution& drs) {
  // Each frame asks for 1 x sqrt(9 / 36) = 0.5. Two in a row make a streak, which is applied at
  // once and empties the ring.
  drs.AddSample(1.0f, 36.0, 0.0, 0.0);
  drs.AddSample(1.0f, 36.0, 0.0, 0.0);
  drs.Evaluate(Budget10());
  ASSERT_FLOAT_EQ(drs.CurrentScale(), 0.5f);
  ASSERT_EQ(drs.SampleCount(), 0u);
}

// With startAtHalf the controller is first brought to 0.5, which leaves room to rise. Otherwise it
// starts at 1. countAfter tells a streak, which empties the ring, from an ordinary step, which
// keeps it.
struct Case {
  const char* what;
  bool startAtHalf;
  f64 budget;
  std::vector<Frame> frames;
  f32 scale;
  u32 countAfter;
};

TEST(DynamicResolution, DecisionsFollowTheSamples) {
  // sqrt(9 / 8.8227) = 1.01 and sqrt(9 / 7.438) = 1.1: h 1% and 10% above the current 0.5.
  const f64 onePercent = 9.0 / (1.01 * 1.01), tenPercent = 9.0 / (1.1 * 1.1);
  // A sample asks for its own scale times sqrt(9 / main). Samples are weighed from the oldest on
  // with weights 1, 0.9, 0.81: in the fast-then-late case that is (1.5 + 0.9 x 0.5 + 0.81 x 0.5) /
  // 2.71 = 2.355 / 2.71. A drop is taken in full, but a rise only by 90%: 0.5 + 0.9 x (0.55 - 0.5)
  // = 0.545.
  const Case cases[] = {
      {"fast frames at scale 1 clamp to 1", false, 10.0, {{1, 4, 0, 0}, {1, 4, 0, 0}, {1, 4, 0, 0}}, 1.0f, 3},
      {"two late frames only: applied at once, ring emptied", false, 10.0, {{1, 36, 0, 0}, {1, 36, 0, 0}}, 0.5f, 0},
      {"h within the 2% band keeps the scale", true, 10.0, {{0.5f, onePercent, 0, 0}}, 0.5f, 1},
      {"h 10% above rises by 90% of the step", true, 10.0, {{0.5f, tenPercent, 0, 0}}, 0.545f, 1},
      {"very late frames stop at the lower bound", false, 10.0, {{1, 900, 0, 0}, {1, 900, 0, 0}}, 0.4f, 0},
      {"a late frame whose second time is late too is no streak",
       false,
       10.0,
       {{1, 36, 20, 0}, {1, 36, 20, 0}},
       0.5f,
       2},
      {"a late frame whose third time exceeds B is no streak",
       false,
       10.0,
       {{1, 36, 0, 8.5}, {1, 36, 0, 8.5}},
       0.5f,
       2},
      {"a fast frame before the streak is weighed in and keeps the ring",
       false,
       10.0,
       {{1, 4, 0, 0}, {1, 36, 0, 0}, {1, 36, 0, 0}},
       f32(2.355 / 2.71),
       3},
      {"the streak ends the walk: later frames are not weighed",
       false,
       10.0,
       {{1, 36, 0, 0}, {1, 36, 0, 0}, {1, 1, 0, 0}},
       0.5f,
       0},
      {"frames without a positive time change nothing",
       true,
       10.0,
       {{1, 0, 0, 0}, {1, -3, 0, 0}, {1, NAN, 0, 0}},
       0.5f,
       3},
      {"a negative budget changes nothing", true, -10.0, {{1, 4, 0, 0}}, 0.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DynamicResolution drs;
    if (c.startAtHalf) StartAtHalf(drs);
    for (const Frame& f : c.frames) drs.AddSample(f.scale, f.main, f.second, f.third);
    DynamicResolutionSettings s = Budget10();
    s.budget = c.budget;
    drs.Evaluate(s);
    EXPECT_NEAR(drs.CurrentScale(), c.scale, 1e-5);
    EXPECT_EQ(drs.SampleCount(), c.countAfter);
  }
}

TEST(DynamicResolution, ScaleStaysInRangeForAnySamples) {
  DynamicResolution drs;
  const f64 times[] = {1e-9, 0.5, 3, 9, 9.5, 40, 1e9};
  for (u32 round = 0; round < 60; ++round) {
    // 5 and 7 share no factor, so the index runs through all seven times in a mixed order: 0, 5,
    // 3, 1, 6, 4, 2.
    const f64 t = times[(round * 5) % 7];
    // Odd rounds leave the second time at 0, so a late frame can count towards a streak. Even
    // rounds make it as late as the main time, which rules that out.
    drs.AddSample(drs.CurrentScale(), t, (round & 1) ? 0.0 : t, 0.0);
    drs.Evaluate(Budget10());
    EXPECT_GE(drs.CurrentScale(), DynamicResolution::kMinScale);
    EXPECT_LE(drs.CurrentScale(), DynamicResolution::kMaxScale);
  }
}

TEST(DynamicResolution, EmptyRingChangesNothingAndRingKeepsTheNewest) {
  DynamicResolution drs;
  drs.Evaluate(Budget10());
  EXPECT_EQ(drs.CurrentScale(), 1.0f);
  // Of the times 1 to 20 the ring of 16 drops the four oldest, so index 0 holds 5 and index 15
  // holds 20.
  for (u32 i = 0; i < 20; ++i) drs.AddSample(1.0f, f64(i + 1), 0.0, 0.0);
  EXPECT_EQ(drs.SampleCount(), DynamicResolution::kRingSize);
  EXPECT_EQ(drs.SampleAt(0).times[0], 5.0);
  EXPECT_EQ(drs.SampleAt(15).times[0], 20.0);
}

TEST(DynamicResolution, RenderScalePrecedence) {
  struct Sweep {
    u32 frame;
    f32 scale;
  };
  // The sweep is a triangle of 100 frames between 1 and 0.4, moving 0.012 a frame: frame 25 gives
  // 1 - 25 x 0.012 = 0.7, and frame 150 is the same as frame 50.
  const Sweep sweep[] = {{1, 0.988f}, {25, 0.7f}, {50, 0.4f}, {75, 0.7f}, {99, 0.988f}, {100, 1.0f}, {150, 0.4f}};
  for (const Sweep& s : sweep) EXPECT_NEAR(DynamicResolution::SweepScale(s.frame), s.scale, 1e-5) << s.frame;

  DynamicResolution drs;
  StartAtHalf(drs);
  // Test mode comes first, then a fixed scale above zero, then the controller's own scale. Zero or
  // a negative fixed scale means that none is set.
  EXPECT_NEAR(drs.ChooseRenderScale(true, 50, 0.8f), 0.4f, 1e-6);
  EXPECT_EQ(drs.ChooseRenderScale(false, 50, 0.8f), 0.8f);
  EXPECT_EQ(drs.ChooseRenderScale(false, 50, 0.0f), 0.5f);
  EXPECT_EQ(drs.ChooseRenderScale(false, 50, -1.0f), 0.5f);
}

TEST(DynamicResolution, SetupPassFilesTheSettingsAndTimingsWithTheFramesGraph) {
  DynamicResolution drs;
  DynamicResolutionSettings s = Budget10();
  // The fractions from here to increaseRate are exact in binary, so they can be compared for
  // equality after being narrowed to float in the record.
  s.streakLength = 3;
  s.headroom = 0.25;
  s.weightDecay = 0.5;
  s.hysteresis = 0.125;
  s.increaseRate = 0.75;
  s.fixedScale = 0.6f;
  s.budgetFromDisplay = true;
  const DynamicResolutionFrameTimes times{16.0, 5.0, 2.0, 12.0, 1.5};
  RenderGraph graph;
  EXPECT_EQ(DynamicResolution::ResolveScale(graph, 1), 1.0f) << "a frame without the record renders at scale 1";
  const DynamicResolutionFrameRecord* r = drs.SetupPass(graph, s, times);
  ASSERT_EQ(graph.FindRecord<DynamicResolutionFrameRecord>(DynamicResolutionFrameRecord::Type()), r);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
  EXPECT_EQ(r->controller, &drs);
  EXPECT_EQ(r->budget, 10.0f);
  EXPECT_EQ(r->fixedScale, 0.6f);
  EXPECT_EQ(r->budgetFromDisplay, 1);
  EXPECT_EQ(r->testMode, 0);
  EXPECT_EQ(r->streakLength, 3u);
  EXPECT_EQ(r->headroom, 0.25f);
  EXPECT_EQ(r->weightDecay, 0.5f);
  EXPECT_EQ(r->hysteresis, 0.125f);
  EXPECT_EQ(r->increaseRate, 0.75f);
  EXPECT_EQ(r->times.frame, 16.0);
  EXPECT_EQ(r->times.gpuBarrierWait, 1.5);

  // The step samples {current scale, GPU less barrier wait, frame less game wait, render thread}.
  EXPECT_EQ(DynamicResolution::ResolveScale(graph, 1), 0.6f) << "the fixed scale wins over the controller's";
  // The controller takes its sample even though a fixed scale is in force. The sample carries the
  // controller's scale of 1, not the 0.6 that was returned.
  ASSERT_EQ(drs.SampleCount(), 1u);
  EXPECT_EQ(drs.SampleAt(0).scale, 1.0f);
  EXPECT_EQ(drs.SampleAt(0).times[0], 10.5);
  EXPECT_EQ(drs.SampleAt(0).times[1], 14.0);
  EXPECT_EQ(drs.SampleAt(0).times[2], 5.0);
}

TEST(DynamicResolution, TheRecordTravelsWithTheRenderersFrames) {
  Renderer* renderer = Renderer::Create();
  DynamicResolution drs;
  DynamicResolutionSettings s = Budget10();
  // A GPU-bound frame: 36 on the GPU against the budget's 9, the threads in time.
  const DynamicResolutionFrameTimes late{10.0, 1.0, 2.0, 37.0, 1.0};
  // The second late frame ends a streak of two: applied at once, below the floor.
  const f32 expected[] = {0.5f, 0.4f, 0.7f};
  // Frame 1 drops to 0.5 and keeps its sample. Frame 2 asks for 0.5 x 0.5 = 0.25, completes the
  // streak and is clamped to 0.4. Frame 3 returns the sweep's value for 25, which is 0.7.
  for (u64 frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 3) s.testMode = true;
    RenderFrame* f = renderer->BeginFrame(frame);
    drs.SetupPass(f->Graph(), s, late);  // each frame's graph starts without it
    renderer->ExecuteFrame(renderer->EndFrame(), frame);
    const f32 scale = DynamicResolution::ResolveScale(renderer->LastExecutedGraph(), 25);
    EXPECT_NEAR(scale, expected[frame - 1], 1e-6);
  }
  EXPECT_EQ(drs.CurrentScale(), 0.4f) << "the test sweep replaces the scale, not the controller's";
  // The streak in frame 2 emptied the ring, so this one sample is from frame 3: test mode does not
  // stop the sampling.
  EXPECT_EQ(drs.SampleCount(), 1u);
  Renderer::Destroy();
}

TEST(DynamicResolutionDeathTest, ASecondRecordInOneFrameTraps) {
  DynamicResolution drs;
  RenderGraph graph;
  drs.SetupPass(graph, Budget10(), {});
  EXPECT_DEATH(drs.SetupPass(graph, Budget10(), {}), "");
  // The death check runs in a child process, so this graph still holds the first record. Reset
  // drops it, and only then can SetupPass file another.
  graph.Reset();
  EXPECT_EQ(graph.FindRecord(DynamicResolutionFrameRecord::Type()), nullptr);
  drs.SetupPass(graph, Budget10(), {});
}

}  // namespace
}  // namespace Engine_Renderer_DynamicResolution_test
