// Log files: the sink type "File".
//
// Parameters: path (with "{Platform_GetGameLogDir}" and "{instance}"), line format, and optionally
// "daily" (a dated file per local day, name.YYYY-MM-DD.log) or "truncate" (emptied whenever the sink
// opens it). The file opens at the first line, natively, unbuffered (one write per line), and is added
// to the crash report's attachments. A file that cannot be opened costs every line an open attempt.
//
// Threads: Write, the open and Stop run under the sink's lock, so lines never interleave and the daily
// rotation falls between whole lines. The log directory and the instance name are set at start-up,
// before a configuration is applied.
#pragma once
#include "Core/Logging/LogSink.h"
#include "Core/Text/FilePath.h"

// The shared parameter check of "File" and "CombatlogFile".
void CheckFileSinkParameters(LogConfigError& error, const LogParams& params, const LoggingConfig& config);

class LoggerSink_File : public LogSinkBase {
 public:
  LoggerSink_File() = default;
  ~LoggerSink_File() override;

  void Configure(const LogParams& params) override;
  void Write(const LogRecord& record, const Logger& logger) override;
  void Stop() override;

  // Read access for tests and diagnostics.
  StringView Path() const { return m_path.View(); }
  LogFormat Format() const { return m_format; }
  bool Daily() const { return m_daily; }
  bool Truncate() const { return m_truncate; }
  bool IsOpen() const { return m_fd >= 0; }
  // The name of the file that is open (empty when none).
  StringView OpenName() const { return m_openName.View(); }
  i64 RotationDeadline() const { return m_deadline; }

 protected:
  // Under the lock: closes a daily file past its deadline, opens when needed. False: drop the line.
  bool EnsureOpen();
  void Close();
  // Writes raw bytes to the open file (the combat log's own writers use it too).
  void WriteBytes(const char* data, u32 size);

  FilePath m_path;
  FilePath m_openName;
  int m_fd = -1;
  LogFormat m_format = LogFormat::None;
  bool m_daily = false;
  bool m_truncate = false;
  i64 m_deadline = 0;
};

// The game's log directory and the instance name that replace the placeholders.
void SetGameLogDir(StringView dir);
StringView GameLogDir();
void SetLogInstanceName(StringView name);
StringView LogInstanceName();

// Wall clock of the file sinks in ms since 1970 (rotation); tests may replace it, null restores it.
using LogFileClock = i64 (*)();
void SetLogFileClock(LogFileClock clock);
