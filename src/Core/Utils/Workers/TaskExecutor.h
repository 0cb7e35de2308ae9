// Executors of tasks: a task is handed over and runs later, or at once, on some thread.
//
// `QueuedWorkerThread` owns one named thread and a first-in, first-out queue; tasks run one at a time
// in the order posted, on the worker's thread and outside the queue's lock. Any thread may post; no
// post may start once destruction has begun, and the destructor runs every task posted before it.
//
// `LockedInlineExecutor` runs each task at once on the posting thread inside its critical section,
// which is re-entrant, so a task may post to the same executor. `GetLockedInlineExecutor` is the
// process-wide instance (made on first use, destroyed at exit).
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Utils/Workers/Task.h"

namespace Threading {
class Event;
}

class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;
  // Takes the task over; the caller's task object is left empty.
  virtual void Post(Task& task) = 0;
  void Post(Task&& task) { Post(static_cast<Task&>(task)); }
};

class QueuedWorkerThread final : public TaskExecutor {
 public:
  static constexpr size_t kStackSize = 131072;
  enum Command : i32 { kIdle = 0, kRun = 1, kStop = 2 };

  explicit QueuedWorkerThread(const char* name);
  ~QueuedWorkerThread() override;
  QueuedWorkerThread(const QueuedWorkerThread&) = delete;
  QueuedWorkerThread& operator=(const QueuedWorkerThread&) = delete;

  using TaskExecutor::Post;
  void Post(Task& task) override;
  void Enqueue(i32 command, Task& task);

  ThreadHandle Thread() const { return m_thread; }
  // Entries waiting (for tests and reports).
  u32 QueuedCount();

 private:
  struct Entry {
    Task task;
    i32 command = kIdle;
  };
  static void RunLoop(void* self);

  Entry* m_begin = nullptr;
  Entry* m_end = nullptr;
  Entry* m_capacity = nullptr;
  CriticalSection m_lock{500};
  Threading::Event* m_event = nullptr;
  ThreadHandle m_thread{};
};

class LockedInlineExecutor final : public TaskExecutor {
 public:
  using TaskExecutor::Post;
  void Post(Task& task) override;

 private:
  CriticalSection m_lock{500};
};

LockedInlineExecutor& GetLockedInlineExecutor();
