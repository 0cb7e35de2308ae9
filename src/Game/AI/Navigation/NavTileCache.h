// The ground mesh's tile cache: compressed heightfield layers per tile, oriented-box and cylinder
// obstacles over them, and the rebuild of navigation tiles from a layer with the obstacles marked in.
// Built on the library's layer builders; it keeps 512 waiting requests and 512 waiting rebuilds, lets
// an obstacle touch any number of layers, answers box queries for layers and obstacles, and reports
// the navigation tile each rebuild replaced and the one it added. Layers are checked before they are
// taken: a record too short for its header, of another magic or version, off the tile grid, above
// layer 31 or of another size is refused. Main thread.
#pragma once
#include <DetourNavMesh.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

// (salt << 16) | slot; 0 names nothing.
using NavLayerRef = u32;
using NavObstacleRef = u32;

struct NavCompressedLayer {
  dtTileCacheLayerHeader* header = nullptr;
  u8* data = nullptr;
  i32 dataSize = 0;
  bool owned = false;
  u16 salt = 1;
  i32 next = -1;  // the next layer of the same tile, or the next free slot
};

enum NavObstacleType : u8 { NAV_OBSTACLE_CYLINDER = 0, NAV_OBSTACLE_BOX = 1, NAV_OBSTACLE_ORIENTED_BOX = 2 };
enum NavObstacleState : u8 {
  NAV_OBSTACLE_EMPTY = 0,
  NAV_OBSTACLE_PROCESSING = 1,
  NAV_OBSTACLE_PROCESSED = 2,
  NAV_OBSTACLE_REMOVING = 3
};

struct NavObstacle {
  f32 centre[3] = {0, 0, 0};  // the cylinder's foot point
  f32 half[3] = {0, 0, 0};
  f32 rotAux[2] = {0, 0};
  f32 radius = 0.0f;
  f32 height = 0.0f;
  Vector<NavLayerRef> touched;
  Vector<NavLayerRef> pending;
  u16 salt = 1;
  u8 type = NAV_OBSTACLE_ORIENTED_BOX;
  u8 state = NAV_OBSTACLE_EMPTY;
  // The box the obstacle marks, for the layer queries.
  void Bounds(f32* bmin, f32* bmax) const;
};

class NavTileCache {
 public:
  static constexpr u32 kMaxRequests = 512;
  static constexpr u32 kMaxUpdates = 512;
  static constexpr i32 kMaxLayersPerTile = 32;
  static constexpr u32 kMaxSlots = 65536;
  static constexpr i32 kHeaderSize = (sizeof(dtTileCacheLayerHeader) + 3) & ~3;

  NavTileCache() = default;
  ~NavTileCache();
  NavTileCache(const NavTileCache&) = delete;
  NavTileCache& operator=(const NavTileCache&) = delete;

  // Drops every layer and obstacle, then sizes the cache for a grid of tilesX x tilesZ tiles.
  dtStatus Init(const dtTileCacheParams& params, i32 tilesX, i32 tilesZ, dtTileCacheAlloc* alloc,
                dtTileCacheCompressor* compressor, dtTileCacheMeshProcess* process);
  const dtTileCacheParams& Params() const { return m_params; }

  // Takes the layer after checking it (ownership only on success when `own`).
  dtStatus AddLayer(u8* data, i32 dataSize, bool own, NavLayerRef* result);
  dtStatus RemoveLayer(NavLayerRef ref);
  const NavCompressedLayer* LayerByRef(NavLayerRef ref) const;
  i32 LayersAt(i32 tx, i32 tz, NavLayerRef* out, i32 max) const;
  // Layers whose box overlaps [bmin, bmax].
  i32 QueryLayers(const f32* bmin, const f32* bmax, NavLayerRef* out, i32 max) const;
  u32 SlotCount() const { return m_layers.Size(); }
  const NavCompressedLayer& Slot(u32 i) const { return m_layers[i]; }
  NavLayerRef RefOfSlot(u32 i) const { return (static_cast<u32>(m_layers[i].salt) << 16) | i; }
  // The tile of the grid a world position lies in; false outside the grid.
  bool TileAt(const f32* position, i32* tx, i32* tz) const;
  // The height of each of a layer's cells, width × height row by row (0xFF: no ground), into `out`
  // (its room kept for the next call); false when the layer is gone or does not unpack to its grid.
  bool LayerHeights(NavLayerRef ref, Vector<u8>& out) const;
  // The layer's used rectangle in world units (x and z), its box's heights.
  static void UsedBounds(const dtTileCacheLayerHeader& h, f32 cellSize, f32* bmin, f32* bmax);

  bool CanRequest() const { return m_requests.Size() < kMaxRequests; }
  bool HasFreeObstacle() const { return FreeObstacle() >= 0; }
  // Take a free slot, fill it and queue its add request (callers check room first).
  dtStatus AddBoxObstacle(const f32* centre, const f32* half, f32 yawRadians, NavObstacleRef* result);
  dtStatus AddCylinderObstacle(const f32* foot, f32 radius, f32 height, NavObstacleRef* result);
  dtStatus RemoveObstacle(NavObstacleRef ref);
  u32 ObstacleSlotCount() const { return m_obstacles.Size(); }
  NavObstacle& ObstacleAt(u32 i) { return m_obstacles[i]; }
  NavObstacleRef ObstacleRefOf(u32 i) const { return (static_cast<u32>(m_obstacles[i].salt) << 16) | i; }
  const NavObstacle* ObstacleByRef(NavObstacleRef ref) const;
  // Obstacles in use whose box overlaps [bmin, bmax], as slot indices.
  i32 QueryObstacles(const f32* bmin, const f32* bmax, u32* out, i32 max) const;
  u32 RequestCount() const { return m_requests.Size(); }
  u32 UpdateCount() const { return m_updates.Size(); }

  // Turns the waiting requests into obstacle states (those that do not fit the rebuild list wait), then
  // rebuilds one marked navigation tile. `replaced` and `added` name the navigation tiles of that
  // rebuild (0 when none).
  dtStatus Update(dtNavMesh* navMesh, bool* upToDate, dtTileRef* replaced, dtTileRef* added);
  // Rebuilds the navigation tile of one layer with every obstacle that touches it marked.
  dtStatus BuildNavMeshTile(NavLayerRef ref, dtNavMesh* navMesh, dtTileRef* replaced, dtTileRef* added);

 private:
  struct Request {
    u8 action;  // 0 add, 1 remove
    NavObstacleRef ref;
  };
  i32 SlotOf(NavLayerRef ref) const;
  i32 ObstacleSlotOf(NavObstacleRef ref) const;
  bool QueueUpdate(NavLayerRef ref);
  i32 FreeObstacle() const;
  // A free slot in the processing state with its add request queued; null without room.
  NavObstacle* TakeObstacle(u8 type, NavObstacleRef* result);
  void Clear();

  dtTileCacheParams m_params{};
  i32 m_tilesX = 0;
  i32 m_tilesZ = 0;
  Vector<NavCompressedLayer> m_layers;
  Vector<i32> m_grid;  // first layer of each tile
  i32 m_nextFreeLayer = -1;
  Vector<NavObstacle> m_obstacles;
  Vector<Request> m_requests;
  Vector<NavLayerRef> m_updates;
  dtTileCacheAlloc* m_alloc = nullptr;
  dtTileCacheCompressor* m_compressor = nullptr;
  dtTileCacheMeshProcess* m_process = nullptr;
};
