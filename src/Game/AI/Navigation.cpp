/*
 * Builds, stores, loads and updates the navigation meshes, one NavMeshLayer per mesh kind. The
 * layers work through m_shared, which points at this system's context, allocator, compressor and
 * flood sources and at the level source. Generate and Load both reset the layers, prepare bounds
 * and area volumes in m_generation and find flood sources before they touch a layer; Save writes
 * the built layers in the form Load reads. Obstacles take a separate path: entities wait in
 * m_awaiting until a mesh exists and has room, then become boxes in each built layer's tile cache.
 * UpdateFrame carries that work on frame by frame.
 */
#include "Game/AI/Navigation/Navigation.h"

#include <DetourCommon.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/String.h"

// Copied into m_shared.logTimers at the start of Generate, Load and UpdateFrame, so a change takes
// effect at the next of these calls.
CVar AI_NavMesh_LogTimers("AI.NavMesh.LogTimers", CVAR_INT, "0");
// Read while the area volumes are collected, so switching it changes nothing until the next
// Generate or Load.
CVar AI_NavMesh_UseWater("AI.NavMesh.UseWater", CVAR_INT, "0");
// The collision hash is stored in the file in any case; this only decides whether Load compares
// it.
CVar AI_NavMesh_CollisionHashCheck("AI.NavMesh.CollisionHashCheck", CVAR_INT, "0");

namespace {
constexpr f32 kOriginTolerance = 0.001f;

// Low byte first, whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void PutU32(Vector<u8>& out, u32 v) {
  for (u32 b = 0; b < 4; ++b) out.PushBack(static_cast<u8>(v >> (8 * b)));
}
// The bit pattern is copied, not converted, so a float comes back from the file exactly as it was.
void PutF32(Vector<u8>& out, f32 f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  PutU32(out, bits);
}
void PutVec(Vector<u8>& out, const f32* v) {
  for (u32 i = 0; i < 3; ++i) PutF32(out, v[i]);
}

// Each axis must differ by less than the tolerance. A NaN on either side fails the comparison and
// so counts as a mismatch.
bool Near(const Vec3& a, const f32* b) {
  return std::fabs(a.x - b[0]) < kOriginTolerance && std::fabs(a.y - b[1]) < kOriginTolerance &&
         std::fabs(a.z - b[2]) < kOriginTolerance;
}
}  // namespace

// The comma expression installs the allocation hooks among the member initialisers, so they are in
// place before the body creates any layer.
NavigationSystem::NavigationSystem()
    : m_hooksInstalled((InstallNavAllocHooks(), true)), m_process(&m_context) {
  m_awaiting.Reserve(256);
  m_floodSources.Reserve(128);
  // These pointers refer to members of this same object, so a copied or moved system would leave
  // the layers working on the old one.
  m_shared.context = &m_context;
  m_shared.allocator = &m_allocator;
  m_shared.compressor = &m_compressor;
  m_shared.process = &m_process;
  m_shared.floodSources = &m_floodSources;
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) m_layers[kind] = new NavMeshLayer(kind, &m_shared);
}

// The layers are deleted in the body, while the context, allocator and other members they reach
// through m_shared still exist.
NavigationSystem::~NavigationSystem() {
  if (m_generation) m_generation->Clear();
  delete m_generation;
  for (NavMeshLayer*& layer : m_layers) {
    delete layer;
    layer = nullptr;
  }
}

// Generate and Load keep the waiting entities, so obstacles queued before the mesh existed are
// still added to the new one.
void NavigationSystem::Reset(bool keepAwaitingObstacles) {
  m_context.ResetAllTimers();
  if (m_generation) m_generation->Clear();
  m_floodSources.Clear();
  if (!keepAwaitingObstacles) m_awaiting.Clear();
  for (NavMeshLayer* layer : m_layers) layer->Reset();
}

// Shared first step of Generate and Load; prefix names the caller in the log. The generation data
// is created once and reused, which is why Reset has to clear it beforehand. On success
// m_shared.source is known to be set.
bool NavigationSystem::PrepareShared(const char* prefix) {
  NavLevelSource* source = m_shared.source;
  if (!m_generation) m_generation = new NavGenerationData();
  if (!source) {
    m_context.log(RC_LOG_ERROR, "%s: Failed to allocate/initialize shared generation data.", prefix);
    return false;
  }
  m_generation->landscape = source->LandscapeLoaded();
  Aabb bound;
  const bool hasBound = source->GroundBound(bound);
  ComputeNavigationBounds(hasBound ? &bound : nullptr, source->Terrain(), m_generation->boundsMin,
                          m_generation->boundsMax);
  if (!NavBoundsUsable(m_generation->boundsMin, m_generation->boundsMax)) {
    m_context.log(RC_LOG_ERROR, "%s: Failed to allocate/initialize shared generation data.", prefix);
    return false;
  }
  m_context.Start(NAV_TIMER_PREPARE_GEOMETRY);
  source->CollectAreaVolumes(*m_generation, AI_NavMesh_UseWater.Int() != 0);
  m_context.Stop(NAV_TIMER_PREPARE_GEOMETRY);
  return true;
}

bool NavigationSystem::FindFloodSources() {
  m_floodSources.Clear();
  if (m_shared.source) m_shared.source->FindFloodSources(m_floodSources);
  // A source whose position is not finite would seed nothing sensible: it is left out.
  u32 kept = 0;
  for (u32 i = 0; i < m_floodSources.Size(); ++i) {
    const Vec3& p = m_floodSources[i];
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
      // Compacts in place: kept never passes i, so no unread source is overwritten. For A, a NaN
      // position and C the list ends as A, C.
      m_floodSources[kept++] = p;
    } else {
      m_context.log(RC_LOG_ERROR, "FindFloodSources: Skipped flood source %u: its position is not finite.", i);
    }
  }
  m_floodSources.Resize(kept);
  return !m_floodSources.Empty();
}

// The steps depend on each other: the flood fill needs the built tiles, and the removal needs the
// fill to know what can be reached. The revision goes up only after the tile cache is updated, so
// a failed run does not announce a new mesh.
bool NavigationSystem::GenerateKind(NavMeshLayer& layer) {
  layer.InitConfig(m_generation->boundsMin, m_generation->boundsMax);
  if (!layer.BuildRecastTileMeshes(*m_generation)) {
    m_context.log(RC_LOG_ERROR, "Generate: Failed to build Recast tile meshes.");
    return false;
  }
  if (!layer.FloodFill()) {
    m_context.log(RC_LOG_ERROR, "Generate: Couldn't flood-fill navmesh.");
    return false;
  }
  if (!layer.RemoveUnreachableTiles()) {
    m_context.log(RC_LOG_ERROR, "Generate: Couldn't remove unreachable tiles.");
    return false;
  }
  // Rebuilt tiles can change what is connected, so reachability is worked out again when the
  // rebuild reports true.
  if (layer.RebuildQueuedTiles(true, m_generation)) layer.FloodFill();
  if (!layer.UpdateTileCache(true)) {
    m_context.log(RC_LOG_ERROR, "Generate: Couldn't update tile cache.");
    return false;
  }
  layer.BumpRevision();
  return true;
}

bool NavigationSystem::Generate() {
  m_shared.logTimers = AI_NavMesh_LogTimers.Int() != 0;
  m_context.log(RC_LOG_PROGRESS, "Generate: Generating recast navmesh.");
  Reset(true);
  m_context.Start(NAV_TIMER_GENERATE_TOTAL);
  // Called on each way out after the timer starts; a new early return needs it as well.
  auto stop = [&] { m_context.Stop(NAV_TIMER_GENERATE_TOTAL); };
  if (!PrepareShared("Generate")) {
    stop();
    return false;
  }
  if (!FindFloodSources()) {
    const String map(m_shared.source->MapName());
    m_context.log(RC_LOG_ERROR,
                  "Generate: Couldn't find any flood sources on map '%s'. Поставьте на карту SpawnSpot, подходящие "
                  "для AI-агентов (Car/Character).",
                  map.c_str());
    stop();
    return false;
  }
  bool all = true;
  // The &= does not short-circuit, so a kind that fails does not keep the next from being built.
  // The result is true only if all succeed.
  for (NavMeshLayer* layer : m_layers) all &= GenerateKind(*layer);
  stop();
  m_context.log(RC_LOG_PROGRESS, "Generate: Recast navmesh successfuly generated in %.2fs.",
                m_context.Accumulated(NAV_TIMER_GENERATE_TOTAL));
  if (m_shared.logTimers) LogGenerationTimers();
  return all;
}

void NavigationSystem::LogGenerationTimers() {
  static constexpr struct {
    const char* text;
    i32 label;
  } kLines[] = {
      {"Generate: Navmesh generated in %fms", NAV_TIMER_GENERATE_TOTAL},
      {"Generate: Geometry prepared in %fms", NAV_TIMER_PREPARE_GEOMETRY},
      {"Generate: Mesh built in %fms", NAV_TIMER_BUILD_TILE_MESHES},
      {"Generate: Convex hulls built in %fms", NAV_TIMER_BUILD_CONVEX_HULLS},
      {"Generate: Landscape rasterized in %fms", NAV_TIMER_RASTERIZE_LANDSCAPE},
      {"Generate: Convexes rasterized in %fms", NAV_TIMER_RASTERIZE_CONVEXES},
      {"Generate: Boxes rasterized in %fms", NAV_TIMER_RASTERIZE_BOXES},
      {"Generate: Unreachable tiles removed in %fms", NAV_TIMER_REMOVE_UNREACHABLE_TILES},
  };
  // Accumulated gives seconds, so 1.25 is printed as 1250 ms. Generate calls this after stopping
  // the total timer, which the first line needs.
  for (const auto& line : kLines) m_context.log(RC_LOG_PROGRESS, line.text, m_context.Accumulated(line.label) * 1000.0);
}

// The file opens with four 32-bit words at offsets 0, 4, 8 and 12: magic, version, level hash and
// collision hash. Load picks them out by these offsets. On false, out may hold a partial file and
// must not be used.
bool NavigationSystem::WriteSetFile(Vector<u8>& out) {
  out.Clear();
  NavLevelSource* source = m_shared.source;
  PutU32(out, NavMeshSetFile::kMagic);
  PutU32(out, static_cast<u32>(NavMeshSetFile::kVersion));
  PutU32(out, source ? source->LevelContentHash() : 0);
  PutU32(out, source ? source->WorldCollisionHash() : 0);
  for (NavMeshLayer* layer : m_layers) {
    if (!layer->Built()) return false;
    const NavTileCache& cache = *layer->Cache();
    i32 count = 0;
    // Counts with the same test as the write loop below. If the two differed, the stored count
    // would not match the tiles that follow.
    for (u32 i = 0; i < cache.SlotCount(); ++i) count += cache.Slot(i).header && cache.Slot(i).dataSize > 0 ? 1 : 0;
    PutU32(out, static_cast<u32>(count));
    const dtNavMeshParams& m = *layer->NavMesh()->getParams();
    // The field order from here to the tiles is the file format, so changing it calls for a new
    // version and a matching reader.
    PutVec(out, m.orig);
    PutF32(out, m.tileWidth);
    PutF32(out, m.tileHeight);
    PutU32(out, static_cast<u32>(m.maxTiles));
    PutU32(out, static_cast<u32>(m.maxPolys));
    const dtTileCacheParams& c = cache.Params();
    PutVec(out, c.orig);
    PutF32(out, c.cs);
    PutF32(out, c.ch);
    PutU32(out, static_cast<u32>(c.width));
    PutU32(out, static_cast<u32>(c.height));
    PutF32(out, c.walkableHeight);
    PutF32(out, c.walkableRadius);
    PutF32(out, c.walkableClimb);
    PutF32(out, c.maxSimplificationError);
    PutU32(out, static_cast<u32>(c.maxTiles));
    PutU32(out, static_cast<u32>(c.maxObstacles));
    for (u32 i = 0; i < cache.SlotCount(); ++i) {
      const NavCompressedLayer& l = cache.Slot(i);
      if (!l.header || l.dataSize <= 0) continue;
      PutU32(out, static_cast<u32>(l.dataSize));
      // The offset is kept rather than a pointer, because Resize may move the buffer.
      const u32 at = out.Size();
      out.Resize(at + static_cast<u32>(l.dataSize));
      std::memcpy(out.Data() + at, l.data, static_cast<size_t>(l.dataSize));
    }
  }
  return true;
}

bool NavigationSystem::Save(StringView path) {
  const String name(path);
  Vector<u8> bytes;
  // Checked before anything is written: a kind that is not built leaves the old file as it was.
  if (!WriteSetFile(bytes)) {
    m_context.log(RC_LOG_ERROR, "Save: Navmesh is not valid.");
    return false;
  }
  const FilePath disk = FileSystem::ResolveDiskPath(path);
  if (disk.Empty()) {
    m_context.log(RC_LOG_ERROR, "Save: Couldn't open file: `%s`.", name.c_str());
    return false;
  }
  // The bytes go to a file beside the target, which is renamed over it only when complete, so a
  // failed write does not cut the old mesh short.
  String aside(disk.c_str());
  aside += ".tmp";
  std::FILE* f = std::fopen(aside.c_str(), "wb");
  if (!f) {
    m_context.log(RC_LOG_ERROR, "Save: Couldn't open file: `%s`.", name.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.Data(), 1, bytes.Size(), f) == bytes.Size();
  // Closed even after a short write, both to release the handle and because buffered data may fail
  // to reach the disk only now.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(aside.c_str(), disk.c_str()) != 0) {
    std::remove(aside.c_str());
    m_context.log(RC_LOG_ERROR, "Save: Couldn't write file: `%s`.", name.c_str());
    return false;
  }
  return true;
}

// Takes the tiles from the file in place of building them. The layer is configured from the
// current level first, so that the stored parameters have something to be compared with.
bool NavigationSystem::LoadKind(NavMeshLayer& layer, const NavMeshSetLayer& stored) {
  layer.InitConfig(m_generation->boundsMin, m_generation->boundsMax);
  dtNavMeshParams mesh;
  dtTileCacheParams cache;
  // The stored sizes must be those this level's bounds give: they size the library's objects.
  if (!layer.ComputeParams(*m_generation, mesh, cache) || !Near(stored.mesh.origin, mesh.orig) ||
      !Near(stored.cache.origin, cache.orig) || stored.mesh.tileWidth != mesh.tileWidth ||
      stored.mesh.tileHeight != mesh.tileHeight || stored.mesh.maxTiles != mesh.maxTiles ||
      stored.mesh.maxPolys != mesh.maxPolys || stored.cache.maxTiles != cache.maxTiles ||
      stored.cache.maxObstacles != cache.maxObstacles || stored.cache.height != cache.height) {
    m_context.log(RC_LOG_ERROR, "Load: Mismatched data.");
    return false;
  }
  // The origins may differ by up to the tolerance; the stored ones are used because the stored
  // tiles were made against them.
  dtVcopy(mesh.orig, &stored.mesh.origin.x);
  dtVcopy(cache.orig, &stored.cache.origin.x);
  if (!layer.InitFromStored(mesh, cache, "Load")) return false;
  for (u32 i = 0; i < stored.tiles.Size(); ++i)
    layer.AddStoredLayer(stored.tiles[i].Data(), static_cast<i32>(stored.tiles[i].Size()), static_cast<i32>(i));
  if (!layer.UpdateTileCache(true)) {
    m_context.log(RC_LOG_ERROR, "Load: Couldn't update tile cache.");
    return false;
  }
  layer.BumpRevision();
  return true;
}

// Cheap header checks come before the costly preparation, and the full parse comes last because it
// needs the prepared bounds. The old mesh is already reset by then, so a failed Load does not
// bring it back.
bool NavigationSystem::Load(StringView path) {
  m_shared.logTimers = AI_NavMesh_LogTimers.Int() != 0;
  Reset(true);
  m_context.Start(NAV_TIMER_LOAD);
  // Stops the timer on every return below, which Load has many of.
  struct StopTimer {
    NavBuildContext& c;
    ~StopTimer() { c.Stop(NAV_TIMER_LOAD); }
  } stop{m_context};
  const String name(path);
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &data, &size) || size == 0) {
    // A buffer can come back even when the read fails or is empty. It is freed by hand because the
    // guard that owns it is only set up further down.
    if (data) GlobalHeap::Free(data);
    m_context.log(RC_LOG_ERROR, "Load: Couldn't open file: `%s`", name.c_str());
    return false;
  }
  struct FreeData {
    u8* p;
    ~FreeData() { GlobalHeap::Free(p); }
  } hold{data};
  // The fixed-offset reads below reach byte 16, so this check has to stay ahead of them.
  if (size < NavMeshSetFile::kHeaderSize) {
    m_context.log(RC_LOG_ERROR, "Load:  Failed to load TileCacheHeader");
    return false;
  }
  NavLevelSource* source = m_shared.source;
  // No source gives hash 0, the same value WriteSetFile stores in that case.
  const u32 levelHash = source ? source->LevelContentHash() : 0;
  u32 collision = 0;
  std::memcpy(&collision, data + 12, 4);
  if (AI_NavMesh_CollisionHashCheck.Int() != 0 && source && collision != source->WorldCollisionHash()) return false;
  u32 magic = 0, storedLevel = 0;
  i32 version = 0;
  std::memcpy(&magic, data, 4);
  std::memcpy(&version, data + 4, 4);
  std::memcpy(&storedLevel, data + 8, 4);
  // A file of another format or level is turned down without a log line, as is one with a
  // differing collision hash.
  if (magic != NavMeshSetFile::kMagic || version != NavMeshSetFile::kVersion || storedLevel != levelHash) return false;
  if (!PrepareShared("Load")) return false;
  if (!FindFloodSources()) {
    m_context.log(RC_LOG_ERROR, "Load: Couldn't find any flood sources.");
    return false;
  }
  NavMeshSetFile file;
  NavMeshFileCheck check;
  check.levelHash = levelHash;
  check.boundsMin = &m_generation->boundsMin;
  String error;
  if (!ReadNavMeshSetFile(data, size, check, file, error)) {
    if (!error.Empty()) m_context.log(RC_LOG_ERROR, "%s", error.c_str());
    return false;
  }
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    // Stops at the first kind that fails, unlike Generate, which goes on to the next.
    if (!LoadKind(*m_layers[kind], file.layers[kind])) return false;
  }
  return true;
}

void NavigationSystem::QueueObstacle(u32 entity) {
  // An entity waits at most once, so RemoveEntityObstacles has to erase only one entry.
  if (!m_awaiting.Contains(entity)) m_awaiting.PushBack(entity);
}

bool NavigationSystem::AddObstacleBoxes(u32 entity, const Vector<NavObstacleBox>& boxes) {
  // Room first, in both kinds: an entity's obstacles go in whole or wait whole.
  for (NavMeshLayer* layer : m_layers) {
    if (!layer->Built()) continue;
    NavTileCache& cache = *layer->Cache();
    u32 free = 0;
    for (u32 i = 0; i < cache.ObstacleSlotCount(); ++i) free += cache.ObstacleAt(i).state == NAV_OBSTACLE_EMPTY ? 1 : 0;
    // Each box takes one obstacle slot and one request. With three boxes and two free slots in
    // either built layer nothing is added and the entity goes on waiting.
    if (free < boxes.Size() || cache.RequestCount() + boxes.Size() > NavTileCache::kMaxRequests) return false;
  }
  for (NavMeshLayer* layer : m_layers) {
    if (!layer->Built()) continue;
    const f32 r = layer->AgentRadius();
    for (const NavObstacleBox& b : boxes) {
      const Vec3 lc = (b.localMin + b.localMax) * 0.5f;
      // At a yaw of 90 degrees c is 0 and s is 1, so a local centre of (2, 0, 0) lands at (0, 0,
      // -2) before the translation is added.
      const f32 c = std::cos(b.yawRadians), s = std::sin(b.yawRadians);
      // Turned about the vertical axis (y up): x' = c x + s z, z' = -s x + c z.
      const f32 centre[3] = {c * lc.x + s * lc.z + b.translation.x, lc.y + b.translation.y,
                             -s * lc.x + c * lc.z + b.translation.z};
      const Vec3 h = (b.localMax - b.localMin) * 0.5f;
      // The box grows by the agent's radius on each axis, so the same box is larger for a larger
      // agent: half size 1.0 and radius 0.5 give 1.5.
      const f32 half[3] = {h.x + r, h.y + r, h.z + r};
      NavObstacleRef ref = 0;
      if (dtStatusFailed(layer->Cache()->AddBoxObstacle(centre, half, b.yawRadians, &ref))) return false;
      layer->MarkDirty();
      // The source keeps the reference together with the layer kind, and RemoveEntityObstacles
      // later asks for both to find the obstacle.
      m_shared.source->RecordObstacle(entity, NavEntityObstacle{layer->Kind(), ref});
    }
  }
  // Counts entities, not boxes or layers.
  ++m_obstacleEntitiesAdded;
  return true;
}

bool NavigationSystem::ProcessAwaitingObstacles() {
  // Before any mesh exists the entities wait for one.
  if (m_awaiting.Empty() || (!m_layers[0]->Built() && !m_layers[1]->Built())) return true;
  bool result = true;
  Vector<u32> keep;
  Vector<NavObstacleBox> boxes;
  for (u32 entity : m_awaiting) {
    boxes.Clear();
    // An entity the source gives no boxes for is dropped from the queue, and that does not count
    // as a failure.
    if (!m_shared.source || !m_shared.source->ObstacleBoxes(entity, boxes)) continue;
    if (boxes.Empty()) continue;
    if (!AddObstacleBoxes(entity, boxes)) {
      keep.PushBack(entity);
      result = false;
    }
  }
  // The queue is replaced only after the loop, which is still walking it. What remains are the
  // entities that could not be added, to be tried on the next call.
  m_awaiting.Swap(keep);
  return result;
}

bool NavigationSystem::RemoveEntityObstacles(u32 entity, bool hasEntity) {
  const u32 at = m_awaiting.IndexOf(hasEntity ? entity : 0xFFFFFFFFu);
  // An entity still waiting is taken off the queue, so it is not added after its removal.
  if (at != Vector<u32>::kNotFound) m_awaiting.EraseAt(at);
  if (!hasEntity || !m_shared.source) return true;
  Vector<NavEntityObstacle> obstacles;
  m_shared.source->EntityObstacles(entity, obstacles);
  bool result = true;
  for (const NavEntityObstacle& o : obstacles) {
    // The kind comes from the source's records, so its range is checked before it is used as an
    // index.
    if (o.kind < 0 || o.kind >= NAVMESH_TYPE_COUNT || !m_layers[o.kind]->Cache()) {
      result = false;
      continue;
    }
    if (o.ref && dtStatusFailed(m_layers[o.kind]->Cache()->RemoveObstacle(o.ref))) result = false;
    m_layers[o.kind]->MarkDirty();
  }
  return result;
}

// The order matters: removal also erases the entity from the queue, so queueing first would be
// undone. The new boxes are added by a later ProcessAwaitingObstacles, and the result speaks for
// the removal alone.
bool NavigationSystem::RefreshEntityObstacles(u32 entity) {
  const bool removed = RemoveEntityObstacles(entity);
  QueueObstacle(entity);
  return removed;
}

bool NavigationSystem::RemoveAllObstacles() {
  m_awaiting.Clear();
  bool result = true;
  for (NavMeshLayer* layer : m_layers) {
    NavTileCache* cache = layer->Cache();
    if (!cache) {
      result = false;
      continue;
    }
    bool queued = false;
    for (u32 i = 0; i < cache->ObstacleSlotCount(); ++i) {
      if (cache->ObstacleAt(i).state == NAV_OBSTACLE_EMPTY) continue;
      if (dtStatusFailed(cache->RemoveObstacle(cache->ObstacleRefOf(i)))) {
        result = false;
        // The first refused removal ends the work on this layer, but removals already queued still
        // mark it dirty.
        break;
      }
      queued = true;
    }
    if (queued) layer->MarkDirty();
  }
  return result;
}

bool NavigationSystem::RebuildObstacles() {
  if (!RemoveAllObstacles()) return false;
  if (!ProcessAwaitingObstacles()) m_context.log(RC_LOG_ERROR, "UpdateTileCache: Couldn't process awaiting obstacles.");
  for (NavMeshLayer* layer : m_layers) {
    layer->RebuildQueuedTiles(true, m_generation);
    layer->UpdateTileCache(true);
  }
  if (m_shared.source) {
    Vector<u32> entities;
    m_shared.source->ObstacleEntities(entities);
    // Queued only after the tile caches have been updated, so the removals are worked off before
    // the entities ask for slots again. They are added on the next ProcessAwaitingObstacles.
    for (u32 e : entities) QueueObstacle(e);
  }
  return true;
}

bool NavigationSystem::AddTestObstacle(const Vec3& position) {
  bool took[NAVMESH_TYPE_COUNT] = {false, false};
  for (NavMeshLayer* layer : m_layers) {
    NavTileCache* cache = layer->Cache();
    if (!cache || !cache->CanRequest() || !cache->HasFreeObstacle()) continue;
    const f32 foot[3] = {position.x, position.y, position.z};
    // No reference is kept and nothing is recorded with the source, so RemoveEntityObstacles
    // cannot find this obstacle. RemoveAllObstacles does, because it walks the slots.
    took[layer->Kind()] = dtStatusSucceed(cache->AddCylinderObstacle(foot, 3.0f, 5.0f, nullptr));
    if (took[layer->Kind()]) layer->MarkDirty();
  }
  // True only if both kinds took the obstacle; on false one of them may still have it.
  return took[NAVMESH_LARGE] && took[NAVMESH_MEDIUM];
}

void NavigationSystem::UpdateFrame() {
  m_shared.logTimers = AI_NavMesh_LogTimers.Int() != 0;
  // Comes before the layer work so that obstacles added now can be handled in the same frame.
  // Entities that found no room are tried again each frame.
  if (!ProcessAwaitingObstacles()) m_context.log(RC_LOG_ERROR, "UpdateTileCache: Couldn't process awaiting obstacles.");
  for (NavMeshLayer* layer : m_layers) {
    // The generation data is null until the first Generate or Load prepares it, and it is passed
    // on as it is.
    layer->RebuildQueuedTiles(false, m_generation);
    layer->FloodFillPartial();
    layer->UpdateTileCache(false);
  }
}

// Works on the layers alone: waiting obstacles stay queued and no flood fill is run. It passes
// true where UpdateFrame passes false.
void NavigationSystem::UpdateAll() {
  for (NavMeshLayer* layer : m_layers) {
    layer->RebuildQueuedTiles(true, m_generation);
    layer->UpdateTileCache(true);
  }
}
