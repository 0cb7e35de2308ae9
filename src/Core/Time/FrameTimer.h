// Clocks: the performance counter and the main loop's frame timer.
//
// The counter runs in 100-ns ticks (frequency 10,000,000) so that the fixed step of 333,332 ticks is
// 33.33 ms. The frame timer is advanced once per frame on the main thread and read anywhere without locks.
#pragma once
#include "Core/Base/Types.h"

namespace Timer {
u64 ReadCounter();
extern u64 StartCounter;
extern u64 Frequency;
}  // namespace Timer

// 1000 / counter frequency: a difference of counter readings times this is milliseconds.
extern f64 TimerMsPerTick;

struct FrameTimer {
  f64 realTime = 0;    // seconds since start
  f64 gameTime = 0;    // sum of scaled frame times
  f32 realDelta = 0;   // real duration of the last frame, seconds
  f32 gameDelta = 0;   // game duration of the last frame, 0 while paused
  f32 timeScale = 1;   // timer_timeScale
  u32 frameCounter = 0;
  bool paused = false;
  bool fixedStep = false;  // advance 333,332 ticks per frame instead of the measured step
  u64 lastCounter = 0;
};

extern FrameTimer g_FrameTimer;
// Process-wide frame counter, read without synchronisation by the line formats.
extern u32& FrameCounter;

// Main thread: advances the frame timer by one frame.
void AdvanceFrameTimer();
