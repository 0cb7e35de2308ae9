/*
 * Turns log messages into coloured lines and fans each line out to standard output and to a small
 * table of registered callbacks. The listener and the terminal sink choose colour and prefix by
 * severity and meet in ConsoleWrite. There an atomic flag admits one writer at a time, and the
 * table's lock keeps registration apart from delivery.
 */
#include "Core/Logging/ConsoleLog.h"

#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Console/CVar.h"

namespace {

constexpr u32 kMaxOutputs = 8;

struct ConsoleOutputs {
  CriticalSection lock{500};
  ConsoleOutputFn fn[kMaxOutputs] = {};
  void* user[kMaxOutputs] = {};
  u32 count = 0;
};

// Created on first use and not deleted, so static objects can register during start-up and lines
// still find the table while the process exits.
ConsoleOutputs& Outputs() {
  static ConsoleOutputs* outputs = new ConsoleOutputs();
  return *outputs;
}

std::atomic<bool> s_writing{false};
std::atomic<bool> s_terminal{true};

// Looks at one piece by itself: "^1Error" becomes "Error", while a caret at the end of a piece or
// before a non-digit is kept as text.
void StripColourCodes(LogLineBuffer& line, StringView piece) {
  for (u32 i = 0; i < piece.len; ++i) {
    if (piece[i] == '^' && i + 1 < piece.len && piece[i + 1] >= '0' && piece[i + 1] <= '9') {
      ++i;
      continue;
    }
    line.Append(piece[i]);
  }
}

LogSinkType s_typeTerminal("Terminal", AcceptAllSinkParameters, CreateLogSink<TerminalSink>);

// con_colorblind, found by name once the registry has it. Definitions are static objects that outlive
// every write, so the pointer is kept and later writes on any thread skip the lookup.
std::atomic<CVar*> s_colorBlind{nullptr};

bool ColorBlind() {
  CVar* variable = s_colorBlind.load(std::memory_order_acquire);
  if (!variable) {
    variable = CVar::Find("con_colorblind");
    if (!variable) return false;
    CORE_CHECK(variable->Type() == CVAR_INT);
    s_colorBlind.store(variable, std::memory_order_release);
  }
  // Changed on the main thread only; the word is read as it stands.
  return std::atomic_ref<i32>(variable->value.i).load(std::memory_order_relaxed) != 0;
}

}  // namespace

StringView ConsoleErrorColour() { return ColorBlind() ? "^9" : "^1"; }

void AddConsoleOutput(ConsoleOutputFn fn, void* user) {
  ConsoleOutputs& o = Outputs();
  LockGuard<CriticalSection> g(o.lock);
  // The same pair may be added twice; it then gets each line twice and needs two removals.
  if (!fn || o.count == kMaxOutputs) return;
  o.fn[o.count] = fn;
  o.user[o.count] = user;
  ++o.count;
}

void RemoveConsoleOutput(ConsoleOutputFn fn, void* user) {
  ConsoleOutputs& o = Outputs();
  LockGuard<CriticalSection> g(o.lock);
  for (u32 i = 0; i < o.count; ++i) {
    if (o.fn[i] == fn && o.user[i] == user) {
      // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
      --o.count;
      o.fn[i] = o.fn[o.count];
      o.user[i] = o.user[o.count];
      return;
    }
  }
}

void SetConsoleTerminalOutput(bool enabled) { s_terminal.store(enabled); }

void ConsoleWrite(const StringView* pieces, u32 count) {
  // One writer at a time on any thread; a write that would interleave (or recurse) is dropped.
  if (s_writing.exchange(true, std::memory_order_acquire)) return;
  if (s_terminal.load(std::memory_order_relaxed)) {
    LogLineBuffer line;
    for (u32 i = 0; i < count; ++i) StripColourCodes(line, pieces[i]);
    line.Append('\n');
    std::fwrite(line.Data(), 1, line.Size(), stdout);
    std::fflush(stdout);
  }
  {
    ConsoleOutputs& o = Outputs();
    // Callbacks run under this lock with s_writing set: a removal on another thread waits for the
    // current line, and a ConsoleWrite from inside a callback is dropped.
    LockGuard<CriticalSection> g(o.lock);
    for (u32 i = 0; i < o.count; ++i) o.fn[i](o.user[i], pieces, count);
  }
  // A path that left without this store would silence the console for good.
  s_writing.store(false, std::memory_order_release);
}

void ConsoleLogListener::Write(u32 level, const char*, int, const char* text) {
  StringView body(text);
  if (level == LOG_DEBUG) {
    StringView pieces[] = {"Debug: ", body};
    ConsoleWrite(pieces, 2);
    return;
  }
  if (level == LOG_WARNING || level == LOG_ERROR || level == LOG_FATAL) {
    StringView colour = level == LOG_WARNING ? StringView("^3") : ConsoleErrorColour();
    StringView prefix = level == LOG_WARNING ? "Warning: " : (level == LOG_ERROR ? "Error: " : "Fatal: ");
    if (colourWholeLine) {
      StringView pieces[] = {colour, prefix, body};
      ConsoleWrite(pieces, 3);
    } else {
      StringView pieces[] = {colour, prefix, "^8", body};
      ConsoleWrite(pieces, 4);
    }
    return;
  }
  StringView pieces[] = {"", body};
  ConsoleWrite(pieces, 2);
}

void TerminalSink::Write(const LogRecord& record, const Logger& logger) {
  LockGuard<CriticalSection> g(m_lock);
  StringView colour = "^8";
  StringView prefix = "";
  if (record.severity == LogSeverity::Debug) {
    prefix = "Debug: ";
  } else if (record.severity == LogSeverity::Warning) {
    colour = "^3";
    prefix = "Warning: ";
  } else if (record.severity == LogSeverity::Error) {
    colour = ConsoleErrorColour();
    prefix = "Error: ";
  }
  m_line.Clear();
  // The line's colour is passed as the value colour, so it returns after each key: "^4key^3=value"
  // in a warning.
  AppendColoredBody(m_line, record, logger, true, "^4", colour);
  // The last piece points into m_line, so the lock has to last until ConsoleWrite returns.
  StringView pieces[] = {colour, prefix, m_line.View()};
  ConsoleWrite(pieces, 3);
}
