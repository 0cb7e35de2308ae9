// The program as a subprocess in a temporary home: the single-instance rule, the reset switches, the
// frames of a fixed-step run, the log folders, the files a first run leaves for the second, and the
// restart a run asks for.
// Every run is held to a deadline: a program that hangs fails the test instead of the whole suite.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/TempDir.h"
#include "ProgramProcess.h"

namespace Game_App_Program_test {
namespace {

constexpr int kDeadlineSeconds = 60;

struct RunResult {
  int code = -1;
  std::string err;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data = m_dir / "data";
    m_dir.Put("data/datasources.txt", "* .\n");
    m_dir.Put("data/scripts/sys.lua", "DemoStarted = true\n");
    m_dir.Put("data/scripts/ai/main.lua", "AiStarted = true\n");
    m_dir.Put("data/gamedata/def/main.lua", "Def = { MenuCamera = {} }\n");
    m_dir.Put("data/levels/maps/mainmenu/scene.mxml",
              "<EntityContainer><Entity Def=\"MenuCamera\" Name=\"cam\"/><Light/></EntityContainer>\n");
    m_dir.Put("data/strings/english/demo.txt", "loading_title=Loading\n");
    m_dir.Put("data/strings/german/demo.txt", "loading_title=Laden\n");
    m_dir.Put("data/gamedata/user_bindings.lua", "CvarsAutoReset = { CURRENT_VERSION = 1 }\n");
    Config("wait 3\nquit\n");
  }
  void Config(const std::string& text) { m_dir.Put("data/config.cfg", text); }
  std::string UserDir() const { return m_dir / "home/data/Vesnor/Durnvale"; }

  // Starts the program (or another that runs as it) in the data folder; returns its pid.
  pid_t Start(const std::vector<std::string>& args, const char* program = DURN_PROGRAM_PATH) {
    const std::string errPath = m_dir / ("stderr" + std::to_string(m_runs++) + ".txt");
    m_errPaths.push_back(errPath);
    return programtest::StartProgram(program, args, m_data, m_dir / "home", errPath);
  }
  RunResult Wait(pid_t pid) {
    RunResult r;
    r.code = programtest::WaitProgram(pid, kDeadlineSeconds);
    if (r.code >= 0) r.err = TempDir::Read(m_errPaths.back());
    return r;
  }
  RunResult Run(const std::vector<std::string>& args = {}) { return Wait(Start(args)); }

  std::vector<std::string> LogFolders() {
    std::vector<std::string> out;
    if (DIR* d = opendir((UserDir() + "/logs").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string LatestGameLog() {
    const std::vector<std::string> folders = LogFolders();
    std::string best;
    for (const std::string& f : folders)
      if (f.size() == 19) best = f;
    return TempDir::Read(UserDir() + "/logs/" + best + "/game.log");
  }

  TempDir m_dir;
  std::string m_data;
  std::vector<std::string> m_errPaths;
  int m_runs = 0;
};

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Reads "Main loop ended after F frames (T s of game time)" from the latest game.log.
bool LoopFigures(const std::string& log, int* frames, double* seconds) {
  const size_t at = log.find("Main loop ended after ");
  return at != std::string::npos &&
         std::sscanf(log.c_str() + at, "Main loop ended after %d frames (%lf s of game time)", frames, seconds) == 2;
}

// The start-up posts the main menu; it loads before the frames run, and the quit stops it again.
TEST_F(ProgramTest, TheMainMenuLoadsToItsStartedLineAndStopsAtQuit) {
  Config("wait 5\nquit\n");
  const RunResult r = Run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = LatestGameLog();
  const size_t starting = log.find("====== starting level 1: 'levels/maps/mainmenu'  single env=-1 ======");
  const size_t started = log.find("====== level started:  'mainmenu' ======");
  const size_t shutdown = log.find("GameApp shutdown");
  ASSERT_NE(starting, std::string::npos) << log;
  ASSERT_NE(started, std::string::npos) << log;
  EXPECT_LT(starting, started);
  EXPECT_LT(started, shutdown);
  // The unknown tag is reported; the entity element is read.
  EXPECT_NE(log.find("Unknown tag: '<Light>.'"), std::string::npos) << log;
  EXPECT_EQ(log.find("FATAL ERROR"), std::string::npos) << log;
}

// The graphics log lists every tracked setting on the first frame and names a preset applied from
// the configuration; the full data check runs to its summary (of its lists only the model check
// exists so far, which finds no model in this folder; every other name is an error of the run).
TEST_F(ProgramTest, GraphicsSettingsAndTheFullDataCheck) {
  Config("wait 2\nClient.LoadGraphicsSettings DesktopHigh\nDataCheck.Full\nwait 20\nquit\n");
  const RunResult r = Run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> folders = LogFolders();
  ASSERT_FALSE(folders.empty());
  const std::string gfx = TempDir::Read(UserDir() + "/logs/" + folders.back() + "/gfx.log");
  EXPECT_NE(gfx.find("Initial settings:\r\n    r_vsync = "), std::string::npos) << gfx;
  EXPECT_NE(gfx.find("LoadGraphicsSettings: High"), std::string::npos) << gfx;
  EXPECT_NE(gfx.find("MainView.MaxDistanceFactor = 150"), std::string::npos) << gfx;
  const std::string log = LatestGameLog();
  EXPECT_NE(log.find("DataCheck.Full done. Total 25 error."), std::string::npos) << log;
  EXPECT_NE(log.find("AllModels: 0 errors"), std::string::npos) << log;
  EXPECT_NE(log.find("MapsCheck: 0 errors"), std::string::npos) << log;
}

// The repository's demo data folder holds every file the start-up and the main menu read: a run over
// it logs no error in any of its logs.
TEST_F(ProgramTest, TheDemoDataRunsWithoutAnError) {
  const std::string errPath = m_dir / "stderr_demo.txt";
  m_errPaths.push_back(errPath);
  const pid_t pid = programtest::StartProgram(DURN_PROGRAM_PATH, {"-multiCopies"}, DURN_DATA_DIR, m_dir / "home",
                                              errPath);
  const RunResult r = Wait(pid);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> folders = LogFolders();
  ASSERT_FALSE(folders.empty());
  for (const char* name : {"game.log", "gfx.log", "net.log"}) {
    const std::string log = TempDir::Read(UserDir() + "/logs/" + folders.back() + "/" + name);
    EXPECT_FALSE(log.empty()) << name;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << name << "\n" << log;
  }
}

TEST_F(ProgramTest, RunsItsFramesAndEndsCleanly) {
  // In fixed-step mode every frame advances the clocks by the same step, so the game time is the frame
  // count times one step whatever the machine does; the wait counts from the frame of start-up.
  struct Figures {
    int frames = 0;
    double seconds = 0;
  } runs[2];
  const int waits[2] = {30, 60};
  for (int i = 0; i < 2; ++i) {
    Config("wait " + std::to_string(waits[i]) + "\nquit\n");
    const RunResult r = Run({"-fixedStep"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = LatestGameLog();
    ASSERT_TRUE(LoopFigures(log, &runs[i].frames, &runs[i].seconds)) << log;
    EXPECT_NE(log.find("exit code 0"), std::string::npos) << log;
    EXPECT_NE(log.find("--- Date: "), std::string::npos);
    EXPECT_NE(log.find("// Build: Durnvale x64"), std::string::npos);
    EXPECT_NE(log.find("// params: -fixedStep"), std::string::npos);
    EXPECT_NE(log.find("GameApp shutdown"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new stamp for the next log folder
  }
  // No loading frame is drawn in a fixed-step run, start-up included: the wait's frames, less the two
  // timer steps the start-up takes after the configuration ran, plus the frame that runs the quit.
  EXPECT_EQ(runs[0].frames, waits[0] - 1);
  EXPECT_EQ(runs[1].frames - runs[0].frames, waits[1] - waits[0]);
  EXPECT_NEAR(runs[1].seconds / runs[1].frames, runs[0].seconds / runs[0].frames, 1e-5);
  EXPECT_TRUE(Exists(UserDir() + "/user_config.xml"));
  EXPECT_TRUE(Exists(UserDir() + "/exceptions"));
}

TEST_F(ProgramTest, ASecondCopyIsRefusedUnlessMultipleCopiesAreAllowed) {
  Config("wait 100000\nquit\n");  // the first copy runs until it is stopped
  const pid_t first = Start({});
  // The first copy holds the lock before it writes its log, and has read its configuration once the log
  // says so; only then may the file change under it.
  for (int i = 0; i < 4000 && LatestGameLog().find("executing 'config.cfg'") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (LatestGameLog().find("executing 'config.cfg'") == std::string::npos) {
    kill(first, SIGKILL);
    Wait(first);
    FAIL() << "the first copy never read its configuration";
  }
  Config("wait 2\nquit\n");
  const RunResult second = Run({});
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("Can't run another copy of Durnvale."), std::string::npos) << second.err;
  const RunResult allowed = Run({"-multiCopies"});
  EXPECT_EQ(allowed.code, 0) << allowed.err;
  kill(first, SIGKILL);
  Wait(first);
  // The lock goes with the process that held it.
  EXPECT_EQ(Run({}).code, 0);
}

TEST_F(ProgramTest, ResetSwitchesDeleteExactlyTheirFilesAndExitWithOne) {
  const std::vector<std::string> configFiles = {"Chat.xml", "user_config.xml", "windows.xml", "qzgraphy.json",
                                                "user_bindings.xml"};
  const std::vector<std::string> kept = {"keep.xml", "logs/note.txt", "so_stub/readme.txt"};
  const std::vector<std::string> stubs = {"so_stub/a.json", "so_stub/b.json"};
  struct Case {
    std::vector<std::string> args;
    bool configGone, stubsGone;
  };
  const Case cases[] = {
      {{"-resetcfg"}, true, false},
      {{"-resetprlf"}, false, true},
      {{"-resetcfg", "-resetprlf"}, true, true},
  };
  for (const Case& c : cases) {
    for (const auto& f : configFiles) m_dir.Put("home/data/Vesnor/Durnvale/" + f, "x");
    for (const auto& f : kept) m_dir.Put("home/data/Vesnor/Durnvale/" + f, "x");
    for (const auto& f : stubs) m_dir.Put("home/data/Vesnor/Durnvale/" + f, "x");
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    for (const auto& f : configFiles) EXPECT_EQ(Exists(UserDir() + "/" + f), !c.configGone) << f;
    for (const auto& f : stubs) EXPECT_EQ(Exists(UserDir() + "/" + f), !c.stubsGone) << f;
    for (const auto& f : kept) EXPECT_TRUE(Exists(UserDir() + "/" + f)) << f;
    EXPECT_TRUE(LogFolders().size() <= 1) << "a reset run starts no game";
  }
}

TEST_F(ProgramTest, OldLogFoldersArePrunedToTheKeptCount) {
  // Eleven old folders with the default of ten kept: the two oldest go, so ten remain with the new one.
  std::vector<std::string> stamped;
  for (int i = 10; i <= 20; ++i) stamped.push_back("2020.01.01 00.00." + std::to_string(i));
  for (const auto& f : stamped) m_dir.Put("home/data/Vesnor/Durnvale/logs/" + f + "/game.log", "old");
  // Neither a folder of another name nor a link to a folder is ever touched.
  m_dir.Put("home/data/Vesnor/Durnvale/logs/mine/notes.txt", "keep");
  m_dir.Put("outside/precious.txt", "keep");
  ASSERT_EQ(symlink((m_dir / "outside").c_str(), (UserDir() + "/logs/2000.01.01 00.00.00").c_str()), 0);
  const RunResult r = Run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> folders = LogFolders();
  // Nine old ones, the new one, and the link and "mine", which are not stamped folders.
  ASSERT_EQ(folders.size(), 12u);
  EXPECT_EQ(folders[0], "2000.01.01 00.00.00");
  EXPECT_EQ(folders[1], "2020.01.01 00.00.12");
  EXPECT_EQ(folders[9], "2020.01.01 00.00.20");
  EXPECT_EQ(folders[11], "mine");
  EXPECT_EQ(TempDir::Read(m_dir / "outside/precious.txt"), "keep");
}

TEST_F(ProgramTest, ARelativeLogDirIsTakenFromTheCurrentFolderWithoutAStamp) {
  const RunResult r = Run({"--log-dir", "mylogs"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Exists(m_data + "/mylogs/game.log"));
  EXPECT_TRUE(LogFolders().empty());
}

TEST_F(ProgramTest, TheSecondRunReadsWhatTheFirstRunSaved) {
  const RunResult first = Run({"-lang", "german"});
  EXPECT_EQ(first.code, 0) << first.err;
  const std::string saved = TempDir::Read(UserDir() + "/user_config.xml");
  EXPECT_NE(saved.find("<cl_language val=\"german\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<CVars version=\"1\">"), std::string::npos) << saved;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new stamp for the second log folder
  const RunResult second = Run({});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_NE(LatestGameLog().find("Language: german"), std::string::npos) << LatestGameLog();
  // -safe starts from the defaults and the configuration files only.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Run({"-safe"}).code, 0);
  EXPECT_NE(LatestGameLog().find("Language: english"), std::string::npos) << LatestGameLog();
}

TEST_F(ProgramTest, RefusedStartsEndWithOne) {
  // No start-up script: start-up ends before any configuration file ran, so nothing is saved.
  OS::DeleteFile(StringView((m_data + "/scripts/sys.lua").c_str()));
  RunResult r = Run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(LatestGameLog().find("Failed execute scripts/sys.lua"), std::string::npos) << LatestGameLog();
  EXPECT_FALSE(Exists(UserDir() + "/user_config.xml"));
  // No embedded browser to hand over to.
  r = Run({"--cef-handover"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--cef-handover"), std::string::npos) << r.err;
}

// A battle role that cannot start says why and ends the program with 1 instead of showing a menu; a
// dedicated server with a map runs its level as host without a local player and ends after its
// battle time with 0.
TEST_F(ProgramTest, BattleRolesThatCannotStartEndWithOneAndAServerEndsItsBattle) {
  Config("");
  m_dir.Put("data/levels/maps/yard/scene.mxml", "<EntityContainer><Entity Def=\"MenuCamera\" Name=\"c\"/></EntityContainer>\n");
  const struct {
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {{"-dedicated"}, "dedicated server: no map to play: start it with -map <levels/maps/name>"},
      {{"-dedicated", "-map", "nowhere"}, "dedicated server: map 'nowhere' does not exist (no scene.mxml in its folder)"},
      {{"-dedicated", "-map", "yard", "-battleTime", "ten"}, "-battleTime 'ten' is not a number of seconds"},
      {{"-dedicated", "-map", "yard", "-battleTime", "0"}, "-battleTime '0' is not a number of seconds"},
      {{"-dedicated", "-map", "yard", "-battleTime", "-5"}, "-battleTime takes a number of seconds"},
      {{"-connect"}, "client: -connect takes the server's address"},
      {{"-connect", "not_an_address"}, "Couldn't resolve host 'not_an_address'"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = c.args;
    args.push_back("-multiCopies");
    const RunResult r = Run(args);
    EXPECT_EQ(r.code, 1) << c.said << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(LatestGameLog().find("levels/maps/mainmenu"), std::string::npos) << c.said;
  }
  // The first free port from the default one up.
  const RunResult r =
      Run({"-dedicated", "-map", "yard", "-battleTime", "1", "-multiCopies", "--cvar", "net_autoGamePort", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = LatestGameLog();
  EXPECT_NE(log.find("====== starting level 1: 'levels/maps/yard'  host env=-1 ======"), std::string::npos) << log;
  EXPECT_NE(log.find("battle run: server clients 0 ticks "), std::string::npos) << log;
  EXPECT_NE(log.find("battle run: server done"), std::string::npos) << log;
}

// The dedicated server's own road reaches the level's scripts: "event_handlers.lua" hears the start,
// spawns a mob, and the mob's spawn event reaches its handlers at once, in order; the handler that
// fails is logged with what it raised and the server ends its battle as usual.
TEST_F(ProgramTest, ADedicatedServersLevelScriptSpawnsAMobAndHearsItsEvent) {
  Config("");
  m_dir.Put("data/gamedata/def/main.lua",
            "Def = { MenuCamera = {}, Rig = { class = 'Car' } } MobDef = { Grunt = { blueprint = { 'designs/grunt.xml' } } }\n");
  m_dir.Put("data/designs/grunt.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>\n");
  m_dir.Put("data/levels/maps/raid/scene.mxml", "<EntityContainer><Entity Def=\"MenuCamera\" Name=\"c\"/></EntityContainer>\n");
  m_dir.Put("data/levels/maps/raid/event_handlers.lua",
            "Sys_RegisterGameEventsHandler('mission', {\n"
            "  SV_OnStartLevel = function(self) SV_SpawnMob('Grunt') end,\n"
            "  SV_OnMobCarSpawned = function(self, p)\n"
            "    SV_HudSetMainTitle('ui_title_' .. p.mobDefName)\n"
            "    fade = ScreenFade({ playerIdx = 0, fadeTime = 0.5, color = '255 0 0' })\n"
            "  end })\n"
            "Sys_RegisterGameEventsHandler('report', { SV_OnMobCarSpawned = function(self, p)\n"
            "  error('mob ' .. p.mobDefName .. ' live ' .. tostring(FindEntity(p.carId) ~= nil) .. ' fade ' .. tostring(fade))\n"
            "end })\n");
  const RunResult r =
      Run({"-dedicated", "-map", "raid", "-battleTime", "1", "-multiCopies", "--cvar", "net_autoGamePort", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = LatestGameLog();
  EXPECT_NE(log.find("mob Grunt live true fade 1"), std::string::npos) << log;
  EXPECT_NE(log.find("battle run: server done"), std::string::npos) << log;
}

TEST_F(ProgramTest, DontSaveConfigLeavesTheUserFileAlone) {
  m_dir.Put("home/data/Vesnor/Durnvale/user_config.xml", "<UserConfig><CVars/></UserConfig>");
  EXPECT_EQ(Run({"-dontSaveConfig", "-lang", "german"}).code, 0);
  EXPECT_EQ(TempDir::Read(UserDir() + "/user_config.xml"), "<UserConfig><CVars/></UserConfig>");
}

// The saved placement of the main window across runs: a first start is borderless full screen on the
// 1920 x 1080 display, a later one keeps what was saved, and a mode change from the configuration is
// what the next run finds.
TEST_F(ProgramTest, TheWindowPlacementIsSavedAndReadBack) {
  const std::string borderless = "<MainWindow WindowMode=\"BorderlessFullscreen\">";
  const std::string windowed = "<MainWindow WindowMode=\"Windowed\">";
  struct Case {
    const char* config;
    std::string mode;
    const char* resolution;
  };
  const Case runs[] = {
      {"wait 3\nquit\n", borderless, "<Resolution Width=\"1920\" Height=\"1080\" />"},
      {"wait 3\nquit\n", borderless, "<Resolution Width=\"1920\" Height=\"1080\" />"},
      {"wait 1\nClient.MainWindow.ChangeMode 1280 720 Windowed\nwait 3\nquit\n", windowed,
       "<Resolution Width=\"1280\" Height=\"720\" />"},
      {"wait 3\nquit\n", windowed, "<Resolution Width=\"1280\" Height=\"720\" />"},
  };
  std::string previous;
  for (size_t i = 0; i < sizeof(runs) / sizeof(runs[0]); ++i) {
    Config(runs[i].config);
    const RunResult r = Run({"-multiCopies"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string saved = TempDir::Read(UserDir() + "/windows.xml");
    EXPECT_NE(saved.find(runs[i].mode), std::string::npos) << "run " << i << "\n" << saved;
    EXPECT_NE(saved.find(runs[i].resolution), std::string::npos) << "run " << i << "\n" << saved;
    // A run that changes nothing writes back exactly what it read.
    if (i == 1 || i == 3) {
      EXPECT_EQ(saved, previous) << "run " << i;
    }
    previous = saved;
  }
}

// "-windowsConfig" puts the file elsewhere: relative to the current folder.
TEST_F(ProgramTest, TheWindowsConfigOptionChoosesTheFile) {
  m_dir.Put("data/mine/notes.txt", "");
  const RunResult r = Run({"-windowsConfig", "mine/windows.xml"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(TempDir::Read(m_data + "/mine/windows.xml").find("BorderlessFullscreen"), std::string::npos);
  EXPECT_FALSE(Exists(UserDir() + "/windows.xml"));
}

// The start-up logos are shown once: the first run stores 1 in place of the default 2, the next run
// reads 1 and skips them; "-skiplogos" skips them without storing anything.
TEST_F(ProgramTest, TheStartupLogosAreShownOnce) {
  const std::string once = "<cl_skipStartupLogos val=\"1\" />";
  EXPECT_EQ(Run({"-skiplogos"}).code, 0);
  EXPECT_EQ(TempDir::Read(UserDir() + "/user_config.xml").find("cl_skipStartupLogos"), std::string::npos);
  EXPECT_EQ(Run({}).code, 0);
  EXPECT_NE(TempDir::Read(UserDir() + "/user_config.xml").find(once), std::string::npos);
  EXPECT_EQ(Run({}).code, 0);
  EXPECT_NE(TempDir::Read(UserDir() + "/user_config.xml").find(once), std::string::npos);
}

// One run of the restart probe as its record tells it.
struct ProbeRun {
  pid_t pid = 0;
  std::vector<std::string> args;
  bool ended = false;
  int code = -1;
};

std::vector<ProbeRun> ReadProbeRecord(const std::string& text) {
  std::vector<ProbeRun> runs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record still being written
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("run ", 0) == 0) {
      runs.emplace_back();
      runs.back().pid = static_cast<pid_t>(std::stol(line.substr(4)));
    } else if (!runs.empty() && line.rfind("arg ", 0) == 0) {
      runs.back().args.push_back(line.substr(4));
    } else if (!runs.empty() && line.rfind("exit ", 0) == 0) {
      runs.back().ended = true;
      runs.back().code = std::stoi(line.substr(5));
    }
  }
  return runs;
}

TEST_F(ProgramTest, ARestartRequestStartsTheProgramAgainWithTheSameArguments) {
  // The first run asks once; the run it starts finds the marker and ends normally.
  Config("wait 2\ntest_restartOnce\nwait 2\nquit\n");
  const std::string record = m_dir / "runs.txt";
  setenv("DURN_RESTART_RECORD", record.c_str(), 1);
  setenv("DURN_RESTART_MARKER", (m_dir / "restarted").c_str(), 1);
  const std::vector<std::string> args = {"--cvar", "cl_probeText", "a value with  blanks", "say \"hi\" there",
                                         "-dontSaveConfig"};
  const RunResult first = Wait(Start(args, DURN_RESTART_PROBE_PATH));
  unsetenv("DURN_RESTART_RECORD");
  unsetenv("DURN_RESTART_MARKER");
  EXPECT_EQ(first.code, 251) << first.err;

  // The second run is not our child: follow it through its record, under the same deadline.
  std::vector<ProbeRun> runs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  for (;;) {
    runs = ReadProbeRecord(TempDir::Read(record));
    if (runs.size() >= 2 && runs[1].ended) break;
    if (std::chrono::steady_clock::now() > deadline) {
      if (runs.size() >= 2) kill(runs[1].pid, SIGKILL);
      ADD_FAILURE() << "the restarted program did not end within " << kDeadlineSeconds << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(runs.size(), 2u) << TempDir::Read(record) << first.err;
  EXPECT_TRUE(runs[0].ended);
  EXPECT_EQ(runs[0].code, 251);
  EXPECT_NE(runs[1].pid, runs[0].pid);
  EXPECT_EQ(runs[0].args, args);
  EXPECT_EQ(runs[1].args, args) << "a restart passes every argument unchanged";
  EXPECT_EQ(runs[1].code, 0) << TempDir::Read(m_errPaths.back());
}

}  // namespace

// The settings storages exist once the definitions have loaded, and their default files are read in
// registration order: a missing one is a warning, one that fails its check an error that keeps the
// storage's built-in content, and the secret key file is read only by a back end.
TEST_F(ProgramTest, TheSettingsStoragesReadTheirDefaultFilesInOrderAtStart) {
  m_dir.Put("data/gamedata/leaderboards_settings_default.json", "{\"leaderboards\": [{\"entityType\": \"Clan\"}]}");
  m_dir.Put("data/gamedata/mmr_params.json", "{\"coefs\": {}}");
  const RunResult r = Run({});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = LatestGameLog();
  const char* inOrder[] = {
      "weekend_schedule: failed to read 'gamedata/weekendevent.json'",
      ("leaderboards_settings: 'gamedata/leaderboards_settings_default.json' contain errors, content kept:\n"
       "Leaderboard 1(): name is empty"),
      "collection_fusion_event: failed to read 'gamedata/default_collection_data.json'",
      "mmr_params: 'gamedata/mmr_params.json' contain errors, content kept:\nAll coefs is zero",
      "brawl_service_settings: failed to read 'gamedata/brawl_service_settings_default.json'",
      "hangar_visitor_data: failed to read 'gamedata/hangar_visitor_data.json'",
      "GameApp shutdown",
  };
  size_t from = 0;
  for (const char* line : inOrder) {
    const size_t at = log.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    from = at;
  }
  EXPECT_EQ(log.find("jwt_keys.json"), std::string::npos) << log;
}
}  // namespace Game_App_Program_test
