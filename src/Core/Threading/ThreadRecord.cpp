#include "Core/Threading/ThreadRecord.h"

#include <sys/syscall.h>
#include <unistd.h>

// Minimal version so that the core links; the thread list replaces it.
u32 MainThreadId = 0;

u32 CurrentThreadId() { return static_cast<u32>(syscall(SYS_gettid)); }

ThreadRecord* GetCurrentThreadRecord() {
  static thread_local ThreadRecord record;
  if (record.threadId == 0) record.threadId = CurrentThreadId();
  return &record;
}

void ThreadRecord::ForEach(void (*fn)(ThreadRecord&, void*), void* user) { fn(*GetCurrentThreadRecord(), user); }
