// The console side of logging: the console variables and commands that logging defines or reads.
//
//   Logging.SerializeTimestamps  int, default "1"  → LoggingSerializeTimestamps (Logger.h)
//   Logging.LoadCfg <path>       empty description → LoggingLoadCfgCommand (LoggingConfig.h)
//   con_colorblind               int, default "0", defined by the console → ConsoleColorBlind (ConsoleLog.h)
//
// Main thread, once, before the console-variable registry is sealed.
#pragma once

// Registers the entries above with the console-variable registry and the command table.
void RegisterLoggingConsoleEntries();
