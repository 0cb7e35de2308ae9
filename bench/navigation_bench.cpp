// The ground navigation mesh beside the navigation library's own pipeline on the same triangles: one
// tile rasterised into compressed layers (ours also marks the level's volumes and spreads their areas),
// and the frame's share of the tile-cache work, idle and with one queued tile (a frame is 16.7 ms).
#include <benchmark/benchmark.h>

#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include <cstring>

#include "Game/AI/NavTestLevel.h"
#include "Game/AI/Navigation.h"

namespace {
struct Fixture {
  navtest::NavTestLevel level;
  NavigationSystem nav;
  Fixture() {
    nav.SetLevelSource(&level);
    if (!nav.Generate()) std::abort();
  }
};
Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}
constexpr i32 kTx = 1, kTz = 1;

void BM_RasterizeTileLayers(benchmark::State& state) {
  Fixture& f = Shared();
  NavMeshLayer& layer = f.nav.Layer(NAVMESH_MEDIUM);
  NavLayerData out[NavMeshLayer::kMaxLayers];
  for (auto _ : state) {
    const i32 n = layer.RasterizeTileLayers(*f.nav.GenerationData(), kTx, kTz, out, false);
    for (i32 i = 0; i < n; ++i) NavFree(out[i].data);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_RasterizeTileLayers)->Unit(benchmark::kMicrosecond);

// The library's steps alone over the same terrain and body triangles of the tile.
void BM_LibraryTilePipeline(benchmark::State& state) {
  Fixture& f = Shared();
  const rcConfig cfg = *f.nav.Layer(NAVMESH_MEDIUM).Config();
  NavGenerationData& data = *f.nav.GenerationData();
  f32 bmin[3], bmax[3];
  ComputeTileBox(data.boundsMin, data.boundsMax, cfg.cs, cfg.tileSize, cfg.borderSize, kTx, kTz, bmin, bmax);
  Vector<f32> terrainVerts;
  Vector<i32> terrainTris;
  CollectTerrainTriangles(f.level.Terrain(), bmin, bmax, terrainVerts, terrainTris);
  NavGenerationData bodies;
  f.level.CollectTileBodies(bmin, bmax, false, 0, bodies);
  Vector<f32> bodyVerts;
  for (const Vec3& v : bodies.convexVertices) {
    bodyVerts.PushBack(v.x);
    bodyVerts.PushBack(v.y);
    bodyVerts.PushBack(v.z);
  }
  rcContext ctx(false);
  NavTileCacheCompressor compressor;
  Vector<u8> areas;
  for (auto _ : state) {
    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, bmin, bmax, cfg.cs, cfg.ch);
    const i32 nt = static_cast<i32>(terrainTris.Size() / 3);
    areas.Clear();
    areas.Resize(static_cast<u32>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, terrainVerts.Data(), static_cast<i32>(terrainVerts.Size() / 3),
                            terrainTris.Data(), nt, areas.Data());
    rcRasterizeTriangles(&ctx, terrainVerts.Data(), static_cast<i32>(terrainVerts.Size() / 3), terrainTris.Data(),
                         areas.Data(), nt, *hf, cfg.walkableClimb);
    u32 index = 0, vertex = 0;
    for (const NavTriangleSpan& p : bodies.convexParts) {
      const i32 pt = static_cast<i32>(p.indexCount / 3);
      areas.Clear();
      areas.Resize(static_cast<u32>(pt), 0);
      const i32* tris = reinterpret_cast<const i32*>(&bodies.convexTriangles[index]);
      rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, &bodyVerts[vertex * 3], static_cast<i32>(p.vertexCount),
                              tris, pt, areas.Data());
      rcRasterizeTriangles(&ctx, &bodyVerts[vertex * 3], static_cast<i32>(p.vertexCount), tris, areas.Data(), pt, *hf,
                           cfg.walkableClimb);
      index += p.indexCount;
      vertex += p.vertexCount;
    }
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
    rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
    rcHeightfieldLayerSet* lset = rcAllocHeightfieldLayerSet();
    rcBuildHeightfieldLayers(&ctx, *chf, cfg.borderSize, cfg.walkableHeight, *lset);
    for (i32 i = 0; i < lset->nlayers; ++i) {
      const rcHeightfieldLayer& l = lset->layers[i];
      dtTileCacheLayerHeader h;
      std::memset(&h, 0, sizeof h);
      h.magic = DT_TILECACHE_MAGIC;
      h.version = DT_TILECACHE_VERSION;
      h.width = static_cast<u8>(l.width);
      h.height = static_cast<u8>(l.height);
      h.maxx = static_cast<u8>(l.maxx);
      h.maxy = static_cast<u8>(l.maxy);
      u8* out = nullptr;
      int size = 0;
      dtBuildTileCacheLayer(&compressor, &h, l.heights, l.areas, l.cons, &out, &size);
      dtFree(out);
    }
    rcFreeHeightfieldLayerSet(lset);
    rcFreeCompactHeightfield(chf);
    rcFreeHeightField(hf);
  }
}
BENCHMARK(BM_LibraryTilePipeline)->Unit(benchmark::kMicrosecond);

// The frame's navigation step with nothing to do (goal: a small share of a 16.7 ms frame).
void BM_UpdateFrameIdle(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.nav.UpdateFrame();
}
BENCHMARK(BM_UpdateFrameIdle)->Unit(benchmark::kMicrosecond);

// The frame's step when a modifier queued one tile of each kind (goal: 3 ms of a 16.7 ms frame).
void BM_UpdateFrameOneQueuedTile(benchmark::State& state) {
  Fixture& f = Shared();
  const Aabb box{Vec3(-30, -1, -30), Vec3(-28, 1, -28)};
  for (auto _ : state) {
    state.PauseTiming();
    for (i32 k = 0; k < NAVMESH_TYPE_COUNT; ++k) f.nav.Layer(k).QueueTilesInBox(box, Matrix4::Identity());
    state.ResumeTiming();
    f.nav.UpdateFrame();
  }
}
BENCHMARK(BM_UpdateFrameOneQueuedTile)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
