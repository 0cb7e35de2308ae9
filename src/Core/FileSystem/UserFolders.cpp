/*
 * Works out the per-user folders from environment variables and the password database and keeps
 * them in one static record. InitUserPaths fills it, joining folders onto the home folder and onto
 * one another, so an empty base gives an empty folder. The application name must be set before
 * that, since it is copied into folder names there. The folder getters hand out references into
 * the record, and a second InitUserPaths changes what those references show. Separately,
 * SingleInstanceLock holds a file lock through an open descriptor.
 */
#include "Core/FileSystem/UserFolders.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {

struct UserPaths {
  StaticString64_t appName{"Durnvale"};
  bool ready = false;
  FilePath localAppData, programData, documents, gameUser, legacyUser, userName;
};

UserPaths& Paths() {
  static UserPaths p;
  return p;
}

// kTooLong is kept apart from kAbsent because callers use their default folder only for kAbsent; a
// folder that is too long ends up empty.
enum class EnvFolder { kAbsent, kSet, kTooLong };

// An absolute folder from an environment variable; XDG ignores relative values. One that does not fit
// in a path is refused with an error rather than cut: the cut text would name another folder.
EnvFolder FromEnv(const char* name, FilePath& out) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return EnvFolder::kAbsent;
  // Trailing slashes go, but a lone root stays: "/data//" becomes "/data" and "//" becomes "/".
  StringView text(v);
  while (text.len > 1 && text.ptr[text.len - 1] == '/') --text.len;
  if (text.len > kMaxPath) {
    CORE_LOG(LOG_ERROR, "%s: a folder of %u characters is longer than %u and is not used", name, text.len, kMaxPath);
    out.Clear();
    return EnvFolder::kTooLong;
  }
  out.Assign(text);
  return EnvFolder::kSet;
}

// `base`/`part`, or empty (with an error) when the joined path does not fit; empty for an empty base.
FilePath JoinFolder(const FilePath& base, StringView part) {
  if (base.Empty()) return FilePath();
  // The 1 is the slash: with a limit of 260, a base of 250 and "Documents" (9) make exactly 260
  // and fit, while a base of 251 is refused.
  if (base.Length() + 1 + part.len > kMaxPath) {
    CORE_LOG(LOG_ERROR, "user folder '%s/%.*s' is longer than %u characters and is not used", base.c_str(),
             static_cast<int>(part.len), part.ptr, kMaxPath);
    return FilePath();
  }
  return PathJoin(base, part);
}

FilePath HomeFolder() {
  FilePath home;
  const EnvFolder env = FromEnv("HOME", home);
  if (env != EnvFolder::kAbsent) return home;
  if (struct passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir && pw->pw_dir[0] == '/' && std::strlen(pw->pw_dir) <= kMaxPath) home.Assign(StringView(pw->pw_dir));
  }
  return home;
}

}  // namespace

namespace Platform {

void SetApplicationName(StringView name) { Paths().appName.Assign(name); }
StringView ApplicationName() { return Paths().appName.View(); }

void InitUserPaths() {
  UserPaths& p = Paths();
  FilePath home = HomeFolder();
  p.localAppData.Clear();
  if (FromEnv("XDG_DATA_HOME", p.localAppData) == EnvFolder::kAbsent) p.localAppData = JoinFolder(home, ".local/share");
  p.documents = JoinFolder(home, "Documents");
  p.programData = JoinFolder(p.localAppData, "ProgramData");
  if (FromEnv("DURNVALE_USER_DIR", p.gameUser) == EnvFolder::kAbsent) {
    p.gameUser = JoinFolder(JoinFolder(p.localAppData, "Vesnor"), p.appName.View());
  }
  p.legacyUser = JoinFolder(JoinFolder(p.documents, "My Games"), p.appName.View());
  p.userName.Clear();
  if (struct passwd* pw = getpwuid(getuid())) {
    if (pw->pw_name) p.userName.Assign(StringView(pw->pw_name));
  }
  if (p.userName.Empty()) {
    if (const char* u = std::getenv("USER")) p.userName.Assign(StringView(u));
  }
  p.ready = true;
}

bool UserPathsReady() { return Paths().ready; }

const FilePath& LocalAppDataPath() {
  CORE_CHECK(Paths().ready);
  return Paths().localAppData;
}

const FilePath& ProgramDataPath() {
  CORE_CHECK(Paths().ready);
  return Paths().programData;
}

const FilePath& UserName() {
  CORE_CHECK(Paths().ready);
  return Paths().userName;
}

FilePath GetExecutablePath() {
  char buf[kMaxPath + 1];
  // readlink writes no terminator, so its return value has to serve as the length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  FilePath p;
  if (n <= 0) return p;
  // A path that does not fit is cut at 260, as the platform's query does.
  p.Assign(buf, static_cast<u32>(n > static_cast<ssize_t>(kMaxPath) ? kMaxPath : n));
  return p;
}

bool SingleInstanceLock::Acquire(StringView lockFilePath) {
  // An object that already holds a lock answers true without comparing the path.
  if (m_fd >= 0) return true;
  if (lockFilePath.len == 0 || lockFilePath.len > kMaxPath) return false;
  FilePath p(lockFilePath);
  FilePath::CreateParentDirectories(p);
  // O_CLOEXEC keeps the descriptor out of programs started from here; an inherited copy would hold
  // the lock after this process ends.
  int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void SingleInstanceLock::Release() {
  if (m_fd < 0) return;
  // The explicit unlock frees the lock even while a forked child still has a copy of the
  // descriptor. The lock file itself stays on disk.
  flock(m_fd, LOCK_UN);
  close(m_fd);
  m_fd = -1;
}

}  // namespace Platform

const FilePath& Platform_GetGameUserDir() {
  CORE_CHECK(Paths().ready);
  return Paths().gameUser;
}

const FilePath& Platform_GetLegacyUserDir() {
  CORE_CHECK(Paths().ready);
  return Paths().legacyUser;
}
