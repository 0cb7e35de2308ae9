/*
 * Runs one turn of the main loop and stretches it to the capped length. PlanFrameCap only
 * calculates, ApplyFrameCap carries the plan out through the clock it is given, and RunFrame keeps
 * the returned time as the start of the next frame. The hook, the clock and the frame start are
 * plain shared variables without a lock.
 */
#include "Core/Frame/FrameStep.h"

#include <sched.h>
#include <time.h>

#include <cmath>

#include "Core/Events/EventDispatcher.h"
#include "Core/Futures/PromiseCompletion.h"
#include "Core/Platform/PlatformEvents.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"

FrameCapSettings g_FrameCapSettings;

namespace {
f64 RealNowMs(void*) { return static_cast<f64>(Timer::ReadCounter()) * TimerMsPerTick; }

void RealSleepMs(void*, u32 ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal can end nanosleep early; it then writes the time left into ts, so the next turn
  // sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void RealYield(void*) { sched_yield(); }

const FrameCapClock kRealClock{RealNowMs, RealSleepMs, RealYield, nullptr};
const FrameCapClock* g_clock = &kRealClock;

struct Hook {
  void (*fn)(void*) = nullptr;
  void* user = nullptr;
} g_memoryHook;

bool g_haveFrameStart = false;
f64 g_frameStartMs = 0;

constexpr f64 kSleepMarginMs = 2.0;
constexpr f64 kSleepThresholdMs = 3.0;
}  // namespace

const FrameCapClock& RealFrameCapClock() { return kRealClock; }

void SetFrameCapClock(const FrameCapClock* clock) {
  g_clock = clock ? clock : &kRealClock;
  // A start time read from the old clock means nothing on the new one, so the next RunFrame marks
  // a fresh start.
  g_haveFrameStart = false;
}

FrameCapPlan PlanFrameCap(const FrameCapSettings& settings, f64 frameStartMs, f64 nowMs) {
  FrameCapPlan plan;
  // NaN and negative caps mean no cap.
  if (!(settings.maxFps > 0.0f)) return plan;
  // At 50 fps a frame that started at 100 ms has its target at 120. If it is now 110, 10 ms
  // remain: the precise limiter sleeps 8 and yields until 120, the other one sleeps 10.
  plan.targetMs = frameStartMs + 1000.0 / static_cast<f64>(settings.maxFps);
  f64 remaining = plan.targetMs - nowMs;
  if (!(remaining > 0.0)) return plan;
  plan.wait = true;
  if (settings.preciseFpsLimiter) {
    if (remaining > kSleepThresholdMs) plan.sleepMs = static_cast<u32>(remaining - kSleepMarginMs);
    plan.yieldUntilTarget = true;
  } else {
    plan.sleepMs = static_cast<u32>(std::ceil(remaining));
  }
  return plan;
}

f64 ApplyFrameCap(const FrameCapSettings& settings, f64 frameStartMs, const FrameCapClock& clock) {
  f64 now = clock.nowMs(clock.user);
  FrameCapPlan plan = PlanFrameCap(settings, frameStartMs, now);
  if (!plan.wait) return now;
  if (plan.sleepMs > 0) {
    // The frame's work is done: the workers need not wait awake for a loop until the next frame.
    TaskGraph::Rest();
    clock.sleepMs(clock.user, plan.sleepMs);
    now = clock.nowMs(clock.user);
  }
  if (plan.yieldUntilTarget) {
    while (now < plan.targetMs) {
      clock.yield(clock.user);
      now = clock.nowMs(clock.user);
    }
  }
  return now;
}

void SetFrameMemoryDiagnosticsHook(void (*fn)(void*), void* user) { g_memoryHook = {fn, user}; }

void MarkFrameStart() {
  g_frameStartMs = g_clock->nowMs(g_clock->user);
  g_haveFrameStart = true;
}

void RunFrame() {
  if (!g_haveFrameStart) MarkFrameStart();
  EventDispatcher& dispatcher = EventDispatcher::Instance();

  AdvanceFrameTimer();
  PollPlatformEvents(dispatcher);
  dispatcher.DispatchPosted();
  dispatcher.Dispatch(Event(EVENT_FRAME));
  // Results that other threads produced during the frame reach their continuations here.
  PromiseCompletion::Run();
  if (g_memoryHook.fn) g_memoryHook.fn(g_memoryHook.user);

  // A late frame is not made up for: the next one is measured from the time really reached, not
  // from the target.
  g_frameStartMs = ApplyFrameCap(g_FrameCapSettings, g_frameStartMs, *g_clock);
}
