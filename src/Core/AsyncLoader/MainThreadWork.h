// The main-thread work pump: five queues of jobs that must run on the main thread, served by
// `MainThreadWork::Run` from the frame and from blocking waits.
//
// Queues, served first to last: 0 loader completions (queued reads with kAsyncReadOnMainThread), 1
// decompression results (the same for compressed archive data), 2-4 other main-thread jobs (high,
// normal, low). Also reached as AsyncLoader::PumpOnMainThread, RunMainThreadWork and
// TaskGraph::HelpWhileWaiting. Post may be called on any thread; the queue does not touch a job
// after its Run, which owns it from then on.
#pragma once
#include "Core/Base/Types.h"

class MainThreadJob {
 public:
  virtual ~MainThreadJob() = default;
  virtual void Run() = 0;
  MainThreadJob* nextMainThreadJob = nullptr;  // queue link
};

namespace MainThreadWork {
constexpr u32 kQueueCount = 5;
enum Queue : u32 {
  kLoaderCompletions = 0,
  kDecompressionResults = 1,
  kHighJobs = 2,
  kNormalJobs = 3,
  kLowJobs = 4,
};

void Post(u32 queue, MainThreadJob* job);
// On the main thread: runs jobs of the first non-empty queue, at least one and then more while
// `seconds` have not passed; other threads run nothing. True while any queue still holds work.
bool Run(double seconds);
bool HasWork();
// Main thread: runs every job of one queue, including jobs posted meanwhile. Returns the number run.
u32 Drain(u32 queue);
}  // namespace MainThreadWork

namespace AsyncLoader {
inline bool PumpOnMainThread(double seconds) { return MainThreadWork::Run(seconds); }
}  // namespace AsyncLoader
inline bool RunMainThreadWork(double seconds) { return MainThreadWork::Run(seconds); }

// The per-frame hook the engine installs (may be absent); called by the engine frame and by blocking
// waits on the main thread.
class EngineUpdateHook {
 public:
  virtual void Pump() = 0;
  static EngineUpdateHook* installed;
  // Calls the installed hook, if any.
  static void PumpInstalled() {
    if (installed) installed->Pump();
  }

 protected:
  ~EngineUpdateHook() = default;
};
