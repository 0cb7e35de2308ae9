// Global heap against mimalloc called directly and against the C library's allocator; pooled objects
// against the global heap. Each iteration allocates a batch of 64 blocks and frees them again, so that
// both the allocation and the free path are timed with some blocks live at once.
//
// Goal: allocate + free of 16..256 bytes, sized (GlobalHeapSizedFree, GlobalHeapSizedMixed) and unsized
// (GlobalHeapAllocFree, GlobalHeapMixed), also on four threads, at most 1.3x mimalloc called directly
// (MimallocDirect, MimallocMixed) in the same run. A free without the size reads it from the heap's
// chunk table; asking the allocator instead would cost MimallocUsableOnFree, and a size word in front
// of every block MimallocHeaderOnFree.
//
// The block cache with a shelf per thread (the transport's, here over mimalloc) beside mimalloc itself:
// ShelvedCacheMixed against MimallocMixed, on one thread and on four.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <type_traits>

#include "Core/Memory/BatchPool.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Memory/SizeClassCache.h"

// The C library's own allocator: Debian's mimalloc replaces malloc for the whole process once linked.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace {

constexpr int kBatch = 64;

template <class AllocFn, class FreeFn>
void RunBatches(benchmark::State& state, size_t size, AllocFn alloc, FreeFn free) {
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = alloc(size);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = kBatch; i-- > 0;) free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void GlobalHeapAllocFree(benchmark::State& state) {
  RunBatches(
      state, size_t(state.range(0)), [](size_t n) { return GlobalHeap::Alloc(n); },
      [](void* p) { GlobalHeap::Free(p); });
}
void GlobalHeapSizedFree(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  RunBatches(
      state, size, [](size_t n) { return GlobalHeap::Alloc(n); }, [size](void* p) { GlobalHeap::FreeSized(p, size); });
}
void GlobalHeapAllocSmall(benchmark::State& state) {
  RunBatches(
      state, size_t(state.range(0)), [](size_t n) { return GlobalHeap::AllocSmall(n); },
      [](void* p) { GlobalHeap::FreeSmall(p); });
}
void MimallocDirect(benchmark::State& state) {
  RunBatches(
      state, size_t(state.range(0)), [](size_t n) { return mi_malloc(n); }, [](void* p) { mi_free(p); });
}
// The floor of any accounting by usable size: the allocator asked for the size of every freed block.
void MimallocUsableOnFree(benchmark::State& state) {
  static size_t sum = 0;
  RunBatches(
      state, size_t(state.range(0)), [](size_t n) { return mi_malloc(n); },
      [](void* p) {
        sum += mi_usable_size(p);
        mi_free(p);
      });
  benchmark::DoNotOptimize(sum);
}
// What accounting by a size word in front of each block would cost (16 bytes more per block, which
// keeps the alignment): the size is read back on free instead of asking the allocator.
void MimallocHeaderOnFree(benchmark::State& state) {
  static size_t sum = 0;
  RunBatches(
      state, size_t(state.range(0)),
      [](size_t n) {
        auto* p = static_cast<size_t*>(mi_malloc(n + 16));
        *p = n;
        return static_cast<void*>(reinterpret_cast<char*>(p) + 16);
      },
      [](void* p) {
        char* block = static_cast<char*>(p) - 16;
        sum += *reinterpret_cast<size_t*>(block);
        mi_free(block);
      });
  benchmark::DoNotOptimize(sum);
}
void LibcMalloc(benchmark::State& state) {
  RunBatches(
      state, size_t(state.range(0)), [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
}

// Sizes 16..256 in steps of 16, cycling, as real traffic mixes classes.
template <class AllocFn, class FreeFn>
void RunMixed(benchmark::State& state, AllocFn alloc, FreeFn free) {
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = alloc(size_t(16 + (i & 15) * 16));
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = kBatch; i-- > 0;) {
      if constexpr (std::is_invocable_v<FreeFn, void*, size_t>)
        free(blocks[i], size_t(16 + (i & 15) * 16));
      else
        free(blocks[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void GlobalHeapMixed(benchmark::State& state) {
  RunMixed(
      state, [](size_t n) { return GlobalHeap::Alloc(n); }, [](void* p) { GlobalHeap::Free(p); });
}
void GlobalHeapSizedMixed(benchmark::State& state) {
  RunMixed(
      state, [](size_t n) { return GlobalHeap::Alloc(n); }, [](void* p, size_t n) { GlobalHeap::FreeSized(p, n); });
}
void MimallocMixed(benchmark::State& state) {
  RunMixed(
      state, [](size_t n) { return mi_malloc(n); }, [](void* p) { mi_free(p); });
}
void LibcMixed(benchmark::State& state) {
  RunMixed(
      state, [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
}

void* MiAlloc(size_t bytes) { return mi_malloc(bytes); }
void* MiRealloc(void* block, size_t bytes) { return mi_realloc(block, bytes); }
void MiFree(void* block) { mi_free(block); }
constinit SizeClassCache g_shelved(SizeClassCache::Heap{&MiAlloc, &MiRealloc, &MiFree}, true);

void ShelvedCacheMixed(benchmark::State& state) {
  RunMixed(
      state, [](size_t n) { return g_shelved.Allocate(n); }, [](void* p) { g_shelved.Free(p); });
}

// Pooled objects of 64 bytes.
void ObjectPool64(benchmark::State& state) {
  static ObjectPool pool("Bench/Pool64", 64);
  RunBatches(
      state, 64, [](size_t) { return pool.Allocate(); }, [](void* p) { pool.Free(p); });
}
void BatchPool64(benchmark::State& state) {
  static BatchPool pool(64);
  thread_local BatchPoolCache cache(&pool, "Bench/Batch64");
  RunBatches(
      state, 64, [](size_t) { return cache.Allocate(); }, [](void* p) { cache.Free(p); });
}
void GlobalHeap64(benchmark::State& state) {
  RunBatches(
      state, 64, [](size_t n) { return GlobalHeap::Alloc(n); }, [](void* p) { GlobalHeap::Free(p); });
}

}  // namespace

BENCHMARK(GlobalHeapAllocFree)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(GlobalHeapSizedFree)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(GlobalHeapAllocSmall)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(MimallocDirect)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(MimallocUsableOnFree)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(MimallocHeaderOnFree)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(LibcMalloc)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(GlobalHeapMixed);
BENCHMARK(GlobalHeapSizedMixed);
BENCHMARK(MimallocMixed);
BENCHMARK(LibcMixed);
BENCHMARK(GlobalHeapMixed)->Threads(4);
BENCHMARK(GlobalHeapSizedMixed)->Threads(4);
BENCHMARK(MimallocMixed)->Threads(4);
BENCHMARK(ShelvedCacheMixed);
BENCHMARK(ShelvedCacheMixed)->Threads(4);
BENCHMARK(ObjectPool64);
BENCHMARK(BatchPool64);
BENCHMARK(GlobalHeap64);

BENCHMARK_MAIN();
