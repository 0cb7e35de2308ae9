#include "Core/CoreStartup.h"

#include "Core/Assert/StackTrace.h"
#include "Core/FileSystem/FileSystemWatcher.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Memory/TlsfHeap.h"
#include "Core/TextFold/TextFold.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/FrameTimer.h"

void CoreStartup() {
  ThreadList::Startup("Main Thread");
  StartStackStore();
  TlsfHeap::SetEngineClock(&g_FrameTimer.realTime);
  TextFold::InitTable();
}

void CoreShutdown() {
  FileSystemWatcher::ShutdownTable();
  ClearStackStore();
  // Other threads give their temporary pages back when they end; the main thread does it here, while
  // the global heap still takes them.
  TempMemoryScope::ReleaseThreadMemory();
}
