// Log messages on the interactive console: the console writer, the listener of the central print and
// the "Terminal" sink of the structured loggers.
//
// Both roads put a severity prefix and a colour code (a caret and a digit: "^1" error, "^9" error in
// colour-blind mode, "^3" warning, "^8" plain, "^4" field keys) before the text and hand the pieces to
// `ConsoleWrite`, which shows them as one line.
//
// Threads: ConsoleWrite may be called from any thread; a write that starts while another one is in
// progress is dropped. The listener keeps no state between calls; the sink locks around its buffer.
#pragma once
#include <atomic>

#include "Core/Base/Log.h"
#include "Core/Base/StringView.h"
#include "Core/Logging/LogSink.h"

// Writes the pieces as one line: to standard output with the colour codes stripped, and unchanged to
// every registered console output.
void ConsoleWrite(const StringView* pieces, u32 count);

// A console output (a console window, a remote console, a test) receives the pieces of every line.
using ConsoleOutputFn = void (*)(void* user, const StringView* pieces, u32 count);
void AddConsoleOutput(ConsoleOutputFn fn, void* user);
void RemoveConsoleOutput(ConsoleOutputFn fn, void* user);
// Whether ConsoleWrite also writes to standard output (on by default).
void SetConsoleTerminalOutput(bool enabled);

// "^9" while the console variable con_colorblind (defined by the console) is non-zero, else "^1"; also
// "^1" before the variable registry is built. The variable must be an integer (a trap otherwise).
StringView ConsoleErrorColour();

// Listener of the central print on the console.
class ConsoleLogListener final : public ILogListener {
 public:
  void Write(u32 level, const char* file, int line, const char* text) override;

  // Set: the colour applies to the prefix and the text; clear: the text is shown in "^8".
  bool colourWholeLine = false;
};

// The sink type "Terminal": coloured records on the console.
class TerminalSink final : public LogSinkBase {
 public:
  void Write(const LogRecord& record, const Logger& logger) override;
};
