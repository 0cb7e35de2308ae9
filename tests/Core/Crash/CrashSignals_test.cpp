/*
 * Crashes child processes on purpose and checks what CrashSignals leaves behind. Inside
 * EXPECT_EXIT the child sets the report folder, installs the handlers and then faults, aborts or
 * overflows its stack; the parent checks the signal that ended it. Memory changed in the child
 * does not reach the parent, so results travel through files in a temporary folder: the report, a
 * marker written by the callback and the reporter's arguments. The last test calls
 * CrashReportCallback directly in the test process and reads the log instead.
 */
#include "Core/Crash/CrashSignals.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Threading/ThreadRecord.h"

namespace Core_Crash_CrashSignals_test {
namespace {

// mkdtemp writes the final name into its argument, so the template must be a writable array. On
// failure the result is empty, which SetUp turns into a failed assertion.
std::string MakeTempDir() {
  char tmpl[] = "/tmp/durn_crash_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// A file that cannot be opened gives an empty string; the wait for the reporter's output relies on
// this.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Takes just names that begin with "crash_", so the script, the marker and the argument file in
// the same folder are not counted as reports.
std::vector<std::string> ReportsIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name).rfind("crash_", 0) == 0) out.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return out;
}

// Removes plain entries but does not descend into subfolders; rmdir succeeds only once the folder
// is empty.
void RemoveDir(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") unlink((dir + "/" + n).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// A write to a page that is mapped without access: a real SIGSEGV that no sanitizer intercepts first.
void FaultOnProtectedPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

// The callback takes no arguments, so the path reaches it through this global, which must be set
// before the child starts.
std::string g_markerPath;
void OnCriticalIo() {
  // This runs while a fatal signal is being handled, so it uses open, write and close, which POSIX
  // allows in a signal handler, rather than streams.
  int fd = open(g_markerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    // The fatal-signal flag is already set when the callback runs.
    (void)!write(fd, FatalSignalCaught.load() ? "io+flag" : "io", FatalSignalCaught.load() ? 7 : 2);
    close(fd);
  }
  CrashHandler::Get().criticalIo = true;  // what the game's callback does
}

// Counts the lines after the "Stack trace:" heading that contain "[0x". Without the heading the
// result is 0, so a report lacking a trace fails the minimum checks.
u32 FrameLines(const std::string& report) {
  const size_t at = report.find("Stack trace:\n");
  if (at == std::string::npos) return 0;
  std::istringstream rest(report.substr(at));
  std::string line;
  u32 frames = 0;
  while (std::getline(rest, line)) {
    if (line.find("[0x") != std::string::npos) ++frames;
  }
  return frames;
}

// Gives each test its own folder. The child is killed by its signal and never reaches TearDown, so
// the parent can still read the files before it removes them.
class CrashDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = MakeTempDir();
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { RemoveDir(m_dir); }
  std::string m_dir;
};

TEST_F(CrashDeathTest, SegvWritesReportWithStackTrace) {
  EXPECT_EXIT(
      {
        CrashSignals::SetReportFolder(m_dir.c_str());
        CrashSignals::Install();
        FaultOnProtectedPage();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::vector<std::string> reports = ReportsIn(m_dir);
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(reports[0]);
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("Crashed thread ID: "), std::string::npos) << report;
  EXPECT_GE(FrameLines(report), 3u) << report;
  EXPECT_NE(report.find("End of report"), std::string::npos) << report;
  EXPECT_EQ(report.find("critical IO scope"), std::string::npos);  // no thread was in a critical scope
}

TEST_F(CrashDeathTest, CriticalIoCrashRunsCallbackAndStartsReporter) {
  // A stand-in reporter that writes its arguments one per line.
  const std::string script = m_dir + "/reporter.sh";
  {
    std::ofstream s(script);
    // The arguments go to a temporary name first and are renamed when complete, so the parent's
    // polling cannot read a half-written list.
    s << "#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
         "mv \"$out.tmp\" \"$out.txt\"\n";
  }
  chmod(script.c_str(), 0755);
  g_markerPath = m_dir + "/marker";
  static const char kComments[] = "say \"hi\" --silent";
  EXPECT_EXIT(
      {
        CrashSignals::SetReportFolder(m_dir.c_str());
        CrashSignals::Install();
        CrashHandler& r = CrashHandler::Get();
        // The process's record: earlier tests may have set a language or paths that add arguments.
        r.language.Clear();
        r.silent = false;
        r.launcherPath.Clear();
        r.scriptErrorsPath.Clear();
        r.userPath.Clear();
        r.criticalIoCallback = &OnCriticalIo;
        r.reporterCommand.Assign(script.c_str());
        r.productName.Assign("Durnvale");
        r.comments = kComments;
        r.commentsLength = sizeof(kComments) - 1;
        RaiseCriticalIoCrash();
      },
      ::testing::KilledBySignal(SIGILL), "");
  // The text crossed over from the child, so it shows both that the callback ran and that
  // FatalSignalCaught was already set then.
  EXPECT_EQ(ReadFile(g_markerPath), "io+flag");
  const std::vector<std::string> reports = ReportsIn(m_dir);
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(reports[0]);
  EXPECT_NE(report.find("critical IO scope: 1"), std::string::npos) << report;

  // The reporter runs on after the crashed process: wait for its output.
  const std::string argsPath = m_dir + "/args.txt";
  std::string args;
  // Waits at most 200 x 50 ms = 10 seconds and stops at the first non-empty read.
  for (int i = 0; i < 200 && args.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    args = ReadFile(argsPath);
  }
  ASSERT_FALSE(args.empty());
  std::vector<std::string> lines;
  std::istringstream in(args);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // An assertion, because the fixed indices below would otherwise read past the end.
  ASSERT_GE(lines.size(), 8u) << args;
  EXPECT_EQ(lines[0], "--id");
  EXPECT_EQ(lines[1].size(), 36u);  // GUID-shaped id
  EXPECT_EQ(lines[2], "--dump-path");
  EXPECT_EQ(lines[3], reports[0]);  // the report just written
  EXPECT_EQ(lines[4], "--product");
  EXPECT_EQ(lines[5], "Durnvale");
  EXPECT_EQ(lines[6], "--io-crash");
  EXPECT_EQ(lines[7], "--comments");
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[8], kComments);  // one argument: its quotes and its "--silent" stay text
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "--silent"), 0);
}

TEST_F(CrashDeathTest, AbortIsCaughtWithoutReporter) {
  EXPECT_EXIT(
      {
        CrashSignals::SetReportFolder(m_dir.c_str());
        CrashSignals::Install();
        abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  ASSERT_EQ(ReportsIn(m_dir).size(), 1u);
  EXPECT_NE(ReadFile(ReportsIn(m_dir)[0]).find("(SIGABRT)"), std::string::npos);
}

// Being volatile, the limit must be read at run time, so the recursion cannot be judged endless or
// cut short in advance. The addition after the inner call keeps it from being a plain tail call
// that could reuse one stack frame.
volatile int g_depthLimit = 1 << 30;  // never reached: the stack ends first
__attribute__((noinline)) int Recurse(int n) {
  volatile char frame[256];
  frame[0] = static_cast<char>(n);
  return n < g_depthLimit ? Recurse(n + 1) + frame[0] : 0;
}

TEST_F(CrashDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EXIT(
      {
        CrashSignals::SetReportFolder(m_dir.c_str());
        CrashSignals::Install();
        exit(Recurse(0));
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  ASSERT_EQ(ReportsIn(m_dir).size(), 1u);
  const std::string report = ReadFile(ReportsIn(m_dir)[0]);
  EXPECT_NE(report.find("Crashed thread ID: "), std::string::npos);
  EXPECT_GE(FrameLines(report), 3u);
}

struct Capture : ILogListener {
  std::vector<std::string> lines;
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
};

bool g_called = false;
void MarkCalled() { g_called = true; }

TEST(CrashReportCallback, LogsThreadsAndStopsWithoutReporter) {
  Capture log;
  LogDispatcher::AddListener(&log, LOG_ALL);
  CrashHandler& r = CrashHandler::Get();
  r.criticalIoCallback = &MarkCalled;
  ThreadRecord* self = GetCurrentThreadRecord();
  // Set by hand to stand for two nested critical scopes. The first callback therefore logs two
  // lines; after the reset the second logs just the thread ID, which makes three in all.
  self->criticalIoDepth = 2;
  CrashReportCallback(u"ABC-\u00e9");
  self->criticalIoDepth = 0;
  CrashReportCallback(u"second");
  // The listener is a local object and the record is shared by the whole process, so both are
  // detached before the checks.
  LogDispatcher::RemoveListener(&log);
  r.criticalIoCallback = nullptr;

  EXPECT_TRUE(g_called);
  const std::string tid = std::to_string(CurrentThreadId());
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "Crashed thread ID: " + tid);
  EXPECT_EQ(log.lines[1], "Thread ID " + tid + " critical IO scope: 2");
  EXPECT_EQ(log.lines[2], "Crashed thread ID: " + tid);
  // Reports are on but no reporter is configured: the command line is built, nothing is started.
  EXPECT_EQ(std::string(r.CommandLine().sv()).rfind(" --id \"second\"", 0), 0u);
}

}  // namespace
}  // namespace Core_Crash_CrashSignals_test
