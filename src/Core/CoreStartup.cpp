#include "Core/CoreStartup.h"

#include "Core/Memory/TempMemory.h"
#include "Core/Threading/ThreadRecord.h"

namespace {
// The stack store of asserts and stack traces (its lock, table, arena chunks, map and allocators) is
// created and cleared at these two points; it is not part of the core yet, so they do nothing so far.
void StartStackStore() {}
void ClearStackStore() {}
}  // namespace

void CoreStartup() {
  ThreadList::Startup("Main Thread");
  StartStackStore();
}

void CoreShutdown() {
  ClearStackStore();
  // Other threads give their temporary pages back when they end; the main thread does it here, while
  // the global heap still takes them.
  TempMemoryScope::ReleaseThreadMemory();
}
