/*
 * Drives logging through the console: the command that loads a configuration file and the
 * variables that control timestamps and the error colour. Each test runs console lines against the
 * global system, then looks at the captured lines or at values that logging returns. Variables,
 * clock and system are shared with other tests, so the fixture restores them after each test.
 */
#include "Core/Logging/LoggingConsole.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Logging/ConsoleLog.h"
#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingSystem.h"

namespace Core_Logging_LoggingConsole_test {
namespace {

// The console runs against the global logging system; a capture sink sees what the loggers report.
class LoggingConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    LoggingSystem::Global().Shutdown();
    ASSERT_TRUE(LoggingSystem::Global().TryInit("sink cap Capture\nloggers * info cap").Empty());
    ClearCaptured();
  }
  // The variables are put back here and not just at the end of a test, because a failed ASSERT
  // leaves the test early and would pass its settings on to the next one.
  void TearDown() override {
    CmdSystem::ExecuteLine("set Logging.SerializeTimestamps 1");
    CmdSystem::ExecuteLine("set con_colorblind 0");
    SetLogRecordClock(nullptr);
    LoggingSystem::Global().Shutdown();
  }
  // The result tells whether the console carried out the line, not whether the command succeeded:
  // loading a missing file also gives true.
  static bool Run(const std::string& line) { return CmdSystem::ExecuteLine(line.c_str()); }
  TempFolder tmp;
};

TEST_F(LoggingConsole, EntriesAreRegisteredWithTheirDefaults) {
  // The command is found by its lower-case name although it is registered in mixed case, so the
  // lookup ignores case.
  const CmdRecord* command = CmdSystem::FindCommand("logging.loadcfg");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->name, StringView("Logging.LoadCfg"));
  EXPECT_TRUE(command->description.empty());

  CVar* serialize = CVar::Find("Logging.SerializeTimestamps");
  // Comparing addresses shows that the console changes the very variable that logging reads, not a
  // second one of the same name.
  ASSERT_EQ(serialize, &Logging_SerializeTimestamps);
  EXPECT_EQ(serialize->Type(), CVAR_INT);
  EXPECT_STREQ(serialize->DefaultText(), "1");
  // Earlier tests may have set the variable, so the mark for a changed value is left out of the
  // comparison.
  EXPECT_EQ(serialize->Flags() & ~CVAR_MODIFIED, 0u);
  EXPECT_EQ(serialize->Int(), 1);
}

TEST_F(LoggingConsole, LoadCfgFromACommandLineAppliesTheFile) {
  // A quoted path keeps its blank.
  const std::string path = tmp.File("my logging.logcfg");
  WriteFile(path, "sink cap2 Capture\nloggers * warning cap2\n");
  EXPECT_TRUE(Run("Logging.LoadCfg \"" + path + "\""));
  LogTo(GfxLogger, LogSeverity::Info, "filtered", {});
  LogTo(GfxLogger, LogSeverity::Warning, "through the new sink", {});
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap2");
  EXPECT_EQ(lines[0].message, "through the new sink");

  // Queued in the command buffer like a line of a configuration file.
  WriteFile(path, "sink cap3 Capture\nloggers * info cap3\n");
  // Insert only queues the line, and the file is loaded when ExecuteBuffer runs it. Single quotes
  // keep the blank in the path just as double quotes do.
  CmdStringList::Insert(StringView(("Logging.LoadCfg '" + path + "'").c_str()), CmdContext{}, true);
  CmdSystem::ExecuteBuffer();
  LogTo(GfxLogger, LogSeverity::Info, "info again", {});
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap3");
}

TEST_F(LoggingConsole, LoadCfgFailuresKeepTheConfiguration) {
  struct Case {
    std::string line;
    std::string expected;  // the end of the reported line
  } cases[] = {
      {"Logging.LoadCfg", "msg=\"Logging.LoadCfg: failed to open file\" filename= location=Logger:595"},
      {"Logging.LoadCfg " + tmp.File("missing.logcfg"),
       "msg=\"Logging.LoadCfg: failed to open file\" filename=" + tmp.File("missing.logcfg") + " location=Logger:595"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(Run(c.line));
    auto lines = TakeCaptured();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].sink, "cap");
    const std::string& got = lines[0].logfmt;
    // The sizes are unsigned, so a line shorter than the expected text would make the subtraction
    // below wrap around and substr throw.
    ASSERT_GE(got.size(), c.expected.size());
    EXPECT_EQ(got.substr(got.size() - c.expected.size()), c.expected);
  }
  const std::string bad = tmp.File("bad.logcfg");
  // The file parses but has no rule, so it fails in validation and cap2 never replaces the old
  // sink.
  WriteFile(bad, "sink cap2 Capture\n");
  EXPECT_TRUE(Run("Logging.LoadCfg " + bad));
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].logfmt.find("validationError=\"no logging rules defined, consider having a '*' rule\""),
            std::string::npos);
  LogTo(GfxLogger, LogSeverity::Info, "old rules", {});
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap");
}

i64 FixedMicros() { return 1900000000000000; }

TEST_F(LoggingConsole, SerializeTimestampsVariableDrivesTheRecords) {
  // With a clock that stands still, equal timestamps show that serialization is off and a rising
  // one shows that it is on.
  SetLogRecordClock(FixedMicros);
  Logger logger(nullptr, "t", KeyValueBuffer());
  ASSERT_TRUE(Run("set Logging.SerializeTimestamps 0"));
  EXPECT_EQ(logger.MakeRecord(LogSeverity::Error, "a", {}).timestamp, FixedMicros());
  EXPECT_EQ(logger.MakeRecord(LogSeverity::Error, "b", {}).timestamp, FixedMicros());
  ASSERT_TRUE(Run("set Logging.SerializeTimestamps 1"));
  const i64 first = logger.MakeRecord(LogSeverity::Error, "c", {}).timestamp;
  EXPECT_GT(logger.MakeRecord(LogSeverity::Error, "d", {}).timestamp, first);
}

TEST_F(LoggingConsole, ColorBlindVariableDrivesTheErrorColour) {
  // The default colour is checked first, so the change to ^9 and back can come only from the
  // variable.
  EXPECT_EQ(ConsoleErrorColour(), StringView("^1"));
  ASSERT_TRUE(Run("set con_colorblind 1"));
  EXPECT_EQ(ConsoleErrorColour(), StringView("^9"));
  ASSERT_TRUE(Run("set con_colorblind 0"));
  EXPECT_EQ(ConsoleErrorColour(), StringView("^1"));
}

}  // namespace
}  // namespace Core_Logging_LoggingConsole_test
