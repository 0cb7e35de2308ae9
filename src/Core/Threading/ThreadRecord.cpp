#include "Core/Threading/ThreadRecord.h"

#include <errno.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Memory/VirtualMemory.h"

u32 MainThreadId = 0;

namespace {

struct ThreadListState {
  ThreadRecord* first = nullptr;
  ThreadRecord* last = nullptr;
  ThreadRecord* freeList = nullptr;
  ThreadRecord* main = nullptr;
  u32 sequence = 0;
  u32 count = 0;
};
ThreadListState g_list;

// Never destroyed: threads may end after static destructors have run.
CriticalSection& ListLock() {
  alignas(CriticalSection) static u8 storage[sizeof(CriticalSection)];
  static CriticalSection* lock = new (storage) CriticalSection(500);
  return *lock;
}

// Both per-thread pointers to the bound record (the second one is what the crash handler reads).
thread_local ThreadRecord* t_record = nullptr;
thread_local ThreadRecord* t_recordForCrash = nullptr;
thread_local u32 t_threadId = 0;

void CopyName(ThreadRecord* record, const char* name) {
  std::memset(record->name, 0, sizeof(record->name));
  if (!name) return;
  size_t n = strnlen(name, sizeof(record->name) - 1);
  std::memcpy(record->name, name, n);
}

// Takes a record off the free list or from the region and appends it to the list. Lock held.
ThreadRecord* TakeRecord() {
  ThreadRecord* record = g_list.freeList;
  if (record) {
    g_list.freeList = record->next;
  } else {
    void* mem = CoreArena::Alloc(sizeof(ThreadRecord));
    CORE_CHECK(mem != nullptr);
    record = static_cast<ThreadRecord*>(mem);
  }
  new (record) ThreadRecord();
  record->sequence = g_list.sequence++;
  record->prev = g_list.last;
  if (g_list.last)
    g_list.last->next = record;
  else
    g_list.first = record;
  g_list.last = record;
  ++g_list.count;
  return record;
}

// Unlinks the record and puts it on the free list. Lock held. pthread handles need no closing, so
// the owns-handle rule only decides that the handle is dropped here.
void ReleaseRecord(ThreadRecord* record) {
  CORE_CHECK(record != g_list.main);
  if (record->prev)
    record->prev->next = record->next;
  else
    g_list.first = record->next;
  if (record->next)
    record->next->prev = record->prev;
  else
    g_list.last = record->prev;
  --g_list.count;
  record->handle = ThreadHandle{};
  record->flags = 0;
  record->prev = nullptr;
  record->next = g_list.freeList;
  g_list.freeList = record;
}

bool ShouldReleaseNow(const ThreadRecord* record) {
  return (record->flags & (ThreadRecord::kBound | ThreadRecord::kEnded)) != ThreadRecord::kBound;
}

ThreadRecord* FindByHandleLocked(ThreadHandle handle) {
  ThreadRecord* ended = nullptr;
  for (ThreadRecord* r = g_list.first; r; r = r->next) {
    if (!pthread_equal(r->handle, handle)) continue;
    // A pthread handle value is reused once its thread was waited for: prefer the live thread.
    if (!(r->flags & ThreadRecord::kEnded)) return r;
    if (!ended) ended = r;
  }
  return ended;
}

// Binds the record to the calling thread. Lock held.
void BindLocked(ThreadRecord* record) {
  record->flags = static_cast<u8>((record->flags | ThreadRecord::kBound) & ~ThreadRecord::kEnded);
  if (record->threadId == 0) record->threadId = CurrentThreadId();
}

// The end of a bound thread: records of threads we did not start, and forgotten ones, are released.
void EndThread(ThreadRecord* record) {
  LockGuard<CriticalSection> guard(ListLock());
  if (record == g_list.main) return;
  record->flags |= ThreadRecord::kEnded;
  if (record->flags & (ThreadRecord::kForgotten | ThreadRecord::kAttached)) ReleaseRecord(record);
}

struct ThreadExitGuard {
  bool armed = false;
  ~ThreadExitGuard() {
    if (!armed || !t_record) return;
    ThreadRecord* record = t_record;
    t_record = nullptr;
    t_recordForCrash = nullptr;
    EndThread(record);
  }
};
thread_local ThreadExitGuard t_exitGuard;

void SetPriority(ThreadRecord* record) {
  static const int kNice[3] = {-1, 0, 1};
  u32 index = record->priorityIndex < 3 ? record->priorityIndex : 1;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), kNice[index]) != 0) {
    CORE_LOG(LOG_ERROR, "SetThreadPriority() failed for '%s': %d", record->name, errno);
  }
}

}  // namespace

u32 CurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<u32>(syscall(SYS_gettid));
  return t_threadId;
}

void SetThreadName(ThreadHandle handle, const char* name) {
  if (!name || !name[0]) return;
  char shortName[16];
  size_t n = strnlen(name, 15);
  std::memcpy(shortName, name, n);
  shortName[n] = 0;
  pthread_setname_np(handle, shortName);
}

void* ThreadStartRoutine(void* argument) {
  ThreadRecord* record = static_cast<ThreadRecord*>(argument);
  CORE_CHECK(t_record == nullptr);
  t_record = record;
  t_recordForCrash = record;
  t_exitGuard.armed = true;
  {
    LockGuard<CriticalSection> guard(ListLock());
    BindLocked(record);
  }
  SetPriority(record);
  record->entry(record->argument);
  TempMemoryScope::ReleaseThreadMemory();
  t_record = nullptr;
  t_recordForCrash = nullptr;
  EndThread(record);
  return nullptr;
}

bool TryCreateNamedThread(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument, const char* name,
                          ThreadHandle* out) {
  CORE_CHECK(entry != nullptr && out != nullptr);
  LockGuard<CriticalSection> guard(ListLock());
  ThreadRecord* record = TakeRecord();
  record->flags &= static_cast<u8>(~ThreadRecord::kAttached);
  record->entry = entry;
  record->argument = argument;
  CopyName(record, name);
  record->priorityIndex = priorityIndex;

  pthread_attr_t attr;
  CORE_CHECK(pthread_attr_init(&attr) == 0);
  if (stackSize != 0) {
    if (stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) stackSize = static_cast<size_t>(PTHREAD_STACK_MIN);
    CORE_CHECK(pthread_attr_setstacksize(&attr, stackSize) == 0);
  }
  ThreadHandle handle{};
  int rc = pthread_create(&handle, &attr, &ThreadStartRoutine, record);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    ReleaseRecord(record);  // no thread will ever bind it
    return false;
  }
  // The priority is applied by the thread itself: Linux sets it per thread id, which only the
  // thread knows before it binds (it waits for this lock to do so).
  SetThreadName(handle, record->name);
  // The value may be an ended thread's, which the system reuses once that one was waited for: from now
  // on it names this thread only, so an older record kept for it cannot be found in this one's place.
  for (ThreadRecord* r = g_list.first; r; r = r->next)
    if (r != record && pthread_equal(r->handle, handle)) r->handle = ThreadHandle{};
  record->handle = handle;
  *out = handle;
  return true;
}

ThreadHandle CreateNamedThread(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument,
                               const char* name) {
  ThreadHandle handle{};
  CORE_CHECK(TryCreateNamedThread(stackSize, priorityIndex, entry, argument, name, &handle));
  return handle;
}

void WaitForThread(ThreadHandle handle) { CORE_CHECK(pthread_join(handle, nullptr) == 0); }

void CloseThreadHandle(ThreadHandle handle) { pthread_detach(handle); }

void NameThread(ThreadHandle handle, const char* name) {
  LockGuard<CriticalSection> guard(ListLock());
  ThreadRecord* record = FindByHandleLocked(handle);
  if (record) {
    record->flags = static_cast<u8>((record->flags | ThreadRecord::kNamedLater) & ~ThreadRecord::kOwnsHandle);
    record->handle = handle;
  } else {
    record = TakeRecord();
    record->handle = handle;
    // Another thread's id cannot be read from its pthread handle; it is filled when the thread binds.
    record->threadId = pthread_equal(handle, pthread_self()) ? CurrentThreadId() : 0;
    record->flags = ThreadRecord::kAttached | ThreadRecord::kNamedLater;
  }
  CopyName(record, name);
  SetThreadName(handle, record->name);
}

void ForgetThread(ThreadHandle handle) {
  LockGuard<CriticalSection> guard(ListLock());
  ThreadRecord* record = FindByHandleLocked(handle);
  if (!record || record == g_list.main) return;
  record->flags |= ThreadRecord::kForgotten;
  if (ShouldReleaseNow(record)) ReleaseRecord(record);
}

ThreadRecord* GetCurrentThreadRecord() {
  if (t_record) return t_record;
  const u32 tid = CurrentThreadId();
  const ThreadHandle self = pthread_self();
  LockGuard<CriticalSection> guard(ListLock());
  CORE_CHECK(t_record == nullptr);
  ThreadRecord* record = nullptr;
  for (ThreadRecord* r = g_list.first; r; r = r->next) {
    if (r->flags & ThreadRecord::kEnded) continue;  // thread ids are reused by the system
    if (r->threadId == tid || (r->threadId == 0 && pthread_equal(r->handle, self))) {
      record = r;
      break;
    }
  }
  if (!record) {
    record = TakeRecord();
    record->flags = ThreadRecord::kAttached | ThreadRecord::kOwnsHandle;
    record->handle = self;
    record->threadId = tid;
    SetThreadName(self, record->name);
  }
  BindLocked(record);
  t_record = record;
  t_recordForCrash = record;
  t_exitGuard.armed = true;
  return record;
}

void ThreadRecord::ForEach(void (*fn)(ThreadRecord&, void*), void* user) {
  LockGuard<CriticalSection> guard(ListLock());
  for (ThreadRecord* r = g_list.first; r; r = r->next) fn(*r, user);
}

ThreadRecord* ThreadRecord::FindByHandle(ThreadHandle handle) {
  LockGuard<CriticalSection> guard(ListLock());
  return FindByHandleLocked(handle);
}

namespace ThreadList {
void Startup(const char* mainThreadName) {
  LockGuard<CriticalSection> guard(ListLock());
  if (g_list.main) return;
  const u32 tid = CurrentThreadId();
  ThreadRecord* record = t_record;
  if (!record) {
    for (ThreadRecord* r = g_list.first; r; r = r->next)
      if (r->threadId == tid && !(r->flags & ThreadRecord::kEnded)) record = r;
  }
  if (!record) record = TakeRecord();
  // The main record is the first of the list, also when other threads asked for theirs earlier.
  if (record != g_list.first) {
    record->prev->next = record->next;
    if (record->next)
      record->next->prev = record->prev;
    else
      g_list.last = record->prev;
    record->prev = nullptr;
    record->next = g_list.first;
    g_list.first->prev = record;
    g_list.first = record;
  }
  record->handle = pthread_self();
  record->threadId = tid;
  record->flags = ThreadRecord::kBound | ThreadRecord::kOwnsHandle;
  record->priorityIndex = kThreadPriorityNormal;
  // The system name of the main thread is the process name: it stays, the record carries ours.
  CopyName(record, mainThreadName);
  g_list.main = record;
  t_record = record;
  t_recordForCrash = record;
  MainThreadId = tid;
}

ThreadRecord* MainRecord() {
  LockGuard<CriticalSection> guard(ListLock());
  return g_list.main;
}

u32 Count() {
  LockGuard<CriticalSection> guard(ListLock());
  return g_list.count;
}
}  // namespace ThreadList
