// Engine assertions: a failed `CORE_ASSERT` logs one FATAL line with the site and the expression and,
// without a debugger, puts the assertion into the crash report comments and traps, so that the crash
// handler writes the report with the assertion as its comment. With a debugger attached the site breaks
// into it and goes on when resumed. Every failure is handled this way (no per-site suppression).
//
// Thread: any. The assertion text lives on the failing thread's stack while the trap is handled.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"

// Failed assertions of the process.
extern std::atomic<u32> AssertionCount;

// Logs and, without a debugger, never returns. 1 when a debugger is attached (the site breaks).
// `file` may be null (then `line` is 0); `message` may be null.
int AssertFailed(const char* file, int line, const char* expression, const char* message);

// The FATAL line: "%s(%d): ASSERT: %s", then ": %s" with the message when there is one.
void FormatAssertLine(StaticString1024_t& out, const char* file, int line, const char* expression, const char* message);
// The crash comment: "ASSERT: %s\nText: %s\n%s(%d)" ("-" for no message).
void FormatAssertComment(StaticString1024_t& out, const char* file, int line, const char* expression,
                         const char* message);

// Stops in the attached debugger.
void DebugBreak();

#define CORE_ASSERT_MSG(cond, message)                                    \
  do {                                                                    \
    if (__builtin_expect(!(cond), 0)) {                                   \
      AssertionCount.fetch_add(1, std::memory_order_relaxed);             \
      if (AssertFailed(__FILE__, __LINE__, #cond, message)) DebugBreak(); \
    }                                                                     \
  } while (0)
#define CORE_ASSERT(cond) CORE_ASSERT_MSG(cond, nullptr)
