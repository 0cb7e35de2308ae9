// The visibility cache under churn: a battle of 160 entities where 48 viewers each ask about 16
// targets every frame (30 frames a second, answers wanted no older than 0.5 s), and every second a
// tenth of the entities die and are replaced without a purge. Measured beside a peer in the same run:
// the same cache put back to refusing new pairs once full (the answer computed and returned, not
// stored), which the dead pairs drive to a ray for almost every request. The figure is the counter
// "rays/request" (goal: at most 0.1 after churn); the sight ray is a stand-in of fixed small cost.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/VisibilityCache.h"

namespace {

class ChurnWorld final : public VisibilityWorld {
 public:
  explicit ChurnWorld(u32 count) {
    for (u32 i = 0; i < count; ++i) alive.push_back(Spawn());
  }
  bool Describe(EntityHandle entity, SightSubject& out) override {
    if (entity >= subjects.size() || !living[entity]) return false;
    out = subjects[entity];
    return true;
  }
  u32 CastSightRay(EntityHandle, EntityHandle, const Vec3& from, const Vec3& to, u32, SightHit*) override {
    ++rays;
    benchmark::DoNotOptimize(from.x + to.x);
    return 0;
  }
  EntityHandle Spawn() {
    SightSubject s;
    s.layerMask = 1;
    s.sightPoint = Vec3(f32(subjects.size()), 0, 0);
    s.hasRelationship = true;
    s.relationshipGroup = i32(subjects.size() % 2);
    subjects.push_back(s);
    living.push_back(true);
    return EntityHandle(subjects.size() - 1);
  }
  // A tenth of the living entities die (never purged) and as many new ones appear.
  void Churn(std::mt19937& rng) {
    for (u32 i = 0; i < alive.size() / 10; ++i) {
      const u32 at = rng() % alive.size();
      living[alive[at]] = false;
      alive[at] = Spawn();
    }
  }
  std::vector<SightSubject> subjects;
  std::vector<bool> living;
  std::vector<EntityHandle> alive;
  u64 rays = 0;
};

// The behaviour of a cache that never makes room: once full, a new pair is answered by a scratch
// cache and forgotten.
struct RefusingCache {
  RefusingCache(ChurnWorld& world, const RelationshipTable* table) : kept(world, table), scratch(world, table) {}
  u32 CheckVisible(EntityHandle v, EntityHandle t, f32 maxAge, f64 now) {
    if (kept.Size() < VisibilityCache::kCapacity || kept.Find(v, t) >= 0) return kept.CheckVisible(v, t, maxAge, now);
    const u32 answer = scratch.CheckVisible(v, t, maxAge, now);
    scratch.Purge(v);
    return answer;
  }
  VisibilityCache kept, scratch;
};

template <typename Cache>
void RunBattle(benchmark::State& state) {
  constexpr u32 kEntities = 160, kViewers = 48, kTargets = 16, kFramesPerSecond = 30;
  RelationshipTable relationships;
  u64 requests = 0, rays = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ChurnWorld world(kEntities);
    Cache cache(world, &relationships);
    std::mt19937 rng(11);
    state.ResumeTiming();
    u64 frame = 0, measuredRays = 0, measuredRequests = 0;
    // Twenty seconds of battle; the last ten are counted, after the cache has seen churn.
    for (u32 second = 0; second < 20; ++second) {
      world.Churn(rng);
      for (u32 f = 0; f < kFramesPerSecond; ++f, ++frame) {
        const f64 now = f64(frame) / kFramesPerSecond;
        const u64 raysBefore = world.rays;
        for (u32 v = 0; v < kViewers; ++v) {
          for (u32 t = 0; t < kTargets; ++t) {
            const EntityHandle viewer = world.alive[v],
                               target = world.alive[kViewers + (v * 7 + t) % (kEntities - kViewers)];
            benchmark::DoNotOptimize(cache.CheckVisible(viewer, target, 0.5f, now));
          }
        }
        if (second >= 10) {
          measuredRays += world.rays - raysBefore;
          measuredRequests += kViewers * kTargets;
        }
      }
    }
    requests += measuredRequests;
    rays += measuredRays;
  }
  state.counters["rays/request"] = f64(rays) / f64(requests);
}

void BM_VisibilityCache_Evicting(benchmark::State& state) { RunBattle<VisibilityCache>(state); }
void BM_VisibilityCache_RefusingWhenFull(benchmark::State& state) { RunBattle<RefusingCache>(state); }

}  // namespace

BENCHMARK(BM_VisibilityCache_Evicting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibilityCache_RefusingWhenFull)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
