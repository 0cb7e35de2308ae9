// Robin Hood map against std::unordered_map: insert and find of one million 64-bit keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "Core/Containers/RobinHoodMap.h"

namespace {
constexpr size_t kKeys = 1000000;

// The fixed seed gives every run and both maps the same keys. Among a million random 64-bit values
// a duplicate is very unlikely.
const std::vector<u64>& Keys() {
  static const std::vector<u64> keys = [] {
    std::mt19937_64 rng(42);
    std::vector<u64> k(kKeys);
    for (u64& v : k) v = rng();
    return k;
  }();
  return keys;
}
// The same keys in another order, so that finds do not walk memory in insertion order.
const std::vector<u64>& Probes() {
  // Probes are a reordered copy of the inserted keys, so every lookup in the find benchmarks
  // succeeds and its result can be used without a null or end check.
  static const std::vector<u64> probes = [] {
    std::vector<u64> p = Keys();
    std::shuffle(p.begin(), p.end(), std::mt19937_64(7));
    return p;
  }();
  return probes;
}

void BM_RobinHoodInsert(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    // The map starts empty with no reserved space on each pass, so the time includes its growth
    // and its destruction. The peer below is treated the same way.
    RobinHoodMap<u64, u64> map;
    // The returned entry is used at once and not kept, since later inserts may move entries.
    for (u64 k : keys) map.FindOrInsert(k).entry->value = k;
    benchmark::DoNotOptimize(map.Size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsert(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    std::unordered_map<u64, u64> map;
    for (u64 k : keys) map[k] = k;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_RobinHoodFind(benchmark::State& state) {
  RobinHoodMap<u64, u64> map;
  for (u64 k : Keys()) map.FindOrInsert(k).entry->value = k;
  const auto& probes = Probes();
  for (auto _ : state) {
    u64 sum = 0;
    for (u64 k : probes) sum += map.Find(k)->value;
    // Using the sum keeps the compiler from dropping the lookups and forces each value to be read.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<u64, u64> map;
  for (u64 k : Keys()) map[k] = k;
  const auto& probes = Probes();
  for (auto _ : state) {
    u64 sum = 0;
    for (u64 k : probes) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Misses: keys that were never inserted.
void BM_RobinHoodFindMiss(benchmark::State& state) {
  RobinHoodMap<u64, u64> map;
  for (u64 k : Keys()) map.FindOrInsert(k).entry->value = k;
  const auto& probes = Probes();
  for (auto _ : state) {
    u64 found = 0;
    // Flipping every other bit maps distinct keys to distinct keys that still look random. The
    // chance that one of them was inserted is about a million in 2^64, so found is expected to
    // stay 0.
    for (u64 k : probes) found += map.Find(k ^ 0x5555555555555555ull) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapFindMiss(benchmark::State& state) {
  std::unordered_map<u64, u64> map;
  for (u64 k : Keys()) map[k] = k;
  const auto& probes = Probes();
  for (auto _ : state) {
    u64 found = 0;
    for (u64 k : probes) found += map.find(k ^ 0x5555555555555555ull) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
}  // namespace

// One pass handles a million keys, so a result in milliseconds reads directly as nanoseconds per
// key: 50 ms is 50 ns each.
BENCHMARK(BM_RobinHoodInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RobinHoodFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RobinHoodFindMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFindMiss)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
