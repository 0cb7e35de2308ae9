/*
 * Holds the compressed layers of a tiled navigation mesh and rebuilds mesh tiles from them with
 * obstacles cut out. Init sizes fixed slot arrays; layers are chained per grid cell and obstacles
 * sit in a pool, both named by refs made of slot and salt. Adding or removing an obstacle just
 * queues a request. Update turns requests into a list of touched layers and has BuildNavMeshTile
 * rebuild at most one of them per call, so it must be called repeatedly until it reports that
 * nothing is left.
 */
#include "Game/AI/Navigation/NavTileCache.h"

#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>

#include <cmath>
#include <cstring>

#include "Game/AI/Navigation/NavBuildContext.h"

namespace {
bool Overlaps(const f32* amin, const f32* amax, const f32* bmin, const f32* bmax) {
  return amin[0] <= bmax[0] && amax[0] >= bmin[0] && amin[1] <= bmax[1] && amax[1] >= bmin[1] &&
         amin[2] <= bmax[2] && amax[2] >= bmin[2];
}

template <typename T>
bool Contains(const Vector<T>& v, T x) {
  for (const T& e : v) {
    if (e == x) return true;
  }
  return false;
}

// Removes every equal value in place and keeps the order of the rest, which the rebuild queue
// needs to stay first in, first out.
template <typename T>
void EraseValue(Vector<T>& v, T x) {
  u32 w = 0;
  for (u32 i = 0; i < v.Size(); ++i) {
    if (v[i] != x) v[w++] = v[i];
  }
  v.Resize(w);
}
}  // namespace

void NavObstacle::Bounds(f32* bmin, f32* bmax) const {
  // A cylinder's centre is its foot, so it reaches from centre[1] up by its height; a box's centre
  // is its middle.
  if (type == NAV_OBSTACLE_CYLINDER) {
    bmin[0] = centre[0] - radius;
    bmin[1] = centre[1];
    bmin[2] = centre[2] - radius;
    bmax[0] = centre[0] + radius;
    bmax[1] = centre[1] + height;
    bmax[2] = centre[2] + radius;
    return;
  }
  // Any yaw: the circle round the footprint.
  const f32 r = 1.41f * (half[0] > half[2] ? half[0] : half[2]);
  bmin[0] = centre[0] - r;
  bmin[1] = centre[1] - half[1];
  bmin[2] = centre[2] - r;
  bmax[0] = centre[0] + r;
  bmax[1] = centre[1] + half[1];
  bmax[2] = centre[2] + r;
}

NavTileCache::~NavTileCache() { Clear(); }

// Frees just the data handed over as owned. The salts go with the slots, so refs taken before must
// not be used afterwards.
void NavTileCache::Clear() {
  for (NavCompressedLayer& l : m_layers) {
    if (l.owned && l.data) NavFree(l.data);
    l = NavCompressedLayer{};
  }
  m_layers.Clear();
  m_grid.Clear();
  m_obstacles.Clear();
  m_requests.Clear();
  m_updates.Clear();
  m_nextFreeLayer = -1;
}

dtStatus NavTileCache::Init(const dtTileCacheParams& params, i32 tilesX, i32 tilesZ, dtTileCacheAlloc* alloc,
                            dtTileCacheCompressor* compressor, dtTileCacheMeshProcess* process) {
  Clear();
  // The cache has been cleared by now, so refused parameters leave it without layers. The negated
  // comparisons also refuse NaN, and the product is taken in 64 bits so that it cannot overflow.
  if (!alloc || !compressor || tilesX < 0 || tilesZ < 0 || params.maxTiles <= 0 ||
      static_cast<u32>(params.maxTiles) > kMaxSlots || params.maxObstacles <= 0 || params.maxObstacles > 4096 ||
      params.width <= 0 || params.width > 255 || params.height <= 0 || params.height > 255 ||
      !(params.cs > 0.0f) || !(params.ch > 0.0f) ||
      static_cast<i64>(tilesX) * tilesZ > static_cast<i64>(params.maxTiles))
    return DT_FAILURE | DT_INVALID_PARAM;
  m_params = params;
  m_tilesX = tilesX;
  m_tilesZ = tilesZ;
  // Borrowed pointers: nothing here frees them, so they must outlive their use by the cache. The
  // process may be null.
  m_alloc = alloc;
  m_compressor = compressor;
  m_process = process;
  m_layers.Resize(static_cast<u32>(params.maxTiles));
  // Linked from the last slot down, so slots are handed out from 0 upwards: three slots give 0, 1,
  // 2 and then -1 for the end.
  for (u32 i = m_layers.Size(); i-- > 0;) {
    m_layers[i].next = m_nextFreeLayer;
    m_nextFreeLayer = static_cast<i32>(i);
  }
  m_grid.Resize(static_cast<u32>(tilesX * tilesZ));
  for (i32& g : m_grid) g = -1;
  m_obstacles.Resize(static_cast<u32>(params.maxObstacles));
  return DT_SUCCESS;
}

i32 NavTileCache::SlotOf(NavLayerRef ref) const {
  // The low 16 bits are the slot, the high 16 its salt: 0x00020005 is slot 5 with salt 2. A ref
  // from before the slot was last freed has another salt and is refused.
  const u32 slot = ref & 0xFFFFu;
  if (!ref || slot >= m_layers.Size()) return -1;
  const NavCompressedLayer& l = m_layers[slot];
  if (!l.header || l.salt != (ref >> 16)) return -1;
  return static_cast<i32>(slot);
}

const NavCompressedLayer* NavTileCache::LayerByRef(NavLayerRef ref) const {
  const i32 s = SlotOf(ref);
  return s < 0 ? nullptr : &m_layers[static_cast<u32>(s)];
}

// Takes the block as it stands: the header is read in place, so the data must stay valid while the
// layer exists. On failure nothing is freed and the block stays with the caller, even when own is
// set.
dtStatus NavTileCache::AddLayer(u8* data, i32 dataSize, bool own, NavLayerRef* result) {
  if (result) *result = 0;
  if (!data || dataSize < kHeaderSize) return DT_FAILURE | DT_INVALID_PARAM;
  dtTileCacheLayerHeader* h = reinterpret_cast<dtTileCacheLayerHeader*>(data);
  if (h->magic != DT_TILECACHE_MAGIC) return DT_FAILURE | DT_WRONG_MAGIC;
  if (h->version != DT_TILECACHE_VERSION) return DT_FAILURE | DT_WRONG_VERSION;
  if (h->tx < 0 || h->tx >= m_tilesX || h->ty < 0 || h->ty >= m_tilesZ || h->tlayer < 0 ||
      h->tlayer >= kMaxLayersPerTile || h->width != m_params.width || h->height != m_params.height ||
      h->minx > h->maxx || h->maxx >= h->width || h->miny > h->maxy || h->maxy >= h->height)
    return DT_FAILURE | DT_INVALID_PARAM;
  const u32 cell = static_cast<u32>(h->tx + h->ty * m_tilesX);
  // Grid place and tlayer must be unique together, because BuildNavMeshTile finds the mesh tile to
  // replace by these three numbers.
  for (i32 i = m_grid[cell]; i >= 0; i = m_layers[static_cast<u32>(i)].next) {
    if (m_layers[static_cast<u32>(i)].header->tlayer == h->tlayer) return DT_FAILURE | DT_ALREADY_OCCUPIED;
  }
  if (m_nextFreeLayer < 0) return DT_FAILURE | DT_OUT_OF_MEMORY;
  const u32 slot = static_cast<u32>(m_nextFreeLayer);
  NavCompressedLayer& l = m_layers[slot];
  m_nextFreeLayer = l.next;
  l.header = h;
  l.data = data;
  l.dataSize = dataSize;
  l.owned = own;
  l.next = m_grid[cell];
  m_grid[cell] = static_cast<i32>(slot);
  if (result) *result = RefOfSlot(slot);
  return DT_SUCCESS;
}

dtStatus NavTileCache::RemoveLayer(NavLayerRef ref) {
  const i32 s = SlotOf(ref);
  if (s < 0) return DT_FAILURE | DT_INVALID_PARAM;
  NavCompressedLayer& l = m_layers[static_cast<u32>(s)];
  // The header lies inside the data, so the cell is worked out before the data is freed. The mesh
  // tile built from the layer is not touched.
  const u32 cell = static_cast<u32>(l.header->tx + l.header->ty * m_tilesX);
  i32* link = &m_grid[cell];
  while (*link >= 0 && *link != s) link = &m_layers[static_cast<u32>(*link)].next;
  if (*link == s) *link = l.next;
  if (l.owned) NavFree(l.data);
  const u16 salt = static_cast<u16>(l.salt + 1 == 0 ? 1 : l.salt + 1);
  l = NavCompressedLayer{};
  l.salt = salt;
  l.next = m_nextFreeLayer;
  m_nextFreeLayer = s;
  // A queued rebuild goes with the layer. Obstacles may still list the ref; Update drops it from
  // their pending lists.
  EraseValue(m_updates, ref);
  return DT_SUCCESS;
}

i32 NavTileCache::LayersAt(i32 tx, i32 tz, NavLayerRef* out, i32 max) const {
  if (tx < 0 || tx >= m_tilesX || tz < 0 || tz >= m_tilesZ) return 0;
  i32 n = 0;
  for (i32 i = m_grid[static_cast<u32>(tx + tz * m_tilesX)]; i >= 0 && n < max; i = m_layers[static_cast<u32>(i)].next)
    out[n++] = RefOfSlot(static_cast<u32>(i));
  return n;
}

i32 NavTileCache::QueryLayers(const f32* bmin, const f32* bmax, NavLayerRef* out, i32 max) const {
  if (m_tilesX <= 0 || m_tilesZ <= 0) return 0;
  const f32 tw = static_cast<f32>(m_params.width) * m_params.cs;
  const f32 th = static_cast<f32>(m_params.height) * m_params.cs;
  // A box partly or wholly outside the grid is held to the border cells, and NaN becomes 0; the
  // overlap test below rejects layers the box does not touch.
  auto clampi = [](f32 v, i32 hi) {
    if (!(v >= 0.0f)) return 0;
    return v > static_cast<f32>(hi) ? hi : static_cast<i32>(v);
  };
  const i32 tx0 = clampi(std::floor((bmin[0] - m_params.orig[0]) / tw), m_tilesX - 1);
  const i32 tx1 = clampi(std::floor((bmax[0] - m_params.orig[0]) / tw), m_tilesX - 1);
  const i32 tz0 = clampi(std::floor((bmin[2] - m_params.orig[2]) / th), m_tilesZ - 1);
  const i32 tz1 = clampi(std::floor((bmax[2] - m_params.orig[2]) / th), m_tilesZ - 1);
  i32 n = 0;
  for (i32 tz = tz0; tz <= tz1; ++tz) {
    for (i32 tx = tx0; tx <= tx1; ++tx) {
      for (i32 i = m_grid[static_cast<u32>(tx + tz * m_tilesX)]; i >= 0; i = m_layers[static_cast<u32>(i)].next) {
        const dtTileCacheLayerHeader* h = m_layers[static_cast<u32>(i)].header;
        if (!Overlaps(h->bmin, h->bmax, bmin, bmax)) continue;
        if (n >= max) return n;
        out[n++] = RefOfSlot(static_cast<u32>(i));
      }
    }
  }
  return n;
}

bool NavTileCache::TileAt(const f32* position, i32* tx, i32* tz) const {
  if (m_tilesX <= 0 || m_tilesZ <= 0 || m_params.width <= 0 || m_params.height <= 0) return false;
  const f32 x = std::floor((position[0] - m_params.orig[0]) / (static_cast<f32>(m_params.width) * m_params.cs));
  const f32 z = std::floor((position[2] - m_params.orig[2]) / (static_cast<f32>(m_params.height) * m_params.cs));
  // The range is tested on the floats, before the casts, so huge or NaN positions are refused.
  // Unlike in QueryLayers nothing is clamped.
  if (!(x >= 0.0f) || !(z >= 0.0f) || x >= static_cast<f32>(m_tilesX) || z >= static_cast<f32>(m_tilesZ)) return false;
  *tx = static_cast<i32>(x);
  *tz = static_cast<i32>(z);
  return true;
}

bool NavTileCache::LayerHeights(NavLayerRef ref, Vector<u8>& out) const {
  const NavCompressedLayer* tile = LayerByRef(ref);
  if (!tile || !m_compressor || tile->dataSize < kHeaderSize) return false;
  // The packed grids are the heights, the areas and the connections, one byte per cell each.
  const i32 grid = tile->header->width * tile->header->height;
  // The decompressor writes all three grids, so there must be room for them: 48 by 48 cells need
  // 6912 bytes, cut afterwards to the 2304 of the heights.
  out.Resize(static_cast<u32>(grid * 3));
  int produced = 0;
  const dtStatus status = m_compressor->decompress(tile->data + kHeaderSize, tile->dataSize - kHeaderSize, out.Data(),
                                                   grid * 3, &produced);
  if (dtStatusFailed(status) || produced != grid * 3) return false;
  out.Resize(static_cast<u32>(grid));
  return true;
}

void NavTileCache::UsedBounds(const dtTileCacheLayerHeader& h, f32 cellSize, f32* bmin, f32* bmax) {
  bmin[0] = h.bmin[0] + h.minx * cellSize;
  bmin[1] = h.bmin[1];
  bmin[2] = h.bmin[2] + h.miny * cellSize;
  bmax[0] = h.bmin[0] + (h.maxx + 1) * cellSize;
  bmax[1] = h.bmax[1];
  bmax[2] = h.bmin[2] + (h.maxy + 1) * cellSize;
}

i32 NavTileCache::FreeObstacle() const {
  for (u32 i = 0; i < m_obstacles.Size(); ++i) {
    if (m_obstacles[i].state == NAV_OBSTACLE_EMPTY) return static_cast<i32>(i);
  }
  return -1;
}

i32 NavTileCache::ObstacleSlotOf(NavObstacleRef ref) const {
  const u32 slot = ref & 0xFFFFu;
  if (!ref || slot >= m_obstacles.Size() || m_obstacles[slot].salt != (ref >> 16)) return -1;
  return static_cast<i32>(slot);
}

const NavObstacle* NavTileCache::ObstacleByRef(NavObstacleRef ref) const {
  const i32 s = ObstacleSlotOf(ref);
  return s < 0 ? nullptr : &m_obstacles[static_cast<u32>(s)];
}

// Claims a slot and queues its add request before the caller has filled in the shape. This works
// because the request is read later, in Update. A full pool or request list gives null and claims
// nothing.
NavObstacle* NavTileCache::TakeObstacle(u8 type, NavObstacleRef* result) {
  if (result) *result = 0;
  const i32 s = FreeObstacle();
  if (s < 0 || !CanRequest()) return nullptr;
  NavObstacle& o = m_obstacles[static_cast<u32>(s)];
  const u16 salt = o.salt;
  o = NavObstacle{};
  o.salt = salt;
  o.type = type;
  o.state = NAV_OBSTACLE_PROCESSING;
  const NavObstacleRef ref = ObstacleRefOf(static_cast<u32>(s));
  m_requests.PushBack(Request{0, ref});
  if (result) *result = ref;
  return &o;
}

dtStatus NavTileCache::AddBoxObstacle(const f32* centre, const f32* half, f32 yawRadians, NavObstacleRef* result) {
  NavObstacle* o = TakeObstacle(NAV_OBSTACLE_ORIENTED_BOX, result);
  if (!o) return DT_FAILURE | DT_OUT_OF_MEMORY;
  dtVcopy(o->centre, centre);
  dtVcopy(o->half, half);
  // The half-angle products come to half of minus the sine and half of the cosine of the yaw, the
  // form dtMarkBoxArea takes: 0 degrees gives (0, 0.5), 90 degrees gives (-0.5, 0).
  const f32 c = std::cos(0.5f * yawRadians), sn = std::sin(-0.5f * yawRadians);
  o->rotAux[0] = c * sn;
  o->rotAux[1] = c * c - 0.5f;
  return DT_SUCCESS;
}

dtStatus NavTileCache::AddCylinderObstacle(const f32* foot, f32 radius, f32 height, NavObstacleRef* result) {
  NavObstacle* o = TakeObstacle(NAV_OBSTACLE_CYLINDER, result);
  if (!o) return DT_FAILURE | DT_OUT_OF_MEMORY;
  dtVcopy(o->centre, foot);
  o->radius = radius;
  o->height = height;
  return DT_SUCCESS;
}

dtStatus NavTileCache::RemoveObstacle(NavObstacleRef ref) {
  // A zero ref has nothing to remove and succeeds. Other refs are not checked here; Update skips a
  // stale one.
  if (!ref) return DT_SUCCESS;
  if (!CanRequest()) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
  m_requests.PushBack(Request{1, ref});
  return DT_SUCCESS;
}

i32 NavTileCache::QueryObstacles(const f32* bmin, const f32* bmax, u32* out, i32 max) const {
  i32 n = 0;
  for (u32 i = 0; i < m_obstacles.Size() && n < max; ++i) {
    const NavObstacle& o = m_obstacles[i];
    if (o.state == NAV_OBSTACLE_EMPTY) continue;
    f32 omin[3], omax[3];
    o.Bounds(omin, omax);
    if (Overlaps(omin, omax, bmin, bmax)) out[n++] = i;
  }
  return n;
}

bool NavTileCache::QueueUpdate(NavLayerRef ref) {
  // One rebuild cuts in the obstacles known by then, so a layer is queued once however many need
  // it.
  if (Contains(m_updates, ref)) return true;
  if (m_updates.Size() >= kMaxUpdates) return false;
  m_updates.PushBack(ref);
  return true;
}

// Works through the requests in order, rebuilds at most one layer, then settles the obstacles that
// waited for it. The status is that of the rebuild.
dtStatus NavTileCache::Update(dtNavMesh* navMesh, bool* upToDate, dtTileRef* replaced, dtTileRef* added) {
  if (replaced) *replaced = 0;
  if (added) *added = 0;
  // A request whose layers do not all fit the rebuild list waits for a later update.
  u32 done = 0;
  for (; done < m_requests.Size(); ++done) {
    const Request& r = m_requests[done];
    const i32 s = ObstacleSlotOf(r.ref);
    if (s < 0) continue;
    NavObstacle& o = m_obstacles[static_cast<u32>(s)];
    if (r.action == 0) {
      if (o.state != NAV_OBSTACLE_PROCESSING) continue;
      f32 bmin[3], bmax[3];
      o.Bounds(bmin, bmax);
      const i32 cap = static_cast<i32>(m_layers.Size());
      Vector<NavLayerRef> found;
      found.Resize(static_cast<u32>(cap));
      const i32 n = QueryLayers(bmin, bmax, found.Data(), cap);
      // Just layers not yet queued need a place. If they do not all fit, the loop stops before
      // anything has changed, so the request is later retried whole and those behind it keep their
      // order.
      u32 missing = 0;
      for (i32 i = 0; i < n; ++i) missing += Contains(m_updates, found[static_cast<u32>(i)]) ? 0 : 1;
      if (m_updates.Size() + missing > kMaxUpdates) break;
      o.touched.Clear();
      o.pending.Clear();
      for (i32 i = 0; i < n; ++i) {
        // touched stays with the obstacle and tells later which layers to cut or restore; pending
        // shrinks as these are rebuilt.
        o.touched.PushBack(found[static_cast<u32>(i)]);
        o.pending.PushBack(found[static_cast<u32>(i)]);
        QueueUpdate(found[static_cast<u32>(i)]);
      }
    } else {
      if (o.state != NAV_OBSTACLE_PROCESSING && o.state != NAV_OBSTACLE_PROCESSED) continue;
      u32 missing = 0;
      for (NavLayerRef t : o.touched) missing += Contains(m_updates, t) ? 0 : 1;
      if (m_updates.Size() + missing > kMaxUpdates) break;
      // From here BuildNavMeshTile leaves the obstacle out, so rebuilding its layers restores the
      // ground under it.
      o.state = NAV_OBSTACLE_REMOVING;
      o.pending.Clear();
      for (NavLayerRef t : o.touched) {
        if (!LayerByRef(t)) continue;
        o.pending.PushBack(t);
        QueueUpdate(t);
      }
    }
  }
  for (u32 i = done; i < m_requests.Size(); ++i) m_requests[i - done] = m_requests[i];
  m_requests.Resize(m_requests.Size() - done);

  dtStatus status = DT_SUCCESS;
  if (!m_updates.Empty()) {
    const NavLayerRef ref = m_updates[0];
    for (u32 i = 1; i < m_updates.Size(); ++i) m_updates[i - 1] = m_updates[i];
    m_updates.Resize(m_updates.Size() - 1);
    // The layer counts as done whether or not the build succeeded; it is not queued again here.
    status = BuildNavMeshTile(ref, navMesh, replaced, added);
    for (u32 i = 0; i < m_obstacles.Size(); ++i) {
      NavObstacle& o = m_obstacles[i];
      if (o.state != NAV_OBSTACLE_PROCESSING && o.state != NAV_OBSTACLE_REMOVING) continue;
      EraseValue(o.pending, ref);
      if (!o.pending.Empty()) continue;
      if (o.state == NAV_OBSTACLE_PROCESSING) {
        o.state = NAV_OBSTACLE_PROCESSED;
      } else {
        const u16 salt = static_cast<u16>(o.salt + 1 == 0 ? 1 : o.salt + 1);
        o = NavObstacle{};
        o.salt = salt;
      }
    }
  }
  // Pending lists of obstacles whose layers went meanwhile.
  for (NavObstacle& o : m_obstacles) {
    if (o.state != NAV_OBSTACLE_PROCESSING && o.state != NAV_OBSTACLE_REMOVING) continue;
    // RemoveLayer has taken such layers out of the rebuild queue, so an obstacle would otherwise
    // wait for them without end.
    u32 w = 0;
    for (u32 i = 0; i < o.pending.Size(); ++i) {
      if (LayerByRef(o.pending[i])) o.pending[w++] = o.pending[i];
    }
    o.pending.Resize(w);
  }
  if (upToDate) *upToDate = m_requests.Empty() && m_updates.Empty();
  return status;
}

// Unpacks a layer, cuts the obstacles out, and runs regions, contours and polygons to make a new
// mesh tile. The old tile stays in the mesh until the new data is ready, so a failure before that
// leaves it in place.
dtStatus NavTileCache::BuildNavMeshTile(NavLayerRef ref, dtNavMesh* navMesh, dtTileRef* replaced, dtTileRef* added) {
  if (replaced) *replaced = 0;
  if (added) *added = 0;
  const NavCompressedLayer* tile = LayerByRef(ref);
  if (!tile || !navMesh || !m_alloc) return DT_FAILURE | DT_INVALID_PARAM;
  const dtTileCacheLayerHeader& h = *tile->header;
  // Nothing taken from the allocator below is given back piece by piece; the reset before the next
  // build has to reclaim it.
  m_alloc->reset();
  // Decompressed here so that a layer shorter than its grid is refused rather than read past.
  const i32 grid = h.width * h.height;
  const i32 layerSize = (static_cast<i32>(sizeof(dtTileCacheLayer)) + 15) & ~15;
  const i32 headerCopy = (static_cast<i32>(sizeof(dtTileCacheLayerHeader)) + 15) & ~15;
  u8* block = static_cast<u8*>(m_alloc->alloc(static_cast<size_t>(layerSize + headerCopy + grid * 4)));
  if (!block) return DT_FAILURE | DT_OUT_OF_MEMORY;
  dtTileCacheLayer* layer = reinterpret_cast<dtTileCacheLayer*>(block);
  std::memset(layer, 0, sizeof(dtTileCacheLayer));
  dtTileCacheLayerHeader* header = reinterpret_cast<dtTileCacheLayerHeader*>(block + layerSize);
  std::memcpy(header, &h, sizeof h);
  u8* grids = block + layerSize + headerCopy;
  int produced = 0;
  const dtStatus unpacked = m_compressor->decompress(tile->data + kHeaderSize, tile->dataSize - kHeaderSize, grids,
                                                     grid * 3, &produced);
  if (dtStatusFailed(unpacked) || produced != grid * 3) return DT_FAILURE | DT_INVALID_PARAM;
  layer->header = header;
  layer->heights = grids;
  layer->areas = grids + grid;
  layer->cons = grids + grid * 2;
  layer->regs = grids + grid * 3;

  for (const NavObstacle& o : m_obstacles) {
    // Cutting changes the unpacked copy alone, so each build starts from the bare layer and must
    // mark its obstacles again, those still being processed included.
    if (o.state == NAV_OBSTACLE_EMPTY || o.state == NAV_OBSTACLE_REMOVING) continue;
    if (!Contains(o.touched, ref)) continue;
    if (o.type == NAV_OBSTACLE_CYLINDER) {
      // Area 0 is the library's null area, which makes the cells unwalkable.
      dtMarkCylinderArea(*layer, header->bmin, m_params.cs, m_params.ch, o.centre, o.radius, o.height, 0);
    } else {
      dtMarkBoxArea(*layer, header->bmin, m_params.cs, m_params.ch, o.centre, o.half, o.rotAux, 0);
    }
  }
  const int climb = static_cast<int>(m_params.walkableClimb / m_params.ch);
  dtStatus status = dtBuildTileCacheRegions(m_alloc, *layer, climb);
  if (dtStatusFailed(status)) return status;
  dtTileCacheContourSet* contours = dtAllocTileCacheContourSet(m_alloc);
  if (!contours) return DT_FAILURE | DT_OUT_OF_MEMORY;
  status = dtBuildTileCacheContours(m_alloc, *layer, climb, m_params.maxSimplificationError, *contours);
  if (dtStatusFailed(status)) return status;
  dtTileCachePolyMesh* polys = dtAllocTileCachePolyMesh(m_alloc);
  if (!polys) return DT_FAILURE | DT_OUT_OF_MEMORY;
  status = dtBuildTileCachePolyMesh(m_alloc, *contours, *polys);
  if (dtStatusFailed(status)) return status;

  const dtTileRef old = navMesh->getTileRefAt(header->tx, header->ty, header->tlayer);
  // Nothing walkable is left, for example under a large obstacle. The old tile goes and none is
  // added, which counts as success.
  if (polys->npolys == 0) {
    if (old) navMesh->removeTile(old, nullptr, nullptr);
    if (replaced) *replaced = old;
    return DT_SUCCESS;
  }
  dtNavMeshCreateParams params;
  std::memset(&params, 0, sizeof params);
  params.verts = polys->verts;
  params.vertCount = polys->nverts;
  params.polys = polys->polys;
  params.polyAreas = polys->areas;
  params.polyFlags = polys->flags;
  params.polyCount = polys->npolys;
  params.nvp = DT_VERTS_PER_POLYGON;
  params.walkableHeight = m_params.walkableHeight;
  params.walkableRadius = m_params.walkableRadius;
  params.walkableClimb = m_params.walkableClimb;
  params.tileX = header->tx;
  params.tileY = header->ty;
  params.tileLayer = header->tlayer;
  params.cs = m_params.cs;
  params.ch = m_params.ch;
  params.buildBvTree = false;
  dtVcopy(params.bmin, header->bmin);
  dtVcopy(params.bmax, header->bmax);
  // The library's filter refuses polygons without flags, so the process step must set them for the
  // ground to be usable.
  std::memset(polys->flags, 0, sizeof(u16) * static_cast<size_t>(polys->npolys));
  if (m_process) m_process->process(&params, polys->areas, polys->flags);
  u8* navData = nullptr;
  int navDataSize = 0;
  if (!dtCreateNavMeshData(&params, &navData, &navDataSize)) return DT_FAILURE | DT_OUT_OF_MEMORY;
  // The library does not accept a second tile at the same place, so the old one goes first.
  if (old) navMesh->removeTile(old, nullptr, nullptr);
  if (replaced) *replaced = old;
  dtTileRef result = 0;
  // With DT_TILE_FREE_DATA the mesh owns the data once it is added; after a failure it still
  // belongs to this method and is freed below.
  status = navMesh->addTile(navData, navDataSize, DT_TILE_FREE_DATA, 0, &result);
  if (dtStatusFailed(status)) {
    dtFree(navData);
    return status;
  }
  if (added) *added = result;
  return DT_SUCCESS;
}
