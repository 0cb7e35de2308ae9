// The flying bots' 3D mesh: the sector lookup through its grid beside a brute-force walk over every
// sector for the same points, and the segment test with a radius (the wall test of every sector
// crossed) beside the same segments with radius 0. "allocs/call" counts every operator new and every
// block of the global heap during the timed calls: the queries allocate nothing.
//
// The level: a cube of half size 768 m (smallest sectors 12 m, 128 per axis) with a field of pillars
// and floating blocks, flooded from one corner, giving tens of thousands of sectors of every size.
//
// Release build, pinned core, median of 5 on a busy machine: 1,024 lookups 277 us against 232 ms for
// the brute force (about 840 times faster). Median of 7 on a fully loaded machine: 512 segments with
// radius 6 in 428 us against 421 us with radius 0 (about 1.0 to 1.1 times over several runs; 3.0 to
// 3.3 times before the wall test skipped the faces its neighbours cover whole, 5.6 times before it
// gathered its cells); no allocation in either.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "CountingNew.h"
#include "Game/WorldEntities/NavMeshLevels.h"

namespace {
constexpr f32 kCube = 768.0f;

u64 Allocations() { return countingnew::Count() + GlobalMemoryHeap::Totals().allocCount; }

// A fixed sequence in [0, 1): the same points in every run.
struct Lcg {
  u32 s = 12345u;
  f32 Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<f32>(s >> 8) * (1.0f / 16777216.0f);
  }
};

struct Fixture {
  navtest::BoxLevel level;
  std::unique_ptr<NavMesh3d> mesh;
  std::vector<Vec3> points;               // lookup points anywhere in the cube
  std::vector<std::pair<Vec3, Vec3>> segments;  // free ends, up to 150 m apart
  Fixture() {
    Lcg r;
    for (u32 i = 0; i < 120; ++i) {
      const f32 x = (r.Next() * 2.0f - 1.0f) * 700.0f, z = (r.Next() * 2.0f - 1.0f) * 700.0f;
      const f32 w = 4.0f + r.Next() * 30.0f;
      if (i % 3 == 0) {
        const f32 y = (r.Next() * 2.0f - 1.0f) * 600.0f;
        level.solids.push_back(navtest::Box(x - w, y - w, z - w, x + w, y + w, z + w));
      } else {
        level.solids.push_back(navtest::Box(x - w, -kCube, z - w, x + w, -200.0f + r.Next() * 800.0f, z + w));
      }
    }
    level.sources.push_back(Vec3(-740, 700, -740));
    mesh = std::make_unique<NavMesh3d>();
    mesh->SetLevel(&level);
    if (!mesh->GenerateBlocking(kCube, false, nullptr) || !mesh->IsReady()) std::abort();
    for (u32 i = 0; i < 1024; ++i)
      points.push_back(Vec3((r.Next() * 2.0f - 1.0f) * kCube, (r.Next() * 2.0f - 1.0f) * kCube,
                            (r.Next() * 2.0f - 1.0f) * kCube));
    while (segments.size() < 512) {
      const Vec3 a((r.Next() * 2.0f - 1.0f) * 700.0f, (r.Next() * 2.0f - 1.0f) * 700.0f,
                   (r.Next() * 2.0f - 1.0f) * 700.0f);
      const Vec3 b = a + Vec3((r.Next() * 2.0f - 1.0f) * 150.0f, (r.Next() * 2.0f - 1.0f) * 150.0f,
                              (r.Next() * 2.0f - 1.0f) * 150.0f);
      if (mesh->FindContainingSector(a) >= 0 && mesh->FindContainingSector(b) >= 0) segments.emplace_back(a, b);
    }
  }
};
Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

Vec3 ClampInto(const Vec3& p, const Aabb& b) {
  return Vec3(std::fmin(std::fmax(p.x, b.min.x), b.max.x), std::fmin(std::fmax(p.y, b.min.y), b.max.y),
              std::fmin(std::fmax(p.z, b.min.z), b.max.z));
}

void Report(benchmark::State& state, u64 calls, u64 allocsBefore) {
  state.counters["allocs/call"] = calls ? static_cast<f64>(Allocations() - allocsBefore) / static_cast<f64>(calls) : 0.0;
  state.SetItemsProcessed(static_cast<i64>(calls));
}

void BM_FindNearestSector(benchmark::State& state) {
  Fixture& f = Shared();
  const Aabb& bounds = f.mesh->Bounds();
  u64 calls = 0, found = 0;
  const u64 before = Allocations();
  for (auto _ : state) {
    for (const Vec3& p : f.points) {
      const i32 s = f.mesh->FindNearestSector(ClampInto(p, bounds), nullptr, NavMesh3d::kUnlimited, 0);
      found += s >= 0;
      benchmark::DoNotOptimize(s);
    }
    calls += f.points.size();
  }
  Report(state, calls, before);
  state.counters["sectors"] = static_cast<f64>(f.mesh->Sectors().Size());
  state.counters["found"] = calls ? static_cast<f64>(found) / static_cast<f64>(calls) : 0.0;
}
BENCHMARK(BM_FindNearestSector)->Unit(benchmark::kMicrosecond);

// The peer: every sector's box, the one holding the point else the nearest.
void BM_BruteForceNearestSector(benchmark::State& state) {
  Fixture& f = Shared();
  const Aabb& bounds = f.mesh->Bounds();
  const u32 n = f.mesh->Sectors().Size();
  u64 calls = 0;
  for (auto _ : state) {
    for (const Vec3& p : f.points) {
      const Vec3 q = ClampInto(p, bounds);
      i32 best = -1;
      f32 bestSq = 3.4e38f;
      for (u32 s = 0; s < n; ++s) {
        const Aabb box = f.mesh->GetSectorBox(s);
        if (box.Contains(q)) {
          best = static_cast<i32>(s);
          break;
        }
        const f32 d = (q - ClampInto(q, box)).LengthSq();
        if (d <= bestSq) {
          bestSq = d;
          best = static_cast<i32>(s);
        }
      }
      benchmark::DoNotOptimize(best);
    }
    calls += f.points.size();
  }
  state.SetItemsProcessed(static_cast<i64>(calls));
}
BENCHMARK(BM_BruteForceNearestSector)->Unit(benchmark::kMillisecond);

void RaycastWith(benchmark::State& state, f32 radius) {
  Fixture& f = Shared();
  u64 calls = 0, blocked = 0;
  const u64 before = Allocations();
  for (auto _ : state) {
    for (const auto& [a, b] : f.segments) {
      const bool hit = f.mesh->Raycast(a, b, radius, 0);
      blocked += hit;
      benchmark::DoNotOptimize(hit);
    }
    calls += f.segments.size();
  }
  Report(state, calls, before);
  state.counters["blocked"] = calls ? static_cast<f64>(blocked) / static_cast<f64>(calls) : 0.0;
}
void BM_RaycastRadius6(benchmark::State& state) { RaycastWith(state, 6.0f); }
BENCHMARK(BM_RaycastRadius6)->Unit(benchmark::kMicrosecond);
// The peer: the same segments without the wall test.
void BM_RaycastRadius0(benchmark::State& state) { RaycastWith(state, 0.0f); }
BENCHMARK(BM_RaycastRadius0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
