// The frame's check of the time spent waiting for the GPU. Main thread.
#pragma once
#include "Core/Base/Types.h"

inline constexpr f64 kGpuWaitReportSeconds = 0.5;

// A wait longer than half a second is worth a warning; half a second exactly is not.
inline bool GpuWaitTooLong(f64 seconds) { return seconds > kGpuWaitReportSeconds; }

// Runs `wait` (until the GPU has finished the submitted frames), timed with the performance counter;
// unless `skipReport`, a long wait logs "frame %d GPU wait time is too large (%.4f sec)". Returns the
// seconds waited.
f64 CheckGpuWaitTime(u32 frame, bool skipReport, void (*wait)(void* user), void* user);
