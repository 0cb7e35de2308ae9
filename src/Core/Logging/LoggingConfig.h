// Logging configuration: sink definitions and logging rules, as lines of text or as XML, their
// validation, the console command `Logging.LoadCfg` and the watched configuration file.
//
// Line form, one statement a line ('#', "//" and "--" start comment lines):
//   sink <name> <type> [parameters...]
//   loggers <pattern> <severity> <sink>
// XML form: <sinks><sink name=".." type=".." params=".."/></sinks>
//           <loggers><logger wildcard=".." severity=".." sink=".."/></loggers>
// A text that starts with '<' is XML. Errors are texts of at most 512 characters; empty is success.
//
// Threads: reading and validation touch no shared state. Applying takes the logging system's lock.
#pragma once
#include "Core/Logging/LogSink.h"
#include "Core/Text/FilePath.h"

struct LogSinkDefinition {
  StringView name;
  StringView type;
  LogArray<StringView> params;
  LogParams Params() const { return LogParams{params.begin(), params.Size()}; }
};

struct LogRuleDefinition {
  StringView pattern;
  LogSeverity severity = LogSeverity::None;  // None when the word is not a severity name
  StringView sink;
};

// The parsed form of one configuration text; the definitions point into its own copy of the text.
struct LoggingConfig {
  LogText text;
  LogArray<LogSinkDefinition> sinks;
  LogArray<LogRuleDefinition> rules;
};

LogConfigError ParseLoggingConfigText(StringView text, LoggingConfig& config);
LogConfigError ParseLoggingConfigXml(StringView text, LoggingConfig& config);
// XML when the text starts with '<', lines otherwise; "empty configuration" for an empty text.
LogConfigError ParseLoggingConfig(StringView text, LoggingConfig& config);
LogConfigError ValidateLoggingConfig(const LoggingConfig& config);

// Formats with {fmt} placeholders into the error text, cut at 512 characters.
void FormatConfigError(LogConfigError& error, const char* format, StringView a, StringView b = StringView());

// Splits a parameter or line text like the configuration reader does: at runs of spaces and tabs, a
// token that starts with a quote runs to the matching quote (without the quotes); only the first 512
// characters and the first 32 tokens count.
void SplitConfigTokens(StringView text, LogArray<StringView>& tokens);

// Reads a configuration file. Paths with a drive ("X:/", "X:\"), two leading separators or "./" are
// native files; other paths go through the virtual file system. False when the file cannot be opened.
bool ReadLoggingConfigFile(StringView path, LogText& out);

// What `Logging.LoadCfg <path>` does, against the given system: read, parse, validate, apply; errors go
// to the root logger and leave the configuration in force unchanged. True when applied.
bool LoadLoggingConfigFile(LoggingSystem& system, StringView path);
// The console command's handler (first argument, at most 260 characters; the global system).
void LoggingLoadCfgCommand(StringView firstArgument);

// The watched configuration file. Nothing installs one; an installer fills in the path and the system
// and sets `periodicRecheck`, and its owner calls Poll once a frame.
struct LoggingConfigWatch {
  FilePath path;
  LoggingSystem* system = nullptr;  // null: inactive
  LogText lastText;
  i64 lastCheckMs = 0;
  bool periodicRecheck = false;

  // Check when active, periodic and more than 30,000 ms after the last check.
  void Poll(i64 nowMs);
  // Rereads the file and reapplies it when its text changed; a faulty text is reported once.
  void Check(i64 nowMs);
};
