/*
 * Formats printf-style messages into a stack buffer and passes the result to the virtual Write, so
 * a stream has just that one method to implement. The variadic methods differ in the level they
 * pass and meet in PrintV.
 */
#include "Core/Console/DataCheckStream.h"

#include <cstdio>

#include "Core/Base/Log.h"

void DataCheckStream::PrintV(i32 level, const char* format, va_list args) {
  char text[kFormatBuffer];
  // Terminates the text even when it is cut; a null format gives an empty text.
  std::vsnprintf(text, sizeof(text), format ? format : "", args);
  Write(level, text);
}

void DataCheckStream::Print(i32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(level, format, args);
  va_end(args);
}

void DataCheckStream::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(kInfo, format, args);
  va_end(args);
}

void DataCheckStream::Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(kWarning, format, args);
  va_end(args);
}

void DataCheckStream::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(kError, format, args);
  va_end(args);
}

namespace {

class LogStream final : public DataCheckStream {
 public:
  void Write(i32 level, const char* text) override {
    switch (level) {
      // The text goes in as an argument, so a percent sign in it is not read as a format.
      case kInfo: CORE_LOG(LOG_INFO, "%s", text); break;
      case kWarning: CORE_LOG(LOG_WARNING, "%s", text); break;
      case kError: CORE_LOG(LOG_ERROR, "%s", text); break;
      default: break;
    }
  }
};

}  // namespace

DataCheckStream& GlobalLogStream() {
  static LogStream stream;
  return stream;
}
