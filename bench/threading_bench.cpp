// Threading costs: graph events, worker-pool round trips and parallel loops, each beside a plain
// standard-library reference.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/WorkerPool.h"

namespace {

// Pairs each threading primitive with a reference that does comparable work using the standard
// library or a plain loop. The round trips keep one job in flight: the caller posts, sleeps until
// the worker answers, then posts again. The parallel loops split their work into numbered jobs,
// and the task object has to stay alive until the wait on it returns. Setup and teardown stand
// outside the timed loops, and the graph or the worker is shut down before each function returns.
void BM_GraphEventCreateRelease(benchmark::State& state) {
  for (auto _ : state) {
    GraphEvent* e = GraphEvent::Create(1);
    GraphEvent::AddPending(e, -1);
    GraphEvent::Release(e);
  }
}
BENCHMARK(BM_GraphEventCreateRelease);

// The floor for a counted object: one heap allocation, one atomic decrement and one free.
void BM_RefNewDeleteAtomic(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = new std::atomic<long>(1);
    benchmark::DoNotOptimize(p->fetch_sub(1));
    delete p;
  }
}
BENCHMARK(BM_RefNewDeleteAtomic);

// done must be set before the job is posted, as Run signals it from the worker.
struct PingJob : WorkerJob {
  Threading::Event* done = nullptr;
  void Run() override { Threading::Event::Signal(done); }
};

void BM_WorkerPoolRoundTrip(benchmark::State& state) {
  CoreStartup();
  WorkerPool::Start("BenchWorker", 1);
  PingJob job;
  job.done = Threading::Event::Acquire(0);
  for (auto _ : state) {
    WorkerPool::Post(0, &job);
    Threading::Event::Wait(job.done);
  }
  // The workers are stopped before the event is released, since their job signals it.
  WorkerPool::StopAll();
  Threading::Event::Release(job.done);
}
// Wall time is needed because the caller sleeps while the worker runs, and its CPU time would
// leave that out.
BENCHMARK(BM_WorkerPoolRoundTrip)->UseRealTime();

void BM_RefThreadRoundTrip(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int posted = 0, done = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      // The predicate is tested before sleeping, so a post made before the worker first waits is
      // still seen.
      cv.wait(lock, [&] { return posted > done || stop; });
      if (stop) return;
      ++done;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(m);
    ++posted;
    cv.notify_all();
    // Waiting gives up the mutex, which the worker needs to raise done.
    cv.wait(lock, [&] { return done == posted; });
  }
  {
    // Setting stop under the mutex keeps the worker from missing it between its test and its
    // sleep. The block ends before join, because the worker must take the mutex again to leave.
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  cv.notify_all();
  worker.join();
}
BENCHMARK(BM_RefThreadRoundTrip)->UseRealTime();

struct SumTask : ParallelForTask {
  const std::vector<u32>* data;
  std::atomic<u64> total{0};
  SumTask(const std::vector<u32>& d, u32 jobs) : ParallelForTask(jobs, 1), data(&d) {}
  void RunRange(u64 range, u32) override {
    // Here 4,194,304 elements over 256 jobs give 16,384 each. The size must divide evenly, as a
    // remainder would be left out of the sum.
    const u32 per = static_cast<u32>(data->size() / jobCount);
    u64 sum = 0;
    for (u32 j = RangeBegin(range); j < RangeEnd(range); ++j)
      for (u32 i = j * per; i < (j + 1) * per; ++i) sum += (*data)[i];
    // Adding once per range keeps the threads off the shared counter during the loop. Relaxed
    // order is enough for the addition itself, and the total is read only after Wait.
    total.fetch_add(sum, std::memory_order_relaxed);
  }
};

void BM_ParallelForSum(benchmark::State& state) {
  CoreStartup();
  TaskGraphSettings settings;
  settings.workerCount = static_cast<u32>(state.range(0));
  TaskGraph* graph = TaskGraph::Create(settings);
  std::vector<u32> data(1 << 22, 3);
  for (auto _ : state) {
    // A new task for each pass starts the total at zero again.
    SumTask task(data, 256);
    TaskGraph::ParallelFor(graph, &task, 0);
    TaskGraph::Wait(graph, &task, 0);
    benchmark::DoNotOptimize(task.total.load());
  }
  TaskGraph::Destroy();
}
BENCHMARK(BM_ParallelForSum)->Arg(1)->Arg(3)->UseRealTime();

void BM_RefSerialSum(benchmark::State& state) {
  std::vector<u32> data(1 << 22, 3);
  // The u64 start value makes accumulate add in 64 bits, as RunRange does.
  for (auto _ : state) benchmark::DoNotOptimize(std::accumulate(data.begin(), data.end(), u64(0)));
}
BENCHMARK(BM_RefSerialSum)->UseRealTime();

// A short loop like the on-foot characters' steps: 64 jobs of about a third of a microsecond of
// arithmetic each on their own data, with a gap of main-thread work between loops (as a physics step
// lies between two steps). Manual time: only the loops are timed. Arg 0 runs the jobs one after
// another on the calling thread (the reference), Arg 1 as ParallelFor and Wait, Arg 2 as ForkJoin,
// over 7 workers and the caller.
struct ShortJobs : ParallelForTask {
  static constexpr u32 kJobs = 64;
  // Sixteen f32 fill 64 bytes, so each job writes to its own cache line and neighbouring jobs do
  // not slow each other down.
  alignas(64) f32 values[kJobs][16] = {};
  ShortJobs() : ParallelForTask(kJobs, 1) {}
  static void Job(f32* v) {
    f32 x = v[0] + 1.0f;
    // Each step needs the result of the one before, so the steps cannot run side by side; x tends
    // towards 500 and stays finite.
    for (u32 i = 0; i < 200; ++i) x = x * 0.999f + 0.5f;
    v[0] = x;
  }
  void RunRange(u64 range, u32) override {
    for (u32 j = RangeBegin(range); j < RangeEnd(range); ++j) Job(values[j]);
  }
};

void BM_ShortLoopWithGaps(benchmark::State& state) {
  CoreStartup();
  TaskGraphSettings settings;
  settings.workerCount = 7;
  TaskGraph* graph = TaskGraph::Create(settings);
  const i64 mode = state.range(0);
  ShortJobs jobs;
  u64 gap = 1;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    f64 seconds = 0.0;
    for (u32 loop = 0; loop < 30; ++loop) {
      const Clock::time_point start = Clock::now();
      // The same task object is started 30 times per iteration, so its count is set again before
      // each start.
      jobs.pending.store(2, std::memory_order_relaxed);
      if (mode == 0) {
        for (u32 j = 0; j < ShortJobs::kJobs; ++j) ShortJobs::Job(jobs.values[j]);
      } else if (mode == 1) {
        TaskGraph::ParallelFor(graph, &jobs, 0);
        TaskGraph::Wait(graph, &jobs, 0);
      } else {
        TaskGraph::ForkJoin(graph, &jobs);
      }
      seconds += std::chrono::duration<f64>(Clock::now() - start).count();
      for (u32 i = 0; i < 40000; ++i) gap = gap * 6364136223846793005ull + 1442695040888963407ull;  // the gap
      benchmark::DoNotOptimize(gap);
    }
    // One reported iteration is the sum of 30 loops, or 1,920 jobs, without the gaps.
    state.SetIterationTime(seconds);
  }
  benchmark::DoNotOptimize(jobs.values[0][0]);
  TaskGraph::Destroy();
}
BENCHMARK(BM_ShortLoopWithGaps)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
