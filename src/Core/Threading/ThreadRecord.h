// Thread records: every thread of the program is known by one (id, handle, name, priority and the
// critical-IO depth that the crash handler reads).
//
// Rules: every change of a record or of the thread list happens under the one thread-list critical
// section (spin count 500); a thread reads its own binding without a lock. Records come from a
// permanent region and are never given back to the heap: released records go to a free list and are
// reused. The main thread's record is the first of the list and is never released.
//
// Handles are pthread_t values. A handle returned by `CreateNamedThread` belongs to the caller, who
// either waits for the thread (`WaitForThread`) or lets it go (`CloseThreadHandle`).
#pragma once
#include <pthread.h>

#include "Core/Base/Types.h"

using ThreadHandle = pthread_t;

struct ThreadRecord {
  enum Flags : u8 {
    kAttached = 0x01,    // made for a thread that CreateNamedThread did not start
    kBound = 0x02,       // the thread has stored the record as its own
    kEnded = 0x04,       // its thread has finished (cleared whenever a thread binds the record)
    kNamedLater = 0x08,  // named through NameThread after the record was made
    kForgotten = 0x10,   // release requested while the thread may still use the record
    kOwnsHandle = 0x20,  // the handle was opened for the record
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

  // Calls fn for every record under the thread-list lock (fn must not create or release records).
  static void ForEach(void (*fn)(ThreadRecord& record, void* user), void* user);
  // The record of that handle, or null; live records are preferred over ones whose thread ended.
  static ThreadRecord* FindByHandle(ThreadHandle handle);
};

enum ThreadPriorityIndex : u32 {
  kThreadPriorityAboveNormal = 0,
  kThreadPriorityNormal = 1,
  kThreadPriorityBelowNormal = 2,
};

// Starts a thread running entry(argument) with the given stack size, priority index (0-2) and name
// (cut to 31 characters). A thread that cannot be created is a broken invariant.
ThreadHandle CreateNamedThread(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument,
                               const char* name);
// The same for callers that can go on without the thread: false (and nothing started or kept) when
// the system cannot create it.
bool TryCreateNamedThread(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument, const char* name,
                          ThreadHandle* out);
// Names a thread that the program did not start (made by a library); makes a record when there is none.
void NameThread(ThreadHandle handle, const char* name);
// Releases the record of that handle, or marks it to be released when its thread ends.
void ForgetThread(ThreadHandle handle);

// Waits for a thread started by CreateNamedThread to end and gives its handle back.
void WaitForThread(ThreadHandle handle);
// Gives the handle back without waiting (the thread goes on).
void CloseThreadHandle(ThreadHandle handle);

// The operating system's name of the thread: the first 15 bytes of the name. An empty name leaves the
// system's name as it is.
void SetThreadName(ThreadHandle handle, const char* name);

// The common start routine of named threads: binds the record, applies its priority, runs
// entry(argument) and then releases the thread's temporary memory.
void* ThreadStartRoutine(void* record);

// The calling thread's record (made on first use).
ThreadRecord* GetCurrentThreadRecord();

// The operating system's id of the calling thread.
u32 CurrentThreadId();

// Id of the thread running the main loop (set by the core start-up).
extern u32 MainThreadId;
inline bool IsMainThread() { return CurrentThreadId() == MainThreadId; }

namespace ThreadList {
// Creates the thread-list lock and makes the main thread's record (first of the list). Called by
// CoreStartup; a second call does nothing.
void Startup(const char* mainThreadName);
// The record of the main thread (null before Startup).
ThreadRecord* MainRecord();
// Number of records on the list.
u32 Count();
}  // namespace ThreadList
