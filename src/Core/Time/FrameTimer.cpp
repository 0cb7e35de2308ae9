#include "Core/Time/FrameTimer.h"

#include <time.h>

// Minimal version so that the core links; the clocks module replaces it.
namespace Timer {
u64 ReadCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 10000000ull + static_cast<u64>(ts.tv_nsec) / 100ull;
}
u64 StartCounter = ReadCounter();
u64 Frequency = 10000000ull;
}  // namespace Timer

f64 TimerMsPerTick = 1000.0 / 10000000.0;
FrameTimer g_FrameTimer;
u32& FrameCounter = g_FrameTimer.frameCounter;

void AdvanceFrameTimer() {
  u64 now = Timer::ReadCounter();
  if (g_FrameTimer.lastCounter == 0) g_FrameTimer.lastCounter = Timer::StartCounter;
  f64 dt = static_cast<f64>(now - g_FrameTimer.lastCounter) * TimerMsPerTick / 1000.0;
  g_FrameTimer.lastCounter = now;
  g_FrameTimer.realTime += dt;
  g_FrameTimer.realDelta = static_cast<f32>(dt);
  ++g_FrameTimer.frameCounter;
}
