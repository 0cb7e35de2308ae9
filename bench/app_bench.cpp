// One frame of the client's main loop with nothing loaded (platform events, posted events, the frame
// event through the game application's frame handler with its frame jobs, no frame cap) against a bare
// loop that only polls the platform's event queue, in the same run. Allocations are counted per frame:
// the engine's global heap and every operator new. The client's frame over its real window and renderer
// services is measured beside them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Frame/FrameStep.h"
#include "Core/Memory/GlobalHeap.h"
#include "CountingNew.h"
#include "Core/Platform/PlatformEvents.h"
#include "Game/App/ClientAppServices.h"
#include "Game/App/GameApp.h"


namespace {

void Start() {
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  g_FrameCapSettings.maxFps = 0;
  // As in the program: the services keep no log of their calls.
  GetAppServices().SetRecording(false);
}

void ReportAllocations(benchmark::State& state, u64 heapBefore, u64 newsBefore) {
  const u64 heap = GlobalMemoryHeap::Totals().allocCount - heapBefore;
  const u64 news = countingnew::Count() - newsBefore;
  state.counters["heap_allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(heap), benchmark::Counter::kAvgIterations);
  state.counters["new_per_frame"] = benchmark::Counter(static_cast<double>(news), benchmark::Counter::kAvgIterations);
}

void BM_BarePlatformPoll(benchmark::State& state) {
  Start();
  EventDispatcher& dispatcher = EventDispatcher::Instance();
  const u64 heap = GlobalMemoryHeap::Totals().allocCount, news = countingnew::Count();
  for (auto _ : state) PollPlatformEvents(dispatcher);
  ReportAllocations(state, heap, news);
}
BENCHMARK(BM_BarePlatformPoll);

void BM_EmptyMainLoopFrame(benchmark::State& state) {
  Start();
  GameApp app;
  app.Visibility().Start();
  MarkFrameStart();
  for (int i = 0; i < 10; ++i) RunFrame();  // the first frames settle the mode switch and the buffers
  const u64 heap = GlobalMemoryHeap::Totals().allocCount, news = countingnew::Count();
  for (auto _ : state) RunFrame();
  ReportAllocations(state, heap, news);
  app.Visibility().Stop();
}
BENCHMARK(BM_EmptyMainLoopFrame);

// The same frame over the client's real services: a headless window, the recording renderer, the
// presentation and the main view's composition into the swap chain.
void BM_ClientMainLoopFrame(benchmark::State& state) {
  Start();
  // The window's placement file goes to a folder of its own.
  char user[] = "/tmp/durn_app_bench_XXXXXX";
  if (!mkdtemp(user)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("DURNVALE_USER_DIR", user, 1);
  Platform::InitUserPaths();
  {
    ClientAppServices services;
    services.SetRecording(false);
    SetAppServices(&services);
    GameApp app;
    if (!app.InitGraphicsAdapter(GraphicsAdapterOptions{}) || !app.InitRenderer(RendererParams{})) {
      state.SkipWithError("the renderer stage did not start");
    } else {
      app.EndLoadingScreen();
      app.Visibility().Start();
      MarkFrameStart();
      for (int i = 0; i < 10; ++i) RunFrame();
      const u64 heap = GlobalMemoryHeap::Totals().allocCount, news = countingnew::Count();
      for (auto _ : state) RunFrame();
      ReportAllocations(state, heap, news);
      app.Visibility().Stop();
    }
    app.ShutdownRenderer();
    SetAppServices(nullptr);
  }
  unlink((std::string(user) + "/windows.xml").c_str());
  rmdir(user);
  unsetenv("DURNVALE_USER_DIR");
}
BENCHMARK(BM_ClientMainLoopFrame);

}  // namespace

BENCHMARK_MAIN();
