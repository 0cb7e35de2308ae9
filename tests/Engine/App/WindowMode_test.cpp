// Window modes on the headless platform: switching and coming back, size limits, the saved keys (the
// top-most flag that is written must come back), placement checks, the top-most rule, and the swap
// chain that follows the window with the rendering thread paused around each change.
#include <gtest/gtest.h>

#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/VideoOutput.h"
#include "Core/Platform/Window.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/App/WindowMode.h"
#include "Rend/RenderDevice.h"

namespace Engine_App_WindowMode_test {
namespace {

// Works on a headless platform with two displays side by side, so placements and the top-most flag
// can be checked exactly. The state behind MainWindowModeState is shared between tests, and
// TearDown resets it.
class WindowModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    // Two displays side by side; the first has a task bar of 40 pixels at the top.
    VideoOutputDesc outputs[2];
    outputs[0].desktop = {0, 0, 1920, 1080};
    // The work area starts at y 40 and is 40 shorter, so its offset from the desktop is (0, 40); a
    // window coming back from borderless is expected to move by that.
    outputs[0].work = {0, 40, 1920, 1040};
    outputs[0].primary = true;
    outputs[1].desktop = {1920, 0, 2560, 1440};
    outputs[1].work = {1920, 0, 2560, 1440};
    DisplayMode mode{1920, 1080, 60, 1};
    Platform::Headless().SetOutputs(outputs, 2, &mode, 1);
    // Has to follow SetOutputs, or the layout above is not what gets enumerated.
    VideoOutput::Enumerate();
    NativeWindowDesc desc;
    desc.clientRect = {100, 140, 1600, 900};
    m_window = MainWindow::Create(desc);
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    m_window->Release();
    // The mode state outlives the window. Tests add listeners that point at their own locals, so
    // those must be gone before the next test switches modes.
    ResetMainWindowModeState();
  }
  bool TopMost() const { return Platform::Headless().IsTopMost(m_window->GetNativeHandle()); }
  ScreenRect Client() const {
    ScreenRect r;
    m_window->GetClientRect(r);
    return r;
  }
  MainWindow* m_window = nullptr;
};

TEST_F(WindowModeTest, BorderlessAndBackRestoresTheWindowedPlacement) {
  // The requested 1280x720 plays no part in borderless mode: the window takes the whole desktop
  // rectangle, task bar included.
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{1280, 720}, BorderlessFullscreen));
  ScreenRect r = Client();
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 1080);
  EXPECT_EQ(m_window->GetWindowMode(), static_cast<u32>(BorderlessFullscreen));
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{1280, 720}, Windowed));
  r = Client();
  EXPECT_EQ(r.width, 1600) << "the saved size wins over the request";
  EXPECT_EQ(r.height, 900);
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 140 + 40) << "moved by the work area's offset";
}

// Unlike coming back from borderless, a switch from windowed to windowed takes the requested size.
// Each side is held to its own limits: 100x50 grows to 640x480, and 10000 shrinks to 8192 either
// way.
TEST_F(WindowModeTest, WindowedSizesAreHeldToTheLimits) {
  const struct {
    i32 w, h;
    i32 ew, eh;
  } cases[] = {{10000, 10000, 8192, 8192}, {100, 50, 640, 480}, {1280, 720, 1280, 720}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{c.w, c.h}, Windowed));
    EXPECT_EQ(Client().width, c.ew) << c.w;
    EXPECT_EQ(Client().height, c.eh) << c.h;
  }
}

// The display is chosen by where the window is, not by which one is primary: x 2000 lies past
// 1920, where the second display begins.
TEST_F(WindowModeTest, ABorderlessSwitchFitsTheDisplayHoldingTheWindow) {
  m_window->SetClientRect({2000, 100, 800, 600}, 0);  // on the second display
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{}, BorderlessFullscreen));
  EXPECT_EQ(Client().x, 1920);
  EXPECT_EQ(Client().width, 2560);
  // Moved to the first display while borderless, the same switch re-fits it there.
  m_window->SetClientRect({0, 0, 500, 500}, 0);
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{}, BorderlessFullscreen));
  EXPECT_EQ(Client().width, 1920);
}

TEST_F(WindowModeTest, ASwitchFromAModeChangeListenerIsRefused) {
  struct Seen {
    int calls = 0;
    // Starts as true, so false at the end shows both that the listener ran and that the inner
    // switch was refused. A call count of 1 means the refused switch did not notify again.
    bool nested = true;
  } seen;
  MainWindowModeState().onModeChanged.Add(
      [](void* user, MainWindow* window) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->nested = ChangeMode(*window, DeviceMode{800, 600}, Windowed);
      },
      &seen);
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{}, BorderlessFullscreen));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_FALSE(seen.nested);
  EXPECT_EQ(m_window->GetWindowMode(), static_cast<u32>(BorderlessFullscreen));
}

TEST_F(WindowModeTest, SavedKeysRoundTrip) {
  struct Case {
    const char* xml;
    // In the rows 0 is Windowed and 1 is BorderlessFullscreen. A name the reader does not know,
    // Fullscreen here, gives UnknownWindowMode instead of falling back to Windowed.
    u32 mode;
    bool disableTopMost, maximized;
    i32 x, y;
    u32 w, h;
  };
  const i32 caption = MainWindow::CaptionHeight();
  const Case cases[] = {
      {"<MainWindow/>", Windowed, false, false, 0, caption, 1024, 768},
      {"<MainWindow WindowMode='BorderlessFullscreen'/>", 1, false, false, 0, caption, 1024, 768},
      {"<MainWindow WindowMode='Fullscreen'/>", UnknownWindowMode, false, false, 0, caption, 1024, 768},
      {"<MainWindow DisableTopMost='yes'/>", 0, true, false, 0, caption, 1024, 768},
      // The key the writer uses is read too, so the flag survives a run.
      {"<MainWindow TopMost='true'/>", 0, true, false, 0, caption, 1024, 768},
      {"<MainWindow><PreFullscreen IsMaximized='1'><ClientRect X='5' Y='6' Width='700' Height='500'/>"
       "</PreFullscreen></MainWindow>",
       0, false, true, 5, 6, 700, 500},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(c.xml, std::strlen(c.xml)));
    WindowModeSettings s;
    ReadWindowModeSettings(s, doc.Child("MainWindow"));
    EXPECT_EQ(s.mode, c.mode) << c.xml;
    EXPECT_EQ(s.disableTopMost, c.disableTopMost) << c.xml;
    EXPECT_EQ(s.maximized, c.maximized) << c.xml;
    EXPECT_EQ(s.clientRect.x, c.x) << c.xml;
    EXPECT_EQ(s.clientRect.y, c.y) << c.xml;
    EXPECT_EQ(s.clientRect.width, static_cast<i32>(c.w)) << c.xml;
    EXPECT_EQ(s.clientRect.height, static_cast<i32>(c.h)) << c.xml;

    XmlDocument out;
    WriteWindowModeSettings(s, out.CreateRoot("MainWindow"));
    WindowModeSettings back;
    ReadWindowModeSettings(back, out.Child("MainWindow"));
    EXPECT_EQ(back.disableTopMost, s.disableTopMost) << c.xml;
    EXPECT_EQ(back.maximized, s.maximized) << c.xml;
    EXPECT_EQ(back.clientRect.x, s.clientRect.x);
    EXPECT_EQ(back.clientRect.width, s.clientRect.width);
    EXPECT_EQ(std::string(out.Child("MainWindow").GetAttribute("WindowMode")), WindowModeName(s.mode));
    // The written TopMost attribute carries the disable flag: it is there exactly when
    // disableTopMost is set and absent otherwise.
    EXPECT_EQ(out.Child("MainWindow").HasAttribute("TopMost"), s.disableTopMost);
  }
}

// A usable placement has a known mode, the centre of its rectangle on a display and, unless that
// test is skipped, its caption on one too.
TEST_F(WindowModeTest, PlacementIsUsableOnlyOnADisplay) {
  const i32 caption = MainWindow::CaptionHeight();
  struct Case {
    WindowModeSettings s;
    bool usable;
  };
  // Width and height stay at the defaults, taken here as 1024x768. With x 3000 the centre is 3000
  // + 512 = 3512, on the second display. With y -374 it is -374 + 384 = 10, just on the first,
  // while the caption lies above -374 and so off it.
  auto make = [](i32 x, i32 y, u32 mode) {
    WindowModeSettings s;
    s.clientRect.x = x;
    s.clientRect.y = y;
    s.mode = mode;
    return s;
  };
  const Case cases[] = {
      {make(100, 100, 0), true},
      {make(3000, 100, 1), true},    // second display
      {make(-5000, 100, 0), false},  // centre off every display
      {make(100, 100, UnknownWindowMode), false},
      {make(100, -1000, 0), false},          // centre above the displays
      {make(100, -768 / 2 + 10, 0), false},  // centre on a display but the caption above every display
      {make(100, caption, 0), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPlacementUsable(c.s), c.usable) << c.s.clientRect.x << "," << c.s.clientRect.y;
  EXPECT_TRUE(IsPlacementUsable(make(100, -768 / 2 + 10, 0), true)) << "the caption test can be skipped";
}

// The first row meets all the conditions and each of the next three breaks just one, so a wrong
// result points at its condition.
TEST_F(WindowModeTest, TopMostOnlyWhenActiveBorderlessAndNotSuppressed) {
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{}, BorderlessFullscreen));
  const struct {
    bool active, disable, suppress;
    bool topMost;
  } cases[] = {
      {true, false, false, true},
      {false, false, false, false},
      {true, true, false, false},
      {true, false, true, false},
  };
  for (const auto& c : cases) {
    MainWindowModeState().disableTopMost = c.disable;
    MainWindowModeState().suppressTopMost = c.suppress;
    UpdateTopMost(*m_window, c.active);
    EXPECT_EQ(TopMost(), c.topMost) << c.active << c.disable << c.suppress;
  }
  MainWindowModeState().disableTopMost = MainWindowModeState().suppressTopMost = false;
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{800, 600}, Windowed));
  UpdateTopMost(*m_window, true);
  EXPECT_FALSE(TopMost()) << "never in a window";
}

TEST_F(WindowModeTest, RestoringASavedBorderlessPlacement) {
  WindowModeSettings s;
  s.mode = BorderlessFullscreen;
  // The centre is at x 2100 + 500 = 2600, on the second display, so borderless fills that one from
  // 1920 on.
  s.clientRect = {2100, 200, 1000, 700};
  s.disableTopMost = true;
  ASSERT_TRUE(RestoreWindowPlacement(*m_window, s));
  EXPECT_EQ(Client().x, 1920);
  EXPECT_EQ(Client().width, 2560);
  EXPECT_TRUE(MainWindowModeState().disableTopMost);
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{}, Windowed));
  EXPECT_EQ(Client().width, 1000) << "the settings' windowed rectangle is where the window returns to";
  // The second display's work area starts at its own corner, so the offset is 0 and x stays 2100.
  EXPECT_EQ(Client().x, 2100);
  // The centre moves to -9000 + 500 = -8500, off both displays, and the restore is refused.
  s.clientRect.x = -9000;
  EXPECT_FALSE(RestoreWindowPlacement(*m_window, s));
}

// The device's account of its steps since the last clear, as text: "pause", "resume", "idle",
// "create WxH", "resize WxH", "destroy".
std::string Steps() {
  std::string out;
  for (u32 i = 0; i < DeviceStepCount(); ++i) {
    const DeviceStep step = DeviceStepAt(i);
    // No separator goes before the first step, so an empty account gives an empty string, which
    // the size-change rows compare against.
    if (!out.empty()) out += ", ";
    switch (step.kind) {
      case DEVICE_STEP_PAUSE_RENDERING: out += "pause"; break;
      case DEVICE_STEP_RESUME_RENDERING: out += "resume"; break;
      case DEVICE_STEP_GPU_IDLE: out += "idle"; break;
      case DEVICE_STEP_CREATE_SWAP_CHAIN:
        out += "create " + std::to_string(step.width) + "x" + std::to_string(step.height);
        break;
      case DEVICE_STEP_RESIZE_SWAP_CHAIN:
        out += "resize " + std::to_string(step.width) + "x" + std::to_string(step.height);
        break;
      case DEVICE_STEP_DESTROY_SWAP_CHAIN: out += "destroy"; break;
      // An unlisted kind shows up as a question mark and fails the comparison instead of vanishing
      // from it.
      default: out += "?"; break;
    }
  }
  return out;
}

class WindowSwapChainTest : public WindowModeTest {
 protected:
  void SetUp() override {
    // The window must exist before the swap chain made for it. The steps are cleared last, so that
    // the creation here does not show up in a test's account.
    WindowModeTest::SetUp();
    RenderingThread::ResetCounts();
    RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
    m_swapChain = CreateWindowSwapChain(*m_window);
    ASSERT_NE(m_swapChain, nullptr);
    ClearDeviceSteps();
  }
  void TearDown() override {
    RenderDevice::Destroy();
    ClearDeviceSteps();
    RenderingThread::ResetCounts();
    WindowModeTest::TearDown();
  }
  SwapChain* m_swapChain = nullptr;
};

TEST_F(WindowSwapChainTest, AModeChangeResizesTheSwapChainWithRenderingPaused) {
  // A frame handed to the rendering thread while the mode changes waits for the change to end.
  static std::string seen;
  seen.clear();
  MainWindowModeState().onModeChanged.Add(
      [](void*, MainWindow*) {
        // Queued before the listener writes its own text, yet expected after it: were the frame
        // run at once, seen would start with "frame". It waits until rendering resumes.
        RenderingThread::Enqueue([](void*, u64) { seen += "frame"; }, nullptr, 1);
        seen += RenderingThread::Paused() ? "listener(paused) " : "listener(running) ";
      },
      this);
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{1280, 720}, BorderlessFullscreen));
  // Pauses nest. The outer pair belongs to the mode change, as the size-keeping switch below shows
  // with its single pair; the inner one wraps the resize. The GPU is made idle before the swap
  // chain is resized.
  EXPECT_EQ(Steps(), "pause, pause, idle, resize 1920x1080, resume, resume");
  EXPECT_EQ(m_swapChain->Width(), 1920u);
  EXPECT_EQ(m_swapChain->Height(), 1080u);
  EXPECT_EQ(seen, "listener(paused) frame");
  EXPECT_FALSE(RenderingThread::Paused());

  ClearDeviceSteps();
  seen.clear();
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{1280, 720}, Windowed));
  EXPECT_EQ(Steps(), "pause, pause, idle, resize 1600x900, resume, resume");
  EXPECT_EQ(m_swapChain->Width(), 1600u);
  EXPECT_EQ(m_swapChain->Height(), 900u);
  EXPECT_EQ(RenderDevice::Get()->SwapChainCreations(), 1u) << "the flip model did not change: no new swap chain";

  // A switch that keeps the size pauses and resumes, and touches nothing else.
  ClearDeviceSteps();
  ASSERT_TRUE(ChangeMode(*m_window, DeviceMode{1600, 900}, Windowed));
  EXPECT_EQ(Steps(), "pause, resume");
}

// In the last row 1024x768 differs from the swap chain's 1600x900, so only the minimized state can
// be what stops the resize.
TEST_F(WindowSwapChainTest, ASizeChangeFollowsTheClientAreaUnlessMinimized) {
  struct Case {
    ShowState show;
    i32 width, height;
    bool resized;
    const char* steps;
  } cases[] = {
      {ShowState::Normal, 1280, 720, true, "pause, idle, resize 1280x720, resume"},
      {ShowState::Normal, 1600, 900, false, ""},  // already that size
      {ShowState::Minimized, 1024, 768, false, ""},
  };
  for (const Case& c : cases) {
    m_window->Reshape({0, 0, c.width, c.height}, RESHAPE_SIZE_ONLY);
    m_window->PlatformWindow::SetShowState(c.show);
    // Puts the swap chain at a known size whatever the reshape did to it; the clearing after it
    // drops this step from the account.
    m_swapChain->Resize(1600, 900);
    ClearDeviceSteps();
    EXPECT_EQ(SyncSwapChainToClient(*m_window), c.resized) << c.width;
    EXPECT_EQ(Steps(), c.steps) << c.width;
    EXPECT_EQ(m_swapChain->Width(), c.resized ? static_cast<u32>(c.width) : 1600u) << c.width;
    m_window->PlatformWindow::SetShowState(ShowState::Normal);
  }
}

TEST_F(WindowSwapChainTest, ARecreatedSwapChainKeepsItsPresentSettings) {
  static int presents;
  presents = 0;
  m_swapChain->SetSyncInterval(2, true);
  m_swapChain->SetPresentCallbacks([](void*) { ++presents; }, nullptr, nullptr);
  // The old swap chain is destroyed before the new one is created, as the steps show, so
  // m_swapChain must not be used after this call.
  SwapChain* fresh = RecreateWindowSwapChain(*m_window);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Steps(), "pause, idle, destroy, create 1600x900, resume");
  EXPECT_EQ(fresh->SyncInterval(), 2u);
  EXPECT_TRUE(fresh->AllowTearing());
  EXPECT_TRUE(fresh->FlipModel());
  fresh->Present();
  // Counted through the callback set on the old swap chain, so it was carried over to the new one.
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(fresh->PresentCount(), 1u) << "present statistics start again";
}

}  // namespace
}  // namespace Engine_App_WindowMode_test
