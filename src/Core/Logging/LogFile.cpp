/*
 * Writes formatted log lines to files through POSIX descriptors, opening them lazily and changing
 * to a newly dated file when the daily mode asks for it. Configure turns the parameters into a
 * path and a format; Write takes the lock, lets EnsureOpen close or open the descriptor, formats
 * into the reused line buffer and passes the bytes to WriteBytes. Directory, instance name and
 * clock are shared by the file sinks, and the first two must be set before Configure reads them.
 */
#include "Core/Logging/LogFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "Core/Crash/CrashHandler.h"
#include "Core/Time/Clock.h"

namespace {

FilePath s_gameLogDir;
FilePath s_instanceName;
std::atomic<LogFileClock> s_clock{nullptr};

i64 NowMs() {
  LogFileClock clock = s_clock.load(std::memory_order_relaxed);
  return clock ? clock() : GetUnixTimeMs();
}

// The crash report list is short (16); a file reopened after every reconfiguration is listed once.
void AttachToCrashReport(StringView name) {
  CrashHandler& crash = CrashHandler::Get();
  for (u32 i = 0; i < crash.AttachmentCount(); ++i) {
    if (crash.Attachment(i).Equals(name)) return;
  }
  crash.AddAttachment(name);
}

LogSinkType s_typeFile("File", CheckFileSinkParameters, CreateLogSink<LoggerSink_File>);

}  // namespace

void SetGameLogDir(StringView dir) { s_gameLogDir.Assign(dir); }
StringView GameLogDir() { return s_gameLogDir.View(); }
void SetLogInstanceName(StringView name) { s_instanceName.Assign(name); }
StringView LogInstanceName() { return s_instanceName.View(); }
void SetLogFileClock(LogFileClock clock) { s_clock.store(clock); }

void CheckFileSinkParameters(LogConfigError& error, const LogParams& params, const LoggingConfig&) {
  // Configure reads the first two parameters without looking at the count, so fewer must be
  // refused here.
  if (params.count < 2) {
    error = "params.size() < 2";
    return;
  }
  if (params.count >= 3 && !(params[2] == StringView("daily")) && !(params[2] == StringView("truncate"))) {
    error = "params[2] can only be 'daily' or 'truncate'";
  }
}

LoggerSink_File::~LoggerSink_File() { Close(); }

void LoggerSink_File::Configure(const LogParams& params) {
  m_path.Assign(params[0]);
  // The placeholders are resolved once; a later SetGameLogDir or SetLogInstanceName does not reach
  // a sink already configured.
  m_path.ReplaceAll("{Platform_GetGameLogDir}", GameLogDir());
  m_path.ReplaceAll("{instance}", LogInstanceName());
  m_format = ParseLogFormat(params[1]);
  if (params.count >= 3) {
    m_daily = params[2] == StringView("daily");
    m_truncate = params[2] == StringView("truncate");
  }
}

void LoggerSink_File::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_openName.Clear();
}

bool LoggerSink_File::EnsureOpen() {
  i64 now = 0;
  if (m_daily) {
    now = NowMs();
    if (m_fd >= 0 && now > m_deadline) Close();
  }
  if (m_fd >= 0) return true;
  if (m_path.Empty()) return false;

  FilePath name = m_path;
  i64 deadline = 0;
  if (m_daily) {
    BrokenDownTime today;
    if (!UnixMsToLocalTime(now, &today)) return false;
    StringView v = name.View();
    // "game.log" loses its ending here so that the date lands before a single ".log"; a path
    // without that ending just gets the date and ".log" added.
    if (v.len >= 4 && std::memcmp(v.ptr + v.len - 4, ".log", 4) == 0) name.Truncate(v.len - 4);
    name.AppendFormat(".%d-%02d-%02d.log", today.year, today.month, today.day);
    BrokenDownTime midnight = today;
    midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
    deadline = BrokenDownTime::LocalToUnixMs(midnight) + 86400000;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (m_truncate ? O_TRUNC : O_APPEND);
  int fd = ::open(name.c_str(), flags, 0644);
  // Directories are made only after an open has failed for want of one, so the usual case costs a
  // single call.
  if (fd < 0 && errno == ENOENT) {
    FilePath::CreateParentDirectories(name.View());
    fd = ::open(name.c_str(), flags, 0644);
  }
  if (fd < 0) return false;
  m_fd = fd;
  m_openName = name;
  m_deadline = deadline;
  AttachToCrashReport(name.View());
  return true;
}

void LoggerSink_File::WriteBytes(const char* data, u32 size) {
  // One write per line; a short write continues, a failed write loses the rest of the line.
  while (size > 0) {
    ssize_t n = ::write(m_fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // If 60 of 100 bytes were taken, the next round writes the remaining 40.
    data += n;
    size -= static_cast<u32>(n);
  }
}

void LoggerSink_File::Write(const LogRecord& record, const Logger& logger) {
  LockGuard<CriticalSection> g(m_lock);
  if (!EnsureOpen()) return;
  m_line.Clear();
  FormatLogLine(m_format, m_line, record, logger);
  WriteBytes(m_line.Data(), m_line.Size());
}

void LoggerSink_File::Stop() {
  LockGuard<CriticalSection> g(m_lock);
  Close();
  // Without a path EnsureOpen refuses, so a late line cannot bring the file back.
  m_path.Clear();
}
