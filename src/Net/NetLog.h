// The network log print: one printf-style line at info on the structured logger "net", with the
// caller's source place. Used by every network service. Any thread.
//
// `NetLogLine`: one structured record of a service's own logger, fields added one by one, written when
// the line goes out of scope; while the logger has no sink the line goes to the central print as
// "logger: message key=value ...", so that failures are never silent.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Logging/Logger.h"
#include "Core/Text/String.h"

namespace Net {

// The network logger "net".
extern Logger NetLogger;
// printf-style into 2048 bytes (longer output is cut) at info on "net", with the given source place;
// while the logger has no sink the line goes to the central print, so that nothing is lost silently.
void NetLog(const char* file, i32 line, const char* format, ...) __attribute__((format(printf, 3, 4)));

class NetLogLine {
 public:
  NetLogLine(Logger& logger, LogSeverity severity, StringView message, LogLocation at);
  NetLogLine(const NetLogLine&) = delete;
  NetLogLine& operator=(const NetLogLine&) = delete;
  ~NetLogLine();

  // False when neither the sink nor the central print would take the line.
  bool Wanted() const { return m_wanted; }
  void Add(StringView key, StringView value);
  void AddUInt(StringView key, u64 value);
  void AddInt(StringView key, i64 value);
  LogRecord& Record() { return m_record; }

 private:
  Logger& m_logger;
  LogRecord m_record;
  LogSeverity m_severity;
  bool m_wanted;
  String m_fallback;
};

}  // namespace Net

#define NET_LOG(...) ::Net::NetLog(__FILE__, __LINE__, __VA_ARGS__)
