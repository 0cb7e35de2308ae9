// The application's run sequence: which stages run, in which order, after a failure at each point; the
// exit code; whether the configuration is saved; the command-line variables; the event routing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CommandLine.h"
#include "Core/CoreStartup.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Events/QuitState.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/Random.h"
#include "Engine/App/Application.h"
#include "Engine/Physics/Physics.h"

namespace Engine_App_Application_test {
namespace {

// 5 is the value the cases below expect whenever the command line leaves a variable alone.
CVar test_appValue("Test.AppValue", CVAR_INT, "5");
CVar test_appProtected("Test.AppProtected", CVAR_INT, "5", CVAR_CHEAT);

void EnsureConsole() {
  CoreStartup();
  // The tests share one process, so the console may already be up from an earlier one.
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
}

// The order follows the startup stages, and StagesAfterAFailureAtEachPoint relies on it when it
// compares with >= kAdapter. kNever is passed by stages that no case makes fail.
enum FailAt { kNone, kLogging, kPlatform, kAdapter, kRenderer, kGame, kNever };

// Replaces the overridable steps of a run with stubs that append their names to calls, so a whole
// run can be compared as one list. The base class versions do not run unless a test names them
// with Application::.
class RecordingApp : public Application {
 public:
  FailAt failAt = kNone;
  bool loadConfigFile = true;
  std::vector<std::string> calls;
  i32 loopResult = 7;

  void Note(const char* name) { calls.push_back(name); }
  // Succeeds everywhere except at the chosen point. No stage passes kNone, so with that setting
  // every stage succeeds.
  bool Stage(const char* name, FailAt here) {
    Note(name);
    return failAt != here;
  }

  bool InitLogging() override { return Stage("InitLogging", kLogging); }
  void LoadConfig() override {
    Note("LoadConfig");
    // The leading :: picks the free function; the bare name would find this member instead.
    // Running the file is also what makes the run call SaveConfig at its end.
    if (loadConfigFile) ::LoadConfig("app_test.cfg");
  }
  bool PreInit() override { return Stage("PreInit", kNever); }
  bool InitDatasources() override { return Stage("InitDatasources", kNever); }
  bool InitScripts() override { return Stage("InitScripts", kNever); }
  bool InitPlatformServices() override { return Stage("InitPlatformServices", kPlatform); }
  bool InitGraphicsAdapter(const GraphicsAdapterOptions& o) override {
    // Records the state on entry, which places the start of physics between the platform services
    // and the adapter.
    Note(Physics::IsStarted() ? "physics on" : "physics off");
    EXPECT_EQ(o.value, 0xA0000u);
    return Stage("InitGraphicsAdapter", kAdapter);
  }
  bool InitRenderer(const RendererParams& p) override {
    EXPECT_EQ(p.value1, 16777216u);
    EXPECT_EQ(p.value2, 78643200u);
    EXPECT_EQ(p.value3, 5.0f);
    return Stage("InitRenderer", kRenderer);
  }
  bool InitGame() override { return Stage("InitGame", kGame); }
  void ReleaseInput() override { Note("ReleaseInput"); }
  void PostInit() override { Note("PostInit"); }
  i32 MainLoop() override {
    Note("MainLoop");
    return loopResult;
  }
  void AfterMainLoop() override { Note("AfterMainLoop"); }
  void ShutdownGame() override { Note("ShutdownGame"); }
  void ShutdownRenderer() override { Note("ShutdownRenderer"); }
  void ShutdownPlatform() override {
    // Noted first, so the list shows that physics has stopped before the platform goes down.
    Note(Physics::IsStarted() ? "physics on" : "physics off");
    Note("ShutdownPlatform");
  }
  void SaveConfig() override { Note("SaveConfig"); }
  void CloseLogs() override { Note("CloseLogs"); }
  void OnFrame(const Event&) override { Note("OnFrame"); }
  void OnKeyEvent(const Event&) override { Note("OnKeyEvent"); }
  void OnMouseMove(const Event&) override { Note("OnMouseMove"); }
  void OnMouseButton(const Event&) override { Note("OnMouseButton"); }
};

// Gives each test a mounted folder holding the configuration file. Mounts and command line are
// shared by the process, so both are put back afterwards.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    m_dir.Put("app_test.cfg", "echo app test\n");
    ASSERT_TRUE(FileSystem::Mount(m_dir.path().c_str()));
    CommandLine::Init("Durnvale");
  }
  void TearDown() override {
    FileSystem::UnmountAll();
    CommandLine::Init("Durnvale");
  }
  TempDir m_dir;
};

// Keeps empty pieces: "a,b" gives two entries, and "a," gives "a" and an empty one. An expected
// list must therefore not end in a comma.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find(',', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The steps shared by every run that gets past logging. It ends in a comma, so a case must add at
// least one more name.
const char* const kInit = "InitLogging,PreInit,InitDatasources,InitScripts,LoadConfig,";

TEST_F(ApplicationTest, StagesAfterAFailureAtEachPoint) {
  struct Case {
    FailAt failAt;
    bool configFile;
    // A whole command line rather than a switch; null stands for the plain program name.
    const char* dontSave;
    std::string calls;
    i32 exitCode;
  };
  const std::string init = kInit;
  const Case cases[] = {
      // Every stage succeeds: the main loop's code comes back, and the loaded configuration is saved.
      {kNone, true, nullptr,
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,InitRenderer,InitGame,ReleaseInput,PostInit,"
              "MainLoop,AfterMainLoop,ShutdownGame,ShutdownRenderer,physics off,ShutdownPlatform,SaveConfig,CloseLogs",
       7},
      // A failing Init runs none of the stage shutdowns, only the final steps (no file ran: no save).
      {kLogging, true, nullptr, "InitLogging,CloseLogs", 1},
      // Each failing stage is followed by its own shutdown and those of the stages before it.
      {kPlatform, true, nullptr, init + "InitPlatformServices,physics off,ShutdownPlatform,SaveConfig,CloseLogs", 1},
      // The adapter has no shutdown of its own; physics stops exactly because it was started.
      {kAdapter, true, nullptr,
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,physics off,ShutdownPlatform,SaveConfig,CloseLogs",
       1},
      {kRenderer, true, nullptr,
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,InitRenderer,ShutdownRenderer,physics off,"
              "ShutdownPlatform,SaveConfig,CloseLogs",
       1},
      {kGame, true, nullptr,
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,InitRenderer,InitGame,ShutdownGame,"
              "ShutdownRenderer,physics off,ShutdownPlatform,SaveConfig,CloseLogs",
       1},
      // Without a configuration file, or with -dontSaveConfig, nothing is saved.
      {kGame, false, nullptr,
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,InitRenderer,InitGame,ShutdownGame,"
              "ShutdownRenderer,physics off,ShutdownPlatform,CloseLogs",
       1},
      {kNone, true, "Durnvale -dontSaveConfig",
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,InitRenderer,InitGame,ReleaseInput,PostInit,"
              "MainLoop,AfterMainLoop,ShutdownGame,ShutdownRenderer,physics off,ShutdownPlatform,CloseLogs",
       7},
      // After a lone "--" the switch is not seen.
      {kNone, true, "Durnvale -- -dontSaveConfig",
       init + "InitPlatformServices,physics on,InitGraphicsAdapter,InitRenderer,InitGame,ReleaseInput,PostInit,"
              "MainLoop,AfterMainLoop,ShutdownGame,ShutdownRenderer,physics off,ShutdownPlatform,SaveConfig,CloseLogs",
       7},
  };
  for (const Case& c : cases) {
    CommandLine::Init(c.dontSave ? c.dontSave : "Durnvale");
    // The counter keeps growing from run to run, so the difference before and after isolates this
    // run.
    const u32 startsBefore = Physics::StartCount();
    RecordingApp app;
    app.failAt = c.failAt;
    app.loadConfigFile = c.configFile;
    const i32 code = app.Run();
    // Physics starts once the platform services are up. Failures at logging or platform services
    // come too early; a full run and failures from the adapter onwards have started it.
    const bool physicsStarted = c.failAt == kNone || c.failAt >= kAdapter;
    SCOPED_TRACE(c.calls);
    EXPECT_EQ(app.calls, Split(c.calls));
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(Physics::StartCount() - startsBefore, physicsStarted ? 1u : 0u);
    EXPECT_FALSE(Physics::IsStarted());
    EXPECT_EQ(ScriptSystem::Get(), nullptr) << "the script system is closed at the end of every run";
  }
}

TEST_F(ApplicationTest, CommandLineVariablesAreSetBeforeInit) {
  struct Case {
    const char* commandLine;
    CVar* variable;
    i32 value;
  };
  const Case cases[] = {
      {"Durnvale --cvar Test.AppValue 60", &test_appValue, 60},
      {"Durnvale --cvar TEST.APPVALUE 61", &test_appValue, 61},  // names without regard to case
      {"Durnvale --cvar Test.AppValue", &test_appValue, 5},      // a name alone does nothing
      {"Durnvale --cvar Test.AppValue -1", &test_appValue, 5},   // "-1" opens a new option group
      {"Durnvale -- --cvar Test.AppValue 62", &test_appValue, 5},
      {"Durnvale --cvar Test.AppProtected 9", &test_appProtected, 5},  // protected against the command line
  };
  for (const Case& c : cases) {
    // Values outlive a run, so without this reset the 60 of the first case would leak into those
    // that expect 5.
    test_appValue.SetString("5");
    test_appProtected.SetString("5");
    CommandLine::Init(c.commandLine);
    RecordingApp app;
    // The run fails in its first stage, yet the variables must already hold their values by then.
    app.failAt = kLogging;
    app.Run();
    EXPECT_EQ(c.variable->Int(), c.value) << c.commandLine;
  }
}

TEST_F(ApplicationTest, DeterministicModeSeedsEveryGeneratorWithOne) {
  CVar* deterministic = CVar::Find("Game.DeterministicModeEnabled");
  ASSERT_NE(deterministic, nullptr);
  std::vector<int> first;
  for (int run = 0; run < 2; ++run) {
    deterministic->SetInt(1);
    RecordingApp app;
    // Stops the run early, but late enough for the seeds to have been set.
    app.failAt = kPlatform;
    app.Run();
    EXPECT_EQ(app.Seed(), 1u);
    EXPECT_EQ(GameplayRandomState(0), 1u);
    EXPECT_EQ(GameplayRandomState(1), 1u);
    // The C library generator shows no state to compare, so three draws stand in for it: the same
    // seed must give the same three numbers in both runs.
    std::vector<int> drawn = {std::rand(), std::rand(), std::rand()};
    if (run == 0)
      first = drawn;
    else
      EXPECT_EQ(drawn, first);
  }
  // The variable belongs to the whole process; left at 1 it would make later tests deterministic
  // too.
  deterministic->SetInt(0);
  RecordingApp app;
  app.failAt = kPlatform;
  app.Run();
  EXPECT_NE(app.Seed(), 1u);
  // Compared through a generator built from the seed rather than with the seed itself, because it
  // is the resulting state that has to match.
  EXPECT_EQ(GameplayRandomState(0), LehmerRandom(app.Seed()).State());
}

TEST_F(ApplicationTest, EventsReachTheirSlots) {
  RecordingApp app;
  // A null slot means that the event must reach none of the recorded handlers.
  const struct {
    u32 type;
    const char* slot;
  } cases[] = {
      {EVENT_FRAME, "OnFrame"},          {EVENT_KEY_DOWN, "OnKeyEvent"},       {EVENT_KEY_UP, "OnKeyEvent"},
      {EVENT_TEXT, "OnKeyEvent"},        {EVENT_KEYBOARD_OTHER, "OnKeyEvent"}, {EVENT_MOUSE_DOWN, "OnMouseButton"},
      {EVENT_MOUSE_UP, "OnMouseButton"}, {EVENT_MOUSE_WHEEL, "OnMouseButton"}, {EVENT_MOUSE_MOVE, "OnMouseMove"},
      {EVENT_GAMEPAD_DOWN, nullptr},     {EVENT_LEVEL_LOAD, nullptr},
  };
  for (const auto& c : cases) {
    app.calls.clear();
    app.OnEvent(Event(c.type));
    // Comparing the whole list also catches an event that is delivered twice or to a second
    // handler.
    EXPECT_EQ(app.calls, c.slot ? std::vector<std::string>{c.slot} : std::vector<std::string>{}) << c.type;
  }
}

TEST_F(ApplicationTest, MainLoopRunsFramesUntilTheQuitEventAndReturnsItsCode) {
  struct LoopApp : RecordingApp {
    u32 frames = 0;
    void OnFrame(const Event&) override {
      // The equality makes this post a single quit, although the handler runs again in frame 4.
      if (++frames == 3) EventDispatcher::Instance().Post(MakePayloadEvent(EVENT_QUIT, 251));
    }
  };
  InstallQuitListener();
  // The quit state is shared by the process, so it is cleared here against earlier tests and at
  // the end for later ones.
  ResetQuitState();
  LoopApp app;
  // The qualified call skips the stub in RecordingApp and runs the real loop.
  EXPECT_EQ(app.Application::MainLoop(), 251);
  // The quit posted in frame 3 arrives in frame 4, which completes.
  EXPECT_EQ(app.frames, 4u);
  // Already quitting: no frame runs.
  EXPECT_EQ(app.Application::MainLoop(), 251);
  EXPECT_EQ(app.frames, 4u);
  ResetQuitState();
}

// The quit that ends one run does not end the next start in the same process before its first frame.
TEST_F(ApplicationTest, ASecondRunInTheProcessRunsItsFramesAgain) {
  struct LoopApp : RecordingApp {
    u32 frames = 0;
    // Undoes the stub, so that Run goes through the real loop between startup and shutdown.
    i32 MainLoop() override { return Application::MainLoop(); }
    void OnFrame(const Event&) override {
      // The 3 in the event is the exit code. The frame count of 3 checked below has another
      // source: the quit is posted in frame 2 and takes effect in frame 3, which still completes.
      if (++frames == 2) EventDispatcher::Instance().Post(MakePayloadEvent(EVENT_QUIT, 3));
    }
  };
  InstallQuitListener();
  ResetQuitState();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    LoopApp app;
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(app.frames, 3u);
    // Run must leave no quit request behind, or the second pass would end without a frame.
    EXPECT_FALSE(IsQuitRequested());
  }
}

// Two inputs decide the active state: the last plain value, and a counter moved by nested calls.
// Starting from active and 0, nested off gives -1 and inactive, plain on leaves the counter at -1
// and so stays inactive, and nested on returns to 0, where the plain value counts again.
TEST_F(ApplicationTest, NestedActivationWinsOverTheLastPlainOne) {
  RecordingApp app;
  // The function returns a reference to a counter that outlives the app, so the test sets it to 0
  // before and after.
  ActivateNestingCounter() = 0;
  app.SetCursorFree(true, false);
  EXPECT_TRUE(app.Active());
  app.OnActivate(false, true);  // nested: counter −1
  EXPECT_FALSE(app.Active());
  app.OnActivate(true, false);  // the plain value is remembered but the counter decides
  EXPECT_FALSE(app.Active());
  app.OnActivate(true, true);  // back to 0: the last plain value
  EXPECT_TRUE(app.Active());
  ActivateNestingCounter() = 0;
}

TEST_F(ApplicationTest, ReleasingInputDropsTheCurrentContext) {
  struct Context : InputContext {
    int deactivated = 0;
    void Deactivate() override { ++deactivated; }
  } context;
  struct PlainApp : RecordingApp {
    // Brings back the base version, which RecordingApp replaces with a note.
    void ReleaseInput() override { Application::ReleaseInput(); }
  } app;
  SetCurrentInputContext(&context);
  app.EndLoadingScreen();  // the game layer's name of the same slot
  EXPECT_EQ(context.deactivated, 1);
  EXPECT_EQ(CurrentInputContext(), nullptr);
  // The context was dropped by the first call, so a second one finds nothing to deactivate and the
  // count stays at 1.
  app.EndLoadingScreen();
  EXPECT_EQ(context.deactivated, 1);
}

TEST(ApplicationDeathTest, ASecondInstanceTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the trap ends that process and the test goes on
  // without an instance of its own. Object a must still be alive when b is constructed.
  EXPECT_DEATH(
      {
        RecordingApp a;
        RecordingApp b;
      },
      "");
}

}  // namespace

namespace {

TEST(FatalErrors, TheDedicatedServerWritesToStandardErrorAndTheClientShowsABox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Seen {
    int boxes = 0;
    std::string title;
  } seen;
  // The lambda captures nothing, so its results travel through the user pointer, which is why seen
  // is passed along and cast back inside.
  SetMessageBoxProvider(
      [](const MessageBoxRequest& r, void* user) -> u32 {
        auto* s = static_cast<Seen*>(user);
        ++s->boxes;
        s->title = r.title;
        return MESSAGE_BOX_ANSWER_OK;
      },
      &seen);
  // The program kind is shared by the process and is restored at the end, so other tests do not
  // run as a server.
  const u32 kind = CurrentProgramKind();
  FillGameIdentity(PROGRAM_KIND_CLIENT, "Durnvale");
  Application::FatalError("no adapter");
  EXPECT_EQ(seen.boxes, 1);
  EXPECT_EQ(seen.title, "Fatal Error.");
  FillGameIdentity(PROGRAM_KIND_DEDICATED_SERVER, "Durnvale");
  // Capture has to begin before the call; reading the captured text below also ends it.
  testing::internal::CaptureStderr();
  Application::FatalError("no map");
  // For the server, the words that form the title of the client's box come first on the line,
  // followed by the message.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal Error. no map\n");
  EXPECT_EQ(seen.boxes, 1) << "no box for the server";
  FillGameIdentity(kind, "Durnvale");
  // seen goes away with this test, so a provider left installed would write through a dangling
  // pointer.
  SetMessageBoxProvider(nullptr, nullptr);
}

}  // namespace
}  // namespace Engine_App_Application_test
