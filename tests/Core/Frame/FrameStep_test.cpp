#include "Core/Frame/FrameStep.h"
#include "Core/Events/QuitState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Platform/PlatformTestSupport.h"
#include "Core/Time/FrameTimer.h"

namespace Core_Frame_FrameStep_test {
namespace {

// A clock that moves only when the cap sleeps or yields.
struct FakeClock {
  f64 now = 0;
  f64 yieldStep = 0.25;
  std::vector<u32> sleeps;
  u32 yields = 0;
  FrameCapClock Clock() {
    FrameCapClock c;
    c.nowMs = [](void* u) { return static_cast<FakeClock*>(u)->now; };
    c.sleepMs = [](void* u, u32 ms) {
      auto* f = static_cast<FakeClock*>(u);
      f->sleeps.push_back(ms);
      f->now += ms;
    };
    c.yield = [](void* u) {
      auto* f = static_cast<FakeClock*>(u);
      ++f->yields;
      f->now += f->yieldStep;
    };
    c.user = this;
    return c;
  }
};

TEST(FrameCap, PlanFollowsTheLimiterRules) {
  struct Case {
    f32 maxFps;
    i32 precise;
    f64 elapsedMs;
    bool wait;
    u32 sleepMs;
    bool yields;
  };
  const Case cases[] = {
      {0.0f, 1, 1.0, false, 0, false},                                       // no cap
      {-5.0f, 1, 1.0, false, 0, false},                                      // negative: no cap
      {100.0f, 1, 12.0, false, 0, false},                                    // frame already longer than 10 ms
      {100.0f, 1, 10.0, false, 0, false},                                    // exactly on time
      {100.0f, 1, 0.0, true, 8, true},                                       // 10 ms left: sleep 8, then yield
      {100.0f, 1, 3.3, true, 4, true},                                       // 6.7 ms left: sleep 4.7 → 4
      {100.0f, 1, 7.0, true, 0, true},                                       // 3 ms left is not more than 3: yield only
      {100.0f, 1, 9.5, true, 0, true},    {100.0f, 0, 2.7, true, 8, false},  // 7.3 ms rounded up
      {100.0f, 0, 9.99, true, 1, false},  {60.0f, 0, 0.0, true, 17, false},  // 16.67 → 17
  };
  for (const Case& c : cases) {
    FrameCapSettings s;
    s.maxFps = c.maxFps;
    s.preciseFpsLimiter = c.precise;
    FrameCapPlan p = PlanFrameCap(s, 1000.0, 1000.0 + c.elapsedMs);
    SCOPED_TRACE(testing::Message() << c.maxFps << " fps, precise " << c.precise << ", elapsed " << c.elapsedMs);
    EXPECT_EQ(p.wait, c.wait);
    EXPECT_EQ(p.sleepMs, c.sleepMs);
    EXPECT_EQ(p.yieldUntilTarget, c.yields);
  }
}

TEST(FrameCap, PreciseLimiterSleepsThenYieldsUntilTheTarget) {
  FakeClock f;
  f.now = 100.0;
  FrameCapSettings s;
  s.maxFps = 50.0f;  // 20 ms frames
  FrameCapClock clock = f.Clock();
  f64 end = ApplyFrameCap(s, 95.0, clock);  // 15 ms remain
  EXPECT_EQ(f.sleeps, (std::vector<u32>{13}));
  EXPECT_GE(end, 115.0);
  EXPECT_LT(end, 115.0 + f.yieldStep);
  EXPECT_EQ(f.yields, 8u);  // 113 → 115 in quarter steps

  // Coarse limiter: one sleep of the rounded-up remainder, no yields.
  FakeClock g;
  g.now = 0.5;
  s.preciseFpsLimiter = 0;
  FrameCapClock coarse = g.Clock();
  EXPECT_DOUBLE_EQ(ApplyFrameCap(s, 0.0, coarse), 20.5);
  EXPECT_EQ(g.sleeps, (std::vector<u32>{20}));
  EXPECT_EQ(g.yields, 0u);
}

// Records the order in which the frame's steps reach listeners.
struct OrderListener : IEventListener {
  std::vector<std::string>* log;
  void OnEvent(const Event& e) override {
    switch (e.Type()) {
      case EVENT_KEY_DOWN: log->push_back("key" + std::to_string(e.GetU16(EventField::kCode))); break;
      case EVENT_NOTIFY: log->push_back("posted" + std::to_string(e.Payload())); break;
      case EVENT_FRAME: log->push_back("frame"); break;
      default: log->push_back("other"); break;
    }
  }
};

class RunFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlatformState();
    clock = fake.Clock();
    SetFrameCapClock(&clock);
    window = MainWindow::Create(NativeWindowDesc());
    ASSERT_NE(window, nullptr);
    PlatformEvents::Connect(*window);
    listener.log = &log;
    for (u32 t : {EVENT_KEY_DOWN, EVENT_NOTIFY, EVENT_FRAME}) EventDispatcher::Instance().Subscribe(&listener, t);
  }
  void TearDown() override {
    EventDispatcher::Instance().Reset();
    window->Release();
    ResetPlatformState();
  }
  FakeClock fake;
  FrameCapClock clock;
  MainWindow* window = nullptr;
  std::vector<std::string> log;
  OrderListener listener;
};

struct MemoryHook {
  std::vector<std::string>* log;
  static void Run(void* user) { static_cast<MemoryHook*>(user)->log->push_back("memory"); }
};

TEST_F(RunFrameTest, StepsRunInOrderAndPostsArriveOneFrameLater) {
  MemoryHook hook{&log};
  SetFrameMemoryDiagnosticsHook(&MemoryHook::Run, &hook);
  u32 frameBefore = g_FrameTimer.frameCounter;

  Platform::Headless().InjectEvent(window->GetNativeHandle(), MakeKeyEvent(EVENT_KEY_DOWN, 12));
  EventDispatcher::Instance().Post(MakePayloadEvent(EVENT_NOTIFY, 1));  // posted before this frame
  RunFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"key12", "posted1", "frame", "memory"}));
  EXPECT_EQ(g_FrameTimer.frameCounter, frameBefore + 1);

  // Nothing is left over: the next frame has only its frame event.
  log.clear();
  RunFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"frame", "memory"}));
}

// Posts from the frame event, as game code does mid-frame.
struct FramePoster : IEventListener {
  u32 frame = 0;
  void OnEvent(const Event& e) override {
    if (e.Type() == EVENT_FRAME) EventDispatcher::Instance().Post(MakePayloadEvent(EVENT_NOTIFY, 100 + frame++));
  }
};

TEST_F(RunFrameTest, EventPostedInFrameNIsDeliveredInFrameNPlusOne) {
  FramePoster poster;
  EventDispatcher::Instance().Subscribe(&poster, EVENT_FRAME);
  RunFrame();  // posts 100
  EXPECT_EQ(log, (std::vector<std::string>{"frame"}));
  log.clear();
  RunFrame();  // delivers 100 before its frame event, posts 101
  EXPECT_EQ(log, (std::vector<std::string>{"posted100", "frame"}));
  log.clear();
  RunFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"posted101", "frame"}));
}

TEST_F(RunFrameTest, PlatformEventsBeyond256InOneFrameAreDropped) {
  for (u16 i = 0; i < 300; ++i)
    ASSERT_TRUE(Platform::Headless().InjectEvent(window->GetNativeHandle(), MakeKeyEvent(EVENT_KEY_DOWN, i % 256)));
  RunFrame();
  u32 keys = 0;
  for (const std::string& s : log) keys += s.rfind("key", 0) == 0;
  EXPECT_EQ(keys, 256u);
  EXPECT_EQ(log[255], "key255");
  // The dropped ones do not come back in the next frame.
  log.clear();
  RunFrame();
  EXPECT_EQ(log, (std::vector<std::string>{"frame"}));
}

TEST_F(RunFrameTest, CapMeasuresEachFrameFromTheEndOfThePreviousOne) {
  g_FrameCapSettings.maxFps = 100.0f;
  g_FrameCapSettings.preciseFpsLimiter = 0;
  fake.now = 50.0;
  MarkFrameStart();
  fake.now = 53.0;  // the frame's work took 3 ms
  RunFrame();
  EXPECT_EQ(fake.sleeps, (std::vector<u32>{7}));
  EXPECT_DOUBLE_EQ(fake.now, 60.0);
  fake.now = 75.0;  // a long frame: no wait at all
  RunFrame();
  EXPECT_EQ(fake.sleeps.size(), 1u);
  fake.now = 76.0;  // measured from 75, not from 60
  RunFrame();
  EXPECT_EQ(fake.sleeps, (std::vector<u32>{7, 9}));
}

}  // namespace

namespace {

TEST_F(RunFrameTest, ClosingTheWindowEndsTheLoopWithCodeZeroAfterTheNextFrame) {
  InstallQuitListener();  // the fixture reset the dispatcher
  ResetQuitState();
  // What the application's close bridge does: post the quit event.
  window->onCloseRequested.Subscribe(nullptr, [](void*) { PostQuitEvent(); });
  Platform::Headless().RaiseCloseRequested(window->GetNativeHandle());
  EXPECT_FALSE(IsQuitRequested());
  int frames = 0;
  while (!IsQuitRequested() && frames < 10) {
    RunFrame();
    ++frames;
  }
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(GetQuitState().exitCode, 0u);

  ResetQuitState();
  EventDispatcher::Instance().Post(MakePayloadEvent(EVENT_QUIT, 251));  // restart
  RunFrame();
  EXPECT_TRUE(IsQuitRequested());
  EXPECT_EQ(GetQuitState().exitCode, 251u);
  ResetQuitState();
}

}  // namespace
}  // namespace Core_Frame_FrameStep_test
