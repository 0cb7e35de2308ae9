/*
 * Carries out file and folder operations through POSIX calls, with Linux statx for sizes and
 * times. Functions that take a path first copy it through ToCPath, and a refused path ends the
 * call with the failure result before the system is asked. InfoFromStatx serves both GetFileInfo
 * and ListFolder, so a single query and a listing agree. Deletion looks at a link itself, while
 * existence checks and queries follow it to its target.
 */
#include "Core/FileSystem/OsFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "Core/FileSystem/NativeFile.h"

namespace {

// A NUL-terminated copy; false for a path that cannot name anything.
bool ToCPath(StringView path, FilePath& out) {
  // An embedded NUL would end the C string early, so the system would act on a shorter, different
  // name.
  if (path.len == 0 || path.len > kMaxPath || std::memchr(path.ptr, 0, path.len)) return false;
  out.Assign(path);
  return true;
}

FileInfo InfoFromStatx(const struct statx& st) {
  FileInfo info;
  bool folder = S_ISDIR(st.stx_mode);
  info.size = folder ? 0 : st.stx_size;
  info.lastAccessTime = UnixToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  info.lastWriteTime = UnixToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  // Birth time where the file system keeps it, else the status-change time.
  if (st.stx_mask & STATX_BTIME) {
    info.creationTime = UnixToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  } else {
    info.creationTime = UnixToFileTime(st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec);
  }
  info.flags = kEntryExists;
  if (folder) info.flags |= kEntryFolder;
  // Read-only means that nobody has a write bit: mode 0444 sets the flag, 0464 does not. It does
  // not tell whether this process may write.
  if ((st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) info.flags |= kEntryReadOnly;
  return info;
}

bool StatxPath(int dirFd, const char* path, struct statx* st) {
  return statx(dirFd, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, st) == 0;
}

// Called by nftw from DeletePath. FTW_DP means the folder's contents were already visited, so
// rmdir can find it empty; a nonzero return stops the walk and makes DeletePath fail, with earlier
// entries already gone.
int RemoveEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_DP) return rmdir(path) == 0 ? 0 : -1;
  if (S_ISREG(st->st_mode) && (st->st_mode & S_IWUSR) == 0) chmod(path, st->st_mode | S_IWUSR);
  return unlink(path) == 0 ? 0 : -1;
}

}  // namespace

namespace OS {

bool DeleteFile(StringView path) {
  FilePath p;
  if (!ToCPath(path, p)) return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(st.st_mode)) return false;
  // Only regular files get the write bit, because chmod on a link would change the link's target.
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) chmod(p.c_str(), st.st_mode | S_IWUSR);
  return unlink(p.c_str()) == 0 || errno == ENOENT;
}

bool DeletePath(StringView path) {
  FilePath p;
  if (!ToCPath(path, p)) return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return DeleteFile(path);
  return nftw(p.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool MoveFile(StringView from, StringView to) {
  FilePath a, b;
  if (!ToCPath(from, a) || !ToCPath(to, b)) return false;
  // rename replaces an existing target file and fails across file systems; there is no copying
  // fallback.
  return rename(a.c_str(), b.c_str()) == 0;
}

}  // namespace OS

bool PathExists(StringView path) {
  FilePath p;
  struct stat st;
  return ToCPath(path, p) && stat(p.c_str(), &st) == 0;
}

namespace Platform {
bool FileExists(StringView path) { return PathExists(path); }
}  // namespace Platform

FileInfo GetFileInfo(StringView path) {
  FilePath p;
  struct statx st;
  if (!ToCPath(path, p) || !StatxPath(AT_FDCWD, p.c_str(), &st)) return FileInfo();
  return InfoFromStatx(st);
}

FilePath GetTempFilePath() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  FilePath path = PathJoin(dir, "durnvale-XXXXXX");
  if (path.Length() < kMaxPath) {
    int fd = mkstemp(path.Data());
    if (fd >= 0) {
      close(fd);
      return path;
    }
  }
  // No file is created on this way out. The process id separates processes and the counter
  // separates calls within one.
  static std::atomic<u32> counter{0};
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  FilePath generated;
  generated.Format("%s/durnvale-%d-%u-%llx", dir, static_cast<int>(getpid()), counter.fetch_add(1),
                   static_cast<unsigned long long>(ts.tv_nsec));
  return generated;
}

namespace FileSystem {

bool ListFolder(StringView folder, FolderVisitor& visitor) {
  FilePath p;
  if (!ToCPath(folder, p)) return false;
  DIR* dir = opendir(p.c_str());
  if (!dir) return false;
  // The platform lists in name order; readdir does not, so collect and sort first.
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  // The descriptor belongs to dir, so closedir has to wait until the loop has finished its
  // queries.
  int dfd = dirfd(dir);
  for (const std::string& name : names) {
    FolderEntry entry;
    entry.path = p;
    entry.path.AppendPath(StringView(name.data(), static_cast<u32>(name.size())));
    struct statx st;
    if (StatxPath(dfd, name.c_str(), &st)) {
      FileInfo info = InfoFromStatx(st);
      entry.size = info.size;
      entry.creationTime = info.creationTime;
      entry.lastAccessTime = info.lastAccessTime;
      entry.lastWriteTime = info.lastWriteTime;
      entry.flags = info.flags;
    }
    // An entry whose query fails, such as a dangling link, is still reported, with zero size and
    // times.
    entry.flags |= kEntryExists;
    if (!visitor.OnEntry(p.c_str(), entry)) break;
  }
  closedir(dir);
  return true;
}

bool CreateDirectory(StringView path) {
  FilePath p;
  if (!ToCPath(path, p)) return false;
  if (mkdir(p.c_str(), 0777) == 0) return true;
  // EEXIST is also given when a plain file has the name, so only a folder counts as success.
  return errno == EEXIST && IsDirectory(path);
}

bool IsDirectory(StringView path) {
  FilePath p;
  struct stat st;
  return ToCPath(path, p) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace FileSystem
