/*
 * Feeds chosen counter readings to AdvanceFrameTimerTo, so that measured, scaled, paused, fixed
 * and backward steps have exact expected results, then compares the process timer and the time
 * stamp counter with the real clock. One tick is 100 ns, so 500000 ticks make 50 ms. Each call
 * measures from lastCounter and then moves it to the new reading.
 */
#include "Core/Time/FrameTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Time/Timer.h"

namespace Core_Time_FrameTimer_test {
namespace {

struct Capture : ILogListener {
  std::vector<std::string> lines;
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
};

TEST(FrameTimer, MeasuredStepScaleAndPause) {
  FrameTimer t;
  t.lastCounter = 1000;
  AdvanceFrameTimerTo(t, 1000 + 500000);  // 50 ms
  EXPECT_EQ(t.frameCounter, 1u);
  EXPECT_FLOAT_EQ(t.realDelta, 0.05f);
  EXPECT_FLOAT_EQ(t.gameDelta, 0.05f);
  t.timeScale = 2;
  AdvanceFrameTimerTo(t, 1000 + 600000);  // 10 ms
  EXPECT_FLOAT_EQ(t.gameDelta, 0.02f);
  // Real time adds 0.05 + 0.01 and game time 0.05 + 0.02, because the scale of 2 applies only to
  // the second step.
  EXPECT_NEAR(t.realTime, 0.06, 1e-12);
  EXPECT_NEAR(t.gameTime, 0.07, 1e-12);
  // A pause stops game time alone; the next 10 ms still count as real time and as a frame.
  t.paused = true;
  AdvanceFrameTimerTo(t, 1000 + 700000);
  EXPECT_EQ(t.gameDelta, 0.0f);
  EXPECT_NEAR(t.gameTime, 0.07, 1e-12);
  EXPECT_NEAR(t.realTime, 0.07, 1e-12);
  EXPECT_EQ(t.frameCounter, 3u);
}

TEST(FrameTimer, FixedStepIgnoresTheClock) {
  FrameTimer t;
  t.fixedStep = true;
  t.lastCounter = 5;
  for (int i = 0; i < 3; ++i) AdvanceFrameTimerTo(t, 5);  // the counter does not move at all
  EXPECT_NEAR(t.realTime, 3 * 0.0333332, 1e-12);
  EXPECT_FLOAT_EQ(t.realDelta, 0.0333332f);
  EXPECT_EQ(t.frameCounter, 3u);
}

TEST(FrameTimer, NegativeStepIsOneTickAndLoggedFiveTimes) {
  Capture log;
  LogDispatcher::AddListener(&log, LOG_ALL);
  FrameTimer t;
  t.lastCounter = 10000000;
  // lastCounter follows the reading even when it goes back, so each round is a new backward step
  // of 100 ticks.
  for (int i = 0; i < 8; ++i) AdvanceFrameTimerTo(t, t.lastCounter - 100);
  LogDispatcher::RemoveListener(&log);
  EXPECT_EQ(t.negativeSteps, 8u);
  EXPECT_EQ(t.frameCounter, 8u);
  EXPECT_NEAR(t.realTime, 8 * 1e-7, 1e-15);  // each counted as one tick
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_EQ(log.lines[0], "AdvanceFrameTimer: performance counter went back by 100 ticks, counted as one tick");
  // The next forward step is measured from the latest reading.
  AdvanceFrameTimerTo(t, t.lastCounter + 10000);
  EXPECT_FLOAT_EQ(t.realDelta, 0.001f);
}

TEST(FrameTimer, ProcessTimerAndCounters) {
  const u32 before = FrameCounter;
  AdvanceFrameTimer();
  EXPECT_EQ(FrameCounter, before + 1);
  EXPECT_GE(g_FrameTimer.realDelta, 0.0f);
  EXPECT_EQ(Timer::Frequency, 10000000ull);
  EXPECT_DOUBLE_EQ(TimerMsPerTick, 1e-4);
  const u64 a = Timer::ReadCounter();
  const u64 b = Timer::ReadCounter();
  EXPECT_LE(a, b);
  EXPECT_GE(ClockMilliseconds(), 0.0);
}

TEST(CoreTimer, TimeStampRateMatchesTheCounter) {
  // A short measurement; the 100 ms one runs only when MsPerTick is asked for.
  const f64 msPerTick = CoreTimer::Measure(20);
  ASSERT_GT(msPerTick, 0.0);
  const u64 c0 = Timer::ReadCounter();
  const u64 t0 = CoreTimer::ReadTicks();
  timespec req{0, 30 * 1000000};
  nanosleep(&req, nullptr);
  const f64 byTsc = static_cast<f64>(CoreTimer::ReadTicks() - t0) * msPerTick;
  const f64 byCounter = static_cast<f64>(Timer::ReadCounter() - c0) * TimerMsPerTick;
  // The margin is a fifth of the interval plus 1 ms, about 7 ms for a 30 ms sleep, to absorb the
  // short calibration and thread scheduling.
  EXPECT_NEAR(byTsc, byCounter, byCounter * 0.2 + 1.0);
}

}  // namespace
}  // namespace Core_Time_FrameTimer_test
