/*
 * Checks how a log record becomes text and how the built-in sinks pass records on. The first half
 * calls the formatters directly with loggers built by hand and compares exact bytes, including
 * quoting, column widths and padding. The second half starts a LoggingSystem from configuration
 * text and follows records through the KernelLog, FilterMux, Mux, Upstream, Stdout and Stderr
 * sinks. Frame counter, captured lines and terminal hand-over are global state, so the tests clear
 * or restore them.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Base/Log.h"
#include "Core/Logging/LogSink.h"
#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Core/Time/FrameTimer.h"

namespace Core_Logging_LogFormat_test {
namespace {

std::string LogfmtValue(std::string_view v) {
  LogLineBuffer b;
  AppendLogfmtValue(b, v);
  return Line(b);
}

TEST(LogfmtValue, QuotingAndEscaping) {
  // A value is quoted as soon as it holds a space, an equals sign, a quote, a backslash, a control
  // character or a byte above 0x7f; an empty value stays bare. UTF-8 is judged for the value as a
  // whole: one bad byte at the end causes the valid character before it to be escaped too, while
  // printable ASCII such as "ok" is kept.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"word", "word"},
      {"", ""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\r", "\"cr\\r\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {std::string("\x01", 1), "\"\\u0001\""},
      {"\x7f", "\"\\u007f\""},
      {"\xff", "\"\\u00ff\""},
      // Valid UTF-8 keeps its bytes; the ASCII part is still escaped.
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\""},
      {"\xe2\x82\xac 5\n", "\"\xe2\x82\xac 5\\n\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Invalid or truncated UTF-8 is escaped byte by byte.
      {"\xd0", "\"\\u00d0\""},
      {"ok\xe2\x82", "\"ok\\u00e2\\u0082\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},             // overlong
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // surrogate
      {"\xd0\xbf\xff", "\"\\u00d0\\u00bf\\u00ff\""},  // valid start, then a bad byte
  };
  for (const Case& c : cases) EXPECT_EQ(LogfmtValue(c.in), c.out) << c.in;
}

class LineFormat : public ::testing::Test {
 protected:
  // Uses a fresh buffer for each line, and also checks that formatting leaves room for at least
  // 4096 bytes.
  std::string Format(LogFormat f, const LogRecord& r, const Logger& l) {
    LogLineBuffer b;
    FormatLogLine(f, b, r, l);
    EXPECT_GE(b.Capacity(), 4096u);
    return Line(b);
  }
  // Built directly, without a LoggingSystem. Tests may add context to them freely, since
  // googletest creates a new fixture for each test.
  Logger named{nullptr, "net.conn", KeyValueBuffer()};
  Logger root{nullptr, "", KeyValueBuffer()};
};

TEST_F(LineFormat, LogfmtLines) {
  LogRecord r = TestRecord(named, LogSeverity::Warning, "peer gone", 1700000000123456, "src/Net/Peer.cpp", 88);
  r.fields.Add("peer", "10.0.0.1:7000");
  r.fields.Add("reason", "time out");
  named.Context().Add("session", "s=1");
  // In Logfmt the record's own fields come before the logger's context and the location is last;
  // the Humane formats put the context first.
  EXPECT_EQ(Format(LogFormat::Logfmt, r, named),
            "ts=1700000000123456 severity=warning logger=net.conn msg=\"peer gone\" peer=10.0.0.1:7000 "
            "reason=\"time out\" session=\"s=1\" location=Peer.cpp:88\n");

  LogRecord plain = TestRecord(root, LogSeverity::Info, "started", -5);
  // An empty logger name leaves out the whole logger key, and without a source file there is no
  // location. The time is signed, so -5 is printed as it is.
  EXPECT_EQ(Format(LogFormat::Logfmt, plain, root), "ts=-5 severity=info msg=started\n");

  LogRecord odd = TestRecord(root, static_cast<LogSeverity>(7), "", 0, "C:\\src\\dir name\\x.cpp", 3);
  // An unknown severity is written as none, and msg stays even when empty. The folder is cut at
  // either kind of slash, so the space in "dir name" causes no quoting.
  EXPECT_EQ(Format(LogFormat::Logfmt, odd, root), "ts=0 severity=none msg= location=x.cpp:3\n");
  LogRecord spaced = TestRecord(root, LogSeverity::Error, "e", 1, "dir/my file.cpp", 10);
  // Here the space is in the file name itself, so name and line number are quoted together.
  EXPECT_EQ(Format(LogFormat::Logfmt, spaced, root), "ts=1 severity=error msg=e location=\"my file.cpp:10\"\n");
}

TEST_F(LineFormat, OtherFormats) {
  LogRecord r = TestRecord(named, LogSeverity::Info, "just the message");
  r.fields.Add("k", "v");
  EXPECT_EQ(Format(LogFormat::None, r, named), "just the message\n");
  EXPECT_EQ(Format(LogFormat::Json, r, named), "\n");
  EXPECT_EQ(Format(LogFormat::HumaneColored, r, named), "\n");
  EXPECT_EQ(Format(static_cast<LogFormat>(9), r, named), "?\n");
  LogRecord empty;
  empty.logger = &named;
  EXPECT_EQ(Format(LogFormat::None, empty, named), "\n");
}

TEST_F(LineFormat, HumaneLines) {
  const i64 ts = LocalMicros(2026, 4, 7, 9, 5, 3, 42);
  // Only the last two digits of the frame counter are printed: 1234 gives 34, and 7 gives 07
  // further down.
  FrameCounter = 1234;
  LogRecord info = TestRecord(named, LogSeverity::Info, "connected", ts);
  // The severity is right-aligned in 7 columns, the width of WARNING. Info leaves the column
  // blank, so 9 spaces separate the frame number from the bar.
  EXPECT_EQ(Format(LogFormat::Humane, info, named), "09:05:03.042 34         | net.conn: connected\n");
  LogRecord warn = TestRecord(named, LogSeverity::Warning, "slow", ts);
  EXPECT_EQ(Format(LogFormat::Humane, warn, named), "09:05:03.042 34 WARNING | net.conn: slow\n");
  LogRecord dbg = TestRecord(root, LogSeverity::Debug, "d", ts);
  EXPECT_EQ(Format(LogFormat::Humane, dbg, root), "09:05:03.042 34   DEBUG | d\n");
  LogRecord none = TestRecord(root, LogSeverity::None, "n", ts);
  EXPECT_EQ(Format(LogFormat::Humane, none, root), "09:05:03.042 34    NONE | n\n");
  FrameCounter = 7;
  EXPECT_EQ(Format(LogFormat::Humane, warn, named), "09:05:03.042 07 WARNING | net.conn: slow\n");
  EXPECT_EQ(Format(LogFormat::HumaneMinimal, warn, named), "09:05:03.042 | slow\n");
  // The counter is global, so it is put back for the tests that follow.
  FrameCounter = 0;
}

TEST_F(LineFormat, HumaneBodyPadding) {
  const i64 ts = LocalMicros(2026, 4, 7, 23, 59, 59, 999);
  // Short: padded to 60 bytes of the whole line, then one space.
  LogRecord shortMsg = TestRecord(root, LogSeverity::Error, "0123456789", ts);
  shortMsg.fields.Add("code", "7");
  std::string head = "23:59:59.999 | 0123456789";
  // The head is 25 bytes: 35 spaces reach column 60 and one more separates the field, 36 in all.
  EXPECT_EQ(Format(LogFormat::HumaneMinimal, shortMsg, root),
            head + std::string(60 - head.size() + 1, ' ') + "code=7\n");

  // Long: exactly one space before the fields.
  std::string hundred(100, 'm');
  LogRecord longMsg = TestRecord(root, LogSeverity::Error, hundred, ts);
  longMsg.fields.Add("a", "b c");
  // The line is already past 60 bytes, so only the separating space remains. The field value is
  // quoted by the same rules as in Logfmt.
  EXPECT_EQ(Format(LogFormat::HumaneMinimal, longMsg, root), "23:59:59.999 | " + hundred + " a=\"b c\"\n");

  // Only the message: no padding at all.
  LogRecord alone = TestRecord(root, LogSeverity::Error, "alone", ts);
  EXPECT_EQ(Format(LogFormat::HumaneMinimal, alone, root), "23:59:59.999 | alone\n");

  // Context fields come before the record's own fields.
  Logger ctx(nullptr, "c", KeyValueBuffer());
  ctx.Context().Add("match", "42");
  LogRecord withCtx = TestRecord(ctx, LogSeverity::Error, hundred, ts);
  withCtx.fields.Add("x", "1");
  EXPECT_EQ(Format(LogFormat::HumaneMinimal, withCtx, ctx), "23:59:59.999 | " + hundred + " match=42 x=1\n");
}

TEST_F(LineFormat, ColoredBody) {
  LogRecord r = TestRecord(named, LogSeverity::Warning, "hi");
  r.fields.Add("k", "v 1");
  LogLineBuffer b;
  AppendColoredBody(b, r, named, true, "^4", "^3");
  // "net.conn: hi" is 12 bytes: 3 spaces to 15, then two more.
  EXPECT_EQ(Line(b), "net.conn: hi     ^4k^3=\"v 1\"");

  // The text is exactly 15 bytes, so no padding is added and only the two fixed spaces remain.
  // Further fields are separated by a single space.
  LogRecord exact = TestRecord(root, LogSeverity::Warning, "fifteen chars!!");
  exact.fields.Add("a", "1");
  exact.fields.Add("b", "2");
  // AppendColoredBody adds to what the buffer holds, so it is emptied between cases.
  b.Clear();
  AppendColoredBody(b, exact, root, true, "^4", "^1");
  EXPECT_EQ(Line(b), "fifteen chars!!  ^4a^1=1 ^4b^1=2");

  LogRecord alone = TestRecord(root, LogSeverity::Warning, "x");
  b.Clear();
  AppendColoredBody(b, alone, root, true, "^4", "^1");
  EXPECT_EQ(Line(b), "x");
}

TEST(LogFormatNames, ParseIgnoresCase) {
  EXPECT_EQ(ParseLogFormat("logfmt"), LogFormat::Logfmt);
  EXPECT_EQ(ParseLogFormat("LOGFMT"), LogFormat::Logfmt);
  EXPECT_EQ(ParseLogFormat("json"), LogFormat::Json);
  EXPECT_EQ(ParseLogFormat("humaneminimal"), LogFormat::HumaneMinimal);
  EXPECT_EQ(ParseLogFormat("HumaneColored"), LogFormat::HumaneColored);
  EXPECT_EQ(ParseLogFormat("Humane"), LogFormat::Humane);
  // The whole name must match. An unknown name gives None, the same result as asking for None, so
  // a caller cannot tell the two apart by the return value.
  EXPECT_EQ(ParseLogFormat("Humanee"), LogFormat::None);
  EXPECT_EQ(ParseLogFormat("text"), LogFormat::None);
  EXPECT_EQ(ParseLogFormat(""), LogFormat::None);
}

TEST(SinkTypes, RegistryFindsTypesWithoutRegardToCase) {
  for (const char* name : {"Null", "OutputDebugString", "Profiler", "ConsoleWindow", "Stdout", "Stderr", "KernelLog",
                           "Mux", "FilterMux", "Upstream", "File", "Terminal"}) {
    EXPECT_NE(FindLogSinkType(name), nullptr) << name;
  }
  // Both spellings must give the same registry entry, not just some entry. A shortened name finds
  // nothing.
  EXPECT_EQ(FindLogSinkType("stdOUT"), FindLogSinkType("Stdout"));
  EXPECT_EQ(FindLogSinkType("Stdou"), nullptr);
  EXPECT_EQ(FindLogSinkType(""), nullptr);
}

struct PrintCapture : ILogListener {
  struct Entry {
    u32 level;
    std::string file;
    int line;
    std::string text;
  };
  std::vector<Entry> got;
  // Copies everything, so entries can be compared after the call. Neither file nor text may be
  // null, as a std::string cannot be built from a null pointer.
  void Write(u32 level, const char* file, int line, const char* text) override {
    got.push_back({level, file, line, text});
  }
};

class SinkFixture : public ::testing::Test {
 protected:
  // Captured lines are kept outside the fixture, so leftovers from an earlier test are thrown away
  // first.
  void SetUp() override { ClearCaptured(); }
  void TearDown() override {
    handles.clear();
    system.Shutdown();
  }
  // A failed ASSERT returns from this helper only; the calling test goes on.
  void Init(const char* text) { ASSERT_TRUE(system.TryInit(text).Empty()) << text; }

  LoggingSystem system;
  std::vector<LoggerHandle> handles;
};

TEST_F(SinkFixture, KernelLogHandsTheHumaneBodyToTheCentralPrint) {
  Init("sink k KernelLog\nloggers * debug k");
  handles.emplace_back(system.CreateLogger("kern"));
  Logger* logger = handles.back().Get();
  PrintCapture capture;
  LogDispatcher::AddListener(&capture, LOG_ALL);
  struct {
    LogSeverity severity;
    u32 level;
  } levels[] = {{LogSeverity::Debug, LOG_DEBUG},
                {LogSeverity::Info, LOG_INFO},
                {LogSeverity::Warning, LOG_WARNING},
                {LogSeverity::Error, LOG_ERROR},
                {LogSeverity::None, LOG_INFO}};
  for (auto& l : levels) {
    LogRecord r = TestRecord(*logger, l.severity, "100%s", 5, "src/a.cpp", 17);
    // Calls the sink directly, so the minimum severity of the logger rule plays no part, which
    // matters for the record with severity None.
    logger->Sink()->Write(r, *logger);
  }
  LogRecord withFields = TestRecord(*logger, LogSeverity::Info, "m");
  withFields.fields.Add("k", "v");
  logger->Sink()->Write(withFields, *logger);
  // The capture object is local and must be unregistered before an ASSERT can leave the test.
  LogDispatcher::RemoveListener(&capture);
  ASSERT_EQ(capture.got.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(capture.got[i].level, levels[i].level);
    EXPECT_EQ(capture.got[i].text, "kern: 100%s");  // no time, severity or line feed; not a format
    EXPECT_EQ(capture.got[i].file, "src/a.cpp");
    EXPECT_EQ(capture.got[i].line, 17);
  }
  // "kern: m" is 7 bytes, so 53 spaces reach column 60 and one more separates the field. With no
  // time in front, the body is measured on its own.
  EXPECT_EQ(capture.got[5].text, "kern: m" + std::string(60 - 7 + 1, ' ') + "k=v");
}

TEST_F(SinkFixture, FilterMuxSendsByMinimumInOrder) {
  // The parameters are pairs of minimum and target: a takes warning and above, b takes debug and
  // above.
  Init("sink a Capture\nsink b Capture\nsink f FilterMux warning a debug b\nloggers * debug f");
  handles.emplace_back(system.CreateLogger("x"));
  Logger* logger = handles.back().Get();
  LogTo(*logger, LogSeverity::Info, "info", {});
  LogTo(*logger, LogSeverity::Error, "error", {});
  auto lines = TakeCaptured();
  // Info passes only the minimum of b, giving one line. Error passes both and arrives in the order
  // of the pairs, a before b, which makes three.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].sink, "b");
  EXPECT_EQ(lines[0].message, "info");
  EXPECT_EQ(lines[1].sink, "a");
  EXPECT_EQ(lines[1].message, "error");
  EXPECT_EQ(lines[2].sink, "b");
}

TEST_F(SinkFixture, MuxFeedsEveryEarlierTargetAndNeverItself) {
  // "late" is defined after the Mux and "m" names the Mux itself: neither is a target.
  Init("sink a Capture\nsink b Capture\nsink m Mux b a m late\nsink late Capture\nloggers * info m");
  handles.emplace_back(system.CreateLogger("x"));
  LogTo(*handles.back().Get(), LogSeverity::Info, "once", {});
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 2u);
  // The order is that of the Mux parameters, b then a, not the order in which the sinks were
  // defined.
  EXPECT_EQ(lines[0].sink, "b");
  EXPECT_EQ(lines[1].sink, "a");
}

TEST_F(SinkFixture, UpstreamRoutesAsItsOwnLogger) {
  // The Upstream sink forwards to a logger with the sink's own name, "up". That logger follows its
  // own rule, with a higher minimum and the Capture sink, instead of the general one.
  Init("sink up Upstream\nsink cap Capture\nloggers * info up\nloggers up warning cap");
  handles.emplace_back(system.CreateLogger("game"));
  Logger* logger = handles.back().Get();
  const u32 loggersBefore = system.LoggerCount();
  LogTo(*logger, LogSeverity::Info, "below the upstream minimum", {});
  // The logger is made even though the record is then dropped by its minimum, so the count rises
  // on the first write and stays the same on the second.
  EXPECT_EQ(system.LoggerCount(), loggersBefore + 1);  // the sink's own logger, made once
  LogTo(*logger, LogSeverity::Error, "forwarded", {});
  EXPECT_EQ(system.LoggerCount(), loggersBefore + 1);
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  // The captured line carries the name of the sink's logger, not "game", where the message began.
  EXPECT_EQ(lines[0].logger, "up");
  EXPECT_EQ(lines[0].message, "forwarded");
}

TEST_F(SinkFixture, UpstreamThatFeedsItselfEndsTheLoop) {
  // The upstream logger "up" matches "*" and would be routed back into the same sink.
  Init("sink cap Capture\nsink up Upstream\nsink m Mux cap up\nloggers * info m");
  handles.emplace_back(system.CreateLogger("game"));
  LogTo(*handles.back().Get(), LogSeverity::Info, "loop", {});
  auto lines = TakeCaptured();
  // Reaching this point at all shows that the recursion ended. The number of rounds is only
  // bounded, not fixed, but the first line is certain: cap comes before up in the Mux, so it sees
  // the original record first.
  ASSERT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 16u);
  EXPECT_EQ(lines[0].logger, "game");
}

// Standard output captured in a file for one sink.
TEST_F(SinkFixture, StdoutWritesItsFormat) {
  TempFolder tmp;
  std::string path = tmp.File("out.txt");
  // Empties the stdio buffer before descriptor 1 is redirected, so earlier test output does not
  // land in the file.
  std::fflush(stdout);
  int saved = dup(1);
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), 1);
  // "text" is not a known format name and so becomes None, which prints the bare message. The Mux
  // sends one record to both sinks, in the order lf, plain.
  Init("sink lf Stdout logfmt\nsink plain Stdout text\nsink m Mux lf plain\nloggers * info m");
  handles.emplace_back(system.CreateLogger("o"));
  LogRecord r = TestRecord(*handles.back().Get(), LogSeverity::Info, "hello world", 12);
  WriteLogRecord(r);
  // Must come before descriptor 1 is restored, or buffered lines would miss the file.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(f);
  EXPECT_EQ(ReadFile(path), "ts=12 severity=info logger=o msg=\"hello world\"\nhello world\n");
}

TEST_F(SinkFixture, StderrTakesTheTerminalOnceAndGivesItBack) {
  // Static, because lambdas without captures can only reach variables with static storage. They
  // keep their values if the test is repeated in one process, hence the reset on the next line.
  static int takes = 0, gives = 0;
  takes = gives = 0;
  SetTerminalHandOver(TerminalHandOver{[] { ++takes; }, [] { ++gives; }});
  Init("sink e1 Stderr Logfmt\nsink e2 Stderr Humane\nloggers * info e1");
  EXPECT_TRUE(StderrOwnsTerminal());
  // Two Stderr sinks are configured but the terminal is taken once; no logger needs to use e2 for
  // this. Clearing the configuration gives it back, also once.
  EXPECT_EQ(takes, 1);
  system.Clear();
  EXPECT_FALSE(StderrOwnsTerminal());
  EXPECT_EQ(gives, 1);
  // Removes the callbacks, so later tests do not call into these counters.
  SetTerminalHandOver(TerminalHandOver{});
}

}  // namespace
}  // namespace Core_Logging_LogFormat_test
