/*
 * Checks the File sink from parameter checking through opening, daily rotation, truncating and
 * stopping. The fixture replaces the clock and the game log folder with values the test controls,
 * then drives a real LoggingSystem from configuration text. Apply starts the system or
 * reconfigures it, Log sends a line through the one logger, and the results are read back from
 * disk. The sink opens its file at the first line, so expectations about files only hold after a
 * Log call.
 */
#include "Core/Logging/LogFile.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Crash/CrashHandler.h"
#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"

namespace Core_Logging_LogFile_test {
namespace {

// Settable time in milliseconds. It is global because the clock is installed as a plain function
// without a context argument.
std::atomic<i64> g_nowMs{0};
i64 TestNow() { return g_nowMs.load(); }

// Returns the error text; an empty string means the parameters were accepted.
std::string CheckParams(std::vector<StringView> params) {
  LoggingConfig config;
  LogConfigError error;
  CheckFileSinkParameters(error, LogParams{params.data(), static_cast<u32>(params.size())}, config);
  return std::string(error.View().sv());
}

TEST(FileSinkParameters, Check) {
  EXPECT_EQ(CheckParams({"game.log"}), "params.size() < 2");
  EXPECT_EQ(CheckParams({}), "params.size() < 2");
  EXPECT_EQ(CheckParams({"game.log", "Logfmt"}), "");
  EXPECT_EQ(CheckParams({"game.log", "Logfmt", "daily"}), "");
  // Only the third parameter is checked against the two words, with case respected; a fourth is
  // ignored. An empty third parameter is an error, unlike a missing one.
  EXPECT_EQ(CheckParams({"game.log", "Logfmt", "truncate", "ignored"}), "");
  EXPECT_EQ(CheckParams({"game.log", "Logfmt", "Daily"}), "params[2] can only be 'daily' or 'truncate'");
  EXPECT_EQ(CheckParams({"game.log", "Logfmt", ""}), "params[2] can only be 'daily' or 'truncate'");
}

class FileSink : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogFileClock(TestNow);
    SetGameLogDir(SV(tmp.Path()));
    SetLogInstanceName("");
  }
  // Handles are released before the system shuts down, and the clock and folder are reset last, so
  // both are still in place while the sinks stop.
  void TearDown() override {
    handles.clear();
    system.Shutdown();
    SetLogFileClock(nullptr);
    SetGameLogDir("");
  }
  // The first call starts the system and later calls reconfigure the running one. The logger is
  // created once and kept, so a test can see how the same logger behaves across configurations. A
  // failed ASSERT leaves only this helper, not the test.
  void Apply(const std::string& text) {
    LoggingConfig config;
    LogConfigError error = ParseLoggingConfig(SV(text), config);
    if (error.Empty()) error = ValidateLoggingConfig(config);
    ASSERT_TRUE(error.Empty()) << error.c_str();
    if (!system.IsInitialized()) {
      ASSERT_TRUE(system.TryInit(SV(text)).Empty());
    } else {
      system.Apply(config);
    }
    if (!logger) {
      handles.emplace_back(system.CreateLogger("game"));
      logger = handles.back().Get();
    }
  }
  // The record time is fixed at 1, so the expected lines do not depend on g_nowMs, which only
  // drives file naming and rotation.
  void Log(const char* msg) {
    LogRecord r = TestRecord(*logger, LogSeverity::Info, msg, 1);
    WriteLogRecord(r);
  }
  // The cast is unchecked, so the logger must be routed to a File sink. The pointer is fetched on
  // each call and so follows the sink in use after an Apply.
  LoggerSink_File* Sink() { return static_cast<LoggerSink_File*>(logger->Sink()); }

  TempFolder tmp;
  LoggingSystem system;
  std::vector<LoggerHandle> handles;
  Logger* logger = nullptr;
};

TEST_F(FileSink, PlaceholdersAndFormat) {
  SetLogInstanceName("srv2");
  Apply("sink f File {Platform_GetGameLogDir}/{instance}/net.{instance}.log HumaneMinimal\nloggers * info f");
  EXPECT_EQ(std::string(Sink()->Path().sv()), tmp.Path() + "/srv2/net.srv2.log");
  EXPECT_EQ(Sink()->Format(), LogFormat::HumaneMinimal);
  EXPECT_FALSE(Sink()->Daily());
  EXPECT_FALSE(Sink()->Truncate());
  EXPECT_FALSE(Sink()->IsOpen());  // opens at the first line
  Log("a");
  // The folder did not exist: it was made on the first write.
  EXPECT_TRUE(Sink()->IsOpen());
  // Only the length is compared, because the printed time of day depends on the local time zone.
  EXPECT_EQ(ReadFile(tmp.Path() + "/srv2/net.srv2.log").size(), std::string("00:00:00.000 | a\n").size());
}

TEST_F(FileSink, DailyFilesRotateAtLocalMidnight) {
  const i64 evening = LocalMicros(2026, 4, 7, 23, 59, 58, 0) / 1000;
  const i64 nextDay = LocalMicros(2026, 4, 8, 0, 0, 1, 0) / 1000;
  g_nowMs = evening;
  Apply("sink f File {Platform_GetGameLogDir}/logs/game.log Logfmt daily\nloggers * info f");
  Log("first");
  const std::string day1 = tmp.Path() + "/logs/game.2026-04-07.log";
  EXPECT_EQ(std::string(Sink()->OpenName().sv()), day1);
  EXPECT_EQ(Sink()->RotationDeadline(), LocalMicros(2026, 4, 8, 0, 0, 0, 0) / 1000);
  // 23:59:58 plus 1500 ms is 23:59:59.5, still before the deadline, so the line goes to the first
  // day's file.
  g_nowMs = evening + 1500;
  Log("second");
  EXPECT_EQ(std::string(Sink()->OpenName().sv()), day1);
  g_nowMs = nextDay;
  Log("third");
  const std::string day2 = tmp.Path() + "/logs/game.2026-04-08.log";
  EXPECT_EQ(std::string(Sink()->OpenName().sv()), day2);
  EXPECT_EQ(ReadFile(day1), "ts=1 severity=info logger=game msg=first\nts=1 severity=info logger=game msg=second\n");
  EXPECT_EQ(ReadFile(day2), "ts=1 severity=info logger=game msg=third\n");
  EXPECT_FALSE(FileExists(tmp.Path() + "/logs/game.log"));

  // The crash report lists each file once, even after a reconfiguration reopens it.
  Apply("sink f File {Platform_GetGameLogDir}/logs/game.log Logfmt daily\nloggers * info f");
  Log("fourth");
  u32 listed = 0;
  CrashHandler& crash = CrashHandler::Get();
  for (u32 i = 0; i < crash.AttachmentCount(); ++i) listed += crash.Attachment(i).Equals(day2.c_str()) ? 1 : 0;
  EXPECT_EQ(listed, 1u);
  // Reopening on the same day appends: "third", written before the second Apply, is still there.
  EXPECT_EQ(ReadFile(day2), "ts=1 severity=info logger=game msg=third\nts=1 severity=info logger=game msg=fourth\n");
}

TEST_F(FileSink, DailyNameKeepsAnotherExtension) {
  g_nowMs = LocalMicros(2026, 4, 7, 12, 0, 0, 0) / 1000;
  Apply("sink f File {Platform_GetGameLogDir}/game.txt None daily\nloggers * info f");
  Log("x");
  // A name ending in .log gets the date before that ending, as in game.2026-04-07.log. Another
  // ending stays whole, and the date and .log are added after it.
  EXPECT_EQ(ReadFile(tmp.Path() + "/game.txt.2026-04-07.log"), "x\n");
}

TEST_F(FileSink, TruncateEmptiesTheFileOnEveryNewConfiguration) {
  const std::string path = tmp.File("chat.log");
  WriteFile(path, "old content\n");
  const std::string cfg = "sink f File " + path + " None truncate\nloggers * info f";
  Apply(cfg);
  EXPECT_EQ(ReadFile(path), "old content\n");  // nothing happens before the first line
  Log("one");
  Log("two");
  // The file is emptied once, at the first line after a configuration; "two" is added behind
  // "one".
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
  Apply(cfg);
  Log("three");
  EXPECT_EQ(ReadFile(path), "three\n");
}

TEST_F(FileSink, AppendingFileContinues) {
  const std::string path = tmp.File("plain.log");
  WriteFile(path, "kept\n");
  const std::string cfg = "sink f File " + path + " None\nloggers * info f";
  Apply(cfg);
  Log("one");
  Apply(cfg);
  Log("two");
  EXPECT_EQ(ReadFile(path), "kept\none\ntwo\n");
}

TEST_F(FileSink, StoppedSinkIgnoresWrites) {
  const std::string path = tmp.File("stop.log");
  Apply("sink f File " + path + " None\nloggers * info f");
  // Taken before Clear, because the logger may no longer lead to this sink afterwards.
  LoggerSink_File* sink = Sink();
  Log("before");
  system.Clear();  // stops the sink; it stays alive as a retired sink
  LogRecord r = TestRecord(*logger, LogSeverity::Info, "after", 1);
  sink->Write(r, *logger);  // a writer that still holds the old pointer
  EXPECT_FALSE(sink->IsOpen());
  EXPECT_TRUE(sink->Path().empty());
  EXPECT_EQ(ReadFile(path), "before\n");
}

TEST_F(FileSink, UnopenableFileDropsLinesAndRetries) {
  // A regular file in the place of a folder makes the open fail whatever permissions the test runs
  // with.
  const std::string blocker = tmp.File("blocker");
  WriteFile(blocker, "a file where a folder should be");
  Apply("sink f File " + blocker + "/x.log None\nloggers * info f");
  Log("lost");
  EXPECT_FALSE(Sink()->IsOpen());
  Log("lost too");
  EXPECT_FALSE(Sink()->IsOpen());
}

}  // namespace
}  // namespace Core_Logging_LogFile_test
