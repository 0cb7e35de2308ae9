/*
 * Exercises stack capture, its formatting, the store that keeps stacks by handle, and the console
 * commands that print them. Most tests get their frames from a fixed chain of probe functions, so
 * the names expected in the text are known beforehand. The store is shared by the whole process
 * and numbers its stacks from 0, so the tests that rely on handles clear it before recording and
 * again at the end. Command output is read back through LogCapture.
 */
#include "Core/Assert/StackTrace.h"

#include <gtest/gtest.h>

// The standard library's regex trips a false maybe-uninitialized warning of g++ (clang has no such group).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>

#include "Core/Console/ConsoleTestSupport.h"
#include "Core/FileSystem/TempDir.h"

namespace Core_Assert_StackTrace_test {
namespace {

// A known call chain; each step keeps its own frame (no inlining, no tail call).
__attribute__((noinline)) u32 StackProbeInner(void** frames, u32 max) {
  // Frame 0 of the result is this function itself, not CaptureStack; the chain test expects
  // StackProbeInner at index 0 and StackProbeMiddle at index 1.
  const u32 n = CaptureStack(0, max, frames);
  // An empty asm statement that has to run after the call, so the call cannot become a jump that
  // would drop this function's frame from the stack.
  asm volatile("" ::: "memory");
  return n;
}
__attribute__((noinline)) u32 StackProbeMiddle(void** frames, u32 max) {
  const u32 n = StackProbeInner(frames, max);
  asm volatile("" ::: "memory");
  return n + 0;
}
__attribute__((noinline)) u32 StackProbeOuter(void** frames, u32 max) {
  const u32 n = StackProbeMiddle(frames, max);
  asm volatile("" ::: "memory");
  return n;
}
__attribute__((noinline)) void CallerProbe(String& out) {
  CaptureCallerLocation(out, nullptr);
  asm volatile("" ::: "memory");
}

TEST(StackTraceTest, ACapturedChainNamesItsFunctionsFilesAndLines) {
  void* frames[32] = {};
  const u32 n = StackProbeOuter(frames, 32);
  ASSERT_GE(n, 3u);
  String text;
  FormatStackTrace(text, frames, n, nullptr, false);
  const std::string s = text.c_str();
  const size_t inner = s.find("StackProbeInner");
  const size_t middle = s.find("StackProbeMiddle");
  const size_t outer = s.find("StackProbeOuter");
  ASSERT_NE(inner, std::string::npos) << s;
  ASSERT_NE(middle, std::string::npos) << s;
  ASSERT_NE(outer, std::string::npos) << s;
  // Frames are listed innermost first, so a callee's name comes before its caller's.
  EXPECT_LT(inner, middle);
  EXPECT_LT(middle, outer);
  // Multi-line: index, address, file name without folders, line, function.
  EXPECT_TRUE(
      std::regex_search(s, std::regex("^ 0: \\[0x[0-9a-f]+\\] StackTrace_test\\.cpp\\([0-9]+\\): .*StackProbeInner")))
      << s;
  EXPECT_TRUE(
      std::regex_search(s, std::regex("\n 1: \\[0x[0-9a-f]+\\] StackTrace_test\\.cpp\\([0-9]+\\): .*StackProbeMiddle")))
      << s;

  String compact;
  FormatStackTrace(compact, frames, 2, nullptr, true);
  EXPECT_TRUE(std::regex_match(std::string(compact.c_str()),
                               std::regex("StackTrace_test\\.cpp\\([0-9]+\\) .*StackProbeInner.* "
                                          "StackTrace_test\\.cpp\\([0-9]+\\) .*StackProbeMiddle.* ")))
      << compact.c_str();

  // Resolution stops at the first null address.
  frames[1] = nullptr;
  // The full count n is passed again, so it is the null in slot 1 that ends the listing after
  // StackProbeInner.
  FormatStackTrace(compact, frames, n, nullptr, true);
  EXPECT_EQ(std::string(compact.c_str()).find("StackProbeMiddle"), std::string::npos);
}

TEST(StackTraceTest, FramesWithoutSymbolsOrLinesKeepTheirAddress) {
  std::vector<char> notCode(64);
  void* frames[] = {notCode.data() + 8};  // heap memory: no module, no symbol
  String text;
  FormatStackTrace(text, frames, 1, nullptr, false);
  char expected[64];
  // In the multi-line form an unresolved frame still shows index and address, followed by the
  // space that would precede a file name. The compact form prints no address, so just its
  // separator, a single space, is left.
  std::snprintf(expected, sizeof(expected), " 0: [%p] \n", frames[0]);
  EXPECT_STREQ(text.c_str(), expected);
  FormatStackTrace(text, frames, 1, nullptr, true);
  EXPECT_STREQ(text.c_str(), " ");
}

TEST(StackTraceTest, CallerLocationIsTheCallingFunction) {
  String where;
  CallerProbe(where);
  EXPECT_TRUE(
      std::regex_match(std::string(where.c_str()), std::regex("StackTrace_test\\.cpp\\([0-9]+\\) .*CallerProbe.* ")))
      << where.c_str();
}

TEST(StackTraceTest, TheStoreKeepsStacksByHandleUntilCleared) {
  ClearStackStore();
  void* frames[16] = {};
  const u32 n = StackProbeOuter(frames, 16);
  const u32 handle = StackStore::Record(frames, n);
  ASSERT_EQ(handle, 0u);
  // An identical stack is not merged with the earlier one: it gets the next handle, and the count
  // goes to 2 while both share one chunk.
  EXPECT_EQ(StackStore::Record(frames, n), 1u);
  EXPECT_EQ(StackStore::Count(), 2u);
  EXPECT_EQ(StackStore::ArenaChunks(), 1u);
  EXPECT_EQ(StackStore::LiveBlocks(), 1u);
  {
    // Find returns a pointer into the store itself, so the lock is held for as long as the entry
    // is read.
    LockGuard<CriticalSection> guard(StackLock());
    void* const* entry = StackStore::Find(handle);
    ASSERT_NE(entry, nullptr);
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(entry[i], frames[i]);
    // A stored stack is closed by a null entry, which is how a reader finds its end without a
    // stored length.
    EXPECT_EQ(entry[n], nullptr);
    EXPECT_EQ(StackStore::Find(2), nullptr);
  }
  EXPECT_EQ(StackStore::Record(frames, 0), StackStore::kNoHandle);
  // These frames alone fill kChunkBytes, which leaves no room for the closing null, so a stack of
  // this length is refused instead of being split over chunks.
  std::vector<void*> huge(StackStore::kChunkBytes / sizeof(void*), frames[0]);
  EXPECT_EQ(StackStore::Record(huge.data(), static_cast<u32>(huge.size())), StackStore::kNoHandle);

  ClearStackStore();
  EXPECT_EQ(StackStore::Count(), 0u);
  EXPECT_EQ(StackStore::ArenaChunks(), 0u);
  EXPECT_EQ(StackStore::ArenaRequestedBytes(), 0u);
  EXPECT_EQ(StackStore::LiveBlocks(), 0u);
}

TEST(StackTraceTest, CoreStackTraceCommand) {
  ClearStackStore();
  struct Case {
    std::vector<const char*> argv;
    u32 level;
    const char* text;
  } cases[] = {
      {{"Core.StackTrace"}, LOG_ERROR, "Usage: Core.StackTrace <StackHandle>"},
      {{"Core.StackTrace", "1", "2"}, LOG_ERROR, "Usage: Core.StackTrace <StackHandle>"},
      {{"Core.StackTrace", "0xFFFFFFFF"}, LOG_ERROR, "Invalid StackHandle"},
      {{"Core.StackTrace", "0"}, LOG_ERROR, "Invalid StackHandle"},  // nothing stored yet
  };
  for (const Case& c : cases) {
    LogCapture log;
    StackTraceCommandCore(static_cast<u32>(c.argv.size()), c.argv.data());
    ASSERT_EQ(log.lines.size(), 1u) << c.text;
    EXPECT_EQ(log.lines[0].first, c.level);
    EXPECT_EQ(log.lines[0].second, c.text);
  }
  void* frames[16] = {};
  const u32 n = StackProbeOuter(frames, 16);
  StackStore::Record(frames, n);
  // The second copy gets handle 1, the one asked for below in decimal, in hexadecimal and with a
  // leading zero.
  StackStore::Record(frames, n);
  for (const char* arg : {"1", "0x1", "01"}) {
    LogCapture log;
    const char* argv[] = {"Core.StackTrace", arg};
    StackTraceCommandCore(2, argv);
    ASSERT_EQ(log.lines.size(), 1u) << arg;
    EXPECT_EQ(log.lines[0].first, LOG_INFO);
    EXPECT_NE(log.lines[0].second.find("StackProbeMiddle"), std::string::npos) << arg;
  }
  LogCapture log;
  // Handles 0 and 1 exist by now, so 2 is the first one past the end.
  const char* beyond[] = {"Core.StackTrace", "2"};
  StackTraceCommandCore(2, beyond);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid StackHandle"));
  ClearStackStore();
}

TEST(StackTraceTest, TestStackTraceCommandLogsTheStackTheTimeAndTheCaller) {
  LogCapture log;
  StackTraceCommandTest(1, nullptr);
  ASSERT_EQ(log.lines.size(), 3u);
  // rfind with position 0 can match at the very start alone, so a result of 0 means that the line
  // begins with this text.
  EXPECT_EQ(log.lines[0].second.rfind("Current callstack: \n 0: [", 0), 0u) << log.lines[0].second;
  EXPECT_NE(log.lines[0].second.find("TestStackTraceCommandLogsTheStackTheTimeAndTheCaller"), std::string::npos);
  EXPECT_EQ(log.lines[1].second.rfind("Captured in ", 0), 0u);
  // The two bytes are the UTF-8 form of the micro sign; the hex escape ends before the s because s
  // is not a hex digit.
  EXPECT_NE(log.lines[1].second.find("\xC2\xB5s"), std::string::npos);
  EXPECT_EQ(log.lines[2].second.rfind("Immediate caller: ", 0), 0u);
  EXPECT_NE(log.lines[2].second.find("StackTraceCommandTest"), std::string::npos);
  for (auto& l : log.lines) EXPECT_EQ(l.first, LOG_INFO);
}

TEST(StackTraceTest, CommandsAreRegisteredWithTheConsole) {
  EnsureConsole();
  // The lookup uses lower case while the command line below uses mixed case; both have to reach
  // the same command.
  const CmdRecord* core = CmdSystem::FindCommand("core.stacktrace");
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->description.empty());
  ASSERT_NE(CmdSystem::FindCommand("Test.StackTrace"), nullptr);
  LogCapture log;
  CmdSystem::ExecuteLine("Core.StackTrace");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Usage: Core.StackTrace <StackHandle>"));
}

}  // namespace
}  // namespace Core_Assert_StackTrace_test
