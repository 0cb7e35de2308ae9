// One kind of the ground navigation mesh ("Medium" or "Large"): its navigation mesh, query and tile
// cache, the build of every tile from the level's geometry, the reachability marks and the rebuild of
// tiles under changed modifiers and obstacles. The owner (NavigationSystem) holds one per kind and
// shares its context, adapters, flood sources, generation data and level source with both. An empty
// layer (nothing built) answers false from every operation. Main thread.
#pragma once
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <deque>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Game/AI/Navigation/NavQueryFilters.h"
#include "Game/AI/Navigation/NavTileCache.h"

class NavBuildContext;
class NavLevelSource;
class NavTileCacheAllocator;
class NavTileCacheCompressor;
class NavTileCacheMeshProcess;
struct NavGenerationData;

// What both layers share with their owner.
struct NavMeshShared {
  NavBuildContext* context = nullptr;
  NavTileCacheAllocator* allocator = nullptr;
  NavTileCacheCompressor* compressor = nullptr;
  NavTileCacheMeshProcess* process = nullptr;
  const Vector<Vec3>* floodSources = nullptr;
  NavLevelSource* source = nullptr;
  bool logTimers = false;
};

struct NavTileCoord {
  i32 x;
  i32 z;
  bool operator==(const NavTileCoord&) const = default;
};

// The buffers the route and point queries of one layer overwrite; a query's results are valid until
// the next query on the same layer.
struct NavQueryScratch {
  static constexpr i32 kMax = 512;
  dtPolyRef corridor[kMax];
  i32 corridorCount = 0;
  f32 corners[kMax * 3];
  u8 cornerFlags[kMax];
  dtPolyRef cornerRefs[kMax];
  i32 cornerCount = 0;
  dtPolyRef visited[kMax];
};

struct NavLayerData {
  u8* data = nullptr;
  i32 size = 0;
};

class NavMeshLayer {
 public:
  static constexpr i32 kMaxLayers = 32;
  static constexpr i32 kQueryNodes = 2048;
  static constexpr i32 kMaxObstacles = 256;
  static constexpr i32 kMaxPolysPerTile = 64;
  static constexpr u32 kMaxSlots = NavTileCache::kMaxSlots;

  NavMeshLayer(i32 kind, NavMeshShared* shared);
  ~NavMeshLayer();
  NavMeshLayer(const NavMeshLayer&) = delete;
  NavMeshLayer& operator=(const NavMeshLayer&) = delete;

  i32 Kind() const { return m_kind; }
  bool Built() const { return m_navMesh && m_query && m_cache; }
  dtNavMesh* NavMesh() const { return m_navMesh; }
  dtNavMeshQuery* Query() const { return m_query; }
  NavTileCache* Cache() const { return m_cache; }
  const rcConfig* Config() const { return m_config; }
  i32 TilesX() const { return m_tilesX; }
  i32 TilesZ() const { return m_tilesZ; }
  u32 Revision() const { return m_revision; }
  void BumpRevision() { ++m_revision; }
  bool Dirty() const { return m_dirty; }
  void MarkDirty() { m_dirty = true; }
  bool DebugChanged() const { return m_debugChanged; }
  const Vector<dtTileRef>& ChangedTiles() const { return m_changedTiles; }
  const std::deque<NavTileCoord>& RebuildQueue() const { return m_rebuildQueue; }
  // The agent's radius in world units (walkable radius x cell size).
  f32 AgentRadius() const;

  // Releases the library objects, the stacks and the queue; keeps the configuration and revision.
  void Reset();
  // Fills the kind's configuration for the bounds.
  void InitConfig(const Vec3& boundsMin, const Vec3& boundsMax);
  // Tile counts and the library parameters of the filled configuration; false when the bounds give no
  // usable grid (more than 65,536 slots).
  bool ComputeParams(const NavGenerationData& data, dtNavMeshParams& mesh, dtTileCacheParams& cache);

  bool AllocateNavData();
  bool BuildRecastTileMeshes(NavGenerationData& data);
  i32 RasterizeTileLayers(NavGenerationData& data, i32 tx, i32 tz, NavLayerData* layers, bool respectModifiers);
  void RasterizeAndBuildSingleTile(NavGenerationData& data, i32 tx, i32 tz);
  // The tile's input triangles as its rasterisation at generation takes them (the terrain's, then the
  // accepted bodies'), world units, into `vertices` (x, y, z) and `triangles` (their room kept); false
  // without a configuration. The tile's scratch in `data` is overwritten.
  bool CollectTileTriangles(NavGenerationData& data, i32 tx, i32 tz, Vector<f32>& vertices,
                            Vector<i32>& triangles) const;
  // For loading a stored set: initialises the three objects from stored parameters.
  bool InitFromStored(const dtNavMeshParams& mesh, const dtTileCacheParams& cache, const char* prefix);
  // Adds one stored layer (copied) and builds its navigation tile; false only when it was refused.
  bool AddStoredLayer(const u8* data, i32 size, i32 index);

  bool FloodFill();
  bool FloodFillPartial();
  bool RemoveUnreachableTiles();
  // Whether a polygon carries the reachable flag.
  bool IsReachable(dtPolyRef ref) const;

  void QueueTilesInBox(const Aabb& local, const Matrix4& placement);
  bool RebuildQueuedTiles(bool all, NavGenerationData* data);
  bool UpdateTileCache(bool full);

  // The nearest polygon to `point` within (10, 10, 10), vertical distance weighted 3.
  dtPolyRef NearestFloodPolygon(const f32* point) const;
  // The nearest polygon within the box that passes the library filter and `base`'s check: over a
  // polygon the measure is the height beyond the tile's climb, squared; beside it dx² + w·dy² + dz².
  // Ties keep the first found. 0 when none; `nearest` (if given) gets its closest point.
  dtPolyRef NearestPolygon(const f32* point, const f32* halfExtents, const dtQueryFilter& filter,
                           const NavFilterBase* base, f32 weight, f32* nearest) const;
  // The polygons as near as the nearest (within (1/16384)²), at most `max`, vertical weight 3.
  i32 EquallyNearPolygons(const f32* point, const f32* halfExtents, const dtQueryFilter& filter,
                          dtPolyRef* out, i32 max) const;
  NavQueryScratch& Scratch() { return m_scratch; }

 private:
  void ReleaseObjects();
  // The mesh process takes the level's current links for the tiles built next.
  void RebuildLinks();
  bool PolyFlags(dtPolyRef ref, u16& flags) const;
  void SetReachable(dtPolyRef ref, u16 flags);
  void NoteChanged(dtTileRef replaced, dtTileRef added);

  std::deque<NavTileCoord> m_rebuildQueue;
  i32 m_kind;
  NavMeshShared* m_shared;
  dtNavMesh* m_navMesh = nullptr;
  dtNavMeshQuery* m_query = nullptr;
  NavTileCache* m_cache = nullptr;
  u32 m_revision = 0;
  rcConfig* m_config = nullptr;
  i32 m_tilesX = 0;
  i32 m_tilesZ = 0;
  bool m_dirty = false;
  bool m_debugChanged = false;
  Vector<dtPolyRef> m_floodStack;
  Vector<dtTileRef> m_changedTiles;
  Vector<u8> m_distance;
  NavQueryScratch m_scratch;
};
