// Scene item containers: allocating items, and removing a selection of them through the deferred
// removal pass, beside a plain sparse set (dense vector, slot array with generations, a free list,
// immediate swap-removal) doing the same work. The removal cost should follow the number of selected
// items, not the container's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Engine/Renderer/SceneContainer.h"

namespace {

// The peer: what a minimal handle-and-dense-array container does.
class SparseSet {
 public:
  u64 Allocate() {
    u32 slot;
    if (!m_free.empty()) {
      slot = m_free.back();
      m_free.pop_back();
    } else {
      slot = static_cast<u32>(m_slots.size());
      m_slots.push_back({0, 0});
    }
    Slot& s = m_slots[slot];
    ++s.generation;
    s.dense = static_cast<u32>(m_dense.size());
    m_dense.push_back({slot, 0, 0.0f, {0, 0, 0, 0, 0, 0}});
    return (static_cast<u64>(s.generation) << 32) | slot;
  }
  void Remove(u64 h) {
    const u32 slot = static_cast<u32>(h);
    Slot& s = m_slots[slot];
    if (s.generation != static_cast<u32>(h >> 32)) return;
    const u32 d = s.dense;
    m_dense[d] = m_dense.back();
    m_slots[m_dense[d].slot].dense = d;
    m_dense.pop_back();
    ++s.generation;
    m_free.push_back(slot);
  }
  size_t Size() const { return m_dense.size(); }

 private:
  struct Slot {
    u32 dense, generation;
  };
  struct Item {
    u32 slot, flags;
    f32 viewDistSq;
    f32 box[6];
  };
  std::vector<Slot> m_slots;
  std::vector<Item> m_dense;
  std::vector<u32> m_free;
};

std::vector<u32> Picks(u32 n, u32 count) {
  std::vector<u32> all(n);
  for (u32 i = 0; i < n; ++i) all[i] = i;
  std::mt19937 rng(7);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(count);
  return all;
}

void BM_SceneContainerAllocate(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    SceneContainer c(SCENE_KIND_AABBS);
    for (u32 i = 0; i < n; ++i) benchmark::DoNotOptimize(c.AllocateOrGrow());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_SparseSetAllocate(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    SparseSet c;
    for (u32 i = 0; i < n; ++i) benchmark::DoNotOptimize(c.Allocate());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Items of a full container removed: range(1) per mille of range(0), then re-added.
void BM_SceneContainerRemoveSelected(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const u32 k = static_cast<u32>(state.range(0) * state.range(1) / 1000);
  SceneContainer c(SCENE_KIND_AABBS);
  std::vector<SceneItemHandle> handles(n);
  for (u32 i = 0; i < n; ++i) handles[i] = c.AllocateOrGrow();
  const std::vector<u32> picks = Picks(n, k);
  for (auto _ : state) {
    for (u32 p : picks) c.RemoveItem(handles[p]);
    c.RunRemovals();
    state.PauseTiming();
    for (u32 p : picks) handles[p] = c.AllocateOrGrow();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * k);
}
void BM_SparseSetRemoveSelected(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const u32 k = static_cast<u32>(state.range(0) * state.range(1) / 1000);
  SparseSet c;
  std::vector<u64> handles(n);
  for (u32 i = 0; i < n; ++i) handles[i] = c.Allocate();
  const std::vector<u32> picks = Picks(n, k);
  for (auto _ : state) {
    for (u32 p : picks) c.Remove(handles[p]);
    state.PauseTiming();
    for (u32 p : picks) handles[p] = c.Allocate();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * k);
}

BENCHMARK(BM_SceneContainerAllocate)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SparseSetAllocate)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SceneContainerRemoveSelected)->Args({10000, 10})->Args({100000, 10})->Args({100000, 100});
BENCHMARK(BM_SparseSetRemoveSelected)->Args({10000, 10})->Args({100000, 10})->Args({100000, 100});

}  // namespace

BENCHMARK_MAIN();
