// Where configuration files come from: the mounted data sources of the virtual file system.
//
// Only relative paths are read, looked up through the mounts (which refuse paths that climb out of the
// mounted folder); an absolute path is refused, so a command line typed or queued by anyone cannot read
// an arbitrary file of the machine. Any thread; the caller frees the buffer with GlobalHeap::Free.
#pragma once
#include "Core/Base/StringView.h"

// The whole file with a terminating zero byte. False, with a null buffer, when the path is empty or
// absolute, or the file cannot be read (or is 4 GiB or larger).
bool ReadConfigSource(StringView path, u8** outBuffer, u64* outSize);
