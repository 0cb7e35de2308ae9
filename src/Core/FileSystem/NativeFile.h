// `NativeFile`: a `VfsFile` over an operating-system file, and `OpenNativeFile`, through which the
// file system makes every native open.
//
// Open modes: 0 read an existing file; 1 write, create or truncate; 2 write at the end, create when
// missing. Share modes 0 exclusive, 1 others read, 2 others write, 3 both (accepted and checked;
// this platform does not enforce them). Failures of the system on an open file are critical
// (`ReportFileIOError`); opening failures are ordinary results.
//
// Thread: positioned reads and writes take the file's spin flag, so several threads may use one.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/FileSystem/FileHandle.h"
#include "Core/FileSystem/VfsFile.h"
#include "Core/Text/FilePath.h"

// 100-ns intervals since 1601-01-01 UTC from a Unix time.
constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;
inline u64 UnixToFileTime(i64 seconds, i64 nanoseconds) {
  return static_cast<u64>(seconds) * 10000000ull + static_cast<u64>(nanoseconds / 100) + kFileTimeUnixEpoch;
}

class NativeFile final : public VfsFile {
 public:
  // A new closed file object on the global heap (one reference); `Release` gives it back.
  static NativeFile* Create(u32 openMode, u32 shareMode);

  // Opens `path` (UTF-8) in the object's modes. The object must be closed (trap otherwise). On
  // return the handle is valid or invalid; `LastOpenError` tells why (a Windows error code).
  void Open(StringView path);
  bool IsOpen() const { return m_fd >= 0; }
  u32 LastOpenError() const { return m_openError; }
  u32 GetShareMode() const { return m_shareMode; }

  void Release() override;
  i64 GetNativeHandle() const override { return m_fd; }
  u32 GetOpenMode() const override { return m_openMode; }
  u64 GetSize() override;
  u64 GetLastWriteTime() override;
  StringView GetName() const override { return m_path.View(); }
  bool Flush() override;
  u32 ReadAt(u64 position, void* buffer, u32 length) override;
  u32 Read(void* buffer, u32 length) override;
  u32 Write(const void* buffer, u32 length) override;
  void MakeReadRequest(const VfsReadRange& range, VfsReadDescription* out) override;
  u64 Tell() override;
  void Seek(u64 position) override;

 private:
  NativeFile(u32 openMode, u32 shareMode) : m_openMode(openMode), m_shareMode(shareMode) {}
  ~NativeFile() override;
  u32 ReadLocked(void* buffer, u32 length);

  FilePath m_path;
  int m_fd = -1;
  u32 m_openMode;
  u32 m_shareMode;
  u32 m_openError = 0;
  SpinLock m_lock;
};

// A handle on a new native file opened in the given modes; empty when it cannot be opened.
FileHandle OpenNativeFile(StringView path, u32 openMode, u32 shareMode);
