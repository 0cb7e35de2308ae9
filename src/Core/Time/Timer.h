// Performance counter and time-stamp counter.
//
// The performance counter runs in 100-ns ticks (frequency 10,000,000, CLOCK_MONOTONIC underneath), so
// that a fixed frame step of 333,332 ticks is 33.33 ms. `TimerMsPerTick` turns a difference of two
// readings into milliseconds. The time-stamp counter's rate is measured once, over a 100 ms sleep, the
// first time it is asked for (or when start-up calls `CoreTimer::Calibrate`): nothing pays the 100 ms
// unasked.
//
// Threads: every function may be called from any thread; the calibration runs once (thread-safe).
#pragma once
#include "Core/Base/Types.h"

namespace Timer {
// Current performance-counter value in 100-ns ticks.
u64 ReadCounter();
// The counter value when the process started (the clock base).
extern u64 StartCounter;
extern u64 Frequency;
}  // namespace Timer

// 1000 / counter frequency: a difference of counter readings times this is milliseconds.
extern f64 TimerMsPerTick;

// Milliseconds since the clock base.
f64 ClockMilliseconds();

namespace CoreTimer {
// Raw time-stamp counter (the monotonic counter where the processor has none).
u64 ReadTicks();
// Milliseconds per time-stamp tick; measured on the first call.
f64 MsPerTick();
// Measures now, unless already done (start-up calls this so that later readers never wait).
void Calibrate();
// One measurement over the given sleep; MsPerTick keeps the first 100 ms one.
f64 Measure(u32 sleepMs);
}  // namespace CoreTimer
