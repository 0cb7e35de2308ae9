// Pieces of the game application that a run does not show on its own: log-folder pruning and the sink
// rules, the loading screen's throttle on a fake clock, the restart's argument vector, the frame jobs,
// the language table and the path rules.
#include <gtest/gtest.h>

#include <sched.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Script/ScriptStepBar.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Platform/Adapters.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Platform/Platform.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Landscape/LandscapeData.h"
#include "Engine/Physics/LandscapeCollision.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/App/AppServices.h"
#include "Game/App/FrameJobs.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameCvars.h"
#include "Game/App/GameMain.h"
#include "Game/App/LoadingScreen.h"

namespace Game_App_GameApp_test {
namespace {

// Uses lstat, so a symbolic link counts by itself, whether or not its target exists. The pruning
// test needs this to see that the link survives.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(LogFolders, StampNames) {
  // The form is exact: 19 characters with digits and separators at fixed places. One digit too few
  // or too many fails, as does a hyphen for a dot or an underscore for the blank.
  const struct {
    const char* name;
    bool stamp;
  } cases[] = {
      {"2024.05.06 07.08.09", true},
      {"2024.05.06 07.08.0", false},
      {"2024.05.06 07.08.090", false},
      {"2024-05-06 07.08.09", false},
      {"2024.05.06_07.08.09", false},
      {"abcd.05.06 07.08.09", false},
      {"", false},
      {"logs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLogStampName(c.name), c.stamp) << c.name;
}

TEST(LogFolders, PruningKeepsRoomForTheNextFolderAndTouchesNothingElse) {
  TempDir dir;
  // Created out of order, so neither the order of creation nor that of this list gives the right
  // one to prune; the time in the name has to.
  const std::vector<std::string> stamps = {"2021.01.01 00.00.03", "2021.01.01 00.00.01", "2021.01.01 00.00.02"};
  for (const auto& s : stamps) dir.Put("logs/" + s + "/game.log", "x");
  dir.Put("logs/2021.01.01 00.00.01/sub/deep.txt", "inner folders are not emptied");
  dir.Put("logs/other/game.log", "x");
  dir.Put("logs/2021.01.01 00.00.00", "a file with a stamp name");
  dir.Put("target/keep.txt", "keep");
  // The link bears the oldest stamp of all. Pruning that followed links would take it first and
  // delete the file in target.
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "logs/2020.01.01 00.00.00").c_str()), 0);

  // Three real folders carry a stamp; the file, the link and the folder called other do not count.
  EXPECT_EQ(PruneLogFolders(StringView((dir / "logs").c_str()), 5), 0u) << "fewer than keep: nothing goes";
  // keep 2 of 3: two go (oldest first), so the next folder makes two. The oldest holds a folder, so only
  // its files go and the folder stays.
  EXPECT_EQ(PruneLogFolders(StringView((dir / "logs").c_str()), 2), 1u);
  EXPECT_TRUE(Exists(dir / "logs/2021.01.01 00.00.01/sub/deep.txt"));
  EXPECT_FALSE(Exists(dir / "logs/2021.01.01 00.00.01/game.log"));
  // This folder held only files, so it goes completely and is the single one counted in the result
  // above.
  EXPECT_FALSE(Exists(dir / "logs/2021.01.01 00.00.02"));
  EXPECT_TRUE(Exists(dir / "logs/2021.01.01 00.00.03/game.log"));
  EXPECT_TRUE(Exists(dir / "logs/other/game.log"));
  EXPECT_TRUE(Exists(dir / "logs/2021.01.01 00.00.00"));
  EXPECT_TRUE(Exists(dir / "logs/2020.01.01 00.00.00")) << "a link is not a stamped folder";
  EXPECT_EQ(TempDir::Read(dir / "target/keep.txt"), "keep");
  EXPECT_EQ(PruneLogFolders(StringView(), 1), 0u) << "an empty folder path prunes nothing";
}

TEST(LogFolders, ChoiceOfTheFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  struct Case {
    const char* commandLine;
    const char* base;
    std::string folder;
    bool prune;
  };
  // Only the default place below a user folder is pruned. A folder chosen on the command line is
  // used as given, and a relative one is resolved against the working directory.
  const Case cases[] = {
      {"Durnvale", "/u", "/u/logs/STAMP", true},
      {"Durnvale --log-dir /abs/dir", "/u", "/abs/dir", false},
      {"Durnvale --log-dir rel/dir", "/u", std::string(cwd) + "/rel/dir", false},
      {"Durnvale --log-dir", "/u", "/u/logs/STAMP", true},  // no value: as if absent
      {"Durnvale", "", "logs/STAMP", false},                // no user folder: nothing is pruned
  };
  for (const Case& c : cases) {
    CommandLine::Init(c.commandLine);
    // Starts as true, so a case that expects false passes only if the call really writes the flag.
    bool prune = true;
    FilePath logs;
    const FilePath folder = ChooseLogFolder(c.base, "STAMP", &prune, &logs);
    EXPECT_EQ(std::string(folder.c_str()), c.folder) << c.commandLine;
    EXPECT_EQ(prune, c.prune) << c.commandLine;
  }
  // The command line is shared by the program, so tests that change it end by setting the plain
  // one again.
  CommandLine::Init("Durnvale");
}

TEST(LogFolders, TwoRunsInOneSecondWriteIntoFoldersOfTheirOwn) {
  TempDir dir;
  CommandLine::Init("Durnvale");
  // Both claims get the same time, so the second finds the name of its own second already taken.
  const std::time_t now = std::time(nullptr);
  const FilePath first = ClaimLogFolder(StringView(dir.path().c_str()), now);
  const FilePath second = ClaimLogFolder(StringView(dir.path().c_str()), now);
  ASSERT_TRUE(Exists(first.c_str()));
  ASSERT_TRUE(Exists(second.c_str()));
  EXPECT_NE(std::string(first.c_str()), std::string(second.c_str()));
  const std::string name = second.c_str();
  // The second folder's name, cut out after the last slash, must still have the stamp form;
  // otherwise pruning would not recognise it and it would stay for good.
  EXPECT_TRUE(IsLogStampName(StringView(name.c_str() + name.rfind('/') + 1))) << name;
}

TEST(LogFolders, SinkRulesText) {
  String text;
  // The flag changes one line, the combat log's sink, which is CombatlogFile when it is set and a
  // plain file when it is not. The folder stays in braces as a placeholder in the text.
  BuildSinkRules(true, text);
  EXPECT_EQ(std::string(text.c_str()),
            "\n"
            "sink gamelog file {Platform_GetGameLogDir}/game.log Humane daily\n"
            "sink gfxlog file {Platform_GetGameLogDir}/gfx.log Humane truncate\n"
            "sink chatlog file {Platform_GetGameLogDir}/chat.log HumaneMinimal truncate\n"
            "sink netlog file {Platform_GetGameLogDir}/net.log Humane truncate\n"
            "sink combatlog CombatlogFile {Platform_GetGameLogDir}/combat.log HumaneMinimal truncate\n"
            "\n"
            "loggers * info gamelog\n"
            "loggers gfx* info gfxlog\n"
            "loggers chat* info chatlog\n"
            "loggers net* info netlog\n"
            "loggers combat* info combatlog\n");
  BuildSinkRules(false, text);
  EXPECT_NE(std::string(text.c_str()).find("sink combatlog file {Platform_GetGameLogDir}/combat.log"),
            std::string::npos);
  EXPECT_EQ(std::string(text.c_str()).find("CombatlogFile"), std::string::npos);
}

TEST(LogFolders, FreeSpaceIsReadForAnyFolder) {
  TempDir dir;
  u64 bytes = 0;
  EXPECT_TRUE(FreeDiskBytes(StringView(dir.path().c_str()), &bytes));
  EXPECT_GT(bytes, 0u);
  // A folder that does not exist gives false instead of the space of some parent.
  EXPECT_FALSE(FreeDiskBytes(StringView((dir / "missing/folder").c_str()), &bytes));
}

// ---- loading screens ----

f64 s_fakeNow = 0;
// Time stands still unless a test moves s_fakeNow, so the throttle can be checked to a fraction of
// a millisecond without waiting.
f64 FakeClock() { return s_fakeNow; }

// Stands in for the application's services and counts what a tick asks for. It has to call Draw
// back, since the nesting test does its work inside that call.
struct CountingServices : AppServices {
  int drawn = 0, kept = 0;
  void RenderLoadingFrame(LoadingCallback& callback) override {
    ++drawn;
    callback.Draw();
  }
  void KeepRenderFrameMoving() override { ++kept; }
};

class LoadingTest : public ::testing::Test {
 protected:
  // Clock and services are installed before any screen is selected. Both are shared by the
  // program, so TearDown takes them away again.
  void SetUp() override {
    CoreStartup();
    SetLoadingClock(FakeClock);
    SetAppServices(&m_services);
    s_fakeNow = 100.0;
  }
  void TearDown() override {
    EndActiveLoadingCallback();
    SetLoadingClock(nullptr);
    SetAppServices(nullptr);
  }
  CountingServices m_services;
};

TEST_F(LoadingTest, TicksDrawAtMostThirtyFramesASecond) {
  SystemLoadingScreen screen;
  SelectLoadingCallback(&screen);
  // The interval is counted from the last drawn frame, not from the last tick. After the draw at
  // 100.0 the next is due at 100.03333, so 100.0333 is too early and 100.0334 draws and starts the
  // next interval.
  const struct {
    f64 now;
    bool draws;
  } ticks[] = {
      {100.0, true},      // the first tick draws
      {100.02, false},    // within 1/30 s of the last drawn one
      {100.0333, false},  // just short of the interval
      {100.0334, true},   // the interval has passed
      {100.0334, false},  // same instant
      {107.0, true},      // a long pause draws at once
  };
  int drawn = 0;
  for (const auto& t : ticks) {
    s_fakeNow = t.now;
    TickLoadingCallback();
    drawn += t.draws ? 1 : 0;
    EXPECT_EQ(m_services.drawn, drawn) << t.now;
    EXPECT_EQ(static_cast<int>(screen.m_drawnFrames), drawn);
  }
  // Three of the six ticks drew; each of the other three kept the render frame moving instead.
  EXPECT_EQ(m_services.kept, 3);
}

TEST_F(LoadingTest, ATickInsideATickOnlyKeepsTheFrameMoving) {
  // Draw is reached from a tick through the services, and its own Tick call is therefore an inner
  // one. If that drew again, the two would call each other without end.
  struct NestingScreen : SystemLoadingScreen {
    int nested = 0;
    void Draw() override {
      ++nested;
      Tick();  // a wait inside the UI update ticks again
    }
  } screen;
  SelectLoadingCallback(&screen);
  TickLoadingCallback();
  EXPECT_EQ(screen.nested, 1);
  EXPECT_EQ(m_services.drawn, 1);
  // The depth has to fall back to 0, or later ticks would all be taken for inner ones.
  EXPECT_EQ(screen.m_tickDepth, 0u);
}

TEST_F(LoadingTest, SelectionEndsTheOldScreenAndBeginsTheNew) {
  // Keeps the payload of each notification: the UI screen sends 1 when it begins and 0 when it
  // ends.
  struct Listener : IEventListener {
    std::vector<u32> values;
    void OnEvent(const Event& e) override { values.push_back(e.Payload()); }
  } listener;
  EventDispatcher::Instance().Subscribe(&listener, EVENT_NOTIFY);
  SystemLoadingScreen system;
  UiLoadingScreen ui;
  SelectLoadingCallback(&system);
  SelectLoadingCallback(&system);  // the same one: nothing happens
  // Selecting the active screen again neither ends nor restarts it, so its texture is loaded once.
  EXPECT_EQ(system.SpinnerLoads(), 1u);
  SelectLoadingCallback(&ui);
  EXPECT_FALSE(system.HoldsSpinner()) << "the system screen ended and gave its texture back";
  // Just one value, so the system screen sent nothing when it began or ended.
  EXPECT_EQ(listener.values, std::vector<u32>{1});
  EndActiveLoadingCallback();
  EXPECT_EQ(listener.values, (std::vector<u32>{1, 0}));
  EXPECT_EQ(ActiveLoadingCallback(), nullptr);
  // The listener is a local object and must leave the dispatcher before it is destroyed.
  EventDispatcher::Instance().Unsubscribe(&listener);
}

TEST_F(LoadingTest, WaitUntilTicksWhileThePredicateIsFalse) {
  SystemLoadingScreen screen;
  SelectLoadingCallback(&screen);
  int polls = 0;
  // The predicate is asked before each tick. Polls one to three return false and are each followed
  // by a tick, and 0.05 s is longer than 1/30 s, so all three draw; the fourth poll ends the wait
  // without one.
  WaitUntil([&] {
    s_fakeNow += 0.05;  // each poll advances past the interval
    return ++polls == 4;
  });
  EXPECT_EQ(m_services.drawn, 3);
}

// The scale is the height divided by 1080, then clamped: 2160 gives 2 and is held at 1.5, 480
// gives 0.44 and is raised to 0.5, while 720 stays at two thirds.
TEST(LoadingScreen, SpinnerScaleIsHeldBetweenHalfAndOneAndAHalf) {
  const struct {
    u32 height;
    f32 scale;
  } cases[] = {{1080, 1.0f}, {2160, 1.5f}, {480, 0.5f}, {720, 720.0f / 1080.0f}, {0, 0.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SpinnerScale(c.height), c.scale) << c.height;
}

// ---- restart ----

TEST(Relaunch, TheArgumentVectorArrivesUnchanged) {
  TempDir dir;
  const std::string out = dir / "args.txt";
  // The script prints each argument in brackets on a line of its own, so a split, joined or lost
  // argument shows, an empty one included. Its own path, argument 0, is not part of the list.
  dir.Put("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + out + "\"\n");
  chmod((dir / "record.sh").c_str(), 0755);
  const std::string script = dir / "record.sh";
  std::vector<std::string> args = {script, "--cvar", "name with blanks", "\"quoted\"", "-x", "a;b", ""};
  // The pointers refer to the strings in args, which must not change or go away while argv is
  // used. The null at the end marks the end of the vector.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_TRUE(StartProcessArgv(script.c_str(), argv.data()));
  // The new process runs on its own, so the test polls for up to 400 times 10 ms. The empty
  // argument is the last one, so its brackets show that the output is complete.
  for (int i = 0; i < 400 && TempDir::Read(out).find("[]") == std::string::npos; ++i) usleep(10000);
  EXPECT_EQ(TempDir::Read(out), "[--cvar]\n[name with blanks]\n[\"quoted\"]\n[-x]\n[a;b]\n[]\n");
  // A program that cannot be found is reported to the caller as false.
  EXPECT_FALSE(StartProcessArgv((dir / "missing").c_str(), argv.data()));
}

TEST(Relaunch, WithoutAnotherFlavourStartUpNeverHandsOver) {
  CommandLine::Init("Durnvale --no-relaunch");
  // The result 2 means that no other process was started and this one carries on.
  EXPECT_EQ(Relaunch(false), 2);
  CommandLine::Init("Durnvale --rend-api d3d11");
  EXPECT_EQ(Relaunch(false), 2);
  CommandLine::Init("Durnvale");
}

TEST(Relaunch, ARestartStartsWithTheOriginalArgumentsEvenWithNoRelaunch) {
  TempDir dir;
  const std::string out = dir / "args.txt";
  // The output is written under another name and then moved into place, so the loop below sees
  // either no file or the finished one.
  dir.Put("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + out + ".tmp\"\nmv \"" +
                           out + ".tmp\" \"" + out + "\"\n");
  chmod((dir / "record.sh").c_str(), 0755);
  const std::string script = dir / "record.sh";
  std::vector<std::string> args = {"Durnvale", "--no-relaunch", "-lang", "german", "--cvar", "name", "two words"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // In this joined text the border around the argument with a blank is lost. Only the vector
  // handed over below still has it, so the restart must use that one to pass the expected check.
  CommandLine::Init("Durnvale --no-relaunch -lang german --cvar name two words");
  SetProcessArguments(static_cast<int>(args.size()), argv.data());
  SetRestartExecutable(script.c_str());
  EXPECT_EQ(Relaunch(false), 2) << "--no-relaunch stops only the start-up hand-over";
  // Any value but 2 shows that the restart was attempted in spite of the option.
  EXPECT_NE(Relaunch(true), 2);
  // Read returns this text for a file that does not exist yet, so the wait ends as soon as the
  // script has moved its output into place.
  for (int i = 0; i < 400 && TempDir::Read(out) == "<missing>"; ++i) usleep(10000);
  // The same arguments, nothing added (no second "--no-relaunch"), blanks kept inside one argument.
  EXPECT_EQ(TempDir::Read(out), "[--no-relaunch]\n[-lang]\n[german]\n[--cvar]\n[name]\n[two words]\n");
  SetRestartExecutable(nullptr);
  // The stored arguments point into local strings, so they are cleared before those go.
  SetProcessArguments(0, nullptr);
  CommandLine::Init("Durnvale");
}

TEST(PathRules, Parents) {
  // Both kinds of slash separate. The slash is dropped from the parent except at a drive's root,
  // so C:/x gives C:/, and the root itself as well as a bare name have no parent.
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"C:/game/win64/Durnvale.exe", "C:/game/win64"},
      {"C:/x", "C:/"},
      {"C:/", ""},
      {"name", ""},
      {"/opt/d/bin/x", "/opt/d/bin"},
      {"a\\b", "a"},
  };
  for (const auto& c : cases) {
    // The result is a pointer with a length, and the pointer may be null when there is no parent;
    // a std::string must not be built from null, so an empty literal takes its place.
    const StringView p = PathParent(c.path);
    EXPECT_EQ(std::string(p.ptr ? p.ptr : "", p.len), c.parent) << c.path;
  }
}

TEST(ResetFiles, StubsAreOnlyJsonFilesOfTheStubFolder) {
  TempDir dir;
  // One file qualifies. The others each break one condition: the ending, the depth below so_stub
  // or the folder itself.
  dir.Put("so_stub/a.json", "x");
  dir.Put("so_stub/b.json.bak", "x");
  dir.Put("so_stub/inner/c.json", "x");
  dir.Put("d.json", "x");
  DeleteStubFiles(StringView(dir.path().c_str()));
  EXPECT_FALSE(Exists(dir / "so_stub/a.json"));
  EXPECT_TRUE(Exists(dir / "so_stub/b.json.bak"));
  EXPECT_TRUE(Exists(dir / "so_stub/inner/c.json"));
  EXPECT_TRUE(Exists(dir / "d.json"));
  for (const char* name : kResetConfigFiles) dir.Put(name, "x");
  // Carries a configuration file's name with a further ending, so it shows that names are matched
  // whole and not by their beginning.
  dir.Put("user_config.xml.bak", "x");
  DeleteUserConfigFiles(StringView(dir.path().c_str()));
  for (const char* name : kResetConfigFiles) EXPECT_FALSE(Exists(dir / name)) << name;
  EXPECT_TRUE(Exists(dir / "user_config.xml.bak"));
}

// ---- languages ----

TEST(Language, SystemLocales) {
  // An id of 0 means no match. For Chinese the region decides, 6 for CN and 7 for TW, and without
  // one there is no match; fr_CA shows that French is found under another region too.
  const struct {
    const char* locale;
    u32 id;
  } cases[] = {
      {"de_DE.UTF-8", 1}, {"fr_CA", 2}, {"it_IT", 3}, {"es_ES", 4}, {"ru_RU", 5}, {"zh_CN.UTF-8", 6}, {"zh_TW", 7},
      {"zh", 0},          {"ja_JP", 8}, {"ko_KR", 9}, {"th_TH", 0}, {"pt_BR", 0}, {"C", 0},           {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.id) << c.locale;
}

// ---- frame jobs ----

TEST(FrameJobs, TheVisibilityThreadRunsEachHandedJobOnce) {
  CoreStartup();
  // Many hand-offs, with both sides looking before they sleep and (one processor) sleeping at once: a
  // lost wake-up hangs here, and the test's deadline fails it.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor this thread may use, since a fixed number might lie outside the
  // allowed set.
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  for (const cpu_set_t* cpus : {&all, &one}) {
    // The mask is set before the thread starts, because a new thread inherits it from its creator.
    // In the second round both sides therefore share one processor and can proceed only by giving
    // it up.
    ASSERT_EQ(sched_setaffinity(0, sizeof(*cpus), cpus), 0);
    VisibilityThread thread;
    thread.Start();
    ScenePreparationJob job;
    constexpr u32 kFrames = 20000;
    for (u32 frame = 0; frame < kFrames; ++frame) {
      thread.Submit(&job);
      thread.WaitDone();
      // Checked after each hand-off, so a job run twice or not at all shows at its own frame. The
      // count is read without a lock, which relies on WaitDone returning only after the run has
      // ended.
      ASSERT_EQ(job.m_runs, frame + 1);
    }
    EXPECT_FALSE(pthread_equal(job.m_lastThread, pthread_self()));
    thread.Stop();
    EXPECT_FALSE(thread.Running());
  }
  // Without this the rest of the program's tests would stay on a single processor.
  sched_setaffinity(0, sizeof(all), &all);
}

// What the step's listener saw of the script state, before and after the world's sub-steps.
struct ScriptWatch final : PhysicsStepListener {
  // The results add up over all calls: allowed is only ever set, so a single moment at which
  // scripts could be entered stays visible after the run.
  u32 steps = 0;
  bool allowed = false;
  void OnPreStep(u32, u32) override {
    ++steps;
    allowed |= ScriptEntryAllowed();
  }
  void OnPostStep(u32) override { allowed |= ScriptEntryAllowed(); }
  void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
};

// The step runs beside the main thread's script collector: nothing in it may enter the script state,
// run inline on the main thread or on a worker; the bar goes with the step.
TEST(FrameJobs, ThePhysicsStepKeepsOutOfTheScriptState) {
  CoreStartup();
  Physics::Init();
  const u32 savedMain = MainThreadId;
  // Makes the test's own thread the main one, so that the first run below is the inline case and
  // the second the worker case. The old value is put back at the end.
  MainThreadId = CurrentThreadId();
  ScriptWatch watch;
  // The world's step equals the job's, 1/30 s, so each run makes one sub-step and calls the
  // listener once before it.
  PhysicsWorld* world = Physics::CreateWorld(PhysicsWorldDesc{1.0f / 30.0f, 9.8f, 0.8f}, &watch);
  Physics::RegisterFrameWorld(world);
  PhysicsStepJob job;
  job.m_timeStep = 1.0f / 30.0f;
  job.Run();
  EXPECT_EQ(watch.steps, 1u);
  EXPECT_FALSE(watch.allowed) << "inline on the main thread";
  // Asked again after the run: the bar must not outlast the step, or the main thread could not run
  // scripts afterwards.
  EXPECT_TRUE(ScriptEntryAllowed());
  std::thread worker([&] { job.Run(); });
  // The join comes before the listener's fields are read, so the worker has finished writing them.
  worker.join();
  EXPECT_EQ(watch.steps, 2u);
  EXPECT_FALSE(watch.allowed) << "on a worker";
  EXPECT_TRUE(ScriptEntryAllowed());
  // The world leaves the frame's list before it is destroyed, so that no later step can reach it.
  Physics::UnregisterFrameWorld(world);
  Physics::DestroyWorld(world);
  MainThreadId = savedMain;
  Physics::Shutdown();
}

// The job steps every world registered for the frame by the frame's step; switched off it still runs,
// and the worlds stay where they are.
TEST(FrameJobs, PhysicsStepRunsButMovesNothingWhenSwitchedOff) {
  CoreStartup();
  Physics::Init();
  PhysicsWorld* a = Physics::CreateWorld(PhysicsWorldDesc{1.0f / 30.0f, 9.8f, 0.8f}, nullptr);
  PhysicsWorld* b = Physics::CreateWorld(PhysicsWorldDesc{1.0f / 60.0f, 9.8f, 0.8f}, nullptr);
  Physics::RegisterFrameWorld(a);
  Physics::RegisterFrameWorld(b);
  PhysicsStepJob job;
  // One frame of 1/15 s is two sub-steps of 1/30 s for the first world and four of 1/60 s for the
  // second, so each world divides the same time by its own step.
  job.m_timeStep = 1.0f / 15.0f;
  job.Run();
  EXPECT_EQ(a->SubStepCounter(), 2u);
  EXPECT_EQ(b->SubStepCounter(), 4u);
  job.m_update = false;
  job.Run();
  // m_calls counts each run of the job, m_runs only those that stepped the worlds.
  EXPECT_EQ(job.m_calls, 2u);
  EXPECT_EQ(job.m_runs, 1u);
  EXPECT_EQ(a->SubStepCounter(), 2u);
  // A world let go of is stepped no more.
  Physics::UnregisterFrameWorld(a);
  job.m_update = true;
  job.Run();
  EXPECT_EQ(a->SubStepCounter(), 2u);
  // Four sub-steps more for the world still registered, 4 and 4, while the other keeps its 2.
  EXPECT_EQ(b->SubStepCounter(), 8u);
  Physics::UnregisterFrameWorld(b);
  Physics::DestroyWorld(a);
  Physics::DestroyWorld(b);
  Physics::Shutdown();
}

// The frame's step is the game's frame time, held to (0, 0.1] (the physics switch: LevelPhysics_test).
TEST(FrameJobs, TheFramePreparesThePhysicsStepFromTheGameTime) {
  // A long frame of 0.5 s moves physics by 0.1 s only, and a zero or negative one does not move it
  // at all.
  const struct {
    f32 frame, step;
  } cases[] = {{1.0f / 60.0f, 1.0f / 60.0f}, {0.5f, 0.1f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(PreparePhysicsStepJob(c.frame).m_timeStep, c.step) << c.frame;
}

// A landscape without tiles that counts how often the collision asks it for the needed ones.
struct CountingLandscape final : LandscapeData {
  u32 asked = 0;
  void TakeChangedTiles(Vector<u32>&) override {}
  u32 LevelCount() const override { return 1; }
  u32 CollisionLevel() const override { return 0; }
  u16 ResidentSlot(u32, u32) const override { return kNoResidentSlot; }
  i32 SlotState(u32) const override { return 0; }
  const u8* CollisionMemory() const override { return nullptr; }
  u64 CollisionMemorySize() const override { return 0; }
  u32 CollisionFormat() const override { return 0; }
  void TileOrigin(u32, f32& x, f32& z) const override { x = z = 0.0f; }
  void TileBounds(u32, Vec3& min, Vec3& max) const override { min = max = Vec3(); }
  bool IsTileResident(u32) const override { return false; }
  // The list is always emptied, so the collision never has a tile to build and the constant
  // answers above are enough.
  void CollectCollisionTiles(Vector<u32>& out, f32) override {
    out.Clear();
    ++asked;
  }
};

// The collision needs an owner to report to; with no tiles there is nothing to do with a report.
struct NoTileOwner final : LandscapeCollisionOwner {
  void OnTileBounds(const Vec3&, const Vec3&) override {}
  void OnTileBody(RigidObject*) override {}
};

TEST(FrameJobs, EachFrameBringsTheLandscapeCollisionInStep) {
  CoreStartup();
  Physics::Init();
  {
    // The application has a block of its own so that it is gone before physics is shut down.
    GameAppBase app;
    app.OnFrame(Event(EVENT_FRAME));  // no landscape installed: nothing to do
    NoTileOwner owner;
    CountingLandscape land;
    LandscapeCollision* collision = LandscapeCollision::Create(&owner);
    collision->Attach(&land, Vec3(), Quat::Identity(), 3, nullptr);
    EXPECT_EQ(land.asked, 1u) << "attaching reconciles at once";
    app.OnFrame(Event(EVENT_FRAME));
    app.OnFrame(Event(EVENT_FRAME));
    // One request came from attaching and one from each of the two frames since, which makes
    // three.
    EXPECT_EQ(land.asked, 3u) << "once per frame";
    // Detached before land goes out of scope, as the collision reads it in each frame while
    // attached.
    collision->Detach();
    app.OnFrame(Event(EVENT_FRAME));
    EXPECT_EQ(land.asked, 3u) << "a detached manager reads no landscape";
    LandscapeCollision::Destroy(collision);
    app.AfterMainLoop();
  }
  Physics::Shutdown();
}

}  // namespace

namespace {

// ---- events of the game layer ----

struct EventRecordingApp : GameAppBase {
  // Each handler writes down its name, with the event's type or argument where it matters, and
  // does nothing else. OnFrame is replaced as well, so a frame event runs none of the real steps.
  std::vector<std::string> calls;
  void OnWindowEvent(const Event& e) override { calls.push_back("OnWindowEvent " + std::to_string(e.Type())); }
  bool OnGameInput(const Event& e) override {
    calls.push_back("OnGameInput " + std::to_string(e.Type()));
    return false;
  }
  void OnLoadLevelRequest(const LevelLoadRequest&) override { calls.push_back("OnLoadLevelRequest"); }
  void OnStopLevelRequest(bool keep) override {
    calls.push_back(keep ? "OnStopLevelRequest 1" : "OnStopLevelRequest 0");
  }
  void ReloadLevel() override { calls.push_back("ReloadLevel"); }
  void OnFrame(const Event&) override { calls.push_back("OnFrame"); }
};

TEST(GameEvents, EachTypeReachesItsSlot) {
  CoreStartup();
  {
    // A request left by an application that went before is not this one's.
    EventRecordingApp before;
    // Posted while the earlier application lives, which is destroyed at the end of this block
    // without having handled it. If the request survived, the load event below would reach the new
    // application's handler.
    LevelLoadRequest request;
    request.mapPath = "levels/maps/elsewhere";
    PostLevelLoadEvent(request);
  }
  EventRecordingApp app;
  // A null call means that no handler may run for this type.
  const struct {
    u32 type;
    const char* call;
  } cases[] = {
      {EVENT_GAMEPAD_DOWN, "OnGameInput 10"},
      {EVENT_GAMEPAD_UP, "OnGameInput 11"},
      {EVENT_WINDOW_12, "OnWindowEvent 12"},
      {EVENT_WINDOW_13, "OnWindowEvent 13"},
      {EVENT_LEVEL_LOAD, nullptr},  // no pending request: nothing
      {EVENT_LEVEL_STOP, "OnStopLevelRequest 0"},
      {EVENT_LEVEL_RELOAD, "ReloadLevel"},
      {EVENT_FRAME, "OnFrame"},
      {EVENT_NOTIFY, nullptr},
  };
  for (const auto& c : cases) {
    app.calls.clear();
    EventDispatcher::Instance().Dispatch(Event(c.type));
    // Compares the complete list, so an event that reaches a second handler fails as well as one
    // that reaches none.
    EXPECT_EQ(app.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.type;
  }
}

}  // namespace

namespace {

TEST(PreInit, NoUsableAdapterRefusesToStart) {
  CoreStartup();
  TempDir dir;
  // The variable is set before the user paths are worked out from it, which keeps the start's
  // files inside the temporary folder.
  setenv("DURNVALE_USER_DIR", (dir / "user").c_str(), 1);
  Platform::InitUserPaths();
  FillGameIdentity(PROGRAM_KIND_CLIENT, "Durnvale");
  std::vector<std::string> texts;
  // Collects title and text of each message box and answers OK at once; a real box would stop the
  // test until somebody closed it.
  SetMessageBoxProvider(
      [](const MessageBoxRequest& r, void* user) -> u32 {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(r.title) + ": " + r.text);
        return MESSAGE_BOX_ANSWER_OK;
      },
      &texts);
  AdapterInfo software;
  software.flags = kAdapterFlagSoftware;
  software.featureLevelIndex = FEATURE_LEVEL_11_0;
  Platform::Headless().SetAdapters(&software, 1);
  // The adapters have to be enumerated again after the backend's set changes, here and after the
  // reset below, so that the start-up check sees the new ones.
  ReenumerateAdapters();
  CommandLine::Init("Durnvale -multiCopies");
  // The result 1 refuses the start and 0 lets it go on. The software adapter is refused although
  // it has a feature level.
  EXPECT_EQ(GamePreInit(), 1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            "Fatal Error: Microsoft Basic Render Driver detected as primary device.\nPlease install correct drivers "
            "for your GPU.");
  Platform::Headless().Reset();
  ReenumerateAdapters();
  EXPECT_EQ(GamePreInit(), 0) << "the headless adapter is usable";
  SetMessageBoxProvider(nullptr, nullptr);
  CommandLine::Init("Durnvale");
  unsetenv("DURNVALE_USER_DIR");
}

}  // namespace

namespace {

TEST(GameLoadingScreens, TheKindSelectsTheScreenAndTheWindowIsMarked) {
  CoreStartup();
  AppServices services;
  SetAppServices(&services);
  {
    GameApp app;
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    CVar* show = CVar::Find("cl_showLoadingScreen");
    ASSERT_NE(show, nullptr);
    // The UI screen needs both kind 1 and the variable switched on; any other pair gives the
    // system screen. The last case repeats the first, to show that the way back from the system
    // screen works.
    const struct {
      i32 kind;
      i32 showLoadingScreen;
      bool ui;
    } cases[] = {{1, 1, true}, {2, 1, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
      show->SetInt(c.showLoadingScreen);
      // Cleared for each case, so the single call expected below belongs to this one. The window
      // is marked even when the system screen was already active, as in the third and fourth case.
      services.ClearCalls();
      app.BeginLoadingScreen(c.kind);
      EXPECT_EQ(ActiveLoadingCallback(), c.ui ? static_cast<LoadingCallback*>(&app.UiScreen())
                                              : static_cast<LoadingCallback*>(&app.SystemScreen()))
          << c.kind << " " << c.showLoadingScreen;
      ASSERT_EQ(services.Calls().Size(), 1u);
      EXPECT_STREQ(services.Calls()[0], "SetWindowLoading(1)");
    }
    app.EndLoadingScreen();
    EXPECT_EQ(ActiveLoadingCallback(), nullptr);
    EXPECT_FALSE(app.SystemScreen().HoldsSpinner());
    EXPECT_STREQ(services.Calls()[services.Calls().Size() - 1], "SetWindowLoading(0)");
    // The variable is shared by the program; this sets it to 1 whatever the last case left.
    show->SetInt(1);
    // Opening the main window starts with the system loading screen, begun once the window exists.
    services.ClearCalls();
    app.OpenMainWindow();
    EXPECT_EQ(ActiveLoadingCallback(), &app.SystemScreen());
    // Opening may make further calls, so only a minimum is asked for; the order of the first two
    // is what counts.
    ASSERT_GE(services.Calls().Size(), 2u);
    EXPECT_STREQ(services.Calls()[0], "OpenMainWindow");
    EXPECT_STREQ(services.Calls()[1], "SetWindowLoading(1)");
    app.EndLoadingScreen();
  }
  // The services are a local object, so the program must not keep a pointer to them.
  SetAppServices(nullptr);
}

}  // namespace

namespace {

TEST(WorkerPools, PreValidationThreads) {
  // One logical processor is left free, but there is at least one thread: 8 give 7, while 1 and
  // even an unknown count of 0 give 1.
  const struct { u32 logical, threads; } cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 7}, {64, 63}};
  for (const auto& c : cases) EXPECT_EQ(PreValidationWorkerCount(c.logical), c.threads) << c.logical;
}

}  // namespace
}  // namespace Game_App_GameApp_test
