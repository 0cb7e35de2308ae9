// The main loop's frame timer.
//
// One record advanced once per frame on the main thread (`AdvanceFrameTimer`, the first step of a loop
// turn, before the frame handler runs) and read from anywhere without locks. A negative step of the
// performance counter is logged (at most five times) and counted as one tick; the fixed-step mode
// advances exactly 333,332 counter ticks (33.33 ms) per frame whatever the clock says.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Time/Timer.h"

constexpr u64 kFixedStepTicks = 333332;
// Negative counter steps logged per process; later ones are only counted.
constexpr u32 kMaxNegativeStepLogs = 5;

struct FrameTimer {
  f64 realTime = 0;   // seconds since start
  f64 gameTime = 0;   // sum of scaled frame times
  f32 realDelta = 0;  // real duration of the last frame, seconds
  f32 gameDelta = 0;  // game duration of the last frame, 0 while paused
  f32 timeScale = 1;  // game clock speed; the console variable timer_timeScale will write it
  u32 frameCounter = 0;
  bool paused = false;
  bool fixedStep = false;  // advance 333,332 ticks per frame instead of the measured step
  u64 lastCounter = 0;     // counter reading of the previous step; 0 = the clock base
  u32 negativeSteps = 0;   // negative counter steps seen
};

extern FrameTimer g_FrameTimer;
// Process-wide frame counter, read without synchronisation by the line formats.
extern u32& FrameCounter;

// Main thread: advances the frame timer by one frame and refreshes the process clocks.
void AdvanceFrameTimer();
// One step of a frame timer to the given counter reading (what AdvanceFrameTimer does with the clock).
void AdvanceFrameTimerTo(FrameTimer& timer, u64 counter);
