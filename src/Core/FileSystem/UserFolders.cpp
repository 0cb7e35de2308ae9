#include "Core/FileSystem/UserFolders.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "Core/Base/Assert.h"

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

// An absolute folder from an environment variable; XDG ignores relative values.
bool FromEnv(const char* name, FilePath& out) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return false;
  out.Assign(StringView(v));
  while (out.Length() > 1 && out[out.Length() - 1] == '/') out.Truncate(out.Length() - 1);
  return true;
}

FilePath HomeFolder() {
  FilePath home;
  if (FromEnv("HOME", home)) return home;
  if (struct passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir && pw->pw_dir[0] == '/') home.Assign(StringView(pw->pw_dir));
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
  if (!FromEnv("XDG_DATA_HOME", p.localAppData) && !home.Empty()) p.localAppData = PathJoin(home, ".local/share");
  p.documents = home.Empty() ? FilePath() : PathJoin(home, "Documents");
  p.programData = p.localAppData.Empty() ? FilePath() : PathJoin(p.localAppData, "ProgramData");
  if (!FromEnv("DURNVALE_USER_DIR", p.gameUser)) {
    p.gameUser = p.localAppData.Empty() ? FilePath() : PathJoin(PathJoin(p.localAppData, "Vesnor"), p.appName);
  }
  p.legacyUser = p.documents.Empty() ? FilePath() : PathJoin(PathJoin(p.documents, "My Games"), p.appName);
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
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  FilePath p;
  if (n <= 0) return p;
  // A path that does not fit is cut at 260, as the platform's query does.
  p.Assign(buf, static_cast<u32>(n > static_cast<ssize_t>(kMaxPath) ? kMaxPath : n));
  return p;
}

bool SingleInstanceLock::Acquire(StringView lockFilePath) {
  if (m_fd >= 0) return true;
  if (lockFilePath.len == 0 || lockFilePath.len > kMaxPath) return false;
  FilePath p(lockFilePath);
  FilePath::CreateParentDirectories(p);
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
