/*
 * Sends network messages to a structured logger when it has a sink, and to the central print
 * otherwise. NetLog formats and sends its line in one call. NetLogLine decides in its constructor
 * whether the line is wanted, gathers fields through Add and writes in its destructor, so fields
 * must be added before the object leaves its scope.
 */
#include "Net/NetLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Logging/Logger.h"

namespace Net {

Logger NetLogger("net");

void NetLog(const char* file, i32 line, const char* format, ...) {
  CORE_CHECK(format != nullptr);
  // The severity filter applies just when there is a sink; without one the line goes to LogPrint
  // unfiltered.
  const bool toSink = NetLogger.Sink() != nullptr;
  if (toSink && !NetLogger.Accepts(LogSeverity::Info)) return;
  char message[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would need: 3000 becomes 2047, the characters that
  // fit before the terminator, and a negative result gives an empty message.
  const u32 len = n < 0 ? 0 : (u32(n) > sizeof(message) - 1 ? u32(sizeof(message) - 1) : u32(n));
  const char* where = file ? file : "";
  if (!toSink) {
    LogPrint(where, line, LOG_INFO, "%.*s", static_cast<int>(len), message);
    return;
  }
  LogRecord record = NetLogger.MakeRecord(LogSeverity::Info, StringView(message, len),
                                          LogLocation{where, u32(std::strlen(where)), u32(line < 0 ? 0 : line)});
  WriteLogRecord(record);
}

NetLogLine::NetLogLine(Logger& logger, LogSeverity severity, StringView message, LogLocation at)
    : m_logger(logger), m_record(logger.MakeRecord(severity, message, at)), m_severity(severity) {
  // With a sink the record itself tells whether it was dropped; without one the logger's filter
  // decides and the text is gathered in m_fallback.
  m_wanted = logger.Sink() ? !m_record.Dropped() : logger.Accepts(severity);
  if (m_wanted && !logger.Sink()) m_fallback.Assign(message);
}

void NetLogLine::Add(StringView key, StringView value) {
  if (!m_wanted) return;
  if (!m_record.Dropped()) m_record.fields.Add(key, value);
  if (!m_logger.Sink())
    m_fallback.AppendFormat(" %.*s=%.*s", static_cast<int>(key.len), key.ptr, static_cast<int>(value.len), value.ptr);
}

void NetLogLine::AddUInt(StringView key, u64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  Add(key, StringView(text));
}

void NetLogLine::AddInt(StringView key, i64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  Add(key, StringView(text));
}

NetLogLine::~NetLogLine() {
  if (!m_wanted) return;
  if (m_logger.Sink()) {
    WriteLogRecord(m_record);
    return;
  }
  // Severities without a case of their own print as info.
  const u32 level = m_severity == LogSeverity::Error     ? LOG_ERROR
                    : m_severity == LogSeverity::Warning ? LOG_WARNING
                    : m_severity == LogSeverity::Debug   ? LOG_DEBUG
                                                         : LOG_INFO;
  const StringView name = m_logger.Name();
  LogPrint(m_record.location.file, static_cast<int>(m_record.location.line), level, "%.*s: %s",
           static_cast<int>(name.len), name.ptr, m_fallback.c_str());
}

}  // namespace Net
