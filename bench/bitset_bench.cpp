// Iterating the set bits of the two-level bit set against std::vector<bool> and a plain u64 word scan,
// at 1% and 100% density over one million items. Read the figures as ratios within one run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Core/Containers/HierBitSet.h"

namespace {
// Each benchmark builds its bit pattern from the percentage it is given, loads it into its
// container before timing starts, then sums the indices of the set bits. The item rate counts all
// positions, set or not. The size is a multiple of 64, so the word scan has no partial last word.
constexpr u32 kItems = 1u << 20;

std::vector<bool> Pattern(u32 percent) {
  std::mt19937 rng(percent);
  std::vector<bool> bits(kItems);
  // The generator is seeded with the percentage, so the benchmarks see identical bits at equal
  // density.
  for (u32 i = 0; i < kItems; ++i) bits[i] = percent >= 100 || rng() % 100 < percent;
  return bits;
}

void BM_HierBitSetIterate(benchmark::State& state) {
  const std::vector<bool> pattern = Pattern(static_cast<u32>(state.range(0)));
  HierBitSet set(kItems, false);
  for (u32 i = 0; i < kItems; ++i)
    if (pattern[i]) set.Set(i);
  for (auto _ : state) {
    u64 sum = 0;
    set.ForEach([&](u32 i) { sum += i; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_VectorBoolIterate(benchmark::State& state) {
  const std::vector<bool> bits = Pattern(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    u64 sum = 0;
    for (u32 i = 0; i < kItems; ++i)
      if (bits[i]) sum += i;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_WordScanIterate(benchmark::State& state) {
  const std::vector<bool> pattern = Pattern(static_cast<u32>(state.range(0)));
  std::vector<u64> words(kItems / 64);
  for (u32 i = 0; i < kItems; ++i)
    if (pattern[i]) words[i >> 6] |= u64(1) << (i & 63);
  for (auto _ : state) {
    u64 sum = 0;
    for (u32 w = 0; w < words.size(); ++w) {
      u64 bits = words[w];
      while (bits) {
        // The word index supplies the high bits: word 2 with bit 5 set gives 128 | 5 = 133.
        sum += (w << 6) | static_cast<u32>(__builtin_ctzll(bits));
        // Clears the lowest set bit (1100 becomes 1000), so the loop runs once per set bit.
        bits &= bits - 1;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
}  // namespace

BENCHMARK(BM_HierBitSetIterate)->Arg(1)->Arg(100);
BENCHMARK(BM_VectorBoolIterate)->Arg(1)->Arg(100);
BENCHMARK(BM_WordScanIterate)->Arg(1)->Arg(100);

BENCHMARK_MAIN();
