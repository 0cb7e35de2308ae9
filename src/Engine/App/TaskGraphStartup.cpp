/*
 * Creates the program's task graph from the processors this process may use, and keeps the figures
 * so that they can be logged once a log is open.
 */
#include "Engine/App/TaskGraphStartup.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Threading/TaskGraph.h"

TaskGraphSizing CreateTaskGraph() {
  CORE_CHECK(g_taskGraph == nullptr);
  CpuTopology cpu;
  // A failed or empty query counts as one core with one logical processor, so the sizing below
  // never starts from zero.
  if (!CpuTopology::QueryUsable(cpu) || cpu.cores == 0) cpu.cores = cpu.logicalProcessors = 1;
  TaskGraphSizing sizing;
  sizing.cores = cpu.cores;
  sizing.logicalProcessors = cpu.logicalProcessors;
  TaskGraphSettings settings;
  settings.workerCount =
      TaskGraphWorkerCount(cpu.cores, cpu.logicalProcessors, CommandLine::HasArg("--enable-smt"), &sizing.computed);
  sizing.workers = TaskGraph::Create(settings)->WorkerCount();
  return sizing;
}

void DestroyTaskGraph() { TaskGraph::Destroy(); }

void ReportTaskGraph(const TaskGraphSizing& sizing) {
  // Zero workers means the sizing was never filled in; leaving here also keeps `workers - 1` below
  // from wrapping round.
  if (sizing.workers == 0) return;
  if (sizing.computed < 3)
    CORE_LOG(LOG_ERROR, "%d core CPU might not be enough for the game to function properly", sizing.computed);
  CORE_LOG(LOG_INFO, "Task graph: %u workers \"Worker 0\"..\"Worker %u\" (%u cores, %u logical processors usable)",
           sizing.workers, sizing.workers - 1, sizing.cores, sizing.logicalProcessors);
}
