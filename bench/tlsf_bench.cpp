// TLSF heap against the global heap on the same sizes. Each iteration allocates a batch of 64 blocks
// and frees them again (in reverse order, and in a shuffled order that makes the TLSF heap merge in
// both directions), so that the allocation and the free path are timed with blocks live at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/TlsfHeap.h"
#include "Core/Memory/VirtualMemory.h"

namespace {

constexpr int kBatch = 64;

// Large enough for 64 blocks of the largest size (128 KB, the texture streamer's chunk).
struct BenchHeap {
  BenchHeap() {
    VirtualMemoryRequest r;
    r.size = kBytes;
    heap.Create(VirtualMemory::Allocate(r), kBytes);
  }
  ~BenchHeap() { heap.Release(); }
  static constexpr u64 kBytes = 16u << 20;
  TlsfHeap heap{"Bench/Tlsf"};
};

const int* FreeOrder(bool shuffled) {
  static int reverse[kBatch], mixed[kBatch];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < kBatch; ++i) reverse[i] = mixed[i] = kBatch - 1 - i;
    std::shuffle(mixed, mixed + kBatch, std::mt19937(7));
    made = true;
  }
  return shuffled ? mixed : reverse;
}

template <class AllocFn, class FreeFn>
void RunBatches(benchmark::State& state, AllocFn alloc, FreeFn free) {
  const size_t size = size_t(state.range(0));
  const int* order = FreeOrder(state.range(1) != 0);
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = alloc(size);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < kBatch; ++i) free(blocks[order[i]]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void TlsfAllocFree(benchmark::State& state) {
  BenchHeap h;
  RunBatches(
      state, [&](size_t n) { return h.heap.Allocate(n); }, [&](void* p) { h.heap.Free(p); });
}

void GlobalHeapAllocFree(benchmark::State& state) {
  RunBatches(
      state, [](size_t n) { return GlobalHeap::Alloc(n); }, [](void* p) { GlobalHeap::Free(p); });
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int shuffled : {0, 1})
    for (int size : {64, 1024, 16384, 131072}) b->Args({size, shuffled});
  b->ArgNames({"size", "shuffled"});
}

BENCHMARK(TlsfAllocFree)->Apply(Sizes);
BENCHMARK(GlobalHeapAllocFree)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
