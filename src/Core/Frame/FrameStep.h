// The main loop's frame step and its frame cap.
//
// `RunFrame` is one turn of the main loop, in this order: (1) advance the frame timer; (2) take this
// frame's window and input events from the platform layer and dispatch them at once; (3) swap the posted
// event vectors and dispatch what was posted during the previous frame; (4) dispatch the frame event
// (type 1), then the promise-completion step (results posted by other threads); (5) the memory
// diagnostics hook; (6) the frame cap. Main thread only.
//
// Frame cap: with `maxFps` > 0 a frame lasts at least 1000 / maxFps ms, measured from the end of the
// previous frame's cap. With `preciseFpsLimiter` it sleeps the remaining time less 2 ms when more than
// 3 ms remain, then yields until the time is reached; otherwise it sleeps the remaining time rounded up
// to whole milliseconds.
#pragma once
#include "Core/Base/Types.h"

// Driven by the console variables `cl_maxFps` and `cl_preciseFpsLimiter` once they exist.
struct FrameCapSettings {
  f32 maxFps = 0.0f;          // cl_maxFps, frames per second; 0 = no cap
  i32 preciseFpsLimiter = 1;  // cl_preciseFpsLimiter
};
extern FrameCapSettings g_FrameCapSettings;

// The clock the cap reads and the waits it makes; tests install a fake one.
struct FrameCapClock {
  f64 (*nowMs)(void* user) = nullptr;
  void (*sleepMs)(void* user, u32 ms) = nullptr;
  void (*yield)(void* user) = nullptr;
  void* user = nullptr;
};
// The performance counter, nanosleep and sched_yield.
const FrameCapClock& RealFrameCapClock();
// Null restores the real clock.
void SetFrameCapClock(const FrameCapClock* clock);

struct FrameCapPlan {
  bool wait = false;  // false: the frame already took long enough (or no cap)
  f64 targetMs = 0;   // when the frame may end
  u32 sleepMs = 0;    // one sleep before the yield loop
  bool yieldUntilTarget = false;
};
// What the cap does for a frame that started at frameStartMs when it is now nowMs.
FrameCapPlan PlanFrameCap(const FrameCapSettings& settings, f64 frameStartMs, f64 nowMs);
// Waits as planned; returns the clock's time afterwards (the start of the next frame).
f64 ApplyFrameCap(const FrameCapSettings& settings, f64 frameStartMs, const FrameCapClock& clock);

// Called in step 5; the memory side installs its diagnostics (and the artificial out-of-memory trigger).
void SetFrameMemoryDiagnosticsHook(void (*fn)(void* user), void* user);
// Puts back the memory side's own diagnostics (installed before the entry point) after a replacement.
void InstallFrameMemoryDiagnostics();

void RunFrame();
// Makes the next frame's cap measure from now (the main loop calls it before its first frame).
void MarkFrameStart();
