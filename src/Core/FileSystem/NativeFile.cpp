/*
 * Reads, writes and measures an operating-system file through one POSIX descriptor.
 * `OpenNativeFile` builds the object on the global heap, runs `Open`, and either wraps it in a
 * `FileHandle` or releases it. The descriptor is -1 while closed, and its single file position is
 * shared by `Read`, `Write`, `ReadAt`, `Seek` and `Tell`. Transfers loop until the length is met,
 * so a short count means end of file or a reported error.
 */
#include "Core/FileSystem/NativeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Base/Assert.h"
#include "Core/FileSystem/FileIOError.h"
#include "Core/Memory/GlobalHeap.h"
#include <new>

namespace {

// Codes that `Open` only records; in read mode, any other code also goes to `ReportFileIOError`.
bool IsOrdinaryOpenError(u32 code) {
  return code == kErrorFileNotFound || code == kErrorPathNotFound || code == kErrorAccessDenied ||
         code == kErrorInvalidName;
}

}  // namespace

NativeFile::~NativeFile() {
  if (m_fd >= 0) close(m_fd);
}

void NativeFile::Open(StringView path) {
  CORE_CHECK(m_fd < 0);
  CORE_CHECK(m_shareMode <= 3);
  int flags = O_CLOEXEC;
  switch (m_openMode) {
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case 2: flags |= O_WRONLY | O_CREAT; break;
    default: CORE_TRAP();
  }
  m_openError = 0;
  // A path that does not fit, or that hides a NUL, is a bad name, not something to cut.
  if (path.len == 0 || path.len > kMaxPath || std::memchr(path.ptr, 0, path.len) != nullptr) {
    m_openError = path.len == 0 ? kErrorFileNotFound : kErrorInvalidName;
    return;
  }
  FilePath p(path);
  int fd = open(p.c_str(), flags, 0666);
  u32 code = fd < 0 ? SystemErrorFromErrno(errno) : 0;
  // Write modes create the missing parent folders and try once more; the second `open` decides the
  // result, so the folder call's own outcome is not looked at.
  if (fd < 0 && m_openMode != 0 && (code == kErrorFileNotFound || code == kErrorPathNotFound)) {
    FilePath::CreateParentDirectories(p);
    fd = open(p.c_str(), flags, 0666);
    code = fd < 0 ? SystemErrorFromErrno(errno) : 0;
  }
  // Only reading needs this test: a read-only `open` succeeds on a folder, while one asking for
  // write access fails by itself.
  if (fd >= 0 && m_openMode == 0) {
    // A folder is not a file to read (the platform's open refuses it with access denied).
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      fd = -1;
      code = kErrorAccessDenied;
    }
  }
  if (fd < 0) {
    m_openError = code;
    if (!IsOrdinaryOpenError(code) && m_openMode == 0) ReportFileIOError();
    return;
  }
  m_fd = fd;
  // The position is set to the end once, without `O_APPEND`: a 100-byte file starts writing at
  // 100, but a later `Seek` or `ReadAt` moves where the next write lands.
  if (m_openMode == 2) {
    struct stat st;
    if (fstat(m_fd, &st) != 0) ReportFileIOError();
    if (lseek(m_fd, st.st_size, SEEK_SET) < 0) ReportFileIOError();
  }
  m_path = p;
}

// The memory comes from `GlobalHeap` with placement new, so the destructor is run by hand before
// the block is freed; `delete` would not match.
void NativeFile::Release() {
  this->~NativeFile();
  GlobalHeap::Free(this);
}

NativeFile* NativeFile::Create(u32 openMode, u32 shareMode) {
  return new (GlobalHeap::Alloc(sizeof(NativeFile), alignof(NativeFile))) NativeFile(openMode, shareMode);
}

u64 NativeFile::GetSize() {
  struct stat st;
  if (fstat(m_fd, &st) != 0) {
    ReportFileIOError();
    return 0;
  }
  return static_cast<u64>(st.st_size);
}

// Unlike `GetSize`, a failure here gives 0 without a report.
u64 NativeFile::GetLastWriteTime() {
  struct stat st;
  if (fstat(m_fd, &st) != 0) return 0;
  return UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

bool NativeFile::Flush() { return fsync(m_fd) == 0; }

// The caller must hold `m_lock`. Interrupted reads are retried.
u32 NativeFile::ReadLocked(void* buffer, u32 length) {
  u32 done = 0;
  while (done < length) {
    ssize_t r = read(m_fd, static_cast<char*>(buffer) + done, length - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      ReportFileIOError();
      break;
    }
    if (r == 0) break;
    done += static_cast<u32>(r);
  }
  return done;
}

// The lock spans both seek and read, so no other locked call can move the position in between. The
// position stays after the bytes read.
u32 NativeFile::ReadAt(u64 position, void* buffer, u32 length) {
  LockGuard<SpinLock> g(m_lock);
  if (lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    ReportFileIOError();
    return 0;
  }
  return ReadLocked(buffer, length);
}

u32 NativeFile::Read(void* buffer, u32 length) {
  LockGuard<SpinLock> g(m_lock);
  return ReadLocked(buffer, length);
}

u32 NativeFile::Write(const void* buffer, u32 length) {
  LockGuard<SpinLock> g(m_lock);
  u32 done = 0;
  while (done < length) {
    ssize_t w = write(m_fd, static_cast<const char*>(buffer) + done, length - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ReportFileIOError();
      break;
    }
    done += static_cast<u32>(w);
  }
  return done;
}

void NativeFile::MakeReadRequest(const VfsReadRange& range, VfsReadDescription* out) {
  *out = VfsReadDescription();
  u64 size = GetSize();
  u64 start = range.offset < size ? range.offset : size;
  // Comparing with `size - start` avoids overflow in offset plus length. With size 100, offset 80
  // and length 50 give 80 and 20; offset 150 gives 100 and 0.
  u64 length = range.length < size - start ? range.length : size - start;
  out->source = this;
  out->name = GetName();
  out->user = range.user;
  out->readOffset = start;
  out->readBytes = length;
  out->fileStart = start;
  out->fileLength = length;
}

u64 NativeFile::Tell() {
  off_t pos = lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) {
    ReportFileIOError();
    return 0;
  }
  return static_cast<u64>(pos);
}

void NativeFile::Seek(u64 position) {
  LockGuard<SpinLock> g(m_lock);
  if (lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) ReportFileIOError();
}

FileHandle OpenNativeFile(StringView path, u32 openMode, u32 shareMode) {
  NativeFile* file = NativeFile::Create(openMode, shareMode);
  file->Open(path);
  if (!file->IsOpen()) {
    file->Release();
    return FileHandle();
  }
  return FileHandle(file);
}
