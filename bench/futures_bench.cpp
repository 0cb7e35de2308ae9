// Futures: the cost of a promise/future pair with a waiting continuation, of a chain of steps on a
// ready future, and of a result posted from another thread and drained by the completion step.
#include <benchmark/benchmark.h>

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

// A worker posts a batch, the main thread's step completes it.
void BM_PostedFromWorkerAndDrained(benchmark::State& st) {
  CoreStartup();
  constexpr u32 kBatch = 256;
  i64 sum = 0;
  for (auto _ : st) {
    std::vector<ResultPromise> writers(kBatch);
    for (auto& w : writers) w.GetFuture().Then([&sum](DictValue& v) { sum += v.AsInt(); });
    std::thread worker([&writers] {
      for (auto& w : writers) {
        w.SetValue(DictValue::FromInt(1));
        w.Release();
      }
    });
    worker.join();
    PromiseCompletion::Run();
  }
  benchmark::DoNotOptimize(sum);
  st.SetItemsProcessed(st.iterations() * kBatch);
}
BENCHMARK(BM_PostedFromWorkerAndDrained);

}  // namespace

BENCHMARK_MAIN();
