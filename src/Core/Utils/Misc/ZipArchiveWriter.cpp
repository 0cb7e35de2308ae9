/*
 * Turns calls on one zip handle into a checked sequence: Open or Adopt sets the handle, OpenEntry,
 * Write and CloseEntry repeat for each entry, and Close ends the archive. The handle and the
 * entryOpen flag carry the state between calls, and the checks test them before the library is
 * called. A result other than ZIP_OK from an entry or close call ends in Fatal while fatalErrors
 * is set and in false otherwise; a failed Open just returns false.
 */
#include "Core/Utils/Misc/ZipArchiveWriter.h"

#include <sys/stat.h>
#include <time.h>
#include <minizip/zip.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {
[[noreturn]] void Fatal(const char* what, int code) {
  CORE_LOG(LOG_FATAL, "ZipArchiveWriter: %s failed with error %d", what, code);
  CORE_TRAP();
}
}  // namespace

// The result of Close is dropped here, but with fatalErrors set a failing close still ends in
// Fatal.
ZipArchiveWriter::~ZipArchiveWriter() {
  // An archive still open is closed so that its file is complete.
  if (handle) Close(nullptr);
}

bool ZipArchiveWriter::Open(const char* path) {
  CORE_CHECK(handle == nullptr);
  handle = zipOpen64(path, APPEND_STATUS_CREATE);
  return handle != nullptr;
}

void ZipArchiveWriter::Adopt(void* zipHandle) {
  CORE_CHECK(handle == nullptr);
  handle = zipHandle;
  // The adopted archive must have no entry open, since the flag starts again at none.
  entryOpen = 0;
}

u32 ZipArchiveWriter::DosDateOfFile(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  tm local{};
  const time_t t = st.st_mtime;
  if (!localtime_r(&t, &local)) return 0;
  const int year = local.tm_year + 1900;
  if (year < 1980) return 0;  // before the MS-DOS epoch
  // Year 2000 is stored as 20 and 37 seconds as 18: seconds are halved to fit five bits, so an odd
  // second is lost.
  return (static_cast<u32>(year - 1980) << 25) | (static_cast<u32>(local.tm_mon + 1) << 21) |
         (static_cast<u32>(local.tm_mday) << 16) | (static_cast<u32>(local.tm_hour) << 11) |
         (static_cast<u32>(local.tm_min) << 5) | (static_cast<u32>(local.tm_sec) >> 1);
}

int ZipArchiveWriter::CompressionLevel(u32 levelKind) {
  switch (levelKind) {
    case kFastest: return 1;
    case kBest: return 9;
    case kDefault: return -1;
    default: return 0;
  }
}

bool ZipArchiveWriter::OpenEntry(const char* fileName, u32 levelKind) {
  CORE_CHECK(handle != nullptr);
  CORE_CHECK(!entryOpen);
  zip_fileinfo info{};
  info.dosDate = DosDateOfFile(fileName);
  const int level = CompressionLevel(levelKind);
  const int rc = zipOpenNewFileInZip64(static_cast<zipFile>(handle), fileName, &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, level, 1);
  if (rc != ZIP_OK) {
    if (fatalErrors) Fatal("zipOpenNewFileInZip64", rc);
    return false;
  }
  entryOpen = 1;
  return true;
}

bool ZipArchiveWriter::Write(const void* data, u32 length) {
  CORE_CHECK(handle != nullptr);
  CORE_CHECK(entryOpen);
  const int rc = zipWriteInFileInZip(static_cast<zipFile>(handle), data, length);
  if (rc != ZIP_OK) {
    if (fatalErrors) Fatal("zipWriteInFileInZip", rc);
    return false;
  }
  return true;
}

bool ZipArchiveWriter::CloseEntry() {
  CORE_CHECK(handle != nullptr);
  CORE_CHECK(entryOpen);
  const int rc = zipCloseFileInZip(static_cast<zipFile>(handle));
  // Cleared before the result is examined, so a failed close does not make the next OpenEntry trip
  // its check.
  entryOpen = 0;
  if (rc != ZIP_OK) {
    if (fatalErrors) Fatal("zipCloseFileInZip", rc);
    return false;
  }
  return true;
}

bool ZipArchiveWriter::Close(const char* comment) {
  if (!handle) return true;
  // The library finishes an entry that is still open before it writes the directory.
  const int rc = zipClose(static_cast<zipFile>(handle), comment);
  // Cleared on failure too, so the destructor cannot close the same handle a second time.
  handle = nullptr;
  entryOpen = 0;
  if (rc != ZIP_OK) {
    if (fatalErrors) Fatal("zipClose", rc);
    return false;
  }
  return true;
}
