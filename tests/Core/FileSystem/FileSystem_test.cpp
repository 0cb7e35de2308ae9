/*
 * Checks the virtual file system, which finds files by relative name across mounted folders and
 * archives. Each test builds a tree in a temporary folder, mounts parts of it and then looks up,
 * lists, reads or writes through the static interface. The mounts, the primary folder for new
 * files and the access listener are shared by the process, so the fixture clears them. The order
 * of mounting matters in most tests, because the newest mount is searched first.
 */
#include "Core/FileSystem/FileSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Core/FileSystem/Archive.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Threading/ThreadRecord.h"
#include "TempDir.h"

namespace Core_FileSystem_FileSystem_test {
namespace {

std::string ReadVfs(const std::string& path, FilePath* resolved = nullptr) {
  u8* buf = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(SV(path), &buf, &size, resolved)) {
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(size, 0u);
    return "<none>";
  }
  // One zero byte follows the content and is not counted in the size, so the buffer can also be
  // used as a C string.
  EXPECT_EQ(buf[size], 0) << "zero-terminated";
  std::string s(reinterpret_cast<char*>(buf), size);
  // The buffer belongs to the caller and has to go back to the global heap.
  GlobalHeap::Free(buf);
  return s;
}

// Collects the listed names in the order they are reported. The callback returns true to keep
// going, and an empty extension list lets every file through.
std::vector<std::string> ListAll(StringView prefix, StringView exts = StringView()) {
  std::vector<std::string> out;
  FileSystem::ForEachArchiveFile(
      prefix,
      [&](const char* p, u32 n) {
        out.emplace_back(p, n);
        return true;
      },
      exts);
  return out;
}

struct FileSystemTest : testing::Test {
  TempDir dir;
  void SetUp() override { FileSystem::UnmountAll(); }
  // The listener is a plain pointer shared by all tests, so it must not stay set for the next one.
  void TearDown() override {
    FileSystem::UnmountAll();
    FileSystem::SetAccessListener(nullptr);
  }
  // Writes an archive below the temporary folder. The views given to the writer point into the
  // parameter, which lives until Write has finished.
  void PutArchive(const std::string& rel, std::vector<std::pair<std::string, std::string>> files) {
    ArchiveWriter w(1024);
    for (auto& [name, content] : files) w.Add(SV(name), SV(content));
    ASSERT_TRUE(w.Write(SV(dir / rel)));
  }
};

TEST_F(FileSystemTest, FolderLookupsIgnoreCase) {
  dir.Put("data/Gamedata/Tanks/Heavy.XML", "<tank/>");
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "data")));
  EXPECT_TRUE(FileSystem::Exists("gamedata/tanks/heavy.xml"));
  EXPECT_TRUE(FileSystem::Exists("GAMEDATA\\TANKS\\HEAVY.xml"));
  // There is no folder "x", so this works only if ".." is resolved in the text of the path and not
  // by walking the disk.
  EXPECT_TRUE(FileSystem::Exists("./gamedata/x/../tanks/heavy.xml"));
  EXPECT_FALSE(FileSystem::Exists("gamedata/tanks"));  // a folder is not a file
  EXPECT_FALSE(FileSystem::Exists(""));
  FilePath resolved;
  EXPECT_EQ(ReadVfs("gamedata/tanks/heavy.xml", &resolved), "<tank/>");
  // The resolved path has the spelling found on disk, not the one that was asked for.
  EXPECT_EQ(std::string(resolved.c_str()), dir / "data/Gamedata/Tanks/Heavy.XML");
  EXPECT_EQ(std::string(FileSystem::ResolveDiskPath("gamedata/TANKS/heavy.xml").c_str()),
            dir / "data/Gamedata/Tanks/Heavy.XML");
  // Unlike Exists, this call also resolves a folder.
  EXPECT_EQ(std::string(DataSources::ResolveRealPath("Gamedata/Tanks").c_str()), dir / "data/Gamedata/Tanks");
  EXPECT_EQ(ReadVfs("gamedata/tanks/light.xml"), "<none>");

  // A file made after the mount is found by its exact name.
  dir.Put("data/late.txt", "late");
  // The exact name has to be read first. That read puts the file into the index, and only then can
  // the differently spelled name below find it.
  EXPECT_EQ(ReadVfs("late.txt"), "late");
  EXPECT_EQ(ReadVfs("LATE.TXT"), "late");  // now in the index
}

TEST_F(FileSystemTest, RelativePathsNeverLeaveTheDataSource) {
  dir.Put("outside.txt", "secret");
  dir.Put("secrets/key.txt", "secret");
  dir.Put("data/sub/inside.txt", "fine");
  // The links are made before the mount, so the folder scan meets them too. Two lead out of the
  // data folder and one stays inside.
  symlink((dir / "outside.txt").c_str(), (dir / "data/leak.txt").c_str());
  symlink((dir / "secrets").c_str(), (dir / "data/leakdir").c_str());
  symlink((dir / "data/sub/inside.txt").c_str(), (dir / "data/alias.txt").c_str());
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "data")));
  // With a primary folder set, the write attempts below have a place to go, so they really try
  // each path.
  FileSystem::SetPrimaryFolder(SV(dir / "data"));

  LogCapture log;
  // Covers "..", backslashes, a path that steps out and back in before leaving, links to a file
  // and to a folder, a link spelled in other case, and a drive letter in the middle.
  const char* escapes[] = {
      "../outside.txt",
      "sub/../../outside.txt",
      "sub\\..\\..\\outside.txt",
      "sub/../../data/../outside.txt",
      "leak.txt",
      "leakdir/key.txt",
      "LEAKDIR/KEY.TXT",
      "sub/C:/outside.txt",
      "..",
      "x/../..",
  };
  for (const char* p : escapes) {
    EXPECT_FALSE(FileSystem::Exists(p)) << p;
    EXPECT_EQ(ReadVfs(p), "<none>") << p;
    EXPECT_FALSE(FileSystem::OpenFile(p, 0, 1)) << p;
    FilePath disk = FileSystem::ResolveDiskPath(p);
    // The call may return some path for these names, but never one that points at the outside
    // files.
    EXPECT_EQ(std::string(disk.c_str()).find(dir / "outside"), std::string::npos) << p;
    EXPECT_EQ(std::string(disk.c_str()).find(dir / "secrets"), std::string::npos) << p;
    // Writing through them neither replaces nor creates anything outside.
    FileHandle w = FileSystem::OpenFile(p, 1, 1);
    if (w) w.Write("pwned", 5);
  }
  EXPECT_EQ(TempDir::Read(dir / "outside.txt"), "secret");
  EXPECT_EQ(TempDir::Read(dir / "secrets/key.txt"), "secret");
  EXPECT_TRUE(log.Has(LOG_WARNING, "leads outside its data source"));

  // A link that stays inside is an ordinary file; an absolute path is its own explicit case.
  EXPECT_EQ(ReadVfs("alias.txt"), "fine");
  EXPECT_EQ(ReadVfs(dir / "outside.txt"), "secret");
  // For an absolute path a folder counts as existing, while a relative path to a folder does not.
  EXPECT_TRUE(FileSystem::Exists(SV(dir / "secrets")));
  // Enumeration never lists what leads out.
  EXPECT_EQ(ListAll(""), (std::vector<std::string>{"alias.txt", "sub/inside.txt"}));
}

TEST_F(FileSystemTest, NewestMountWins) {
  dir.Put("a/shared.txt", "from a");
  dir.Put("a/only-a.txt", "a");
  // The different case must not make this a second file; it hides a/shared.txt all the same.
  dir.Put("b/SHARED.txt", "from b");
  PutArchive("c.pk2", {{"shared.txt", "from c"}, {"only-c.txt", "c"}});
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "a")));
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "b")));
  EXPECT_EQ(ReadVfs("shared.txt"), "from b");
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "c.pk2")));
  FilePath resolved;
  EXPECT_EQ(ReadVfs("Shared.TXT", &resolved), "from c");
  // A file in an archive resolves to the archive's path followed by the entry name as stored.
  EXPECT_EQ(std::string(resolved.c_str()), dir / "c.pk2/shared.txt");
  EXPECT_EQ(ReadVfs("only-a.txt"), "a");
  EXPECT_EQ(ReadVfs("only-c.txt"), "c");
  // Reads go around the archive for folder paths on disk.
  EXPECT_EQ(std::string(FileSystem::ResolveDiskPath("shared.txt").c_str()), dir / "b/SHARED.txt");

  EXPECT_EQ(FileSystem::FolderMounts().size(), 2u);
  ASSERT_EQ(FileSystem::GetMountedArchives().size(), 1u);
  EXPECT_EQ(std::string(FileSystem::GetMountedArchives()[0].c_str()), dir / "c.pk2");
  // Mounting the same archive again gives -1 and leaves the list of archives as it was.
  EXPECT_EQ(FileSystem::MountArchive(SV(dir / "c.pk2")), -1);  // already mounted
  EXPECT_EQ(FileSystem::GetMountedArchives().size(), 1u);

  // Open files outlive an unmount.
  FileHandle h = FileSystem::OpenFile("only-c.txt");
  ASSERT_TRUE(h);
  FileSystem::UnmountAll();
  char buf[2] = {};
  // Two bytes are asked for but the file has one, so the read is short and returns 1.
  EXPECT_EQ(h.Read(buf, 2), 1u);
  EXPECT_EQ(buf[0], 'c');
  EXPECT_FALSE(FileSystem::Exists("only-c.txt"));
}

TEST_F(FileSystemTest, FolderMountsTakeTheirArchivesAfterThem) {
  dir.Put("data/x.txt", "loose");
  dir.Put("data/nested/deep.pk2", "not mounted: only archives directly inside count");
  // This archive is written before a.pk2, so the mount order checked below comes from the names
  // and not from the order of creation. Its upper-case extension is accepted too.
  PutArchive("data/b.GRP", {{"x.txt", "from b"}});
  PutArchive("data/a.pk2", {{"x.txt", "from a"}, {"y.txt", "y"}});
  dir.Put("data/broken.pk2", "garbage, not an archive");
  LogCapture log;
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "data")));
  // A broken archive inside the folder is logged but does not fail the folder's mount. Mounted
  // directly, the same file makes Mount return false.
  EXPECT_TRUE(log.Has(LOG_ERROR, dir / "data/broken.pk2"));
  // Name order: a.pk2 then b.GRP, so b is the newest.
  EXPECT_EQ(ReadVfs("x.txt"), "from b");
  // Only a.pk2 and b.GRP count; the broken archive and the nested one are left out.
  EXPECT_EQ(FileSystem::GetMountedArchives().size(), 2u);
  EXPECT_FALSE(FileSystem::Mount(SV(dir / "missing-folder")));
  EXPECT_FALSE(FileSystem::Mount(SV(dir / "data/broken.pk2")));
}

TEST_F(FileSystemTest, EnumerationWithoutDuplicates) {
  dir.Put("base/ui/main.xml", "1");
  dir.Put("base/ui/Sub/panel.xml", "1");
  dir.Put("base/ui/readme.txt", "1");
  dir.Put("base/uiextra/skip.xml", "1");
  dir.Put("base/other.xml", "1");
  // Two of these names differ from the base files only in case and hide them; "ui/new.xml" exists
  // only here.
  PutArchive("patch.pk2", {{"ui/MAIN.xml", "2"}, {"ui/new.xml", "2"}, {"ui/sub/panel.xml", "2"}});
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "base")));
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "patch.pk2")));

  // Newest mount first, each name once (case-insensitively), only under the folder.
  EXPECT_EQ(ListAll("ui"),
            (std::vector<std::string>{"ui/MAIN.xml", "ui/new.xml", "ui/sub/panel.xml", "ui/readme.txt"}));
  EXPECT_EQ(ListAll("UI/", ".txt"), (std::vector<std::string>{"ui/readme.txt"}));
  // Three files from the archive, plus uiextra/skip.xml and other.xml, make 5.
  EXPECT_EQ(ListAll("", "xml").size(), 5u);  // "xml" after a '.'
  EXPECT_TRUE(ListAll("", "ml").empty());    // "ml" does not follow a '.'
  EXPECT_TRUE(ListAll("../base").empty());

  std::vector<std::string> viaForEachFile;
  // Several extensions are separated by ';', and blanks around them are ignored.
  FileSystem::ForEachFile("ui", ".txt; .xml", [&](const char* p, u32 n) {
    viaForEachFile.emplace_back(p, n);
    // After the second file the size is 2, so the callback returns false and the listing ends
    // there.
    return viaForEachFile.size() < 2;  // stops
  });
  EXPECT_EQ(viaForEachFile, (std::vector<std::string>{"ui/MAIN.xml", "ui/new.xml"}));

  std::vector<FilePath> found;
  EXPECT_EQ(FileSystem::FindArchiveFiles(found, "ui/*.xml"), 3u);
  std::vector<std::string> names;
  for (auto& f : found) names.emplace_back(f.c_str());
  // Sorted by path, '*' crossing '/', without regard to case.
  EXPECT_EQ(names, (std::vector<std::string>{"ui/MAIN.xml", "ui/new.xml", "ui/sub/panel.xml"}));
  found.clear();
  // '?' stands for exactly one character, so "?ML" matches "xml" without regard to case.
  EXPECT_EQ(FileSystem::FindArchiveFiles(found, "UI/*PANEL.?ML", 128), 1u);
  found.clear();
  // Five files match and the limit is 2. The limit applies after sorting: otherwise the archive's
  // entries, listed first, would fill it and other.xml would be missing.
  EXPECT_EQ(FileSystem::FindArchiveFiles(found, "*.xml", 2), 2u);
  EXPECT_STREQ(found[0].c_str(), "other.xml");
  found.clear();
  EXPECT_EQ(FileSystem::FindArchiveFiles(found, "nothing/*.xml"), 0u);
  EXPECT_TRUE(found.empty());
}

TEST_F(FileSystemTest, WriteModesCreateFoldersAndRetry) {
  dir.Put("old/keep.cfg", "old");
  dir.Put("new/other.txt", "x");
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "old")));
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "new")));
  // Without a primary folder a new file has nowhere to go.
  EXPECT_FALSE(FileSystem::OpenFile("fresh.txt", 1, 1));
  FileSystem::SetPrimaryFolder(SV(dir / "user"));  // not there yet
  // The primary folder is kept with a trailing slash, even if it was set without one.
  EXPECT_EQ(std::string(FileSystem::PrimaryFolder().c_str()), dir / "user/");

  EXPECT_TRUE(FileSystem::WriteWholeFile("saves/deep/slot1.sav", "one"));
  EXPECT_EQ(TempDir::Read(dir / "user/saves/deep/slot1.sav"), "one");
  // An existing file is rewritten where it is, found without regard to case.
  EXPECT_TRUE(FileSystem::WriteWholeFile("KEEP.cfg", "new"));
  EXPECT_EQ(TempDir::Read(dir / "old/keep.cfg"), "new");
  // Mode 2 appends.
  {
    // The scope closes the handle before the content is read back from disk.
    FileHandle h = FileSystem::OpenFile("keep.cfg", 2, 1);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h.Printf("+%d", 2));
  }
  EXPECT_EQ(TempDir::Read(dir / "old/keep.cfg"), "new+2");
  // Absolute paths write directly, creating their folders.
  EXPECT_TRUE(FileSystem::WriteWholeFile(SV(dir / "abs/one/two.txt"), "abs"));
  EXPECT_EQ(TempDir::Read(dir / "abs/one/two.txt"), "abs");
  // Files created in a mounted primary folder are listed afterwards.
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "user")));
  EXPECT_TRUE(FileSystem::WriteWholeFile("made/Later.txt", "l"));
  // The write itself adds the new file to the index, so it is listed without mounting the folder
  // again.
  EXPECT_EQ(ListAll("made"), (std::vector<std::string>{"made/Later.txt"}));
  EXPECT_TRUE(FileSystem::Exists("made/later.txt"));
  FileSystem::UnmountAll();
  // UnmountAll forgets the primary folder as well, so it must be set again after each unmount.
  EXPECT_TRUE(FileSystem::PrimaryFolder().Empty());
}

// Takes the calling thread's critical IO depth inside the callback, because the value has dropped
// back by the time the read returns.
struct DepthProbe : FileSystem::IAccessListener {
  std::vector<std::pair<std::string, bool>> seen;
  u32 depth = 0;
  void OnFileAccess(StringView path, bool write) override {
    seen.emplace_back(std::string(path.sv()), write);
    depth = GetCurrentThreadRecord()->criticalIoDepth;
  }
};

TEST_F(FileSystemTest, AccessListenerAndCriticalIoDepth) {
  dir.Put("d/f.txt", "x");
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "d")));
  FileSystem::SetPrimaryFolder(SV(dir / "d"));
  DepthProbe probe;
  FileSystem::SetAccessListener(&probe);
  u32 before = GetCurrentThreadRecord()->criticalIoDepth;
  EXPECT_EQ(ReadVfs("f.txt"), "x");
  EXPECT_EQ(probe.depth, before + 1);  // raised while reading
  EXPECT_EQ(GetCurrentThreadRecord()->criticalIoDepth, before);
  FileSystem::WriteWholeFile("g.txt", "y");
  // One read and one write give one notification each, with the path as it was requested.
  ASSERT_EQ(probe.seen.size(), 2u);
  EXPECT_EQ(probe.seen[0], std::make_pair(std::string("f.txt"), false));
  EXPECT_EQ(probe.seen[1], std::make_pair(std::string("g.txt"), true));
}

TEST_F(FileSystemTest, DataSourceList) {
  dir.Put("first/a.txt", "first");
  dir.Put("second dir/a.txt", "second");
  dir.Put("rel/r.txt", "rel");
  PutArchive("pack.pk2", {{"p.txt", "p"}});
  std::string second = dir / "second dir";
  // Backslashes are accepted in the list as well, and the folder is still reported with forward
  // slashes.
  for (char& c : second)
    if (c == '/') c = '\\';
  // Covers a byte order mark, three comment styles and three kinds of line end. An unquoted path
  // ends at the first blank; quotes allow blanks inside. A '*' before a path makes it the primary
  // folder, while a '*' alone mounts nothing and leaves the primary folder as it is.
  std::string list =
      "\xEF\xBB\xBF# comment\r\n"
      "  // another\n"
      "-- and another\r"
      "\n"
      "\t" +
      dir / "first" +
      "   trailing tokens ignored\r\n"
      "* \"" +
      second +
      "\"\n"
      "*\n"
      "'" +
      dir / "pack.pk2" +
      "'\n"
      "rel\n" +
      dir / "missing" + "\n";
  dir.Put("datasources.txt", list);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The entry "rel" is resolved against the working directory, so it has to be the temporary
  // folder during this call.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  bool mounted = FileSystem::MountList(SV(dir / "datasources.txt"));
  // The old directory is restored before the result is checked, since a failing ASSERT would leave
  // the test and keep the process in the temporary folder.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(mounted);
  std::vector<FilePath> folders = FileSystem::FolderMounts();
  // The archive is not a folder mount, and the missing folder is skipped without failing the list.
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(std::string(folders[0].c_str()), dir / "first");
  EXPECT_EQ(std::string(folders[1].c_str()), dir / "second dir");
  EXPECT_EQ(std::string(folders[2].c_str()), dir / "rel");  // relative to the working directory
  EXPECT_EQ(std::string(FileSystem::PrimaryFolder().c_str()), dir / "second dir/");
  EXPECT_EQ(ReadVfs("a.txt"), "second");  // later lines are searched first
  EXPECT_EQ(ReadVfs("p.txt"), "p");
  EXPECT_EQ(ReadVfs("r.txt"), "rel");

  FileSystem::UnmountAll();
  dir.Put("comments.txt", "# nothing\n\n   \n// here\n");
  // A list that mounts nothing counts as a failure, just like a list that cannot be read.
  EXPECT_FALSE(FileSystem::MountList(SV(dir / "comments.txt")));
  EXPECT_FALSE(FileSystem::MountList(SV(dir / "no-such-list.txt")));
}

TEST_F(FileSystemTest, PathRules) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(FileSystem::ResolvePath("data\\x").c_str()), std::string(cwd) + "/data/x");
  // The drive letter becomes upper case and runs of separators shrink to one slash.
  EXPECT_EQ(std::string(FileSystem::MakeAbsolute("c:\\Games//x\\\\y").c_str()), "C:/Games/x/y");
  // The double slash at the start marks a network path and must survive the shrinking.
  EXPECT_EQ(std::string(FileSystem::MakeAbsolute("//server\\share//x").c_str()), "//server/share/x");
  EXPECT_EQ(std::string(FileSystem::MakeAbsolute("a//b").c_str()), std::string(cwd) + "/a/b");
  EXPECT_TRUE(FileSystem::IsAbsolutePath("D:/x"));
  EXPECT_TRUE(FileSystem::IsAbsolutePath("\\\\srv"));
  EXPECT_TRUE(FileSystem::IsAbsolutePath("/usr"));
  EXPECT_FALSE(FileSystem::IsAbsolutePath("data/x"));
  // Without a slash after the colon a drive path is still relative.
  EXPECT_FALSE(FileSystem::IsAbsolutePath("D:x"));

  dir.Put("Mnt/f", "1");
  ASSERT_TRUE(FileSystem::Mount(SV(dir / "Mnt")));
  std::string upper = dir / "MNT\\sub\\f.txt";
  // The mount is matched without regard to case or kind of slash. Only the text is compared, as
  // sub/f.txt does not exist.
  EXPECT_STREQ(FileSystem::ToMountRelativePath(SV(upper)).c_str(), "sub/f.txt");
  // "Mnt2" begins with the mount's name but is not inside it, so the path comes back unchanged.
  EXPECT_EQ(std::string(FileSystem::ToMountRelativePath(SV(dir / "Mnt2/f")).c_str()), dir / "Mnt2/f");
  EXPECT_STREQ(FileSystem::ToMountRelativePath("rel\\x").c_str(), "rel/x");
  // Without a primary folder an unknown relative path resolves under the working directory.
  EXPECT_EQ(std::string(FileSystem::ResolveDiskPath("nope/x").c_str()), std::string(cwd) + "/nope/x");
  FileSystem::SetPrimaryFolder(SV(dir / "Mnt"));
  EXPECT_EQ(std::string(FileSystem::ResolveDiskPath("nope/x").c_str()), dir / "Mnt/nope/x");
  // A path that would leave the primary folder gives an empty result instead of falling back to
  // the working directory.
  EXPECT_TRUE(FileSystem::ResolveDiskPath("../x").Empty());
}

}  // namespace
}  // namespace Core_FileSystem_FileSystem_test
