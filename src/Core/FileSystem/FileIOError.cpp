#include "Core/FileSystem/FileIOError.h"

#include "Core/Crash/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"

namespace {

std::atomic<CriticalIoStopFn> g_stop{nullptr};

CriticalSection& ReportLock() {
  // Made once, safely against concurrent first calls; never released once taken.
  static CriticalSection* lock = new CriticalSection(500);
  return *lock;
}

}  // namespace

void SetCriticalIoStop(CriticalIoStopFn stop) { g_stop.store(stop, std::memory_order_release); }

void StopForCriticalIo() {
  CriticalIoStopFn stop = g_stop.load(std::memory_order_acquire);
  if (stop) stop();
  RaiseCriticalIoCrash();
}

void ReportFileIOError() {
  int err = errno;
  if (!ReportLock().try_lock()) return;
  char text[256];
  std::memset(text, 0, sizeof text);
  text[0] = '?';
  // strerrordesc_np gives the untranslated text and null for a code the system has no text for.
  if (const char* desc = strerrordesc_np(err)) {
    std::strncpy(text, desc, sizeof text - 1);
  }
  CORE_LOG(LOG_FATAL, "File IO error: %s (%d)", text, err);
  StopForCriticalIo();
}

u32 SystemErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return kErrorInvalidName;
    default: return static_cast<u32>(err);
  }
}
