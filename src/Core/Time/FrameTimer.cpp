/*
 * Turns counter readings into real and game time for each frame; the game step is the real step
 * times timeScale, or zero while paused, and the frame counter advances either way.
 */
#include "Core/Time/FrameTimer.h"

#include "Core/Base/Log.h"
#include "Core/Time/Clock.h"

FrameTimer g_FrameTimer;
u32& FrameCounter = g_FrameTimer.frameCounter;

void AdvanceFrameTimerTo(FrameTimer& timer, u64 counter) {
  if (timer.lastCounter == 0) timer.lastCounter = Timer::StartCounter;
  u64 step;
  if (timer.fixedStep) {
    step = kFixedStepTicks;
  } else {
    const i64 diff = static_cast<i64>(counter - timer.lastCounter);
    if (diff < 0) {
      ++timer.negativeSteps;
      if (timer.negativeSteps <= kMaxNegativeStepLogs) {
        CORE_LOG(LOG_WARNING, "AdvanceFrameTimer: performance counter went back by %lld ticks, counted as one tick",
                 static_cast<long long>(-diff));
      }
      step = 1;
    } else {
      step = static_cast<u64>(diff);
    }
  }
  // Stored in every mode, even after a backward step, so the next difference starts from the
  // newest reading and one clock jump is not counted again.
  timer.lastCounter = counter;
  const f64 seconds = static_cast<f64>(step) * TimerMsPerTick / 1000.0;
  timer.realDelta = static_cast<f32>(seconds);
  timer.realTime += seconds;
  const f64 gameStep = timer.paused ? 0.0 : seconds * static_cast<f64>(timer.timeScale);
  timer.gameDelta = static_cast<f32>(gameStep);
  timer.gameTime += gameStep;
  ++timer.frameCounter;
}

void AdvanceFrameTimer() {
  AdvanceFrameTimerTo(g_FrameTimer, Timer::ReadCounter());
  RefreshProcessClocks();
}
