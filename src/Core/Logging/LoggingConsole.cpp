#include "Core/Logging/LoggingConsole.h"

#include "Core/Logging/ConsoleLog.h"
#include "Core/Logging/LoggingConfig.h"

void RegisterLoggingConsoleEntries() {
  // The console-variable registry and the command table are not in the core yet. Until they are, the
  // values keep their defaults and the command handler is reachable only by direct call.
}
