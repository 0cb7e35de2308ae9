#include "Core/Utils/Workers/TaskExecutor.h"

#include <new>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Threading/ThreadEvent.h"

QueuedWorkerThread::QueuedWorkerThread(const char* name) {
  m_event = Threading::Event::Acquire(0);
  m_thread = CreateNamedThread(kStackSize, kThreadPriorityNormal, &QueuedWorkerThread::RunLoop, this, name);
}

QueuedWorkerThread::~QueuedWorkerThread() {
  Task none;
  Enqueue(kStop, none);  // an ordinary entry: everything posted earlier runs first
  WaitForThread(m_thread);
  CORE_CHECK(m_begin == m_end);
  Threading::Event::Release(m_event);
  if (m_begin) GlobalHeap::Free(m_begin);
  m_begin = m_end = m_capacity = nullptr;
}

void QueuedWorkerThread::Post(Task& task) { Enqueue(kRun, task); }

void QueuedWorkerThread::Enqueue(i32 command, Task& task) {
  LockGuard<CriticalSection> guard(m_lock);
  if (m_end == m_capacity) {
    const size_t count = static_cast<size_t>(m_end - m_begin);
    const size_t grown = count ? count * 2 : 8;
    Entry* storage = static_cast<Entry*>(GlobalHeap::Alloc(grown * sizeof(Entry), alignof(Entry)));
    for (size_t i = 0; i < count; ++i) {
      ::new (&storage[i]) Entry{std::move(m_begin[i].task), m_begin[i].command};
      m_begin[i].~Entry();
    }
    if (m_begin) GlobalHeap::Free(m_begin);
    m_begin = storage;
    m_end = storage + count;
    m_capacity = storage + grown;
  }
  Entry* entry = ::new (m_end) Entry{};
  ++m_end;
  entry->task = std::move(task);
  entry->command = command;
  Threading::Event::Signal(m_event);
}

u32 QueuedWorkerThread::QueuedCount() {
  LockGuard<CriticalSection> guard(m_lock);
  return static_cast<u32>(m_end - m_begin);
}

void QueuedWorkerThread::RunLoop(void* arg) {
  QueuedWorkerThread* self = static_cast<QueuedWorkerThread*>(arg);
  bool stop = false;
  while (!stop) {
    Task task;
    i32 command = kIdle;
    {
      LockGuard<CriticalSection> guard(self->m_lock);
      if (self->m_begin != self->m_end) {
        task = std::move(self->m_begin->task);
        command = self->m_begin->command;
        // Keep the storage: shift the rest down one place, in order.
        for (Entry* e = self->m_begin; e + 1 < self->m_end; ++e) {
          e->task = std::move(e[1].task);
          e->command = e[1].command;
        }
        --self->m_end;
        self->m_end->~Entry();
      }
    }
    switch (command) {
      case kRun:
        // An empty task posted to run is a programming error: the invoker traps.
        task();
        break;
      case kStop: stop = true; break;
      default: Threading::Event::Wait(self->m_event); break;
    }
  }
}

void LockedInlineExecutor::Post(Task& task) {
  LockGuard<CriticalSection> guard(m_lock);
  Task local = std::move(task);
  local();
}

LockedInlineExecutor& GetLockedInlineExecutor() {
  static LockedInlineExecutor instance;
  return instance;
}
