/*
 * Follows a log record from its packed key-value fields, through the minimum severity of its
 * logger, to the sink that receives it. The buffer tests work on local objects, while the tests
 * that print through GfxLogPrint and LogTo share the global logging system and the capture list.
 * Those shut the system down, start it with a capture sink and clear the list before they log, and
 * shut it down again at the end.
 */
#include "Core/Logging/Logger.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingConsole.h"
#include "Core/Logging/LoggingSystem.h"

namespace Core_Logging_Logger_test {
namespace {

std::vector<std::pair<std::string, std::string>> Fields(const KeyValueBuffer& b) {
  std::vector<std::pair<std::string, std::string>> out;
  KeyValueBuffer::Entry e;
  // Next moves the offset past the entry it returns, so the loop has no increment of its own and
  // ends when no entry is left.
  for (u32 at = 0; b.Next(at, e);) out.emplace_back(std::string(e.key.sv()), std::string(e.value.sv()));
  return out;
}

TEST(LogSeverity, NamesAndParsing) {
  EXPECT_STREQ(LogSeverityName(LogSeverity::Debug), "debug");
  EXPECT_STREQ(LogSeverityName(LogSeverity::Info), "info");
  EXPECT_STREQ(LogSeverityName(LogSeverity::Warning), "warning");
  EXPECT_STREQ(LogSeverityName(LogSeverity::Error), "error");
  EXPECT_STREQ(LogSeverityName(LogSeverity::None), "none");
  EXPECT_STREQ(LogSeverityName(static_cast<LogSeverity>(9)), "none");

  EXPECT_EQ(ParseLogSeverity("debug"), LogSeverity::Debug);
  EXPECT_EQ(ParseLogSeverity("error"), LogSeverity::Error);
  // Parsing wants the exact lower-case word, without blanks or shortening. The word "none" gives
  // None as well, so a caller can treat None as the mark of a failed parse.
  for (const char* bad : {"Info", "INFO", "info ", "inf", "", "none", "fatal"}) {
    EXPECT_EQ(ParseLogSeverity(bad), LogSeverity::None) << bad;
  }
}

TEST(KeyValueBuffer, EntryLayoutIsLengthsThenBytes) {
  KeyValueBuffer b;
  b.Add("ab", "xyz");
  b.Add("k", "");
  // An entry is two 16-bit lengths, low byte first, then the key and the value without
  // terminators. Here that is 4 + 2 + 3 = 9 bytes and 4 + 1 + 0 = 5 bytes, 14 in all.
  ASSERT_EQ(b.Size(), 4u + 2 + 3 + 4 + 1);
  const u8 expected[] = {2, 0, 3, 0, 'a', 'b', 'x', 'y', 'z', 1, 0, 0, 0, 'k'};
  EXPECT_EQ(std::memcmp(b.Data(), expected, sizeof(expected)), 0);
  auto f = Fields(b);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].first, "k");
  EXPECT_EQ(f[1].second, "");
}

TEST(KeyValueBuffer, GrowsInSteps_Of256AndCutsLongValues) {
  KeyValueBuffer b;
  b.Add("msg", "abc");  // 10 bytes
  EXPECT_TRUE(b.IsInline());
  // This entry needs 4 + 3 + 300 = 307 bytes. With the 10 already stored that makes 317, which no
  // longer fits the inline 256 bytes and rounds up to 512.
  b.Add("big", SV(std::string(300, 'v')));
  EXPECT_FALSE(b.IsInline());
  EXPECT_EQ(b.Capacity(), 512u);
  EXPECT_EQ(Fields(b)[1].second, std::string(300, 'v'));

  KeyValueBuffer c;
  // A value length is stored in 16 bits, so 70000 characters are cut to 65535, the largest length
  // that fits.
  std::string huge(70000, 'h');
  c.Add("h", SV(huge));
  auto f = Fields(c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].second.size(), 65535u);
  EXPECT_EQ(c.Capacity() % 256, 0u);
}

TEST(KeyValueBuffer, CopyAndMove) {
  KeyValueBuffer heap;
  heap.Add("a", SV(std::string(400, 'x')));
  KeyValueBuffer copy(heap);
  EXPECT_EQ(copy.Capacity(), heap.Capacity());
  EXPECT_EQ(Fields(copy), Fields(heap));

  KeyValueBuffer moved(std::move(heap));
  EXPECT_EQ(Fields(moved), Fields(copy));
  // A moved-from buffer returns to its empty inline state and can be filled again, as the copy
  // assignment at the end of the test does.
  EXPECT_TRUE(heap.Empty());
  EXPECT_TRUE(heap.IsInline());
  EXPECT_EQ(heap.Capacity(), 256u);

  KeyValueBuffer small;
  small.Add("k", "v");
  KeyValueBuffer target;
  target.Add("z", SV(std::string(1000, 'z')));
  // The source is inline and the target is on the heap, so the target has to give up its long
  // value and take over the short content.
  target = std::move(small);
  EXPECT_EQ(Fields(target), (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
  heap = copy;  // copy-assign into an inline buffer from a heap one
  EXPECT_EQ(Fields(heap), Fields(copy));
}

TEST(KeyValueBuffer, NumberFields) {
  KeyValueBuffer b;
  // INT_MIN has no positive counterpart in int, so a conversion that simply negates the value
  // would overflow.
  b.AddInt("min", INT_MIN);
  b.AddInt("zero", 0);
  b.AddInt("neg", -42);
  b.AddUInt("max", UINT_MAX);
  auto f = Fields(b);
  EXPECT_EQ(f[0].second, "-2147483648");
  EXPECT_EQ(f[1].second, "0");
  EXPECT_EQ(f[2].second, "-42");
  EXPECT_EQ(f[3].second, "4294967295");
}

TEST(Logger, RecordsBelowTheMinimumAreDropped) {
  Logger logger(nullptr, "test", KeyValueBuffer());
  logger.SetMinSeverity(LogSeverity::Warning);
  // Info lies below Warning, so the record comes back without fields, time or location. A record
  // exactly at the minimum is kept, as the second half shows.
  LogRecord dropped = logger.MakeRecord(LogSeverity::Info, "hello", LOG_LOCATION);
  EXPECT_TRUE(dropped.Dropped());
  EXPECT_TRUE(dropped.fields.Empty());
  EXPECT_EQ(dropped.timestamp, 0);
  EXPECT_EQ(dropped.location.line, 0u);

  LogRecord kept = logger.MakeRecord(LogSeverity::Warning, "hello", LogLocation{"a/b.cpp", 7, 12});
  ASSERT_FALSE(kept.Dropped());
  EXPECT_EQ(kept.logger, &logger);
  EXPECT_EQ(kept.severity, LogSeverity::Warning);
  EXPECT_EQ(kept.location.line, 12u);
  auto f = Fields(kept.fields);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"msg", "hello"}));
  EXPECT_GT(kept.timestamp, 1600000000000000);  // microseconds of a real clock
}

i64 FixedMicros() { return 1800000000000000; }

TEST(Logger, SerializedTimestampsNeverRepeat) {
  SetLogRecordClock(FixedMicros);
  Logger logger(nullptr, "t", KeyValueBuffer());
  constexpr int kPerThread = 200;
  std::vector<i64> a(kPerThread), b(kPerThread);
  // The clock stands still, so 400 different timestamps can come only from the serialization
  // across threads. Each thread fills its own vector, and both are joined before the results are
  // read.
  std::thread t1([&] {
    for (int i = 0; i < kPerThread; ++i) a[i] = logger.MakeRecord(LogSeverity::Error, "x", {}).timestamp;
  });
  std::thread t2([&] {
    for (int i = 0; i < kPerThread; ++i) b[i] = logger.MakeRecord(LogSeverity::Error, "x", {}).timestamp;
  });
  t1.join();
  t2.join();
  std::vector<i64> all(a);
  all.insert(all.end(), b.begin(), b.end());
  // Sorting puts equal timestamps next to each other, where adjacent_find would see them.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (int i = 1; i < kPerThread; ++i) EXPECT_GT(a[i], a[i - 1]);

  // Without serialization the clock's value is used as it is, so two records may share it. The
  // variable and the clock are global and are put back before the test ends.
  Logging_SerializeTimestamps.SetInt(0);
  LogRecord r1 = logger.MakeRecord(LogSeverity::Error, "x", {});
  LogRecord r2 = logger.MakeRecord(LogSeverity::Error, "x", {});
  EXPECT_EQ(r1.timestamp, FixedMicros());
  EXPECT_EQ(r2.timestamp, FixedMicros());
  Logging_SerializeTimestamps.SetInt(1);
  SetLogRecordClock(nullptr);
}

TEST(GfxLogPrint, TestsTheMinimumBeforeFormatting) {
  LoggingSystem::Global().Shutdown();
  ASSERT_TRUE(LoggingSystem::Global().TryInit("sink cap Capture\nloggers gfx error cap").Empty());
  ClearCaptured();
  // Level 2 becomes Error and passes the minimum of the gfx rule, while levels 4 and 3 leave no
  // line.
  GfxLogPrint(2, "device lost %d", 7);
  GfxLogPrint(4, "%s", "info line");
  GfxLogPrint(3, "warn");
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "device lost 7");
  EXPECT_EQ(lines[0].severity, LogSeverity::Error);
  EXPECT_NE(lines[0].logfmt.find("logger=gfx msg=\"device lost 7\" location=GfxFileLog:52"), std::string::npos)
      << lines[0].logfmt;

  // Long messages are cut at 2048 characters.
  std::string longText(3000, 'g');
  GfxLogPrint(1, "%s", longText.c_str());
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message.size(), 2048u);
  LoggingSystem::Global().Shutdown();
}

TEST(Logger, WriteGoesToTheSinkOfTheRecordsLogger) {
  LoggingSystem::Global().Shutdown();
  ASSERT_TRUE(LoggingSystem::Global().TryInit("sink cap Capture\nloggers * debug cap").Empty());
  ClearCaptured();
  LogField f[] = {{"k", "v w"}};
  LogTo(RootLogger, LogSeverity::Debug, "root says", LogLocation{}, f, 1);
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  // The root logger has an empty name, which the pattern * still matches. In the Logfmt line,
  // values with a blank are put in quotes.
  EXPECT_EQ(lines[0].logger, "");
  EXPECT_NE(lines[0].logfmt.find("severity=debug msg=\"root says\" k=\"v w\""), std::string::npos) << lines[0].logfmt;
  LoggingSystem::Global().Shutdown();
  // After shutdown static loggers still make records but have no sink.
  LogRecord r = RootLogger.MakeRecord(LogSeverity::Error, "late", {});
  EXPECT_FALSE(r.Dropped());
  EXPECT_EQ(RootLogger.Sink(), nullptr);
  // The record passed the minimum, but its logger has no sink any more, so writing it must do
  // nothing.
  WriteLogRecord(r);
  EXPECT_TRUE(TakeCaptured().empty());
}

}  // namespace
}  // namespace Core_Logging_Logger_test
