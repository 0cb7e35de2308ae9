#include "Net/NetLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Logging/Logger.h"

static Logger g_netLogger("net");

Logger& NetLogger() { return g_netLogger; }

void NetLog(const char* file, i32 line, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!g_netLogger.Sink()) {
    LogPrint(file, line, LOG_INFO, "%s", text);
    return;
  }
  const LogLocation at{file, static_cast<u32>(strlen(file)), static_cast<u32>(line)};
  LogTo(g_netLogger, LogSeverity::Info, StringView(text), at);
}
