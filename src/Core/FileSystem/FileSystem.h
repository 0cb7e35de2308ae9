// The virtual file system: an ordered list of mounts (data-source folders and archives), newest
// last and searched newest first, and a primary folder where new files are created.
//
// Paths: '\\' is taken as '/', paths hold at most 260 characters. An absolute path ("X:/", "//", or
// on this platform a leading '/') names a file on disk directly. A relative path is looked up in the
// mounts, without regard to case (folder mounts keep a case-folded index of their files). A relative
// path never leaves the folder it is looked up in: ".." segments that climb out, drive colons,
// NUL bytes, and symbolic links that lead outside the data-source folder are refused.
//
// Thread: any. Lookups and enumerations run under the mount list's reader lock; mounting and
// unmounting take it for writing. Enumeration callbacks run after the lock is released.
#pragma once
#include <functional>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/FileSystem/FileHandle.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Text/FilePath.h"

namespace FileSystem {

// Told of every file access made through OpenFile (and what uses it) with the path as given and
// whether it is for writing. Called on the accessing thread; must not mount or unmount.
class IAccessListener {
 public:
  virtual void OnFileAccess(StringView path, bool write) = 0;

 protected:
  ~IAccessListener() = default;
};
void SetAccessListener(IAccessListener* listener);
IAccessListener* GetAccessListener();

bool IsAbsolutePath(StringView path);
// Not absolute: the working directory + "/" + path (one leading separator of the path dropped);
// '\\' → '/'; cut at 260.
FilePath ResolvePath(StringView path);
// ResolvePath, then runs of '/' after the first character collapse and a lower-case drive letter
// becomes upper-case.
FilePath MakeAbsolute(StringView path);

// Mounts an archive (by its extension) or an existing folder and every archive directly inside it
// (in name order, after the folder). A relative path is resolved first. False when neither.
bool Mount(StringView path);
inline bool AddDatasource(StringView path) { return Mount(path); }
// Mounts one archive; the mount's index, or -1 when an archive of that exact path is already
// mounted or it cannot be opened (a missing or corrupt index is reported at ERROR).
int MountArchive(StringView path);
// Reads a data-source list file and mounts its entries; true when mounts were added.
bool MountList(StringView path);
inline bool AddDatasourceList(StringView path) { return MountList(path); }
// Closes every mount (open files keep their archive alive) and clears the primary folder.
void UnmountAll();
// Stores the path made absolute, with a trailing '/'; empty clears it.
void SetPrimaryFolder(StringView path);
FilePath PrimaryFolder();
// The folder mounts (archives excluded), in mount order.
std::vector<FilePath> FolderMounts();
// The paths of the mounted archives, in mount order.
std::vector<FilePath> GetMountedArchives();

// Opens through the mounts. Modes: 0 read an existing file, 1 create or truncate, 2 open or create
// and position at the end. Share: 0 none, 1 read, 2 write, 3 both. Writing goes to the newest
// folder mount that already holds the file, else to the primary folder; missing folders are
// created. Empty handle on failure, without a message.
FileHandle OpenFile(StringView path, u32 mode = 0, u32 share = 1);
// A native open of the path as given (no mounts): share "others read" for modes 1 and 2, "others
// read and write" for mode 0.
FileHandle OpenNative(StringView path, u32 mode = 0);
// The whole file into a new global-heap buffer with a terminating zero (the caller frees it with
// GlobalHeap::Free). False, with a null buffer and size 0, when it cannot be opened or read.
// `outResolved` (optional) receives the disk path, or "<archive>/<entry>" for archived files.
bool ReadWholeFile(StringView path, u8** outBuffer, u64* outSize, FilePath* outResolved = nullptr);
// Creates or replaces the file with `text`; true when everything was written.
bool WriteWholeFile(StringView path, StringView text);
// Absolute: a file or folder on disk. Relative: a file in a mount. Empty: false.
bool Exists(StringView path);
// Absolute: returned with '/' separators. Relative: the path on disk in the newest folder mount
// that holds it, else under the primary folder (the working directory when none). Empty for a
// relative path that would leave its folder.
FilePath ResolveDiskPath(StringView path);
// An absolute path inside a mounted folder (case-insensitive, newest first) becomes the part after
// the folder; anything else is returned unchanged ('\\' → '/').
FilePath ToMountRelativePath(StringView path);

// Receives a file's path (relative to the mounts) and its length; false stops.
using FileCallback = std::function<bool(const char* path, u32 length)>;
// Every file under the folder `prefix` (empty = everything) in every mount, newest mount first,
// each path once; `extensions` as for ForEachFile (empty = all).
void ForEachArchiveFile(StringView prefix, const FileCallback& callback, StringView extensions = StringView());
// Every file under `folder` (sub-folders included) whose path ends with one of the ';'-separated
// extensions (exact case; the extension begins with '.' or follows a '.'), newest mount first,
// each path once.
void ForEachFile(StringView folder, StringView extensions, const FileCallback& callback);
inline void ListArchiveFiles(StringView folder, StringView extensions, const FileCallback& callback) {
  ForEachFile(folder, extensions, callback);
}
// Appends the files of every mount matching `pattern` (a folder without wildcards and a mask with
// '*' and '?', '*' crossing '/', without regard to case), sorted by path, each once, at most
// `maxCount` (-1 = no limit). Returns how many were appended.
u32 FindArchiveFiles(std::vector<FilePath>& out, StringView pattern, i32 maxCount = -1);

}  // namespace FileSystem

namespace DataSources {
inline FilePath ResolveRealPath(StringView path) { return FileSystem::ResolveDiskPath(path); }
}  // namespace DataSources
