// Critical file IO errors. A failure of the operating system while reading or writing a file that
// is already open (or while positioning an appended file) cannot be recovered from: the program
// stops through the crash handler. Missing files, missing folders, refused access and bad names
// while opening are ordinary results and never come here.
//
// Thread: any. The first reporter stops the program; a concurrent reporter returns at once.
#pragma once
#include "Core/Base/Types.h"

// Reads the calling thread's last system error (errno), logs "File IO error: %s (%d)" at FATAL and
// stops the program. Returns only to a thread that finds another report already under way.
void ReportFileIOError();

// The stop for a critical IO failure: the crash handler's `RaiseCriticalIoCrash` unless another stop
// is installed (tests install their own). The stop must not return.
using CriticalIoStopFn = void (*)();
void SetCriticalIoStop(CriticalIoStopFn stop);
[[noreturn]] void StopForCriticalIo();

// Windows error codes that the file layer reports, mapped from errno.
enum SystemErrorCode : u32 {
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidData = 13,
  kErrorInvalidName = 123,
};
// ENOENT → 2, ENOTDIR → 3, EACCES/EPERM/EISDIR → 5, ENAMETOOLONG/EINVAL/ELOOP → 123; any other errno
// comes back unchanged.
u32 SystemErrorFromErrno(int err);
