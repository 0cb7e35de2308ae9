// The network log print: one printf-style line at info on the structured logger "net", with the
// caller's source place. Used by every network service. Any thread.
#pragma once
#include "Core/Base/Types.h"

class Logger;

namespace Net {

// The network logger "net".
extern Logger NetLogger;
// printf-style into 2048 bytes (longer output is cut) at info on "net", with the given source place;
// while the logger has no sink the line goes to the central print, so that nothing is lost silently.
void NetLog(const char* file, i32 line, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace Net

#define NET_LOG(...) ::Net::NetLog(__FILE__, __LINE__, __VA_ARGS__)
