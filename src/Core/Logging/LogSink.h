// Log sinks, the registry of sink types and the line formats.
//
// A sink receives finished records. Text sinks turn a record into one line (Logfmt, Humane or
// HumaneMinimal; "JSON" and "HumaneColored" are accepted names that write an empty line). Sinks are made
// by type name from a registry of static `LogSinkType` records when a configuration is applied, and are
// owned by the logging system, which configures, starts, stops and finally destroys them.
//
// Threads: `Write` may be called from any thread. Sinks that format a line hold their own lock for the
// whole line; multiplexing sinks take no lock of their own. Configure, Start and Stop run under the
// logging system's lock.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Logging/LogContainers.h"
#include "Core/Logging/Logger.h"
#include "Core/Text/StaticString.h"

// Error text of configuration reading and checking; empty means success. Longer texts are cut.
using LogConfigError = StaticString512_t;

struct LogParams {
  const StringView* items = nullptr;
  u32 count = 0;
  StringView operator[](u32 i) const { return i < count ? items[i] : StringView(); }
};

struct LoggingConfig;

class LogSinkBase {
 public:
  LogSinkBase() = default;
  LogSinkBase(const LogSinkBase&) = delete;
  LogSinkBase& operator=(const LogSinkBase&) = delete;
  virtual void Write(const LogRecord& record, const Logger& logger) = 0;
  virtual void Configure(const LogParams& params) { (void)params; }
  virtual void Start() {}
  virtual void Stop() {}
  virtual ~LogSinkBase() = default;

  StringView Name() const { return m_name.View(); }
  LoggingSystem* Owner() const { return m_owner; }
  void Attach(StringView name, LoggingSystem* owner) {
    m_name.Assign(name);
    m_owner = owner;
  }

 protected:
  LogText m_name;
  LoggingSystem* m_owner = nullptr;
  LogLineBuffer m_line;
  CriticalSection m_lock{500};
};

// Parameter check: fills `error` (left empty when the parameters are accepted).
using LogSinkCheck = void (*)(LogConfigError& error, const LogParams& params, const LoggingConfig& config);
using LogSinkCreate = LogSinkBase* (*)();

// One registry entry; construct only as a static object (it links itself into the global list).
struct LogSinkType {
  LogSinkType(const char* typeName, LogSinkCheck check, LogSinkCreate create);
  const char* name;
  LogSinkCheck check;
  LogSinkCreate create;
  LogSinkType* next;
};

// Case-insensitive, equal length; null when no type has the name.
const LogSinkType* FindLogSinkType(StringView name);

// Memory for sink objects: the calling thread's small-object heap.
template <class T>
LogSinkBase* CreateLogSink() {
  void* p = GlobalHeap::AllocSmall(sizeof(T));
  std::memset(p, 0, sizeof(T));
  return new (p) T();
}
void DestroyLogSink(LogSinkBase* sink);

// Accepts any parameter list.
void AcceptAllSinkParameters(LogConfigError& error, const LogParams& params, const LoggingConfig& config);

enum class LogFormat : u8 {
  None = 0,
  Logfmt = 1,
  Json = 2,
  Humane = 3,
  HumaneColored = 4,
  HumaneMinimal = 5,
};

// "none", "Logfmt", "JSON", "Humane", "HumaneColored", "HumaneMinimal" without regard to case; else None.
LogFormat ParseLogFormat(StringView text);

// Appends one line ending in a line feed.
void FormatLogLine(LogFormat format, LogLineBuffer& buffer, const LogRecord& record, const Logger& logger);
// Message and fields of a human-readable line.
void AppendHumaneBody(LogLineBuffer& buffer, const LogRecord& record, const Logger& logger, bool withName);
// The console's coloured variant; colours are caret codes such as "^4".
void AppendColoredBody(LogLineBuffer& buffer, const LogRecord& record, const Logger& logger, bool withName,
                       StringView keyColour, StringView valueColour);
// One value with the Logfmt quoting rules.
void AppendLogfmtValue(LogLineBuffer& buffer, StringView value);

// True while a Stderr sink owns the terminal.
bool StderrOwnsTerminal();
// Hand-over of the terminal between the interactive console and standard error: called when the first
// Stderr sink starts (flush pending console output, leave line editing) and when it stops (restore line
// editing, redraw the input line). Null until an interactive console installs them.
struct TerminalHandOver {
  void (*takeTerminal)() = nullptr;
  void (*giveBackTerminal)() = nullptr;
};
void SetTerminalHandOver(const TerminalHandOver& handOver);
