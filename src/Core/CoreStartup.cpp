#include "Core/CoreStartup.h"

#include "Core/Memory/TlsfHeap.h"
#include "Core/TextFold/TextFold.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/FrameTimer.h"

namespace {
// The stack store of asserts and stack traces (its lock, table, arena chunks, map and allocators) is
// created and cleared at these two points; it is not part of the core yet, so they do nothing so far.
void StartStackStore() {}
void ClearStackStore() {}
}  // namespace

void CoreStartup() {
  ThreadList::Startup("Main Thread");
  StartStackStore();
  TlsfHeap::SetEngineClock(&g_FrameTimer.realTime);
  TextFold::InitTable();
}

void CoreShutdown() { ClearStackStore(); }
