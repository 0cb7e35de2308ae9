// Output stream of the data checks, and the global log stream.
//
// A stream receives texts with a level: 0 information, 1 warning, 2 error. The formatting operations
// format into 1024 bytes (longer texts are cut) and hand the text to Write. The global log stream writes
// through the central print: level 0 at INFO, 1 at WARNING, 2 at ERROR; any other level is dropped.
// Streams are used on the thread that runs the checks.
#pragma once
#include <cstdarg>

#include "Core/Base/Types.h"

class DataCheckStream {
 public:
  static constexpr u32 kFormatBuffer = 1024;
  enum Level : i32 { kInfo = 0, kWarning = 1, kError = 2 };

  virtual void Write(i32 level, const char* text) = 0;

  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Print(i32 level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void PrintV(i32 level, const char* format, va_list args);

 protected:
  ~DataCheckStream() = default;
};

// The process-wide stream that writes to the log.
DataCheckStream& GlobalLogStream();
