/*
 * Times a blocking callback and warns when it took too long; a null callback is skipped and gives
 * a time near zero.
 */
#include "Engine/App/GpuWait.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/Timer.h"

f64 CheckGpuWaitTime(u32 frame, bool skipReport, void (*wait)(void* user), void* user) {
  // While no main thread is recorded (id 0), any thread passes.
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  const u64 start = CoreTimer::ReadTicks();
  if (wait) wait(user);
  const f64 seconds = static_cast<f64>(CoreTimer::ReadTicks() - start) * CoreTimer::MsPerTick() * 0.001;
  if (!skipReport && GpuWaitTooLong(seconds))
    CORE_LOG(LOG_WARNING, "frame %d GPU wait time is too large (%.4f sec)", static_cast<i32>(frame), seconds);
  return seconds;
}
