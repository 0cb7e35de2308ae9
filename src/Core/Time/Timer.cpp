#include "Core/Time/Timer.h"

#include <sched.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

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

f64 ClockMilliseconds() { return static_cast<f64>(Timer::ReadCounter() - Timer::StartCounter) * TimerMsPerTick; }

namespace CoreTimer {

u64 ReadTicks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return Timer::ReadCounter();
#endif
}

f64 Measure(u32 sleepMs) {
  // Bound to the first processor so that both readings come from one counter; best effort, and the
  // thread's own affinity is put back afterwards. No priority change: that needs privileges here.
  cpu_set_t saved;
  bool restored = sched_getaffinity(0, sizeof(saved), &saved) == 0;
  if (restored) {
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    restored = sched_setaffinity(0, sizeof(first), &first) == 0;
  }
  u64 c0 = Timer::ReadCounter();
  u64 t0 = ReadTicks();
  timespec req{static_cast<time_t>(sleepMs / 1000), static_cast<long>(sleepMs % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0) {
  }
  u64 t1 = ReadTicks();
  u64 c1 = Timer::ReadCounter();
  if (restored) sched_setaffinity(0, sizeof(saved), &saved);

  f64 seconds = static_cast<f64>(c1 - c0) / static_cast<f64>(Timer::Frequency);
  f64 ticks = static_cast<f64>(t1 - t0);
  if (seconds <= 0 || ticks <= 0) return TimerMsPerTick;  // no usable counter: fall back to the 100-ns one
  return 1000.0 / (ticks / seconds);
}

f64 MsPerTick() {
  static const f64 rate = Measure(100);
  return rate;
}

void Calibrate() { (void)MsPerTick(); }

}  // namespace CoreTimer
