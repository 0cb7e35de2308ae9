// The game layer's frame: the order of its steps, where the physics step runs, the photo-mode states
// it turns into events, the deferred user-configuration save and the client's network report.
#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../Network/FakeNetworkSystem.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Platform/SystemInfo.h"
#include "Engine/App/GpuWait.h"
#include "Engine/App/PhotoMode.h"
#include "Engine/App/UserConfig.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/FrameJobs.h"
#include "Game/App/FrameSteps.h"
#include "Game/App/GameApp.h"
#include "Game/App/StorePlatform.h"

namespace Game_App_Frame_test {
namespace {

struct StepRecorder {
  std::vector<std::string> steps;
  StepRecorder() {
    steps.reserve(FRAME_STEP_COUNT);
    SetFrameStepObserver([](FrameStep step, void* self) { static_cast<StepRecorder*>(self)->steps.push_back(FrameStepName(step)); },
                         this);
  }
  ~StepRecorder() { SetFrameStepObserver(nullptr, nullptr); }
};

// The program's variables: the registry is built on first use.
CVar& Var(const char* name) {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  CVar* v = CVar::Find(name);
  EXPECT_NE(v, nullptr) << name;
  return *v;
}

// The frame's steps in the order the game layer runs them; the game logic comes after the replay's
// playback and before its recording, the physics step is handed on after the tools and finished last.
TEST(Frame, OneFrameReachesEveryStepInOrder) {
  CoreStartup();
  const std::vector<std::string> expected = {
      "WorkerMode",       "UiReload",         "SoundBanks",        "ToolWindowsBegin",   "StoreCallbacks",
      "ConfigSave",       "PhotoMode",        "Logging",           "PhysicsMaintenance", "Console",
      "Camera",           "LocalCarCamera",   "NetworkUpdate",     "PlayerViews",        "ReplayPlayback",
      "SocketService",    "GameServices",     "NetworkMetrics",    "Telemetry",          "Chat",
      "BattleStatistics", "StoryQuest",       "ScreenEffects",     "GameLogic",          "ReplayRecording",
      "PlayerController", "InputCamera",      "ConsoleAgain",      "Widgets",            "InputSystem",
      "Tools",            "FlushRemovals",    "NetworkFrame",      "ToolHook",           "PhysicsPrepare",
      "PhysicsSubmit",    "MainView",         "SceneRenderer",     "ScenePreparation",   "CursorFree",
      "Ui",               "GraphicsSettings", "Scripts",           "FileTracking",       "RendererBegin",
      "MainThreadCheck",  "ContentRelease",   "VisibilityWait",    "GpuWait",            "Render",
      "ToolWindowsDraw",  "Sound",            "SpikeReport",       "PhysicsFinish",      "EntityPostFrame",
      "DebugStatistics",
  };
  GameAppBase app;
  StepRecorder recorder;
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(recorder.steps, expected);
  EXPECT_EQ(app.FrameCount(), 1u);
  app.AfterMainLoop();
}

// With a task graph the physics step is handed to it after the tools and finished at the frame's end
// (a worker or the main thread, helping in the wait, runs it); in serial mode it stays with the main
// thread. Either way one run a frame, done when the frame returns.
TEST(Frame, ThePhysicsStepGoesToTheTaskGraphUnlessSerial) {
  CoreStartup();
  Physics::Init();
  TaskGraphSettings settings;
  settings.workerCount = 2;
  TaskGraph::Create(settings);
  CVar& serial = Var("Client.DisableWorkerThreads");
  {
    GameAppBase app;
    struct Probe {
      u32 stateWhileRendering = 99;
    } probe;
    SetFrameStepObserver(
        [](FrameStep step, void* user) {
          if (step == FRAME_MAIN_VIEW) static_cast<Probe*>(user)->stateWhileRendering = GetPhysicsStepJob().m_state;
        },
        &probe);
    const struct {
      i32 serial;
      u32 stateWhileRendering;
    } cases[] = {{0, 2}, {1, 0}, {0, 2}};
    for (const auto& c : cases) {
      serial.SetInt(c.serial);
      PhysicsStepJob& job = GetPhysicsStepJob();
      const u32 calls = job.m_calls;
      app.OnFrame(Event(EVENT_FRAME));
      EXPECT_EQ(probe.stateWhileRendering, c.stateWhileRendering) << c.serial;
      EXPECT_EQ(job.m_calls, calls + 1) << c.serial;
      EXPECT_EQ(job.m_state, 0u);
      if (c.serial) {
        EXPECT_TRUE(pthread_equal(job.m_lastThread, pthread_self()));
      }
    }
    SetFrameStepObserver(nullptr, nullptr);
    app.AfterMainLoop();
  }
  serial.SetInt(0);
  TaskGraph::Destroy();
  Physics::Shutdown();
}

// The task runs the job on a worker when the submitting thread does not help, and can be armed again
// for the next frame.
TEST(Frame, ThePhysicsTaskRunsOnAWorkerAndIsReused) {
  CoreStartup();
  TaskGraphSettings settings;
  settings.workerCount = 1;
  TaskGraph::Create(settings);
  PhysicsStepJob job;
  job.m_update = false;  // no world: the run only counts
  PhysicsStepTask task;
  task.Arm(&job);
  TaskGraph::Submit(g_taskGraph, &task);
  while (!task.IsDone()) sched_yield();
  EXPECT_EQ(job.m_calls, 1u);
  EXPECT_FALSE(pthread_equal(job.m_lastThread, pthread_self()));
  task.Arm(&job);
  TaskGraph::Submit(g_taskGraph, &task);
  TaskGraph::Wait(g_taskGraph, &task, 2);
  EXPECT_EQ(job.m_calls, 2u);
  TaskGraph::Destroy();
}

// A session pauses the game clock only where nothing else shares it; its end restores everything,
// values the user changed before the session included.
TEST(Frame, PhotoSessionPausesOnlyALocalGame) {
  CoreStartup();
  GameAppBase app;
  CVar& pause = Var("timer_sysPause");
  CVar& camMode = Var("cam_mode");
  const struct {
    bool networkSession;
    i32 pausedDuringSession;
  } cases[] = {{false, 1}, {true, 0}};
  for (const auto& c : cases) {
    FakeNetworkSystem* network = c.networkSession ? new FakeNetworkSystem(false) : nullptr;
    camMode.SetInt(5);
    EventDispatcher::Instance().Dispatch(Event(EVENT_PHOTO_SESSION_START));
    EXPECT_EQ(pause.Int(), c.pausedDuringSession) << c.networkSession;
    EXPECT_EQ(g_FrameTimer.paused, c.pausedDuringSession != 0);
    EXPECT_EQ(camMode.Int(), 3);
    EventDispatcher::Instance().Dispatch(Event(EVENT_PHOTO_SESSION_END));
    EXPECT_EQ(pause.Int(), 0);
    EXPECT_FALSE(g_FrameTimer.paused);
    EXPECT_EQ(camMode.Int(), 5);
    delete network;
  }
  camMode.SetInt(0);
}

struct FakePhotoMode final : PhotoMode {
  bool capture = false, session = false;
  FakePhotoMode() { PhotoMode::Set(this); }
  ~FakePhotoMode() override { PhotoMode::Set(nullptr); }
  void SetPermission(bool, u32) override {}
  bool CaptureActive() const override { return capture; }
  bool SessionActive() const override { return session; }
};

struct PhotoEvents final : IEventListener {
  std::vector<u32> types;
  PhotoEvents() {
    for (u32 t : {EVENT_PHOTO_SESSION_START, EVENT_PHOTO_SESSION_END, EVENT_PHOTO_CAPTURE_START, EVENT_PHOTO_CAPTURE_END})
      EventDispatcher::Instance().Subscribe(this, t);
  }
  ~PhotoEvents() override { EventDispatcher::Instance().Unsubscribe(this); }
  void OnEvent(const Event& e) override { types.push_back(e.Type()); }
};

// The frame follows the photo-mode service: each change becomes its event at once, the capture's before
// the session's, and a state that stays sends nothing more.
TEST(Frame, PhotoModeChangesBecomeEvents) {
  CoreStartup();
  GameAppBase app;
  FakePhotoMode photo;
  PhotoEvents events;
  Var("cam_mode").SetInt(0);
  const struct {
    bool capture, session;
    std::vector<u32> expected;
  } cases[] = {
      {false, false, {}},
      {true, true, {EVENT_PHOTO_CAPTURE_START, EVENT_PHOTO_SESSION_START}},
      {true, true, {}},
      {false, true, {EVENT_PHOTO_CAPTURE_END}},
      {false, false, {EVENT_PHOTO_SESSION_END}},
  };
  for (const auto& c : cases) {
    photo.capture = c.capture;
    photo.session = c.session;
    events.types.clear();
    app.OnFrame(Event(EVENT_FRAME));
    EXPECT_EQ(events.types, c.expected) << c.capture << c.session;
  }
  EXPECT_EQ(Var("cam_mode").Int(), 0) << "the session's end restored the camera mode";
  app.AfterMainLoop();
}

// A changed user setting is saved by the frame on the handheld, at most once a game second; elsewhere
// the request is only cleared.
TEST(Frame, UserSettingsAreSavedOnTheHandheldAtMostOnceASecond) {
  CoreStartup();
  TempDir dir;
  setenv("DURNVALE_USER_DIR", (dir / "user").c_str(), 1);
  Platform::InitUserPaths();
  FilePath::CreateDirectories(Platform_GetGameUserDir());
  const std::string file = UserConfig::UserConfigPath(Platform_GetGameUserDir()).c_str();
  struct stat st;
  CVar& setting = Var("MainView.MotionBlur");
  for (bool handheld : {false, true}) {
    GameAppBase app;
    StartSteamIntegration(nullptr, handheld);
    unlink(file.c_str());
    setting.SetInt(1);
    EXPECT_TRUE(ConfigSaveRequested());
    app.OnFrame(Event(EVENT_FRAME));
    EXPECT_FALSE(ConfigSaveRequested());
    EXPECT_EQ(stat(file.c_str(), &st) == 0, handheld) << handheld;
    // Within the second the next change waits; a second of game time later it goes.
    setting.SetInt(2);
    app.OnFrame(Event(EVENT_FRAME));
    EXPECT_TRUE(ConfigSaveRequested());
    g_FrameTimer.gameTime += 1.0;
    app.OnFrame(Event(EVENT_FRAME));
    EXPECT_FALSE(ConfigSaveRequested());
    StopSteamIntegration();
    setting.SetInt(0);
    EXPECT_FALSE(ConfigSaveRequested()) << "no hook once stopped";
    app.AfterMainLoop();
  }
  unsetenv("DURNVALE_USER_DIR");
}

// Reports are 10,001 ms apart or more and carry the largest values since the last one; the values of
// the reporting frame start the next maxima.
TEST(Frame, NetworkMetricsReportTheLargestValuesEveryTenSeconds) {
  static std::vector<std::pair<std::string, f32>> sent;
  sent.clear();
  NetworkMetrics metrics;
  metrics.lastReportMs = 1000;
  const auto send = [](const char* name, f32 value) { sent.emplace_back(name, value); };
  const struct {
    u64 now;
    f32 ping, loss;
    bool reports;
    f32 reportedPing, reportedLoss;
  } cases[] = {
      {2000, 40, 0.5f, false, 0, 0},      {9000, 90, 0.1f, false, 0, 0}, {11000, 30, 2.0f, false, 0, 0},
      {11001, 20, 0.0f, true, 90, 2.0f},  {21001, 10, 0.0f, false, 0, 0}, {21002, 50, 1.0f, true, 20, 0.0f},
  };
  for (const auto& c : cases) {
    sent.clear();
    EXPECT_EQ(metrics.Step(c.now, c.ping, c.loss, send), c.reports) << c.now;
    if (c.reports) {
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[0], std::make_pair(std::string("net.ping"), c.reportedPing)) << c.now;
      EXPECT_EQ(sent[1], std::make_pair(std::string("net.ssloss"), c.reportedLoss)) << c.now;
    } else {
      EXPECT_TRUE(sent.empty()) << c.now;
    }
  }
}

// The client's application makes the program's graph from the processors it may use and stops it
// with itself; a graph that is already there (a test's) it leaves alone.
TEST(Frame, TheClientMakesTheTaskGraphFromTheUsableProcessors) {
  CoreStartup();
  ASSERT_EQ(g_taskGraph, nullptr);
  CpuTopology usable;
  ASSERT_TRUE(CpuTopology::QueryUsable(usable));
  {
    GameApp app;
    ASSERT_NE(g_taskGraph, nullptr);
    EXPECT_EQ(g_taskGraph->WorkerCount(),
              TaskGraphWorkerCount(usable.cores, usable.logicalProcessors, false, nullptr));
  }
  EXPECT_EQ(g_taskGraph, nullptr);
  TaskGraphSettings settings;
  settings.workerCount = 1;
  TaskGraph* own = TaskGraph::Create(settings);
  { GameApp app; }
  EXPECT_EQ(g_taskGraph, own);
  TaskGraph::Destroy();
}

// Half a second of waiting for the GPU is still quiet; more is reported with the frame's number.
TEST(Frame, OnlyAGpuWaitAboveHalfASecondIsReported) {
  const struct {
    f64 seconds;
    bool report;
  } cases[] = {{0.0, false}, {0.25, false}, {0.5, false}, {0.5000001, true}, {3.0, true}};
  for (const auto& c : cases) EXPECT_EQ(GpuWaitTooLong(c.seconds), c.report) << c.seconds;
  u32 waits = 0;
  CheckGpuWaitTime(7, false, [](void* n) { ++*static_cast<u32*>(n); }, &waits);
  EXPECT_EQ(waits, 1u) << "the check runs the wait once";
}

}  // namespace
}  // namespace Game_App_Frame_test
