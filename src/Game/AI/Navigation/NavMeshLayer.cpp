/*
 * Builds one agent kind's ground mesh and keeps it current. Geometry is rasterised into compressed
 * layers held by the tile cache, which turns each layer into a navigation mesh tile; layers can
 * also come ready-made from a stored set. The configuration has to be filled in before sizes are
 * computed or a tile is rasterised. Rebuilt tiles are noted in a changed list, which the partial
 * flood fill reads to restore the reachable flag and then empties. Tiles the flood did not reach
 * can afterwards be taken out of both mesh and cache.
 */
#include "Game/AI/Navigation/NavMeshLayer.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Game/AI/Navigation/NavBuildContext.h"
#include "Game/AI/Navigation/NavGenerationData.h"
#include "Game/AI/Navigation/NavLevelSource.h"
#include "Game/AI/Navigation/NavTileCacheAdapters.h"
#include "Game/AI/Navigation/NavMeshFile.h"

namespace {
// Half extents: the search for a flood seed covers 20 units along each axis, centred on the
// source.
constexpr f32 kFloodExtents[3] = {10.0f, 10.0f, 10.0f};

// The intervals are closed, so boxes that only share a face count as overlapping.
bool BoxesOverlap(const f32* amin, const f32* amax, const f32* bmin, const f32* bmax) {
  return amin[0] <= bmax[0] && amax[0] >= bmin[0] && amin[1] <= bmax[1] && amax[1] >= bmin[1] &&
         amin[2] <= bmax[2] && amax[2] >= bmin[2];
}

// Separating axes of an axis-aligned box against an oriented one: the six face axes (touching counts
// as overlapping).
bool AabbOverlapsOriented(const f32* bmin, const f32* bmax, const OrientedBox& box) {
  const Vec3 ac((bmin[0] + bmax[0]) * 0.5f, (bmin[1] + bmax[1]) * 0.5f, (bmin[2] + bmax[2]) * 0.5f);
  const Vec3 ah((bmax[0] - bmin[0]) * 0.5f, (bmax[1] - bmin[1]) * 0.5f, (bmax[2] - bmin[2]) * 0.5f);
  const Vec3 axes[3] = {box.rotation.Rotate(Vec3(1, 0, 0)), box.rotation.Rotate(Vec3(0, 1, 0)),
                        box.rotation.Rotate(Vec3(0, 0, 1))};
  const f32 bh[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
  const Vec3 d = box.centre - ac;
  // The nine edge-against-edge axes of a full test are left out. The result can therefore only err
  // towards overlap: two boxes that pass each other edge to edge may be reported as touching,
  // which costs a needless tile rebuild, not a missed one.
  for (u32 i = 0; i < 3; ++i) {  // world axes
    f32 r = 0.0f;
    // r is the oriented box's reach along world axis i. Half extents (2, 1, 1) yawed by 45 degrees
    // reach about 2 * 0.707 + 1 * 0.707 = 2.12 along x.
    for (u32 j = 0; j < 3; ++j) r += bh[j] * std::fabs((&axes[j].x)[i]);
    if (std::fabs((&d.x)[i]) > (&ah.x)[i] + r) return false;
  }
  for (u32 j = 0; j < 3; ++j) {  // the box's axes
    const f32 r = ah.x * std::fabs(axes[j].x) + ah.y * std::fabs(axes[j].y) + ah.z * std::fabs(axes[j].z);
    const f32 dist = std::fabs(d.x * axes[j].x + d.y * axes[j].y + d.z * axes[j].z);
    if (dist > bh[j] + r) return false;
  }
  return true;
}

// The tile must have a header. The flood fill grows the box by 10, the same reach as its seed
// search; matching mesh tiles with cache layers uses 0.01 to absorb small differences between the
// two boxes.
void TileBounds(const dtMeshTile* tile, f32* bmin, f32* bmax, f32 grow) {
  for (u32 i = 0; i < 3; ++i) {
    bmin[i] = tile->header->bmin[i] - grow;
    bmax[i] = tile->header->bmax[i] + grow;
  }
}
}  // namespace

NavMeshLayer::NavMeshLayer(i32 kind, NavMeshShared* shared) : m_kind(kind), m_shared(shared) {
  m_floodStack.Reserve(4096);
  m_changedTiles.Reserve(16);
}

NavMeshLayer::~NavMeshLayer() {
  ReleaseObjects();
  delete m_config;
}

// Cells times cell size gives world units. It is 0 until InitConfig has run, and QueueTilesInBox
// would then not widen its box.
f32 NavMeshLayer::AgentRadius() const {
  return m_config ? static_cast<f32>(m_config->walkableRadius) * m_config->cs : 0.0f;
}

// The process object is shared and is handed to the tile cache at Init, so the links are refreshed
// before tiles are built. Without a level source it keeps the links it has.
void NavMeshLayer::RebuildLinks() {
  if (!m_shared->source) return;
  Vector<NavTileCacheMeshProcess::GroundLink> ground;
  Vector<NavLinkRecord> air;
  m_shared->source->CollectLinks(ground, air);
  m_shared->process->Rebuild(ground, air);
}

// The query goes before the mesh it was initialised on. The configuration is left alone, which is
// why the destructor deletes it separately and why it survives a Reset.
void NavMeshLayer::ReleaseObjects() {
  if (m_query) dtFreeNavMeshQuery(m_query);
  if (m_navMesh) dtFreeNavMesh(m_navMesh);
  delete m_cache;
  m_query = nullptr;
  m_navMesh = nullptr;
  m_cache = nullptr;
}

// Drops the built objects and pending work but keeps m_config and m_revision. With the tile counts
// at 0, QueueTilesInBox ignores requests until the counts are computed again.
void NavMeshLayer::Reset() {
  m_shared->context->ResetAllTimers();
  ReleaseObjects();
  m_floodStack.Clear();
  m_changedTiles.Clear();
  m_tilesX = m_tilesZ = 0;
  m_rebuildQueue.clear();
  m_dirty = false;
  m_debugChanged = true;
}

void NavMeshLayer::InitConfig(const Vec3& boundsMin, const Vec3& boundsMax) {
  if (!m_config) m_config = new rcConfig();
  InitLocalConfig(*m_config, m_kind, boundsMin, boundsMax);
}

// Besides filling the two parameter records this sets m_tilesX and m_tilesZ, which the builds and
// the tile queue rely on. It returns false before touching them when the bounds are unusable or
// need too many slots.
bool NavMeshLayer::ComputeParams(const NavGenerationData& data, dtNavMeshParams& mesh, dtTileCacheParams& cache) {
  CORE_CHECK(m_config);
  const rcConfig& c = *m_config;
  if (!NavBoundsUsable(data.boundsMin, data.boundsMax)) return false;
  // The count is worked out in f64 first, so that bounds too large for the i32 arithmetic below
  // are refused before it runs. As an example, 1000 units at a cell size of 0.5 are 2000 cells;
  // with 64-cell tiles that is 31.25, rounded up to 32 a side, and 32 * 32 * 3 = 3072 slots.
  const f64 wx = std::floor((data.boundsMax.x - data.boundsMin.x) / c.cs + 0.5);
  const f64 wz = std::floor((data.boundsMax.z - data.boundsMin.z) / c.cs + 0.5);
  const f64 tx = std::ceil(wx / c.tileSize), tz = std::ceil(wz / c.tileSize);
  if (tx * tz * 3.0 > static_cast<f64>(kMaxSlots)) return false;
  NavTileCounts(c, data.boundsMin, data.boundsMax, m_tilesX, m_tilesZ);
  const i32 slots = m_tilesX * m_tilesZ * 3;
  std::memset(&cache, 0, sizeof cache);
  dtVcopy(cache.orig, c.bmin);
  cache.cs = c.cs;
  cache.ch = c.ch;
  cache.width = c.tileSize;
  cache.height = c.tileSize;
  // The configuration counts in cells, the cache parameters in world units. The loader compares
  // stored parameters exactly with the same products, so operand types and formulas have to stay
  // in step with MatchesTemplate.
  cache.walkableHeight = static_cast<f32>(c.walkableHeight) * c.ch;
  cache.walkableRadius = static_cast<f32>(c.walkableRadius) * c.cs;
  cache.walkableClimb = static_cast<f32>(c.walkableClimb) * c.ch;
  cache.maxSimplificationError = c.maxSimplificationError;
  cache.maxTiles = slots;
  cache.maxObstacles = kMaxObstacles;
  std::memset(&mesh, 0, sizeof mesh);
  // Mesh and cache share origin and tile size, so a tile coordinate names the same square in both.
  dtVcopy(mesh.orig, c.bmin);
  mesh.tileWidth = static_cast<f32>(c.tileSize) * c.cs;
  mesh.tileHeight = static_cast<f32>(c.tileSize) * c.cs;
  mesh.maxTiles = slots;
  mesh.maxPolys = kMaxPolysPerTile;
  return true;
}

// Allocates only what is missing, so a repeated call keeps the existing objects. They are not
// initialised here; each caller runs the init calls itself.
bool NavMeshLayer::AllocateNavData() {
  NavBuildContext* ctx = m_shared->context;
  if (!m_cache) m_cache = new NavTileCache();
  if (!m_navMesh && !(m_navMesh = dtAllocNavMesh())) {
    ctx->log(RC_LOG_ERROR, "AllocateNavData: Couldn't allocate navmesh.");
    return false;
  }
  if (!m_query && !(m_query = dtAllocNavMeshQuery())) {
    ctx->log(RC_LOG_ERROR, "AllocateNavData: Couldn't allocate navmesh query.");
    return false;
  }
  return true;
}

// Works in two passes: every location is rasterised into the cache first, and only then are mesh
// tiles built from the cached layers. A single tile that fails is logged or passed over; setup
// errors and a result without any layer fail the whole build.
bool NavMeshLayer::BuildRecastTileMeshes(NavGenerationData& data) {
  CORE_CHECK(m_config);
  NavBuildContext* ctx = m_shared->context;
  ctx->Start(NAV_TIMER_BUILD_TILE_MESHES);
  // With a reason, `text` is itself the format string and must hold exactly one %s; without one it
  // is printed literally. Each failing exit goes through here so that the timer is stopped.
  auto fail = [&](const char* text, dtStatus status, bool withReason) {
    if (withReason) {
      ctx->log(RC_LOG_ERROR, text, NavStatusDetailText(status));
    } else {
      ctx->log(RC_LOG_ERROR, "%s", text);
    }
    ctx->Stop(NAV_TIMER_BUILD_TILE_MESHES);
    return false;
  };
  dtNavMeshParams meshParams;
  dtTileCacheParams cacheParams;
  if (!ComputeParams(data, meshParams, cacheParams))
    return fail("BuildRecastTileMeshes: Navigation bounds are not usable.", 0, false);
  if (!AllocateNavData()) return fail("BuildRecastTileMeshes: Couldn't allocate navmesh data.", 0, false);
  RebuildLinks();
  dtStatus status = m_cache->Init(cacheParams, m_tilesX, m_tilesZ, m_shared->allocator, m_shared->compressor,
                                  m_shared->process);
  if (dtStatusFailed(status)) return fail("BuildRecastTileMeshes: Couldn't initialize tile cache. Reason: %s.", status, true);
  // A fresh mesh: what a previous build left goes.
  dtFreeNavMesh(m_navMesh);
  m_navMesh = dtAllocNavMesh();
  status = m_navMesh ? m_navMesh->init(&meshParams) : (DT_FAILURE | DT_OUT_OF_MEMORY);
  if (dtStatusFailed(status)) {
    // The query may still refer to the mesh freed above. Without it the lookups and flood fills,
    // which test m_query, return early.
    dtFreeNavMeshQuery(m_query);
    m_query = nullptr;
    return fail("BuildRecastTileMeshes: Couldn't initialize navmesh. Reason: %s.", status, true);
  }
  status = m_query->init(m_navMesh, kQueryNodes);
  if (dtStatusFailed(status)) return fail("BuildRecastTileMeshes: Couldn't initialize navmesh query. Reason: %s.", status, true);

  NavLayerData layers[kMaxLayers];
  for (i32 tz = 0; tz < m_tilesZ; ++tz) {
    for (i32 tx = 0; tx < m_tilesX; ++tx) {
      for (NavLayerData& l : layers) l = NavLayerData{};
      // False means that a body's navigation modifier does not keep it out of the tile. The
      // run-time rebuild passes true, so the same tile can differ after its first rebuild.
      const i32 n = RasterizeTileLayers(data, tx, tz, layers, false);
      for (i32 i = 0; i < n; ++i) {
        // On success the cache keeps the buffer. On failure it still belongs to this function and
        // has to be freed here; the build carries on with the next layer.
        status = m_cache->AddLayer(layers[i].data, layers[i].size, true, nullptr);
        if (dtStatusFailed(status)) {
          ctx->log(RC_LOG_ERROR, "BuildRecastTileMeshes: Couldn't add another tile. Reason: %s.", NavStatusDetailText(status));
          NavFree(layers[i].data);
        }
      }
      if (m_shared->source) m_shared->source->RefreshLoadingScreen();
    }
  }
  // Counted from the cache and not from the rasteriser, because layers that AddLayer refused were
  // only logged.
  u32 layerCount = 0;
  for (u32 i = 0; i < m_cache->SlotCount(); ++i) layerCount += m_cache->Slot(i).header ? 1 : 0;
  // A kind without a single layer has no mesh: that is a failure, not an empty success.
  if (layerCount == 0) return fail("BuildRecastTileMeshes: No tile was rasterized.", 0, false);
  NavLayerRef refs[kMaxLayers];
  for (i32 tz = 0; tz < m_tilesZ; ++tz) {
    for (i32 tx = 0; tx < m_tilesX; ++tx) {
      const i32 n = m_cache->LayersAt(tx, tz, refs, kMaxLayers);
      for (i32 i = 0; i < n; ++i) {
        // A failure ends this location only: its remaining layers are skipped and the next
        // location goes on.
        if (dtStatusFailed(m_cache->BuildNavMeshTile(refs[i], m_navMesh, nullptr, nullptr))) break;
      }
    }
  }
  m_debugChanged = true;
  ctx->Stop(NAV_TIMER_BUILD_TILE_MESHES);
  return true;
}

// Takes one tile from geometry to compressed layers: solid heightfield, filters, compact field,
// area marks, erosion, layer split, compression. `layers` needs room for kMaxLayers entries, and
// the buffers written there belong to the caller. A result of 0 stands for a failure as well as
// for a tile without layers. The scratch vectors in `data` are overwritten.
i32 NavMeshLayer::RasterizeTileLayers(NavGenerationData& data, i32 tx, i32 tz, NavLayerData* layers,
                                      bool respectModifiers) {
  CORE_CHECK(m_config);
  NavBuildContext* ctx = m_shared->context;
  const rcConfig& cfg = *m_config;
  f32 bmin[3], bmax[3];
  ComputeTileBox(data.boundsMin, data.boundsMax, cfg.cs, cfg.tileSize, cfg.borderSize, tx, tz, bmin, bmax);
  rcHeightfield* solid = rcAllocHeightfield();
  rcCompactHeightfield* chf = nullptr;
  rcHeightfieldLayerSet* lset = nullptr;
  i32 written = 0;
  // Every exit passes through here to free the Recast objects. A result of 0 also frees the layers
  // already compressed, so a failure on the third layer does not leave the caller with the first
  // two.
  auto finish = [&](i32 result) {
    rcFreeHeightField(solid);
    rcFreeCompactHeightfield(chf);
    rcFreeHeightfieldLayerSet(lset);
    if (result == 0) {
      for (i32 i = 0; i < written; ++i) {
        NavFree(layers[i].data);
        layers[i] = NavLayerData{};
      }
    }
    return result;
  };
  if (!solid || !rcCreateHeightfield(ctx, *solid, cfg.width, cfg.height, bmin, bmax, cfg.cs, cfg.ch)) {
    ctx->log(RC_LOG_ERROR, "RasterizeTileLayers: Couldn't create solid heightfield.");
    return finish(0);
  }
  // A landscape's footprint cannot be rasterised here; the terrain triangles stand for the ground in
  // both cases, so a level over a landscape still gets its mesh.
  CollectTerrainTriangles(m_shared->source ? m_shared->source->Terrain() : nullptr, bmin, bmax, data.terrainVertices,
                          data.terrainTriangles);
  const i32 terrainTris = static_cast<i32>(data.terrainTriangles.Size() / 3);
  if (terrainTris > 0) {
    ctx->Start(NAV_TIMER_RASTERIZE_LANDSCAPE);
    data.triangleAreas.Clear();
    // Areas start at 0 because rcMarkWalkableTriangles writes only the triangles that are flat
    // enough. Without the reset a steep triangle would keep the value of an earlier batch.
    data.triangleAreas.Resize(static_cast<u32>(terrainTris), 0);
    const i32 nv = static_cast<i32>(data.terrainVertices.Size() / 3);
    rcMarkWalkableTriangles(ctx, cfg.walkableSlopeAngle, data.terrainVertices.Data(), nv, data.terrainTriangles.Data(),
                            terrainTris, data.triangleAreas.Data());
    const bool ok = rcRasterizeTriangles(ctx, data.terrainVertices.Data(), nv, data.terrainTriangles.Data(),
                                         data.triangleAreas.Data(), terrainTris, *solid, cfg.walkableClimb);
    ctx->Stop(NAV_TIMER_RASTERIZE_LANDSCAPE);
    if (!ok) {
      ctx->log(RC_LOG_ERROR, "RasterizeTileLayers[landscape]: Couldn't rasterize triangles.");
      return finish(0);
    }
  }
  // The level source appends to these vectors, so the bodies of the previous tile have to go
  // first.
  data.convexTriangles.Clear();
  data.convexVertices.Clear();
  data.convexParts.Clear();
  if (m_shared->source) {
    ctx->Start(NAV_TIMER_BUILD_CONVEX_HULLS);
    m_shared->source->CollectTileBodies(bmin, bmax, respectModifiers, m_kind, data);
    ctx->Stop(NAV_TIMER_BUILD_CONVEX_HULLS);
  }
  ctx->Start(NAV_TIMER_RASTERIZE_CONVEXES);
  // The parts lie back to back, and the indices of each count from its own first vertex. After a
  // part of 36 indices and 8 vertices the next one starts at index 36 and vertex 8. The offsets
  // advance for refused parts too.
  u32 firstIndex = 0, firstVertex = 0;
  for (const NavTriangleSpan& part : data.convexParts) {
    const i32 nt = static_cast<i32>(part.indexCount / 3);
    const i32 nv = static_cast<i32>(part.vertexCount);
    // A part reaching past the arrays ends the loop, since the offsets of the parts behind it
    // could not be relied on either.
    if (firstIndex + part.indexCount > data.convexTriangles.Size() ||
        firstVertex + part.vertexCount > data.convexVertices.Size())
      break;
    // The part's vertices as packed triples.
    data.terrainVertices.Clear();
    // terrainVertices is borrowed as scratch here, so this loop has to stay behind the terrain's
    // rasterisation.
    for (u32 v = 0; v < part.vertexCount; ++v) {
      const Vec3& p = data.convexVertices[firstVertex + v];
      data.terrainVertices.PushBack(p.x);
      data.terrainVertices.PushBack(p.y);
      data.terrainVertices.PushBack(p.z);
    }
    const i32* tris = reinterpret_cast<const i32*>(&data.convexTriangles[firstIndex]);
    data.triangleAreas.Clear();
    data.triangleAreas.Resize(static_cast<u32>(nt), 0);
    bool indicesOk = true;
    // One index beyond the part's own vertices refuses the whole part, because Recast looks
    // vertices up by index without a range check.
    for (u32 i = 0; i < part.indexCount; ++i) indicesOk &= data.convexTriangles[firstIndex + i] < part.vertexCount;
    if (nt > 0 && indicesOk) {
      rcMarkWalkableTriangles(ctx, cfg.walkableSlopeAngle, data.terrainVertices.Data(), nv, tris, nt,
                              data.triangleAreas.Data());
      if (!rcRasterizeTriangles(ctx, data.terrainVertices.Data(), nv, tris, data.triangleAreas.Data(), nt, *solid,
                                cfg.walkableClimb))
        ctx->log(RC_LOG_ERROR, "RasterizeTileLayers[convex]: Couldn't rasterize triangles.");
    }
    firstIndex += part.indexCount;
    firstVertex += part.vertexCount;
  }
  ctx->Stop(NAV_TIMER_RASTERIZE_CONVEXES);

  ctx->Start(NAV_TIMER_FILTER_LOW_OBSTACLES);
  // Has to run before the ledge filter. It makes spans walkable again that lie within a climb step
  // above walkable ground, and run later it could undo what the ledge filter took away.
  rcFilterLowHangingWalkableObstacles(ctx, cfg.walkableClimb, *solid);
  ctx->Stop(NAV_TIMER_FILTER_LOW_OBSTACLES);
  ctx->Start(NAV_TIMER_FILTER_WALKABLE);
  rcFilterLedgeSpans(ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(ctx, cfg.walkableHeight, *solid);
  ctx->Stop(NAV_TIMER_FILTER_WALKABLE);

  chf = rcAllocCompactHeightfield();
  if (!chf || !rcBuildCompactHeightfield(ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) {
    ctx->log(RC_LOG_ERROR, "RasterizeTileLayers: Couldn't build compact heightfield.");
    return finish(0);
  }
  u8 marked = 0;
  // The outlines are stored end to end, so this running vertex offset must move past skipped
  // volumes as well.
  u32 first = 0;
  for (u32 v = 0; v < data.VolumeCount(); ++v) {
    const u32 count = static_cast<u32>(data.volumeCounts[v]);
    const NavVolumeBounds& b = data.volumeBounds[v];
    // An outline is stored at the height of its top, so the y of its first vertex is the top of
    // the prism. With a top of 10 and a height of 4 the volume covers y from 6 to 10.
    const f32 top = data.volumeVertices[first * 3 + 1];
    const f32 vmin[3] = {b.min.x, top - data.volumeHeights[v], b.min.z};
    const f32 vmax[3] = {b.max.x, top, b.max.z};
    // Passing either box test only means the volume is tried; rcMarkConvexPolyArea then decides
    // span by span. It replaces the area of a walkable span, so where two volumes overlap the
    // later one wins.
    if (BoxesOverlap(vmin, vmax, bmin, bmax) || BoxesOverlap(&b.min.x, &b.max.x, bmin, bmax)) {
      rcMarkConvexPolyArea(ctx, &data.volumeVertices[first * 3], static_cast<int>(count), top - data.volumeHeights[v],
                           top, data.volumeAreas[v], *chf);
      // Collects the bits present in this tile, so that the spreading below handles only those.
      marked |= data.volumeAreas[v];
    }
    first += count;
  }
  u8 spread[3];
  i32 spreadCount = 0;
  // No-spawn ground is not in the list and keeps its exact outline. The three bits listed match
  // the size of `spread`.
  for (u8 bit : {NAV_AREA_WATER, NAV_AREA_HIGH_COST, NAV_AREA_FORBIDDEN}) {
    if (marked & bit) spread[spreadCount++] = bit;
  }
  if (chf->spanCount > 0 && spreadCount > 0) {
    // One distance byte per span and bit set: 5000 spans with two sets need 10000 bytes. The
    // vector is a member so that its storage is reused from tile to tile.
    m_distance.Resize(static_cast<u32>(chf->spanCount) * static_cast<u32>(spreadCount));
    SpreadAreas(ctx, cfg.walkableRadius, spread, spreadCount, *chf, m_distance.Data());
  }
  // Spreading and erosion use the same agent radius: marked ground grows by it, walkable ground
  // shrinks by it. Paths are planned for the agent's centre, and this accounts for the width of
  // its body.
  if (!rcErodeWalkableArea(ctx, cfg.walkableRadius, *chf)) {
    ctx->log(RC_LOG_ERROR, "RasterizeTileLayers: Couldn't erode walkable area.");
    return finish(0);
  }
  lset = rcAllocHeightfieldLayerSet();
  // The border is cut off here. Until this point its cells were needed so that filters, spreading
  // and erosion near the tile's edge could take account of the ground next door.
  if (!lset || !rcBuildHeightfieldLayers(ctx, *chf, cfg.borderSize, cfg.walkableHeight, *lset)) {
    ctx->log(RC_LOG_ERROR, "RasterizeTileLayers: Couldn't build heighfield layers.");
    return finish(0);
  }
  // Layers beyond kMaxLayers are dropped, as `layers` has no room for them.
  const i32 n = std::min(lset->nlayers, kMaxLayers);
  for (i32 i = 0; i < n; ++i) {
    const rcHeightfieldLayer& l = lset->layers[i];
    dtTileCacheLayerHeader header;
    std::memset(&header, 0, sizeof header);
    header.magic = DT_TILECACHE_MAGIC;
    header.version = DT_TILECACHE_VERSION;
    header.tx = tx;
    // The tile cache's second axis is the world's z, so ty takes tz, and miny and maxy below are
    // cell rows along z.
    header.ty = tz;
    header.tlayer = i;
    dtVcopy(header.bmin, l.bmin);
    dtVcopy(header.bmax, l.bmax);
    // The header keeps cell sizes in one byte, so a layer must not exceed 255 cells a side.
    header.width = static_cast<u8>(l.width);
    header.height = static_cast<u8>(l.height);
    header.minx = static_cast<u8>(l.minx);
    header.maxx = static_cast<u8>(l.maxx);
    header.miny = static_cast<u8>(l.miny);
    header.maxy = static_cast<u8>(l.maxy);
    header.hmin = static_cast<u16>(l.hmin);
    header.hmax = static_cast<u16>(l.hmax);
    u8* out = nullptr;
    int size = 0;
    const dtStatus status = dtBuildTileCacheLayer(m_shared->compressor, &header, l.heights, l.areas, l.cons, &out, &size);
    // One layer that cannot be compressed gives up the whole tile, and finish(0) frees the ones
    // before it.
    if (dtStatusFailed(status)) return finish(0);
    layers[written++] = NavLayerData{out, size};
  }
  return finish(written);
}

// Keeps one entry per changed tile. With A in the list, replacing A by B turns the entry into B;
// an unlisted pair appends B. When nothing was added the list stays as it is, even if it holds a
// tile that has gone, because the partial fill passes over refs that no longer resolve.
void NavMeshLayer::NoteChanged(dtTileRef replaced, dtTileRef added) {
  if (!added) return;
  for (dtTileRef& t : m_changedTiles) {
    if (t == replaced) {
      t = added;
      return;
    }
    if (t == added) return;
  }
  m_changedTiles.PushBack(added);
}

// Gathers a tile's input triangles into one mesh, without the slope marking or any of the filters.
// Modifiers are not honoured, as in the full build. The convex scratch in `data` is overwritten;
// the two output vectors are emptied even when there is no configuration.
bool NavMeshLayer::CollectTileTriangles(NavGenerationData& data, i32 tx, i32 tz, Vector<f32>& vertices,
                                        Vector<i32>& triangles) const {
  vertices.Clear();
  triangles.Clear();
  if (!m_config) return false;
  const rcConfig& cfg = *m_config;
  f32 bmin[3], bmax[3];
  ComputeTileBox(data.boundsMin, data.boundsMax, cfg.cs, cfg.tileSize, cfg.borderSize, tx, tz, bmin, bmax);
  // As the rasterisation: the terrain's triangles stand for the ground with or without a landscape.
  CollectTerrainTriangles(m_shared->source ? m_shared->source->Terrain() : nullptr, bmin, bmax, vertices, triangles);
  data.convexTriangles.Clear();
  data.convexVertices.Clear();
  data.convexParts.Clear();
  if (m_shared->source) m_shared->source->CollectTileBodies(bmin, bmax, false, m_kind, data);
  u32 firstIndex = 0, firstVertex = 0;
  for (const NavTriangleSpan& part : data.convexParts) {
    if (firstIndex + part.indexCount > data.convexTriangles.Size() ||
        firstVertex + part.vertexCount > data.convexVertices.Size())
      break;
    bool indicesOk = true;
    for (u32 i = 0; i < part.indexCount; ++i) indicesOk &= data.convexTriangles[firstIndex + i] < part.vertexCount;
    // A part the rasterisation refuses is left out here too.
    if (indicesOk) {
      // Shifts the part's own indices into the joint vertex list: with 100 vertices already there,
      // index 3 becomes 103.
      const i32 base = static_cast<i32>(vertices.Size() / 3);
      for (u32 v = 0; v < part.vertexCount; ++v) {
        const Vec3& p = data.convexVertices[firstVertex + v];
        vertices.PushBack(p.x);
        vertices.PushBack(p.y);
        vertices.PushBack(p.z);
      }
      // An incomplete last triangle is left out, just as the rasterisation's division by 3 does: 7
      // indices give 2 triangles.
      for (u32 i = 0; i + 2 < part.indexCount; i += 3)
        for (u32 k = 0; k < 3; ++k) triangles.PushBack(base + static_cast<i32>(data.convexTriangles[firstIndex + i + k]));
    }
    firstIndex += part.indexCount;
    firstVertex += part.vertexCount;
  }
  return true;
}

// Expects the location's old layers and mesh tiles to be gone already, as RebuildQueuedTiles
// arranges. Each new layer is added to the cache, linked with the obstacles standing on it, built
// into the mesh and noted as changed. A layer that fails is logged and the others continue.
void NavMeshLayer::RasterizeAndBuildSingleTile(NavGenerationData& data, i32 tx, i32 tz) {
  NavBuildContext* ctx = m_shared->context;
  NavLayerData layers[kMaxLayers];
  for (NavLayerData& l : layers) l = NavLayerData{};
  const i32 n = RasterizeTileLayers(data, tx, tz, layers, true);
  for (i32 i = 0; i < n; ++i) {
    NavLayerRef ref = 0;
    dtStatus status = m_cache->AddLayer(layers[i].data, layers[i].size, true, &ref);
    if (dtStatusFailed(status)) {
      ctx->log(RC_LOG_ERROR, "RasterizeAndBuildSingleTile: Couldn't add another tile. Reason: %s.",
               NavStatusDetailText(status));
      NavFree(layers[i].data);
      continue;
    }
    const NavCompressedLayer* layer = m_cache->LayerByRef(ref);
    f32 umin[3], umax[3];
    // A new layer has a new ref that no obstacle lists yet. The obstacles within its used bounds
    // get it before BuildNavMeshTile runs, so their lists are complete when the tile is built.
    NavTileCache::UsedBounds(*layer->header, m_cache->Params().cs, umin, umax);
    u32 found[16];
    const i32 k = m_cache->QueryObstacles(umin, umax, found, 16);
    // An obstacle's list of touched layers has no cap: every layer built under it is marked.
    for (i32 j = 0; j < k; ++j) {
      NavObstacle& o = m_cache->ObstacleAt(found[j]);
      if (!o.touched.Contains(ref)) o.touched.PushBack(ref);
    }
    dtTileRef replaced = 0, added = 0;
    status = m_cache->BuildNavMeshTile(ref, m_navMesh, &replaced, &added);
    if (dtStatusFailed(status)) {
      ctx->log(RC_LOG_ERROR, "RasterizeAndBuildSingleTile: Couldn't build navmesh tile. Reason: %s.",
               NavStatusDetailText(status));
    }
    NoteChanged(replaced, added);
  }
}

// Prepares mesh, query and cache for layers that AddStoredLayer then supplies. The tile counts
// must be set beforehand, since they go into the cache's Init and neither parameter record carries
// them. `prefix` opens each log message so that the caller can be told apart.
bool NavMeshLayer::InitFromStored(const dtNavMeshParams& mesh, const dtTileCacheParams& cache, const char* prefix) {
  NavBuildContext* ctx = m_shared->context;
  if (!AllocateNavData()) {
    ctx->log(RC_LOG_ERROR, "%s: Couldn't allocate navmesh data.", prefix);
    return false;
  }
  dtFreeNavMesh(m_navMesh);
  m_navMesh = dtAllocNavMesh();
  dtStatus status = m_navMesh ? m_navMesh->init(&mesh) : (DT_FAILURE | DT_OUT_OF_MEMORY);
  if (dtStatusFailed(status)) {
    ctx->log(RC_LOG_ERROR, "%s: Couldn't initialize navmesh. Reason: %s.", prefix, NavStatusDetailText(status));
    return false;
  }
  status = m_query->init(m_navMesh, kQueryNodes);
  if (dtStatusFailed(status)) {
    ctx->log(RC_LOG_ERROR, "%s: Couldn't initialize navmesh query. Reason: %s.", prefix, NavStatusDetailText(status));
    // The mesh and query created so far stay in place after a failure; ReleaseObjects or the next
    // initialisation disposes of them.
    return false;
  }
  RebuildLinks();
  status = m_cache->Init(cache, m_tilesX, m_tilesZ, m_shared->allocator, m_shared->compressor, m_shared->process);
  if (dtStatusFailed(status)) {
    ctx->log(RC_LOG_ERROR, "%s: Couldn't initialize tile cache. Reason: %s.", prefix, NavStatusDetailText(status));
    return false;
  }
  return true;
}

bool NavMeshLayer::AddStoredLayer(const u8* data, i32 size, i32 index) {
  NavBuildContext* ctx = m_shared->context;
  // The cache keeps the buffer it is given, while `data` remains the caller's, so the layer is
  // copied. The copy is freed here only if the cache refuses it.
  u8* copy = static_cast<u8*>(NavAlloc(static_cast<size_t>(size), 0));
  std::memcpy(copy, data, static_cast<size_t>(size));
  NavLayerRef ref = 0;
  dtStatus status = m_cache->AddLayer(copy, size, true, &ref);
  if (dtStatusFailed(status)) {
    ctx->log(RC_LOG_ERROR, "Load: Couldn't add another tile. Reason: %s.", NavStatusDetailText(status));
    NavFree(copy);
    return false;
  }
  // A mesh tile that cannot be built is logged, but the result stays true: false means only that
  // the cache did not take the layer.
  status = m_cache->BuildNavMeshTile(ref, m_navMesh, nullptr, nullptr);
  if (dtStatusFailed(status))
    ctx->log(RC_LOG_ERROR, "Load: Couldn't build navmesh tile. Reason: %s.", NavStatusDetailText(status));
  // Refreshes at index 0, 128, 256 and so on, because doing it for each layer would slow the load.
  if (index % 128 == 0 && m_shared->source) m_shared->source->RefreshLoadingScreen();
  return true;
}

bool NavMeshLayer::PolyFlags(dtPolyRef ref, u16& flags) const {
  return dtStatusSucceed(m_navMesh->getPolyFlags(ref, &flags));
}

// Writes the whole flag word, so `flags` must be the polygon's current flags; anything missing
// from them would be cleared.
void NavMeshLayer::SetReachable(dtPolyRef ref, u16 flags) {
  m_navMesh->setPolyFlags(ref, static_cast<u16>(flags | NAV_POLY_REACHABLE));
}

// A zero or outdated ref gives false, since getPolyFlags checks the ref before it reads the
// polygon.
bool NavMeshLayer::IsReachable(dtPolyRef ref) const {
  u16 flags = 0;
  return m_navMesh && PolyFlags(ref, flags) && (flags & NAV_POLY_REACHABLE);
}

// Looks at up to 128 polygons around the point and returns the one with the smallest measure, or 0
// when there is none. On a tie the first one found stays.
dtPolyRef NavMeshLayer::NearestFloodPolygon(const f32* point) const {
  if (!m_query || !m_navMesh) return 0;
  // Detour's default filter accepts a polygon as soon as it has any flag set, so ground not yet
  // marked reachable is found too.
  dtQueryFilter filter;
  dtPolyRef polys[128];
  int count = 0;
  if (dtStatusFailed(m_query->queryPolygons(point, kFloodExtents, &filter, polys, &count, 128))) return 0;
  dtPolyRef best = 0;
  f32 bestMeasure = 3.4028235e38f;
  for (int i = 0; i < count; ++i) {
    f32 closest[3];
    bool over = false;
    if (dtStatusFailed(m_query->closestPointOnPoly(polys[i], point, closest, &over))) continue;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    m_navMesh->getTileAndPolyByRefUnsafe(polys[i], &tile, &poly);
    const f32 dy = closest[1] - point[1];
    f32 measure;
    if (over) {
      // Over a polygon only the height beyond the climb counts: 3 units above with a climb of 2
      // measures 1, and anything within the climb measures 0. Beside a polygon it is the squared
      // distance with height weighted three times: 1 across and 1 up measures 1 + 3 = 4.
      const f32 d = std::fabs(dy) - tile->header->walkableClimb;
      measure = d > 0.0f ? d * d : 0.0f;
    } else {
      const f32 dx = closest[0] - point[0], dz = closest[2] - point[2];
      measure = dx * dx + 3.0f * dy * dy + dz * dz;
    }
    if (measure < bestMeasure) {
      bestMeasure = measure;
      best = polys[i];
    }
  }
  return best;
}

namespace {
// Applies the caller's check on top of the library filter and keeps the nearest polygon.
struct NavNearestPolyQuery final : dtPolyQuery {
  const dtNavMeshQuery* query;
  const NavFilterBase* base;
  const f32* point;
  // Factor on the squared height difference for polygons the point is not over. With 3 the measure
  // equals that of NearestFloodPolygon.
  f32 weight;
  f32 best = 3.4028235e38f;
  dtPolyRef ref = 0;
  f32 nearest[3] = {0, 0, 0};
  // When set, the equally near polygons are collected here.
  dtPolyRef* ties = nullptr;
  // Capacity of `ties`; further polygons that are equally near are dropped.
  i32 maxTies = 0;
  i32 tieCount = 0;

  NavNearestPolyQuery(const dtNavMeshQuery* q, const NavFilterBase* b, const f32* p, f32 w)
      : query(q), base(b), point(p), weight(w) {}

  // Detour hands the polygons over in batches, so the best result has to live in the object from
  // one call to the next.
  void process(const dtMeshTile* tile, dtPoly** polys, dtPolyRef* refs, int count) override {
    // The measures are squared distances, so the tolerance is squared as well.
    constexpr f32 kTie = (1.0f / 16384.0f) * (1.0f / 16384.0f);
    for (int i = 0; i < count; ++i) {
      if (base && !base->Passes(tile, polys[i])) continue;
      f32 closest[3];
      bool over = false;
      if (dtStatusFailed(query->closestPointOnPoly(refs[i], point, closest, &over))) continue;
      const f32 dy = closest[1] - point[1];
      f32 measure;
      if (over) {
        const f32 d = std::fabs(dy) - tile->header->walkableClimb;
        measure = d > 0.0f ? d * d : 0.0f;
      } else {
        const f32 dx = closest[0] - point[0], dz = closest[2] - point[2];
        measure = dx * dx + weight * dy * dy + dz * dz;
      }
      if (ties) {
        // A polygon nearer by more than the tolerance starts the list afresh; one within it joins.
        // Measures 4, 1, 1 leave the second and third polygon. Joining does not move `best`, so a
        // row of slightly differing polygons cannot drift away from the first. `nearest` is not
        // filled in this mode.
        if (measure < best - kTie || tieCount == 0) {
          tieCount = 0;
          ties[tieCount++] = refs[i];
          if (measure < best) best = measure;
          ref = refs[i];
        } else if (std::fabs(measure - best) <= kTie && tieCount < maxTies) {
          ties[tieCount++] = refs[i];
        }
        continue;
      }
      if (measure < best) {
        best = measure;
        ref = refs[i];
        dtVcopy(nearest, closest);
      }
    }
  }
};
}  // namespace

// The library filter is applied by Detour, `base` by the query object; a null `base` leaves the
// choice to the library filter alone. The result is 0 when nothing qualifies, and `nearest` is
// then left untouched.
dtPolyRef NavMeshLayer::NearestPolygon(const f32* point, const f32* halfExtents, const dtQueryFilter& filter,
                                       const NavFilterBase* base, f32 weight, f32* nearest) const {
  if (!m_query || !m_navMesh) return 0;
  NavNearestPolyQuery q(m_query, base, point, weight);
  if (dtStatusFailed(m_query->queryPolygons(point, halfExtents, &filter, &q))) return 0;
  if (q.ref && nearest) dtVcopy(nearest, q.nearest);
  return q.ref;
}

i32 NavMeshLayer::EquallyNearPolygons(const f32* point, const f32* halfExtents, const dtQueryFilter& filter,
                                      dtPolyRef* out, i32 max) const {
  if (!m_query || !m_navMesh || max <= 0) return 0;
  NavNearestPolyQuery q(m_query, nullptr, point, 3.0f);
  q.ties = out;
  q.maxTies = max;
  if (dtStatusFailed(m_query->queryPolygons(point, halfExtents, &filter, &q))) return 0;
  return q.tieCount;
}

// Clears the reachable flag everywhere and sets it again by following links from the polygon
// nearest to each source. Without sources the whole mesh ends up unreachable, so a later
// RemoveUnreachableTiles would find nothing to keep.
bool NavMeshLayer::FloodFill() {
  if (!m_navMesh || !m_query) return false;
  NavBuildContext* ctx = m_shared->context;
  ctx->Start(NAV_TIMER_FLOOD_FILL);
  // The const pointer matters: dtNavMesh offers getTile publicly only in its const form. The casts
  // further down are there for the same reason.
  const dtNavMesh* mesh = m_navMesh;
  for (i32 i = 0; i < mesh->getMaxTiles(); ++i) {
    const dtMeshTile* tile = mesh->getTile(i);
    if (!tile->header) continue;
    const dtPolyRef base = mesh->getPolyRefBase(tile);
    for (i32 p = 0; p < tile->header->polyCount; ++p) {
      // A polygon's ref is its tile's base ref with the polygon's index in the low bits.
      m_navMesh->setPolyFlags(base | static_cast<dtPolyRef>(p),
                              static_cast<u16>(tile->polys[p].flags & ~NAV_POLY_REACHABLE));
    }
  }
  m_floodStack.Clear();
  if (m_shared->floodSources) {
    for (const Vec3& source : *m_shared->floodSources) {
      const f32 point[3] = {source.x, source.y, source.z};
      const dtPolyRef start = NearestFloodPolygon(point);
      if (!start) {
        ctx->log(RC_LOG_ERROR, "FloodFill: Couldn't find nearest to '%f %f %f' polygon.", source.x, source.y, source.z);
        continue;
      }
      m_floodStack.PushBack(start);
      while (!m_floodStack.Empty()) {
        const dtPolyRef ref = m_floodStack.Back();
        m_floodStack.PopBack();
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly))) {
          ctx->log(RC_LOG_ERROR, "FloodFill: Couldn't get poly flags. ENavMeshType '%s'", NavMeshTypeText(m_kind));
          continue;
        }
        // A polygon can be pushed once for each link that leads to it. Skipping marked ones means
        // each is expanded once, which ends cycles and makes a second source in the same region
        // cheap.
        if (poly->flags & NAV_POLY_REACHABLE) continue;
        SetReachable(ref, poly->flags);
        for (u32 l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) m_floodStack.PushBack(tile->links[l].ref);
      }
    }
  }
  // The full fill has covered these tiles too, so a partial fill has nothing left to do for them.
  m_changedTiles.Clear();
  m_debugChanged = true;
  ctx->Stop(NAV_TIMER_FLOOD_FILL);
  if (m_shared->logTimers)
    ctx->log(RC_LOG_PROGRESS, "FloodFill: Finished in %fms", ctx->Accumulated(NAV_TIMER_FLOOD_FILL) * 1000.0);
  ctx->ClearAccumulated(NAV_TIMER_FLOOD_FILL);
  return true;
}

// Marks only what became reachable through the changed tiles, starting from sources near them and
// from reachable polygons next to them. It sets the flag and does not clear it, so ground
// elsewhere that a change has cut off keeps its mark until the next FloodFill.
bool NavMeshLayer::FloodFillPartial() {
  if (!m_navMesh || !m_query) return false;
  NavBuildContext* ctx = m_shared->context;
  ctx->Start(NAV_TIMER_FLOOD_FILL_PARTIAL);
  m_floodStack.Clear();
  const dtNavMesh* mesh = m_navMesh;
  if (!m_changedTiles.Empty()) m_debugChanged = true;
  if (m_shared->floodSources && !m_changedTiles.Empty()) {
    for (const Vec3& source : *m_shared->floodSources) {
      const f32 point[3] = {source.x, source.y, source.z};
      for (dtTileRef t : m_changedTiles) {
        const dtMeshTile* tile = mesh->getTileByRef(t);
        if (!tile || !tile->header) continue;
        f32 bmin[3], bmax[3];
        // Grown by the reach of the seed search: a source up to 10 units outside the tile may
        // still have its nearest polygon in it.
        TileBounds(tile, bmin, bmax, 10.0f);
        if (!(point[0] >= bmin[0] && point[0] <= bmax[0] && point[1] >= bmin[1] && point[1] <= bmax[1] &&
              point[2] >= bmin[2] && point[2] <= bmax[2]))
          continue;
        const dtPolyRef start = NearestFloodPolygon(point);
        if (start) {
          const dtMeshTile* st = nullptr;
          const dtPoly* sp = nullptr;
          if (dtStatusFailed(mesh->getTileAndPolyByRef(start, &st, &sp))) {
            ctx->log(RC_LOG_ERROR, "FloodFillPartial: Couldn't get poly flags.");
          } else if (m_changedTiles.Contains(mesh->getTileRef(st)) && !(sp->flags & NAV_POLY_REACHABLE)) {
            // The source seeds the fill only if its nearest polygon is unmarked and belongs to a
            // changed tile. It is marked right here, because the waves below mark neighbours and
            // not the entries they start from.
            SetReachable(start, sp->flags);
            m_floodStack.PushBack(start);
          }
        }
        // One changed tile near the source is enough. The seed search depends only on the point,
        // so trying the other tiles would find the same polygon again.
        break;
      }
    }
  }
  // Seeds on the border: reachable neighbours of a changed tile's unmarked polygons. A changed tile that
  // went meanwhile is passed over; the others still spread.
  for (dtTileRef t : m_changedTiles) {
    const dtMeshTile* tile = mesh->getTileByRef(t);
    if (!tile || !tile->header) continue;
    for (i32 p = 0; p < tile->header->polyCount; ++p) {
      const dtPoly& poly = tile->polys[p];
      if (poly.flags & NAV_POLY_REACHABLE) continue;
      for (u32 l = poly.firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
        const dtMeshTile* nt = nullptr;
        const dtPoly* np = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(tile->links[l].ref, &nt, &np))) {
          ctx->log(RC_LOG_ERROR, "FloodFillPartial: Couldn't get poly flags.");
          continue;
        }
        // The reachable neighbour is pushed, not the unmarked polygon. The mark then has to come
        // over the neighbour's own links, so a one-way link leading out of the changed tile does
        // not make the tile reachable.
        if (np->flags & NAV_POLY_REACHABLE) m_floodStack.PushBack(tile->links[l].ref);
      }
    }
  }
  for (;;) {
    // The fill runs in waves: the first n entries are the current wave, and whatever is pushed
    // meanwhile forms the next.
    const u32 n = m_floodStack.Size();
    if (n == 0) break;
    bool marked = false;
    for (u32 i = 0; i < n; ++i) {
      const dtMeshTile* tile = nullptr;
      const dtPoly* poly = nullptr;
      if (dtStatusFailed(mesh->getTileAndPolyByRef(m_floodStack[i], &tile, &poly))) continue;
      for (u32 l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
        const dtMeshTile* nt = nullptr;
        const dtPoly* np = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(tile->links[l].ref, &nt, &np))) {
          ctx->log(RC_LOG_ERROR, "FloodFillPartial: Couldn't get poly flags.");
          continue;
        }
        if (np->flags & NAV_POLY_REACHABLE) continue;
        SetReachable(tile->links[l].ref, np->flags);
        m_floodStack.PushBack(tile->links[l].ref);
        marked = true;
      }
    }
    // Moves the next wave to the front. With 3 entries handled and 2 pushed, entries 3 and 4 move
    // to 0 and 1, and the size drops from 5 to 2.
    for (u32 i = n; i < m_floodStack.Size(); ++i) m_floodStack[i - n] = m_floodStack[i];
    m_floodStack.Resize(m_floodStack.Size() - n);
    if (!marked) break;
  }
  m_floodStack.Clear();
  m_changedTiles.Clear();
  ctx->Stop(NAV_TIMER_FLOOD_FILL_PARTIAL);
  if (m_shared->logTimers)
    ctx->log(RC_LOG_PROGRESS, "FloodFillPartial: Finished in %fms", ctx->Accumulated(NAV_TIMER_FLOOD_FILL_PARTIAL) * 1000.0);
  ctx->ClearAccumulated(NAV_TIMER_FLOOD_FILL_PARTIAL);
  return true;
}

// Needs a flood fill beforehand, because a tile without a reachable polygon is removed. Mesh tiles
// and cache layers are paired by their boxes: first the clear pairs go, then those that become
// clear through earlier removals, and last the tiles that still match no layer or several. False
// means that some removal failed; the rest is still tried.
bool NavMeshLayer::RemoveUnreachableTiles() {
  if (!m_navMesh || !m_cache) return false;
  NavBuildContext* ctx = m_shared->context;
  ctx->Start(NAV_TIMER_REMOVE_UNREACHABLE_TILES);
  bool result = true;
  Vector<i32> unresolved;
  auto anyReachable = [](const dtMeshTile* tile) {
    for (i32 p = 0; p < tile->header->polyCount; ++p) {
      if (tile->polys[p].flags & NAV_POLY_REACHABLE) return true;
    }
    return false;
  };
  auto removeBoth = [&](i32 i, NavLayerRef layer) {
    const dtMeshTile* tile = static_cast<const dtNavMesh*>(m_navMesh)->getTile(i);
    dtStatus status = m_navMesh->removeTile(m_navMesh->getTileRef(tile), nullptr, nullptr);
    if (dtStatusFailed(status)) {
      ctx->log(RC_LOG_ERROR, "RemoveUnreachableTiles: Failed to remove tile from mesh: %d. Reason: %s", i,
               NavStatusDetailText(status));
      result = false;
    }
    status = m_cache->RemoveLayer(layer);
    if (dtStatusFailed(status)) {
      ctx->log(RC_LOG_ERROR, "RemoveUnreachableTiles: Failed to remove tile from cache: %d. Reason: %s.", i,
               NavStatusDetailText(status));
      result = false;
    }
    return true;
  };
  const dtNavMesh* mesh = m_navMesh;
  for (i32 i = 0; i < mesh->getMaxTiles(); ++i) {
    const dtMeshTile* tile = mesh->getTile(i);
    if (!tile->header || anyReachable(tile)) continue;
    f32 bmin[3], bmax[3];
    TileBounds(tile, bmin, bmax, 0.01f);
    // Room for two is enough to tell a single match from an ambiguous one.
    NavLayerRef found[2];
    const i32 n = m_cache->QueryLayers(bmin, bmax, found, 2);
    if (n == 1) {
      removeBoth(i, found[0]);
    } else {
      unresolved.PushBack(i);
    }
  }
  // Each removed layer can make another tile's match unique, so the list is swept until a round
  // removes nothing. If tile A overlaps layers a and b, and b goes with tile B, then A matches a
  // alone in a later step.
  for (bool removed = true; removed;) {
    removed = false;
    for (i32 i : unresolved) {
      const dtMeshTile* tile = mesh->getTile(i);
      if (!tile->header) continue;
      f32 bmin[3], bmax[3];
      TileBounds(tile, bmin, bmax, 0.01f);
      NavLayerRef found[2];
      if (m_cache->QueryLayers(bmin, bmax, found, 2) == 1) removed |= removeBoth(i, found[0]);
    }
  }
  for (i32 i : unresolved) {
    const dtMeshTile* tile = mesh->getTile(i);
    if (!tile->header) continue;
    f32 bmin[3], bmax[3];
    TileBounds(tile, bmin, bmax, 0.01f);
    NavLayerRef found[16];
    const i32 n = m_cache->QueryLayers(bmin, bmax, found, 16);
    f32 lmin[16][3], lmax[16][3];
    // Set for a layer that a tile outside the unresolved list overlaps; such a layer is kept, as
    // it may belong to that tile.
    bool markedLayer[16] = {};
    for (i32 k = 0; k < n; ++k) {
      const NavCompressedLayer* layer = m_cache->LayerByRef(found[k]);
      NavTileCache::UsedBounds(*layer->header, m_cache->Params().cs, lmin[k], lmax[k]);
      for (u32 a = 0; a < 3; ++a) {
        // Shrinks the layer's box to 99 percent about its centre, so that merely touching a
        // neighbour does not count as overlap: 0 to 32 becomes 0.16 to 31.84.
        const f32 c = (lmin[k][a] + lmax[k][a]) * 0.5f, h = (lmax[k][a] - lmin[k][a]) * 0.5f * 0.99f;
        lmin[k][a] = c - h;
        lmax[k][a] = c + h;
      }
    }
    for (i32 j = 0; j < mesh->getMaxTiles(); ++j) {
      const dtMeshTile* other = mesh->getTile(j);
      if (j == i || !other->header || unresolved.Contains(j)) continue;
      f32 omin[3], omax[3];
      TileBounds(other, omin, omax, 0.01f);
      bool all = true;
      for (i32 k = 0; k < n; ++k) {
        if (!markedLayer[k] && BoxesOverlap(lmin[k], lmax[k], omin, omax)) markedLayer[k] = true;
        all &= markedLayer[k];
      }
      if (all) break;
    }
    // The mesh tile goes only if none of its layers is kept. With no layer found at all this stays
    // true, and the tile is removed from the mesh alone.
    bool allRemoved = true;
    for (i32 k = 0; k < n; ++k) {
      if (markedLayer[k]) {
        allRemoved = false;
        continue;
      }
      const dtStatus status = m_cache->RemoveLayer(found[k]);
      if (dtStatusFailed(status)) {
        ctx->log(RC_LOG_ERROR, "RemoveUnreachableTiles: Failed to remove unreachable tile from cache. Reason: %s.",
                 NavStatusDetailText(status));
        result = false;
      }
    }
    if (allRemoved) {
      const dtStatus status = m_navMesh->removeTile(mesh->getTileRef(tile), nullptr, nullptr);
      if (dtStatusFailed(status)) {
        ctx->log(RC_LOG_ERROR, "RemoveUnreachableTiles: Failed to remove unreachable tile from mesh. Reason: %s.",
                 NavStatusDetailText(status));
        result = false;
      }
    }
  }
  m_debugChanged = true;
  ctx->Stop(NAV_TIMER_REMOVE_UNREACHABLE_TILES);
  return result;
}

// Queues every tile that the placed box touches, once each. Nothing is rebuilt here;
// RebuildQueuedTiles works the queue off in the order of arrival.
void NavMeshLayer::QueueTilesInBox(const Aabb& local, const Matrix4& placement) {
  if (!m_config || m_tilesX <= 0 || m_tilesZ <= 0) return;
  OrientedBox box = OrientedBox::FromAabbAndMatrix(local, placement);
  const f32 r = AgentRadius();
  // Spreading and erosion carry a change up to an agent radius beyond the box, so the tiles within
  // that distance have to be rebuilt too.
  box.halfExtents = box.halfExtents + Vec3(r, r, r);
  const Vec3 ax = box.rotation.Rotate(Vec3(1, 0, 0)), ay = box.rotation.Rotate(Vec3(0, 1, 0)),
             az = box.rotation.Rotate(Vec3(0, 0, 1));
  const Vec3 h = box.halfExtents;
  // The half-width of the rotated box along world x, and below it along z, which gives the range
  // of tiles to test.
  const f32 ex = std::fabs(ax.x) * h.x + std::fabs(ay.x) * h.y + std::fabs(az.x) * h.z;
  const f32 ez = std::fabs(ax.z) * h.x + std::fabs(ay.z) * h.y + std::fabs(az.z) * h.z;
  const f32 tw = static_cast<f32>(m_config->tileSize) * m_config->cs;
  const f32 ox = m_config->bmin[0], oz = m_config->bmin[2];
  auto tileOf = [&](f32 v, f32 origin, i32 count) {
    const f32 t = std::floor((v - origin) / tw);
    // Written as a negated comparison so that NaN ends up at tile 0 together with negative values.
    // The upper limit is tested before the cast, which keeps huge values out of the conversion to
    // i32. With 32-unit tiles from -100, a position of -30 gives 70 / 32 = 2.19, tile 2.
    if (!(t >= 0.0f)) return 0;
    return t >= static_cast<f32>(count - 1) ? count - 1 : static_cast<i32>(t);
  };
  const i32 tx0 = tileOf(box.centre.x - ex, ox, m_tilesX), tx1 = tileOf(box.centre.x + ex, ox, m_tilesX);
  const i32 tz0 = tileOf(box.centre.z - ez, oz, m_tilesZ), tz1 = tileOf(box.centre.z + ez, oz, m_tilesZ);
  for (i32 tz = tz0; tz <= tz1; ++tz) {
    for (i32 tx = tx0; tx <= tx1; ++tx) {
      const f32 bmin[3] = {ox + tx * tw, m_config->bmin[1], oz + tz * tw};
      const f32 bmax[3] = {ox + (tx + 1) * tw, m_config->bmax[1], oz + (tz + 1) * tw};
      // Clamping can bring in an edge tile for a box that lies outside the grid, and the range
      // around a rotated box has corners it does not reach. Both are dropped here, as is a box
      // above or below the level's bounds.
      if (!AabbOverlapsOriented(bmin, bmax, box)) continue;
      const NavTileCoord c{tx, tz};
      if (std::find(m_rebuildQueue.begin(), m_rebuildQueue.end(), c) == m_rebuildQueue.end()) m_rebuildQueue.push_back(c);
    }
  }
}

// Rebuilds the first queued tile, or with `all` the whole queue after the level's modifiers have
// added theirs. False means there was nothing to rebuild or no mesh to work on. The flood fill is
// not run here: the rebuilt tiles wait in m_changedTiles for the next one.
bool NavMeshLayer::RebuildQueuedTiles(bool all, NavGenerationData* data) {
  if (!m_cache || !m_navMesh || !data) return false;
  if (all && m_shared->source) m_shared->source->QueueModifierTiles(m_kind, *this);
  if (m_rebuildQueue.empty()) return false;
  do {
    const NavTileCoord c = m_rebuildQueue.front();
    NavLayerRef refs[kMaxLayers];
    const i32 n = m_cache->LayersAt(c.x, c.z, refs, kMaxLayers);
    for (i32 i = 0; i < n; ++i) {
      m_cache->RemoveLayer(refs[i]);
      // Obstacles list the layers they touch by ref. The removed layer is taken out of those
      // lists, and RasterizeAndBuildSingleTile enters its successors.
      for (u32 o = 0; o < m_cache->ObstacleSlotCount(); ++o) {
        NavObstacle& ob = m_cache->ObstacleAt(o);
        if (ob.state == NAV_OBSTACLE_EMPTY) continue;
        const u32 at = ob.touched.IndexOf(refs[i]);
        if (at != Vector<NavLayerRef>::kNotFound) ob.touched.EraseAt(at);
      }
    }
    // Every navigation tile of the location goes, so a rebuild with fewer layers leaves none stale.
    dtTileRef stale[kMaxLayers];
    const dtMeshTile* tiles[kMaxLayers];
    const i32 m = static_cast<const dtNavMesh*>(m_navMesh)->getTilesAt(c.x, c.z, tiles, kMaxLayers);
    // The refs are taken before the removal, because removeTile changes a tile's salt and a ref
    // read afterwards would not match the one in the changed list.
    for (i32 i = 0; i < m; ++i) stale[i] = m_navMesh->getTileRef(tiles[i]);
    for (i32 i = 0; i < m; ++i) {
      m_navMesh->removeTile(stale[i], nullptr, nullptr);
      // The old tile is gone before the new one is built, so NoteChanged gets no replaced ref to
      // swap; the old entry has to be dropped here.
      const u32 at = m_changedTiles.IndexOf(stale[i]);
      if (at != Vector<dtTileRef>::kNotFound) m_changedTiles.EraseAt(at);
    }
    RasterizeAndBuildSingleTile(*data, c.x, c.z);
    m_debugChanged = true;
    m_rebuildQueue.pop_front();
  } while (all && !m_rebuildQueue.empty());
  return true;
}

// A full update works until the cache has nothing waiting and then floods the whole mesh.
// Otherwise one step is done per call, and the partial flood runs only once the cache is up to
// date and m_dirty is set, so a series of changes shares a single flood. False means that the mesh
// is missing or the flood failed.
bool NavMeshLayer::UpdateTileCache(bool full) {
  if (!m_cache || !m_navMesh) return false;
  NavBuildContext* ctx = m_shared->context;
  ctx->Start(NAV_TIMER_UPDATE_TILE_CACHE);
  bool upToDate = false;
  if (full) {
    // Bounded by the work waiting: each call settles requests and rebuilds one tile.
    for (u32 guard = 0; !upToDate && guard < NavTileCache::kMaxRequests + NavTileCache::kMaxUpdates + 2 +
                                                   m_cache->SlotCount() * 2;
         ++guard) {
      // The status is not looked at: the loop ends when the cache reports that it is up to date,
      // or at the guard if it does not.
      dtTileRef replaced = 0, added = 0;
      m_cache->Update(m_navMesh, &upToDate, &replaced, &added);
      NoteChanged(replaced, added);
    }
  } else {
    dtTileRef replaced = 0, added = 0;
    const dtStatus status = m_cache->Update(m_navMesh, &upToDate, &replaced, &added);
    if (dtStatusSucceed(status) && added) NoteChanged(replaced, added);
    m_debugChanged = m_debugChanged || added != 0 || replaced != 0;
  }
  ctx->Stop(NAV_TIMER_UPDATE_TILE_CACHE);
  bool ok = true;
  if (full || (m_dirty && upToDate)) {
    if (m_shared->logTimers)
      ctx->log(RC_LOG_PROGRESS, "UpdateTileCache: Tiles updated in %fms", ctx->Accumulated(NAV_TIMER_UPDATE_TILE_CACHE) * 1000.0);
    if (!(full ? FloodFill() : FloodFillPartial())) {
      ctx->log(RC_LOG_ERROR, "UpdateTileCache: Flood-fill algorithm failed.");
      ok = false;
    }
    // Counted up after a failed flood as well, since tiles may have changed before it.
    ++m_revision;
    m_debugChanged = true;
    m_dirty = false;
  }
  // Cleared on every call, so a logged time covers only the call that logs it and not the quiet
  // steps before.
  ctx->ClearAccumulated(NAV_TIMER_UPDATE_TILE_CACHE);
  return ok;
}
