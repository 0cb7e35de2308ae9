// Hooks that the task graph calls on its worker threads, and the worker slot table they keep.
//
// Rules: the slot table has 256 slots indexed by the task graph's thread number; worker threads use
// the numbers from kFirstTaskWorkerNumber upwards. A slot is written only by the thread that owns it
// (start, stop and wait hooks run on that thread), so the table takes no lock.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Threading/ThreadRecord.h"

constexpr u32 kTaskWorkerSlotCount = 256;
constexpr u32 kFirstTaskWorkerNumber = 21;

struct TaskWorkerSlot {
  ThreadHandle handle{};
  u32 threadId = 0;
  u32 waitDepth = 0;
};

// Stores the calling thread in slot n and names it "Worker %d" (n - kFirstTaskWorkerNumber).
void TaskWorkerStart(u32 n);
// Releases the worker's record (or marks it for release at the thread's end) and clears slot n.
void TaskWorkerStop(u32 n);
// Raises slot n's wait nesting depth and returns the new depth.
u32 TaskWaitStart(u32 n);
// Lowers slot n's wait nesting depth; below zero is a broken invariant.
void TaskWaitStop(u32 n);
void TaskSuspendStart(u32 n);
void TaskSuspendStop(u32 n);
// Memory for the scheduler: size rounded up to 16 bytes from the global heap.
void* TaskSchedulerAlloc(size_t size);
void TaskSchedulerFree(void* block);

// A copy of slot n (for reports and tests).
TaskWorkerSlot GetTaskWorkerSlot(u32 n);
