/*
 * Checks the two texts a failed assertion produces and what happens around the failure itself. The
 * text tests call the formatters directly, while the failing case runs in a child process, because
 * a failed assertion ends in a trap. There FailAnAssertion installs a log listener and a trap
 * handler that both write to stderr, and the parent matches that output and the exit code.
 */
#include "Core/Assert/AssertFailed.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Crash/CrashHandler.h"

namespace Core_Assert_Assert_test {
namespace {

TEST(AssertTest, LineAndCommentTexts) {
  StaticString1024_t text;
  FormatAssertLine(text, "src/x.cpp", 12, "a == b", "sizes differ");
  EXPECT_STREQ(text.c_str(), "src/x.cpp(12): ASSERT: a == b: sizes differ");
  FormatAssertLine(text, "src/x.cpp", 12, "a == b", nullptr);
  EXPECT_STREQ(text.c_str(), "src/x.cpp(12): ASSERT: a == b");
  FormatAssertComment(text, "src/x.cpp", 12, "a == b", nullptr);
  EXPECT_STREQ(text.c_str(), "ASSERT: a == b\nText: -\nsrc/x.cpp(12)");
  FormatAssertComment(text, nullptr, 0, "ok", "why");
  EXPECT_STREQ(text.c_str(), "ASSERT: ok\nText: why\n(0)");
  // 2000 characters exceed the 1024 the string holds, so the line is cut; strlen giving the same
  // 1024 shows that the terminator follows the last character kept.
  const std::string longMessage(2000, 'm');
  FormatAssertLine(text, "f.cpp", 1, "e", longMessage.c_str());
  EXPECT_EQ(text.Length(), 1024u);
  EXPECT_EQ(std::strlen(text.c_str()), 1024u);
}

TEST(AssertTest, AHoldingConditionDoesNothing) {
  const u32 before = AssertionCount.load();
  int value = 2;
  CORE_ASSERT(value == 2);
  CORE_ASSERT_MSG(value > 1, "never shown");
  EXPECT_EQ(AssertionCount.load(), before);
}

// In the child: FATAL lines and, at the trap, the crash report's state go to stderr.
struct StderrFatal : ILogListener {
  void Write(u32, const char*, int, const char* text) override {
    (void)!write(2, "FATAL[", 6);
    (void)!write(2, text, std::strlen(text));
    (void)!write(2, "]\n", 2);
  }
};

void OnTrap(int) {
  CrashHandler& r = CrashHandler::Get();
  (void)!write(2, r.reportEnabled ? "ENABLED " : "DISABLED ", r.reportEnabled ? 8 : 9);
  (void)!write(2, "COMMENTS[", 9);
  if (r.comments) (void)!write(2, r.comments, r.commentsLength);
  (void)!write(2, "]\n", 2);
  _exit(3);
}

// Clears reportEnabled before failing, so ENABLED in the output proves that the failure path set
// it. Exit code 0 with RETURNED would mean that the assertion came back to its caller.
void FailAnAssertion(const char* message) {
  static StderrFatal listener;
  LogDispatcher::AddListener(&listener, LOG_FATAL);
  CrashHandler::Get().reportEnabled = false;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = &OnTrap;
  // A trap instruction raises SIGILL or SIGTRAP depending on the platform, so both lead to the
  // same handler.
  sigaction(SIGILL, &sa, nullptr);
  sigaction(SIGTRAP, &sa, nullptr);
  int value = 1;
  if (message) {
    CORE_ASSERT_MSG(value == 2, message);
  } else {
    CORE_ASSERT(value == 2);
  }
  (void)!write(2, "RETURNED\n", 9);
  _exit(0);
}

TEST(AssertDeathTest, FailureLogsFatalPutsTheTextIntoTheCrashReportAndTraps) {
  EXPECT_EXIT(FailAnAssertion("boom"), testing::ExitedWithCode(3),
              "FATAL\\[.*Assert_test\\.cpp\\([0-9]+\\): ASSERT: value == 2: boom\\]\n"
              "ENABLED COMMENTS\\[ASSERT: value == 2\nText: boom\n.*Assert_test\\.cpp\\([0-9]+\\)\\]");
  EXPECT_EXIT(FailAnAssertion(nullptr), testing::ExitedWithCode(3),
              "ASSERT: value == 2\\]\nENABLED COMMENTS\\[ASSERT: value == 2\nText: -\n");
}

}  // namespace
}  // namespace Core_Assert_Assert_test
