// The central print and its dispatcher.
//
// `LogPrint` formats one message (at most 6144 bytes) and hands it to every registered listener whose
// mask holds the level, provided the dispatcher's global mask (63 by default) holds it too. It returns
// for every level, FATAL included, and never fails. Listeners are called while the dispatcher's lock is
// held, on the thread that printed. Structured loggers (records, sinks, rules) are built on top of this
// in Core/Logging.
#pragma once
#include <cstdarg>

#include "Core/Base/Types.h"

enum LogLevelBits : u32 {
  LOG_DEBUG = 1,
  LOG_INFO = 2,
  LOG_WARNING = 4,
  LOG_ERROR = 8,
  LOG_FATAL = 16,
  LOG_CONSOLE = 32,
  LOG_ALL = 63,
};

constexpr u32 kLogMessageMax = 6144;

class ILogListener {
 public:
  virtual ~ILogListener() = default;
  virtual void Write(u32 level, const char* file, int line, const char* text) = 0;
};

namespace LogDispatcher {
// Registers the listener, or updates its mask when it is already registered.
void AddListener(ILogListener* listener, u32 mask);
// Removes the listener (the last entry takes its place); nothing when absent.
void RemoveListener(ILogListener* listener);
void SetGlobalMask(u32 mask);
u32 GetGlobalMask();
}  // namespace LogDispatcher

void LogPrint(const char* file, int line, u32 level, const char* format, ...) __attribute__((format(printf, 4, 5)));

// The call the code uses: it always passes its own call site, so every line can be traced to where it
// was printed. LogPrint itself is for forwarders that carry another site (asserts, log sinks).
#define CORE_LOG(level, ...) LogPrint(__FILE__, __LINE__, (level), __VA_ARGS__)
void LogPrintV(const char* file, int line, u32 level, const char* format, va_list args);

// Formats into 6144 bytes (cut when longer) and prints at CONSOLE with "%s".
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "DEBUG", "INFO", "WARNING", "ERROR", "FATAL", "CONSOLE"; any other value "!UNKNOWN!".
const char* LogLevelName(u32 level);

// Per-thread indentation: every line printed on this thread is preceded by that many spaces.
// Raised and lowered in pairs.
void LogIndent(int delta);
int LogIndentation();

struct LogIndentScope {
  explicit LogIndentScope(int n = 2) : m_n(n) { LogIndent(m_n); }
  ~LogIndentScope() { LogIndent(-m_n); }
  int m_n;
};
