#include "Core/Threading/TaskWorkerHooks.h"

#include <atomic>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

namespace {
TaskWorkerSlot g_slots[kTaskWorkerSlotCount];
}

void TaskWorkerStart(u32 n) {
  CORE_CHECK(n >= kFirstTaskWorkerNumber && n < kTaskWorkerSlotCount);
  char name[32];
  std::snprintf(name, sizeof(name), "Worker %u", n - kFirstTaskWorkerNumber);
  NameThread(pthread_self(), name);
  // Only this worker writes its slot; reports on other threads read it, hence the atomic stores.
  TaskWorkerSlot& slot = g_slots[n];
  std::atomic_ref<ThreadHandle>(slot.handle).store(pthread_self(), std::memory_order_relaxed);
  std::atomic_ref<u32>(slot.threadId).store(CurrentThreadId(), std::memory_order_release);
}

void TaskWorkerStop(u32 n) {
  CORE_CHECK(n >= kFirstTaskWorkerNumber && n < kTaskWorkerSlotCount);
  TaskWorkerSlot& slot = g_slots[n];
  CORE_CHECK(slot.threadId != 0);
  // Same rule as ForgetThread: released now unless the worker still holds it as its own.
  ForgetThread(slot.handle);
  std::atomic_ref<u32>(slot.threadId).store(0, std::memory_order_release);
  std::atomic_ref<ThreadHandle>(slot.handle).store(ThreadHandle{}, std::memory_order_relaxed);
  std::atomic_ref<u32>(slot.waitDepth).store(0, std::memory_order_relaxed);
}

u32 TaskWaitStart(u32 n) {
  CORE_CHECK(n < kTaskWorkerSlotCount);
  // Slot 0 is shared by every thread that never attached, so the depth is changed atomically.
  return std::atomic_ref<u32>(g_slots[n].waitDepth).fetch_add(1, std::memory_order_relaxed) + 1;
}

void TaskWaitStop(u32 n) {
  CORE_CHECK(n < kTaskWorkerSlotCount);
  u32 before = std::atomic_ref<u32>(g_slots[n].waitDepth).fetch_sub(1, std::memory_order_relaxed);
  CORE_CHECK(before > 0);
}

void TaskSuspendStart(u32 n) { CORE_CHECK(n < kTaskWorkerSlotCount); }
void TaskSuspendStop(u32 n) { CORE_CHECK(n < kTaskWorkerSlotCount); }

void* TaskSchedulerAlloc(size_t size) { return GlobalHeap::Alloc((size + 15) & ~size_t(15)); }
void TaskSchedulerFree(void* block) {
  if (block) GlobalHeap::Free(block);
}

TaskWorkerSlot GetTaskWorkerSlot(u32 n) {
  CORE_CHECK(n < kTaskWorkerSlotCount);
  TaskWorkerSlot& slot = g_slots[n];
  TaskWorkerSlot copy;
  copy.threadId = std::atomic_ref<u32>(slot.threadId).load(std::memory_order_acquire);
  copy.handle = std::atomic_ref<ThreadHandle>(slot.handle).load(std::memory_order_relaxed);
  copy.waitDepth = std::atomic_ref<u32>(slot.waitDepth).load(std::memory_order_relaxed);
  return copy;
}
