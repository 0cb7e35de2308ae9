// Thread records: every thread of the program is known by one (id, handle, name, priority and the
// critical-IO depth that the crash handler reads).
#pragma once
#include <pthread.h>

#include "Core/Base/Types.h"

using ThreadHandle = pthread_t;

struct ThreadRecord {
  enum Flags : u8 {
    kAttached = 0x01,
    kBound = 0x02,
    kEnded = 0x04,
    kNamedLater = 0x08,
    kForgotten = 0x10,
    kOwnsHandle = 0x20,
  };
  u32 threadId = 0;
  ThreadHandle handle{};
  u32 criticalIoDepth = 0;
  u8 flags = 0;
  void (*entry)(void*) = nullptr;
  void* argument = nullptr;
  char name[32] = {};
  u32 priorityIndex = 1;
  ThreadRecord* prev = nullptr;
  ThreadRecord* next = nullptr;
  u32 sequence = 0;

  // Calls fn for every record under the thread-list lock.
  static void ForEach(void (*fn)(ThreadRecord& record, void* user), void* user);
};

// The calling thread's record (made on first use).
ThreadRecord* GetCurrentThreadRecord();

// The operating system's id of the calling thread.
u32 CurrentThreadId();

// Id of the thread running the main loop (set by the core start-up).
extern u32 MainThreadId;
inline bool IsMainThread() { return CurrentThreadId() == MainThreadId; }
