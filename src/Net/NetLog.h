// The network log print: one printf-style line at info on the structured logger "net", with the
// caller's source file and line. Used by the caching file downloader and the other network services.
// Any thread.
#pragma once
#include "Core/Base/Types.h"

class Logger;

// Formats into 2048 bytes (longer output is cut) and logs it; while the logger has no sink the line
// goes to the central print at INFO.
void NetLog(const char* file, i32 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
Logger& NetLogger();

#define NET_LOG(...) NetLog(__FILE__, __LINE__, __VA_ARGS__)
