// The task graph of the program, sized from the processors this process may use.
//
// `CreateTaskGraph` runs once on the main thread before anything schedules work (the game
// application's constructor): physics, characters and the frame's physics step find their workers
// through `g_taskGraph` from then on. `DestroyTaskGraph` stops the workers at the end. The constructor
// runs before any log is open, so the sizing is reported later, by `ReportTaskGraph`.
#pragma once
#include "Core/Base/Types.h"

struct TaskGraphSizing {
  u32 cores = 0;              // usable physical cores
  u32 logicalProcessors = 0;  // usable logical processors
  i32 computed = 0;           // the count the workers come from (below 3: one worker)
  u32 workers = 0;
};

// A second graph is a broken invariant. "--enable-smt" counts logical processors instead of cores.
TaskGraphSizing CreateTaskGraph();
void DestroyTaskGraph();
// The ERROR line of a processor too small for the game, then the workers (INFO).
void ReportTaskGraph(const TaskGraphSizing& sizing);
