/*
 * Reads a configuration file whole through the virtual file system, setting the outputs only on
 * success.
 */
#include "Core/ConsoleRun/ConfigSource.h"

#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"

bool ReadConfigSource(StringView path, u8** outBuffer, u64* outSize) {
  *outBuffer = nullptr;
  *outSize = 0;
  if (path.len == 0 || FileSystem::IsAbsolutePath(path)) return false;
  u8* buffer = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &buffer, &size)) return false;
  // An accepted size still fits in 32 bits with the terminator counted.
  if (size >= 0xFFFFFFFFull) {
    GlobalHeap::Free(buffer);
    return false;
  }
  *outBuffer = buffer;
  *outSize = size;
  return true;
}
