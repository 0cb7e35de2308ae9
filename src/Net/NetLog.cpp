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
  const bool toSink = NetLogger.Sink() != nullptr;
  if (toSink && !NetLogger.Accepts(LogSeverity::Info)) return;
  char message[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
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

}  // namespace Net
