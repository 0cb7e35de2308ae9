// The console side of logging: the console variable and the command that logging defines.
//
//   Logging.SerializeTimestamps  int, default "1": non-zero makes record timestamps strictly increasing
//                                across threads (read by Logger::MakeRecord)
//   Logging.LoadCfg <path>       loads, validates and applies a configuration file to the global logging
//                                system (LoggingLoadCfgCommand, LoggingConfig.h)
//
// Both are static definitions, registered before main like the rest of the console. The error colour
// of the console output follows the console's own con_colorblind (ConsoleLog.cpp finds it by name).
// Threads: the variable is changed on the main thread; the logger reads its value on any thread.
#pragma once
#include "Core/Console/CVar.h"

extern CVar Logging_SerializeTimestamps;
