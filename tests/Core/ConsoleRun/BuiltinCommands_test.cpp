#include "Core/ConsoleRun/BuiltinCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/Console/ConsoleTestSupport.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/FrameTimer.h"

namespace Core_ConsoleRun_BuiltinCommands_test {
namespace {

bool g_refuseChange = false;
bool Refuse(CVar*, void*) { return !g_refuseChange; }

CVar t_int("Test.Cmd.Int", "0", 0, 1);  // a switch: toggle ignores the range
CVar t_wide("Test.Cmd.Wide", CVAR_INT, "0");
CVar t_float("Test.Cmd.Float", CVAR_FLOAT, "0");
CVar t_string("Test.Cmd.String", CVAR_STRING, "mid");
CVar t_color("Test.Cmd.Color", CVAR_COLOR, "0 0 0 0");
CVar t_readOnly("Test.Cmd.ReadOnly", CVAR_STRING, "fixed", CVAR_READONLY);
CVar t_secretReadOnly("Test.Cmd.SecretReadOnly", CVAR_STRING, "", CVAR_READONLY | CVAR_SECRET);
CVar t_refusing("Test.Cmd.Refusing", CVAR_INT, "1", 0, Refuse);

class BuiltinCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    CmdStringList::Clear();
    g_refuseChange = false;
  }
  void TearDown() override {
    CmdStringList::Clear();
    g_refuseChange = false;
  }
  // Runs the line now and returns what it printed on the console and what it logged as errors.
  struct Output {
    std::vector<std::string> console;
    std::vector<std::string> errors;
  };
  static Output Run(const char* line) {
    LogCapture log;
    EXPECT_TRUE(CmdSystem::ExecuteLine(line)) << line;
    return {LinesAt(log, LOG_CONSOLE), LinesAt(log, LOG_ERROR)};
  }
  using Lines = std::vector<std::string>;
};

TEST_F(BuiltinCommandsTest, EchoPrintsEachArgumentWithABlank) {
  EXPECT_EQ(Run("echo hello \"big world\"").console, (Lines{"hello ", "big world "}));
  EXPECT_TRUE(Run("echo").console.empty());
}

TEST_F(BuiltinCommandsTest, SetAndSeta) {
  EXPECT_EQ(Run("set").console, (Lines{"usage: /set <cvar> [value]\n"}));
  EXPECT_EQ(Run("set a b c").console, (Lines{"usage: /set <cvar> [value]\n"}));
  EXPECT_EQ(Run("seta").console, (Lines{"usage: /seta <cvar> [value]\n"}));
  EXPECT_EQ(Run("set Test.Cmd.Nope 1").errors, (Lines{"cvar 'Test.Cmd.Nope' not found"}));

  Run("set test.cmd.wide 42");
  EXPECT_EQ(t_wide.Int(), 42);
  Run("set Test.Cmd.Wide");  // only the name: back to the default
  EXPECT_EQ(t_wide.Int(), 0);

  EXPECT_EQ(Run("set Test.Cmd.ReadOnly other").errors,
            (Lines{"Can't change 'Test.Cmd.ReadOnly'. Keeping previous value 'fixed'"}));
  EXPECT_EQ(Run("seta Test.Cmd.ReadOnly other").errors.size(), 1u);
  EXPECT_STREQ(t_readOnly.GetString(), "fixed");
  EXPECT_FALSE(t_readOnly.HasFlag(CVAR_SETA));
  // A secret is not named in the refusal.
  t_secretReadOnly.SetString("hunter2");
  EXPECT_EQ(Run("set Test.Cmd.SecretReadOnly other").errors,
            (Lines{"Can't change 'Test.Cmd.SecretReadOnly'. Keeping previous value '<hidden>'"}));
  EXPECT_EQ(Run("toggle Test.Cmd.SecretReadOnly").errors,
            (Lines{"Can't change 'Test.Cmd.SecretReadOnly'. Returning previous value \"<hidden>\"\n"}));
  EXPECT_STREQ(t_secretReadOnly.GetString(), "hunter2");

  // A refused change is silent, and seta marks the variable all the same.
  g_refuseChange = true;
  const Output refused = Run("seta Test.Cmd.Refusing 0");
  EXPECT_TRUE(refused.errors.empty());
  EXPECT_EQ(t_refusing.Int(), 1);
  EXPECT_TRUE(t_refusing.HasFlag(CVAR_SETA));
}

TEST_F(BuiltinCommandsTest, ToggleFlipsOrCycles) {
  t_int.value.i = 5;  // outside its own range: toggling is not clamped
  Run("toggle Test.Cmd.Int");
  EXPECT_EQ(t_int.Int(), 0);
  Run("toggle Test.Cmd.Int");
  EXPECT_EQ(t_int.Int(), 1);
  t_float.SetFloat(0.0f);
  Run("toggle Test.Cmd.Float");
  EXPECT_EQ(t_float.Float(), 1.0f);
  t_float.SetFloat(0.25f);
  Run("toggle Test.Cmd.Float");
  EXPECT_EQ(t_float.Float(), 0.0f);
  t_string.SetString("mid");
  EXPECT_TRUE(Run("toggle Test.Cmd.String").errors.empty());
  EXPECT_STREQ(t_string.GetString(), "mid");

  struct Case {
    const char* current;
    const char* expected;
  } cycle[] = {{"low", "mid"}, {"mid", "high"}, {"high", "low"}, {"other", "low"}};
  for (const Case& c : cycle) {
    t_string.SetString(c.current);
    Run("toggle Test.Cmd.String low mid high");
    EXPECT_STREQ(t_string.GetString(), c.expected) << c.current;
  }
  t_wide.SetInt(10);
  Run("toggle Test.Cmd.Wide 5 10 20");
  EXPECT_EQ(t_wide.Int(), 20);
  Run("toggle Test.Cmd.Wide 20 4294967296");
  EXPECT_EQ(t_wide.Int(), 2147483647);  // clamped, not wrapped to 0
  t_float.SetFloat(0.5f);
  Run("toggle Test.Cmd.Float 0.5 2.5");
  EXPECT_EQ(t_float.Float(), 2.5f);
  t_color.SetString("1 2 3 4");
  Run("toggle Test.Cmd.Color \"1 2 3 4\" \"9 9 9 9\"");
  EXPECT_STREQ(t_color.GetString(), "9 9 9 9");

  EXPECT_EQ(Run("toggle").console, (Lines{"usage: /toggle <cvar> <values...>"}));
  EXPECT_EQ(Run("toggle NoSuchVar").errors, (Lines{"Can't find cvar 'NoSuchVar'"}));
  EXPECT_EQ(Run("toggle Test.Cmd.ReadOnly").errors,
            (Lines{"Can't change 'Test.Cmd.ReadOnly'. Returning previous value \"fixed\"\n"}));
  EXPECT_EQ(Run("toggle Test.Cmd.Color").errors, (Lines{"/toggle Test.Cmd.Color: unsupported cvar type"}));
}

TEST_F(BuiltinCommandsTest, IncVarStepsWithinTheRange) {
  struct Case {
    i32 start;
    const char* args;
    i32 expected;
  } ints[] = {{9, "0 10 2", 0},
              {1, "0 10 -2", 10},
              {3, "0 10", 4},
              {8, "0 10 2", 10},
              {2147483647, "0 2147483647 1", 0},
              // Numbers past 32 bits clamp: the end 2^32 + 10 is the top of the range, not 10.
              {10, "0 4294967306 1", 11},
              {5, "0 10 -4294967296", 10}};
  for (const Case& c : ints) {
    t_wide.SetInt(c.start);
    Run(("incVar Test.Cmd.Wide " + std::string(c.args)).c_str());
    EXPECT_EQ(t_wide.Int(), c.expected) << c.start << " " << c.args;
  }
  t_float.SetFloat(0.75f);
  Run("incVar Test.Cmd.Float 0 1 0.5");
  EXPECT_EQ(t_float.Float(), 0.0f);
  t_float.SetFloat(0.0f);
  Run("incVar Test.Cmd.Float 0 1 -0.5");
  EXPECT_EQ(t_float.Float(), 1.0f);
  t_float.SetFloat(0.0f);
  Run("incVar Test.Cmd.Float 0 2");
  EXPECT_EQ(t_float.Float(), 1.0f);

  EXPECT_EQ(Run("incVar Test.Cmd.Wide 0").console, (Lines{"usage: incVar <cvar> <startValue> <endValue> [<step>]"}));
  EXPECT_EQ(Run("incVar Test.Cmd.String 0 1").errors, (Lines{"Only int/float cvars are supported"}));
  EXPECT_EQ(Run("incVar Nope 0 1").errors, (Lines{"Can't find cvar 'Nope'"}));
}

TEST_F(BuiltinCommandsTest, AliasAndUnalias) {
  EXPECT_EQ(Run("alias").console, (Lines{"usage: /alias <name> [<value>]"}));
  EXPECT_EQ(Run("alias Test.Cmd.A").console, (Lines{"alias not found"}));
  Run("alias Test.Cmd.A \"echo one; echo two\" ignored");
  EXPECT_EQ(Run("alias Test.Cmd.A").console, (Lines{"Test.Cmd.A ^5: echo one; echo two"}));
  EXPECT_EQ(Run("unalias").console, (Lines{"usage: /unalias <alias>\n"}));
  EXPECT_TRUE(Run("unalias Test.Cmd.Unknown").console.empty());
  Run("unalias Test.Cmd.A");
  EXPECT_EQ(CmdSystem::FindAlias("Test.Cmd.A"), -1);
}

TEST_F(BuiltinCommandsTest, ExecQueuesTheFileInPlace) {
  TempDir dir;
  dir.Put("inner.cfg", "set Test.Cmd.Wide 7\n");
  dir.Put("other.cfg", "");
  dir.Put("notes.txt", "x");
  ASSERT_TRUE(FileSystem::Mount(SV(dir.path())));
  EXPECT_EQ(Run("exec").console, (Lines{"usage: /exec <filename>"}));
  EXPECT_EQ(Run("exec missing.cfg").console, (Lines{"Failed to read file 'missing.cfg'"}));
  // The file runs in place of the exec line: before what follows it. (A command defined after start-up
  // joins the table at once.)
  t_wide.SetInt(0);
  std::vector<i32> seen;
  static std::vector<i32>* s_seen = &seen;
  static ConsoleCommand s_probe("Test.Cmd.Probe", [](const CmdArgs&) { s_seen->push_back(t_wide.Int()); });
  CmdStringList::Insert("exec inner.cfg; Test.Cmd.Probe; set Test.Cmd.Wide 9; Test.Cmd.Probe");
  CmdSystem::ExecuteBuffer();
  EXPECT_EQ(seen, (std::vector<i32>{7, 9}));

  // Completion proposes the cfg files of the data sources.
  std::vector<std::string> proposed;
  CmdCompletionRequest request;
  request.report = [](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    return true;
  };
  request.user = &proposed;
  CmdSystem::FindCommand("exec")->completion(request);
  std::sort(proposed.begin(), proposed.end());
  EXPECT_EQ(proposed, (std::vector<std::string>{"inner.cfg", "other.cfg"}));
  FileSystem::UnmountAll();
}

TEST_F(BuiltinCommandsTest, UptimeAndQuit) {
  const FrameTimer saved = g_FrameTimer;
  g_FrameTimer.realTime = 3725.5;
  g_FrameTimer.frameCounter = 100;
  EXPECT_EQ(Run("uptime").console, (Lines{"uptime 1:02:05.500 frame 100"}));
  g_FrameTimer = saved;

  struct QuitListener : IEventListener {
    int quits = 0;
    void OnEvent(const Event& e) override { quits += e.Type() == EVENT_QUIT; }
  } listener;
  EventDispatcher& events = EventDispatcher::Instance();
  events.DispatchPosted();
  events.DispatchPosted();
  ASSERT_TRUE(events.Subscribe(&listener, EVENT_QUIT));
  Run("quit");
  EXPECT_EQ(events.PostedCount(), 1u);
  for (u32 i = 1; i < EventDispatcher::kMaxPosted; ++i) Run("quit");
  Run("quit");  // the 257th is dropped
  EXPECT_EQ(events.PostedCount(), EventDispatcher::kMaxPosted);
  events.DispatchPosted();
  EXPECT_EQ(listener.quits, static_cast<int>(EventDispatcher::kMaxPosted));
  events.Unsubscribe(&listener);
}

TEST_F(BuiltinCommandsTest, CrashCompletionAndVariable) {
  std::vector<std::string> proposed;
  CmdCompletionRequest request;
  request.report = [](const char* text, void* user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    out->push_back(text);
    return out->size() < 2;  // wants two
  };
  request.user = &proposed;
  CmdSystem::FindCommand("crash")->completion(request);
  EXPECT_EQ(proposed, (std::vector<std::string>{"assert", "io"}));
  EXPECT_TRUE(request.stopped);
  request.stopped = false;
  request.report = [](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    return true;
  };
  proposed.clear();
  CmdSystem::FindCommand("crash")->completion(request);
  EXPECT_EQ(proposed, (std::vector<std::string>{"assert", "io", "memory", "temp"}));

  EXPECT_EQ(CVar::Find("con_colorblind"), &con_colorblind);
  EXPECT_EQ(con_colorblind.Type(), CVAR_INT);
  EXPECT_STREQ(con_colorblind.DefaultText(), "0");
  EXPECT_TRUE(con_colorblind.HasFlag(CVAR_SETA));
}

// The crash kinds end the process the way the crash handler tells them apart; a handler installed in the
// child reports what the record held when the signal came.
void ReportCrash(int sig) {
  const CrashHandler& crash = CrashHandler::Get();
  char line[256];
  const int n =
      std::snprintf(line, sizeof line, "signal %s io %u: %.*s\n",
                    sig == SIGSEGV                      ? "segv"
                    : (sig == SIGILL || sig == SIGTRAP) ? "trap"
                                                        : "other",
                    GetCurrentThreadRecord()->criticalIoDepth, static_cast<int>(crash.commentsLength), crash.comments);
  (void)!write(2, line, static_cast<size_t>(n));
  _exit(3);
}

void CrashWith(const char* line) {
  EnsureConsole();
  GetCurrentThreadRecord()->criticalIoDepth = 0;
  std::signal(SIGSEGV, ReportCrash);
  std::signal(SIGILL, ReportCrash);
  std::signal(SIGTRAP, ReportCrash);
  CmdSystem::ExecuteLine(line);
  std::_Exit(0);
}

TEST(BuiltinCommandsDeathTest, CrashKinds) {
  using ::testing::ExitedWithCode;
  EXPECT_EXIT(CrashWith("crash ASSERT"), ExitedWithCode(3),
              "signal trap io 0: Dev test assertion. Feel free to ignore.");
  EXPECT_EXIT(CrashWith("crash io"), ExitedWithCode(3),
              "signal segv io 1: Dev test critical IO crash. Feel free to ignore.");
  EXPECT_EXIT(CrashWith("crash temp"), ExitedWithCode(3), "signal segv io 0: Dev test crash. Feel free to ignore.");
  EXPECT_EXIT(CrashWith("crash"), ExitedWithCode(3), "signal segv io 0: Dev test crash. Feel free to ignore.");
  EXPECT_EXIT(CrashWith("crash assertx"), ExitedWithCode(3), "signal segv io 0: Dev test crash");
}

}  // namespace
}  // namespace Core_ConsoleRun_BuiltinCommands_test
