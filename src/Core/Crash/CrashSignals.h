// Catching a crash: fatal signals, the crash report file, the report callback and the reporter start.
//
// Install() sets handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that run on an alternate
// signal stack (so a stack overflow is caught too). The handler sets the fatal-signal flag, writes a
// small text report with a stack trace into the report folder (only async-signal-safe calls), runs
// `CrashReportCallback` with a generated identifier and ends the process with the signal. A reporter
// process is started only when `CrashHandler::reporterCommand` names one (empty by default).
//
// Threads: Install on the main thread at start-up; every other thread that wants its stack overflows
// caught calls InstallThreadStack once (alternate stacks are per thread). A crash on a second thread
// while the first is being reported waits for the process to end.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"

// Set once a fatal signal was caught; input handling ignores events while it is set.
extern std::atomic<u8> FatalSignalCaught;

namespace CrashSignals {
// Installs the handlers and the calling thread's alternate stack. True when all handlers were set.
bool Install();
// Restores the handlers that were there before Install.
void Uninstall();
// Gives the calling thread an alternate signal stack; ReleaseThreadStack before the thread ends.
bool InstallThreadStack();
void ReleaseThreadStack();
// Folder of the report files ("crash_<id>.txt"); empty = the working directory.
void SetReportFolder(StringView folder);
// Path of the report written by the last crash of this process (empty before one).
const char* LastReportPath();
}  // namespace CrashSignals

// The crash handler's report step on the crashing thread: logs "Crashed thread ID: %d" and, for every
// thread record with a non-zero critical-IO scope count, "Thread ID %d critical IO scope: %d"; calls the
// record's critical-IO callback when the crashed thread's count is non-zero; stops when reports are
// disabled; otherwise builds the reporter command line and starts the reporter (when one is configured).
void CrashReportCallback(const char16_t* dumpId);
