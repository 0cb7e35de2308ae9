#include "Core/FileSystem/LegacyUserFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/UserFolders.h"

namespace {

struct EntryList final : FolderVisitor {
  std::vector<FolderEntry> entries;
  bool OnEntry(const char*, const FolderEntry& entry) override {
    entries.push_back(entry);
    return true;
  }
};

bool CopyFileBytes(const FilePath& from, const FilePath& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    if (std::fwrite(buf, 1, n, out) != n) {
      ok = false;
      break;
    }
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  if (!ok) OS::DeleteFile(to);
  return ok;
}

// Moves the contents of `from` into `to` (which exists). Returns false when an entry could not be
// moved for a reason other than its name being taken.
bool MergeFolder(const FilePath& from, const FilePath& to) {
  EntryList list;
  if (!FileSystem::ListFolder(from, list)) return false;
  bool ok = true;
  for (const FolderEntry& e : list.entries) {
    StringView name = PathFileName(e.path);
    FilePath target = PathJoin(to, name);
    if (target.Length() >= kMaxPath) {
      CORE_LOG(LOG_WARNING, "Legacy user folder: path too long to move: '%s'", e.path.c_str());
      ok = false;
      continue;
    }
    const bool isFolder = (e.flags & kEntryFolder) != 0;
    if (PathExists(target)) {
      // Same name: folders merge, files stay in the old folder (the newer copy wins).
      if (isFolder && FileSystem::IsDirectory(target)) ok = MergeFolder(e.path, target) && ok;
      continue;
    }
    if (OS::MoveFile(e.path, target)) continue;
    // Another file system: copy, then remove the original.
    bool moved;
    if (isFolder) {
      moved = FileSystem::CreateDirectory(target) && MergeFolder(e.path, target);
    } else {
      moved = CopyFileBytes(e.path, target);
    }
    if (moved) {
      OS::DeletePath(e.path);
    } else {
      CORE_LOG(LOG_WARNING, "Legacy user folder: could not move '%s' to '%s'", e.path.c_str(), target.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

namespace Platform {

void MigrateLegacyUserFolder() {
  const FilePath& legacy = Platform_GetLegacyUserDir();
  const FilePath& game = Platform_GetGameUserDir();
  if (game.Empty()) return;
  FilePath marker = PathJoin(game, kLegacyMigrationMarkerName);
  if (PathExists(marker)) return;  // the common case: done long ago, no lock needed

  if (FilePath::CreateDirectories(game) != FilePath::kCreated) return;
  FilePath lockPath = PathJoin(game, kLegacyMigrationLockName);
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    close(fd);
    return;
  }

  // Another process may have finished while this one waited.
  if (!PathExists(marker)) {
    bool ok = true;
    if (!legacy.Empty() && FileSystem::IsDirectory(legacy) && !(legacy == game)) {
      CORE_LOG(LOG_INFO, "Moving legacy user folder '%s' to '%s'", legacy.c_str(), game.c_str());
      ok = MergeFolder(legacy, game);
      rmdir(legacy.c_str());  // only when nothing was left behind
    }
    if (ok) {
      FILE* f = std::fopen(marker.c_str(), "wb");
      if (f) std::fclose(f);
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace Platform
