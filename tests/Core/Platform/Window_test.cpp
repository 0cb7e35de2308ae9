#include "Core/Platform/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Platform/PlatformTestSupport.h"

namespace Core_Platform_Window_test {
namespace {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformState();
    NativeWindowDesc desc;
    desc.clientRect = {100, 50, 1280, 720};
    window = MainWindow::Create(desc);
    ASSERT_NE(window, nullptr);
    MainWindow::Set(window);
    native = window->GetNativeHandle();
  }
  void TearDown() override {
    MainWindow::Set(nullptr);
    if (window) window->Release();
    ResetPlatformState();
  }
  HeadlessBackend& headless() { return Platform::Headless(); }
  MainWindow* window = nullptr;
  NativeWindowHandle native = kNoNativeWindow;
};

struct Notes {
  std::vector<std::string> seen;
  static void Input(void* u, const Event& e) {
    static_cast<Notes*>(u)->seen.push_back("input" + std::to_string(e.Type()));
  }
  static void Focus(void* u, bool f) { static_cast<Notes*>(u)->seen.push_back(f ? "focus" : "blur"); }
  static void Moved(void* u, i32 x, i32 y) {
    static_cast<Notes*>(u)->seen.push_back("moved" + std::to_string(x) + "," + std::to_string(y));
  }
  static void Resized(void* u, i32 w, i32 h) {
    static_cast<Notes*>(u)->seen.push_back("resized" + std::to_string(w) + "x" + std::to_string(h));
  }
  static void Close(void* u) { static_cast<Notes*>(u)->seen.push_back("close"); }
  static void Left(void* u) { static_cast<Notes*>(u)->seen.push_back("left"); }
  static void Scale(void* u, f32 s) { static_cast<Notes*>(u)->seen.push_back("scale" + std::to_string(int(s * 100))); }
  static void Plain(void* u) { static_cast<Notes*>(u)->seen.push_back("plain"); }
  static void Active(void* u, bool a) { static_cast<Notes*>(u)->seen.push_back(a ? "on" : "off"); }
};

TEST_F(WindowTest, InjectedInputReachesTheMatchingNotificationAtThePump) {
  Notes n;
  window->onKeyDown.Subscribe(&n, Notes::Input);
  window->onKeyUp.Subscribe(&n, Notes::Input);
  window->onTextInput.Subscribe(&n, Notes::Input);
  window->onMouseButtonDown.Subscribe(&n, Notes::Input);
  window->onMouseButtonUp.Subscribe(&n, Notes::Input);
  window->onMouseMove.Subscribe(&n, Notes::Input);
  window->onMouseWheel.Subscribe(&n, Notes::Input);
  for (u32 type : {EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_TEXT, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP, EVENT_MOUSE_MOVE,
                   EVENT_MOUSE_WHEEL, EVENT_KEYBOARD_OTHER, EVENT_GAMEPAD_DOWN})
    ASSERT_TRUE(headless().InjectEvent(native, Event(type)));
  EXPECT_TRUE(n.seen.empty());  // delivered where the system's messages are delivered
  PlatformLayer::Get().OnFrame();
  EXPECT_EQ(n.seen, (std::vector<std::string>{"input3", "input4", "input5", "input6", "input7", "input8", "input9",
                                              "input14"}));
  EXPECT_FALSE(headless().InjectEvent(12345, Event(EVENT_KEY_DOWN)));  // no such window
}

TEST_F(WindowTest, OtherNotificationsAndTheClientSizeRecord) {
  Notes n;
  window->onFocusChanged.Subscribe(&n, Notes::Focus);
  window->onMoved.Subscribe(&n, Notes::Moved);
  window->onResized.Subscribe(&n, Notes::Resized);
  window->onCloseRequested.Subscribe(&n, Notes::Close);
  window->onMouseLeft.Subscribe(&n, Notes::Left);
  window->onScaleChanged.Subscribe(&n, Notes::Scale);

  headless().RaiseFocus(native, true);
  EXPECT_TRUE(window->IsActive());
  headless().RaiseMoved(native, 10, 20);
  headless().RaiseResized(native, 1600, 900);
  headless().RaiseCloseRequested(native);
  headless().RaiseMouseLeft(native);
  headless().RaiseDpiChanged(native, 1.25f);
  headless().RaiseDpiChanged(native, 0.0f);    // not a usable scale: ignored
  headless().RaiseDpiChanged(native, 150.0f);  // neither
  headless().RaiseFocus(native, false);
  EXPECT_EQ(n.seen,
            (std::vector<std::string>{"focus", "moved10,20", "resized1600x900", "close", "left", "scale125", "blur"}));
  EXPECT_FLOAT_EQ(window->GetDisplayScale(), 1.25f);
  EXPECT_FLOAT_EQ(WindowClientSize.width, 1600.0f);
  EXPECT_FLOAT_EQ(WindowClientSize.height, 900.0f);

  // Removing by user stops every entry of that user.
  window->onMoved.Unsubscribe(&n);
  headless().RaiseMoved(native, 1, 2);
  EXPECT_EQ(n.seen.size(), 7u);
}

TEST_F(WindowTest, ReshapeFlagsAndMaximisedRestore) {
  window->Reshape({300, 200, 800, 600}, RESHAPE_POSITION_ONLY);
  ScreenRect r;
  ASSERT_TRUE(window->GetClientRect(r));
  EXPECT_EQ(r, (ScreenRect{300, 200, 1280, 720}));
  window->Reshape({0, 0, 800, 600}, RESHAPE_SIZE_ONLY);
  window->GetClientRect(r);
  EXPECT_EQ(r, (ScreenRect{300, 200, 800, 600}));
  window->Reshape({5, 6, 1024, 768}, 0);
  window->GetClientRect(r);
  EXPECT_EQ(r, (ScreenRect{5, 6, 1024, 768}));
  window->Move({40, 30});
  window->GetClientRect(r);
  EXPECT_EQ(r, (ScreenRect{40, 30, 1024, 768}));
  EXPECT_EQ(window->ClientToScreen({1, 2}).x, 41);

  headless().SetDebuggerAttached(0);
  PlatformLogCapture log;
  window->SetShowState(true);
  EXPECT_EQ(window->GetShowState(), ShowState::Maximized);
  window->SetClientPosition(0, 0);
  EXPECT_EQ(window->GetShowState(), ShowState::Normal);
  EXPECT_TRUE(log.Has(LOG_INFO, "Force window restoring/maximizing"));

  // With a debugger attached the restore is silent.
  headless().SetDebuggerAttached(1);
  window->SetShowState(true);
  PlatformLogCapture quiet;
  window->SetClientPosition(1, 1);
  EXPECT_FALSE(quiet.Has(LOG_INFO, "Force window restoring/maximizing"));
}

TEST_F(WindowTest, ModeSizePlacementTitleTopMostAndOutput) {
  EXPECT_EQ(window->GetWindowMode(), WINDOW_MODE_WINDOWED);
  window->SetSizeAndMode(200, 100, WINDOW_MODE_BORDERLESS);  // below the minimum client size
  EXPECT_EQ(window->GetWindowMode(), WINDOW_MODE_BORDERLESS);
  EXPECT_FALSE(headless().IsDecorated(native));
  i32 w = 0, h = 0;
  window->GetClientSize(w, h);
  EXPECT_EQ(w, window->minClientWidth);
  EXPECT_EQ(h, window->minClientHeight);

  window->SetSizeAndMode(1024, 768, WINDOW_MODE_WINDOWED);
  EXPECT_TRUE(headless().IsDecorated(native));
  window->Move({10, 20});
  window->SetShowState(true);
  WindowPlacement p;
  window->SavePlacement(p);
  EXPECT_TRUE(p.maximized);
  EXPECT_EQ(p.mode, WINDOW_MODE_WINDOWED);
  EXPECT_EQ(p.clientRect, (ScreenRect{10, 20, 1024, 768}));  // the normal placement, not the maximised one

  window->SetTitle("Durnvale 2.36");
  EXPECT_STREQ(headless().GetTitle(native), "Durnvale 2.36");
  ScreenRect before;
  window->GetClientRect(before);
  window->SetTopMost(true);
  EXPECT_TRUE(headless().IsTopMost(native));
  ScreenRect after;
  window->GetClientRect(after);
  EXPECT_EQ(before, after);  // z-order only
  window->SetTopmost(false);
  EXPECT_FALSE(headless().IsTopMost(native));

  EXPECT_EQ(window->GetOutput(), VideoOutput::GetPrimary());
  EXPECT_EQ(MainWindow::CaptionHeight(), 23);
}

TEST_F(WindowTest, CursorShapesAndCursorState) {
  int custom = 0;
  window->SetCursor(CURSOR_HAND, nullptr);
  EXPECT_EQ(headless().GetWindowCursor(native), u32(CURSOR_HAND));
  window->SetCursor(CURSOR_CUSTOM, &custom);
  void* shown = nullptr;
  EXPECT_EQ(headless().GetWindowCursor(native, &shown), u32(CURSOR_CUSTOM));
  EXPECT_EQ(shown, &custom);
  window->SetCursor(13, nullptr);  // unknown: unchanged
  EXPECT_EQ(headless().GetWindowCursor(native), u32(CURSOR_CUSTOM));

  // The display system shapes the window under the pointer only.
  Platform::SetCursorPosition(5000, 5000);
  DisplaySystem::Get().ApplyCursor(CURSOR_TEXT);
  EXPECT_EQ(headless().GetWindowCursor(native), u32(CURSOR_CUSTOM));
  Platform::SetCursorPosition(200, 100);
  DisplaySystem::Get().ApplyCursor(CURSOR_TEXT);
  EXPECT_EQ(headless().GetWindowCursor(native), u32(CURSOR_TEXT));

  PlatformLayer& layer = PlatformLayer::Get();
  layer.HideCursor();
  EXPECT_FALSE(layer.IsCursorVisible());
  layer.ShowCursor();
  EXPECT_TRUE(layer.IsCursorVisible());
  layer.ConfineCursor({100, 50, 1280, 720});
  ScreenRect clip;
  EXPECT_TRUE(headless().GetCursorClip(clip));
  EXPECT_EQ(clip, (ScreenRect{100, 50, 1280, 720}));
  layer.ReleaseCursor();
  EXPECT_FALSE(headless().GetCursorClip(clip));
}

TEST_F(WindowTest, WindowsAreCountedAndReleaseTheirNativeWindow) {
  PlatformWindow* w = DisplaySystem::Get().CreatePlatformWindow(NativeWindowDesc());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(headless().WindowCount(), 2u);
  NativeWindowHandle h = w->GetNativeHandle();
  headless().InjectEvent(h, Event(EVENT_KEY_DOWN));
  w->AddRef();
  w->Release();
  EXPECT_TRUE(headless().IsNativeWindow(h));
  w->Release();
  EXPECT_FALSE(headless().IsNativeWindow(h));
  EXPECT_EQ(headless().WindowCount(), 1u);
  PlatformLayer::Get().OnFrame();  // the queued record of the dead window goes nowhere

  // A second attach, or an attach to a handle that is no window, fails.
  EXPECT_FALSE(window->InitFromNative(native));
}

TEST_F(WindowTest, DisplayChangeRunsTheSubscribersAfterReenumeration) {
  Notes n;
  DisplaySystem::Get().onOutputsChanged.Subscribe(&n, Notes::Plain);
  window->onDisplayChanged.Subscribe(&n, Notes::Plain);
  VideoOutputDesc two[2];
  two[0].desktop = two[0].work = {0, 0, 1920, 1080};
  two[0].primary = true;
  two[1].desktop = two[1].work = {1920, 0, 1920, 1080};
  headless().SetOutputs(two, 2, nullptr, 0);
  DisplaySystem::Get().NotifyOutputsChanged();
  EXPECT_EQ(n.seen, (std::vector<std::string>{"plain", "plain"}));
  EXPECT_EQ(VideoOutput::Count(), 2u);
  DisplaySystem::Get().onOutputsChanged.Unsubscribe(&n);
}

TEST_F(WindowTest, PlatformCallbackListsFireFromTheTestApi) {
  Notes a, b;
  PlatformLayer& layer = PlatformLayer::Get();
  layer.AddFocusCallback(Notes::Active, &a);
  layer.AddNetworkSuspendCallback(Notes::Active, &a);
  layer.AddNetworkSuspendCallback(Notes::Active, &b);
  layer.AddInputDeviceCallback(Notes::Plain, &b);

  layer.RaiseFocusChange(true);  // already active: no change, no call
  layer.RaiseFocusChange(false);
  layer.RaiseFocusChange(false);
  layer.RaiseNetworkSuspend();
  layer.RaiseNetworkResume();
  layer.RaiseInputDeviceChange();
  EXPECT_EQ(a.seen, (std::vector<std::string>{"off", "off", "on"}));
  EXPECT_EQ(b.seen, (std::vector<std::string>{"off", "on", "plain"}));

  layer.RemoveNetworkSuspendCallbacks(&a);
  layer.RaiseNetworkSuspend();
  EXPECT_EQ(a.seen.size(), 3u);
  EXPECT_EQ(b.seen.size(), 4u);
}

// A callback that removes itself and the one after it while the list runs.
struct SelfRemover {
  CallbackList<>* list;
  int calls = 0;
  static void Run(void* u) {
    auto* s = static_cast<SelfRemover*>(u);
    ++s->calls;
    s->list->Remove(s);
    s->list->Remove(s + 1);
  }
};

TEST(CallbackList, EntriesRemovedWhileRunningAreSkippedAndCapacityHolds) {
  CallbackList<> list;
  SelfRemover pair[2];
  pair[0].list = pair[1].list = &list;
  list.Add(SelfRemover::Run, &pair[0]);
  list.Add(SelfRemover::Run, &pair[1]);
  list.Invoke();
  EXPECT_EQ(pair[0].calls, 1);
  EXPECT_EQ(pair[1].calls, 0);
  EXPECT_EQ(list.Count(), 0u);

  int users[40];
  for (u32 i = 0; i < CallbackList<>::kCapacity; ++i) ASSERT_TRUE(list.Add(SelfRemover::Run, &users[i]));
  EXPECT_FALSE(list.Add(SelfRemover::Run, &users[39]));
  EXPECT_FALSE(list.Add(nullptr, &users[0]));
}

}  // namespace
}  // namespace Core_Platform_Window_test
