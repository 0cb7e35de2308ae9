/*
 * Formats a message once into a stack buffer and hands the same text to each listener whose mask
 * shares a bit with the level. LogPrint and, through CORE_LOG, ConsolePrint end in LogPrintV,
 * which adds the calling thread's indentation. One lock covers changes to the listener table and
 * the walk over it, while formatting happens before the lock is taken.
 */
#include "Core/Base/Log.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Lock.h"

namespace {

constexpr u32 kMaxListeners = 64;

struct Dispatcher {
  // Recursive, so a listener that prints from inside Write does not block on its own thread.
  CriticalSection lock;
  ILogListener* listeners[kMaxListeners] = {};
  u32 masks[kMaxListeners] = {};
  u32 count = 0;
  u32 globalMask = LOG_ALL;
};

// Constructed on first use so that prints from other static initialisers find it.
Dispatcher& Get() {
  // Never deleted, so prints from static destructors still find it.
  static Dispatcher* d = new Dispatcher();
  return *d;
}

thread_local int t_indent = 0;

}  // namespace

namespace LogDispatcher {

void AddListener(ILogListener* listener, u32 mask) {
  if (!listener) return;
  Dispatcher& d = Get();
  LockGuard<CriticalSection> g(d.lock);
  for (u32 i = 0; i < d.count; ++i) {
    if (d.listeners[i] == listener) {
      d.masks[i] = mask;
      return;
    }
  }
  // A full table drops the new listener silently.
  if (d.count == kMaxListeners) return;
  d.listeners[d.count] = listener;
  d.masks[d.count] = mask;
  ++d.count;
}

void RemoveListener(ILogListener* listener) {
  Dispatcher& d = Get();
  LockGuard<CriticalSection> g(d.lock);
  for (u32 i = 0; i < d.count; ++i) {
    if (d.listeners[i] == listener) {
      --d.count;
      // Order is not kept: removing A from A, B, C leaves C, B.
      d.listeners[i] = d.listeners[d.count];
      d.masks[i] = d.masks[d.count];
      d.listeners[d.count] = nullptr;
      return;
    }
  }
}

void SetGlobalMask(u32 mask) { Get().globalMask = mask; }
u32 GetGlobalMask() { return Get().globalMask; }

}  // namespace LogDispatcher

void LogPrintV(const char* file, int line, u32 level, const char* format, va_list args) {
  Dispatcher& d = Get();
  if ((d.globalMask & level) == 0 || d.count == 0) return;
  char text[kLogMessageMax];
  int indent = t_indent > 0 ? t_indent : 0;
  // The cap leaves at least 5888 bytes for the text and its terminator.
  if (indent > 256) indent = 256;
  std::memset(text, ' ', static_cast<size_t>(indent));
  std::vsnprintf(text + indent, sizeof(text) - static_cast<size_t>(indent), format ? format : "", args);
  LockGuard<CriticalSection> g(d.lock);
  for (u32 i = 0; i < d.count; ++i) {
    if (d.masks[i] & level) d.listeners[i]->Write(level, file ? file : "", line, text);
  }
}

void LogPrint(const char* file, int line, u32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogPrintV(file, line, level, format, args);
  va_end(args);
}

void ConsolePrint(const char* format, ...) {
  char text[kLogMessageMax];
  text[0] = 0;
  va_list args;
  va_start(args, format);
  if (format) std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Passing the text through "%s" keeps percent signs in it from being read as conversions.
  CORE_LOG(LOG_CONSOLE, "%s", text);
}

const char* LogLevelName(u32 level) {
  switch (level) {
    // Matches single bits only; a combination such as 3 is unknown.
    case LOG_DEBUG: return "DEBUG";
    case LOG_INFO: return "INFO";
    case LOG_WARNING: return "WARNING";
    case LOG_ERROR: return "ERROR";
    case LOG_FATAL: return "FATAL";
    case LOG_CONSOLE: return "CONSOLE";
    default: return "!UNKNOWN!";
  }
}

void LogIndent(int delta) { t_indent += delta; }
int LogIndentation() { return t_indent; }
