#include "Core/CoreStartup.h"

#include "Core/Assert/StackTrace.h"
#include "Core/FileSystem/FileSystemWatcher.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Threading/ThreadRecord.h"

void CoreStartup() {
  ThreadList::Startup("Main Thread");
  StartStackStore();
}

void CoreShutdown() {
  FileSystemWatcher::ShutdownTable();
  ClearStackStore();
  // Other threads give their temporary pages back when they end; the main thread does it here, while
  // the global heap still takes them.
  TempMemoryScope::ReleaseThreadMemory();
}
