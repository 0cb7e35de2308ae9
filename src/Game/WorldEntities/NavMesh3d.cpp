/*
 * Generates, links, queries, saves and loads an octree of free box sectors, and searches routes
 * over the portals between them. StepGeneration moves one request through its states: size the
 * cube, subdivide over several calls, link at once or on a job, then save and notify. The sector
 * number ties the sector array, its tree nodes, the lookup cache, the helper points and the
 * portals together, so after sectors are renumbered these must be rebuilt in that order. While the
 * job links, lookups from other threads find nothing. A search stores portal numbers and so
 * belongs to the mesh state it was started on.
 */
#include <cfloat>

#include "Game/WorldEntities/NavMesh3d.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Math/Finite.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/Timer.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/WorldEntities/WarningVolume.h"

DURN_RTTI_CLASS(NavMesh3d, EntityWorldSystem);

// Coarser than 4 minimum sectors a cell, the grid of the largest cube would not fit in memory.
CVar NavMesh3d_CacheBoxSizeCoef("NavMesh3d.CacheBoxSizeCoef", "8", 4, 1024);
// At 0 the search keeps quiet about ends it cannot map to a sector and about its state dumps.
// Errors of generation, saving and loading are logged regardless.
CVar Nav3d_LogVerbosity("Nav3d.LogVerbosity", "1", 0, 1);

namespace {

// The characters stand without a terminator, so sizeof gives exactly the bytes written and
// compared.
constexpr char kFileHeader[11] = {'N', 'A', 'V', '_', 'M', 'E', 'S', 'H', '_', '3', 'D'};
// Sizes on disk, in 4-byte words: a sector has 3, a node 11 (itself, its parent, its sector and
// eight children), a helper point 8 (the sector, three of padding and four floats). Saving and
// loading must both keep to them.
constexpr u32 kSectorBytes = 12, kNodeBytes = 44, kHelperBytes = 32;

f64 SecondsSince(u64 ticks) {
  return static_cast<f64>(CoreTimer::ReadTicks() - ticks) * CoreTimer::MsPerTick() / 1000.0;
}

// Set on the thread that runs the linking job while it runs: the mesh is its own there.
thread_local bool t_linking = false;

f32 Dist2(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}
f32 Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 Clamp(const Vec3& p, const Aabb& b) {
  return Vec3(std::fmin(std::fmax(p.x, b.min.x), b.max.x), std::fmin(std::fmax(p.y, b.min.y), b.max.y),
              std::fmin(std::fmax(p.z, b.min.z), b.max.z));
}
// Zero for a point inside the box, since clamping then leaves it where it is.
f32 Dist2ToBox(const Vec3& p, const Aabb& b) { return Dist2(p, Clamp(p, b)); }

// The smallest n whose power of two reaches the ratio: 512 gives 9, and 1 or less gives 0. It
// stops at 31, so the shift stays within 32 bits.
u32 Log2Exact(f32 ratio) {
  u32 n = 0;
  while (n < 31 && static_cast<f32>(1u << n) < ratio) ++n;
  return n;
}

// The world as the mesh sees it.
class WorldLevel final : public NavMeshLevel {
 public:
  explicit WorldLevel(EntityWorld* world) : m_world(world) {}
  bool Bound(Aabb& out) override {
    const NavMeshBound* bound = NavMeshBound::FirstOfClass(NavMeshBound::kAirMesh);
    if (!bound) return false;
    out = bound->WorldBounds();
    return true;
  }
  // A box is closed to flight by a soft wall, a forbidden area, a warning volume or a colliding
  // body. Without a physics world the last test is left out and the box counts as free of bodies.
  bool Excluded(const Aabb& box) override {
    if (SoftWallBox::OverlapsBox(box) || SoftWallVolume::OverlapsBox(box)) return true;
    if (NavMesh3dForbiddenArea::IsInForbiddenArea(box)) return true;
    if (const WarningVolumeSystem* warnings = WarningVolumeSystem::Of(m_world))
      if (warnings->OverlapsBox(box)) return true;
    PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
    const PhysicsWorld* physics = maker ? maker->World() : nullptr;
    if (!physics) return false;
    NavCellBodyFilter filter;
    return PhysicsWorld::OverlapBoxAny(physics, box.min, box.max, kNavCellCollisionMask, 3, &filter);
  }
  bool Door(const Aabb& box) override { return m_world && NavDoorQuery::AnyOverlap(*m_world, box); }
  void HelperPaths(Vector<Vector<Vec3>>& out) override { Navigation3dHelper::WorldPaths(out); }
  void FloodSources(Vector<Vec3>& out) override {
    // An unregistered component kind has no storage to ask for, so the list stays as it was given.
    if (!m_world || NavMeshFloodSourceComponent::s_typeId == ComponentKind::kUnregistered) return;
    const auto* storage = static_cast<const NavMeshFloodSourceComponentType::Storage*>(
        m_world->Storage(NavMeshFloodSourceComponent::s_typeId));
    if (!storage) return;
    for (const NavMeshFloodSourceComponent& source : storage->Records())
      out.PushBack(source.entity->GetTransform().position);
  }
  // Set again by NavMesh3d::Level before each use, because the mesh creates this object before it
  // has a world.
  EntityWorld* m_world;
};

// The cache's sizes for a cube: cell half size and cells per axis.
struct CacheShape {
  f32 cacheHalf = 0.0f;
  f32 cellHalf = 0.0f;
  u32 perAxis = 0;
};
// The grid reaches slightly beyond the cube so that a point on its outer face still falls in a
// cell. With a box half size of 512, a minimum of 1 and a coefficient of 8, the cell half size is
// about 8.0003 and 512.0005 / 8.0003 rounds up to 64 cells per axis.
CacheShape CacheShapeOf(f32 boxHalf, f32 minHalf) {
  CacheShape c;
  // Written as a negation so that NaN is turned away too. The zero cell count that remains makes
  // CellOf answer -1.
  if (!(boxHalf > 0.0f)) return c;
  // Held to the variable's range also before the console has set it.
  const i32 coef = std::clamp(NavMesh3d_CacheBoxSizeCoef.Int(), 4, 1024);
  c.cacheHalf = boxHalf * 1.000001f;
  c.cellHalf = static_cast<f32>(coef) * minHalf * 1.000001f + (c.cacheHalf - boxHalf) / 2;
  c.perAxis = static_cast<u32>(std::ceil(c.cacheHalf / c.cellHalf));
  return c;
}

bool RatioFits(f32 boxHalf, f32 minHalf, const char* prefix) {
  // The ratio is rounded to the nearest whole number, so a float error in the division does not
  // refuse a cube of exactly the largest size.
  if (std::floor(boxHalf / minHalf + 0.5f) <= static_cast<f32>(kNavMaxCellsPerAxis)) return true;
  CORE_LOG(LOG_ERROR,
           "%s: too big ratio of minimum sector size %.3f and navmesh box size %.3f, hightest possible ratio %u",
           prefix, static_cast<f64>(2 * minHalf), static_cast<f64>(2 * boxHalf), kNavMaxCellsPerAxis);
  return false;
}

void PutU32(Vector<u8>& out, u32 v) {
  // The lowest byte goes first whatever the machine's own byte order is. Reader::U32 puts the
  // bytes together the same way.
  for (u32 k = 0; k < 4; ++k) out.PushBack(static_cast<u8>(v >> (8 * k)));
}
void PutF32(Vector<u8>& out, f32 f) {
  u32 v;
  memcpy(&v, &f, 4);
  PutU32(out, v);
}

// Reads forward through a block of bytes. A read that does not fit returns false and leaves both
// the position and the output as they were, so the position in an error message is where the data
// ran out.
struct Reader {
  const u8* data;
  u64 size;
  u64 at = 0;
  u64 Left() const { return size - at; }
  bool U32(u32& v) {
    if (Left() < 4) return false;
    v = static_cast<u32>(data[at]) | static_cast<u32>(data[at + 1]) << 8 | static_cast<u32>(data[at + 2]) << 16 |
        static_cast<u32>(data[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool I32(i32& v) {
    u32 u;
    if (!U32(u)) return false;
    v = static_cast<i32>(u);
    return true;
  }
  bool F32(f32& f) {
    u32 u;
    if (!U32(u)) return false;
    memcpy(&f, &u, 4);
    return true;
  }
  // A count of records of `bytes` each that the rest of the input holds, at least `least`.
  bool Count(u32& count, u32 bytes, u32 least) {
    i32 n;
    if (!I32(n)) return false;
    // A negative count fails against the least one, and the product is taken in 64 bits so that it
    // cannot wrap. With 100 bytes left and records of 44, a count of 2 passes and 3 is refused.
    // Passing also bounds the allocation the caller makes next.
    if (n < static_cast<i32>(least) || static_cast<u64>(n) * bytes > Left()) return false;
    count = static_cast<u32>(n);
    return true;
  }
};

}  // namespace

// ---- the system ----

NavMesh3d::NavMesh3d() : NavMesh3d(NavMesh3dSettings{}) {}

NavMesh3d::NavMesh3d(const NavMesh3dSettings& settings) : m_settings(settings) {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 0, 0});
  m_cube.minHalfSize = settings.minSectorHalfSize;
  // The cube keeps a pointer to this member, so SetHelperPoints changes the list in place and the
  // mesh object must not move in memory.
  m_cube.helperPoints = &m_helperPositions;
  m_maxSectorHalfSize = settings.minSectorHalfSize * 32768;
  m_worldLevel = new WorldLevel(nullptr);
}

NavMesh3d::~NavMesh3d() {
  // Whoever set a notification has to take it out before the mesh goes, as Nav3dManager does in
  // its Shutdown.
  if (m_onCreated) CORE_LOG(LOG_ERROR, "Callback onCreate should be removed");
  if (m_onDestroyed) CORE_LOG(LOG_ERROR, "Callback onDestroy should be removed");
  // The job works directly on this object's arrays, so it has to end before they are destroyed.
  m_job.Cancel();
  delete static_cast<WorldLevel*>(m_worldLevel);
}

void NavMesh3d::Reset() {
  // The job is stopped first, because Clear frees arrays it may be writing.
  m_job.Cancel();
  m_request.Reset();
  Clear();
}

void NavMesh3d::Shutdown(EntityWorld&) { Reset(); }

NavMesh3d* NavMesh3d::Of(const EntityWorld* world) {
  return world ? world->FindSystem<NavMesh3d>() : nullptr;
}

// A level set from outside takes precedence. Otherwise the world level is handed the current world
// on each call.
NavMeshLevel& NavMesh3d::Level() {
  if (m_level) return *m_level;
  static_cast<WorldLevel*>(m_worldLevel)->m_world = m_world;
  return *m_worldLevel;
}

// From the start of the job until a later step sees it finished, the arrays belong to the job. The
// linking thread itself is let through, because creating helper sectors and trimming use the same
// lookups.
bool NavMesh3d::Busy() const { return m_request.state == NavBuildState::WaitingForJob && !t_linking; }

// Needs the request to be idle, so a mesh whose arrays are filled but whose finishing step has not
// run is not ready yet.
bool NavMesh3d::IsReady() const {
  return m_request.state == NavBuildState::Idle && !m_sectors.Empty() && !m_cacheEntries.Empty() &&
         !m_cacheSectors.Empty();
}

void NavMesh3d::Clear() {
  // The listener is told while the arrays still exist, so it can let go of what refers to them. It
  // is called for an empty mesh as well.
  if (m_onDestroyed) m_onDestroyed(*this, m_onDestroyedContext);
  FreeAll();
}

void NavMesh3d::FreeAll() {
  // The minimum sector size and the pointer to the helper positions stay in m_cube, since they
  // belong to the mesh's settings and not to one generated result.
  m_cube.rootHalfSize = 0.0f;
  m_bounds = Aabb{};
  m_cacheHalfSize = m_cellHalfSize = 0.0f;
  m_cellsPerAxis = 0;
  m_generation.Free();
  m_sectors.Free();
  m_portals.Free();
  m_portalWalls.Free();
  m_openFaces.Free();
  m_cacheEntries.Free();
  m_cacheSectors.Free();
  m_tree.Free();
  m_sectorNodes.Free();
  m_helperPoints.Free();
  m_helperPositions.Free();
  m_helperChains.Free();
}

// ---- generation ----

bool NavMesh3d::BeginRequest(f32 halfSize, bool allowDefaultCube, const char* fileName, bool blocking) {
  m_job.Cancel();
  m_request.Reset();
  // A path that does not fit is refused before a new request is entered. On success the old arrays
  // stay until the Start step clears them.
  if (fileName && !m_request.SetOutputPath(fileName)) return false;
  m_request.requestedHalfSize = halfSize;
  m_request.useDefaultCube = allowDefaultCube;
  m_request.blocking = blocking;
  m_request.state = NavBuildState::Start;
  return true;
}

// True means the request ran to its end, which includes the case where no cube could be set up.
// IsReady tells whether a mesh came out of it.
bool NavMesh3d::GenerateBlocking(f32 halfSize, bool allowDefaultCube, const char* fileName) {
  if (!BeginRequest(halfSize, allowDefaultCube, fileName, true)) return false;
  while (m_request.state != NavBuildState::Idle) StepGeneration();
  return true;
}

bool NavMesh3d::StartGeneration(f32 halfSize, bool allowDefaultCube, const char* fileName) {
  return BeginRequest(halfSize, allowDefaultCube, fileName, false);
}

void NavMesh3d::CancelGeneration() {
  // An idle request means there is nothing to cancel, so a finished mesh survives this call.
  if (m_request.state == NavBuildState::Idle) return;
  m_job.Cancel();
  m_request.Reset();
  Clear();
}

void NavMesh3d::Update(const WorldSystemContext&) { StepGeneration(); }

bool NavMesh3d::SetupCache(f32 boxHalfSize, const char* what) {
  // Checked before the first field is written, so a refused size leaves the cube and the cache
  // sizes as they were.
  if (!RatioFits(boxHalfSize, m_cube.minHalfSize, what)) return false;
  const CacheShape c = CacheShapeOf(boxHalfSize, m_cube.minHalfSize);
  m_cube.rootHalfSize = boxHalfSize;
  m_cacheHalfSize = c.cacheHalf;
  m_cellHalfSize = c.cellHalf;
  m_cellsPerAxis = c.perAxis;
  return true;
}

// The half size comes from the request, else from the level's bound, else from the default cube if
// that is allowed: a minimum half size of 0.5 gives 256. The cube is centred on the origin, so a
// bound from -100 to 300 on its widest axis counts as 300. m_bounds keeps the bound itself, and
// lookups clamp to it.
bool NavMesh3d::SetupBox(f32 size, bool allowDefaultCube) {
  const f32 m = m_cube.minHalfSize;
  f32 box = 0.0f;
  Aabb bound;
  if (size > 0.0f) {
    box = RoundUpToPowerOfTwoMultiple(size, m);
    bound = Aabb{Vec3(-box, -box, -box), Vec3(box, box, box)};
  } else if (Level().Bound(bound)) {
    const f32 largest = std::fmax(std::fmax(std::fmax(std::fabs(bound.min.x), std::fabs(bound.min.y)),
                                            std::fmax(std::fabs(bound.min.z), std::fabs(bound.max.x))),
                                  std::fmax(std::fabs(bound.max.y), std::fabs(bound.max.z)));
    if (!std::isfinite(largest)) {
      CORE_LOG(LOG_ERROR, "NavMesh3d: the navigation bound is not finite; not generated");
      return false;
    }
    box = RoundUpToPowerOfTwoMultiple(largest, m);
  }
  // Also true for NaN, which no comparison with 0 would accept as a size.
  if (!(box > 0.0f) && allowDefaultCube) {
    box = m * 512;
    bound = Aabb{Vec3(-box, -box, -box), Vec3(box, box, box)};
  }
  if (!(box > 0.0f)) return false;
  if (!SetupCache(box, "Can't build 3D NavMesh")) return false;
  m_bounds = bound;
  return true;
}

// Each call does one portion of work and returns. Only Start runs straight on into the first
// portion of subdividing.
void NavMesh3d::StepGeneration() {
  switch (m_request.state) {
    case NavBuildState::Idle: return;
    case NavBuildState::Start:
      Clear();
      m_request.startTime = static_cast<i64>(CoreTimer::ReadTicks());
      if (!SetupBox(m_request.requestedHalfSize, m_request.useDefaultCube)) {
        // The request goes back to idle with the mesh cleared, and no creation notice is sent.
        m_request.Reset();
        return;
      }
      [[fallthrough]];
    case NavBuildState::Subdividing: {
      // The queries are plain function pointers and can capture nothing, so the level travels
      // through this context. Living on the stack is enough, because it is built anew for each
      // call.
      struct Context {
        NavMeshLevel* level;
      } context{&Level()};
      NavCellQueries queries;
      queries.context = &context;
      queries.excluded = [](const Aabb& box, void* c) { return static_cast<Context*>(c)->level->Excluded(box); };
      queries.door = [](const Aabb& box, void* c) { return static_cast<Context*>(c)->level->Door(box); };
      const NavCellSettings settings{m_bounds, m_maxSectorHalfSize, m_settings.expandTestBox};
      if (NavSubdivide(m_cube, settings, queries, m_generation, m_request, m_settings.stepsPerUpdate))
        FinishSubdivision();
      if (m_request.blocking && m_keepAlive) m_keepAlive();
      return;
    }
    case NavBuildState::Linking:
      // Read here on the main thread, since the sources come from the world's entity storage,
      // which the job must not touch.
      m_floodSources.Clear();
      Level().FloodSources(m_floodSources);
      if (m_request.blocking) {
        RunPostProcessing(m_floodSources);
        m_request.state = NavBuildState::Finishing;
        return;
      }
      // Set before the job starts, so that lookups on the main thread are already turned away when
      // the worker begins to change the arrays.
      m_request.state = NavBuildState::WaitingForJob;
      m_job.Start(
          [](NavBuildJob& job, void* self) {
            NavMesh3d& mesh = *static_cast<NavMesh3d*>(self);
            // The flag is per thread: it opens the lookups to this worker alone and also keeps it
            // from calling the keep-alive hook.
            t_linking = true;
            if (!job.Cancelled()) mesh.RunPostProcessing(mesh.m_floodSources);
            t_linking = false;
          },
          this);
      return;
    case NavBuildState::WaitingForJob:
      if (m_job.Running()) return;
      m_job.Wait();
      m_request.state = NavBuildState::Finishing;
      return;
    case NavBuildState::Finishing: {
      // The path is copied out, terminator included, because the request is reset before the file
      // is written.
      char path[NavBuildRequest::kOutputPathCapacity];
      memcpy(path, m_request.outputPath, m_request.outputPathLength + 1);
      const u64 started = static_cast<u64>(m_request.startTime);
      // Must come before Save and the notification: both rely on IsReady, which needs an idle
      // request. SaveToBytes would otherwise write nothing.
      m_request.Reset();
      CORE_LOG(LOG_INFO, "3D NavMesh generated in %0.3f s - sectors: %u, portals: %u", SecondsSince(started),
               m_sectors.Size(), m_portals.Size());
      if (path[0]) Save(path);
      if (m_onCreated) m_onCreated(*this, m_onCreatedContext);
      return;
    }
  }
}

void NavMesh3d::FinishSubdivision() {
  // The paths and their doors are read here, on the main thread, for the linking that may run on a
  // worker.
  m_helperPaths.Clear();
  Level().HelperPaths(m_helperPaths);
  m_helperDoors.Clear();
  const f32 m = m_cube.minHalfSize;
  const Vec3 e(m, m, m);
  u64 points = 0;
  for (const Vector<Vec3>& path : m_helperPaths) {
    // Kept parallel to the paths, so m_helperDoors[p][i] is the answer for point i of path p.
    Vector<u8>& doors = m_helperDoors.EmplaceBack();
    // The box is built with the same arithmetic as in CreateHelperSectors, which finds this answer
    // again by comparing the boxes bit for bit.
    for (const Vec3& q : path) doors.PushBack(Level().Door(Aabb{q - e, q + e}) ? 1 : 0);
    points += path.Size();
  }
  CORE_CHECK(points + m_generation.sectors.Count() <= 0xFFFFFFFFull);
  // Leaves room for one additional point sector per path point.
  m_sectors.Reserve(static_cast<u32>(m_generation.sectors.Count() + points));
  m_generation.sectors.CopyTo(m_sectors);
  m_generation.nodes.CopyTo(m_tree);
  m_generation.sectorNodes.CopyTo(m_sectorNodes);
  m_generation.Free();
}

// ---- lookups ----

Aabb NavMesh3d::GetSectorBox(u32 sector) const {
  CORE_CHECK(sector < m_sectors.Size());
  return NavSectorBox(m_cube, m_sectors[sector]);
}

// A chain portal starts from the recorded place of a point sector, because the centre computed
// from its box may be rounded off it. Other portals take a point from the two boxes.
Vec3 NavMesh3d::GetPortalPoint(const NavPortal& portal) const {
  const Aabb to = GetSectorBox(portal.To());
  const Aabb from = GetSectorBox(portal.From());
  if (!portal.IsChain()) return NavPortalPoint(from, to);
  const NavSector& a = m_sectors[portal.From()];
  return NavChainPortalPoint(a.IsPointSector() ? m_helperPositions[a.HelperPoint()] : from.Centre(), to);
}

// The portals of a sector lie side by side in m_portals, so a pointer and a count describe them.
// An unknown sector and one without portals both give null and a count of 0.
const NavPortal* NavMesh3d::SectorPortals(u32 sector, u32& count) const {
  count = 0;
  if (sector >= m_sectors.Size()) return nullptr;
  const NavSector& s = m_sectors[sector];
  if (s.FirstPortal() == kNavNoPortal) return nullptr;
  count = s.PortalCount();
  return m_portals.Data() + s.FirstPortal();
}

i64 NavMesh3d::CellOf(const Vec3& p) const {
  const i64 n = m_cellsPerAxis;
  if (n == 0 || m_cacheEntries.Empty()) return -1;
  const f32 c[3] = {p.x, p.y, p.z};
  i64 cell[3];
  for (u32 k = 0; k < 3; ++k) {
    // Truncation goes toward zero, so a coordinate less than one cell below the low side still
    // lands in cell 0. Callers test the sector boxes afterwards.
    const f64 v = std::trunc(static_cast<f64>((m_cacheHalfSize + c[k]) * 0.5f / m_cellHalfSize));
    // Each axis on its own: a coordinate beyond one side must not wrap onto a cell of the next row.
    if (!(v >= 0.0 && v < static_cast<f64>(n))) return -1;
    cell[k] = static_cast<i64>(v);
  }
  // x varies slowest and z fastest: with 64 cells per axis, cell (1, 2, 3) is 64 * (64 * 1 + 2) +
  // 3 = 4227.
  return n * (n * cell[0] + cell[1]) + cell[2];
}

Aabb NavMesh3d::CellBox(u32 cell) const {
  const u32 n = m_cellsPerAxis;
  // The reverse of CellOf's numbering: for 4227 and 64 cells per axis, 4227 / 4096 is 1, the rest
  // 131 / 64 is 2, and 4227 % 64 is 3.
  const f32 i = static_cast<f32>(cell / (n * n)), j = static_cast<f32>((cell % (n * n)) / n),
            k = static_cast<f32>(cell % n);
  const f32 d = 2 * m_cellHalfSize;
  const Vec3 lo(d * i - m_cacheHalfSize, d * j - m_cacheHalfSize, d * k - m_cacheHalfSize);
  return Aabb{lo, lo + Vec3(d, d, d)};
}

i32 NavMesh3d::FindContainingSector(const Vec3& point) const {
  if (Busy()) return -1;
  const i64 cell = CellOf(point);
  if (cell < 0) return -1;
  const NavCacheEntry& entry = m_cacheEntries[static_cast<u32>(cell)];
  // The list of a cell runs from the largest sector to the smallest, so if several boxes hold the
  // point the largest one is returned.
  for (u32 i = 0; i < entry.count; ++i) {
    const u32 s = m_cacheSectors[entry.first + i];
    if (GetSectorBox(s).Contains(point)) return static_cast<i32>(s);
  }
  return -1;
}

bool NavMesh3d::IsPointInside(const Vec3& point) const {
  if (Busy()) return false;
  const i64 cell = CellOf(point);
  if (cell < 0) return false;
  // The boxes are grown a little so that a point a rounding error outside a face still counts:
  // 0.00512 for a cube of half size 512. The sectors tried are those of the point's own cell.
  const f32 t = m_cube.rootHalfSize * 0.00001f;
  const Vec3 grow(t, t, t);
  const NavCacheEntry& entry = m_cacheEntries[static_cast<u32>(cell)];
  for (u32 i = 0; i < entry.count; ++i) {
    const Aabb box = GetSectorBox(m_cacheSectors[entry.first + i]);
    if (Aabb{box.min - grow, box.max + grow}.Contains(point)) return true;
  }
  return false;
}

// Looks for the sector nearest to position, while maxDistance is measured from reference if one is
// given. That lets a caller search from a clamped point and still limit the distance from the
// original one. The result is -1 outside the grid, while the mesh is busy, or when no sector in
// reach qualifies.
i32 NavMesh3d::FindNearestSector(const Vec3& position, const Vec3* reference, f32 maxDistance, u8 excludeFlags) const {
  if (Busy()) return -1;
  const i64 first = CellOf(position);
  if (first < 0) return -1;
  const bool limited = maxDistance != kUnlimited;
  const f32 limit = maxDistance * maxDistance;
  const Vec3 ref = reference ? *reference : position;
  i32 best = -1;
  f32 bestD = FLT_MAX;
  // True when a sector holds the position (it is then `best`).
  auto scan = [&](u32 cell) {
    const NavCacheEntry& entry = m_cacheEntries[cell];
    for (u32 i = 0; i < entry.count; ++i) {
      const u32 s = m_cacheSectors[entry.first + i];
      // The top byte of word2 holds the sector's flags, and the low 24 bits its portal count.
      // Sharing one bit with excludeFlags is enough to skip the sector.
      if (((m_sectors[s].word2 >> 24) & excludeFlags) != 0) continue;
      const Aabb box = GetSectorBox(s);
      // The limit is squared and slightly loosened, so that a sector lying exactly at the limit is
      // not lost to rounding.
      if (limited && Dist2(Clamp(position, box), ref) > limit * 1.00005f) continue;
      if (box.Contains(position)) {
        best = static_cast<i32>(s);
        return true;
      }
      const f32 d = Dist2ToBox(position, box);
      // On equal distance the later sector wins, which within one cell is the one of equal or
      // smaller size.
      if (d <= bestD) {
        best = static_cast<i32>(s);
        bestD = d;
      }
    }
    return false;
  };
  // A sector holding the position cannot be bettered, so the neighbour cells are left alone.
  if (scan(static_cast<u32>(first))) return best;
  // Only the first cell's neighbours are searched, nearest first.
  struct Candidate {
    u32 cell;
    f32 d;
  };
  Candidate near[26];
  u32 count = 0;
  i32 around[26];
  NavNeighbourGridCells(m_cellsPerAxis, static_cast<u32>(first), around);
  for (i32 c : around) {
    if (c < 0) continue;
    const Aabb box = CellBox(static_cast<u32>(c));
    // Strictly less, so with a limit of 0 no neighbour cell qualifies and the first cell decides
    // alone.
    if (limited && !(Dist2ToBox(ref, box) < limit)) continue;
    near[count++] = Candidate{static_cast<u32>(c), Dist2ToBox(position, box)};
  }
  // A stable sort keeps the given order among cells equally far away, so the same query always
  // gives the same sector.
  std::stable_sort(near, near + count, [](const Candidate& a, const Candidate& b) { return a.d < b.d; });
  for (u32 i = 0; i < count; ++i) {
    // No part of a cell's box is nearer than the cell itself, so one beyond the best distance is
    // skipped. Cells at the same distance are still scanned.
    if (best >= 0 && near[i].d > bestD) continue;
    if (scan(near[i].cell)) return best;
  }
  return best;
}

i32 NavMesh3d::WorldToSector(const Vec3& position, f32 maxDistance, u8 excludeFlags) const {
  // The position is brought into the mesh's bounds so that it falls in a cell, while the limit
  // still counts from where it really was.
  const Vec3 clamped = Clamp(position, m_bounds);
  return FindNearestSector(clamped, maxDistance != kUnlimited ? &position : nullptr, maxDistance, excludeFlags);
}

bool NavMesh3d::FindClosestPoint(const Vec3& position, f32 maxDistance, Vec3& out) const {
  const Vec3 clamped = Clamp(position, m_bounds);
  const i32 s = FindNearestSector(clamped, maxDistance != kUnlimited ? &position : nullptr, maxDistance, 0);
  if (s < 0) return false;
  const Aabb box = GetSectorBox(static_cast<u32>(s));
  // A position inside the sector comes back unchanged. Otherwise the result is the nearest point
  // of the sector's box to the clamped position.
  out = box.Contains(position) ? position : Clamp(clamped, box);
  return true;
}

// ---- linking ----

void NavMesh3d::RunPostProcessing(const Vector<Vec3>& floodSources) {
  // The loading screen is the main thread's: the linking job never ticks it.
  auto checkpoint = [this] {
    if (m_keepAlive && !t_linking) m_keepAlive();
  };
  // The order matters: helper sectors are placed by lookups in the cache, linking needs the helper
  // sectors, and trimming floods along the portals. Each step uses what the one before it left.
  BuildSearchCache();
  checkpoint();
  // New point sectors are unknown to the cache until it is built again. With none made, the first
  // cache still holds.
  if (CreateHelperSectors() > 0) BuildSearchCache();
  checkpoint();
  LinkSectors();
  checkpoint();
  // Zero means nothing was removed and -1 that trimming was not possible. In both cases the sector
  // numbers are unchanged and the links stand. After a removal the cache, the helper entries and
  // the portals are made again for the new numbers.
  if (TrimSectors(floodSources) <= 0) return;
  BuildSearchCache();
  RebuildHelperEntries();
  checkpoint();
  LinkSectors();
}

// Lists for each grid cell the sectors whose boxes touch it, in one flat array. The first pass
// counts the sectors of each cell and the second writes them into a run of exactly that size. A
// sector spanning several cells is listed in each of them.
void NavMesh3d::BuildSearchCache() {
  m_cacheEntries.Clear();
  m_cacheSectors.Clear();
  const u32 n = m_cellsPerAxis;
  const u64 total = static_cast<u64>(n) * n * n;
  if (total == 0) return;
  CORE_CHECK(total <= 0xFFFFFFFFull);
  m_cacheEntries.Resize(static_cast<u32>(total), NavCacheEntry{});
  Vector<u32> remaining;
  remaining.Resize(static_cast<u32>(total), 0u);
  // The cells a sector's box touches, per axis; false when it touches none.
  auto range = [&](u32 s, u32 lo[3], u32 hi[3]) {
    const Aabb box = GetSectorBox(s);
    const f32 a[3] = {box.min.x, box.min.y, box.min.z}, b[3] = {box.max.x, box.max.y, box.max.z};
    for (u32 k = 0; k < 3; ++k) {
      const f64 l = std::trunc(static_cast<f64>((m_cacheHalfSize + a[k]) * 0.5f / m_cellHalfSize));
      const f64 h = std::trunc(static_cast<f64>((m_cacheHalfSize + b[k]) * 0.5f / m_cellHalfSize));
      // Judged before the ends are held to the grid, since a box wholly beyond one side would
      // otherwise be listed in the edge cells.
      if (!(h >= 0.0 && l < static_cast<f64>(n))) return false;
      lo[k] = l < 0.0 ? 0 : static_cast<u32>(l);
      hi[k] = h >= n ? n - 1 : static_cast<u32>(h);
    }
    return true;
  };
  // Every (sector, cell) pair, sectors in index order.
  auto eachCell = [&](auto&& visit) {
    for (u32 s = 0; s < m_sectors.Size(); ++s) {
      u32 lo[3], hi[3];
      if (!range(s, lo, hi)) continue;
      for (u32 i = lo[0]; i <= hi[0]; ++i)
        for (u32 j = lo[1]; j <= hi[1]; ++j)
          for (u32 k = lo[2]; k <= hi[2]; ++k) visit(s, (i * n + j) * n + k);
    }
  };
  u64 sum = 0;
  eachCell([&](u32, u32 c) {
    ++remaining[c];
    ++sum;
  });
  CORE_CHECK(sum <= 0xFFFFFFFFull);
  m_cacheSectors.Resize(static_cast<u32>(sum), 0u);
  u32 used = 0;
  // Compares squared half diagonals, which order the boxes as the diagonals themselves would.
  auto bigger = [&](u32 a, u32 b) {
    const Vec3 ha = GetSectorBox(a).HalfExtents(), hb = GetSectorBox(b).HalfExtents();
    return Dist2(ha, Vec3()) > Dist2(hb, Vec3());
  };
  eachCell([&](u32 s, u32 c) {
    NavCacheEntry& e = m_cacheEntries[c];
    // This value marks a cell that has no run yet. Cells that no sector touches keep it, with a
    // count of 0.
    if (e.first == 0xFFFFFFFFu) {
      e.first = used;
      e.count = remaining[c];
      used += e.count;
    }
    // The number still missing gives the place: for a run of 3 it goes 3, 2, 1, so the sectors
    // land at offsets 0, 1 and 2. When it reaches 0 the run is complete and can be sorted.
    m_cacheSectors[e.first + e.count - remaining[c]] = s;
    if (--remaining[c] == 0) {
      u32* run = m_cacheSectors.Data() + e.first;
      std::stable_sort(run, run + e.count, bigger);
    }
  });
}

// The positions are a second copy, which m_cube reads through its pointer, so both lists must
// change together.
void NavMesh3d::SetHelperPoints(Vector<NavHelperPoint>&& points) {
  m_helperPoints = std::move(points);
  m_helperPositions.Clear();
  m_helperPositions.Reserve(m_helperPoints.Size());
  for (const NavHelperPoint& p : m_helperPoints) m_helperPositions.PushBack(p.position);
}

// Adds sectors for helper path points and returns how many were made. It may run on the worker, so
// it asks the level nothing and uses the paths and door answers read earlier.
u32 NavMesh3d::CreateHelperSectors() {
  Vector<const Vector<Vec3>*> paths;
  for (const Vector<Vec3>& p : m_helperPaths) paths.PushBack(&p);
  // The door of a new point sector was judged on the main thread; its box is made here as the helper
  // code makes it.
  struct Context {
    NavMesh3d* mesh;
    Vec3 extent;
  } context{this, Vec3(m_cube.minHalfSize, m_cube.minHalfSize, m_cube.minHalfSize)};
  NavHelperInput input;
  input.paths = paths.Data();
  input.pathCount = paths.Size();
  input.context = &context;
  input.worldToSector = [](const Vec3& q, void* c) { return static_cast<Context*>(c)->mesh->FindContainingSector(q); };
  input.doorIn = [](const Aabb& box, void* c) {
    const Context& x = *static_cast<Context*>(c);
    for (u32 p = 0; p < x.mesh->m_helperPaths.Size(); ++p) {
      const Vector<Vec3>& path = x.mesh->m_helperPaths[p];
      for (u32 i = 0; i < path.Size(); ++i) {
        const Aabb own{path[i] - x.extent, path[i] + x.extent};
        // An exact comparison of bytes works because both boxes come from the same point and
        // extent by the same operations. The stored answer replaces a door query that would need
        // the main thread.
        if (memcmp(&own, &box, sizeof(Aabb)) == 0) return x.mesh->m_helperDoors[p][i] != 0;
      }
    }
    return false;
  };
  Vector<NavHelperPoint> points;
  const u32 made = NavAddHelperSectors(m_cube, input, m_sectors, points, m_helperChains);
  // Point sectors stand outside the tree, and -1 says so. Pushing an entry for each keeps this
  // list parallel to m_sectors.
  for (u32 i = 0; i < made; ++i) m_sectorNodes.PushBack(-1);
  SetHelperPoints(std::move(points));
  return made;
}

// Maps the path points again onto the present sector numbers and makes new chains from them. It is
// needed whenever sectors were renumbered or loaded, and it relies on the cache being up to date.
void NavMesh3d::RebuildHelperEntries() {
  // A point sector's place as it was recorded (its box's centre may round off it).
  auto Centre = [&](u32 s) {
    const NavSector& sector = m_sectors[s];
    return sector.IsPointSector() ? m_helperPositions[sector.HelperPoint()] : GetSectorBox(s).Centre();
  };
  Vector<NavHelperPoint> points;
  Vector<NavHelperChain> chains;
  for (const Vector<Vec3>& path : m_helperPaths) {
    if (path.Empty()) continue;
    NavHelperChain chain{points.Size(), 0};
    for (const Vec3& q : path) {
      const i32 s = FindContainingSector(q);
      // Points in no sector are dropped and repeats in a row are merged: a path through sectors 5,
      // 5, none, 8 becomes the chain 5, 8. Checking the count first keeps a path's first point
      // from being compared with the last one of the path before.
      if (s < 0 || (chain.count && points.Back().sector == static_cast<u32>(s))) continue;
      points.PushBack(NavHelperPoint{static_cast<u32>(s), Centre(static_cast<u32>(s))});
      ++chain.count;
    }
    chains.PushBack(chain);
  }
  // A point sector finds its place through its helper point: each takes the first new point naming it,
  // and one that no path point reaches any more keeps its place in a point of no chain.
  for (u32 s = 0; s < m_sectors.Size(); ++s) {
    NavSector& sector = m_sectors[s];
    if (!sector.IsPointSector()) continue;
    u32 found = points.Size();
    for (u32 i = 0; i < points.Size(); ++i)
      if (points[i].sector == s) {
        found = i;
        break;
      }
    if (found == points.Size()) points.PushBack(NavHelperPoint{s, Centre(s)});
    // In a point sector, word0 is the index of its helper point, which gives the sector its place.
    sector.word0 = found;
  }
  // The new lists are put in place last, because Centre still reads the old positions through the
  // old indices up to here.
  m_helperChains = std::move(chains);
  SetHelperPoints(std::move(points));
}

// Appends a portal to the run of its from sector. The portals of one sector must be added without
// those of another in between, since only the first index and a count are kept. At the limit it
// logs and returns false without changing the sector.
bool NavMesh3d::AddPortal(u32 from, u32 to, bool chain) {
  CORE_CHECK(from < m_sectors.Size() && to < m_sectors.Size());
  NavSector& s = m_sectors[from];
  if (s.PortalCount() == kMaxPortalsPerSector || m_portals.Size() >= kNavNoPortal) {
    const Vec3 h = GetSectorBox(from).HalfExtents();
    CORE_LOG(LOG_ERROR, "NavMesh3d::AddPortal: too many portals. Max %d, sector size %.3f",
             static_cast<i32>(kMaxPortalsPerSector), static_cast<f64>(Length(h)));
    return false;
  }
  // The low bits of word1 hold the index of the first portal, with all of them set for none. The
  // bits above belong to other data and are kept.
  if (s.FirstPortal() == kNavNoPortal) s.word1 = (s.word1 & ~kNavNoPortal) | m_portals.Size();
  s.word2 = (s.word2 & 0xFF000000u) | (s.PortalCount() + 1);
  m_portals.PushBack(NavPortal::Make(from, to, chain));
  // One wall entry per portal, under the same index.
  m_portalWalls.PushBack(ComputePortalWall(from, to, chain));
  return true;
}

// Adds a portal to each leaf below node that touches the face shared with sector. At every level
// it follows just the four children on that side: those with the axis bit clear if wantClear is
// set, those with it set otherwise. A part without a sector or children there adds nothing.
void NavMesh3d::CollectFace(u32 sector, u32 node, u8 bit, bool wantClear) {
  const NavTreeNode& n = m_tree[node];
  if (n.sector >= 0) {
    AddPortal(sector, static_cast<u32>(n.sector), false);
    return;
  }
  static constexpr u8 kFaces[3][2][4] = {
      {{1, 3, 5, 7}, {6, 4, 2, 0}}, {{2, 3, 6, 7}, {5, 4, 1, 0}}, {{4, 5, 6, 7}, {3, 2, 1, 0}}};
  const u32 axis = bit == 1 ? 0 : bit == 2 ? 1 : 2;
  for (u8 c : kFaces[axis][wantClear ? 1 : 0]) {
    // Node 0 is the root and can be nobody's child, so 0 stands for no child.
    const i32 child = n.children[c];
    if (child > 0) CollectFace(sector, static_cast<u32>(child), bit, wantClear);
  }
}

// Joins the sector to the ones before and after it on every chain it lies on: for the chain 5, 8,
// 3, sector 8 gets portals to 5 and to 3. A sector met several times is linked at each place.
void NavMesh3d::LinkPathNeighbours(u32 sector) {
  for (const NavHelperChain& chain : m_helperChains)
    for (u32 i = chain.first; i < chain.first + chain.count; ++i) {
      if (m_helperPoints[i].sector != sector) continue;
      if (i != chain.first) AddPortal(sector, m_helperPoints[i - 1].sector, true);
      if (i + 1 != chain.first + chain.count) AddPortal(sector, m_helperPoints[i + 1].sector, true);
    }
}

// Links one leaf across its six faces. Three of them border siblings under the same parent. For
// the other three the neighbour lies under another ancestor and is found by mirroring the leaf's
// path of child numbers.
void NavMesh3d::LinkLeaf(u32 nodeIndex, const u8* path, u32 depth) {
  const NavTreeNode& leaf = m_tree[nodeIndex];
  const u32 sector = static_cast<u32>(leaf.sector);
  // The root sector has no neighbours in the tree: only its chain portals.
  if (depth > 0) {
    static constexpr u8 kAxes[3] = {4, 1, 2};
    const u8 k = path[depth - 1];
    const NavTreeNode& parent = m_tree[static_cast<u32>(leaf.parent)];
    for (u8 bit : kAxes) {
      const i32 sibling = parent.children[k ^ bit];
      // A leaf on the low side of the axis touches the low face of its sibling, and the other way
      // round, which is why the wanted side is the opposite of the leaf's own.
      if (sibling > 0) CollectFace(sector, static_cast<u32>(sibling), bit, (k & bit) == 0);
    }
    for (u8 bit : kAxes) {
      const bool b = (k & bit) != 0;
      // Looks upward for the last step that went to the other side of this axis. There the
      // neighbour's path leaves ours, and from there on the axis bit is flipped. The path 0, 1, 1
      // along the first axis is place 3 of 8. Its last differing step is step 0, and flipping from
      // there gives 1, 0, 0, which is place 4.
      const i32 at = NavFindLastDiffering(path, depth, static_cast<i32>(depth) - 2, bit, b);
      if (at < 0) continue;  // on the cube's face
      u32 node = 0;
      bool ended = false;
      for (u32 i = 0; i < depth && !ended; ++i) {
        const u8 child = i < static_cast<u32>(at) ? path[i] : static_cast<u8>(path[i] ^ bit);
        // Without a child here there is no sector on the other side, so this face gets no portal.
        const i32 next = m_tree[node].children[child];
        if (next <= 0) {
          ended = true;
          break;
        }
        node = static_cast<u32>(next);
        // A leaf met on the way down is at least as large as this one and covers the whole face,
        // so a single portal is enough.
        if (m_tree[node].sector >= 0) {
          AddPortal(sector, static_cast<u32>(m_tree[node].sector), false);
          ended = true;
        }
      }
      // The walk ended on a divided node of the leaf's own size, so its smaller leaves along the
      // face are gathered.
      if (!ended) CollectFace(sector, node, bit, b);
    }
  }
  LinkPathNeighbours(sector);
}

// Makes the portals anew from the tree and the chains. It visits each leaf once and adds its
// portals together, which keeps every sector's run unbroken.
void NavMesh3d::LinkSectors() {
  m_portals.Clear();
  m_portalWalls.Clear();
  m_openFaces.Clear();
  // Clears the first index and the count of each sector and keeps the flags in the top byte.
  // Values from a loaded file or an earlier linking are wiped here as well.
  for (NavSector& s : m_sectors) {
    s.word1 |= kNavNoPortal;
    s.word2 &= 0xFF000000u;
  }
  if (m_sectors.Size() < 2 || m_tree.Empty()) return;
  if (m_sectors.Size() > kMaxPortalsPerSector + 1) {
    CORE_LOG(LOG_ERROR, "NavMesh3d: %u sectors cannot be named by portals (at most %u); not linked", m_sectors.Size(),
             kMaxPortalsPerSector + 1);
    return;
  }
  // Depth first with the child numbers from the root; the tree is at most 17 levels deep (16 sector
  // levels below the root), which generation and the load both hold to.
  u8 path[32];
  struct Frame {
    u32 node;
    u8 next;
  };
  // An explicit stack in place of recursion: each frame remembers its node and the next child to
  // visit, and path holds the child numbers chosen so far.
  Frame stack[33];
  u32 depth = 0;
  stack[0] = Frame{0, 0};
  if (m_tree[0].sector >= 0) {
    LinkLeaf(0, path, 0);
  } else {
    for (;;) {
      Frame& f = stack[depth];
      if (f.next == 8) {
        if (depth == 0) break;
        --depth;
        continue;
      }
      const u8 c = f.next++;
      const i32 child = m_tree[f.node].children[c];
      if (child <= 0) continue;
      path[depth] = c;
      const NavTreeNode& n = m_tree[static_cast<u32>(child)];
      if (n.sector >= 0) {
        LinkLeaf(static_cast<u32>(child), path, depth + 1);
        continue;
      }
      CORE_CHECK(depth + 1 < 32);
      stack[++depth] = Frame{static_cast<u32>(child), 0};
    }
  }
  // Point sectors have no leaf in the tree, so the walk above did not reach them. Their portals
  // come from the chains alone.
  if (!m_helperPoints.Empty())
    for (u32 s = 0; s < m_sectors.Size(); ++s)
      if (m_sectorNodes[s] < 0) LinkPathNeighbours(s);
  m_openFaces.Resize(m_sectors.Size(), 0);
  for (u32 s = 0; s < m_sectors.Size(); ++s) m_openFaces[s] = ComputeOpenFaces(s);
}

// Keeps the sectors reachable from a flood source and removes the rest, returning how many went or
// -1 if no source could be used. The first source that falls on a sector decides, and the later
// ones are not looked at.
i32 NavMesh3d::TrimSectors(const Vector<Vec3>& floodSources) {
  if (floodSources.Empty()) {
    CORE_LOG(LOG_ERROR, "NavMesh3d: Failed to trim sectors. spawnspots not found! Please add at least one spawnspot!");
    return -1;
  }
  for (const Vec3& source : floodSources) {
    Vec3 p = source;
    if (m_settings.liftFloodSources) p.y += m_cube.minHalfSize;
    const i32 start = FindNearestSector(Clamp(p, m_bounds), nullptr, kUnlimited, 0);
    if (start < 0) continue;
    Vector<u8> reached;
    reached.Resize(m_sectors.Size(), 0);
    Vector<u32> work;
    work.PushBack(static_cast<u32>(start));
    // Marked when pushed and not when popped, so a sector enters the work list at most once.
    reached[static_cast<u32>(start)] = 1;
    while (!work.Empty()) {
      const u32 s = work.Back();
      work.PopBack();
      u32 count = 0;
      const NavPortal* portals = SectorPortals(s, count);
      for (u32 i = 0; i < count; ++i) {
        const u32 t = portals[i].To();
        if (!reached[t]) {
          reached[t] = 1;
          work.PushBack(t);
        }
      }
    }
    i32 removed = 0;
    // The last sector fills the gap and j stays, because the one moved in has to be judged as
    // well. With 0 to 4 and only 0, 2 and 3 reached, place 1 first receives 4, then 3, and what
    // remains is 0, 3, 2.
    for (u32 j = 0; j < m_sectors.Size();) {
      if (reached[j]) {
        ++j;
        continue;
      }
      // The leaf loses its sector but stays in the tree, so linking finds nothing there and makes
      // no portal to it.
      if (m_sectorNodes[j] >= 0) m_tree[static_cast<u32>(m_sectorNodes[j])].sector = -1;
      const u32 last = m_sectors.Size() - 1;
      if (j != last) {
        reached[j] = reached[last];
        // The moved sector has a new number, and its leaf has to name it.
        if (m_sectorNodes[last] >= 0) m_tree[static_cast<u32>(m_sectorNodes[last])].sector = static_cast<i32>(j);
        m_sectors[j] = m_sectors[last];
        m_sectorNodes[j] = m_sectorNodes[last];
      }
      m_sectors.PopBack();
      m_sectorNodes.PopBack();
      reached.PopBack();
      ++removed;
    }
    if (removed > 0) m_openFaces.Clear();  // numbered by sector: stale until the sectors are linked again
    return removed;
  }
  CORE_LOG(LOG_ERROR, "Failed to trim sectors: can't find first sector. Probably all spawnspots outside the grid");
  return -1;
}

// ---- the saved mesh ----

bool NavMesh3d::SaveToBytes(Vector<u8>& out) const {
  // Writes the fields one after another in the order LoadFromBytes reads them, so a change to one
  // needs the same change in the other and in the version. Portals, walls and chains are not
  // written, because loading makes them again.
  out.Clear();
  if (!IsReady()) return false;
  // The 64 covers the fixed part: 11 bytes of header, 16 for version, hashes and box size, and 20
  // for the five counts, 47 in all.
  out.Reserve(64 + m_sectors.Size() * (kSectorBytes + 4) + m_helperPoints.Size() * kHelperBytes +
              m_tree.Size() * kNodeBytes + m_cacheEntries.Size() * 8 + m_cacheSectors.Size() * 4);
  for (char c : kFileHeader) out.PushBack(static_cast<u8>(c));
  PutU32(out, static_cast<u32>(kFileVersion));
  PutU32(out, m_mapHash);
  PutU32(out, m_sceneHash);
  PutF32(out, m_cube.rootHalfSize);
  PutU32(out, m_sectors.Size());
  for (const NavSector& s : m_sectors) {
    PutU32(out, s.word0);
    PutU32(out, s.word1);
    PutU32(out, s.word2);
  }
  for (i32 n : m_sectorNodes) PutU32(out, static_cast<u32>(n));
  PutU32(out, m_helperPoints.Size());
  for (const NavHelperPoint& h : m_helperPoints) {
    PutU32(out, h.sector);
    for (u32 k = 0; k < 3; ++k) PutU32(out, 0);
    PutF32(out, h.position.x);
    PutF32(out, h.position.y);
    PutF32(out, h.position.z);
    PutF32(out, 0.0f);
  }
  PutU32(out, m_tree.Size());
  for (const NavTreeNode& n : m_tree) {
    PutU32(out, static_cast<u32>(n.self));
    PutU32(out, static_cast<u32>(n.parent));
    PutU32(out, static_cast<u32>(n.sector));
    for (i32 c : n.children) PutU32(out, static_cast<u32>(c));
  }
  PutU32(out, m_cacheEntries.Size());
  for (const NavCacheEntry& e : m_cacheEntries) {
    PutU32(out, e.first);
    PutU32(out, e.count);
  }
  PutU32(out, m_cacheSectors.Size());
  for (u32 s : m_cacheSectors) PutU32(out, s);
  return true;
}

bool NavMesh3d::Save(const char* fileName) {
  Vector<u8> bytes;
  if (!SaveToBytes(bytes)) return false;
  FileHandle file = FileSystem::OpenFile(StringView(fileName), 1, 0);
  if (!file) {
    CORE_LOG(LOG_ERROR, "Failed to save 3D NavMesh: can't open output file '%s'", fileName);
    return false;
  }
  // A write that is cut short and a failed flush both count as failure, so success is not reported
  // for data still held back.
  const bool written = file.Write(bytes.Data(), bytes.Size()) == bytes.Size() && file.Flush();
  if (!written) {
    CORE_LOG(LOG_ERROR, "Failed to save 3D NavMesh: can't write output file '%s'", fileName);
    return false;
  }
  CORE_LOG(LOG_INFO, "3D NavMesh successfully saved to '%s'", fileName);
  return true;
}

bool NavMesh3d::Load(const char* fileName) {
  u8* buffer = nullptr;
  u64 size = 0;
  // An empty file is treated like one that cannot be read. The buffer is ours to free on each way
  // out.
  if (!FileSystem::ReadWholeFile(StringView(fileName), &buffer, &size) || size == 0) {
    CORE_LOG(LOG_ERROR, "Failed to load 3D NavMesh: can't load input file '%s'", fileName);
    if (buffer) GlobalHeap::Free(buffer);
    return false;
  }
  const bool loaded = LoadFromBytes(buffer, size, fileName);
  GlobalHeap::Free(buffer);
  return loaded;
}

// Reads and checks everything into local lists first. A file that fails at some point leaves the
// mesh held so far untouched, and the message names the byte reached.
bool NavMesh3d::LoadFromBytes(const u8* data, u64 size, const char* where) {
  const u64 started = CoreTimer::ReadTicks();
  Reader in{data, size};
  auto fail = [&](const char* what) {
    CORE_LOG(LOG_ERROR, "Failed to load 3D NavMesh: %s ('%s', byte %llu)", what, where,
             static_cast<unsigned long long>(in.at));
    return false;
  };
  if (size < sizeof(kFileHeader)) return fail("failed to read header");
  if (memcmp(data, kFileHeader, sizeof(kFileHeader)) != 0) return fail("bad header information");
  in.at = sizeof(kFileHeader);
  i32 version = 0;
  if (!in.I32(version)) return fail("failed to read version");
  if (version != kFileVersion) {
    CORE_LOG(LOG_ERROR, "Failed to load 3D NavMesh: bad version. got %d, required %d ('%s')", version, kFileVersion,
             where);
    return false;
  }
  u32 mapHash = 0, sceneHash = 0;
  if (!in.U32(mapHash)) return fail("failed to read mapHash");
  if (!in.U32(sceneHash)) return fail("failed to read sceneXmlHash");
  // The mesh belongs to one state of the scene. A different hash means the level's objects may
  // have moved, so the mesh must be generated again.
  if (sceneHash != m_sceneHash) {
    CORE_LOG(
        LOG_ERROR,
        "Failed to load 3D NavMesh: different scene.xml timestamps. got %08X, required %08X (rebuild required) ('%s')",
        sceneHash, m_sceneHash, where);
    return false;
  }
  // The box the level asks for now: its bound's, or none.
  const f32 m = m_cube.minHalfSize;
  Aabb bound;
  f32 box = 0.0f;
  if (Level().Bound(bound)) {
    const f32 largest = std::fmax(std::fmax(std::fmax(std::fabs(bound.min.x), std::fabs(bound.min.y)),
                                            std::fmax(std::fabs(bound.min.z), std::fabs(bound.max.x))),
                                  std::fmax(std::fabs(bound.max.y), std::fabs(bound.max.z)));
    if (std::isfinite(largest)) box = RoundUpToPowerOfTwoMultiple(largest, m);
  }
  f32 fileBox = 0.0f;
  if (!in.F32(fileBox)) return fail("failed to read navigationBoxHalfSize");
  // An exact comparison is meant, since both sizes come from the same rounding. The negated form
  // turns a NaN in the file away too.
  if (!(fileBox == box)) {
    CORE_LOG(LOG_ERROR,
             "Failed to load 3D NavMesh: different navigation box half size. got %.3f, required %.3f (rebuild "
             "required) ('%s')",
             static_cast<f64>(fileBox), static_cast<f64>(box), where);
    return false;
  }
  if (!RatioFits(box, m, "Failed to load 3D NavMesh")) return false;
  const CacheShape shape = CacheShapeOf(box, m);
  const u32 levels = Log2Exact(box / m);  // the root's level: sectors below it are one level smaller a step

  u32 sectorCount = 0;
  // Counts 16 bytes per sector, its three words and its node index. With that room confirmed, the
  // reads in the loops below cannot run out, so their results are not looked at.
  if (!in.Count(sectorCount, kSectorBytes + 4, 1)) return fail("failed to read numSectors or sectors");
  if (sectorCount > kMaxPortalsPerSector + 1) return fail("too many sectors");
  Vector<NavSector> sectors;
  sectors.Resize(sectorCount);
  for (NavSector& s : sectors) {
    in.U32(s.word0);
    in.U32(s.word1);
    in.U32(s.word2);
  }
  Vector<i32> sectorNodes;
  sectorNodes.Resize(sectorCount);
  for (i32& n : sectorNodes) in.I32(n);
  u32 helperCount = 0;
  if (!in.Count(helperCount, kHelperBytes, 0)) return fail("failed to read numHelperSectors or helperSectors");
  Vector<NavHelperPoint> helpers;
  helpers.Resize(helperCount);
  for (NavHelperPoint& h : helpers) {
    u32 pad = 0;
    f32 w = 0.0f;
    in.U32(h.sector);
    for (u32 k = 0; k < 3; ++k) in.U32(pad);
    in.F32(h.position.x);
    in.F32(h.position.y);
    in.F32(h.position.z);
    in.F32(w);
    if (h.sector >= sectorCount || !IsFinite(h.position)) return fail("damaged helperSectors");
  }
  u32 nodeCount = 0;
  if (!in.Count(nodeCount, kNodeBytes, 1)) return fail("failed to read numNodes or ocTree");
  Vector<NavTreeNode> tree;
  tree.Resize(nodeCount);
  for (NavTreeNode& n : tree) {
    in.I32(n.self);
    in.I32(n.parent);
    in.I32(n.sector);
    for (i32& c : n.children) in.I32(c);
  }
  u32 entryCount = 0;
  if (!in.Count(entryCount, 8, 1)) return fail("failed to read numEntries or cacheEntries");
  // The cell count depends on the cache coefficient as well, so a file saved under another setting
  // is refused here if the grid differs.
  if (static_cast<u64>(entryCount) != static_cast<u64>(shape.perAxis) * shape.perAxis * shape.perAxis)
    return fail("cacheEntries do not match the navigation box");
  Vector<NavCacheEntry> entries;
  entries.Resize(entryCount);
  for (NavCacheEntry& e : entries) {
    in.U32(e.first);
    in.U32(e.count);
  }
  u32 cacheCount = 0;
  if (!in.Count(cacheCount, 4, 1)) return fail("failed to read numCacheSectors or cacheSectors");
  Vector<u32> cacheSectors;
  cacheSectors.Resize(cacheCount);
  for (u32& s : cacheSectors) {
    in.U32(s);
    if (s >= sectorCount) return fail("damaged cacheSectors");
  }
  // An entry is either unused, with a count of 0, or a run that lies wholly within the cache list.
  // The sum is taken in 64 bits so that it cannot wrap past the check.
  for (const NavCacheEntry& e : entries)
    if (e.first == 0xFFFFFFFFu ? e.count != 0 : static_cast<u64>(e.first) + e.count > cacheCount)
      return fail("damaged cacheEntries");

  // The tree: children come after their parents, so walking in order gives every node's depth and no
  // node can be its own ancestor.
  Vector<u8> depth;
  depth.Resize(nodeCount, 0);
  for (u32 i = 0; i < nodeCount; ++i) {
    const NavTreeNode& n = tree[i];
    if (n.self != static_cast<i32>(i) || n.sector < -1 || n.sector >= static_cast<i32>(sectorCount))
      return fail("damaged ocTree");
    if (i == 0 ? n.parent != -1 : (n.parent < 0 || n.parent >= static_cast<i32>(i))) return fail("damaged ocTree");
    // Parent and child must name each other. This check and the one on the children below together
    // leave no node outside the tree.
    if (i > 0) {
      const NavTreeNode& p = tree[static_cast<u32>(n.parent)];
      bool listed = false;
      for (i32 c : p.children) listed |= c == static_cast<i32>(i);
      if (!listed) return fail("damaged ocTree");
      depth[i] = static_cast<u8>(depth[static_cast<u32>(n.parent)] + 1);
      // Holding the depth to the cube's levels is what lets LinkSectors walk the tree with arrays
      // of fixed size.
      if (depth[i] > levels) return fail("damaged ocTree");
    }
    for (i32 c : n.children)
      if (c != 0 && (c <= static_cast<i32>(i) || c >= static_cast<i32>(nodeCount) ||
                     tree[static_cast<u32>(c)].parent != static_cast<i32>(i)))
        return fail("damaged ocTree");
    if (n.sector >= 0) {
      const NavSector& s = sectors[static_cast<u32>(n.sector)];
      // A leaf at depth d must hold a sector of level levels - d, and that sector must name this
      // node in return. Point sectors have no place in the tree.
      if (s.IsPointSector() || s.Level() != levels - depth[i] ||
          sectorNodes[static_cast<u32>(n.sector)] != static_cast<i32>(i))
        return fail("damaged ocTree");
    }
  }
  for (u32 i = 0; i < sectorCount; ++i) {
    const NavSector& s = sectors[i];
    if (s.IsPointSector()) {
      if (sectorNodes[i] != -1 || s.HelperPoint() >= helperCount || helpers[s.HelperPoint()].sector != i)
        return fail("damaged sectors");
      continue;
    }
    // A level has two to the power of levels - level cells per axis: with 9 levels, a sector of
    // level 7 has coordinates from 0 to 3. The minimum keeps the shift from going negative for a
    // level the next line refuses.
    const u32 cells = 1u << (levels - std::min(levels, s.Level()));
    if (s.Level() > levels || s.CellX() >= cells || s.CellY() >= cells || s.CellZ() >= cells || sectorNodes[i] < 0 ||
        sectorNodes[i] >= static_cast<i32>(nodeCount) ||
        tree[static_cast<u32>(sectorNodes[i])].sector != static_cast<i32>(i))
      return fail("damaged sectors");
  }

  // Everything read holds together: the mesh held so far gives way.
  m_job.Cancel();
  m_request.Reset();
  // Sends the destruction notice while the old arrays still stand, so a search on them stops
  // before the new ones move in.
  Clear();
  m_cube.rootHalfSize = box;
  m_bounds = bound;
  if (!(box > 0.0f)) m_bounds = Aabb{};
  m_cacheHalfSize = shape.cacheHalf;
  m_cellHalfSize = shape.cellHalf;
  m_cellsPerAxis = shape.perAxis;
  m_sectors = std::move(sectors);
  m_sectorNodes = std::move(sectorNodes);
  m_tree = std::move(tree);
  m_cacheEntries = std::move(entries);
  m_cacheSectors = std::move(cacheSectors);
  // Must precede RebuildHelperEntries, which reads the place of each point sector through its
  // saved helper index.
  SetHelperPoints(std::move(helpers));
  m_helperPaths.Clear();
  Level().HelperPaths(m_helperPaths);
  RebuildHelperEntries();
  // Needs the chains from the call before, and replaces the portal numbers that came with the
  // saved sectors.
  LinkSectors();
  // Comes last, when the mesh is linked and ready for the listener to search.
  if (m_onCreated) m_onCreated(*this, m_onCreatedContext);
  CORE_LOG(LOG_INFO, "3D NavMesh successfully loaded in %0.3f s - sectors: %d, portals: %d", SecondsSince(started),
           static_cast<i32>(m_sectors.Size()), static_cast<i32>(m_portals.Size()));
  (void)mapHash;  // the static collision may change without moving the mesh
  return true;
}

// ---- the search ----

void NavMesh3dSearch::Init(const NavMesh3d* mesh) {
  m_mesh = mesh;
  if (mesh && mesh->MinSectorHalfSize() > 0.0f) {
    // The cube's width in smallest sectors gives the first guess for the lists: half sizes of 512
    // and 1 give 512, hence room for 5120 settled and open portals and 10240 nodes.
    const u32 n = static_cast<u32>(mesh->BoxHalfSize() / mesh->MinSectorHalfSize() + 0.5f);
    m_settled.Reserve(std::max(10 * n, m_settled.Size()));
    m_nodes.Reserve(std::max(20 * n, m_nodes.Size()));
    m_route.Reserve(32);
    if (m_open.Capacity() < 10 * n) m_open.Reserve(10 * n);
  }
  Reset();
}

// A portal enters the node table and the open list at most once, because a cheaper way to it
// changes the entry in place. One place per portal is therefore enough for a whole search without
// growing.
void NavMesh3dSearch::KeepRoomForEveryPortal() {
  if (!m_mesh) return;
  const u32 portals = m_mesh->Portals().Size();
  if (m_open.Capacity() < portals) m_open.Reserve(portals);
  m_nodes.Reserve(std::max(portals, m_nodes.Size()));
  m_settled.Reserve(std::max(portals, m_settled.Size()));
  if (m_route.Capacity() < portals) m_route.Reserve(portals);
}

void NavMesh3dSearch::Reset() {
  // Forgets the last search but keeps the mesh and the storage for the next one. Release gives
  // those up too.
  m_searching = m_found = false;
  m_nodes.Clear();
  m_settled.Clear();
  m_open.Clear();
  m_route.Clear();
  m_sourceSector = m_targetSector = m_finishPortal = -1;
  m_targetPos = Vec3();
  m_excludeFlags = 0;
}

void NavMesh3dSearch::Release() {
  Reset();
  m_mesh = nullptr;
  m_nodes.Free();
  m_settled.Free();
  m_open.Free();
  m_route.Free();
}

// With size weighting, distance is counted in sector widths. Crossing 16 units costs 1 in a sector
// 16 wide but 8 through sectors 2 wide, which draws routes through open space.
f32 NavMesh3dSearch::Weight(u32 sector) const {
  if (!m_sizeWeighted) return 1.0f;
  const Aabb box = m_mesh->GetSectorBox(sector);
  return 1.0f / (box.max.x - box.min.x);
}

namespace {
bool LaterFirst(const NavMesh3dSearch::OpenEntry& a, const NavMesh3dSearch::OpenEntry& b) {
  // The standard heap functions keep the largest element in front. The reversed comparison puts
  // the lowest priority there instead.
  return a.priority > b.priority;
}
}  // namespace

// Maps both ends to sectors and enters the source sector's portals as the first open ones. If an
// end has no sector the search is over and not found. If both lie in one sector it is over and
// found, with an empty route and no finish portal.
void NavMesh3dSearch::Start(const Vec3& startPos, const Vec3& finishPos, u8 excludeFlags) {
  Reset();
  if (!m_mesh) return;
  m_searching = true;
  const Aabb& bounds = m_mesh->Bounds();
  m_sourceSector = m_mesh->FindNearestSector(Clamp(startPos, bounds), nullptr, NavMesh3d::kUnlimited, excludeFlags);
  m_targetSector = m_mesh->FindNearestSector(Clamp(finishPos, bounds), nullptr, NavMesh3d::kUnlimited, excludeFlags);
  m_targetPos = finishPos;
  m_excludeFlags = excludeFlags;
  m_finishPortal = -1;
  if (m_sourceSector < 0 || m_targetSector < 0) {
    if (Nav3d_LogVerbosity.Int() != 0) {
      const bool start = m_sourceSector < 0;
      const Vec3& p = start ? startPos : finishPos;
      CORE_LOG(LOG_WARNING,
               start ? "NavMesh3dSearch: WorldToSector failed to map start pos %.3f %.3f %.3f"
                     : "NavMesh3dSearch: WorldToSector failed to map finish pos %.3f %.3f %.3f",
               static_cast<f64>(p.x), static_cast<f64>(p.y), static_cast<f64>(p.z));
    }
    m_searching = false;
    return;
  }
  if (m_sourceSector == m_targetSector) {
    m_found = true;
    m_searching = false;
    return;
  }
  const u32 source = static_cast<u32>(m_sourceSector);
  u32 count = 0;
  const NavPortal* portals = m_mesh->SectorPortals(source, count);
  const u32 first = m_mesh->Sectors()[source].FirstPortal();
  const f32 w = Weight(source);
  for (u32 i = 0; i < count; ++i) {
    if (((m_mesh->Sectors()[portals[i].To()].word2 >> 24) & m_excludeFlags) != 0) continue;
    const Vec3 p = m_mesh->GetPortalPoint(portals[i]);
    const f32 cost = Length(p - startPos) * w;
    // The remaining way is estimated as a straight line, priced throughout with the weight of the
    // sector being left or crossed.
    const f32 h = Length(m_targetPos - p) * w;
    m_open.PushBack(OpenEntry{first + i, cost + h});
    std::push_heap(m_open.Data(), m_open.Data() + m_open.Size(), LaterFirst);
    // A predecessor of -1 marks a portal reached directly from the start, where walking back along
    // a route ends.
    m_nodes.Set(first + i, Node{-1, cost});
  }
}

// Settles the open portal with the lowest priority and looks at the portals of the sector it leads
// into. An empty open list ends the search without a route.
void NavMesh3dSearch::Step() {
  if (!m_searching) return;
  if (m_open.Empty()) {
    Finish();
    return;
  }
  std::pop_heap(m_open.Data(), m_open.Data() + m_open.Size(), LaterFirst);
  // pop_heap has moved the chosen entry to the end of the list, so it is read there and then
  // dropped.
  const u32 cur = m_open.Back().portal;
  m_open.PopBack();
  // A copy and not a reference, since Set below adds to the same table while the values are still
  // needed.
  const Node curNode = *m_nodes.FindValue(cur);
  m_settled.Set(cur, curNode.predecessor);
  const NavPortal curPortal = m_mesh->Portals()[cur];
  // The search ends when a portal into the target sector is settled, not when it is first seen, so
  // a cheaper entry met in between can still win.
  if (static_cast<i32>(curPortal.To()) == m_targetSector) {
    m_finishPortal = static_cast<i32>(cur);
    m_found = true;
    Finish();
    return;
  }
  const u32 through = curPortal.To();
  const Vec3 curPoint = m_mesh->GetPortalPoint(curPortal);
  const f32 w = Weight(through);
  u32 count = 0;
  const NavPortal* portals = m_mesh->SectorPortals(through, count);
  const u32 first = m_mesh->Sectors()[through].FirstPortal();
  for (u32 i = 0; i < count; ++i) {
    const NavPortal& p = portals[i];
    // Leaves out a portal leading straight back into the sector the route has just come from.
    if (p.From() == curPortal.To() && p.To() == curPortal.From()) continue;
    if (((m_mesh->Sectors()[p.To()].word2 >> 24) & m_excludeFlags) != 0) continue;
    // Portals of a sector are numbered in a row from its first one, so the offset gives the
    // portal's index in the mesh.
    const u32 index = first + i;
    const Vec3 point = m_mesh->GetPortalPoint(p);
    const f32 h = Length(m_targetPos - point) * w;
    const f32 cost = curNode.cost + Length(point - curPoint) * w;
    Node* node = m_nodes.FindValue(index);
    if (!node) {
      m_nodes.Set(index, Node{static_cast<i32>(cur), cost});
      m_open.PushBack(OpenEntry{index, cost + h});
      std::push_heap(m_open.Data(), m_open.Data() + m_open.Size(), LaterFirst);
    } else if (cost < node->cost && !m_settled.Contains(index)) {
      *node = Node{static_cast<i32>(cur), cost};
      // The standard heap cannot raise a single entry, so the priority is changed in place and the
      // heap is put in order again. A settled portal is not taken up anew, even for a lower cost.
      for (OpenEntry& e : m_open)
        if (e.portal == index) e.priority = cost + h;
      std::make_heap(m_open.Data(), m_open.Data() + m_open.Size(), LaterFirst);
    }
  }
}

// True when the search is over, whether or not it found a route. False means the steps ran out and
// a further call goes on from there.
bool NavMesh3dSearch::Run(u32 maxSteps) {
  for (u32 i = 0; i < maxSteps && m_searching; ++i) Step();
  return !m_searching;
}

// The cost up to the finish portal's point, without the last stretch to the finish itself. It is 0
// without a finish portal, which includes a start and finish in one sector.
f32 NavMesh3dSearch::RouteCost() const {
  if (m_finishPortal < 0) return 0.0f;
  const auto* entry = m_nodes.Find(static_cast<u32>(m_finishPortal));
  return entry ? entry->value.cost : 0.0f;
}

// Ends the search and, if it found a finish portal, writes the route by following predecessors
// back to the source. The route therefore begins with the finish portal.
void NavMesh3dSearch::Finish() {
  if (!m_searching) return;
  m_searching = false;
  if (!m_found) return;
  if (!m_route.Empty()) DumpState();
  if (m_finishPortal < 0) return;
  u32 p = static_cast<u32>(m_finishPortal);
  m_route.PushBack(p);
  // Each settled portal's predecessor was settled before it, so the walk ends.
  while (static_cast<i32>(m_mesh->Portals()[p].From()) != m_sourceSector) {
    const i32* before = nullptr;
    if (const auto* e = m_settled.Find(p)) before = &e->value;
    // A portal that is not settled or has no predecessor ends the walk, leaving the route as far
    // as it was traced.
    if (!before || *before < 0) break;
    p = static_cast<u32>(*before);
    m_route.PushBack(p);
  }
  // A route this long is worth a record of the search's state. The route itself is kept in full.
  if (m_route.Size() >= 160) DumpState();
}

void NavMesh3dSearch::DumpState() const {
  if (Nav3d_LogVerbosity.Int() == 0) return;
  char count[32];
  snprintf(count, sizeof(count), "%llu", static_cast<unsigned long long>(m_settled.Size()));
  CORE_LOG(LOG_WARNING, "m_aStarRoute.size(): %d", static_cast<i32>(m_route.Size()));
  CORE_LOG(LOG_WARNING, "m_shortestPathTree.size(): %s", count);
  CORE_LOG(LOG_WARNING, "m_sourceSectorIndex: %d", m_sourceSector);
  CORE_LOG(LOG_WARNING, "m_targetSectorIndex: %d", m_targetSector);
  CORE_LOG(LOG_WARNING, "m_targetPos: %0.3f %0.3f %0.3f", static_cast<f64>(m_targetPos.x),
           static_cast<f64>(m_targetPos.y), static_cast<f64>(m_targetPos.z));
  CORE_LOG(LOG_WARNING, "m_finishPortalIndex: %d", m_finishPortal);
}

void RegisterNavMesh3d() {
  Rtti::RegisterClass(&NavMesh3d::s_class);
  AddGameWorldSystemClass(&NavMesh3d::s_class, GameWorldSystemPlace::NavMesh);
}
