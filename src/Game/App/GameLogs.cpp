// The client's log set-up: the log folder (time-stamped, pruned), the structured loggers' sink rules,
// game.log as a log listener, crash-report paths and the start banner; and their shutdown.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Crash/CrashSignals.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Logging/LogSink.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Platform/SystemInfo.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameCvars.h"

namespace {

// Below this many free bytes on the log folder's file system the game refuses to start.
constexpr u64 kMinFreeDiskBytes = 1048576;

// Each rule reads: sink name, sink type, path, then format and file mode. The first name is what
// the logger rules below refer to, so renaming a sink here means renaming it there too.
const char* const kSinkLines[] = {
    "sink gamelog file {Platform_GetGameLogDir}/game.log Humane daily",
    "sink gfxlog file {Platform_GetGameLogDir}/gfx.log Humane truncate",
    "sink chatlog file {Platform_GetGameLogDir}/chat.log HumaneMinimal truncate",
    "sink netlog file {Platform_GetGameLogDir}/net.log Humane truncate",
    "sink combatlog CombatlogFile {Platform_GetGameLogDir}/combat.log HumaneMinimal truncate",
};
const char* const kLoggerLines[] = {
    "loggers * info gamelog",   "loggers gfx* info gfxlog",       "loggers chat* info chatlog",
    "loggers net* info netlog", "loggers combat* info combatlog",
};

bool IsAbsoluteLogDir(StringView v) {
  if (v.len >= 1 && v.ptr[0] == '/') return true;
  if (v.len >= 2 && IsPathSeparator(v.ptr[0]) && IsPathSeparator(v.ptr[1])) return true;
  // Setting bit 0x20 folds an upper-case letter to lower case, so 'C' (0x43) tests as 'c' (0x63)
  // and "C:/logs" counts as absolute. "C:logs" does not, because a separator must follow the
  // colon.
  return v.len >= 3 && ((v.ptr[0] | 0x20) >= 'a' && (v.ptr[0] | 0x20) <= 'z') && v.ptr[1] == ':' &&
         IsPathSeparator(v.ptr[2]);
}

// The text takes 19 characters plus the terminator, so the buffer needs at least 20 bytes. The
// format must stay in step with the shape in IsLogStampName, or old folders are no longer
// recognised for pruning.
void LocalStamp(std::time_t now, char* out, size_t size) {
  std::tm tm{};
  localtime_r(&now, &tm);
  // "%04d.%02d.%02d %02d.%02d.%02d" of year, month, day, hour, minute, second.
  if (std::strftime(out, size, "%Y.%m.%d %H.%M.%S", &tm) == 0 && size) out[0] = 0;
}

// "\r\n--- Date: Y-M-D (Wdy Mon D) UTC+HH:MM", the line every game.log starts with.
void DateStamp(char* out, size_t size) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char weekday[8], month[8];
  std::strftime(weekday, sizeof(weekday), "%a", &tm);
  std::strftime(month, sizeof(month), "%b", &tm);
  // tm_gmtoff is in seconds east of UTC. For -12600 this gives -210 minutes, printed as "-03" and
  // "30"; the minutes use the absolute value because -210 % 60 would be -30 and print a second
  // sign.
  const long offset = tm.tm_gmtoff / 60;
  const long absOffset = offset < 0 ? -offset : offset;
  std::snprintf(out, size, "\r\n--- Date: %d-%d-%d (%s %s %d) UTC%+03d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, weekday, month, tm.tm_mday, static_cast<int>(offset / 60),
                static_cast<int>(absOffset % 60));
}

void WriteBanner() {
  if (IsDebuggerAttached()) return;
  const std::string line(78, '/');
  CORE_LOG(LOG_INFO, "%s", line.c_str());
  CORE_LOG(LOG_INFO, "//");
  CORE_LOG(LOG_INFO, "// Build: %s%s%s", GameIdentity().productName.c_str(), " x64 (" __DATE__ " " __TIME__ ")",
           DeveloperRun ? " (developer run)" : "");
  const CommandLineTokens& cmd = CommandLine::Get();
  std::string params;
  for (u32 i = 1; i < cmd.TokenCount(); ++i) {
    if (!params.empty()) params += ' ';
    const StringView t = cmd.Token(i);
    params.append(t.ptr, t.len);
  }
  if (!params.empty()) CORE_LOG(LOG_INFO, "// params: %s", params.c_str());
  // The account name goes into the log on developer runs only.
  if (DeveloperRun) CORE_LOG(LOG_INFO, "// os user: %s", Platform::UserName().c_str());
  CORE_LOG(LOG_INFO, "//");
  CORE_LOG(LOG_INFO, "%s", line.c_str());
  CORE_LOG(LOG_INFO, " ");
}

// A failed query counts as not full, so a file system that cannot be measured does not stop the
// start. Exactly kMinFreeDiskBytes free still passes.
bool DiskFull(const FilePath& folder) {
  u64 freeBytes = 0;
  if (!FreeDiskBytes(folder, &freeBytes) || freeBytes >= kMinFreeDiskBytes) return false;
  char text[400];
  std::snprintf(text, sizeof(text),
                "Fatal Error: There is not enough free space on the drive of '%s'.Try to free up space and then "
                "restart the game.",
                folder.c_str());
  // Logged at FATAL; standard error for the dedicated server, a box titled "Fatal Error." otherwise.
  Application::FatalError(text);
  return true;
}

}  // namespace

// In the shape 'd' stands for any digit and every other character must match itself. Only the form
// is checked, not the calendar: "9999.99.99 99.99.99" passes.
bool IsLogStampName(StringView n) {
  static const char kShape[] = "dddd.dd.dd dd.dd.dd";
  if (n.len != sizeof(kShape) - 1) return false;
  for (u32 i = 0; i < n.len; ++i) {
    const bool digit = n.ptr[i] >= '0' && n.ptr[i] <= '9';
    if (kShape[i] == 'd' ? !digit : n.ptr[i] != kShape[i]) return false;
  }
  return true;
}

// Makes room for the folder about to be created: it leaves keep - 1 stamped folders, so the new
// one brings the count to keep. Returns how many folders were really removed.
u32 PruneLogFolders(StringView logsFolder, u32 keep) {
  if (logsFolder.len == 0) return 0;
  const FilePath base(logsFolder);
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  std::vector<std::string> stamped;
  while (dirent* e = readdir(dir)) {
    if (!IsLogStampName(e->d_name)) continue;
    const FilePath path = PathJoin(base, e->d_name);
    struct stat st;
    // lstat does not follow links, so a link with a stamp for a name is not collected.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) stamped.emplace_back(e->d_name);
  }
  closedir(dir);
  if (stamped.size() < keep || stamped.empty()) return 0;
  // The names are stamps: their order is their age.
  std::sort(stamped.begin(), stamped.end());
  // With 12 folders and keep 10 this is 12 - 10 + 1 = 3, leaving 9. The early return above keeps
  // the subtraction from wrapping, and the minimum matters for keep 0, where the sum is one more
  // than there are folders.
  const size_t remove = std::min(stamped.size(), stamped.size() - keep + 1);
  u32 removed = 0;
  for (size_t i = 0; i < remove; ++i) {
    const FilePath folder = PathJoin(base, stamped[i].c_str());
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (DIR* inner = fdopendir(fd)) {
      while (dirent* e = readdir(inner)) {
        struct stat st;
        // Directories are skipped, "." and ".." among them. A log folder holding a subfolder
        // therefore loses its files but stays, since rmdir refuses a folder that is not empty.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        unlinkat(fd, e->d_name, 0);
      }
      // closedir also closes fd, which the stream took over; only when fdopendir fails must it be
      // closed by hand.
      closedir(inner);
    } else {
      close(fd);
    }
    if (rmdir(folder.c_str()) == 0) ++removed;
  }
  return removed;
}

// The --log-dir argument wins, taken from the working directory when relative. Next, cl_keepLogs
// of 0 or less puts the logs straight into base. Otherwise the result is a stamped folder under
// "logs". Nothing is created here.
FilePath ChooseLogFolder(StringView base, StringView stamp, bool* prune, FilePath* logsFolder) {
  *prune = false;
  logsFolder->Clear();
  StringView dir;
  if (CommandLine::GetArgValue("--log-dir", &dir) && dir.len > 0) {
    if (IsAbsoluteLogDir(dir)) return FilePath(dir);
    char cwd[kMaxPath + 1];
    if (!getcwd(cwd, sizeof(cwd))) return FilePath(dir);
    return PathJoin(cwd, dir);
  }
  const i32 keep = GameCvarInt("cl_keepLogs", 10);
  if (keep <= 0) return FilePath(base);
  // Without a user folder the logs go to "logs" here, but nothing there is pruned: only a folder of our
  // own may lose its old logs.
  FilePath logs = base.len ? PathJoin(base, "logs") : FilePath("logs");
  if (base.len) {
    *prune = true;
    *logsFolder = logs;
  }
  logs.AppendPath(stamp);
  return logs;
}

// f_bavail counts the blocks open to ordinary users, in units of f_frsize: 256 blocks of 4096
// bytes give 1048576. On failure *bytes is left untouched.
bool FreeDiskBytes(StringView path, u64* bytes) {
  const FilePath p(path);
  struct statvfs s;
  if (statvfs(p.c_str(), &s) != 0) return false;
  *bytes = static_cast<u64>(s.f_bavail) * static_cast<u64>(s.f_frsize);
  return true;
}

void BuildSinkRules(bool haveCombatSink, String& out) {
  std::string text = "\n";
  for (const char* l : kSinkLines) (text += l) += '\n';
  text += '\n';
  for (const char* l : kLoggerLines) (text += l) += '\n';
  if (!haveCombatSink) {
    // 13 is the length of "CombatlogFile". The search is case-sensitive, so the sink name
    // "combatlog" survives, and the loop ends because "file" does not contain the searched word.
    for (size_t at; (at = text.find("CombatlogFile")) != std::string::npos;) text.replace(at, 13, "file");
  }
  out.Assign(StringView(text.data(), static_cast<u32>(text.size())));
}

// ---- game.log ----

bool GameLogFile::Open(const char* path) {
  Close();
  // The gamelog sink rule names the same path; O_APPEND puts each write at the file's current end,
  // whatever another descriptor has added.
  m_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

void GameLogFile::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

void GameLogFile::WriteText(const char* text, u32 length) {
  m_lock.lock();
  if (m_fd >= 0) {
    const ssize_t n = write(m_fd, text, length);
    (void)n;
  }
  m_lock.unlock();
}

void GameLogFile::Write(u32 level, const char*, int, const char* text) {
  char line[kLogMessageMax + 32];
  // snprintf returns the length it wanted, which can exceed the buffer, so the count is capped at
  // the characters really stored.
  const int n = std::snprintf(line, sizeof(line), "[%s] %s\n", LogLevelName(level), text);
  if (n > 0) WriteText(line, static_cast<u32>(std::min<int>(n, sizeof(line) - 1)));
}

FilePath ClaimLogFolder(StringView base, std::time_t now) {
  char stamp[32];
  LocalStamp(now, stamp, sizeof(stamp));
  bool prune = false;
  FilePath logs;
  FilePath folder = ChooseLogFolder(base, stamp, &prune, &logs);
  if (!prune) return folder;
  FilePath::CreateDirectories(logs);
  // Pruning comes before the new folder exists, so it cannot be counted or removed.
  PruneLogFolders(logs, static_cast<u32>(GameCvarInt("cl_keepLogs", 10)));
  // A stamped folder belongs to the run that made it: a second copy started in the same second takes
  // the next free stamp instead of writing into the first one's logs.
  for (int later = 1; later <= 60 && mkdir(folder.c_str(), 0755) != 0 && errno == EEXIST; ++later) {
    // Counted from the original time, so the tries are one second apart: if 12.00.00 is taken,
    // 12.00.01 follows.
    LocalStamp(now + later, stamp, sizeof(stamp));
    folder = ChooseLogFolder(base, stamp, &prune, &logs);
  }
  return folder;
}

// ---- stages ----

bool GameApp::InitLogging() {
  const FilePath& base = Platform_GetGameUserDir();
  const FilePath folder = ClaimLogFolder(base, std::time(nullptr));
  // Needed for folders that ClaimLogFolder only names, such as one from --log-dir.
  FilePath::CreateDirectories(folder);
  SetGameLogDir(folder);

  String rules;
  BuildSinkRules(FindLogSinkType("CombatlogFile") != nullptr, rules);
  LoggingSystem& logging = LoggingSystem::Global();
  // If logging already runs, the new rules replace the old only when parsing and validation both
  // return an empty message; otherwise the earlier configuration stays.
  if (!logging.IsInitialized()) {
    logging.Init(rules.View());
  } else {
    LoggingConfig config;
    if (ParseLoggingConfig(rules.View(), config).Length() == 0 && ValidateLoggingConfig(config).Length() == 0)
      logging.Apply(config);
  }
  // Set before the disk check, so CloseLogs still clears the logging system after a start refused
  // there.
  m_loggingStarted = true;

  if (DiskFull(folder)) return false;

  const FilePath gameLog = PathJoin(folder, "game.log");
  if (m_gameLog.Open(gameLog.c_str())) {
    char date[128];
    DateStamp(date, sizeof(date));
    char text[160];
    // date holds at most 127 characters and four more follow, so 160 bytes suffice and n needs no
    // cap.
    const int n = std::snprintf(text, sizeof(text), "%s\r\n\r\n", date);
    if (n > 0) m_gameLog.WriteText(text, static_cast<u32>(n));
  }
  // Added after the date line is written, so that line precedes this run's messages.
  LogDispatcher::AddListener(&m_gameLog, LOG_DEBUG | LOG_INFO | LOG_WARNING | LOG_ERROR | LOG_FATAL);

  CrashHandler& crash = CrashHandler::Get();
  crash.reportEnabled = true;
  crash.silent = false;
  crash.productName = "Durnvale";
  const FilePath dumps = PathJoin(base, "exceptions");
  FilePath::CreateDirectories(dumps);
  crash.dumpPath = dumps;
  CrashSignals::SetReportFolder(dumps);
  crash.userPath = base;
  crash.AddAttachment(PathJoin(folder, "*.log"));
  crash.AddAttachment(PathJoin(base, "*.xml"));
  // Comes after the listener is added, so the banner also reaches game.log.
  WriteBanner();
  ReportTaskGraph(m_taskGraph);
  return true;
}

void GameApp::CloseLogs() {
  // The listener goes first because Close changes the descriptor without taking m_lock.
  LogDispatcher::RemoveListener(&m_gameLog);
  m_gameLog.Close();
  if (m_loggingStarted) LoggingSystem::Global().Clear();
  m_loggingStarted = false;
}
