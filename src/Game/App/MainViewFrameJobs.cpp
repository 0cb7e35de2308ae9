// The main view's frame-job list (see MainViewFrameJobs.h).
#include "Game/App/MainViewFrameJobs.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Threading/ThreadRecord.h"

namespace {
struct Entry {
  MainViewFrameJob* job = nullptr;
  u32 order = 0;
};
Vector<Entry> s_waiting;
Vector<Entry> s_begun;
AppInterfaceSwitches s_switches;
}  // namespace

AppInterfaceSwitches& AppInterfaceDrawing() { return s_switches; }

namespace MainViewFrameJobs {
void Add(MainViewFrameJob* job, u32 order) {
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  if (job) s_waiting.PushBack(Entry{job, order});
}

void BeginFrame(MainView& view) {
  if (s_waiting.Empty()) return;
  std::stable_sort(s_waiting.begin(), s_waiting.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  for (const Entry& e : s_waiting) {
    e.job->Begin(view);
    s_begun.PushBack(e);
  }
  s_waiting.Clear();
}

void ExecuteRendered(MainView& view) {
  if (s_begun.Empty()) return;
  // A job's execute may add jobs for the next frame; they go to the waiting list.
  Vector<Entry> begun;
  begun.Swap(s_begun);
  for (const Entry& e : begun) e.job->Execute(view);
}

u32 Waiting() { return s_waiting.Size(); }
u32 Begun() { return s_begun.Size(); }
void Clear() {
  s_waiting.Clear();
  s_begun.Clear();
}
}  // namespace MainViewFrameJobs
