// Files and folders of the operating system, by native UTF-8 path (at most 260 characters; a longer
// path names nothing). Times are 100-ns intervals since 1601-01-01 UTC.
//
// Every result is "true = success". Thread: any; no shared state.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

namespace OS {
// Clears the read-only state and deletes the file. A missing file counts as success; a folder fails.
bool DeleteFile(StringView path);
// Deletes a file, or a folder with everything in it (links are removed, never followed). A missing
// path counts as success.
bool DeletePath(StringView path);
// Renames or moves a file or folder.
bool MoveFile(StringView from, StringView to);
}  // namespace OS

// A file or a folder of that name exists on disk.
bool PathExists(StringView path);

namespace Platform {
// True when the path's attributes can be read (files and folders).
bool FileExists(StringView path);
}  // namespace Platform

enum FolderEntryFlags : u8 {
  kEntryFolder = 0x01,
  kEntryReadOnly = 0x02,
  kEntryExists = 0x04,
};

struct FolderEntry {
  FilePath path;  // the folder joined with the entry's name (FilePath::AppendPath)
  u64 size = 0;   // 0 for folders
  u64 creationTime = 0;
  u64 lastAccessTime = 0;
  u64 lastWriteTime = 0;
  u8 flags = 0;
};

class FolderVisitor {
 public:
  virtual ~FolderVisitor() = default;
  // Called once per entry; false stops the listing.
  virtual bool OnEntry(const char* folder, const FolderEntry& entry) = 0;
  // Kept for the interface's slot order; the listing does not call it.
  virtual bool WantsSubfolders() const { return false; }
};

// Size, times and flags of a path; all zero (kEntryExists clear) when it does not exist.
struct FileInfo {
  u64 size = 0;
  u64 creationTime = 0;
  u64 lastAccessTime = 0;
  u64 lastWriteTime = 0;
  u8 flags = 0;
};
FileInfo GetFileInfo(StringView path);

// A fresh unique file in the system's temporary folder ($TMPDIR, else /tmp), created empty; a
// generated name when the system cannot make one.
FilePath GetTempFilePath();

namespace FileSystem {
// Lists one level of a folder, "." and ".." skipped, sorted by name (byte order), stopping when the
// visitor answers false. Returns false when the folder cannot be opened.
bool ListFolder(StringView folder, FolderVisitor& visitor);
// Creates one folder; true when it exists afterwards.
bool CreateDirectory(StringView path);
bool IsDirectory(StringView path);
}  // namespace FileSystem
