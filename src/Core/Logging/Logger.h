// Structured log records and the loggers that make them.
//
// A record carries a timestamp (microseconds since 1970, UTC), a source location, a severity and
// key/value fields ("msg" first). It is built on the caller's stack by `Logger::MakeRecord` and handed
// to the logger's sink with `WriteLogRecord`. A record below the logger's minimum is "dropped": it has
// a null logger and no fields, and nothing may be added to it.
//
// Threads: any thread may log. MakeRecord takes no lock; the sink pointer and the minimum are read
// atomically and may change under a running write (the logging system keeps replaced sinks alive).
// Static loggers register themselves during static initialisation; child loggers come from the
// logging system (LoggingSystem.h).
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Logging/LogContainers.h"

enum class LogSeverity : u8 {
  None = 0,
  Debug = 1,
  Info = 2,
  Warning = 3,
  Error = 4,
};

// "debug", "info", "warning", "error"; "none" for 0 and every other value.
const char* LogSeverityName(LogSeverity severity);
// Exactly "debug", "info", "warning" or "error" (same case) give 1 to 4; anything else 0.
LogSeverity ParseLogSeverity(StringView text);

// Where a log call stands. The file text is a literal that outlives every record.
struct LogLocation {
  const char* file = "";
  u32 fileLength = 0;
  u32 line = 0;  // 0: no location
};

#define LOG_LOCATION (LogLocation{__FILE__, static_cast<u32>(sizeof(__FILE__) - 1), static_cast<u32>(__LINE__)})

// Fields packed back to back: u16 key length, u16 value length, key bytes, value bytes. The first
// 256 bytes live inside the object; beyond that the buffer moves to the heap and grows in 256-byte
// steps. Copying copies bytes and capacity; moving takes a heap block and leaves the source empty.
class KeyValueBuffer {
 public:
  static constexpr u32 kInlineBytes = 256;
  static constexpr u32 kMaxLength = 65535;

  struct Entry {
    StringView key;
    StringView value;
  };

  KeyValueBuffer() = default;
  KeyValueBuffer(const KeyValueBuffer& o);
  KeyValueBuffer(KeyValueBuffer&& o) noexcept;
  KeyValueBuffer& operator=(const KeyValueBuffer& o);
  KeyValueBuffer& operator=(KeyValueBuffer&& o) noexcept;
  ~KeyValueBuffer();

  // Appends one field. The key must not be empty (trap); key and value are cut at 65535 bytes.
  void Add(StringView key, StringView value);
  // The value in decimal.
  void AddInt(StringView key, i32 value);
  void AddUInt(StringView key, u32 value);

  void Clear() { m_size = 0; }
  bool Empty() const { return m_size == 0; }
  u32 Size() const { return m_size; }
  u32 Capacity() const { return m_capacity; }
  bool IsInline() const { return m_data == m_inline; }
  const u8* Data() const { return m_data; }

  // Entry walk: `for (u32 at = 0; buffer.Next(at, entry);)`.
  bool Next(u32& offset, Entry& out) const;
  // The first field (the message of a record); false when there is none.
  bool First(Entry& out) const {
    u32 at = 0;
    return Next(at, out);
  }
  u32 Count() const;

 private:
  void Reserve(u32 needed);

  u8* m_data = m_inline;
  u32 m_capacity = kInlineBytes;
  u32 m_size = 0;
  u8 m_inline[kInlineBytes];
};

class Logger;
class LoggingSystem;
class LogSinkBase;

struct LogRecord {
  i64 timestamp = 0;
  LogLocation location;
  LogSeverity severity = LogSeverity::None;
  KeyValueBuffer fields;
  Logger* logger = nullptr;  // null: dropped for its severity

  bool Dropped() const { return logger == nullptr; }
};

class Logger {
 public:
  // A static logger: owned by the global logging system, no context fields, no sink, minimum info,
  // pushed on the static list. Only for objects of static storage duration.
  explicit Logger(const char* name);
  // A child logger (made by the logging system).
  Logger(LoggingSystem* owner, StringView name, const KeyValueBuffer& context);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // A record of this logger, or a dropped record when the severity is below the minimum.
  LogRecord MakeRecord(LogSeverity severity, StringView message, LogLocation location);

  StringView Name() const { return m_literalName.empty() ? m_name.View() : m_literalName; }
  LoggingSystem* Owner() const { return m_owner; }
  KeyValueBuffer& Context() { return m_context; }
  const KeyValueBuffer& Context() const { return m_context; }
  LogSinkBase* Sink() const { return m_sink.load(std::memory_order_acquire); }
  LogSeverity MinSeverity() const { return m_min.load(std::memory_order_relaxed); }
  void SetSink(LogSinkBase* sink) { m_sink.store(sink, std::memory_order_release); }
  void SetMinSeverity(LogSeverity s) { m_min.store(s, std::memory_order_relaxed); }
  bool Accepts(LogSeverity s) const { return static_cast<u8>(s) >= static_cast<u8>(MinSeverity()); }

  Logger* NextStatic() const { return m_nextStatic; }

 private:
  LoggingSystem* m_owner;
  StringView m_literalName;  // static loggers: the literal, never copied (they outlive the heap)
  LogText m_name;            // child loggers: an owned copy
  KeyValueBuffer m_context;
  std::atomic<LogSinkBase*> m_sink{nullptr};
  std::atomic<LogSeverity> m_min{LogSeverity::Info};
  Logger* m_nextStatic = nullptr;
};

// Head of the static logger list (newest first).
Logger* StaticLoggerList();

// The logging code's own loggers: the root logger (empty name) and "gfx".
extern Logger RootLogger;
extern Logger GfxLogger;

// Hands a record that was not dropped to its logger's sink, when the logger has one.
void WriteLogRecord(const LogRecord& record);

// One message with optional fields through a logger: `LogTo(logger, sev, msg, loc, {{"k", "v"}})`.
struct LogField {
  StringView key;
  StringView value;
};
void LogTo(Logger& logger, LogSeverity severity, StringView message, LogLocation location,
           const LogField* fields = nullptr, u32 fieldCount = 0);

// printf-style front end of the "gfx" logger. Levels 1, 2 error; 3 warning; 5 debug; others info.
void GfxLogPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Wall clock of the records, microseconds since 1970. Tests may replace it; null restores the system
// clock.
using LogMicrosClock = i64 (*)();
void SetLogRecordClock(LogMicrosClock clock);
