/*
 * Turns a failed assertion into a FATAL log line, then either returns 1 so that the macro breaks
 * into the debugger, or fills in the crash report and traps.
 */
#include "Core/Assert/AssertFailed.h"

#include <signal.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Platform/SystemInfo.h"

// Raised by the CORE_ASSERT_MSG macro before it calls AssertFailed; a direct call to AssertFailed
// leaves it unchanged.
std::atomic<u32> AssertionCount{0};

namespace {
// Keeps null away from %s, for which printf-style formatting has no defined result.
const char* OrEmpty(const char* s) { return s ? s : ""; }
}  // namespace

void FormatAssertLine(StaticString1024_t& out, const char* file, int line, const char* expression,
                      const char* message) {
  out.Format("%s(%d): ASSERT: %s", OrEmpty(file), line, OrEmpty(expression));
  if (message) out.AppendFormat(": %s", message);
}

void FormatAssertComment(StaticString1024_t& out, const char* file, int line, const char* expression,
                         const char* message) {
  out.Format("ASSERT: %s\nText: %s\n%s(%d)", OrEmpty(expression), message ? message : "-", OrEmpty(file), line);
}

void DebugBreak() { raise(SIGTRAP); }

int AssertFailed(const char* file, int line, const char* expression, const char* message) {
  StaticString1024_t text;
  FormatAssertLine(text, file, line, expression, message);
  LogPrint(OrEmpty(file), line, LOG_FATAL, "%s", text.c_str());
  if (IsDebuggerAttached()) return 1;
  // The log line is already out, so the same buffer is reused for the report text.
  FormatAssertComment(text, file, line, expression, message);
  CrashHandler& report = CrashHandler::Get();
  report.reportEnabled = true;
  report.comments = text.c_str();
  report.commentsLength = text.Length();
  CORE_TRAP();
}
