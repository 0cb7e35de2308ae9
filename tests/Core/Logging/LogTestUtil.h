// Helpers of the logging tests: records built by hand, a capturing sink type and a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Core/Logging/LogSink.h"
#include "Core/Logging/Logger.h"
#include "Core/Time/Clock.h"

inline StringView SV(const std::string& s) { return StringView(s.data(), static_cast<u32>(s.size())); }

// A record with a fixed timestamp, made without the logger's minimum test.
inline LogRecord TestRecord(Logger& logger, LogSeverity severity, std::string_view msg, i64 ts = 1700000000123456,
                            const char* file = "", u32 line = 0) {
  LogRecord r;
  r.timestamp = ts;
  r.location = LogLocation{file, static_cast<u32>(std::strlen(file)), line};
  r.severity = severity;
  r.logger = &logger;
  r.fields.Add("msg", msg);
  return r;
}

// Microseconds of a local wall-clock time.
inline i64 LocalMicros(i32 y, i32 mo, i32 d, i32 h, i32 mi, i32 s, i32 ms) {
  BrokenDownTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.millisecond = ms;
  return BrokenDownTime::LocalToUnixMs(t) * 1000;
}

inline std::string Line(const LogLineBuffer& b) { return std::string(b.Data() ? b.Data() : "", b.Size()); }

// Everything that sinks of type "Capture" received: one entry per write.
struct CapturedLine {
  std::string sink;
  std::string logger;
  LogSeverity severity;
  std::string message;
  std::string logfmt;  // the Logfmt line without its line feed
};
std::vector<CapturedLine> TakeCaptured();
void ClearCaptured();

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
