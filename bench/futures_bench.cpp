// Futures: the cost of a promise/future pair with a waiting continuation, of a chain of steps on a
// ready future, and of a result posted from another thread and drained by the completion step. The
// posting thread is started once: each iteration hands it a batch, so thread creation stays untimed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Futures/Future.h"
#include "Core/Futures/PromiseCompletion.h"
#include "Core/Futures/WhenAll.h"

namespace {

void BM_PromiseWithWaitingContinuation(benchmark::State& st) {
  CoreStartup();
  i64 sum = 0;
  for (auto _ : st) {
    ResultPromise p;
    p.GetFuture().Then([&sum](DictValue& v) { sum += v.AsInt(); });
    p.SetValue(DictValue::FromInt(1));
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PromiseWithWaitingContinuation);

void BM_ChainOfFourSteps(benchmark::State& st) {
  CoreStartup();
  for (auto _ : st) {
    Future<i64> f = MakeReadyValueFuture(i64(1))
                        .Then([](i64 v) { return v + 1; })
                        .Then([](i64 v) { return v * 2; })
                        .Then([](Result<i64>& r) { return Result<i64>::Ok(r.Value() + 3); })
                        .Then([](i64 v) { return MakeReadyValueFuture(v - 1); });
    benchmark::DoNotOptimize(f.GetResult().Value());
  }
}
BENCHMARK(BM_ChainOfFourSteps);

void BM_WhenAll(benchmark::State& st) {
  CoreStartup();
  const u32 n = static_cast<u32>(st.range(0));
  std::vector<PromiseWriter<int>> writers(n);
  for (auto _ : st) {
    Vector<Future<int>> inputs;
    for (u32 i = 0; i < n; ++i) {
      writers[i] = PromiseWriter<int>();
      inputs.PushBack(writers[i].GetFuture());
    }
    Future<ResultList<int>> all = WhenAll(std::move(inputs));
    for (u32 i = 0; i < n; ++i) writers[i].SetValue(static_cast<int>(i));
    benchmark::DoNotOptimize(all.GetResult().Value().Size());
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_WhenAll)->Arg(4)->Arg(64);

// One thread, started once, that runs each job handed to it; Run returns when the job is done.
class JobThread {
 public:
  JobThread() : m_thread([this] { Loop(); }) {}
  ~JobThread() {
    Run(nullptr, nullptr);
    m_thread.join();
  }
  // A null job ends the thread.
  void Run(void (*job)(void*), void* arg) {
    m_job = job;
    m_arg = arg;
    const u32 ticket = m_posted.load(std::memory_order_relaxed) + 1;
    m_posted.store(ticket, std::memory_order_release);
    m_posted.notify_one();
    for (u32 done; (done = m_done.load(std::memory_order_acquire)) != ticket;) m_done.wait(done);
  }

 private:
  void Loop() {
    for (u32 seen = 0;;) {
      m_posted.wait(seen, std::memory_order_acquire);
      seen = m_posted.load(std::memory_order_acquire);
      void (*job)(void*) = m_job;
      if (job) job(m_arg);
      m_done.store(seen, std::memory_order_release);
      m_done.notify_one();
      if (!job) return;
    }
  }

  void (*m_job)(void*) = nullptr;
  void* m_arg = nullptr;
  std::atomic<u32> m_posted{0};
  std::atomic<u32> m_done{0};
  std::thread m_thread;
};

// A worker posts a batch, the main thread's step completes it.
void BM_PostedFromWorkerAndDrained(benchmark::State& st) {
  CoreStartup();
  constexpr u32 kBatch = 256;
  i64 sum = 0;
  JobThread worker;
  std::vector<ResultPromise> writers(kBatch);
  for (auto _ : st) {
    for (auto& w : writers) {
      w = ResultPromise();
      w.GetFuture().Then([&sum](DictValue& v) { sum += v.AsInt(); });
    }
    worker.Run(
        [](void* arg) {
          for (auto& w : *static_cast<std::vector<ResultPromise>*>(arg)) {
            w.SetValue(DictValue::FromInt(1));
            w.Release();
          }
        },
        &writers);
    PromiseCompletion::Run();
  }
  benchmark::DoNotOptimize(sum);
  if (sum != i64(st.iterations()) * kBatch) st.SkipWithError("a posted result was lost");
  st.SetItemsProcessed(st.iterations() * kBatch);
}
// Two threads share the work: wall time is the measure.
BENCHMARK(BM_PostedFromWorkerAndDrained)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
