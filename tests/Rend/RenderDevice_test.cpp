// The render device's recording form: capabilities from the command line, the swap chain sized from the
// window, tearing only where the device presents in flip model, and the rendering thread's context.
#include <gtest/gtest.h>

#include <string>

#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Window.h"
#include "Rend/RenderDevice.h"

namespace Rend_RenderDevice_test {
namespace {

// The four cases cross the two switches: neither, each alone, and both in the opposite order. A
// switch that also changed the other capability, or depended on its place in the line, would fail
// one of them.
TEST(RenderDeviceCaps, CommandLineSwitchesTurnThemOff) {
  struct Case {
    const char* line;
    bool counters, flip;
  } cases[] = {
      {"Durnvale", true, true},
      {"Durnvale --disableGpuCounters", false, true},
      {"Durnvale --disableFlipSwapEffect", true, false},
      {"Durnvale --disableFlipSwapEffect --disableGpuCounters", false, false},
  };
  for (const Case& c : cases) {
    CommandLine::Init(StringView(c.line));
    const RenderDeviceCaps caps = ReadRenderDeviceCaps();
    EXPECT_EQ(caps.gpuTimingCounters, c.counters) << c.line;
    EXPECT_EQ(caps.flipModelPresent, c.flip) << c.line;
  }
  // The command line outlives the test, so a line without switches replaces the last case, which
  // had turned both capabilities off.
  CommandLine::Init(StringView("Durnvale"));
}

class SwapChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::Headless().Reset();
    NativeWindowDesc desc;
    // The last two values are a width and a height, not right and bottom edges: with the top at
    // 30, the test below still expects a height of 900, not 870.
    desc.clientRect = {0, 30, 1600, 900};
    window = DisplaySystem::Get().CreatePlatformWindow(desc);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The device goes first because its swap chain was made on this window.
    RenderDevice::Destroy();
    window->Release();
  }
  PlatformWindow* window = nullptr;
};

TEST_F(SwapChainTest, SizedFromTheClientAreaAndTearsOnlyInFlipModel) {
  RenderDeviceCaps caps;
  caps.flipModelPresent = false;
  RenderDevice* device = RenderDevice::Create(caps, GraphicsAdapterRecord());
  SwapChain* sc = device->CreateSwapChain(*window, true);
  EXPECT_EQ(sc->Width(), 1600u);
  EXPECT_EQ(sc->Height(), 900u);
  sc->SetSyncInterval(1, true);
  EXPECT_FALSE(sc->AllowTearing());  // no flip model: no tearing
  // The first device must go before the second is made. The creation count of 1 at the end shows
  // that counting starts again with the new device.
  RenderDevice::Destroy();

  device = RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
  sc = device->CreateSwapChain(*window, true);
  // The interval is limited: 4 is asked for and 2 is kept.
  sc->SetSyncInterval(4, true);
  EXPECT_EQ(sc->SyncInterval(), 2u);
  EXPECT_TRUE(sc->AllowTearing());
  EXPECT_EQ(device->SwapChainCreations(), 1u);
}

TEST_F(SwapChainTest, PresentFlipsTheBuffersAndRunsTheCallbacks) {
  RenderDevice* device = RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
  SwapChain* sc = device->CreateSwapChain(*window, false);
  // The callbacks are lambdas without captures, so they can reach the counter only because it is
  // static. It keeps its value between repeated runs and is therefore set to 0 again.
  static int calls;
  calls = 0;
  // The different weights tell the callbacks apart: one run of each gives 11, while a missing
  // second one would leave 1 and a doubled first one 12.
  sc->SetPresentCallbacks([](void*) { calls += 1; }, [](void*) { calls += 10; }, nullptr);
  const u32 first = sc->CurrentBuffer();
  sc->Present();
  EXPECT_NE(sc->CurrentBuffer(), first);
  EXPECT_FALSE(sc->CurrentBufferFlag());
  EXPECT_EQ(sc->PresentCount(), 1u);
  EXPECT_EQ(calls, 11);
}

TEST(RenderingThread, RunsTasksOnTheCallerAtOnce) {
  RenderingThread::ResetCounts();
  static u64 seen;
  seen = 0;
  // Each Acquire needs its Release: the depth is 1 between the two and back to 0 at the end.
  ASSERT_TRUE(RenderingThread::Acquire());
  EXPECT_EQ(RenderingThread::AcquiredDepth(), 1u);
  RenderingThread::Enqueue([](void*, u64 frame) { seen = frame; }, nullptr, 42);
  RenderingThread::Release();
  EXPECT_EQ(seen, 42u);
  EXPECT_EQ(RenderingThread::TasksRun(), 1u);
  EXPECT_EQ(RenderingThread::AcquiredDepth(), 0u);
}

// Pauses nest. After two pauses the first Resume leaves tasks 1 and 2 waiting, and the second runs
// them in the order they were queued. Task 3, queued with no pause left, runs inside Enqueue,
// which gives "123".
TEST(RenderingThread, APausedThreadHoldsTasksUntilTheLastResume) {
  RenderingThread::ResetCounts();
  static std::string order;
  order.clear();
  RenderingThread::Pause();
  RenderingThread::Pause();
  RenderingThread::Enqueue([](void*, u64 frame) { order += std::to_string(frame); }, nullptr, 1);
  RenderingThread::Enqueue([](void*, u64 frame) { order += std::to_string(frame); }, nullptr, 2);
  RenderingThread::Resume();
  EXPECT_EQ(order, "");
  EXPECT_TRUE(RenderingThread::Paused());
  RenderingThread::Resume();
  EXPECT_EQ(order, "12");
  EXPECT_FALSE(RenderingThread::Paused());
  RenderingThread::Enqueue([](void*, u64 frame) { order += std::to_string(frame); }, nullptr, 3);
  EXPECT_EQ(order, "123");
  EXPECT_EQ(RenderingThread::TasksRun(), 3u);
}

TEST(DeviceSteps, OnlyTheNewestAreKeptOldestFirst) {
  RenderDevice* device = RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
  // Clearing after Create drops the steps recorded so far, so the count below covers only what
  // this test does.
  ClearDeviceSteps();
  RenderingThread::Pause();
  RenderingThread::Resume();
  // The loop adds one step less than the capacity. With a capacity of 8, pause, resume and 7 waits
  // make 9 steps, so one is dropped and the resume becomes the oldest.
  for (u32 i = 0; i + 1 < kDeviceStepCapacity; ++i) device->WaitForGpuIdle();
  ASSERT_EQ(DeviceStepCount(), kDeviceStepCapacity);  // one step more than fits: the pause was cut
  EXPECT_EQ(DeviceStepAt(0).kind, static_cast<u32>(DEVICE_STEP_RESUME_RENDERING));
  EXPECT_EQ(DeviceStepAt(kDeviceStepCapacity - 1).kind, static_cast<u32>(DEVICE_STEP_GPU_IDLE));
  ClearDeviceSteps();
  EXPECT_EQ(DeviceStepCount(), 0u);
  RenderDevice::Destroy();
}

TEST(RenderVariables, VsyncStaysWithinItsModes) {
  // Another test in the same process may have set up the command system already, so it is
  // initialised only when needed.
  if (!CmdSystem::IsInitialized()) {
    CmdStringList::Clear();
    CmdSystem::Init();
  }
  CVar* v = CVar::Find(StringView("r_vsync"));
  // Compares addresses: the lookup by name must give the global variable itself.
  ASSERT_EQ(v, &r_vsync);
  EXPECT_STREQ(v->DefaultText(), "0");
  // The modified bit depends on what has been done to the variable so far, so it is masked out and
  // only the declared flags are compared.
  EXPECT_EQ(v->Flags() & ~CVAR_MODIFIED, static_cast<u32>(CVAR_SETA | CVAR_ARCHIVE));
  // A value out of range is accepted and limited, not refused: 7 is stored as 4.
  ASSERT_TRUE(v->SetString(StringView("7")));
  EXPECT_EQ(v->Int(), 4);
  // The variable is global, so the default is put back for later tests.
  v->ResetToDefault();
}

}  // namespace

namespace {

TEST(GraphicsAdapterRecord, TakenFromTheAdapter) {
  Platform::Headless().Reset();
  // The backend is reset before the adapters are enumerated again, so the record does not come
  // from a list an earlier test left.
  ReenumerateAdapters();
  GpuAdapterList::EnsureEnumerated();
  // Fatal on purpose, since the first adapter is dereferenced next.
  ASSERT_GT(GpuAdapterList::Count(), 0u);
  const GraphicsAdapterRecord record = MakeGraphicsAdapterRecord(*GpuAdapterList::At(0));
  EXPECT_EQ(record.description.View(), StringView("Headless Adapter"));
  EXPECT_EQ(record.driverVersion.View(), StringView("0.0"));
  EXPECT_EQ(record.featureLevel, static_cast<u32>(FEATURE_LEVEL_11_1));
  EXPECT_EQ(record.vendor, static_cast<u32>(ADAPTER_VENDOR_UNKNOWN));
}

}  // namespace
}  // namespace Rend_RenderDevice_test
