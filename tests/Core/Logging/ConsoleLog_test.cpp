/*
 * Checks how log output reaches the console, both as the pieces passed to registered outputs and
 * as the plain text on standard output. The fixture switches the terminal off and registers a
 * collector, so each write becomes one vector of pieces in which colour codes stand apart from
 * text. Messages enter through the listener itself, the central dispatcher or a LoggingSystem with
 * a Terminal sink. The last two tests call ConsoleWrite directly and set up the global console
 * state themselves.
 */
#include "Core/Logging/ConsoleLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ConsoleRun/BuiltinCommands.h"
#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingSystem.h"

namespace Core_Logging_ConsoleLog_test {
namespace {

struct Pieces {
  std::vector<std::vector<std::string>> lines;
  // Keeps the piece boundaries, so the tests check how a line is split as well as its text. The
  // views are copied into strings because they need not outlive the call.
  static void Collect(void* user, const StringView* pieces, u32 count) {
    auto* self = static_cast<Pieces*>(user);
    std::vector<std::string> line;
    for (u32 i = 0; i < count; ++i) line.emplace_back(pieces[i].sv());
    self->lines.push_back(std::move(line));
  }
};

class ConsoleOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleTerminalOutput(false);
    AddConsoleOutput(Pieces::Collect, &got);
  }
  // The output was registered with the address of got, so it has to go before the fixture does.
  // The terminal switch and con_colorblind are global and would otherwise leak into later tests.
  void TearDown() override {
    RemoveConsoleOutput(Pieces::Collect, &got);
    SetConsoleTerminalOutput(true);
    con_colorblind.SetInt(0);
  }
  using V = std::vector<std::string>;
  Pieces got;
};

TEST_F(ConsoleOutput, ListenerPrefixesAndColours) {
  ConsoleLogListener listener;
  listener.Write(LOG_DEBUG, "f.cpp", 1, "dbg");
  listener.Write(LOG_INFO, "", 0, "info");
  listener.Write(LOG_CONSOLE, "", 0, "bare");
  listener.Write(LOG_WARNING, "", 0, "warn");
  listener.Write(LOG_ERROR, "", 0, "err");
  listener.Write(LOG_FATAL, "", 0, "fatal");
  listener.colourWholeLine = true;
  listener.Write(LOG_ERROR, "", 0, "whole");
  con_colorblind.SetInt(1);
  listener.Write(LOG_FATAL, "", 0, "blind");
  ASSERT_EQ(got.lines.size(), 8u);
  EXPECT_EQ(got.lines[0], (V{"Debug: ", "dbg"}));
  EXPECT_EQ(got.lines[1], (V{"", "info"}));
  EXPECT_EQ(got.lines[2], (V{"", "bare"}));
  // Without colourWholeLine, ^8 ends the prefix colour before the message; with it, that piece is
  // missing and the prefix colour runs on.
  EXPECT_EQ(got.lines[3], (V{"^3", "Warning: ", "^8", "warn"}));
  EXPECT_EQ(got.lines[4], (V{"^1", "Error: ", "^8", "err"}));
  EXPECT_EQ(got.lines[5], (V{"^1", "Fatal: ", "^8", "fatal"}));
  EXPECT_EQ(got.lines[6], (V{"^1", "Error: ", "whole"}));
  EXPECT_EQ(got.lines[7], (V{"^9", "Fatal: ", "blind"}));
}

TEST_F(ConsoleOutput, CentralPrintAtConsoleLevelIsTheBareText) {
  ConsoleLogListener listener;
  LogDispatcher::AddListener(&listener, LOG_ALL);
  ConsolePrint("value %d", 5);
  // The listener is a local object, so it is removed before the ASSERT below, which could return
  // early.
  LogDispatcher::RemoveListener(&listener);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], (V{"", "value 5"}));
}

TEST_F(ConsoleOutput, TerminalSinkColoursTheRecord) {
  LoggingSystem system;
  ASSERT_TRUE(system.TryInit("sink t Terminal\nloggers * debug t").Empty());
  {
    // The inner block releases the logger handle before Shutdown runs.
    LoggerHandle h(system.CreateLogger("chat"));
    LogRecord warn = TestRecord(*h.Get(), LogSeverity::Warning, "slow");
    warn.fields.Add("ms", "250");
    WriteLogRecord(warn);
    LogRecord info = TestRecord(*h.Get(), LogSeverity::Info, "hello");
    WriteLogRecord(info);
    LogRecord dbg = TestRecord(*h.Get(), LogSeverity::Debug, "d");
    WriteLogRecord(dbg);
    LogRecord err = TestRecord(*h.Get(), LogSeverity::Error, "bad");
    WriteLogRecord(err);
    con_colorblind.SetInt(1);
    WriteLogRecord(err);
  }
  system.Shutdown();
  ASSERT_EQ(got.lines.size(), 5u);
  // "chat: slow" is 10 bytes: 5 spaces bring it to 15, then two more follow. After the field name,
  // ^3 returns to the colour of the line.
  EXPECT_EQ(got.lines[0], (V{"^3", "Warning: ", "chat: slow       ^4ms^3=250"}));
  EXPECT_EQ(got.lines[1], (V{"^8", "", "chat: hello"}));
  EXPECT_EQ(got.lines[2], (V{"^8", "Debug: ", "chat: d"}));
  EXPECT_EQ(got.lines[3], (V{"^1", "Error: ", "chat: bad"}));
  EXPECT_EQ(got.lines[4], (V{"^9", "Error: ", "chat: bad"}));
}

TEST(ConsoleWriteTerminal, OneLineWithoutColourCodes) {
  TempFolder tmp;
  std::string path = tmp.File("console.txt");
  std::fflush(stdout);
  int saved = dup(1);
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), 1);
  StringView pieces[] = {"^3", "Warning: ", "^8a^4b^ c^", "^x"};
  ConsoleWrite(pieces, 4);
  // Flushed while descriptor 1 still points to the file; after dup2 the buffered text would go to
  // the real output.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(f);
  // Only a caret followed by a digit is removed. The caret ending the third piece and the "^x"
  // after it both stay, which gives "^^x".
  EXPECT_EQ(ReadFile(path), "Warning: ab^ c^^x\n");
}

// A write that starts inside another write (here: from a console output) is dropped.
TEST(ConsoleWriteTerminal, OverlappingWriteIsDropped) {
  SetConsoleTerminalOutput(false);
  struct Reentrant {
    int calls = 0;
    static void Fn(void* user, const StringView*, u32) {
      auto* self = static_cast<Reentrant*>(user);
      ++self->calls;
      StringView inner[] = {"inner"};
      ConsoleWrite(inner, 1);
    }
  } r;
  AddConsoleOutput(Reentrant::Fn, &r);
  StringView outer[] = {"outer"};
  ConsoleWrite(outer, 1);
  // The second outer write shows that dropping the inner one does not block later writes: one call
  // for each outer write makes two.
  ConsoleWrite(outer, 1);
  RemoveConsoleOutput(Reentrant::Fn, &r);
  SetConsoleTerminalOutput(true);
  EXPECT_EQ(r.calls, 2);
}

}  // namespace
}  // namespace Core_Logging_ConsoleLog_test
