// The main window's bridge: the top-most rule, the loading mark, activation and focus, cursor capture,
// closing, the per-frame event buffer and network suspend.
#include <gtest/gtest.h>

#include "Core/Events/EventDispatcher.h"
#include "Game/GameTestSupport.h"

namespace Game_Window_MainWindowBridge_test {
namespace {

// Drives a MainWindowHost through the headless platform: a test raises focus, close, pointer or
// network events and then checks what reached the window, the render device and the hooks. The
// fixture supplies host, recorder and Open(). Hooks that a test replaces start from
// recorder.Hooks() and are set before Open(), so the other recording entries stay in place. The
// replacing lambdas capture nothing and report through function statics, which outlive a test and
// are therefore reset before use.
NativeWindowHandle Native(MainWindowHost& host) { return host.Window()->GetNativeHandle(); }

// Rows are filled by position: five inputs, then the expected result. The first row allows
// top-most and each later row changes one input of it, so a failing row points at one condition.
struct TopMostCase {
  bool active, borderless, loading, disabled, debugger;
  bool topMost;
};

TEST_F(WindowFixture, TopMostOnlyWhenActiveBorderlessAndNothingHoldsItBack) {
  const TopMostCase cases[] = {
      {true, true, false, false, false, true},   {false, true, false, false, false, false},
      {true, false, false, false, false, false}, {true, true, true, false, false, false},
      {true, true, false, true, false, false},   {true, true, false, false, true, false},
  };
  Open();
  // One window serves all rows, so each row sets all five inputs again. The sixth row, for
  // example, has to clear the disabled flag that the fifth one set.
  for (const TopMostCase& c : cases) {
    Platform::Headless().SetDebuggerAttached(c.debugger ? 1 : 0);
    MainWindowModeState().disableTopMost = c.disabled;
    // Borderless is requested as 0 × 0, which leaves the size to the display; a framed window
    // needs a size of its own.
    host->ChangeMode(c.borderless ? 0 : 1280, c.borderless ? 0 : 720, c.borderless ? BorderlessFullscreen : Windowed);
    Platform::Headless().RaiseFocus(Native(*host), c.active);
    // The mark comes last on purpose: in the fourth row everything else already allows top-most,
    // so raising the mark alone has to take it away.
    host->SetLoadingMark(c.loading);
    EXPECT_EQ(host->LoadingMark(), c.loading);
    EXPECT_EQ(Platform::Headless().IsTopMost(Native(*host)), c.topMost)
        << "active " << c.active << " borderless " << c.borderless << " loading " << c.loading << " disabled "
        << c.disabled << " debugger " << c.debugger;
  }
  // The override belongs to the headless platform and not to the host, so the 0 or 1 forced in the
  // loop is not left standing for later tests.
  Platform::Headless().SetDebuggerAttached(-1);
}

struct QuitListener : IEventListener {
  std::vector<u32> codes;
  void OnEvent(const Event& e) override {
    if (e.Type() == EVENT_QUIT) codes.push_back(e.Payload());
  }
};

TEST_F(WindowFixture, ClosingTheWindowQuitsWithCodeZeroNextFrame) {
  Open();
  QuitListener quit;
  EventDispatcher::Instance().Subscribe(&quit, EVENT_QUIT);
  Platform::Headless().RaiseCloseRequested(Native(*host));
  EXPECT_TRUE(quit.codes.empty());  // posted, not dispatched
  EventDispatcher::Instance().DispatchPosted();
  // The braces make a list with one element of value 0, not a vector of size 0: exactly one quit
  // is expected, and its code is 0.
  EXPECT_EQ(quit.codes, std::vector<u32>{0});
  // The dispatcher was given a pointer to a local, so the listener must be removed before quit
  // goes out of scope.
  EventDispatcher::Instance().Unsubscribe(&quit);
}

// The cursor is captured first so that the focus loss has something to undo. Regaining focus must
// bring the capture back without another SetEffectiveCursorFree() call.
TEST_F(WindowFixture, LosingAndRegainingFocusResetsTheKeys) {
  Open();
  host->SetInputListenerSubscribed(true);
  host->SetEffectiveCursorFree(false);
  Platform::Headless().RaiseFocus(Native(*host), false);
  EXPECT_TRUE(PlatformLayer::Get().IsCursorVisible());
  ScreenRect clip;
  EXPECT_FALSE(Platform::Headless().GetCursorClip(clip));
  Platform::Headless().RaiseFocus(Native(*host), true);
  EXPECT_EQ(recorder.keyResets, (std::vector<bool>{false, true}));
  // Regained with a captured cursor: hidden and held in the client area.
  EXPECT_FALSE(PlatformLayer::Get().IsCursorVisible());
  // clip means something only when a clip is set, so the test stops here if there is none.
  ASSERT_TRUE(Platform::Headless().GetCursorClip(clip));
  EXPECT_EQ(clip, Client());
}

TEST_F(WindowFixture, CursorStateAppliesOnlyToAnActiveWindow) {
  Open();
  Platform::Headless().RaiseFocus(Native(*host), false);
  // The capture is requested while the window is inactive, so the cursor has to stay visible.
  host->ApplyCursorState(false, true);
  EXPECT_TRUE(PlatformLayer::Get().IsCursorVisible());
  Platform::Headless().RaiseFocus(Native(*host), true);
  host->ApplyCursorState(false, false);
  EXPECT_FALSE(PlatformLayer::Get().IsCursorVisible());
  host->ApplyCursorState(true, false);
  EXPECT_TRUE(PlatformLayer::Get().IsCursorVisible());
  ScreenRect clip;
  EXPECT_FALSE(Platform::Headless().GetCursorClip(clip));
}

TEST_F(WindowFixture, RestoredWindowFreesACapturedCursor) {
  Open();
  // The defaults are the opposite of what the callback should receive (free true, nested false),
  // so a callback that never runs cannot pass the checks.
  struct Seen {
    int calls = 0;
    bool free = false, nested = true;
  } seen;
  host->SetCursorFreeRequest(
      [](void* u, bool free, bool nested) {
        Seen* s = static_cast<Seen*>(u);
        ++s->calls, s->free = free, s->nested = nested;
      },
      &seen);
  host->SetEffectiveCursorFree(false);
  // Calls the host directly instead of raising a focus event. With the cursor captured just
  // before, it must set the restore mark and ask exactly once for a free cursor.
  host->OnActivationChange(2);
  EXPECT_TRUE(host->RestoreMarked());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.free);
  EXPECT_FALSE(seen.nested);
}

TEST_F(WindowFixture, InputBeyondTheFramesBufferIsDropped) {
  Open();
  // Drops whatever opening the window queued, so that the count below comes from the injected
  // keys.
  PlatformEvents::Clear();
  // The final check can hold only while 300 is at least kCapacity; a larger buffer needs more
  // events here.
  for (u32 i = 0; i < 300; ++i) {
    Event key(EVENT_KEY_DOWN);
    key.SetU16(EventField::kCode, static_cast<u16>(i % 100));
    // Injection has to succeed for all 300 keys, even those past the limit: the loss shows only in
    // the count after PumpMessages().
    ASSERT_TRUE(Platform::Headless().InjectEvent(Native(*host), key));
  }
  Platform::Backend().PumpMessages();
  EXPECT_EQ(PlatformEvents::Count(), PlatformEvents::kCapacity);
}

TEST_F(WindowFixture, NetworkSuspendPausesTheRenderDeviceAndResumeRestartsIt) {
  static int devices;
  devices = 0;
  MainWindowHooks hooks = recorder.Hooks();
  hooks.inputDeviceChanged = [](void*) { ++devices; };
  host->SetHooks(hooks);
  Open();
  PlatformLayer::Get().RaiseInputDeviceChange();
  EXPECT_EQ(devices, 1);
  PlatformLayer::Get().RaiseNetworkSuspend();
  EXPECT_TRUE(RenderDevice::Get()->Paused());
  PlatformLayer::Get().RaiseNetworkResume();
  EXPECT_FALSE(RenderDevice::Get()->Paused());
}

TEST_F(WindowFixture, TheWindowCarriesTheProductAndVersion) {
  Open();
  EXPECT_STREQ(Platform::Headless().GetTitle(Native(*host)), "Durnvale 2.36.10.344899");
  EXPECT_TRUE(host->Window()->IsActive());  // the headless window starts active
}

// The same loss is raised twice; the second finds the input already released, so the count stays
// at one.
TEST_F(WindowFixture, FocusLossReleasesTheInputOnce) {
  Open();
  PlatformLayer::Get().RaiseFocusChange(false);
  PlatformLayer::Get().RaiseFocusChange(false);
  EXPECT_EQ(recorder.releases, 1u);
}

}  // namespace

namespace {

TEST_F(WindowFixture, PointerLeavingTheWindowReachesTheInterface) {
  static int left;
  left = 0;
  MainWindowHooks hooks = recorder.Hooks();
  hooks.pointerLeft = [](void*) { ++left; };
  host->SetHooks(hooks);
  Open();
  Platform::Headless().RaiseMouseLeft(host->Window()->GetNativeHandle());
  EXPECT_EQ(left, 1);
}

TEST_F(WindowFixture, ServiceReportsTheDisplayOfTheWindow) {
  Open();
  MainWindowService& service = *host;
  EXPECT_EQ(service.GetOutputRect(), (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(service.GetWindowMode(), static_cast<u32>(BorderlessFullscreen));
  EXPECT_GT(service.GetOutput()->modeCount, 0u);
  // Takes effect at once: the new width is read back without an ApplyPendingModeChange() in
  // between, unlike a mode change queued from the console.
  EXPECT_TRUE(service.ChangeMode(1280, 720, Windowed));
  EXPECT_EQ(service.GetResolution().width, 1280u);
}

TEST(MainWindowServiceDeathTest, TrapsWithoutAWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MainWindowHost host;
        host.GetWindowMode();
      },
      "");
}

}  // namespace

namespace {

struct OpeningOrder {
  std::vector<std::string> steps;
};

// Each hook records the window state it saw as well as its name, so one comparison checks both the
// order and the moment: loading and fade before the window is active, join after.
TEST_F(WindowFixture, OpeningShowsTheLoadingScreenThenClosesTheSplashAroundShowingTheWindow) {
  static OpeningOrder order;
  order.steps.clear();
  MainWindowHooks hooks = recorder.Hooks();
  // The application's loading screen begins on a window that exists and is not shown yet.
  hooks.beginLoadingScreen = [](void*) {
    order.steps.push_back(MainWindow::Get() && !MainWindow::Get()->IsActive() ? "loading begins" : "loading early");
  };
  hooks.splashFadeOut = [](void*) {
    order.steps.push_back(MainWindow::Get() && MainWindow::Get()->IsActive() ? "fade after show" : "fade out");
  };
  hooks.splashJoin = [](void*) {
    order.steps.push_back(MainWindow::Get()->IsActive() ? "join after show" : "join before show");
  };
  host->SetHooks(hooks);
  Open();
  EXPECT_EQ(order.steps, (std::vector<std::string>{"loading begins", "fade out", "join after show"}));
}

}  // namespace

namespace {

TEST_F(WindowFixture, ALevelRequestFlashesTheTaskbarUnlessTheRulesSayOtherwise) {
  Open();
  static std::vector<std::string> steps;
  static bool rulesFlag;
  steps.clear();
  host->SetCursorFreeRequest([](void*, bool free, bool nested) { steps.push_back(free && !nested ? "free" : "?"); },
                             nullptr);
  MainWindowHost::LevelRequestSteps request;
  request.clearTelemetryDone = [](void*) { steps.push_back("telemetry"); };
  request.loadLevel = [](void*) { steps.push_back("load"); };
  host->OnLoadLevelRequest(request);  // first level, no rules
  EXPECT_EQ(steps, (std::vector<std::string>{"load", "free"}));
  // The counter is not reset between the two requests, so finding 13 again at the end means that
  // the second one added no flash.
  EXPECT_EQ(host->TaskbarFlashes(), 13u);
  EXPECT_EQ(host->LastFlashFlags(), 0xEu);

  steps.clear();
  request.levelsLoaded = 1;
  rulesFlag = true;
  request.rulesFlag = [](void*) { return rulesFlag; };
  host->OnLoadLevelRequest(request);
  // The telemetry callback was set for the first request too but was not called. With levelsLoaded
  // at 1 it runs, and it must come before the load.
  EXPECT_EQ(steps, (std::vector<std::string>{"telemetry", "load", "free"}));
  EXPECT_EQ(host->TaskbarFlashes(), 13u);  // the rules' flag holds the flash back
}

}  // namespace
}  // namespace Game_Window_MainWindowBridge_test
