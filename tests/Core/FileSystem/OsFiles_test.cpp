/*
 * Exercises deleting, moving, listing and querying files on the real file system, and how the user
 * folders follow from environment variables. Each test builds its own TempDir, whose destructor
 * deletes the tree. The tests of environment variables set them first and call
 * Platform::InitUserPaths afterwards, since the getters are expected to reflect the latest call.
 * They finish with one more call, so that later tests don't get paths inside a deleted folder.
 */
#include "Core/FileSystem/OsFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Core/FileSystem/UserFolders.h"
#include "TempDir.h"

namespace Core_FileSystem_OsFiles_test {
namespace {

struct Collect : FolderVisitor {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  size_t stopAfter = 1000;
  bool OnEntry(const char*, const FolderEntry& e) override {
    names.emplace_back(PathFileName(e.path).sv());
    entries.push_back(e);
    // The entry is stored before the test, so stopAfter = 2 keeps two names: 1 < 2 goes on, 2 < 2
    // returns false and ends the listing.
    return names.size() < stopAfter;
  }
};

TEST(OsFiles, DeleteMoveAndExistence) {
  TempDir dir;
  dir.Put("ro.txt", "x");
  chmod((dir / "ro.txt").c_str(), 0444);
  EXPECT_TRUE(OS::DeleteFile(SV(dir / "ro.txt")));  // read-only cleared first
  EXPECT_FALSE(PathExists(SV(dir / "ro.txt")));
  EXPECT_TRUE(OS::DeleteFile(SV(dir / "ro.txt")));  // missing: success
  EXPECT_FALSE(OS::DeleteFile(SV(dir.path())));     // a folder: failure

  dir.Put("tree/a/b/file", "1");
  dir.Put("tree/top", "2");
  // A read-only file deep in the tree and a link out of it are the two things that could break a
  // naive recursive delete.
  chmod((dir / "tree/a/b/file").c_str(), 0444);
  symlink("/", (dir / "tree/link-to-root").c_str());
  EXPECT_TRUE(OS::DeletePath(SV(dir / "tree")));
  EXPECT_FALSE(PathExists(SV(dir / "tree")));
  EXPECT_TRUE(PathExists("/"));  // the link was removed, not followed
  EXPECT_TRUE(OS::DeletePath(SV(dir / "tree")));

  dir.Put("from/x", "moved");
  // Moves a whole folder with its content; the second attempt below fails because the source is
  // gone.
  EXPECT_TRUE(OS::MoveFile(SV(dir / "from"), SV(dir / "to")));
  EXPECT_EQ(TempDir::Read(dir / "to/x"), "moved");
  EXPECT_FALSE(OS::MoveFile(SV(dir / "from"), SV(dir / "again")));
  // FileExists also answers true for a folder.
  EXPECT_TRUE(Platform::FileExists(SV(dir / "to")));
  EXPECT_FALSE(Platform::FileExists(SV(dir / "from")));
  EXPECT_TRUE(FileSystem::CreateDirectory(SV(dir / "newdir")));
  // Creating a folder that already exists counts as success, but a plain file of that name makes
  // the call fail.
  EXPECT_TRUE(FileSystem::CreateDirectory(SV(dir / "newdir")));
  EXPECT_FALSE(FileSystem::CreateDirectory(SV(dir / "to/x")));
  EXPECT_TRUE(FileSystem::IsDirectory(SV(dir / "newdir")));
}

TEST(OsFiles, ListFolderIsSortedSkipsDotsAndStops) {
  TempDir dir;
  // Created out of order, so the sorted result can't come from creation order. "inner" is missing
  // from the expected names because the listing does not descend into "sub".
  for (const char* n : {"zeta", "Alpha", "beta", "mid.txt"}) dir.Put(n, "12345");
  mkdir((dir / "sub").c_str(), 0777);
  dir.Put("sub/inner", "x");
  Collect all;
  ASSERT_TRUE(FileSystem::ListFolder(SV(dir.path()), all));
  EXPECT_EQ(all.names, (std::vector<std::string>{"Alpha", "beta", "mid.txt", "sub", "zeta"}));
  // Indexes 0 and 3 rely on the sorted order checked above.
  const FolderEntry& file = all.entries[0];
  EXPECT_EQ(std::string(file.path.c_str()), dir / "Alpha");
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.flags, kEntryExists);
  EXPECT_GT(file.lastWriteTime, 0u);
  const FolderEntry& folder = all.entries[3];
  EXPECT_EQ(folder.size, 0u);
  EXPECT_EQ(folder.flags, kEntryExists | kEntryFolder);

  Collect two;
  two.stopAfter = 2;
  FileSystem::ListFolder(SV(dir.path()), two);
  EXPECT_EQ(two.names.size(), 2u);
  Collect none;
  EXPECT_FALSE(FileSystem::ListFolder(SV(dir / "missing"), none));
}

TEST(OsFiles, FileInfoAndTempFiles) {
  TempDir dir;
  dir.Put("f", "abcdef");
  chmod((dir / "f").c_str(), 0444);
  FileInfo info = GetFileInfo(SV(dir / "f"));
  EXPECT_EQ(info.size, 6u);
  EXPECT_EQ(info.flags, kEntryExists | kEntryReadOnly);
  // Allows the write time to lie up to 10000000 units before the creation time.
  EXPECT_GE(info.lastWriteTime, info.creationTime - 10000000u);
  FileInfo missing = GetFileInfo(SV(dir / "nothing"));
  EXPECT_EQ(missing.size, 0u);
  EXPECT_EQ(missing.lastWriteTime, 0u);
  // Only the exists bit is tested; the other flags of a missing file are left open.
  EXPECT_EQ(missing.flags & kEntryExists, 0);

  FilePath a = GetTempFilePath();
  FilePath b = GetTempFilePath();
  EXPECT_NE(std::string(a.c_str()), std::string(b.c_str()));
  EXPECT_TRUE(PathExists(a));  // created by the call
  // GetTempFilePath isn't told about `dir`, so both files are deleted by hand.
  OS::DeleteFile(a);
  OS::DeleteFile(b);
}

TEST(UserFolders, FoldersFromTheEnvironment) {
  TempDir dir;
  // Building a std::string from a null pointer is undefined, hence the check for an unset HOME.
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir.path().c_str(), 1);
  // Both overrides are cleared so that the first group of paths derives from HOME alone.
  unsetenv("XDG_DATA_HOME");
  unsetenv("DURNVALE_USER_DIR");
  Platform::SetApplicationName("Durnvale");
  Platform::InitUserPaths();
  EXPECT_EQ(std::string(Platform::LocalAppDataPath().c_str()), dir / ".local/share");
  EXPECT_EQ(std::string(Platform_GetGameUserDir().c_str()), dir / ".local/share/Vesnor/Durnvale");
  EXPECT_EQ(std::string(Platform_GetLegacyUserDir().c_str()), dir / "Documents/My Games/Durnvale");
  EXPECT_EQ(std::string(Platform::ProgramDataPath().c_str()), dir / ".local/share/ProgramData");

  setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  Platform::SetApplicationName("DurnvaleEditor");
  Platform::InitUserPaths();
  EXPECT_EQ(std::string(Platform_GetGameUserDir().c_str()), dir / "xdg/Vesnor/DurnvaleEditor");
  // A relative XDG_DATA_HOME is ignored, so local data falls back to HOME's .local/share.
  // DURNVALE_USER_DIR is taken as it stands, with no "Vesnor" or application name appended.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("DURNVALE_USER_DIR", (dir / "override").c_str(), 1);
  Platform::InitUserPaths();
  EXPECT_EQ(std::string(Platform_GetGameUserDir().c_str()), dir / "override");
  EXPECT_EQ(std::string(Platform::LocalAppDataPath().c_str()), dir / ".local/share");

  unsetenv("DURNVALE_USER_DIR");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", oldHome.c_str(), 1);
  Platform::SetApplicationName("Durnvale");
  Platform::InitUserPaths();

  FilePath exe = Platform::GetExecutablePath();
  // Ties the test to the name of its executable: renaming the binary means changing this string.
  EXPECT_EQ(std::string(PathFileName(exe).sv()), "core_test");
}

TEST(UserFolders, OverLongFoldersAreRefusedNotCut) {
  TempDir dir;
  const char* names[] = {"HOME", "XDG_DATA_HOME", "DURNVALE_USER_DIR"};
  std::string saved[3];
  // Keeps "unset" apart from "set to an empty string", which `saved` alone can't do.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  // Cut at 260 characters, each of these would name the folder "<dir>/aaa…" instead.
  const std::string longFolder = dir / (std::string(kMaxPath, 'a') + "/mine");
  // With the slash this comes to kMaxPath - 12 characters, or 248 for a limit of 260. Adding
  // "/ProgramData" gives 260 and "/Vesnor" 255, but "/Vesnor/Durnvale" gives 264, so only the
  // game's user folder is refused.
  const std::string nearFolder =
      dir / std::string(kMaxPath - dir.path().size() - 13, 'b');  // fits, and so do "ProgramData" and "Vesnor" below it
  Platform::SetApplicationName("Durnvale");
  // The raw pointers borrow from `dir`, `longFolder` and `nearFolder`, which must outlive the
  // table. An empty expected string means the folder was refused; a bad HOME empties all three, as
  // the others derive from it here.
  struct Case {
    const char* home;
    const char* xdg;  // null: unset
    const char* user;
    std::string gameUser, localAppData, legacyUser;
    const char* error;  // part of the one error expected
  } cases[] = {
      {dir.path().c_str(), longFolder.c_str(), nullptr, "", "", dir / "Documents/My Games/Durnvale",
       "XDG_DATA_HOME: a folder of "},
      {dir.path().c_str(), nullptr, longFolder.c_str(), "", dir / ".local/share", dir / "Documents/My Games/Durnvale",
       "DURNVALE_USER_DIR: a folder of "},
      {longFolder.c_str(), nullptr, nullptr, "", "", "", "HOME: a folder of "},
      {dir.path().c_str(), nearFolder.c_str(), nullptr, "", nearFolder, dir / "Documents/My Games/Durnvale",
       "/Vesnor/Durnvale' is longer than 260"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    setenv("HOME", c.home, 1);
    if (c.xdg)
      setenv("XDG_DATA_HOME", c.xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    if (c.user)
      setenv("DURNVALE_USER_DIR", c.user, 1);
    else
      unsetenv("DURNVALE_USER_DIR");
    // Created afresh in each round, right before the call, so `lines` holds only what this
    // InitUserPaths logs.
    LogCapture log;
    Platform::InitUserPaths();
    EXPECT_EQ(std::string(Platform_GetGameUserDir().c_str()), c.gameUser);
    EXPECT_EQ(std::string(Platform::LocalAppDataPath().c_str()), c.localAppData);
    EXPECT_EQ(std::string(Platform_GetLegacyUserDir().c_str()), c.legacyUser);
    // Must be an ASSERT, as the failure message below reads lines[0].
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.error)) << log.lines[0].second;
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
  // Derives the paths again from the restored environment.
  Platform::InitUserPaths();
}

// Both locks live in one process, so the lock has to conflict between two objects and not just
// between processes; a classic fcntl record lock would let the second one through. The "locks"
// folder does not exist beforehand, and Acquire is still expected to succeed.
TEST(UserFolders, SingleInstanceLock) {
  TempDir dir;
  std::string lockPath = dir / "locks/instance.lock";
  Platform::SingleInstanceLock first, second;
  EXPECT_TRUE(first.Acquire(SV(lockPath)));
  EXPECT_FALSE(second.Acquire(SV(lockPath)));
  first.Release();
  EXPECT_TRUE(second.Acquire(SV(lockPath)));
  EXPECT_TRUE(second.Held());
}

}  // namespace
}  // namespace Core_FileSystem_OsFiles_test
